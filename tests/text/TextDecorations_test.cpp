// The lines a page draws for words that paint covers afterwards (link
// underlines, strike-outs) go with the words; every other line stays.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/KVPdfPage.h"
#include "model/KVPdfText.h"
#include "model/TextDecorations.h"

namespace {

KVPdfSubText word(double xMin, double xMax, bool covered) {
  KVPdfSubText w;
  w.xMin = xMin;
  w.xMax = xMax;
  w.yMin = 90;  // a 14-point word on the baseline y = 100
  w.yMax = 103;
  w.fontSize = 14;
  w.hidden = covered;
  w.covered = covered;
  return w;
}

// A level line of three words at x 70-100, 104-150 and 154-200; covered
// says which are.
KVPdfText* line(std::vector<bool> covered) {
  auto* t = new KVPdfText;
  double starts[] = {70, 104, 154}, ends[] = {100, 150, 200};
  for (size_t i = 0; i < covered.size(); ++i) t->subTexts.push_back(word(starts[i], ends[i], covered[i]));
  t->text = "line";
  return t;
}

PathRecord straight(double x0, double y0, double x1, double y1, double width) {
  PathRecord path;
  path.kind = 0;
  path.lineWidth = width;
  PathSegment s;
  s.segmentKind = 0;
  s.lineX0 = x0;
  s.lineY0 = y0;
  s.lineX1 = x1;
  s.lineY1 = y1;
  path.segments.push_back(s);
  return path;
}

TEST(CoveredDecorations, OnlyLinesDrawnForCoveredWordsGo) {
  struct Case {
    const char* name;
    std::vector<bool> covered;
    PathRecord path;
    bool dropped;
  } cases[] = {
      {"underline of a covered line", {true, true, true}, straight(70, 102, 200, 102, 0.75), true},
      {"strike-out of a covered line", {true, true, true}, straight(70, 96, 200, 96, 1), true},
      {"underline of the covered first word", {true, false, false}, straight(70, 102, 100, 102, 0.75), true},
      {"underline of the covered words, a little past their ends", {true, true, false},
       straight(68, 102, 152, 102, 0.75), true},
      {"underline just below the words' boxes", {true, true, true}, straight(70, 104.5, 200, 104.5, 0.75), true},
      {"underline of a line that shows", {false, false, false}, straight(70, 102, 200, 102, 0.75), false},
      {"underline that reaches under a word that shows", {true, true, false}, straight(70, 102, 200, 102, 0.75),
       false},
      {"underline under the word that shows", {true, false, false}, straight(104, 102, 150, 102, 0.75), false},
      {"rule well below the words", {true, true, true}, straight(70, 110, 200, 110, 0.75), false},
      {"rule above the words", {true, true, true}, straight(70, 88, 200, 88, 0.75), false},
      {"thick bar", {true, true, true}, straight(70, 96, 200, 96, 6), false},
      {"slanted line", {true, true, true}, straight(70, 102, 200, 96, 0.75), false},
      {"line across the words", {true, true, true}, straight(120, 90, 120, 103, 0.75), false},
  };
  for (const Case& c : cases) {
    KVPdfPage page;
    page.texts.push_back(line(c.covered));
    page.paths.push_back(straight(300, 500, 400, 500, 1));  // far from every word
    page.paths.push_back(c.path);
    dropCoveredTextDecorations(page);
    ASSERT_EQ(page.paths.size(), c.dropped ? 1u : 2u) << c.name;
    EXPECT_EQ(page.paths[0].segments[0].lineX0, 300) << c.name;
  }
}

TEST(CoveredDecorations, WordsDrawnInvisiblyAndSlantedLinesKeepTheirLines) {
  // Text merely drawn invisibly (a scan's text layer) is not under paint:
  // what the page draws along it shows.
  KVPdfPage invisible;
  invisible.texts.push_back(line({true, true, true}));
  for (KVPdfSubText& w : invisible.texts[0]->subTexts) w.covered = false;
  invisible.paths.push_back(straight(70, 102, 200, 102, 0.75));
  dropCoveredTextDecorations(invisible);
  EXPECT_EQ(invisible.paths.size(), 1u);

  KVPdfPage slanted;
  slanted.texts.push_back(line({true, true, true}));
  slanted.texts[0]->angle = 30;
  slanted.paths.push_back(straight(70, 102, 200, 102, 0.75));
  dropCoveredTextDecorations(slanted);
  EXPECT_EQ(slanted.paths.size(), 1u);
}

TEST(CoveredDecorations, RulesPaintedOverTheCoverStay) {
  // The text pass found a rule painted over the paint that covers the
  // words (its box); only the lines within it stay.
  struct Case {
    const char* name;
    PathRecord path;
    bool dropped;
  } cases[] = {
      {"the rule itself", straight(70, 96, 200, 96, 1), false},
      {"the middle of a thin filled bar of that box", straight(70, 96.4, 200, 96.4, 0.8), false},
      {"an underline drawn before the cover", straight(70, 102, 200, 102, 0.75), true},
      {"a line reaching past the rule", straight(67.5, 96, 200, 96, 1), true},
  };
  for (const Case& c : cases) {
    KVPdfPage page;
    page.texts.push_back(line({true, true, true}));
    RuleOverCover rule;
    rule.left = 70, rule.top = 96, rule.right = 200, rule.bottom = 96.8;
    page.rulesOverCovers.push_back(rule);
    page.paths.push_back(c.path);
    dropCoveredTextDecorations(page);
    EXPECT_EQ(page.paths.empty(), c.dropped) << c.name;
  }
}

TEST(CoveredDecorations, UprightAndTableLines) {
  // A line written bottom to top: its words' descent lies to their right.
  KVPdfPage page;
  auto* upright = new KVPdfText;
  upright->rotation = 3;
  KVPdfSubText w;
  w.xMin = 300;
  w.xMax = 313;
  w.yMin = 400;
  w.yMax = 500;
  w.fontSize = 14;
  w.hidden = w.covered = true;
  upright->subTexts.push_back(w);
  upright->text = "upright";
  page.texts.push_back(upright);
  page.paths.push_back(straight(314, 400, 314, 500, 0.75));  // its underline
  page.paths.push_back(straight(298, 400, 298, 500, 0.75));  // a rule on its other side

  // Lines in table cells count as the page's lines do.
  TableRecord table;
  TableCellRecord cell;
  cell.texts.push_back(line({true, true, true}));
  table.cells.push_back(cell);
  page.tables.push_back(table);
  page.paths.push_back(straight(70, 102, 200, 102, 0.75));

  dropCoveredTextDecorations(page);
  ASSERT_EQ(page.paths.size(), 1u);
  EXPECT_EQ(page.paths[0].segments[0].lineX0, 298);
}

}  // namespace
