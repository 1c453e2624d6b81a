// Fuzz target of the JBIG2 decoder. The first input byte is the length of
// the global segments that follow it (0: none); the rest is the page's
// segment data. Decoded twice, the second time with peeks and an early
// stop, under lowered size limits.
#include <cstddef>
#include <cstdint>

#include "document/ErrorReport.h"
#include "document/JBIG2Stream.h"
#include "document/Limits.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  setErrorsQuiet(true);
  engineLimits.jbig2MaxPixels = 1 << 20;
  size_t globalsLength = data[0];
  if (globalsLength > size - 1) globalsLength = size - 1;
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  PdfObject none;
  none.makeNull();
  PdfObject globals;
  globals.makeNull();
  if (globalsLength > 0) {
    globals.makeStream(new MemStream(bytes, 0, static_cast<FileOffset>(globalsLength), &none));
  }
  MemStream* page =
      new MemStream(bytes + globalsLength, 0, static_cast<FileOffset>(size - 1 - globalsLength), &none);
  JBIG2Stream* jbig2 = new JBIG2Stream(page, &globals);
  jbig2->reset();
  while (jbig2->readChar() >= 0) {
  }
  jbig2->reset();
  for (int i = 0; i < 1000 && jbig2->peekChar() >= 0; ++i) jbig2->readChar();
  jbig2->close();
  delete jbig2;
  globals.release();
  return 0;
}
