/*
 * Tests the CFF font parser in three ways: against expected-value files made with fontTools,
 * against CFF tables taken from installed OpenType fonts, and against small programs put together
 * byte by byte. CffBuild lays out the header, the INDEXes, the DICTs, the charset, the encoding
 * and FDSelect, then patches their offsets. cffIndex and the num, small, op and op12 helpers
 * supply the INDEX and DICT encodings. Each parsed font is checked through its accessors, from
 * fontName and charsetValue to fontDictOf and cidToGlyphMap. The last test runs every prefix and
 * bit flip of some programs through exercise.
 */
#include "fonts/FoFiType1C.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FoFiTestData.h"
#include "document/Memory.h"
#include "fonts/EncodingTables.h"
#include "fonts/FoFiType1.h"
#include "MissingTool.h"

namespace {

using fofitest::be16;
using fofitest::be32;
using fofitest::expectedLines;
using fofitest::fixture;
using fofitest::fixturePath;

// Builds a CFF INDEX: a 16-bit count, the offset size, count + 1 big-endian offsets starting at 1,
// then the items back to back. For {"ab", "c"} with offsetSize 1 this gives 00 02 01 01 03 04 'a'
// 'b' 'c'.
std::string cffIndex(const std::vector<std::string>& items, int offsetSize = 1) {
  // An empty INDEX is the count alone, with no offset size byte and no offsets.
  if (items.empty()) return be16(0);
  std::string out = be16(int(items.size())) + char(offsetSize);
  uint32_t offset = 1;
  std::string data;
  auto put = [&](uint32_t v) {
    for (int i = offsetSize - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xff);
  };
  for (const std::string& item : items) {
    put(offset);
    offset += uint32_t(item.size());
    data += item;
  }
  // The final offset is one past the last data byte, so a reader takes each item's length from the
  // offset after it.
  put(offset);
  return out + data;
}

// DICT operands and operators.
std::string num(int v) { return "\x1d" + be32(uint32_t(v)); }
// One-byte DICT integer for -107..107: the byte is v + 139, so small(-15) is the byte 124.
std::string small(int v) { return std::string(1, char(v + 139)); }
std::string op(int b) { return std::string(1, char(b)); }
// Escaped two-byte operator 12 b; DictNumbers shows the parser reporting it as 3072 + b in
// firstOperator.
std::string op12(int b) { return std::string{'\x0c', char(b)}; }

// One FDArray entry: its raw DICT bytes, and whether build appends a Private operator that points
// at the second copy of privateDict.
struct FontDict {
  std::string raw;
  bool withPrivate;
};

// A one-font CFF program put together from parts; offsets are filled in.
struct CffBuild {
  // Bytes written before the header; build counts every offset from the header, after these bytes.
  std::string leading;
  std::vector<std::string> names{"TestFont"};
  std::string topFirst;
  std::string topLast;
  std::vector<std::string> moreTopDicts;
  std::vector<std::string> strings;
  std::vector<std::string> globalSubrs;
  // Four glyphs, each the single Type 2 operator 14 (endchar).
  std::vector<std::string> glyphs{"\x0e", "\x0e", "\x0e", "\x0e"};
  // False leaves the CharStrings operator out of the Top DICT, and MalformedIndexesFail expects
  // the parse to fail then.
  bool withCharStrings = true;
  // Used by the Top DICT's Private operator and by each FontDict with withPrivate; build writes it
  // twice, once for each.
  std::string privateDict;
  bool withPrivate = false;
  std::string charset;  // raw; used when charsetOffset is -1
  // When charset is empty, this number itself is written as the charset offset: 0 leaves the
  // operator out, and 2 selects the predefined ExpertSubset charset.
  int charsetOffset = 0;
  std::string encoding;
  // Used like charsetOffset when encoding is empty; 1 selects the predefined Expert encoding.
  int encodingOffset = 0;
  std::vector<FontDict> fontDicts;
  // Adds the FDArray operator; the FDArray INDEX itself is written even when this is false.
  bool withFdArray = false;
  // Raw FDSelect bytes; when non-empty they also add the FDSelect operator.
  std::string fdSelect;

