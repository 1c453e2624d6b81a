/*
 * Checks the built-in font metrics table against its source data: glyph widths found by name,
 * ascent, descent, bounding box and default encoding, unique font names, the order of the alias
 * table, and the order of the style substitutes. fontNamed is the shared helper that every test
 * uses to reach a font record. The width test reads every AFM width fact and looks each one up
 * through the font's width table. It then checks that the table holds exactly one record more than
 * the facts.
 */
#include "fonts/BuiltinFonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "SourceFacts.h"
#include "document/ByteString.h"
#include "fonts/EncodingTables.h"

namespace {

// Scans the whole table and returns the first exact name match, or null when no name matches.
const BuiltinFontMetrics* fontNamed(const std::string& name) {
  for (int i = 0; i < kBuiltinFontCount; ++i) {
    if (name == builtinFontMetrics[i].name) {
      return &builtinFontMetrics[i];
    }
  }
  return nullptr;
}

TEST(BuiltinFonts, KnownWidths) {
  unsigned short w = 0;
  ASSERT_TRUE(fontNamed("Courier")->widthTable()->widthOf("space", &w));
  EXPECT_EQ(600, w);
  ASSERT_TRUE(fontNamed("Helvetica")->widthTable()->widthOf("Euro", &w));
  EXPECT_EQ(556, w);
  ASSERT_TRUE(fontNamed("Times-Roman")->widthTable()->widthOf("A", &w));
  EXPECT_EQ(722, w);
  ASSERT_TRUE(fontNamed("Symbol")->widthTable()->widthOf("alpha", &w));
  EXPECT_EQ(631, w);
  ASSERT_TRUE(fontNamed("ZapfDingbats")->widthTable()->widthOf("a1", &w));
  EXPECT_EQ(974, w);
  ASSERT_TRUE(fontNamed("Helvetica-Bold")->widthTable()->widthOf("dbldaggerumlaut", &w));
  EXPECT_EQ(556, w);

  // This sentinel is checked only after all five failing lookups, so none of them may write the
  // output.
  w = 12345;
  EXPECT_FALSE(fontNamed("Courier")->widthTable()->widthOf("alpha", &w));
  EXPECT_FALSE(fontNamed("Courier")->widthTable()->widthOf("", &w));
  // A prefix or an extension of "space" must miss, so lookup matches whole names only.
  EXPECT_FALSE(fontNamed("Courier")->widthTable()->widthOf("spac", &w));
  EXPECT_FALSE(fontNamed("Courier")->widthTable()->widthOf("spacex", &w));
  // The extra record exists only in Helvetica-Bold, so the same name misses in Helvetica.
  EXPECT_FALSE(fontNamed("Helvetica")->widthTable()->widthOf("dbldaggerumlaut", &w));
  EXPECT_EQ(12345, w);
}

// Every width of every AFM file, looked up through the hash tables.
TEST(BuiltinFonts, EveryWidthEqualsTheAfmFiles) {
  // Each fact holds a font name, a glyph name and the width as decimal text, in that order.
  auto facts = sourceFactsOf("width");
  ASSERT_FALSE(facts.empty()) << "the AFM files could not be read";
  std::set<std::string> fontsSeen;
  for (const SourceFact* f : facts) {
    const BuiltinFontMetrics* font = fontNamed(f->fields[0]);
    ASSERT_NE(nullptr, font) << f->fields[0];
    unsigned short w = 0;
    ASSERT_TRUE(font->widthTable()->widthOf(f->fields[1].c_str(), &w))
        << f->fields[0] << " " << f->fields[1];
    EXPECT_EQ(std::atoi(f->fields[2].c_str()), w) << f->fields[0] << " " << f->fields[1];
    fontsSeen.insert(f->fields[0]);
  }
  // Each built-in font must appear at least once among the AFM facts.
  EXPECT_EQ(static_cast<size_t>(kBuiltinFontCount), fontsSeen.size());
  // Nothing beyond the AFM files, except the one Helvetica-Bold record.
  size_t records = 0;
  for (int i = 0; i < kBuiltinFontCount; ++i) {
    records += builtinFontMetrics[i].widthCount;
  }
  // The one record beyond the facts is the Helvetica-Bold "dbldaggerumlaut" width checked in
  // KnownWidths.
  EXPECT_EQ(facts.size() + 1, records);
}

TEST(BuiltinFonts, MetricsAndDefaultEncodings) {
  const BuiltinFontMetrics* courier = fontNamed("Courier-Bold");
  EXPECT_EQ(629, courier->ascent);
  EXPECT_EQ(-157, courier->descent);
  EXPECT_EQ(-113, courier->bbox[0]);
  EXPECT_EQ(801, courier->bbox[3]);
  // This compares pointers, so the font must point at the very same encoding table.
  EXPECT_EQ(standardEncodingNames, courier->defaultEncoding);

  // Fonts without Ascender and Descender take them from the bounding box.
  const BuiltinFontMetrics* symbol = fontNamed("Symbol");
  EXPECT_EQ(1010, symbol->ascent);
  EXPECT_EQ(-293, symbol->descent);
  EXPECT_EQ(symbolEncodingNames, symbol->defaultEncoding);
  const BuiltinFontMetrics* dingbats = fontNamed("ZapfDingbats");
  EXPECT_EQ(820, dingbats->ascent);
  EXPECT_EQ(-143, dingbats->descent);
  EXPECT_EQ(zapfDingbatsEncodingNames, dingbats->defaultEncoding);

  // The lookup takes the first equal name, so each name appears once.
  std::set<std::string> names;
  for (int i = 0; i < kBuiltinFontCount; ++i) {
    names.insert(builtinFontMetrics[i].name);
  }
  // The set is only as large as the table when no two fonts share a name.
  EXPECT_EQ(static_cast<size_t>(kBuiltinFontCount), names.size());
}

// The alias search bisects with signed byte comparison: the table must be
// sorted that way, and every alias must lead to a standard font.
TEST(BuiltinFonts, AliasesAreSortedAndResolve) {
  for (int i = 0; i < kBase14AliasCount; ++i) {
    EXPECT_NE(nullptr, fontNamed(base14AliasTable[i].fontName)) << base14AliasTable[i].alias;
    EXPECT_EQ(nullptr, strchr(base14AliasTable[i].alias, ' '));
    if (i > 0) {
      ByteString prev(base14AliasTable[i - 1].alias);
      // A strictly negative result also rejects a duplicate alias.
      EXPECT_LT(prev.compareCString(base14AliasTable[i].alias), 0) << base14AliasTable[i].alias;
    }
  }
  // The bisection of the font code, run over every alias, finds each one.
  for (int k = 0; k < kBase14AliasCount; ++k) {
    ByteString name(base14AliasTable[k].alias);
    int a = 0;
    int b = kBase14AliasCount;
    // The alias at a is never above the name, and b stays past it. For example, with 5 aliases and
    // the target at index 3: m=2 sets a=2, m=3 sets a=3, and m=4 sets b=4, which ends the loop at
    // 3.
    while (b - a > 1) {
      int m = (a + b) / 2;
      if (name.compareCString(base14AliasTable[m].alias) >= 0) {
        a = m;
      } else {
        b = m;
      }
    }
    EXPECT_EQ(k, a);
  }
}

TEST(BuiltinFonts, SubstitutesByStyle) {
  // Entries come in groups of four per family: plain, oblique or italic, bold, then both. The
  // index is family*4 + bold*2 + italic, so Helvetica-Bold is at 1*4+2 = 6.
  const char* expected[12] = {"Courier",        "Courier-Oblique",      "Courier-Bold",
                              "Courier-BoldOblique", "Helvetica",      "Helvetica-Oblique",
                              "Helvetica-Bold", "Helvetica-BoldOblique", "Times-Roman",
                              "Times-Italic",   "Times-Bold",           "Times-BoldItalic"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_STREQ(expected[i], base14SubstituteByStyle[i]->name) << i;
  }
}

}  // namespace
