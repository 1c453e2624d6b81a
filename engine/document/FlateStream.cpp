#include "document/FlateStream.h"

#include <algorithm>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "document/PredictorFilter.h"

namespace {

// Codes up to this many bits decode with one look-up.
const int kRootBits = 9;

// The first PostScript level code that has a FlateDecode filter (level 3).
const int kPsLevel3 = 4;

struct ExtraBits {
  int bits;
  int base;
};

// Literal/length symbols 257-287; 286 and 287 copy 258 bytes like 285.
const ExtraBits kLengthBases[31] = {{0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 9},  {0, 10},
                                    {1, 11},  {1, 13},  {1, 15},  {1, 17},  {2, 19},  {2, 23},  {2, 27}, {2, 31},
                                    {3, 35},  {3, 43},  {3, 51},  {3, 59},  {4, 67},  {4, 83},  {4, 99}, {4, 115},
                                    {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}, {0, 258}, {0, 258}};

const ExtraBits kDistanceBases[30] = {{0, 1},     {0, 2},     {0, 3},     {0, 4},      {1, 5},      {1, 7},
                                      {2, 9},     {2, 13},    {3, 17},    {3, 25},     {4, 33},     {4, 49},
                                      {5, 65},    {5, 97},    {6, 129},   {6, 193},    {7, 257},    {7, 385},
                                      {8, 513},   {8, 769},   {9, 1025},  {9, 1537},   {10, 2049},  {10, 3073},
                                      {11, 4097}, {11, 6145}, {12, 8193}, {12, 12289}, {13, 16385}, {13, 24577}};

const int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

}  // namespace

// The fixed code of the format, built once and shared by every decoder.
// Distance codes 30 and 31 have no entry, so they decode as bad codes.
struct FlateFixedTables {
  FlateLookupTable lit;
  FlateLookupTable dist;
  FlateFixedTables() {
    int lengths[288];
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    int capacity = 0;
    lit.codes = nullptr;
    FlateStream::buildLookupTable(&lit, &capacity, lengths, 288);
    for (int i = 0; i < 30; ++i) lengths[i] = 5;
    capacity = 0;
    dist.codes = nullptr;
    FlateStream::buildLookupTable(&dist, &capacity, lengths, 30);
  }
};

static const FlateFixedTables& fixedTables() {
  static FlateFixedTables tables;
  return tables;
}

// ---------------------------------------------------------------------------

FlateStream::FlateStream(Stream* sourceA, int predictorA, int columns, int colors, int bitsPerComponent)
    : FilterStream(sourceA),
      predictor(nullptr),
      readPos(0),
      ready(0),
      bitBuf(0),
      bitCount(0),
      litCapacity(0),
      distCapacity(0),
      lengthCapacity(0),
      compressedBlock(false),
      storedLeft(0),
      endOfBlock(true),
      endOfData(true),
      produced(0),
      windowCleared(false) {
  std::memset(codeLengths, 0, sizeof codeLengths);
  litTable.codes = distTable.codes = nullptr;
  litTable.maxLength = distTable.maxLength = 0;
  litTable.rootBits = distTable.rootBits = 0;
  litStore = distStore = lengthStore = litTable;
  if (predictorA != 1) {
    predictor = new PredictorFilter(this, predictorA, columns, colors, bitsPerComponent);
    if (!predictor->isValid()) {
      delete predictor;
      predictor = nullptr;
    }
  }
}

FlateStream::~FlateStream() {
  freeBlock(litStore.codes);
  freeBlock(distStore.codes);
  freeBlock(lengthStore.codes);
  delete predictor;
  delete source;
}

void FlateStream::reset() {
  readPos = 0;
  ready = 0;
  bitBuf = 0;
  bitCount = 0;
  compressedBlock = false;
  storedLeft = 0;
  produced = 0;
  endStream();
  // A back-reference before the first byte of this pass reads zeros, the
  // same on every pass (see decodeCompressed).
  windowCleared = false;
  if (predictor) predictor->reset();

  source->reset();
  int cmf = source->readChar();
  int flg = source->readChar();
  if (cmf < 0 || flg < 0) return;
  if ((cmf & 0x0f) != 8) {
    reportError(position(), "Unknown compression method in flate stream");
    return;
  }
  if (((cmf << 8) + flg) % 31 != 0) {
    reportError(position(), "Bad FCHECK in flate stream");
    return;
  }
  if (flg & 0x20) {
    reportError(position(), "FDICT bit set in flate stream");
    return;
  }
  endOfData = false;
}

