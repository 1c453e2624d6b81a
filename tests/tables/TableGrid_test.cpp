// The steps of the rule grid, one by one, on small rule lists.
#include <gtest/gtest.h>

#include "TableGrid.h"
#include "TableTestKit.h"

namespace {

using namespace tablegrid;
using tablekit::RulePage;

struct WithinCase {
  double a, b, n;
  bool within, withinInt;
};

class WithinTest : public testing::TestWithParam<WithinCase> {};

// The difference is truncated toward zero; "as integers" truncates each
// value first, so the two differ around zero.
TEST_P(WithinTest, TruncatesTowardZero) {
  const WithinCase& c = GetParam();
  EXPECT_EQ(within(c.a, c.b, c.n), c.within);
  EXPECT_EQ(withinInt(c.a, c.b, c.n), c.withinInt);
}

INSTANTIATE_TEST_SUITE_P(Cases, WithinTest,
                         testing::Values(WithinCase{-0.5, 1.9, 2, false, true},  // -2.4; 0 and 1
                                         WithinCase{2.0, 0.1, 2, true, false},   // 1.9; 2 and 0
                                         WithinCase{-2.0, -0.1, 2, true, false},  // -1.9; -2 and 0
                                         WithinCase{-2.9, 0.5, 3, false, true},  // -3.4; -2 and 0
                                         WithinCase{-3.5, -0.4, 3, false, false}, WithinCase{-1.5, 1.4, 3, true, true},
                                         WithinCase{-4.0, -1.01, 3, true, false},  // -2.99; -4 and -1
                                         WithinCase{NAN, 0, 3, false, false}));

// The prepared context of a rule list: the steps up to the segments.
struct Prepared {
  explicit Prepared(const std::string& records) : page(records), budget(1LL << 40) {
    EXPECT_TRUE(prepareTableRules(page.rules, context, budget));
    EXPECT_TRUE(snapRulesToBoxes(context, budget));
    EXPECT_TRUE(splitRuleSegments(page.rules, context, budget));
  }
  // The kinds of the captured list, as the detector left them.
  std::string capturedKinds() const {
    std::string s;
    for (const CapturedRule& r : page.rules) s += std::to_string(r.kind);
    return s;
  }
  std::string boxes() const {
    std::string s;
    for (const GridRule& r : context.rules)
      if (r.kind == capturedRuleStrokedBox)
        s += "[" + tablekit::number(r.boxLeft) + "," + tablekit::number(r.boxTop) + " " +
             tablekit::number(r.boxRight) + "," + tablekit::number(r.boxBottom) + "]";
    return s;
  }
  static std::string segments(const std::vector<GridRule>& list) {
    std::string s;
    for (const GridRule& r : list)
      s += std::string(s.empty() ? "" : " ") + (r.kind == capturedRuleDropped ? "-" : "") +
           tablekit::number(r.segX0) + "," + tablekit::number(r.segY0) + ">" +
           tablekit::number(r.segX1) + "," + tablekit::number(r.segY1);
    return s;
  }
  static std::string points(const std::vector<TableGridPoint>& list) {
    std::string s;
    for (const TableGridPoint& p : list)
      s += std::string(s.empty() ? "" : " ") + tablekit::number(p.x) + "," + tablekit::number(p.y) +
           (p.lineLeft ? "L" : "") + (p.lineRight ? "R" : "") + (p.lineUp ? "U" : "") + (p.lineDown ? "D" : "");
    return s;
  }