  // Lays the program out twice. The first pass runs with every offset 0 to learn where each part
  // lands, and the second writes those positions. num always takes five bytes, so writing real
  // offsets does not move anything, and the second pass's layout equals the first.
  std::string build() const {
    std::string out;
    // Offset slots: 0 charset, 1 encoding, 2 CharStrings, 3 Private, 4 FDArray, 5 FDSelect, 6 the
    // font dicts' Private.
    int fixed[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      std::string top = topFirst;
      // Operators 15, 16 and 17 are charset, encoding and CharStrings, and Private (18) takes the
      // dict size and then its offset. The charset and encoding operators appear only when set, so
      // unset builds get the parser's defaults.
      if (charsetOffset != 0 || !charset.empty()) top += num(fixed[0]) + op(15);
      if (encodingOffset != 0 || !encoding.empty()) top += num(fixed[1]) + op(16);
      if (withCharStrings) top += num(fixed[2]) + op(17);
      if (withPrivate) top += num(int(privateDict.size())) + num(fixed[3]) + op(18);
      // 12 36 is FDArray and 12 37 is FDSelect.
      if (withFdArray) top += num(fixed[4]) + op12(36);
      if (!fdSelect.empty()) top += num(fixed[5]) + op12(37);
      top += topLast;
      std::vector<std::string> tops{top};
      tops.insert(tops.end(), moreTopDicts.begin(), moreTopDicts.end());
      // Header: major version 1, minor 0, header size 4, offset size 1. The Top DICT, String and
      // Global Subr INDEXes use two-byte offsets, which also hold DICTs longer than 255 bytes.
      out = leading + std::string("\x01\x00\x04\x01", 4) + cffIndex(names) + cffIndex(tops, 2) +
            cffIndex(strings, 2) + cffIndex(globalSubrs, 2);
      // Offsets are taken relative to the header start, so leading bytes do not shift them.
      int base = int(leading.size());
      int next[7];
      next[2] = int(out.size()) - base;
      out += cffIndex(glyphs, 2);
      next[3] = int(out.size()) - base;
      out += privateDict;
      // Non-empty charset bytes are placed here and pointed to; otherwise charsetOffset is written
      // unchanged as a predefined charset id.
      next[0] = charset.empty() ? charsetOffset : int(out.size()) - base;
      out += charset;
      next[1] = encoding.empty() ? encodingOffset : int(out.size()) - base;
      out += encoding;
      next[6] = int(out.size()) - base;  // the font dicts' private dict
      // A second copy for the font dicts, so their Private offset differs from the Top DICT's.
      out += privateDict;
      next[4] = int(out.size()) - base;
      std::vector<std::string> fds;
      for (const FontDict& fd : fontDicts) {
        fds.push_back(fd.raw + (fd.withPrivate ? num(int(privateDict.size())) + num(fixed[6]) + op(18)
                                               : std::string()));
      }
      // Written in every build; with no fontDicts it is just two zero bytes.
      out += cffIndex(fds, 2);
      next[5] = int(out.size()) - base;
      out += fdSelect;
      // Carries this pass's positions into the next pass; after the second pass they match what
      // was written.
      for (int i = 0; i < 7; ++i) fixed[i] = next[i];
    }
    return out;
  }
};

// Parses a byte string; get() is null when the parse fails, which the malformed-input tests rely
// on.
typedef fofitest::ParsedFont<FoFiType1C> ParsedType1C;

// Turns glyph g's charset SID into text through sidString with a 256-byte buffer; sidString's ok
// flag must stay true.
std::string glyphName(FoFiType1C* font, int g) {
  char buf[256];
  bool ok = true;
  std::string name = font->sidString(font->charsetValue(g), buf, &ok);
  EXPECT_TRUE(ok);
  return name;
}

// ------------------------------------------------------- against fontTools

double parseNumber(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Checks one "top KEY values" or "private N KEY values" line.
void expectDictValue(FoFiType1C* font, const std::vector<std::string>& w, const std::string& what) {
  // w is one expected line split into words. Values start after the key, which is word 1 on top
  // lines and word 2 on private lines, whose word 1 is the private dict index.
  std::vector<double> v;
  bool top = w[0] == "top";
  size_t first = top ? 2 : 3;
  for (size_t i = first; i < w.size(); ++i) v.push_back(parseNumber(w[i]));
  const std::string& key = w[first - 1];
  const CffTopDict& t = font->topDict();
  // Compares at most limit expected values, since the parser keeps no more than that, and the
  // parsed count must equal this capped number. With 16 expected BlueValues and limit 14, 14
  // values are compared and blueValueCount must be 14.
  auto expectList = [&](const double* got, int count, int limit) {
    int n = int(v.size()) < limit ? int(v.size()) : limit;
    ASSERT_EQ(n, count) << what << " " << key;
    for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(v[i], got[i]) << what << " " << key << " " << i;
  };
  // Widens the int array to doubles so it goes through the same comparison.
  auto expectIntList = [&](const int* got, int count, int limit) {
    std::vector<double> d(got, got + count);
    expectList(d.data(), count, limit);
  };
  if (top) {
    if (key == "FontMatrix") expectList(t.fontMatrix, 6, 6);
    else if (key == "FontBBox") expectList(t.fontBBox, 4, 4);
    else if (key == "ItalicAngle") EXPECT_DOUBLE_EQ(v[0], t.italicAngle) << what;
    else if (key == "UnderlinePosition") EXPECT_DOUBLE_EQ(v[0], t.underlinePosition) << what;
    else if (key == "UnderlineThickness") EXPECT_DOUBLE_EQ(v[0], t.underlineThickness) << what;
    else if (key == "isFixedPitch") EXPECT_EQ(v[0], t.isFixedPitch) << what;
    else if (key == "PaintType") EXPECT_EQ(v[0], t.paintType) << what;
    else if (key == "CharstringType") EXPECT_EQ(v[0], t.charstringType) << what;
    else if (key == "UniqueID") EXPECT_EQ(v[0], t.uniqueId) << what;
    else if (key == "StrokeWidth") EXPECT_DOUBLE_EQ(v[0], t.strokeWidth) << what;
    else ADD_FAILURE() << "unknown key " << key;
    return;
  }
  // Private lines name which private dict; CID fonts with an FDArray have one per font dict.
  int i = std::stoi(w[1]);
  ASSERT_LT(i, font->privateDictCount()) << what;
  const CffPrivateDict& p = font->privateDict(i);
  if (key == "BlueValues") expectIntList(p.blueValues, p.blueValueCount, 14);
  else if (key == "OtherBlues") expectIntList(p.otherBlues, p.otherBlueCount, 10);
  else if (key == "FamilyBlues") expectIntList(p.familyBlues, p.familyBlueCount, 14);
  else if (key == "FamilyOtherBlues") expectIntList(p.familyOtherBlues, p.familyOtherBlueCount, 10);
  else if (key == "BlueScale") EXPECT_DOUBLE_EQ(v[0], p.blueScale) << what;
  else if (key == "BlueShift") EXPECT_EQ(v[0], p.blueShift) << what;
  else if (key == "BlueFuzz") EXPECT_EQ(v[0], p.blueFuzz) << what;
  else if (key == "StdHW") {
    EXPECT_TRUE(p.hasStdHW);
    EXPECT_DOUBLE_EQ(v[0], p.stdHW) << what;
  } else if (key == "StdVW") {
    EXPECT_TRUE(p.hasStdVW);
    EXPECT_DOUBLE_EQ(v[0], p.stdVW) << what;
  } else if (key == "StemSnapH") expectList(p.stemSnapH, p.stemSnapHCount, 12);
  else if (key == "StemSnapV") expectList(p.stemSnapV, p.stemSnapVCount, 12);
  else if (key == "ForceBold") {
    // Any nonzero expected value counts as true.
    EXPECT_TRUE(p.hasForceBold);
    EXPECT_EQ(v[0] != 0, p.forceBold) << what;
  } else if (key == "LanguageGroup") EXPECT_EQ(v[0], p.languageGroup) << what;
  else if (key == "ExpansionFactor") EXPECT_DOUBLE_EQ(v[0], p.expansionFactor) << what;
  else if (key == "defaultWidthX") EXPECT_DOUBLE_EQ(v[0], p.defaultWidthX) << what;
  else if (key == "nominalWidthX") EXPECT_DOUBLE_EQ(v[0], p.nominalWidthX) << what;
  else if (key == "Subrs") EXPECT_EQ(v[0] != 0, p.subrsPos != 0) << what;
  else ADD_FAILURE() << "unknown key " << key;
}

std::string charsetText(FoFiType1C* font) {
  std::string text;
  for (int g = 0; g < font->glyphs(); ++g) {
    text += font->isCidKeyed() ? std::to_string(font->charsetValue(g)) : glyphName(font, g);
    text += "\n";
  }
  return text;
}

// Lists only the codes that have a name, as "code name" lines in code order.
std::string encodingText(FoFiType1C* font) {
  std::string text;
  for (int c = 0; c < 256; ++c) {
    if (font->encoding()[c]) text += std::to_string(c) + " " + font->encoding()[c] + "\n";
  }
  return text;
}

// Standard and Expert are checked by pointer identity with the shared tables. Any other kind only
// needs a non-null table, whose entries are compared separately.
void expectEncodingKind(FoFiType1C* font, const std::string& kind, const std::string& what) {
  if (kind == "none") {
    EXPECT_EQ(nullptr, font->encoding()) << what;
  } else if (kind == "StandardEncoding") {
    EXPECT_EQ(static_cast<const char* const*>(standardEncodingNames), font->encoding()) << what;
  } else if (kind == "ExpertEncoding") {
    EXPECT_EQ(static_cast<const char* const*>(expertEncodingNames), font->encoding()) << what;
  } else {
    ASSERT_NE(nullptr, font->encoding()) << what;
  }
}

// Each fixture has a .expected file of word lines. The "code" lines are gathered and compared as a
// whole after the loop, so a code the parser names but the file lacks also fails.
TEST(FoFiType1C, AgreesWithFontToolsOnTheFixtures) {
  for (const char* name : {"nimbus-subset.cff", "nimbus-custom-encoding.cff", "noto-cid-subset.cff",
                           "noto-cid-fdselect3.cff"}) {
    std::unique_ptr<FoFiType1C> font(FoFiType1C::fromFile(fixturePath(name).c_str()));
    ASSERT_NE(nullptr, font) << name;
    std::string expectedEncoding;
    for (const auto& w : expectedLines(fixturePath(name) + ".expected")) {
      if (w[0] == "name") {
        EXPECT_STREQ(w[1].c_str(), font->fontName()) << name;
      } else if (w[0] == "glyphs") {
        EXPECT_EQ(std::stoi(w[1]), font->glyphs()) << name;
      } else if (w[0] == "charset") {
        std::string text;
        for (size_t i = 1; i < w.size(); ++i) text += w[i] + "\n";
        EXPECT_EQ(text, charsetText(font.get())) << name;
      } else if (w[0] == "encoding") {
        expectEncodingKind(font.get(), w[1], name);
      } else if (w[0] == "code") {
        expectedEncoding += w[1] + " " + w[2] + "\n";
      } else if (w[0] == "top" || w[0] == "private") {
        expectDictValue(font.get(), w, name);
      } else if (w[0] == "fdselect") {
        // An fdselect line holds one font dict index per glyph.
        ASSERT_EQ(int(w.size()) - 1, font->glyphs());
        for (int g = 0; g < font->glyphs(); ++g) {
          EXPECT_EQ(std::stoi(w[g + 1]), font->fontDictOf(g)) << name << " glyph " << g;
        }
      }
    }
    if (!expectedEncoding.empty()) {
      EXPECT_EQ(expectedEncoding, encodingText(font.get())) << name;
    }
  }
}

// installed.expected lists fonts in blocks: a "cff" line with path, name and glyph count, then
// that font's lines. Charset, encoding and fdselect are given as fnv64 hashes of the same text the
// fixtures compare directly.
TEST(FoFiType1C, AgreesWithFontToolsOnTheInstalledFonts) {
  auto lines = expectedLines(fixturePath("installed.expected"));
  int checked = 0;
  std::unique_ptr<FoFiType1C> font;
  std::vector<unsigned char> table;
  std::string what;
  for (const auto& w : lines) {
    if (w[0] == "cff") {
      font.reset();
      std::vector<unsigned char> file;
      if (!fofitest::readFile(w[1], &file)) continue;  // the font package is not installed
      // The CFF data is the font file's "CFF " sfnt table.
      table = fofitest::sfntTable(file, "CFF ");
      ASSERT_FALSE(table.empty()) << w[1];
      font.reset(FoFiType1C::fromBuffer(table.data(), int(table.size())));
      ASSERT_NE(nullptr, font) << w[1];
      ++checked;
      what = w[1];
      EXPECT_STREQ(w[2].c_str(), font->fontName()) << what;
      EXPECT_EQ(std::stoi(w[3]), font->glyphs()) << what;
    } else if (w[0] == "truetype" || w[0] == "type1") {
      // Lines in a TrueType or Type 1 block belong to another test; dropping the font sends them
      // to the !font skip.
      font.reset();
    } else if (!font) {
      continue;
    } else if (w[0] == "charset") {
      EXPECT_EQ(w[1], fofitest::fnv64(charsetText(font.get()))) << what;
    } else if (w[0] == "encoding") {
      expectEncodingKind(font.get(), w[1], what);
      if (w[1] != "StandardEncoding" && w[1] != "ExpertEncoding" && w[1] != "none") {
        EXPECT_EQ(w[1], fofitest::fnv64(encodingText(font.get()))) << what;
      }
    } else if (w[0] == "top" || w[0] == "private") {
      expectDictValue(font.get(), w, what);
    } else if (w[0] == "fdselect") {
      std::string text;
      for (int g = 0; g < font->glyphs(); ++g) {
        text += (g ? " " : "") + std::to_string(font->fontDictOf(g));
      }
      EXPECT_EQ(w[1], fofitest::fnv64(text)) << what;
    }
  }
  // No listed font was present on this system, so nothing was compared.
  if (checked == 0) SKIP_OR_FAIL_FOR_MISSING("no CFF font package is installed");
}

// Runs the table generator in check mode, and a nonzero exit status fails. The spot checks pin
// entries in each table, including index 390, the last standard string, which is why custom
// strings start at SID 391.
TEST(FoFiType1C, PredefinedTablesMatchTheGenerator) {
  std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR +
                        "/../../scripts/gen/make_cff_tables.py --check";
  EXPECT_EQ(0, std::system(command.c_str()));
  EXPECT_STREQ(".notdef", cffStandardStrings[0]);
  EXPECT_STREQ("Semibold", cffStandardStrings[390]);
  EXPECT_EQ(228, cffIsoAdobeCharset[228]);
  EXPECT_EQ(378, cffExpertCharset[165]);
}

TEST(FoFiType1C, ExpertEncoding) {
  EXPECT_EQ(fofiExpertEncodingNames, static_cast<const char* const*>(expertEncodingNames));
  int named = 0;
  // 165 of the 256 codes carry a name.
  for (int c = 0; c < 256; ++c) named += expertEncodingNames[c] != nullptr;
  EXPECT_EQ(165, named);
  EXPECT_STREQ("exclamsmall", expertEncodingNames[33]);
  EXPECT_STREQ("ff", expertEncodingNames[86]);
  EXPECT_STREQ("onequarter", expertEncodingNames[188]);
  EXPECT_STREQ("Ydieresissmall", expertEncodingNames[255]);
  EXPECT_EQ(nullptr, expertEncodingNames[35]);

  CffBuild b;
  // With no encoding bytes, this 1 is written as the offset and selects the predefined Expert
  // encoding.
  b.encodingOffset = 1;
  ParsedType1C font(b.build());
  ASSERT_NE(nullptr, font.get());
  EXPECT_EQ(static_cast<const char* const*>(expertEncodingNames), font->encoding());
}

// ------------------------------------------------------------ hand-made

TEST(FoFiType1C, MinimalFontAndTopDictDefaults) {
  // The default Top DICT holds only the CharStrings operator, so firstOperator is 17 and every
  // other field keeps its default. Charset 0 is ISOAdobe and the encoding is Standard.
  CffBuild b;
  ParsedType1C font(b.build());
  ASSERT_NE(nullptr, font.get());
  EXPECT_STREQ("TestFont", font->fontName());
  EXPECT_EQ(4, font->glyphs());
  EXPECT_FALSE(font->isCidKeyed());
  EXPECT_EQ(static_cast<const char* const*>(standardEncodingNames), font->encoding());
  EXPECT_EQ("space", glyphName(font.get(), 1)) << "charset 0 is ISOAdobe";
  const CffTopDict& t = font->topDict();
  EXPECT_EQ(17, t.firstOperator);
  double matrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(matrix[i], t.fontMatrix[i]);
  EXPECT_FALSE(t.hasFontMatrix);
  EXPECT_EQ(-100, t.underlinePosition);
  EXPECT_EQ(50, t.underlineThickness);
  EXPECT_EQ(2, t.charstringType);
  // Even with no Private operator there is one private dict, filled with defaults.
  ASSERT_EQ(1, font->privateDictCount());
  const CffPrivateDict& p = font->privateDict(0);
  EXPECT_DOUBLE_EQ(0.039625, p.blueScale);
  EXPECT_EQ(7, p.blueShift);
  EXPECT_EQ(1, p.blueFuzz);
  EXPECT_DOUBLE_EQ(0.06, p.expansionFactor);
  EXPECT_EQ(0, p.subrsPos);
  // 107 is the bias for fewer than 1240 global subrs; this font has none.
  EXPECT_EQ(107, font->globalSubrBias());
  int count = -1;
  // A font that is not CID-keyed has no map, and count is set to 0.
  EXPECT_EQ(nullptr, font->cidToGlyphMap(&count));
  EXPECT_EQ(0, count);
}

TEST(FoFiType1C, LeadingByteAndFontSets) {
  CffBuild b;
  // One extra byte before the header; build counts offsets after it.
  b.leading = "\x04";
  ParsedType1C skipped(b.build());
  ASSERT_NE(nullptr, skipped.get());
  EXPECT_STREQ("TestFont", skipped->fontName());
  EXPECT_EQ(4, skipped->glyphs());

  CffBuild two;
  // Two fonts in one set: the parser reads the first name and the first Top DICT.
  two.names = {"First", "Second"};
  two.moreTopDicts = {num(5) + op(17)};
  ParsedType1C set(two.build());
  ASSERT_NE(nullptr, set.get());
  EXPECT_STREQ("First", set->fontName());
  EXPECT_EQ(4, set->glyphs());
}

TEST(FoFiType1C, MalformedIndexesFail) {
  std::string good = CffBuild().build();
  ASSERT_NE(nullptr, ParsedType1C(good).get());
  // The Name INDEX starts at 4: count (2 bytes), then the offset size.
  std::string bad = good;
  // Byte 6 is the Name INDEX offset size; 5 and 0 both lie outside the sizes 1 to 4.
  bad[6] = 5;
  EXPECT_EQ(nullptr, ParsedType1C(bad).get()) << "offset size 5";
  bad = good;
  bad[6] = 0;
  EXPECT_EQ(nullptr, ParsedType1C(bad).get()) << "offset size 0";
  bad = good;
  // Byte 8 is the Name INDEX's last offset (the first is byte 7); 255 points far past the 8-byte
  // name.
  bad[8] = char(0xff);
  EXPECT_EQ(nullptr, ParsedType1C(bad).get()) << "last offset beyond the data";
  bad = good;
  // Byte 4 is the high count byte: 0xff01 names need an offset array longer than the whole
  // program.
  bad[4] = char(0xff);
  EXPECT_EQ(nullptr, ParsedType1C(bad).get()) << "offsets beyond the data";
  // Two bytes cut off inside the header itself.
  EXPECT_EQ(nullptr, ParsedType1C(good.substr(0, 2)).get());
  EXPECT_EQ(nullptr, ParsedType1C("").get());

  CffBuild emptyName;
  emptyName.names = {""};
  EXPECT_EQ(nullptr, ParsedType1C(emptyName.build()).get()) << "an empty first name";

  CffBuild emptyGlyph;
  emptyGlyph.glyphs = {"\x0e", "", "\x0e"};
  ParsedType1C ok(emptyGlyph.build());
  ASSERT_NE(nullptr, ok.get()) << "an empty glyph after the first";
  CffIndexItem item;
  bool itemOk = true;
  // readIndexItem reports through itemOk. Item 1 is valid with length 0, while item 3 lies past
  // the last index 2 and clears the flag.
  ok->readIndexItem(ok->charStringsIndex(), 1, &item, &itemOk);
  EXPECT_TRUE(itemOk);
  EXPECT_EQ(0, item.length);
  ok->readIndexItem(ok->charStringsIndex(), 3, &item, &itemOk);
  EXPECT_FALSE(itemOk);

  CffBuild noCharStrings;
  noCharStrings.withCharStrings = false;
  EXPECT_EQ(nullptr, ParsedType1C(noCharStrings.build()).get());
}

// With strings empty, the String INDEX is only its two-byte count, and the Global Subr INDEX must
// still be found right after it.
TEST(FoFiType1C, EmptyIndexTakesTwoBytes) {
  CffBuild b;
  b.strings = {};
  // 1240 subrs is the smallest count that gets the 1131 bias instead of 107.
  b.globalSubrs = std::vector<std::string>(1240, "\x0b");
  ParsedType1C font(b.build());
  ASSERT_NE(nullptr, font.get());
  EXPECT_EQ(1240, font->globalSubrIndex().count);
  EXPECT_EQ(1131, font->globalSubrBias());
}

TEST(FoFiType1C, DictNumbers) {
  CffBuild b;
  // ItalicAngle as the real 2.5 (nibbles 2 a 5 f), UnderlinePosition as
  // 1e-3 (1 c 3 f), UnderlineThickness as -2.25e2 (e 2 . 2 5 b 2 f), and
  // short forms of the other encodings.
  b.topFirst = std::string("\x1e\x2a\x5f", 3) + op12(2) + std::string("\x1e\x1c\x3f", 3) + op12(3) +
               std::string("\x1e\xe2\xa2\x5b\x2f", 5) + op12(4) + std::string("\xf8\x00", 2) +
               op(13) + std::string("\xfc\x01", 2) + op12(8) + std::string("\x1c\x80\x00", 3) +
               op12(5);
  ParsedType1C font(b.build());
  ASSERT_NE(nullptr, font.get());
  const CffTopDict& t = font->topDict();
  EXPECT_DOUBLE_EQ(2.5, t.italicAngle);
  EXPECT_DOUBLE_EQ(0.001, t.underlinePosition);
  EXPECT_DOUBLE_EQ(-225, t.underlineThickness);
  EXPECT_EQ(364, t.uniqueId) << "(248 - 247) * 256 + 0 + 108";
  EXPECT_DOUBLE_EQ(-365, t.strokeWidth) << "-(252 - 251) * 256 - 1 - 108";
  // 0x1c starts a signed 16-bit integer, so 80 00 is -32768, the operand of 12 5 (PaintType).
  EXPECT_EQ(-32768, t.paintType);
  // ItalicAngle (12 2) comes first, and an escaped operator is reported as 12 * 256 + b.
  EXPECT_EQ(3072 + 2, t.firstOperator);
}

TEST(FoFiType1C, TopDictOperatorsWithTooFewOperandsChangeNothing) {
  CffBuild b;
  // FontBBox (5) gets two operands instead of four, and FontMatrix (12 7) one instead of six;
  // neither is stored.
  b.topFirst = small(1) + small(2) + op(5) + small(1) + op12(7);
  ParsedType1C font(b.build());
  ASSERT_NE(nullptr, font.get());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, font->topDict().fontBBox[i]);
  EXPECT_FALSE(font->topDict().hasFontMatrix);
}

TEST(FoFiType1C, PrivateDict) {
  CffBuild b;
  b.withPrivate = true;
  // BlueValues, OtherBlues and StemSnapH are stored as deltas, each added to the value before. So
  // -15, 0, 500, 15 yields -15, -15, 485, 500, and -20, 5 yields -20, -15. The real 0a 03 9f reads
  // 0.039 and 1a 5f reads 1.5.
  b.privateDict = small(-15) + small(0) + num(500) + small(15) + op(6) +  // BlueValues
                  small(-20) + small(5) + op(7) +                          // OtherBlues
                  small(80) + op(10) + small(90) + op(11) +                // StdHW, StdVW
                  small(10) + small(5) + op12(12) +                        // StemSnapH
                  small(1) + op12(14) + small(2) + op12(17) +              // ForceBold, LanguageGroup
                  std::string("\x1e\x0a\x03\x9f", 4) + op12(9) +           // BlueScale 0.039
                  small(12) + op(19) +                                     // Subrs
                  small(100) + op(20) + std::string("\x1e\x1a\x5f", 3) + op(21);
  ParsedType1C font(b.build());
  ASSERT_NE(nullptr, font.get());
  const CffPrivateDict& p = font->privateDict(0);
  ASSERT_EQ(4, p.blueValueCount);
  int blues[] = {-15, -15, 485, 500};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blues[i], p.blueValues[i]);
  ASSERT_EQ(2, p.otherBlueCount);
  EXPECT_EQ(-15, p.otherBlues[1]);
  EXPECT_TRUE(p.hasStdHW);
  EXPECT_EQ(80, p.stdHW);
  EXPECT_EQ(90, p.stdVW);
  ASSERT_EQ(2, p.stemSnapHCount);
  EXPECT_EQ(15, p.stemSnapH[1]);
  EXPECT_TRUE(p.forceBold);
  EXPECT_EQ(2, p.languageGroup);
  EXPECT_DOUBLE_EQ(0.039, p.blueScale);
  // The Subrs operand counts from the start of the Private DICT.
  EXPECT_EQ(font->topDict().privateOffset + 12, p.subrsPos);
  EXPECT_EQ(100, p.defaultWidthX);
  // The IsReal flags record which number form was used: the integer 100 against the real 1.5.
  EXPECT_FALSE(p.defaultWidthXIsReal);
  EXPECT_DOUBLE_EQ(1.5, p.nominalWidthX);
  EXPECT_TRUE(p.nominalWidthXIsReal);

