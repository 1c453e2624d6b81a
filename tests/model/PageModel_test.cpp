// The page model: the document-wide font and colour sets, the reading order
// of text lines, field copies, and ownership when a page is destroyed.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "model/KVPdf.h"

namespace {

TEST(PageModel, FreshRootIndexesEverythingAgainstBlackOnly) {
  KVPdf model;
  EXPECT_EQ(0, model.colorIndex(0));
  EXPECT_EQ(1, model.colorIndex(0x0000FF));
  EXPECT_EQ(0, model.fontIndex("Arial"));
  EXPECT_TRUE(model.pages.empty());
}

// A line's size is kept in hundredths of a point, rounded, not truncated:
// TeX's 9.96 points stay 996; what has no int value gives 0.
TEST(PageModel, FontSizesAreHundredthsOfAPointRounded) {
  struct Case {
    double points;
    int hundredths;
  } cases[] = {{9.96, 996},   {11.5, 1150}, {24.79, 2479}, {12, 1200}, {9.9649, 996}, {9.9651, 997},
               {0.004, 0},    {-1.234, -123}, {1e300, 0},   {-1e300, 0}, {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(c.hundredths, fontSizeInHundredths(c.points)) << c.points;
}

TEST(PageModel, FontIndexesFollowByteOrderAndMoveWhenNamesAreAdded) {
  KVPdf model;
  EXPECT_EQ(0, model.addFont("Arial"));
  model.addFont("Times New Roman");
  model.addFont("Arial");  // no effect when present
  EXPECT_EQ(0, model.fontIndex("Arial"));
  EXPECT_EQ(1, model.fontIndex("Times New Roman"));
  EXPECT_EQ(2, model.fontIndex("Courier"));  // absent: the set's size
  model.addFont("Courier");
  EXPECT_EQ(1, model.fontIndex("Courier"));
  EXPECT_EQ(2, model.fontIndex("Times New Roman"));
  EXPECT_EQ(3, model.fontIndex("arial"));  // byte for byte, case included
}

TEST(PageModel, ColourIndexesAreAscendingWithBlackFirst) {
  KVPdf model;
  model.addColor(0x00FF00);
  model.addColor(0x0000FF);
  model.addColor(0x0000FF);
  EXPECT_EQ(3u, model.colors.size());
  EXPECT_EQ(0, model.colorIndex(0));
  EXPECT_EQ(1, model.colorIndex(0x0000FF));
  EXPECT_EQ(2, model.colorIndex(0x00FF00));
  EXPECT_EQ(3, model.colorIndex(0xFFFFFF));
}

KVPdfText lineAt(double baseline, double xMin) {
  KVPdfText line;
  line.baseline = baseline;
  line.xMin = xMin;
  return line;
}

TEST(PageModel, LinesOrderByTruncatedBaselineThenLeftEdge) {
  struct Case {
    double baselineA, xA, baselineB, xB;
    bool aFirst, bFirst;
  } cases[] = {
      {100.9, 50, 100.2, 60, true, false},   // both truncate to 100: xMin decides
      {100.2, 60, 100.9, 50, false, true},
      {99.99, 500, 100.2, 10, true, false},  // 99 comes before 100
      {100.3, 40, 100.8, 40, false, false},  // equivalent
      {-0.5, 10, 0.5, 5, false, true},       // both truncate toward zero to 0
  };
  for (const Case& c : cases) {
    KVPdfText a = lineAt(c.baselineA, c.xA), b = lineAt(c.baselineB, c.xB);
    EXPECT_EQ(c.aFirst, a < b) << c.baselineA << " " << c.baselineB;
    EXPECT_EQ(c.bFirst, b < a) << c.baselineA << " " << c.baselineB;
  }
  // Baselines past the int range order without an undefined conversion.
  EXPECT_TRUE(lineAt(-1e300, 0) < lineAt(1e300, 0));
}

TEST(PageModel, CopyTextFieldsKeepsTheDestinationsLinks) {
  KVPdfText source;
  source.text = "Hello";
  source.wideText = U"Hello";
  source.fontFamily = "Arial";
  source.fontSize = 1200;
  source.bold = true;
  source.baseline = 30;
  source.subTexts.resize(2);
  source.subTexts[1].text = "world";
  source.hasLink = false;
  source.linkSegments.resize(3);

  KVPdfText destination;
  destination.hasLink = true;
  TextLinkSegment piece;
  piece.isLink = true;
  piece.text = U"x";
  piece.url = "http://example.org/";
  destination.linkSegments.push_back(piece);

  KVPdfText::copyTextFields(source, destination);
  EXPECT_EQ("Hello", destination.text);
  EXPECT_EQ(U"Hello", destination.wideText);
  EXPECT_EQ("Arial", destination.fontFamily);
  EXPECT_EQ(1200, destination.fontSize);
  EXPECT_TRUE(destination.bold);
  EXPECT_EQ(30, destination.baseline);
  ASSERT_EQ(2u, destination.subTexts.size());
  EXPECT_EQ("world", destination.subTexts[1].text);
  EXPECT_TRUE(destination.hasLink);
  ASSERT_EQ(1u, destination.linkSegments.size());
  EXPECT_EQ("http://example.org/", destination.linkSegments[0].url);
}

TEST(PageModel, DefaultsOfTheRecords) {
  KVPdfSubText word;
  EXPECT_EQ(-1, word.linkIndex);
  PathRecord path;
  EXPECT_EQ(-1, path.kind);
  EXPECT_EQ(255, path.red);
  EXPECT_EQ(1.0, path.lineWidth);
  PathSegment segment;
  EXPECT_EQ(-1, segment.segmentKind);
  EXPECT_EQ(0, segment.blue);
  LinkRecord link;
  EXPECT_EQ(-1, link.kind);
  TableCellRecord cell;
  EXPECT_EQ(1, cell.row);
  EXPECT_EQ(1, cell.columnSpan);
  EXPECT_EQ(1, cell.rowSpan);
  EXPECT_FALSE(cell.hasFill);
  TableRecord table;
  EXPECT_TRUE(table.closedOutline);
  EXPECT_TRUE(table.accepted);
}

// Counts live lines, so the test sees each one destroyed exactly once (and
// AddressSanitizer sees no line destroyed twice).
class CountedText : public KVPdfText {
 public:
  explicit CountedText(int* live) : live(live) { ++*live; }
  ~CountedText() override { --*live; }
  int* live;
};

TEST(PageModel, DestroyingAPageDeletesEveryOwnedLineOnce) {
  int live = 0;
  {
    KVPdf model;
    auto* page = new KVPdfPage;
    page->owner = &model;
    model.pages.push_back(page);
    page->texts.push_back(new CountedText(&live));
    page->floatingTexts.push_back(new CountedText(&live));
    page->images.push_back(new KVPdfImage);

    // A cell that spans two rows is stored as two row pieces that hold the
    // same line; a second cell holds a line that also stayed in texts.
    KVPdfText* shared = new CountedText(&live);
    KVPdfText* listed = new CountedText(&live);
    page->texts.push_back(listed);
    TableRecord table;
    TableCellRecord top, bottom, other;
    top.texts.push_back(shared);
    bottom.texts.push_back(shared);
    other.texts.push_back(listed);
    table.cells = {top, bottom, other};
    page->tables.push_back(table);
    EXPECT_EQ(4, live);
  }
  EXPECT_EQ(0, live);
}

}  // namespace
