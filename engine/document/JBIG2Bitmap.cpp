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
  if (newHeight <= h) return;
  if (!data) {
    // A striped page may start with no rows at all.
    if (!sizeFits(w, newHeight)) return;
    line = (w + 7) / 8;
    data = static_cast<unsigned char*>(allocBlock(line * newHeight + 1));
    std::memset(data, defaultPixel ? 0xFF : 0, static_cast<size_t>(line) * newHeight);
    data[line * newHeight] = 0;
    h = newHeight;
    return;
  }
  if (newHeight >= 0x7FFFFFFE / line) return;
  data = static_cast<unsigned char*>(reallocBlock(data, line * newHeight + 1));
  std::memset(data + line * h, defaultPixel ? 0xFF : 0, static_cast<size_t>(line) * (newHeight - h));
  data[line * newHeight] = 0;
  h = newHeight;
}

namespace {

template <int Op>
inline unsigned int combine(unsigned int d, unsigned int s) {
  return Op == 0 ? d | s : Op == 1 ? d & s : Op == 2 ? d ^ s : Op == 3 ? ~(d ^ s) : s;
}

// One row: destination bytes firstByte..lastByte, the source bits that land
// on byte b starting at source column b * 8 - x; firstMask and lastMask
// keep the destination bits outside the columns covered.
template <int Op>
void composeRow(unsigned char* d, const unsigned char* s, int firstByte, int lastByte, long long x,
                unsigned int firstMask, unsigned int lastMask) {
  long long sc = static_cast<long long>(firstByte) * 8 - x;
  int sh = static_cast<int>(sc & 7);
  // Source bits of destination byte b: bytes i and i + 1 of the source row
  // shifted by sh (the byte before the row when the source starts inside
  // the first destination byte).
  auto bits = [&](int b) -> unsigned int {
    long long c = static_cast<long long>(b) * 8 - x;
    if (c < 0) return static_cast<unsigned int>(s[0]) >> (-c);
    long long i = c >> 3;
    return ((static_cast<unsigned int>(s[i]) << 8 | s[i + 1]) >> (8 - sh)) & 0xFF;
  };
  if (firstByte == lastByte) {
    unsigned int mask = firstMask & lastMask;
    unsigned int dv = d[firstByte];
    d[firstByte] = static_cast<unsigned char>((dv & ~mask) | (combine<Op>(dv, bits(firstByte)) & mask));
    return;
  }
  unsigned int dv = d[firstByte];
  d[firstByte] = static_cast<unsigned char>((dv & ~firstMask) | (combine<Op>(dv, bits(firstByte)) & firstMask));
  int b = firstByte + 1;
  // Whole bytes in between: the source index of byte b is (b * 8 - x) >> 3.
  long long i = (static_cast<long long>(b) * 8 - x) >> 3;
  if (sh == 0) {
    for (; b < lastByte; ++b, ++i) d[b] = static_cast<unsigned char>(combine<Op>(d[b], s[i]));
  } else {
    for (; b < lastByte; ++b, ++i) {
      unsigned int v = ((static_cast<unsigned int>(s[i]) << 8 | s[i + 1]) >> (8 - sh)) & 0xFF;
      d[b] = static_cast<unsigned char>(combine<Op>(d[b], v));
    }
  }
  dv = d[lastByte];
  d[lastByte] = static_cast<unsigned char>((dv & ~lastMask) | (combine<Op>(dv, bits(lastByte)) & lastMask));
}

}  // namespace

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
  // Only the covered columns of the first and last bytes change.
  unsigned int firstMask = 0xFFU >> (firstCol & 7);
  unsigned int lastMask = (0xFF00U >> (((endCol - 1) & 7) + 1)) & 0xFF;
  for (long long row = y0; row < y1; ++row) {
    unsigned char* d = data + row * line;
    // Reading one byte past a source row is safe: the next row follows, and
    // the storage has one spare byte after the last.
    const unsigned char* s = source->data + (row - y) * source->line;
    switch (op) {
      case 0:
        composeRow<0>(d, s, firstByte, lastByte, x, firstMask, lastMask);
        break;
      case 1:
        composeRow<1>(d, s, firstByte, lastByte, x, firstMask, lastMask);
        break;
      case 2:
        composeRow<2>(d, s, firstByte, lastByte, x, firstMask, lastMask);
        break;
      case 3:
        composeRow<3>(d, s, firstByte, lastByte, x, firstMask, lastMask);
        break;
      default:
        composeRow<4>(d, s, firstByte, lastByte, x, firstMask, lastMask);
        break;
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