  // More blue values than the list holds are cut; a Private DICT that runs
  // past the program stops where the bytes end, and the font still parses.
  CffBuild many;
  many.withPrivate = true;
  // Twenty deltas of 1 give 1 through 20; only 14 fit, the last being 14.
  for (int i = 0; i < 20; ++i) many.privateDict += small(1);
  many.privateDict += op(6);
  ParsedType1C cut(many.build());
  ASSERT_NE(nullptr, cut.get());
  EXPECT_EQ(14, cut->privateDict(0).blueValueCount);
  EXPECT_EQ(14, cut->privateDict(0).blueValues[13]);
  std::string data = many.build();
  // Cutting 10 bytes into the Private DICT drops the BlueValues operator itself, so no blue values
  // are set.
  ParsedType1C truncated(data.substr(0, cut->topDict().privateOffset + 10));
  ASSERT_NE(nullptr, truncated.get());
  EXPECT_EQ(0, truncated->privateDict(0).blueValueCount);
}

TEST(FoFiType1C, Charsets) {
  CffBuild format1;
  // Format 1: one range starting at SID 100 with 2 more, covering glyphs 1 to 3, while glyph 0
  // gets SID 0.
  format1.charset = std::string("\x01", 1) + be16(100) + std::string("\x02", 1);
  ParsedType1C f1(format1.build());
  ASSERT_NE(nullptr, f1.get());
  int sids[] = {0, 100, 101, 102};
  for (int g = 0; g < 4; ++g) EXPECT_EQ(sids[g], f1->charsetValue(g));

  CffBuild format0;
  // Format 0: one SID per glyph after glyph 0. SID 34 is "A" and 391 is the first String INDEX
  // entry.
  format0.charset = std::string("\x00", 1) + be16(34) + be16(35) + be16(391);
  format0.strings = {"custom"};
  ParsedType1C f0(format0.build());
  ASSERT_NE(nullptr, f0.get());
  EXPECT_EQ("A", glyphName(f0.get(), 1));
  EXPECT_EQ("custom", glyphName(f0.get(), 3));

  CffBuild format2;
  // Format 2 ranges are a first SID and a 16-bit count of more glyphs. 10 with 0 covers glyph 1,
  // and 20 with 5 gives glyphs 2 and 3 SIDs 20 and 21.
  format2.charset = std::string("\x02", 1) + be16(10) + be16(0) + be16(20) + be16(5);
  ParsedType1C f2(format2.build());
  ASSERT_NE(nullptr, f2.get());
  EXPECT_EQ(10, f2->charsetValue(1));
  EXPECT_EQ(21, f2->charsetValue(3));

  CffBuild unknown;
  unknown.charset = "\x07";
  ParsedType1C f7(unknown.build());
  ASSERT_NE(nullptr, f7.get()) << "an unknown format is no failure";
  for (int g = 0; g < 4; ++g) EXPECT_EQ(0, f7->charsetValue(g));

  CffBuild past;
  past.charset = std::string("\x00", 1) + be16(34);  // three glyphs need three SIDs
  std::string data = past.build();
  // Only the two zero bytes of the empty FDArray INDEX follow the charset, enough for one more
  // SID, so the third SID runs past the end.
  EXPECT_EQ(nullptr, ParsedType1C(data.substr(0, data.size())).get());

  // A predefined charset shorter than the glyph list: the rest get SID 0.
  CffBuild big;
  // Offset 2 selects the predefined ExpertSubset charset.
  big.charsetOffset = 2;
  big.glyphs = std::vector<std::string>(100, "\x0e");
  ParsedType1C f(big.build());
  ASSERT_NE(nullptr, f.get());
  EXPECT_EQ(cffExpertSubsetCharset[86], f->charsetValue(86));
  EXPECT_EQ(0, f->charsetValue(99));
}