// The reads keep their common case (a decoded byte waiting, no predictor)
// small enough to need no stack frame; everything else is out of line.
int FlateStream::nextByte() {
  while (ready == 0) {
    if (endOfBlock && endOfData) return -1;
    refillWindow();
  }
  int c = window[readPos];
  readPos = (readPos + 1) & kWindowMask;
  --ready;
  return c;
}

int FlateStream::readChar() {
  if (ready > 0 && !predictor) {
    int c = window[readPos];
    readPos = (readPos + 1) & kWindowMask;
    --ready;
    return c;
  }
  return predictor ? predictor->readChar() : nextByte();
}

int FlateStream::readBytes(unsigned char* out, int n) {
  if (predictor) return Stream::readBytes(out, n);
  // Whole runs of the window at once: a large stream read in blocks costs
  // no call per byte.
  int done = 0;
  while (done < n) {
    if (ready == 0) {
      int c = nextByte();
      if (c < 0) break;
      out[done++] = static_cast<unsigned char>(c);
      continue;
    }
    int take = std::min(std::min(ready, n - done), kWindowSize - readPos);
    std::memcpy(out + done, window + readPos, static_cast<size_t>(take));
    readPos = (readPos + take) & kWindowMask;
    ready -= take;
    done += take;
  }
  return done;
}

const unsigned char* FlateStream::readyBytes(int* n) {
  if (predictor) {
    *n = 0;
    return nullptr;
  }
  *n = std::min(ready, kWindowSize - readPos);
  return window + readPos;
}

void FlateStream::skipReady(int n) {
  if (predictor || n <= 0) return;
  n = std::min(n, std::min(ready, kWindowSize - readPos));
  readPos = (readPos + n) & kWindowMask;
  ready -= n;
}

int FlateStream::getRawChar() {
  if (ready > 0) {
    int c = window[readPos];
    readPos = (readPos + 1) & kWindowMask;
    --ready;
    return c;
  }
  return nextByte();
}

int FlateStream::peekChar() {
  if (ready > 0 && !predictor) return window[readPos];
  if (predictor) return predictor->peekChar();
  while (ready == 0) {
    if (endOfBlock && endOfData) return -1;
    refillWindow();
  }
  return window[readPos];
}

ByteString* FlateStream::psFilter(int psLevel, const char* indent) {
  if (psLevel < kPsLevel3 || predictor) return nullptr;
  ByteString* s = source->psFilter(psLevel, indent);
  if (!s) return nullptr;
  s->appendCString(indent)->appendCString("<< >> /FlateDecode filter\n");
  return s;
}

bool FlateStream::isBinary(bool last) { return source->isBinary(true); }

// ---------------------------------------------------------------------------

int FlateStream::readBits(int n) {
  while (bitCount < n) {
    int c = source->readChar();
    if (c < 0) return -1;
    bitBuf |= static_cast<unsigned int>(c) << bitCount;
    bitCount += 8;
  }
  int value = static_cast<int>(bitBuf & ((1u << n) - 1));
  bitBuf >>= n;
  bitCount -= n;
  return value;
}

int FlateStream::decodeSymbol(const FlateLookupTable* table) {
  while (bitCount < table->maxLength) {
    int c = source->readChar();
    if (c < 0) break;
    bitBuf |= static_cast<unsigned int>(c) << bitCount;
    bitCount += 8;
  }
  if (bitCount == 0) return -1;
  // Bits past the end of the data are zeros in the buffer.
  const FlateCode* e = &table->codes[bitBuf & ((1u << table->rootBits) - 1)];
  if (e->subBits) {
    e = &table->codes[e->value + ((bitBuf >> table->rootBits) & ((1u << e->subBits) - 1))];
  }
  if (e->length == 0 || e->length > bitCount) return -1;
  bitBuf >>= e->length;
  bitCount -= e->length;
  return e->value;
}

