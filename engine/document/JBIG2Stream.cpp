// The JBIG2 stream: segment headers, the segment store, the page bitmap,
// the limits on what input may make the decoder build, and the generic and
// refinement region segments.
#include "document/JBIG2Stream.h"

#include <cstring>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/MQArithmeticDecoder.h"
#include "document/Memory.h"
#include "document/PdfObject.h"
#include "JBIG2Internal.h"

// ---------------------------------------------------------------------------
// A window of a segment's data: reads at most the segment's data length
// from the stream under it, so that a handler that stops early, or a
// decoder that reads ahead, never moves the next segment header.

JBIG2Window::JBIG2Window(Stream* under, long long length) : under(under), left(length) {}

// Returns -1 once the segment's length is used up; an early end of the stream underneath also
// zeroes the rest of the length.
int JBIG2Window::readChar() {
  if (left <= 0) return -1;
  int c = under->readChar();
  if (c < 0) {
    left = 0;
    return -1;
  }
  --left;
  return c;
}

// Peeks only within the window.
int JBIG2Window::peekChar() { return left > 0 ? under->peekChar() : -1; }

// Reads and discards whatever the handler left of the segment's data, so the next header starts
// right after it. Stops early at the end of the data.
void JBIG2Window::drain() {
  while (left > 0 && under->readChar() >= 0) --left;
  left = 0;
}

