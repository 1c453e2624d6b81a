// Shared by the CMap fuzz targets: text files that all hold the input, so
// that every name a map asks for (its own and each usecmap) reads the input
// again and usecmap chains and loops are exercised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "document/ByteString.h"
#include "fonts/TextFileSource.h"

namespace fuzzsupport {

class InputFiles : public TextFileSource {
 public:
  // Which kind of file opens the input; the other kinds are not found.
  enum Kind { cMapFiles, toUnicodeFiles };

  InputFiles(Kind kind, const uint8_t* data, size_t size) : kind(kind), data(data), size(size) {}
  FILE* openUnicodeMapFile(const ByteString*) override { return nullptr; }
  FILE* openCMapFile(const ByteString*, const ByteString*) override {
    return kind == cMapFiles ? openInput() : nullptr;
  }
  FILE* openToUnicodeFile(const ByteString*) override {
    return kind == toUnicodeFiles ? openInput() : nullptr;
  }

 private:
  FILE* openInput() {
    if (size == 0) {
      return nullptr;
    }
    return fmemopen(const_cast<uint8_t*>(data), size, "r");
  }

  Kind kind;
  const uint8_t* data;
  size_t size;
};

}  // namespace fuzzsupport
