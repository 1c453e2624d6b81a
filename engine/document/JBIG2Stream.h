// The "JBIG2Decode" filter: decodes the JBIG2 segments of one page (the
// embedded form, without a file header) into the page bitmap, and delivers
// that bitmap as image data (1 = white, as PDF images expect).
//
// The segment store holds what later segments refer to: bitmaps of
// intermediate regions, symbol dictionaries, pattern dictionaries and code
// tables. Segments of the "JBIG2Globals" stream are read once, at
// construction, and kept across resets.
#pragma once

#include "document/PtrList.h"
#include "document/Stream.h"

class MQArithmeticDecoder;
class MQDecoderStats;

enum JBIG2SegmentKind { jbig2SegBitmap = 0, jbig2SegSymbolDict = 1, jbig2SegPatternDict = 2, jbig2SegCodeTable = 3 };

class JBIG2Segment {
 public:
  explicit JBIG2Segment(unsigned int segNum) : segNum(segNum) {}
  virtual ~JBIG2Segment() {}
  JBIG2Segment(const JBIG2Segment&) = delete;
  JBIG2Segment& operator=(const JBIG2Segment&) = delete;

  virtual int segmentType() const = 0;
  unsigned int segmentNumber() const { return segNum; }
  void setSegmentNumber(unsigned int n) { segNum = n; }

 private:
  unsigned int segNum;
};

// A bilevel bitmap: rows top to bottom, each row's pixels from the most
// significant bit of its first byte on, 1 meaning black. The bits past the
// width in a row's last byte carry no pixel. A bitmap whose size fails the
// storage limits has no storage, and every operation on it touches none.
class JBIG2Bitmap : public JBIG2Segment {
 public:
  JBIG2Bitmap(unsigned int segNum, int width, int height);
  ~JBIG2Bitmap() override;
  int segmentType() const override { return jbig2SegBitmap; }

  // A copy with segment number 0.
  JBIG2Bitmap* duplicate() const;
  // A new bitmap of the given size whose pixel (i, j) is this bitmap's pixel
  // (x + i, y + j), 0 where that lies outside.
  JBIG2Bitmap* extract(int x, int y, int width, int height) const;
  void fillZero();
  void fillOne();
  int pixelAt(int x, int y) const;
  void setPixel(int x, int y);
  void copyRow(int destRow, int sourceRow);
  // Grows the bitmap to newHeight rows, the new ones set to defaultPixel;
  // never shrinks it.
  void growHeight(int newHeight, int defaultPixel);
  // Combines every pixel of source that lands inside this bitmap at
  // (x + i, y + j): 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE; other operators
  // change nothing.
  void compose(const JBIG2Bitmap* source, long long x, long long y, int op);

  int width() const { return w; }
  int height() const { return h; }
  int rowSize() const { return line; }
  bool hasStorage() const { return data != nullptr; }
  unsigned char* bytes() { return data; }
  const unsigned char* bytes() const { return data; }

  // Whether a bitmap of this size gets storage.
  static bool sizeFits(long long width, long long height);

 private:
  int w;
  int h;
  int line;
  unsigned char* data;
};

class JBIG2SymbolDict : public JBIG2Segment {
 public:
  JBIG2SymbolDict(unsigned int segNum, int count);
  ~JBIG2SymbolDict() override;
  int segmentType() const override { return jbig2SegSymbolDict; }

  int size() const { return count; }
  JBIG2Bitmap* symbol(int i) const { return symbols[i]; }
  void setSymbol(int i, JBIG2Bitmap* bitmap) { symbols[i] = bitmap; }
  MQDecoderStats* genericStats() const { return genericContexts; }
  MQDecoderStats* refinementStats() const { return refinementContexts; }
  // Takes ownership of the retained context tables.
  void setRetainedStats(MQDecoderStats* generic, MQDecoderStats* refinement);

 private:
  int count;
  JBIG2Bitmap** symbols;
  MQDecoderStats* genericContexts;
  MQDecoderStats* refinementContexts;
};

class JBIG2PatternDict : public JBIG2Segment {
 public:
  JBIG2PatternDict(unsigned int segNum, int count);
  ~JBIG2PatternDict() override;
  int segmentType() const override { return jbig2SegPatternDict; }

  int size() const { return count; }
  JBIG2Bitmap* pattern(int i) const { return patterns[i]; }
  void setPattern(int i, JBIG2Bitmap* bitmap) { patterns[i] = bitmap; }

 private:
  int count;
  JBIG2Bitmap** patterns;
};

// Marks of JBIG2HuffmanLine::rangeLength.
enum { jbig2HuffmanEnd = -1, jbig2HuffmanOOB = -2, jbig2HuffmanLower = -3 };