TEST(FoFiType1C, Encodings) {
  // Format 0 with a supplement: glyphs 1-3 at codes 0x41-0x43, and code 0x61
  // also named by SID 34.
  CffBuild format0;
  // Glyphs 1 to 3 get SIDs 66, 67 and 68, the standard strings a, b and c.
  format0.charset = std::string("\x00", 1) + be16(66) + be16(67) + be16(68);
  // 0x80 is format 0 with the supplement flag. Four codes follow for glyphs 1 to 4, then one
  // supplement giving code 0x61 SID 34.
  format0.encoding = std::string("\x80\x04\x41\x42\x43\x44\x01\x61", 8) + be16(34);
  ParsedType1C f0(format0.build());
  ASSERT_NE(nullptr, f0.get());
  const char* const* enc = f0->encoding();
  ASSERT_NE(nullptr, enc);
  EXPECT_STREQ("a", enc[0x41]);
  EXPECT_STREQ("b", enc[0x42]);
  EXPECT_STREQ("c", enc[0x43]);
  EXPECT_EQ(nullptr, enc[0x44]) << "glyph 4 does not exist";
  EXPECT_STREQ("A", enc[0x61]);

  CffBuild format1;
  // Format 1 with two ranges, and names from the default ISOAdobe charset. Code 0x20 plus one more
  // covers glyphs 1 and 2, and code 0xfe plus three would cover glyphs 3 to 6, of which only glyph
  // 3 exists.
  format1.encoding = std::string("\x01\x02\x20\x01\xfe\x03", 6);
  ParsedType1C f1(format1.build());
  ASSERT_NE(nullptr, f1.get());
  enc = f1->encoding();
  EXPECT_STREQ("space", enc[0x20]);
  EXPECT_STREQ("exclam", enc[0x21]);
  EXPECT_STREQ("quotedbl", enc[0xfe]);
  EXPECT_EQ(nullptr, enc[0xff]) << "only four glyphs";

  CffBuild badSid;
  // No codes and one supplement naming SID 400, past 391 plus an empty String INDEX.
  badSid.encoding = std::string("\x80\x00\x01\x61", 4) + be16(400);
  EXPECT_EQ(nullptr, ParsedType1C(badSid.build()).get()) << "a SID beyond the String INDEX";

  CffBuild longString;
  longString.strings = {std::string(300, 'x')};
  // SID 391 is the 300-byte string; the encoding keeps 255 bytes of it as the name.
  longString.encoding = std::string("\x80\x00\x01\x61", 4) + be16(391);
  ParsedType1C f(longString.build());
  ASSERT_NE(nullptr, f.get());
  EXPECT_EQ(std::string(255, 'x'), f->encoding()[0x61]);

  CffBuild shortData;
  // Format 0 claims nine codes but gives one, and only the two bytes of the empty FDArray INDEX
  // follow.
  shortData.encoding = std::string("\x00\x09\x41", 3);
  std::string data = shortData.build();
  EXPECT_EQ(nullptr, ParsedType1C(data).get()) << "code bytes past the end";
}

