// The catalog and the page tree: inheritance of page attributes, page
// numbering and references, broken and hostile trees, name trees,
// metadata. Files are built in memory; the qpdf-made fixtures are checked in
// Document_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "DocFixtures.h"
#include "document/DocCatalog.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"

using namespace docfix;

namespace {

// Page 1 names only a CropBox, so its MediaBox, Rotate and Resources come from the root, two
// levels up, through a node that has no Type. Page 2 overrides all three. Page 3 overrides Rotate
// and adds its own boxes, so the tree's inherited values and a page's own values are checked side
// by side.
TEST(Catalog, PagesInheritBoxesRotationAndResources) {
  Doc d(makePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 3 /MediaBox [0 0 300 400] /Rotate 90 /Resources << /Font << /F1 9 0 R "
      ">> >> >>",
      // An intermediate node without a Type; its BleedBox is not inherited.
      "<< /Kids [4 0 R 5 0 R 6 0 R] /Parent 2 0 R /Count 3 /BleedBox [1 1 2 2] >>",
      "<< /Type /Page /Parent 3 0 R /CropBox [10 10 200 200] >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [612 792 0 0] /Rotate -90 /Resources 7 0 R /Contents 8 0 R >>",
      "<< /Type /Page /Parent 3 0 R /CropBox [-10 -10 1000 1000] /Rotate 450 /TrimBox [5 5 6 6] /Group << /S "
      "/Transparency >> >>",
      "<< /ProcSet [/PDF] >>",
      streamBody("", "q Q"),
  }));
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  EXPECT_EQ(d.errors, "");
  DocCatalog* cat = d.cat();
  ASSERT_EQ(cat->pageCount(), 3);
  EXPECT_EQ(d.doc->pageCount(), 3);

  PdfPage* p1 = cat->page(1);
  EXPECT_EQ(p1->number(), 1);
  EXPECT_EQ(rect(p1->mediaBox()), "0 0 300 400") << "from the grandparent";
  EXPECT_EQ(rect(p1->cropBox()), "10 10 200 200");
  EXPECT_TRUE(p1->attributes()->haveCropBox());
  // With no BleedBox of its own, the page's bleed box is taken to be its crop box. The
  // intermediate node's [1 1 2 2] is not used, because inheritance covers only the attributes
  // checked above.
  EXPECT_EQ(rect(p1->attributes()->bleedBox()), "10 10 200 200") << "BleedBox is not inherited";
  EXPECT_EQ(p1->rotation(), 90);
  ASSERT_NE(p1->resources(), nullptr);
  PdfObject font;
  EXPECT_TRUE(p1->resources()->lookupRaw("Font", &font)->isDict());
  font.release();

  PdfPage* p2 = cat->page(2);
  // The MediaBox [612 792 0 0] is stored with its corners in the wrong order and comes back with
  // them ordered as 0 0 612 792. The CropBox then defaults to that normalised box.
  EXPECT_EQ(rect(p2->mediaBox()), "0 0 612 792") << "normalised";
  EXPECT_EQ(rect(p2->cropBox()), "0 0 612 792") << "the page's own MediaBox";
  EXPECT_FALSE(p2->attributes()->haveCropBox());
  // A rotation of -90 is brought into 0..359: -90 + 360 = 270.
  EXPECT_EQ(p2->rotation(), 270);
  ASSERT_NE(p2->resources(), nullptr);
  PdfObject procSet;
  // A page's own Resources replace the inherited dictionary as a whole; the two are not merged.
  // The ProcSet entry is found, while the root's Font dictionary would not be.
  EXPECT_TRUE(p2->resources()->lookupRaw("ProcSet", &procSet)->isArray()) << "own resources replace inherited";
  procSet.release();
  PdfObject contents;
  EXPECT_TRUE(p2->contents(&contents)->isStream());
  contents.release();
  EXPECT_TRUE(p2->annotations(&contents)->isNull());
  contents.release();

  PdfPage* p3 = cat->page(3);
  EXPECT_EQ(rect(p3->cropBox()), "-10 -10 1000 1000") << "a CropBox larger than the MediaBox stays";
  EXPECT_EQ(rect(p3->attributes()->trimBox()), "5 5 6 6");
  // ArtBox is absent, like BleedBox on page 1, and so falls back to the crop box, which here
  // extends past the MediaBox.
  EXPECT_EQ(rect(p3->attributes()->artBox()), "-10 -10 1000 1000");
  EXPECT_EQ(p3->rotation(), 90);
  EXPECT_TRUE(p3->attributes()->group()->isDict());

  // Pages are objects 4, 5 and 6 under node 3, so page n is object n + 3.
  EXPECT_EQ(cat->pageRef(1).num, 4);
  EXPECT_EQ(cat->pageRef(3).num, 6);
  // The reverse lookup matches the generation as well: object 5 with generation 1 is no page and
  // gives 0. Object 2, the root Pages node, also gives 0.
  EXPECT_EQ(cat->pageNumberOfRef(5, 0), 2);
  EXPECT_EQ(cat->pageNumberOfRef(5, 1), 0);
  EXPECT_EQ(cat->pageNumberOfRef(2, 0), 0);
  // Page numbers outside 1..count are refused.
  EXPECT_EQ(cat->page(0), nullptr);
  EXPECT_EQ(cat->page(4), nullptr);
  // Written as -2147483647 - 1 so that the expression stays an int; the literal -2147483648 would
  // be a wider type negated.
  EXPECT_EQ(cat->page(-2147483647 - 1), nullptr);
  EXPECT_EQ(cat->pageRef(4).num, -1);
}

