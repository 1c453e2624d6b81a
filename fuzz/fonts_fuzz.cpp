// Opens a PDF from memory and builds every font of every page's resources,
// as the interpreter does when it opens a resource scope; decodes a few
// strings with each, reads its font program the way the devices do, and
// follows the resources of Type 3 fonts (with a visited set and a depth
// bound, since a glyph's resources may name the font itself).
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "ResourceFolder.h"
#include "document/DocCatalog.h"
#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "document/XrefTable.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/EngineSettings.h"
#include "fonts/FoFiTrueType.h"
#include "fonts/FoFiType1.h"
#include "fonts/FoFiType1C.h"
#include "fonts/GfxFont.h"
#include "fonts/GfxFontTable.h"

namespace {

const int kMaxPages = 32;
const int kMaxType3Depth = 4;
// Counts every font dictionary built during one input, across all pages and Type 3 recursion, so
// an input with many font tables stays bounded.
const int kMaxFontTables = 64;

// Values are stored here so that the reads feeding them are not optimized away.
volatile double sink;

// State shared by one input's walk: the xref used to resolve references, the object numbers of
// indirect Font entries already entered, and the number of tables built.
struct Walk {
  XrefTable* table;
  std::set<int> visited;  // resource dictionaries by object number
  int tables = 0;
};

void useFont(Walk* w, GfxFont* font, int depth);

// Only an indirect Font entry is recorded in visited, so a Type 3 glyph's resources pointing back
// to the same Font object stop on the second visit. A direct entry is copied and is bounded only
// by depth.
void loadFonts(Walk* w, PdfDict* resources, int depth) {
  if (!resources || w->tables >= kMaxFontTables) {
    return;
  }
  PdfObject raw;
  resources->lookupRaw("Font", &raw);
  PdfObject dict;
  PdfRef ref = {-1, -1};
  if (raw.isRef()) {
    ref = raw.getRef();
    // insert reports false in .second when the number was already present; raw is released before
    // returning.
    if (!w->visited.insert(ref.num).second) {
      raw.release();
      return;
    }
    raw.resolve(w->table, &dict);
  } else {
    raw.copyTo(&dict);
  }
  if (dict.isDict()) {
    ++w->tables;
    // The reference is passed only when the entry was indirect; otherwise ref.num stays -1.
    GfxFontTable fonts(w->table, ref.num >= 0 ? &ref : nullptr, dict.getDict());
    for (int i = 0; i < fonts.count(); ++i) {
      if (GfxFont* font = fonts.fontAt(i)) {
        useFont(w, font, depth);
        // Looks each font up again by its own tag and discards the result.
        fonts.findByTag(font->tag()->cString());
      }
    }
  }
  dict.release();
  raw.release();
}

void decodeSome(GfxFont* font) {
  // The samples contain zero bytes, so their lengths are kept in a separate table rather than
  // found by strlen.
  static const char* const samples[] = {"Hello", "\x00\x41\x30\x42\xff", "\x81\x40\x82\xa0", "\xff\xfe\x00"};
  static const int lengths[] = {5, 5, 4, 3};
  for (int s = 0; s < 4; ++s) {
    const char* p = samples[s];
    int left = lengths[s];
    while (left > 0) {
      unsigned int code;
      uint32_t u[8];
      int count;
      double dx, dy, ox, oy;
      // Each call consumes n bytes, and the loop ends only when the consumed bytes reach the
      // sample's length.
      int n = font->decodeNextChar(p, left, &code, u, 8, &count, &dx, &dy, &ox, &oy);
      sink = dx + dy + ox + oy + count;
      p += n;
      left -= n;
    }
  }
}

void readProgram(Walk* w, GfxFont* font) {
  int length = 0;
  // The buffer belongs to this function and is freed at the end, after the parser objects that
  // read it have been deleted.
  unsigned char* bytes = font->readEmbeddedFontFile(w->table, &length);
  if (!bytes) {
    return;
  }
  switch (font->kind()) {
    case GfxFontKind::type1:
      if (FoFiType1* t1 = FoFiType1::fromBuffer(bytes, length)) {
        t1->fontName();
        t1->encoding();
        delete t1;
      }
      break;
    case GfxFontKind::type1C:
    case GfxFontKind::cidType0C:
      if (FoFiType1C* cff = FoFiType1C::fromBuffer(bytes, length)) {
        int n = 0;
        freeBlock(cff->cidToGlyphMap(&n));
        delete cff;
      }
      break;
    case GfxFontKind::trueType:
    case GfxFontKind::cidTrueType:
      if (FoFiTrueType* tt = FoFiTrueType::fromBuffer(bytes, length)) {
        // The cast to Gfx8BitFont holds only for non-composite fonts, so composite TrueType fonts
        // skip the code-to-glyph map.
        if (!font->isComposite()) {
          freeBlock(static_cast<Gfx8BitFont*>(font)->buildCodeToGlyphMap(tt));
        }
        delete tt;
      }
      break;
    default:
      break;
  }
  freeBlock(bytes);
}

void useFont(Walk* w, GfxFont* font, int depth) {
  decodeSome(font);
  sink = font->ascent() + font->descent() + font->bbox()[2] + font->fontMatrix()[0] + font->flags() +
         font->writingMode();
  readProgram(w, font);
  // Composite fonts return here, so the glyph procedures and Type 3 resources below are read only
  // for simple fonts.
  if (font->isComposite()) {
    GfxCIDFont* cid = static_cast<GfxCIDFont*>(font);
    if (CodeToUnicodeMap* map = cid->unicodeMap()) {
      map->release();
    }
    // The last entry, at index length minus 1, is read only when the map exists and is non-empty.
    if (cid->cidToGlyph() && cid->cidToGlyphLength() > 0) {
      sink = cid->cidToGlyph()[cid->cidToGlyphLength() - 1];
    }
    cid->collectionName();
    return;
  }
  Gfx8BitFont* simple = static_cast<Gfx8BitFont*>(font);
  CodeToUnicodeMap* map = simple->unicodeMap();
  map->release();
  // Samples seven codes (0, 37, 74, 111, 148, 185, 222) instead of all 256.
  for (int code = 0; code < 256; code += 37) {
    PdfObject proc;
    simple->glyphProcedure(code, &proc);
    proc.release();
  }
  // Recursion goes one level deeper each time: a font reached at depth 4 is used but its resources
  // are not followed.
  if (font->kind() == GfxFontKind::type3 && depth < kMaxType3Depth) {
    loadFonts(w, simple->type3Resources(), depth + 1);
  }
}

EngineSettings* installSettings() {
  std::string bundle = applicationDataFolder() + "/textencode.bundle";
  EngineSettings* settings = new EngineSettings((bundle + "/charset.config").c_str());
  settings->bundlePath.appendCString(bundle.c_str())->appendCString("/");
  settings->setTextEncoding("UTF-8");
  settings->setErrQuiet(1);
  setGlobalSettings(settings);
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Initialized on the first input only; later inputs reuse the same global settings.
  static EngineSettings* settings = installSettings();
  (void)settings;
  if (size > (1 << 22)) {
    return 0;
  }
  // One extra byte means an empty input still gets a buffer; setOwnsBuffer hands buf to the
  // stream, which the document then uses.
  char* buf = static_cast<char*>(allocBlock(static_cast<int>(size) + 1));
  if (size > 0) {
    std::memcpy(buf, data, size);
  }
  PdfObject none;
  none.makeNull();
  MemStream* stream = new MemStream(buf, 0, static_cast<FileOffset>(size), &none);
  stream->setOwnsBuffer(true);
  PdfDocument doc(stream, nullptr, nullptr);
  if (!doc.isOk()) {
    return 0;
  }
  Walk w;
  w.table = doc.table();
  // At most kMaxPages pages are read, numbered from 1.
  int pages = doc.pageCount() < kMaxPages ? doc.pageCount() : kMaxPages;
  for (int n = 1; n <= pages; ++n) {
    PdfPage* page = doc.catalog()->page(n);
    if (page) {
      loadFonts(&w, page->resources(), 0);
    }
  }
  return 0;
}
