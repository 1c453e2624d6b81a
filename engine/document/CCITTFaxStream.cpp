#include "document/CCITTFaxStream.h"

#include <cstdio>
#include <cstring>

#include "document/CCITTFaxTables.h"
#include "document/DecoderLimits.h"
#include "document/ErrorReport.h"
#include "document/Memory.h"

namespace {

// What the code readers give besides a mode or a run length.
const int kEndOfData = -1;
const int kEndOfLine = -2;  // not consumed: the row ends there
const int kBadCode = -3;

const int kModeBits = 7;
const int kWhiteBits = 12;
const int kBlackBits = 13;

// Lookup of a code from its first `width` bits (padded with zeros): the
// length of the code that starts there (0 for none) and its value.
struct Lookup {
  unsigned char length;
  short value;
};

struct Tables {
  Lookup mode[1 << kModeBits];
  Lookup white[1 << kWhiteBits];
  Lookup black[1 << kBlackBits];
};

void fill(Lookup* table, int width, unsigned bits, int length, int value) {
  unsigned first = bits << (width - length);
  unsigned count = 1u << (width - length);
  for (unsigned i = 0; i < count; ++i) {
    table[first + i].length = static_cast<unsigned char>(length);
    table[first + i].value = static_cast<short>(value);
  }
}

const Tables& tables() {
  static const Tables* t = [] {
    Tables* n = new Tables();
    for (const CcittCode& c : kCcittModeCodes) fill(n->mode, kModeBits, c.bits, c.length, c.value);
    for (const CcittCode& c : kCcittWhiteCodes) fill(n->white, kWhiteBits, c.bits, c.length, c.value);
    for (const CcittCode& c : kCcittBlackCodes) fill(n->black, kBlackBits, c.bits, c.length, c.value);
    // The end-of-line code, eleven 0 bits and a 1, in both run tables.
    fill(n->white, kWhiteBits, 1, 12, kEndOfLine);
    fill(n->black, kBlackBits, 1, 12, kEndOfLine);
    return n;
  }();
  return *t;
}

}  // namespace

CCITTFaxStream::CCITTFaxStream(Stream* sourceA, int kA, bool endOfLineA, bool byteAlignA, int columnsA, int rowsA,
                               bool endOfBlockA, bool blackIs1A)
    : FilterStream(sourceA),
      k(kA),
      endOfLine(endOfLineA),
      byteAlign(byteAlignA),
      columns(columnsA < 1 ? 1 : columnsA),
      rows(rowsA),
      endOfBlock(endOfBlockA),
      blackIs1(blackIs1A),
      refused(false),
      refLine(nullptr),
      codingLine(nullptr),
      rowBytes(nullptr),
      budget(kDecodedBytesBudget) {
  tables();
  if (columns > kCcittMaxColumns) {
    reportError(position(), "CCITTFax stream has too many columns (%d)", columns);
    refused = true;
  } else {
    refLine = static_cast<int*>(allocArray(columns + 4, sizeof(int)));
    codingLine = static_cast<int*>(allocArray(columns + 3, sizeof(int)));
    rowBytes = static_cast<unsigned char*>(allocBlock((columns + 7) / 8));
  }
  startState();
}

CCITTFaxStream::~CCITTFaxStream() {
  freeBlock(refLine);
  freeBlock(codingLine);
  freeBlock(rowBytes);
  delete source;
}

void CCITTFaxStream::startState() {
  eof = refused;
  eolsSeen = false;
  row = 0;
  nextRow2D = k < 0;
  inputBuf = 0;
  inputBits = 0;
  outPtr = outEnd = rowBytes;
  delivered = 0;
  damaged = overshoot = false;
  rawLast = 0;
  changes = 1;
  if (codingLine) {
    codingLine[0] = 0;
    codingLine[1] = columns;
    refLine[2] = columns;
  }
}

void CCITTFaxStream::reset() {
  source->reset();
  startState();
  if (refused) return;
  if (skipFillAndEndOfLine()) {
    eolsSeen = true;
    if (byteAlign) alignToByte();
  }
  if (k > 0) readTag();
}

