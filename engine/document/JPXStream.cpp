// JPXStream: the stream interface, the JP2/JPX boxes, the packing of the
// decoded samples and the header probe of the image parameters. The
// codestream is read in JPXCodestream.cpp, the tiles decoded in JPXTile.cpp.
#include "document/JPXStream.h"

#include <climits>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/MQArithmeticDecoder.h"
#include "document/Memory.h"

namespace {

// Box types.
const unsigned int kBoxJp2Header = 0x6a703268;     // "jp2h"
const unsigned int kBoxImageHeader = 0x69686472;   // "ihdr"
const unsigned int kBoxBitsPerComp = 0x62706363;   // "bpcc"
const unsigned int kBoxColour = 0x636f6c72;        // "colr"
const unsigned int kBoxPalette = 0x70636c72;       // "pclr"
const unsigned int kBoxCompMapping = 0x636d6170;   // "cmap"
const unsigned int kBoxChannelDef = 0x63646566;    // "cdef"
const unsigned int kBoxCodestream = 0x6a703263;    // "jp2c"

// The largest source the decoder takes in: its positions are ints.
const int kMaxDataLength = INT_MAX / 2;

// Rounds the quotient toward minus infinity for a positive divisor, unlike C++ division, which
// truncates toward zero; for example floorDiv(-3, 2) = -((3 + 2 - 1) / 2) = -2, where -3 / 2 would
// give -1.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Rounds up for a non-negative a and positive b; for example ceilDiv(5, 2) = 2 + 1 = 3 and
// ceilDiv(4, 2) = 2.
int ceilDiv(int a, int b) { return a / b + (a % b != 0 ? 1 : 0); }  // a >= 0

}  // namespace

// Every pointer starts null and every count starts at zero, so freeImage can run at any time.
// outputDone starts true, so readChar returns -1 until a reset has decoded an image.
JPXStream::JPXStream(Stream* sourceA)
    : FilterStream(sourceA),
      data(nullptr),
      dataLength(0),
      dataCapacity(0),
      dataStart(0),
      headerComponents(0),
      headerBits(nullptr),
      headerWidth(0),
      headerHeight(0),
      haveImageHeader(false),
      haveColourSpec(false),
      paletteEntries(0),
      paletteColumns(0),
      paletteBits(nullptr),
      paletteValues(nullptr),
      havePalette(false),
      mappingCount(0),
      mappingComponent(nullptr),
      mappingType(nullptr),
      mappingColumn(nullptr),
      haveMapping(false),
      definitionCount(0),
      definitionIndex(nullptr),
      definitionType(nullptr),
      definitionAssociation(nullptr),
      haveDefinition(false),
      haveSIZ(false),
      haveCOD(false),
      haveQCD(false),
      decoded(false),
      reportedUnsupported(false),
      reportedTooLarge(false),
      memoryUsed(0),
      bitBuffer(0),
      bitCount(0),
      bitStuffing(false),
      bitPos(0),
      bitEnd(0),
      mq(nullptr),
      mqStats(nullptr),
      codestreamMem(nullptr),
      currentSegments(nullptr),
      joinBuffer(nullptr),
      joinCapacity(0),
      joinMem(nullptr),
      blockFlags(nullptr),
      blockMagnitudes(nullptr),
      blockScratchSize(0),
      reconScratch(nullptr),
      reconScratchSize(0),
      outY(0),
      outputDone(true),
      rowSamples(nullptr),
      rowGeometry(nullptr),
      rowCapacity(0),
      outBuffer(nullptr),
      outCapacity(0),
      outLength(0),
      outIndex(0),
      outBits(0),
      outBitCount(0) {
  // freeImage tests canvas.tiles, and probing reads colourSpec.precedence, so both structs must
  // begin zeroed.
  std::memset(&colourSpec, 0, sizeof(colourSpec));
  std::memset(&canvas, 0, sizeof(canvas));
}

// The stream owns its source and deletes it after the decoded image and buffers are released.
JPXStream::~JPXStream() {
  freeImage();
  delete source;
}

// Deletes the arithmetic decoder objects and the join buffer and nulls each pointer. This lets
// reset and freeImage both call it, one after the other, without a double free.
void JPXStream::releaseCoder() {
  delete mq;
  delete mqStats;
  delete codestreamMem;
  delete joinMem;
  mq = nullptr;
  mqStats = nullptr;
  codestreamMem = nullptr;
  joinMem = nullptr;
  freeBlock(joinBuffer);
  joinBuffer = nullptr;
  joinCapacity = 0;
}

