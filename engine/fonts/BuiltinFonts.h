// The 14 standard fonts that every PDF reader knows without a font file:
// their metrics and glyph widths, the names under which documents refer to
// them, and the substitutes chosen by style for fonts without widths.
#pragma once

class BuiltinFontWidthTable;

// One glyph's advance width, in thousandths of a text space unit.
struct BuiltinFontWidth {
  const char* name;
  unsigned short width;
};

struct BuiltinFontMetrics {
  const char* name;
  const char* const* defaultEncoding;  // 256 glyph names
  short ascent;                        // thousandths of a text space unit
  short descent;
  short bbox[4];  // xMin, yMin, xMax, yMax
  const BuiltinFontWidth* widths;
  int widthCount;

  // The hash table over this font's widths. The tables of all 14 fonts are
  // built together on first use, are never changed afterwards and live until
  // the process ends, so any thread may read them.
  const BuiltinFontWidthTable* widthTable() const;
};

const int kBuiltinFontCount = 14;

// In the order in which the standard-font lookup compares names.
extern const BuiltinFontMetrics builtinFontMetrics[kBuiltinFontCount];

// Builds the width tables of the standard fonts now instead of on first use.
void initBuiltinFontMetrics();

// Widths by glyph name over one constant run of records: as many buckets as
// records, chained by the name hash of GlyphNameTable.
class BuiltinFontWidthTable {
 public:
  BuiltinFontWidthTable(const BuiltinFontWidth* records, int count);
  ~BuiltinFontWidthTable();
  BuiltinFontWidthTable(const BuiltinFontWidthTable&) = delete;
  BuiltinFontWidthTable& operator=(const BuiltinFontWidthTable&) = delete;

  // True and the width when the name is one of the records (exact bytes).
  bool widthOf(const char* glyphName, unsigned short* width) const;

 private:
  const BuiltinFontWidth* records;
  int size;
  int* heads;  // first record of each bucket, -1 when empty
  int* next;   // next record of the same bucket, -1 at the end
};

// A name under which documents refer to a standard font.
struct Base14Alias {
  const char* alias;
  const char* fontName;
};

const int kBase14AliasCount = 51;

// Sorted by alias in byte order, for a bisection search.
extern const Base14Alias base14AliasTable[kBase14AliasCount];

// Indexed by style: 0 fixed pitch, 4 sans serif, 8 serif; plus 2 for bold and
// 1 for italic.
extern const BuiltinFontMetrics* const base14SubstituteByStyle[12];