int CCITTFaxStream::peekBits(int n) {
  while (inputBits < n) {
    int c = source->readChar();
    if (c == -1) {
      if (inputBits == 0) return -1;
      return static_cast<int>((inputBuf << (n - inputBits)) & ((1u << n) - 1));
    }
    inputBuf = (inputBuf << 8) | static_cast<unsigned int>(c);
    inputBits += 8;
  }
  return static_cast<int>((inputBuf >> (inputBits - n)) & ((1u << n) - 1));
}

void CCITTFaxStream::skipBits(int n) {
  inputBits -= n;
  if (inputBits < 0) inputBits = 0;
}

int CCITTFaxStream::readCode(const void* tableA, int width, int* peeked) {
  const Lookup* table = static_cast<const Lookup*>(tableA);
  if (endOfBlock) {
    int bits = peekBits(width);
    if (bits == -1) return kEndOfData;
    *peeked = bits;
    const Lookup& e = table[bits];
    if (e.length == 0) return kBadCode;
    if (e.value != kEndOfLine) skipBits(e.length);
    return e.value;
  }
  // Without an end-of-block code the image may end right after its last
  // code: peek no further than the code being tried, so that no byte after
  // the image is taken from the source.
  for (int len = 1; len <= width; ++len) {
    int bits = peekBits(len);
    if (bits == -1) return kEndOfData;
    *peeked = bits;
    const Lookup& e = table[bits << (width - len)];
    if (e.length == len) {
      if (e.value != kEndOfLine) skipBits(len);
      return e.value;
    }
  }
  return kBadCode;
}

int CCITTFaxStream::readModeCode() {
  int peeked = 0;
  int mode = readCode(tables().mode, kModeBits, &peeked);
  if (mode == kBadCode) {
    // An end-of-line code where a mode code was expected ends the row.
    if (peekBits(12) == 1) return kEndOfLine;
    reportError(position(), "Bad two dim code (%04x) in CCITTFax stream", peeked);
    return kEndOfData;
  }
  return mode;
}

int CCITTFaxStream::readRun(bool white) {
  int total = 0;
  for (;;) {
    int peeked = 0;
    int v = white ? readCode(tables().white, kWhiteBits, &peeked) : readCode(tables().black, kBlackBits, &peeked);
    if (v == kEndOfData || v == kEndOfLine) return v;
    if (v == kBadCode) {
      if (white) {
        reportError(position(), "Bad white code (%04x) in CCITTFax stream", peeked);
      } else {
        reportError(position(), "Bad black code (%04x) in CCITTFax stream", peeked);
      }
      skipBits(1);
      return total + 1;
    }
    // Make-up codes add up until a terminating code (below 64); a long
    // chain of them saturates instead of overflowing.
    total += v;
    if (total > (1 << 30)) total = 1 << 30;
    if (v < 64) return total;
  }
}

bool CCITTFaxStream::addChange(int pos) {
  if (changes >= columns + 1) {
    // More changes than a row can hold: the row ends here, damaged.
    damaged = true;
    return false;
  }
  if (pos > columns) {
    overshoot = true;
    rawLast = pos;
    pos = columns;
  }
  if (pos < codingLine[changes]) pos = codingLine[changes];
  codingLine[++changes] = pos;
  return true;
}