// Tears down everything a decode built and puts every field back to its constructed value, except
// the source, dataStart and the output row state. Tiles, planes, levels and bands are walked from
// the inside out.
void JPXStream::freeImage() {
  if (canvas.tiles) {
    // The tile array holds tilesAcross * tilesDown records, indexed row by row as packSamples
    // expects.
    int tileCount = canvas.tilesAcross * canvas.tilesDown;
    for (int t = 0; t < tileCount; ++t) {
      JpxTileRecord* tile = &canvas.tiles[t];
      for (int c = 0; c < canvas.components; ++c) {
        JpxTilePlane* plane = &tile->planes[c];
        if (plane->levels) {
          // A plane with n decompositions has n + 1 levels, so the bound is inclusive.
          for (int r = 0; r <= plane->decompositions; ++r) {
            JpxLevel* level = &plane->levels[r];
            for (int b = 0; b < level->bandCount; ++b) {
              freeBlock(level->bands[b].inclusionTree);
              freeBlock(level->bands[b].zeroPlaneTree);
              freeBlock(level->bands[b].blocks);
            }
          }
          freeBlock(plane->levels);
        }
        freeBlock(plane->samples);
      }
      freeBlock(tile->planes);
      freeBlock(tile->segments);
      freeBlock(tile->packetOrder);
    }
    freeBlock(canvas.tiles);
  }
  // Zeroing after the frees leaves canvas.tiles null, so a second call frees nothing twice.
  std::memset(&canvas, 0, sizeof(canvas));
  haveSIZ = haveCOD = haveQCD = false;
  decoded = false;
  reportedUnsupported = false;
  reportedTooLarge = false;
  memoryUsed = 0;

  freeBlock(headerBits);
  headerBits = nullptr;
  headerComponents = 0;
  haveImageHeader = false;
  haveColourSpec = false;
  std::memset(&colourSpec, 0, sizeof(colourSpec));
  freeBlock(paletteBits);
  freeBlock(paletteValues);
  paletteBits = nullptr;
  paletteValues = nullptr;
  paletteEntries = paletteColumns = 0;
  havePalette = false;
  freeBlock(mappingComponent);
  freeBlock(mappingType);
  freeBlock(mappingColumn);
  mappingComponent = nullptr;
  mappingType = mappingColumn = nullptr;
  mappingCount = 0;
  haveMapping = false;
  freeBlock(definitionIndex);
  freeBlock(definitionType);
  freeBlock(definitionAssociation);
  definitionIndex = definitionType = definitionAssociation = nullptr;
  definitionCount = 0;
  haveDefinition = false;

  releaseCoder();
  freeBlock(blockFlags);
  freeBlock(blockMagnitudes);
  blockFlags = nullptr;
  blockMagnitudes = nullptr;
  blockScratchSize = 0;
  freeBlock(reconScratch);
  reconScratch = nullptr;
  reconScratchSize = 0;

  if (rowSamples) {
    // rowSamples holds rowCapacity per-component rows, each allocated separately by packSamples.
    for (int c = 0; c < rowCapacity; ++c) freeBlock(rowSamples[c]);
    freeBlock(rowSamples);
  }
  freeBlock(rowGeometry);
  rowGeometry = nullptr;
  rowSamples = nullptr;
  rowCapacity = 0;
  freeBlock(outBuffer);
  outBuffer = nullptr;
  outCapacity = outLength = outIndex = 0;
  outBits = 0;
  outBitCount = 0;

  freeBlock(data);
  data = nullptr;
  dataLength = dataCapacity = 0;
}

// Decodes the whole image up front. It clears the old state, rewinds the source, buffers all of
// its bytes and walks the boxes, and then serves the samples row by row through readChar.
void JPXStream::reset() {
  freeImage();
  source->reset();
  // parseFileBoxes can succeed without meeting a codestream, so success also needs decoded to be
  // set; the && chain stops at the first failing step.
  bool ok = loadSource() && parseFileBoxes() && decoded;
  // The coded data is not needed any more once the samples are there. The
  // code-block decoder reads from it until it is deleted.
  releaseCoder();
  freeBlock(data);
  data = nullptr;
  dataLength = dataCapacity = 0;
  // Output rows run from canvas.yOffset up to canvas.ySize - 1, in reference grid coordinates.
  outY = canvas.yOffset;
  // On failure outputDone stays true, so every later readChar and peekChar returns -1.
  outputDone = !ok;
  outLength = outIndex = 0;
  outBits = 0;
  outBitCount = 0;
  if (!ok) decoded = false;
}

// Always reports the source's binary state with true, whatever is passed in last.
bool JPXStream::isBinary(bool last) { return source->isBinary(true); }

