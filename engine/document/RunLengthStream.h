// The "RunLengthDecode" filter: a length byte 0-127 followed by that many
// + 1 literal bytes, 129-255 followed by one byte repeated 257 - length
// times, 128 at the end of the data.
#pragma once

#include "document/Stream.h"

class RunLengthStream : public FilterStream {
 public:
  explicit RunLengthStream(Stream* source);
  ~RunLengthStream() override;

  int kind() const override { return strRunLength; }
  void reset() override;
  int readChar() override {
    if (bufPtr >= bufEnd && !readRun()) return -1;
    return *bufPtr++;
  }
  int peekChar() override {
    if (bufPtr >= bufEnd && !readRun()) return -1;
    return *bufPtr;
  }
  ByteString* psFilter(int psLevel, const char* indent) override;
  bool isBinary(bool last = true) override;

  // Lowers the decoded-bytes limit of a reading pass (for tests).
  void setDecodedBytesBudget(long long bytes) { budget = bytes; }

 private:
  bool readRun();

  unsigned char buf[128];
  unsigned char* bufPtr;
  unsigned char* bufEnd;
  bool eof;
  long long delivered;  // bytes decoded in this pass
  long long budget;
};
