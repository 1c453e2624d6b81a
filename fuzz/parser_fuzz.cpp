// Parses objects from a memory stream over the input until its end (at most
// a bounded number of them), reads each stream's stored bytes, and releases
// everything.
#include <cstddef>
#include <cstdint>

#include "document/ErrorReport.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "document/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setErrorsQuiet(true);
  PdfObject null;
  null.makeNull();
  MemStream* str = new MemStream(reinterpret_cast<const char*>(data), 0, static_cast<FileOffset>(size), &null);
  PdfParser parser(nullptr, new PdfLexer(nullptr, str));
  for (int i = 0; i < 100000; ++i) {
    PdfObject obj;
    parser.readObject(&obj);
    bool end = obj.isEOF();
    if (obj.isStream()) {
      Stream* s = obj.getStream()->baseStream();
      s->reset();
      while (s->readChar() != -1) {
      }
      s->close();
    }
    obj.release();
    if (end) break;
  }
  return 0;
}
