/*
 * Tests the Type 1 font header parser. Its font name and encoding are compared with fontTools
 * expected values for fixtures and installed fonts. Hand-written PostScript text pins down how the
 * line scan reads /FontName, /Encoding StandardEncoding and encoding arrays, including its line
 * limits. The last test runs every prefix and bit flip of two fixtures through the parser.
 */
#include "fonts/FoFiType1.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FoFiTestData.h"
#include "fonts/EncodingTables.h"
#include "MissingTool.h"

namespace {

using fofitest::expectedLines;
using fofitest::fixture;
using fofitest::fixturePath;

typedef fofitest::ParsedFont<FoFiType1> ParsedType1;

ParsedType1 parseType1(const std::string& text) { return ParsedType1(text); }

// Compares a parser's name and encoding with an expected-values file.
void expectMatches(FoFiType1* font, const std::vector<std::vector<std::string>>& lines,
                   const std::string& what) {
  const char* const* enc = font->encoding();
  // Indexed by code and pointing into the strings of lines; a code with no "code" line must come
  // back null.
  const char* expectedNames[256] = {};
  bool standard = false;
  for (const auto& w : lines) {
    if (w[0] == "name") {
      ASSERT_NE(nullptr, font->fontName()) << what;
      EXPECT_STREQ(w[1].c_str(), font->fontName()) << what;
    } else if (w[0] == "encoding") {
      standard = w[1] == "StandardEncoding";
    } else if (w[0] == "code") {
      expectedNames[std::stoi(w[1])] = w[2].c_str();
    }
  }
  ASSERT_NE(nullptr, enc) << what;
  // StandardEncoding is checked by pointer identity, not entry by entry.
  if (standard) {
    EXPECT_EQ(fofiType1StandardEncodingNames, enc) << what;
    return;
  }
  for (int c = 0; c < 256; ++c) {
    if (expectedNames[c]) {
      ASSERT_NE(nullptr, enc[c]) << what << " code " << c;
      EXPECT_STREQ(expectedNames[c], enc[c]) << what << " code " << c;
    } else {
      EXPECT_EQ(nullptr, enc[c]) << what << " code " << c;
    }
  }
}

TEST(FoFiType1, AgreesWithFontToolsOnTheFixtures) {
  for (const char* name : {"NimbusSans-Regular-head.t1", "StandardSymbolsPS-head.t1",
                           "D050000L-head.t1"}) {
    std::unique_ptr<FoFiType1> font(FoFiType1::fromFile(fixturePath(name).c_str()));
    ASSERT_NE(nullptr, font) << name;
    expectMatches(font.get(), expectedLines(fixturePath(name) + ".expected"), name);
  }
}

TEST(FoFiType1, AgreesWithFontToolsOnTheInstalledFonts) {
  auto lines = expectedLines(fixturePath("installed.expected"));
  int checked = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i][0] != "type1") continue;
    std::unique_ptr<FoFiType1> font(FoFiType1::fromFile(lines[i][1].c_str()));
    if (!font) continue;  // the font package is not installed
    ++checked;
    ASSERT_NE(nullptr, font->fontName());
    EXPECT_EQ(lines[i][2], font->fontName());
    // A type1 font's encoding is on the line after it: either StandardEncoding or an fnv64 hash of
    // its "code name" lines.
    const std::string& enc = lines[i + 1][1];
    if (enc == "StandardEncoding") {
      EXPECT_EQ(fofiType1StandardEncodingNames, font->encoding()) << lines[i][1];
    } else {
      ASSERT_NE(nullptr, font->encoding()) << lines[i][1];
      std::string text;
      for (int c = 0; c < 256; ++c) {
        if (font->encoding()[c]) text += std::to_string(c) + " " + font->encoding()[c] + "\n";
      }
      EXPECT_EQ(enc, fofitest::fnv64(text)) << lines[i][1];
    }
  }
  if (checked == 0) SKIP_OR_FAIL_FOR_MISSING("fonts-urw-base35 is not installed");
}

TEST(FoFiType1, FontNameOnAnyEarlyLine) {
  // Header lines end in \n, \r\n or a lone \r, and the scan steps over all of them; with no
  // /Encoding, encoding() is null.
  auto font = parseType1("%!PS-AdobeFont-1.0: X\n% one\r\n% two\r% three\n/FontName /Shown-Bold def\n");
  EXPECT_STREQ("Shown-Bold", font->fontName());
  EXPECT_EQ(nullptr, font->encoding());
}

