// The "JPXDecode" filter: JPEG 2000 images (ISO/IEC 15444-1), either in the
// JP2/JPX box format or as a bare codestream. The whole image is decoded when
// the stream is reset; reading then hands out the samples packed most
// significant bit first at each component's precision, component after
// component, pixel after pixel.
//
// Supported: any number of tiles and tile-parts, components with their own
// precision, sign and sub-sampling, the five progression orders with one
// precinct per resolution level, quality layers, the 5-3 and 9-7 wavelets,
// the reversible and irreversible component transforms, the three
// quantization styles, and SOP/EPH markers (skipped). Everything else that
// changes the decoded picture (precinct partitions, code-block style options,
// region of interest, progression order changes, packed packet headers) is
// reported once and the image is refused rather than decoded wrongly.
// Palettes, component mappings and channel definitions are read but not
// applied; ICC colour specifications are skipped.
//
// The reset reads the source whole; every size the headers give is checked
// before anything is built, and an image whose samples and structures pass
// engineLimits.jpxMaxSamples is refused. Packets only gather each code
// block's passes and data; the blocks are decoded once the codestream has
// been read, each from all its contributions at once, since its codeword
// runs on from one quality layer into the next.
#pragma once

#include "document/Stream.h"

class MQArithmeticDecoder;
class MQDecoderStats;
class MemStream;

// An enumerated colour specification of a "colr" box.
struct JpxColourSpec {
  int method;
  int precedence;
  unsigned int enumerated;
  // CIELab (enumerated 14) parameters.
  unsigned int labRangeL, labOffsetL, labRangeA, labOffsetA, labRangeB, labOffsetB, labIlluminant;
};

// A node of a tag tree.
struct JpxTagNode {
  int value;
  bool finished;
};

// One contribution of a code block: a run of bytes of the codestream. The
// contributions of one block form a chain through next.
struct JpxSegment {
  int offset;
  int length;
  int next;  // index in the tile's segment pool, -1 at the end
};

struct JpxBlock {
  int x0, y0, x1, y1;  // band coordinates, clipped to the band
  bool seen;
  bool included;       // in the packet being read
  int lblock;
  int zeroBitPlanes;
  int passes;          // coding passes gathered over all packets
  int newPasses;       // of the packet being read
  int dataLength;      // of the packet being read
  int firstSegment;    // -1 when no data was gathered
  int lastSegment;
};

enum JpxOrientation { jpxLL = 0, jpxHL = 1, jpxLH = 2, jpxHH = 3 };

struct JpxBand {
  int orientation;
  int x0, y0, x1, y1;
  // Where the band's coefficients start in the plane's sample array while
  // the resolution levels are put back together.
  int arrayX, arrayY;
  int blockWidthExp, blockHeightExp;  // after the precinct limit
  int blocksAcross, blocksDown;
  int treeDepth;
  JpxTagNode* inclusionTree;
  JpxTagNode* zeroPlaneTree;
  JpxBlock* blocks;
  int magnitudeBitPlanes;  // guard bits + exponent - 1
  int stepValue;           // quantization step value of the band
};

// Resolution level r of a plane: its bounds and its bands (one LL band for
// r = 0; HL, LH and HH otherwise), all in one precinct.
struct JpxLevel {
  int x0, y0, x1, y1;
  int bandCount;
  JpxBand bands[3];
};

// Which kind of segment set a plane's coding or quantization parameters:
// a segment applies when its rank is at least the rank recorded.
enum JpxParamRank { jpxRankNone = 0, jpxRankMain = 1, jpxRankMainComponent = 2, jpxRankTile = 3, jpxRankTileComponent = 4 };

static const int kJpxMaxDecompositions = 32;
static const int kJpxMaxSteps = 3 * kJpxMaxDecompositions + 1;

// One tile-component.
struct JpxTilePlane {
  bool isSigned;
  int precision;
  int hSep, vSep;
  // Coding style (COD/COC).
  int codRank;
  int codingStyle;
  int decompositions;
  int blockWidthExp, blockHeightExp;
  int blockStyle;
  int wavelet;  // 0: 9-7 irreversible, 1: 5-3 reversible
  unsigned char precinctExps[kJpxMaxDecompositions + 1];  // width in the low nibble
  // Quantization (QCD/QCC).
  int qcdRank;
  int quantStyle;  // guard bits << 5 | style
  int stepCount;
  unsigned short steps[kJpxMaxSteps];
  // Set up at the tile's tile-part 0.
  int x0, y0, x1, y1;
  int* samples;
  JpxLevel* levels;  // decompositions + 1 of them
};

struct JpxTileRecord {
  int progression;
  int layers;
  int transform;
  int codingStyle;  // of the tile's COD: SOP (0x02) and EPH (0x04) markers
  int x0, y0, x1, y1;
  int maxDecompositions;
  bool setUp;
  // The tile's precincts in progression order (component << 6 | resolution),
  // the packet position in it and the packets read so far.
  int* packetOrder;
  int packetOrderCount;
  long long packetsTotal;
  int posLayer, posIndex, posGroupStart;
  long long packetsDone;
  JpxTilePlane* planes;
  JpxSegment* segments;
  int segmentCount;
  int segmentCapacity;
};

struct JpxCanvas {
  int xSize, ySize, xOffset, yOffset;
  int tileWidth, tileHeight, tileXOffset, tileYOffset;
  int components;
  int tilesAcross, tilesDown;
  JpxTileRecord* tiles;
};

class JPXStream : public FilterStream {
 public:
  // Takes over source.
  explicit JPXStream(Stream* source);
  ~JPXStream() override;