// An integer Rotate is taken modulo 360 into 0..359 and need not be a multiple of 90: 359 stays
// 359. For example, 2147483647 = 360 * 5965232 + 127 gives 127, and -2147483648 leaves -128, which
// becomes 232. A real (90.0) or a name gives 0.
TEST(Catalog, RotationIsBroughtIntoRange) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{"0", 0},     {"90", 90},   {"-90", 270},          {"450", 90},           {"720", 0},
               {"-360", 0},  {"359", 359}, {"-2147483648", 232},  {"2147483647", 127},   {"90.0", 0},
               {"/R90", 0},  {"-1", 359}};
  // Object 2 is left empty until the Kids list and the case count are known.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const Case& c : cases) {
    // The next page's object number is one past the objects so far: the first case becomes object
    // 3, the last one object 14.
    kids += std::to_string(objs.size() + 1) + " 0 R ";
    objs.push_back(std::string("<< /Type /Page /Rotate ") + c.value + " >>");
  }
  // The pages carry no Parent entry, and each page is still found through the root's Kids.
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(std::size(cases)) + " >>";
  Doc d(makePdf(objs));
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(d.cat()->page(static_cast<int>(i) + 1)->rotation(), cases[i].expected) << cases[i].value;
  }
}

// The Kids hold the dictionaries themselves, not references, so the pages have no object numbers.
// Whatever Count claims, including 0, negatives, reals and values too large for an int, the walk
// keeps the 12 pages it finds.
TEST(Catalog, DirectPageDictionariesAndWrongCounts) {
  // Twelve direct page dictionaries; Count says 10 (then other wrong
  // values). The pages found are kept.
  std::string kids;
  for (int i = 0; i < 12; ++i) kids += "<< /Type /Page /MediaBox [0 0 " + std::to_string(100 + i) + " 100] >> ";
  for (const char* count : {"10", "12", "0", "-5", "2147483647", "1e30", "99999999999", "12.9"}) {
    Doc d(makePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   std::string("<< /Type /Pages /Kids [") + kids + "] /Count " + count + " >>"}));
    ASSERT_TRUE(d.doc->isOk()) << count << d.errors;
    ASSERT_EQ(d.cat()->pageCount(), 12) << count;
    // Page 12 is the twelfth dictionary, with width 100 + 11 = 111.
    EXPECT_EQ(rect(d.cat()->page(12)->mediaBox()), "0 0 111 100");
    EXPECT_EQ(d.cat()->pageRef(12).num, -1) << "direct dictionaries have no reference";
    // 12.9 is accepted like 12, since no error is expected for it. Every other value is reported
    // as incorrect.
    bool exact = std::string(count) == "12" || std::string(count) == "12.9";
    EXPECT_EQ(d.reported("Error: Page count in top-level pages object is incorrect\n"), !exact) << count;
  }
}