// A stream reset to its start that begins with a JBIG2 file header (some
// writers embed a whole .jb2 file) is moved past it: the 8-byte signature,
// the flags byte and, unless flag bit 1 says the page count is unknown, the
// 4-byte page count. A stream without the header is reset again.
static void skipJbig2FileHeader(Stream* s) {
  static const unsigned char kSignature[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  int i = 0;
  for (; i < 8; ++i) {
    if (s->readChar() != kSignature[i]) break;
  }
  if (i < 8) {
    s->reset();
    return;
  }
  int flags = s->readChar();
  if (flags >= 0 && (flags & 2) == 0) {
    for (int k = 0; k < 4; ++k) s->readChar();
  }
}

// ---------------------------------------------------------------------------

JBIG2Stream::JBIG2Stream(Stream* sourceA, PdfObject* globals)
    : FilterStream(sourceA),
      pageWidth(0),
      pageHeight(0),
      initialPageHeight(0),
      pageDefaultPixel(0),
      pageBitmap(nullptr),
      pageDefaultCombOp(0),
      streamSegments(nullptr),
      globalSegments(new PtrList()),
      currentSource(nullptr),
      outPtr(nullptr),
      outEnd(nullptr),
      bitmapBudget(0),
      workLeft(0),
      parsingGlobals(false) {
  // The generic and refinement context tables start at size 2 and are resized by
  // prepareGenericContexts and prepareRefinementContexts. The integer tables are cleared per
  // segment by prepareIntegerContexts.
  arith = new MQArithmeticDecoder();
  genericStats = new MQDecoderStats(2);
  refinementStats = new MQDecoderStats(2);
  iadhStats = new MQDecoderStats(512);
  iadwStats = new MQDecoderStats(512);
  iaexStats = new MQDecoderStats(512);
  iaaiStats = new MQDecoderStats(512);
  iadtStats = new MQDecoderStats(512);
  iaitStats = new MQDecoderStats(512);
  iafsStats = new MQDecoderStats(512);
  iadsStats = new MQDecoderStats(512);
  iardxStats = new MQDecoderStats(512);
  iardyStats = new MQDecoderStats(512);
  iardwStats = new MQDecoderStats(512);
  iardhStats = new MQDecoderStats(512);
  iariStats = new MQDecoderStats(512);
  iaidStats = new MQDecoderStats(2);
  huffman = new JBIG2HuffmanReader();
  mmr = new JBIG2MMRReader();

  // Global segments are parsed once, here, and kept for every reset. storeSegment sends segments
  // to globalSegments while parsingGlobals is set.
  if (globals && globals->isStream()) {
    Stream* g = globals->getStream();
    g->reset();
    skipJbig2FileHeader(g);
    // The globals are charged against a budget from the source's dictionary; reset later sets that
    // budget afresh for the page data.
    setBudget();
    setCurrentSource(g);
    parsingGlobals = true;
    parseSegments(globalSegments);
    parsingGlobals = false;
    // Reading the globals moved a shared file; closing gives the position
    // back to whoever read before.
    g->close();
    setCurrentSource(nullptr);
  }
}

// The stream owns the decoders, the context tables, the page, the segments of both lists and the
// source stream it filters.
JBIG2Stream::~JBIG2Stream() {
  delete arith;
  delete genericStats;
  delete refinementStats;
  delete iadhStats;
  delete iadwStats;
  delete iaexStats;
  delete iaaiStats;
  delete iadtStats;
  delete iaitStats;
  delete iafsStats;
  delete iadsStats;
  delete iardxStats;
  delete iardyStats;
  delete iardwStats;
  delete iardhStats;
  delete iariStats;
  delete iaidStats;
  delete huffman;
  delete mmr;
  delete pageBitmap;
  deleteSegments(streamSegments);
  deleteSegments(globalSegments);
  delete source;
}

// Deletes each segment and the list, then nulls the caller's pointer, so a second call does
// nothing.
void JBIG2Stream::deleteSegments(PtrList*& list) {
  if (!list) return;
  for (int i = 0; i < list->count(); ++i) delete static_cast<JBIG2Segment*>(list->at(i));
  delete list;
  list = nullptr;
}

// The arithmetic, Huffman and MMR readers all read from the current source, so every change of
// source, into a segment window or back out, goes to all three.
void JBIG2Stream::setCurrentSource(Stream* s) {
  currentSource = s;
  arith->setSource(s);
  huffman->setSource(s);
  mmr->setSource(s);
}

// Every reset decodes the page anew from the start of the data. The page, stream segments and
// budget are rebuilt, while the global segments from construction stay.
void JBIG2Stream::reset() {
  delete pageBitmap;
  pageBitmap = nullptr;
  pageWidth = pageHeight = initialPageHeight = 0;
  pageDefaultPixel = 0;
  pageDefaultCombOp = 0;
  deleteSegments(streamSegments);
  streamSegments = new PtrList();
  source->reset();
  skipJbig2FileHeader(source);
  setBudget();
  setCurrentSource(source);
  parseSegments(streamSegments);
  setCurrentSource(source);
  // A page with no storage, whether never read or refused, yields no output bytes at all.
  if (pageBitmap && pageBitmap->hasStorage()) {
    outPtr = pageBitmap->bytes();
    outEnd = outPtr + static_cast<long long>(pageBitmap->rowSize()) * pageBitmap->height();
  } else {
    outPtr = outEnd = nullptr;
  }
}

int JBIG2Stream::readChar() {
  // Output bytes are inverted, so a set JBIG2 pixel becomes a 0 bit: a byte of 0x80 (only the
  // leftmost pixel set) reads as 0x7F.
  if (outPtr < outEnd) return (*outPtr++ ^ 0xFF) & 0xFF;
  return -1;
}

int JBIG2Stream::peekChar() {
  if (outPtr < outEnd) return (*outPtr ^ 0xFF) & 0xFF;
  return -1;
}

// ---------------------------------------------------------------------------
// Limits.

void JBIG2Stream::setBudget() {
  // engineLimits.jbig2MaxPixels caps the pixel count of any one bitmap; a value below 1 is raised
  // to 1.
  long long limit = engineLimits.jbig2MaxPixels;
  if (limit < 1) limit = 1;
  // Bitmap sides are ints.
  if (limit > 0x7FFFFFFF) limit = 0x7FFFFFFF;
  // The image that the page becomes bounds what is worth decoding: any one
  // bitmap may be twice its area (never less than a modest floor), and the
  // bitmaps of one pass together eight times that.
  long long area = 0;
  // Width and Height, or their short forms W and H, from the stream's dictionary give the image
  // area.
  PdfDict* d = source ? source->dict() : nullptr;
  if (d) {
    PdfObject wo, ho;
    d->lookup("Width", &wo);
    if (wo.isNull()) {
      wo.release();
      d->lookup("W", &wo);
    }
    d->lookup("Height", &ho);
    if (ho.isNull()) {
      ho.release();
      d->lookup("H", &ho);
    }
    if (wo.isInt() && ho.isInt() && wo.getInt() > 0 && ho.getInt() > 0) {
      area = static_cast<long long>(wo.getInt()) * ho.getInt();
    }
    wo.release();
    ho.release();
  }
  // Worked examples: a 100 by 100 image gives 20000, which is raised to the floor of 4194304; a
  // 4000 by 3000 image gives 24000000. Both results are then capped by the limit.
  long long budget = limit;
  if (area > 0) {
    budget = 2 * area;
    if (budget < (1LL << 22)) budget = 1LL << 22;
    if (budget > limit) budget = limit;
  }
  bitmapBudget = budget;
  workLeft = 8 * budget;
}

// Refuses a negative side, or any bitmap whose area exceeds the budget, testing width*height
// against it by division. With a budget of 4194304 and a width of 4096, the height may be at most
// 1024.
bool JBIG2Stream::allowBitmap(long long width, long long height) {
  if (width < 0 || height < 0) return false;
  if (width > bitmapBudget || height > bitmapBudget || (width > 0 && height > bitmapBudget / width)) {
    reportError(position(), "JBIG2 bitmap too large (%lld x %lld)", width, height);
    return false;
  }
  // Every bitmap also costs its bookkeeping, so that masses of empty ones
  // are bounded too.
  return chargeWork(width * height + kJBIG2ObjectCost);
}

bool JBIG2Stream::chargeWork(long long units) {
  // A refusal empties the budget, so after one failure every later charge of positive units fails
  // too and decoding winds down.
  if (units < 0 || units > workLeft) {
    reportError(position(), "JBIG2 stream exceeds its decoding budget");
    workLeft = 0;
    return false;
  }
  workLeft -= units;
  return true;
}

bool JBIG2Stream::ranPastData(bool huff) const {
  // The readers return 0xFF past the data and count those bytes; more than kJBIG2DataSlack of them
  // means a decoder ran off its segment.
  return (huff ? huffman->bytesPastEnd() : arith->bytesPastEnd()) > kJBIG2DataSlack;
}

// ---------------------------------------------------------------------------
// Reading fields.

bool JBIG2Stream::readU8(unsigned int* x) {
  // Every field read goes through currentSource, which during a segment is that segment's window,
  // so header fields cannot read past the segment.
  int c = currentSource ? currentSource->readChar() : -1;
  if (c < 0) return false;
  *x = static_cast<unsigned int>(c);
  return true;
}

bool JBIG2Stream::readS8(int* x) {
  unsigned int u;
  if (!readU8(&u)) return false;
  *x = u & 0x80 ? static_cast<int>(u) - 256 : static_cast<int>(u);
  return true;
}

bool JBIG2Stream::readU16(unsigned int* x) {
  unsigned int a, b;
  if (!readU8(&a) || !readU8(&b)) return false;
  *x = (a << 8) | b;
  return true;
}

bool JBIG2Stream::readU32(unsigned int* x) {
  unsigned int a, b, c, d;
  if (!readU8(&a) || !readU8(&b) || !readU8(&c) || !readU8(&d)) return false;
  *x = (a << 24) | (b << 16) | (c << 8) | d;
  return true;
}

bool JBIG2Stream::readS32(int* x) {
  unsigned int u;
  if (!readU32(&u)) return false;
  *x = static_cast<int>(u);
  return true;
}

bool JBIG2Stream::readRegionInfo(unsigned int* w, unsigned int* h, unsigned int* x, unsigned int* y,
                                 unsigned int* flags) {
  // Region info is width, height, x and y (4 bytes each) and a flags byte; placeRegion uses its
  // low 3 bits as the combination operator.
  return readU32(w) && readU32(h) && readU32(x) && readU32(y) && readU8(flags);
}

// ---------------------------------------------------------------------------
// Segment store.

JBIG2Segment* JBIG2Stream::lookupSegment(unsigned int segNum) {
  // Globals are searched first, so a global segment wins over a stream segment with the same
  // number.
  PtrList* lists[2] = {globalSegments, streamSegments};
  for (PtrList* l : lists) {
    if (!l) continue;
    for (int i = 0; i < l->count(); ++i) {
      JBIG2Segment* s = static_cast<JBIG2Segment*>(l->at(i));
      if (s->segmentNumber() == segNum) return s;
    }
  }
  return nullptr;
}

// Searches in the same order as lookupSegment. The segment leaves its list, and deleting it
// becomes the caller's job.
JBIG2Segment* JBIG2Stream::removeSegment(unsigned int segNum) {
  PtrList* lists[2] = {globalSegments, streamSegments};
  for (PtrList* l : lists) {
    if (!l) continue;
    for (int i = 0; i < l->count(); ++i) {
      JBIG2Segment* s = static_cast<JBIG2Segment*>(l->at(i));
      if (s->segmentNumber() == segNum) return static_cast<JBIG2Segment*>(l->removeAt(i));
    }
  }
  return nullptr;
}

// Compares pointers, not numbers, so it tells whether this very object is a global.
bool JBIG2Stream::isGlobalSegment(const JBIG2Segment* seg) const {
  for (int i = 0; i < globalSegments->count(); ++i) {
    if (globalSegments->at(i) == seg) return true;
  }
  return false;
}

// Segments go to the globals while the constructor parses them, and otherwise to the current
// stream's list. With no list the segment is deleted, so ownership always passes to this call.
void JBIG2Stream::storeSegment(JBIG2Segment* seg) {
  PtrList* l = parsingGlobals ? globalSegments : streamSegments;
  if (!l) {
    delete seg;
    return;
  }
  l->append(seg);
}

// ---------------------------------------------------------------------------
// Segment headers.

namespace {

// A growable array of referred-to segment numbers; grows only as numbers
// are actually read, so a huge count costs no more than the data holds.
struct SegmentRefs {
  unsigned int* numbers = nullptr;
  int count = 0;
  int capacity = 0;
  ~SegmentRefs() { freeBlock(numbers); }
  // Capacity doubles from 8, growing only as numbers are actually read.
  void append(unsigned int n) {
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 8;
      numbers = static_cast<unsigned int*>(reallocArray(numbers, capacity, sizeof(unsigned int)));
    }
    numbers[count++] = n;
  }
};

}  // namespace

