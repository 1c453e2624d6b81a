// Type 1 font programs: the clear-text scan for the name and the encoding.
#include <cstddef>
#include <cstdint>

#include "fonts/FoFiType1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) {
    return 0;
  }
  FoFiType1* font = FoFiType1::fromBuffer(data, static_cast<int>(size));
  const char* name = font->fontName();
  unsigned n = 0;
  // Sums the name's bytes so the returned string is read through to its terminator; a null name
  // adds nothing.
  for (const char* p = name; p && *p; ++p) n += static_cast<unsigned char>(*p);
  if (const char* const* enc = font->encoding()) {
    for (int c = 0; c < 256; ++c) {
      // Any of the 256 entries may be null and is then skipped; the sum is discarded.
      for (const char* p = enc[c]; p && *p; ++p) n += static_cast<unsigned char>(*p);
    }
  }
  (void)n;
  delete font;
  return 0;
}
