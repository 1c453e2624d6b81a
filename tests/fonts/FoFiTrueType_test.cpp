/*
 * Tests the TrueType parser in two ways. Fonts the parser reads are compared with values fontTools
 * read from fixture fonts and from fonts installed on the machine. Small sfnt files are built here
 * from the required tables head, hhea, maxp, loca, glyf and hmtx, plus the tables under test.
 * Those hand-made cases cover cmap formats 0, 4 and 6, the post formats, OS/2 embedding rights,
 * and tables that lie outside the file. ParsedTrueType gives each parse its own copy of the bytes,
 * and the last test parses damaged copies of the fixtures.
 */
#include "fonts/FoFiTrueType.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FoFiTestData.h"
#include "MissingTool.h"

namespace {

using fofitest::be16;
using fofitest::be32;
using fofitest::expectedLines;
using fofitest::fixture;
using fofitest::fixturePath;

using Table = fofitest::SfntTable;

// A font of the required tables (numGlyphs glyphs, short loca offsets of 0)
// plus the given ones; a table in extra with a required tag replaces it.
std::string buildFont(int numGlyphs, std::vector<Table> extra) {
  std::string head(54, '\0');
  // Bytes 36 to 43 of head hold xMin, yMin, xMax and yMax; byte 50, indexToLocFormat, stays 0, so
  // loca has short entries.
  head.replace(36, 8, be16(-10) + be16(-20) + be16(1000) + be16(900));
  // maxp version 0.5 holds only the glyph count. A loca of zero entries makes every glyph empty,
  // and hmtx gives four bytes per glyph.
  std::vector<Table> tables = {
      {"head", head},
      {"hhea", std::string(36, '\0')},
      {"maxp", be32(0x00005000) + be16(numGlyphs)},
      {"loca", std::string(2 * (numGlyphs + 1), '\0')},
      {"glyf", ""},
      {"hmtx", std::string(4 * numGlyphs, '\0')},
  };
  // A matching tag is replaced in place, so the table order stays fixed; only unmatched tags are
  // appended at the end.
  for (const Table& t : extra) {
    bool replaced = false;
    for (Table& r : tables) {
      if (r.tag == t.tag) {
        r.data = t.data;
        replaced = true;
      }
    }
    if (!replaced) tables.push_back(t);
  }
  return fofitest::sfntFile(tables);
}

// A format 4 segment for the codes start to end. Without glyphs a code maps to code + delta; with
// glyphs, the glyph array of the segment is used instead.
struct Segment {
  int start, end, delta;
  std::vector<int> glyphs;  // empty: range offset 0
};

std::string cmapFormat4(const std::vector<Segment>& segs) {
  int n = int(segs.size());
  std::string ends, starts, deltas, offsets, glyphIds;
  int glyphIndex = 0;
  for (int i = 0; i < n; ++i) {
    ends += be16(segs[i].end);
    starts += be16(segs[i].start);
    deltas += be16(segs[i].delta & 0xffff);
    if (segs[i].glyphs.empty()) {
      offsets += be16(0);
    } else {
      // idRangeOffset counts bytes from this segment's own entry in the offsets array to its first
      // glyph id. There are n - i entries left to reach glyphIds, plus two bytes for each id
      // already written. Example: the second of three segments with no earlier ids gives 2 * (3 -
      // 1) + 0 = 4.
      offsets += be16(2 * (n - i) + 2 * glyphIndex);
      for (int g : segs[i].glyphs) glyphIds += be16(g);
      glyphIndex += int(segs[i].glyphs.size());
    }
  }
  // searchRange, entrySelector and rangeShift are left 0; the 0 between ends and starts is the
  // reserved pad.
  std::string body = be16(2 * n) + be16(0) + be16(0) + be16(0) + ends + be16(0) + starts + deltas +
                     offsets + glyphIds;
  // Prepends the format number 4, the length and a language of 0.
  return be16(4) + be16(int(body.size()) + 4) + be16(0) + body;
}

// cmap version 0 and the subtable count, then an 8-byte record of platform, encoding and offset
// for each subtable. Offsets count from the start of cmap, so the first one comes after all the
// records.
std::string cmapTable(const std::vector<std::pair<std::pair<int, int>, std::string>>& subtables) {
  std::string head = be16(0) + be16(int(subtables.size()));
  std::string body;
  uint32_t offset = 4 + 8 * subtables.size();
  for (const auto& s : subtables) {
    head += be16(s.first.first) + be16(s.first.second) + be32(offset + body.size());
    body += s.second;
  }
  return head + body;
}

// The 32-byte fixed part of post: version, then 28 zero bytes; format-specific data is appended
// after it.
std::string postHeader(uint32_t format) { return be32(format) + std::string(28, '\0'); }

typedef fofitest::ParsedFont<FoFiTrueType> ParsedTrueType;

// ------------------------------------------------------- against fontTools

void expectMatchesFixture(FoFiTrueType* font, const std::string& expectedPath) {
  // Expected glyph for each cmap index and code; a code not listed must map to 0.
  std::map<int, std::map<int, int>> maps;
  std::vector<std::vector<int>> cmaps;
  for (const auto& w : expectedLines(expectedPath)) {
    if (w[0] == "glyphs") {
      EXPECT_EQ(std::stoi(w[1]), font->glyphs());
    } else if (w[0] == "cmap") {
      cmaps.push_back({std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[4])});
    } else if (w[0] == "map") {
      maps[std::stoi(w[1])][std::stoi(w[2])] = std::stoi(w[3]);
    } else if (w[0] == "post") {
      EXPECT_EQ(std::stoi(w[2]), font->glyphForName(w[1].c_str())) << w[1];
    }
  }
  // The counts must agree before cmaps[i] is indexed below.
  ASSERT_EQ(int(cmaps.size()), font->cmapCount());
  for (int i = 0; i < font->cmapCount(); ++i) {
    EXPECT_EQ(cmaps[i][0], font->cmapPlatform(i));
    EXPECT_EQ(cmaps[i][1], font->cmapEncoding(i));
    // Every 16-bit code is compared, so extra mappings fail as well as missing ones.
    for (int code = 0; code <= 0xffff; ++code) {
      auto it = maps[i].find(code);
      ASSERT_EQ(it == maps[i].end() ? 0 : it->second, font->glyphForCode(i, code))
          << expectedPath << " cmap " << i << " code " << code;
    }
  }
}

