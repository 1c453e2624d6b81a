// CMap files: every name the parser asks for (the map itself and each
// usecmap) opens the same input, so usecmap chains and loops are exercised;
// then the input's bytes are looked up through the map.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "fonts/CMapTokenizer.h"
#include "fonts/CMyMap.h"
#include "fonts/TextFileSource.h"

namespace {

class FuzzFiles : public TextFileSource {
 public:
  FuzzFiles(const uint8_t* data, size_t size) : data(data), size(size) {}
  FILE* openUnicodeMapFile(const ByteString*) override { return nullptr; }
  FILE* openToUnicodeFile(const ByteString*) override { return nullptr; }
  FILE* openCMapFile(const ByteString*, const ByteString*) override {
    if (size == 0) {
      return nullptr;
    }
    return fmemopen(const_cast<uint8_t*>(data), size, "r");
  }

 private:
  const uint8_t* data;
  size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setErrorsQuiet(true);
  FuzzFiles files(data, size);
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
