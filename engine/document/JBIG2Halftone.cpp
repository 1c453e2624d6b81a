// Pattern dictionaries, halftone regions and code tables of the JBIG2
// decoder.
#include <cstring>

#include "document/ErrorReport.h"
#include "document/JBIG2Stream.h"
#include "document/MQArithmeticDecoder.h"
#include "document/Memory.h"
#include "JBIG2Internal.h"

// Reads the pattern dictionary header (flags, pattern width and height, the largest gray value),
// decodes every pattern as one collective bitmap, and cuts that bitmap into patterns stored under
// segNum. A header that fails to read leaves nothing stored.
void JBIG2Stream::decodePatternDictionary(unsigned int segNum, unsigned int dataLength) {
  unsigned int flags, patternW, patternH, grayMax;
  if (!readU8(&flags) || !readU8(&patternW) || !readU8(&patternH) || !readU32(&grayMax)) {
    reportError(position(), "Unexpected EOF in JBIG2 stream");
    return;
  }
  // Flag bit 0 selects MMR coding; bits 1–2 give the generic template.
  bool mmrCoded = flags & 1;
  int templ = static_cast<int>((flags >> 1) & 3);
  if (patternW == 0 || patternH == 0) {
    reportError(position(), "Bad pattern size in JBIG2 pattern dictionary");
    return;
  }
  // All patterns side by side: the collective bitmap, then the patterns cut
  // from it, both bounded before anything is made.
  long long count = static_cast<long long>(grayMax) + 1;
  // Patterns sit side by side, so pattern i occupies columns i*patternW to (i+1)*patternW-1. With
  // grayMax 3 and patternW 4, the collective bitmap is 16 wide and pattern 2 is columns 8 to 11.
  // The product is formed in 64 bits, so a grayMax near 2^32 cannot wrap before the bound refuses
  // it.
  long long collectiveW = count * patternW;
  if (!allowBitmap(collectiveW, patternH) || !allowBitmap(collectiveW, patternH) ||
      !chargeWork(count * kJBIG2ObjectCost)) {
    return;
  }
  if (!mmrCoded) {
    prepareGenericContexts(templ, nullptr);
    startArithmetic();
  }
  // The first adaptive pixel sits one pattern width to the left on the same row, so each pattern's
  // context reaches into the pattern before it.
  int atx[4] = {-static_cast<int>(patternW), -3, 2, -2};
  int aty[4] = {0, -1, -2, -2};
  int mmrLength = 0;
  // The MMR data is what follows the 7 header bytes (flags, width, height and the 4-byte gray
  // maximum). An unknown length (all ones) or a shorter one gives 0, and a length past the int
  // range is clamped.
  if (dataLength != 0xFFFFFFFFU && dataLength >= 7) {
    mmrLength = dataLength - 7 > 0x7FFFFFFFU ? 0x7FFFFFFF : static_cast<int>(dataLength - 7);
  }
  JBIG2Bitmap* collective = decodeGenericBitmap(mmrCoded, static_cast<int>(collectiveW), static_cast<int>(patternH),
                                                templ, false, false, nullptr, atx, aty, mmrLength);
  // The dictionary holds grayMax+1 patterns, indexed by gray value.
  JBIG2PatternDict* dict = new JBIG2PatternDict(segNum, static_cast<int>(count));
  for (long long i = 0; i < count; ++i) {
    dict->setPattern(static_cast<int>(i), collective->extract(static_cast<int>(i * patternW), 0, static_cast<int>(patternW),
                                                              static_cast<int>(patternH)));
  }
  // Only the cut-out patterns are kept; the collective bitmap is freed once all of them are
  // extracted.
  delete collective;
  storeSegment(dict);
}