  int kind() const override { return strJPX; }
  void reset() override;
  int readChar() override;
  int peekChar() override;
  ByteString* psFilter(int psLevel, const char* indent) override { return nullptr; }
  bool isBinary(bool last = true) override;
  void imageParams(int* bitsPerComponent, StreamColourMode* mode) override;

  // The image as the codestream gives it (valid after a successful reset).
  int imageWidth() const { return canvas.xSize - canvas.xOffset; }
  int imageHeight() const { return canvas.ySize - canvas.yOffset; }
  int componentCount() const { return canvas.components; }

 private:
  // Data read from the source, boxes and codestream.
  bool loadSource();
  bool parseFileBoxes();
  bool nextBox(int* pos, int end, unsigned int* type, int* dataStart, int* dataEnd);
  bool parseColourBox(int pos, int end);
  bool decodeCodestream(int start, int end);
  bool nextSegment(int* pos, int end, int* marker, int* segStart, int* segEnd);
  bool readSIZ(int pos, int end);
  bool readCOD(int pos, int end, JpxTileRecord* onlyTile);
  bool readCOC(int pos, int end, JpxTileRecord* onlyTile);
  bool readQCD(int pos, int end, JpxTileRecord* onlyTile);
  bool readQCC(int pos, int end, JpxTileRecord* onlyTile);
  bool readQuantization(int pos, int end, int overhead, int rank, JpxTilePlane* plane, int segLength);
  // One tile-part: its header, then its packets.
  bool parseTilePartHeader(int sotPos, int codestreamEnd, int* nextPos);
  bool setUpTile(JpxTileRecord* tile, int tileIndex, int pos);
  bool setUpPlane(JpxTileRecord* tile, JpxTilePlane* plane, int pos);
  // Reports an option that the decoder does not implement, once per image.
  void unsupported(int pos, const char* what);
  bool chargeMemory(int pos, long long bytes);
  void freeImage();
  // Frees the code-block decoder and the coded data it reads.
  void releaseCoder();

  // Tile decoding.
  bool readPackets(JpxTileRecord* tile, int pos, int end);
  bool readPacket(JpxTileRecord* tile, JpxTilePlane* plane, JpxLevel* level, int layer, int* pos, int end);
  bool readBlockHeader(JpxBand* band, int i, int j, int layer);
  bool decodeTagTree(JpxTagNode* tree, const JpxBand* band, int i, int j, int threshold, bool* below, int* value);
  void advancePacketPosition(JpxTileRecord* tile);
  bool takeHeaderBits(int n, unsigned int* out);
  void addSegment(JpxTileRecord* tile, JpxBlock* block, int offset, int length);
  bool decodeTile(JpxTileRecord* tile);
  void decodeBlockPasses(JpxTilePlane* plane, JpxBand* band, JpxBlock* block, int* intOut, float* floatOut,
                         int stride);
  void reconstructPlane(JpxTilePlane* plane, int* intArray, float* floatArray);
  bool finishTile(JpxTileRecord* tile, float** floatPlanes);

  // Output.
  void fillOutput();
  void packSamples();

  // Header probing for imageParams.
  void probeImageParams(int* bitsPerComponent, StreamColourMode* mode);
  void probeCodestreamParams(int* bitsPerComponent, StreamColourMode* mode);
  int probeByte();
  bool probeBytes(int n, unsigned int* out);
  bool probeSkip(long long n);

  unsigned int readBigEndian(int pos, int n) const;

  // The source's bytes, read whole at the reset.
  unsigned char* data;
  int dataLength;
  int dataCapacity;
  FileOffset dataStart;  // source position of data[0], for messages

  // JP2 header boxes.
  int headerComponents;
  unsigned char* headerBits;
  int headerWidth, headerHeight;
  bool haveImageHeader;
  JpxColourSpec colourSpec;
  bool haveColourSpec;
  int paletteEntries, paletteColumns;
  unsigned char* paletteBits;
  int* paletteValues;
  bool havePalette;
  int mappingCount;
  int* mappingComponent;
  unsigned char* mappingType;
  unsigned char* mappingColumn;
  bool haveMapping;
  int definitionCount;
  int* definitionIndex;
  int* definitionType;
  int* definitionAssociation;
  bool haveDefinition;

  // Codestream.
  JpxCanvas canvas;
  bool haveSIZ, haveCOD, haveQCD;
  bool decoded;
  bool reportedUnsupported;
  bool reportedTooLarge;
  long long memoryUsed;  // by the image's structures, in bytes

  // Packet-header bit reader over data.
  unsigned long long bitBuffer;
  int bitCount;
  bool bitStuffing;
  int bitPos;
  int bitEnd;

  // Code-block decoding.
  MQArithmeticDecoder* mq;
  MQDecoderStats* mqStats;
  MemStream* codestreamMem;   // over data, for single-run code blocks
  const JpxSegment* currentSegments;  // of the tile being decoded
  unsigned char* joinBuffer;  // contributions of a block put together
  int joinCapacity;
  MemStream* joinMem;
  unsigned int* blockFlags;   // coefficient states of the block being decoded
  unsigned int* blockMagnitudes;
  int blockScratchSize;
  void* reconScratch;         // rows of a level while it is put back together
  int reconScratchSize;       // bytes

  // Output position and packing.
  int outY;
  bool outputDone;
  int** rowSamples;   // per component: one row of component samples
  int* rowGeometry;   // per component: separation, first and end sample, precision
  int rowCapacity;
  unsigned char* outBuffer;
  int outCapacity;
  int outLength;
  int outIndex;
  unsigned long long outBits;
  int outBitCount;
};