// Copies the whole source into data, starting at 65536 bytes and doubling, for example 65536,
// 131072, 262144, with the last step clamped to kMaxDataLength. dataStart records the source
// position so that error offsets can be given as absolute positions.
bool JPXStream::loadSource() {
  dataStart = source->position();
  for (int c; (c = source->readChar()) >= 0;) {
    if (dataLength == dataCapacity) {
      // The buffer is full and already at the cap, so one more byte cannot be stored.
      if (dataCapacity >= kMaxDataLength) {
        reportError(dataStart, "JPX stream is too large");
        return false;
      }
      dataCapacity = dataCapacity ? dataCapacity * 2 : 65536;
      if (dataCapacity > kMaxDataLength) dataCapacity = kMaxDataLength;
      data = static_cast<unsigned char*>(reallocBlock(data, dataCapacity));
    }
    data[dataLength++] = static_cast<unsigned char>(c);
  }
  return true;
}

// Reads n bytes, most significant first; for n of 2 with bytes 0x01 0x02 the result is 0x0102.
// Callers must keep pos + n within dataLength, since no bound is checked here.
unsigned int JPXStream::readBigEndian(int pos, int n) const {
  unsigned int v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | data[pos + i];
  return v;
}

//------------------------------------------------------------------------
// Boxes
//------------------------------------------------------------------------

