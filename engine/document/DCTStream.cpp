/*
 * Decodes baseline and progressive JPEG data into interleaved 8-bit samples, one MCU row at a
 * time. reset reads headers up to the first scan, chooses the colour conversion, then picks a
 * mode. Interleaved baseline data is decoded straight from the entropy stream by decodeMcuRow.
 * Progressive or non-interleaved data is read in full by setUpFrameMode into 16-bit coefficient
 * planes and transformed later by finishMcuRow. Either way, putBlock fills rowPlanes, and emitRows
 * interleaves them into outBuf, which readAfterFill and peekAfterFill serve up to outEnd. The bit
 * reader shares markerPending with nextMarker, so header parsing after a scan resumes at the
 * marker where the data stopped.
 */
#include "document/DCTStream.h"

#include <cstdio>
#include <cstring>

#include "document/DecoderLimits.h"
#include "document/ErrorReport.h"
#include "document/Memory.h"

namespace {

// Codes up to 9 bits long are found with one index into the lookup table using the next 9 bits.
// Longer codes fall back to the per-length search in decodeHuffman.
const int kLookupBits = 9;

// Natural (row-major) position of each zig-zag position: the anti-diagonals
// of the 8 x 8 block, walked alternately up and down from the top left.
struct ZigZag {
  int natural[64];
  ZigZag() {
    int i = 0;
    for (int s = 0; s < 15; ++s) {
      // lo and hi keep row and column within 0..7 on each diagonal; s = 10 runs t from 3 to 7.
      int lo = s < 8 ? 0 : s - 7;
      int hi = s < 8 ? s : 7;
      for (int t = lo; t <= hi; ++t) {
        // Odd diagonals walk down (row grows with t), even ones walk up. For s = 2, t = 0..2 gives
        // rows 2, 1, 0, i.e. natural positions 16, 9, 2.
        int row = (s & 1) ? t : s - t;
        natural[i++] = row * 8 + (s - row);
      }
    }
  }
};

// Built once on first use. The constructor calls it so the table exists before any decoding.
const int* zigzag() {
  static const ZigZag z;
  return z.natural;
}

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline int sat16(long long v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : static_cast<int>(v)); }

// Integer inverse DCT constants (x 4096).
const int kCos1 = 4017, kSin1 = 799;   // cos, sin of pi/16
const int kCos3 = 3406, kSin3 = 2276;  // cos, sin of 3 pi/16
const int kCos6 = 1567, kSin6 = 3784;  // cos, sin of 6 pi/16
const int kSqrt2 = 5793, kSqrt1d2 = 2896;

// A dequantized coefficient, held to the range that keeps the 32-bit
// transform from overflowing. Coefficients of 8-bit samples stay far inside
// it (about +-2100 at most); only damaged data reaches the bound.
inline int dequantize(int coef, int q) {
  int v = coef * q;  // |coef| <= 32768 and q <= 65535: no overflow
  return v < -4095 ? -4095 : (v > 4095 ? 4095 : v);
}

// Fixed-point YCbCr to RGB terms, by chroma value: R = Y + crR[Cr],
// G = Y + ((cbG[Cb] + crG[Cr]) >> 16), B = Y + cbB[Cb]; exactly the
// rounded products (x * 65536 + 32768) >> 16 of the conversion.
struct ColourTables {
  int crR[256], cbB[256], cbG[256], crG[256];
  unsigned char clamp[1024];  // index value + 384
  ColourTables() {
    for (int i = 0; i < 256; ++i) {
      int d = i - 128;
      // For Cr = 255, d = 127: (91881 * 127 + 32768) >> 16 = 178.
      crR[i] = (91881 * d + 32768) >> 16;
      cbB[i] = (116130 * d + 32768) >> 16;
      // The two green terms are kept unshifted, and crG carries the rounding term, so emitRows
      // shifts their sum only once.
      cbG[i] = -22553 * d;
      crG[i] = -46802 * d + 32768;
    }
    // After the 384 offset, clamp accepts sums from -384 to 639, so Y plus any table term indexes
    // it directly.
    for (int i = 0; i < 1024; ++i) clamp[i] = static_cast<unsigned char>(clamp255(i - 384));
  }
};

const ColourTables& colourTables() {
  static const ColourTables t;
  return t;
}

}  // namespace

// done starts true, so nothing can be read until reset sets up a mode.
DCTStream::DCTStream(Stream* sourceA)
    : FilterStream(sourceA),
      progressive(false),
      interleaved(false),
      frameSeen(false),
      width(0),
      height(0),
      mcuWidth(0),
      mcuHeight(0),
      bufWidth(0),
      bufHeight(0),
      numComps(0),
      scansDecoded(0),
      colourTransform(0),
      jfifSeen(false),
      adobeSeen(false),
      restartInterval(0),
      frameMode(false),
      done(true),
      outY(0),
      outBuf(nullptr),
      outPtr(nullptr),
      outEnd(nullptr),
      restartCounter(0),
      nextRestartMarker(0xd0),
      eobRun(0),
      bitBuf(0),
      bitCount(0),
      atMarker(false),
      atEnd(false),
      markerPending(false),
      delivered(0),
      budget(kDecodedBytesBudget),
      frameLimit(kDctMaxFrameBufferBytes) {
  zigzag();
  colourTables();
  std::memset(comps, 0, sizeof comps);
  std::memset(&scan, 0, sizeof scan);
  for (int i = 0; i < 4; ++i) {
    rowPlanes[i] = nullptr;
    framePlanes[i] = nullptr;
  }
}

// The stream owns its source and deletes it.
DCTStream::~DCTStream() {
  freeBuffers();
  delete source;
}

void DCTStream::freeBuffers() {
  freeBlock(outBuf);
  outBuf = outPtr = outEnd = nullptr;
  for (int i = 0; i < 4; ++i) {
    freeBlock(rowPlanes[i]);
    freeBlock(framePlanes[i]);
    rowPlanes[i] = nullptr;
    framePlanes[i] = nullptr;
  }
}

