/*
 * Builds the fonts of one font resource dictionary. An entry given by reference goes through the
 * document's GfxFontCache: the cache moves a font it already holds to the front of its list, or
 * else loads the object, builds it with GfxFont::fromFontDict and keeps it only when it is ok. An
 * inline entry is built for its table alone. The cache also makes, once, a Helvetica fallback font
 * from a dictionary written here.
 */
#include "fonts/GfxFontTable.h"

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "fonts/GfxFont.h"

GfxFontTable::GfxFontTable(XrefTable* table, const PdfRef* fontDictRef, PdfDict* fontDict) {
  int fontCount = fontDict->count();
  if (fontCount > kMaxFonts) {
    reportError(-1, "Font resource dictionary has more than %d entries: the rest are ignored", kMaxFonts);
    fontCount = kMaxFonts;
  }
  // Without a table there is no cache, so a referenced font is resolved and built for this table
  // alone, like an inline one.
  GfxFontCache* cache = table ? GfxFontCache::of(table) : nullptr;
  fonts.resize(fontCount);
  tags.reserve(fontCount);
  for (int i = 0; i < fontCount; ++i) {
    // The key is kept here because a cached font keeps the tag it was first built under, and
    // another table may name it differently; findByTag compares these keys.
    tags.emplace_back(fontDict->keyAt(i));
    PdfObject raw;
    fontDict->rawValueAt(i, &raw);
    if (raw.isRef() && cache) {
      fonts[i] = cache->fontAt(table, raw.getRef(), fontDict->keyAt(i));
      // The continue skips the releases at the end of the loop body.
      raw.release();
      continue;
    }
    PdfObject obj;
    raw.resolve(table, &obj);
    if (obj.isDict()) {
      PdfRef id;
      if (raw.isRef()) {
        id = raw.getRef();
      } else {
        // A font written inline has no reference of its own: it gets one
        // that no object of the file can have.
        id.num = i;
        // Example: entry 3 of a font dictionary at object 12 gets {3, 100012}; inside a direct
        // font dictionary it gets {3, 999999}.
        id.gen = fontDictRef ? 100000 + fontDictRef->num : 999999;
      }
      std::shared_ptr<GfxFont> font(GfxFont::fromFontDict(table, fontDict->keyAt(i), id, obj.getDict()));
      if (font->isOk()) fonts[i] = font;
    } else {
      reportError(-1, "font resource is not a dictionary");
    }
    obj.release();
    raw.release();
  }
}

GfxFontTable::~GfxFontTable() {}

GfxFont* GfxFontTable::findByTag(const char* tag) const {
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (fonts[i] && tags[i] == tag) return fonts[i].get();
  }
  return nullptr;
}

GfxFontCache* GfxFontCache::of(XrefTable* table) {
  GfxFontCache* cache = dynamic_cast<GfxFontCache*>(table->fontCache());
  if (!cache) {
    cache = new GfxFontCache();
    table->setFontCache(cache);
  }
  return cache;
}

std::shared_ptr<GfxFont> GfxFontCache::find(PdfRef ref) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].ref.num != ref.num || entries[i].ref.gen != ref.gen) continue;
    Entry found = entries[i];
    // Moving the hit to the front keeps entries in most-recent-first order, so add drops the least
    // recently used font from the back.
    entries.erase(entries.begin() + static_cast<long>(i));
    entries.insert(entries.begin(), found);
    return found.font;
  }
  return nullptr;
}

std::shared_ptr<GfxFont> GfxFontCache::fontAt(XrefTable* table, PdfRef ref, const char* tag) {
  if (std::shared_ptr<GfxFont> font = find(ref)) return font;
  PdfObject obj;
  table->loadObject(ref.num, ref.gen, &obj);
  std::shared_ptr<GfxFont> font;
  if (obj.isDict()) {
    font.reset(GfxFont::fromFontDict(table, tag, ref, obj.getDict()));
    if (font->isOk()) {
      add(ref, font);
    } else {
      font.reset();
    }
  } else {
    reportError(-1, "font resource is not a dictionary");
  }
  obj.release();
  return font;
}

void GfxFontCache::add(PdfRef ref, const std::shared_ptr<GfxFont>& font) {
  entries.insert(entries.begin(), Entry{ref, font});
  while (static_cast<int>(entries.size()) > engineLimits.fontCacheMaxFonts && !entries.empty()) entries.pop_back();
}

GfxFont* GfxFontCache::fallbackFont() {
  if (!fallback) {
    PdfObject dict;
    dict.makeDict(nullptr);
    const char* const entries[][2] = {
        {"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", "Helvetica"}, {"Encoding", "WinAnsiEncoding"}};
    for (const auto& entry : entries) {
      PdfObject value;
      value.makeName(entry[1]);
      dict.getDict()->add(duplicateCString(entry[0]), &value);
    }
    fallback.reset(GfxFont::fromFontDict(nullptr, "Helvetica", kFallbackId, dict.getDict()));
    dict.release();
  }
  return fallback.get();
}
