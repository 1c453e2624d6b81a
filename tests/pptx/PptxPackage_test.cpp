// The package-level parts, the slides with their pictures and relationships,
// and whole packages written from hand-built page models, read back and
// checked by tests/scripts/check_pptx.py.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "KVPdf/pptx/PptxFiles.h"
#include "KVPdf/pptx/PptxPackage.h"
#include "KVPdf/pptx/PptxSlideWriter.h"
#include "KVPdf/pptx/PptxXml.h"
#include "PptxTestSupport.h"
#include "SameBytes.h"
#include "document/ErrorReport.h"
#include "model/KVPdf.h"

namespace {

// The folder that holds the pptRes.bundle template. Its value comes from the build; the package
// writers take it as their data folder, and templateCopy copies from it.
const std::string kDataDir = KVPDF_BUILD_DATA_DIR;

// Adds a page of the given size in points and returns it. The page goes into model.pages, and the
// page-model test shows that destroying the model deletes such a page, so callers never delete it
// themselves.
KVPdfPage* addPage(KVPdf& model, double width, double height) {
  auto* page = new KVPdfPage;
  page->owner = &model;
  page->width = width;
  page->height = height;
  model.pages.push_back(page);
  return page;
}

// Appends a picture at (x, y), w by h points, to the page and returns it so a caller can set its
// key, bytes or raster flag. The page owns it from then on, whether the page is on the stack or in
// a model.
KVPdfImage* addImage(KVPdfPage* page, const std::string& path, double x, double y, double w,
                     double h) {
  auto* image = new KVPdfImage;
  image->path = path, image->x = x, image->y = y, image->width = w, image->height = h;
  page->images.push_back(image);
  return image;
}

// Sets both uri and target to the given text. In the hyperlink test, kind 3 with a scheme becomes
// a relationship, while kind 0 ("goto") and a scheme-less or empty text give none.
LinkRecord uriLink(const std::string& uri, int kind = 3) {
  LinkRecord link;
  link.kind = kind;
  link.uri = uri;
  link.target = uri;
  return link;
}

// --- package-level parts ----------------------------------------------------

TEST(PptxPackageParts, ContentTypesByteForByte) {
  // The fixed start of [Content_Types].xml: the defaults by extension, then overrides for the two
  // docProps parts, the eleven layouts, the master, the theme and the presentation-level parts,
  // each on its own line.
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>\n"
      "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>\n"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
      "<Override ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+"
      "xml\" PartName=\"/docProps/app.xml\"/>\n"
      "<Override ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\" "
      "PartName=\"/docProps/core.xml\"/>\n";
  // One override per slide layout, slideLayout1 to slideLayout11 in order.
  for (int l = 1; l <= 11; ++l)
    head +=
        "<Override ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
        "slideLayout+xml\" PartName=\"/ppt/slideLayouts/slideLayout" +
        std::to_string(l) + ".xml\"/>\n";
  head +=
      "<Override ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
      "slideMaster+xml\" PartName=\"/ppt/slideMasters/slideMaster1.xml\"/>\n"
      "<Override ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\" "
      "PartName=\"/ppt/theme/theme1.xml\"/>\n"
      "<Override ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
      "presProps+xml\" PartName=\"/ppt/presProps.xml\"/>\n"
      "<Override ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
      "tableStyles+xml\" PartName=\"/ppt/tableStyles.xml\"/>\n"
      "<Override ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
      "viewProps+xml\" PartName=\"/ppt/viewProps.xml\"/>\n"
      "<Override ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
      "presentation.main+xml\" PartName=\"/ppt/presentation.xml\"/>\n";
  // With no slides the head is closed at once. With three, the overrides slide1 to slide3 come
  // last, one per line, just before the closing tag.
  EXPECT_EQ(head + "</Types>", contentTypesXml(0));
  std::string slides;
  for (int s = 1; s <= 3; ++s)
    slides +=
        "<Override ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
        "slide+xml\" PartName=\"/ppt/slides/slide" +
        std::to_string(s) + ".xml\"/>\n";
  EXPECT_EQ(head + slides + "</Types>", contentTypesXml(3));
}

// A letter page of 612 by 792 points gives sldSz 7772400 by 10058400, which is 12700 units per
// point. Slide ids start at 256 and their relationship ids at srId1.
TEST(PptxPackageParts, PresentationByteForByte) {
  KVPdf model;
  addPage(model, 612, 792);
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<p:presentation xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "saveSubsetFonts=\"1\">\n"
      "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>\n"
      "<p:sldIdLst><p:sldId id=\"256\" r:id=\"srId1\"/></p:sldIdLst>\n"
      "<p:sldSz cx=\"7772400\" cy=\"10058400\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>\n"
      "<p:defaultTextStyle>\n"
      "<a:defPPr><a:defRPr lang=\"zh-CN\"/></a:defPPr>\n";
  // Nine default paragraph levels, each indented 457200 more than the one before: level 1 at 0 and
  // level 9 at 8 * 457200 = 3657600.
  for (int l = 1; l <= 9; ++l) {
    std::string n = std::to_string(l);
    expected += "<a:lvl" + n + "pPr marL=\"" + std::to_string((l - 1) * 457200) +
                "\" algn=\"l\" defTabSz=\"914400\" rtl=\"0\" eaLnBrk=\"1\" latinLnBrk=\"0\" "
                "hangingPunct=\"1\"><a:defRPr sz=\"1800\" kern=\"1200\"><a:solidFill>"
                "<a:schemeClr val=\"tx1\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/><a:ea "
                "typeface=\"+mn-ea\"/><a:cs typeface=\"+mn-cs\"/></a:defRPr></a:lvl" +
                n + "pPr>\n";
  }
  expected += "</p:defaultTextStyle>\n</p:presentation>";
  EXPECT_EQ(expected, presentationXml(model));

  // Three pages give ids 256, 257 and 258 with srId1 to srId3. A model without pages still writes
  // the list, but empty.
  KVPdf three;
  for (int k = 0; k < 3; ++k) addPage(three, 100, 100);
  EXPECT_TRUE(contains(presentationXml(three),
                       "<p:sldIdLst><p:sldId id=\"256\" r:id=\"srId1\"/><p:sldId id=\"257\" "
                       "r:id=\"srId2\"/><p:sldId id=\"258\" r:id=\"srId3\"/></p:sldIdLst>\n"));
  KVPdf none;
  EXPECT_TRUE(contains(presentationXml(none), "<p:sldIdLst></p:sldIdLst>\n"));
}

// The slide takes the widest page width and the highest page height, each times 12700 and
// truncated, and holds them between 914400 and 51206400. A model without pages gets 9144000 by
// 6858000 instead.
TEST(PptxPackageParts, SlideSizes) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> pages;
    int cx, cy;
  } cases[] = {
      {"letter", {{612, 792}}, 7772400, 10058400},
      {"A4 truncates", {{595.276, 841.89}}, 7560005, 10692003},
      {"widest and highest apart", {{612, 792}, {792, 612}}, 10058400, 10058400},
      // No page: a valid default size instead of 0 x 0.
      {"no page", {}, 9144000, 6858000},
      // Sizes the format refuses are brought into its range.
      {"tiny", {{10, 0}}, 914400, 914400},
      {"huge", {{5000, 300}}, 51206400, 3810000},
      {"not a number", {{std::nan(""), 300}}, 914400, 3810000},
  };
  // Worked through: an A4 width of 595.276 * 12700 = 7560005.2 gives 7560005. A width of 5000
  // gives 63500000, which is held at 51206400. A height of 0 and a NaN width are each raised to
  // 914400. Letter pages in both orientations give 792 points both ways.
  for (const Case& c : cases) {
    KVPdf model;
    for (const auto& size : c.pages) addPage(model, size.first, size.second);
    int cx = 0, cy = 0;
    presentationSlideSize(model, cx, cy);
    EXPECT_EQ(c.cx, cx) << c.name;
    EXPECT_EQ(c.cy, cy) << c.name;
    // presentation.xml must carry the same size that presentationSlideSize reports, so the two
    // functions agree.
    EXPECT_TRUE(contains(presentationXml(model), "<p:sldSz cx=\"" + std::to_string(c.cx) +
                                                     "\" cy=\"" + std::to_string(c.cy) + "\"/>"))
        << c.name;
  }
}

