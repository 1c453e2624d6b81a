// Text of real PDF pages through the document, the interpreter and the text
// device: the collection and layout cases driven by content streams, and the
// lines and styles of PDFs made by independent tools against MuPDF.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "InterpTestKit.h"
#include "model/HyperlinkSegments.h"
#include "text/PageModelBuilder.h"
#include "TestPdf.h"
#include "ResourceFolder.h"
#include "TextDevTestKit.h"

namespace {

const char* const kFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>"
    " /F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 3"
    " /Widths [556 600 600] /ToUnicode 5 0 R >> >> >>";

// Codes 1, 2 and 3 of font F3: the ligature "fi", alef and bet.
const char* const kToUnicode =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "3 beginbfchar <01> <00660069> <02> <05D0> <03> <05D1> endbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end";

// Renders a 612 x 792 page of the content into a text device.
class PdfPage {
 public:
  explicit PdfPage(const std::string& content) : settings("", 1), dev("unused.pptx", true, false, false) {
    std::string pdf = makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources ") + kFonts +
            " /Contents 4 0 R >>",
        interpkit::streamObject("", content),
        interpkit::streamObject("", kToUnicode),
    });
    PdfDocument* doc = interpkit::openBytes(pdf);
    EXPECT_TRUE(doc->isOk());
    errors = interpkit::renderPage(doc, &dev);
    delete doc;
  }

  KVPdfPage* page() { return dev.pageModel.pages.back(); }
  std::string lines() {
    std::string s;
    for (KVPdfText* t : page()->texts) s += (s.empty() ? "" : "|") + t->text;
    return s;
  }

  textkit::Settings settings;
  TextOutputDev dev;
  std::string errors;
};

// A page of one shown letter has a line: the cases below that need text
// stop here, under one name, when the interpreter shows none.
bool interpreterShowsText() {
  PdfPage p("BT /F1 12 Tf 100 700 Td (A) Tj ET");
  return !p.page()->texts.empty();
}

#define REQUIRE_TEXT_SHOWING() ASSERT_TRUE(interpreterShowsText()) << "a page of shown text has no lines"

// A content stream whose Length is no count (a reference to a missing
// object, none, a string) is read up to "endstream": its text comes out,
// as MuPDF shows it.
TEST(TextFromPdf, ContentWithAnUnusableLengthKeepsItsText) {
  for (const char* lengthEntry : {"/Length 9 0 R", "", "/Length ()"}) {
    SCOPED_TRACE(lengthEntry);
    textkit::Settings settings("", 1);
    TextOutputDev dev("unused.pptx", true, false, false);
    std::string pdf = makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources ") + kFonts +
            " /Contents 4 0 R >>",
        std::string("<< ") + lengthEntry + " >>\nstream\nBT /F1 24 Tf 72 720 Td (Potato) Tj ET\nendstream",
        interpkit::streamObject("", kToUnicode),
    });
    PdfDocument* doc = interpkit::openBytes(pdf);
    ASSERT_TRUE(doc->isOk());
    std::string errors = interpkit::renderPage(doc, &dev);
    delete doc;
    KVPdfPage* page = dev.pageModel.pages.back();
    std::string lines;
    for (KVPdfText* t : page->texts) lines += (lines.empty() ? "" : "|") + t->text;
    EXPECT_EQ(lines, "Potato") << errors;
  }
}

// A font descriptor in text-space units (Ascent 9.464, Descent -2.73) gives
// the slide's line the font's standard height, 1.3 em, as the RTF writer's;
// a descriptor in thousandths keeps its own.
TEST(TextFromPdf, DescriptorInTextSpaceUnitsKeepsTheLineTall) {
  struct Case {
    const char* metrics;
    double height;  // of a 20-point line
  } cases[] = {{"/Ascent 9.464 /Descent -2.73", 26}, {"/Ascent 800 /Descent -200", 20}};
  std::string widths;
  for (int i = 32; i <= 126; ++i) widths += " 500";
  for (const Case& c : cases) {
    textkit::Settings settings("", 1);
    TextOutputDev dev("unused.pptx", true, false, false);
    std::string pdf = makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F 5 0 R >> >> "
        "/Contents 4 0 R >>",
        interpkit::streamObject("", "BT /F 20 Tf 100 700 Td (Hello) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /WrongUnits /FirstChar 32 /LastChar 126 /Widths [" + widths +
            " ] /FontDescriptor 6 0 R >>",
        std::string("<< /Type /FontDescriptor /FontName /WrongUnits /Flags 32 ") + c.metrics + " >>",
    });
    PdfDocument* doc = interpkit::openBytes(pdf);
    ASSERT_TRUE(doc->isOk());
    interpkit::renderPage(doc, &dev);
    delete doc;
    KVPdfPage* page = dev.pageModel.pages.back();
    ASSERT_FALSE(page->texts.empty()) << c.metrics;
    EXPECT_NEAR(c.height, page->texts[0]->yMax - page->texts[0]->yMin, 0.01) << c.metrics;
  }
}

