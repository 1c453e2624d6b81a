/*
 * Decodes an LZW-compressed byte stream, optionally passing the result through a row predictor.
 * readCode pulls variable-width codes from the source, most significant bit first. expandCode
 * turns each code into a byte sequence in seqBuf and grows the dictionary, and readChar and
 * peekChar hand out seqBuf one byte at a time. With a predictor, every read goes to the predictor,
 * which pulls raw bytes back through getRawChar. reset rewinds the source and clears the bit
 * buffer, dictionary and decoded-byte count before a fresh pass.
 */
#include "document/LZWStream.h"

#include "document/DecoderLimits.h"
#include "document/ErrorReport.h"
#include "document/PredictorFilter.h"

LZWStream::LZWStream(Stream* sourceA, int predictor, int columns, int colors, int bits, int earlyChangeA)
    : FilterStream(sourceA),
      pred(nullptr),
      earlyChange(earlyChangeA),
      eof(false),
      inputBuf(0),
      inputBits(0),
      nextCode(258),
      codeBits(9),
      prevCode(0),
      newChar(0),
      seqLength(0),
      seqIndex(0),
      first(true),
      delivered(0),
      budget(kDecodedBytesBudget) {
  // Codes below 256 stand for their own byte; only their length is read.
  for (int i = 0; i < 4097; ++i) {
    table[i].length = 1;
    table[i].prefix = 0;
    table[i].last = static_cast<unsigned char>(i);
  }
  // Predictor 1 means none. If the predictor rejects its parameters, the stream returns the plain
  // decoded bytes.
  if (predictor != 1) {
    pred = new PredictorFilter(this, predictor, columns, colors, bits);
    if (!pred->isValid()) {
      delete pred;
      pred = nullptr;
    }
  }
}

LZWStream::~LZWStream() {
  delete pred;
  // The stream owns both its source and the predictor and deletes both.
  delete source;
}

void LZWStream::reset() {
  source->reset();
  eof = false;
  inputBuf = 0;
  inputBits = 0;
  delivered = 0;
  resetDictionary();
  if (pred) pred->reset();
}

int LZWStream::readSlow() {
  if (pred) return pred->readChar();
  if (seqIndex >= seqLength && !expandCode()) return -1;
  return seqBuf[seqIndex++];
}

int LZWStream::peekSlow() {
  if (pred) return pred->peekChar();
  if (seqIndex >= seqLength && !expandCode()) return -1;
  return seqBuf[seqIndex];
}

void LZWStream::resetDictionary() {
  nextCode = 258;
  codeBits = 9;
  seqLength = seqIndex = 0;
  first = true;
}

int LZWStream::readCode() {
  while (inputBits < codeBits) {
    int c = source->readChar();
    if (c == -1) return -1;
    inputBuf = (inputBuf << 8) | static_cast<unsigned int>(c);
    inputBits += 8;
  }
  // Bits are taken from the top of the buffer. With 9-bit codes, two bytes give 16 bits: the high
  // 9 form the code and 7 stay for the next code.
  int code = static_cast<int>((inputBuf >> (inputBits - codeBits)) & ((1u << codeBits) - 1));
  inputBits -= codeBits;
  return code;
}

bool LZWStream::expandCode() {
  if (eof) return false;
  int code = readCode();
  while (code == 256) {
    resetDictionary();
    code = readCode();
  }
  if (code == -1 || code == 257) {
    eof = true;
    return false;
  }
  if (nextCode >= 4097) {
    reportError(position(), "Bad LZW stream - expected clear-table code");
    resetDictionary();
  }
  if (code < 256) {
    seqBuf[0] = static_cast<unsigned char>(code);
    seqLength = 1;
  } else if (code < nextCode) {
    // Rebuild the sequence backwards from its last byte.
    int len = table[code].length;
    int c = code;
    // Each step writes one byte from the end and moves to the prefix. After len-1 steps, c is a
    // single-byte code, which is its own byte.
    for (int i = len - 1; i > 0; --i) {
      seqBuf[i] = table[c].last;
      c = table[c].prefix;
    }
    seqBuf[0] = static_cast<unsigned char>(c);
    seqLength = len;
  } else if (code == nextCode && !first) {
    // The entry being made: the previous sequence and its own first byte.
    seqBuf[seqLength] = seqBuf[0];
    ++seqLength;
  } else {
    // Larger codes, and a code naming the entry that a first code after a
    // clear would make (there is no previous sequence to make it from).
    reportError(position(), "Bad LZW stream - unexpected code");
    eof = true;
    return false;
  }
  newChar = seqBuf[0];
  if (first) {
    first = false;
  } else {
    table[nextCode].length = table[prevCode].length + 1;
    table[nextCode].prefix = prevCode;
    table[nextCode].last = static_cast<unsigned char>(newChar);
    ++nextCode;
    // EarlyChange widens codes one entry sooner. With 1, the width becomes 10 bits when nextCode
    // reaches 511; with 0, it changes at 512.
    long long edge = static_cast<long long>(nextCode) + earlyChange;
    if (edge == 512) {
      codeBits = 10;
    } else if (edge == 1024) {
      codeBits = 11;
    } else if (edge == 2048) {
      codeBits = 12;
    }
  }
  prevCode = code;
  seqIndex = 0;
  // The count runs from the last reset, so the limit applies to each reading pass.
  delivered += seqLength;
  if (delivered > budget) {
    reportError(position(), "LZW stream exceeds the decoded-bytes limit (%lld)", budget);
    eof = true;
    seqLength = 0;
    return false;
  }
  return true;
}

ByteString* LZWStream::psFilter(int psLevel, const char* indent) {
  if (psLevel < 2 || pred) return nullptr;
  ByteString* s = source->psFilter(psLevel, indent);
  if (!s) return nullptr;
  s->appendCString(indent)->appendCString("<< ");
  // Only the value 0 is written; any other value emits no EarlyChange entry.
  if (earlyChange == 0) s->appendCString("/EarlyChange 0 ");
  s->appendCString(">> /LZWDecode filter\n");
  return s;
}

bool LZWStream::isBinary(bool last) { return source->isBinary(true); }
