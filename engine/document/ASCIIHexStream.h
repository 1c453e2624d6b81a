// The "ASCIIHexDecode" filter: pairs of hexadecimal digits, white space
// ignored, ">" at the end.
#pragma once

#include "document/Stream.h"

class ASCIIHexStream : public FilterStream {
 public:
  explicit ASCIIHexStream(Stream* source);
  ~ASCIIHexStream() override;

  int kind() const override { return strASCIIHex; }
  void reset() override;
  int readChar() override {
    int c = peekChar();
    buf = -1;
    return c;
  }
  int peekChar() override;
  ByteString* psFilter(int psLevel, const char* indent) override;
  bool isBinary(bool last = true) override;

 private:
  int buf;  // decoded byte waiting, or -1
  bool eof;
};