void JBIG2Stream::parseSegments(PtrList* segmentsOut) {
  (void)segmentsOut;
  for (;;) {
    unsigned int segNum;
    // Running out of data where a header would start ends the segments quietly; running out inside
    // a header breaks out to the report below.
    if (!readU32(&segNum)) return;  // the normal end of the data
    unsigned int flags, countByte, refCount;
    if (!readU8(&flags) || !readU8(&countByte)) break;
    // Flag bits 0–5 give the segment type and bit 6 a 4-byte page association. The top 3 bits of
    // the count byte give the referred-to count, with 7 meaning the long form.
    int type = static_cast<int>(flags & 0x3F);
    refCount = countByte >> 5;
    if (refCount == 7) {
      // Long form: 29 bits of count, then one retention bit per referred-to
      // segment and one for this segment.
      unsigned int b1, b2, b3;
      if (!readU8(&b1) || !readU8(&b2) || !readU8(&b3)) break;
      // The count byte's top 3 bits fall outside the 29-bit mask. A count byte of 0xE0 followed by
      // 0, 0, 3 gives 3 references and (3+8)/8 = 1 retention byte.
      refCount = ((countByte << 24) | (b1 << 16) | (b2 << 8) | b3) & 0x1FFFFFFF;
      unsigned int retentionBytes = (refCount + 8) / 8;
      unsigned int skipped = 0, dummy;
      while (skipped < retentionBytes && readU8(&dummy)) ++skipped;
      if (skipped < retentionBytes) break;
    }
    SegmentRefs refs;
    // Reference width follows this segment's number: one byte up to 256, two bytes up to 65536,
    // and four bytes otherwise.
    int refSize = segNum <= 256 ? 1 : segNum <= 65536 ? 2 : 4;
    bool ok = true;
    for (unsigned int i = 0; i < refCount && ok; ++i) {
      unsigned int n = 0, a = 0;
      if (refSize == 1) {
        ok = readU8(&n);
      } else if (refSize == 2) {
        ok = readU16(&n);
      } else {
        ok = readU32(&n);
      }
      if (ok) refs.append(n);
      (void)a;
    }
    if (!ok) break;
    unsigned int pageAssoc, dataLength;
    if (flags & 0x40) {
      if (!readU32(&pageAssoc)) break;
    } else {
      if (!readU8(&pageAssoc)) break;
    }
    if (!readU32(&dataLength)) break;

    // The segment's data is read through a window of its length, and the
    // next header starts after it whatever the handler read. An unknown
    // length (all ones, allowed for an immediate generic region) leaves the
    // handler reading the stream itself.
    Stream* outer = currentSource;
    JBIG2Window* window = nullptr;
    if (dataLength != 0xFFFFFFFFU) {
      window = new JBIG2Window(outer, dataLength);
      setCurrentSource(window);
    }
    bool goOn = handleSegment(segNum, type, refs.numbers, refs.count, dataLength);
    if (window) {
      window->drain();
      delete window;
    }
    setCurrentSource(outer);
    // A handler that returns false stops all parsing of this data.
    if (!goOn) return;
  }
  reportError(position(), "Unexpected EOF in JBIG2 stream");
}