// The head's relationships are written in the order rId3, rId1, rId6, rId5, rId4, and no rId2
// appears. The slide relationships srIdN follow with no newline between them, unlike the head's
// entries.
TEST(PptxPackageParts, PresentationRelationshipsByteForByte) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
      "<Relationship Id=\"rId3\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/presProps\" "
      "Target=\"presProps.xml\"/>\n"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster\" "
      "Target=\"slideMasters/slideMaster1.xml\"/>\n"
      "<Relationship Id=\"rId6\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/tableStyles\" "
      "Target=\"tableStyles.xml\"/>\n"
      "<Relationship Id=\"rId5\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
      "Target=\"theme/theme1.xml\"/>\n"
      "<Relationship Id=\"rId4\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/viewProps\" "
      "Target=\"viewProps.xml\"/>\n";
  EXPECT_EQ(head + "</Relationships>", presentationRelsXml(0));
  std::string slides;
  for (int s = 1; s <= 2; ++s)
    slides += "<Relationship Id=\"srId" + std::to_string(s) +
              "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
              "slide\" Target=\"slides/slide" +
              std::to_string(s) + ".xml\"/>";
  EXPECT_EQ(head + slides + "</Relationships>", presentationRelsXml(2));
}

// --- slides -----------------------------------------------------------------

const std::string kSlideHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">\n"
    "<p:cSld>\n"
    "<p:spTree>\n"
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>\n"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" "
    "y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>\n";
// The closing of every slide; with nothing between the header and this trailer, the slide shows an
// empty page.
const std::string kSlideTrailer =
    "</p:spTree>\n</p:cSld>\n<p:clrMapOvr><a:masterClrMapping/>\n</p:clrMapOvr>\n</p:sld>";
// Every slide's relationships shown here begin with rId1, the layout 7 relationship. Pictures and
// hyperlinks use the prefixes imgId and link, so their ids never meet it.
const std::string kRelsHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout\" "
    "Target=\"../slideLayouts/slideLayout7.xml\"/>\n";

// A default page with nothing on it takes no picture number, and both of its parts are just their
// fixed start and end.
TEST(PptxSlides, EmptyPage) {
  PackageMedia media;
  KVPdfPage page;
  int pictures = 0;
  std::string slide, rels;
  buildSlideParts(page, media, pictures, slide, rels);
  EXPECT_EQ(kSlideHeader + kSlideTrailer, slide);
  EXPECT_EQ(kRelsHeader + "</Relationships>", rels);
}

// Offset and size are points times 12700: x 100.75 gives 1279525, y 10 gives 127000, width 20
// gives 254000 and height 30 gives 381000. The first argument, 2, names both "Image 2" and imgId2;
// the last, 6, is the shape id.
TEST(PptxSlides, PictureShape) {
  KVPdfImage picture;
  picture.x = 100.75, picture.y = 10, picture.width = 20, picture.height = 30;
  EXPECT_EQ(
      "<p:pic><p:nvPicPr>\n<p:cNvPr id=\"6\" name=\"Image 2\" descr=\"\"/><p:cNvPicPr>"
      "<a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
      "r:embed=\"imgId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm>"
      "<a:off x=\"1279525\" y=\"127000\"/>\n<a:ext cx=\"254000\" cy=\"381000\"/>\n</a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>\n",
      pictureShapeXml(2, picture, 6));
  // The media name is written after ../media/ as given, with the same number in the relationship
  // id.
  EXPECT_EQ(
      "<Relationship Id=\"imgId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
      "Target=\"../media/image2.png\"/>",
      imageRelationshipXml("image2.png", 2));
}

// Every picture shown gets its own number and relationship; each distinct
// picture, by its bytes, is one media part, whatever file or page it came
// from.
TEST(PptxSlides, PicturesAreNumberedAcrossSlidesAndStoredOnce) {
  // Five files: a PNG, a second file with the same bytes, a third of the same size whose last byte
  // is flipped, a file under an upper-case .JPG name, and a text file named .png.
  TempFolder folder;
  std::string png = folder / "picture.png", jpeg = folder / "photo.JPG",
              text = folder / "notes.png", again = folder / "again.png",
              other = folder / "other.png";
  writeFile(png, tinyPng());
  writeFile(again, tinyPng());
  std::string otherBytes = tinyPng();
  otherBytes.back() ^= 1;  // same size, other bytes
  writeFile(other, otherBytes);
  writeFile(jpeg, std::string("\xFF\xD8\xFF\xE0 jpeg body \xFF\xD9", 16));
  writeFile(text, "not a picture");

  KVPdf model;
  KVPdfPage* first = addPage(model, 612, 792);
  addImage(first, png, 0, 0, 10, 10);
  addImage(first, png, 0, 0, 0, 10);               // no area: no number
  addImage(first, folder / "missing.png", 0, 0, 10, 10);  // no file: no number
  addImage(first, text, 0, 0, 10, 10);             // not a picture: no number
  addImage(first, jpeg, 0, 0, 10, 10);
  addImage(first, png, 0, 0, std::nan(""), 10);    // not a number: no number
  addImage(first, png, 0, 0, 10, 10);
  KVPdfPage* second = addPage(model, 612, 792);
  addImage(second, png, 0, 0, -10, -10);           // turned inside out: left out
  addImage(second, again, 1, 2, 3, 4);
  addImage(second, other, 5, 6, 7, 8);

  // Page one numbers its three usable pictures 1 (the PNG, image1.png), 2 (the .JPG, image2.jpeg)
  // and 3 (the PNG again, image1.png). Page two skips the negative size. It numbers again.png 4,
  // which shares image1.png by its bytes, and other.png 5, which becomes the new part image3.png.
  PackageMedia media;
  int pictures = 0;
  std::string slide1, rels1, slide2, rels2;
  buildSlideParts(*first, media, pictures, slide1, rels1);
  buildSlideParts(*second, media, pictures, slide2, rels2);
  // pictures is passed to both calls, so numbering carries on from the first slide into the
  // second: five numbers, but only three media parts.
  EXPECT_EQ(5, pictures);
  EXPECT_EQ(3, count(rels1, "Id=\"imgId"));
  EXPECT_TRUE(contains(rels1, "Id=\"imgId2\" Type=\"http://schemas.openxmlformats.org/"
                              "officeDocument/2006/relationships/image\" "
                              "Target=\"../media/image2.jpeg\"/>"));
  EXPECT_TRUE(contains(rels1, "Id=\"imgId3\" Type=\"http://schemas.openxmlformats.org/"
                              "officeDocument/2006/relationships/image\" "
                              "Target=\"../media/image1.png\"/>"));
  EXPECT_EQ(2, count(rels2, "Id=\"imgId"));
  EXPECT_TRUE(contains(rels2, "Id=\"imgId4\" Type=\"http://schemas.openxmlformats.org/"
                              "officeDocument/2006/relationships/image\" "
                              "Target=\"../media/image1.png\"/>"));
  EXPECT_TRUE(contains(rels2, "Id=\"imgId5\" Type=\"http://schemas.openxmlformats.org/"
                              "officeDocument/2006/relationships/image\" "
                              "Target=\"../media/image3.png\"/>"));
  EXPECT_TRUE(contains(slide2, "r:embed=\"imgId5\""));
  // The media parts are listed in the order they were first met, and each holds the bytes that
  // were read.
  ASSERT_EQ(3u, media.parts().size());
  EXPECT_EQ("image1.png", media.parts()[0].name);
  EXPECT_EQ(tinyPng(), *media.parts()[0].bytes);
  EXPECT_EQ("image2.jpeg", media.parts()[1].name);
  EXPECT_EQ("image3.png", media.parts()[2].name);
  EXPECT_EQ(otherBytes, *media.parts()[2].bytes);
}

