// The column finder on small pages.
#include <gtest/gtest.h>

#include <chrono>

#include "RtfModelKit.h"
#include "rtf/RtfColumns.h"

namespace {

using rtfkit::line;

// Each added line holds the one character "w" in the given box and is appended in order, so before
// findPageColumns the page's texts are in insertion order.
struct Finder {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  KVPdfText* add(double x0, double y0, double x1, double y1) {
    p->texts.push_back(line(model, U"w", x0, y0, x1, y1));
    return p->texts.back();
  }
};

// The 20 × 50 point line is moved out of texts into floatingTexts, and the wide line left behind
// starts layout 1 on its own.
TEST(ColumnFinderTest, TallNarrowLinesFloat) {
  Finder f;
  KVPdfText* narrow = f.add(100, 100, 120, 150);
  KVPdfText* wide = f.add(50, 200, 500, 212);
  findPageColumns(f.p);
  ASSERT_EQ(f.p->floatingTexts.size(), 1u);
  EXPECT_EQ(f.p->floatingTexts[0], narrow);
  EXPECT_TRUE(narrow->floating);
  ASSERT_EQ(f.p->texts.size(), 1u);
  EXPECT_EQ(f.p->texts[0], wide);
  EXPECT_TRUE(wide->inColumn && wide->startsLayout);
  EXPECT_EQ(wide->layoutNumber, 1);
}

TEST(ColumnFinderTest, SideBySideLinesFormColumnsAndLayoutsContinue) {
  Finder f;
  KVPdfText* a = f.add(50, 100, 250, 112);
  KVPdfText* b = f.add(300, 100, 500, 112);
  KVPdfText* c = f.add(55, 120, 245, 132);
  KVPdfText* d = f.add(305, 120, 495, 132);
  KVPdfText* full = f.add(50, 150, 500, 162);
  findPageColumns(f.p);
  // The first layout takes its two columns from the first row, a at 50–250 and b at 300–500; c and
  // d lie inside them, and the full-width line makes a second, one-column layout.
  ASSERT_EQ(f.p->columnLayoutCount, 2);
  const ColumnLayoutRecord& two = f.p->columnLayouts[0];
  EXPECT_EQ(two.columnCount, 2);
  EXPECT_DOUBLE_EQ(two.columnLeft[0], 50);
  EXPECT_DOUBLE_EQ(two.columnRight[0], 250);
  EXPECT_DOUBLE_EQ(two.columnLeft[1], 300);
  EXPECT_DOUBLE_EQ(two.columnRight[1], 500);
  EXPECT_DOUBLE_EQ(two.regionLeft, 50);
  EXPECT_EQ(f.p->columnLayouts[1].columnCount, 1);
  // Column by column: a, c, then b, d; the full-width line last.
  std::vector<KVPdfText*> expected = {a, c, b, d, full};
  EXPECT_EQ(f.p->texts, expected);
  EXPECT_EQ(c->layoutNumber, 1);
  // c still gets layoutNumber 1, but it joins through the group that continues the layout, so it
  // is not marked inColumn.
  EXPECT_FALSE(c->inColumn);  // placed by a continuing group
  // Only b, the first line of the second column, is marked multiColumn.
  EXPECT_TRUE(b->multiColumn);
  EXPECT_FALSE(d->multiColumn);
  EXPECT_FALSE(c->multiColumn);
  EXPECT_EQ(full->layoutNumber, 2);
}

// The wide line covers y 100–130 and holds both short lines in its band, so all three become one
// column from 50 to 500.
TEST(ColumnFinderTest, WideMemberJoinsColumns) {
  Finder f;
  f.add(50, 100, 500, 130);
  f.add(50, 110, 250, 122);
  f.add(300, 110, 500, 122);
  findPageColumns(f.p);
  ASSERT_EQ(f.p->columnLayoutCount, 1);
  EXPECT_EQ(f.p->columnLayouts[0].columnCount, 1);
  EXPECT_DOUBLE_EQ(f.p->columnLayouts[0].columnLeft[0], 50);
  EXPECT_DOUBLE_EQ(f.p->columnLayouts[0].columnRight[0], 500);
  EXPECT_EQ(f.p->texts.size(), 3u);
}

// The spanning line, from 200 to 320, touches both columns (50–250 and 300–500). The sum of 4
// shows that no line is lost or written twice, and its link data is cleared.
TEST(ColumnFinderTest, EachLineIsWrittenOnceAndKeepsNoLinkPieces) {
  Finder f;
  f.add(50, 100, 250, 112);
  f.add(300, 100, 500, 112);
  // Touches both columns of the continued layout.
  KVPdfText* spanning = f.add(200, 120, 320, 132);
  KVPdfText* right = f.add(340, 120, 480, 132);
  spanning->hasLink = true;
  spanning->linkSegments.resize(2);
  findPageColumns(f.p);
  EXPECT_EQ(std::count(f.p->texts.begin(), f.p->texts.end(), spanning), 1);
  EXPECT_EQ(std::count(f.p->texts.begin(), f.p->texts.end(), right), 1);
  EXPECT_EQ(f.p->texts.size() + f.p->floatingTexts.size(), 4u);
  EXPECT_FALSE(spanning->hasLink);
  EXPECT_TRUE(spanning->linkSegments.empty());
}

TEST(ColumnFinderTest, LinesInNoColumnFloatAndTopsAlign) {
  Finder f;
  KVPdfText* left = f.add(50, 100, 250, 112);
  KVPdfText* right = f.add(300, 95, 500, 107);
  findPageColumns(f.p);
  // Both tops take the higher of the two, 95.
  EXPECT_DOUBLE_EQ(left->yMin, 95);
  EXPECT_DOUBLE_EQ(right->yMin, 95);
  Finder empty;
  findPageColumns(empty.p);
  EXPECT_EQ(empty.p->columnLayoutCount, 0);
  EXPECT_TRUE(empty.p->columnLayouts.empty());
}

// Each row has 61 lines of 7 points spaced 9 apart, which is more side-by-side lines than the 50
// columns allowed.
TEST(ColumnFinderTest, SixtyOneSideBySideLinesStayWithinFiftyColumns) {
  Finder f;
  for (int i = 0; i < 61; ++i) f.add(10 + i * 9, 100, 10 + i * 9 + 7, 103);
  for (int i = 0; i < 61; ++i) f.add(10 + i * 9, 104, 10 + i * 9 + 7, 107);
  findPageColumns(f.p);
  ASSERT_GE(f.p->columnLayoutCount, 1);
  for (const ColumnLayoutRecord& r : f.p->columnLayouts) EXPECT_LE(r.columnCount, 50);
  EXPECT_EQ(f.p->columnLayouts[0].columnCount, 50);
  // The last column holds the merged rest.
  EXPECT_DOUBLE_EQ(f.p->columnLayouts[0].columnRight[49], 10 + 60 * 9 + 7);
  // 2 rows × 61 lines = 122, so none is lost in the merge.
  EXPECT_EQ(f.p->texts.size() + f.p->floatingTexts.size(), 122u);
  for (const KVPdfText* t : f.p->texts) EXPECT_LT(t->columnIndex, 50);
}

TEST(ColumnFinderTest, MarginsAndColumnTest) {
  Finder f;
  // Margins are in centimetres. An empty page gives 2.5 at the top and left and 1.5 at the right
  // and bottom.
  EXPECT_DOUBLE_EQ(pageTopMargin(f.p), 2.5);
  EXPECT_DOUBLE_EQ(pageLeftMargin(f.p), 2.5);
  EXPECT_DOUBLE_EQ(pageRightMargin(f.p), 1.5);
  EXPECT_DOUBLE_EQ(pageBottomMargin(f.p), 1.5);
  KVPdfText* a = f.add(56.692, 100, 300, 112);
  // At 28.346 points per centimetre, a top of 100 gives about 3.53 and a left of 56.692 gives
  // exactly 2.
  EXPECT_NEAR(pageTopMargin(f.p), 100 / 28.346, 1e-9);
  EXPECT_NEAR(pageLeftMargin(f.p), 2, 1e-5);
  EXPECT_NEAR(pageRightMargin(f.p), (612 - 308) / 28.346, 1e-5);
  EXPECT_NEAR(pageBottomMargin(f.p), (792 - 112) / 28.346, 1e-9);
  f.p->regionColumnLeft[0] = 50;
  f.p->regionColumnRight[0] = 310;
  f.p->regionColumnLeft[1] = 320;
  f.p->regionColumnRight[1] = 500;
  // With columns 50–310 and 320–500, line a counts as outside for index 0 but not for 1 or 2.
  EXPECT_TRUE(lineOutsideColumns(f.p, a, 0));
  EXPECT_FALSE(lineOutsideColumns(f.p, a, 1));
  EXPECT_FALSE(lineOutsideColumns(f.p, a, 2));
  KVPdfText* across = f.add(200, 100, 400, 112);  // same baseline, across both columns
  // Once a line on the same baseline crosses both columns, a also counts as outside for index 2.
  EXPECT_TRUE(lineOutsideColumns(f.p, a, 2));
  EXPECT_FALSE(lineOutsideColumns(f.p, across, 1));
}

}  // namespace