// A CID-keyed base. ROS (12 30) gives registry SID 391 "Adobe", ordering 392 "Identity" and
// supplement 0, and a format 0 charset gives glyphs 1 to 3 the CIDs 3, 700 and 2.
CffBuild cidFont() {
  CffBuild b;
  b.topFirst = num(391) + num(392) + small(0) + op12(30);
  b.strings = {"Adobe", "Identity"};
  b.charset = std::string("\x00", 1) + be16(3) + be16(700) + be16(2);
  return b;
}

TEST(FoFiType1C, CidKeyedFonts) {
  CffBuild b = cidFont();
  ParsedType1C font(b.build());
  ASSERT_NE(nullptr, font.get());
  EXPECT_TRUE(font->isCidKeyed());
  EXPECT_EQ(nullptr, font->encoding());
  EXPECT_EQ(1, font->privateDictCount()) << "no FDArray: one default private dict";
  EXPECT_EQ(0, font->fontDictOf(3));
  int count = 0;
  // The map is indexed by CID and sized highest CID + 1, so 701 here, and CIDs not in the charset
  // map to glyph 0. The caller frees it with freeBlock.
  uint16_t* map = font->cidToGlyphMap(&count);
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(701, count);
  EXPECT_EQ(1, map[3]);
  EXPECT_EQ(2, map[700]);
  EXPECT_EQ(3, map[2]);
  EXPECT_EQ(0, map[1]);
  freeBlock(map);

  CffBuild synthetic;
  // 12 20 is SyntheticBase; a font with it gets no encoding.
  synthetic.topFirst = small(0) + op12(20);
  ParsedType1C syn(synthetic.build());
  ASSERT_NE(nullptr, syn.get());
  EXPECT_EQ(nullptr, syn->encoding());
}

