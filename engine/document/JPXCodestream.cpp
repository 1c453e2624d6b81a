// JPXStream: the codestream's main header, its tile-part headers and the
// layout of a tile's resolution levels, bands and code blocks.
#include <climits>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/JPXStream.h"
#include "document/Limits.h"
#include "document/Memory.h"

namespace {

// Markers.
const int kSOC = 0x4f;
// Each marker constant is the byte that follows a 0xff in the stream; nextSegment compares it with
// the first byte after a run of 0xff bytes.
const int kSIZ = 0x51;
const int kCOD = 0x52;
const int kCOC = 0x53;
const int kTLM = 0x55;
const int kPLM = 0x57;
const int kPLT = 0x58;
const int kQCD = 0x5c;
const int kQCC = 0x5d;
const int kRGN = 0x5e;
const int kPOC = 0x5f;
const int kPPM = 0x60;
const int kPPT = 0x61;
const int kCRG = 0x63;
const int kCOM = 0x64;
const int kSOT = 0x90;
const int kSOD = 0x93;
const int kEOC = 0xd9;

// Tiles are numbered with 16 bits in the SOT segment.
const long long kMaxTiles = 65535;
// Tile-components that one image may have; each carries its coding
// parameters.
const long long kMaxTilePlanes = 1 << 16;
// Deepest component precision: samples, the output packer and the level
// shift work in 32-bit arithmetic.
const int kMaxPrecision = 24;

// Rounds a/b toward plus infinity for either sign of a, with b positive: ceilDivL(7, 4) = (7 + 3)
// / 4 = 2 and ceilDivL(-7, 4) = -(7 / 4) = -1.
long long ceilDivL(long long a, long long b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
// Rounds a/b toward minus infinity with b positive: floorDivL(7, 4) = 1 and floorDivL(-7, 4) =
// -((7 + 3) / 4) = -2.
long long floorDivL(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Divides by 2 to the k and rounds up, then narrows to int, so k must stay below 63 and the
// quotient must fit an int: ceilShift(5, 1) = 3 and floorShift(5, 1) = 2.
int ceilShift(long long a, int k) { return static_cast<int>(ceilDivL(a, 1LL << k)); }
int floorShift(long long a, int k) { return static_cast<int>(floorDivL(a, 1LL << k)); }

// Tag-tree nodes for a grid of across x down leaves, and the number of
// levels above the leaves.
long long tagTreeSize(int across, int down, int* depth) {
  // Each pass adds one level's node count and halves both sides, rounding up, until a single node
  // is left. For 5 x 3 leaves the levels hold 15, 6, 2 and 1 nodes, so the total is 24 and depth
  // is 3; a 1 x 1 grid gives 1 node and depth 0.
  long long total = 0;
  int d = 0;
  int w = across, h = down;
  for (;;) {
    total += static_cast<long long>(w) * h;
    if (w <= 1 && h <= 1) break;
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++d;
  }
  *depth = d;
  return total;
}

}  // namespace

// Counts memory that the image's structures take against the limit: the
// sample arrays and as much again for everything else.
bool JPXStream::chargeMemory(int pos, long long bytes) {
  // memoryUsed keeps growing over every call until readSIZ resets it. The limit is twice
  // jpxMaxSamples ints: the samples themselves and the same amount again for everything else.
  memoryUsed += bytes;
  if (memoryUsed <= engineLimits.jpxMaxSamples * 2 * static_cast<long long>(sizeof(int))) return true;
  // Only the first overflow is reported; later calls still return false without adding another
  // message.
  if (!reportedTooLarge) {
    reportedTooLarge = true;
    reportError(dataStart + pos, "JPX image is too large");
  }
  return false;
}

// Reports only the first unsupported feature. Callers test reportedUnsupported so that a generic
// error message does not follow this one.
void JPXStream::unsupported(int pos, const char* what) {
  if (reportedUnsupported) return;
  reportedUnsupported = true;
  reportError(dataStart + pos, "JPX stream uses %s, which is not supported", what);
}

// Skips to the next 0xff and past any further 0xff fill bytes. A 0x00 after them is not a marker,
// so the scan goes on. Marker codes in 0x30 to 0x3f, SOC, SOD, EOC and 0x92 have no length field.
// Every other marker has a big-endian length that counts its own two bytes. For FF 52 00 0C,
// segStart is two bytes past the marker and segEnd is 12 bytes past it, which leaves 10 data
// bytes. *pos moves only when the call succeeds.
bool JPXStream::nextSegment(int* pos, int end, int* marker, int* segStart, int* segEnd) {
  int p = *pos;
  for (;;) {
    while (p < end && data[p] != 0xff) ++p;
    while (p < end && data[p] == 0xff) ++p;
    if (p >= end) return false;
    int m = data[p++];
    if (m == 0x00) continue;
    *marker = m;
    if ((m >= 0x30 && m <= 0x3f) || m == kSOC || m == 0x92 || m == kSOD || m == kEOC) {
      *segStart = *segEnd = p;
      *pos = p;
      return true;
    }
    if (end - p < 2) return false;
    int length = static_cast<int>(readBigEndian(p, 2));
    if (length < 2) return false;
    *segStart = p + 2;
    *segEnd = p + length;  // may lie past the end: the reader of the segment finds out
    *pos = p + length;
    return true;
  }
}

// Reads the main header and then every tile-part, which builds the tiles and reads their packets.
// Each tile is decoded only after EOC has been reached, because the tile-parts of one tile may be
// spread over the codestream. SIZ must come before COD, COC, QCD and QCC, because those readers
// walk canvas.tiles, which readSIZ allocates.
bool JPXStream::decodeCodestream(int start, int end) {
  int pos = start;
  int marker, segStart, segEnd;
  // Main header, up to the first SOT.
  for (;;) {
    if (!nextSegment(&pos, end, &marker, &segStart, &segEnd)) {
      reportError(dataStart + pos, "Error in JPX codestream");
      return false;
    }
    if (marker == kSOT) break;
    switch (marker) {
      case kSOC:
        break;
      case kSIZ:
        // The end is clipped to the codestream, and readSIZ checks for itself whether the segment
        // is long enough.
        if (!readSIZ(segStart, segEnd > end ? end : segEnd)) return false;
        break;
      case kCOD:
        // Without haveSIZ, canvas.tiles does not exist yet, so a COD ahead of SIZ is refused.
        if (!haveSIZ || segEnd > end || !readCOD(segStart, segEnd, nullptr)) {
          // When readCOD has already reported an unsupported feature, the generic message is
          // suppressed.
          if (!reportedUnsupported) reportError(dataStart + segStart, "Error in JPX COD marker segment");
          return false;
        }
        break;
      case kCOC:
        // A COC ahead of the main COD is refused with its own message. Without SIZ, the check
        // below refuses it instead.
        if (haveSIZ && !haveCOD) {
          reportError(dataStart + segStart, "JPX COC marker segment before COD segment");
          return false;
        }
        if (!haveSIZ || segEnd > end || !readCOC(segStart, segEnd, nullptr)) {
          if (!reportedUnsupported) reportError(dataStart + segStart, "Error in JPX COC marker segment");
          return false;
        }
        break;
      case kQCD:
        if (!haveSIZ || segEnd > end || !readQCD(segStart, segEnd, nullptr)) {
          reportError(dataStart + segStart, "Error in JPX QCD marker segment");
          return false;
        }
        break;
      case kQCC:
        // The same ordering rule as COC: a QCC may follow the main QCD but not come before it.
        if (haveSIZ && !haveQCD) {
          reportError(dataStart + segStart, "JPX QCC marker segment before QCD segment");
          return false;
        }
        if (!haveSIZ || segEnd > end || !readQCC(segStart, segEnd, nullptr)) {
          reportError(dataStart + segStart, "Error in JPX QCC marker segment");
          return false;
        }
        break;
      // Each of these three features ends decoding at once, with a single unsupported-feature
      // report.
      case kRGN:
        unsupported(segStart, "region of interest (RGN)");
        return false;
      case kPOC:
        unsupported(segStart, "progression order changes (POC)");
        return false;
      case kPPM:
        unsupported(segStart, "packed packet headers (PPM)");
        return false;
      // These segments are skipped unread. They are only checked to end inside the codestream.
      case kTLM:
      case kPLM:
      case kCRG:
      case kCOM:
        if (segEnd > end) {
          if (marker == kTLM) {
            reportError(dataStart + segStart, "Error in JPX TLM marker segment");
          } else if (marker == kPLM) {
            reportError(dataStart + segStart, "Error in JPX PLM marker segment");
          } else if (marker == kCRG) {
            reportError(dataStart + segStart, "Error in JPX CRG marker segment");
          } else {
            reportError(dataStart + segStart, "Error in JPX COM marker segment");
          }
          return false;
        }
        break;
      // An unknown marker is reported but skipped, and reading goes on after its length.
      default:
        reportError(dataStart + segStart, "Unknown marker segment %02x in JPX stream", marker);
        break;
    }
  }
  // All three segments must have appeared in the main header before the first SOT.
  if (!haveSIZ) {
    reportError(dataStart + pos, "Missing SIZ marker segment in JPX stream");
    return false;
  }
  if (!haveCOD) {
    reportError(dataStart + pos, "Missing COD marker segment in JPX stream");
    return false;
  }
  if (!haveQCD) {
    reportError(dataStart + pos, "Missing QCD marker segment in JPX stream");
    return false;
  }

  // Tile-parts, then EOC.
  int sotPos = segStart - 4;
  // sotPos points back at the SOT's 0xff byte, four bytes before its data: two marker bytes and
  // two length bytes. parseTilePartHeader measures the tile-part length from there.
  for (;;) {
    int nextPos;
    // parseTilePartHeader also reads the tile-part's packets. nextPos receives the tile-part's
    // end, where the next marker is looked for.
    if (!parseTilePartHeader(sotPos, end, &nextPos)) return false;
    pos = nextPos;
    if (!nextSegment(&pos, end, &marker, &segStart, &segEnd)) {
      reportError(dataStart + pos, "Error in JPX codestream");
      return false;
    }
    // Another tile-part follows. Anything other than SOT or EOC at this point is an error.
    if (marker == kSOT) {
      sotPos = segStart - 4;
      continue;
    }
    if (marker != kEOC) {
      reportError(dataStart + pos, "Missing EOC marker in JPX codestream");
      return false;
    }
    break;
  }

  // A tile that never received tile-part 0 has no layout, so decoding it would use uninitialised
  // levels.
  int tileCount = canvas.tilesAcross * canvas.tilesDown;
  for (int t = 0; t < tileCount; ++t) {
    if (!canvas.tiles[t].setUp) {
      reportError(dataStart + pos, "Missing tile-part 0 of tile %d in JPX stream", t);
      return false;
    }
  }
  for (int t = 0; t < tileCount; ++t) {
    if (!decodeTile(&canvas.tiles[t])) return false;
  }
  // decoded is set only after every tile has decoded without failure.
  decoded = true;
  return true;
}

bool JPXStream::readSIZ(int pos, int end) {
  // A second SIZ is refused. The 38-byte minimum covers the eight 32-bit fields and the component
  // count at pos + 34. The per-component bytes are checked below.
  if (haveSIZ || end - pos < 38) {
    reportError(dataStart + pos, "Error in JPX SIZ marker segment");
    return false;
  }
  unsigned int fields[8];
  // The eight 32-bit fields start two bytes into the segment and are stored in this order: image
  // size, image offset, tile size and tile offset, each as x then y.
  for (int i = 0; i < 8; ++i) fields[i] = readBigEndian(pos + 2 + 4 * i, 4);
  int count = static_cast<int>(readBigEndian(pos + 34, 2));
  // When an image header has already given the component count, SIZ must agree with it.
  if (haveImageHeader && count != headerComponents) {
    reportError(dataStart + pos, "Different number of components in JPX SIZ marker segment");
    return false;
  }
  bool bad = count < 1 || end - pos < 36 + 3 * count;
  for (int i = 0; i < 8; ++i) {
    // A value above INT_MAX only marks the segment bad. The casts below still run, and the
    // combined test then rejects the segment.
    if (fields[i] > INT_MAX) bad = true;
  }
  JpxCanvas& cv = canvas;
  cv.xSize = static_cast<int>(fields[0]);
  cv.ySize = static_cast<int>(fields[1]);
  cv.xOffset = static_cast<int>(fields[2]);
  cv.yOffset = static_cast<int>(fields[3]);
  cv.tileWidth = static_cast<int>(fields[4]);
  cv.tileHeight = static_cast<int>(fields[5]);
  cv.tileXOffset = static_cast<int>(fields[6]);
  cv.tileYOffset = static_cast<int>(fields[7]);
  // The image area must be non-empty, the tile grid must start at or before the image origin, and
  // the first tile must reach into the image. The canvas is cleared on failure so that no
  // half-filled sizes remain.
  if (bad || cv.xSize <= cv.xOffset || cv.ySize <= cv.yOffset || cv.tileWidth <= 0 || cv.tileHeight <= 0 ||
      cv.tileXOffset > cv.xOffset || cv.tileYOffset > cv.yOffset ||
      static_cast<long long>(cv.tileXOffset) + cv.tileWidth <= cv.xOffset ||
      static_cast<long long>(cv.tileYOffset) + cv.tileHeight <= cv.yOffset) {
    std::memset(&canvas, 0, sizeof(canvas));
    reportError(dataStart + pos, "Error in JPX SIZ marker segment");
    return false;
  }
  // Tiles across is the image extent from the tile origin, divided by the tile width and rounded
  // up. With xSize 1000, tileXOffset 0 and tileWidth 256, this is ceil(1000 / 256) = 4.
  long long across = ceilDivL(static_cast<long long>(cv.xSize) - cv.tileXOffset, cv.tileWidth);
  long long down = ceilDivL(static_cast<long long>(cv.ySize) - cv.tileYOffset, cv.tileHeight);
  // The tile count must fit the 16-bit tile index of SOT, which allows at most 65535 tiles.
  if (across <= 0 || down <= 0 || across * down > kMaxTiles) {
    std::memset(&canvas, 0, sizeof(canvas));
    reportError(dataStart + pos, "Bad tile count in JPX SIZ marker segment");
    return false;
  }
  // Component precisions and separations, and the total of samples.
  long long samples = 0;
  for (int c = 0; c < count; ++c) {
    // Three bytes per component: the top bit of the first marks signed samples and its low 7 bits
    // hold precision minus 1; the next two bytes are the horizontal and vertical separations.
    int ssiz = data[pos + 36 + 3 * c];
    int dx = data[pos + 37 + 3 * c];
    int dy = data[pos + 38 + 3 * c];
    if (dx < 1 || dy < 1) bad = true;
    // The loop stops at the first bad value, so later components are not examined.
    if (bad) break;
    // The component's width on the reduced grid. With xSize 1001, xOffset 0 and dx 2, it is
    // ceil(1001 / 2) - 0 = 501 samples.
    long long w = ceilDivL(cv.xSize, dx) - ceilDivL(cv.xOffset, dx);
    long long h = ceilDivL(cv.ySize, dy) - ceilDivL(cv.yOffset, dy);
    if (w <= 0 || h <= 0) bad = true;
    samples += w * h;
    // A low-bits value of 0x17 gives 24 bits and is accepted; 0x18 gives 25 bits and is rejected
    // as unsupported rather than as an error.
    if ((ssiz & 0x7f) + 1 > kMaxPrecision && !bad) {
      std::memset(&canvas, 0, sizeof(canvas));
      unsupported(pos, "component precisions above 24 bits");
      return false;
    }
  }
  if (bad) {
    std::memset(&canvas, 0, sizeof(canvas));
    reportError(dataStart + pos, "Error in JPX SIZ marker segment");
    return false;
  }
  // memoryUsed restarts here, so every later chargeMemory call counts against this image.
  memoryUsed = 0;
  // Three limits apply: the sample total, tiles times components, and the memory charge. The
  // charge covers the sample arrays, the tile records and one plane record per component per tile.
  if (samples > engineLimits.jpxMaxSamples || across * down * count > kMaxTilePlanes ||
      !chargeMemory(pos, samples * static_cast<long long>(sizeof(int)) +
                             across * down * (sizeof(JpxTileRecord) + count * sizeof(JpxTilePlane)))) {
    std::memset(&canvas, 0, sizeof(canvas));
    if (!reportedTooLarge) reportError(dataStart + pos, "JPX image is too large");
    return false;
  }
  cv.components = count;
  cv.tilesAcross = static_cast<int>(across);
  cv.tilesDown = static_cast<int>(down);
  int tileCount = cv.tilesAcross * cv.tilesDown;
  // The array is zeroed, so every tile starts with setUp false and with zero coding and
  // quantization ranks.
  cv.tiles = static_cast<JpxTileRecord*>(allocArray(tileCount, sizeof(JpxTileRecord)));
  std::memset(cv.tiles, 0, static_cast<size_t>(tileCount) * sizeof(JpxTileRecord));
  for (int t = 0; t < tileCount; ++t) {
    JpxTileRecord* tile = &cv.tiles[t];
    // Each tile gets its own copy of every component's sign, precision and separations, because
    // its coding and quantization can differ from tile to tile.
    tile->planes = static_cast<JpxTilePlane*>(allocArray(count, sizeof(JpxTilePlane)));
    std::memset(tile->planes, 0, static_cast<size_t>(count) * sizeof(JpxTilePlane));
    for (int c = 0; c < count; ++c) {
      JpxTilePlane* plane = &tile->planes[c];
      int ssiz = data[pos + 36 + 3 * c];
      plane->isSigned = (ssiz & 0x80) != 0;
      plane->precision = (ssiz & 0x7f) + 1;
      plane->hSep = data[pos + 37 + 3 * c];
      plane->vSep = data[pos + 38 + 3 * c];
    }
  }
  haveSIZ = true;
  return true;
}

// Reads the coding-style fields shared by COD and COC, from the
// decomposition count on, into params; false on a bad value.
namespace {

// Holds the fields that readCodingParams reads. The block exponents already include the +2, and
// precinctExps keeps one byte per resolution level.
struct CodingParams {
  int decompositions;
  int blockWidthExp, blockHeightExp;
  int blockStyle;
  int wavelet;
  unsigned char precinctExps[kJpxMaxDecompositions + 1];
};

}  // namespace

// p points at the decomposition count, and avail is the number of bytes left. *unsupportedWhat is
// set only for an unsupported wavelet or block style. Every other failure leaves it untouched, so
// the caller reports a plain error in those cases. The block size is limited to 1024 on either
// side and to 4096 samples in all; for example, 64 x 64 gives exponents 6 + 6 = 12.
static bool readCodingParams(const unsigned char* p, int avail, bool precincts, CodingParams* out,
                             const char** unsupportedWhat) {
  if (avail < 5) return false;
  out->decompositions = p[0];
  out->blockWidthExp = p[1] + 2;
  out->blockHeightExp = p[2] + 2;
  out->blockStyle = p[3];
  out->wavelet = p[4];
  if (out->decompositions > kJpxMaxDecompositions || out->blockWidthExp > 10 || out->blockHeightExp > 10 ||
      out->blockWidthExp + out->blockHeightExp > 12) {
    return false;
  }
  if (out->wavelet > 1) {
    *unsupportedWhat = "wavelet kernels other than 5-3 and 9-7";
    return false;
  }
  // Predictable termination only changes how the coder ends its data.
  if (out->blockStyle & ~0x10) {
    *unsupportedWhat = "code-block style options";
    return false;
  }
  for (int r = 0; r <= out->decompositions; ++r) {
    // Each precinct byte holds the width exponent in its low nibble and the height exponent in its
    // high nibble. A zero nibble is refused for every level except the lowest.
    if (precincts) {
      if (avail < 6 + r) return false;
      int v = p[5 + r];
      if (r > 0 && ((v & 0x0f) == 0 || (v >> 4) == 0)) return false;
      out->precinctExps[r] = static_cast<unsigned char>(v);
    } else {
      // 0xff stands for exponent 15 in both nibbles, which is the size setUpPlane assumes when the
      // style carries no precinct bit.
      out->precinctExps[r] = 0xff;
    }
  }
  return true;
}

static void applyCodingParams(JpxTilePlane* plane, const CodingParams& params, int style, int rank) {
  // A segment of lower rank never overrides one of higher rank. An equal rank overrides, so the
  // later segment of the same kind wins.
  if (rank < plane->codRank) return;
  plane->codRank = rank;
  plane->codingStyle = style & 1;
  plane->decompositions = params.decompositions;
  plane->blockWidthExp = params.blockWidthExp;
  plane->blockHeightExp = params.blockHeightExp;
  plane->blockStyle = params.blockStyle;
  plane->wavelet = params.wavelet;
  std::memcpy(plane->precinctExps, params.precinctExps, sizeof(plane->precinctExps));
}

// Reads the style, the progression (0 to 4), the 16-bit layer count (at least 1) and the
// transform, then the coding parameters from byte 5 on. With onlyTile null, every tile gets
// main-header rank; otherwise only onlyTile is changed, with tile rank.
bool JPXStream::readCOD(int pos, int end, JpxTileRecord* onlyTile) {
  int avail = end - pos;
  if (avail < 5) return false;
  int style = data[pos];
  int progression = data[pos + 1];
  int layers = static_cast<int>(readBigEndian(pos + 2, 2));
  int transform = data[pos + 4];
  if (progression > 4 || layers < 1) return false;
  if (transform > 1) {
    unsupported(pos, "multiple component transforms other than RCT and ICT");
    return false;
  }
  CodingParams params;
  const char* what = nullptr;
  if (!readCodingParams(data + pos + 5, avail - 5, (style & 1) != 0, &params, &what)) {
    if (what) unsupported(pos, what);
    return false;
  }
  int tileCount = canvas.tilesAcross * canvas.tilesDown;
  for (int t = 0; t < tileCount; ++t) {
    JpxTileRecord* tile = &canvas.tiles[t];
    if (onlyTile && tile != onlyTile) continue;
    // These tile-wide fields are written without a rank check. A tile-part COD still wins because
    // every main-header segment is read before the first tile-part.
    tile->progression = progression;
    tile->layers = layers;
    tile->transform = transform;
    tile->codingStyle = style;
    for (int c = 0; c < canvas.components; ++c) {
      applyCodingParams(&tile->planes[c], params, style, onlyTile ? jpxRankTile : jpxRankMain);
    }
  }
  // Only a main-header COD satisfies the required-COD check in decodeCodestream.
  if (!onlyTile) haveCOD = true;
  return true;
}

bool JPXStream::readCOC(int pos, int end, JpxTileRecord* onlyTile) {
  // The component index takes two bytes once there are more than 256 components.
  int indexBytes = canvas.components > 256 ? 2 : 1;
  int avail = end - pos;
  if (avail < indexBytes + 1) return false;
  int comp = static_cast<int>(readBigEndian(pos, indexBytes));
  // An index past the last component is refused, which keeps the access to tile->planes[comp]
  // within bounds.
  if (comp >= canvas.components) return false;
  int style = data[pos + indexBytes];
  CodingParams params;
  const char* what = nullptr;
  if (!readCodingParams(data + pos + indexBytes + 1, avail - indexBytes - 1, (style & 1) != 0, &params, &what)) {
    if (what) unsupported(pos, what);
    return false;
  }
  int tileCount = canvas.tilesAcross * canvas.tilesDown;
  for (int t = 0; t < tileCount; ++t) {
    JpxTileRecord* tile = &canvas.tiles[t];
    if (onlyTile && tile != onlyTile) continue;
    applyCodingParams(&tile->planes[comp], params, style, onlyTile ? jpxRankTileComponent : jpxRankMainComponent);
  }
  return true;
}

// The quantization style byte and step values of a QCD or QCC segment
// (segLength: the segment's data bytes after the component number).
bool JPXStream::readQuantization(int pos, int end, int overhead, int rank, JpxTilePlane* plane, int segLength) {
  // A segment outranked by an earlier one is skipped with success, not failure. The low five bits
  // of the style byte choose the layout: 0 is one byte per step, 1 is a single two-byte value, and
  // 2 is two bytes per step. For example, style 2 with segLength 21 gives (21 - 1) / 2 = 10 steps.
  if (rank < plane->qcdRank) return true;
  int style = data[pos];
  int count;
  switch (style & 0x1f) {
    case 0:
      count = segLength - 1;
      break;
    case 1:
      count = 1;
      break;
    case 2:
      count = (segLength - 1) / 2;
      break;
    default:
      return false;
  }
  int width = (style & 0x1f) == 0 ? 1 : 2;
  // The step values must lie within the segment, counting the style byte.
  if (count < 1 || 1 + count * width > end - pos) return false;
  plane->qcdRank = rank;
  plane->quantStyle = style;
  // Steps beyond kJpxMaxSteps are dropped. setUpPlane later checks that enough steps remain for
  // the bands.
  plane->stepCount = count < kJpxMaxSteps ? count : kJpxMaxSteps;
  for (int i = 0; i < plane->stepCount; ++i) {
    // The top three bits of the style byte stay in quantStyle and are used as guard bits by
    // setUpPlane.
    plane->steps[i] = static_cast<unsigned short>(readBigEndian(pos + 1 + width * i, width));
  }
  return true;
}

bool JPXStream::readQCD(int pos, int end, JpxTileRecord* onlyTile) {
  if (end - pos < 1) return false;
  int tileCount = canvas.tilesAcross * canvas.tilesDown;
  for (int t = 0; t < tileCount; ++t) {
    JpxTileRecord* tile = &canvas.tiles[t];
    if (onlyTile && tile != onlyTile) continue;
    for (int c = 0; c < canvas.components; ++c) {
      // Every component of each selected tile gets the same step values, so a component-specific
      // QCC of higher rank can later replace them.
      if (!readQuantization(pos, end, 0, onlyTile ? jpxRankTile : jpxRankMain, &tile->planes[c], end - pos)) {
        return false;
      }
    }
  }
  if (!onlyTile) haveQCD = true;
  return true;
}

bool JPXStream::readQCC(int pos, int end, JpxTileRecord* onlyTile) {
  int indexBytes = canvas.components > 256 ? 2 : 1;
  if (end - pos < indexBytes + 1) return false;
  int comp = static_cast<int>(readBigEndian(pos, indexBytes));
  if (comp >= canvas.components) return false;
  int tileCount = canvas.tilesAcross * canvas.tilesDown;
  for (int t = 0; t < tileCount; ++t) {
    JpxTileRecord* tile = &canvas.tiles[t];
    if (onlyTile && tile != onlyTile) continue;
    // The quantization data starts after the component index, and its length excludes the index
    // bytes.
    if (!readQuantization(pos + indexBytes, end, indexBytes,
                          onlyTile ? jpxRankTileComponent : jpxRankMainComponent, &tile->planes[comp],
                          end - pos - indexBytes)) {
      return false;
    }
  }
  return true;
}

// One tile-part, from its SOT marker at sotPos: its header, then its
// packets. nextPos receives where the next marker is looked for.
bool JPXStream::parseTilePartHeader(int sotPos, int codestreamEnd, int* nextPos) {
  // The 8 bytes read here are the tile index (2 bytes), the tile-part length Psot (4 bytes), the
  // part index and one more byte.
  int p = sotPos + 4;  // after the marker and the segment length
  if (codestreamEnd - p < 8) {
    reportError(dataStart + p, "Error in JPX SOT marker segment");
    return false;
  }
  int tileIndex = static_cast<int>(readBigEndian(p, 2));
  unsigned int psot = readBigEndian(p + 2, 4);
  int partIndex = data[p + 6];
  if (tileIndex >= canvas.tilesAcross * canvas.tilesDown) {
    reportError(dataStart + p, "Weird tile index in JPX stream");
    return false;
  }
  int partEnd;
  // The last tile-part, marked by a zero length, runs to the codestream end. A trailing EOC is
  // left outside it so that decodeCodestream still finds that marker.
  if (psot == 0) {
    // The last tile-part of the codestream: it runs to the EOC marker.
    partEnd = codestreamEnd;
    if (partEnd - 2 >= p && data[partEnd - 2] == 0xff && data[partEnd - 1] == kEOC) partEnd -= 2;
  } else {
    // 14 bytes is the smallest tile-part: a 12-byte SOT segment followed by a 2-byte SOD.
    if (psot < 14) {
      reportError(dataStart + p, "Error in JPX SOT marker segment");
      return false;
    }
    // Psot counts from the SOT marker's first byte. A length running past the codestream is
    // clipped to the codestream end instead of failing.
    partEnd = static_cast<long long>(psot) > codestreamEnd - sotPos ? codestreamEnd : sotPos + static_cast<int>(psot);
  }
  JpxTileRecord* tile = &canvas.tiles[tileIndex];
  // A tile must be set up by a part with index 0 before any other part is accepted.
  if (!tile->setUp && partIndex != 0) {
    reportError(dataStart + p, "Missing tile-part 0 of tile %d in JPX stream", tileIndex);
    return false;
  }
  // The coding and quantization of a tile are fixed once it is set up.
  bool firstPart = !tile->setUp;

  int pos = p + 8;
  int marker, segStart, segEnd;
  for (;;) {
    if (!nextSegment(&pos, partEnd, &marker, &segStart, &segEnd)) {
      reportError(dataStart + pos, "Error in JPX tile-part codestream");
      return false;
    }
    if (marker == kSOD) break;
    switch (marker) {
      case kCOD:
        if (firstPart && (segEnd > partEnd || !readCOD(segStart, segEnd, tile))) {
          if (!reportedUnsupported) reportError(dataStart + segStart, "Error in JPX COD marker segment");
          return false;
        }
        break;
      case kCOC:
        if (firstPart && (segEnd > partEnd || !readCOC(segStart, segEnd, tile))) {
          if (!reportedUnsupported) reportError(dataStart + segStart, "Error in JPX COC marker segment");
          return false;
        }
        break;
      case kQCD:
        if (firstPart && (segEnd > partEnd || !readQCD(segStart, segEnd, tile))) {
          reportError(dataStart + segStart, "Error in JPX QCD marker segment");
          return false;
        }
        break;
      case kQCC:
        if (firstPart && (segEnd > partEnd || !readQCC(segStart, segEnd, tile))) {
          reportError(dataStart + segStart, "Error in JPX QCC marker segment");
          return false;
        }
        break;
      case kRGN:
        unsupported(segStart, "region of interest (RGN)");
        return false;
      case kPOC:
        unsupported(segStart, "progression order changes (POC)");
        return false;
      case kPPT:
        unsupported(segStart, "packed packet headers (PPT)");
        return false;
      case kPLT:
      case kCOM:
        if (segEnd > partEnd) {
          if (marker == kPLT) {
            reportError(dataStart + segStart, "Error in JPX PLT marker segment");
          } else {
            reportError(dataStart + segStart, "Error in JPX COM marker segment");
          }
          return false;
        }
        break;
      default:
        reportError(dataStart + segStart, "Unknown marker segment %02x in JPX tile-part stream", marker);
        break;
    }
  }
  // setUpTile uses the parameters gathered from the main header and tile-part 0. pos now lies just
  // past SOD, where the packet data begins.
  if (firstPart && !setUpTile(tile, tileIndex, pos)) return false;
  // The packet bytes run from just after SOD to partEnd.
  if (!readPackets(tile, pos, partEnd)) return false;
  *nextPos = partEnd;
  return true;
}

bool JPXStream::setUpTile(JpxTileRecord* tile, int tileIndex, int pos) {
  // The tile index numbers tiles row by row. The tile's rectangle is its grid cell clipped to the
  // image area: with tileXOffset 0, tileWidth 256, column 3 and xSize 1000, x0 is 768 and x1 is
  // min(1024, 1000) = 1000.
  int col = tileIndex % canvas.tilesAcross;
  int row = tileIndex / canvas.tilesAcross;
  long long x0 = static_cast<long long>(canvas.tileXOffset) + static_cast<long long>(col) * canvas.tileWidth;
  long long y0 = static_cast<long long>(canvas.tileYOffset) + static_cast<long long>(row) * canvas.tileHeight;
  long long x1 = x0 + canvas.tileWidth;
  long long y1 = y0 + canvas.tileHeight;
  tile->x0 = static_cast<int>(x0 > canvas.xOffset ? x0 : canvas.xOffset);
  tile->y0 = static_cast<int>(y0 > canvas.yOffset ? y0 : canvas.yOffset);
  tile->x1 = static_cast<int>(x1 < canvas.xSize ? x1 : canvas.xSize);
  tile->y1 = static_cast<int>(y1 < canvas.ySize ? y1 : canvas.ySize);
  // The largest decomposition count of any component sets how many resolution steps the packet
  // order walks.
  tile->maxDecompositions = 0;
  for (int c = 0; c < canvas.components; ++c) {
    if (tile->planes[c].decompositions > tile->maxDecompositions) {
      tile->maxDecompositions = tile->planes[c].decompositions;
    }
  }
  for (int c = 0; c < canvas.components; ++c) {
    if (!setUpPlane(tile, &tile->planes[c], pos)) return false;
  }
  // The packet order: an empty resolution level has no precinct and so no
  // packets.
  int nComps = canvas.components;
  // The order is sized for every component at every resolution up to the largest, the most entries
  // it can hold.
  tile->packetOrder = static_cast<int*>(allocArray(nComps, (tile->maxDecompositions + 1) * sizeof(int)));
  tile->packetOrderCount = 0;
  // Progressions 0 to 2 loop over resolution and then component; 3 and 4 loop over component and
  // then resolution. Each entry keeps the component above bit 6 and the resolution in the low six
  // bits: component 2 at resolution 3 is stored as 131.
  bool byResolution = tile->progression <= 2;
  int outer = byResolution ? tile->maxDecompositions + 1 : nComps;
  int inner = byResolution ? nComps : tile->maxDecompositions + 1;
  for (int a = 0; a < outer; ++a) {
    for (int b = 0; b < inner; ++b) {
      int c = byResolution ? b : a, r = byResolution ? a : b;
      const JpxTilePlane* plane = &tile->planes[c];
      // A component with fewer decompositions has no packets at the higher resolutions.
      if (r > plane->decompositions) continue;
      const JpxLevel* level = &plane->levels[r];
      if (level->x1 <= level->x0 || level->y1 <= level->y0) continue;
      tile->packetOrder[tile->packetOrderCount++] = c << 6 | r;
    }
  }
  // Every layer visits the whole order once, so the packet total is layers times entries.
  tile->packetsTotal = static_cast<long long>(tile->layers) * tile->packetOrderCount;
  // These counters track where packet reading resumes across tile-parts, so they start at zero
  // when the tile is set up.
  tile->posLayer = tile->posIndex = tile->posGroupStart = 0;
  tile->packetsDone = 0;
  tile->setUp = true;
  return true;
}

bool JPXStream::setUpPlane(JpxTileRecord* tile, JpxTilePlane* plane, int pos) {
  // Quantization styles other than 1 need one step per band: 3 per decomposition level plus the LL
  // band, which is 16 steps for 5 levels.
  int nl = plane->decompositions;
  int quant = plane->quantStyle & 0x1f;
  int guard = plane->quantStyle >> 5;
  if (quant != 1 && plane->stepCount < 3 * nl + 1) {
    reportError(dataStart + pos, "Error in JPX QCD marker segment");
    return false;
  }
  // Tile coordinates divided by the separations and rounded up. A tile spanning 768 to 1000 with
  // hSep 2 spans 384 to 500 in the component.
  plane->x0 = static_cast<int>(ceilDivL(tile->x0, plane->hSep));
  plane->y0 = static_cast<int>(ceilDivL(tile->y0, plane->vSep));
  plane->x1 = static_cast<int>(ceilDivL(tile->x1, plane->hSep));
  plane->y1 = static_cast<int>(ceilDivL(tile->y1, plane->vSep));
  long long area = static_cast<long long>(plane->x1 - plane->x0) * (plane->y1 - plane->y0);
  // Only the level records are charged here; the tile's sample memory was counted when SIZ was
  // read.
  if (!chargeMemory(pos, static_cast<long long>(nl + 1) * sizeof(JpxLevel))) return false;
  // The total of all planes was bounded when the SIZ segment was read.
  plane->samples = area > 0 ? static_cast<int*>(allocArray(static_cast<int>(area), sizeof(int))) : nullptr;
  plane->levels = static_cast<JpxLevel*>(allocArray(nl + 1, sizeof(JpxLevel)));
  std::memset(plane->levels, 0, static_cast<size_t>(nl + 1) * sizeof(JpxLevel));

  for (int r = 0; r <= nl; ++r) {
    JpxLevel* level = &plane->levels[r];
    // Resolution r is the plane reduced by 2 to the (nl - r). With the plane at 384 to 500 and nl
    // 2, level 0 spans ceil(384 / 4) = 96 to ceil(500 / 4) = 125.
    int k = nl - r;
    level->x0 = ceilShift(plane->x0, k);
    level->y0 = ceilShift(plane->y0, k);
    level->x1 = ceilShift(plane->x1, k);
    level->y1 = ceilShift(plane->y1, k);
    // Without the precinct bit in the coding style, each precinct exponent is 15.
    int ppx = 15, ppy = 15;
    if (plane->codingStyle & 1) {
      ppx = plane->precinctExps[r] & 0x0f;
      ppy = plane->precinctExps[r] >> 4;
    }
    if (level->x1 > level->x0 && level->y1 > level->y0) {
      // Only a single precinct per level is supported. With ppx 15, the span 96 to 125 gives
      // ceil(125 / 32768) - floor(96 / 32768) = 1 precinct across.
      int precinctsAcross = ceilShift(level->x1, ppx) - floorShift(level->x0, ppx);
      int precinctsDown = ceilShift(level->y1, ppy) - floorShift(level->y0, ppy);
      if (precinctsAcross > 1 || precinctsDown > 1) {
        unsupported(pos, "precinct partitions");
        return false;
      }
    }
    int cbw = plane->blockWidthExp, cbh = plane->blockHeightExp;
    // The code-block exponents are capped by the precinct exponent, one lower above level 0
    // because those bands are half the size of the level.
    int limitX = r > 0 ? ppx - 1 : ppx, limitY = r > 0 ? ppy - 1 : ppy;
    if (cbw > limitX) cbw = limitX;
    if (cbh > limitY) cbh = limitY;

    // Level 0 holds only the LL band. Every higher level holds three bands, numbered orientation 1
    // to 3 in order.
    level->bandCount = r == 0 ? 1 : 3;
    int lowWidth = 0, lowHeight = 0;
    if (r > 0) {
      // The coefficients of a level share one array, with the lower level's result in the
      // top-left. A high-pass band therefore starts lowWidth columns or lowHeight rows into that
      // array.
      lowWidth = plane->levels[r - 1].x1 - plane->levels[r - 1].x0;
      lowHeight = plane->levels[r - 1].y1 - plane->levels[r - 1].y0;
    }
    for (int b = 0; b < level->bandCount; ++b) {
      JpxBand* band = &level->bands[b];
      int gain;
      if (r == 0) {
        band->orientation = jpxLL;
        band->x0 = level->x0;
        band->y0 = level->y0;
        band->x1 = level->x1;
        band->y1 = level->y1;
        band->arrayX = band->arrayY = 0;
        gain = 0;
      } else {
        band->orientation = b + 1;
        // n is the number of decompositions that lead to this band. Its coordinates are
        // ceil((plane coordinate - offset) / 2^n), where the offset is 2^(n-1) on a high-pass
        // axis. With the plane at 384 to 500, nl 2 and r 1, the band with an x offset of 2 spans
        // ceil(382 / 4) = 96 to ceil(498 / 4) = 125.
        int n = nl - r + 1;
        long long half = 1LL << (n - 1);
        long long xo = band->orientation == jpxHL || band->orientation == jpxHH ? half : 0;
        long long yo = band->orientation == jpxLH || band->orientation == jpxHH ? half : 0;
        band->x0 = ceilShift(plane->x0 - xo, n);
        band->y0 = ceilShift(plane->y0 - yo, n);
        band->x1 = ceilShift(plane->x1 - xo, n);
        band->y1 = ceilShift(plane->y1 - yo, n);
        band->arrayX = xo ? lowWidth : 0;
        band->arrayY = yo ? lowHeight : 0;
        gain = band->orientation == jpxHH ? 2 : 1;
      }
      (void)gain;
      // Quantization of the band.
      int stepIndex = r == 0 ? 0 : 3 * r - 2 + b;
      int exponent;
      // Style 0 keeps the exponent in the top five bits of a byte. Style 1 derives every band from
      // one value, reducing its exponent by one for each level above the first; with a
      // top-five-bits value of 10, the band at r 2 gets 10 - 2 + 1 = 9. Style 2 keeps the exponent
      // in the top five bits of each 16-bit step.
      if (quant == 0) {
        band->stepValue = plane->steps[stepIndex];
        exponent = band->stepValue >> 3;
      } else if (quant == 1) {
        band->stepValue = plane->steps[0];
        int levelsBelow = r == 0 ? nl : nl - r + 1;
        exponent = (plane->steps[0] >> 11) - nl + levelsBelow;
      } else {
        band->stepValue = plane->steps[stepIndex];
        exponent = band->stepValue >> 11;
      }
      // The band's magnitude bit-plane count is the guard bits plus the exponent minus one, so 2
      // guard bits and exponent 9 give 10.
      band->magnitudeBitPlanes = guard + exponent - 1;

      band->blockWidthExp = cbw;
      band->blockHeightExp = cbh;
      if (band->x1 <= band->x0 || band->y1 <= band->y0) {
        // A band without coefficients has no code blocks.
        band->blocksAcross = band->blocksDown = 0;
        continue;
      }
      // Code blocks follow a grid aligned to multiples of the block size in band coordinates. A
      // band spanning 96 to 125 with cbw 5 gives ceil(125 / 32) - floor(96 / 32) = 1 block across.
      band->blocksAcross = ceilShift(band->x1, cbw) - floorShift(band->x0, cbw);
      band->blocksDown = ceilShift(band->y1, cbh) - floorShift(band->y0, cbh);
      int blockCount = band->blocksAcross * band->blocksDown;  // at most the band's area
      long long nodes = tagTreeSize(band->blocksAcross, band->blocksDown, &band->treeDepth);
      // Two tag trees of the same shape, one for inclusion and one for zero bit-planes, are
      // charged together with the block records.
      if (!chargeMemory(pos, nodes * 2 * static_cast<long long>(sizeof(JpxTagNode)) +
                                 static_cast<long long>(blockCount) * sizeof(JpxBlock))) {
        return false;
      }
      band->inclusionTree = static_cast<JpxTagNode*>(allocArray(static_cast<int>(nodes), sizeof(JpxTagNode)));
      band->zeroPlaneTree = static_cast<JpxTagNode*>(allocArray(static_cast<int>(nodes), sizeof(JpxTagNode)));
      std::memset(band->inclusionTree, 0, static_cast<size_t>(nodes) * sizeof(JpxTagNode));
      std::memset(band->zeroPlaneTree, 0, static_cast<size_t>(nodes) * sizeof(JpxTagNode));
      band->blocks = static_cast<JpxBlock*>(allocArray(blockCount, sizeof(JpxBlock)));
      // Each block is its grid cell clipped to the band, so the edge blocks can be smaller than
      // the block size.
      int firstX = floorShift(band->x0, cbw), firstY = floorShift(band->y0, cbh);
      for (int j = 0; j < band->blocksDown; ++j) {
        for (int i = 0; i < band->blocksAcross; ++i) {
          JpxBlock* block = &band->blocks[j * band->blocksAcross + i];
          std::memset(block, 0, sizeof(*block));
          long long bx0 = static_cast<long long>(firstX + i) << cbw;
          long long by0 = static_cast<long long>(firstY + j) << cbh;
          long long bx1 = bx0 + (1LL << cbw), by1 = by0 + (1LL << cbh);
          block->x0 = static_cast<int>(bx0 < band->x0 ? band->x0 : bx0);
          block->y0 = static_cast<int>(by0 < band->y0 ? band->y0 : by0);
          block->x1 = static_cast<int>(bx1 > band->x1 ? band->x1 : bx1);
          block->y1 = static_cast<int>(by1 > band->y1 ? band->y1 : by1);
          // lblock starts at 3, the value that JPEG 2000 packet headers begin a block's length-bit
          // count from. A segment index of -1 marks a block that has no coded segments yet.
          block->lblock = 3;
          block->firstSegment = block->lastSegment = -1;
        }
      }
    }
  }
  return true;
}