TEST(TextFromPdf, FontChangeInsideAWordJoinsTheWordsWithoutASpace) {
  REQUIRE_TEXT_SHOWING();
  PdfPage p("BT /F1 12 Tf 100 700 Td (ab) Tj /F2 12 Tf (cd) Tj ET");
  EXPECT_EQ(p.errors, "");
  ASSERT_EQ(p.page()->texts.size(), 1u);
  KVPdfText* line = p.page()->texts[0];
  EXPECT_EQ(line->text, "abcd");
  ASSERT_EQ(line->subTexts.size(), 2u);
  EXPECT_TRUE(line->subTexts[0].joinedToNext);
  EXPECT_EQ(line->subTexts[0].fontFamily, "Helvetica");
  EXPECT_EQ(line->subTexts[1].fontFamily, "Times New Roman");
  EXPECT_TRUE(line->subTexts[1].bold);
  EXPECT_EQ(line->fontFamily, "Helvetica");
  EXPECT_EQ(line->fontSize, 1200);
}

struct ContentGapCase {
  const char* content;
  const char* lines;
};

class PdfWordGapTest : public testing::TestWithParam<ContentGapCase> {};

TEST_P(PdfWordGapTest, GapsBetweenGlyphsMakeWords) {
  REQUIRE_TEXT_SHOWING();
  PdfPage p(GetParam().content);
  EXPECT_EQ(p.errors, "");
  EXPECT_EQ(p.lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Content, PdfWordGapTest,
    testing::Values(
        // A kerning of 150/1000 of 12 points is 0.15 of the size: a space;
        // 50/1000 is not.
        ContentGapCase{"BT /F1 12 Tf 100 700 Td [(ab) -150 (cd)] TJ ET", "ab cd"},
        ContentGapCase{"BT /F1 12 Tf 100 700 Td [(ab) -50 (cd)] TJ ET", "abcd"},
        // Spaces end words and the space glyph's advance shows.
        ContentGapCase{"BT /F1 12 Tf 100 700 Td (ab cd) Tj ET", "ab cd"},
        // Character spacing: 1 point stays inside the word; letter-spaced
        // text of 3 points is still one word.
        ContentGapCase{"BT /F1 12 Tf 1 Tc 100 700 Td (abc) Tj ET", "abc"},
        ContentGapCase{"BT /F1 12 Tf 3 Tc 100 700 Td (abc) Tj ET", "abc"},
        // Word spacing widens the spaces only.
        ContentGapCase{"BT /F1 12 Tf 5 Tw 100 700 Td (ab cd) Tj ET", "ab cd"},
        // Text drawn twice, shifted a little, for boldness: once.
        ContentGapCase{"BT /F1 12 Tf 100 700 Td (Bold) Tj ET BT /F1 12 Tf 100.3 700.2 Td (Bold) Tj ET", "Bold"}));

TEST(TextFromPdf, LigatureGlyphBecomesCharactersOfEqualWidth) {
  REQUIRE_TEXT_SHOWING();
  PdfPage p("BT /F3 10 Tf 100 700 Td <01> Tj /F1 10 Tf (sh) Tj ET");
  ASSERT_EQ(p.page()->texts.size(), 1u);
  EXPECT_EQ(p.page()->texts[0]->text, "fish");
  KVPdfText* line = p.page()->texts[0];
  EXPECT_NEAR(line->xMin, 100, 0.01);
}

// Text drawn in render mode 3 or 7 (neither filled nor stroked) is kept
// but hidden; seen and unseen words never share a line. Lines are listed
// with "*" before a hidden one.
TEST(TextFromPdf, InvisibleTextIsKeptAsHiddenLines) {
  REQUIRE_TEXT_SHOWING();
  struct Case {
    const char* content;
    const char* lines;
  } cases[] = {
      {"BT /F1 12 Tf 100 700 Td 3 Tr (under the scan) Tj ET", "*under the scan"},
      {"BT /F1 12 Tf 100 700 Td 7 Tr (clip only) Tj ET", "*clip only"},
      {"BT /F1 12 Tf 100 700 Td 1 Tr (outlined) Tj ET", "outlined"},
      {"BT /F1 12 Tf 100 700 Td (seen) Tj 3 Tr ( unseen) Tj ET", "seen|*unseen"},
      {"BT /F1 12 Tf 100 700 Td (ab) Tj 3 Tr (cd) Tj ET", "ab|*cd"},
      // The render mode belongs to the graphics state.
      {"q BT /F1 12 Tf 100 700 Td 3 Tr (gone) Tj ET Q BT /F1 12 Tf 100 600 Td (back) Tj ET", "*gone|back"},
  };
  for (const Case& c : cases) {
    PdfPage p(c.content);
    std::string got;
    for (KVPdfText* t : p.page()->texts) {
      got += std::string(got.empty() ? "" : "|") + (t->hidden ? "*" : "") + t->text;
      for (const KVPdfSubText& w : t->subTexts) EXPECT_EQ(w.hidden, t->hidden) << c.content;
    }
    EXPECT_EQ(got, c.lines) << c.content;
  }
}

struct RotationCase {
  const char* matrix;
  const char* text;
  int rotation;  // of the line in the model
};

class PdfRotationTest : public testing::TestWithParam<RotationCase> {};

TEST_P(PdfRotationTest, RotatedTextKeepsItsReadingOrder) {
  REQUIRE_TEXT_SHOWING();
  std::string content = std::string("BT /F1 12 Tf ") + GetParam().matrix + " Tm (Turned) Tj ET";
  PdfPage p(content);
  EXPECT_EQ(p.lines(), GetParam().text);
  ASSERT_EQ(p.page()->texts.size(), 1u);
  EXPECT_EQ(p.page()->texts[0]->rotation, GetParam().rotation);
}

INSTANTIATE_TEST_SUITE_P(Angles, PdfRotationTest,
                         testing::Values(RotationCase{"1 0 0 1 300 400", "Turned", 0},
                                         RotationCase{"0 1 -1 0 300 400", "Turned", 3},
                                         RotationCase{"-1 0 0 -1 300 400", "Turned", 2},
                                         RotationCase{"0 -1 1 0 300 400", "Turned", 1},
                                         // Mirrored top to bottom, as browsers write text under a
                                         // flipped page transform: still read left to right.
                                         RotationCase{"1 0 0 -1 300 400", "Turned", 0}));

// Text set at an angle (30 and -15 degrees, and a watermark at 45): its
// baseline climbs or falls along the line, which must not cut the words.
TEST(TextFromPdf, SlantedWordsStayWhole) {
  REQUIRE_TEXT_SHOWING();
  const char* const matrices[] = {"0.866 0.5 -0.5 0.866 100 300", "0.966 -0.259 0.259 0.966 100 500",
                                  "2.83 2.83 -2.83 2.83 150 150"};
  for (const char* m : matrices) {
    SCOPED_TRACE(m);
    PdfPage p(std::string("BT /F1 12 Tf ") + m + " Tm (Slanted words CONFIDENTIAL) Tj ET");
    std::string lines = p.lines();  // lines joined by "|"
    std::replace(lines.begin(), lines.end(), '|', ' ');
    std::istringstream in(lines);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"CONFIDENTIAL", "Slanted", "words"}));
  }
}

