// Laid-out lines into the page model: style, colour, size, order, text, and
// the page's text output.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "text/PageModelBuilder.h"
#include "TextDevTestKit.h"

using textkit::GlyphPage;

namespace {

// One case for the name-to-style lookup: the font name (null allowed) and the family, bold and
// italic flags expected back.
struct StyleCase {
  const char* name;  // null: no name
  const char* family;
  bool bold;
  bool italic;
};

class FontStyleTest : public testing::TestWithParam<StyleCase> {};

TEST_P(FontStyleTest, FamilyBoldAndItalicFromTheName) {
  TextFontStyle s = textFontStyleForName(GetParam().name);
  EXPECT_EQ(s.family, GetParam().family);
  EXPECT_EQ(s.bold, GetParam().bold);
  EXPECT_EQ(s.italic, GetParam().italic);
}

// Going by these expectations, a subset prefix before "+" is dropped, "-" or "," can separate the
// style part, "Oblique" does not count as italic, and an unknown or null name, "Georgia", or a
// name that merely runs two families together ("ArialTimes") falls back to "Times New Roman".
INSTANTIATE_TEST_SUITE_P(
    Names, FontStyleTest,
    testing::Values(StyleCase{"ABCDEF+Arial-BoldItalicMT", "Arial", true, true},
                    StyleCase{"Helvetica-Oblique", "Helvetica", false, false},
                    StyleCase{"TimesNewRomanPSMT", "Times New Roman", false, false},
                    StyleCase{"Georgia", "Times New Roman", false, false},
                    StyleCase{nullptr, "Times New Roman", false, false},
                    StyleCase{"ArialTimes", "Times New Roman", false, false},
                    StyleCase{"COURIER-BOLD", "Courier", true, false},
                    StyleCase{"Verdana,Italic", "Verdana", false, true}, StyleCase{"SimSun", "SimSun", false, false},
                    StyleCase{"Wingdings-Regular", "Wingdings", false, false},
                    StyleCase{"Calibri-Bold", "Calibri", true, false}, StyleCase{"Symbol", "Symbol", false, false},
                    StyleCase{"Tahoma", "Tahoma", false, false}, StyleCase{"Impact", "Impact", false, false}));

// The line's family, bold, italic, size and colour all follow its first word, red Arial, while the
// second word keeps its own Courier style and blue colour in its sub-text.
TEST(PageModelBuilder, LineTakesStyleColourAndSizeFromItsFirstWord) {
  textkit::Settings settings;
  GlyphPage p;
  p.setFont("ABCDEF+Arial-BoldItalicMT", 12.7);
  p.setFillRgb(1, 0, 0);
  p.run(100, 700, 6, "red");
  p.setFont("Courier", 10);
  p.setFillRgb(0, 0, 1);
  p.run(120, 700, 6, "blue");
  p.finish();
  ASSERT_EQ(p.page()->texts.size(), 1u);
  KVPdfText* line = p.page()->texts[0];
  EXPECT_EQ(line->text, "red blue");
  EXPECT_EQ(line->fontFamily, "Arial");
  EXPECT_TRUE(line->bold);
  EXPECT_TRUE(line->italic);
  EXPECT_EQ(line->fontSize, 1270);  // hundredths, rounded: 12.7 points
  // Red packs to 0x0000FF: the red component sits in the low byte, so the second word's blue is
  // 0xFF0000.
  EXPECT_EQ(line->color, 0x0000FF);
  ASSERT_EQ(line->subTexts.size(), 2u);
  const KVPdfSubText& blue = line->subTexts[1];
  EXPECT_EQ(blue.text, "blue");
  EXPECT_EQ(blue.wideText, U"blue");
  EXPECT_EQ(blue.fontFamily, "Courier");
  EXPECT_FALSE(blue.bold);
  EXPECT_DOUBLE_EQ(blue.fontSize, 10);
  EXPECT_EQ(blue.color, 0xFF0000);
  EXPECT_EQ(blue.linkIndex, -1);
  EXPECT_DOUBLE_EQ(blue.xMin, 120);
  // The four characters at 6 points each reach 120 + 24 = 144.
  EXPECT_DOUBLE_EQ(blue.xMax, 144);

  // Both families are in the document's set; only the line's colour is.
  KVPdf& model = p.dev.pageModel;
  EXPECT_EQ(model.fontNames, (std::set<std::string>{"Arial", "Courier"}));
  // The set holds 0 alongside the line's red; the second word's blue 0xFF0000 is not added.
  EXPECT_EQ(model.colors, (std::set<int>{0, 0x0000FF}));
}

TEST(PageModelBuilder, ColourComponentsAreRounded) {
  EXPECT_EQ(packTextColor(1, 0, 0), 0x0000FF);
  // Each component is scaled by 255 and rounded: 0.5 * 255 = 127.5 becomes 128, that is 0x80.
  EXPECT_EQ(packTextColor(0.5, 0.5, 0.5), 0x808080);
  // 0.999 * 255 = 254.745 rounds up to 255, so blue fills the high byte as 0xFF.
  EXPECT_EQ(packTextColor(0, 1, 0.999), 0xFFFF00);
  // 0.4 and 0.2 as 16.16 fixed point, as the interpreter holds them: 102
  // and 51, not one less.
  EXPECT_EQ(packTextColor(26214 / 65536.0, 13107 / 65536.0, 0), 0x003366);
  // NaN gives 0, 1.5 is held at 255 and -0.2 at 0, so only green remains: 0x00FF00.
  EXPECT_EQ(packTextColor(NAN, 1.5, -0.2), 0x00FF00);
}

TEST(PageModelBuilder, LineBoxAndBaselineComeFromTheLine) {
  textkit::Settings settings;
  GlyphPage p;
  p.run(100, 700, 5, "abc");
  p.finish();
  ASSERT_EQ(p.page()->texts.size(), 1u);
  KVPdfText* line = p.page()->texts[0];
  EXPECT_DOUBLE_EQ(line->xMin, 100);
  EXPECT_DOUBLE_EQ(line->xMax, 115);
  // The baseline at 700 from the page's bottom is 792 - 700 = 92 from its top; the box reaches 9.5
  // above and 3.5 below it.
  EXPECT_DOUBLE_EQ(line->yMin, 92 - 9.5);
  EXPECT_DOUBLE_EQ(line->yMax, 92 + 3.5);
  EXPECT_DOUBLE_EQ(line->baseline, 92);
  EXPECT_DOUBLE_EQ(p.page()->width, 612);
  EXPECT_DOUBLE_EQ(p.page()->height, 792);
}

TEST(PageModelBuilder, OneCjkCharacterLineStays) {
  textkit::Settings settings;
  GlyphPage p;
  p.glyph(100, 700, 10, "\xE4\xB8\xAD");
  p.finish();
  ASSERT_EQ(p.page()->texts.size(), 1u);
  EXPECT_EQ(p.page()->texts[0]->text, "\xE4\xB8\xAD");
  EXPECT_EQ(p.page()->texts[0]->wideText, U"\u4E2D");
}

TEST(PageModelBuilder, AnInvalidCodeNeverTruncatesALine) {
  textkit::Settings settings;
  GlyphPage p;
  p.glyph(100, 700, 5, "a");
  unsigned bad[1] = {0xD800};  // a lone surrogate from a broken ToUnicode map
  p.dev.drawGlyph(p.state, 105, 700, 5, 0, 0, 0, 1, 1, bad, 1);
  p.glyph(110, 700, 5, "b");
  p.finish();
  ASSERT_EQ(p.page()->texts.size(), 1u);
  // The bad code turns into U+FFFD, and "b", drawn after it, still ends the line.
  EXPECT_EQ(p.page()->texts[0]->wideText, U"a\uFFFDb");
  EXPECT_EQ(p.page()->texts[0]->text, "a\xEF\xBF\xBD" "b");
}

TEST(PageModelBuilder, PageWithoutGlyphsHasItsSizeAndNoLines) {
  textkit::Settings settings;
  GlyphPage p(300, 400);
  p.finish();
  EXPECT_TRUE(p.page()->texts.empty());
  EXPECT_DOUBLE_EQ(p.page()->width, 300);
  EXPECT_DOUBLE_EQ(p.page()->height, 400);
}

// With an encoding name that has no map, nothing goes into the page model, not even its size, and
// there is no text output; stderr is captured so the message stays out of the test log.
TEST(PageModelBuilder, WithoutAnEncodingMapNothingIsBuilt) {
  textkit::Settings settings;
  settings->setTextEncoding("NoSuchEncoding");
  GlyphPage p(300, 400);
  p.run(100, 300, 5, "abc");
  testing::internal::CaptureStderr();
  p.finish();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(p.page()->texts.empty());
  EXPECT_DOUBLE_EQ(p.page()->width, 0);
  EXPECT_TRUE(p.output.empty());
}

// A 10 x 10 span with its top-left corner at the given point; the other fields are zero.
TextLineSpan span(double xMin, double yMin) {
  TextLineSpan s = {};
  s.xMin = xMin;
  s.xMax = xMin + 10;
  s.yMin = yMin;
  s.yMax = yMin + 10;
  return s;
}

TEST(PageModelBuilder, SpansOfOneRowWithinAHundredthOfAPointGoLeftToRight) {
  // Tops 0.004 apart count as one row, so the span further left comes first; tops 0.02 apart are
  // separate rows, so the upper span stays first.
  std::vector<TextLineSpan> a = {span(200, 100.0), span(100, 100.004)};
  sortSpansByPosition(&a, 0);
  EXPECT_DOUBLE_EQ(a[0].xMin, 100);
  std::vector<TextLineSpan> b = {span(200, 100.0), span(100, 100.02)};
  sortSpansByPosition(&b, 0);
  EXPECT_DOUBLE_EQ(b[0].xMin, 200);
}

TEST(PageModelBuilder, SpanOrderHoldsForTopsThatChainInTinySteps) {
  // Tops a few thousandths apart in every order: a comparison with a
  // tolerance is no strict weak order, the grouping of rows is.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> top(100, 100.05), left(0, 500);
  std::vector<TextLineSpan> spans;
  // 2000 spans whose tops fall within 0.05 of each other, so most neighbours are less than 0.01
  // apart and chain into long runs.
  for (int i = 0; i < 2000; ++i) spans.push_back(span(left(rng), top(rng)));
  sortSpansByPosition(&spans, 0);
  ASSERT_EQ(spans.size(), 2000u);
  // Rows: a new row starts wherever a top rises by 0.01 or more; inside a
  // row the spans go left to right.
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].yMin - spans[i - 1].yMin < 0.01) {
      EXPECT_LE(spans[i - 1].xMin, spans[i].xMin) << i;
    }
  }
  // The other three rotations are only run on the same spans; no result is checked after them.
  for (int rot = 1; rot < 4; ++rot) sortSpansByPosition(&spans, rot);
}