// Of the seven links, three become relationships. The repeated https link, the empty one, the
// kind-0 one and the scheme-less "u" are all dropped.
TEST(PptxSlides, HyperlinkRelationships) {
  PackageMedia media;
  KVPdfPage page;
  // "u", a path without a scheme, is no hyperlink.
  page.links = {uriLink("https://example.org/u"), uriLink("http://example.org/?a=1&b=2"),
                uriLink("https://example.org/u"), uriLink("", 3), uriLink("goto", 0), uriLink("u"),
                uriLink("http://example.org/a b\"c")};
  int pictures = 0;
  std::string slide, rels;
  buildSlideParts(page, media, pictures, slide, rels);
  const std::string type =
      "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
      "TargetMode=\"External\"/>";
  // Ids count only the written links, link0 to link2. In Target the ampersand is escaped for XML,
  // and the space and the quote are percent-encoded as %20 and %22. slideUriList keeps the raw
  // texts.
  EXPECT_EQ(kRelsHeader + "<Relationship Id=\"link0\" Target=\"https://example.org/u" + type +
                "<Relationship Id=\"link1\" Target=\"http://example.org/?a=1&amp;b=2" + type +
                "<Relationship Id=\"link2\" Target=\"http://example.org/a%20b%22c" + type +
                "</Relationships>",
            rels);
  EXPECT_EQ(SlideUriList({"https://example.org/u", "http://example.org/?a=1&b=2", "http://example.org/a b\"c"}),
            slideUriList(page));
}

// A small PNG file in the folder.
std::string tinyPngIn(const TempFolder& folder) {
  // Each call writes the same small PNG under the name p.png, replacing any earlier file there.
  std::string png = folder / "p.png";
  writeFile(png, tinyPng());
  return png;
}

// Ids are expected to run without gaps or repeats through pictures, freeforms, tables and text
// boxes. A path without segments and a table without cells take no id.
TEST(PptxSlides, ShapeIdsAreUniqueAndShapesInOrder) {
  TempFolder folder;
  std::string png = tinyPngIn(folder);
  KVPdfPage page;
  addImage(&page, png, 0, 0, 10, 10);
  addImage(&page, png, 20, 0, 10, 10);
  PathRecord path;
  PathSegment segment;
  segment.segmentKind = 0;
  segment.lineX1 = 10;
  path.segments = {segment};
  page.paths = {path, path, PathRecord()};  // the last has no segment: no shape
  TableRecord empty, table;
  TableCellRecord cell;
  table.cells = {cell};
  page.tables = {empty, table};
  for (int k = 0; k < 3; ++k) {
    auto* line = new KVPdfText;
    line->wideText.assign(1, U't');  // not "= U\"t\"": a false -Wrestrict of GCC 12 at -O3
    line->fontSize = 1000;
    page.texts.push_back(line);
  }
  int pictures = 0;
  std::string slide, rels;
  PackageMedia media;
  buildSlideParts(page, media, pictures, slide, rels);
  std::vector<std::string> ids;
  // Collects each cNvPr id in document order. The number 13 is the length of the searched text,
  // and each id runs to the next quote.
  for (size_t at = slide.find("<p:cNvPr id=\""); at != std::string::npos;
       at = slide.find("<p:cNvPr id=\"", at + 1))
    ids.push_back(slide.substr(at + 13, slide.find('"', at + 13) - at - 13));
  EXPECT_EQ(std::vector<std::string>({"1", "2", "3", "4", "5", "6", "7", "8", "9"}), ids);
  // The shape kinds must appear in this order: pictures, then freeforms, then table frames, then
  // text boxes.
  size_t picture = slide.find("<p:pic>"), freeform = slide.find("Freeform 3"),
         frame = slide.find("<p:graphicFrame>"), textBox = slide.find("TextBox 1");
  EXPECT_LT(picture, freeform);
  EXPECT_LT(freeform, frame);
  EXPECT_LT(frame, textBox);
  EXPECT_EQ(1, count(slide, "<p:graphicFrame>"));
  EXPECT_TRUE(contains(slide, "name=\"TextBox 3\""));
}

// Where freeforms stand among pictures: pictures as (key, left, top,
// right, bottom[, 1 for a busy page's whole raster]), paths as (sequence, x0, y0, x1, y1, ...) lines through
// the points, or (sequence, x0, y, x1) one across, 4 points wide; the slot of each path, as
// freeformPictureSlots gives it.
struct SlotCase {
  // A text naming the case, shown by SCOPED_TRACE when a check fails.
  const char* what;
  std::vector<std::vector<double>> pictures;
  std::vector<std::vector<double>> paths;
  // For each path in turn, the number of the page's pictures written before it. With one picture,
  // 0 puts the path below the picture and 1 above it; with two, 1 puts it between them.
  std::vector<size_t> slots;
};

