// Lines put in reading order and cut into plain and linked pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "model/HyperlinkSegments.h"
#include "model/KVPdf.h"
#include "model/Utf8Text.h"

namespace {

const std::string kSite = "https://example.org/";

class LinkPage {
 public:
  LinkPage() {
    page = new KVPdfPage();
    page->owner = &model;
    model.pages.push_back(page);
  }

  KVPdfText* line(double xMin, double xMax, double baseline, const std::u32string& text) {
    KVPdfText* t = new KVPdfText();
    t->xMin = xMin;
    t->xMax = xMax;
    t->baseline = baseline;
    t->wideText = text;
    t->text = wideToUtf8(text);
    page->texts.push_back(t);
    return t;
  }

  // A URI link; a short name ("u", "v") stands for a web address of that
  // name, anything else is the target as given.
  void uri(double left, double top, double right, double bottom, const std::string& name) {
    std::string url = name.size() == 1 ? kSite + name : name;
    LinkRecord r;
    r.kind = 3;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    r.target = r.uri = url;
    page->links.push_back(r);
  }

  // The pieces of a line: "text" plain, "[text]" linked (with the url's
  // short name after a "@" when it is not "u").
  static std::string pieces(const KVPdfText* t) {
    std::string s;
    for (const TextLinkSegment& p : t->linkSegments) {
      std::string text = wideToUtf8(p.text);
      if (p.isLink) {
        std::string name = p.url.compare(0, kSite.size(), kSite) == 0 ? p.url.substr(kSite.size()) : p.url;
        s += "[" + text + (name == "u" ? "" : "@" + name) + "]";
      } else {
        EXPECT_EQ(p.url, "");
        s += text;
      }
    }
    return s;
  }

  // Every line with pieces: joined they are its text, and one is a link.
  void checkPieces() {
    for (KVPdfText* t : page->texts) {
      if (t->linkSegments.empty()) {
        EXPECT_FALSE(t->hasLink);
        continue;
      }
      EXPECT_TRUE(t->hasLink);
      std::u32string joined;
      bool anyLink = false;
      for (const TextLinkSegment& p : t->linkSegments) {
        joined += p.text;
        anyLink = anyLink || p.isLink;
        EXPECT_FALSE(p.text.empty());
      }
      EXPECT_EQ(joined, t->wideText);
      EXPECT_TRUE(anyLink);
    }
  }

  void attach() {
    attachPageHyperlinks(&model, 0);
    checkPieces();
  }