// Quantization and Huffman tables are cleared too: they carry across the scans of one image but
// never across images. done becomes false only when the headers reach a scan and the chosen mode
// sets up its buffers.
void DCTStream::reset() {
  freeBuffers();
  source->reset();
  progressive = interleaved = frameSeen = false;
  width = height = 0;
  mcuWidth = mcuHeight = bufWidth = bufHeight = 0;
  numComps = 0;
  scansDecoded = 0;
  colourTransform = 0;
  jfifSeen = adobeSeen = false;
  restartInterval = 0;
  std::memset(comps, 0, sizeof comps);
  std::memset(&scan, 0, sizeof scan);
  std::memset(quant, 0, sizeof quant);
  std::memset(dcTables, 0, sizeof dcTables);
  std::memset(acTables, 0, sizeof acTables);
  bitBuf = 0;
  bitCount = 0;
  atMarker = atEnd = markerPending = false;
  eobRun = 0;
  delivered = 0;
  done = true;
  outY = 0;
  frameMode = false;

  // parseHeaders returns after the first scan header, leaving the reader at that scan's
  // entropy-coded data.
  if (!parseHeaders()) return;

  // YCbCr and YCCK data is converted unless the data says otherwise: an
  // Adobe segment decides; without one, three components are converted
  // unless they are named R, G, B in a file without a JFIF segment.
  if (!adobeSeen) {
    colourTransform = 0;
    if (numComps == 3) {
      bool rgbIds = comps[0].id == 82 && comps[1].id == 71 && comps[2].id == 66;
      colourTransform = (!jfifSeen && rgbIds) ? 0 : 1;
    }
  }

  // Only an interleaved baseline first scan can be decoded a row at a time. Anything else needs
  // the whole frame's coefficients kept until every scan is read.
  frameMode = progressive || !interleaved;
  if (frameMode ? setUpFrameMode() : setUpRowMode()) done = false;
}

// ---------------------------------------------------------------------------
// Headers

int DCTStream::readWord() {
  int c1 = readByte();
  if (c1 == -1) return -1;
  int c2 = readByte();
  if (c2 == -1) return -1;
  return (c1 << 8) | c2;
}

// Skips to the next 0xff, drops fill 0xff bytes, and ignores 0xff 0x00 pairs. Returns the marker
// code, or -1 at the end of the data.
int DCTStream::nextMarker() {
  if (markerPending) {
    // The entropy data stopped at a marker whose 0xff is read already.
    markerPending = false;
    return readByte();
  }
  int c;
  do {
    do {
      c = readByte();
    } while (c != 0xff && c != -1);
    if (c == -1) return -1;
    do {
      c = readByte();
    } while (c == 0xff);
  } while (c == 0x00);
  return c;
}

// Reads segments until a scan header, whose result it returns, or an error. An end-of-image marker
// gives false without a report, which is what ends the scan loop in frame mode.
bool DCTStream::parseHeaders() {
  for (;;) {
    int m = nextMarker();
    switch (m) {
      case 0xc0:
      case 0xc1:
        if (!parseFrameHeader(false)) return false;
        break;
      case 0xc2:
        if (!parseFrameHeader(true)) return false;
        break;
      case 0xc4:
        if (!parseHuffmanTables()) return false;
        break;
      case 0xdb:
        if (!parseQuantizationTables()) return false;
        break;
      case 0xdd:
        if (!parseRestartInterval()) return false;
        break;
      case 0xe0:
        if (!parseApp0()) return false;
        break;
      case 0xee:
        if (!parseApp14()) return false;
        break;
      case 0xd8:
        break;
      case 0xd9:
        return false;
      case 0xda:
        return parseScanHeader();
      case -1:
        reportError(position(), "Bad DCT header");
        return false;
      default:
        // Other APPn and higher markers are skipped by their length. A missing length word makes n
        // negative, so nothing is skipped.
        if (m >= 0xe0) {
          int n = readWord() - 2;
          for (int i = 0; i < n; ++i) {
            if (readByte() == -1) break;
          }
        } else {
          reportError(position(), "Unknown DCT marker <%02x>", m);
          return false;
        }
        break;
    }
  }
}

bool DCTStream::parseFrameHeader(bool prog) {
  if (frameSeen) {
    reportError(position(), "Bad DCT header: second frame header");
    return false;
  }
  frameSeen = true;
  progressive = prog;
  int length = readWord();
  int precision = readByte();
  height = readWord();
  width = readWord();
  numComps = readByte();
  if (length == -1 || precision == -1 || height == -1 || width == -1 || numComps == -1) {
    numComps = 0;
    reportError(position(), "Bad DCT header");
    return false;
  }
  if (numComps <= 0 || numComps > 4) {
    reportError(position(), "Bad number of components in DCT stream");
    numComps = 0;
    return false;
  }
  if (precision != 8) {
    reportError(position(), "Bad DCT precision %d", precision);
    return false;
  }
  for (int i = 0; i < numComps; ++i) {
    int id = readByte();
    int sampling = readByte();
    int table = readByte();
    if (id == -1 || sampling == -1 || table == -1) {
      reportError(position(), "Bad DCT header");
      return false;
    }
    comps[i].id = id;
    // The high nibble is the horizontal factor, the low nibble the vertical one.
    comps[i].h = sampling >> 4;
    comps[i].v = sampling & 0x0f;
    comps[i].quantTable = table;
    if (table > 3) {
      reportError(position(), "Bad DCT quantization table");
      return false;
    }
  }
  if (width == 0 || height == 0) {
    reportError(position(), "Bad DCT image size (%d x %d)", width, height);
    return false;
  }
  // A single component is never subsampled, whatever its header says, so its MCU is one 8 x 8
  // block.
  if (numComps == 1) comps[0].h = comps[0].v = 1;
  int hMax = 0, vMax = 0;
  for (int i = 0; i < numComps; ++i) {
    if (comps[i].h > hMax) hMax = comps[i].h;
    if (comps[i].v > vMax) vMax = comps[i].v;
  }
  for (int i = 0; i < numComps; ++i) {
    // Factors from 1 to 4 that divide the largest ones: every sample is
    // replicated a whole number of times.
    if (comps[i].h < 1 || comps[i].h > kDctMaxSamplingFactor || comps[i].v < 1 ||
        comps[i].v > kDctMaxSamplingFactor || hMax % comps[i].h != 0 || vMax % comps[i].v != 0) {
      reportError(position(), "Bad DCT sampling factors");
      return false;
    }
  }
  // Example: factors 2x2, 1x1, 1x1 give 16 x 16 MCUs, and a 100 x 50 image is buffered as 112 x
  // 64.
  mcuWidth = 8 * hMax;
  mcuHeight = 8 * vMax;
  bufWidth = (width + mcuWidth - 1) / mcuWidth * mcuWidth;
  bufHeight = (height + mcuHeight - 1) / mcuHeight * mcuHeight;
  return true;
}

