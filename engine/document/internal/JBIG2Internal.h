// Pieces of the JBIG2 decoder shared by its source files only.
#pragma once

#include "document/Stream.h"

// Bytes that a decoder may feed itself past the end of a segment's data
// before the loops whose counts come from the data give up: arithmetic
// data legitimately runs a few bytes into its end marker.
const unsigned int kJBIG2DataSlack = 32;

// What an object of the store costs the decoding budget beyond its pixels,
// in the budget's unit of one pixel (one bit of memory).
const long long kJBIG2ObjectCost = 512;

// What a loop step that makes no bitmap (a text region instance, a height
// class, an export run) costs the budget: endless loops on damaged data
// end with it.
const long long kJBIG2InstanceCost = 64;

// A window of at most `length` bytes of the stream under it. Reading past
// the window gives -1 and leaves the stream under it where the window ends.
class JBIG2Window : public Stream {
 public:
  JBIG2Window(Stream* under, long long length);
  ~JBIG2Window() override {}

  int kind() const override { return strWeird; }
  void reset() override {}
  int readChar() override;
  int peekChar() override;
  FileOffset position() override { return under->position(); }
  void setPos(FileOffset pos, int direction = 0) override {}
  BaseStream* baseStream() override { return under->baseStream(); }
  PdfDict* dict() override { return under->dict(); }

  // Reads and drops the rest of the window.
  void drain();
  long long remaining() const { return left; }

 private:
  Stream* under;
  long long left;
};
