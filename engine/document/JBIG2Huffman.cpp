// Huffman and MMR bit readers of the JBIG2 decoder, and the standard
// Huffman tables.
#include <cstring>

#include "document/CCITTFaxTables.h"
#include "document/ErrorReport.h"
#include "document/JBIG2Stream.h"

// MMR coding is the fax coding of T.6: the fax decoder's code tables serve
// here, with the modes numbered alike.
static_assert(int(jbig2MMRPass) == int(ccittPass) && int(jbig2MMRHorizontal) == int(ccittHorizontal) &&
                  int(jbig2MMRV0) == int(ccittVertical0) && int(jbig2MMRVR3) == int(ccittVerticalR3) &&
                  int(jbig2MMRVL1) == int(ccittVerticalL1) && int(jbig2MMRVL3) == int(ccittVerticalL3),
              "MMR modes follow the fax modes");

namespace {

// A line of a standard table as the standard lists it: prefix length, range
// length (or a mark), first value of the range. A prefix length of 0 marks
// a line that the table does not use.
struct StandardLine {
  // Bits in this line's code word; 0 leaves the line out when codes are assigned.
  int prefixLength;
  // Number of range bits read after the code, or the lower or OOB mark.
  int rangeLength;
  int value;
};

// Short names keep each table row on one line.
const int L = jbig2HuffmanLower;
const int O = jbig2HuffmanOOB;

// Lines are in the standard's order, not sorted by length; assignPrefixCodes sorts them by prefix
// length when the codes are built.
const StandardLine kB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {0, L, -1}, {3, 32, 65808}};
const StandardLine kB2[] = {{1, 0, 0},  {2, 0, 1},   {3, 0, 2},  {4, 3, 3},
                            {5, 6, 11}, {0, L, -1}, {6, 32, 75}, {6, O, 0}};
const StandardLine kB3[] = {{8, 8, -256}, {1, 0, 0},    {2, 0, 1},   {3, 0, 2}, {4, 3, 3},
                            {5, 6, 11},   {8, L, -257}, {7, 32, 75}, {6, O, 0}};
const StandardLine kB4[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {0, L, -1}, {5, 32, 76}};
const StandardLine kB5[] = {{7, 8, -255}, {1, 0, 1},  {2, 0, 2},    {3, 0, 3},
                            {4, 3, 4},    {5, 6, 12}, {7, L, -256}, {6, 32, 76}};
const StandardLine kB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256}, {5, 6, -128},
                            {5, 5, -64},    {4, 5, -32},   {2, 7, 0},    {3, 7, 128},  {3, 8, 256},
                            {4, 9, 512},    {4, 10, 1024}, {6, L, -2049}, {6, 32, 2048}};
const StandardLine kB7[] = {{4, 9, -1024}, {3, 8, -512}, {4, 7, -256}, {5, 6, -128}, {5, 5, -64},
                            {4, 5, -32},   {4, 5, 0},    {5, 5, 32},   {5, 6, 64},   {4, 7, 128},
                            {3, 8, 256},   {3, 9, 512},  {3, 10, 1024}, {5, L, -1025}, {5, 32, 2048}};
const StandardLine kB8[] = {{8, 3, -15}, {9, 1, -7},   {8, 1, -5},   {9, 0, -3},    {7, 0, -2},   {4, 0, -1},
                            {2, 1, 0},   {5, 0, 2},    {6, 0, 3},    {3, 4, 4},     {6, 1, 20},   {4, 4, 22},
                            {4, 5, 38},  {5, 6, 70},   {5, 7, 134},  {6, 7, 262},   {7, 8, 390},  {6, 10, 646},
                            {9, L, -16}, {9, 32, 1670}, {2, O, 0}};
const StandardLine kB9[] = {{8, 4, -31},  {9, 2, -15},  {8, 2, -11},  {9, 1, -7},     {7, 1, -5},    {4, 1, -3},
                            {3, 1, -1},   {3, 1, 1},    {5, 1, 3},    {6, 1, 5},      {3, 5, 7},     {6, 2, 39},
                            {4, 5, 43},   {4, 6, 75},   {5, 7, 139},  {5, 8, 267},    {6, 8, 523},   {7, 9, 779},
                            {6, 11, 1291}, {9, L, -32}, {9, 32, 3339}, {2, O, 0}};
const StandardLine kB10[] = {{7, 4, -21},   {8, 0, -5},    {7, 0, -4},    {5, 0, -3},     {2, 2, -2},
                             {5, 0, 2},     {6, 0, 3},     {7, 0, 4},     {8, 0, 5},      {2, 6, 6},
                             {5, 5, 70},    {6, 5, 102},   {6, 6, 134},   {6, 7, 198},    {6, 8, 326},
                             {6, 9, 582},   {6, 10, 1094}, {7, 11, 2118}, {8, L, -22},    {8, 32, 4166},
                             {2, O, 0}};