bool DCTStream::parseScanHeader() {
  int length = readWord();
  int n = readByte();
  if (length == -1 || n == -1) {
    reportError(position(), "Bad DCT header");
    return false;
  }
  // A scan names at most the frame's components (none before a frame).
  if (n <= 0 || n > 4 || n > numComps) {
    reportError(position(), "Bad number of components in DCT stream");
    return false;
  }
  // The length covers itself, the count byte, two bytes per component and three spectral bytes: 2
  // + 1 + 2n + 3.
  if (length != 2 * n + 6) {
    reportError(position(), "Bad DCT scan info block");
    return false;
  }
  scan.numComps = n;
  // A scan naming every component is interleaved. For the first scan, this decides between row
  // mode and frame mode in reset.
  interleaved = n == numComps;
  for (int j = 0; j < 4; ++j) scan.included[j] = false;
  for (int i = 0; i < n; ++i) {
    int id = readByte();
    int tables = readByte();
    if (id == -1 || tables == -1) {
      reportError(position(), "Bad DCT header");
      return false;
    }
    int j = -1;
    // Components are usually listed in frame order, so the same index is tried before a search by
    // id.
    if (i < numComps && comps[i].id == id) {
      j = i;
    } else {
      for (int c = 0; c < numComps; ++c) {
        if (comps[c].id == id) {
          j = c;
          break;
        }
      }
    }
    if (j < 0) {
      reportError(position(), "Bad DCT component ID in scan info block");
      return false;
    }
    scan.included[j] = true;
    scan.dcTable[j] = tables >> 4;
    scan.acTable[j] = tables & 0x0f;
    if (scan.dcTable[j] > 3 || scan.acTable[j] > 3) {
      reportError(position(), "Bad DCT Huffman table");
      return false;
    }
  }
  int first = readByte();
  int last = readByte();
  int approx = readByte();
  if (first == -1 || last == -1 || approx == -1) {
    reportError(position(), "Bad DCT header");
    return false;
  }
  scan.firstCoeff = first;
  scan.lastCoeff = last;
  scan.ah = approx >> 4;
  scan.al = approx & 0x0f;
  if (progressive && (first > last || last > 63 || scan.ah > kDctMaxApproximationBit ||
                      scan.al > kDctMaxApproximationBit)) {
    reportError(position(), "Bad DCT scan info block");
    return false;
  }
  return true;
}

bool DCTStream::parseHuffmanTables() {
  int length = readWord();
  if (length == -1) {
    reportError(position(), "Bad DCT header");
    return false;
  }
  length -= 2;
  while (length > 0) {
    int index = readByte();
    if (index == -1) {
      reportError(position(), "Bad DCT header");
      return false;
    }
    if ((index & 0x0f) > 3) {
      reportError(position(), "Bad DCT Huffman table");
      return false;
    }
    // Bit 4 of the index selects an AC table, and the low nibble selects its slot.
    HuffmanTable& t = (index & 0x10) ? acTables[index & 0x0f] : dcTables[index & 0x0f];
    int counts[17];
    int total = 0;
    for (int len = 1; len <= 16; ++len) {
      counts[len] = readByte();
      if (counts[len] == -1) {
        reportError(position(), "Bad DCT header");
        return false;
      }
      total += counts[len];
    }
    // At most 256 symbols, and codes that fit their lengths.
    bool bad = total > 256;
    // Canonical codes: each length's codes follow on from the previous length's last code, shifted
    // left one bit. For example, counts 0, 2, 1 give codes 00 and 01 at length 2, and 100 at
    // length 3.
    unsigned code = 0;
    int symIndex = 0;
    for (int len = 1; len <= 16 && !bad; ++len) {
      t.firstSym[len] = static_cast<unsigned char>(symIndex);
      t.firstCode[len] = static_cast<unsigned short>(code);
      t.numCodes[len] = static_cast<unsigned short>(counts[len]);
      symIndex += counts[len];
      code += static_cast<unsigned>(counts[len]);
      // A code count past 2^len means that length cannot hold all its codes, such as three 1-bit
      // codes.
      if (code > (1u << len)) bad = true;
      code <<= 1;
    }
    if (bad) {
      std::memset(&t, 0, sizeof t);
      reportError(position(), "Bad DCT Huffman table");
      return false;
    }
    for (int i = 0; i < total; ++i) {
      int c = readByte();
      if (c == -1) {
        reportError(position(), "Bad DCT header");
        return false;
      }
      t.sym[i] = static_cast<unsigned char>(c);
    }
    // Each code of length len fills the 2^(9-len) entries that start with its bits, with len in
    // the high byte and the symbol in the low byte. A zero entry therefore means a code longer
    // than 9 bits. The 2-bit code 01 fills entries 128 to 255.
    std::memset(t.lookup, 0, sizeof t.lookup);
    for (int len = 1; len <= kLookupBits; ++len) {
      for (int i = 0; i < t.numCodes[len]; ++i) {
        unsigned c = t.firstCode[len] + static_cast<unsigned>(i);
        unsigned entry = static_cast<unsigned>(len << 8) | t.sym[t.firstSym[len] + i];
        unsigned from = c << (kLookupBits - len);
        unsigned to = (c + 1) << (kLookupBits - len);
        for (unsigned j = from; j < to; ++j) t.lookup[j] = static_cast<unsigned short>(entry);
      }
    }
    // Each table uses one index byte, sixteen counts and its symbols.
    length -= 17 + total;
  }
  return true;
}

bool DCTStream::parseQuantizationTables() {
  int length = readWord();
  if (length == -1) {
    reportError(position(), "Bad DCT header");
    return false;
  }
  length -= 2;
  const int* zz = zigzag();
  while (length > 0) {
    int index = readByte();
    if (index == -1) {
      reportError(position(), "Bad DCT header");
      return false;
    }
    int prec = index >> 4;
    int n = index & 0x0f;
    if (prec > 1 || n > 3) {
      reportError(position(), "Bad DCT quantization table");
      return false;
    }
    for (int i = 0; i < 64; ++i) {
      int v = prec ? readWord() : readByte();
      if (v == -1) {
        reportError(position(), "Bad DCT header");
        return false;
      }
      // Values arrive in zig-zag order and are stored by natural position, matching the layout of
      // the coefficients they scale.
      quant[n][zz[i]] = static_cast<unsigned short>(v);
    }
    // One index byte plus 64 one-byte or two-byte values.
    length -= prec ? 129 : 65;
  }
  return true;
}

bool DCTStream::parseRestartInterval() {
  int length = readWord();
  if (length != 4) {
    reportError(position(), "Bad DCT restart interval");
    return false;
  }
  int interval = readWord();
  if (interval == -1) {
    reportError(position(), "Bad DCT header");
    return false;
  }
  restartInterval = interval;
  return true;
}