bool JPXStream::parseFileBoxes() {
  haveImageHeader = false;
  // A file that begins with 0xff has no box wrapper. This is reported but still decoded, and the
  // header fields are then filled from the codestream itself.
  if (dataLength > 0 && data[0] == 0xff) {
    reportError(dataStart, "Naked JPEG 2000 codestream, missing JP2/JPX wrapper");
    if (!decodeCodestream(0, dataLength)) return false;
    headerComponents = canvas.components;
    headerBits = static_cast<unsigned char*>(allocArray(headerComponents, 1));
    for (int c = 0; c < headerComponents; ++c) {
      const JpxTilePlane* plane = &canvas.tiles[0].planes[c];
      // Builds the same byte layout as the image header box: the precision minus one in the low
      // bits and 0x80 for signed. For example, unsigned 8-bit gives 7 and signed 12-bit gives
      // 0x8b.
      headerBits[c] = static_cast<unsigned char>((plane->precision - 1) | (plane->isSigned ? 0x80 : 0));
    }
    headerWidth = canvas.xSize - canvas.xOffset;
    headerHeight = canvas.ySize - canvas.yOffset;
    return true;
  }

  int pos = 0;
  unsigned int type;
  int ds, de;
  // Walks the boxes in file order. After each box pos moves to its end, except for the header
  // superbox, where pos moves to its data start so that its children are read as top-level boxes.
  while (nextBox(&pos, dataLength, &type, &ds, &de)) {
    int len = de - ds;
    switch (type) {
      case kBoxJp2Header:
        // A superbox: its contents are read as the boxes that follow.
        pos = ds;
        continue;
      case kBoxImageHeader: {
        // The box has fixed fields: height 4 bytes, width 4, component count 2, bits 1,
        // compression type 1, then two more bytes that are not read.
        if (len < 14) {
          reportError(dataStart + ds, "Unexpected EOF in JPX stream");
          return false;
        }
        // Masking to 31 bits keeps the dimensions non-negative when cast to int.
        int height = static_cast<int>(readBigEndian(ds, 4) & 0x7fffffff);
        int width = static_cast<int>(readBigEndian(ds + 4, 4) & 0x7fffffff);
        int count = static_cast<int>(readBigEndian(ds + 8, 2));
        int bits = data[ds + 10];
        if (data[ds + 11] != 7) {
          reportError(dataStart + ds, "Unknown compression type in JPX stream");
          return false;
        }
        freeBlock(headerBits);
        headerBits = static_cast<unsigned char*>(allocArray(count, 1));
        // Every component starts with the same bits byte; a later bits per component box
        // overwrites them all.
        if (count > 0) std::memset(headerBits, bits, count);
        headerComponents = count;
        headerWidth = width;
        headerHeight = height;
        haveImageHeader = true;
        break;
      }
      case kBoxBitsPerComp:
        if (!haveImageHeader) {
          reportError(dataStart + ds, "Found bits per component box before image header box in JPX stream");
          return false;
        }
        // The bits per component box must hold exactly one byte per component counted by the image
        // header box.
        if (len != headerComponents) {
          reportError(dataStart + ds, "Invalid bits per component box in JPX stream");
          return false;
        }
        if (len > 0) std::memcpy(headerBits, data + ds, len);
        break;
      case kBoxColour:
        if (!parseColourBox(ds, de)) return false;
        break;
      case kBoxPalette: {
        if (len < 3) {
          reportError(dataStart + ds, "Unexpected EOF in JPX stream");
          return false;
        }
        // The box holds a 2-byte entry count and a 1-byte column count, then one depth byte per
        // column, then entries rows of values.
        int entries = static_cast<int>(readBigEndian(ds, 2));
        int columns = data[ds + 2];
        if (len < 3 + columns) {
          reportError(dataStart + ds, "Unexpected EOF in JPX stream");
          return false;
        }
        long long needed = 3 + columns;
        // The total is computed in 64 bits so that large counts cannot overflow. Each value takes
        // ((depth byte & 0x7f) + 8) / 8 bytes; for example, depth byte 0x07 gives one byte and
        // 0x0f gives two.
        for (int i = 0; i < columns; ++i) needed += static_cast<long long>(entries) * (((data[ds + 3 + i] & 0x7f) + 8) / 8);
        if (needed > len) {
          reportError(dataStart + ds, "Unexpected EOF in JPX stream");
          return false;
        }
        freeBlock(paletteBits);
        freeBlock(paletteValues);
        paletteBits = static_cast<unsigned char*>(allocArray(columns, 1));
        paletteValues = static_cast<int*>(allocArray(entries * columns, sizeof(int)));
        // Each column byte is stored + 1; the value sizes follow the bit
        // depth (bits & 0x7F) + 1.
        for (int i = 0; i < columns; ++i) paletteBits[i] = static_cast<unsigned char>(data[ds + 3 + i] + 1);
        int p = ds + 3 + columns;
        for (int e = 0; e < entries; ++e) {
          for (int i = 0; i < columns; ++i) {
            int raw = data[ds + 3 + i];
            int depth = (raw & 0x7f) + 1;
            int n = (depth + 7) / 8;
            unsigned int v = readBigEndian(p, n);
            p += n;
            // Sign-extends values of signed columns. With depth 4 and v = 0xc, the sign bit 0x8 is
            // set, so v |= ~0u << 4 and the value becomes -4. Depths of 32 and above are left as
            // read.
            if ((raw & 0x80) && depth < 32 && (v & (1u << (depth - 1)))) v |= ~0u << depth;
            paletteValues[e * columns + i] = static_cast<int>(v);
          }
        }
        paletteEntries = entries;
        paletteColumns = columns;
        havePalette = true;
        break;
      }
      case kBoxCompMapping: {
        // Each mapping entry is 4 bytes: a 2-byte component index, a type byte and a column byte.
        // Trailing bytes short of a full entry are ignored; for example, len 13 gives 3 entries.
        int count = len / 4;
        freeBlock(mappingComponent);
        freeBlock(mappingType);
        freeBlock(mappingColumn);
        mappingComponent = static_cast<int*>(allocArray(count, sizeof(int)));
        mappingType = static_cast<unsigned char*>(allocArray(count, 1));
        mappingColumn = static_cast<unsigned char*>(allocArray(count, 1));
        for (int i = 0; i < count; ++i) {
          mappingComponent[i] = static_cast<int>(readBigEndian(ds + 4 * i, 2));
          mappingType[i] = data[ds + 4 * i + 2];
          mappingColumn[i] = data[ds + 4 * i + 3];
        }
        mappingCount = count;
        haveMapping = true;
        break;
      }
      case kBoxChannelDef: {
        if (len < 2) {
          reportError(dataStart + ds, "Unexpected EOF in JPX stream");
          return false;
        }
        // Each definition is 6 bytes: a 2-byte channel index, a 2-byte type and a 2-byte
        // association, after the 2-byte count.
        int count = static_cast<int>(readBigEndian(ds, 2));
        if (len < 2 + 6 * count) {
          reportError(dataStart + ds, "Unexpected EOF in JPX stream");
          return false;
        }
        freeBlock(definitionIndex);
        freeBlock(definitionType);
        freeBlock(definitionAssociation);
        definitionIndex = static_cast<int*>(allocArray(count, sizeof(int)));
        definitionType = static_cast<int*>(allocArray(count, sizeof(int)));
        definitionAssociation = static_cast<int*>(allocArray(count, sizeof(int)));
        for (int i = 0; i < count; ++i) {
          definitionIndex[i] = static_cast<int>(readBigEndian(ds + 2 + 6 * i, 2));
          definitionType[i] = static_cast<int>(readBigEndian(ds + 4 + 6 * i, 2));
          definitionAssociation[i] = static_cast<int>(readBigEndian(ds + 6 + 6 * i, 2));
        }
        definitionCount = count;
        haveDefinition = true;
        break;
      }
      case kBoxCodestream:
        // Only the first codestream of a file is the image.
        if (decoded) break;
        // A missing image header or colour spec is only reported; decoding goes ahead with what
        // the codestream gives.
        if (!haveImageHeader) reportError(dataStart + ds, "JPX stream is missing the image header box");
        if (!haveColourSpec) reportError(dataStart + ds, "JPX stream has no supported color spec");
        if (!decodeCodestream(ds, de)) return false;
        break;
      default:
        break;
    }
    pos = de;
  }
  return true;
}

