// The "ASCII85Decode" filter: groups of five base-85 digits ("!" to "u")
// for four bytes, "z" for four zero bytes, "~>" at the end.
#pragma once

#include "document/Stream.h"

class ASCII85Stream : public FilterStream {
 public:
  explicit ASCII85Stream(Stream* source);
  ~ASCII85Stream() override;

  int kind() const override { return strASCII85; }
  void reset() override;
  int readChar() override {
    int c = peekChar();
    if (c != -1) ++index;
    return c;
  }
  int peekChar() override;
  ByteString* psFilter(int psLevel, const char* indent) override;
  bool isBinary(bool last = true) override;

 private:
  int chars[5];    // the characters of the current group
  int bytes[4];    // its decoded bytes
  int index;       // next of them to deliver
  int count;       // how many of them are valid
  bool eof;
};