TEST(FoFiType1, FontNameAtTheVeryEndStaysInsideTheBytes) {
  // No line end, no NUL: the copy must stop at the last byte.
  EXPECT_STREQ("Edge", parseType1("/FontName /Edge")->fontName());
  EXPECT_EQ(nullptr, parseType1("/FontName")->fontName());
  EXPECT_STREQ("x", parseType1("/FontName    \n/x")->fontName()) << "the name may follow on the next line";
  EXPECT_STREQ("def", parseType1("/FontName / def\n")->fontName()) << "blanks after the slash are skipped";
  // Only blanks after the slash and then a line end: no name.
  EXPECT_EQ(nullptr, parseType1("/FontName /  \n")->fontName());
}

TEST(FoFiType1, StandardEncodingIsTheSharedTable) {
  auto font = parseType1("/FontName /A def\n/Encoding StandardEncoding def\n");
  EXPECT_EQ(fofiType1StandardEncodingNames, font->encoding());
  // It is the same table as the shared standardEncodingNames.
  EXPECT_EQ(static_cast<const char* const*>(standardEncodingNames), font->encoding());
  EXPECT_STREQ("A", font->fontName());
}

TEST(FoFiType1, EncodingArray) {
  // Codes 300 and the twenty-digit number are not stored, and the for line's /.notdef sets
  // nothing. So only four codes get names: 0, 65, 66 and 67.
  auto font = parseType1(
      "/Encoding 256 array\n"
      "0 1 255 {1 index exch /.notdef put} for\n"
      "dup 65 /A put\n"
      "  dup\t66 /B put\n"
      "dup 300 /Big put\n"
      "dup 99999999999999999999 /Huge put\n"
      "dup 65 /Alpha put\n"
      "dup 67 /Cend\n"
      "dup /NoCode put\n"
      "readonly def\n"
      "dup 68 /AfterEnd put\n"
      "/FontName /Late def\n");
  const char* const* enc = font->encoding();
  ASSERT_NE(nullptr, enc);
  EXPECT_STREQ("Alpha", enc[65]) << "a later entry replaces an earlier one";
  EXPECT_STREQ("B", enc[66]);
  EXPECT_STREQ("Cend", enc[67]) << "line-end bytes are no part of a name";
  EXPECT_STREQ("NoCode", enc[0]) << "no digits give code 0";
  EXPECT_EQ(nullptr, enc[68]) << "\"readonly def\" ends the array";
  EXPECT_STREQ("Late", font->fontName()) << "the scan goes on after the array";
  int named = 0;
  for (int c = 0; c < 256; ++c) named += enc[c] != nullptr;
  EXPECT_EQ(4, named);
}

TEST(FoFiType1, EncodingArrayLastLineIsNeverAnEntry) {
  // The last line has no line end, so it is not read as an entry.
  auto font = parseType1("/Encoding 256 array\ndup 65 /A put\ndup 66 /B put");
  ASSERT_NE(nullptr, font->encoding());
  EXPECT_STREQ("A", font->encoding()[65]);
  EXPECT_EQ(nullptr, font->encoding()[66]);
}

TEST(FoFiType1, ScanStopsAfterOneHundredLines) {
  std::string head;
  for (int i = 0; i < 99; ++i) head += "%\n";
  EXPECT_NE(nullptr, parseType1(head + "/Encoding StandardEncoding def\n")->encoding());
  EXPECT_EQ(nullptr, parseType1(head + "%\n/Encoding StandardEncoding def\n")->encoding());
  EXPECT_EQ(nullptr, parseType1(head + "%\n/FontName /X def\n")->fontName());
}

TEST(FoFiType1, EncodingArrayReadsAtMostThreeHundredLines) {
  std::string text = "/Encoding 256 array\n";
  for (int i = 0; i < 300; ++i) text += "% filler\n";
  text += "dup 65 /A put\n/FontName /After def\nx\n";
  auto font = parseType1(text);
  ASSERT_NE(nullptr, font->encoding());
  EXPECT_EQ(nullptr, font->encoding()[65]);
  EXPECT_STREQ("After", font->fontName());
}

TEST(FoFiType1, FromFileOfAMissingFileIsNull) {
  // A file that cannot be opened gives null, not an empty parser.
  EXPECT_EQ(nullptr, FoFiType1::fromFile("/nonexistent/font.pfa"));
}

TEST(FoFiType1, EveryPrefixAndBitFlipParsesCleanly) {
  for (const char* name : {"StandardSymbolsPS-head.t1", "NimbusSans-Regular-head.t1"}) {
    auto bytes = fixture(name);
    ASSERT_FALSE(bytes.empty());
    // Parses a damaged copy and reads the name and the encoding.
    auto run = [](const unsigned char* b, int n) {
      std::unique_ptr<FoFiType1> font(FoFiType1::fromBuffer(b, n));
      font->fontName();
      font->encoding();
    };
    fofitest::forEachPrefix(bytes, run);
    fofitest::forEachBitFlip(bytes, run);
  }
}

}  // namespace
