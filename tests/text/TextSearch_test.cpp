// Search, region text, character ranges and word arrays of the text
// device's last page: pages fed glyph by glyph, and real pages compared
// with PyMuPDF's search_for and get_text(clip).
#include <cstdio>
#include <memory>
#include <sstream>

#include "TestFiles.h"
#include "TextDevTestKit.h"
#include "document/PdfDocument.h"
#include "MissingTool.h"

using textkit::GlyphPage;
using textkit::Settings;

namespace {

std::u32string u(const std::string& s) { return utf8ToWide(s); }

struct Box {
  double x0, y0, x1, y1;
};

bool find(TextPageCollector* c, const std::string& s, Box* b, bool startAtTop, bool startAtLast,
          bool caseSensitive = false, bool backward = false) {
  std::u32string w = u(s);
  std::vector<uint32_t> v(w.begin(), w.end());
  return c->searchText(v.data(), static_cast<int>(v.size()), startAtTop, true, startAtLast, false, caseSensitive,
                       backward, &b->x0, &b->y0, &b->x1, &b->y1);
}

std::string region(TextPageCollector* c, double x0, double y0, double x1, double y1) {
  std::unique_ptr<ByteString> s(c->getRegionText(x0, y0, x1, y1));
  return std::string(s->cString(), static_cast<size_t>(s->length()));
}

// Two lines of 10-point text at 5-point advances: "Find the word" at
// baseline 700 and "then WORD and word" 20 points below.
void twoLines(GlyphPage& p) {
  p.run(100, 700, 5, "Find the word");
  p.run(100, 680, 5, "then WORD and word");
  p.finish();
}

}  // namespace

TEST(TextSearch, CaseInsensitiveFromTheLastMatchAndFalseAfterTheLastOne) {
  Settings settings;
  GlyphPage p;
  twoLines(p);
  TextPageCollector* c = p.collector();
  Box b = {0, 0, 0, 0};
  std::vector<double> xs, ys;
  ASSERT_TRUE(find(c, "word", &b, true, false));
  xs.push_back(b.x0);
  ys.push_back(b.y0);
  while (find(c, "word", &b, false, true)) {
    xs.push_back(b.x0);
    ys.push_back(b.y0);
    ASSERT_LT(xs.size(), 10u);
  }
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_DOUBLE_EQ(xs[0], 145);
  EXPECT_DOUBLE_EQ(xs[1], 125);  // "WORD" on the second line
  EXPECT_DOUBLE_EQ(xs[2], 170);
  EXPECT_LT(ys[0], ys[1]);
  // The match's box runs from its first edge to the end edge of its last.
  ASSERT_TRUE(find(c, "the word", &b, true, false));
  EXPECT_DOUBLE_EQ(b.x0, 125);
  EXPECT_DOUBLE_EQ(b.x1, 165);
  // Case-sensitive: "WORD" only; backward from the bottom: the last match.
  ASSERT_TRUE(find(c, "WORD", &b, true, false, true));
  EXPECT_DOUBLE_EQ(b.x0, 125);
  EXPECT_FALSE(find(c, "WORD", &b, false, true, true));
  ASSERT_TRUE(find(c, "word", &b, true, false, false, true));
  EXPECT_DOUBLE_EQ(b.x0, 170);
  // Nothing found leaves the values alone; an empty string finds nothing.
  Box keep = {1, 2, 3, 4};
  EXPECT_FALSE(find(c, "absent", &keep, true, false));
  EXPECT_FALSE(find(c, "", &keep, true, false));
  EXPECT_EQ(keep.x0, 1);
  EXPECT_EQ(keep.y1, 4);
}

