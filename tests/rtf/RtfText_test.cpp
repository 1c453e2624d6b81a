// Escaping of document text and hyperlink fields, and the number helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rtf/RtfText.h"

namespace {

struct EscapeCase {
  std::u32string text;
  std::string rtf;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, PlainText) { EXPECT_EQ(escapeRtfText(GetParam().text), GetParam().rtf); }

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeTest,
    ::testing::Values(EscapeCase{U"a{b}c\\d", "{a\\{b\\}c\\\\d}"}, EscapeCase{U"\u4E2D", "{\\u20013 ?}"},
                      EscapeCase{U"\u00E9", "{\\u233 ?}"}, EscapeCase{U"", "{}"}, EscapeCase{U" ", " "},
                      // A word that reads like a paragraph mark stays text.
                      EscapeCase{U"\\par ", "{\\\\par }"},
                      // Beyond U+FFFF: a surrogate pair of escapes, each a
                      // signed 16-bit value as readers take it.
                      EscapeCase{U"\U0001F600", "{\\u-10179 ?\\u-8704 ?}"},
                      EscapeCase{U"\U0001D11E", "{\\u-10188 ?\\u-8930 ?}"},
                      EscapeCase{U"\u7FFF", "{\\u32767 ?}"}, EscapeCase{U"\u8000", "{\\u-32768 ?}"},
                      EscapeCase{U"\uFB01", "{\\u-1279 ?}"},
                      EscapeCase{U"a\tb", "{a\\tab b}"},
                      // Other controls and DEL are no text; nor are values past U+10FFFF.
                      EscapeCase{std::u32string(U"x\x01\n\r\x7Fy") + char32_t(0x110000), "{xy}"},
                      EscapeCase{U"\uFFFF", "{\\u-1 ?}"}));

TEST(HyperlinkTest, FieldWithColourAndText) {
  EXPECT_EQ(hyperlinkRtf(U"go", "x", 5), "{\\field {\\*\\fldinst {HYPERLINK \"x\" }}{\\fldrslt {\\cf5 go}}}");
  EXPECT_EQ(hyperlinkRtf(U" ", "x", 5), " ");
}

TEST(HyperlinkTest, TargetsArePercentEncoded) {
  struct Case {
    std::string url, target;
  } cases[] = {
      {"http://a/{b}", "http://a/%7Bb%7D"},
      {"http://a/\"q\"", "http://a/%22q%22"},
      {"http://a/b\\c d", "http://a/b%5Cc%20d"},
      {"http://a/\xE4\xB8\xAD", "http://a/%E4%B8%AD"},
      {"http://a/%20", "http://a/%20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hyperlinkRtf(U"t", c.url, 0), "{\\field {\\*\\fldinst {HYPERLINK \"" + c.target +
                                                 "\" }}{\\fldrslt {\\cf0 t}}}")
        << c.url;
  }
  // No target: the plain text.
  EXPECT_EQ(hyperlinkRtf(U"t}", "", 2), "{t\\}}");
}

TEST(NumberTest, AppendInt) {
  EXPECT_EQ(appendInt("\\fs", 24), "\\fs24");
  EXPECT_EQ(appendInt("\\sl", -200), "\\sl-200");
  EXPECT_EQ(appendInt("\\li", std::numeric_limits<int>::min()), "\\li-2147483648");
}

}  // namespace
