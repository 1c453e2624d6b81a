// Compact font programs: parse, then read every glyph's name, font dict and
// charstring item, the encoding and the CID map.
#include <cstddef>
#include <cstdint>

#include "document/Memory.h"
#include "fonts/FoFiType1C.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) {
    return 0;
  }
  FoFiType1C* font = FoFiType1C::fromBuffer(data, static_cast<int>(size));
  if (!font) {
    return 0;
  }
  char buf[256];
  for (int g = 0; g < font->glyphs(); ++g) {
    bool ok = true;
    font->sidString(font->charsetValue(g), buf, &ok);
    const CffPrivateDict& pd = font->privateDict(font->fontDictOf(g));
    (void)pd;
    CffIndexItem item;
    font->readIndexItem(font->charStringsIndex(), g, &item, &ok);
  }
  if (const char* const* enc = font->encoding()) {
    unsigned n = 0;
    for (int c = 0; c < 256; ++c) {
      for (const char* p = enc[c]; p && *p; ++p) n += static_cast<unsigned char>(*p);
    }
    (void)n;
  }
  int count = 0;
  freeBlock(font->cidToGlyphMap(&count));
  delete font;
  return 0;
}