// Reads one box header at *pos and returns its data range [start, end) through the out parameters.
// *pos moves to the data start, and the caller decides whether to skip to the end or to descend. A
// false return ends the walk quietly unless the box is too large.
bool JPXStream::nextBox(int* pos, int end, unsigned int* type, int* dataStartOut, int* dataEndOut) {
  int p = *pos;
  if (end - p < 8) return false;
  unsigned int length = readBigEndian(p, 4);
  *type = readBigEndian(p + 4, 4);
  p += 8;
  long long dataLen;
  // A length of 1 means an 8-byte extended length follows. Only values below 2^32 are accepted,
  // and 16 header bytes are taken off; for example, low = 40 gives 24 data bytes.
  if (length == 1) {
    if (end - p < 8) return false;
    unsigned int high = readBigEndian(p, 4);
    unsigned int low = readBigEndian(p + 4, 4);
    p += 8;
    if (high != 0) {
      reportError(dataStart + p, "JPX stream contains a box larger than 2^32 bytes");
      return false;
    }
    if (low < 16) return false;
    dataLen = static_cast<long long>(low) - 16;
  } else if (length == 0) {
    // The box runs to the end of the file.
    dataLen = end - p;
  } else if (length < 8) {
    // Not a box header: the file ends here.
    return false;
  } else {
    // A plain length counts its own 8 header bytes; for example, length 0x20 gives 24 data bytes.
    dataLen = static_cast<long long>(length) - 8;
  }
  // A box that claims more bytes than remain is cut at the end of the data instead of being
  // rejected.
  if (dataLen > end - p) dataLen = end - p;
  *dataStartOut = p;
  *dataEndOut = p + static_cast<int>(dataLen);
  *pos = p;
  return true;
}

// Reads a colour box: a method byte, a signed precedence byte and an approximation byte, then for
// method 1 a 4-byte enumerated value. It fails on short or unknown enumerated boxes, and it
// returns true without a choice for other methods.
bool JPXStream::parseColourBox(int pos, int end) {
  if (end - pos < 3) {
    reportError(dataStart + pos, "Error in JPX color spec");
    return false;
  }
  JpxColourSpec spec;
  std::memset(&spec, 0, sizeof(spec));
  spec.method = data[pos];
  spec.precedence = static_cast<signed char>(data[pos + 1]);
  // data[pos + 2]: approximation, not used.
  int len = end - pos;
  if (spec.method != 1) {
    // ICC profiles, vendor colour and unknown methods choose nothing.
    return true;
  }
  if (len < 7) {
    reportError(dataStart + pos, "Error in JPX color spec");
    return false;
  }
  spec.enumerated = readBigEndian(pos + 3, 4);
  switch (spec.enumerated) {
    // These enumerated values are accepted with no further fields.
    case 0: case 1: case 3: case 4: case 9: case 11: case 12: case 13:
    case 16: case 17: case 18: case 20: case 21: case 22: case 23: case 24:
      break;
    case 14:  // CIELab
      // The 35-byte form carries seven explicit 4-byte parameters; the 7-byte form takes the fixed
      // defaults below.
      if (len == 35) {
        spec.labRangeL = readBigEndian(pos + 7, 4);
        spec.labOffsetL = readBigEndian(pos + 11, 4);
        spec.labRangeA = readBigEndian(pos + 15, 4);
        spec.labOffsetA = readBigEndian(pos + 19, 4);
        spec.labRangeB = readBigEndian(pos + 23, 4);
        spec.labOffsetB = readBigEndian(pos + 27, 4);
        spec.labIlluminant = readBigEndian(pos + 31, 4);
      } else if (len == 7) {
        spec.labRangeL = 100;
        spec.labOffsetL = 0;
        spec.labRangeA = 255;
        spec.labOffsetA = 128;
        spec.labRangeB = 255;
        spec.labOffsetB = 96;
        spec.labIlluminant = 0x00443530;  // "D50"
      } else {
        reportError(dataStart + pos, "Error in JPX color spec");
        return false;
      }
      break;
    default:
      reportError(dataStart + pos, "Error in JPX color spec");
      return false;
  }
  // The highest precedence wins, and on a tie the first box read is kept; for example, two boxes
  // both with precedence 0 leave the first in place.
  if (!haveColourSpec || spec.precedence > colourSpec.precedence) {
    colourSpec = spec;
    haveColourSpec = true;
  }
  return true;
}

//------------------------------------------------------------------------
// Output
//------------------------------------------------------------------------