bool CCITTFaxStream::decode2DRow() {
  int n = 0;
  while (n < changes && codingLine[n] < columns) {
    refLine[n] = codingLine[n];
    ++n;
  }
  refLine[n] = refLine[n + 1] = columns;
  int refIdx = 1;
  changes = 0;
  codingLine[0] = 0;
  int a0 = 0;
  while (codingLine[changes] < columns) {
    int mode = readModeCode();
    if (mode == kEndOfData) return false;
    if (mode == kEndOfLine) {
      damaged = true;
      break;
    }
    bool ok = true;
    switch (mode) {
      case ccittPass:
        if (refLine[refIdx] < columns) {
          a0 = refLine[refIdx + 1];
          refIdx += 2;
        }
        break;
      case ccittHorizontal: {
        bool white = (changes & 1) == 0;
        int r1 = readRun(white);
        if (r1 == kEndOfData) return false;
        int r2 = r1 == kEndOfLine ? kEndOfLine : readRun(!white);
        if (r2 == kEndOfData) return false;
        if (r1 == kEndOfLine || r2 == kEndOfLine) {
          damaged = true;
          ok = false;
          break;
        }
        if (r1 > 0 || r2 > 0) {
          ok = addChange(a0 + r1) && addChange(codingLine[changes] + r2);
          a0 = codingLine[changes];
          while (refLine[refIdx] <= a0 && refLine[refIdx] < columns) refIdx += 2;
        }
        break;
      }
      case ccittVertical0:
      case ccittVerticalR1:
      case ccittVerticalR2:
      case ccittVerticalR3: {
        int b1 = refLine[refIdx];
        ok = addChange(b1 + (mode - ccittVertical0));
        a0 = codingLine[changes];
        if (b1 < columns) {
          ++refIdx;
          while (refLine[refIdx] <= a0 && refLine[refIdx] < columns) refIdx += 2;
        }
        break;
      }
      case ccittVerticalL1:
      case ccittVerticalL2:
      case ccittVerticalL3: {
        int pos = refLine[refIdx] - (mode - ccittVerticalL1 + 1);
        // The first change of a row may lie at 0; later ones lie right of a0.
        if ((changes == 0 && pos >= 0) || pos > a0) {
          ok = addChange(pos);
          a0 = codingLine[changes];
          refIdx = refIdx > 0 ? refIdx - 1 : refIdx + 1;
          while (refLine[refIdx] <= a0 && refLine[refIdx] < columns) refIdx += 2;
        }
        break;
      }
      default:
        break;
    }
    if (!ok) break;
  }
  return true;
}

bool CCITTFaxStream::decode1DRow() {
  changes = 0;
  codingLine[0] = 0;
  while (codingLine[changes] < columns) {
    int r = readRun((changes & 1) == 0);
    if (r == kEndOfData) return false;
    if (r == kEndOfLine) {
      damaged = true;
      break;
    }
    if (!addChange(codingLine[changes] + r)) break;
  }
  return true;
}

bool CCITTFaxStream::decodeRow() {
  damaged = overshoot = false;
  bool ok = nextRow2D ? decode2DRow() : decode1DRow();
  if (!ok) {
    // The data ends inside the row: the row is dropped.
    eof = true;
    changes = 1;
    codingLine[0] = 0;
    codingLine[1] = columns;
    return false;
  }
  return finishRow();
}

bool CCITTFaxStream::finishRow() {
  // Cut or complete the row to columns.
  if (overshoot || codingLine[changes] != columns) {
    reportError(position(), "CCITTFax row is wrong length (%d)", overshoot ? rawLast : codingLine[changes]);
    damaged = true;
    if (codingLine[changes] != columns) codingLine[++changes] = columns;
  }

  // Fill bits and the end-of-line code. Byte-aligned data comes in three
  // layouts: rows without end-of-line codes, each starting at a byte (the
  // rest of the byte is fill); fill bits before an end-of-line code that
  // ends at a byte; and an end-of-line code right after the row, then fill.
  // Once the data has shown end-of-line codes, the zero bits before the
  // code are skipped first, so that both of the last two layouts work.
  bool gotEOL = false;
  if (!endOfBlock && row == rows - 1) {
    eof = true;
  } else {
    if (byteAlign && !(k >= 0 && eolsSeen)) alignToByte();
    if (skipFillAndEndOfLine()) gotEOL = eolsSeen = true;
    if (endOfBlock && gotEOL && endOfImageAhead()) {
      skipEndOfImage();
      eof = true;
    } else {
      if (byteAlign && gotEOL) alignToByte();
      if (peekBits(1) == -1) eof = true;
      if (k > 0 && !eof) readTag();
    }
  }
  if (damaged && endOfLine && !gotEOL && !eof) {
    // Resynchronise at the next end-of-line code, unless one followed the
    // damaged row already.
    for (;;) {
      int code = peekBits(13);
      if (code == -1) {
        eof = true;
        break;
      }
      if ((code >> 1) == 1) {
        skipBits(12);
        if (byteAlign) alignToByte();
        if (k > 0) readTag();
        break;
      }
      skipBits(1);
    }
  }

  ++row;
  delivered += (columns + 7) / 8;
  if (delivered > budget) {
    reportError(position(), "CCITTFax stream exceeds the decoded-bytes limit (%lld)", budget);
    eof = true;
    return false;
  }
  return true;
}