TEST(TextFromPdf, TextDrawnBackwardsReadsLeftToRight) {
  REQUIRE_TEXT_SHOWING();
  // A negative horizontal scaling draws each glyph to the left of the one
  // before.
  PdfPage p("BT /F1 12 Tf -100 Tz 300 700 Td (abc) Tj ET");
  EXPECT_EQ(p.lines(), "cba");
}

TEST(TextFromPdf, RightToLeftRunGetsEmbeddingMarks) {
  REQUIRE_TEXT_SHOWING();
  // Hebrew drawn in visual order (bet, then alef) after Latin text.
  PdfPage p("BT /F1 12 Tf 100 700 Td (ab ) Tj /F3 12 Tf <0302> Tj ET");
  ASSERT_EQ(p.page()->texts.size(), 1u);
  EXPECT_EQ(p.page()->texts[0]->wideText, U"ab \u202B\u05D0\u05D1\u202C");
}

TEST(TextFromPdf, FiftyThousandTinyCharactersAreKeptAndNoMore) {
  REQUIRE_TEXT_SHOWING();
  // 101 rows of 500 one-point glyphs.
  std::string row(500, 'x');
  std::string content = "BT /F1 1 Tf 7 TL 10 780 Td";
  for (int i = 0; i < 101; ++i) content += " (" + row + ") '";
  content += " ET";
  PdfPage p(content);
  size_t xs = 0;
  for (KVPdfText* t : p.page()->texts) {
    for (char c : t->text) xs += c == 'x';
  }
  EXPECT_EQ(xs, static_cast<size_t>(kMaxTinyChars));
}

