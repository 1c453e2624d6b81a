// Fuzz target of the Flate decoder. The first input byte chooses the row
// predictor (none for most values); the rest is the compressed stream,
// decoded twice: once read through, once with peeks and an early reset.
#include <cstddef>
#include <cstdint>

#include "document/ErrorReport.h"
#include "document/FlateStream.h"
#include "document/Limits.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  setErrorsQuiet(true);
  engineLimits.flateMaxDecodedBytes = 1 << 22;
  int predictor = 1, columns = 1, colors = 1, bits = 8;
  uint8_t mode = data[0];
  if (mode >= 0xc0) {
    static const int predictors[8] = {2, 10, 11, 12, 13, 14, 15, 12};
    static const int bitChoices[8] = {1, 2, 4, 8, 16, 8, 8, 3};
    predictor = predictors[mode & 7];
    bits = bitChoices[(mode >> 3) & 7];
    colors = 1 + (size > 1 ? data[1] % 5 : 0);
    columns = 1 + (size > 2 ? data[2] % 64 : 0);
  }
  PdfObject none;
  none.makeNull();
  MemStream* mem = new MemStream(reinterpret_cast<const char*>(data) + 1, 0, static_cast<FileOffset>(size - 1), &none);
  FlateStream* flate = new FlateStream(mem, predictor, columns, colors, bits);

  flate->reset();
  while (flate->readChar() >= 0) {
  }
  flate->reset();
  for (int i = 0; i < 1000 && flate->peekChar() >= 0; ++i) flate->readChar();
  flate->reset();
  while (flate->readChar() >= 0) {
  }
  flate->close();
  delete flate;
  return 0;
}
