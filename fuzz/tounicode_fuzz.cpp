// ToUnicode CMaps: the input is parsed as a 16-bit and as an 8-bit map;
// every usecmap name opens the input again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/TextFileSource.h"

namespace {

class FuzzFiles : public TextFileSource {
 public:
  FuzzFiles(const uint8_t* data, size_t size) : data(data), size(size) {}
  FILE* openUnicodeMapFile(const ByteString*) override { return nullptr; }
  FILE* openCMapFile(const ByteString*, const ByteString*) override { return nullptr; }
  FILE* openToUnicodeFile(const ByteString*) override {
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
  if (size > (1 << 20)) {
    return 0;
  }
  FuzzFiles files(data, size);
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
