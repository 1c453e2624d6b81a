// The fonts of one font resource dictionary, one slot per entry in the
// dictionary's order; a slot is null where the entry gave no usable font.
// The table owns its fonts.
#pragma once

#include "document/PdfObject.h"

class GfxFont;
class XrefTable;

class GfxFontTable {
 public:
  // fontDictRef is the reference of the font resource dictionary, or null
  // when it is a direct object.
  GfxFontTable(XrefTable* table, const PdfRef* fontDictRef, PdfDict* fontDict);
  ~GfxFontTable();
  GfxFontTable(const GfxFontTable&) = delete;
  GfxFontTable& operator=(const GfxFontTable&) = delete;

  // The first font whose tag equals the resource name, or null.
  GfxFont* findByTag(const char* tag) const;
  int count() const { return fontCount; }
  GfxFont* fontAt(int i) const { return fonts[i]; }

  // The most entries a table reads: a page uses a few dozen fonts, and each
  // font costs kilobytes and a read of its program.
  static constexpr int kMaxFonts = 4096;

 private:
  GfxFont** fonts;
  int fontCount;
};