// Dispatches on segment type. Region decoders are told whether the type is immediate (true) or
// intermediate (false; types 4, 20, 36 and 40). Only decodeSymbolDictionary's result can make this
// return false.
bool JBIG2Stream::handleSegment(unsigned int segNum, int type, const unsigned int* refs, int refCount,
                                unsigned int dataLength) {
  switch (type) {
    case 0:
      return decodeSymbolDictionary(segNum, refs, refCount);
    case 4:
      decodeTextRegionSegment(segNum, false, refs, refCount);
      break;
    case 6:
    case 7:
      decodeTextRegionSegment(segNum, true, refs, refCount);
      break;
    case 16:
      decodePatternDictionary(segNum, dataLength);
      break;
    case 20:
      decodeHalftoneRegion(segNum, false, refs, refCount);
      break;
    case 22:
    case 23:
      decodeHalftoneRegion(segNum, true, refs, refCount);
      break;
    case 36:
      decodeGenericRegionSegment(segNum, false, dataLength);
      break;
    case 38:
    case 39:
      decodeGenericRegionSegment(segNum, true, dataLength);
      break;
    case 40:
      decodeRefinementRegionSegment(segNum, false, refs, refCount);
      break;
    case 42:
    case 43:
      decodeRefinementRegionSegment(segNum, true, refs, refCount);
      break;
    case 48:
      readPageInformation();
      break;
    case 50:
    case 52:
    case 62:
      // End of stripe, profiles, extension: skipped with the window.
      break;
    case 53:
      decodeCodeTable(segNum);
      break;
    default:
      reportError(position(), "Unknown segment type in JBIG2 stream");
      break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The page.

void JBIG2Stream::readPageInformation() {
  unsigned int w, h, xres, yres, flags, striping;
  if (!readU32(&w) || !readU32(&h) || !readU32(&xres) || !readU32(&yres) || !readU8(&flags) ||
      !readU16(&striping)) {
    reportError(position(), "Unexpected EOF in JBIG2 stream");
    return;
  }
  // An all-ones height marks a striped page of unknown height. It starts at the maximum stripe
  // size, taken from the low 15 bits of the striping field, and grows as regions arrive.
  unsigned int initialHeight = h == 0xFFFFFFFFU ? (striping & 0x7FFF) : h;
  // A refused page leaves any earlier page in place.
  if (!allowBitmap(w, initialHeight)) return;
  pageWidth = w;
  pageHeight = h;
  initialPageHeight = initialHeight;
  // Flag bit 2 is the default pixel; bits 3–4 are the page's default combination operator.
  pageDefaultPixel = (flags >> 2) & 1;
  pageDefaultCombOp = (flags >> 3) & 3;
  delete pageBitmap;
  pageBitmap = new JBIG2Bitmap(0, static_cast<int>(w > 0x7FFFFFFFU ? 0 : w),
                               static_cast<int>(initialHeight > 0x7FFFFFFFU ? 0 : initialHeight));
  if (pageDefaultPixel) {
    pageBitmap->fillOne();
  } else {
    pageBitmap->fillZero();
  }
}

// Returns false only when there is no page, and does nothing to a page of known height. Otherwise
// it grows the page down to y+h, charging the added rows; a bottom past the int range, or one over
// budget, leaves the page as it is.
bool JBIG2Stream::growStripedPage(unsigned int y, unsigned int h) {
  if (!pageBitmap) return false;
  if (pageHeight != 0xFFFFFFFFU) return true;
  long long bottom = static_cast<long long>(y) + h;
  if (bottom <= initialPageHeight || bottom <= pageBitmap->height()) return true;
  if (bottom > 0x7FFFFFFF) return true;
  if (!allowBitmap(pageBitmap->width(), bottom - pageBitmap->height())) return true;
  pageBitmap->growHeight(static_cast<int>(bottom), pageDefaultPixel);
  return true;
}

// Intermediate regions are stored under segNum for later reference. Immediate ones are composed
// onto the page at (x, y) with the combination operator in the low 3 bits of flags, then freed.
// Either way, ownership of bitmap passes to this call.
void JBIG2Stream::placeRegion(JBIG2Bitmap* bitmap, unsigned int x, unsigned int y, unsigned int flags,
                              bool immediate, unsigned int segNum) {
  if (!immediate) {
    bitmap->setSegmentNumber(segNum);
    storeSegment(bitmap);
    return;
  }
  if (!pageBitmap) {
    reportError(position(), "Missing page information in JBIG2 stream");
    delete bitmap;
    return;
  }
  // Striped pages are grown first, so the region has rows to land on.
  growStripedPage(y, static_cast<unsigned int>(bitmap->height()));
  pageBitmap->compose(bitmap, static_cast<long long>(x), static_cast<long long>(y), static_cast<int>(flags & 7));
  delete bitmap;
}

// ---------------------------------------------------------------------------
// Context tables.

namespace {

// Context bits per template: 16 bits give 65536 generic contexts for template 0, 13 give 8192 for
// template 1, and 10 give 1024 for templates 2 and 3. Refinement templates 0 and 1 use 13 and 10.
const int kGenericContextBits[4] = {16, 13, 10, 10};
const int kRefinementContextBits[2] = {13, 10};

// With retained statistics of the wanted size, the table takes a copy of them; otherwise it starts
// cleared. A table of another size is replaced, which changes the pointer the caller holds.
void prepareTable(MQDecoderStats*& table, int size, const MQDecoderStats* retained) {
  if (retained && retained->size() == size) {
    if (table->size() == size) {
      table->assign(retained);
    } else {
      delete table;
      table = retained->duplicate();
    }
    return;
  }
  if (table->size() == size) {
    table->clear();
  } else {
    delete table;
    table = new MQDecoderStats(size);
  }
}

}  // namespace

void JBIG2Stream::prepareGenericContexts(int templ, const MQDecoderStats* retained) {
  prepareTable(genericStats, 1 << kGenericContextBits[templ & 3], retained);
}

void JBIG2Stream::prepareRefinementContexts(int templ, const MQDecoderStats* retained) {
  prepareTable(refinementStats, 1 << kRefinementContextBits[templ & 1], retained);
}

// All integer contexts are cleared. The symbol ID table has 2 << codeLength entries (16 for a code
// length of 3) and is reallocated only when that size changes.
void JBIG2Stream::prepareIntegerContexts(unsigned int codeLength) {
  iadhStats->clear();
  iadwStats->clear();
  iaexStats->clear();
  iaaiStats->clear();
  iadtStats->clear();
  iaitStats->clear();
  iafsStats->clear();
  iadsStats->clear();
  iardxStats->clear();
  iardyStats->clear();
  iardwStats->clear();
  iardhStats->clear();
  iariStats->clear();
  int size = 2 << codeLength;
  if (iaidStats->size() == size) {
    iaidStats->clear();
  } else {
    delete iaidStats;
    iaidStats = new MQDecoderStats(size);
  }
}

// Called after a segment's header fields are read, so the arithmetic decoder starts on the coded
// data at the current source's position.
void JBIG2Stream::startArithmetic() {
  arith->setSource(currentSource);
  arith->begin();
}

// ---------------------------------------------------------------------------
// Generic region segments.

void JBIG2Stream::decodeGenericRegionSegment(unsigned int segNum, bool immediate, unsigned int dataLength) {
  unsigned int w, h, x, y, regionFlags, flags;
  if (!readRegionInfo(&w, &h, &x, &y, &regionFlags) || !readU8(&flags)) {
    reportError(position(), "Unexpected EOF in JBIG2 stream");
    return;
  }
  // Flag bit 0 selects MMR, bits 1–2 the template, and bit 3 typical prediction. Arithmetic coding
  // brings adaptive pixel offsets: four pairs for template 0 and one pair for the others.
  bool mmrCoded = flags & 1;
  int templ = static_cast<int>((flags >> 1) & 3);
  bool tpgdOn = (flags >> 3) & 1;
  int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
  if (!mmrCoded) {
    int n = templ == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      if (!readS8(&atx[i]) || !readS8(&aty[i])) {
        reportError(position(), "Unexpected EOF in JBIG2 stream");
        return;
      }
    }
  }
  if (!allowBitmap(w, h)) return;
  if (!mmrCoded) {
    prepareGenericContexts(templ, nullptr);
    startArithmetic();
  }
  int mmrLength = 0;
  // MMR data follows the 18 header bytes (17 of region info plus the flags byte); an unknown
  // length gives 0.
  if (mmrCoded && dataLength != 0xFFFFFFFFU) {
    mmrLength = dataLength >= 18 ? static_cast<int>(dataLength - 18 > 0x7FFFFFFFU ? 0x7FFFFFFF : dataLength - 18) : 0;
  }
  JBIG2Bitmap* bitmap = decodeGenericBitmap(mmrCoded, static_cast<int>(w), static_cast<int>(h), templ, tpgdOn, false,
                                            nullptr, atx, aty, mmrLength);
  placeRegion(bitmap, x, y, regionFlags, immediate, segNum);
}

// ---------------------------------------------------------------------------
// Generic refinement region segments.

void JBIG2Stream::decodeRefinementRegionSegment(unsigned int segNum, bool immediate, const unsigned int* refs,
                                                int refCount) {
  unsigned int w, h, x, y, regionFlags, flags;
  if (!readRegionInfo(&w, &h, &x, &y, &regionFlags) || !readU8(&flags)) {
    reportError(position(), "Unexpected EOF in JBIG2 stream");
    return;
  }
  // Flag bit 0 is the template and bit 1 typical prediction; only template 0 carries two adaptive
  // pixel pairs.
  int templ = static_cast<int>(flags & 1);
  bool tpgrOn = (flags >> 1) & 1;
  int atx[2] = {0, 0}, aty[2] = {0, 0};
  if (templ == 0) {
    if (!readS8(&atx[0]) || !readS8(&aty[0]) || !readS8(&atx[1]) || !readS8(&aty[1])) {
      reportError(position(), "Unexpected EOF in JBIG2 stream");
      return;
    }
  }
  if (refCount > 1) {
    reportError(position(), "Bad reference in JBIG2 generic refinement segment");
    return;
  }
  if (!allowBitmap(w, h)) return;
  // Without a reference, the page area under the region is refined; an immediate refinement also
  // goes to the page. Both cases need a page, grown first to cover the region.
  if (refCount == 0 || immediate) {
    if (!pageBitmap) {
      reportError(position(), "Missing page information in JBIG2 stream");
      return;
    }
    growStripedPage(y, h);
  }
  JBIG2Bitmap* reference = nullptr;
  JBIG2Bitmap* owned = nullptr;
  if (refCount == 1) {
    JBIG2Segment* seg = lookupSegment(refs[0]);
    if (!seg || seg->segmentType() != jbig2SegBitmap) {
      reportError(position(), "Bad bitmap reference in JBIG2 generic refinement segment");
      return;
    }
    reference = static_cast<JBIG2Bitmap*>(seg);
    // A stored intermediate region is used up by its refinement; a global
    // bitmap stays, so that every reset decodes the same page.
    if (!isGlobalSegment(seg)) {
      // Taken out of its list, so the delete at the end is the only one.
      removeSegment(refs[0]);
      owned = reference;
    }
  } else {
    // The reference is a copy of the page area at (x, y), with the coordinates clamped into the
    // int range; it is owned here and deleted after decoding.
    reference = pageBitmap->extract(static_cast<int>(x > 0x7FFFFFFFU ? 0x7FFFFFFF : x),
                                    static_cast<int>(y > 0x7FFFFFFFU ? 0x7FFFFFFF : y), static_cast<int>(w),
                                    static_cast<int>(h));
    owned = reference;
  }
  prepareRefinementContexts(templ, nullptr);
  startArithmetic();
  // The reference is aligned with the new bitmap, at offsets 0 and 0.
  JBIG2Bitmap* bitmap =
      decodeRefinementBitmap(static_cast<int>(w), static_cast<int>(h), templ, tpgrOn, reference, 0, 0, atx, aty);
  placeRegion(bitmap, x, y, regionFlags, immediate, segNum);
  // owned is null for a global reference, which stays stored.
  delete owned;
}