// One line of a Huffman table. groupSize is filled in with the prefix
// codes: the number of lines, from this one on, that share its prefix
// length (their codes are consecutive), so that a decode finds the line of
// a code without walking every line of that length.
struct JBIG2HuffmanLine {
  int value;
  unsigned int prefixLength;
  int rangeLength;
  unsigned int prefixCode;
  int groupSize;
};

class JBIG2CodeTable : public JBIG2Segment {
 public:
  // Takes ownership of lines (memory layer), which end with an end line.
  JBIG2CodeTable(unsigned int segNum, JBIG2HuffmanLine* lines);
  ~JBIG2CodeTable() override;
  int segmentType() const override { return jbig2SegCodeTable; }
  const JBIG2HuffmanLine* table() const { return lines; }

 private:
  JBIG2HuffmanLine* lines;
};

// The standard tables B.1 to B.15, their prefix codes assigned.
const JBIG2HuffmanLine* jbig2StandardTable(int number);

// Reads Huffman-coded values, most significant bit of each byte first. The
// end of the data reads as 1-bits.
class JBIG2HuffmanReader {
 public:
  JBIG2HuffmanReader() : source(nullptr), buffer(0), bitsLeft(0), pastEnd(0) {}
  void setSource(Stream* stream) {
    source = stream;
    bitsLeft = 0;
    pastEnd = 0;
  }
  void reset() { bitsLeft = 0; }

  unsigned int takeBit();
  unsigned int takeBits(int n);
  // False for the out-of-band line or when no line matches.
  bool decodeValue(int* value, const JBIG2HuffmanLine* table);
  void flushBits() { bitsLeft = 0; }
  // Sorts the lines with a code to the front (stable, by prefix length),
  // moves the end line after them, and gives canonical codes.
  static void assignPrefixCodes(JBIG2HuffmanLine* table, int lineCount);
  // Bytes read as 0xFF past the end of the data since setSource.
  unsigned int bytesPastEnd() const { return pastEnd; }

 private:
  int nextByte();

  Stream* source;
  unsigned int buffer;
  int bitsLeft;
  unsigned int pastEnd;
};

// Reads the two-dimensional codes of MMR data. The end of the data reads
// as 1-bits.
class JBIG2MMRReader {
 public:
  JBIG2MMRReader() : source(nullptr), buffer(0), bufferBits(0), byteCount(0) {}
  void setSource(Stream* stream) {
    source = stream;
    bufferBits = 0;
    byteCount = 0;
  }
  void reset() {
    bufferBits = 0;
    byteCount = 0;
  }

  // Mode codes: jbig2MMRPass ... jbig2MMRVL3, or jbig2MMRExtension for the
  // 7-bit extension code, or jbig2MMRBad when the bits match no code (none
  // used up).
  int nextModeCode();
  int nextWhiteRun();
  int nextBlackRun();
  unsigned int peek24();
  void skipBits(int n);
  void skipToByte(int count);
  void flushBits() {
    bufferBits = 0;
    byteCount = 0;
  }

 private:
  void fill(int bits);

  Stream* source;
  unsigned long long buffer;
  int bufferBits;
  int byteCount;
};

enum {
  jbig2MMRPass = 0,
  jbig2MMRHorizontal,
  jbig2MMRV0,
  jbig2MMRVR1,
  jbig2MMRVR2,
  jbig2MMRVR3,
  jbig2MMRVL1,
  jbig2MMRVL2,
  jbig2MMRVL3,
  jbig2MMRExtension,
  jbig2MMRBad
};

class JBIG2Stream : public FilterStream {
 public:
  // source: the encoded data (owned). globals: the resolved value of the
  // "JBIG2Globals" parameter; a stream is parsed here and closed again,
  // anything else means no global segments. Not kept.
  JBIG2Stream(Stream* source, PdfObject* globals);
  ~JBIG2Stream() override;

  int kind() const override { return strJBIG2; }
  void reset() override;
  int readChar() override;
  int peekChar() override;
  ByteString* psFilter(int psLevel, const char* indent) override { return nullptr; }
  bool isBinary(bool last = true) override { return source->isBinary(true); }

  // The decoded page, or none before a page information segment.
  const JBIG2Bitmap* page() const { return pageBitmap; }

  // Region and dictionary decoding, the segment handlers and their helpers.
  JBIG2Bitmap* decodeGenericBitmap(bool mmr, int width, int height, int templ, bool tpgdOn, bool useSkip,
                                   const JBIG2Bitmap* skip, const int* atx, const int* aty, int mmrDataLength);
  JBIG2Bitmap* decodeRefinementBitmap(int width, int height, int templ, bool tpgrOn, const JBIG2Bitmap* reference,
                                      int referenceDx, int referenceDy, const int* atx, const int* aty);
  JBIG2Bitmap* decodeTextRegion(bool huffman, bool refine, int width, int height, unsigned int instanceCount,
                                int logStrips, int symbolCount, const JBIG2HuffmanLine* symbolCodeTable,
                                unsigned int symbolCodeLength, JBIG2Bitmap** symbols, int defaultPixel, int combOp,
                                bool transposed, int refCorner, int sOffset, const JBIG2HuffmanLine* tableFS,
                                const JBIG2HuffmanLine* tableDS, const JBIG2HuffmanLine* tableDT,
                                const JBIG2HuffmanLine* tableRDW, const JBIG2HuffmanLine* tableRDH,
                                const JBIG2HuffmanLine* tableRDX, const JBIG2HuffmanLine* tableRDY,
                                const JBIG2HuffmanLine* tableRSize, int refTemplate, const int* refAtx,
                                const int* refAty);

