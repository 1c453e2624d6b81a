// Tables found on pages of captured rules, in the compact form of
// TableTestKit.h.
#include <gtest/gtest.h>

#include <map>

#include "TableTestKit.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"

namespace {

using tablekit::browserGrid;
using tablekit::RulePage;

// What every detection must hold: a cell spanning rows is stored as exactly
// as many pieces as it spans, one under the other, sharing its lines; every
// line of a cell left the page's free text.
void checkInvariants(const RulePage& p) {
  for (const TableRecord& t : p.page->tables) {
    if (!t.accepted) {
      EXPECT_TRUE(t.cells.empty());
    }
    for (size_t i = 0; i < t.cells.size(); ++i) {
      const TableCellRecord& c = t.cells[i];
      for (const KVPdfText* line : c.texts) {
        EXPECT_TRUE(line->inTableCell);
        for (const KVPdfText* free : p.page->texts) EXPECT_NE(free, line);
      }
      if (c.mergeContinue) continue;
      int pieces = 1;
      double bottom = c.bottom;
      for (const TableCellRecord& d : t.cells) {
        if (d.mergeContinue && d.left == c.left && d.right == c.right && d.top == bottom && d.rowSpan == c.rowSpan) {
          EXPECT_EQ(d.texts, c.texts);
          bottom = d.bottom;
          ++pieces;
        }
      }
      EXPECT_EQ(pieces, c.rowSpan) << RulePage::describe(c);
      EXPECT_EQ(c.mergeStart, c.rowSpan > 1);
    }
  }
}

struct DetectCase {
  const char* name;
  std::string records;
  const char* tables;  // one line per table of the page
  const char* free;    // the page's free text lines afterwards
};

class DetectTest : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, FindsTables) {
  const DetectCase& c = GetParam();
  RulePage p(c.records);
  EXPECT_TRUE(p.detect());
  EXPECT_EQ(p.tables(), c.tables);
  EXPECT_EQ(p.freeTexts(), c.free);
  checkInvariants(p);
}

