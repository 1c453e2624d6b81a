// The PostScript forms of TrueType fonts: the rebuilt loca and glyf, the
// hex strings of the sfnts array, CID maps and Type 0 blocks. Whole
// programs are checked by FreeType and fontTools in
// tests/scripts/psfont_write_test.py; these are the cases a real font
// rarely shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FoFiTestData.h"
#include "fonts/FoFiTrueType.h"

namespace {

using fofitest::be16;
using fofitest::be32;

void collect(void* stream, const char* data, int length) { static_cast<std::string*>(stream)->append(data, length); }

using Table = fofitest::SfntTable;

// The required tables (short loca of the given raw 16-bit entries, a glyf
// table of the given bytes) plus extra ones, in the given order.
std::string buildGlyphFont(int numGlyphs, const std::vector<int>& loca, const std::string& glyf,
                      const std::vector<Table>& extra) {
  std::string head(54, '\0');
  head.replace(18, 2, be16(1000));
  std::string locaBytes;
  for (int v : loca) locaBytes += be16(v);
  std::vector<Table> tables = {{"head", head},
                               {"hhea", std::string(36, '\0')},
                               {"maxp", be32(0x00005000) + be16(numGlyphs)},
                               {"loca", locaBytes},
                               {"glyf", glyf},
                               {"hmtx", std::string(4 * numGlyphs, '\0')}};
  tables.insert(tables.end(), extra.begin(), extra.end());
  return fofitest::sfntFile(tables);
}

// The byte strings of an sfnts array, each without its final extra byte
// when its length is odd.
std::vector<std::string> sfntsStrings(const std::string& ps) {
  std::vector<std::string> out;
  size_t start = ps.find("sfnts [");
  size_t end = ps.find("] def", start);
  for (size_t p = ps.find('<', start); p < end; p = ps.find('<', p + 1)) {
    size_t q = ps.find('>', p);
    std::string bytes;
    int high = -1;
    for (size_t i = p + 1; i < q; ++i) {
      char c = ps[i];
      if (!isxdigit(static_cast<unsigned char>(c))) continue;
      int v = isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
      if (high < 0) {
        high = v;
      } else {
        bytes += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    if (bytes.size() % 2) bytes.pop_back();
    out.push_back(bytes);
    p = q;
  }
  return out;
}

std::unique_ptr<FoFiTrueType> parseFont(const std::string& bytes) {
  return std::unique_ptr<FoFiTrueType>(
      FoFiTrueType::fromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size())));
}

unsigned readU16(const std::string& s, size_t at) {
  return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

TEST(FoFiTrueTypeWriter, ALargeTableIsCutIntoStringsOf65504Bytes) {
  std::string font = buildGlyphFont(1, {0, 0}, "", {{"prep", std::string(70000, '\x5a')}});
  auto tt = parseFont(font);
  ASSERT_TRUE(tt);
  unsigned short codes[256] = {};
  std::string ps;
  tt->writeType42("Big", nullptr, codes, collect, &ps);
  std::vector<std::string> strings = sfntsStrings(ps);
  // directory, head, loca, then prep in two strings (glyf is empty).
  bool found = false;
  for (size_t i = 0; i + 1 < strings.size(); ++i) {
    if (strings[i].size() == 65504 && strings[i][0] == '\x5a') {
      EXPECT_EQ(strings[i + 1].size(), 70000u - 65504u);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // No line of hex is longer than 64 digits.
  size_t run = 0, longest = 0;
  for (char c : ps) {
    run = isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    longest = run > longest ? run : longest;
  }
  EXPECT_EQ(longest, 64u);
}

TEST(FoFiTrueTypeWriter, GlyphsAreRebuiltInGlyphOrderAndOneOutsideTheFileIsEmpty) {
  // In the file glyph 1 (8 bytes) comes before glyph 0 (4 bytes); glyph 2
  // starts at the end of glyf and runs past the end of the file.
  std::string glyf = std::string(8, '\x11') + std::string(4, '\x22');
  int fileLength = int(buildGlyphFont(3, {4, 0, 6, 0}, glyf, {}).size());
  std::string font = buildGlyphFont(3, {4, 0, 6, fileLength}, glyf, {});
  auto tt = parseFont(font);
  ASSERT_TRUE(tt);
  std::string ps;
  tt->writeCidType2("Order", nullptr, 0, false, collect, &ps);
  std::vector<std::string> strings = sfntsStrings(ps);
  // directory, glyph 0, glyph 1 (glyf comes third in the table order,
  // after the empty cvt and fpgm), head, hhea, hmtx, loca, maxp.
  ASSERT_GE(strings.size(), 7u);
  EXPECT_EQ(strings[1], std::string(4, '\x22'));
  EXPECT_EQ(strings[2], std::string(8, '\x11'));
  std::string loca = strings[6];
  ASSERT_EQ(loca.size(), 8u);
  EXPECT_EQ(readU16(loca, 0), 0u);
  EXPECT_EQ(readU16(loca, 2), 2u);
  EXPECT_EQ(readU16(loca, 4), 6u);
  EXPECT_EQ(readU16(loca, 6), 6u);  // the glyph outside the file is empty
}

TEST(FoFiTrueTypeWriter, CidMapOf40000EntriesIsWrittenInTwoChunks) {
  std::string font = buildGlyphFont(1, {0, 0}, "", {});
  auto tt = parseFont(font);
  ASSERT_TRUE(tt);
  std::vector<unsigned short> map(40000, 0);
  std::string ps;
  tt->writeCidType2("Chunks", map.data(), int(map.size()), false, collect, &ps);
  size_t start = ps.find("/CIDMap [");
  ASSERT_NE(start, std::string::npos);
  size_t end = ps.find("] def", start);
  std::string cidMap = ps.substr(start, end - start);
  std::vector<size_t> digits;
  for (size_t p = cidMap.find('<'); p != std::string::npos; p = cidMap.find('<', p + 1)) {
    size_t q = cidMap.find('>', p);
    size_t n = 0;
    for (size_t i = p; i < q; ++i) n += isxdigit(static_cast<unsigned char>(cidMap[i])) ? 1 : 0;
    digits.push_back(n);
  }
  ASSERT_EQ(digits.size(), 2u);
  EXPECT_EQ(digits[0], 32752u * 4);
  EXPECT_EQ(digits[1], 7248u * 4);
  EXPECT_NE(ps.find("/CIDCount 40000 def"), std::string::npos);
}

TEST(FoFiTrueTypeWriter, CidCountIsBoundedBySixteenBits) {
  std::string font = buildGlyphFont(1, {0, 0}, "", {});
  auto tt = parseFont(font);
  ASSERT_TRUE(tt);
  std::vector<unsigned short> map(70000, 0);
  std::string ps;
  tt->writeCidType2("Many", map.data(), int(map.size()), false, collect, &ps);
  EXPECT_NE(ps.find("/CIDCount 65536 def"), std::string::npos);
  ps.clear();
  tt->writeType0("Many", map.data(), int(map.size()), false, collect, &ps);
  EXPECT_NE(ps.find("/Many_ff findfont"), std::string::npos);
  EXPECT_EQ(ps.find("/Many_100 findfont"), std::string::npos);
}

TEST(FoFiTrueTypeWriter, FontWithoutCmapTakesItsGlyphsFromTheCodeTable) {
  std::string font = buildGlyphFont(3, {0, 0, 0, 0}, "", {});
  auto tt = parseFont(font);
  ASSERT_TRUE(tt);
  ASSERT_EQ(tt->cmapCount(), 0);
  unsigned short codes[256] = {};
  codes[65] = 2;
  codes[66] = 7;  // no such glyph
  const char* names[256] = {};
  names[65] = "A";
  names[66] = "B";
  names[67] = "a)b";
  std::string ps;
  tt->writeType42("NoCmap", names, codes, collect, &ps);
  EXPECT_NE(ps.find("/A 2 def"), std::string::npos);
  EXPECT_EQ(ps.find("/B 7 def"), std::string::npos);
  EXPECT_NE(ps.find("dup 67 /a#29b put"), std::string::npos);
}

TEST(FoFiTrueTypeWriter, VerticalMetricsAreMadeWhenMissing) {
  std::string font = buildGlyphFont(2, {0, 0, 0}, "", {});
  auto tt = parseFont(font);
  ASSERT_TRUE(tt);
  std::string ps;
  tt->writeCidType2("Vert", nullptr, 0, true, collect, &ps);
  std::string directory = sfntsStrings(ps)[0];
  EXPECT_EQ(readU16(directory, 4), 11u);
  EXPECT_NE(directory.find("vhea"), std::string::npos);
  EXPECT_NE(directory.find("vmtx"), std::string::npos);
}

}  // namespace