bool FlateStream::buildLookupTable(FlateLookupTable* table, int* capacity, const int* lengths, int n) {
  int count[16] = {0};
  int maxLength = 0;
  for (int i = 0; i < n; ++i) {
    ++count[lengths[i]];
    if (lengths[i] > maxLength) maxLength = lengths[i];
  }
  // More codes of some length than the code space holds: no prefix code,
  // and no sound way to decode it.
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = (left << 1) - count[len];
    if (left < 0) return false;
  }

  // Canonical codes: consecutive within a length, in symbol order.
  int next[16];
  int code = 0;
  count[0] = 0;
  for (int len = 1; len <= 15; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }

  int rootBits = maxLength < kRootBits ? maxLength : kRootBits;
  int rootSize = 1 << rootBits;
  unsigned int reversed[288 + 30];
  unsigned char subBits[1 << kRootBits];
  std::memset(subBits, 0, static_cast<size_t>(rootSize));
  for (int i = 0; i < n; ++i) {
    int len = lengths[i];
    if (len == 0) continue;
    unsigned int c = static_cast<unsigned int>(next[len]++);
    unsigned int r = 0;
    for (int b = 0; b < len; ++b) {
      r = (r << 1) | (c & 1);
      c >>= 1;
    }
    reversed[i] = r;
    if (len > rootBits) {
      unsigned int prefix = r & static_cast<unsigned int>(rootSize - 1);
      if (len - rootBits > subBits[prefix]) subBits[prefix] = static_cast<unsigned char>(len - rootBits);
    }
  }

  int total = rootSize;
  for (int p = 0; p < rootSize; ++p) {
    if (subBits[p]) total += 1 << subBits[p];
  }
  if (total > *capacity) {
    table->codes = static_cast<FlateCode*>(reallocArray(table->codes, total, sizeof(FlateCode)));
    *capacity = total;
  }
  FlateCode* codes = table->codes;
  std::memset(codes, 0, static_cast<size_t>(total) * sizeof(FlateCode));
  int offset = rootSize;
  for (int p = 0; p < rootSize; ++p) {
    if (subBits[p]) {
      codes[p].subBits = subBits[p];
      codes[p].value = static_cast<unsigned short>(offset);
      offset += 1 << subBits[p];
    }
  }
  for (int i = 0; i < n; ++i) {
    int len = lengths[i];
    if (len == 0) continue;
    FlateCode entry;
    entry.length = static_cast<unsigned char>(len);
    entry.subBits = 0;
    entry.value = static_cast<unsigned short>(i);
    if (len <= rootBits) {
      for (int k = static_cast<int>(reversed[i]); k < rootSize; k += 1 << len) codes[k] = entry;
    } else {
      const FlateCode& link = codes[reversed[i] & static_cast<unsigned int>(rootSize - 1)];
      FlateCode* sub = codes + link.value;
      int subSize = 1 << link.subBits;
      for (int k = static_cast<int>(reversed[i] >> rootBits); k < subSize; k += 1 << (len - rootBits)) sub[k] = entry;
    }
  }
  table->maxLength = maxLength;
  table->rootBits = rootBits;
  return true;
}

// ---------------------------------------------------------------------------

void FlateStream::useFixedCodes() {
  const FlateFixedTables& fixed = fixedTables();
  litTable = fixed.lit;
  distTable = fixed.dist;
}

bool FlateStream::readBlockHeader() {
  int header = readBits(3);
  if (header < 0 || (header & 1)) endOfData = true;
  bool good = header >= 0;
  if (good) {
    switch (header >> 1) {
      case 0: {
        compressedBlock = false;
        // The stored data starts at the next byte boundary; whole bytes
        // still in the bit buffer come first.
        int partial = bitCount & 7;
        bitBuf >>= partial;
        bitCount -= partial;
        int b0 = readBits(8), b1 = readBits(8), b2 = readBits(8), b3 = readBits(8);
        if (b3 < 0) {
          good = false;
          break;
        }
        int len = b0 | (b1 << 8);
        int nlen = b2 | (b3 << 8);
        if (nlen != (~len & 0xffff)) reportError(position(), "Bad uncompressed block length in flate stream");
        storedLeft = len;
        bitBuf = 0;
        bitCount = 0;
        break;
      }
      case 1:
        compressedBlock = true;
        useFixedCodes();
        break;
      case 2:
        compressedBlock = true;
        good = readDynamicCodes();
        break;
      default:
        good = false;
        break;
    }
  }
  if (!good) {
    reportError(position(), "Bad block header in flate stream");
    endStream();
    return false;
  }
  endOfBlock = false;
  return true;
}