const std::vector<double> kColumns = {100, 160, 220, 280};

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectTest,
    testing::Values(
        // Three columns and two rows of 60 x 20 cells drawn as thin filled
        // rectangles: one closed table, each line in its cell.
        DetectCase{"Grid", browserGrid(kColumns, {100, 120, 140}) + "t 105 105 a\nt 165 105 b\nt 225 125 f\nt 300 300 out",
                   "2x3 @99.62,100 180.38x40: 1.1 99,100 61x20 \"a\" 1.2 160,100 60x20 \"b\" 1.3 220,100 60x20 "
                   "2.1 99,120 61x20 2.2 160,120 60x20 2.3 220,120 60x20 \"f\"\n",
                   "out"},
        // A ruled form whose only text starts on a rule: no cell takes it,
        // so the grid is rejected and the lines stay free.
        DetectCase{"NoCellTakesALine", browserGrid(kColumns, {100, 120, 140}) + "t 160 105 edge\nt 220 125 rule",
                   "rejected @99.62,100 180.38x40\n", "edge|rule"},
        // A form of empty boxes around a filled-in grid: the grid's cells
        // take the lines, the form is rejected.
        DetectCase{"EmptyFormAroundAGrid",
                   browserGrid({100, 300, 500}, {100, 300, 500}) + browserGrid({120, 160, 200}, {120, 140, 160}) +
                       "t 125 125 a\nt 165 145 b",
                   "rejected @99.62,100 400.38x400\n2x2 @119.62,120 80.38x40: 1.1 119,120 41x20 \"a\" "
                   "1.2 160,120 40x20 2.1 119,140 41x20 2.2 160,140 40x20 \"b\"\n",
                   ""},
        // A line must start strictly inside: on a cell's edge it stays free.
        DetectCase{"LineOnAnEdge", browserGrid(kColumns, {100, 120, 140}) + "t 160 105 edge\nt 161 105 in",
                   "2x3 @99.62,100 180.38x40: 1.1 99,100 61x20 1.2 160,100 60x20 \"in\" 1.3 220,100 60x20 "
                   "2.1 99,120 61x20 2.2 160,120 60x20 2.3 220,120 60x20\n",
                   "edge"},
        // Narrower than 30 points: rejected, without cells; 30 by 30 with a
        // line across: a table.
        DetectCase{"Narrow", browserGrid({100, 129}, {100, 150, 200}) + "t 105 105 x", "rejected @99.62,100 29.38x100\n",
                   "x"},
        DetectCase{"Square", browserGrid({100, 130}, {100, 115, 130}) + "t 105 105 x",
                   "2x1 @99.62,100 30.38x30: 1.1 99,100 31x15 \"x\" 2.1 99,115 31x15\n", ""},
        // A cell across two columns, one down three rows: the tall one is
        // stored as three pieces sharing its line.
        DetectCase{"Spans",
                   browserGrid(kColumns, {100, 120, 140, 160, 180}, {"v 1 0", "h 2 2", "h 3 2"}) +
                       "t 105 105 wide\nt 225 125 tall",
                   "4x3 @99.62,100 180.38x80: 1.1 99,100 121x20 span=2x1 \"wide\" 1.3 220,100 60x20 "
                   "2.1 99,120 61x20 2.2 160,120 60x20 2.3 220,120 60x20 span=1x3 start \"tall\" "
                   "3.1 99,140 61x20 3.2 160,140 60x20 3.3 220,140 60x20 span=1x3 cont \"tall\" "
                   "4.1 99,160 61x20 4.2 160,160 60x20 4.3 220,160 60x20 span=1x3 cont \"tall\"\n",
                   ""},
        // A column 5 points wide: its rules are too short to make corners,
        // and the table starts at the next column line.
        DetectCase{"ThinColumn", browserGrid({100, 104.5, 160}, {100, 130, 160}) + "t 110 135 a",
                   "2x1 @104.12,100 55.88x60: 1.1 104,100 56x30 2.1 104,130 56x30 \"a\"\n", ""},
        // Backgrounds painted before the borders fill their cells; the top
        // line, where they start, moves down a point.
        DetectCase{"HeaderFill",
                   "f 100 100 60 20 C0C8E0\nf 160 100 60 20 C0C8E0\nf 220 100 60 20 C0C8E0\n" +
                       browserGrid(kColumns, {100, 120, 140}) + "t 105 125 a",
                   "2x3 @99.62,100.50 180.38x39.50: 1.1 99,100 61x20 #C0C8E0 1.2 160,100 60x20 #C0C8E0 "
                   "1.3 220,100 60x20 #C0C8E0 2.1 99,120 61x20 \"a\" 2.2 160,120 60x20 2.3 220,120 60x20\n",
                   ""},
        // A rule of the cell's own edge painted before the background: the
        // cell takes the rule's colour as its border and no fill.
        DetectCase{"RuleBeforeFill",
                   browserGrid(kColumns, {100, 120, 140}, {}, "FF0000") +
                       "f 100 100 60 20 C0C8E0\nf 160 100 60 20 C0C8E0\nf 220 100 60 20 C0C8E0\nt 105 125 a",
                   "2x3 @99.62,100.50 180.38x39.50: 1.1 99,100 61x20 border#FF0000 1.2 160,100 60x20 "
                   "border#FF0000 1.3 220,100 60x20 border#FF0000 2.1 99,120 61x20 border#FF0000 \"a\" "
                   "2.2 160,120 60x20 border#FF0000 2.3 220,120 60x20 border#FF0000\n",
                   ""},
        // A rule elsewhere on the page, even painted first, takes no part
        // in the cells' colours.
        DetectCase{"RuleElsewhere",
                   "r 40 40 500 0.5 00FF00\nf 100 100 60 20 C0C8E0\n" + browserGrid(kColumns, {100, 120, 140}) +
                       "t 105 125 a",
                   "2x3 @99.62,100.50 180.38x39.50: 1.1 99,100 61x20 #C0C8E0 1.2 160,100 60x20 "
                   "1.3 220,100 60x20 2.1 99,120 61x20 \"a\" 2.2 160,120 60x20 2.3 220,120 60x20\n",
                   ""},
        // Stroked boxes side by side are a table too.
        DetectCase{"StrokedBoxes",
                   "b 100 100 60 30\nb 160 100 60 30\nb 100 130 60 30\nb 160 130 60 30\nt 110 110 a\nt 170 140 d",
                   "2x2 @100,100 120x60: 1.1 100,100 60x30 \"a\" 1.2 160,100 60x30 2.1 100,130 60x30 "
                   "2.2 160,130 60x30 \"d\"\n",
                   ""},
        // A lone box, a lone rule: no table.
        // A grid with no text inside (a boxed logo, a hatched drawing) is
        // no table: it stays the shapes it is, the page's text stays free.
        DetectCase{"TextlessGrid", browserGrid(kColumns, {100, 120, 140}) + "t 300 300 out\nt 99 105 left",
                   "rejected @99.62,100 180.38x40\n", "out|left"},
        DetectCase{"Hatching", browserGrid({100, 110, 120, 130, 140, 150}, {100, 110, 120, 130, 140, 150}),
                   "rejected @99.62,100 50.38x50\n", ""},
        DetectCase{"LoneBox", "b 100 100 200 100\nr 100 300 200 0.5\nt 110 110 a", "rejected @100,100 200x100\n", "a"},
        DetectCase{"Nothing", "t 110 110 a", "", "a"}),
    [](const testing::TestParamInfo<DetectCase>& info) { return info.param.name; });