  RulePage page;
  TableGridContext context;
  WorkBudget budget;
};

struct PrepareCase {
  const char* name;
  const char* records;
  const char* kinds;  // the captured list's kinds afterwards
  const char* boxes;  // stroked boxes' edges afterwards
  const char* horizontal;
  const char* vertical;
};

class PrepareTest : public testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTest, RulesBoxesAndSegments) {
  const PrepareCase& c = GetParam();
  Prepared p(c.records);
  EXPECT_EQ(p.capturedKinds(), c.kinds);
  EXPECT_EQ(p.boxes(), c.boxes);
  EXPECT_EQ(Prepared::segments(p.context.horizontalSegments), c.horizontal);
  EXPECT_EQ(Prepared::segments(p.context.verticalSegments), c.vertical);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareTest,
    testing::Values(
        // Sides of a stroked box also captured as rules: the rules that
        // start at its corners go.
        PrepareCase{"BoxSidesAsRules", "b 100 100 80 40\nr 100 100 80 0.5\nr 180 100 0.5 40\nr 100 300 80 0.5", "1002",
                    "[100,100 180,140]", "100,300.50>180,300.50", ""},
        // A box 4 points high is dropped, one 5 points high stays; so is a
        // filled box of 4.
        PrepareCase{"SmallBoxes", "b 100 100 80 4.9\nb 100 200 80 5\nf 100 300 4 40", "010", "[100,200 180,205]", "",
                    ""},
        // A thin vertical rule lies at its right side, a horizontal one at
        // its bottom side; drawn backwards they come out ordered.
        PrepareCase{"RuleLines", "r 100 100 0.75 50\nr 300 100 -60 0.75\nr 200 200 0.5 -50", "222", "",
                    "240,100.75>300,100.75", "100.75,100>100.75,150 200.50,150>200.50,200"},
        // A rule lying on a side of an earlier stroked box is dropped.
        PrepareCase{"RuleOnBoxSide", "b 100 100 80 40\nr 120 139 40 0.5\nr 101 110 0.5 20\nr 120 150 40 0.5", "1222",
                    "[100,100 180,140]", "120,150.50>160,150.50", ""},
        // Side by side with a 3-point gap the later box's left edge moves
        // onto the earlier box's right edge; with a 4-point gap it stays.
        PrepareCase{"BoxesThreeApart", "b 100 100 50 40\nb 153 101 50 40", "11", "[100,100 150,140][150,101 203,141]",
                    "", ""},
        PrepareCase{"BoxesFourApart", "b 100 100 50 40\nb 154 110 50 40", "11", "[100,100 150,140][154,110 204,150]",
                    "", ""},
        // A horizontal rule on the top of filled boxes moves down by one
        // point, once however many boxes start there; vertical rules stay.
        PrepareCase{"RuleOverBackgrounds",
                    "f 100 100 20 20\nf 120 100 20 20\nf 140 100 20 20\nr 100 99.5 60 0.5\nr 99.5 100 0.5 20",
                    "33322", "", "100,101>160,101", "100,100>100,120"}),
    [](const testing::TestParamInfo<PrepareCase>& info) { return info.param.name; });

// The prepared rules are copies: the captured records keep their values
// and only their kinds change.
TEST(TableGrid, CapturedRecordsKeepTheirValues) {
  Prepared p("r 100 100 80 0.5 FF0000\nb 200 200 50 50 00FF00");
  ASSERT_EQ(p.page.rules.size(), 2u);
  EXPECT_EQ(p.page.rules[0].x, 100.0);
  EXPECT_EQ(p.page.rules[0].width, 80.0);
  EXPECT_EQ(p.page.rules[0].paintRed, 255);
}

TEST(TableGrid, BoxCornersArePointsWithTheirDirections) {
  Prepared p("b 100 100 80 40");
  EXPECT_EQ(Prepared::points(p.context.rawPoints), "100,100RD 180,100LD 180,140LU 100,140RU");
}

TEST(TableGrid, RecordsOutsideAnyPageAreDropped) {
  RulePage page("r 1e300 100 80 0.5\nr 0 100 80 0.5\nb 100 100 0 40\nr 300 300 80 0.5");
  page.rules[1].x = NAN;
  page.rules[2].width = INFINITY;
  TableGridContext context;
  WorkBudget budget(1 << 20);
  EXPECT_TRUE(prepareTableRules(page.rules, context, budget));
  std::string kinds;
  for (const CapturedRule& r : page.rules) kinds += std::to_string(r.kind);
  EXPECT_EQ(kinds, "0002");
  EXPECT_EQ(context.rules.size(), 1u);
}

// A ruled frame from (100, 80) to (200, 120) with a middle line at 150:
// horizontal lines at y 80.5 and 120.5, vertical ones at x 100.5, 150.5
// and 200.5. Rules between its sides meet two of its lines.
#define FRAME "\nr 100 80 100 0.5\nr 100 120 100 0.5\nr 100 80 0.5 40\nr 150 80 0.5 40\nr 200 80 0.5 40"
#define FRAME_H "100,80.50>200,80.50 100,120.50>200,120.50"
#define FRAME_V "100.50,80>100.50,120 150.50,80>150.50,120 200.50,80>200.50,120"