// ---------------------------------------------------------------------------
// Against MuPDF.

std::string unhex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

struct OracleLine {
  int page;
  double box[4];
  std::string text;
  bool used = false;
};

struct OracleSpan {
  int page;
  int line;
  double x0, y1;  // left and bottom of its line
  double size;
  int rgb;
  std::string font;
  std::string text;
};

struct OracleCase {
  const char* name;
  // Whether the boxes across the lines (top and bottom) are compared. The
  // height of a line comes from its font's ascent and descent; MuPDF takes
  // them from the font program, the engine from the font descriptor or the
  // standard fonts' metrics. They agree for Chromium's embedded TrueType
  // subsets; for the others the baseline must lie inside MuPDF's box.
  bool compareHeights;
};

class OracleTest : public testing::TestWithParam<OracleCase> {};

// Every line of the page model is a line of MuPDF's structured text with the
// same text and a box within half a point; every word has the family, size,
// bold, italic and colour of the PyMuPDF span it lies in.
TEST_P(OracleTest, LinesAndStylesMatchMuPdf) {
  REQUIRE_TEXT_SHOWING();
  std::string base = std::string(TEST_DATA_DIR) + "/textdev/" + GetParam().name;
  std::vector<OracleLine> lines;
  {
    std::ifstream in(base + ".stext");
    std::string word, hex;
    OracleLine l;
    while (in >> word >> l.page >> l.box[0] >> l.box[1] >> l.box[2] >> l.box[3] >> hex) {
      l.text = unhex(hex);
      lines.push_back(l);
    }
  }
  std::vector<OracleSpan> spans;
  {
    std::ifstream in(base + ".spans");
    std::string word, color, fontHex, textHex;
    int bold, italic;
    OracleSpan s;
    while (in >> word >> s.page >> s.line >> s.x0 >> s.y1 >> s.size >> color >> bold >> italic >> fontHex >>
           textHex) {
      s.rgb = std::stoi(color, nullptr, 16);
      s.font = unhex(fontHex);
      s.text = unhex(textHex);
      spans.push_back(s);
    }
  }
  ASSERT_FALSE(lines.empty());
  ASSERT_FALSE(spans.empty());

  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  PdfDocument* doc = interpkit::openFile(base + ".pdf");
  ASSERT_TRUE(doc->isOk());
  for (int pg = 1; pg <= doc->pageCount(); ++pg) {
    testing::internal::CaptureStderr();
    doc->renderPage(&dev, pg, 72, 72, 0, false, true, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "page " << pg;
  }
  delete doc;

  // PyMuPDF's lines: their text and the words of their spans.
  struct Token {
    std::string text;
    size_t span;
  };
  struct SpanLine {
    int page;
    double x0, y1;
    std::string text;
    std::vector<Token> tokens;
    bool used = false;
  };
  std::vector<SpanLine> spanLines;
  for (size_t k = 0; k < spans.size(); ++k) {
    const OracleSpan& sp = spans[k];
    if (k == 0 || sp.page != spans[k - 1].page || sp.line != spans[k - 1].line) {
      spanLines.push_back(SpanLine());
      spanLines.back().page = sp.page;
      spanLines.back().x0 = sp.x0;
      spanLines.back().y1 = sp.y1;
    }
    SpanLine& sl = spanLines.back();
    sl.text += sp.text;
    std::istringstream words(sp.text);
    std::string w;
    while (words >> w) sl.tokens.push_back({w, k});
  }
  auto trimmed = [](std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    return t;
  };

  size_t matched = 0;
  for (size_t pi = 0; pi < dev.pageModel.pages.size(); ++pi) {
    int pageNum = static_cast<int>(pi) + 1;
    for (KVPdfText* t : dev.pageModel.pages[pi]->texts) {
      // The nearest unused MuPDF line with the same text (two columns may
      // hold the same line).
      OracleLine* found = nullptr;
      double best = 0;
      for (OracleLine& l : lines) {
        if (l.page != pageNum || l.used || l.text != t->text) continue;
        double d = std::fabs(l.box[0] - t->xMin) + std::fabs(0.5 * (l.box[1] + l.box[3]) - t->baseline);
        if (!found || d < best) {
          found = &l;
          best = d;
        }
      }
      if (!found) {
        ADD_FAILURE() << GetParam().name << " page " << pageNum << ": no MuPDF line \"" << t->text << "\"";
        continue;
      }
      found->used = true;
      ++matched;
      EXPECT_NEAR(t->xMin, found->box[0], 0.5) << t->text;
      EXPECT_NEAR(t->xMax, found->box[2], 0.5) << t->text;
      if (GetParam().compareHeights) {
        EXPECT_NEAR(t->yMin, found->box[1], 0.5) << t->text;
        EXPECT_NEAR(t->yMax, found->box[3], 0.5) << t->text;
      } else {
        // The baseline lies inside MuPDF's box.
        EXPECT_GT(t->baseline, found->box[1]) << t->text;
        EXPECT_LT(t->baseline, found->box[3]) << t->text;
      }

      SpanLine* spanLine = nullptr;
      for (SpanLine& sl : spanLines) {
        if (sl.page != pageNum || sl.used || trimmed(sl.text) != t->text) continue;
        double d = std::fabs(sl.x0 - t->xMin) + std::fabs(sl.y1 - t->yMax);
        if (!spanLine || d < best) {
          spanLine = &sl;
          best = d;
        }
      }
      if (!spanLine) {
        ADD_FAILURE() << GetParam().name << ": no PyMuPDF line \"" << t->text << "\"";
        continue;
      }
      spanLine->used = true;
      size_t tokenAt = 0;
      for (const KVPdfSubText& w : t->subTexts) {
        // The next span word that holds this word (words joined by a font
        // change share one span word).
        size_t k = tokenAt;
        while (k < spanLine->tokens.size() && spanLine->tokens[k].text.find(w.text) == std::string::npos) ++k;
        if (k == spanLine->tokens.size()) {
          ADD_FAILURE() << GetParam().name << ": no span holds \"" << w.text << "\"";
          continue;
        }
        tokenAt = w.joinedToNext ? k : k + 1;
        const OracleSpan& s = spans[spanLine->tokens[k].span];
        TextFontStyle style = textFontStyleForName(s.font.c_str());
        EXPECT_EQ(w.fontFamily, style.family) << w.text << " in " << s.font;
        EXPECT_EQ(w.bold, style.bold) << w.text << " in " << s.font;
        EXPECT_EQ(w.italic, style.italic) << w.text << " in " << s.font;
        EXPECT_NEAR(w.fontSize, s.size, 0.01) << w.text;
        int packed = (s.rgb & 0xFF) << 16 | (s.rgb & 0xFF00) | (s.rgb >> 16 & 0xFF);
        EXPECT_EQ(w.color, packed) << w.text;
      }
      // The line's own style is its first word's.
      if (!t->subTexts.empty()) {
        EXPECT_EQ(t->fontFamily, t->subTexts[0].fontFamily);
        EXPECT_EQ(t->fontSize, fontSizeInHundredths(t->subTexts[0].fontSize));
        EXPECT_EQ(t->color, t->subTexts[0].color);
      }
    }
  }
  EXPECT_EQ(matched, lines.size()) << "MuPDF lines without a page-model line";
}

INSTANTIATE_TEST_SUITE_P(Files, OracleTest,
                         testing::Values(OracleCase{"rl-onecol", false}, OracleCase{"rl-twocol", false},
                                         OracleCase{"cairo-text", false}, OracleCase{"cjk", false},
                                         OracleCase{"chromium", true}),
                         [](const testing::TestParamInfo<OracleCase>& info) {
                           std::string n = info.param.name;
                           for (char& c : n) {
                             if (c == '-') c = '_';
                           }
                           return n;
                         });

}  // namespace

