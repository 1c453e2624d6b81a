// The fonts of one font resource dictionary, one slot per entry in the
// dictionary's order; a slot is null where the entry gave no usable font.
//
// A font given by reference is built once per document: the document's
// font cache (GfxFontCache, kept by its XrefTable) hands the same font to
// every page and form whose resources name that font dictionary, since a
// font depends only on its dictionary. A table shares its fonts with the
// cache; a font written inline belongs to its table alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/PdfObject.h"
#include "document/XrefTable.h"

class GfxFont;

class GfxFontTable {
 public:
  // fontDictRef is the reference of the font resource dictionary, or null
  // when it is a direct object.
  GfxFontTable(XrefTable* table, const PdfRef* fontDictRef, PdfDict* fontDict);
  ~GfxFontTable();
  GfxFontTable(const GfxFontTable&) = delete;
  GfxFontTable& operator=(const GfxFontTable&) = delete;

  // The first font whose resource name equals the tag (byte comparison),
  // or null.
  GfxFont* findByTag(const char* tag) const;
  int count() const { return static_cast<int>(fonts.size()); }
  GfxFont* fontAt(int i) const { return fonts[i].get(); }

  // The most entries a table reads: a page uses a few dozen fonts, and each
  // font costs kilobytes and a read of its program.
  static constexpr int kMaxFonts = 4096;

 private:
  std::vector<std::shared_ptr<GfxFont>> fonts;
  std::vector<std::string> tags;
};

// The fonts built for one document's pages, by font dictionary reference,
// least recently used dropped first past engineLimits.fontCacheMaxFonts
// (pages still drawing with a dropped font keep it alive).
class GfxFontCache : public XrefAttachment {
 public:
  // The cache of the table's document, made on first use.
  static GfxFontCache* of(XrefTable* table);

  // The font of the dictionary at ref, or null when it was not built yet.
  std::shared_ptr<GfxFont> find(PdfRef ref);
  // The font of the dictionary at ref, built (under the resource name tag)
  // and kept when it was not built yet; null when ref leads to no
  // dictionary or to no usable font.
  std::shared_ptr<GfxFont> fontAt(XrefTable* table, PdfRef ref, const char* tag);
  void add(PdfRef ref, const std::shared_ptr<GfxFont>& font);
  int size() const { return static_cast<int>(entries.size()); }

  // The font text is shown in when its own cannot be had: a tag that no
  // font resource has (a file cut short before its fonts loses them all),
  // or text shown before any font was chosen. Helvetica, its widths and
  // WinAnsiEncoding, the encoding most such text is written in; made on
  // first use and kept for the document's life, since states and devices
  // hold it by pointer.
  GfxFont* fallbackFont();
  // The reference of the fallback font: no object of a file has number 0.
  static constexpr PdfRef kFallbackId{0, 999998};

 private:
  struct Entry {
    PdfRef ref;
    std::shared_ptr<GfxFont> font;
  };
  std::vector<Entry> entries;  // most recently used first
  std::unique_ptr<GfxFont> fallback;
};