bool FlateStream::readDynamicCodes() {
  int hlit = readBits(5);
  int hdist = readBits(5);
  int hclen = readBits(4);
  bool good = hlit >= 0 && hdist >= 0 && hclen >= 0;
  if (good) {
    hlit += 257;
    hdist += 1;
    hclen += 4;
    good = hlit <= 288 && hdist <= 30 && hclen <= 19;
  }
  int clLengths[19] = {0};
  for (int i = 0; good && i < hclen; ++i) {
    int v = readBits(3);
    if (v < 0)
      good = false;
    else
      clLengths[kCodeLengthOrder[i]] = v;
  }
  FlateLookupTable clTable;
  good = good && buildLookupTable(&lengthStore, &lengthCapacity, clLengths, 19);
  clTable = lengthStore;

  int total = good ? hlit + hdist : 0;
  int i = 0;
  int prev = 0;
  while (good && i < total) {
    int sym = decodeSymbol(&clTable);
    int repeat = 0, value = 0;
    if (sym < 0) {
      good = false;
    } else if (sym < 16) {
      codeLengths[i++] = prev = sym;
      continue;
    } else if (sym == 16) {
      int r = readBits(2);
      repeat = 3 + r;
      value = prev;
      good = r >= 0;
    } else if (sym == 17) {
      int r = readBits(3);
      repeat = 3 + r;
      value = prev = 0;
      good = r >= 0;
    } else {
      int r = readBits(7);
      repeat = 11 + r;
      value = prev = 0;
      good = r >= 0;
    }
    if (good && i + repeat > total) good = false;
    for (; good && repeat > 0; --repeat) codeLengths[i++] = value;
  }
  if (good) {
    good = buildLookupTable(&litStore, &litCapacity, codeLengths, hlit) &&
           buildLookupTable(&distStore, &distCapacity, codeLengths + hlit, hdist);
  }
  // Storage may have moved even when a build failed.
  litTable = litStore;
  distTable = distStore;
  if (!good) {
    reportError(position(), "Bad dynamic code table in flate stream");
    return false;
  }
  return true;
}

void FlateStream::refillWindow() {
  if (endOfBlock) {
    if (endOfData || !readBlockHeader()) return;
  }
  // Each pass delivers at most the limit; data beyond it ends the stream.
  long long limit = engineLimits.flateMaxDecodedBytes;
  if (produced >= limit) {
    reportError(position(), "Flate data too long (limit %lld bytes)", limit);
    endStream();
    return;
  }
  if (compressedBlock) {
    decodeCompressed(limit - produced);
  } else {
    copyStored();
  }
  if (produced + ready > limit) {
    ready = static_cast<int>(limit - produced);
    reportError(position(), "Flate data too long (limit %lld bytes)", limit);
    endStream();
  }
  produced += ready;
}

