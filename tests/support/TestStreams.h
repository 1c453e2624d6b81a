// Stream helpers shared by the tests (and the benchmarks).
#pragma once

#include <cstring>
#include <string>

#include "document/Memory.h"
#include "document/Stream.h"

// A memory stream over bytes that the caller keeps alive.
inline MemStream* memStream(const std::string& bytes) {
  PdfObject none;
  none.makeNull();
  return new MemStream(bytes.data(), 0, static_cast<FileOffset>(bytes.size()), &none);
}

// A memory stream over a copy of the bytes, owned by the stream.
inline MemStream* memStreamCopy(const std::string& bytes) {
  char* buf = static_cast<char*>(allocBlock(static_cast<int>(bytes.size()) + 1));
  std::memcpy(buf, bytes.data(), bytes.size());
  PdfObject none;
  none.makeNull();
  MemStream* s = new MemStream(buf, 0, static_cast<FileOffset>(bytes.size()), &none);
  s->setOwnsBuffer(true);
  return s;
}

// Every byte of one reading pass, at most limit of them.
inline std::string readAll(Stream* s, size_t limit = static_cast<size_t>(-1)) {
  std::string out;
  s->reset();
  for (int c; out.size() < limit && (c = s->readChar()) != -1;) out += static_cast<char>(c);
  s->close();
  return out;
}

// Every byte from where the stream stands to its end, without a reset.
inline std::string readToEnd(Stream* s) {
  std::string out;
  for (int c; (c = s->readChar()) != -1;) out += static_cast<char>(c);
  return out;
}