TEST(PptxSlides, FreeformsStandBelowPicturesPaintedOverThem) {
  const SlotCase cases[] = {
      {"a line painted before a picture over it goes below it", {{5, 10, 10, 50, 50}}, {{2, 0, 30, 60}}, {0}},
      {"a line painted after it stays above", {{5, 10, 10, 50, 50}}, {{7, 0, 30, 60}}, {1}},
      {"a line the picture does not reach stays above", {{5, 10, 10, 50, 50}}, {{2, 0, 80, 60}}, {1}},
      {"half its width reaches the picture", {{5, 10, 10, 50, 50}}, {{2, 0, 8.5, 60}}, {0}},
      {"a line of unknown paint order stays above", {{5, 10, 10, 50, 50}}, {{-1, 0, 30, 60}}, {1}},
      {"a picture without area is no picture", {{5, 10, 10, 10, 50}}, {{2, 0, 30, 60}}, {1}},
      {"a frame drawn around a picture does not meet it",
       {{5, 10, 10, 50, 50}},
       {{2, 5, 5, 55, 5, 55, 55, 5, 55, 5, 5}},
       {1}},
      {"a slanted line across it does", {{5, 10, 10, 50, 50}}, {{2, 0, 0, 60, 60}}, {0}},
      {"between a picture painted before and one after",
       {{1, 0, 0, 40, 40}, {5, 30, 0, 80, 40}},
       {{3, 0, 20, 100}},
       {1}},
      {"the freeforms keep their order: an earlier one goes below with a later one",
       {{5, 10, 10, 50, 50}},
       {{1, 60, 80, 90}, {2, 0, 30, 60}, {8, 60, 90, 90}},
       {0, 0, 1}},
      {"a busy page's whole raster shows its lines: they stay above it",
       {{5, 0, 0, 100, 100, 1}},
       {{2, 0, 30, 60}},
       {1}},
      {"where order forbids it, a line stays above as before",
       {{5, 10, 10, 50, 50}},
       {{7, 0, 20, 60}, {2, 0, 30, 60}},
       {1, 1}},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    KVPdfPage page;
    for (const auto& p : c.pictures) {
      // A row (key, left, top, right, bottom) becomes a picture at (left, top), right - left wide
      // and bottom - top high. The cases treat the key as the picture's paint order and compare it
      // with each path's sequence.
      KVPdfImage* picture = addImage(&page, "p.png", p[1], p[2], p[3] - p[1], p[4] - p[2]);
      picture->key = static_cast<int>(p[0]);
      // A sixth value other than 0 marks the picture as a busy page's whole raster. A line painted
      // before such a picture still stays above it.
      picture->wholePageRaster = p.size() > 5 && p[5] != 0;
    }
    for (const auto& l : c.paths) {
      PathRecord path;
      path.sequence = static_cast<int>(l[0]);
      // Every path is 4 points wide, so it reaches 2 points beyond its centre line. The line at y
      // 8.5 thus reaches 10.5, past the picture's top at 10, and goes below the picture.
      path.lineWidth = 4;
      // (x0, y, x1): a horizontal line.
      std::vector<double> points(l.begin() + 1, l.end());
      // Three numbers (x0, y, x1) stand for the four numbers of a horizontal line, (x0, y, x1, y).
      if (points.size() == 3) points = {l[1], l[2], l[3], l[2]};
      // Each pair of consecutive points makes one line segment, so n points give n - 1 segments.
      // The frame case's five points give its four sides.
      for (size_t i = 0; i + 3 < points.size(); i += 2) {
        PathSegment segment;
        segment.segmentKind = 0;
        segment.lineX0 = points[i], segment.lineY0 = points[i + 1];
        segment.lineX1 = points[i + 2], segment.lineY1 = points[i + 3];
        path.segments.push_back(segment);
      }
      page.paths.push_back(path);
    }
    // The slots of all paths are compared at once. In the last two cases a path's slot depends on
    // the paths before it, because freeforms keep their order.
    EXPECT_EQ(c.slots, freeformPictureSlots(page));
  }
}

// On the slide: the line painted first stands below the picture painted
// over it, the one painted after above, every shape id once.
TEST(PptxSlides, LinePaintedBeforeAPictureIsWrittenBelowIt) {
  TempFolder folder;
  std::string png = tinyPngIn(folder);
  KVPdfPage page;
  // The picture's key, 5, lies between the two paths' sequences, 2 and 7.
  addImage(&page, png, 10, 10, 40, 40)->key = 5;
  for (int sequence : {2, 7}) {
    PathRecord path;
    path.sequence = sequence;
    // The red channel carries the sequence, so the slide shows the two paths apart by their
    // colours, 020000 and 070000.
    path.red = sequence, path.green = 0, path.blue = 0;
    PathSegment segment;
    segment.segmentKind = 0;
    // A horizontal line at y 30 from x 0 to 60 crosses the picture, which spans 10 to 50 both
    // ways.
    segment.lineX1 = 60, segment.lineY0 = segment.lineY1 = 30;
    path.segments = {segment};
    page.paths.push_back(path);
  }
  int pictures = 0;
  std::string slide, rels;
  PackageMedia media;
  buildSlideParts(page, media, pictures, slide, rels);
  size_t before = slide.find("val=\"020000\""), picture = slide.find("<p:pic>"), after = slide.find("val=\"070000\"");
  ASSERT_NE(std::string::npos, before);
  ASSERT_NE(std::string::npos, after);
  EXPECT_LT(before, picture);
  EXPECT_LT(picture, after);
  // Ids follow the writing order: the line below the picture takes 2, the picture 3 and the line
  // above 4. The picture has only one image relationship.
  EXPECT_TRUE(contains(slide, "<p:cNvPr id=\"2\" name=\"Freeform 3\""));
  EXPECT_TRUE(contains(slide, "<p:cNvPr id=\"3\" name=\"Image 1\""));
  EXPECT_TRUE(contains(slide, "<p:cNvPr id=\"4\" name=\"Freeform 3\""));
  EXPECT_EQ(1, count(rels, "imgId1"));
}

// A page of many freeforms: its slide is many pieces long.
void addManyPaths(KVPdfPage& page, int n) {
  // Colours and positions vary with k, so the paths' XML differs from path to path. Each path has
  // two segments, the second starting 10 points right of the first.
  for (int k = 0; k < n; ++k) {
    PathRecord path;
    path.red = k & 255, path.green = (k * 7) & 255;
    PathSegment segment;
    segment.segmentKind = 0;
    segment.lineX0 = k % 600, segment.lineY0 = k % 700;
    segment.lineX1 = segment.lineX0 + 3.25, segment.lineY1 = segment.lineY0 + (k % 11);
    path.segments = {segment, segment};
    path.segments[1].lineX0 += 10;
    page.paths.push_back(path);
  }
}

