// Fuzz target of the JPEG 2000 decoder: the input is a JP2 file or a bare
// codestream. It is probed for its image parameters, decoded and read
// through, then decoded a second time and read with peeks.
#include <cstddef>
#include <cstdint>

#include "document/ErrorReport.h"
#include "document/JPXStream.h"
#include "document/Limits.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setErrorsQuiet(true);
  // Large declared images only cost time; small ones reach every path.
  engineLimits.jpxMaxSamples = 1 << 20;
  PdfObject none;
  none.makeNull();
  MemStream* mem = new MemStream(reinterpret_cast<const char*>(data), 0, static_cast<FileOffset>(size), &none);
  JPXStream* jpx = new JPXStream(mem);

  int bits = 0;
  StreamColourMode mode = streamCSNone;
  jpx->imageParams(&bits, &mode);
  jpx->reset();
  while (jpx->readChar() >= 0) {
  }
  jpx->reset();
  for (int i = 0; i < 4096 && jpx->peekChar() >= 0; ++i) jpx->readChar();
  jpx->close();
  delete jpx;
  return 0;
}