// Decodes a halftone region in two stages: gray values per grid cell are decoded as bit planes,
// then the pattern chosen by each gray value is painted at that cell's position. The region goes
// to the page when immediate and is otherwise stored under segNum.
void JBIG2Stream::decodeHalftoneRegion(unsigned int segNum, bool immediate, const unsigned int* refs, int refCount) {
  unsigned int w, h, x, y, regionFlags, flags, gridW, gridH, vecX, vecY;
  int gridX, gridY;
  if (!readRegionInfo(&w, &h, &x, &y, &regionFlags) || !readU8(&flags) || !readU32(&gridW) || !readU32(&gridH) ||
      !readS32(&gridX) || !readS32(&gridY) || !readU16(&vecX) || !readU16(&vecY)) {
    reportError(position(), "Unexpected EOF in JBIG2 stream");
    return;
  }
  // Flag bits: 0 is MMR, 1–2 the template, 3 enables skipping, 4–6 the combination operator for
  // painting patterns, and 7 the default pixel the region starts from.
  bool mmrCoded = flags & 1;
  int templ = static_cast<int>((flags >> 1) & 3);
  bool enableSkip = (flags >> 3) & 1;
  int combOp = static_cast<int>((flags >> 4) & 7);
  int defPixel = static_cast<int>((flags >> 7) & 1);
  // Dividing instead of multiplying keeps the product test in 32 bits: with h 2, any w of
  // 0x3FFFFFFF or more is refused.
  if (w == 0 || h == 0 || w >= 0x7FFFFFFFU / h) {
    reportError(position(), "Bad bitmap size in JBIG2 halftone segment");
    return;
  }
  if (gridH == 0 || gridW >= 0x7FFFFFFFU / gridH) {
    reportError(position(), "Bad grid size in JBIG2 halftone segment");
    return;
  }
  // Exactly one referred-to segment is accepted, and it must be a pattern dictionary holding at
  // least one pattern.
  JBIG2Segment* seg = refCount == 1 ? lookupSegment(refs[0]) : nullptr;
  if (!seg || seg->segmentType() != jbig2SegPatternDict || static_cast<JBIG2PatternDict*>(seg)->size() < 1) {
    reportError(position(), "Bad symbol dictionary reference in JBIG2 halftone segment");
    return;
  }
  JBIG2PatternDict* patterns = static_cast<JBIG2PatternDict*>(seg);
  int numPatterns = patterns->size();
  // bpp is the number of bits per gray value: the smallest count with 2^bpp at least the pattern
  // count. Five patterns give 3. A single pattern gives 0, so no plane is decoded and every cell
  // takes pattern 0.
  int bpp = 0;
  while ((1LL << bpp) < numPatterns) ++bpp;
  // Every pattern was cut at the same size from one collective bitmap, so pattern 0 gives the size
  // of all of them.
  int patternW = patterns->pattern(0)->width();
  int patternH = patterns->pattern(0)->height();

  long long cells = static_cast<long long>(gridW) * gridH;
  // The region, one grid-sized plane per bit (and the skip plane), the gray
  // values, and the patterns painted: all bounded before any is made.
  if (!allowBitmap(w, h) || !allowBitmap(gridW, gridH) || !chargeWork(cells * (bpp + 32)) ||
      !chargeWork(cells * patternW * patternH / 8) || !arraySizeFits(cells, sizeof(unsigned int))) {
    return;
  }
  if (!mmrCoded) {
    prepareGenericContexts(templ, nullptr);
    startArithmetic();
  }
  JBIG2Bitmap* region = new JBIG2Bitmap(segNum, static_cast<int>(w), static_cast<int>(h));
  if (defPixel) {
    region->fillOne();
  } else {
    region->fillZero();
  }
  // After the grid check, gridW*gridH is below 2^31, so both sides fit an int.
  int gw = static_cast<int>(gridW), gh = static_cast<int>(gridH);
  // Pattern positions in 64 bits: the grid vector times the cell numbers
  // leaves 32 bits long before any limit applies.
  auto cellX = [&](long long m, long long n) { return (gridX + m * vecY + n * vecX) >> 8; };
  auto cellY = [&](long long m, long long n) { return (gridY + m * vecX - n * vecY) >> 8; };
  JBIG2Bitmap* skip = nullptr;
  // A cell whose pattern would fall wholly outside the region is marked in the skip plane. The
  // plane decoder passes over marked pixels, and the painting loop below skips those cells.
  if (enableSkip) {
    skip = new JBIG2Bitmap(0, gw, gh);
    skip->fillZero();
    for (int m = 0; m < gh; ++m) {
      for (int n = 0; n < gw; ++n) {
        long long px = cellX(m, n), py = cellY(m, n);
        if (px + patternW <= 0 || px >= w || py + patternH <= 0 || py >= h) skip->setPixel(n, m);
      }
    }
  }
  // A grid with no cells still gets a one-element array, so the allocation and the clearing never
  // see a zero size.
  unsigned int* gray = static_cast<unsigned int*>(allocArray(cells > 0 ? static_cast<int>(cells) : 1, sizeof(unsigned int)));
  // Zeroed so that the first plane's bits are XORed with 0 and kept as they stand.
  std::memset(gray, 0, static_cast<size_t>(cells > 0 ? cells : 1) * sizeof(unsigned int));
  // Halftone planes use fixed adaptive pixels; only the first one's x offset depends on the
  // template.
  int atx[4] = {templ <= 1 ? 3 : 2, -3, 2, -2};
  int aty[4] = {-1, -1, -2, -2};
  // Planes come most significant first. Each pass shifts every gray value left by one and appends
  // the new bit.
  for (int j = bpp - 1; j >= 0; --j) {
    JBIG2Bitmap* plane = decodeGenericBitmap(mmrCoded, gw, gh, templ, false, enableSkip, skip, atx, aty, -1);
    // Gray-coded planes: each bit is the plane's pixel XOR the bit above.
    for (int m = 0; m < gh; ++m) {
      for (int n = 0; n < gw; ++n) {
        unsigned int& g = gray[static_cast<long long>(m) * gw + n];
        // g&1 is the bit just above this one. Planes reading 1 then 1 give a first bit of 1, then
        // 1 XOR 1 = 0, so g = 2.
        unsigned int bit = static_cast<unsigned int>(plane->pixelAt(n, m)) ^ (g & 1);
        g = (g << 1) | bit;
      }
    }
    delete plane;
  }
  for (int m = 0; m < gh; ++m) {
    for (int n = 0; n < gw; ++n) {
      if (skip && skip->pixelAt(n, m)) continue;
      unsigned int g = gray[static_cast<long long>(m) * gw + n];
      // A gray value past the last pattern takes the last pattern.
      if (g >= static_cast<unsigned int>(numPatterns)) g = static_cast<unsigned int>(numPatterns - 1);
      // Cells are painted in row-major grid order, so where patterns overlap, a later cell's
      // pattern is combined after an earlier one's.
      region->compose(patterns->pattern(static_cast<int>(g)), cellX(m, n), cellY(m, n), combOp);
    }
  }
  // gray and skip are scratch only; the region itself passes to placeRegion, which stores or
  // composes it.
  freeBlock(gray);
  delete skip;
  placeRegion(region, x, y, regionFlags, immediate, segNum);
}

