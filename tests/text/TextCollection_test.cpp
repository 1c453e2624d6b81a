// Glyphs into words: gaps, overlaps, font changes, page bounds, tiny
// characters, ligatures and text drawn backwards.
#include <gtest/gtest.h>

#include <cmath>

#include "TextDevTestKit.h"

using textkit::GlyphPage;
using textkit::pooledTexts;
using textkit::pooledWords;

namespace {

struct GapCase {
  double gapFraction;  // of the font size
  const char* words;
};

class WordGapTest : public testing::TestWithParam<GapCase> {};

TEST_P(WordGapTest, GapAlongTheLineDecidesTheWord) {
  textkit::Settings settings;
  GlyphPage p;
  p.setFont(nullptr, 10);
  p.glyph(100, 700, 5, "a");
  // Glyph a spans 100 to 105, and b starts at 105 plus the fraction times the size 10. At 0.15
  // that is 106.5, a 1.5-point gap, and the word splits. At -0.1 b starts at 104 and overlaps a by
  // 1, so they stay one word. At -0.3 it starts at 102, an overlap of 3, and the word splits
  // again.
  p.glyph(105 + GetParam().gapFraction * 10, 700, 5, "b");
  EXPECT_EQ(pooledTexts(p), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Gaps, WordGapTest,
                         testing::Values(GapCase{0.05, "ab"}, GapCase{0.09, "ab"}, GapCase{0.15, "a|b"},
                                         GapCase{-0.1, "ab"}, GapCase{-0.3, "a|b"}));

TEST(TextCollection, BaselineShiftOfMoreThanHalfAPointEndsTheWord) {
  textkit::Settings settings;
  GlyphPage p;
  p.glyph(100, 700, 5, "a");
  // b sits 0.4 above a's baseline, within half a point, so it joins a. c sits 1 point above and
  // starts its own word.
  p.glyph(105, 700.4, 5, "b");
  p.glyph(110, 701, 5, "c");
  // c is a baseline bucket higher on the page, so it comes first.
  EXPECT_EQ(pooledTexts(p), "c|ab");
}

TEST(TextCollection, RepeatedGlyphStandsAloneAndTheNextStartsAWord) {
  textkit::Settings settings;
  GlyphPage p;
  p.glyph(100, 700, 5, "a");
  p.glyph(105, 700, 5, "b");
  // Shifted by only 0.2, the second b overlaps the first almost wholly. It becomes a word of its
  // own, and c does not join it but opens a new word.
  p.glyph(105.2, 700, 5, "b");  // fake bold: the same glyph again
  p.glyph(110, 700, 5, "c");
  p.glyph(115, 700, 5, "d");
  EXPECT_EQ(pooledTexts(p), "ab|b|cd");
}

TEST(TextCollection, FontChangeEndsTheWordAndMarksIt) {
  textkit::Settings settings;
  GlyphPage p;
  p.setFont("F1", 10);
  p.run(100, 700, 5, "ab");
  p.setFont("F2", 10);
  p.run(110, 700, 5, "cd");
  // closeWord is called so that the word still being built, cd, is in the pool when pooledWords
  // reads it.
  p.collector()->closeWord();
  std::vector<TextWordRun*> words = pooledWords(p.collector());
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(textkit::wordText(words[0]), "ab");
  // The flag goes on the word the font change closed. cd, closed by closeWord, keeps 0.
  EXPECT_EQ(words[0]->endedByFontChange, 1);
  EXPECT_EQ(textkit::wordText(words[1]), "cd");
  EXPECT_EQ(words[1]->endedByFontChange, 0);

  // In the page model the two stay joined without a space.
  p.finish();
  ASSERT_EQ(p.page()->texts.size(), 1u);
  KVPdfText* line = p.page()->texts[0];
  EXPECT_EQ(line->text, "abcd");
  ASSERT_EQ(line->subTexts.size(), 2u);
  EXPECT_TRUE(line->subTexts[0].joinedToNext);
  EXPECT_FALSE(line->subTexts[1].joinedToNext);
}

TEST(TextCollection, TwoFontsWithoutNamesDoNotEndTheWord) {
  textkit::Settings settings;
  GlyphPage p;
  p.distinctUnnamedFonts();
  p.run(100, 700, 5, "ab");
  p.setFont(nullptr, 10);
  // This check ensures the second run really uses a different font object, so the joined result at
  // the end shows that a change between unnamed fonts does not end the word.
  ASSERT_NE(p.collector()->currentFont, p.collector()->fonts[0]);
  p.run(110, 700, 5, "cd");
  EXPECT_EQ(pooledTexts(p), "abcd");
}

struct BoundsCase {
  double x, y;  // device position
  bool kept;
};

class PageBoundsTest : public testing::TestWithParam<BoundsCase> {};

TEST_P(PageBoundsTest, OnlyGlyphsOnThePageCount) {
  textkit::Settings settings;
  // The page is 200 wide and 100 high, and its edges count as inside. x 0 and 200 and y 100 keep
  // the glyph, while -0.5, 200.01 and 100.5 drop it, as do NaN and infinity.
  GlyphPage p(200, 100);
  // Device y is 100 - user y.
  p.glyph(GetParam().x, 100 - GetParam().y, 5, "a");
  EXPECT_EQ(pooledTexts(p), GetParam().kept ? "a" : "");
  // charPos advances by one for the glyph whether it is kept or dropped.
  EXPECT_EQ(p.collector()->charPos, 1);
}

INSTANTIATE_TEST_SUITE_P(Edges, PageBoundsTest,
                         testing::Values(BoundsCase{-0.5, 50, false}, BoundsCase{0, 50, true},
                                         BoundsCase{200, 50, true}, BoundsCase{200.01, 50, false},
                                         BoundsCase{50, -0.01, false}, BoundsCase{50, 100, true},
                                         BoundsCase{50, 100.5, false}, BoundsCase{NAN, 50, false},
                                         BoundsCase{50, INFINITY, false}));

TEST(TextCollection, AnAdvanceThatIsNoNumberDropsTheGlyph) {
  textkit::Settings settings;
  GlyphPage p;
  // A NaN advance drops a, and the infinite fifth argument drops b. c is kept, yet charPos counts
  // all three glyphs.
  p.glyph(100, 700, NAN, "a");
  p.glyph(100, 700, 5, "b", INFINITY);
  p.glyph(100, 700, 5, "c");
  EXPECT_EQ(pooledTexts(p), "c");
  EXPECT_EQ(p.collector()->charPos, 3);
}

TEST(TextCollection, TinyCharactersPastTheLimitAreDropped) {
  textkit::Settings settings;
  GlyphPage p;
  p.setFont(nullptr, 2);
  // These 2-point glyphs are tiny. Row i / 500 holds x 10 to 509, so glyph 500 starts the second
  // row at x 10 and y 776.
  const int total = kMaxTinyChars + 25;
  // Rows of tiny glyphs, 1 unit apart, on baselines 4 units apart.
  for (int i = 0; i < total; ++i) p.glyph(10 + (i % 500), 780 - 4 * (i / 500), 1, "x");
  p.collector()->closeWord();
  int kept = 0;
  for (TextWordRun* w : pooledWords(p.collector())) kept += w->length();
  // Only kMaxTinyChars glyphs reach the words, and the 25 past the limit are dropped. charPos
  // still counts all of them.
  EXPECT_EQ(kept, kMaxTinyChars);
  EXPECT_EQ(p.collector()->charPos, total);
  // A normal glyph after them still counts.
  p.setFont(nullptr, 10);
  // At size 10 Z is not tiny, so the spent limit does not drop it.
  p.glyph(300, 100, 6, "Z");
  p.finish();
  std::string all = p.lines();
  EXPECT_NE(all.find('Z'), std::string::npos);
  size_t xs = 0;
  for (KVPdfText* t : p.page()->texts) {
    for (char c : t->text) xs += c == 'x';
  }
  EXPECT_EQ(xs, static_cast<size_t>(kMaxTinyChars));
}

TEST(TextCollection, TinyCharactersAreKeptWhenTheSettingSaysSo) {
  // With textKeepTinyChars set, the limit no longer applies, and all kMaxTinyChars + 10 glyphs are
  // kept.
  textkit::Settings settings("textKeepTinyChars yes\n");
  GlyphPage p;
  p.setFont(nullptr, 2);
  for (int i = 0; i < kMaxTinyChars + 10; ++i) p.glyph(10 + (i % 500), 780 - 4 * (i / 500), 1, "x");
  p.collector()->closeWord();
  int kept = 0;
  for (TextWordRun* w : pooledWords(p.collector())) kept += w->length();
  EXPECT_EQ(kept, kMaxTinyChars + 10);
}

TEST(TextCollection, LigatureIsSplitIntoCharactersOfEqualWidth) {
  textkit::Settings settings;
  GlyphPage p;
  p.glyph(100, 700, 9, "ffi");
  p.collector()->closeWord();
  std::vector<TextWordRun*> words = pooledWords(p.collector());
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(textkit::wordText(words[0]), "ffi");
  // The advance of 9 is shared by the ligature's 3 characters at 3 each, giving edges 100, 103,
  // 106 and 109. charLength stays 1 because a single glyph was drawn.
  EXPECT_EQ(words[0]->edges, (std::vector<double>{100, 103, 106, 109}));
  EXPECT_EQ(words[0]->charLength, 1);
}

TEST(TextCollection, TextDrawnBackwardsGivesOneWordPerCharacter) {
  textkit::Settings settings;
  GlyphPage p;
  // A negative advance puts each glyph's box to the left of its origin: a covers 194 to 200, b 188
  // to 194 and c 182 to 188.
  p.glyph(200, 700, -6, "a");
  p.glyph(194, 700, -6, "b");
  p.glyph(188, 700, -6, "c");
  p.collector()->closeWord();
  std::vector<TextWordRun*> words = pooledWords(p.collector());
  ASSERT_EQ(words.size(), 3u);
  // In primary order: c (182..188), b, a (194..200).
  EXPECT_EQ(textkit::wordText(words[0]), "c");
  EXPECT_DOUBLE_EQ(words[0]->xMin, 182);
  EXPECT_DOUBLE_EQ(words[0]->xMax, 188);
  EXPECT_EQ(textkit::wordText(words[2]), "a");
  EXPECT_DOUBLE_EQ(words[2]->xMin, 194);
  EXPECT_DOUBLE_EQ(words[2]->xMax, 200);
}

TEST(TextCollection, SpacesEndWordsAndCountInTheWord) {
  textkit::Settings settings;
  GlyphPage p;
  p.glyph(100, 700, 5, "a");
  p.glyph(105, 700, 3, " ");
  p.glyph(108, 700, 5, "b");
  p.collector()->closeWord();
  std::vector<TextWordRun*> words = pooledWords(p.collector());
  ASSERT_EQ(words.size(), 2u);
  // The space belongs to the first word, so a and the space give it a charLength of 2, and b
  // starts at charPos 2.
  EXPECT_EQ(words[0]->charLength, 2);
  EXPECT_EQ(words[1]->charPos, 2);
}

TEST(TextCollection, WordBoxFollowsRotationAndFallbackMetrics) {
  textkit::Settings settings;
  GlyphPage p;
  p.setFont(nullptr, 10);
  // On a page 792 high, user y 692 is device y 100. Without font metrics, the box reaches 0.95 of
  // the size 10 above the baseline (9.5) and 0.35 below it (3.5).
  p.glyph(100, 692, 5, "a");  // device y 100
  p.setTextMatrix(0, -1, 1, 0);  // top to bottom
  // Turned top to bottom, the box lies across x (300 - 3.5 to 300 + 9.5). The advance of -5 in
  // user y runs down the page, giving device y 100 to 105.
  p.glyph(300, 692, 0, "b", -5);
  p.setTextMatrix(-1, 0, 0, -1);  // upside down
  // User y 392 is device y 400. Upside down, the advance of -5 gives x 395 to 400, and the descent
  // lies above, so yMin is 400 - 3.5.
  p.glyph(400, 392, -5, "c");
  p.setTextMatrix(0, 1, -1, 0);  // bottom to top
  // Written bottom to top, the user advance of +5 moves up the page, giving device y 395 to 400,
  // with the ascent to the left, so xMin is 500 - 9.5.
  p.glyph(500, 392, 0, "d", 5);
  p.collector()->closeWord();
  std::vector<TextWordRun*> words = pooledWords(p.collector());
  ASSERT_EQ(words.size(), 4u);
  TextWordRun* a = words[0];
  EXPECT_EQ(a->rotation, 0);
  EXPECT_DOUBLE_EQ(a->yMin, 100 - 9.5);
  EXPECT_DOUBLE_EQ(a->yMax, 100 + 3.5);
  EXPECT_DOUBLE_EQ(a->base, 100);
  TextWordRun* b = words[1];
  EXPECT_EQ(b->rotation, 1);
  EXPECT_DOUBLE_EQ(b->xMin, 300 - 3.5);
  EXPECT_DOUBLE_EQ(b->xMax, 300 + 9.5);
  EXPECT_DOUBLE_EQ(b->yMin, 100);
  EXPECT_DOUBLE_EQ(b->yMax, 105);
  TextWordRun* c = words[2];
  EXPECT_EQ(c->rotation, 2);
  EXPECT_DOUBLE_EQ(c->xMin, 395);
  EXPECT_DOUBLE_EQ(c->xMax, 400);
  EXPECT_DOUBLE_EQ(c->yMin, 400 - 3.5);
  TextWordRun* d = words[3];
  EXPECT_EQ(d->rotation, 3);
  EXPECT_DOUBLE_EQ(d->yMin, 395);
  EXPECT_DOUBLE_EQ(d->yMax, 400);
  EXPECT_DOUBLE_EQ(d->xMin, 500 - 9.5);
}

TEST(TextCollection, ZeroFontSizeGivesAOneUnitBoxAndNoDivision) {
  textkit::Settings settings;
  GlyphPage p;
  p.setFont(nullptr, 0);
  // Both runs are set at size 0. The second sits on another baseline and x, so it is collected
  // apart from the first.
  p.run(100, 700, 5, "ab");
  p.run(120, 690, 5, "cd");
  p.collector()->closeWord();
  std::vector<TextWordRun*> words = pooledWords(p.collector());
  ASSERT_FALSE(words.empty());
  // Without a size the text direction is unknown: the words take rotation
  // 3, one unit thick across the line.
  EXPECT_EQ(words[0]->rotation, 3);
  EXPECT_DOUBLE_EQ(words[0]->xMax - words[0]->xMin, 1);
  p.finish();
  EXPECT_FALSE(p.page()->texts.empty());
  // The model keeps size 0 rather than inventing a size.
  for (KVPdfText* t : p.page()->texts) EXPECT_EQ(t->fontSize, 0);
}

TEST(TextCollection, StrokeOnlyTextTakesTheStrokeColour) {
  textkit::Settings settings;
  GlyphPage p;
  // The fill is red. Render mode 1 strokes without filling, so b takes the stroke colour, which is
  // still black.
  p.setFillRgb(1, 0, 0);
  p.glyph(100, 700, 5, "a");
  p.state->setRenderMode(1);
  p.glyph(200, 700, 5, "b");
  p.collector()->closeWord();
  std::vector<TextWordRun*> words = pooledWords(p.collector());
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0]->colorR, 1);
  EXPECT_EQ(words[1]->colorR, 0);  // the stroke colour is black
}

}  // namespace
