// The "CCITTFaxDecode" filter: bi-level images coded after ITU-T T.4 (one-
// and two-dimensional) and T.6. Each row comes out as (columns + 7) / 8
// bytes, most significant bit first, white = 1 unless BlackIs1 is set.
#pragma once

#include "document/Stream.h"

class CCITTFaxStream : public FilterStream {
 public:
  CCITTFaxStream(Stream* source, int k, bool endOfLine, bool byteAlign, int columns, int rows, bool endOfBlock,
                 bool blackIs1);
  ~CCITTFaxStream() override;

  int kind() const override { return strCCITTFax; }
  void reset() override;
  // The common case is a leaf; decoding the next row is out of line.
  int readChar() override { return outPtr < outEnd ? *outPtr++ : readAfterRow(); }
  int peekChar() override { return outPtr < outEnd ? *outPtr : peekAfterRow(); }
  ByteString* psFilter(int psLevel, const char* indent) override;
  bool isBinary(bool last = true) override;

  // Lowers the decoded-bytes limit of a reading pass (for tests).
  void setDecodedBytesBudget(long long bytes) { budget = bytes; }

 private:
  void startState();
  int peekBits(int n);
  void skipBits(int n);
  void alignToByte() { inputBits &= ~7; }
  int readCode(const void* table, int width, int* peeked);
  int readModeCode();
  int readRun(bool white);
  bool decodeRow();
  bool decode2DRow();
  bool decode1DRow();
  bool addChange(int pos);
  bool finishRow();
  bool skipFillAndEndOfLine();
  void readTag();
  bool endOfImageAhead();
  void skipEndOfImage();
  bool nextRow();
  int readAfterRow();
  int peekAfterRow();

  int k;
  bool endOfLine;
  bool byteAlign;
  int columns;
  int rows;
  bool endOfBlock;
  bool blackIs1;
  bool refused;  // "Columns" beyond the limit: the stream is empty

  bool eof;
  bool nextRow2D;
  bool eolsSeen;  // the data has shown end-of-line codes
  int row;  // rows decoded in this pass
  unsigned int inputBuf;
  int inputBits;

  // A row as its changing positions: codingLine[0] = 0, codingLine[i + 1]
  // ends run i (white when i is even), codingLine[changes] = columns.
  int* refLine;     // columns + 4 entries
  int* codingLine;  // columns + 3 entries
  int changes;      // index of the last entry of the coding line
  bool damaged;     // the row did not end at columns
  bool overshoot;   // a position went past columns
  int rawLast;      // the last position before it was cut to columns

  // The bytes of the decoded row, (columns + 7) / 8 of them.
  unsigned char* rowBytes;
  unsigned char* outPtr;
  unsigned char* outEnd;

  long long delivered;
  long long budget;
};