// Node 3 lists the root (2), itself (3) and page 5. Both back-references are skipped as loops,
// which leaves the order 5 (under node 3) and then 4. The node's own Count of 1 does not limit
// this.
TEST(Catalog, LoopsInThePageTreeAreSkipped) {
  Doc d(makePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Pages /Kids [2 0 R 3 0 R 5 0 R] /Count 1 >>",
      "<< /Type /Page >>",
      "<< /Type /Page >>",
  }));
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  EXPECT_TRUE(d.reported("Error: Loop in the page tree (page 1)\n")) << d.errors;
  ASSERT_EQ(d.cat()->pageCount(), 2);
  EXPECT_EQ(d.cat()->pageRef(1).num, 5);
  EXPECT_EQ(d.cat()->pageRef(2).num, 4);
}

// Object k + 2 is node k and lists node k + 3 twice; the page at the bottom is object 42. The
// catalog stops revisiting shared nodes and reports this, and the test bounds the result to at
// most 4097 pages.
TEST(Catalog, SharedSubtreesCannotMultiplyThePages) {
  // Node k's Kids list node k+1 twice: 2^40 leaves if walked in full.
  const int levels = 40;
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int k = 0; k < levels; ++k) {
    int next = k + 3;
    objs.push_back("<< /Type /Pages /Kids [" + std::to_string(next) + " 0 R " + std::to_string(next) +
                   " 0 R] /Count 2147483647 >>");
  }
  objs.push_back("<< /Type /Page >>");
  Doc d(makePdf(objs));
  ASSERT_TRUE(d.doc->isOk()) << d.errors.substr(0, 500);
  EXPECT_TRUE(d.reported("Error: Page tree refers to the same nodes too often")) << d.errors.substr(0, 500);
  EXPECT_GE(d.cat()->pageCount(), 1);
  EXPECT_LE(d.cat()->pageCount(), 4096 + 1);
}

// Node k (object k + 2) holds a direct page and then the next node, so each level adds one page
// and one level of depth. The walk is cut somewhere between 50 and 2000 levels, and the pages
// above the cut are kept.
TEST(Catalog, DeepPageTreesAreCut) {
  // A chain of 2000 nested nodes with a page at each level.
  const int levels = 2000;
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int k = 0; k < levels; ++k) {
    int node = k + 2;
    objs.push_back("<< /Type /Pages /Kids [<< /Type /Page >> " + std::to_string(node + 1) + " 0 R] /Count 1 >>");
  }
  objs.push_back("<< /Type /Page >>");
  Doc d(makePdf(objs));
  ASSERT_TRUE(d.doc->isOk()) << d.errors.substr(0, 500);
  EXPECT_TRUE(d.reported("Error: Page tree is nested too deeply")) << d.errors.substr(0, 500);
  EXPECT_GT(d.cat()->pageCount(), 50);
  EXPECT_LT(d.cat()->pageCount(), levels);
}

// Annots must be an array and Contents a stream or an array. Other types are reported with the
// page number and the type found, and then read as null, while page 2's correct entries pass
// through.
TEST(Catalog, WronglyTypedAnnotsAndContentsAreDropped) {
  Doc d(makePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Annots 5 /Contents (text) >>",
      "<< /Type /Page /Annots [5 0 R] /Contents [6 0 R] >>",
      "<< /Type /Annot /Subtype /Text >>",
      streamBody("", "q Q"),
  }));
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  EXPECT_TRUE(d.reported("Error: Page annotations object (page 1) is wrong type (integer)\n")) << d.errors;
  EXPECT_TRUE(d.reported("Error: Page contents object (page 1) is wrong type (string)\n")) << d.errors;
  ASSERT_EQ(d.cat()->pageCount(), 2);
  PdfObject o;
  EXPECT_TRUE(d.cat()->page(1)->annotations(&o)->isNull());
  o.release();
  EXPECT_TRUE(d.cat()->page(1)->contents(&o)->isNull());
  o.release();
  EXPECT_TRUE(d.cat()->page(2)->annotations(&o)->isArray());
  o.release();
  EXPECT_TRUE(d.cat()->page(2)->contents(&o)->isArray());
  o.release();
}