// The slide handed on in pieces is the slide made whole; a consumer that
// refuses a piece is handed nothing more, and the relationships are
// complete all the same.
TEST(PptxSlides, SlideInPiecesIsTheSlideWhole) {
  TempFolder folder;
  KVPdfPage page;
  addImage(&page, tinyPngIn(folder), 0, 0, 10, 10);
  addManyPaths(page, 3000);
  page.links = {uriLink("http://example.org/")};
  int pictures = 0;
  std::string whole, wholeRels;
  PackageMedia media;
  buildSlideParts(page, media, pictures, whole, wholeRels);
  // The slide must be longer than eight pieces, so the streamed run is cut many times.
  ASSERT_GT(whole.size(), 8 * PartPieces::kPieceBytes);

  std::string joined;
  std::vector<size_t> sizes;
  // This consumer joins every piece it is handed and records its size. Returning true accepts the
  // piece.
  PartPieces pieces([&](const char* data, size_t size) {
    joined.append(data, size);
    sizes.push_back(size);
    return true;
  });
  std::string rels;
  PackageMedia media2;
  pictures = 0;
  // Fresh media and a reset count give this run the same picture numbers as the whole run, so the
  // bytes can match.
  buildSlideParts(page, media2, pictures, pieces, rels);
  EXPECT_TRUE(joined == whole);
  EXPECT_EQ(wholeRels, rels);
  // Every piece except the last stays under twice kPieceBytes.
  for (size_t k = 0; k + 1 < sizes.size(); ++k) EXPECT_LT(sizes[k], 2 * PartPieces::kPieceBytes);

  int handed = 0;
  // It accepts the first piece (handed becomes 1, and 1 < 2) and refuses the second (2 < 2 is
  // false). After the refusal no further piece is handed on, so handed stays at 2.
  PartPieces refusing([&](const char*, size_t) { return ++handed < 2; });
  PackageMedia media3;
  pictures = 0;
  buildSlideParts(page, media3, pictures, refusing, rels);
  EXPECT_TRUE(refusing.failed());
  // Once the pieces have failed, a flush reports failure as well.
  EXPECT_FALSE(refusing.flush());
  EXPECT_EQ(2, handed);
  // The relationships and the picture count still come out complete, even though the slide itself
  // was cut off.
  EXPECT_EQ(wholeRels, rels);
  EXPECT_EQ(1, pictures);
}

// --- whole packages ---------------------------------------------------------

// Points the work folders at a folder of the test's own and checks that a
// package run leaves nothing in it.
class PptxPackageTest : public testing::Test {
 protected:
  // Sends the work folders to this test's cache folder through XDG_CACHE_HOME, first saving any
  // earlier value. WorkFoldersArePrivate checks that the folders land under it.
  void SetUp() override {
    const char* old = getenv("XDG_CACHE_HOME");
    hadCache = old != nullptr;
    if (old) oldCache = old;
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  }
  void TearDown() override {
    // Puts back the earlier value, or removes the variable if there was none, so later tests see
    // the environment as it was.
    if (hadCache)
      setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
  }
  // Entries left in the work base and in the destination's folder.
  std::vector<std::string> leftovers() {
    // Gathers what listPackageFiles finds in the cache and in the output folder.
    std::vector<std::string> files;
    listPackageFiles(cache.path(), files);
    std::vector<std::string> out;
    listPackageFiles(output.path(), out);
    files.insert(files.end(), out.begin(), out.end());
    // Then adds every hidden name in the output folder except . and .. themselves. A folder that
    // cannot be opened adds nothing, because readdir is never called on null.
    DIR* dir = opendir(output.path().c_str());
    while (dirent* e = dir ? readdir(dir) : nullptr)
      if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        files.push_back(e->d_name);
    if (dir) closedir(dir);
    return files;
  }
  // A copy of the template to change.
  std::string templateCopy(const TempFolder& folder) {
    // Copies the template bundle into the folder and returns the folder itself. That folder holds
    // pptRes.bundle, as kDataDir does, so the writers can take it as their data folder.
    EXPECT_TRUE(copyFolderTree(kDataDir + "/pptRes.bundle", folder / "pptRes.bundle"));
    return folder.path();
  }

  // cache receives the work folders, output the written packages, and pictures the picture files
  // of each test.
  TempFolder cache, output, pictures;
  bool hadCache = false;
  std::string oldCache;
};