bool DCTStream::parseApp0() {
  int length = readWord();
  if (length < 2) {
    reportError(position(), "Bad DCT APP0 marker");
    return false;
  }
  length -= 2;
  // Only segments with at least five payload bytes are checked for the JFIF signature; the rest of
  // the payload is skipped.
  if (length >= 5) {
    char buf[5];
    for (int i = 0; i < 5; ++i) {
      int c = readByte();
      if (c == -1) {
        reportError(position(), "Bad DCT APP0 marker");
        return false;
      }
      buf[i] = static_cast<char>(c);
    }
    length -= 5;
    if (std::memcmp(buf, "JFIF\0", 5) == 0) jfifSeen = true;
  }
  for (int i = 0; i < length; ++i) {
    if (readByte() == -1) {
      reportError(position(), "Bad DCT APP0 marker");
      return false;
    }
  }
  return true;
}

bool DCTStream::parseApp14() {
  int length = readWord();
  if (length < 14) {
    reportError(position(), "Bad DCT Adobe APP14 marker");
    return false;
  }
  unsigned char buf[12];
  for (int i = 0; i < 12; ++i) {
    int c = readByte();
    if (c == -1) {
      reportError(position(), "Bad DCT Adobe APP14 marker");
      return false;
    }
    buf[i] = static_cast<unsigned char>(c);
  }
  if (std::memcmp(buf, "Adobe", 5) != 0) {
    reportError(position(), "Bad DCT Adobe APP14 marker");
    return false;
  }
  // The last of the twelve bytes read sets colourTransform directly. Any non-zero value later
  // turns conversion on.
  colourTransform = static_cast<signed char>(buf[11]);
  adobeSeen = true;
  // Fourteen bytes are consumed so far: the length word plus the twelve read above.
  for (int i = 14; i < length; ++i) {
    if (readByte() == -1) {
      reportError(position(), "Bad DCT Adobe APP14 marker");
      return false;
    }
  }
  return true;
}

void DCTStream::checkEndMarker() {
  if (nextMarker() != 0xd9) reportError(position(), "Bad DCT trailer");
}

// ---------------------------------------------------------------------------
// Decoding modes

bool DCTStream::setUpFrameMode() {
  // One coefficient plane per component at the component's own resolution
  // (the buffer size divided by its replication factors).
  int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
  long long total = 0;
  long long sizes[4];
  for (int c = 0; c < numComps; ++c) {
    // Example: with hMax 2, a component with factor 1 in a 112-wide buffer gets a 56-wide plane.
    planeWidth[c] = bufWidth / (hMax / comps[c].h);
    sizes[c] = static_cast<long long>(planeWidth[c]) * (bufHeight / (vMax / comps[c].v));
    total += sizes[c] * 2;
    // When arraySizeFits says a plane does not fit, total is forced past frameLimit so the image
    // is rejected below.
    if (!arraySizeFits(sizes[c], 2)) total = frameLimit + 1;
  }
  if (total > frameLimit) {
    reportError(position(), "DCT image too large (%d x %d)", width, height);
    return false;
  }
  const int* zz = zigzag();
  for (int c = 0; c < numComps; ++c) {
    // These are the plane offsets of each zig-zag position within a block, so progressive decoding
    // can index coefficients in plane coordinates.
    for (int k = 0; k < 64; ++k) zigzagOffsets[c][k] = (zz[k] >> 3) * planeWidth[c] + (zz[k] & 7);
    framePlanes[c] = static_cast<int16_t*>(allocArray(static_cast<int>(sizes[c]), 2));
    std::memset(framePlanes[c], 0, static_cast<size_t>(sizes[c]) * 2);
  }
  // Each pass decodes one scan into the planes, then reads headers up to the next scan. An error
  // or the end-of-image marker ends the loop, and the coefficients decoded so far are kept.
  for (;;) {
    // Restart markers count from 0xd0 again in each scan.
    nextRestartMarker = 0xd0;
    restartDecoding();
    decodeScanToFrame();
    if (++scansDecoded >= kDctMaxScans) {
      reportError(position(), "DCT image has too many scans");
      break;
    }
    if (!parseHeaders()) break;
  }
  // The frame is finished one MCU row at a time as it is read.
  for (int c = 0; c < numComps; ++c) {
    // Each row plane holds one MCU row at full buffer width.
    rowPlanes[c] = static_cast<unsigned char*>(allocArray(mcuHeight, bufWidth));
  }
  outBuf = static_cast<unsigned char*>(allocArray(mcuHeight, width * numComps));
  outPtr = outEnd = outBuf;
  outY = 0;
  return true;
}

bool DCTStream::setUpRowMode() {
  for (int c = 0; c < numComps; ++c) {
    rowPlanes[c] = static_cast<unsigned char*>(allocArray(mcuHeight, bufWidth));
  }
  outBuf = static_cast<unsigned char*>(allocArray(mcuHeight, width * numComps));
  outPtr = outEnd = outBuf;
  outY = 0;
  nextRestartMarker = 0xd0;
  restartDecoding();
  return true;
}

// A restart or a new scan clears DC predictions, the end-of-band run and buffered bits. Clearing
// atMarker lets fillBits read past the marker again.
void DCTStream::restartDecoding() {
  restartCounter = restartInterval;
  for (int c = 0; c < numComps; ++c) comps[c].prevDC = 0;
  bitBuf = 0;
  bitCount = 0;
  atMarker = false;
  eobRun = 0;
}

// Called before each MCU, or before each block of a one-component scan. Once restartCounter
// reaches zero, the next marker must be the expected restart code, which cycles from 0xd0 to 0xd7.
bool DCTStream::nextRestart() {
  if (restartInterval > 0 && restartCounter == 0) {
    if (nextMarker() != nextRestartMarker) {
      reportError(position(), "Bad DCT data: incorrect restart marker");
      return false;
    }
    nextRestartMarker = nextRestartMarker == 0xd7 ? 0xd0 : nextRestartMarker + 1;
    restartDecoding();
  }
  return true;
}