int JPXStream::readChar() {
  // Refills only when the buffer is drained; -1 means fillOutput produced no bytes and the image
  // is done.
  if (outIndex == outLength) fillOutput();
  return outIndex < outLength ? outBuffer[outIndex++] : -1;
}

int JPXStream::peekChar() {
  if (outIndex == outLength) fillOutput();
  return outIndex < outLength ? outBuffer[outIndex] : -1;
}

// Packs whole rows until at least one byte is ready or the image ends. A row can yield no whole
// byte; for example, one 1-bit component over 3 columns leaves 3 bits pending. Pending bits carry
// across rows, so rows are not padded to byte boundaries.
void JPXStream::fillOutput() {
  outIndex = outLength = 0;
  while (outLength == 0 && !outputDone) {
    // After the last row, any pending bits are flushed left-aligned in one byte; for example, 3
    // bits 101 become 10100000.
    if (outY >= canvas.ySize) {
      if (outBitCount > 0) {
        // The buffer may never have been allocated if no row was packed.
        if (outCapacity < 1) {
          outCapacity = 16;
          outBuffer = static_cast<unsigned char*>(reallocBlock(outBuffer, outCapacity));
        }
        outBuffer[outLength++] = static_cast<unsigned char>(outBits << (8 - outBitCount));
        outBitCount = 0;
      }
      outputDone = true;
      break;
    }
    packSamples();
    ++outY;
  }
}

// Appends the samples of output row outY to the bit packer and moves the
// whole bytes into the output buffer. Component sample k sits at reference
// position k * separation and covers the positions up to the next one.
void JPXStream::packSamples() {
  int nComps = canvas.components;
  int width = canvas.xSize - canvas.xOffset;
  // The first call sizes one row buffer per component to the number of that component's samples
  // across the canvas. For example, xOffset 1, xSize 10 and hSep 2 give ceilDiv(10, 2) -
  // ceilDiv(1, 2) = 5 - 1 = 4 samples.
  if (!rowSamples) {
    rowSamples = static_cast<int**>(allocArray(nComps, sizeof(int*)));
    rowGeometry = static_cast<int*>(allocArray(nComps, 4 * sizeof(int)));
    rowCapacity = nComps;
    long long rowBits = 0;
    for (int c = 0; c < nComps; ++c) {
      const JpxTilePlane* plane = &canvas.tiles[0].planes[c];
      int compWidth = ceilDiv(canvas.xSize, plane->hSep) - ceilDiv(canvas.xOffset, plane->hSep);
      rowSamples[c] = static_cast<int*>(allocArray(compWidth > 0 ? compWidth : 1, sizeof(int)));
      rowBits += static_cast<long long>(width) * plane->precision;
    }
    // Every component contributes precision bits at each of the width columns. fillOutput calls
    // this only while outLength is 0, so one row, plus the fewer than eight carried bits, fits in
    // rowBits / 8 + 16 bytes.
    outCapacity = static_cast<int>(rowBits / 8 + 16);
    outBuffer = static_cast<unsigned char*>(reallocBlock(outBuffer, outCapacity));
  }

  // The fast path needs every component to be unsubsampled across the row and exactly 8 bits deep.
  // Vertical subsampling does not matter, since the row has already been chosen per component.
  bool plain8 = true;
  for (int c = 0; c < nComps; ++c) {
    const JpxTilePlane* proto = &canvas.tiles[0].planes[c];
    int dx = proto->hSep, dy = proto->vSep;
    if (dx != 1 || proto->precision != 8) plain8 = false;
    int compX0 = ceilDiv(canvas.xOffset, dx);
    int compY0 = ceilDiv(canvas.yOffset, dy), compY1 = ceilDiv(canvas.ySize, dy);
    // Maps the output row to the component row covering it and clamps it to the component's range;
    // for example, outY 5 with vSep 2 gives component row 2.
    int ky = floorDiv(outY, dy);
    if (ky < compY0) ky = compY0;
    if (ky > compY1 - 1) ky = compY1 - 1;
    long long ry = static_cast<long long>(ky) * dy;
    // The tile row comes from the component row's reference position, measured from the tile grid
    // origin, and is clamped to the last tile row.
    int tileRow = static_cast<int>((ry - canvas.tileYOffset) / canvas.tileHeight);
    if (tileRow >= canvas.tilesDown) tileRow = canvas.tilesDown - 1;
    for (int tc = 0; tc < canvas.tilesAcross; ++tc) {
      const JpxTilePlane* plane = &canvas.tiles[tileRow * canvas.tilesAcross + tc].planes[c];
      int w = plane->x1 - plane->x0;
      // Tiles with no samples in this component, or whose span does not contain row ky, are
      // skipped. Tile planes hold rows of w samples in component coordinates starting at (x0, y0).
      if (w <= 0 || ky < plane->y0 || ky >= plane->y1) continue;
      std::memcpy(rowSamples[c] + (plane->x0 - compX0), plane->samples + static_cast<long long>(ky - plane->y0) * w,
                  static_cast<size_t>(w) * sizeof(int));
    }
  }

  unsigned char* out = outBuffer + outLength;
  // The fast path also needs the bit packer to be byte-aligned; otherwise the carried bits would
  // be lost.
  if (plain8 && outBitCount == 0) {
    for (int i = 0; i < width; ++i) {
      for (int c = 0; c < nComps; ++c) *out++ = static_cast<unsigned char>(rowSamples[c][i]);
    }
    outLength = static_cast<int>(out - outBuffer);
    return;
  }
  unsigned long long bits = outBits;
  int count = outBitCount;
  for (int c = 0; c < nComps; ++c) {
    const JpxTilePlane* proto = &canvas.tiles[0].planes[c];
    // Caches, per component, the horizontal separation, the first and end sample indices, and the
    // precision, so the inner loop does no divisions for unsubsampled components.
    int* geom = rowGeometry + 4 * c;
    geom[0] = proto->hSep;
    geom[1] = ceilDiv(canvas.xOffset, proto->hSep);
    geom[2] = ceilDiv(canvas.xSize, proto->hSep);
    geom[3] = proto->precision;
  }
  for (int x = canvas.xOffset; x < canvas.xSize; ++x) {
    for (int c = 0; c < nComps; ++c) {
      const int* geom = rowGeometry + 4 * c;
      int k;
      // Each reference column takes the component sample that covers it. For example, with hSep 2
      // and a first index of 1, x = 3 gives floorDiv(3, 2) = 1 and then k = 0.
      if (geom[0] == 1) {
        k = x - canvas.xOffset;
      } else {
        k = floorDiv(x, geom[0]);
        if (k < geom[1]) k = geom[1];
        if (k > geom[2] - 1) k = geom[2] - 1;
        k -= geom[1];
      }
      int p = geom[3];
      // Each sample is masked to its precision and shifted into a 64-bit accumulator. Whole bytes
      // leave from the top; for example, after one 12-bit sample, one byte is written and 4 bits
      // stay pending.
      bits = (bits << p) | (static_cast<unsigned int>(rowSamples[c][k]) & ((1u << p) - 1));
      count += p;
      while (count >= 8) {
        count -= 8;
        *out++ = static_cast<unsigned char>(bits >> count);
      }
      // Only the count pending bits are kept, so the accumulator never holds more than 7 old bits
      // plus one sample.
      bits &= (1ull << count) - 1;
    }
  }
  outBits = bits;
  outBitCount = count;
  outLength = static_cast<int>(out - outBuffer);
}