// Each case makes the catalog unusable, so the document is not ok, has error code 2 and no pages.
// Both the specific message and the general "Couldn't read page catalog" are expected. A broken
// subtree's Kids fails the document here, while a kid of the wrong type does not (see the next
// test).
TEST(Catalog, UnusableCatalogsFailTheDocument) {
  struct Case {
    const char* name;
    std::vector<std::string> objs;
    const char* message;
  } cases[] = {
      {"catalog not a dictionary", {"42"}, "Error: Catalog object is wrong type (integer)\n"},
      {"catalog missing", {"<< /Type /Catalog /Pages 2 0 R >>", "5 0 R"}, "Error: Catalog object is wrong type (null)\n"},
      {"no Pages", {"<< /Type /Catalog >>"}, "Error: Top-level pages object is wrong type (null)\n"},
      {"Pages not a dictionary",
       {"<< /Type /Catalog /Pages 2 0 R >>", "[1 2]"},
       "Error: Top-level pages object is wrong type (array)\n"},
      {"no Count",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>"},
       "Error: Page count in top-level pages object is wrong type (null)\n"},
      {"Kids not an array",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 7 /Count 1 >>"},
       "Error: Kids object (page 1) is wrong type (integer)\n"},
      {"a subtree's Kids not an array",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R] /Count 2 >>",
        "<< /Type /Pages >>"},
       "Error: Kids object (page 2) is wrong type (null)\n"},
  };
  for (const Case& c : cases) {
    std::string pdf = makePdf(c.objs);
    // Only the "catalog missing" case has "5 0 R" as its second body. Its trailer is pointed at
    // object 5, which does not exist, so the catalog reads as null.
    if (c.objs.size() == 2 && c.objs[1] == "5 0 R") replaceOnce(pdf, "/Root 1 0 R", "/Root 5 0 R");
    Doc d(pdf);
    EXPECT_FALSE(d.doc->isOk()) << c.name;
    EXPECT_EQ(d.doc->errorCode(), 2) << c.name;
    EXPECT_EQ(d.doc->pageCount(), 0) << c.name;
    EXPECT_TRUE(d.reported(c.message)) << c.name << ": " << d.errors;
    EXPECT_TRUE(d.reported("Error: Couldn't read page catalog\n")) << c.name;
  }
}

// The integer, the string and the reference to the absent object 99 (null) are each reported
// against page 2, the position at which a page would have come next, and then skipped.
TEST(Catalog, KidsOfWrongTypeAreSkipped) {
  Doc d(makePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 42 (x) 99 0 R 3 0 R] /Count 2 >>",
      "<< /Type /Page >>",
  }));
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  EXPECT_TRUE(d.reported("Error: Kid object (page 2) is wrong type (integer)\n")) << d.errors;
  EXPECT_TRUE(d.reported("Error: Kid object (page 2) is wrong type (string)\n"));
  EXPECT_TRUE(d.reported("Error: Kid object (page 2) is wrong type (null)\n")) << "a missing object";
  // A page listed twice appears twice.
  ASSERT_EQ(d.cat()->pageCount(), 2);
  EXPECT_EQ(d.cat()->pageRef(2).num, 3);
}

// StructTreeRoot and Outlines both point to object 5, and both accessors return it as it stands:
// no type is checked for the structure tree root.
TEST(Catalog, CatalogEntries) {
  Doc d(makePdf({
      "<< /Type /Catalog /Pages 2 0 R /URI << /Base (http://example.com/base/) >> /Metadata 4 0 R /Outlines 5 0 R "
      "/AcroForm << /Fields [] >> /StructTreeRoot 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page >>",
      streamBody("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>"),
      "<< /Type /Outlines /Count 0 >>",
  }));
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  ASSERT_NE(d.cat()->baseUri(), nullptr);
  EXPECT_STREQ(d.cat()->baseUri()->cString(), "http://example.com/base/");
  EXPECT_EQ(canon(*d.cat()->outlineObject()), "<< /Count 0 /Type /Outlines >>");
  EXPECT_EQ(canon(*d.cat()->structTreeRoot()), "<< /Count 0 /Type /Outlines >>");
  EXPECT_EQ(canon(*d.cat()->acroForm()), "<< /Fields [] >>");
  ByteString* meta = d.cat()->metadataText();
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta->cString(), "<x:xmpmeta/>");
  delete meta;
}