void DCTStream::decodeScanToFrame() {
  int coefs[64] = {0};
  int positions[64];
  // Baseline blocks go through the sparse coefs buffer and are copied into the plane. Only the
  // touched positions are reset, which keeps coefs all zero as decodeBlock requires.
  auto decodeInto = [&](int c, int16_t* base) -> bool {
    if (progressive) return decodeProgressiveBlock(c, base);
    int n = decodeBlock(c, coefs, positions);
    if (n < 0) return false;
    base[0] = static_cast<int16_t>(coefs[0]);
    coefs[0] = 0;
    for (int i = 0; i < n; ++i) {
      int p = positions[i];
      base[(p >> 3) * planeWidth[c] + (p & 7)] = static_cast<int16_t>(coefs[p]);
      coefs[p] = 0;
    }
    return true;
  };
  int included = 0, only = 0;
  for (int c = 0; c < numComps; ++c) {
    if (scan.included[c]) {
      ++included;
      only = c;
    }
  }
  if (included == 1) {
    // A scan of one component codes the blocks that cover that component's
    // own samples, not whole MCUs.
    const Component& comp = comps[only];
    int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
    // Example: width 100, hMax 2 and h 1 give compWidth 50, so 7 blocks across, not the 8 that the
    // 56-wide plane holds.
    int compWidth = (width * comp.h + hMax - 1) / hMax;
    int compHeight = (height * comp.v + vMax - 1) / vMax;
    int blocksX = (compWidth + 7) / 8, blocksY = (compHeight + 7) / 8;
    for (int by = 0; by < blocksY; ++by) {
      for (int bx = 0; bx < blocksX; ++bx) {
        // A failure ends the scan without a result; blocks not reached keep their earlier values.
        if (!nextRestart()) return;
        int16_t* base = framePlanes[only] + static_cast<long long>(by) * 8 * planeWidth[only] + bx * 8;
        if (!decodeInto(only, base)) return;
        --restartCounter;
      }
    }
    return;
  }
  // Interleaved scans walk whole MCUs, each holding h x v blocks of every included component.
  int mcusX = bufWidth / mcuWidth, mcusY = bufHeight / mcuHeight;
  for (int my = 0; my < mcusY; ++my) {
    for (int mx = 0; mx < mcusX; ++mx) {
      if (!nextRestart()) return;
      for (int c = 0; c < numComps; ++c) {
        if (!scan.included[c]) continue;
        const Component& comp = comps[c];
        for (int y = 0; y < comp.v; ++y) {
          for (int x = 0; x < comp.h; ++x) {
            int16_t* base = framePlanes[c] + static_cast<long long>(my * comp.v + y) * 8 * planeWidth[c] +
                            (mx * comp.h + x) * 8;
            if (!decodeInto(c, base)) return;
          }
        }
      }
      --restartCounter;
    }
  }
}

void DCTStream::putBlock(const int* coefs, int rowMask, int hs, int vs, unsigned char* dst) {
  // coefs are dequantized; rows outside rowMask are zero. The samples go to
  // dst, each replicated into an hs x vs block.
  unsigned char out[64];
  // A block is flat when only row 0 may be non-zero and its AC terms are zero; the whole block is
  // then one value.
  bool flat = rowMask <= 1;
  for (int j = 1; j < 8 && flat; ++j) flat = coefs[j] == 0;
  if (flat) {
    int v = dcOnlySample(coefs[0]);
    for (int i = 0; i < 8 * vs; ++i) std::memset(dst + i * bufWidth, v, static_cast<size_t>(8 * hs));
    return;
  }
  idctBlock(coefs, out, rowMask | 1);
  for (int i = 0; i < 8; ++i) {
    // Rows are vs apart in dst, so the vertical copies below fill the gaps.
    unsigned char* row = dst + i * vs * bufWidth;
    const unsigned char* src = out + i * 8;
    if (hs == 1) {
      std::memcpy(row, src, 8);
    } else if (hs == 2) {
      for (int j = 0; j < 8; ++j) row[2 * j] = row[2 * j + 1] = src[j];
    } else {
      for (int j = 0; j < 8; ++j) {
        for (int dx = 0; dx < hs; ++dx) row[j * hs + dx] = src[j];
      }
    }
    for (int dy = 1; dy < vs; ++dy) std::memcpy(row + dy * bufWidth, row, static_cast<size_t>(8 * hs));
  }
}

void DCTStream::finishMcuRow(int my) {
  // The inverse transform of one MCU row of the frame's coefficients, with
  // the quantization tables as they stand after the last scan.
  int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
  int coefs[64];
  for (int c = 0; c < numComps; ++c) {
    const Component& comp = comps[c];
    const unsigned short* q = quant[comp.quantTable];
    int hs = hMax / comp.h, vs = vMax / comp.v;
    int blocksX = bufWidth / (8 * hs);
    for (int y = 0; y < comp.v; ++y) {
      int by = my * comp.v + y;
      for (int bx = 0; bx < blocksX; ++bx) {
        const int16_t* base = framePlanes[c] + static_cast<long long>(by) * 8 * planeWidth[c] + bx * 8;
        int rowMask = 0;
        for (int i = 0; i < 8; ++i) {
          const int16_t* src = base + i * planeWidth[c];
          int any = 0;
          for (int j = 0; j < 8; ++j) {
            // Zero coefficients skip dequantization; any records which rows hold data.
            coefs[i * 8 + j] = src[j] ? dequantize(src[j], q[i * 8 + j]) : 0;
            any |= src[j];
          }
          if (any) rowMask |= 1 << i;
        }
        putBlock(coefs, rowMask, hs, vs, rowPlanes[c] + y * 8 * vs * bufWidth + bx * 8 * hs);
      }
    }
  }
}

bool DCTStream::decodeMcuRow() {
  long long rowBytes = static_cast<long long>(width) * numComps * mcuHeight;
  // The budget is charged for a full MCU row before decoding, even when the last row is cut to the
  // image height.
  if (delivered + rowBytes > budget) {
    reportError(position(), "DCT stream exceeds the decoded-bytes limit (%lld)", budget);
    return false;
  }
  delivered += rowBytes;
  int hMax = mcuWidth / 8, vMax = mcuHeight / 8;
  int mcusX = bufWidth / mcuWidth;
  int coefs[64] = {0};
  int positions[64];
  for (int mx = 0; mx < mcusX; ++mx) {
    if (!nextRestart()) return false;
    for (int c = 0; c < numComps; ++c) {
      const Component& comp = comps[c];
      const unsigned short* q = quant[comp.quantTable];
      int hs = hMax / comp.h, vs = vMax / comp.v;
      for (int y = 0; y < comp.v; ++y) {
        for (int x = 0; x < comp.h; ++x) {
          int n = decodeBlock(c, coefs, positions);
          if (n < 0) return false;
          // Row 0 is always marked because the DC term sits in it.
          int rowMask = 1;
          coefs[0] = dequantize(coefs[0], q[0]);
          for (int i = 0; i < n; ++i) {
            int pos = positions[i];
            coefs[pos] = dequantize(coefs[pos], q[pos]);
            rowMask |= 1 << (pos >> 3);
          }
          putBlock(coefs, rowMask, hs, vs, rowPlanes[c] + y * 8 * vs * bufWidth + (mx * comp.h + x) * 8 * hs);
          // Only the positions just set are cleared, so coefs is all zero again for the next
          // decodeBlock call.
          coefs[0] = 0;
          for (int i = 0; i < n; ++i) coefs[positions[i]] = 0;
        }
      }
    }
    --restartCounter;
  }
  return true;
}