TEST(FoFiTrueType, AgreesWithFontToolsOnTheFixtures) {
  for (const char* name : {"dejavu-subset.ttf", "droid-subset.ttf"}) {
    std::unique_ptr<FoFiTrueType> font(FoFiTrueType::fromFile(fixturePath(name).c_str()));
    ASSERT_NE(nullptr, font) << name;
    expectMatchesFixture(font.get(), fixturePath(name) + ".expected");
  }
}

TEST(FoFiTrueType, CollectionGivesItsFirstFont) {
  std::unique_ptr<FoFiTrueType> font(FoFiTrueType::fromFile(fixturePath("dejavu-droid.ttc").c_str()));
  ASSERT_NE(nullptr, font);
  // The first font of the collection is the DejaVu subset, so its expected file is reused.
  expectMatchesFixture(font.get(), fixturePath("dejavu-subset.ttf.expected"));
}

TEST(FoFiTrueType, AgreesWithFontToolsOnTheInstalledFonts) {
  auto lines = expectedLines(fixturePath("installed.expected"));
  int checked = 0;
  std::unique_ptr<FoFiTrueType> font;
  // Lines after a "truetype" line belong to that font. A "cff" or "type1" line clears the font, so
  // the cmap and post lines that follow it are skipped.
  for (const auto& w : lines) {
    if (w[0] == "truetype") {
      font.reset(FoFiTrueType::fromFile(w[1].c_str()));
      if (!font) continue;  // the font package is not installed
      ++checked;
      EXPECT_EQ(std::stoi(w[2]), font->glyphs()) << w[1];
    } else if (w[0] == "cff" || w[0] == "type1") {
      font.reset();
    } else if (font && w[0] == "cmap") {
      int i = std::stoi(w[1]);
      EXPECT_EQ(std::stoi(w[2]), font->cmapPlatform(i));
      EXPECT_EQ(std::stoi(w[3]), font->cmapEncoding(i));
      std::string text;
      int mapped = 0;
      for (int code = 0; code <= 0xffff; ++code) {
        int g = font->glyphForCode(i, code);
        if (g) {
          text += std::to_string(code) + " " + std::to_string(g) + "\n";
          ++mapped;
        }
      }
      EXPECT_EQ(std::stoi(w[5]), mapped) << "cmap " << i;
      // The whole mapping is compared through the FNV-64 hash of its "code glyph" lines, rather
      // than pair by pair.
      EXPECT_EQ(w[6], fofitest::fnv64(text)) << "cmap " << i;
    } else if (font && w[0] == "post") {
      EXPECT_EQ(std::stoi(w[2]), font->glyphForName(w[1].c_str())) << w[1];
    }
  }
  // When no listed font could be opened, nothing was compared.
  if (checked == 0) SKIP_OR_FAIL_FOR_MISSING("no TrueType font package is installed");
}

