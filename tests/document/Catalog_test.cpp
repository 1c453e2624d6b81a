// The catalog and the page tree: inheritance of page attributes, page
// numbering and references, broken and hostile trees, name trees,
// metadata. Files are built in memory; the qpdf-made fixtures are checked in
// Document_test.cpp.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "DocFixtures.h"
#include "document/DocCatalog.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"

using namespace docfix;

namespace {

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
  EXPECT_EQ(rect(p1->attributes()->bleedBox()), "10 10 200 200") << "BleedBox is not inherited";
  EXPECT_EQ(p1->rotation(), 90);
  ASSERT_NE(p1->resources(), nullptr);
  PdfObject font;
  EXPECT_TRUE(p1->resources()->lookupRaw("Font", &font)->isDict());
  font.release();

  PdfPage* p2 = cat->page(2);
  EXPECT_EQ(rect(p2->mediaBox()), "0 0 612 792") << "normalised";
  EXPECT_EQ(rect(p2->cropBox()), "0 0 612 792") << "the page's own MediaBox";
  EXPECT_FALSE(p2->attributes()->haveCropBox());
  EXPECT_EQ(p2->rotation(), 270);
  ASSERT_NE(p2->resources(), nullptr);
  PdfObject procSet;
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
  EXPECT_EQ(rect(p3->attributes()->artBox()), "-10 -10 1000 1000");
  EXPECT_EQ(p3->rotation(), 90);
  EXPECT_TRUE(p3->attributes()->group()->isDict());

  EXPECT_EQ(cat->pageRef(1).num, 4);
  EXPECT_EQ(cat->pageRef(3).num, 6);
  EXPECT_EQ(cat->pageNumberOfRef(5, 0), 2);
  EXPECT_EQ(cat->pageNumberOfRef(5, 1), 0);
  EXPECT_EQ(cat->pageNumberOfRef(2, 0), 0);
  // Page numbers outside 1..count are refused.
  EXPECT_EQ(cat->page(0), nullptr);
  EXPECT_EQ(cat->page(4), nullptr);
  EXPECT_EQ(cat->page(-2147483647 - 1), nullptr);
  EXPECT_EQ(cat->pageRef(4).num, -1);
}

TEST(Catalog, RotationIsBroughtIntoRange) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{"0", 0},     {"90", 90},   {"-90", 270},          {"450", 90},           {"720", 0},
               {"-360", 0},  {"359", 359}, {"-2147483648", 232},  {"2147483647", 127},   {"90.0", 0},
               {"/R90", 0},  {"-1", 359}};
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const Case& c : cases) {
    kids += std::to_string(objs.size() + 1) + " 0 R ";
    objs.push_back(std::string("<< /Type /Page /Rotate ") + c.value + " >>");
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(std::size(cases)) + " >>";
  Doc d(makePdf(objs));
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(d.cat()->page(static_cast<int>(i) + 1)->rotation(), cases[i].expected) << cases[i].value;
  }
}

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
    EXPECT_EQ(rect(d.cat()->page(12)->mediaBox()), "0 0 111 100");
    EXPECT_EQ(d.cat()->pageRef(12).num, -1) << "direct dictionaries have no reference";
    bool exact = std::string(count) == "12" || std::string(count) == "12.9";
    EXPECT_EQ(d.reported("Error: Page count in top-level pages object is incorrect\n"), !exact) << count;
  }
}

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
    if (c.objs.size() == 2 && c.objs[1] == "5 0 R") replaceOnce(pdf, "/Root 1 0 R", "/Root 5 0 R");
    Doc d(pdf);
    EXPECT_FALSE(d.doc->isOk()) << c.name;
    EXPECT_EQ(d.doc->errorCode(), 2) << c.name;
    EXPECT_EQ(d.doc->pageCount(), 0) << c.name;
    EXPECT_TRUE(d.reported(c.message)) << c.name << ": " << d.errors;
    EXPECT_TRUE(d.reported("Error: Couldn't read page catalog\n")) << c.name;
  }
}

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

  Doc plain(makePdf({"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                     "<< /Not /AStream >>"}));
  ASSERT_TRUE(plain.doc->isOk());
  EXPECT_EQ(plain.cat()->pageCount(), 0);
  EXPECT_EQ(plain.cat()->metadataText(), nullptr);
  EXPECT_EQ(plain.cat()->baseUri(), nullptr);
}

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
