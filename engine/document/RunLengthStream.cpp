/*
 * Decodes RunLengthDecode data one run at a time into a 128-byte buffer that readChar and peekChar
 * drain before asking readRun for the next run. End of data, either the 128 marker or the source
 * running out, sets eof so that later reads stop at once. Each pass counts its decoded bytes
 * against a budget, and reset clears the count along with the buffer.
 */
#include "document/RunLengthStream.h"

#include <cstring>

#include "document/DecoderLimits.h"
#include "document/ErrorReport.h"

RunLengthStream::RunLengthStream(Stream* sourceA)
    : FilterStream(sourceA), bufPtr(buf), bufEnd(buf), eof(false), delivered(0), budget(kDecodedBytesBudget) {}

RunLengthStream::~RunLengthStream() { delete source; }

void RunLengthStream::reset() {
  source->reset();
  bufPtr = bufEnd = buf;
  eof = false;
  delivered = 0;
}

bool RunLengthStream::readRun() {
  if (eof) return false;
  int c = source->readChar();
  // A missing length byte ends the data just as the 128 marker does.
  if (c == 128 || c == -1) {
    eof = true;
    return false;
  }
  int n = 0;
  if (c < 128) {
    // Lengths 0-127 give 1-128 literal bytes, so the largest run exactly fills buf.
    int want = c + 1;
    while (n < want) {
      int b = source->readChar();
      if (b == -1) {
        eof = true;
        break;
      }
      buf[n++] = static_cast<unsigned char>(b);
    }
  } else {
    int b = source->readChar();
    if (b == -1) {
      eof = true;
    } else {
      // Lengths 129-255 give 128 down to 2 copies, e.g. 129 gives 128 and 255 gives 2, again
      // within buf.
      n = 257 - c;
      std::memset(buf, b, static_cast<size_t>(n));
    }
  }
  delivered += n;
  // The run that crosses the budget is dropped whole and decoding stops, e.g. a budget of 100 with
  // 90 delivered refuses a following 20-byte run.
  if (delivered > budget) {
    reportError(position(), "RunLength stream exceeds the decoded-bytes limit (%lld)", budget);
    eof = true;
    return false;
  }
  bufPtr = buf;
  bufEnd = buf + n;
  // A literal run cut off before its first byte yields nothing, and the read then reports the end.
  return n > 0;
}

ByteString* RunLengthStream::psFilter(int psLevel, const char* indent) {
  if (psLevel < 2) return nullptr;
  ByteString* s = source->psFilter(psLevel, indent);
  if (!s) return nullptr;
  s->appendCString(indent)->appendCString("/RunLengthDecode filter\n");
  return s;
}

bool RunLengthStream::isBinary(bool last) { return source->isBinary(true); }