  KVPdf model;
  KVPdfPage* page;
};

const std::u32string kTwenty = U"abcdefghijklmnopqrst";

struct CutCase {
  double left, right, top, bottom;
  const char* pieces;  // "" when the line gets none
};

class LinkCutTest : public testing::TestWithParam<CutCase> {};

// A line from x 100 to 200 of 20 characters (5 points each) at baseline 300.
TEST_P(LinkCutTest, CutsByTheMeanCharacterWidth) {
  LinkPage p;
  KVPdfText* t = p.line(100, 200, 300, kTwenty);
  const CutCase& c = GetParam();
  p.uri(c.left, c.top, c.right, c.bottom, "u");
  p.attach();
  EXPECT_EQ(LinkPage::pieces(t), c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkCutTest,
    testing::Values(
        // Middle links: 6.0, 6.2 (cut up) and 6.1 characters in.
        CutCase{130, 160, 290, 310, "abcdef[ghijkl]mnopqrst"},
        CutCase{131, 160, 290, 310, "abcdefg[hijklm]nopqrst"},
        CutCase{130.5, 160, 290, 310, "abcdef[ghijkl]mnopqrst"},
        // The baseline must lie strictly inside the link.
        CutCase{130, 160, 290, 300, ""}, CutCase{130, 160, 300, 310, ""},
        // Ending 2 points or less before the line's end reaches the end.
        CutCase{130, 198, 290, 310, "abcdef[ghijklmnopqrst]"},
        CutCase{130, 190, 290, 310, "abcdef[ghijklmnopqr]st"},
        CutCase{90, 198.5, 290, 310, "[abcdefghijklmnopqrst]"},
        // A head link.
        CutCase{90, 131, 290, 310, "[abcdefg]hijklmnopqrst"},
        // Starting 1 to 3 points in and reaching the end: the whole line.
        CutCase{103, 220, 290, 310, "[abcdefghijklmnopqrst]"},
        // 4 points in: the end cut by the width (19.2 characters give 20,
        // 19.02 give 19).
        CutCase{104, 220, 290, 310, "[abcdefghijklmnopqrst]"},
        CutCase{104.9, 220, 290, 310, "a[bcdefghijklmnopqrst]"},
        CutCase{105, 220, 290, 310, "a[bcdefghijklmnopqrst]"},
        // Beside the line: nothing.
        CutCase{200, 240, 290, 310, ""}, CutCase{40, 80, 290, 310, ""}));

TEST(HyperlinkSegments, TwoMiddleLinksKeepTheLastCharacterAsAPlainPiece) {
  LinkPage p;
  KVPdfText* t = p.line(100, 200, 300, kTwenty);
  p.uri(110, 290, 130, 310, "u");
  p.uri(150, 290, 195, 310, "v");
  p.attach();
  EXPECT_EQ(LinkPage::pieces(t), "ab[cdef]ghij[klmnopqrs@v]t");
}

TEST(HyperlinkSegments, MiddleThenTailThenHeadOnTheNextLineAddNothingTwice) {
  LinkPage p;
  KVPdfText* first = p.line(100, 200, 300, kTwenty);
  KVPdfText* second = p.line(100, 200, 320, kTwenty);
  p.uri(110, 290, 130, 310, "u");
  p.uri(160, 290, 200, 310, "v");
  p.uri(90, 310, 120, 330, "w");
  p.attach();
  EXPECT_EQ(LinkPage::pieces(first), "ab[cdef]ghijkl[mnopqrst@v]");
  EXPECT_EQ(LinkPage::pieces(second), "[abcd@w]efghijklmnopqrst");
}

TEST(HyperlinkSegments, OverlappingLinksOnOneLineNeverRepeatText) {
  LinkPage p;
  KVPdfText* t = p.line(100, 200, 300, kTwenty);
  // The second link starts before the first one ends.
  p.uri(110, 290, 150, 310, "u");
  p.uri(140, 290, 170, 310, "v");
  // A third one to the left of where the cutting has got to.
  p.uri(101, 290, 120, 310, "w");
  p.attach();
  EXPECT_EQ(LinkPage::pieces(t), "ab[cdefghij][klmn@v]opqrst");
}

TEST(HyperlinkSegments, TailLinkBeforeAnyOtherCutsTheLineEnd) {
  LinkPage p;
  KVPdfText* t = p.line(100, 200, 300, kTwenty);
  p.uri(171, 290, 210, 310, "u");
  p.attach();
  EXPECT_EQ(LinkPage::pieces(t), "abcdefghijklmn[opqrst]");
}

TEST(HyperlinkSegments, LinkOverTwoLinesCutsOnlyTheFirst) {
  LinkPage p;
  KVPdfText* a = p.line(100, 200, 300, kTwenty);
  KVPdfText* b = p.line(100, 200, 312, kTwenty);
  p.uri(130, 290, 160, 320, "u");
  p.attach();
  EXPECT_EQ(LinkPage::pieces(a), "abcdef[ghijkl]mnopqrst");
  EXPECT_TRUE(b->linkSegments.empty());
}

TEST(HyperlinkSegments, ARecordMatchesOnlyFromWhereThePreviousMatchEnded) {
  LinkPage p;
  KVPdfText* upper = p.line(100, 200, 300, kTwenty);
  KVPdfText* lower = p.line(100, 200, 400, kTwenty);
  p.uri(90, 390, 210, 410, "u");  // the whole lower line
  p.uri(90, 290, 210, 310, "v");  // the upper line: already passed
  p.attach();
  EXPECT_EQ(LinkPage::pieces(lower), "[abcdefghijklmnopqrst]");
  EXPECT_TRUE(upper->linkSegments.empty());
}

TEST(HyperlinkSegments, GoToAndUnmatchedRecordsOnlySortTheLines) {
  LinkPage p;
  KVPdfText* c = p.line(300, 400, 300.9, U"c");
  KVPdfText* a = p.line(100, 200, 300.2, U"a");
  KVPdfText* d = p.line(0, 50, 310, U"d");
  KVPdfText* b = p.line(100, 200, 300.7, U"b");  // equal keys with a: after it
  LinkRecord go;
  go.kind = 0;
  go.left = 0;
  go.right = 1000;
  go.top = 0;
  go.bottom = 1000;
  p.page->links.push_back(go);
  p.uri(500, 0, 600, 1000, "u");
  p.attach();
  EXPECT_EQ(p.page->texts, (std::vector<KVPdfText*>{a, b, c, d}));
  for (KVPdfText* t : p.page->texts) EXPECT_TRUE(t->linkSegments.empty());
}

TEST(HyperlinkSegments, LinesWithoutTextOrWidthArePassedOver) {
  LinkPage p;
  KVPdfText* empty = p.line(100, 200, 300, U"");
  KVPdfText* flat = p.line(100, 100, 300.5, U"abc");
  KVPdfText* nan = p.line(NAN, 200, 300.7, U"abc");
  KVPdfText* real = p.line(250, 350, 300.9, kTwenty);
  p.uri(90, 290, 400, 310, "u");
  p.attach();
  EXPECT_TRUE(empty->linkSegments.empty());
  EXPECT_TRUE(flat->linkSegments.empty());
  EXPECT_TRUE(nan->linkSegments.empty());
  EXPECT_EQ(LinkPage::pieces(real), "[abcdefghijklmnopqrst]");
}

TEST(HyperlinkSegments, LinkLeftOfTheLineAtItsHeightLeavesItWhole) {
  LinkPage p;
  KVPdfText* t = p.line(100, 200, 300, kTwenty);
  // Ends inside by its right edge, starts before: a head link of no width.
  p.uri(40, 290, 60, 310, "u");
  p.attach();
  EXPECT_TRUE(t->linkSegments.empty());
  EXPECT_FALSE(t->hasLink);
}

// A line whose words are known: "one two three four" from x 100 to 208 at
// baseline 300, the words at 100-118, 124-142, 148-178 and 184-208.
KVPdfText* wordLine(LinkPage& p, double baseline = 300) {
  KVPdfText* t = p.line(100, 208, baseline, U"one two three four");
  const struct {
    const char32_t* text;
    double xMin, xMax;
  } words[] = {{U"one", 100, 118}, {U"two", 124, 142}, {U"three", 148, 178}, {U"four", 184, 208}};
  for (const auto& w : words) {
    KVPdfSubText word;
    word.wideText = w.text;
    word.xMin = w.xMin;
    word.xMax = w.xMax;
    t->subTexts.push_back(word);
  }
  return t;
}

struct WordCutCase {
  const char* name;
  std::vector<std::pair<double, double>> links;  // left and right; urls "u", "v", ...
  const char* pieces;
};

class WordCutTest : public testing::TestWithParam<WordCutCase> {};

TEST_P(WordCutTest, LinksCutTheLineAtTheWordsTheyCover) {
  LinkPage p;
  KVPdfText* t = wordLine(p);
  std::string url = "u";
  for (const auto& link : GetParam().links) {
    p.uri(link.first, 290, link.second, 310, url);
    ++url[0];
  }
  p.attach();
  EXPECT_EQ(LinkPage::pieces(t), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WordCutTest,
    testing::Values(WordCutCase{"oneWord", {{120, 145}}, "one [two] three four"},
                    WordCutCase{"twoPartial", {{120, 145}, {180, 210}}, "one [two] three [four@v]"},
                    // Out of order: the record of the later words comes first.
                    WordCutCase{"outOfOrder", {{180, 210}, {95, 120}}, "[one@v] two three [four]"},
                    WordCutCase{"wholeLine", {{90, 210}}, "[one two three four]"},
                    // A word is covered when its middle is.
                    WordCutCase{"middleOfAWord", {{150, 165}}, "one two [three] four"},
                    WordCutCase{"twoWords", {{123, 170}}, "one [two three] four"},
                    WordCutCase{"noWordsMiddle", {{143, 147}}, ""},
                    WordCutCase{"beside", {{0, 50}}, ""},
                    WordCutCase{"overlapping", {{120, 170}, {150, 210}}, "one [two three] [four@v]"}),
    [](const testing::TestParamInfo<WordCutCase>& info) { return info.param.name; });

TEST(HyperlinkSegments, WordLinesUnderOneLinkAreAllCut) {
  LinkPage p;
  KVPdfText* a = wordLine(p, 300);
  KVPdfText* b = wordLine(p, 312);
  p.uri(130, 290, 210, 320, "u");
  p.attach();
  EXPECT_EQ(LinkPage::pieces(a), "one [two three four]");
  EXPECT_EQ(LinkPage::pieces(b), "one [two three four]");
}

TEST(HyperlinkSegments, LinesWhoseWordsAreNotInTheirTextAreCutByWidth) {
  LinkPage p;
  KVPdfText* t = p.line(100, 200, 300, kTwenty);
  KVPdfSubText word;
  word.wideText = U"zzz";
  word.xMin = 100;
  word.xMax = 200;
  t->subTexts.push_back(word);
  KVPdfText* turned = p.line(100, 200, 320, kTwenty);
  turned->subTexts.push_back(word);
  turned->subTexts.back().wideText = kTwenty;
  turned->rotation = 2;
  p.uri(130, 290, 160, 330, "u");
  p.attach();
  EXPECT_EQ(LinkPage::pieces(t), "abcdef[ghijkl]mnopqrst");
  EXPECT_TRUE(turned->linkSegments.empty());  // the record's one line is taken
}

// Only links whose targets may be clicked cut a line: a path on the
// reader's machine or beside the written document, or another scheme, cuts
// nothing, by words or by widths, and leaves a line it alone crosses
// without segments; a web link beside it still cuts.
TEST(HyperlinkSegments, LinksToTargetsThatMayNotBeClickedCutNothing) {
  for (const char* target : {"/etc/passwd", "../x", "docs/page.html", "javascript:alert(1)", "file:///etc/passwd"}) {
    SCOPED_TRACE(target);
    LinkPage p;
    KVPdfText* words = wordLine(p, 300);
    KVPdfText* widths = p.line(100, 200, 400, kTwenty);
    p.uri(120, 290, 145, 310, target);
    p.uri(130, 390, 160, 410, target);
    p.uri(180, 290, 210, 310, "u");
    p.attach();
    EXPECT_EQ(LinkPage::pieces(words), "one two three [four]");
    EXPECT_TRUE(widths->linkSegments.empty());
    EXPECT_FALSE(widths->hasLink);
  }
}

TEST(HyperlinkSegments, OutOfRangePageIsIgnored) {
  LinkPage p;
  attachPageHyperlinks(&p.model, 1);
  attachPageHyperlinks(&p.model, -1);
  attachPageHyperlinks(nullptr, 0);
  assignSubTextLinks(&p.model, 5);
}

TEST(HyperlinkSegments, WordsInsideALinkRectangleTakeItsIndex) {
  LinkPage p;
  KVPdfText* t = p.line(100, 200, 300, kTwenty);
  KVPdfSubText in, out;
  in.xMin = 95;  // within the 10 points of slack
  in.xMax = 150;
  in.yMin = 290;
  in.yMax = 302;
  out = in;
  out.xMax = 261;
  t->subTexts = {in, out};
  LinkRecord named;
  named.kind = 4;
  p.page->links.push_back(named);
  p.uri(100, 291, 250, 301, "u");
  assignSubTextLinks(&p.model, 0);
  EXPECT_EQ(t->subTexts[0].linkIndex, 1);
  EXPECT_EQ(t->subTexts[1].linkIndex, -1);
}

}  // namespace