struct FilterCase {
  const char* name;
  const char* records;
  const char* horizontal;  // after filtering, dropped ones with "-"
  const char* vertical;
};

class FilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, DropsLoneAndShorterSegments) {
  const FilterCase& c = GetParam();
  Prepared p(c.records);
  EXPECT_TRUE(filterRuleSegments(p.context, p.budget));
  EXPECT_EQ(Prepared::segments(p.context.horizontalSegments), c.horizontal);
  EXPECT_EQ(Prepared::segments(p.context.verticalSegments), c.vertical);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    testing::Values(
        // A lone horizontal rule meets and continues nothing.
        FilterCase{"LoneRule", "r 100 100 80 -0.5", "-100,99.50>180,99.50", ""},
        // Two collinear overlapping rules: the shorter goes, whichever
        // comes first.
        FilterCase{"OverlapShorterFirst", "r 100 100 60 0.5\nr 120 100 80 0.5" FRAME,
                   "-100,100.50>160,100.50 120,100.50>200,100.50 " FRAME_H, FRAME_V},
        FilterCase{"OverlapLongerFirst", "r 100 100 100 0.5\nr 101 101 50 0.5" FRAME,
                   "100,100.50>200,100.50 -101,101.50>151,101.50 " FRAME_H, FRAME_V},
        // Collinear rules that only touch end to end both stay: each cell
        // of a row may draw its own piece of the row's line.
        FilterCase{"TouchingPieces", "r 100 100 50.75 0.75\nr 150 100 50.75 0.75" FRAME,
                   "100,100.75>150.75,100.75 150,100.75>200.75,100.75 " FRAME_H, FRAME_V},
        // Continuing another rule counts once per vertical segment: with
        // one vertical segment elsewhere a continued pair is not enough,
        // with two it is.
        FilterCase{"ContinuationOneVertical", "r 100 100 50 -0.5\nr 151 100 50 -0.5\nr 400 100 0.5 50",
                   "-100,99.50>150,99.50 -151,99.50>201,99.50", "-400.50,100>400.50,150"},
        FilterCase{"ContinuationTwoVerticals",
                   "r 100 100 50 -0.5\nr 151 100 50 -0.5\nr 400 100 0.5 50\nr 500 100 0.5 50",
                   "100,99.50>150,99.50 151,99.50>201,99.50", "-400.50,100>400.50,150 -500.50,100>500.50,150"}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST(TableGrid, ConnectionCountsEachContinuationOnce) {
  // One crossing vertical segment alone is one connection; a continuation
  // adds one per vertical segment.
  Prepared lone("r 100 100 100 -0.5\nr 150 50 0.5 100");
  EXPECT_FALSE(horizontalSegmentConnected(lone.context, 0, lone.budget));
  Prepared continued("r 100 100 100 -0.5\nr 201 100 50 -0.5\nr 150 50 0.5 100");
  EXPECT_TRUE(horizontalSegmentConnected(continued.context, 0, continued.budget));
  EXPECT_FALSE(verticalSegmentConnected(continued.context, 0, continued.budget));
  // The same across: a vertical segment crossing one horizontal one and
  // continuing another vertical one.
  Prepared across("r 150 50 0.5 100\nr 150 151 0.5 50\nr 100 100 100 -0.5");
  EXPECT_TRUE(verticalSegmentConnected(across.context, 0, across.budget));
  // A dropped segment counts nothing.
  across.context.verticalSegments[0].kind = capturedRuleDropped;
  EXPECT_FALSE(verticalSegmentConnected(across.context, 0, across.budget));
}

struct PointCase {
  const char* name;
  const char* records;
  double row;       // the raw points shown are those within 2 of this y
  const char* raw;
};

class MeetingTest : public testing::TestWithParam<PointCase> {};

TEST_P(MeetingTest, AddsRawPoints) {
  Prepared p(GetParam().records);
  EXPECT_TRUE(buildGridPoints(p.context, p.budget));
  std::vector<TableGridPoint> shown;
  for (const TableGridPoint& q : p.context.rawPoints)
    if (std::fabs(q.y - GetParam().row) < 2) shown.push_back(q);
  EXPECT_EQ(Prepared::points(shown), GetParam().raw);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeetingTest,
    testing::Values(
        // Crossing the middle line well inside both: four directions; on
        // the frame's sides: three.
        PointCase{"Crossing", "r 100 100 100 0.5" FRAME, 100.5,
                  "100.50,100.50RUD 150.50,100.50LRUD 200.50,100.50LUD"},
        // Ending 1 point before the right side: left, up and down.
        PointCase{"EndsOnVertical", "r 120 100 79.5 0.5" FRAME, 100.5, "150.50,100.50LRUD 200.50,100.50LUD"},
        // The frame's top: ends meeting ends give corners at the midpoint
        // of the two ends, the middle line starting on it left, right, down.
        PointCase{"EndToEnd", FRAME, 80.5, "100.25,80.25RD 150.50,80.50LRD 200.25,80.25LD"}),
    [](const testing::TestParamInfo<PointCase>& info) { return info.param.name; });

struct MergeCase {
  const char* name;
  std::vector<TableGridPoint> raw;
  const char* grid;
};

TableGridPoint pt(double x, double y, const char* dirs) {
  TableGridPoint p;
  p.x = x, p.y = y;
  for (const char* d = dirs; *d; ++d) {
    if (*d == 'L') p.lineLeft = true;
    if (*d == 'R') p.lineRight = true;
    if (*d == 'U') p.lineUp = true;
    if (*d == 'D') p.lineDown = true;
  }
  return p;
}

class MergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, MergesAndConfirms) {
  TableGridContext context;
  WorkBudget budget(1 << 20);
  context.rawPoints = GetParam().raw;
  EXPECT_TRUE(mergeGridPoints(context, budget));
  EXPECT_EQ(Prepared::points(context.gridPoints), GetParam().grid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    testing::Values(
        // 3 points apart merge, taking the other's directions; 4 apart stay two.
        MergeCase{"ThreeApart", {pt(100, 100, "RD"), pt(103, 100, "R"), pt(200, 100, "L"), pt(100, 200, "U")},
                  "100,100RD 200,100L 100,200U"},
        MergeCase{"FourApart", {pt(100, 100, "R"), pt(104, 100, "LR"), pt(200, 100, "L")},
                  "100,100R 104,100LR 200,100L"},
        // Nothing to the left looks back: the left direction goes.
        MergeCase{"UnconfirmedLeft", {pt(100, 100, "LR"), pt(200, 100, "L"), pt(50, 110, "R")},
                  "100,100R 200,100L 50,110"},
        MergeCase{"ConfirmedWithinTwo", {pt(100, 100, "LR"), pt(200, 101, "L"), pt(50, 98.5, "R")},
                  "100,100LR 200,101L 50,98.50R"}),
    [](const testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST(TableGrid, LinesAreDistinctAndCrossingsOrderedByRowThenColumn) {
  TableGridContext context;
  context.gridPoints = {pt(200.7, 150, "LU"), pt(100, 100.9, "RD"), pt(201, 101, "LD"), pt(101.5, 150, "RU")};
  collectGridLines(context);
  EXPECT_EQ(context.columnLines, (std::vector<int>{100, 200}));
  EXPECT_EQ(context.rowLines, (std::vector<int>{100, 150}));
  EXPECT_EQ(Prepared::points(context.crossings), "100,100RD 200,100LD 100,150RU 200,150LU");
  EXPECT_EQ(context.cornerPoints.size(), 4u);
  EXPECT_TRUE(context.gridPoints[0].corner);
}

TEST(TableGrid, OnlyTwoDirectionsMakeACorner) {
  TableGridPoint three = pt(0, 0, "LRD"), two = pt(0, 0, "LR"), one = pt(0, 0, "L");
  EXPECT_FALSE(isGridCorner(three));
  EXPECT_TRUE(isGridCorner(two));
  EXPECT_FALSE(isGridCorner(one));
  EXPECT_TRUE(two.corner);
  EXPECT_FALSE(three.corner);
}

}  // namespace
