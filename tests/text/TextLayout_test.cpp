// Words into lines, blocks, columns and flows.
#include <gtest/gtest.h>

#include "CountingStop.h"
#include "document/Limits.h"
#include "text/TextBlock.h"
#include "text/TextFlow.h"
#include "text/TextLine.h"
#include "TextDevTestKit.h"

using textkit::GlyphPage;

namespace {

// The lines of each block in block order: "a b|c d/e" ("/" between blocks).
std::string blockText(TextPageCollector* c) {
  std::string s;
  for (size_t i = 0; i < c->blocks.size(); ++i) {
    if (i) s += "/";
    bool first = true;
    for (TextLineRun* l = c->blocks[i]->lines; l; l = l->next) {
      if (!first) s += "|";
      first = false;
      s += textkit::utf8(std::u32string(l->chars.begin(), l->chars.end()));
    }
  }
  return s;
}

struct LineGapCase {
  double gap;
  size_t blocks;
};

class LineSpacingTest : public testing::TestWithParam<LineGapCase> {};

TEST_P(LineSpacingTest, LinesCloseEnoughJoinOneBlock) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "abcd");
  p.run(105, 700 - GetParam().gap, 5, "efgh");
  p.finish();
  EXPECT_EQ(p.collector()->blocks.size(), GetParam().blocks) << blockText(p.collector());
}

INSTANTIATE_TEST_SUITE_P(Gaps, LineSpacingTest,
                         testing::Values(LineGapCase{12, 1}, LineGapCase{15, 1}, LineGapCase{16, 2},
                                         LineGapCase{30, 2}));

TEST(TextLayout, LinesOfADifferentSizeStartAnotherBlock) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "abcd");
  p.setFont(nullptr, 10.6);
  p.run(100, 688, 5, "efgh");
  p.finish();
  EXPECT_EQ(blockText(p.collector()), "abcd/efgh");
}

TEST(TextLayout, WordJustRightOfTheBlockOnItsLineJoinsIt) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "abcd");
  // 0.25 x the font size right of the block, in a size within 0.6 of it.
  p.setFont(nullptr, 14);
  p.run(122.5, 700, 5, "ef");
  p.finish();
  EXPECT_EQ(p.collector()->blocks.size(), 1u);
  EXPECT_EQ(blockText(p.collector()), "abcd ef");
}

TEST(TextLayout, WordsJustLeftOfTheBlockJoinOnlyFromOneToThreeBuckets) {
  for (int words = 3; words <= 4; ++words) {
    textkit::Settings settings;
    GlyphPage p;
    // A block of three lines at device baselines 100, 112 and 124; its
    // band runs from 95 to 129.
    p.run(200, 692, 5, "abcd");
    p.run(200, 680, 5, "efgh");
    p.run(200, 668, 5, "ijkl");
    // Words 3 to 9 units left of it, each in a baseline bucket of its own
    // (and past the buckets where the block starts).
    double bases[] = {116, 120, 124, 128};
    for (int i = 0; i < words; ++i) p.run(186 + 2 * i, 792 - bases[i], 5, "x");
    p.finish();
    size_t expected = words == 3 ? 1 : 2;
    EXPECT_EQ(p.collector()->blocks.size(), expected) << words << ": " << blockText(p.collector());
  }
}

TEST(TextLayout, LetterSpacedTextTakesItsSpaceFromTheNarrowestGap) {
  textkit::Settings settings;
  GlyphPage p;
  // Letters 5 wide, 2 apart, and a gap of 6 between the groups.
  double x = 100;
  for (char c : std::string("abc")) {
    p.glyph(x, 700, 5, std::string(1, c));
    x += 7;
  }
  x += 4;
  for (char c : std::string("def")) {
    p.glyph(x, 700, 5, std::string(1, c));
    x += 7;
  }
  p.finish();
  EXPECT_EQ(p.lines(), "abc def");
  ASSERT_EQ(p.page()->texts.size(), 1u);
  EXPECT_EQ(p.page()->texts[0]->subTexts.size(), 2u);
}

TEST(TextLayout, RightToLeftRunIsWrappedInEmbeddingMarks) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "ab");
  // Hebrew drawn in visual order: bet, then alef to its right.
  p.run(115, 700, 5, "\xD7\x91\xD7\x90");
  p.finish();
  EXPECT_EQ(p.lines(), "ab \xE2\x80\xAB\xD7\x90\xD7\x91\xE2\x80\xAC");
  ASSERT_EQ(p.page()->texts.size(), 1u);
  EXPECT_EQ(p.page()->texts[0]->wideText, U"ab \u202B\u05D0\u05D1\u202C");
}

TEST(TextLayout, MostlyRightToLeftPageReadsFromTheRight) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "\xD7\x91\xD7\x90");
  p.run(115, 700, 5, "ab");
  p.run(100, 680, 5, "\xD7\x93\xD7\x92");
  p.finish();
  EXPECT_FALSE(p.collector()->primaryLeftToRight);
  // From the right: the left-to-right run with the space before it, then
  // the Hebrew in reading order.
  EXPECT_EQ(p.page()->texts[0]->wideText, U"\u202B\u202A ab\u202C\u05D0\u05D1\u202C");
}

