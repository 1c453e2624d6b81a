/*
 * Holds the standard fonts' lookup data: a table of the other names documents use for them, the
 * substitute chosen for each style, and a hash table of glyph widths for each font. All 14 width
 * tables are built together, once per process, inside a function-local static the first time any
 * font asks for its table or initBuiltinFontMetrics runs. After that they are only read. A font
 * finds its own table by its position in builtinFontMetrics.
 */
#include "fonts/BuiltinFonts.h"

#include "document/Memory.h"
#include "fonts/GlyphNameTable.h"

// Common names of the standard fonts: the faces that office documents name
// in place of Helvetica, Times and Courier, and the comma-style variants.
const Base14Alias base14AliasTable[kBase14AliasCount] = {
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"ArialMT", "Helvetica"},
    {"Courier,Bold", "Courier-Bold"},
    {"Courier,BoldItalic", "Courier-BoldOblique"},
    {"Courier,Italic", "Courier-Oblique"},
    {"CourierNew", "Courier"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT", "Courier-Bold"},
    {"CourierNewPS-ItalicMT", "Courier-Oblique"},
    {"CourierNewPSMT", "Courier"},
    {"Helvetica,Bold", "Helvetica-Bold"},
    {"Helvetica,BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica,Italic", "Helvetica-Oblique"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRomanPS", "Times-Roman"},
    {"TimesNewRomanPS-Bold", "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-Italic", "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPSMT,Bold", "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic", "Times-Italic"},
};

// Index = family base (0, 4 or 8) + 2 for bold + 1 for italic, so a bold italic serif font takes
// entry 8 + 2 + 1 = 11, Times-BoldItalic.
const BuiltinFontMetrics* const base14SubstituteByStyle[12] = {
    &builtinFontMetrics[0],   // Courier
    &builtinFontMetrics[3],   // Courier-Oblique
    &builtinFontMetrics[1],   // Courier-Bold
    &builtinFontMetrics[2],   // Courier-BoldOblique
    &builtinFontMetrics[4],   // Helvetica
    &builtinFontMetrics[7],   // Helvetica-Oblique
    &builtinFontMetrics[5],   // Helvetica-Bold
    &builtinFontMetrics[6],   // Helvetica-BoldOblique
    &builtinFontMetrics[12],  // Times-Roman
    &builtinFontMetrics[11],  // Times-Italic
    &builtinFontMetrics[9],   // Times-Bold
    &builtinFontMetrics[10],  // Times-BoldItalic
};

// A zero or negative count gives an empty table that allocates nothing; widthOf then always
// answers false.
BuiltinFontWidthTable::BuiltinFontWidthTable(const BuiltinFontWidth* records, int count)
    : records(records), size(count > 0 ? count : 0), heads(nullptr), next(nullptr) {
  if (size == 0) {
    return;
  }
  heads = static_cast<int*>(allocArray(size, sizeof(int)));
  next = static_cast<int*>(allocArray(size, sizeof(int)));
  for (int i = 0; i < size; ++i) {
    heads[i] = -1;
  }
  // Each record is pushed onto the front of its bucket's chain, so a chain lists later records
  // first. If two records share a name, the one with the higher index is found.
  for (int i = 0; i < size; ++i) {
    // There are as many buckets as records, so chains stay short on average. With 315 records, a
    // name hashing to 1000 lands in bucket 1000 % 315 = 55.
    unsigned bucket = GlyphNameTable::hashName(records[i].name) % static_cast<unsigned>(size);
    next[i] = heads[bucket];
    heads[bucket] = i;
  }
}

BuiltinFontWidthTable::~BuiltinFontWidthTable() {
  freeBlock(heads);
  freeBlock(next);
}

// On a miss, *width is left unchanged.
bool BuiltinFontWidthTable::widthOf(const char* glyphName, unsigned short* width) const {
  if (size == 0 || !glyphName) {
    return false;
  }
  unsigned bucket = GlyphNameTable::hashName(glyphName) % static_cast<unsigned>(size);
  for (int i = heads[bucket]; i >= 0; i = next[i]) {
    const char* a = records[i].name;
    const char* b = glyphName;
    // Compares bytes until they differ or the record's name ends. It is a match only if both
    // strings end at the same byte, so a prefix of a longer name does not match.
    while (*a && *a == *b) {
      ++a;
      ++b;
    }
    if (*a == *b) {
      *width = records[i].width;
      return true;
    }
  }
  return false;
}

namespace {

// The width tables of all standard fonts, built once per process. The
// tables are immutable once built, so settings objects on several threads
// can share them without freeing them under each other.
struct BuiltinWidthTables {
  BuiltinFontWidthTable* tables[kBuiltinFontCount];
  // Runs once, when builtinWidthTables first touches its static. The language makes that first
  // initialization happen only once even if several threads call it at the same time.
  BuiltinWidthTables() {
    for (int i = 0; i < kBuiltinFontCount; ++i) {
      tables[i] = new BuiltinFontWidthTable(builtinFontMetrics[i].widths,
                                            builtinFontMetrics[i].widthCount);
    }
  }
  // Runs at process exit, so the tables outlive every caller that reads them during normal use.
  ~BuiltinWidthTables() {
    for (int i = 0; i < kBuiltinFontCount; ++i) {
      delete tables[i];
    }
  }
};

const BuiltinWidthTables& builtinWidthTables() {
  static const BuiltinWidthTables all;
  return all;
}

}  // namespace

const BuiltinFontWidthTable* BuiltinFontMetrics::widthTable() const {
  // The index is this object's offset within builtinFontMetrics, so the method works only on the
  // array's own entries.
  return builtinWidthTables().tables[this - builtinFontMetrics];
}

// Calling this early moves the one-time cost of building the tables to start-up.
void initBuiltinFontMetrics() {
  builtinWidthTables();
}
