// Numbers, units, colours and text escaping of the presentation writer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "KVPdf/pptx/PptxXml.h"
#include "TestText.h"

namespace {

TEST(PptxXml, AppendIntText) {
  EXPECT_EQ("x-5", appendIntText("x", -5));
  EXPECT_EQ("id0", appendIntText("id", 0));
  EXPECT_EQ("2147483647", appendIntText("", INT_MAX));
  EXPECT_EQ("-2147483648", appendIntText("", INT_MIN));
}

// One point is 12700 EMU and fractions are truncated toward zero: 595.276 points is 7560005.2 EMU
// and writes 7560005, and -0.00001 writes 0 rather than -1.
TEST(PptxXml, PointsToEmuTruncate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double points;
    int emu;
  } cases[] = {
      {1, 12700},       {0.5, 6350},         {-1, -12700},         {612, 7772400},
      {792, 10058400},  {595.276, 7560005},  {841.89, 10692003},   {100.75, 1279525},
      {172.5 - 72, 1276350}, {0, 0},          {1e-9, 0},            {-0.00001, 0},
      // Hostile values saturate instead of reaching an undefined conversion.
      {nan, 0},         {inf, INT_MAX},      {-inf, INT_MIN},      {1e12, INT_MAX},
      {-1e12, INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(c.emu, toEmu(c.points)) << c.points;
  // toEmuExtent is for sizes, so a negative or NaN extent writes 0 and a positive one converts as
  // toEmu does.
  EXPECT_EQ(0, toEmuExtent(-5));
  EXPECT_EQ(0, toEmuExtent(nan));
  EXPECT_EQ(12700, toEmuExtent(1));
}

TEST(PptxXml, HexadecimalColours) {
  EXPECT_EQ("0", hexDigitText(0));
  EXPECT_EQ("9", hexDigitText(9));
  EXPECT_EQ("A", hexDigitText(10));
  EXPECT_EQ("F", hexDigitText(15));
  EXPECT_EQ("0A", hexByteText(10));
  EXPECT_EQ("FF", hexByteText(511));  // only the low byte counts
  EXPECT_EQ("FF0080", rgbHexText(255, 0, 128));
  EXPECT_EQ("0AABFF", rgbHexText(10, 171, 255));
  // Red is read from the low byte and blue from bits 16 to 23, yet the text is always in RRGGBB
  // order: 255 writes FF0000 and 255 << 16 writes 0000FF.
  EXPECT_EQ("FF0000", packedColorHexText(255));
  EXPECT_EQ("0000FF", packedColorHexText(255 << 16));
  EXPECT_EQ("996633", packedColorHexText(153 | 102 << 8 | 51 << 16));
  EXPECT_EQ("000000", packedColorHexText(0));
}

TEST(PptxXml, WideTextToUtf8) {
  // Six CJK ideographs: 18 bytes, nothing cut off.
  std::string cjk = wideToMultibyte(U"\u4E2D\u6587\u6587\u672C\u6D4B\u8BD5");
  EXPECT_EQ(18u, cjk.size());
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE6\xB5\x8B\xE8\xAF\x95", cjk);
  EXPECT_EQ("A\xC3\xA9\xF0\x9F\x98\x80", wideToMultibyte(U"A\u00E9\U0001F600"));
  // A NUL does not end the text; characters that XML cannot hold are
  // dropped, tab, line feed and carriage return stay.
  std::u32string hostile = U"a";
  // The NUL is appended as a single character because a string literal appended with += would stop
  // at it.
  hostile += U'\0';
  hostile += U"b\x01\x1F\t\n\r";
  // 0xD800 is a surrogate, 0xFFFE and 0xFFFF are noncharacters and 0x110000 lies beyond the last
  // Unicode code point; each is dropped with no replacement put in its place.
  hostile += static_cast<char32_t>(0xD800);
  hostile += static_cast<char32_t>(0xFFFE);
  hostile += static_cast<char32_t>(0xFFFF);
  hostile += static_cast<char32_t>(0x110000);
  hostile += U"c";
  EXPECT_EQ("ab\t\n\rc", wideToMultibyte(hostile));
}

// Only <, >, & and the double quote become entities, and text that is already an entity is escaped
// again while the apostrophe stays. Each byte that cannot begin or continue a valid UTF-8 sequence
// becomes one replacement character; a well-formed code point that XML cannot hold, such as
// U+FFFE, is dropped.
TEST(PptxXml, EscapeHostileText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a<b & c>d", "a&lt;b &amp; c&gt;d"},
      {"&amp;", "&amp;amp;"},
      {"<b>", "&lt;b&gt;"},
      {"say \"hi\" it's", "say &quot;hi&quot; it's"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {std::string("a\0b", 3), "ab"},
      {"x\x01\x08\x0B\x0C\x1Fy", "xy"},
      {"\t\n\r", "\t\n\r"},
      {"\xFF", "\xEF\xBF\xBD"},                  // invalid byte
      {"a\xC3", "a\xEF\xBF\xBD"},                // cut sequence
      {"\xE2\x82z", "\xEF\xBF\xBD\xEF\xBF\xBDz"},  // cut sequence: one replacement per byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xEF\xBF\xBE", ""},                      // U+FFFE
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, escapeXmlText(c.in)) << escaped(c.in);
}

// Characters with a meaning in a URI, such as : / ? & # @, pass through. A % is kept only when two
// hex digits follow it and otherwise becomes %25. Space, the listed punctuation, control bytes,
// DEL and every byte of a multibyte character are written as % and two uppercase hex digits.
TEST(PptxXml, PercentEncodeUris) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"http://example.org/a?b=1&c=2#x", "http://example.org/a?b=1&c=2#x"},
      {"http://example.org/a b", "http://example.org/a%20b"},
      {"http://example.org/%41%zz%4", "http://example.org/%41%25zz%254"},
      {"http://example.org/\"<>\\^`{|}", "http://example.org/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://example.org/\xE4\xB8\xAD", "http://example.org/%E4%B8%AD"},
      {"http://example.org/\x01\x7F", "http://example.org/%01%7F"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, percentEncodeUri(c.in)) << escaped(c.in);
}

TEST(PptxXml, FontSizesStayInTheFormatsRange) {
  struct Case {
    int size, written;
  } cases[] = {{1200, 1200}, {996, 996}, {100, 100}, {99, 100}, {0, 100}, {-300, 100},
               {400000, 400000}, {400001, 400000}, {INT_MAX, 400000}, {INT_MIN, 100}};
  // runFontSize clamps to 100..400000, so zero, negative sizes and INT_MIN write 100 and INT_MAX
  // writes 400000.
  for (const Case& c : cases) EXPECT_EQ(c.written, runFontSize(c.size)) << c.size;
}

TEST(PptxXml, NamespaceNames) {
  EXPECT_STREQ("http://schemas.openxmlformats.org/drawingml/2006/main", pptxns::kDrawingML);
  // relationshipType appends the given name to the officeDocument relationships namespace.
  EXPECT_EQ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout",
            pptxns::relationshipType("slideLayout"));
}

}  // namespace
