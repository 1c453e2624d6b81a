// Shared by the decoder fuzz targets: a memory stream over the input and a
// bounded read of a decoder, twice (the second pass after a reset must
// behave like the first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/ErrorReport.h"
#include "document/Stream.h"

namespace fuzzsupport {

// Output read from one pass; decoders may legitimately expand far beyond
// this, which the fuzzer need not follow.
const long kReadLimit = 1 << 22;

inline MemStream* memStream(const uint8_t* data, size_t size) {
  PdfObject none;
  none.makeNull();
  return new MemStream(reinterpret_cast<const char*>(data), 0, static_cast<FileOffset>(size), &none);
}

// Reads up to kReadLimit bytes, mixing peeks in; gives a checksum so the
// reads cannot be optimised away.
inline unsigned long drain(Stream* s) {
  s->reset();
  unsigned long sum = 0;
  for (long i = 0; i < kReadLimit; ++i) {
    if ((i & 1023) == 0) s->peekChar();
    int c = s->readChar();
    if (c == -1) break;
    sum = sum * 31 + static_cast<unsigned>(c);
  }
  s->close();
  return sum;
}

inline void run(Stream* s) {
  setErrorsQuiet(true);
  unsigned long a = drain(s);
  unsigned long b = drain(s);
  if (a != b) __builtin_trap();  // a second pass must give the same bytes
  delete s;
}

}  // namespace fuzzsupport
