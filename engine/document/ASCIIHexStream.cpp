/*
 * Decodes hexadecimal text from the source stream one byte at a time. peekChar reads two non-space
 * characters and keeps the byte in buf until readChar clears it. A '>' or the end of the source
 * sets eof, and from then on only -1 is returned until reset rewinds the source.
 */
#include "document/ASCIIHexStream.h"

#include "CharDigits.h"
#include "document/ErrorReport.h"

namespace {

bool isHexSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

ASCIIHexStream::ASCIIHexStream(Stream* sourceA) : FilterStream(sourceA), buf(-1), eof(false) {}

ASCIIHexStream::~ASCIIHexStream() { delete source; }

void ASCIIHexStream::reset() {
  source->reset();
  buf = -1;
  eof = false;
}

int ASCIIHexStream::peekChar() {
  if (buf != -1) return buf;
  if (eof) return -1;
  int c1;
  do {
    c1 = source->readChar();
  } while (isHexSpace(c1));
  // Data cut off without ">" ends as if the marker were there.
  if (c1 == '>' || c1 == -1) {
    eof = true;
    return -1;
  }
  int c2;
  do {
    c2 = source->readChar();
  } while (isHexSpace(c2));
  if (c2 == '>' || c2 == -1) {
    // A final odd digit stands for digit x 16.
    eof = true;
    c2 = '0';
  }
  // A bad digit is reported and counts as zero, so "4g" gives 0x40.
  int x = 0;
  int v = hexDigitValue(c1);
  if (v >= 0) {
    x = v << 4;
  } else {
    reportError(position(), "Illegal character <%02x> in ASCIIHex stream", c1);
  }
  v = hexDigitValue(c2);
  if (v >= 0) {
    x += v;
  } else {
    reportError(position(), "Illegal character <%02x> in ASCIIHex stream", c2);
  }
  buf = x & 0xff;
  return buf;
}

// Returns null at PostScript level 1, and also when the source has no filter text.
ByteString* ASCIIHexStream::psFilter(int psLevel, const char* indent) {
  if (psLevel < 2) return nullptr;
  ByteString* s = source->psFilter(psLevel, indent);
  if (!s) return nullptr;
  s->appendCString(indent)->appendCString("/ASCIIHexDecode filter\n");
  return s;
}

bool ASCIIHexStream::isBinary(bool last) { return source->isBinary(false); }
