// The "DCTDecode" filter: baseline, extended sequential and progressive
// JPEG with Huffman coding, 8-bit samples and 1 to 4 components. The stream
// gives the samples row by row, one byte per component, converting YCbCr
// to RGB and YCCK to CMYK when the data asks for it.
//
// Interleaved sequential images are decoded one MCU row at a time while
// they are read; progressive and multi-scan images are decoded whole at
// reset into one coefficient buffer per component.
#pragma once

#include <cstdint>

#include "document/Stream.h"

class DCTStream final : public FilterStream {
 public:
  explicit DCTStream(Stream* source);
  ~DCTStream() override;

  int kind() const override { return strDCT; }
  void reset() override;
  // The common case is a leaf; refilling the output is out of line.
  int readChar() override { return outPtr < outEnd ? *outPtr++ : readAfterFill(); }
  int peekChar() override { return outPtr < outEnd ? *outPtr : peekAfterFill(); }
  ByteString* psFilter(int psLevel, const char* indent) override;
  bool isBinary(bool last = true) override;

  // Lower the decoded-bytes limit of a reading pass and the limit of the
  // whole-frame buffers (for tests and fuzzing).
  void setDecodedBytesBudget(long long bytes) { budget = bytes; }
  void setFrameBufferLimit(long long bytes) { frameLimit = bytes; }

 private:
  struct Component {
    int id;
    int h, v;        // sampling factors
    int quantTable;
    int prevDC;      // DC predictor
  };
  struct Scan {
    bool included[4];  // by frame component position
    int numComps;
    int dcTable[4], acTable[4];
    int firstCoeff, lastCoeff;
    int ah, al;  // successive approximation
  };
  struct HuffmanTable {
    unsigned short firstCode[17];  // by code length
    unsigned short numCodes[17];
    unsigned char firstSym[17];
    unsigned char sym[256];
    // Codes of up to kLookupBits bits by their first bits: length << 8 |
    // symbol, 0 when the code is longer.
    unsigned short lookup[1 << 9];
  };

  void freeBuffers();
  bool parseHeaders();
  int nextMarker();
  int readByte() { return source->readChar(); }
  int readWord();
  bool parseFrameHeader(bool prog);
  bool parseScanHeader();
  bool parseHuffmanTables();
  bool parseQuantizationTables();
  bool parseRestartInterval();
  bool parseApp0();
  bool parseApp14();
  bool setUpFrameMode();
  bool setUpRowMode();
  void checkEndMarker();

  void restartDecoding();
  bool nextRestart();
  void decodeScanToFrame();
  void finishMcuRow(int mcuRow);
  void putBlock(const int* coefs, int rowMask, int hs, int vs, unsigned char* dst);
  bool decodeMcuRow();
  int decodeBlock(int comp, int* coefs, int* positions);
  bool decodeProgressiveBlock(int comp, int16_t* base);
  bool refine(int16_t* coef);
  void idctBlock(const int* coefs, unsigned char* out, int rowMask);
  int dcOnlySample(int dc);

  // Entropy-coded data.
  void fillBits();
  bool dataEnded();
  int decodeHuffman(const HuffmanTable& table);
  bool readBits(int n, int* value);
  bool readMagnitude(int n, int* value);

  bool fillOutput();
  int readAfterFill();
  int peekAfterFill();

  // Frame.
  bool progressive;
  bool interleaved;
  bool frameSeen;
  int width, height;
  int mcuWidth, mcuHeight;
  int bufWidth, bufHeight;
  Component comps[4];
  int numComps;
  Scan scan;
  int scansDecoded;
  int colourTransform;
  bool jfifSeen;
  bool adobeSeen;
  int restartInterval;
  unsigned short quant[4][64];  // natural order
  HuffmanTable dcTables[4];
  HuffmanTable acTables[4];

  // Buffers: the MCU-row planes, mcuHeight rows of bufWidth bytes per
  // component, holding the samples of one MCU row; in frame mode also the
  // frame planes, the 16-bit coefficients of every block of a component,
  // at the component's own resolution.
  bool frameMode;
  unsigned char* rowPlanes[4];
  int16_t* framePlanes[4];
  int planeWidth[4];          // coefficients per row of each frame plane
  int zigzagOffsets[4][64];   // of each zig-zag position in a frame block

  // Output: the samples of the decoded rows, interleaved and converted
  // (an MCU row in row mode, one image row in frame mode).
  bool done;
  int outY;  // next image row to put into the output buffer
  unsigned char* outBuf;
  unsigned char* outPtr;
  unsigned char* outEnd;

  // Entropy decoding state.
  int restartCounter;
  int nextRestartMarker;
  int eobRun;
  uint64_t bitBuf;   // next bit at the top; zeros below the valid bits
  int bitCount;      // valid bits in bitBuf
  bool atMarker;     // the data stopped at a marker; its 0xff is read
  bool atEnd;        // the source has ended
  bool markerPending;  // a marker's 0xff is read; its code is next

  long long delivered;
  long long budget;
  long long frameLimit;
};
