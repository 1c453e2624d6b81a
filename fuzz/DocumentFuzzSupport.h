// Shared by the fuzz targets that open a whole document: the input as a
// document over a private copy of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"

namespace fuzzsupport {

// Silences the engine's messages and opens the input as a document; null
// for an input over 16 MiB, which the targets skip.
inline PdfDocument* openDocument(const uint8_t* data, size_t size) {
  setErrorsQuiet(true);
  if (size > (1u << 24)) return nullptr;
  char* buf = static_cast<char*>(allocBlock(static_cast<int>(size) + 1));
  if (size) std::memcpy(buf, data, size);
  PdfObject none;
  none.makeNull();
  MemStream* str = new MemStream(buf, 0, static_cast<FileOffset>(size), &none);
  str->setOwnsBuffer(true);
  return new PdfDocument(str, nullptr, nullptr);
}

}  // namespace fuzzsupport
