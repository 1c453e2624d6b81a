// TrueType font programs: parse, then map codes through every cmap subtable
// and look glyph names up in the post table.
#include <cstddef>
#include <cstdint>

#include "fonts/FoFiTrueType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) {
    return 0;
  }
  FoFiTrueType* font = FoFiTrueType::fromBuffer(data, static_cast<int>(size));
  if (!font) {
    return 0;
  }
  static const int codes[] = {0, 0x20, 0x41, 0x61, 0xe9, 0x3042, 0x65e5, 0xf020, 0xf041, 0xfffe,
                              0xffff, 0x10000, -1};
  for (int i = -1; i <= font->cmapCount(); ++i) {
    for (int code : codes) {
      font->glyphForCode(i, code);
    }
  }
  for (int i = 0; i < font->cmapCount(); ++i) {
    font->findCmap(font->cmapPlatform(i), font->cmapEncoding(i));
  }
  font->glyphForName(".notdef");
  font->glyphForName("A");
  font->glyphForName("uni3042");
  font->embeddingRights();
  delete font;
  return 0;
}