// ------------------------------------------------------------ hand-made

TEST(FoFiTrueType, ReadsTheHeadAndWithoutCmapHasNone) {
  ParsedTrueType font(buildFont(3, {}));
  ASSERT_NE(nullptr, font.get());
  EXPECT_EQ(3, font->glyphs());
  EXPECT_EQ(0, font->indexToLocFormat());
  EXPECT_EQ(-10, font->boundingBox()[0]);
  EXPECT_EQ(900, font->boundingBox()[3]);
  EXPECT_EQ(0, font->cmapCount());
  EXPECT_EQ(0, font->glyphForCode(0, 65));
  // -1 when no subtable has this platform and encoding.
  EXPECT_EQ(-1, font->findCmap(3, 1));
  EXPECT_EQ(0, font->glyphForName(".notdef"));
  // Without an OS/2 table the rights are 4, the same value a too-short OS/2 gives below.
  EXPECT_EQ(4, font->embeddingRights());
}

TEST(FoFiTrueType, MissingOrOversizedTablesFail) {
  for (const char* tag : {"head", "hhea", "loca", "maxp", "glyf", "hmtx"}) {
    std::string font = buildFont(1, {});
    // The tag is found first in the table directory, which comes before the data, so renaming it
    // hides the table.
    size_t at = font.find(tag);
    font[at] = 'X';
    EXPECT_EQ(nullptr, ParsedTrueType(font).get()) << "without " << tag;
  }
  std::string font = buildFont(1, {{"zzzz", "abcd"}});
  size_t rec = font.find("zzzz");
  // Offset and length that wrap around 32 bits must not pass for a table
  // inside the file.
  font.replace(rec + 8, 8, be32(0xfffffff0u) + be32(0x20));
  EXPECT_EQ(nullptr, ParsedTrueType(font).get());
  // 16 + 0x7ffffff0 = 0x80000000, far past the file and above the int range.
  font.replace(rec + 8, 8, be32(16) + be32(0x7ffffff0u));
  EXPECT_EQ(nullptr, ParsedTrueType(font).get());
  std::string many = buildFont(1, {});
  // numTables sits at bytes 4 and 5 of the header; 65535 records of 16 bytes each would need about
  // a megabyte.
  many.replace(4, 2, be16(0xffff));
  EXPECT_EQ(nullptr, ParsedTrueType(many).get()) << "more table records than bytes";
}

TEST(FoFiTrueType, LocaMustHoldEveryGlyph) {
  // Four glyphs need five short entries, or 10 bytes; here only 8 are given.
  EXPECT_EQ(nullptr, ParsedTrueType(buildFont(4, {{"loca", std::string(8, '\0')}})).get());
  // A glyph offset beyond the file.
  EXPECT_EQ(nullptr, ParsedTrueType(buildFont(1, {{"loca", be16(0) + be16(0xffff)}})).get());
  std::string head(54, '\0');
  // indexToLocFormat at head offset 50 set to 1 selects 32-bit loca entries.
  head.replace(50, 2, be16(1));
  ParsedTrueType longLoca(buildFont(1, {{"head", head}, {"loca", be32(0) + be32(4)}}));
  ASSERT_NE(nullptr, longLoca.get());
  EXPECT_EQ(1, longLoca->indexToLocFormat());
}