const StandardLine kB11[] = {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},  {5, 2, 9},  {6, 2, 13},
                             {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77}, {0, L, 0}, {7, 32, 141}};
const StandardLine kB12[] = {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},  {6, 1, 8},  {7, 0, 10},
                             {7, 1, 11}, {7, 2, 13}, {7, 3, 17}, {7, 4, 25}, {8, 5, 41}, {0, L, 0}, {8, 32, 73}};
const StandardLine kB13[] = {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},  {3, 3, 7},  {6, 1, 15},
                             {6, 2, 17}, {6, 3, 21}, {6, 4, 29}, {6, 5, 45}, {7, 6, 77}, {0, L, 0}, {7, 32, 141}};
// Both the lower and upper lines of kB14 have prefix length 0, so its codes cover only the five
// values -2 to 2.
const StandardLine kB14[] = {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}, {0, L, -3}, {0, 32, 3}};
const StandardLine kB15[] = {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1},  {1, 0, 0},   {3, 0, 1},
                             {4, 0, 2},   {5, 1, 3},  {6, 2, 5},  {7, 4, 9},  {7, L, -25}, {7, 32, 25}};

struct StandardSource {
  const StandardLine* lines;
  int count;
};

// Pairs each table with its line count, taken from the array size, so a row added to a table is
// counted automatically.
#define JBIG2_TABLE(t) {t, static_cast<int>(sizeof(t) / sizeof(t[0]))}
const StandardSource kStandardSources[15] = {
    JBIG2_TABLE(kB1),  JBIG2_TABLE(kB2),  JBIG2_TABLE(kB3),  JBIG2_TABLE(kB4),  JBIG2_TABLE(kB5),
    JBIG2_TABLE(kB6),  JBIG2_TABLE(kB7),  JBIG2_TABLE(kB8),  JBIG2_TABLE(kB9),  JBIG2_TABLE(kB10),
    JBIG2_TABLE(kB11), JBIG2_TABLE(kB12), JBIG2_TABLE(kB13), JBIG2_TABLE(kB14), JBIG2_TABLE(kB15)};
#undef JBIG2_TABLE

// The fifteen tables with their codes, built once.
struct StandardTables {
  // Each table gets 24 slots: the longest source table has 22 lines, plus one slot for the end
  // marker.
  JBIG2HuffmanLine lines[15][24];
  StandardTables() {
    for (int t = 0; t < 15; ++t) {
      const StandardSource& s = kStandardSources[t];
      for (int i = 0; i < s.count; ++i) {
        JBIG2HuffmanLine& l = lines[t][i];
        l.value = s.lines[i].value;
        l.prefixLength = static_cast<unsigned int>(s.lines[i].prefixLength);
        l.rangeLength = s.lines[i].rangeLength;
        l.prefixCode = 0;
        l.groupSize = 1;
      }
      // The end marker follows the source lines; assignPrefixCodes moves it down when it drops
      // unused lines.
      JBIG2HuffmanLine& end = lines[t][s.count];
      end.value = 0;
      end.prefixLength = 0;
      end.rangeLength = jbig2HuffmanEnd;
      end.prefixCode = 0;
      end.groupSize = 0;
      JBIG2HuffmanReader::assignPrefixCodes(lines[t], s.count);
    }
  }
};

// A function-local static, so the tables are built on first use only, and C++11 guarantees that
// initialisation runs once even with several threads.
const StandardTables& standardTables() {
  static const StandardTables tables;
  return tables;
}

// Direct look-up tables of the MMR codes: indexed by the next `bits` bits,
// each entry the length of the code found there (0: none) and its value.
struct MMREntry {
  unsigned char length;
  short value;
};