void FlateStream::decodeCompressed(long long room) {
  // Called with nothing ready. Decoding goes on while a longest copy still
  // fits behind the bytes waiting to be read, so they are never overwritten.
  // The bit buffer lives in locals meanwhile, wider than the member: input
  // is pulled four bytes at once while the source's own buffer has them
  // ready, else one at a time, only when a symbol needs bits (and consumed
  // there before this returns).
  unsigned long long buf = bitBuf;
  int count = bitCount;
  Stream* const src = source;
  const FlateLookupTable lit = litTable;
  const FlateLookupTable dist = distTable;
  unsigned char* const win = window;
  int w = (readPos + ready) & kWindowMask;
  int out = ready;
  int limit = kWindowSize - 258;
  if (room < limit) limit = static_cast<int>(room);
  bool bad = false;

  const unsigned char* inStart = nullptr;
  const unsigned char* in = nullptr;
  const unsigned char* inEnd = nullptr;
  auto settleInput = [&]() {
    if (in != inStart) src->skipReady(static_cast<int>(in - inStart));
    inStart = in = inEnd = nullptr;
  };
  auto borrowInput = [&]() {
    int n;
    const unsigned char* p = src->readyBytes(&n);
    if (p && n > 0) {
      inStart = in = p;
      inEnd = p + n;
    }
  };
  borrowInput();
  auto need = [&](int n) {
    while (count < n) {
      if (inEnd - in >= 4) {
        // count < 16 here: the four bytes fit above it.
        unsigned long long four = static_cast<unsigned long long>(in[0]) | (static_cast<unsigned>(in[1]) << 8) |
                                  (static_cast<unsigned>(in[2]) << 16) |
                                  (static_cast<unsigned long long>(in[3]) << 24);
        in += 4;
        buf |= four << count;
        count += 32;
        continue;
      }
      int c;
      if (in < inEnd) {
        c = *in++;
      } else {
        settleInput();
        c = src->readChar();
        if (c < 0) return false;
        borrowInput();
      }
      buf |= static_cast<unsigned long long>(c) << count;
      count += 8;
    }
    return true;
  };
  auto symbol = [&](const FlateLookupTable& t) {
    need(t.maxLength);
    if (count == 0) return -1;
    const FlateCode* e = &t.codes[buf & ((1u << t.rootBits) - 1)];
    if (e->subBits) e = &t.codes[e->value + ((buf >> t.rootBits) & ((1u << e->subBits) - 1))];
    if (e->length == 0 || e->length > count) return -1;
    buf >>= e->length;
    count -= e->length;
    return static_cast<int>(e->value);
  };
  auto bits = [&](int n) {
    if (!need(n)) return -1;
    int v = static_cast<int>(buf & ((1u << n) - 1));
    buf >>= n;
    count -= n;
    return v;
  };

  while (out <= limit) {
    int sym = symbol(lit);
    if (sym < 256) {
      if (sym < 0) {
        bad = true;
        break;
      }
      win[w] = static_cast<unsigned char>(sym);
      w = (w + 1) & kWindowMask;
      ++out;
      continue;
    }
    if (sym == 256) {
      endOfBlock = true;
      break;
    }
    const ExtraBits& lb = kLengthBases[sym - 257];
    int len = lb.base;
    if (lb.bits) {
      int extra = bits(lb.bits);
      if (extra < 0) {
        bad = true;
        break;
      }
      len += extra;
    }
    int dsym = symbol(dist);
    if (dsym < 0 || dsym >= 30) {
      bad = true;
      break;
    }
    const ExtraBits& db = kDistanceBases[dsym];
    int distance = db.base;
    if (db.bits) {
      int extra = bits(db.bits);
      if (extra < 0) {
        bad = true;
        break;
      }
      distance += extra;
    }
    if (distance > produced + out && !windowCleared) {
      // The copy reaches before the first byte of this pass. Nothing has
      // wrapped yet, so the window from w on holds nothing of this pass:
      // cleared once, it reads as zeros, whatever an earlier pass left.
      std::memset(win + w, 0, static_cast<size_t>(kWindowSize - w));
      windowCleared = true;
    }
    int from = (w - distance) & kWindowMask;
    if (from < w && w + len <= kWindowSize) {
      // No wrap, source behind the destination. A distance shorter than the
      // length repeats the last bytes: copy in pieces of at most the
      // distance, each one reading only bytes already final.
      unsigned char* dst = win + w;
      const unsigned char* srcBytes = win + from;
      if (distance >= len) {
        if (len <= 16) {
          for (int k = 0; k < len; ++k) dst[k] = srcBytes[k];
        } else {
          std::memcpy(dst, srcBytes, static_cast<size_t>(len));
        }
      } else if (distance == 1) {
        std::memset(dst, *srcBytes, static_cast<size_t>(len));
      } else {
        for (int left = len; left > 0;) {
          int n = left < distance ? left : distance;
          std::memcpy(dst, srcBytes, static_cast<size_t>(n));
          dst += n;
          srcBytes += n;
          left -= n;
        }
      }
      w = (w + len) & kWindowMask;
    } else if (from > w && from + len <= kWindowSize && w + len <= kWindowSize) {
      // The source lies ahead in the ring, reached by wrapping back: each
      // byte is read before it could be overwritten, as a block move does.
      std::memmove(win + w, win + from, static_cast<size_t>(len));
      w = (w + len) & kWindowMask;
    } else {
      // Either range wraps: one byte at a time.
      for (int k = 0; k < len; ++k) {
        win[w] = win[from];
        w = (w + 1) & kWindowMask;
        from = (from + 1) & kWindowMask;
      }
    }
    out += len;
  }
  // The member keeps at most 32 bits, as the byte-wise reads of the block
  // headers expect (a stored block drops what its length bytes leave):
  // whole bytes read ahead past that go back unread. Bits at 24 and up
  // all came from the run borrowed last, the latest bytes taken from it.
  while (count > 32 && in > inStart) {
    --in;
    count -= 8;
    buf &= (1ull << count) - 1;
  }
  settleInput();
  bitBuf = static_cast<unsigned int>(buf);
  bitCount = count;
  ready = out;
  if (bad) {
    reportError(position(), "Unexpected end of file in flate stream");
    endStream();
  }
}

void FlateStream::copyStored() {
  int n = storedLeft < kWindowSize ? storedLeft : kWindowSize;
  int w = (readPos + ready) & kWindowMask;
  int got = 0;
  while (got < n) {
    int c = source->readChar();
    if (c < 0) {
      endStream();
      break;
    }
    window[w] = static_cast<unsigned char>(c);
    w = (w + 1) & kWindowMask;
    ++got;
  }
  ready += got;
  storedLeft -= n;
  if (storedLeft == 0) endOfBlock = true;
}