namespace {

// Interleaves `rows` rows of the component planes into out, one byte per
// component, converting YCbCr to RGB (three components) or YCCK to CMYK
// (four) when `transform` is set.
template <typename T>
void emitRows(T* const* planes, long long stride, int comps, bool transform, int width, int rows,
              unsigned char* out) {
  for (int y = 0; y < rows; ++y) {
    const T* p0 = planes[0] + y * stride;
    if (comps == 1) {
      for (int x = 0; x < width; ++x) *out++ = static_cast<unsigned char>(p0[x]);
      continue;
    }
    const T* p1 = planes[1] + y * stride;
    const T* p2 = comps > 2 ? planes[2] + y * stride : nullptr;
    const T* p3 = comps > 3 ? planes[3] + y * stride : nullptr;
    // With the transform off, or with two components, samples are copied through unchanged.
    if (!transform || comps == 2) {
      for (int x = 0; x < width; ++x) {
        *out++ = static_cast<unsigned char>(p0[x]);
        *out++ = static_cast<unsigned char>(p1[x]);
        if (p2) *out++ = static_cast<unsigned char>(p2[x]);
        if (p3) *out++ = static_cast<unsigned char>(p3[x]);
      }
      continue;
    }
    const ColourTables& t = colourTables();
    const unsigned char* clamp = t.clamp + 384;
    for (int x = 0; x < width; ++x) {
      int Y = p0[x] & 0xff;
      int cb = p1[x] & 0xff;
      int cr = p2[x] & 0xff;
      int r = clamp[Y + t.crR[cr]];
      int g = clamp[Y + ((t.cbG[cb] + t.crG[cr]) >> 16)];
      int b = clamp[Y + t.cbB[cb]];
      // Four components are inverted after conversion and K passes through. Mid-grey Y = Cb = Cr =
      // 128 gives RGB 128, 128, 128, hence CMY 127, 127, 127.
      if (p3) {
        out[0] = static_cast<unsigned char>(255 - r);
        out[1] = static_cast<unsigned char>(255 - g);
        out[2] = static_cast<unsigned char>(255 - b);
        out[3] = static_cast<unsigned char>(p3[x]);
        out += 4;
      } else {
        out[0] = static_cast<unsigned char>(r);
        out[1] = static_cast<unsigned char>(g);
        out[2] = static_cast<unsigned char>(b);
        out += 3;
      }
    }
  }
}

}  // namespace

bool DCTStream::fillOutput() {
  if (done) return false;
  if (outY >= height) {
    done = true;
    return false;
  }
  if (frameMode) {
    // In frame mode every scan was read in reset, so only the next MCU row is transformed here.
    finishMcuRow(outY / mcuHeight);
  } else if (!decodeMcuRow()) {
    // The rows of a damaged MCU row are not delivered.
    done = true;
    return false;
  }
  // The last MCU row may be cut: a height of 50 with 16-row MCUs emits 16, 16, 16 and then 2 rows.
  int rows = height - outY < mcuHeight ? height - outY : mcuHeight;
  bool transform = colourTransform != 0 && (numComps == 3 || numComps == 4);
  emitRows(rowPlanes, bufWidth, numComps, transform, width, rows, outBuf);
  // After the last row of a row-decoded image the data should end.
  if (!frameMode && outY + rows >= height) checkEndMarker();
  outY += rows;
  outPtr = outBuf;
  outEnd = outBuf + static_cast<long long>(rows) * width * numComps;
  return true;
}

// ---------------------------------------------------------------------------
// Blocks

int DCTStream::decodeBlock(int c, int* coefs, int* positions) {
  // coefs is all zero on entry; the AC positions set are listed in
  // positions and their count given (-1 on failure).
  const int* zz = zigzag();
  // DC size categories above 11 are rejected below.
  int s = decodeHuffman(dcTables[scan.dcTable[c]]);
  if (s < 0) return -1;
  if (s > 11) {
    // No DC difference of 8-bit samples needs more than 11 bits.
    reportError(position(), "Bad Huffman code in DCT stream");
    return -1;
  }
  int diff = 0;
  if (s && !readMagnitude(s, &diff)) return -1;
  // DC is coded as a difference from the component's previous block. sat16 keeps the running value
  // within 16 bits.
  comps[c].prevDC = sat16(static_cast<long long>(comps[c].prevDC) + diff);
  coefs[0] = comps[c].prevDC;
  int n = 0;
  const HuffmanTable& ac = acTables[scan.acTable[c]];
  for (int k = 1; k < 64;) {
    int sym = decodeHuffman(ac);
    if (sym < 0) {
      // On failure the touched entries are zeroed so coefs is all zero again.
      for (int i = 0; i < n; ++i) coefs[positions[i]] = 0;
      coefs[0] = 0;
      return -1;
    }
    // Symbol 0x00 ends the block, leaving the rest zero; 0xf0 skips sixteen zeros.
    if (sym == 0x00) break;
    if (sym == 0xf0) {
      k += 16;
      continue;
    }
    int v = 0;
    int size = sym & 0x0f;
    if (size && !readMagnitude(size, &v)) {
      for (int i = 0; i < n; ++i) coefs[positions[i]] = 0;
      coefs[0] = 0;
      return -1;
    }
    // The high nibble is the zero run before this coefficient. Symbol 0x32 at k = 1 places a 2-bit
    // value at k = 4.
    k += sym >> 4;
    // A run past 63, or a zero value, stores nothing, so positions lists only non-zero entries.
    if (k < 64 && v != 0) {
      coefs[zz[k]] = v;
      positions[n++] = zz[k];
    }
    ++k;
  }
  return n;
}

// Follows the DC-only row and column shortcuts of idctBlock, so the flat path in putBlock matches.
// For dc 64: t = 362, then (5793 * 362 + 8192) >> 14 = 128, and the sample is 128 + (136 >> 4) =
// 136.
int DCTStream::dcOnlySample(int dc) {
  // The inverse transform of a block whose AC coefficients are all 0; dc
  // comes dequantized.
  int t = (kSqrt2 * dc + 512) >> 10;
  return clamp255(128 + ((((kSqrt2 * t + 8192) >> 14) + 8) >> 4));
}