// The unknown Subtype is reported only when metadataText is called, not at opening, and the
// stream's text is still returned.
TEST(Catalog, MetadataOfAnotherSubtypeIsReportedAndRead) {
  Doc d(makePdf({
      "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page >>",
      streamBody("/Subtype /Foo", "data"),
  }));
  ASSERT_TRUE(d.doc->isOk());
  testing::internal::CaptureStderr();
  ByteString* meta = d.cat()->metadataText();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Error: Unknown Metadata type: 'Foo'\n");
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta->cString(), "data");
  delete meta;

  // Here Metadata is a dictionary, not a stream, so no text comes back. The catalog has no URI
  // entry, so there is no base URI, and the empty Kids with Count 0 give zero pages.
  Doc plain(makePdf({"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                     "<< /Not /AStream >>"}));
  ASSERT_TRUE(plain.doc->isOk());
  EXPECT_EQ(plain.cat()->pageCount(), 0);
  EXPECT_EQ(plain.cat()->metadataText(), nullptr);
  EXPECT_EQ(plain.cat()->baseUri(), nullptr);
}

// Node 6 lists itself among its kids, and the search must still end. In leaf 7 the key 17 is no
// string and sits between (b) and (c), and the value of (c) is a reference that resolves to object
// 10.
TEST(Catalog, NameTreeSearch) {
  // Root 4: two kids with Limits; the first holds leaves two levels down,
  // the second lists itself among its kids.
  Doc d(makePdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page >>",
      "<< /Kids [5 0 R 6 0 R] >>",
      "<< /Limits [(a) (f)] /Kids [7 0 R 8 0 R] >>",
      "<< /Limits [(g) (z)] /Kids [6 0 R 9 0 R] >>",
      "<< /Limits [(a) (c)] /Names [(a) [1] (b) [2] 17 [99] (c) 10 0 R] >>",
      "<< /Limits [(e) (f)] /Names [(e) [5] (f) [6]] >>",
      "<< /Limits [(x) (z)] /Names [(x) [24] (y) [25]] >>",
      "[3 /Fit]",
  }));
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  PdfObject root;
  // The root is loaded straight from the table, so the search is tested apart from the catalog's
  // /Names lookup.
  d.doc->table()->loadObject(4, 0, &root);
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {{"a", "[1]"},   {"b", "[2]"},   {"c", "[3 /Fit]"}, {"e", "[5]"}, {"f", "[6]"},
               {"y", "[25]"},  {"d", "null"},  {"z", "null"},     {"", "null"}, {"zz", "null"},
               {"g", "null"}};
  for (const Case& c : cases) {
    ByteString name(c.name);
    PdfObject out;
    d.cat()->searchNameTree(&root, &name, &out);
    EXPECT_EQ(canon(out), c.expected) << c.name;
    out.release();
  }
  root.release();
}

}  // namespace

// ---------------------------------------------------------------------------
// Pages held in object streams are read when they are asked for: opening a
// document decodes the object streams of the catalog and of the page tree's
// nodes, not those of every page.