 private:
  void setCurrentSource(Stream* s);
  static void deleteSegments(PtrList*& list);
  void parseSegments(PtrList* segmentsOut);
  bool handleSegment(unsigned int segNum, int type, const unsigned int* refs, int refCount, unsigned int dataLength);
  bool readU8(unsigned int* x);
  bool readS8(int* x);
  bool readU16(unsigned int* x);
  bool readU32(unsigned int* x);
  bool readS32(int* x);
  bool readRegionInfo(unsigned int* w, unsigned int* h, unsigned int* x, unsigned int* y, unsigned int* flags);

  JBIG2Segment* lookupSegment(unsigned int segNum);
  JBIG2Segment* removeSegment(unsigned int segNum);
  bool isGlobalSegment(const JBIG2Segment* seg) const;
  void storeSegment(JBIG2Segment* seg);

  void readPageInformation();
  void placeRegion(JBIG2Bitmap* bitmap, unsigned int x, unsigned int y, unsigned int flags, bool immediate,
                   unsigned int segNum);
  bool growStripedPage(unsigned int y, unsigned int h);

  void decodeGenericRegionSegment(unsigned int segNum, bool immediate, unsigned int dataLength);
  void decodeRefinementRegionSegment(unsigned int segNum, bool immediate, const unsigned int* refs, int refCount);
  void decodeMMRBitmap(JBIG2Bitmap* bitmap, int mmrDataLength);
  bool decodeSymbolDictionary(unsigned int segNum, const unsigned int* refs, int refCount);
  void decodeTextRegionSegment(unsigned int segNum, bool immediate, const unsigned int* refs, int refCount);
  void decodePatternDictionary(unsigned int segNum, unsigned int dataLength);
  void decodeHalftoneRegion(unsigned int segNum, bool immediate, const unsigned int* refs, int refCount);
  void decodeCodeTable(unsigned int segNum);

  void prepareGenericContexts(int templ, const MQDecoderStats* retained);
  void prepareRefinementContexts(int templ, const MQDecoderStats* retained);
  void prepareIntegerContexts(unsigned int codeLength);
  void startArithmetic();
  // Decodes a refinement bitmap in Huffman mode from exactly dataSize bytes
  // of the current source, then goes on after them.
  JBIG2Bitmap* decodeRefinementFromBytes(unsigned int dataSize, int width, int height, int templ,
                                         const JBIG2Bitmap* reference, int dx, int dy, const int* atx,
                                         const int* aty);
  // Whether the Huffman or the arithmetic decoder has read well past the
  // end of its data: loops whose counts come from the data stop there.
  bool ranPastData(bool huff) const;

  // Size and work limits: whether a bitmap of this size may be made; the
  // pixels are charged to the budget of the current reset.
  bool allowBitmap(long long width, long long height);
  // Charges other work (units of one pixel) to the same budget.
  bool chargeWork(long long units);
  void setBudget();

  unsigned int pageWidth;
  unsigned int pageHeight;
  unsigned int initialPageHeight;
  int pageDefaultPixel;
  JBIG2Bitmap* pageBitmap;
  int pageDefaultCombOp;
  PtrList* streamSegments;
  PtrList* globalSegments;
  Stream* currentSource;
  unsigned char* outPtr;
  unsigned char* outEnd;

  MQArithmeticDecoder* arith;
  MQDecoderStats* genericStats;
  MQDecoderStats* refinementStats;
  MQDecoderStats* iadhStats;
  MQDecoderStats* iadwStats;
  MQDecoderStats* iaexStats;
  MQDecoderStats* iaaiStats;
  MQDecoderStats* iadtStats;
  MQDecoderStats* iaitStats;
  MQDecoderStats* iafsStats;
  MQDecoderStats* iadsStats;
  MQDecoderStats* iardxStats;
  MQDecoderStats* iardyStats;
  MQDecoderStats* iardwStats;
  MQDecoderStats* iardhStats;
  MQDecoderStats* iariStats;
  MQDecoderStats* iaidStats;
  JBIG2HuffmanReader* huffman;
  JBIG2MMRReader* mmr;

  long long bitmapBudget;
  long long workLeft;
  bool parsingGlobals;
};
