// Bitmaps and the other stored segments of the JBIG2 decoder.
#include <cstring>

#include "document/JBIG2Stream.h"
#include "document/MQArithmeticDecoder.h"
#include "document/Memory.h"

bool JBIG2Bitmap::sizeFits(long long width, long long height) {
  if (width <= 0 || width > 0x7FFFFFF8LL || height <= 0) return false;
  long long rowBytes = (width + 7) / 8;
  return height < 0x7FFFFFFELL / rowBytes;
}

JBIG2Bitmap::JBIG2Bitmap(unsigned int segNum, int width, int height)
    : JBIG2Segment(segNum), w(width), h(height), line(0), data(nullptr) {
  if (sizeFits(width, height)) {
    line = (width + 7) / 8;
    // One byte more than the rows: composition reads up to one byte past
    // the end of a source row.
    data = static_cast<unsigned char*>(allocBlock(line * height + 1));
    data[line * height] = 0;
  } else {
    w = width > 0 ? width : 0;
    h = height > 0 ? height : 0;
  }
}

JBIG2Bitmap::~JBIG2Bitmap() { freeBlock(data); }

JBIG2Bitmap* JBIG2Bitmap::duplicate() const {
  JBIG2Bitmap* copy = new JBIG2Bitmap(0, w, h);
  if (data && copy->data) std::memcpy(copy->data, data, static_cast<size_t>(line) * h + 1);
  return copy;
}

JBIG2Bitmap* JBIG2Bitmap::extract(int x, int y, int width, int height) const {
  JBIG2Bitmap* piece = new JBIG2Bitmap(0, width, height);
  piece->fillZero();
  piece->compose(this, -static_cast<long long>(x), -static_cast<long long>(y), 4);
  return piece;
}

void JBIG2Bitmap::fillZero() {
  if (data) std::memset(data, 0, static_cast<size_t>(line) * h);
}

void JBIG2Bitmap::fillOne() {
  if (data) std::memset(data, 0xFF, static_cast<size_t>(line) * h);
}

int JBIG2Bitmap::pixelAt(int x, int y) const {
  if (!data || x < 0 || x >= w || y < 0 || y >= h) return 0;
  return (data[y * line + (x >> 3)] >> (7 - (x & 7))) & 1;
}

void JBIG2Bitmap::setPixel(int x, int y) {
  if (!data || x < 0 || x >= w || y < 0 || y >= h) return;
  data[y * line + (x >> 3)] |= static_cast<unsigned char>(0x80 >> (x & 7));
}

void JBIG2Bitmap::copyRow(int destRow, int sourceRow) {
  if (!data || destRow < 0 || destRow >= h || sourceRow < 0 || sourceRow >= h) return;
  std::memmove(data + destRow * line, data + sourceRow * line, static_cast<size_t>(line));
}

void JBIG2Bitmap::growHeight(int newHeight, int defaultPixel) {
  if (!data || newHeight <= h || newHeight >= 0x7FFFFFFE / line) return;
  data = static_cast<unsigned char*>(reallocBlock(data, line * newHeight + 1));
  std::memset(data + line * h, defaultPixel ? 0xFF : 0, static_cast<size_t>(line) * (newHeight - h));
  data[line * newHeight] = 0;
  h = newHeight;
}

void JBIG2Bitmap::compose(const JBIG2Bitmap* source, long long x, long long y, int op) {
  if (!data || !source || !source->data || op < 0 || op > 4) return;
  long long x0 = x < 0 ? 0 : x;
  long long x1 = x + source->w < w ? x + source->w : w;
  long long y0 = y < 0 ? 0 : y;
  long long y1 = y + source->h < h ? y + source->h : h;
  if (x0 >= x1 || y0 >= y1) return;
  int firstCol = static_cast<int>(x0);
  int endCol = static_cast<int>(x1);
  int firstByte = firstCol >> 3;
  int lastByte = (endCol - 1) >> 3;
  for (long long row = y0; row < y1; ++row) {
    unsigned char* d = data + row * line;
    const unsigned char* s = source->data + (row - y) * source->line;
    for (int b = firstByte; b <= lastByte; ++b) {
      // The eight source bits that land on destination byte b; bits from
      // outside the source are masked off below.
      long long sc = static_cast<long long>(b) * 8 - x;
      unsigned int sbits;
      if (sc >= 0) {
        long long i = sc >> 3;
        int sh = static_cast<int>(sc & 7);
        sbits = ((static_cast<unsigned int>(s[i]) << 8 | s[i + 1]) >> (8 - sh)) & 0xFF;
      } else {
        sbits = static_cast<unsigned int>(s[0]) >> (-sc);
      }
      int lo = b * 8 < firstCol ? firstCol - b * 8 : 0;
      int hi = b * 8 + 8 > endCol ? endCol - b * 8 : 8;
      unsigned int mask = (0xFFU >> lo) & (0xFFU << (8 - hi)) & 0xFFU;
      unsigned int dv = d[b];
      switch (op) {
        case 0:
          dv |= sbits & mask;
          break;
        case 1:
          dv &= sbits | ~mask;
          break;
        case 2:
          dv ^= sbits & mask;
          break;
        case 3:
          dv ^= ~sbits & mask;
          break;
        default:
          dv = (dv & ~mask) | (sbits & mask);
          break;
      }
      d[b] = static_cast<unsigned char>(dv);
    }
  }
}

JBIG2SymbolDict::JBIG2SymbolDict(unsigned int segNum, int countA)
    : JBIG2Segment(segNum), count(countA), genericContexts(nullptr), refinementContexts(nullptr) {
  symbols = static_cast<JBIG2Bitmap**>(allocArray(count > 0 ? count : 1, sizeof(JBIG2Bitmap*)));
  for (int i = 0; i < count; ++i) symbols[i] = nullptr;
}

JBIG2SymbolDict::~JBIG2SymbolDict() {
  for (int i = 0; i < count; ++i) delete symbols[i];
  freeBlock(symbols);
  delete genericContexts;
  delete refinementContexts;
}

void JBIG2SymbolDict::setRetainedStats(MQDecoderStats* generic, MQDecoderStats* refinement) {
  delete genericContexts;
  delete refinementContexts;
  genericContexts = generic;
  refinementContexts = refinement;
}

JBIG2PatternDict::JBIG2PatternDict(unsigned int segNum, int countA) : JBIG2Segment(segNum), count(countA) {
  patterns = static_cast<JBIG2Bitmap**>(allocArray(count > 0 ? count : 1, sizeof(JBIG2Bitmap*)));
  for (int i = 0; i < count; ++i) patterns[i] = nullptr;
}

JBIG2PatternDict::~JBIG2PatternDict() {
  for (int i = 0; i < count; ++i) delete patterns[i];
  freeBlock(patterns);
}

JBIG2CodeTable::JBIG2CodeTable(unsigned int segNum, JBIG2HuffmanLine* linesA) : JBIG2Segment(segNum), lines(linesA) {}

JBIG2CodeTable::~JBIG2CodeTable() { freeBlock(lines); }