// A model with what a converted document holds: styled and linked text,
// a freeform, a table with merges and text, pictures; and some hostile
// values on its second page.
void buildModel(KVPdf& model, const std::string& png, const std::string& missing) {
  KVPdfPage* page = addPage(model, 612, 792);
  // The size is in points and is stored in hundredths. The box is 10 points wide per character and
  // size points high, with the baseline 0.8 of the size down. The title (24 at y 60) thus gets
  // fontSize 2400, yMax 84 and baseline 79.2.
  auto addLine = [](KVPdfPage* p, const std::u32string& text, const char* family, int size,
                    int color, double x, double y) {
    auto* line = new KVPdfText;
    line->wideText = text;
    line->fontFamily = family;
    line->fontSize = size * 100;
    line->color = color;
    line->xMin = x, line->xMax = x + 10.0 * text.size(), line->yMin = y, line->yMax = y + size;
    line->baseline = y + size * 0.8;
    p->texts.push_back(line);
    return line;
  };
  KVPdfText* title = addLine(page, U"Quarterly report", "Arial", 24, 0x0000CC, 72, 60);
  title->bold = true;
  KVPdfText* linked = addLine(page, U"Visit example.org now", "Times New Roman", 12, 0, 72, 120);
  linked->italic = true;
  linked->hasLink = true;
  // The three segments' texts join to the line's text. Only the middle segment carries a link, and
  // its url equals the page's first link, so the slide writes it as hlinkClick link0.
  TextLinkSegment plain, link, rest;
  plain.text = U"Visit ";
  link.isLink = true, link.text = U"example.org", link.url = "http://example.org/a?b=1&c=2";
  rest.text = U" now";
  linked->linkSegments = {plain, link, rest};
  addLine(page, U"\u4E2D\u6587\u6587\u672C", "Droid Sans Fallback", 14, 0x336699, 72, 150);
  // A bullet line with two sub-texts in different fonts and fractional sizes. The test checks
  // afterwards that the model still names Wingdings for this line.
  KVPdfText* bullet = addLine(page, U"\uF0B7 Point", "Wingdings", 10, 0, 72, 180);
  KVPdfSubText mark, word;
  mark.fontFamily = "Wingdings", mark.fontSize = 9.8;
  word.fontFamily = "Arial", word.fontSize = 11.6, word.color = 0x0000FF;
  bullet->subTexts = {mark, word};
  // As in the hyperlink test, the empty kind-3 entry and the kind-0 entry give no relationship.
  page->links = {uriLink("http://example.org/a?b=1&c=2"), uriLink("", 3), uriLink("#p2", 0)};

  PathRecord path;
  // A kind-0 path drawn 0.5 points wide in the colour 10, 171, 255.
  path.kind = 0, path.red = 10, path.green = 171, path.blue = 255, path.lineWidth = 0.5;
  auto segment = [](double x0, double y0, double x1, double y1) {
    PathSegment s;
    s.lineX0 = x0, s.lineY0 = y0, s.lineX1 = x1, s.lineY1 = y1, s.segmentKind = 0;
    return s;
  };
  // The second segment starts where the first ends, but the third does not. The freeform therefore
  // needs a second moveTo, which is checked as two moveTo in slide 1.
  path.segments = {segment(72, 300, 300, 300), segment(300, 300, 300, 350),
                   segment(400, 300, 500, 300)};
  page->paths.push_back(path);

  // A 3 x 3 table: row 1 a heading over three columns, column 1 of rows 2
  // and 3 one merged cell, a filled cell.
  TableRecord table;
  // 300 by 60 points gives three columns of 100 and three rows of 20.
  table.x = 72, table.y = 400, table.width = 300, table.height = 60;
  table.rows = 3, table.columns = 3;
  // Rows and columns count from 1. A spanned cell gives its column and row span counts.
  auto cell = [](int row, int column, double width, int columnSpan, int rowSpan) {
    TableCellRecord c;
    c.row = row, c.column = column, c.width = width, c.height = 20;
    c.columnSpan = columnSpan, c.rowSpan = rowSpan;
    return c;
  };
  TableCellRecord heading = cell(1, 1, 300, 3, 1);
  KVPdfText* headingLine = new KVPdfText;
  headingLine->wideText = U"Heading & <totals>";
  headingLine->fontFamily = "Arial";
  headingLine->fontSize = 1100;
  headingLine->inTableCell = true;
  heading.texts.push_back(headingLine);
  // The merged cell is stored as two row pieces that hold the same line pointer. The slide writes
  // that text only once, and the page-model test shows the page deletes such a line only once.
  TableCellRecord mergedTop = cell(2, 1, 100, 1, 2), mergedBottom = cell(3, 1, 100, 1, 2);
  mergedTop.mergeStart = true, mergedBottom.mergeContinue = true;
  KVPdfText* mergedLine = new KVPdfText;
  mergedLine->wideText = U"Merged";
  mergedLine->fontSize = 1100;
  mergedTop.texts.push_back(mergedLine);
  mergedBottom.texts.push_back(mergedLine);
  TableCellRecord filled = cell(2, 2, 100, 1, 1);
  // The slide must show 0x99CCFF as FFCC99, with its bytes in reverse order.
  filled.hasFill = true, filled.fillColor = 0x99CCFF;
  // The cells are listed row by row. The heading covers all of row 1, so row 1 has one entry and
  // the table has seven.
  table.cells = {heading, mergedTop, filled, cell(2, 3, 100, 1, 1), mergedBottom,
                 cell(3, 2, 100, 1, 1), cell(3, 3, 100, 1, 1)};
  page->tables.push_back(table);
  // The second page shows this same file again, and the two share one media part.
  addImage(page, png, 400, 600, 40, 40);

  KVPdfPage* second = addPage(model, 792, 612);
  // Of these three pictures, only the first has both a file and an area. The missing file and the
  // zero width each give no picture.
  addImage(second, png, 10, 10, 100, 50);
  addImage(second, missing, 10, 10, 100, 50);
  addImage(second, png, 10, 10, 0, 50);
  // Text with a control character, U+FFFF, a lone high surrogate, quotes and a closing tag. Slide
  // 2 must keep the quotes and the tag escaped and must not show the other three.
  std::u32string hostile = U"ctl";
  hostile += static_cast<char32_t>(0x01);
  hostile += static_cast<char32_t>(0xFFFF);
  hostile += static_cast<char32_t>(0xD83D);
  hostile += U"\"quote\" </a:t>";
  // A font name with a quote, size 0, colour 0x7FFFFFFF, a NaN left edge and a negative top: the
  // package written from these must still pass the check.
  KVPdfText* bad = addLine(second, hostile, "Ar\"ial", 0, 0x7FFFFFFF, std::nan(""), -5);
  bad->hasLink = true;
  TextLinkSegment dangling;
  // This url is not among the page's links, so slide 2 gets no hlinkClick.
  dangling.isLink = true, dangling.text = hostile, dangling.url = "http://not-listed/";
  bad->linkSegments = {dangling};
  // The bytes that are not valid UTF-8 are percent-encoded in the Target as %FF%FE.
  second->links = {uriLink("http://x/\xFF\xFE"), uriLink("javascript:alert(\"x\")<>")};
}

TEST_F(PptxPackageTest, WritesAPackageThatChecksClean) {
  std::string png = pictures / "picture.png";
  writeFile(png, tinyPng());
  KVPdf model;
  buildModel(model, png, pictures / "gone.png");
  std::string destination = output / "deck.pptx";
  ASSERT_TRUE(writePptxPackage(model, destination, kDataDir));

  std::string report;
  // A status of 0 with exactly this report means the check of the two-slide package found nothing.
  EXPECT_EQ(0, checkPackage(destination, 2, report)) << report;
  EXPECT_EQ("ok: 2 slides\n", report);

  ZipEntries zip = readZip(destination);
  ASSERT_TRUE(zip.ok);
  // Entries must be in sorted byte order, which puts [Content_Types].xml first, since '[' sorts
  // before '_' and before lower case. No entry may be a folder.
  std::vector<std::string> sorted = zip.names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, zip.names);
  EXPECT_EQ("[Content_Types].xml", zip.names.front());
  for (const std::string& name : zip.names) EXPECT_NE('/', name.back()) << name;
  std::set<std::string> names(zip.names.begin(), zip.names.end());
  for (const char* part :
       {"_rels/.rels", "docProps/app.xml", "docProps/core.xml", "ppt/presentation.xml",
        "ppt/_rels/presentation.xml.rels", "ppt/slides/slide1.xml", "ppt/slides/slide2.xml",
        "ppt/slides/_rels/slide1.xml.rels", "ppt/slides/_rels/slide2.xml.rels",
        "ppt/media/image1.png", "ppt/slideLayouts/slideLayout11.xml",
        "ppt/slideLayouts/_rels/slideLayout7.xml.rels", "ppt/slideMasters/slideMaster1.xml",
        "ppt/theme/theme1.xml", "ppt/tableStyles.xml", "ppt/presProps.xml", "ppt/viewProps.xml"})
    EXPECT_EQ(1u, names.count(part)) << part;
  // The second page shows the first page's picture again: one media part.
  EXPECT_EQ(0u, names.count("ppt/media/image2.png"));
  EXPECT_TRUE(contains(zip.bytes["ppt/slides/_rels/slide2.xml.rels"], "Target=\"../media/image1.png\""));
  // The parts the package writes must match the part functions byte for byte, for two slides.
  EXPECT_EQ(contentTypesXml(2), zip.bytes["[Content_Types].xml"]);
  EXPECT_EQ(presentationXml(model), zip.bytes["ppt/presentation.xml"]);
  EXPECT_EQ(presentationRelsXml(2), zip.bytes["ppt/_rels/presentation.xml.rels"]);
  EXPECT_EQ(tinyPng(), zip.bytes["ppt/media/image1.png"]);

  // Slide 1 holds the escaped heading, the three cell forms (gridSpan, rowSpan, vMerge), the fill
  // colour and the link.
  const std::string& slide1 = zip.bytes["ppt/slides/slide1.xml"];
  for (const char* text : {"<a:t>Quarterly report</a:t>", "<a:t>example.org</a:t>",
                           "<a:t>\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC</a:t>",
                           "<a:t>Heading &amp; &lt;totals&gt;</a:t>", "<a:t>Merged</a:t>",
                           "<a:hlinkClick r:id=\"link0\"/>", "<a:latin typeface=\"Arial\"/>",
                           "<a:tc gridSpan=\"3\">", "<a:tc rowSpan=\"2\">", "<a:tc vMerge=\"1\">",
                           "<a:srgbClr val=\"FFCC99\"/>"})
    EXPECT_TRUE(contains(slide1, text)) << text;
  // The shared line of the merged cell is written only once.
  EXPECT_EQ(1, count(slide1, "<a:t>Merged</a:t>"));
  EXPECT_EQ(2, count(slide1, "<a:moveTo>"));  // the freeform's gap
  EXPECT_TRUE(contains(zip.bytes["ppt/slides/_rels/slide1.xml.rels"],
                       "Target=\"http://example.org/a?b=1&amp;c=2\""));
  const std::string& slide2 = zip.bytes["ppt/slides/slide2.xml"];
  EXPECT_TRUE(contains(slide2, "<a:t>ctl&quot;quote&quot; &lt;/a:t&gt;</a:t>")) << slide2;
  EXPECT_FALSE(contains(slide2, "hlinkClick"));
  EXPECT_TRUE(contains(zip.bytes["ppt/slides/_rels/slide2.xml.rels"],
                       "Target=\"http://x/%FF%FE\""));

  // Only the package remains: no work folder in the cache and no hidden file beside it.
  EXPECT_EQ(std::vector<std::string>({"deck.pptx"}), leftovers());
  // The model is as it was: the symbol font was replaced in the package only.
  EXPECT_EQ("Wingdings", model.pages[0]->texts[3]->fontFamily);
}