TEST(FoFiType1C, FontDictsAndFdSelect) {
  CffBuild b = cidFont();
  b.withFdArray = true;
  // Each font dict's Private sets defaultWidthX to 40.
  b.privateDict = small(40) + op(20);
  // Font dict 0 is empty and font dict 1 sets FontMatrix 1 0 0 1 0 0; both point at the second
  // copy of privateDict.
  b.fontDicts = {{"", true}, {small(1) + small(0) + small(0) + small(1) + small(0) + small(0) + op12(7),
                              true}};
  // Format 3 has two ranges and a sentinel. Glyph 0 onward uses font dict 1, glyph 2 onward font
  // dict 7, and the sentinel is 4, the glyph count.
  b.fdSelect = std::string("\x03", 1) + be16(2) + be16(0) + "\x01" + be16(2) + "\x07" + be16(4);
  ParsedType1C font(b.build());
  ASSERT_NE(nullptr, font.get());
  ASSERT_EQ(2, font->privateDictCount());
  EXPECT_EQ(40, font->privateDict(0).defaultWidthX);
  EXPECT_FALSE(font->privateDict(0).hasFontMatrix);
  // A font dict's FontMatrix is kept with its private dict.
  EXPECT_TRUE(font->privateDict(1).hasFontMatrix);
  EXPECT_EQ(1, font->privateDict(1).fontMatrix[0]);
  EXPECT_EQ(1, font->fontDictOf(0));
  EXPECT_EQ(1, font->fontDictOf(1));
  EXPECT_EQ(0, font->fontDictOf(2)) << "font dict 7 does not exist";
  EXPECT_EQ(0, font->fontDictOf(3));

  CffBuild format0 = b;
  // Format 0: one font dict byte per glyph, 1 0 1 1.
  format0.fdSelect = std::string("\x00\x01\x00\x01\x01", 5);
  ParsedType1C f0(format0.build());
  ASSERT_NE(nullptr, f0.get());
  EXPECT_EQ(1, f0->fontDictOf(0));
  EXPECT_EQ(0, f0->fontDictOf(1));
  std::string data = format0.build();
  EXPECT_EQ(nullptr, ParsedType1C(data.substr(0, data.size() - 1)).get()) << "format 0 too short";

  CffBuild outOfOrder = b;
  // Ranges starting at glyph 2 and then glyph 1.
  outOfOrder.fdSelect = std::string("\x03", 1) + be16(2) + be16(2) + "\x01" + be16(1) + "\x00" + be16(4);
  EXPECT_EQ(nullptr, ParsedType1C(outOfOrder.build()).get());
  CffBuild beyond = b;
  // One range whose sentinel 5 is past the four glyphs.
  beyond.fdSelect = std::string("\x03", 1) + be16(1) + be16(0) + "\x01" + be16(5);
  EXPECT_EQ(nullptr, ParsedType1C(beyond.build()).get());
  CffBuild unknown = b;
  unknown.fdSelect = "\x09";
  // An unknown FDSelect format does not fail the parse.
  ASSERT_NE(nullptr, ParsedType1C(unknown.build()).get());

  CffBuild shortPrivate = b;
  // Private needs both size and offset; with one operand the parse fails.
  shortPrivate.fontDicts = {{small(5) + op(18), false}};
  EXPECT_EQ(nullptr, ParsedType1C(shortPrivate.build()).get()) << "Private with one operand";
}

