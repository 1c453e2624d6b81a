// The "FlateDecode" filter: zlib-wrapped deflate data, optionally followed
// by a row predictor. The inflate algorithm is the engine's own.
#pragma once

#include "document/Stream.h"

class PredictorFilter;

// One entry of a decoding table: the length of the code that ends here (0:
// no code, a bad code) and its symbol; or, in the first level, a link to a
// second-level table of 2^subBits entries that starts at value.
struct FlateCode {
  unsigned char length;
  unsigned char subBits;
  unsigned short value;
};

// A decoding table indexed by the next input bits, first bit lowest. Codes
// of up to rootBits bits decode with one look-up; longer ones take a second
// look-up in the table that their first rootBits bits link to. maxLength is
// the longest code: a symbol never needs more input bits than that.
struct FlateLookupTable {
  FlateCode* codes;
  int maxLength;
  int rootBits;
};

class FlateStream : public FilterStream {
 public:
  // predictor 1 means none; any other value attaches a row predictor with
  // the given columns, colours and bits per component, dropped without a
  // message when those are out of range.
  FlateStream(Stream* source, int predictor, int columns, int colors, int bitsPerComponent);
  ~FlateStream() override;

  int kind() const override { return strFlate; }
  void reset() override;
  int readChar() override;
  int peekChar() override;
  int readBytes(unsigned char* buffer, int n) override;
  // The decoded bytes waiting in the window, up to where it wraps; none
  // with a predictor, whose rows are rebuilt elsewhere.
  const unsigned char* readyBytes(int* n) override;
  void skipReady(int n) override;
  int getRawChar() override;
  ByteString* psFilter(int psLevel, const char* indent) override;
  bool isBinary(bool last = true) override;

  static const int kWindowSize = 32768;
  static const int kWindowMask = kWindowSize - 1;

 private:
  friend struct FlateFixedTables;

  int readBits(int n);
  int decodeSymbol(const FlateLookupTable* table);
  // Builds the canonical code of n code lengths (0 to 15) into storage that
  // grows as needed; false when the lengths over-subscribe the code space.
  static bool buildLookupTable(FlateLookupTable* table, int* capacity, const int* lengths, int n);
  bool readBlockHeader();
  bool readDynamicCodes();
  void useFixedCodes();
  void refillWindow();
  // Decodes until the window is nearly full, the block ends, or more than
  // room bytes are ready.
  void decodeCompressed(long long room);
  void copyStored();
  void endStream() { endOfBlock = endOfData = true; }
  // The out-of-line part of the reads: refills the window when it is empty.
  __attribute__((noinline)) int nextByte();

  PredictorFilter* predictor;
  unsigned char window[kWindowSize];
  int readPos;
  int ready;
  unsigned int bitBuf;
  int bitCount;
  int codeLengths[288 + 30];
  FlateLookupTable litTable;
  FlateLookupTable distTable;
  // Storage of the dynamic tables, kept from block to block.
  FlateLookupTable litStore;
  FlateLookupTable distStore;
  FlateLookupTable lengthStore;
  int litCapacity;
  int distCapacity;
  int lengthCapacity;
  bool compressedBlock;
  int storedLeft;
  bool endOfBlock;
  bool endOfData;
  long long produced;  // bytes decoded since the reset
  // The part of the window this pass has not written yet reads as zeros:
  // it is cleared the first time a back-reference reaches into it.
  bool windowCleared;
};
