// The two bitmap decoding procedures everything else in the JBIG2 decoder
// is built from: generic regions (arithmetic with templates 0-3, or MMR)
// and generic refinement regions.
//
// Context bits come from shift registers: for each row above the pixel a
// 64-bit register holds the row's bits around it, loaded a byte at a time;
// the pixels decoded so far in the current row are shifted into another.
// At byte group xb (x = xb + k, k = 0..7) a row register holds column c at
// bit xb + 23 - c, so the pixel at column x + dx is bit 23 - k - dx.
#include <cstring>

#include "document/ErrorReport.h"
#include "document/JBIG2Stream.h"
#include "document/MQArithmeticDecoder.h"
#include "document/Memory.h"
#include "JBIG2Internal.h"

namespace {

// The pixel at a position computed in 64 bits, 0 outside the bitmap.
inline int pixelAt64(const JBIG2Bitmap* b, long long x, long long y) {
  if (x < 0 || y < 0 || x >= b->width() || y >= b->height()) return 0;
  return b->pixelAt(static_cast<int>(x), static_cast<int>(y));
}

// Byte i of a row, 0 past its end or without a row.
inline unsigned int rowByte(const unsigned char* row, int i, int line) { return row && i < line ? row[i] : 0; }

// The eight pixels of a bitmap row from column col on (any alignment), 0
// outside the bitmap.
unsigned int fetch8(const JBIG2Bitmap* b, long long row, long long col) {
  if (!b->hasStorage() || row < 0 || row >= b->height() || col >= b->width() || col <= -8) return 0;
  const unsigned char* p = b->bytes() + static_cast<long long>(row) * b->rowSize();
  int line = b->rowSize();
  unsigned int v;
  if (col >= 0) {
    int i = static_cast<int>(col >> 3);
    int sh = static_cast<int>(col & 7);
    v = ((static_cast<unsigned int>(p[i]) << 8 | (i + 1 < line ? p[i + 1] : 0)) >> (8 - sh)) & 0xFF;
  } else {
    v = static_cast<unsigned int>(p[0]) >> (-col);
  }
  long long valid = b->width() - col;
  if (valid < 8) v &= (0xFF00U >> valid) & 0xFF;
  return v;
}

// Where an adaptive pixel comes from: a row register, the current row's
// register, or the bitmap itself.
enum AtSource { atBitmap, atRowAbove, atRowAbove2, atCurrentRow };

struct AtPixel {
  AtSource from;
  int dx, dy;
};

AtPixel classifyAt(int dx, int dy) {
  AtPixel a{atBitmap, dx, dy};
  if ((dy == -1 || dy == -2) && dx >= -40 && dx <= 16) a.from = dy == -1 ? atRowAbove : atRowAbove2;
  if (dy == 0 && dx < 0 && dx >= -63) a.from = atCurrentRow;
  return a;
}

struct GenericState {
  MQArithmeticDecoder* arith;
  MQDecoderStats* stats;
  JBIG2Bitmap* bitmap;
  bool useSkip;
  const JBIG2Bitmap* skip;
  AtPixel at[4];
};

inline unsigned int atBit(const AtPixel& a, unsigned long long r1, unsigned long long r2, unsigned long long c0, int k,
                          const JBIG2Bitmap* bitmap, int x, int y) {
  switch (a.from) {
    case atRowAbove:
      return static_cast<unsigned int>(r1 >> (23 - k - a.dx)) & 1;
    case atRowAbove2:
      return static_cast<unsigned int>(r2 >> (23 - k - a.dx)) & 1;
    case atCurrentRow:
      return static_cast<unsigned int>(c0 >> (-a.dx - 1)) & 1;
    default:
      // Rows above are complete, the current row's bytes are written a
      // group at a time, and what lies right of or below the pixel is 0.
      return static_cast<unsigned int>(pixelAt64(bitmap, static_cast<long long>(x) + a.dx, static_cast<long long>(y) + a.dy));
  }
}

// Where an adaptive pixel sits in the registers when all of them do:
// regs[index] >> (base - k * step), step 1 for the rows above (bit
// 23 - k - dx) and 0 for the current row (bit -dx - 1).
struct AtRegister {
  int index;
  int base;
  int step;
};

bool registerAt(const AtPixel& a, AtRegister* r) {
  switch (a.from) {
    case atRowAbove:
    case atRowAbove2:
      *r = {a.from == atRowAbove ? 0 : 1, 23 - a.dx, 1};
      return true;
    case atCurrentRow:
      *r = {2, -a.dx - 1, 0};
      return true;
    default:
      return false;
  }
}

// One row of generic region decoding. With Fast, every adaptive pixel
// comes from a register (the common case: the nominal positions).
template <int T, bool Fast>
void decodeGenericRow(GenericState& s, const AtRegister* atr, int y) {
  JBIG2Bitmap* b = s.bitmap;
  int w = b->width();
  int line = b->rowSize();
  unsigned char* data = b->bytes();
  const unsigned char* rowM1 = y >= 1 ? data + static_cast<long long>(y - 1) * line : nullptr;
  const unsigned char* rowM2 = y >= 2 ? data + static_cast<long long>(y - 2) * line : nullptr;
  unsigned char* row = data + static_cast<long long>(y) * line;
  // regs[0]: the row above, regs[1]: two rows above, regs[2]: the pixels
  // of this row decoded so far.
  unsigned long long regs[3];
  regs[0] = (rowByte(rowM1, 0, line) << 8) | rowByte(rowM1, 1, line);
  regs[1] = (rowByte(rowM2, 0, line) << 8) | rowByte(rowM2, 1, line);
  regs[2] = 0;
  MQArithmeticDecoder* arith = s.arith;
  MQDecoderStats* stats = s.stats;
  const bool useSkip = s.useSkip;
  // Local copies: the decoder's byte stores could alias anything read
  // through a pointer, locals they cannot.
  const AtRegister a0 = atr[0], a1 = atr[1], a2 = atr[2], a3 = atr[3];
  for (int xb = 0; xb < w; xb += 8) {
    regs[0] = (regs[0] << 8) | rowByte(rowM1, (xb >> 3) + 2, line);
    regs[1] = (regs[1] << 8) | rowByte(rowM2, (xb >> 3) + 2, line);
    int kEnd = w - xb < 8 ? w - xb : 8;
    unsigned int out = 0;
    for (int k = 0; k < kEnd; ++k) {
      int x = xb + k;
      unsigned long long r1 = regs[0], r2 = regs[1], c0 = regs[2];
      unsigned int pix;
      if (useSkip && s.skip->pixelAt(x, y)) {
        pix = 0;
      } else {
        auto at = [&](int i) -> unsigned int {
          if (Fast) {
            const AtRegister& a = i == 0 ? a0 : i == 1 ? a1 : i == 2 ? a2 : a3;
            return static_cast<unsigned int>(regs[a.index] >> (a.base - k * a.step)) & 1;
          }
          return atBit(s.at[i], r1, r2, c0, k, b, x, y);
        };
        unsigned int cx;
        if (T == 0) {
          cx = (static_cast<unsigned int>(r2 >> (22 - k)) & 7) << 13 | (static_cast<unsigned int>(r1 >> (21 - k)) & 31) << 8 |
               (static_cast<unsigned int>(c0) & 15) << 4 | at(0) << 3 | at(1) << 2 | at(2) << 1 | at(3);
        } else if (T == 1) {
          cx = (static_cast<unsigned int>(r2 >> (21 - k)) & 15) << 9 | (static_cast<unsigned int>(r1 >> (21 - k)) & 31) << 4 |
               (static_cast<unsigned int>(c0) & 7) << 1 | at(0);
        } else if (T == 2) {
          cx = (static_cast<unsigned int>(r2 >> (22 - k)) & 7) << 7 | (static_cast<unsigned int>(r1 >> (22 - k)) & 15) << 3 |
               (static_cast<unsigned int>(c0) & 3) << 1 | at(0);
        } else {
          cx = (static_cast<unsigned int>(r1 >> (22 - k)) & 31) << 5 | (static_cast<unsigned int>(c0) & 15) << 1 | at(0);
        }
        pix = static_cast<unsigned int>(arith->decodeDecision(cx, stats));
      }
      regs[2] = (c0 << 1) | pix;
      out |= pix << (7 - k);
    }
    row[xb >> 3] = static_cast<unsigned char>(out);
  }
}

template <int T>
void decodeGenericRowAny(GenericState& s, const AtRegister* atr, bool fast, int y) {
  if (fast) {
    decodeGenericRow<T, true>(s, atr, y);
  } else {
    decodeGenericRow<T, false>(s, atr, y);
  }
}

// Sets pixels [from, to) of a row.
void setRun(unsigned char* row, int from, int to) {
  if (from >= to) return;
  int fb = from >> 3, lb = (to - 1) >> 3;
  unsigned int firstMask = 0xFFU >> (from & 7);
  unsigned int lastMask = (0xFF00U >> (((to - 1) & 7) + 1)) & 0xFF;
  if (fb == lb) {
    row[fb] |= static_cast<unsigned char>(firstMask & lastMask);
    return;
  }
  row[fb] |= static_cast<unsigned char>(firstMask);
  if (lb > fb + 1) std::memset(row + fb + 1, 0xFF, static_cast<size_t>(lb - fb - 1));
  row[lb] |= static_cast<unsigned char>(lastMask);
}

}  // namespace