// -------------------------------------------------------------- damage

void exercise(const unsigned char* b, int n) {
  // Runs the parser and each accessor the tests use over possibly damaged bytes. A failed parse
  // just returns, and sidString's ok flag is not checked.
  std::unique_ptr<FoFiType1C> font(FoFiType1C::fromBuffer(b, n));
  if (!font) return;
  font->fontName();
  char buf[256];
  for (int g = 0; g < font->glyphs(); ++g) {
    bool ok = true;
    font->sidString(font->charsetValue(g), buf, &ok);
    font->fontDictOf(g);
  }
  int count = 0;
  // freeBlock gets the map, or null for fonts that are not CID-keyed.
  freeBlock(font->cidToGlyphMap(&count));
}

TEST(FoFiType1C, EveryPrefixAndBitFlipParsesCleanly) {
  for (const char* name : {"nimbus-custom-encoding.cff", "noto-cid-fdselect3.cff"}) {
    auto bytes = fixture(name);
    ASSERT_FALSE(bytes.empty());
    fofitest::forEachPrefix(bytes, exercise, 1000);
    fofitest::forEachBitFlip(bytes, exercise, 1000);
  }
  // A small CID font with FDArray, FDSelect and both kinds of Private dict; every one of its
  // prefixes and bit flips is run.
  CffBuild b = cidFont();
  b.withFdArray = true;
  b.withPrivate = true;
  b.privateDict = small(40) + op(20);
  b.fontDicts = {{"", true}, {"", true}};
  b.fdSelect = std::string("\x03", 1) + be16(1) + be16(0) + "\x01" + be16(4);
  std::string data = b.build();
  std::vector<unsigned char> bytes(data.begin(), data.end());
  fofitest::forEachPrefix(bytes, exercise);
  fofitest::forEachBitFlip(bytes, exercise);
}

}  // namespace
