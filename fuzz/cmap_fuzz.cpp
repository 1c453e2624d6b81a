// CMap files: every name the parser asks for (the map itself and each
// usecmap) opens the same input, so usecmap chains and loops are exercised;
// then the input's bytes are looked up through the map.
#include <cstddef>
#include <cstdint>

#include "CMapFuzzSupport.h"
#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "fonts/CMapTokenizer.h"
#include "fonts/CMyMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setErrorsQuiet(true);
  fuzzsupport::InputFiles files(fuzzsupport::InputFiles::cMapFiles, data, size);
  CMyMapCache cache;
  ByteString collection("Adobe-Japan1");
  ByteString name("Fuzz");
  CMyMap* map = cache.acquire(&collection, &name, &files);
  if (map) {
    size_t pos = 0;
    while (pos < size) {
      int used = 0;
      map->lookupCid(data + pos, static_cast<int>(size - pos), &used);
      pos += used > 0 ? static_cast<size_t>(used) : 1;
    }
    map->release();
  }

  CMapTextSource text = {reinterpret_cast<const char*>(data), static_cast<int>(size), 0};
  CMapTokenizer tokenizer(cMapTextChar, &text);
  char token[16];
  int length;
  while (tokenizer.nextToken(token, sizeof(token), &length)) {
  }
  return 0;
}