TEST(TextLayout, PrimaryRotationHasTheMostCharactersTiesKeepTheLower) {
  for (int extra = 0; extra <= 1; ++extra) {
    textkit::Settings settings;
    GlyphPage p;
    for (int i = 0; i < 1000 + extra; ++i) p.glyph(50 + (i % 100) * 5, 780 - 12 * (i / 100), 5, "a");
    p.setTextMatrix(0, -1, 1, 0);
    for (int i = 0; i < 1000; ++i) p.glyph(560 - 12 * (i / 100), 780 - (i % 100) * 5, 0, "b", -5);
    p.finish();
    EXPECT_EQ(p.collector()->primaryRotation, 0);
  }
  textkit::Settings settings;
  GlyphPage p;
  for (int i = 0; i < 999; ++i) p.glyph(50 + (i % 100) * 5, 780 - 12 * (i / 100), 5, "a");
  p.setTextMatrix(0, -1, 1, 0);
  for (int i = 0; i < 1000; ++i) p.glyph(560 - 12 * (i / 100), 780 - (i % 100) * 5, 0, "b", -5);
  p.finish();
  EXPECT_EQ(p.collector()->primaryRotation, 1);
}

TEST(TextLayout, LineEndingInAHyphenIsMarked) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "con-");
  p.run(100, 688, 5, "tinue");
  p.finish();
  TextLineRun* first = p.collector()->blocks[0]->lines;
  EXPECT_TRUE(first->hyphenated);
  EXPECT_FALSE(first->next->hyphenated);
}

TEST(TextLayout, DuplicateWordsDrawnForBoldnessAreKeptOnce) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "bold");
  p.glyph(100, 700, 0, " ");
  p.run(100.3, 700.2, 5, "bold");
  p.finish();
  EXPECT_EQ(p.lines(), "bold");
}

TEST(TextLayout, ColumnsOfBlocksSideBySide) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "abcdefg");
  p.run(300, 700, 5, "xyz");
  p.run(100, 688, 5, "hij");
  p.finish();
  TextPageCollector* c = p.collector();
  ASSERT_EQ(c->blocks.size(), 2u);
  // The left block first in reading order (same top), columns 0 and 10.
  EXPECT_EQ(c->blocks[0]->column, 0);
  EXPECT_EQ(c->blocks[1]->column, 10);
  EXPECT_EQ(c->blocks[1]->lines->columns.front(), 10);
  // Two flows: the left column, then the right one.
  int flows = 0;
  for (TextFlowRun* f = c->flows; f; f = f->next) ++flows;
  EXPECT_EQ(flows, 2);
}

TEST(TextLayout, ColumnsInsideABlockFollowTheLinesAbove) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "abcdefgh");
  // A second line starting under the fifth character.
  p.run(121, 688, 5, "xy");
  p.finish();
  TextLineRun* second = p.collector()->blocks[0]->lines->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->columns.front(), 4);
  EXPECT_EQ(p.collector()->blocks[0]->columnCount, 8);
}

// Pages of thousands of one-glyph blocks: a grid, and one long line (where
// no step of the layout can stop its search early).
struct ManyBlocksCase {
  const char* name;
  int columns, rows;
};

const ManyBlocksCase kManyBlocks[] = {{"Grid", 60, 50}, {"OneLine", 3000, 1}};

struct ManyBlocksLayout {
  int polls = 0;  // questions of the stop request: one per 65,536 steps
  size_t blocks = 0, chars = 0, blocksInFlows = 0;
};

ManyBlocksLayout layOutManyBlocks(const ManyBlocksCase& c, long long pairBudget) {
  const long long saved = engineLimits.textLayoutMaxPairSteps;
  engineLimits.textLayoutMaxPairSteps = pairBudget;
  // Glyphs 40 apart along the lines and 30 across them: farther than any
  // word, line or block may reach at size 10.
  GlyphPage p(40.0 * c.columns + 40, 30.0 * c.rows + 40);
  CountingStop never;
  p.dev.setStopCheck(never.check());
  for (int r = 0; r < c.rows; ++r)
    for (int k = 0; k < c.columns; ++k) p.glyph(20 + 40.0 * k, 30.0 * c.rows + 20 - 30.0 * r, 5, "a");
  p.finish();
  engineLimits.textLayoutMaxPairSteps = saved;
  ManyBlocksLayout out;
  out.polls = never.asked;
  TextPageCollector* col = p.collector();
  out.blocks = col->blocks.size();
  for (TextBlockRun* b : col->blocks) {
    out.chars += static_cast<size_t>(b->charCount);
    if (b->inFlow) ++out.blocksInFlows;
  }
  return out;
}

TEST(TextLayout, PagesOfManyBlocksCompareAboutTheBudgetOfPairs) {
  textkit::Settings settings;
  const long long kBudget = 1 << 18;
  const long long kPollSteps = 1 << 16;
  for (const ManyBlocksCase& c : kManyBlocks) {
    SCOPED_TRACE(c.name);
    const size_t glyphs = static_cast<size_t>(c.columns) * static_cast<size_t>(c.rows);
    // Every block compared with a single neighbour: the work of the
    // layout besides its pairs.
    ManyBlocksLayout least = layOutManyBlocks(c, 0);
    ManyBlocksLayout budgeted = layOutManyBlocks(c, kBudget);
    ManyBlocksLayout exact = layOutManyBlocks(c, 1LL << 40);
    for (const ManyBlocksLayout* l : {&least, &budgeted, &exact}) {
      EXPECT_EQ(l->blocks, glyphs);
      EXPECT_EQ(l->chars, glyphs);
      EXPECT_EQ(l->blocksInFlows, glyphs);
    }
    // Each step compares at most some small multiple of the budget (the
    // free space looks both ways; a flow looks again after each block it
    // takes); with no budget to speak of, far more.
    EXPECT_LE(budgeted.polls - least.polls, 6 * kBudget / kPollSteps + 2) << least.polls << " " << budgeted.polls;
    EXPECT_GT(exact.polls - least.polls, 12 * kBudget / kPollSteps) << least.polls << " " << exact.polls;
  }
}

}  // namespace
