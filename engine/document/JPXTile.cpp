// JPXStream: the decoding of a tile. Packets are read as the tile-parts
// arrive and only gather each code block's coding passes and data; once the
// codestream has been read, every code block is decoded in one go from its
// gathered data (the codeword runs on across quality layers), dequantized
// into its band's place in the plane, and the resolution levels are put back
// together by the inverse wavelet transform. The component transform and the
// level shift finish the tile.
#include <cmath>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/JPXStream.h"
#include "document/MQArithmeticDecoder.h"
#include "document/Memory.h"

namespace {

// States of a coefficient during the code-block decoding. The low eight
// bits tell which of the eight neighbours are significant, the next four
// which of the four direct neighbours are significant and negative.
const unsigned int kNbNW = 1u << 0;
const unsigned int kNbN = 1u << 1;
const unsigned int kNbNE = 1u << 2;
const unsigned int kNbW = 1u << 3;
const unsigned int kNbE = 1u << 4;
const unsigned int kNbSW = 1u << 5;
const unsigned int kNbS = 1u << 6;
const unsigned int kNbSE = 1u << 7;
const unsigned int kNegN = 1u << 8;
const unsigned int kNegS = 1u << 9;
const unsigned int kNegW = 1u << 10;
const unsigned int kNegE = 1u << 11;
const unsigned int kSig = 1u << 12;
const unsigned int kVisit = 1u << 13;   // coded in the current bit plane
const unsigned int kRefined = 1u << 14;
const unsigned int kNeg = 1u << 15;

// Context numbers: 0-8 significance, 9-13 sign, 14-16 refinement.
const int kCtxRunLength = 17;
const int kCtxUniform = 18;
const int kContextCount = 19;

// Significance passes that a code block may code: its magnitudes are held
// in 31 bits.
const int kMaxBitPlanes = 31;
// Largest value a tag-tree node may reach.
const int kMaxTagValue = 1 << 20;

// The context tables of ISO/IEC 15444-1 Annex D, indexed by the neighbour
// bits of a coefficient state.
struct Tier1Tables {
  // Significance contexts (Table D.1) for LL and LH bands, HL bands and HH
  // bands.
  unsigned char significance[3][256];
  // Sign context (Table D.3) in the low five bits, the XOR bit in bit 7;
  // indexed by significance of N, S, W, E (bits 0-3) and negative N, S, W, E
  // (bits 4-7).
  unsigned char sign[256];

  Tier1Tables() {
    for (int m = 0; m < 256; ++m) {
      int h = ((m & kNbW) != 0) + ((m & kNbE) != 0);
      int v = ((m & kNbN) != 0) + ((m & kNbS) != 0);
      int d = ((m & kNbNW) != 0) + ((m & kNbNE) != 0) + ((m & kNbSW) != 0) + ((m & kNbSE) != 0);
      significance[0][m] = static_cast<unsigned char>(lowContext(h, v, d));
      significance[1][m] = static_cast<unsigned char>(lowContext(v, h, d));
      significance[2][m] = static_cast<unsigned char>(diagonalContext(h + v, d));
    }
    for (int i = 0; i < 256; ++i) {
      int sigN = i & 1, sigS = (i >> 1) & 1, sigW = (i >> 2) & 1, sigE = (i >> 3) & 1;
      int negN = (i >> 4) & 1, negS = (i >> 5) & 1, negW = (i >> 6) & 1, negE = (i >> 7) & 1;
      int hc = (sigW ? (negW ? -1 : 1) : 0) + (sigE ? (negE ? -1 : 1) : 0);
      int vc = (sigN ? (negN ? -1 : 1) : 0) + (sigS ? (negS ? -1 : 1) : 0);
      hc = hc < -1 ? -1 : (hc > 1 ? 1 : hc);
      vc = vc < -1 ? -1 : (vc > 1 ? 1 : vc);
      int ctx, flip;
      if (hc == 0 && vc == 0) {
        ctx = 9;
        flip = 0;
      } else if (hc == 0) {
        ctx = 10;
        flip = vc < 0;
      } else {
        ctx = hc * vc > 0 ? 13 : (vc == 0 ? 12 : 11);
        flip = hc < 0;
      }
      sign[i] = static_cast<unsigned char>(ctx | (flip << 7));
    }
  }

  static int lowContext(int h, int v, int d) {
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d;
  }