namespace {

// The link fixtures' lines with their pieces after the page analysis cuts
// them: "[...]" linked.
std::string piecesOf(const KVPdfText* t) {
  if (!t->hasLink) return t->text;
  std::string s;
  for (const TextLinkSegment& p : t->linkSegments) {
    std::string text = wideToUtf8(p.text);
    s += p.isLink ? "[" + text + "]" : text;
  }
  return s;
}

class LinkPiecesTest : public testing::TestWithParam<const char*> {};

TEST_P(LinkPiecesTest, LinesUnderUriLinksAreCutIntoPiecesThatJoinToTheirText) {
  REQUIRE_TEXT_SHOWING();
  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  PdfDocument* doc = interpkit::openFile(std::string(TEST_DATA_DIR) + "/textdev/" + GetParam() + ".pdf");
  ASSERT_TRUE(doc->isOk());
  doc->renderPage(&dev, 1, 72, 72, 0, false, true, true);
  delete doc;
  attachPageHyperlinks(&dev.pageModel, 0);
  KVPdfPage* page = dev.pageModel.pages[0];
  std::vector<std::string> got;
  for (KVPdfText* t : page->texts) {
    if (!t->linkSegments.empty()) {
      std::u32string joined;
      for (const TextLinkSegment& p : t->linkSegments) joined += p.text;
      EXPECT_EQ(joined, t->wideText);
    }
    got.push_back(piecesOf(t));
  }
  if (std::string(GetParam()) == "links-rotated") {
    // Upright link boxes do not cut vertical lines.
    EXPECT_EQ(got.size(), 6u);
    return;
  }
  // The cuts fall at the words that the link rectangles of the fixture
  // script cover; they are the same whatever box and origin the page has.
  std::vector<std::string> expected = {
      "[Head link] at the start of this line", "A link in [the middle of] this line",
      "This line ends with [a link]",          "[Whole line linked]",
      "Two [links] in one [line] here",        "Go to the second page",
  };
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Pages, LinkPiecesTest,
                         testing::Values("links-plain", "links-cropped", "links-offset", "links-rotated"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           return n.substr(n.find('-') + 1);
                         });


// Vertical writing (a CID font with a -V CMap): each column is one line,
// the columns in reading order from right to left, each line's box centred
// on its column where an independent reader puts it (MuPDF: x 243-257 and
// 213-227 for the 14-point columns at 250 and 220).
TEST(TextFromPdf, VerticalColumnsAreLinesFromRightToLeft) {
  REQUIRE_TEXT_SHOWING();
  // The predefined CMaps come from the text-encoding bundle.
  std::string bundle = applicationDataFolder() + "/textencode.bundle/";
  textkit::Settings settings("include " + bundle + "charset.config\n", 1);
  settings->bundlePath.clear()->appendCString(bundle.c_str());
  TextOutputDev dev("unused.pptx", true, false, false);
  PdfDocument* doc = interpkit::openFile(std::string(TEST_DATA_DIR) + "/fonts/pdf/cjk-v.pdf");
  ASSERT_TRUE(doc->isOk());
  doc->renderPage(&dev, 1, 72, 72, 0, false, true, true);
  delete doc;
  const std::vector<KVPdfText*>& texts = dev.pageModel.pages[0]->texts;
  ASSERT_EQ(texts.size(), 2u);
  // 縦書きのテキスト。 and 「かな」とABC
  EXPECT_EQ(texts[0]->text, "\xe7\xb8\xa6\xe6\x9b\xb8\xe3\x81\x8d\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9"
                            "\xe3\x83\x88\xe3\x80\x82");
  EXPECT_EQ(texts[1]->text, "\xe3\x80\x8c\xe3\x81\x8b\xe3\x81\xaa\xe3\x80\x8d\xe3\x81\xa8" "ABC");
  const double left[] = {243, 213};
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(texts[k]->xMin, left[k], 0.5) << k;
    EXPECT_NEAR(texts[k]->xMax, left[k] + 14, 0.5) << k;
    EXPECT_NEAR(texts[k]->yMin, 20, 2) << k;
    EXPECT_GT(texts[k]->yMax - texts[k]->yMin, 100) << k;
  }
}

}  // namespace