struct MMRTables {
  MMREntry mode[1 << 7];
  MMREntry white[1 << 12];
  MMREntry black[1 << 13];
  MMRTables() {
    // The 7-bit extension code 0000001 (the way into T.6's uncompressed
    // mode) is known here so that the region decoder can refuse it by name.
    static const CcittCode extension = {0x0001, 7, jbig2MMRExtension};
    clear(mode, 7);
    add(mode, 7, kCcittModeCodes, sizeof kCcittModeCodes / sizeof kCcittModeCodes[0]);
    add(mode, 7, &extension, 1);
    clear(white, 12);
    add(white, 12, kCcittWhiteCodes, sizeof kCcittWhiteCodes / sizeof kCcittWhiteCodes[0]);
    clear(black, 13);
    add(black, 13, kCcittBlackCodes, sizeof kCcittBlackCodes / sizeof kCcittBlackCodes[0]);
  }
  static void clear(MMREntry* table, int bits) {
    for (int i = 0; i < (1 << bits); ++i) table[i].length = 0, table[i].value = 0;
  }
  static void add(MMREntry* table, int bits, const CcittCode* codes, size_t count) {
    for (size_t c = 0; c < count; ++c) {
      int len = codes[c].length;
      // Every index whose top len bits equal the code gets this entry. A 4-bit code in the 7-bit
      // mode table fills 2^3 = 8 consecutive indices, so one look-up at the next 7 bits finds it
      // whatever bits follow.
      int first = codes[c].bits << (bits - len);
      for (int i = 0; i < (1 << (bits - len)); ++i) {
        table[first + i].length = static_cast<unsigned char>(len);
        table[first + i].value = codes[c].value;
      }
    }
  }
};

// Built on first use, like the standard tables.
const MMRTables& mmrTables() {
  static const MMRTables tables;
  return tables;
}

}  // namespace

// Standard tables are numbered 1 to 15, and any other number gives null. The lines returned end
// with the end marker and are shared read-only.
const JBIG2HuffmanLine* jbig2StandardTable(int number) {
  if (number < 1 || number > 15) return nullptr;
  return standardTables().lines[number - 1];
}

// ---------------------------------------------------------------------------
// Huffman reader.

int JBIG2HuffmanReader::nextByte() {
  // Past the end of the data, each read gives 0xFF and counts one byte in pastEnd, saturating at
  // 2^32-1. Callers compare that count with a slack to notice that they ran off the data.
  int c = source ? source->readChar() : -1;
  if (c < 0) {
    if (pastEnd < 0xFFFFFFFFU) ++pastEnd;
    return 0xFF;
  }
  return c;
}

unsigned int JBIG2HuffmanReader::takeBit() {
  // Bits come most significant first from an 8-bit buffer that is refilled only when empty.
  if (bitsLeft == 0) {
    buffer = static_cast<unsigned int>(nextByte());
    bitsLeft = 8;
  }
  --bitsLeft;
  return (buffer >> bitsLeft) & 1;
}

unsigned int JBIG2HuffmanReader::takeBits(int n) {
  // A 64-bit accumulator lets a 32-bit read shift without overflow.
  unsigned long long v = 0;
  while (n > 0) {
    if (bitsLeft == 0) {
      buffer = static_cast<unsigned int>(nextByte());
      bitsLeft = 8;
    }
    // Takes as many bits from the current byte as both the request and the byte allow. A 12-bit
    // read with 3 bits left takes 3, then 8, then 1.
    int k = n < bitsLeft ? n : bitsLeft;
    v = (v << k) | ((buffer >> (bitsLeft - k)) & ((1U << k) - 1));
    bitsLeft -= k;
    n -= k;
  }
  return static_cast<unsigned int>(v);
}

bool JBIG2HuffmanReader::decodeValue(int* value, const JBIG2HuffmanLine* table) {
  unsigned int code = 0;
  unsigned int len = 0;
  int i = 0;
  // Code bits are taken one at a time until they reach the current line's prefix length, then
  // matched against its group of equal-length lines. Reaching the end marker means no line
  // matched.
  while (table[i].rangeLength != jbig2HuffmanEnd) {
    unsigned int want = table[i].prefixLength;
    while (len < want) {
      code = (code << 1) | takeBit();
      ++len;
    }
    // The lines of one prefix length carry consecutive codes.
    unsigned int group = static_cast<unsigned int>(table[i].groupSize);
    // The subtraction is unsigned, so a code below the group's first code wraps to a large offset
    // and the group is passed over, just like a code above its last one.
    unsigned int offset = code - table[i].prefixCode;
    if (group == 0) return false;
    if (offset >= group) {
      // The first line of each group holds the group's size, so jumping by it lands on the first
      // line of the next, longer prefix length.
      i += static_cast<int>(group);
      continue;
    }
    const JBIG2HuffmanLine& line = table[i + static_cast<int>(offset)];
    if (line.rangeLength == jbig2HuffmanOOB) return false;
    unsigned int base = static_cast<unsigned int>(line.value);
    // On a lower line, the value is the line's value minus 32 read bits, computed unsigned so it
    // wraps instead of overflowing. Other lines add their range bits, and a zero range gives the
    // line's value itself.
    if (line.rangeLength == jbig2HuffmanLower) {
      *value = static_cast<int>(base - takeBits(32));
    } else if (line.rangeLength > 0) {
      *value = static_cast<int>(base + takeBits(line.rangeLength));
    } else {
      *value = line.value;
    }
    return true;
  }
  return false;
}