// The builder streams each slide into the archive: the package's slide is
// byte for byte the slide made whole.
TEST_F(PptxPackageTest, StreamedSlideIsTheSlideMadeWhole) {
  std::string png = pictures / "picture.png";
  writeFile(png, tinyPng());
  KVPdf model;
  KVPdfPage* page = addPage(model, 612, 792);
  addImage(page, png, 5, 5, 50, 50);
  // 3000 freeforms make the slide many pieces long, so the builder streams it to the archive in
  // parts.
  addManyPaths(*page, 3000);
  std::string destination = output / "deck.pptx";
  ASSERT_TRUE(writePptxPackage(model, destination, kDataDir));
  std::string slide, rels;
  PackageMedia media;
  int numbers = 0;
  // Builds the same slide whole, with fresh media and numbering, as the reference to compare
  // against.
  buildSlideParts(*page, media, numbers, slide, rels);
  ZipEntries zip = readZip(destination);
  ASSERT_TRUE(zip.ok);
  EXPECT_TRUE(zip.bytes["ppt/slides/slide1.xml"] == slide);
  EXPECT_EQ(rels, zip.bytes["ppt/slides/_rels/slide1.xml.rels"]);
  EXPECT_EQ(tinyPng(), zip.bytes["ppt/media/image1.png"]);
  std::string report;
  EXPECT_EQ(0, checkPackage(destination, 1, report)) << report;
}

// A stop while a large slide is written ends it between pieces: the page is
// refused without a message, and the builder asks nothing more of the slide.
TEST_F(PptxPackageTest, StopEndsTheSlideBetweenPieces) {
  KVPdf model;
  KVPdfPage* page = addPage(model, 612, 792);
  addManyPaths(*page, 3000);
  struct Case {
    int answerTrueAt;  // the question that answers true; 0: never
    bool added;
  };
  // answerTrueAt 0 never asks for a stop; 1 stops at the first question and 3 at the third.
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{3, false}}) {
    PptxPackageBuilder builder(kDataDir);
    ASSERT_TRUE(builder.begin());
    int asked = 0;
    // The stop check counts its questions and asks for a stop at the chosen one.
    builder.setStopCheck([&] { return ++asked == c.answerTrueAt; });
    clearLastError();
    EXPECT_EQ(c.added, builder.addPage(page)) << c.answerTrueAt;
    if (c.added) {
      EXPECT_GT(asked, 8) << "one look a piece";
    } else {
      // After a stop no further question is asked, and no error text is left behind.
      EXPECT_EQ(c.answerTrueAt, asked);
      EXPECT_STREQ("", lastErrorText());
    }
  }
  // The builder is never finished here, and nothing may remain in the cache or output folders.
  EXPECT_EQ(std::vector<std::string>(), leftovers());
}

// Pictures the page model carries as bytes reach the package byte for byte,
// and the package is the one the same pictures make from their files: a
// picture held, one held and shown again on the next page after the first
// page let its pictures go (found again by the bytes the archive holds), a
// large one, and one whose name happens to be a file of other bytes (the
// held bytes are taken, never that file).
TEST_F(PptxPackageTest, HeldPicturesMakeThePackageTheirFilesMake) {
  std::string a = pictures / "a.png", b = pictures / "b.png", large = pictures / "large.png";
  // Bytes the package takes as pictures by their first bytes.
  std::string bytesA = tinyPng(), bytesB = tinyPng();
  // bytesB keeps the size of A but ends in another byte, so it must become its own media part.
  bytesB.back() ^= 1;
  // A picture of over 3 MB, so the large case is covered as well.
  std::string bytesLarge = tinyPng() + std::string(3u << 20, 'x');
  // Adds a 10 by 10 picture. When given held bytes, the picture also carries a shared copy of them
  // beside its path.
  auto place = [](KVPdfPage* page, const std::string& path, const std::string* held, double x) {
    KVPdfImage* picture = addImage(page, path, x, 0, 10, 10);
    if (held) picture->bytes = std::make_shared<const std::string>(*held);
  };
  auto build = [&](bool held, const std::string& destination) {
    KVPdf model;
    PptxPackageBuilder builder(kDataDir);
    EXPECT_TRUE(builder.begin());
    // The file run writes all three pictures. The held run writes only a file of other bytes under
    // b's name, and by then the files of a and large are already gone.
    if (!held) {
      writeFile(a, bytesA);
      writeFile(b, bytesB);
      writeFile(large, bytesLarge);
    } else {
      // A file under the held picture's name, with other bytes.
      writeFile(b, "not the picture");
    }
    KVPdfPage* first = addPage(model, 612, 792);
    place(first, a, held ? &bytesA : nullptr, 0);
    place(first, b, held ? &bytesB : nullptr, 20);
    EXPECT_TRUE(builder.addPage(first));
    // The page lets its pictures go, as the driver's pages do.
    for (KVPdfImage* picture : first->images) delete picture;
    first->images.clear();
    KVPdfPage* second = addPage(model, 612, 792);
    place(second, "a-again.png", held ? &bytesA : nullptr, 0);
    // In the file run the repeat points to a's file. In the held run its name has no file, so only
    // its held bytes can count.
    if (!held) second->images.back()->path = a;
    place(second, large, held ? &bytesLarge : nullptr, 20);
    EXPECT_TRUE(builder.addPage(second));
    std::string written;
    EXPECT_TRUE(builder.finish(destination, written));
  };
  std::string fromFiles = output / "files.pptx", fromHeld = output / "held.pptx";
  build(false, fromFiles);
  // Removes a and large between the runs, so the held run cannot read them from disk.
  ASSERT_EQ(0, unlink(a.c_str()));
  ASSERT_EQ(0, unlink(large.c_str()));
  build(true, fromHeld);

  ZipEntries zip = readZip(fromHeld);
  ASSERT_TRUE(zip.ok);
  EXPECT_EQ(bytesA, zip.bytes["ppt/media/image1.png"]);
  EXPECT_EQ(bytesB, zip.bytes["ppt/media/image2.png"]);
  EXPECT_EQ(bytesLarge, zip.bytes["ppt/media/image3.png"]);
  // Three media parts: A, B and the large one. A, shown again on slide 2, reuses image1.
  EXPECT_EQ(0u, zip.bytes.count("ppt/media/image4.png"));
  EXPECT_TRUE(contains(zip.bytes["ppt/slides/_rels/slide2.xml.rels"], "Target=\"../media/image1.png\""));
  std::string filesBytes, heldBytes;
  ASSERT_TRUE(readFileBytes(fromFiles, filesBytes));
  ASSERT_TRUE(readFileBytes(fromHeld, heldBytes));
  EXPECT_TRUE(filesBytes == heldBytes) << "the same archive, byte for byte";
}