namespace {

// Objects 1..n of bodies packed into object streams of perStream objects
// each (numbered after them), indexed by a cross-reference stream; the
// catalog is object 1.
std::string objectStreamPdf(const std::vector<std::string>& bodies, int perStream) {
  // Example: 3 bodies at 2 per stream give stream 4 (objects 1 and 2) and stream 5 (object 3). The
  // cross-reference stream becomes object 6, with Size 7.
  const int n = static_cast<int>(bodies.size());
  std::string out = "%PDF-1.5\n";
  std::vector<std::string> rows(static_cast<size_t>(n) + 1);
  // A row has the layout /W [1 4 2]: a type byte, a 4-byte big-endian second field and a 2-byte
  // third field. Offsets must therefore stay below 2^32 and indexes below 65536.
  auto row = [](int kind, long long field2, int field3) {
    std::string r(1, static_cast<char>(kind));
    for (int shift = 24; shift >= 0; shift -= 8) r += static_cast<char>((field2 >> shift) & 0xff);
    r += static_cast<char>((field3 >> 8) & 0xff);
    r += static_cast<char>(field3 & 0xff);
    return r;
  };
  // Object 0 is the free entry, with generation 65535.
  rows[0] = row(0, 0, 65535);
  int next = n + 1;
  for (int firstObj = 1; firstObj <= n; firstObj += perStream, ++next) {
    std::string header, data;
    int count = 0;
    for (int num = firstObj; num <= n && num < firstObj + perStream; ++num, ++count) {
      // Each header pair is an object number and its offset from the start of the data, which
      // /First places right after the header.
      header += std::to_string(num) + " " + std::to_string(data.size()) + " ";
      data += bodies[static_cast<size_t>(num) - 1] + "\n";
      // Type 2 rows point each packed object at its stream's number and its index inside that
      // stream.
      rows[static_cast<size_t>(num)] = row(2, next, count);
    }
    // The object streams are numbered n + 1, n + 2, … in the order they are written, so pushing
    // their type 1 rows here keeps rows[k] the row of object k.
    rows.push_back(row(1, static_cast<long long>(out.size()), 0));
    out += std::to_string(next) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(count) + " /First " +
           std::to_string(header.size()) + " /Length " + std::to_string(header.size() + data.size()) +
           " >>\nstream\n" + header + data + "\nendstream\nendobj\n";
  }
  // The cross-reference stream takes the next number and lists itself at its own offset, which is
  // why its row is pushed before the table is joined.
  const int xrefNum = next;
  const long long xrefAt = static_cast<long long>(out.size());
  rows.push_back(row(1, xrefAt, 0));
  std::string table;
  for (const std::string& r : rows) table += r;
  out += std::to_string(xrefNum) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefNum + 1) +
         " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(table.size()) + " >>\nstream\n" + table +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  return out;
}

// Catalog, root node and pages 1..pages; with nodes > 0 the pages hang
// from that many intermediate nodes, written after the pages.
std::vector<std::string> manyPages(int pages, int nodes) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  // The pages are objects 3..pages + 2, and any intermediate nodes follow them from object pages +
  // 3.
  const int firstNode = 3 + pages;
  // There is at least one slot, so with nodes == 0 every page collects in slot 0, directly under
  // the root.
  std::vector<std::string> nodeKids(static_cast<size_t>(std::max(nodes, 1)));
  for (int p = 0; p < pages; ++p) {
    // Pages are spread evenly over the nodes: with 120 pages and 12 nodes, page index p goes to
    // node p / 10, ten pages each.
    int node = nodes > 0 ? p * nodes / pages : 0;
    int parent = nodes > 0 ? firstNode + node : 2;
    nodeKids[static_cast<size_t>(node)] += std::to_string(3 + p) + " 0 R ";
    objs.push_back("<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
                   std::to_string(100 + p) + " 100] >>");
  }
  if (nodes == 0) {
    objs[1] = "<< /Type /Pages /Kids [" + nodeKids[0] + "] /Count " + std::to_string(pages) + " >>";
    return objs;
  }
  std::string rootKids;
  for (int node = 0; node < nodes; ++node) {
    const std::string& kids = nodeKids[static_cast<size_t>(node)];
    // Every kid is written as "N 0 R ", so counting 'R' gives the node's number of kids, which
    // becomes its Count.
    int count = static_cast<int>(std::count(kids.begin(), kids.end(), 'R'));
    rootKids += std::to_string(firstNode + node) + " 0 R ";
    objs.push_back("<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  }
  objs[1] = "<< /Type /Pages /Kids [" + rootKids + "] /Count " + std::to_string(pages) + " >>";
  return objs;
}

}  // namespace