namespace {

// Renders a one-page document whose font /T3 is the given font dictionary
// (object 5; the further objects are numbered from 6) and gives the page's
// only line, or null when there is not exactly one.
KVPdfText* onlyLineInType3(TextOutputDev& dev, const std::string& content, const std::string& font,
                           const std::vector<std::string>& more) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 5 0 R >> >>"
      " /Contents 4 0 R >>",
      interpkit::streamObject("", content),
      font,
  };
  objects.insert(objects.end(), more.begin(), more.end());
  PdfDocument* doc = interpkit::openBytes(makePdf(objects));
  EXPECT_TRUE(doc->isOk());
  EXPECT_EQ(interpkit::renderPage(doc, &dev), "");
  delete doc;
  if (dev.pageModel.pages.empty() || dev.pageModel.pages[0]->texts.size() != 1) return nullptr;
  return dev.pageModel.pages[0]->texts[0];
}

// A Type 3 font whose glyphs are drawn in a 1000-unit grid: its size is
// scaled by the width of its "m" against 0.6 of the size.
TEST(TextFromPdf, Type3TextTakesItsSizeFromTheWidthOfItsM) {
  REQUIRE_TEXT_SHOWING();
  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  std::string glyph = "300 0 0 0 300 700 d1 0 0 300 700 re f";
  KVPdfText* line = onlyLineInType3(
      dev, "BT /T3 12 Tf 100 700 Td (mam) Tj ET",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 300 700] /FontMatrix [0.001 0 0 0.001 0 0]"
      " /CharProcs << /m 6 0 R /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a 109 /m] >>"
      " /FirstChar 97 /LastChar 109 /Widths [300 0 0 0 0 0 0 0 0 0 0 0 300] /Resources << >> >>",
      {interpkit::streamObject("", glyph)});
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text, "mam");
  // The m is 0.3 wide: half of 0.6, so the 12-point text counts as 6.
  ASSERT_EQ(line->subTexts.size(), 1u);
  EXPECT_DOUBLE_EQ(line->subTexts[0].fontSize, 6);
  EXPECT_NEAR(line->xMax - line->xMin, 3 * 3.6, 1e-9);
}