TEST(PageModelBuilder, PhysicalLayoutTextPadsColumnsAndSpacesLines) {
  textkit::Settings settings;
  GlyphPage p;
  p.setFont(nullptr, 12);
  p.run(100, 700, 5, "abcdefg");
  p.run(300, 700, 5, "xyz");  // a block of its own at column 10
  p.run(100, 676, 5, "two");  // 24 points lower: two line ends
  p.run(100, 576, 5, "far");  // 100 points lower: five
  p.finish();
  // Column padding puts "xyz" at the tenth character, blank lines stand for the vertical gaps, and
  // a form feed ends the page.
  EXPECT_EQ(p.output, "abcdefg   xyz\n\ntwo\n\n\n\n\nfar\n\f");
}

TEST(PageModelBuilder, EndOfLineAndPageBreakFollowTheSettings) {
  textkit::Settings settings("textEOL dos\ntextPageBreaks no\n");
  GlyphPage p;
  p.run(100, 700, 5, "ab");
  p.run(100, 688, 5, "cd");
  p.finish();
  // The dos setting ends every line with "\r\n", and with page breaks off no form feed follows the
  // last line.
  EXPECT_EQ(p.output, "ab\r\ncd\r\n");
}

TEST(PageModelBuilder, RawOrderWritesWordsAsDrawnAndBuildsNoLines) {
  textkit::Settings settings;
  // The third constructor argument set to true asks for words in the order they were drawn.
  GlyphPage p(612, 792, true);
  p.run(100, 700, 5, "two");
  p.run(50, 700, 5, "one");
  p.run(125, 700, 5, "three");
  p.run(100, 600, 5, "next");
  p.finish();
  // A word to the left on the same baseline follows without a space.
  EXPECT_EQ(p.output, "twoone three\nnext\n\f");
  // Raw order writes only the text output; no lines go into the page model.
  EXPECT_TRUE(p.page()->texts.empty());
}

TEST(PageModelBuilder, ReadingOrderJoinsHyphenatedLines) {
  textkit::Settings settings;
  GlyphPage p(612, 792, false, false);
  p.run(100, 700, 5, "con-");
  p.run(100, 688, 5, "tinued");
  p.run(100, 676, 5, "text");
  p.finish();
  // The hyphen at the end of "con-" is dropped and the two parts are joined into one word, while
  // "text" follows after a space.
  EXPECT_EQ(p.output, "continued text\n\n\f");
  EXPECT_TRUE(p.page()->texts.empty());
}

}  // namespace