TEST(TextSearch, RawOrderFindsNothing) {
  Settings settings;
  GlyphPage p(612, 792, true);
  p.run(100, 700, 10, "word");
  p.finish();
  Box b;
  EXPECT_FALSE(find(p.collector(), "word", &b, true, false));
  EXPECT_EQ(region(p.collector(), 0, 0, 612, 792), "");
  double x0, y0, x1, y1;
  EXPECT_FALSE(p.collector()->charRangeBox(0, 2, &x0, &y0, &x1, &y1));
  std::unique_ptr<TextWordArray> words(p.collector()->makeWordArray(false));
  ASSERT_EQ(words->length(), 1);
  EXPECT_EQ(textkit::wordText(words->get(0)), "word");
  EXPECT_EQ(words->get(1), nullptr);
  EXPECT_EQ(words->get(-1), nullptr);
}

struct RegionCase {
  const char* name;
  double x0, y0, x1, y1;
  const char* text;
};

class RegionText : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionText, SelectsCharactersWhoseMiddlesLieInside) {
  Settings settings;
  GlyphPage p;
  twoLines(p);
  const RegionCase& rc = GetParam();
  EXPECT_EQ(region(p.collector(), rc.x0, rc.y0, rc.x1, rc.y1), rc.text);
}

// Device y grows downward: the first line's box is about 82..102, the
// second's 102..122 (baselines 92 and 112 on the 792-point page).
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionText,
    ::testing::Values(RegionCase{"LeftHalfOfALine", 95, 80, 142, 100, "Find the"},
                      RegionCase{"MiddlesDecide", 103, 80, 118, 100, "ind"},
                      RegionCase{"TwoLinesTwentyPointsApart", 95, 80, 300, 125,
                                 "Find the word\nthen WORD and word\n"},
                      RegionCase{"LineCentreOutside", 95, 95, 300, 100, ""},
                      RegionCase{"Nothing", 400, 400, 500, 500, ""}),
    [](const ::testing::TestParamInfo<RegionCase>& i) { return std::string(i.param.name); });

struct RangeCase {
  const char* name;
  int pos, count;
  bool found;
  double x0, x1;
};

class CharRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CharRange, BoxRunsFromTheFirstEdgeToTheLastEndEdge) {
  Settings settings;
  GlyphPage p;
  // "abcdef" one byte a character; "gh" two bytes a character.
  p.run(100, 700, 10, "abcdef");
  p.glyph(200, 700, 10, "g", 0, 2);
  p.glyph(210, 700, 10, "h", 0, 2);
  p.finish();
  const RangeCase& rc = GetParam();
  double x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  EXPECT_EQ(p.collector()->charRangeBox(rc.pos, rc.count, &x0, &y0, &x1, &y1), rc.found);
  if (rc.found) {
    EXPECT_DOUBLE_EQ(x0, rc.x0);
    EXPECT_DOUBLE_EQ(x1, rc.x1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharRange,
    ::testing::Values(RangeCase{"InsideOneWord", 1, 3, true, 110, 140},
                      RangeCase{"WholeWord", 0, 6, true, 100, 160},
                      RangeCase{"AcrossWords", 4, 3, true, 140, 210},
                      // Positions 6..9 are two characters of two bytes: the
                      // indices stay inside the word.
                      RangeCase{"MultiByteCodesClamped", 8, 2, true, 210, 220},
                      RangeCase{"EmptyRange", 2, 0, false, 0, 0},
                      RangeCase{"BeyondTheText", 50, 3, false, 0, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });

TEST(TextWordArray, ReadingAndPhysicalOrder) {
  Settings settings;
  // Two columns: the left one's second line lies below the right one's
  // first line, so reading order and top-to-bottom order differ.
  GlyphPage p(612, 792, false, false);
  p.run(72, 700, 10, "left1");
  p.run(72, 686, 10, "left2");
  p.run(72, 672, 10, "left3");
  p.run(400, 705, 10, "right1");
  p.run(400, 691, 10, "right2");
  p.finish();
  std::unique_ptr<TextWordArray> reading(p.collector()->makeWordArray(false));
  std::unique_ptr<TextWordArray> physical(p.collector()->makeWordArray(true));
  auto join = [](TextWordArray* a) {
    std::string s;
    for (int i = 0; i < a->length(); ++i) s += (i ? " " : "") + textkit::wordText(a->get(i));
    return s;
  };
  EXPECT_EQ(join(reading.get()), "left1 left2 left3 right1 right2");
  EXPECT_EQ(join(physical.get()), "right1 left1 right2 left2 left3");
  std::unique_ptr<TextWordArray> viaDevice(p.dev.makeWordArray());
  EXPECT_EQ(join(viaDevice.get()), join(reading.get()));
}

// Real pages: every search_for box of PyMuPDF and the text of clip
// rectangles, made by tests/scripts/text_search_oracle.py.
namespace {

struct SearchOracleCase {
  const char* file;
};

std::string runOracle(const std::string& args) {
  std::string cmd = "/usr/bin/python3 " TEST_SCRIPTS_DIR "/text_search_oracle.py " + args;
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

std::string folded(const std::string& s) {
  std::istringstream in(s);
  std::string w, out;
  while (in >> w) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

class TextOracle : public ::testing::TestWithParam<SearchOracleCase> {};

TEST_P(TextOracle, SearchBoxesAndRegionTextEqualPyMuPDF) {
  Settings settings;
  std::string path = std::string(TEST_DATA_DIR) + "/textdev/" + GetParam().file;
  std::string lines = runOracle(path);
  if (lines.find("skip") == 0 || lines.empty()) SKIP_OR_FAIL_FOR_MISSING("PyMuPDF missing");
  std::unique_ptr<PdfDocument> doc(new PdfDocument(new ByteString(path.c_str()), nullptr, nullptr));
  ASSERT_TRUE(doc->isOk());
  TextOutputDev dev(nullptr, true, false, false);
  doc->renderPage(&dev, 1, 72, 72, 0, false, true, false);
  TextPageCollector* c = dev.pageCollector();
  std::istringstream in(lines);
  std::string kind;
  int searches = 0, regions = 0;
  while (in >> kind) {
    if (kind == "search") {
      std::string word;
      int count;
      in >> word >> count;
      std::vector<Box> want(static_cast<size_t>(count));
      for (Box& b : want) in >> b.x0 >> b.y0 >> b.x1 >> b.y1;
      std::vector<Box> got;
      Box b = {0, 0, 0, 0};
      bool top = true;
      while (got.size() < 100 && find(c, word, &b, top, !top)) {
        got.push_back(b);
        top = false;
      }
      ASSERT_EQ(got.size(), want.size()) << word;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x0, want[i].x0, 1.0) << word << " " << i;
        EXPECT_NEAR(got[i].x1, want[i].x1, 1.0) << word << " " << i;
        // PyMuPDF's boxes span the font's ascent and descent; the device's
        // line boxes are the lines' own: the vertical middles agree.
        EXPECT_NEAR((got[i].y0 + got[i].y1) / 2, (want[i].y0 + want[i].y1) / 2, 2.0) << word << " " << i;
      }
      ++searches;
    } else if (kind == "region") {
      double x0, y0, x1, y1;
      in >> x0 >> y0 >> x1 >> y1;
      std::string len;
      int n;
      in >> n;
      in.get();
      std::string text(static_cast<size_t>(n), '\0');
      in.read(&text[0], n);
      EXPECT_EQ(folded(region(c, x0, y0, x1, y1)), folded(text)) << x0 << " " << y0 << " " << x1 << " " << y1;
      ++regions;
    }
  }
  EXPECT_GT(searches, 0);
  EXPECT_GT(regions, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, TextOracle,
                         ::testing::Values(SearchOracleCase{"chromium.pdf"}, SearchOracleCase{"reportlab-search.pdf"}),
                         [](const ::testing::TestParamInfo<SearchOracleCase>& i) {
                           std::string n = i.param.file;
                           return n.substr(0, n.find('.')) == "chromium" ? std::string("Chromium")
                                                                          : std::string("Reportlab");
                         });