bool CCITTFaxStream::skipFillAndEndOfLine() {
  // Looks one bit at a time, so that data whose next bit is a 1 (the start
  // of a row) is not read any further.
  for (;;) {
    int zeros = 0;
    while (zeros < 12 && peekBits(zeros + 1) == 0) ++zeros;
    if (zeros == 12) {
      skipBits(1);
      continue;
    }
    if (zeros == 11 && peekBits(12) == 1) {
      skipBits(12);
      return true;
    }
    return false;
  }
}

void CCITTFaxStream::readTag() {
  int tag = peekBits(1);
  if (tag == -1) return;
  skipBits(1);
  nextRow2D = tag == 0;
}

bool CCITTFaxStream::endOfImageAhead() {
  // A second end-of-line code right after the first (after its tag bit in
  // mixed data) ends the image...
  if (k > 0 ? (peekBits(13) & 0xfff) == 1 : peekBits(12) == 1) return true;
  if (!byteAlign) return false;
  // ...and so does one after fill bits: a row that starts at the next byte
  // begins with fewer zero bits than that.
  alignToByte();
  int zeros = 0;
  while (zeros < 24 && peekBits(zeros + 1) == 0) ++zeros;
  return zeros >= 11 && zeros < 24 && peekBits(zeros + 1) == 1;
}

void CCITTFaxStream::skipEndOfImage() {
  // RTC (six end-of-line codes, each with a tag bit in mixed data) or, in
  // pure two-dimensional data, EOFB (two codes). The first is read.
  if (k > 0) skipBits(1);
  int more = k >= 0 ? 5 : 1;
  for (int i = 0; i < more; ++i) {
    if (byteAlign) {
      while (peekBits(12) == 0) skipBits(1);
    }
    if (peekBits(12) != 1) reportError(position(), "Bad RTC code in CCITTFax stream");
    skipBits(12);
    if (k > 0) skipBits(1);
  }
}

bool CCITTFaxStream::nextRow() {
  if (eof || !decodeRow()) return false;
  // Pixels from the most significant bit down, white = 1; the spare bits
  // after the last pixel are 0.
  int n = (columns + 7) / 8;
  std::memset(rowBytes, 0, static_cast<size_t>(n));
  for (int i = 0; i < changes; i += 2) {
    int a = codingLine[i], b = codingLine[i + 1];
    if (a >= b) continue;
    int first = a >> 3, last = (b - 1) >> 3;
    unsigned char head = static_cast<unsigned char>(0xff >> (a & 7));
    unsigned char tail = static_cast<unsigned char>(0xff << (7 - ((b - 1) & 7)));
    if (first == last) {
      rowBytes[first] |= head & tail;
    } else {
      rowBytes[first] |= head;
      if (last > first + 1) std::memset(rowBytes + first + 1, 0xff, static_cast<size_t>(last - first - 1));
      rowBytes[last] |= tail;
    }
  }
  if (blackIs1) {
    for (int i = 0; i < n; ++i) rowBytes[i] = static_cast<unsigned char>(~rowBytes[i]);
  }
  outPtr = rowBytes;
  outEnd = rowBytes + n;
  return true;
}

int CCITTFaxStream::readAfterRow() { return nextRow() ? *outPtr++ : -1; }

int CCITTFaxStream::peekAfterRow() { return nextRow() ? *outPtr : -1; }

ByteString* CCITTFaxStream::psFilter(int psLevel, const char* indent) {
  if (psLevel < 2) return nullptr;
  ByteString* s = source->psFilter(psLevel, indent);
  if (!s) return nullptr;
  char buf[64];
  s->appendCString(indent)->appendCString("<< ");
  if (k != 0) {
    std::snprintf(buf, sizeof buf, "/K %d ", k);
    s->appendCString(buf);
  }
  if (endOfLine) s->appendCString("/EndOfLine true ");
  if (byteAlign) s->appendCString("/EncodedByteAlign true ");
  std::snprintf(buf, sizeof buf, "/Columns %d ", columns);
  s->appendCString(buf);
  if (rows != 0) {
    std::snprintf(buf, sizeof buf, "/Rows %d ", rows);
    s->appendCString(buf);
  }
  if (!endOfBlock) s->appendCString("/EndOfBlock false ");
  if (blackIs1) s->appendCString("/BlackIs1 true ");
  s->appendCString(">> /CCITTFaxDecode filter\n");
  return s;
}

bool CCITTFaxStream::isBinary(bool last) { return source->isBinary(true); }
