// ToUnicode CMaps: the input is parsed as a 16-bit and as an 8-bit map;
// every usecmap name opens the input again.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "CMapFuzzSupport.h"
#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "fonts/CodeToUnicodeMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setErrorsQuiet(true);
  // Every usecmap name reads the whole input again, up to the most files
  // one map may read: inputs stay small enough for that to be quick.
  if (size > (1 << 16)) {
    return 0;
  }
  fuzzsupport::InputFiles files(fuzzsupport::InputFiles::toUnicodeFiles, data, size);
  ByteString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  for (int width : {16, 8}) {
    CodeToUnicodeMap* map = CodeToUnicodeMap::fromToUnicodeCMap(&text, width, &files);
    uint32_t values[8];
    for (uint32_t code = 0; code < map->length(); code += 7) {
      map->lookup(code, values, 8);
    }
    CodeToUnicodeMap* copy = map->copy();
    copy->mergeToUnicodeCMap(&text, width, nullptr);
    copy->release();
    map->release();
  }
  return 0;
}