  static int diagonalContext(int hv, int d) {
    if (d >= 3) return 8;
    if (d == 2) return hv >= 1 ? 7 : 6;
    if (d == 1) return hv >= 2 ? 5 : 3 + hv;
    return hv >= 2 ? 2 : hv;
  }
};

const Tier1Tables& tier1Tables() {
  static const Tier1Tables tables;
  return tables;
}

inline int signIndex(unsigned int f) {
  return static_cast<int>(((f >> 1) & 1) | (((f >> 6) & 1) << 1) | (((f >> 3) & 1) << 2) | (((f >> 4) & 1) << 3) |
                          (((f >> 8) & 0xf) << 4));
}

// Marks the coefficient at f significant and tells its neighbours.
inline void makeSignificant(unsigned int* f, int fs, bool negative) {
  f[-fs - 1] |= kNbSE;
  f[-fs] |= kNbS | (negative ? kNegS : 0);
  f[-fs + 1] |= kNbSW;
  f[-1] |= kNbE | (negative ? kNegE : 0);
  f[1] |= kNbW | (negative ? kNegW : 0);
  f[fs - 1] |= kNbNE;
  f[fs] |= kNbN | (negative ? kNegN : 0);
  f[fs + 1] |= kNbNW;
  f[0] |= kSig | (negative ? kNeg : 0);
}

// Wrapping 32-bit arithmetic for the reversible transforms: valid data never
// leaves the int range, damaged data must not make the sums undefined.
inline int wrapAdd(int a, int b) { return static_cast<int>(static_cast<unsigned int>(a) + static_cast<unsigned int>(b)); }
inline int wrapSub(int a, int b) { return static_cast<int>(static_cast<unsigned int>(a) - static_cast<unsigned int>(b)); }

// The inverse one-dimensional transforms of ISO/IEC 15444-1 Annex F over n
// interleaved samples whose first has an odd index on the level's grid when
// odd is set. The symmetric extension at both ends reads the mirrored
// neighbour: each lifting step keeps the extended signal symmetric.
void liftLine(int* x, int n, int odd) {
  if (n == 1) {
    if (odd) x[0] /= 2;
    return;
  }
  for (int i = odd; i < n; i += 2) {
    int a = i > 0 ? x[i - 1] : x[i + 1];
    int b = i + 1 < n ? x[i + 1] : x[i - 1];
    x[i] = wrapSub(x[i], wrapAdd(wrapAdd(a, b), 2) >> 2);
  }
  for (int i = 1 - odd; i < n; i += 2) {
    int a = i > 0 ? x[i - 1] : x[i + 1];
    int b = i + 1 < n ? x[i + 1] : x[i - 1];
    x[i] = wrapAdd(x[i], wrapAdd(a, b) >> 1);
  }
}

void liftRows(int** rows, int n, int odd, int w) {
  if (n == 1) {
    if (odd) {
      for (int x = 0; x < w; ++x) rows[0][x] /= 2;
    }
    return;
  }
  for (int i = odd; i < n; i += 2) {
    const int* a = i > 0 ? rows[i - 1] : rows[i + 1];
    const int* b = i + 1 < n ? rows[i + 1] : rows[i - 1];
    int* d = rows[i];
    for (int x = 0; x < w; ++x) d[x] = wrapSub(d[x], wrapAdd(wrapAdd(a[x], b[x]), 2) >> 2);
  }
  for (int i = 1 - odd; i < n; i += 2) {
    const int* a = i > 0 ? rows[i - 1] : rows[i + 1];
    const int* b = i + 1 < n ? rows[i + 1] : rows[i - 1];
    int* d = rows[i];
    for (int x = 0; x < w; ++x) d[x] = wrapAdd(d[x], wrapAdd(a[x], b[x]) >> 1);
  }
}

const float kLiftAlpha = -1.586134342059924f;
const float kLiftBeta = -0.052980118572961f;
const float kLiftGamma = 0.882911075530934f;
const float kLiftDelta = 0.443506852043971f;
const float kLiftK = 1.230174104914001f;

void lift97Step(float* x, int n, int first, float c) {
  for (int i = first; i < n; i += 2) {
    float a = i > 0 ? x[i - 1] : x[i + 1];
    float b = i + 1 < n ? x[i + 1] : x[i - 1];
    x[i] -= c * (a + b);
  }
}

void liftLine(float* x, int n, int odd) {
  if (n == 1) {
    if (odd) x[0] *= 0.5f;
    return;
  }
  int even = odd, oddPos = 1 - odd;  // first position of an even and of an odd index
  for (int i = even; i < n; i += 2) x[i] *= kLiftK;
  for (int i = oddPos; i < n; i += 2) x[i] *= 1.0f / kLiftK;
  lift97Step(x, n, even, kLiftDelta);
  lift97Step(x, n, oddPos, kLiftGamma);
  lift97Step(x, n, even, kLiftBeta);
  lift97Step(x, n, oddPos, kLiftAlpha);
}

void lift97RowsStep(float** rows, int n, int first, float c, int w) {
  for (int i = first; i < n; i += 2) {
    const float* a = i > 0 ? rows[i - 1] : rows[i + 1];
    const float* b = i + 1 < n ? rows[i + 1] : rows[i - 1];
    float* d = rows[i];
    for (int x = 0; x < w; ++x) d[x] -= c * (a[x] + b[x]);
  }
}

void liftRows(float** rows, int n, int odd, int w) {
  if (n == 1) {
    if (odd) {
      for (int x = 0; x < w; ++x) rows[0][x] *= 0.5f;
    }
    return;
  }
  int even = odd, oddPos = 1 - odd;
  for (int i = 0; i < n; ++i) {
    float k = (i & 1) == (even & 1) ? kLiftK : 1.0f / kLiftK;
    float* d = rows[i];
    for (int x = 0; x < w; ++x) d[x] *= k;
  }
  lift97RowsStep(rows, n, even, kLiftDelta, w);
  lift97RowsStep(rows, n, oddPos, kLiftGamma, w);
  lift97RowsStep(rows, n, even, kLiftBeta, w);
  lift97RowsStep(rows, n, oddPos, kLiftAlpha, w);
}

// One resolution level put back together in place: the w x h top-left
// corner of a (row stride stride) holds the low-pass half of each direction
// first (lw columns, lh rows), the high-pass half after it. line holds
// max(w, h) samples, rows h pointers, scratch w x h samples.
template <typename T>
void reconstructLevel(T* a, int stride, int w, int h, int lw, int lh, int xodd, int yodd, T* line, T** rows,
                      T* scratch) {
  int hw = w - lw;
  for (int y = 0; y < h; ++y) {
    T* row = a + static_cast<long long>(y) * stride;
    T* low = xodd ? line + 1 : line;
    T* high = xodd ? line : line + 1;
    for (int k = 0; k < lw; ++k) low[2 * k] = row[k];
    for (int k = 0; k < hw; ++k) high[2 * k] = row[lw + k];
    liftLine(line, w, xodd);
    std::memcpy(row, line, static_cast<size_t>(w) * sizeof(T));
  }
  for (int i = 0; i < h; ++i) {
    // Interleaved row i comes from a low-pass row or from a high-pass row.
    int src;
    if (!yodd) {
      src = (i & 1) ? lh + i / 2 : i / 2;
    } else {
      src = (i & 1) ? (i - 1) / 2 : lh + i / 2;
    }
    rows[i] = scratch + static_cast<long long>(i) * w;
    std::memcpy(rows[i], a + static_cast<long long>(src) * stride, static_cast<size_t>(w) * sizeof(T));
  }
  liftRows(rows, h, yodd, w);
  for (int i = 0; i < h; ++i) {
    std::memcpy(a + static_cast<long long>(i) * stride, rows[i], static_cast<size_t>(w) * sizeof(T));
  }
}

// Rounds to the nearest integer, halves to even (as lrintf does in the
// default rounding mode) without a library call: adding and removing
// 1.5 * 2^23 leaves the rounded value of any float below 2^22 in size.
inline long long roundToInt(float v) {
  if (v > -4194304.0f && v < 4194304.0f) {
    const float big = 12582912.0f;
    float r = static_cast<float>(v + big) - big;
    return static_cast<long long>(r);
  }
  return std::lrintf(v);
}

int floorLog2(unsigned int v) {
  int n = -1;
  while (v) {
    v >>= 1;
    ++n;
  }
  return n;
}

}  // namespace