// A cell edge is bordered only where the page draws a line along it, in
// that line's width and colour; the edges between the row pieces of a tall
// cell, where the page draws nothing, have no line.
struct BorderCase {
  const char* name;
  std::string records;
  const char* borders;  // RulePage::borders()
};

class BorderTest : public testing::TestWithParam<BorderCase> {};

TEST_P(BorderTest, BordersAreThePagesLines) {
  RulePage p(GetParam().records);
  EXPECT_TRUE(p.detect());
  EXPECT_EQ(p.borders(), GetParam().borders);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BorderTest,
    testing::Values(
        BorderCase{"Grid", browserGrid({100, 160, 220}, {100, 120, 140}) + "t 105 105 a",
                   "1.1 L R T B | 1.2 L R T B | 2.1 L R T B | 2.2 L R T B"},
        BorderCase{"TallCell",
                   browserGrid({100, 160, 220}, {100, 120, 140, 160}, {"h 1 1", "h 2 1"}) + "t 165 125 tall",
                   "1.1 L R T B | 1.2 L R T - | 2.1 L R T B | 2.2 L R - - | 3.1 L R T B | 3.2 L R - B"},
        // A wider red line between the first two cells: theirs is that edge.
        BorderCase{"ColouredLine",
                   browserGrid({100, 160, 220}, {100, 120, 140}, {"v 1 0"}) + "r 158 100 2.5 20 C00000\nt 105 105 a",
                   "1.1 L R2.50#C00000 T B | 1.2 L2.50#C00000 R T B | 2.1 L R T B | 2.2 L R T B"},
        // Stroked boxes keep no line width: hairlines, unless a stroked
        // path along the same sides gives its width and colour.
        BorderCase{"StrokedBoxes",
                   "b 100 100 60 30\nb 160 100 60 30\nb 100 130 60 30\nb 160 130 60 30\nt 110 110 a\n"
                   "P 1.5 0000FF 100 100 160 100 160 130 100 130 100 100",
                   "1.1 L1.50#0000FF R1.50#0000FF T1.50#0000FF B1.50#0000FF | 1.2 L1.50#0000FF R0 T0 B0 | "
                   "2.1 L0 R0 T1.50#0000FF B0 | 2.2 L0 R0 T0 B0"},
        // A line covering less than half of an edge does not border it.
        BorderCase{"ShortLine",
                   "b 100 100 60 30\nb 160 100 60 30\nb 100 130 60 30\nb 160 130 60 30\nt 110 110 a\n"
                   "P 1 000000 100 100 125 100",
                   "1.1 L0 R0 T0 B0 | 1.2 L0 R0 T0 B0 | 2.1 L0 R0 T0 B0 | 2.2 L0 R0 T0 B0"}),
    [](const testing::TestParamInfo<BorderCase>& info) { return info.param.name; });

