/*
 * Checks the built-in encoding name tables and glyph-name tables against facts read through
 * sourceFactsOf, plus hand-picked codes that those facts do not settle. tableNamed maps each
 * source encoding key to the matching table, and at turns an empty slot into "(none)" so that
 * empty and named codes compare as strings. The glyph tests load a GlyphNameTable from
 * glyphNameUnicodeTable the same way for every name and then compare lookups.
 */
#include "fonts/EncodingTables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "SourceFacts.h"
#include "fonts/GlyphNameTable.h"

namespace {

const char* const* tableNamed(const std::string& name) {
  // Built once on the first call; an unknown key gives null, which the caller's ASSERT turns into
  // a failure.
  static const std::map<std::string, const char* const*> tables = {
      {"standard", standardEncodingNames},   {"macRoman", macRomanEncodingNames},
      {"winAnsi", winAnsiEncodingNames},     {"macExpert", macExpertEncodingNames},
      {"symbol", symbolEncodingNames},       {"zapfDingbats", zapfDingbatsEncodingNames}};
  auto it = tables.find(name);
  return it == tables.end() ? nullptr : it->second;
}

std::string at(const char* const* table, int code) {
  // Table slots may be null for codes with no glyph name.
  return table[code] ? table[code] : "(none)";
}

// Every named code of the source encodings is in our tables, and our tables
// name nothing the sources leave empty, except the Mac OS Roman additions.
TEST(EncodingTables, AgreeWithTheSourceEncodings) {
  auto facts = sourceFactsOf("enc");
  ASSERT_FALSE(facts.empty()) << "the reportlab encodings could not be read";
  std::map<std::string, std::map<int, std::string>> source;
  for (const SourceFact* f : facts) {
    // Fields: encoding key, decimal code, glyph name. A repeated key and code pair keeps the last
    // name.
    source[f->fields[0]][std::atoi(f->fields[1].c_str())] = f->fields[2];
  }
  // Exactly the six keys that tableNamed knows.
  ASSERT_EQ(6u, source.size());
  // The fifteen codes whose expected name comes from here rather than from the source facts.
  const std::map<int, std::string> macAdditions = {
      {173, "notequal"},     {176, "infinity"}, {178, "lessequal"}, {179, "greaterequal"},
      {182, "partialdiff"},  {183, "summation"}, {184, "product"},  {185, "pi"},
      {186, "integral"},     {189, "Omega"},     {195, "radical"},  {197, "approxequal"},
      {198, "Delta"},        {215, "lozenge"},   {240, "apple"}};
  for (const auto& entry : source) {
    const char* const* table = tableNamed(entry.first);
    ASSERT_NE(nullptr, table) << entry.first;
    // All 256 codes are checked, so a name present on only one side fails in either direction.
    for (int code = 0; code < 256; ++code) {
      auto it = entry.second.find(code);
      std::string expected = it == entry.second.end() ? "(none)" : it->second;
      if (entry.first == "macRoman" && macAdditions.count(code)) {
        expected = macAdditions.at(code);
      }
      EXPECT_EQ(expected, at(table, code)) << entry.first << " code " << code;
    }
  }
}

TEST(EncodingTables, DocumentedCodes) {
  // These otherwise unused winAnsi codes are expected to name "bullet".
  for (int code : {127, 129, 141, 143, 144, 157}) {
    EXPECT_EQ("bullet", at(winAnsiEncodingNames, code)) << code;
  }
  EXPECT_EQ("space", at(winAnsiEncodingNames, 160));
  EXPECT_EQ("hyphen", at(winAnsiEncodingNames, 173));
  EXPECT_EQ("Euro", at(winAnsiEncodingNames, 128));
  EXPECT_EQ("space", at(macRomanEncodingNames, 202));
  EXPECT_EQ("(none)", at(macRomanEncodingNames, 127));
  // Code 39 differs by encoding: quoteright in standard, quotesingle in winAnsi.
  EXPECT_EQ("quoteright", at(standardEncodingNames, 39));
  EXPECT_EQ("quotesingle", at(winAnsiEncodingNames, 39));
  EXPECT_EQ("alpha", at(symbolEncodingNames, 0x61));
  EXPECT_EQ("a1", at(zapfDingbatsEncodingNames, 0x21));
}

// The glyph-name table that the settings load: every single-valued name of
// the Adobe Glyph List gives its value, and the one-character names stand
// for themselves.
TEST(GlyphNames, AgreeWithTheGlyphList) {
  GlyphNameTable table;
  for (int i = 0; i < glyphNameUnicodeCount; ++i) {
    // Every pair of the generated table is added in order, as the settings do.
    table.add(glyphNameUnicodeTable[i].name, static_cast<int>(glyphNameUnicodeTable[i].unicode));
  }
  auto facts = sourceFactsOf("glyph");
  ASSERT_FALSE(facts.empty()) << "the glyph list could not be read";
  for (const SourceFact* f : facts) {
    // Fields: glyph name, then its value as hex, parsed with strtol base 16.
    EXPECT_EQ(std::strtol(f->fields[1].c_str(), nullptr, 16), table.lookup(f->fields[0].c_str()))
        << f->fields[0];
  }
  // The generated table holds exactly 41 pairs more than the facts list.
  EXPECT_EQ(static_cast<int>(facts.size()) + 41, glyphNameUnicodeCount);

  struct {
    const char* name;
    int unicode;
  } singles[] = {{"Delta", 0x2206},  {"Omega", 0x2126},          {"mu", 0x00B5},
                 {"hyphen", 0x002D}, {"space", 0x0020},          {"periodcentered", 0x00B7},
                 {"fraction", 0x2044}, {"macron", 0x00AF},       {"Scedilla", 0x015E},
                 {"scedilla", 0x015F}, {"Tcommaaccent", 0x0162}, {"tcommaaccent", 0x0163},
                 {"7", 0x37},        {"0", 0x30},                {"]", 0x5D},
                 {"~", 0x7E},        {"\\", 0x5C},               {"\"", 0x22}};
  for (const auto& s : singles) {
    EXPECT_EQ(s.unicode, table.lookup(s.name)) << s.name;
  }
  // A lookup with no entry gives 0, so "[" and "a1" count as unknown even though "]" and "7" map
  // to themselves.
  EXPECT_EQ(0, table.lookup("["));
  EXPECT_EQ(0, table.lookup("a1"));
  EXPECT_EQ(0, table.lookup(".notdef"));
}

TEST(GlyphNames, MacintoshGlyphOrder) {
  auto facts = sourceFactsOf("macglyph");
  // One fact per slot, so every one of kMacGlyphCount slots is checked.
  ASSERT_EQ(static_cast<size_t>(kMacGlyphCount), facts.size());
  for (const SourceFact* f : facts) {
    int index = std::atoi(f->fields[0].c_str());
    // Slots 1 and 2 are expected to read "null" and "CR" in the table, whatever the source says.
    std::string expected = index == 1 ? "null" : index == 2 ? "CR" : f->fields[1];
    EXPECT_EQ(expected, macGlyphNames[index]) << index;
  }
}

}  // namespace