// Converts a table of lines, ended by the marker at lineCount, into the form decodeValue needs.
// Lines with prefix length 0 are dropped, the rest are stably sorted by prefix length, the marker
// is moved right after them, and canonical codes are assigned.
void JBIG2HuffmanReader::assignPrefixCodes(JBIG2HuffmanLine* table, int lineCount) {
  // Stable insertion of the coded lines by prefix length.
  int n = 0;
  // Copied first because the marker moves to slot n, right after the last coded line.
  JBIG2HuffmanLine end = table[lineCount];
  for (int i = 0; i < lineCount; ++i) {
    if (table[i].prefixLength == 0) continue;
    JBIG2HuffmanLine l = table[i];
    int j = n;
    while (j > 0 && table[j - 1].prefixLength > l.prefixLength) {
      table[j] = table[j - 1];
      --j;
    }
    table[j] = l;
    ++n;
  }
  table[n] = end;
  table[n].groupSize = 0;
  unsigned int code = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      unsigned int shift = table[i].prefixLength - table[i - 1].prefixLength;
      // Canonical codes: each code is the previous one plus 1, shifted left by the growth in
      // length. Lengths 1, 2, 3, 3 give 0, 10, 110, 111. A shift of 32 or more gives 0 instead of
      // an undefined shift.
      code = shift < 32 ? (code + 1) << shift : 0;
    }
    table[i].prefixCode = code;
  }
  // Filled from the back. The first line of each run of equal lengths gets the run's length, and
  // later lines get the count left; decodeValue uses this to test and skip whole runs.
  for (int i = n - 1; i >= 0; --i) {
    bool sameAsNext = i + 1 < n && table[i + 1].prefixLength == table[i].prefixLength;
    table[i].groupSize = sameAsNext ? table[i + 1].groupSize + 1 : 1;
  }
}

// ---------------------------------------------------------------------------
// MMR reader.

void JBIG2MMRReader::fill(int bits) {
  // Appends whole bytes until at least `bits` bits are buffered, using 0xFF past the end of the
  // data. byteCount counts every byte taken in, including those 0xFF bytes, and saturates at
  // INT_MAX; skipToByte relies on it.
  while (bufferBits < bits) {
    int c = source ? source->readChar() : -1;
    buffer = (buffer << 8) | static_cast<unsigned int>(c < 0 ? 0xFF : c);
    bufferBits += 8;
    if (byteCount < 0x7FFFFFFF) ++byteCount;
  }
  // Masks off bits already consumed, so only bufferBits significant bits remain in the 64-bit
  // buffer.
  buffer &= (1ULL << bufferBits) - 1;
}

void JBIG2MMRReader::skipBits(int n) {
  fill(n);
  bufferBits -= n;
}

unsigned int JBIG2MMRReader::peek24() {
  fill(24);
  // Returns the next 24 bits without consuming them.
  return static_cast<unsigned int>(buffer >> (bufferBits - 24)) & 0xFFFFFF;
}

int JBIG2MMRReader::nextModeCode() {
  fill(7);
  // One look-up at the next 7 bits decodes the mode. An unknown code gives jbig2MMRBad and
  // consumes nothing.
  const MMREntry& e = mmrTables().mode[(buffer >> (bufferBits - 7)) & 0x7F];
  if (e.length == 0) return jbig2MMRBad;
  bufferBits -= e.length;
  return e.value;
}

int JBIG2MMRReader::nextWhiteRun() {
  fill(12);
  const MMREntry& e = mmrTables().white[(buffer >> (bufferBits - 12)) & 0xFFF];
  // An unknown code is reported, one bit is dropped and a run of 1 is returned, so decoding still
  // moves forward instead of rereading the same bits.
  if (e.length == 0) {
    reportError(source ? source->position() : -1, "Bad white code in JBIG2 MMR stream");
    bufferBits -= 1;
    return 1;
  }
  bufferBits -= e.length;
  return e.value;
}

int JBIG2MMRReader::nextBlackRun() {
  fill(13);
  const MMREntry& e = mmrTables().black[(buffer >> (bufferBits - 13)) & 0x1FFF];
  if (e.length == 0) {
    reportError(source ? source->position() : -1, "Bad black code in JBIG2 MMR stream");
    bufferBits -= 1;
    return 1;
  }
  bufferBits -= e.length;
  return e.value;
}

// Drops the buffered bits and reads on until count bytes have been taken in total, leaving the
// stream just past MMR data of count bytes. Stops early at the end of the data.
void JBIG2MMRReader::skipToByte(int count) {
  bufferBits = 0;
  while (byteCount < count) {
    if (!source || source->readChar() < 0) break;
    ++byteCount;
  }
}