// Words of one line that lie in different cells go to the cells they lie
// in: a spanned header and the next cell's text set as one line, a row
// of short cells read as one line; a word in no cell stays with the words
// before it.
INSTANTIATE_TEST_SUITE_P(
    WordCells, DetectTest,
    testing::Values(
        DetectCase{"SpannedHeader",
                   browserGrid(kColumns, {100, 120, 140}, {"v 1 0"}) + "w 105 Quarter@105 one@153 Total@225",
                   "2x3 @99.62,100 180.38x40: 1.1 99,100 121x20 span=2x1 \"Quarter one\" 1.3 220,100 60x20 "
                   "\"Total\" 2.1 99,120 61x20 2.2 160,120 60x20 2.3 220,120 60x20\n",
                   ""},
        DetectCase{"EveryCell", browserGrid(kColumns, {100, 120, 140}) + "w 105 a@105 b@165 c@225 d@232",
                   "2x3 @99.62,100 180.38x40: 1.1 99,100 61x20 \"a\" 1.2 160,100 60x20 \"b\" 1.3 220,100 60x20 "
                   "\"c d\" 2.1 99,120 61x20 2.2 160,120 60x20 2.3 220,120 60x20\n",
                   ""},
        DetectCase{"PastTheTable", browserGrid(kColumns, {100, 120, 140}) + "w 125 f@225 out@300",
                   "2x3 @99.62,100 180.38x40: 1.1 99,100 61x20 1.2 160,100 60x20 1.3 220,100 60x20 "
                   "2.1 99,120 61x20 2.2 160,120 60x20 2.3 220,120 60x20 \"f out\"\n",
                   ""}),
    [](const testing::TestParamInfo<DetectCase>& info) { return info.param.name; });

// A line cut between cells keeps the right words on the right links and
// each piece the style of its words; a piece without a link holds no link
// pieces. A turned line is not cut.
TEST(TableDetector, CutLinesKeepTheirLinks) {
  RulePage p(browserGrid(kColumns, {100, 120, 140}));
  KVPdfText* line = p.words(105, {{105, "see"}, {125, "here"}, {165, "and"}, {225, "there"}});
  auto segment = [](bool link, const std::string& text, const std::string& url) {
    TextLinkSegment s;
    s.isLink = link;
    s.text = utf8ToWide(text);
    s.url = url;
    return s;
  };
  line->hasLink = true;
  line->linkSegments = {segment(false, "see ", ""), segment(true, "here and", "http://a.example/"),
                        segment(false, " ", ""), segment(true, "there", "http://b.example/")};
  line->subTexts[3].bold = true;
  line->subTexts[3].color = 0x0000FF;
  line->subTexts[3].fontSize = 12;
  KVPdfText* turned = p.words(125, {{105, "turned"}, {165, "words"}});
  turned->rotation = 1;
  ASSERT_TRUE(p.detect());
  ASSERT_EQ(p.page->tables.size(), 1u);
  const std::vector<TableCellRecord>& cells = p.page->tables[0].cells;
  ASSERT_EQ(cells.size(), 6u);
  auto pieces = [](const TableCellRecord& c) {
    std::string s;
    for (const KVPdfText* t : c.texts) {
      s += "[" + t->text + "]";
      for (const TextLinkSegment& g : t->linkSegments)
        s += (g.isLink ? "<" + g.url + " " : "<") + wideToUtf8(g.text) + ">";
    }
    return s;
  };
  EXPECT_EQ(pieces(cells[0]), "[see here]<see ><http://a.example/ here>");
  EXPECT_EQ(pieces(cells[1]), "[and]<http://a.example/ and>");
  EXPECT_EQ(pieces(cells[2]), "[there]<http://b.example/ there>");
  EXPECT_EQ(pieces(cells[3]), "[turned words]");
  const KVPdfText* third = cells[2].texts.at(0);
  EXPECT_TRUE(third->hasLink);
  EXPECT_TRUE(third->bold);
  EXPECT_EQ(third->color, 0x0000FF);
  EXPECT_EQ(third->fontSize, 1200);
  EXPECT_EQ(third->xMin, 225);
  EXPECT_EQ(third->subTexts.size(), 1u);
  EXPECT_FALSE(cells[0].texts.at(0)->bold);
  EXPECT_EQ(cells[0].texts.at(0)->xMax, 149);
  // The pieces are the page's, freed with it; the cut line is gone.
  EXPECT_EQ(p.freeTexts(), "");
  checkInvariants(p);
}