TEST_F(PptxPackageTest, ModelWithoutPages) {
  KVPdf model;
  // Any bytes of a name are taken as they are: CJK, spaces, quotes.
  std::string destination = output / "\xE7\xA9\xBA \"deck\" $(x).pptx";
  ASSERT_TRUE(writePptxPackage(model, destination, kDataDir));
  std::string report;
  EXPECT_EQ(0, checkPackage(destination, 0, report)) << report;
  ZipEntries zip = readZip(destination);
  ASSERT_TRUE(zip.ok);
  // rfind with start 0 tests for a prefix, so no entry may begin with ppt/slides/.
  for (const std::string& name : zip.names) EXPECT_NE(0u, name.rfind("ppt/slides/", 0)) << name;
  EXPECT_TRUE(contains(zip.bytes["ppt/presentation.xml"], "<p:sldIdLst></p:sldIdLst>"));
  EXPECT_EQ(std::vector<std::string>({"\xE7\xA9\xBA \"deck\" $(x).pptx"}), leftovers());
}

// A name that is taken, by a file or a folder, is never replaced: the
// package goes to the next free numbered name.
TEST_F(PptxPackageTest, NeverReplacesAnExistingName) {
  std::string destination = output / "deck.pptx";
  KVPdf one;
  addPage(one, 612, 792);
  std::string written;
  // deck.pptx is free, so the first package takes it. Next, deck.pptx is taken and the package
  // goes to deck(1).pptx. Then deck(2).pptx is made a folder, so the third write skips it and
  // takes deck(3).pptx.
  ASSERT_TRUE(writePptxPackage(one, destination, kDataDir, &written));
  EXPECT_EQ(destination, written);
  KVPdf three;
  for (int k = 0; k < 3; ++k) addPage(three, 612, 792);
  ASSERT_TRUE(writePptxPackage(three, destination, kDataDir, &written));
  EXPECT_EQ(output / "deck(1).pptx", written);
  ASSERT_EQ(0, mkdir((output / "deck(2).pptx").c_str(), 0700));
  ASSERT_TRUE(writePptxPackage(one, destination, kDataDir, &written));
  EXPECT_EQ(output / "deck(3).pptx", written);
  std::string report;
  EXPECT_EQ(0, checkPackage(destination, 1, report)) << report;
  EXPECT_EQ(0, checkPackage(output / "deck(1).pptx", 3, report)) << report;
  struct stat st;
  ASSERT_EQ(0, stat((output / "deck(1).pptx").c_str(), &st));
  // umask can only be read by setting it, so it is set to 0 and put back at once. The package must
  // then carry mode 0666 less that mask.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(0666u & ~mask, st.st_mode & 0777u) << std::oct << st.st_mode;
  EXPECT_EQ(std::vector<std::string>({"deck(1).pptx", "deck(3).pptx", "deck.pptx"}), leftovers());
}

TEST_F(PptxPackageTest, TopLevelDotFilesOfTheTemplateAreNotPacked) {
  TempFolder resources;
  std::string folder = templateCopy(resources);
  // .hidden sits at the template's top level and must be left out. .kept lies inside ppt and must
  // be packed, as must _rels/.rels.
  writeFile(resources / "pptRes.bundle/.hidden", "x");
  writeFile(resources / "pptRes.bundle/ppt/.kept", "x");
  KVPdf model;
  std::string destination = output / "deck.pptx";
  ASSERT_TRUE(writePptxPackage(model, destination, folder));
  ZipEntries zip = readZip(destination);
  std::set<std::string> names(zip.names.begin(), zip.names.end());
  EXPECT_EQ(0u, names.count(".hidden"));
  EXPECT_EQ(1u, names.count("ppt/.kept"));
  EXPECT_EQ(1u, names.count("_rels/.rels"));
}

TEST_F(PptxPackageTest, FailuresLeaveTheDestinationAsItWas) {
  struct Case {
    const char* name;
    // With nullptr, kDataDir is used as it is. The empty text removes the whole copied
    // pptRes.bundle.
    const char* removeFromTemplate;  // nullptr: the template stays whole
    const char* destination;         // relative to the output folder
  } cases[] = {
      {"no media folder", "ppt/media", "deck.pptx"},
      {"no slides folder", "ppt/slides", "deck.pptx"},
      {"no slide relationships folder", "ppt/slides/_rels", "deck.pptx"},
      {"no presentation relationships folder", "ppt/_rels", "deck.pptx"},
      {"no template", "", "deck.pptx"},
      {"destination folder missing", nullptr, "nowhere/deck.pptx"},
  };
  for (const Case& c : cases) {
    TempFolder resources;
    std::string folder = kDataDir;
    if (c.removeFromTemplate) {
      // Each case gets a fresh copy, so a folder removed in one case does not affect the next.
      folder = templateCopy(resources);
      removeTree(resources / (std::string("pptRes.bundle/") + c.removeFromTemplate));
    }
    std::string destination = output / c.destination;
    // A destination directly in the output folder first gets an earlier file. That file must
    // survive the failed write and is removed after the check, so the next case writes it anew.
    if (std::string(c.destination).find('/') == std::string::npos) {
      writeFile(destination, "previous package");
    }
    KVPdf model;
    addPage(model, 612, 792);
    EXPECT_FALSE(writePptxPackage(model, destination, folder)) << c.name;
    if (std::string(c.destination).find('/') == std::string::npos) {
      EXPECT_EQ("previous package", readFile(destination)) << c.name;
      ::unlink(destination.c_str());
    } else {
      // A destination in a missing folder must not be created at all.
      EXPECT_FALSE(pathExists(destination)) << c.name;
    }
    // A failure may not leave work files or hidden files behind either.
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

TEST_F(PptxPackageTest, WorkFoldersArePrivate) {
  // Two calls must give two distinct folders under the cache's lumo2pptx folder, each with mode
  // 0700. The test removes both itself.
  std::string a = makePrivateWorkFolder(), b = makePrivateWorkFolder();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(0u, a.rfind(cache.path() + "/lumo2pptx/", 0)) << a;
  struct stat st;
  ASSERT_EQ(0, stat(a.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_TRUE(removeTree(a));
  EXPECT_TRUE(removeTree(b));
}

}  // namespace