//------------------------------------------------------------------------
// Image parameters from the headers alone
//------------------------------------------------------------------------

int JPXStream::probeByte() { return source->readChar(); }

// Assembles n bytes most significant first; on end of stream it returns false and leaves *out
// untouched.
bool JPXStream::probeBytes(int n, unsigned int* out) {
  unsigned int v = 0;
  for (int i = 0; i < n; ++i) {
    int c = probeByte();
    if (c < 0) return false;
    v = (v << 8) | static_cast<unsigned int>(c);
  }
  *out = v;
  return true;
}

// Consumes n bytes one at a time and fails at end of stream; a count of zero or less consumes
// nothing.
bool JPXStream::probeSkip(long long n) {
  for (long long i = 0; i < n; ++i) {
    if (probeByte() < 0) return false;
  }
  return true;
}

void JPXStream::imageParams(int* bitsPerComponent, StreamColourMode* mode) {
  probeImageParams(bitsPerComponent, mode);
}

// Reads only the headers from a rewound source to report bits and colour mode, without decoding.
// Outputs are written only when a value is found, so callers' defaults stay otherwise. A stream
// beginning with 0xff is read as a bare codestream.
void JPXStream::probeImageParams(int* bitsPerComponent, StreamColourMode* mode) {
  source->reset();
  if (source->peekChar() == 0xff) {
    probeCodestreamParams(bitsPerComponent, mode);
    source->close();
    return;
  }
  bool haveBits = false, haveMode = false;
  // Until a mode is found, the first recognised colour box wins regardless of precedence; after
  // that, only a strictly higher precedence replaces it.
  int bestPrecedence = 0;
  for (;;) {
    unsigned int length, type;
    if (!probeBytes(4, &length) || !probeBytes(4, &type)) break;
    long long dataLen;
    if (length == 1) {
      unsigned int high, low;
      if (!probeBytes(4, &high) || !probeBytes(4, &low) || high != 0 || low < 16) break;
      dataLen = static_cast<long long>(low) - 16;
    } else if (length == 0) {
      // A box running to the end of the stream cannot be skipped; the walk stops unless that box
      // is the codestream.
      dataLen = -1;
    } else if (length < 8) {
      break;
    } else {
      dataLen = static_cast<long long>(length) - 8;
    }
    // The header superbox is entered by not skipping its data, so its children are read next.
    if (type == kBoxJp2Header) continue;
    if (type == kBoxCodestream) {
      // The codestream is probed only for values the boxes did not give, and it fills only those.
      if (!haveBits || !haveMode) {
        int bits = 0;
        StreamColourMode csMode = streamCSNone;
        probeCodestreamParams(&bits, &csMode);
        if (!haveBits && bits) *bitsPerComponent = bits;
        if (!haveMode && csMode != streamCSNone) *mode = csMode;
      }
      break;
    }
    if (dataLen < 0) break;
    if (type == kBoxImageHeader && dataLen >= 14) {
      unsigned int skipped, bpc;
      // Skips height, width and component count to reach the bits byte; bits are (byte & 0x7f) +
      // 1.
      if (!probeBytes(4, &skipped) || !probeBytes(4, &skipped) || !probeBytes(2, &skipped) || !probeBytes(1, &bpc)) {
        break;
      }
      *bitsPerComponent = static_cast<int>(bpc & 0x7f) + 1;
      haveBits = true;
      // Eleven of the box's data bytes have been read at this point.
      if (!probeSkip(dataLen - 11)) break;
    } else if (type == kBoxColour && dataLen >= 7) {
      unsigned int method, precedence, approx, enumerated;
      if (!probeBytes(1, &method) || !probeBytes(1, &precedence) || !probeBytes(1, &approx)) break;
      long long rest = dataLen - 3;
      if (method == 1) {
        if (!probeBytes(4, &enumerated)) break;
        rest -= 4;
        int prec = static_cast<signed char>(precedence);
        StreamColourMode found = streamCSNone;
        // Only these enumerated values map to a mode; any other value leaves the mode unchanged.
        if (enumerated == 0 || enumerated == 17) {
          found = streamCSDeviceGray;
        } else if (enumerated == 16 || enumerated == 20 || enumerated == 21) {
          found = streamCSDeviceRGB;
        } else if (enumerated == 12) {
          found = streamCSDeviceCMYK;
        }
        if (found != streamCSNone && (!haveMode || prec > bestPrecedence)) {
          *mode = found;
          haveMode = true;
          bestPrecedence = prec;
        }
      }
      if (!probeSkip(rest)) break;
    } else {
      if (!probeSkip(dataLen)) break;
    }
  }
  source->close();
}