// A table inside a cell of another: the outer cell takes the inner
// table's lines as spans; a line inside both goes to the inner, smaller
// cell only. A path on the outer border goes, one inside both tables stays.
TEST(TableDetector, NestedTableTakesTheLinesInside) {
  RulePage p(browserGrid({100, 200, 300}, {100, 200, 300}) + browserGrid({220, 250, 280}, {220, 250, 280}) +
             "t 110 110 outer\nt 225 225 inner\nt 210 205 between\n"
             "p 100 100 300 100\np 225 235 245 235\np 10 10 50 10\n"
             "p 100 100 300 100 300 300 100 300 100 100");
  EXPECT_TRUE(p.detect());
  checkInvariants(p);
  ASSERT_EQ(p.page->tables.size(), 2u);
  const TableRecord& outer = p.page->tables[0].width > 150 ? p.page->tables[0] : p.page->tables[1];
  const TableRecord& inner = &outer == &p.page->tables[0] ? p.page->tables[1] : p.page->tables[0];
  EXPECT_EQ(RulePage::describe(inner),
            "2x2 @219.62,220 60.38x60: 1.1 219,220 31x30 \"inner\" 1.2 250,220 30x30 2.1 219,250 31x30 "
            "2.2 250,250 30x30");
  std::map<std::string, int> holders;
  for (const TableRecord& t : p.page->tables)
    for (const TableCellRecord& c : t.cells)
      if (!c.mergeContinue)
        for (const KVPdfText* line : c.texts) ++holders[line->text];
  EXPECT_EQ(holders, (std::map<std::string, int>{{"outer", 1}, {"inner", 1}, {"between", 1}}));
  EXPECT_EQ(p.freeTexts(), "");
  // Left: the path inside both tables and the one away from them.
  ASSERT_EQ(p.page->paths.size(), 2u);
  EXPECT_EQ(p.page->paths[0].segments[0].lineX0, 225);
  EXPECT_EQ(p.page->paths[1].segments[0].lineX0, 10);
}

// A path that starts on the table's border but leaves it is no border.
TEST(TableDetector, PathLeavingTheTableStays) {
  RulePage p(browserGrid(kColumns, {100, 120, 140}) + "t 105 125 a\np 400 100 100 100\np 280 100 100 100");
  EXPECT_TRUE(p.detect());
  ASSERT_EQ(p.page->paths.size(), 1u);
  EXPECT_EQ(p.page->paths[0].segments[0].lineX0, 400);
}

// A line inside a cell (an underline, a strike-out) is no border: it stays
// a path of the page, while the line along a drawn border goes.
TEST(TableDetector, LinesInsideCellsStay) {
  RulePage p(browserGrid(kColumns, {100, 120, 140}) +
             "t 165 105 word\np 165 115 200 115\np 160 120 220 120\np 225 130 275 130");
  EXPECT_TRUE(p.detect());
  ASSERT_EQ(p.page->paths.size(), 2u);
  EXPECT_EQ(p.page->paths[0].segments[0].lineY0, 115);
  EXPECT_EQ(p.page->paths[1].segments[0].lineY0, 130);
}