TEST(FoFiTrueType, CmapFormats) {
  // Format 0 has a 6-byte header and then one glyph byte for each of the 256 codes; only code 65
  // maps, to glyph 7.
  std::string format0 = be16(0) + be16(262) + be16(0);
  for (int c = 0; c < 256; ++c) format0 += char(c == 65 ? 7 : 0);
  // Format 6: firstCode 0x20 and three entries, so 0x20, 0x21 and 0x22 map to glyphs 4, 5 and 6.
  std::string format6 = be16(6) + be16(16) + be16(0) + be16(0x20) + be16(3) + be16(4) + be16(5) +
                        be16(6);
  // 0x41 to 0x43 plus 2 gives 0x43 to 0x45. 0x61 takes 7 from the array plus delta 5, which is 12;
  // the array's 0 for 0x62 stays 0. 0xfffe + 3 wraps to 1, and 0xffff lies in no segment.
  std::string format4 = cmapFormat4({{0x41, 0x43, 2, {}},
                                     {0x61, 0x62, 5, {7, 0}},
                                     {0xfff0, 0xfffe, 3, {}}});
  // 0xffff + 2 wraps to 1, and 0xfffe + 2 wraps to 0.
  std::string wrap = cmapFormat4({{0xfffe, 0xffff, 2, {}}});
  // A format 12 header with zero groups, so it maps no code.
  std::string unknown = be16(12) + be16(0) + be32(28) + be32(0) + be32(0);
  // The record order fixes the cmap indexes 0 to 4 used in the cases below.
  ParsedTrueType font(buildFont(8, {{"cmap", cmapTable({{{1, 0}, format0},
                                                 {{3, 0}, format6},
                                                 {{3, 1}, format4},
                                                 {{0, 3}, wrap},
                                                 {{3, 10}, unknown}})}}));
  ASSERT_NE(nullptr, font.get());
  ASSERT_EQ(5, font->cmapCount());
  EXPECT_EQ(2, font->findCmap(3, 1));
  EXPECT_EQ(3, font->cmapPlatform(1));
  EXPECT_EQ(0, font->cmapEncoding(1));
  struct Case {
    int table, code, glyph;
  } cases[] = {
      {0, 65, 7},        {0, 66, 0},       {0, 256, 0},     {0, -1, 0},
      {1, 0x1f, 0},      {1, 0x20, 4},     {1, 0x22, 6},    {1, 0x23, 0},
      {2, 0x40, 0},      {2, 0x41, 0x43},  {2, 0x43, 0x45}, {2, 0x44, 0},
      {2, 0x61, 12},     {2, 0x62, 0},     {2, 0xfffe, 1},  {2, 0xffff, 0},
      {3, 0xffff, 1},    {3, 0xfffe, 0},   {4, 0x41, 0},    {5, 0x41, 0},
      {-1, 0x41, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.glyph, font->glyphForCode(c.table, c.code))
        << "table " << c.table << " code " << c.code;
  }
}

TEST(FoFiTrueType, CmapSubtableOutsideTheFileFails) {
  // A single record whose offset lies outside the file; the whole font is rejected, not only that
  // subtable.
  std::string cmap = be16(0) + be16(1) + be16(3) + be16(1) + be32(0x7ffffff0u);
  EXPECT_EQ(nullptr, ParsedTrueType(buildFont(1, {{"cmap", cmap}})).get());
}

TEST(FoFiTrueType, PostFormat1And25) {
  // Format 1 uses the 258 standard Macintosh names in order, so 300 glyphs are enough to hold
  // every one of them.
  ParsedTrueType f1(buildFont(300, {{"post", postHeader(0x00010000)}}));
  ASSERT_NE(nullptr, f1.get());
  EXPECT_EQ(0, f1->glyphForName(".notdef"));
  EXPECT_EQ(1, f1->glyphForName("null"));
  EXPECT_EQ(36, f1->glyphForName("A"));
  EXPECT_EQ(257, f1->glyphForName("dcroat"));
  EXPECT_EQ(0, f1->glyphForName("nosuchglyph"));

  // Format 2.5: glyph i has the standard name at i plus its offset.
  std::string post = postHeader(0x00028000) + be16(4) + std::string{0, 35, 35, char(-2)};
  ParsedTrueType f25(buildFont(4, {{"post", post}}));
  ASSERT_NE(nullptr, f25.get());
  EXPECT_EQ(1, f25->glyphForName("A"));
  EXPECT_EQ(2, f25->glyphForName("B"));
  EXPECT_EQ(3, f25->glyphForName("null"));
}

TEST(FoFiTrueType, PostFormat2) {
  // Indexes below 258 are standard names; index k from 258 up names custom string k - 258.
  std::string post = postHeader(0x00020000) + be16(10);
  for (int i = 0; i < 10; ++i) {
    // Glyphs 0-3 standard, 4-8 the custom strings 1, 0, 1, 2, 0, then more.
    static const int order[] = {0, 36, 37, 36, 259, 258, 259, 260, 258};
    post += be16(i < 9 ? order[i] : 0);
  }
  // Pascal strings: a length byte, then the characters.
  post += std::string("\x05") + "alpha" + "\x04" + "beta" + "\x05" + "gamma";
  ParsedTrueType font(buildFont(10, {{"post", post}}));
  ASSERT_NE(nullptr, font.get());
  EXPECT_EQ(3, font->glyphForName("A")) << "a later glyph of the same name wins";
  EXPECT_EQ(2, font->glyphForName("B"));
  EXPECT_EQ(8, font->glyphForName("alpha"));
  EXPECT_EQ(6, font->glyphForName("beta"));
  EXPECT_EQ(7, font->glyphForName("gamma"));

  // A table naming twenty glyphs in a font of ten: ten indexes are read,
  // and the strings follow them (as fontTools reads such a table too).
  std::string shortPost = postHeader(0x00020000) + be16(20);
  // Even glyphs name "one" and odd glyphs "two", so the last glyph for each is 8 and 9.
  for (int i = 0; i < 10; ++i) shortPost += be16(258 + (i % 2));
  shortPost += std::string("\x03") + "one" + "\x03" + "two";
  ParsedTrueType tenGlyphs(buildFont(10, {{"post", shortPost}}));
  ASSERT_NE(nullptr, tenGlyphs.get());
  EXPECT_EQ(8, tenGlyphs->glyphForName("one"));
  EXPECT_EQ(9, tenGlyphs->glyphForName("two"));
}