JBIG2Bitmap* JBIG2Stream::decodeGenericBitmap(bool mmrMode, int width, int height, int templ, bool tpgdOn,
                                              bool useSkip, const JBIG2Bitmap* skip, const int* atx, const int* aty,
                                              int mmrDataLength) {
  JBIG2Bitmap* bitmap = new JBIG2Bitmap(0, width, height);
  if (mmrMode) {
    bitmap->fillZero();
    decodeMMRBitmap(bitmap, mmrDataLength);
    return bitmap;
  }
  if (!bitmap->hasStorage()) return bitmap;
  // Every row is written whole below (decoded, or copied from the row
  // above); only a first row predicted as typical is all 0 by itself.
  GenericState s;
  s.arith = arith;
  s.stats = genericStats;
  s.bitmap = bitmap;
  s.useSkip = useSkip && skip;
  s.skip = skip;
  int atCount = templ == 0 ? 4 : 1;
  for (int i = 0; i < 4; ++i) s.at[i] = classifyAt(i < atCount ? atx[i] : 0, i < atCount ? aty[i] : 0);
  AtRegister atr[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  bool fast = true;
  for (int i = 0; i < atCount; ++i) fast = registerAt(s.at[i], &atr[i]) && fast;
  static const unsigned int kTypicalContexts[4] = {0x3953, 0x079A, 0x0E3, 0x18B};
  int ltp = 0;
  for (int y = 0; y < height; ++y) {
    if (tpgdOn) {
      ltp ^= arith->decodeDecision(kTypicalContexts[templ & 3], genericStats);
      if (ltp) {
        // A row like the one above (all 0 for the first row).
        if (y > 0) {
          bitmap->copyRow(y, y - 1);
        } else {
          std::memset(bitmap->bytes(), 0, static_cast<size_t>(bitmap->rowSize()));
        }
        continue;
      }
    }
    switch (templ & 3) {
      case 0:
        decodeGenericRowAny<0>(s, atr, fast, y);
        break;
      case 1:
        decodeGenericRowAny<1>(s, atr, fast, y);
        break;
      case 2:
        decodeGenericRowAny<2>(s, atr, fast, y);
        break;
      default:
        decodeGenericRowAny<3>(s, atr, fast, y);
        break;
    }
  }
  return bitmap;
}

// ---------------------------------------------------------------------------
// MMR.

void JBIG2Stream::decodeMMRBitmap(JBIG2Bitmap* bitmap, int mmrDataLength) {
  mmr->flushBits();
  int w = bitmap->width();
  int h = bitmap->hasStorage() ? bitmap->height() : 0;
  if (h > 0) {
    // Changing elements of the reference and the coding line: at most one
    // per pixel, the closing w, and a second w after the reference line.
    int* refLine = static_cast<int*>(allocArray(w + 3, sizeof(int)));
    int* coding = static_cast<int*>(allocArray(w + 3, sizeof(int)));
    coding[0] = w;
    coding[1] = w;
    int line = bitmap->rowSize();
    bool stop = false;
    for (int y = 0; y < h && !stop; ++y) {
      int n = 0;
      while (coding[n] < w) {
        refLine[n] = coding[n];
        ++n;
      }
      refLine[n] = w;
      refLine[n + 1] = w;
      int refI = 0, codingI = 0, a0 = 0;
      while (a0 < w) {
        int code = mmr->nextModeCode();
        // Every mode but pass records changing elements; a row that would
        // hold more than one per pixel ends here.
        if (code != jbig2MMRPass && codingI + 2 > w + 1) break;
        int next;
        switch (code) {
          case jbig2MMRPass:
            if (refLine[refI] < w) {
              a0 = refLine[refI + 1];
              refI += 2;
            }
            break;
          case jbig2MMRHorizontal: {
            long long run1 = 0, run2 = 0;
            int c;
            bool whiteFirst = (codingI & 1) == 0;
            do {
              c = whiteFirst ? mmr->nextWhiteRun() : mmr->nextBlackRun();
              if (run1 <= w) run1 += c;
            } while (c >= 64);
            do {
              c = whiteFirst ? mmr->nextBlackRun() : mmr->nextWhiteRun();
              if (run2 <= w) run2 += c;
            } while (c >= 64);
            if (run1 > 0 || run2 > 0) {
              long long a1 = a0 + run1;
              if (a1 > w) a1 = w;
              long long a2 = a1 + run2;
              if (a2 > w) a2 = w;
              coding[codingI++] = static_cast<int>(a1);
              a0 = static_cast<int>(a2);
              coding[codingI++] = a0;
              while (refLine[refI] <= a0 && refLine[refI] < w) refI += 2;
            }
            break;
          }
          case jbig2MMRV0:
            next = refLine[refI];
            a0 = next > a0 ? next : a0;
            coding[codingI++] = a0;
            if (refLine[refI] < w) ++refI;
            break;
          case jbig2MMRVR1:
          case jbig2MMRVR2:
          case jbig2MMRVR3:
            next = refLine[refI] + (code - jbig2MMRV0);
            if (next > w) next = w;
            a0 = next > a0 ? next : a0;
            coding[codingI++] = a0;
            if (refLine[refI] < w) {
              ++refI;
              while (refLine[refI] <= a0 && refLine[refI] < w) refI += 2;
            }
            break;
          case jbig2MMRVL1:
          case jbig2MMRVL2:
          case jbig2MMRVL3:
            // Never left of where the line already is: a changing element
            // before a0 is damage, and moving back could loop forever.
            next = refLine[refI] - (code - jbig2MMRVR3);
            a0 = next > a0 ? next : a0;
            coding[codingI++] = a0;
            refI = refI > 0 ? refI - 1 : refI + 1;
            while (refLine[refI] <= a0 && refLine[refI] < w) refI += 2;
            break;
          case jbig2MMRExtension:
            reportError(position(), "Illegal code in JBIG2 MMR bitmap data");
            break;
          default:
            // No mode code starts here: the end of the data (EOFB) ends the
            // bitmap; anything else is damage that would never move on.
            if (mmr->peek24() != 0x001001) reportError(position(), "Bad two dim code in JBIG2 MMR stream");
            stop = true;
            break;
        }
        if (stop) break;
      }
      if (stop) break;
      coding[codingI++] = w;
      unsigned char* row = bitmap->bytes() + static_cast<long long>(y) * line;
      // Black runs from each even changing element to the next; the closing
      // w may stand at an odd place, so nothing past it is read.
      for (int k = 0; k < codingI && coding[k] < w; k += 2) {
        setRun(row, coding[k], k + 1 < codingI && coding[k + 1] < w ? coding[k + 1] : w);
      }
    }
    freeBlock(refLine);
    freeBlock(coding);
  }
  if (mmrDataLength >= 0) {
    mmr->skipToByte(mmrDataLength);
  } else if (mmr->peek24() != 0x001001) {
    reportError(position(), "Missing EOFB in JBIG2 MMR bitmap data");
  }
}

// ---------------------------------------------------------------------------
// Refinement.

namespace {

struct RefinementState {
  MQArithmeticDecoder* arith;
  MQDecoderStats* stats;
  JBIG2Bitmap* bitmap;
  const JBIG2Bitmap* ref;
  int dx, dy;
  bool tpgrOn;
  AtPixel at1;  // in the bitmap being decoded
  int at2x, at2y;  // in the reference, relative to the pixel
  bool at2Registered;
};

template <int T>
void decodeRefinementRow(RefinementState& s, int y, int ltp) {
  JBIG2Bitmap* b = s.bitmap;
  int w = b->width();
  int line = b->rowSize();
  unsigned char* data = b->bytes();
  const unsigned char* rowM1 = y >= 1 ? data + static_cast<long long>(y - 1) * line : nullptr;
  unsigned char* row = data + static_cast<long long>(y) * line;
  // Reference rows above, at and below the pixel, shifted by (dx, dy):
  // region column c is reference column c - dx.
  long long ry = static_cast<long long>(y) - s.dy;
  unsigned long long r1 = (rowByte(rowM1, 0, line) << 8) | rowByte(rowM1, 1, line);
  // Region columns left of 0 can lie inside the reference: the registers
  // start with the eight of them next to the edge.
  auto preload = [&](long long row) {
    return static_cast<unsigned long long>(fetch8(s.ref, row, -8LL - s.dx)) << 16 |
           static_cast<unsigned long long>(fetch8(s.ref, row, -static_cast<long long>(s.dx))) << 8 |
           fetch8(s.ref, row, 8LL - s.dx);
  };
  unsigned long long rm = preload(ry - 1);
  unsigned long long r0 = preload(ry);
  unsigned long long rp = preload(ry + 1);
  unsigned long long c0 = 0;
  for (int xb = 0; xb < w; xb += 8) {
    long long col = static_cast<long long>(xb) + 16 - s.dx;
    r1 = (r1 << 8) | rowByte(rowM1, (xb >> 3) + 2, line);
    rm = (rm << 8) | fetch8(s.ref, ry - 1, col);
    r0 = (r0 << 8) | fetch8(s.ref, ry, col);
    rp = (rp << 8) | fetch8(s.ref, ry + 1, col);
    int kEnd = w - xb < 8 ? w - xb : 8;
    unsigned int out = 0;
    for (int k = 0; k < kEnd; ++k) {
      int x = xb + k;
      unsigned int pix;
      unsigned int above = static_cast<unsigned int>(rm >> (22 - k)) & 7;
      unsigned int at = static_cast<unsigned int>(r0 >> (22 - k)) & 7;
      unsigned int below = static_cast<unsigned int>(rp >> (22 - k)) & 7;
      if (ltp && (above | at | below) == 0) {
        pix = 0;
      } else if (ltp && (above & at & below) == 7) {
        pix = 1;
      } else {
        unsigned int cx;
        if (T == 0) {
          unsigned int a2;
          if (s.at2Registered) {
            unsigned long long reg = s.at2y < 0 ? rm : s.at2y > 0 ? rp : r0;
            a2 = static_cast<unsigned int>(reg >> (23 - k - s.at2x)) & 1;
          } else {
            a2 = static_cast<unsigned int>(pixelAt64(s.ref, static_cast<long long>(x) + s.at2x - s.dx,
                                                     static_cast<long long>(y) + s.at2y - s.dy));
          }
          cx = (static_cast<unsigned int>(r1 >> (22 - k)) & 3) << 11 | (static_cast<unsigned int>(c0) & 1) << 10 |
               (above & 3) << 8 | at << 5 | below << 2 | atBit(s.at1, r1, 0, c0, k, b, x, y) << 1 | a2;
        } else {
          cx = (static_cast<unsigned int>(r1 >> (22 - k)) & 7) << 7 | (static_cast<unsigned int>(c0) & 1) << 6 |
               ((above >> 1) & 1) << 5 | at << 2 | (below & 3);
        }
        pix = static_cast<unsigned int>(s.arith->decodeDecision(cx, s.stats));
      }
      c0 = (c0 << 1) | pix;
      out |= pix << (7 - k);
    }
    row[xb >> 3] = static_cast<unsigned char>(out);
  }
}

}  // namespace

JBIG2Bitmap* JBIG2Stream::decodeRefinementBitmap(int width, int height, int templ, bool tpgrOn,
                                                 const JBIG2Bitmap* reference, int referenceDx, int referenceDy,
                                                 const int* atx, const int* aty) {
  JBIG2Bitmap* bitmap = new JBIG2Bitmap(0, width, height);
  bitmap->fillZero();
  if (!bitmap->hasStorage()) return bitmap;
  RefinementState s;
  s.arith = arith;
  s.stats = refinementStats;
  s.bitmap = bitmap;
  s.ref = reference;
  s.dx = referenceDx;
  s.dy = referenceDy;
  s.tpgrOn = tpgrOn;
  s.at1 = classifyAt(templ == 0 ? atx[0] : 0, templ == 0 ? aty[0] : 0);
  // Only the row above has a register in the bitmap being decoded.
  if (s.at1.from == atRowAbove2) s.at1.from = atBitmap;
  s.at2x = templ == 0 ? atx[1] : 0;
  s.at2y = templ == 0 ? aty[1] : 0;
  // The reference registers reach eight columns left of the region.
  s.at2Registered = s.at2y >= -1 && s.at2y <= 1 && s.at2x >= -8 && s.at2x <= 16;
  // The typical-prediction context: the reference pixel under the pixel
  // set, all others 0.
  unsigned int typicalContext = templ == 0 ? 0x0040 : 0x0008;
  int ltp = 0;
  for (int y = 0; y < height; ++y) {
    if (tpgrOn) ltp ^= arith->decodeDecision(typicalContext, refinementStats);
    if (templ == 0) {
      decodeRefinementRow<0>(s, y, ltp);
    } else {
      decodeRefinementRow<1>(s, y, ltp);
    }
  }
  return bitmap;
}

JBIG2Bitmap* JBIG2Stream::decodeRefinementFromBytes(unsigned int dataSize, int width, int height, int templ,
                                                    const JBIG2Bitmap* reference, int dx, int dy, const int* atx,
                                                    const int* aty) {
  Stream* outer = currentSource;
  JBIG2Window window(outer, dataSize);
  arith->setSource(&window);
  arith->begin();
  JBIG2Bitmap* bitmap = decodeRefinementBitmap(width, height, templ, false, reference, dx, dy, atx, aty);
  window.drain();
  arith->setSource(outer);
  return bitmap;
}