// Row lines of a table beside it cut the cells into pieces: each cell is
// stored as exactly as many pieces as its row span counts, even where a
// line lies only 2 points below the cell's top.
TEST(TableDetector, RowPiecesMatchTheRowSpan) {
  RulePage p(browserGrid({100, 160, 220}, {100, 130, 160}) + browserGrid({300, 360, 420}, {102, 132, 162}) +
             "t 110 110 a\n");
  EXPECT_TRUE(p.detect());
  checkInvariants(p);
  ASSERT_EQ(p.page->tables.size(), 2u);
  const TableRecord& left = p.page->tables[0].x < 200 ? p.page->tables[0] : p.page->tables[1];
  EXPECT_EQ(RulePage::describe(left),
            "4x2 @99.62,100 120.38x60: 1.1 99,100 61x2 span=1x2 start \"a\" 1.2 160,100 60x2 span=1x2 start "
            "2.1 99,102 61x28 span=1x2 cont \"a\" 2.2 160,102 60x28 span=1x2 cont "
            "3.1 99,130 61x2 span=1x2 start 3.2 160,130 60x2 span=1x2 start "
            "4.1 99,132 61x28 span=1x2 cont 4.2 160,132 60x28 span=1x2 cont");
}

TEST(TableDetector, DetectPageTablesReadsTheSettingsRules) {
  RulePage p;
  p.text(105, 105, "a");
  EngineSettings* settings = new EngineSettings("/dev/null");
  setGlobalSettings(settings);
  p.add(browserGrid(kColumns, {100, 120, 140}));
  settings->capturedRules = p.rules;
  settings->capturedRules.push_back(settings->capturedRules[0]);  // a rule at a box corner stays
  detectPageTables(*settings, &p.model, 1);
  detectPageTables(*settings, &p.model, -1);
  detectPageTables(*settings, nullptr, 0);
  EXPECT_TRUE(p.page->tables.empty());
  detectPageTables(*settings, &p.model, 0);
  EXPECT_EQ(p.page->tables.size(), 1u);
  EXPECT_EQ(p.freeTexts(), "");
  setGlobalSettings(nullptr);
  delete settings;
}

// Restores the work budget after a test that lowers it.
class BudgetTest : public testing::Test {
 protected:
  void SetUp() override { saved = engineLimits.tableMaxWorkSteps; }
  void TearDown() override { engineLimits.tableMaxWorkSteps = saved; }
  long long saved = 0;
};

int lineCount(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Past the budget the page is left as it was: no tables, its lines and
// paths where they were, one message.
TEST_F(BudgetTest, LowLimitLeavesThePageAlone) {
  // The least budget that completes the page, found by halving; every
  // smaller one tried must leave the page alone, wherever it runs out.
  long long low = 0, high = 1 << 20;
  while (low < high) {
    long long limit = (low + high) / 2;
    engineLimits.tableMaxWorkSteps = limit;
    RulePage p(browserGrid(kColumns, {100, 120, 140}, {"h 1 1"}) + "t 105 105 a\np 100 100 280 100");
    testing::internal::CaptureStderr();
    bool done = p.detect();
    std::string err = testing::internal::GetCapturedStderr();
    if (done) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(p.page->tables.size(), 1u);
      high = limit;
      continue;
    }
    EXPECT_EQ(lineCount(err), 1) << err;
    EXPECT_NE(err.find("Table detection stopped"), std::string::npos) << err;
    EXPECT_TRUE(p.page->tables.empty());
    EXPECT_EQ(p.freeTexts(), "a");
    EXPECT_EQ(p.page->paths.size(), 1u);
    low = limit + 1;
  }
  EXPECT_GT(low, 100);
}

// 3,000 rules crossing each other: stopped by the default budget, quickly.
TEST_F(BudgetTest, ThreeThousandCrossingRulesGiveNoTables) {
  RulePage p;
  for (int i = 0; i < 1500; ++i) {
    CapturedRule h;
    h.kind = capturedRuleLine;
    h.x = 20, h.y = 20 + i * 0.5, h.width = 570, h.height = 0.5;
    p.rules.push_back(h);
    CapturedRule v;
    v.kind = capturedRuleLine;
    v.x = 20 + i * 0.38, v.y = 20, v.width = 0.5, v.height = 750;
    p.rules.push_back(v);
  }
  p.text(100, 100, "a");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(p.detect());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lineCount(err), 1) << err;
  EXPECT_TRUE(p.page->tables.empty());
  EXPECT_EQ(p.freeTexts(), "a");
}

}  // namespace
