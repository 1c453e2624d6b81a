// The column finder on lines whose font metrics are taller than their
// leading, so that each line grazes the ones above and below it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RtfModelKit.h"
#include "rtf/RtfColumns.h"

namespace {

struct StackedPage {
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  KVPdfText* add(const std::u32string& text, double x0, double y0, double x1, double y1) {
    p->texts.push_back(rtfkit::line(model, text, x0, y0, x1, y1));
    return p->texts.back();
  }
};

std::u32string numbered(const char32_t* side, int i) { return side + std::u32string(1, U'0' + i); }

// A full-width heading, then rows of two columns: lines 14.3 points tall
// every 13.2 points, so each grazes its neighbours above and below.
TEST(StackedColumnsTest, GrazingLinesKeepTheirColumns) {
  struct Case {
    const char* name;
    bool heading;
    int rows;
  };
  const Case cases[] = {{"heading over the columns", true, 6}, {"columns alone", false, 6},
                        {"more rows than a group holds", true, 40}};
  for (const Case& c : cases) {
    StackedPage page;
    const double top = 100, leading = 13.2, height = 14.3;
    if (c.heading) page.add(U"heading", 72, top - leading, 540, top - leading + height);
    std::vector<KVPdfText*> left, right;
    for (int i = 0; i < c.rows; ++i) {
      double y = top + i * leading;
      left.push_back(page.add(numbered(U"L", i), 72, y, 280, y + height));
      right.push_back(page.add(numbered(U"R", i), 320, y, 530, y + height));
    }
    findPageColumns(page.p);
    std::vector<KVPdfText*> expected;
    if (c.heading) expected.push_back(page.p->texts.front());
    expected.insert(expected.end(), left.begin(), left.end());
    expected.insert(expected.end(), right.begin(), right.end());
    EXPECT_EQ(page.p->texts, expected) << c.name;
    EXPECT_TRUE(page.p->floatingTexts.empty()) << c.name;
    for (KVPdfText* t : right) EXPECT_EQ(t->columnIndex, 1) << c.name;
    EXPECT_TRUE(right.front()->multiColumn) << c.name;
  }
}

// Lines that share most of their height still group whether or not they
// stand over one another: a tall wide line holding two short ones in its
// band makes one column of the three.
TEST(StackedColumnsTest, DeepOverlapStillGroups) {
  StackedPage page;
  page.add(U"wide", 50, 100, 500, 112);
  page.add(U"left", 50, 101, 250, 111);
  page.add(U"right", 300, 101, 500, 111);
  findPageColumns(page.p);
  ASSERT_EQ(page.p->columnLayoutCount, 1);
  EXPECT_EQ(page.p->columnLayouts[0].columnCount, 1);
  EXPECT_EQ(page.p->texts.size(), 3u);
}

}  // namespace
