// Symbol dictionaries and text regions of the JBIG2 decoder, in their
// arithmetic-coded and Huffman-coded forms.
#include <cstring>

#include "document/ErrorReport.h"
#include "document/JBIG2Stream.h"
#include "document/MQArithmeticDecoder.h"
#include "document/Memory.h"
#include "JBIG2Internal.h"

namespace {

// The smallest L with 2^L >= n (0 for n <= 1).
unsigned int codeLengthFor(long long n) {
  // Doubles a power of two until it reaches n. For n = 5 the powers go 1, 2, 4, 8, so the result
  // is 3. This is the number of bits a symbol ID needs when there are n symbols.
  unsigned int len = 0;
  while ((1LL << len) < n) ++len;
  return len;
}

// Placement coordinates far outside any bitmap stay far outside without
// ever overflowing.
long long clampCoord(long long v) {
  // 2^40 lies far beyond any int width or height. Adding a few int-sized deltas to a clamped value
  // therefore cannot overflow a long long, and placement at such a value still lands outside the
  // bitmap.
  const long long kFar = 1LL << 40;
  return v > kFar ? kFar : v < -kFar ? -kFar : v;
}

// Refinement offsets beyond any bitmap's size stay there as ints.
int clampOffset(long long v) {
  // 2^30 still fits in an int. An offset this large still points outside any reference bitmap.
  const long long kFar = 1LL << 30;
  return static_cast<int>(v > kFar ? kFar : v < -kFar ? -kFar : v);
}

// Referred-to code tables, handed out in the order referred to.
struct CustomTables {
  // References past the 64th are dropped. take() returns nullptr once every stored table has been
  // handed out, and the callers report that as a missing code table.
  const JBIG2HuffmanLine* tables[64];
  int count = 0;
  int next = 0;
  void add(const JBIG2HuffmanLine* t) {
    if (count < 64) tables[count++] = t;
  }
  const JBIG2HuffmanLine* take() { return next < count ? tables[next++] : nullptr; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Symbol dictionaries.

bool JBIG2Stream::decodeSymbolDictionary(unsigned int segNum, const unsigned int* refs, int refCount) {
  // Reads the flags, adaptive pixels and counts, then gathers the input symbols. It decodes the
  // new symbols one height class at a time and then reads the export runs. It returns false on a
  // fatal error. A missing Huffman table returns true without storing any dictionary.
  unsigned int flags;
  int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
  int ratx[2] = {0, 0}, raty[2] = {0, 0};
  unsigned int numExSyms = 0, numNewSyms = 0;
  // Flag bits: 0 Huffman, 1 refinement/aggregate, 2-3 DH table, 4-5 DW table, 6 BMSIZE table, 7
  // AGGINST table, 8 context used, 9 context retained, 10-11 template, 12 refinement template.
  bool eof = !readU16(&flags);
  bool sdHuff = false, sdRefAgg = false;
  int sdTemplate = 0, sdrTemplate = 0;
  if (!eof) {
    sdHuff = flags & 1;
    sdRefAgg = (flags >> 1) & 1;
    sdTemplate = static_cast<int>((flags >> 10) & 3);
    sdrTemplate = static_cast<int>((flags >> 12) & 1);
    if (!sdHuff) {
      // Adaptive pixels are present only in arithmetic mode: four for template 0 and one for the
      // others.
      int n = sdTemplate == 0 ? 4 : 1;
      for (int i = 0; i < n && !eof; ++i) eof = !readS8(&atx[i]) || !readS8(&aty[i]);
    }
    // Refinement adaptive pixels are read only when refinement is on and its template is 0.
    if (sdRefAgg && sdrTemplate == 0) {
      for (int i = 0; i < 2 && !eof; ++i) eof = !readS8(&ratx[i]) || !readS8(&raty[i]);
    }
    if (!eof) eof = !readU32(&numExSyms) || !readU32(&numNewSyms);
  }
  // A short header stops the segment before anything is allocated or charged.
  if (eof) {
    reportError(position(), "Unexpected EOF in JBIG2 stream");
    return false;
  }
  int huffDH = static_cast<int>((flags >> 2) & 3);
  int huffDW = static_cast<int>((flags >> 4) & 3);
  int huffBMSize = static_cast<int>((flags >> 6) & 1);
  int huffAggInst = static_cast<int>((flags >> 7) & 1);
  bool contextUsed = (flags >> 8) & 1;
  bool contextRetained = (flags >> 9) & 1;

  // Input symbols and code tables from the referred-to segments.
  long long numInputSyms = 0;
  // The input count sums every referred-to dictionary. inputDict ends up as the last one referred
  // to, and its retained contexts are reused when "context used" is set. References that resolve
  // to nothing are skipped.
  JBIG2SymbolDict* inputDict = nullptr;
  CustomTables custom;
  for (int i = 0; i < refCount; ++i) {
    JBIG2Segment* seg = lookupSegment(refs[i]);
    if (!seg) continue;
    if (seg->segmentType() == jbig2SegSymbolDict) {
      inputDict = static_cast<JBIG2SymbolDict*>(seg);
      numInputSyms += inputDict->size();
    } else if (seg->segmentType() == jbig2SegCodeTable) {
      custom.add(static_cast<JBIG2CodeTable*>(seg)->table());
    }
  }
  // Every new symbol costs at least a bitmap's bookkeeping, every input
  // symbol a slot: the counts are bounded before anything is allocated.
  long long numSyms = numInputSyms + numNewSyms;
  // The counts come straight from the data, so they are charged against the budget and checked for
  // array size before the symbol array exists. A count near 2^32 fails here.
  if (!chargeWork(numSyms * 64) || !chargeWork(static_cast<long long>(numNewSyms) * kJBIG2ObjectCost) ||
      !arraySizeFits(numSyms, sizeof(JBIG2Bitmap*))) {
    return false;
  }
  // Bounding the export count by the total keeps the export loop from writing past the new
  // dictionary's slots.
  if (numExSyms > numSyms) {
    reportError(position(), "Bad export count in JBIG2 symbol dictionary");
    return false;
  }
  // The width of a symbol ID in bits covers both input symbols and new symbols.
  unsigned int codeLength = codeLengthFor(numSyms);

  const JBIG2HuffmanLine* tableDH = nullptr;
  const JBIG2HuffmanLine* tableDW = nullptr;
  const JBIG2HuffmanLine* tableBMSize = nullptr;
  const JBIG2HuffmanLine* tableAggInst = nullptr;
  if (sdHuff) {
    // Selections 0 and 1 name standard tables, and any other value takes the next custom table.
    // Custom tables are consumed in the order DH, DW, BMSIZE, AGGINST, so the order of these lines
    // matters.
    tableDH = huffDH == 0 ? jbig2StandardTable(4) : huffDH == 1 ? jbig2StandardTable(5) : custom.take();
    tableDW = huffDW == 0 ? jbig2StandardTable(2) : huffDW == 1 ? jbig2StandardTable(3) : custom.take();
    tableBMSize = huffBMSize == 0 ? jbig2StandardTable(1) : custom.take();
    tableAggInst = huffAggInst == 0 ? jbig2StandardTable(1) : custom.take();
    if (!tableDH || !tableDW || !tableBMSize || !tableAggInst) {
      reportError(position(), "Missing code table in JBIG2 symbol dictionary");
      return true;
    }
  }

  // At least one slot is allocated, so a dictionary with no symbols still gets a block to free.
  // The int cast is within range because arraySizeFits has already passed.
  JBIG2Bitmap** syms = static_cast<JBIG2Bitmap**>(allocArray(numSyms > 0 ? static_cast<int>(numSyms) : 1,
                                                               sizeof(JBIG2Bitmap*)));
  int k = 0;
  // Input symbols are borrowed from their dictionaries, in reference order. Only the new symbols
  // from firstNew on are deleted at the end.
  for (int i = 0; i < refCount; ++i) {
    JBIG2Segment* seg = lookupSegment(refs[i]);
    if (seg && seg->segmentType() == jbig2SegSymbolDict) {
      JBIG2SymbolDict* d = static_cast<JBIG2SymbolDict*>(seg);
      for (int j = 0; j < d->size(); ++j) syms[k++] = d->symbol(j);
    }
  }
  int firstNew = static_cast<int>(numInputSyms);
  int* widths = nullptr;
  // Widths are kept only where a height class is coded as one collective bitmap that is later cut
  // into symbols.
  if (sdHuff && !sdRefAgg) widths = static_cast<int*>(allocArray(numNewSyms > 0 ? static_cast<int>(numNewSyms) : 1, sizeof(int)));

  // Huffman data starts at a byte boundary. Arithmetic mode sets up its contexts, possibly copied
  // from the input dictionary, before the decoder starts.
  if (sdHuff) {
    huffman->flushBits();
  } else {
    prepareGenericContexts(sdTemplate, contextUsed && inputDict ? inputDict->genericStats() : nullptr);
    prepareIntegerContexts(codeLength);
    startArithmetic();
  }
  if (sdRefAgg) {
    prepareRefinementContexts(sdrTemplate, contextUsed && inputDict ? inputDict->refinementStats() : nullptr);
  }

  bool ok = true;
  unsigned int newDecoded = 0;
  long long height = 0;
  // Each pass is one height class: a DH delta followed by DW deltas until an out-of-band value.
  while (ok && newDecoded < numNewSyms) {
    int dh;
    // The past-the-end check comes first, so garbage read beyond the data ends the loop instead of
    // driving it.
    bool got = ranPastData(sdHuff) ? false : sdHuff ? huffman->decodeValue(&dh, tableDH) : arith->decodeInteger(&dh, iadhStats);
    if (!got) {
      reportError(position(), "Unexpected EOF in JBIG2 stream");
      ok = false;
      break;
    }
    if (!chargeWork(kJBIG2InstanceCost)) {
      ok = false;
      break;
    }
    // Heights must stay positive. With height 5, a dh of -5 would give 0 and is rejected. In the
    // first class height is 0, so any dh of 0 or less is rejected.
    if (dh < 0 && -static_cast<long long>(dh) >= height) {
      reportError(position(), "Bad delta-height value in JBIG2 symbol dictionary");
      ok = false;
      break;
    }
    height += dh;
    long long width = 0, totalWidth = 0;
    // classFirst marks where this class's symbols begin, so the collective bitmap can be cut into
    // them afterwards.
    unsigned int classFirst = newDecoded;
    for (;;) {
      int dw;
      if (ranPastData(sdHuff)) {
        reportError(position(), "Unexpected EOF in JBIG2 stream");
        ok = false;
        break;
      }
      got = sdHuff ? huffman->decodeValue(&dw, tableDW) : arith->decodeInteger(&dw, iadwStats);
      // An out-of-band or failed DW value closes the class. This is the normal end, not an error.
      if (!got) break;  // the end of the height class
      if (newDecoded >= numNewSyms) {
        reportError(position(), "Too many symbols in JBIG2 symbol dictionary");
        ok = false;
        break;
      }
      // Widths must stay positive by the same rule as heights.
      if (dw < 0 && -static_cast<long long>(dw) >= width) {
        reportError(position(), "Bad delta-height value in JBIG2 symbol dictionary");
        ok = false;
        break;
      }
      width += dw;
      if (!allowBitmap(width, height)) {
        ok = false;
        break;
      }
      int w = static_cast<int>(width), h = static_cast<int>(height);
      JBIG2Bitmap* sym = nullptr;
      // In collective mode the slot stays null until the class bitmap is decoded. Widths are
      // summed so that bitmap can be sized.
      if (sdHuff && !sdRefAgg) {
        widths[newDecoded] = w;
        totalWidth += width;
        syms[firstNew + static_cast<int>(newDecoded)] = nullptr;
        ++newDecoded;
        continue;
      }
      // The aggregate count chooses the path: 1 refines a single existing symbol, and larger
      // counts build the symbol as a small text region.
      if (sdRefAgg) {
        int refAggNInst;
        got = sdHuff ? huffman->decodeValue(&refAggNInst, tableAggInst) : arith->decodeInteger(&refAggNInst, iaaiStats);
        if (!got) break;
        if (refAggNInst <= 0) {
          reportError(position(), "Bad aggregate count in JBIG2 symbol dictionary");
          ok = false;
          break;
        }
        if (refAggNInst == 1) {
          unsigned int id;
          int rdx = 0, rdy = 0;
          bool good;
          if (sdHuff) {
            // In Huffman mode the ID is codeLength raw bits, and the offsets use standard table
            // 15.
            id = huffman->takeBits(static_cast<int>(codeLength));
            good = huffman->decodeValue(&rdx, jbig2StandardTable(15)) &&
                   huffman->decodeValue(&rdy, jbig2StandardTable(15));
          } else {
            id = arith->decodeSymbolId(codeLength, iaidStats);
            good = arith->decodeInteger(&rdx, iardxStats) && arith->decodeInteger(&rdy, iardyStats);
          }
          // Only symbols already there can be refined.
          if (!good || id >= numInputSyms + newDecoded || !syms[id]) {
            reportError(position(), "Invalid symbol number in JBIG2 symbol dictionary");
            ok = false;
            break;
          }
          // The refinement data is arithmetic-coded inside Huffman data. Its byte length comes
          // first, and the reader realigns to a byte before it.
          if (sdHuff) {
            int bmSize;
            if (!huffman->decodeValue(&bmSize, jbig2StandardTable(1)) || bmSize < 0) {
              reportError(position(), "Unexpected EOF in JBIG2 stream");
              ok = false;
              break;
            }
            huffman->flushBits();
            sym = decodeRefinementFromBytes(static_cast<unsigned int>(bmSize), w, h, sdrTemplate, syms[id], rdx, rdy,
                                            ratx, raty);
          } else {
            sym = decodeRefinementBitmap(w, h, sdrTemplate, false, syms[id], rdx, rdy, ratx, raty);
          }
        } else {
          // The symbol is built as a text region whose symbol IDs are raw codeLength bits, with
          // one strip, default pixel 0 and OR combination. It uses the top-left reference corner,
          // no transposition and fixed standard tables. It can use every symbol decoded so far.
          sym = decodeTextRegion(sdHuff, true, w, h, static_cast<unsigned int>(refAggNInst), 0,
                                 static_cast<int>(numInputSyms + newDecoded), nullptr, codeLength, syms, 0, 0, false,
                                 1, 0, jbig2StandardTable(6), jbig2StandardTable(8), jbig2StandardTable(11),
                                 jbig2StandardTable(15), jbig2StandardTable(15), jbig2StandardTable(15),
                                 jbig2StandardTable(15), jbig2StandardTable(1), sdrTemplate, ratx, raty);
        }
      } else {
        // Without refinement, each symbol is a plain generic region with no TPGD and no skip
        // bitmap.
        sym = decodeGenericBitmap(false, w, h, sdTemplate, false, false, nullptr, atx, aty, 0);
      }
      syms[firstNew + static_cast<int>(newDecoded)] = sym;
      ++newDecoded;
    }
    if (!ok) break;
    if (sdHuff && !sdRefAgg) {
      // The class's symbols side by side in one collective bitmap (of width
      // 0 for a class without symbols, whose size is read all the same).
      int bmSize;
      if (!huffman->decodeValue(&bmSize, tableBMSize) || bmSize < 0) {
        reportError(position(), "Unexpected EOF in JBIG2 stream");
        ok = false;
        break;
      }
      huffman->flushBits();
      if (!allowBitmap(totalWidth, height)) {
        ok = false;
        break;
      }
      int tw = static_cast<int>(totalWidth), h = static_cast<int>(height);
      JBIG2Bitmap* collective;
      // A size of 0 means the bitmap is stored uncompressed, in rows of (tw+7)/8 bytes; a width of
      // 10 gives 2 bytes per row. The bytes are consumed even when the bitmap has no storage.
      if (bmSize == 0) {
        collective = new JBIG2Bitmap(0, tw, h);
        collective->fillZero();
        int rowBytes = (tw + 7) / 8;
        for (int y = 0; y < h && ok; ++y) {
          for (int i = 0; i < rowBytes; ++i) {
            unsigned int c;
            if (!readU8(&c)) {
              reportError(position(), "Unexpected EOF in JBIG2 stream");
              ok = false;
              break;
            }
            if (collective->hasStorage()) collective->bytes()[y * collective->rowSize() + i] = static_cast<unsigned char>(c);
          }
        }
      } else {
        // The MMR data is exactly bmSize bytes; the reader never reads on
        // into what follows.
        Stream* outer = currentSource;
        // The window limits the MMR reader to bmSize bytes. drain() consumes whatever the decoder
        // left, so the outer source resumes right after the bitmap.
        JBIG2Window window(outer, static_cast<unsigned int>(bmSize));
        mmr->setSource(&window);
        collective = decodeGenericBitmap(true, tw, h, 0, false, false, nullptr, nullptr, nullptr, bmSize);
        window.drain();
        mmr->setSource(outer);
      }
      // Each symbol is cut out at a running x. For widths 3 and 5 the cuts start at x = 0 and x =
      // 3.
      long long x = 0;
      for (unsigned int i = classFirst; i < newDecoded; ++i) {
        syms[firstNew + static_cast<int>(i)] = collective->extract(static_cast<int>(x), 0, widths[i], h);
        x += widths[i];
      }
      // extract() makes new bitmaps, so the collective one can be freed at once.
      delete collective;
    }
  }

  JBIG2SymbolDict* dict = nullptr;
  if (ok) {
    // Export runs alternate between symbols left out and symbols exported,
    // starting with a run left out.
    dict = new JBIG2SymbolDict(segNum, static_cast<int>(numExSyms));
    // Export runs alternate. With 5 symbols and runs 2 and 3, symbols 0 and 1 are left out and
    // symbols 2 to 4 are exported.
    long long i = 0;
    int exported = 0;
    bool exporting = false;
    while (i < numSyms) {
      int run;
      bool got = ranPastData(sdHuff) ? false
                 : sdHuff      ? huffman->decodeValue(&run, jbig2StandardTable(1))
                               : arith->decodeInteger(&run, iaexStats);
      // A run has to fit both the remaining symbols and the remaining export slots, and each run
      // is charged as an instance.
      if (!got || run < 0 || i + run > numSyms || (exporting && exported + static_cast<long long>(run) > numExSyms) ||
          !chargeWork(kJBIG2InstanceCost)) {
        reportError(position(), "Bad export run in JBIG2 symbol dictionary");
        ok = false;
        break;
      }
      if (exporting) {
        for (int j = 0; j < run; ++j) {
          JBIG2Bitmap* s = syms[i + j];
          // Exported symbols are duplicated because the new ones are deleted below. A null or
          // oversized symbol leaves its slot empty, but the count still advances so later
          // positions stay aligned.
          if (s && allowBitmap(s->width(), s->height())) dict->setSymbol(exported, s->duplicate());
          ++exported;
        }
      }
      i += run;
      exporting = !exporting;
    }
    // Retained contexts exist only in arithmetic mode. Copies are stored so that a later
    // dictionary can continue from them.
    if (ok && !sdHuff && contextRetained) {
      dict->setRetainedStats(genericStats->duplicate(), sdRefAgg ? refinementStats->duplicate() : nullptr);
    }
  }
  // Only symbols decoded here are deleted; input symbols belong to their own dictionaries.
  for (unsigned int i = 0; i < newDecoded; ++i) delete syms[firstNew + static_cast<int>(i)];
  freeBlock(syms);
  freeBlock(widths);
  // A failed dictionary is not stored, so segments referring to it find nothing.
  if (!ok) {
    delete dict;
    return false;
  }
  storeSegment(dict);
  return true;
}

// ---------------------------------------------------------------------------
// Text region segments.

void JBIG2Stream::decodeTextRegionSegment(unsigned int segNum, bool immediate, const unsigned int* refs,
                                          int refCount) {
  // Reads the region information, the text flags, the Huffman table flags when in Huffman mode,
  // the refinement adaptive pixels and the instance count.
  unsigned int w, h, x, y, regionFlags, flags, huffFlags = 0, numInstances = 0;
  int ratx[2] = {0, 0}, raty[2] = {0, 0};
  bool eof = !readRegionInfo(&w, &h, &x, &y, &regionFlags) || !readU16(&flags);
  bool sbHuff = false, sbRefine = false;
  int rTemplate = 0;
  if (!eof) {
    sbHuff = flags & 1;
    sbRefine = (flags >> 1) & 1;
    // Bit 15 chooses the refinement template. Its adaptive pixels follow only for template 0.
    rTemplate = static_cast<int>((flags >> 15) & 1);
    if (sbHuff) eof = !readU16(&huffFlags);
    if (!eof && sbRefine && rTemplate == 0) {
      eof = !readS8(&ratx[0]) || !readS8(&raty[0]) || !readS8(&ratx[1]) || !readS8(&raty[1]);
    }
    if (!eof) eof = !readU32(&numInstances);
  }
  if (eof) {
    reportError(position(), "Unexpected EOF in JBIG2 stream");
    return;
  }
  // Flag bits: 2-3 log of strip size, 4-5 reference corner, 6 transposed, 7-8 combination
  // operator, 9 default pixel, 10-14 signed S offset.
  int logStrips = static_cast<int>((flags >> 2) & 3);
  int refCorner = static_cast<int>((flags >> 4) & 3);
  bool transposed = (flags >> 6) & 1;
  int combOp = static_cast<int>((flags >> 7) & 3);
  int defPixel = static_cast<int>((flags >> 9) & 1);
  int sOffset = static_cast<int>((flags >> 10) & 0x1F);
  // The offset is 5-bit two's complement, so 0x1E (30) becomes -2.
  if (sOffset & 0x10) sOffset -= 32;

  long long numSyms = 0;
  CustomTables custom;
  // A missing reference is reported and skipped, which leaves fewer symbols and tables for the
  // region.
  for (int i = 0; i < refCount; ++i) {
    JBIG2Segment* seg = lookupSegment(refs[i]);
    if (!seg) {
      reportError(position(), "Invalid segment reference in JBIG2 text region");
      continue;
    }
    if (seg->segmentType() == jbig2SegSymbolDict) {
      numSyms += static_cast<JBIG2SymbolDict*>(seg)->size();
    } else if (seg->segmentType() == jbig2SegCodeTable) {
      custom.add(static_cast<JBIG2CodeTable*>(seg)->table());
    }
  }
  // The same dictionary may be referred to many times: the symbol list is
  // charged like any other allocation.
  if (!chargeWork(numSyms * 64) || !arraySizeFits(numSyms, sizeof(JBIG2Bitmap*))) return;
  // The symbol ID width used in arithmetic mode and for raw IDs.
  unsigned int codeLength = codeLengthFor(numSyms);

  const JBIG2HuffmanLine* tFS = nullptr;
  const JBIG2HuffmanLine* tDS = nullptr;
  const JBIG2HuffmanLine* tDT = nullptr;
  const JBIG2HuffmanLine* tRDW = nullptr;
  const JBIG2HuffmanLine* tRDH = nullptr;
  const JBIG2HuffmanLine* tRDX = nullptr;
  const JBIG2HuffmanLine* tRDY = nullptr;
  const JBIG2HuffmanLine* tRSize = nullptr;
  if (sbHuff) {
    // Selection 0 gives t0, 1 gives t1 and 2 gives t2 when that table exists; anything else takes
    // the next custom table. The calls below consume custom tables in the order FS, DS, DT, RDW,
    // RDH, RDX, RDY, RSIZE.
    auto pick = [&](int sel, int t0, int t1, int t2) -> const JBIG2HuffmanLine* {
      if (sel == 0) return jbig2StandardTable(t0);
      if (sel == 1 && t1) return jbig2StandardTable(t1);
      if (sel == 2 && t2) return jbig2StandardTable(t2);
      return custom.take();
    };
    tFS = pick(huffFlags & 3, 6, 7, 0);
    tDS = pick((huffFlags >> 2) & 3, 8, 9, 10);
    tDT = pick((huffFlags >> 4) & 3, 11, 12, 13);
    tRDW = pick((huffFlags >> 6) & 3, 14, 15, 0);
    tRDH = pick((huffFlags >> 8) & 3, 14, 15, 0);
    tRDX = pick((huffFlags >> 10) & 3, 14, 15, 0);
    tRDY = pick((huffFlags >> 12) & 3, 14, 15, 0);
    // RSIZE has a single selector bit: 0 means standard table 1, and 1 means a custom table.
    tRSize = pick((huffFlags >> 14) & 1, 1, 0, 0);
    if (!tFS || !tDS || !tDT || !tRDW || !tRDH || !tRDX || !tRDY || !tRSize) {
      reportError(position(), "Missing code table in JBIG2 text region");
      return;
    }
  }

  // Filled in reference order, as in symbol dictionaries; the bitmaps stay owned by their
  // dictionaries.
  JBIG2Bitmap** syms =
      static_cast<JBIG2Bitmap**>(allocArray(numSyms > 0 ? static_cast<int>(numSyms) : 1, sizeof(JBIG2Bitmap*)));
  int k = 0;
  for (int i = 0; i < refCount; ++i) {
    JBIG2Segment* seg = lookupSegment(refs[i]);
    if (seg && seg->segmentType() == jbig2SegSymbolDict) {
      JBIG2SymbolDict* d = static_cast<JBIG2SymbolDict*>(seg);
      for (int j = 0; j < d->size(); ++j) syms[k++] = d->symbol(j);
    }
  }

  JBIG2HuffmanLine* symbolTable = nullptr;
  bool ok = true;
  if (sbHuff) {
    // The symbol ID code: a run-length code of 35 lines gives the code
    // lengths of all symbols.
    huffman->flushBits();
    // Each line's prefix length is 4 raw bits. Values 0 to 31 are literal code lengths. 259 plus 2
    // bits decodes to 259..262, repeating the previous length 3 to 6 times. 515 plus 3 bits gives
    // 3 to 10 zero lengths, and 523 plus 7 bits gives 11 to 138.
    JBIG2HuffmanLine runTable[36];
    for (int i = 0; i < 35; ++i) {
      runTable[i].value = i < 32 ? i : i == 32 ? 259 : i == 33 ? 515 : 523;
      runTable[i].prefixLength = huffman->takeBits(4);
      runTable[i].rangeLength = i < 32 ? 0 : i == 32 ? 2 : i == 33 ? 3 : 7;
      runTable[i].prefixCode = 0;
      runTable[i].groupSize = 1;
    }
    // The end line terminates the run-length table.
    runTable[35] = {0, 0, jbig2HuffmanEnd, 0, 0};
    JBIG2HuffmanReader::assignPrefixCodes(runTable, 35);
    // One slot more than the symbol count, for the end line.
    symbolTable = static_cast<JBIG2HuffmanLine*>(allocArray(static_cast<int>(numSyms) + 1, sizeof(JBIG2HuffmanLine)));
    int i = 0;
    while (i < numSyms) {
      int v;
      if (ranPastData(true) || !huffman->decodeValue(&v, runTable)) {
        reportError(position(), "Unexpected EOF in JBIG2 stream");
        ok = false;
        break;
      }
      int repeat = 1;
      unsigned int len = 0;
      // A literal length; the run code yields at most 31 here.
      if (v <= 256) {
        len = static_cast<unsigned int>(v);
      } else if (v <= 512) {
        // A repeat needs an earlier length to copy.
        if (i == 0) {
          reportError(position(), "Bad symbol code length in JBIG2 text region");
          ok = false;
          break;
        }
        repeat = v - 256;
        len = symbolTable[i - 1].prefixLength;
      } else {
        // Zero-length runs leave len at 0, so those symbols get no code.
        repeat = v - 512;
      }
      // Repeats that would run past the last symbol are cut short.
      for (int r = 0; r < repeat && i < numSyms; ++r, ++i) {
        symbolTable[i].value = i;
        symbolTable[i].prefixLength = len;
        symbolTable[i].rangeLength = 0;
        symbolTable[i].prefixCode = 0;
        symbolTable[i].groupSize = 1;
      }
    }
    if (ok) {
      // Each line's value is its own index, so a decoded value is the symbol ID. The data is
      // realigned before the region data.
      symbolTable[numSyms] = {0, 0, jbig2HuffmanEnd, 0, 0};
      JBIG2HuffmanReader::assignPrefixCodes(symbolTable, static_cast<int>(numSyms));
      huffman->flushBits();
    }
  } else {
    // The IAID contexts depend on the ID width, so they are set up before the decoder starts.
    prepareIntegerContexts(codeLength);
    startArithmetic();
  }
  // Text regions start their refinement contexts fresh, without retained ones.
  if (ok && sbRefine) prepareRefinementContexts(rTemplate, nullptr);
  // A region that fails the size budget is skipped entirely.
  if (ok && allowBitmap(w, h)) {
    JBIG2Bitmap* bitmap = decodeTextRegion(
        sbHuff, sbRefine, static_cast<int>(w), static_cast<int>(h), numInstances, logStrips, static_cast<int>(numSyms),
        symbolTable, codeLength, syms, defPixel, combOp, transposed, refCorner, sOffset, tFS, tDS, tDT, tRDW, tRDH,
        tRDX, tRDY, tRSize, rTemplate, ratx, raty);
    placeRegion(bitmap, x, y, regionFlags, immediate, segNum);
  }
  freeBlock(symbolTable);
  freeBlock(syms);
}

// ---------------------------------------------------------------------------
// Text region decoding.

JBIG2Bitmap* JBIG2Stream::decodeTextRegion(bool huff, bool refine, int width, int height, unsigned int instanceCount,
                                           int logStrips, int symbolCount, const JBIG2HuffmanLine* symbolCodeTable,
                                           unsigned int symbolCodeLength, JBIG2Bitmap** symbols, int defaultPixel,
                                           int combOp, bool transposed, int refCorner, int sOffset,
                                           const JBIG2HuffmanLine* tableFS, const JBIG2HuffmanLine* tableDS,
                                           const JBIG2HuffmanLine* tableDT, const JBIG2HuffmanLine* tableRDW,
                                           const JBIG2HuffmanLine* tableRDH, const JBIG2HuffmanLine* tableRDX,
                                           const JBIG2HuffmanLine* tableRDY, const JBIG2HuffmanLine* tableRSize,
                                           int refTemplate, const int* refAtx, const int* refAty) {
  // Fills the region with the default pixel, then decodes strips. Each strip has a T delta and a
  // first-S delta, followed by instances. An instance has its own T within the strip, an ID and an
  // optional refinement, and DS deltas follow until an out-of-band value.
  JBIG2Bitmap* bitmap = new JBIG2Bitmap(0, width, height);
  if (defaultPixel) {
    bitmap->fillOne();
  } else {
    bitmap->fillZero();
  }
  // T is coded in units of strips; logStrips 2 gives strips of 4.
  long long strips = 1LL << logStrips;
  auto decodeInt = [&](int* v, const JBIG2HuffmanLine* table, MQDecoderStats* stats) {
    return huff ? huffman->decodeValue(v, table) : arith->decodeInteger(v, stats);
  };

  int stripT;
  // A failed initial STRIPT returns the filled region with no symbols. With STRIPT 2 and 4-row
  // strips, t starts at -8.
  if (!decodeInt(&stripT, tableDT, iadtStats)) return bitmap;
  long long t = -static_cast<long long>(stripT) * strips;
  long long firstS = 0;
  unsigned int instances = 0;
  bool stop = false;
  while (instances < instanceCount && !stop) {
    int dt, dfs;
    if (ranPastData(huff) || !decodeInt(&dt, tableDT, iadtStats) || !decodeInt(&dfs, tableFS, iafsStats)) {
      reportError(position(), "Unexpected EOF in JBIG2 stream");
      break;
    }
    // Both T and first-S are cumulative, each from the previous strip's value.
    t = clampCoord(t + dt * strips);
    firstS = clampCoord(firstS + dfs);
    long long s = firstS;
    for (;;) {
      long long curT = 0;
      // With one-row strips CURT is 0. Huffman mode reads it as logStrips raw bits.
      if (strips > 1) {
        if (huff) {
          curT = huffman->takeBits(logStrips);
        } else {
          int v;
          if (!arith->decodeInteger(&v, iaitStats)) {
            stop = true;
            break;
          }
          curT = v;
        }
      }
      long long tt = t + curT;
      unsigned int id;
      if (huff) {
        if (symbolCodeTable) {
          int v;
          // A failed decode gives an ID that fails the range check below.
          id = huffman->decodeValue(&v, symbolCodeTable) ? static_cast<unsigned int>(v) : 0xFFFFFFFFU;
        } else {
          id = huffman->takeBits(static_cast<int>(symbolCodeLength));
        }
      } else {
        id = arith->decodeSymbolId(symbolCodeLength, iaidStats);
      }
      // A bad ID is reported, but the instance still counts and the strip continues.
      if (id >= static_cast<unsigned int>(symbolCount) || !symbols[id]) {
        reportError(position(), "Invalid symbol number in JBIG2 text region");
      } else {
        JBIG2Bitmap* sym = symbols[id];
        JBIG2Bitmap* instance = sym;
        JBIG2Bitmap* owned = nullptr;
        int ri = 0;
        if (refine) {
          // RI is one raw bit in Huffman mode. A failed arithmetic decode counts as no refinement.
          if (huff) {
            ri = static_cast<int>(huffman->takeBit());
          } else if (!arith->decodeInteger(&ri, iariStats)) {
            ri = 0;
          }
        }
        if (ri) {
          int rdw, rdh, rdx, rdy;
          if (!decodeInt(&rdw, tableRDW, iardwStats) || !decodeInt(&rdh, tableRDH, iardhStats) ||
              !decodeInt(&rdx, tableRDX, iardxStats) || !decodeInt(&rdy, tableRDY, iardyStats)) {
            stop = true;
            break;
          }
          // A 10x8 symbol with rdw -3 and rdh 2 refines to 7x10, and dx = (-3 >> 1) + rdx = rdx -
          // 2.
          long long rw = static_cast<long long>(rdw) + sym->width();
          long long rh = static_cast<long long>(rdh) + sym->height();
          // The reference sits at half the size change plus the offset
          // (halves rounded down, negative ones too).
          int dx = clampOffset(static_cast<long long>(rdw >> 1) + rdx);
          int dy = clampOffset(static_cast<long long>(rdh >> 1) + rdy);
          int rsize = 0;
          // In Huffman mode the refinement data is RSIZE bytes long and is read as its own block.
          if (huff && (!huffman->decodeValue(&rsize, tableRSize) || rsize < 0)) {
            stop = true;
            break;
          }
          if (rw < 0 || rh < 0 || !allowBitmap(rw, rh)) {
            stop = true;
            break;
          }
          if (huff) {
            huffman->flushBits();
            owned = decodeRefinementFromBytes(static_cast<unsigned int>(rsize), static_cast<int>(rw),
                                              static_cast<int>(rh), refTemplate, sym, dx, dy, refAtx, refAty);
          } else {
            owned = decodeRefinementBitmap(static_cast<int>(rw), static_cast<int>(rh), refTemplate, false, sym, dx, dy,
                                           refAtx, refAty);
          }
          instance = owned;
        }
        // Unless transposed, x is s and y depends on the corner: corners 0 and 2 align the
        // instance's bottom row with tt. s then moves to the instance's last column, so s = 10
        // with width 5 gives 14.
        long long iw = instance->width(), ih = instance->height();
        long long px, py;
        if (!transposed) {
          px = s;
          py = (refCorner == 0 || refCorner == 2) ? tt - (ih - 1) : tt;
          s = clampCoord(s + iw - 1);
        } else {
          // Transposed, the roles of s and tt swap: s runs down and tt gives x, counted from the
          // left for corners 0 and 1 and from the right otherwise.
          px = (refCorner == 0 || refCorner == 1) ? tt : tt - (iw - 1);
          py = s;
          s = clampCoord(s + ih - 1);
        }
        // compose clips to the region. The refined copy is freed right after placement.
        bitmap->compose(instance, px, py, combOp);
        delete owned;
        // Every placed instance is charged by its pixel area.
        if (!chargeWork(iw * ih)) {
          stop = true;
          break;
        }
      }
      // Counted even when the ID was bad, so the instance limit still holds.
      ++instances;
      int ids;
      if (ranPastData(huff)) {
        reportError(position(), "Unexpected EOF in JBIG2 stream");
        stop = true;
        break;
      }
      // An out-of-band DS value ends the strip, and the next strip begins with its T delta.
      if (!decodeInt(&ids, tableDS, iadsStats)) break;  // the end of the strip
      // A strip that goes on past the region's number of instances, or
      // past the budget, is damaged: the region ends here.
      if (instances >= instanceCount) {
        reportError(position(), "Too many instances in JBIG2 text region");
        stop = true;
        break;
      }
      if (!chargeWork(kJBIG2InstanceCost)) {
        stop = true;
        break;
      }
      // The next s adds the gap and the region's S offset. From 14 with offset 1 and DS 2 it
      // becomes 17.
      s = clampCoord(s + sOffset + ids);
    }
  }
  // The region is returned even after an error, holding whatever was placed before it.
  return bitmap;
}