// 120 pages give 122 objects. At 10 per stream, page 60 is object 62, in the stream holding
// objects 61 to 70, which is never decoded at opening.
TEST(Catalog, PagesOfObjectStreamsAreReadWhenAskedFor) {
  struct Case {
    const char* name;
    std::vector<std::string> objs;
    int perStream;
    long long streamsAtOpen;  // decoded by opening
    long long streamsForPage60;  // more, to read page 60
  } cases[] = {
      // 120 pages in 13 streams: the first holds the catalog, the root and
      // pages 1 to 8.
      {"a flat tree", manyPages(120, 0), 10, 1, 1},
      // The nodes lie in the last two streams, after the pages.
      {"pages under twelve nodes", manyPages(120, 12), 10, 3, 1},
      {"pages under nodes, one stream", manyPages(120, 12), 1000, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d(objectStreamPdf(c.objs, c.perStream));
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    EXPECT_EQ(d.errors, "");
    XrefTable* table = d.doc->table();
    // The number of object streams decoded so far is what shows whether page objects were read.
    const long long atOpen = table->objectStreamsDecoded();
    EXPECT_EQ(atOpen, c.streamsAtOpen);
    ASSERT_EQ(d.cat()->pageCount(), 120);
    EXPECT_EQ(table->objectStreamsDecoded(), atOpen) << "the count is known without the pages";
    // Page 120 is object 122, and object 61 is page 59. Both come from the Kids references alone,
    // so no page object has to be decoded.
    EXPECT_EQ(d.cat()->pageRef(120).num, 122);
    EXPECT_EQ(d.cat()->pageNumberOfRef(61, 0), 59);
    EXPECT_EQ(table->objectStreamsDecoded(), atOpen) << "so are the pages' references";
    PdfPage* middle = d.cat()->page(60);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->number(), 60);
    // Page 60 has width 100 + 59 = 159.
    EXPECT_EQ(rect(middle->mediaBox()), "0 0 159 100");
    EXPECT_EQ(table->objectStreamsDecoded(), atOpen + c.streamsForPage60);
    // The same object is returned on a second request, which shows the page is kept after its
    // first read.
    EXPECT_EQ(d.cat()->page(60), middle) << "read once";
    for (int p = 1; p <= 120; ++p) {
      ASSERT_NE(d.cat()->page(p), nullptr);
      EXPECT_EQ(rect(d.cat()->page(p)->mediaBox()), "0 0 " + std::to_string(99 + p) + " 100") << p;
    }
  }
}

