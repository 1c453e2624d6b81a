#include "fonts/GfxFontTable.h"

#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "fonts/GfxFont.h"

GfxFontTable::GfxFontTable(XrefTable* table, const PdfRef* fontDictRef, PdfDict* fontDict)
    : fonts(nullptr), fontCount(fontDict->count()) {
  if (fontCount > kMaxFonts) {
    reportError(-1, "Font resource dictionary has more than %d entries: the rest are ignored", kMaxFonts);
    fontCount = kMaxFonts;
  }
  fonts = static_cast<GfxFont**>(allocArray(fontCount, sizeof(GfxFont*)));
  for (int i = 0; i < fontCount; ++i) {
    fonts[i] = nullptr;
    PdfObject raw;
    PdfObject obj;
    fontDict->rawValueAt(i, &raw);
    raw.resolve(table, &obj);
    if (obj.isDict()) {
      PdfRef id;
      if (raw.isRef()) {
        id = raw.getRef();
      } else {
        // A font written inline has no reference of its own: it gets one
        // that no object of the file can have.
        id.num = i;
        id.gen = fontDictRef ? 100000 + fontDictRef->num : 999999;
      }
      GfxFont* font = GfxFont::fromFontDict(table, fontDict->keyAt(i), id, obj.getDict());
      if (font->isOk()) {
        fonts[i] = font;
      } else {
        delete font;
      }
    } else {
      reportError(-1, "font resource is not a dictionary");
    }
    obj.release();
    raw.release();
  }
}

GfxFontTable::~GfxFontTable() {
  for (int i = 0; i < fontCount; ++i) {
    delete fonts[i];
  }
  freeBlock(fonts);
}

GfxFont* GfxFontTable::findByTag(const char* tag) const {
  for (int i = 0; i < fontCount; ++i) {
    if (fonts[i] && fonts[i]->matches(tag)) {
      return fonts[i];
    }
  }
  return nullptr;
}
