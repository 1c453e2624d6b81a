// The "LZWDecode" filter: the variable-width LZW code of TIFF 6.0 as PDF
// adopts it (9 to 12 bits, clear-table code 256, end-of-data code 257), with
// the "EarlyChange" switch and an optional row predictor behind it.
#pragma once

#include "document/Stream.h"

class PredictorFilter;

class LZWStream : public FilterStream {
 public:
  LZWStream(Stream* source, int predictor, int columns, int colors, int bits, int earlyChange);
  ~LZWStream() override;

  int kind() const override { return strLZW; }
  void reset() override;
  // The common case is a leaf: the next byte of the current sequence.
  int readChar() override { return !pred && seqIndex < seqLength ? seqBuf[seqIndex++] : readSlow(); }
  int peekChar() override { return !pred && seqIndex < seqLength ? seqBuf[seqIndex] : peekSlow(); }
  // The decoded bytes before prediction; the predictor reads through it.
  int getRawChar() override {
    if (seqIndex >= seqLength && !expandCode()) return -1;
    return seqBuf[seqIndex++];
  }
  ByteString* psFilter(int psLevel, const char* indent) override;
  bool isBinary(bool last = true) override;

  // Lowers the decoded-bytes limit of a reading pass (for tests).
  void setDecodedBytesBudget(long long bytes) { budget = bytes; }

 private:
  struct Entry {
    int length;            // bytes of the sequence
    int prefix;            // code of the sequence without its last byte
    unsigned char last;    // its last byte
  };

  int readSlow();
  int peekSlow();
  void resetDictionary();
  int readCode();
  bool expandCode();

  PredictorFilter* pred;
  int earlyChange;
  bool eof;
  unsigned int inputBuf;
  int inputBits;
  Entry table[4097];
  int nextCode;
  int codeBits;
  int prevCode;
  int newChar;
  unsigned char seqBuf[4097];
  int seqLength;
  int seqIndex;
  bool first;  // the next code is the first after a clear
  long long delivered;
  long long budget;
};