TEST(FoFiTrueType, PostStringOutsideTheFileDropsTheNames) {
  // The string's length byte claims 127 bytes where only three follow. Even glyph 0's standard
  // name A is then not found.
  std::string post = postHeader(0x00020000) + be16(2) + be16(36) + be16(258) + "\x7f" + "abc";
  ParsedTrueType font(buildFont(2, {{"post", post}}));
  ASSERT_NE(nullptr, font.get()) << "the font itself still parses";
  EXPECT_EQ(0, font->glyphForName("A"));
  EXPECT_EQ(0, font->glyphForName("abc"));
  // Format 3 carries no names.
  ParsedTrueType other(buildFont(2, {{"post", postHeader(0x00030000)}}));
  ASSERT_NE(nullptr, other.get());
  EXPECT_EQ(0, other->glyphForName(".notdef"));
}

TEST(FoFiTrueType, PostFormat2IsReadInLinearTime) {
  // Every glyph names the string before the previous one: walking the
  // strings from the start each time would take 65535^2 / 2 steps.
  const int n = 65535;
  std::string post = postHeader(0x00020000) + be16(n);
  // Glyph i names string (n - 259) - (i mod (n - 258)), so the glyphs walk the strings downward
  // from the last one and wrap.
  for (int i = 0; i < n; ++i) post += be16(258 + (n - 258 - 1) - (i % (n - 258)));
  for (int i = 0; i < n - 258; ++i) post += std::string("\x01") + char('a' + i % 26);
  std::string hmtx;  // not needed for names; keep the font small
  ParsedTrueType font(buildFont(n, {{"post", post}, {"hmtx", ""}}));
  ASSERT_NE(nullptr, font.get());
  EXPECT_NE(0, font->glyphForName("a"));
}

TEST(FoFiTrueType, EmbeddingRights) {
  struct Case {
    int fsType, rights;
  } cases[] = {{0x0008, 2}, {0x000c, 2}, {0x0004, 1}, {0x0002, 0}, {0x0000, 3}};
  for (const Case& c : cases) {
    // fsType is at byte 8 of OS/2.
    std::string os2 = std::string(8, '\0') + be16(c.fsType);
    ParsedTrueType font(buildFont(1, {{"OS/2", os2}}));
    ASSERT_NE(nullptr, font.get());
    EXPECT_EQ(c.rights, font->embeddingRights()) << c.fsType;
  }
  // Three bytes cannot hold fsType, so the rights are 4, as with no OS/2 at all.
  ParsedTrueType shortOs2(buildFont(1, {{"OS/2", "abc"}}));
  EXPECT_EQ(4, shortOs2->embeddingRights());
}

TEST(FoFiTrueType, FromFileOfAMissingFileIsNull) {
  EXPECT_EQ(nullptr, FoFiTrueType::fromFile("/nonexistent/font.ttf"));
}

// -------------------------------------------------------------- damage

TEST(FoFiTrueType, EveryPrefixAndBitFlipParsesCleanly) {
  for (const char* name : {"dejavu-subset.ttf", "droid-subset.ttf", "dejavu-droid.ttc"}) {
    auto bytes = fixture(name);
    ASSERT_FALSE(bytes.empty());
    // The results are not checked: the test passes as long as parsing and the queries on each
    // damaged copy run without fault.
    auto run = [](const unsigned char* b, int n) {
      std::unique_ptr<FoFiTrueType> font(FoFiTrueType::fromBuffer(b, n));
      if (!font) return;
      for (int i = 0; i < font->cmapCount(); ++i) {
        // Codes spread over ASCII, Latin-1, CJK, the private-use area and the top of the range.
        for (int code : {0, 0x20, 0x41, 0x57, 0xe9, 0x65e5, 0xf041, 0xffff}) {
          font->glyphForCode(i, code);
        }
      }
      font->glyphForName("H");
      font->embeddingRights();
    };
    fofitest::forEachPrefix(bytes, run);
    fofitest::forEachBitFlip(bytes, run);
  }
}

}  // namespace