bool DCTStream::refine(int16_t* coef) {
  int bit;
  if (!readBits(1, &bit)) return false;
  if (bit) {
    // The correction bit is the next bit of the magnitude: it moves the
    // coefficient away from zero.
    int p1 = 1 << scan.al;
    int v = *coef;
    int m = v < 0 ? -v : v;
    // Only coefficients whose bit al is still clear change: with al = 1, 4 becomes 6 and -4
    // becomes -6.
    if ((m & p1) == 0) *coef = static_cast<int16_t>(sat16(v + (v < 0 ? -p1 : p1)));
  }
  return true;
}

bool DCTStream::decodeProgressiveBlock(int c, int16_t* base) {
  const int* offsets = zigzagOffsets[c];
  auto at = [&](int k) -> int16_t& { return base[offsets[k]]; };
  int first = scan.firstCoeff, last = scan.lastCoeff, al = scan.al;
  int k = first;
  if (first == 0) {
    if (scan.ah == 0) {
      int s = decodeHuffman(dcTables[scan.dcTable[c]]);
      if (s < 0) return false;
      if (s > 11) {
        reportError(position(), "Bad Huffman code in DCT stream");
        return false;
      }
      int diff = 0;
      if (s && !readMagnitude(s, &diff)) return false;
      comps[c].prevDC = sat16(static_cast<long long>(comps[c].prevDC) + diff);
      // The first DC scan adds the prediction scaled by 2^al to the stored value.
      base[0] = static_cast<int16_t>(sat16(base[0] + static_cast<long long>(comps[c].prevDC) * (1 << al)));
    } else {
      // A DC refinement scan adds one bit at position al.
      int bit;
      if (!readBits(1, &bit)) return false;
      base[0] = static_cast<int16_t>(sat16(base[0] + (static_cast<long long>(bit) << al)));
    }
    if (last == 0) return true;
    k = 1;
  }
  // Inside an end-of-band run the block gets no new coefficients, only correction bits for the
  // non-zero ones.
  if (eobRun > 0) {
    for (; k <= last; ++k) {
      if (at(k) && !refine(&at(k))) return false;
    }
    --eobRun;
    return true;
  }
  const HuffmanTable& ac = acTables[scan.acTable[c]];
  while (k <= last) {
    int sym = decodeHuffman(ac);
    if (sym < 0) return false;
    int r = sym >> 4, s = sym & 0x0f;
    if (s == 0 && r < 15) {
      // End of band, for this block and the next 2^r + extra - 1 blocks.
      int extra = 0;
      if (r && !readBits(r, &extra)) return false;
      // Example: r = 2 with extra bits 01 gives a run of 5, covering this block and the next four.
      eobRun = (1 << r) + extra;
      for (; k <= last; ++k) {
        if (at(k) && !refine(&at(k))) return false;
      }
      --eobRun;
      return true;
    }
    int v = 0;
    if (s && !readMagnitude(s, &v)) return false;
    // Move over r zero coefficients (16 for 0xf0), correcting the non-zero
    // ones on the way, and store the value at the next zero coefficient.
    int zeros = s == 0 ? 16 : r;
    while (k <= last) {
      int16_t& cf = at(k);
      if (cf) {
        if (!refine(&cf)) return false;
      } else if (zeros == 0) {
        cf = static_cast<int16_t>(sat16(static_cast<long long>(v) * (1 << al)));
        ++k;
        break;
      } else if (--zeros == 0 && s == 0) {
        ++k;
        break;
      }
      ++k;
    }
  }
  return true;
}

namespace {

// One 8-point inverse DCT after Loeffler, Ligtenberg and Moschytz. In the
// row pass (kRow) the first-stage products are rounded to 8 fraction bits,
// inputs 3 and 5 scaled by 16, so that the results carry 4 extra fraction
// bits; in the column pass every product is rounded to 12 bits. Inline, so
// that calls with constant zero inputs lose their multiplications.
template <bool kRow>
inline void idct8(int x0, int x1, int x2, int x3, int x4, int x5, int x6, int x7, int* r, int stride) {
  // The row pass shifts its first products by 8 and the column pass by 12. The final rotations
  // below always shift by 12.
  const int firstShift = kRow ? 8 : 12;
  const int firstRound = 1 << (firstShift - 1);
  int v0 = (kSqrt2 * x0 + firstRound) >> firstShift;
  int v1 = (kSqrt2 * x4 + firstRound) >> firstShift;
  int v2 = x2, v3 = x6;
  int v4 = (kSqrt1d2 * (x1 - x7) + firstRound) >> firstShift;
  int v7 = (kSqrt1d2 * (x1 + x7) + firstRound) >> firstShift;
  // Inputs 3 and 5 are not multiplied in the first stage. In the row pass, scaling them by 16
  // gives them the same 4 fraction bits as the rounded products.
  int v5 = kRow ? x3 * 16 : x3, v6 = kRow ? x5 * 16 : x5;
  int u;
  // Each butterfly halves with rounding, which keeps the values from growing stage by stage.
  u = (v0 - v1 + 1) >> 1;
  v0 = (v0 + v1 + 1) >> 1;
  v1 = u;
  u = (v2 * kSin6 + v3 * kCos6 + firstRound) >> firstShift;
  v2 = (v2 * kCos6 - v3 * kSin6 + firstRound) >> firstShift;
  v3 = u;
  u = (v4 - v6 + 1) >> 1;
  v4 = (v4 + v6 + 1) >> 1;
  v6 = u;
  u = (v7 + v5 + 1) >> 1;
  v5 = (v7 - v5 + 1) >> 1;
  v7 = u;
  u = (v0 - v3 + 1) >> 1;
  v0 = (v0 + v3 + 1) >> 1;
  v3 = u;
  u = (v1 - v2 + 1) >> 1;
  v1 = (v1 + v2 + 1) >> 1;
  v2 = u;
  u = (v4 * kSin3 + v7 * kCos3 + 2048) >> 12;
  v4 = (v4 * kCos3 - v7 * kSin3 + 2048) >> 12;
  v7 = u;
  u = (v5 * kSin1 + v6 * kCos1 + 2048) >> 12;
  v5 = (v5 * kCos1 - v6 * kSin1 + 2048) >> 12;
  v6 = u;
  r[0 * stride] = v0 + v7;
  r[7 * stride] = v0 - v7;
  r[1 * stride] = v1 + v6;
  r[6 * stride] = v1 - v6;
  r[2 * stride] = v2 + v5;
  r[5 * stride] = v2 - v5;
  r[3 * stride] = v3 + v4;
  r[4 * stride] = v3 - v4;
}

}  // namespace