// A node's Count may match its kids while a kid is no page: the tree is
// then read whole, as if no page had been left unread, and the count
// becomes what it yields (a kid that is no page holds none, and the pages
// after it move up). The pages handed out before stay valid, and a number
// the first count covered but the tree no longer yields gives an empty page
// to a caller that kept that count, never none.
TEST(Catalog, PagesTakenUnreadThatAreNotPages) {
  // Each page is identified by its MediaBox width, so the order of the pages can be read from the
  // boxes.
  auto page = [](int width) { return "<< /Type /Page /MediaBox [0 0 " + std::to_string(width) + " 100] >>"; };
  struct Case {
    const char* name;
    std::vector<std::string> objs;
    int countAfter;
    std::vector<std::string> boxes;  // of each page after the whole tree is read
    const char* message;             // reported once the tree is read again
  } cases[] = {
      {"a kid is a node of two pages",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", page(1),
        "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 2 >>", page(3), page(21), page(22)},
       4,
       {"0 0 1 100", "0 0 21 100", "0 0 22 100", "0 0 3 100"},
       "Page count in top-level pages object is incorrect"},
      {"a kid is a number",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", page(1), "42",
        page(3)},
       2,
       {"0 0 1 100", "0 0 3 100"},
       "Kid object (page 2) is wrong type (integer)"},
      {"a kid is a font",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
        page(1), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", page(3), page(4)},
       3,
       {"0 0 1 100", "0 0 3 100", "0 0 4 100"},
       "Kid object (page 2) is neither a page nor a node of the page tree (Type Font)"},
      {"a kid is the catalog",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 1 0 R 4 0 R] /Count 3 >>", page(1),
        page(3)},
       2,
       {"0 0 1 100", "0 0 3 100"},
       "Kid object (page 2) is neither a page nor a node of the page tree (Type Catalog)"},
      {"the last kid is no page",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", page(1),
        page(2), "<< /Type /XObject /Subtype /Form >>"},
       2,
       {"0 0 1 100", "0 0 2 100"},
       "Kid object (page 3) is neither a page nor a node of the page tree (Type XObject)"},
      // A kid without a Type is a node when it has kids, else a page.
      {"kids without a Type",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /MediaBox [0 0 1 100] >>", "<< /Kids [6 0 R] /Count 1 >>", "<< /Type /Font >>", page(2)},
       2,
       {"0 0 1 100", "0 0 2 100"},
       "Type Font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two objects per stream put most kids in streams that opening leaves undecoded. The first
    // count therefore trusts the root's Count, which matches its number of kids.
    Doc d(objectStreamPdf(c.objs, 2));
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    const int shown = d.cat()->pageCount();
    // Before any page is read, the count equals the number of references in the root's Kids.
    ASSERT_EQ(shown, static_cast<int>(std::count(c.objs[1].begin(), c.objs[1].end(), 'R')));
    PdfPage* first = d.cat()->page(1);
    ASSERT_NE(first, nullptr);
    // The problem is found and reported only when the pages are read, so stderr is captured around
    // these reads and not at opening.
    testing::internal::CaptureStderr();
    for (int p = 1; p <= d.cat()->pageCount(); ++p) ASSERT_NE(d.cat()->page(p), nullptr) << p;
    std::string later = testing::internal::GetCapturedStderr();
    EXPECT_NE(later.find(c.message), std::string::npos) << later;
    // In the first case the count grows from 3 to 4, since node 4's two pages come in between. In
    // the others it shrinks, as kids that are no pages drop out and the pages after them move up.
    ASSERT_EQ(d.cat()->pageCount(), c.countAfter);
    for (int p = 1; p <= c.countAfter; ++p) {
      EXPECT_EQ(rect(d.cat()->page(p)->mediaBox()), c.boxes[static_cast<size_t>(p) - 1]) << p;
      EXPECT_EQ(d.cat()->page(p)->number(), p);
    }
    // This covers numbers that the first count gave out and the tree no longer yields. Each one
    // still returns a page, with null contents and no reference. The loop runs only in cases where
    // the count shrank.
    for (int p = c.countAfter + 1; p <= shown; ++p) {
      PdfPage* gone = d.cat()->page(p);
      ASSERT_NE(gone, nullptr) << "a number the first count gave out, " << p;
      PdfObject contents;
      EXPECT_TRUE(gone->contents(&contents)->isNull()) << "empty";
      contents.release();
      EXPECT_EQ(d.cat()->pageRef(p).num, -1);
    }
    // Past both counts there is no page at all.
    EXPECT_EQ(d.cat()->page(std::max(shown, c.countAfter) + 1), nullptr);
    EXPECT_EQ(rect(first->mediaBox()), "0 0 1 100") << "a page handed out before stays valid";
  }
}

// A kid that is neither a page nor a node of the page tree is passed over
// when the tree is walked at opening too: the document keeps its pages.
TEST(Catalog, KidsThatAreNeitherPagesNorNodesArePassedOver) {
  struct Case {
    const char* name;
    std::vector<std::string> objs;
    std::vector<int> pageRefs;
  } cases[] = {
      {"a font",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "<< /Type /Page >>"},
       {3, 5}},
      {"the catalog",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 1 0 R 4 0 R] /Count 3 >>",
        "<< /Type /Page >>", "<< /Type /Page >>"},
       {3, 4}},
      {"the root node's own catalog in a subtree",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
        "<< /Type /Pages /Kids [1 0 R 4 0 R 5 0 R] /Count 2 >>", "<< /Type /Page >>", "<< /Type /Page >>"},
       {4, 5}},
      {"a page without a Type and an annotation",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /MediaBox [0 0 10 10] >>", "<< /Type /Annot /Subtype /Text >>"},
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d(makePdf(c.objs));
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    ASSERT_EQ(d.cat()->pageCount(), static_cast<int>(c.pageRefs.size())) << d.errors;
    for (size_t i = 0; i < c.pageRefs.size(); ++i) {
      EXPECT_EQ(d.cat()->pageRef(static_cast<int>(i) + 1).num, c.pageRefs[i]) << i;
    }
    EXPECT_TRUE(d.reported("is neither a page nor a node of the page tree")) << d.errors;
  }
}