// A browser's Type 3 fonts: glyphs named by number, a blank full-em glyph at
// code 0, a narrow space at code 1 and one real glyph at code 2, known by
// their ToUnicode entries. The real glyph measures the size: an ideograph
// fills its em, a Latin letter half of it; both come out at the size the
// text is set in.
TEST(TextFromPdf, Type3TextWithoutLetterNamesMeasuresItsCharacters) {
  REQUIRE_TEXT_SHOWING();
  struct Case {
    const char* unicode;  // hex UTF-16 of code 2
    int width;            // of code 2, in 1000ths of the em
    const char* text;
  } cases[] = {
      {"4F1A", 1000, "\xe4\xbc\x9a"},  // 会
      {"0078", 500, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    textkit::Settings settings("", 1);
    TextOutputDev dev("unused.pptx", true, false, false);
    std::string toUnicode = std::string("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                        "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                        "2 beginbfchar <01> <0020> <02> <") + c.unicode + "> endbfchar\n"
                                        "endcmap CMapName currentdict /CMap defineresource pop end end";
    KVPdfText* line = onlyLineInType3(
        dev, "BT /T3 20 Tf 1 0 0 -1 100 700 Tm <02> Tj ET",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 -0.001 0 0]"
        " /CharProcs << /g0 6 0 R /g1 6 0 R /g2 6 0 R >> /Encoding << /Type /Encoding /Differences [0 /g0 /g1 /g2] >>"
        " /FirstChar 0 /LastChar 2 /Widths [1000 250 " + std::to_string(c.width) + "] /ToUnicode 7 0 R >>",
        {interpkit::streamObject("", "1000 0 0 -900 500 0 d1 0 -900 500 900 re f"),
         interpkit::streamObject("", toUnicode)});
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, c.text);
    ASSERT_EQ(line->subTexts.size(), 1u);
    EXPECT_DOUBLE_EQ(line->subTexts[0].fontSize, 20);
  }
}

}  // namespace