//------------------------------------------------------------------------
// Packets
//------------------------------------------------------------------------

bool JPXStream::takeHeaderBits(int n, unsigned int* out) {
  while (bitCount < n) {
    if (bitPos >= bitEnd) return false;
    unsigned int c = data[bitPos++];
    if (bitStuffing) {
      bitBuffer = (bitBuffer << 7) | (c & 0x7f);
      bitCount += 7;
    } else {
      bitBuffer = (bitBuffer << 8) | c;
      bitCount += 8;
    }
    bitStuffing = c == 0xff;
  }
  bitCount -= n;
  *out = static_cast<unsigned int>((bitBuffer >> bitCount) & ((1ull << n) - 1));
  return true;
}

// Walks a tag tree from its root to the leaf of block (i, j), reading bits
// while a node's value is not known and stays below threshold. below tells
// whether the leaf's value is below threshold, value gives it then.
bool JPXStream::decodeTagTree(JpxTagNode* tree, const JpxBand* band, int i, int j, int threshold, bool* below,
                              int* value) {
  int widths[34], offsets[34];
  int w = band->blocksAcross, h = band->blocksDown, offset = 0;
  for (int l = 0; l <= band->treeDepth; ++l) {
    widths[l] = w;
    offsets[l] = offset;
    offset += w * h;
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  int low = 0;
  for (int l = band->treeDepth; l >= 0; --l) {
    JpxTagNode* node = tree + offsets[l] + (j >> l) * widths[l] + (i >> l);
    if (node->finished || node->value > low) {
      low = node->value;
    }
    while (!node->finished && low < threshold) {
      unsigned int bit;
      if (!takeHeaderBits(1, &bit)) return false;
      if (bit) {
        node->finished = true;
      } else if (++low >= kMaxTagValue) {
        return false;
      }
    }
    node->value = low;
    if (!node->finished) {
      *below = false;
      return true;
    }
  }
  *below = true;
  *value = low;
  return true;
}

void JPXStream::addSegment(JpxTileRecord* tile, JpxBlock* block, int offset, int length) {
  if (length <= 0) return;
  if (tile->segmentCount == tile->segmentCapacity) {
    // Every segment holds at least one byte of the codestream, so the pool
    // stays below the codestream's size.
    tile->segmentCapacity = tile->segmentCapacity ? 2 * tile->segmentCapacity : 64;
    tile->segments =
        static_cast<JpxSegment*>(reallocArray(tile->segments, tile->segmentCapacity, sizeof(JpxSegment)));
  }
  int index = tile->segmentCount++;
  JpxSegment* seg = &tile->segments[index];
  seg->offset = offset;
  seg->length = length;
  seg->next = -1;
  if (block->lastSegment >= 0) {
    tile->segments[block->lastSegment].next = index;
  } else {
    block->firstSegment = index;
  }
  block->lastSegment = index;
}

bool JPXStream::readPackets(JpxTileRecord* tile, int pos, int end) {
  while (tile->packetsDone < tile->packetsTotal) {
    // The tile-part ends between two packets: the next one comes in the
    // tile's next tile-part.
    if (pos >= end) return true;
    int entry = tile->packetOrder[tile->posIndex];
    JpxTilePlane* plane = &tile->planes[entry >> 6];
    if (!readPacket(tile, plane, &plane->levels[entry & 63], tile->posLayer, &pos, end)) return false;
    advancePacketPosition(tile);
    ++tile->packetsDone;
  }
  return true;
}

bool JPXStream::readPacket(JpxTileRecord* tile, JpxTilePlane* plane, JpxLevel* level, int layer, int* pos,
                           int end) {
  int p = *pos;
  // An SOP marker segment before the packet.
  if (end - p >= 6 && data[p] == 0xff && data[p + 1] == 0x91) p += 6;
  bitPos = p;
  bitEnd = end;
  bitBuffer = 0;
  bitCount = 0;
  bitStuffing = false;

  unsigned int present;
  if (!takeHeaderBits(1, &present)) {
    reportError(dataStart + bitPos, "Error in JPX stream");
    return false;
  }
  for (int b = 0; b < level->bandCount; ++b) {
    JpxBand* band = &level->bands[b];
    int count = band->blocksAcross * band->blocksDown;
    for (int k = 0; k < count; ++k) band->blocks[k].included = false;
  }
  if (present) {
    for (int b = 0; b < level->bandCount; ++b) {
      JpxBand* band = &level->bands[b];
      for (int j = 0; j < band->blocksDown; ++j) {
        for (int i = 0; i < band->blocksAcross; ++i) {
          if (!readBlockHeader(band, i, j, layer)) {
            reportError(dataStart + bitPos, "Error in JPX stream");
            return false;
          }
        }
      }
    }
  }
  // The header ends on a byte boundary; after a 0xFF byte the encoder adds
  // one more byte for the stuffed bit. An EPH marker may follow.
  p = bitPos;
  if (bitStuffing && p < end) ++p;
  if (end - p >= 2 && data[p] == 0xff && data[p + 1] == 0x92) p += 2;

  for (int b = 0; b < level->bandCount; ++b) {
    JpxBand* band = &level->bands[b];
    int count = band->blocksAcross * band->blocksDown;
    for (int k = 0; k < count; ++k) {
      JpxBlock* block = &band->blocks[k];
      if (!block->included) continue;
      int length = block->dataLength;
      // Data cut short by the end of the tile-part: keep what is there.
      if (length > end - p) length = end - p;
      addSegment(tile, block, p, length);
      p += length;
      if (block->passes < 1000) block->passes += block->newPasses;
    }
  }
  *pos = p;
  return true;
}

// The part of a packet header about block (i, j) of a band: whether it is
// included, its zero bit planes when it is new, its coding passes and the
// length of its data.
bool JPXStream::readBlockHeader(JpxBand* band, int i, int j, int layer) {
  JpxBlock* block = &band->blocks[j * band->blocksAcross + i];
  bool included;
  unsigned int bit;
  if (block->seen) {
    if (!takeHeaderBits(1, &bit)) return false;
    included = bit != 0;
  } else {
    int value;
    if (!decodeTagTree(band->inclusionTree, band, i, j, layer + 1, &included, &value)) return false;
    if (included) {
      bool known;
      if (!decodeTagTree(band->zeroPlaneTree, band, i, j, kMaxTagValue, &known, &value)) return false;
      block->zeroBitPlanes = value;
    }
  }
  if (!included) return true;
  // Number of coding passes (ISO/IEC 15444-1 Table B.4).
  int passes;
  if (!takeHeaderBits(1, &bit)) return false;
  if (!bit) {
    passes = 1;
  } else {
    if (!takeHeaderBits(1, &bit)) return false;
    if (!bit) {
      passes = 2;
    } else {
      if (!takeHeaderBits(2, &bit)) return false;
      if (bit < 3) {
        passes = 3 + static_cast<int>(bit);
      } else {
        if (!takeHeaderBits(5, &bit)) return false;
        if (bit < 31) {
          passes = 6 + static_cast<int>(bit);
        } else {
          if (!takeHeaderBits(7, &bit)) return false;
          passes = 37 + static_cast<int>(bit);
        }
      }
    }
  }
  // Lblock grows by one for each 1 bit.
  for (;;) {
    if (!takeHeaderBits(1, &bit)) return false;
    if (!bit) break;
    if (++block->lblock > 32) return false;
  }
  int lengthBits = block->lblock + floorLog2(static_cast<unsigned int>(passes));
  unsigned int length;
  if (lengthBits > 31 || !takeHeaderBits(lengthBits, &length)) return false;
  block->included = true;
  block->seen = true;
  block->newPasses = passes;
  block->dataLength = static_cast<int>(length);
  return true;
}

// The packet order holds the tile's precincts (one per existing resolution
// level of each component) sorted by resolution (LRCP, RLCP, RPCL) or by
// component (PCRL, CPRL); the layers run around it or inside it.
void JPXStream::advancePacketPosition(JpxTileRecord* tile) {
  switch (tile->progression) {
    case 0:  // LRCP
      if (++tile->posIndex == tile->packetOrderCount) {
        tile->posIndex = 0;
        ++tile->posLayer;
      }
      break;
    case 1: {  // RLCP: the layers run around the components of one resolution
      int r = tile->packetOrder[tile->posIndex] & 63;
      if (tile->posIndex + 1 < tile->packetOrderCount && (tile->packetOrder[tile->posIndex + 1] & 63) == r) {
        ++tile->posIndex;
      } else if (++tile->posLayer < tile->layers) {
        tile->posIndex = tile->posGroupStart;
      } else {
        tile->posLayer = 0;
        tile->posGroupStart = ++tile->posIndex;
      }
      break;
    }
    default:  // RPCL, PCRL, CPRL: every layer of one precinct in a row
      if (++tile->posLayer == tile->layers) {
        tile->posLayer = 0;
        ++tile->posIndex;
      }
      break;
  }
}

//------------------------------------------------------------------------
// Code blocks
//------------------------------------------------------------------------

void JPXStream::decodeBlockPasses(JpxTilePlane* plane, JpxBand* band, JpxBlock* block, int* intOut,
                                  float* floatOut, int stride) {
  int w = block->x1 - block->x0, h = block->y1 - block->y0;
  long long outOffset = static_cast<long long>(band->arrayY + block->y0 - band->y0) * stride +
                        (band->arrayX + block->x0 - band->x0);
  int* intDst = intOut ? intOut + outOffset : nullptr;
  float* floatDst = floatOut ? floatOut + outOffset : nullptr;

  int planes = band->magnitudeBitPlanes - block->zeroBitPlanes;
  if (planes > kMaxBitPlanes) planes = kMaxBitPlanes;
  int passes = block->passes;
  if (passes > 3 * planes - 2) passes = planes > 0 ? 3 * planes - 2 : 0;
  if (passes <= 0 || block->firstSegment < 0) {
    for (int y = 0; y < h; ++y) {
      if (intDst) std::memset(intDst + static_cast<long long>(y) * stride, 0, static_cast<size_t>(w) * sizeof(int));
      if (floatDst) {
        for (int x = 0; x < w; ++x) floatDst[static_cast<long long>(y) * stride + x] = 0.0f;
      }
    }
    return;
  }

  // The block's data: one run of the codestream, or its runs put together.
  Stream* src;
  int length = 0;
  const JpxSegment* first = &currentSegments[block->firstSegment];
  if (first->next < 0) {
    codestreamMem->setPos(first->offset);
    src = codestreamMem;
    length = first->length;
  } else {
    for (int s = block->firstSegment; s >= 0; s = currentSegments[s].next) length += currentSegments[s].length;
    if (length > joinCapacity) {
      delete joinMem;
      joinCapacity = length;
      joinBuffer = static_cast<unsigned char*>(reallocBlock(joinBuffer, joinCapacity));
      PdfObject none;
      none.makeNull();
      joinMem = new MemStream(reinterpret_cast<const char*>(joinBuffer), 0, joinCapacity, &none);
    }
    int at = 0;
    for (int s = block->firstSegment; s >= 0; s = currentSegments[s].next) {
      std::memcpy(joinBuffer + at, data + currentSegments[s].offset, static_cast<size_t>(currentSegments[s].length));
      at += currentSegments[s].length;
    }
    joinMem->setPos(0);
    src = joinMem;
  }
  MQArithmeticDecoder& dec = *mq;
  MQDecoderStats* stats = mqStats;
  dec.setSource(src, length);
  dec.begin();
  stats->clear();
  stats->setState(0, 4, 0);
  stats->setState(kCtxRunLength, 3, 0);
  stats->setState(kCtxUniform, 46, 0);

  // One border row above, and below the block as many rows as a short last
  // stripe needs to be read as four rows.
  int fs = w + 2;
  int flagCount = fs * (h + 5);
  std::memset(blockFlags, 0, static_cast<size_t>(flagCount) * sizeof(unsigned int));
  std::memset(blockMagnitudes, 0, static_cast<size_t>(w) * h * sizeof(unsigned int));
  unsigned int* mags = blockMagnitudes;

  const Tier1Tables& t1 = tier1Tables();
  int orientClass = band->orientation == jpxHL ? 1 : (band->orientation == jpxHH ? 2 : 0);
  const unsigned char* zc = t1.significance[orientClass];
  const unsigned char* sc = t1.sign;

  int cleanups = 0;
  int passType = 2;
  for (int pass = 0; pass < passes; ++pass) {
    if (passType == 0) {
      // Significance propagation.
      for (int y0 = 0; y0 < h; y0 += 4) {
        int y1 = y0 + 4 < h ? y0 + 4 : h;
        for (int x = 0; x < w; ++x) {
          unsigned int* f = blockFlags + (y0 + 1) * fs + x + 1;
          // A column none of whose coefficients has a significant neighbour
          // codes nothing in this pass (below a short last stripe the check
          // reads border rows, which can only make it fail).
          if (!((f[0] | f[fs] | f[2 * fs] | f[3 * fs]) & 0xff)) continue;
          for (int y = y0; y < y1; ++y, f += fs) {
            unsigned int v = *f;
            if ((v & kSig) || !(v & 0xff)) continue;
            if (dec.decodeDecision(zc[v & 0xff], stats)) {
              int s = sc[signIndex(v)];
              bool negative = (dec.decodeDecision(s & 0x1f, stats) ^ (s >> 7)) != 0;
              mags[y * w + x] = 1;
              makeSignificant(f, fs, negative);
            }
            *f |= kVisit;
          }
        }
      }
    } else if (passType == 1) {
      // Magnitude refinement.
      for (int y0 = 0; y0 < h; y0 += 4) {
        int y1 = y0 + 4 < h ? y0 + 4 : h;
        for (int x = 0; x < w; ++x) {
          unsigned int* f = blockFlags + (y0 + 1) * fs + x + 1;
          if (!((f[0] | f[fs] | f[2 * fs] | f[3 * fs]) & kSig)) continue;
          for (int y = y0; y < y1; ++y, f += fs) {
            unsigned int v = *f;
            if ((v & (kSig | kVisit)) != kSig) continue;
            int ctx = (v & kRefined) ? 16 : ((v & 0xff) ? 15 : 14);
            unsigned int bit = static_cast<unsigned int>(dec.decodeDecision(ctx, stats));
            mags[y * w + x] = (mags[y * w + x] << 1) | bit;
            *f = v | kVisit | kRefined;
          }
        }
      }
    } else {
      // Cleanup.
      for (int y0 = 0; y0 < h; y0 += 4) {
        int rows = h - y0 < 4 ? h - y0 : 4;
        for (int x = 0; x < w; ++x) {
          unsigned int* f = blockFlags + (y0 + 1) * fs + x + 1;
          int start = 0;
          if (rows == 4 && ((f[0] | f[fs] | f[2 * fs] | f[3 * fs]) & (kSig | kVisit | 0xff)) == 0) {
            // Run mode: all four insignificant with insignificant
            // neighbours.
            if (!dec.decodeDecision(kCtxRunLength, stats)) continue;
            int row = dec.decodeDecision(kCtxUniform, stats) << 1;
            row |= dec.decodeDecision(kCtxUniform, stats);
            unsigned int* g = f + row * fs;
            int s = sc[signIndex(*g)];
            bool negative = (dec.decodeDecision(s & 0x1f, stats) ^ (s >> 7)) != 0;
            mags[(y0 + row) * w + x] = 1;
            makeSignificant(g, fs, negative);
            start = row + 1;
          }
          for (int k = start; k < rows; ++k) {
            unsigned int* g = f + k * fs;
            unsigned int v = *g;
            if (v & kVisit) {
              *g = v & ~kVisit;
              continue;
            }
            if (v & kSig) continue;
            if (dec.decodeDecision(zc[v & 0xff], stats)) {
              int s = sc[signIndex(v)];
              bool negative = (dec.decodeDecision(s & 0x1f, stats) ^ (s >> 7)) != 0;
              mags[(y0 + k) * w + x] = 1;
              makeSignificant(g, fs, negative);
            }
          }
        }
      }
      ++cleanups;
    }
    passType = passType == 2 ? 0 : passType + 1;
  }

  // Dequantization. A coefficient has all bit planes up to the last cleanup
  // pass, and one more when a later pass coded it: two scales per block.
  int guard = plane->quantStyle >> 5;
  int quant = plane->quantStyle & 0x1f;
  int gain = band->orientation == jpxLL ? 0 : (band->orientation == jpxHH ? 2 : 1);
  int fullPlanes = block->zeroBitPlanes + cleanups;
  // No quantization: the magnitude bits are the integer value, shifted by
  // the bit planes not decoded, with their mid-point added.
  int shifts[2];
  // Scalar quantization: (magnitude + 1/2) steps.
  double scales[2];
  for (int k = 0; k < 2; ++k) {
    shifts[k] = band->magnitudeBitPlanes - (fullPlanes + k);
    double mu = (2048.0 + (band->stepValue & 0x7ff)) / 2048.0;
    scales[k] = std::ldexp(mu, guard - 1 + plane->precision + gain - (fullPlanes + k));
  }
  for (int y = 0; y < h; ++y) {
    const unsigned int* f = blockFlags + (y + 1) * fs + 1;
    const unsigned int* m = mags + y * w;
    int* idst = intDst ? intDst + static_cast<long long>(y) * stride : nullptr;
    float* fdst = floatDst ? floatDst + static_cast<long long>(y) * stride : nullptr;
    for (int x = 0; x < w; ++x) {
      unsigned int mag = m[x];
      int k = (f[x] & kVisit) ? 1 : 0;
      bool negative = (f[x] & kNeg) != 0;
      if (quant == 0) {
        int iv = 0;
        if (mag) {
          int s2 = shifts[k];
          long long v;
          if (s2 > 0) {
            v = s2 > 32 ? 0x7fffffffLL : (static_cast<long long>(mag) << s2) + (1LL << (s2 - 1));
          } else {
            v = -s2 >= 32 ? 0 : mag >> -s2;
          }
          iv = static_cast<int>(v > 0x7fffffffLL ? 0x7fffffffLL : v);
          if (negative) iv = -iv;
        }
        if (idst) idst[x] = iv;
        if (fdst) fdst[x] = static_cast<float>(iv);
      } else {
        double v = mag ? (mag + 0.5) * scales[k] : 0.0;
        if (fdst) fdst[x] = static_cast<float>(negative ? -v : v);
        if (idst) {
          if (v > 2147483647.0) v = 2147483647.0;
          int iv = static_cast<int>(v);
          idst[x] = negative ? -iv : iv;
        }
      }
    }
  }
}

//------------------------------------------------------------------------
// Reconstruction
//------------------------------------------------------------------------

bool JPXStream::decodeTile(JpxTileRecord* tile) {
  if (!mq) {
    mq = new MQArithmeticDecoder();
    mqStats = new MQDecoderStats(kContextCount);
    PdfObject none;
    none.makeNull();
    codestreamMem = new MemStream(reinterpret_cast<const char*>(data), 0, dataLength, &none);
  }
  currentSegments = tile->segments;
  int nComps = canvas.components;
  float** floatPlanes = static_cast<float**>(allocArray(nComps, sizeof(float*)));
  for (int c = 0; c < nComps; ++c) floatPlanes[c] = nullptr;
  bool ok = true;
  for (int c = 0; c < nComps && ok; ++c) {
    JpxTilePlane* plane = &tile->planes[c];
    int w = plane->x1 - plane->x0, h = plane->y1 - plane->y0;
    if (w <= 0 || h <= 0) continue;
    float* floats = nullptr;
    if (plane->wavelet == 0) {
      floats = static_cast<float*>(allocArray(w * h, sizeof(float)));
      floatPlanes[c] = floats;
    }
    int* ints = plane->wavelet == 0 ? nullptr : plane->samples;
    // Scratch for the code blocks: states with a border, magnitudes.
    int needed = (1 << plane->blockWidthExp) + 2;
    needed *= (1 << plane->blockHeightExp) + 5;
    if (needed > blockScratchSize) {
      blockScratchSize = needed;
      blockFlags = static_cast<unsigned int*>(reallocArray(blockFlags, needed, sizeof(unsigned int)));
      blockMagnitudes = static_cast<unsigned int*>(reallocArray(blockMagnitudes, needed, sizeof(unsigned int)));
    }
    for (int r = 0; r <= plane->decompositions; ++r) {
      JpxLevel* level = &plane->levels[r];
      for (int b = 0; b < level->bandCount; ++b) {
        JpxBand* band = &level->bands[b];
        int count = band->blocksAcross * band->blocksDown;
        for (int k = 0; k < count; ++k) decodeBlockPasses(plane, band, &band->blocks[k], ints, floats, w);
      }
    }
    reconstructPlane(plane, ints, floats);
  }
  ok = finishTile(tile, floatPlanes);
  for (int c = 0; c < nComps; ++c) freeBlock(floatPlanes[c]);
  freeBlock(floatPlanes);
  return ok;
}

void JPXStream::reconstructPlane(JpxTilePlane* plane, int* intArray, float* floatArray) {
  int stride = plane->x1 - plane->x0;
  int planeHeight = plane->y1 - plane->y0;
  if (plane->decompositions == 0 || stride <= 0 || planeHeight <= 0) return;
  int longest = stride > planeHeight ? stride : planeHeight;
  long long bytes = (static_cast<long long>(stride) * planeHeight + longest) * 4 +
                    static_cast<long long>(planeHeight) * static_cast<long long>(sizeof(void*));
  if (bytes > reconScratchSize) {
    reconScratchSize = static_cast<int>(bytes);
    freeBlock(reconScratch);
    reconScratch = allocBlock(reconScratchSize);
  }
  char* base = static_cast<char*>(reconScratch);
  void** rowPtrs = reinterpret_cast<void**>(base);
  char* lineBase = base + static_cast<long long>(planeHeight) * sizeof(void*);
  char* scratchBase = lineBase + static_cast<long long>(longest) * 4;
  for (int r = 1; r <= plane->decompositions; ++r) {
    JpxLevel* level = &plane->levels[r];
    JpxLevel* lower = &plane->levels[r - 1];
    int w = level->x1 - level->x0, h = level->y1 - level->y0;
    if (w <= 0 || h <= 0) continue;
    int lw = lower->x1 - lower->x0, lh = lower->y1 - lower->y0;
    if (floatArray) {
      reconstructLevel<float>(floatArray, stride, w, h, lw, lh, level->x0 & 1, level->y0 & 1,
                              reinterpret_cast<float*>(lineBase), reinterpret_cast<float**>(rowPtrs),
                              reinterpret_cast<float*>(scratchBase));
    } else {
      reconstructLevel<int>(intArray, stride, w, h, lw, lh, level->x0 & 1, level->y0 & 1,
                            reinterpret_cast<int*>(lineBase), reinterpret_cast<int**>(rowPtrs),
                            reinterpret_cast<int*>(scratchBase));
    }
  }
}

bool JPXStream::finishTile(JpxTileRecord* tile, float** floatPlanes) {
  if (tile->transform) {
    if (canvas.components < 3) return false;
    JpxTilePlane* p0 = &tile->planes[0];
    JpxTilePlane* p1 = &tile->planes[1];
    JpxTilePlane* p2 = &tile->planes[2];
    if (p1->hSep != p0->hSep || p2->hSep != p0->hSep || p1->vSep != p0->vSep || p2->vSep != p0->vSep) return false;
    if (p1->wavelet != p0->wavelet || p2->wavelet != p0->wavelet) return false;
    long long n = static_cast<long long>(p0->x1 - p0->x0) * (p0->y1 - p0->y0);
    if (p0->wavelet == 1) {
      int* a = p0->samples;
      int* b = p1->samples;
      int* c = p2->samples;
      for (long long i = 0; i < n; ++i) {
        int y = a[i], u = b[i], v = c[i];
        int g = wrapSub(y, wrapAdd(u, v) >> 2);
        a[i] = wrapAdd(v, g);
        b[i] = g;
        c[i] = wrapAdd(u, g);
      }
    } else {
      float* a = floatPlanes[0];
      float* b = floatPlanes[1];
      float* c = floatPlanes[2];
      for (long long i = 0; i < n && a && b && c; ++i) {
        float y = a[i], cb = b[i], cr = c[i];
        a[i] = y + 1.402f * cr;
        b[i] = y - 0.34413f * cb - 0.71414f * cr;
        c[i] = y + 1.772f * cb;
      }
    }
  }
  for (int ci = 0; ci < canvas.components; ++ci) {
    JpxTilePlane* plane = &tile->planes[ci];
    long long n = static_cast<long long>(plane->x1 - plane->x0) * (plane->y1 - plane->y0);
    if (n <= 0) continue;
    int p = plane->precision;
    long long lo = plane->isSigned ? -(1LL << (p - 1)) : 0;
    long long hi = plane->isSigned ? (1LL << (p - 1)) - 1 : (1LL << p) - 1;
    long long shift = plane->isSigned ? 0 : 1LL << (p - 1);
    int* dst = plane->samples;
    if (plane->wavelet == 0) {
      const float* src = floatPlanes[ci];
      float flo = static_cast<float>(lo - shift), fhi = static_cast<float>(hi - shift);
      for (long long i = 0; i < n; ++i) {
        float v = src[i];
        long long iv;
        if (!(v > flo)) {
          iv = lo;
        } else if (!(v < fhi)) {
          iv = hi;
        } else {
          iv = roundToInt(v) + shift;
          if (iv < lo) iv = lo;
          if (iv > hi) iv = hi;
        }
        dst[i] = static_cast<int>(iv);
      }
    } else {
      for (long long i = 0; i < n; ++i) {
        long long v = static_cast<long long>(dst[i]) + shift;
        dst[i] = static_cast<int>(v < lo ? lo : (v > hi ? hi : v));
      }
    }
  }
  return true;
}