// Reads a user code table segment: a flags byte, the lowest and highest values, then bit-packed
// line lengths. The finished table is stored under segNum.
void JBIG2Stream::decodeCodeTable(unsigned int segNum) {
  unsigned int flags;
  int low, high;
  if (!readU8(&flags) || !readS32(&low) || !readS32(&high)) {
    reportError(position(), "Unexpected EOF in JBIG2 stream");
    return;
  }
  // Flag bit 0 adds an out-of-band line. Bits 1–3 and 4–6 give, less one, the bit widths of each
  // prefix length and range length field.
  bool oob = flags & 1;
  int prefixBits = static_cast<int>((flags >> 1) & 7) + 1;
  int rangeBits = static_cast<int>((flags >> 4) & 7) + 1;
  // The line lengths are bit-packed from the first byte after the header, so the Huffman reader
  // drops any leftover bits first.
  huffman->flushBits();
  int capacity = 8, n = 0;
  JBIG2HuffmanLine* lines = static_cast<JBIG2HuffmanLine*>(allocArray(capacity, sizeof(JBIG2HuffmanLine)));
  auto add = [&](int value, unsigned int prefixLength, int rangeLength) {
    // Testing n+1 rather than n keeps one free slot after the last line for the end marker written
    // below.
    if (n + 1 >= capacity) {
      capacity *= 2;
      lines = static_cast<JBIG2HuffmanLine*>(reallocArray(lines, capacity, sizeof(JBIG2HuffmanLine)));
    }
    lines[n++] = {value, prefixLength, rangeLength, 0, 1};
  };
  bool ok = true;
  long long value = low;
  // Each line covers 2^rangeLength values from its start. With low 0, high 10 and range lengths of
  // 3, lines start at 0 and 8, and the loop ends when value reaches 16.
  while (value < high) {
    // Each line costs a few bits of data; a table that runs past its data,
    // or outgrows the budget, is refused.
    if (huffman->bytesPastEnd() > kJBIG2DataSlack || !chargeWork(256)) {
      reportError(position(), "Unexpected EOF in JBIG2 stream");
      ok = false;
      break;
    }
    unsigned int prefixLength = huffman->takeBits(prefixBits);
    unsigned int rangeLength = huffman->takeBits(rangeBits);
    // The bound keeps 1LL << rangeLength and the 32-bit range reads well defined.
    if (prefixLength > 32 || rangeLength > 32) {
      ok = false;
      break;
    }
    add(static_cast<int>(value), prefixLength, static_cast<int>(rangeLength));
    value += 1LL << rangeLength;
  }
  if (ok) {
    unsigned int lowerLength = huffman->takeBits(prefixBits);
    unsigned int upperLength = huffman->takeBits(prefixBits);
    unsigned int oobLength = oob ? huffman->takeBits(prefixBits) : 0;
    if (lowerLength > 32 || upperLength > 32 || oobLength > 32) ok = false;
    if (ok) {
      // The lower line's value is low-1, computed unsigned so that a low of INT_MIN wraps rather
      // than overflowing. Values below it are decoded by subtracting 32 range bits from it.
      add(static_cast<int>(static_cast<unsigned int>(low) - 1U), lowerLength, jbig2HuffmanLower);
      // The upper line covers high and everything above it, with a 32-bit range.
      add(high, upperLength, 32);
      if (oob) add(0, oobLength, jbig2HuffmanOOB);
      // The end marker sits at slot n, where assignPrefixCodes expects it; that call then sorts
      // the lines and gives them canonical codes.
      lines[n] = {0, 0, jbig2HuffmanEnd, 0, 0};
      JBIG2HuffmanReader::assignPrefixCodes(lines, n);
    }
  }
  if (!ok) {
    reportError(position(), "Bad code table in JBIG2 stream");
    // A refused table frees its lines and stores nothing.
    freeBlock(lines);
    return;
  }
  storeSegment(new JBIG2CodeTable(segNum, lines));
}