void DCTStream::idctBlock(const int* in, unsigned char* out, int rowMask) {
  // The coefficients come dequantized. Rows first, results with 4 extra
  // fraction bits; then columns. Rows outside rowMask are all zero. A row
  // or column whose AC inputs are all 0 gives its DC term everywhere.
  int tmp[64];
  for (int i = 0; i < 8; ++i) {
    int* t = tmp + i * 8;
    // Rows outside rowMask are known to be zero and are not read.
    if (!(rowMask & (1 << i))) {
      for (int j = 0; j < 8; ++j) t[j] = 0;
      continue;
    }
    const int* p = in + i * 8;
    // Rows with a zero upper half use the four-input form, which lets the inlined idct8 drop the
    // multiplications by zero inputs.
    if (!(p[4] | p[5] | p[6] | p[7])) {
      if (!(p[1] | p[2] | p[3])) {
        // DC-only row: every output is the DC scaled by kSqrt2 / 1024, giving the row pass's 4
        // fraction bits.
        int dc = (kSqrt2 * p[0] + 512) >> 10;
        for (int j = 0; j < 8; ++j) t[j] = dc;
      } else {
        idct8<true>(p[0], p[1], p[2], p[3], 0, 0, 0, 0, t, 1);
      }
    } else {
      idct8<true>(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], t, 1);
    }
  }
  int cols[64];
  // When rows 4 to 7 are all zero, every column's inputs 4 to 7 are zero too.
  bool lowerRowsZero = (rowMask & 0xf0) == 0;
  for (int j = 0; j < 8; ++j) {
    const int* p = tmp + j;
    int* r = cols + j;
    if (!(p[8] | p[16] | p[24] | p[32] | p[40] | p[48] | p[56])) {
      int dc = (kSqrt2 * p[0] + 8192) >> 14;
      for (int i = 0; i < 8; ++i) r[i * 8] = dc;
    } else if (lowerRowsZero) {
      idct8<false>(p[0], p[8], p[16], p[24], 0, 0, 0, 0, r, 8);
    } else {
      idct8<false>(p[0], p[8], p[16], p[24], p[32], p[40], p[48], p[56], r, 8);
    }
  }
  // Drops the 4 fraction bits with rounding, adds the level shift of 128 and clamps.
  for (int i = 0; i < 64; ++i) out[i] = static_cast<unsigned char>(clamp255(128 + ((cols[i] + 8) >> 4)));
}

// ---------------------------------------------------------------------------
// Entropy-coded data

void DCTStream::fillBits() {
  // Tops bitBuf up to more than 56 bits when the data allows. Bits are left-aligned, with the next
  // bit at bit 63.
  while (bitCount <= 56 && !atMarker && !atEnd) {
    int c = readByte();
    if (c == -1) {
      atEnd = true;
      break;
    }
    if (c == 0xff) {
      // 0xff 0x00 is a data byte 0xff; 0xff before anything else starts a
      // marker, which ends the entropy-coded data.
      int c2 = source->peekChar();
      // Fill 0xff bytes before a marker code are dropped.
      while (c2 == 0xff) {
        readByte();
        c2 = source->peekChar();
      }
      if (c2 == -1) {
        atEnd = true;
        break;
      }
      if (c2 != 0x00) {
        // The marker's 0xff is consumed, and its code byte is left for nextMarker through
        // markerPending. Nothing more is read until restartDecoding clears atMarker.
        atMarker = true;
        markerPending = true;
        break;
      }
      readByte();
    }
    bitBuf |= static_cast<uint64_t>(c) << (56 - bitCount);
    bitCount += 8;
  }
}

// Returns false so callers can return its result directly. An error is reported only when a marker
// cut the data short.
bool DCTStream::dataEnded() {
  // Bits were needed past the end of the entropy-coded data.
  if (atMarker) reportError(position(), "Bad DCT data: missing 00 after ff");
  return false;
}

bool DCTStream::readBits(int n, int* value) {
  if (n == 0) {
    *value = 0;
    return true;
  }
  if (bitCount < n) fillBits();
  if (bitCount < n) return dataEnded();
  *value = static_cast<int>(bitBuf >> (64 - n));
  bitBuf <<= n;
  bitCount -= n;
  return true;
}

bool DCTStream::readMagnitude(int n, int* value) {
  int v;
  if (!readBits(n, &v)) return false;
  // Small values are negative: for n = 3, bits 010 (2) give 2 - 7 = -5, while bits 101 (5) stay 5.
  if (v < (1 << (n - 1))) v -= (1 << n) - 1;
  *value = v;
  return true;
}

int DCTStream::decodeHuffman(const HuffmanTable& t) {
  // Sixteen bits are wanted so the longest code can be peeked. Near the end fewer may be present,
  // and the zero bits below them act as padding.
  if (bitCount < 16) fillBits();
  unsigned e = t.lookup[bitBuf >> (64 - kLookupBits)];
  if (e) {
    int len = static_cast<int>(e >> 8);
    // A match that reaches into the padding is not a real code.
    if (len > bitCount) {
      dataEnded();
      return -1;
    }
    bitBuf <<= len;
    bitCount -= len;
    return static_cast<int>(e & 0xff);
  }
  unsigned code16 = static_cast<unsigned>(bitBuf >> 48);
  for (int len = kLookupBits + 1; len <= 16; ++len) {
    unsigned code = code16 >> (16 - len);
    // The codes of length len are firstCode up to firstCode + numCodes - 1.
    if (code >= t.firstCode[len] && code - t.firstCode[len] < t.numCodes[len]) {
      if (len > bitCount) {
        dataEnded();
        return -1;
      }
      bitBuf <<= len;
      bitCount -= len;
      return t.sym[t.firstSym[len] + (code - t.firstCode[len])];
    }
  }
  if (bitCount < 16) {
    // The bits ran out before a code could be told from a bad one.
    dataEnded();
    return -1;
  }
  reportError(position(), "Bad Huffman code in DCT stream");
  return -1;
}

// ---------------------------------------------------------------------------
// Reading

int DCTStream::readAfterFill() { return fillOutput() ? *outPtr++ : -1; }

int DCTStream::peekAfterFill() { return fillOutput() ? *outPtr : -1; }

ByteString* DCTStream::psFilter(int psLevel, const char* indent) {
  // A filter is built only for PostScript level 2 and above, by appending a DCT decode filter to
  // the source's filter chain.
  if (psLevel < 2) return nullptr;
  ByteString* s = source->psFilter(psLevel, indent);
  if (!s) return nullptr;
  s->appendCString(indent)->appendCString("<< >> /DCTDecode filter\n");
  return s;
}

// Output counts as binary whenever the source data is binary.
bool DCTStream::isBinary(bool last) { return source->isBinary(true); }
