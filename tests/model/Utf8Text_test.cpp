// The locale-free UTF-8 codec of the page model.
#include <gtest/gtest.h>

#include <string>

#include "TestText.h"
#include "model/Utf8Text.h"

namespace {

struct DecodeCase {
  std::string bytes;
  std::u32string text;
};

class Utf8DecodeTest : public testing::TestWithParam<DecodeCase> {};

// The expected texts are what Python's bytes.decode("utf-8", "replace")
// gives: one U+FFFD per maximal ill-formed subpart, and decoding goes on.
TEST_P(Utf8DecodeTest, DecodesTheWholeTextReplacingIllFormedBytes) {
  EXPECT_EQ(utf8ToWide(GetParam().bytes), GetParam().text) << escaped(GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8DecodeTest,
    testing::Values(DecodeCase{"plain", U"plain"}, DecodeCase{"\xE2\x82\xAC", U"\u20AC"},
                    DecodeCase{"a\xFF" "b", U"a\uFFFDb"}, DecodeCase{"\xE2\x82" "A", U"\uFFFDA"},
                    DecodeCase{"\xF0\x9F\x98\x80", U"\U0001F600"},
                    DecodeCase{"\xED\xA0\x80x", U"\uFFFD\uFFFD\uFFFDx"}, DecodeCase{"\xC0\xAFz", U"\uFFFD\uFFFDz"},
                    DecodeCase{"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    DecodeCase{"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"}, DecodeCase{"\xF0\x9F\x98", U"\uFFFD"},
                    DecodeCase{"\xC3", U"\uFFFD"}, DecodeCase{"\x80\x80", U"\uFFFD\uFFFD"},
                    DecodeCase{"\xF5\x80", U"\uFFFD\uFFFD"},
                    DecodeCase{std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
                    DecodeCase{"\xE4\xB8\xAD\xFF\xE6\x96\x87", U"\u4E2D\uFFFD\u6587"}));

TEST(Utf8Text, EncodesEveryCodePointAndReplacesWhatUtf8CannotCarry) {
  EXPECT_EQ(wideToUtf8(U"A\u00E9\u4E2D\U0001F600"), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  std::u32string bad = {0xD800, 0x110000, 0x41};
  EXPECT_EQ(wideToUtf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBD" "A");
}

TEST(Utf8Text, WellFormedTextSurvivesTheRoundTripByteForByte) {
  std::string text;
  for (char32_t c = 1; c < 0x11000; c += 7) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    appendUtf8(text, c);
  }
  EXPECT_EQ(normalizeUtf8(text), text);
  EXPECT_EQ(normalizeUtf8("http://example.com/\xFF"), "http://example.com/\xEF\xBF\xBD");
}

// PDF strings as UTF-8: UTF-16 after a byte-order mark, anything else as
// UTF-8. The expected texts are Python's bytes.decode("utf-16", "replace").
TEST(Utf8Text, PdfStringsWithAByteOrderMarkAreUtf16) {
  struct Case {
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {std::string("\xFE\xFF\0h\0t\0t\0p\0:\0/\0/\0a\0\xE9", 20), "http://a\xC3\xA9"},
      {std::string("\xFF\xFEh\0\xE9\0", 6), "h\xC3\xA9"},
      // A surrogate pair, a lone high surrogate and an odd last byte.
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
      {std::string("\xFE\xFF\xD8\x3D\0a", 6), "\xEF\xBF\xBD" "a"},
      {std::string("\xFE\xFF\0a\0", 5), "a\xEF\xBF\xBD"},
      {std::string("\xFE\xFF", 2), ""},
      {"http://example.com/", "http://example.com/"},
      {"\xFE", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(pdfStringToUtf8(c.bytes), c.utf8) << c.utf8;
}

}  // namespace