// Scans for markers: a 0xff, then any run of fill 0xff bytes, then the marker byte. A 0x00 after
// 0xff is not a marker.
void JPXStream::probeCodestreamParams(int* bitsPerComponent, StreamColourMode* mode) {
  for (;;) {
    // The next marker.
    int c;
    do {
      c = probeByte();
    } while (c >= 0 && c != 0xff);
    if (c < 0) return;
    do {
      c = probeByte();
    } while (c == 0xff);
    if (c < 0) return;
    if (c == 0x00) continue;
    int marker = c;
    // These markers have no length field, so scanning resumes right after them.
    if (marker == 0x4f || (marker >= 0x30 && marker <= 0x3f) || marker == 0x92 || marker == 0x93 ||
        marker == 0xd9) {
      continue;
    }
    unsigned int segLength;
    if (!probeBytes(2, &segLength)) return;
    // For this marker, the code skips a 2-byte field and eight 4-byte fields, then reads the
    // component count and the first component's size byte. Only counts of 1, 3 or 4 set the mode,
    // while the bits always come from that first component.
    if (marker == 0x51) {
      unsigned int v;
      if (!probeBytes(2, &v)) return;
      for (int i = 0; i < 8; ++i) {
        if (!probeBytes(4, &v)) return;
      }
      unsigned int count, ssiz;
      if (!probeBytes(2, &count) || !probeBytes(1, &ssiz)) return;
      if (count == 1) {
        *mode = streamCSDeviceGray;
      } else if (count == 3) {
        *mode = streamCSDeviceRGB;
      } else if (count == 4) {
        *mode = streamCSDeviceCMYK;
      }
      *bitsPerComponent = static_cast<int>(ssiz & 0x7f) + 1;
      return;
    }
    // Other segments are skipped by their length, which counts its own two bytes; a length below 2
    // ends the probe.
    if (segLength < 2 || !probeSkip(segLength - 2)) return;
  }
}
