/*
 * Paints vector paths and image cells into a SplashRaster under a stack of draw states, each
 * holding the clip, paints, dither, flatness and blend. A fill goes through fillWalk: the path
 * becomes edges bounded by the clip rectangle on the raster, and a scanner yields spans row by
 * row. Each span takes either a solid-RGB fast path or paintRun, which clips, colours, blends and
 * masks pixels. Every write widens the modified region. Long clears and fills ask the stop check
 * between pieces, and once a stop is seen further clears and fills do nothing. fillSpans reuses
 * the walk to report spans to a callback instead of painting.
 */
#include "raster/SplashRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "document/Memory.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashEdgeList.h"
#include "raster/SplashEdgeScanner.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashVecPath.h"
#include "RasterPixelMath.h"

namespace {

// Writes one colour over count pixels of three bytes from p; the colour is
// held apart from the row it is written to.
inline void fillRgbPixels(unsigned char* p, int count, const unsigned char* colour) {
  const unsigned char r = colour[0], g = colour[1], b = colour[2];
  for (int i = 0; i < count; ++i, p += 3) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
}

}  // namespace

// Starts with one draw state sized to the target and an empty modified region; the destructor does
// not delete the target raster.
SplashRasterizer::SplashRasterizer(SplashRaster* target)
    : raster(target),
      state(new SplashDrawState(target->width(), target->height())),
      mask(nullptr),
      lastClip(clipAllInside),
      debug(false) {
  clearModifiedRegion();
}

SplashRasterizer::~SplashRasterizer() {
  // Walks the saved chain, so states still pushed are freed as well.
  while (state) {
    SplashDrawState* below = state->saved;
    delete state;
    state = below;
  }
  delete mask;
}

void SplashRasterizer::setStrokePaint(SplashPattern* paint) {
  // The state owns its paints: the old one is deleted and the new pointer is taken over.
  delete state->strokePaint;
  state->strokePaint = paint;
}

void SplashRasterizer::setFillPaint(SplashPattern* paint) {
  delete state->fillPaint;
  state->fillPaint = paint;
}

void SplashRasterizer::setDither(SplashDither* dither) {
  delete state->dither;
  state->dither = dither;
}

void SplashRasterizer::setFlatness(double flatness) {
  // Values below 1, and NaN, become 1.
  state->flatness = flatness >= 1.0 ? flatness : 1.0;
}

void SplashRasterizer::setLineDash(const double* array, int count, double phase) {
  state->setLineDash(array, count, phase);
}

int SplashRasterizer::resetClipRect(double x0, double y0, double x1, double y1) {
  // The clip is reset to the given rectangle, then cut to the raster's pixels; the second step's
  // result is returned.
  state->clip->resetRect(x0, y0, x1, y1);
  return state->clip->intersectRect(0, 0, raster->width() - 1, raster->height() - 1);
}

int SplashRasterizer::intersectClipRect(double x0, double y0, double x1, double y1) {
  return state->clip->intersectRect(x0, y0, x1, y1);
}

int SplashRasterizer::intersectClipPath(const SplashVecPath* path, bool evenOdd) {
  return state->clip->intersectPath(path, state->flatness, evenOdd);
}

void SplashRasterizer::pushState() {
  // The copy becomes current and links to the previous state, which popState restores.
  SplashDrawState* copy = new SplashDrawState(*state);
  copy->saved = state;
  state = copy;
}

int SplashRasterizer::popState() {
  // The bottom state is never popped, so state stays non-null for the rasterizer's whole life.
  if (!state->saved) return rasterNoSavedState;
  SplashDrawState* below = state->saved;
  delete state;
  state = below;
  return rasterOk;
}

void SplashRasterizer::setSoftMask(SplashRaster* newMask) {
  // The rasterizer takes over the mask; null removes it.
  delete mask;
  mask = newMask;
}

void SplashRasterizer::clearModifiedRegion() {
  // A box whose minimum lies past its maximum means nothing has been modified yet.
  modX0 = raster->width();
  modY0 = raster->height();
  modX1 = modY1 = -1;
}

int SplashRasterizer::softMaskByte(int x, int y) const {
  // Zeroed so that a pixel outside the mask reads as 0, fully masked.
  unsigned char buf[4] = {0, 0, 0, 0};
  mask->readPixel(x, y, buf);
  return buf[0];
}

void SplashRasterizer::mixPixel(unsigned char* row, int x, const unsigned char* colour, int a,
                                BlendFunction blend, int mode, int n) {
  unsigned char blended[4];
  // On a one-bit raster the destination bit is expanded to 0 or 1 and blended. The bit is then set
  // when the alpha-weighted sum of the blend result and the old bit reaches 256.
  if (mode == colorModeMono1) {
    unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
    unsigned char dst[4] = {static_cast<unsigned char>((row[x >> 3] & bit) ? 1 : 0), 0, 0, 0};
    blend(colour, dst, blended, mode);
    if (a * blended[0] + (255 - a) * dst[0] >= 256) row[x >> 3] |= bit;
    else row[x >> 3] &= static_cast<unsigned char>(~bit);
  } else {
    unsigned char* p = row + x * n;
    blend(colour, p, blended, mode);
    for (int i = 0; i < n; ++i) {
      // Mixes the blended byte and the old byte by a out of 255, scaled back with a shift by 8.
      p[i] = static_cast<unsigned char>((a * blended[i] + (255 - a) * p[i]) >> 8);
    }
  }
}

bool SplashRasterizer::stopAsked(long long work) {
  // About a millisecond of clearing or filling between two asks.
  const long long kStopPiece = 1LL << 22;
  // A stop once seen stays seen, and without a check set the work is not even counted.
  if (stopSeen) return true;
  if (!stopCheck.isSet()) return false;
  workSinceAsked += work;
  // The check runs only after about four million units of work, and the counter restarts after
  // each ask.
  if (workSinceAsked < kStopPiece) return false;
  workSinceAsked = 0;
  stopSeen = stopCheck.ask();
  return stopSeen;
}

void SplashRasterizer::clear(const unsigned char* colour) {
  int w = raster->width(), h = raster->height();
  if (w <= 0 || h <= 0 || !raster->data() || stopSeen) return;
  int stride = raster->rowStride();
  int absStride = stride < 0 ? -stride : stride;
  // A bottom-up raster's block starts at the last logical row, as in the raster's destructor, so
  // the whole block, padding included, can be set byte by byte.
  unsigned char* block = stride < 0 ? raster->data() + static_cast<long long>(stride) * (h - 1)
                                    : raster->data();
  size_t blockSize = static_cast<size_t>(absStride) * h;
  int mode = raster->mode();
  int n = componentsForMode(mode);
  bool same = true;
  for (int i = 1; i < n; ++i) same = same && colour[i] == colour[0];
  // One byte value fits when a one-bit raster is set (any non-zero colour sets every bit), for
  // grey, and when all components are equal.
  if (mode == colorModeMono1 || mode == colorModeMono8 || (n > 0 && same)) {
    unsigned char value = mode == colorModeMono1 ? (colour[0] ? 0xff : 0x00) : colour[0];
    // A huge page's raster (up to a gigabyte) is set a piece at a time,
    // the stop check asked between pieces.
    const size_t kPiece = static_cast<size_t>(1) << 22;
    for (size_t at = 0; at < blockSize;) {
      size_t piece = std::min(kPiece, blockSize - at);
      std::memset(block + at, value, piece);
      at += piece;
      if (stopAsked(static_cast<long long>(piece))) break;
    }
  } else if (n > 0) {
    // Mixed components are written pixel by pixel, leaving row padding untouched.
    for (int y = 0; y < h; ++y) {
      unsigned char* p = raster->data() + static_cast<long long>(y) * stride;
      for (int x = 0; x < w; ++x) {
        for (int i = 0; i < n; ++i) *p++ = colour[i];
      }
      if (stopAsked(static_cast<long long>(w) * n)) break;
    }
  }
  // The whole raster counts as modified even when a stop cut the clear short.
  extendModified(0, 0);
  extendModified(w - 1, h - 1);
}

void SplashRasterizer::paintRun(int x0, int x1, int y, SplashPattern* paint, double alpha,
                                bool noClip, SpanOp op) {
  if (x1 < x0) return;
  int w = raster->width(), h = raster->height();
  if (y < 0 || y >= h || !raster->data()) return;
  SplashClipRegion* clip = state->clip;
  int lo = std::max(x0, 0), hi = std::min(x1, w - 1);
  bool testPixels = false;
  if (!noClip) {
    // Rows outside the clip rectangle paint nothing, and only a clip with paths needs a test at
    // each pixel.
    if (y < clip->yMin() || y > clip->yMax()) return;
    lo = std::max(lo, clip->xMin());
    hi = std::min(hi, clip->xMax());
    testPixels = clip->pathCount() > 0;
  }
  if (hi < lo) return;
  if (op == spanReport) {
    // The runs of pixels this span would paint.
    if (!testPixels) {
      spanSink(spanContext, y, lo, hi);
      extendModified(lo, y);
      extendModified(hi, y);
      return;
    }
    // Each longest run of pixels inside the clip is reported once; pixels outside the clip split
    // the span.
    for (int x = lo; x <= hi;) {
      if (!clip->containsPoint(x, y)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < hi && clip->containsPoint(end + 1, y)) ++end;
      spanSink(spanContext, y, x, end);
      extendModified(x, y);
      extendModified(end, y);
      x = end + 1;
    }
    return;
  }

  int mode = raster->mode();
  int n = componentsForMode(mode);
  if (n == 0) return;
  unsigned char* row = raster->data() + static_cast<long long>(y) * raster->rowStride();
  // A constant paint is read once, at (0,0).
  bool constant = paint->isConstant();
  unsigned char colour[4];
  if (constant) paint->colorAt(0, 0, colour);
  double a = clampAlpha(alpha);
  // Direct writes skip blending: inverting, or full alpha with no mask and no blend function.
  bool direct = op == spanInvert || (a == 1.0 && !mask && !state->blend);
  BlendFunction blend = state->blend ? state->blend : normalBlend;
  // Example: alpha 0.5 gives 127.
  int alphaByte = static_cast<int>(a * 255);
  const unsigned char* maskRow = nullptr;
  bool maskByRow = false;
  if (!direct && mask) {
    // The mask covers the raster; pixels beyond a smaller mask are masked out.
    maskByRow = true;
    // Fast row access is used only for a one-byte grey mask. Other masks are read through
    // readPixel at each pixel, and rows below the mask read as 0.
    if (mask->mode() == colorModeMono8 && mask->data() && y < mask->height()) {
      maskRow = mask->data() + static_cast<long long>(y) * mask->rowStride();
    }
  }

  // A paint that varies gives the run's colours in one call.
  const unsigned char* varying = nullptr;
  if (!constant) {
    // runColours is reused across calls and holds four bytes for each pixel of the run.
    runColours.resize(static_cast<size_t>(hi - lo + 1) * 4);
    paint->rowColors(lo, hi, y, runColours.data());
    varying = runColours.data();
  }
  if (direct && op != spanInvert && !testPixels && mode == colorModeRGB8) {
    // The page raster's common case, a solid or blended fill: three bytes a
    // pixel, from one colour or from the run's colours.
    unsigned char* p = row + static_cast<long long>(lo) * 3;
    if (varying) {
      const unsigned char* c = varying;
      for (int x = lo; x <= hi; ++x, p += 3, c += 4) {
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
      }
    } else {
      fillRgbPixels(p, hi - lo + 1, colour);
    }
    extendModified(lo, y);
    extendModified(hi, y);
    return;
  }
  // One-bit rasters go to storePixel, since a run there covers parts of bytes.
  if (constant && direct && op != spanInvert && !testPixels && n == 1 && mode != colorModeMono1) {
    // One byte a pixel, one colour: the run is set at once.
    std::memset(row + lo, colour[0], static_cast<size_t>(hi - lo + 1));
    extendModified(lo, y);
    extendModified(hi, y);
    return;
  }
  // Starts inverted, so a run whose pixels are all clipped extends nothing.
  int paintedLo = hi + 1, paintedHi = lo - 1;
  for (int x = lo; x <= hi; ++x) {
    if (testPixels && !clip->containsPoint(x, y)) continue;
    if (x < paintedLo) paintedLo = x;
    paintedHi = x;
    if (varying) std::memcpy(colour, varying + static_cast<size_t>(x - lo) * 4, 4);
    if (op == spanInvert) {
      if (mode == colorModeMono1) {
        // On a one-bit raster a non-zero first colour byte flips the pixel; elsewhere each byte is
        // XORed with the colour's byte.
        if (colour[0]) row[x >> 3] ^= static_cast<unsigned char>(0x80 >> (x & 7));
      } else {
        unsigned char* p = row + x * n;
        for (int i = 0; i < n; ++i) p[i] ^= colour[i];
      }
      continue;
    }
    if (direct) {
      storePixel(row, x, colour, mode, n);
      continue;
    }
    int aPix = alphaByte;
    if (maskByRow) {
      int m = 0;
      if (maskRow) {
        if (x < mask->width()) m = maskRow[x];
      } else {
        m = softMaskByte(x, y);
      }
      // The mask byte replaces the alpha byte, scaled by alpha: alpha 0.5 with mask 200 gives 100.
      aPix = static_cast<int>(a * m);
    }
    mixPixel(row, x, colour, aPix, blend, mode, n);
  }
  // Without a clip test every pixel lo..hi was handled, so the whole run counts.
  if (noClip) {
    extendModified(lo, y);
    extendModified(hi, y);
  } else if (paintedLo <= paintedHi) {
    extendModified(paintedLo, y);
    extendModified(paintedHi, y);
  }
}

void SplashRasterizer::paintSpan(int x0, int x1, int y, SplashPattern* paint, double alpha,
                                 bool noClip) {
  // Every painting entry goes through paintRun; invertSpan passes alpha 1.
  paintRun(x0, x1, y, paint, alpha, noClip, spanPaint);
}

void SplashRasterizer::paintPixel(int x, int y, SplashPattern* paint, double alpha, bool noClip) {
  paintRun(x, x, y, paint, alpha, noClip, spanPaint);
}

void SplashRasterizer::invertSpan(int x0, int x1, int y, SplashPattern* paint, bool noClip) {
  paintRun(x0, x1, y, paint, 1.0, noClip, spanInvert);
}

int SplashRasterizer::fillWalk(const SplashVecPath* path, bool evenOdd, SplashPattern* paint,
                               double alpha, SpanOp op, bool* coveredView) {
  // Cleared first, so every early return reports not covered.
  if (coveredView) *coveredView = false;
  // An empty path is an error, while suppressed painting or a stop already seen succeeds with
  // nothing painted.
  if (path->count() == 0) return rasterEmptyPath;
  if (paintSuppressed || stopSeen) return rasterOk;
  if (!raster->isOk()) return rasterTooLarge;
  SplashClipRegion* clip = state->clip;
  // Only the clip rectangle's pixels on the raster are asked for.
  EdgeView view{std::max(clip->xMin(), 0), std::max(clip->yMin(), 0),
                std::min(clip->xMax(), raster->width() - 1),
                std::min(clip->yMax(), raster->height() - 1)};
  SplashEdgeList edges(path, state->flatness, true, &view);
  // The many thin bands of a shading are convex: their rows need no
  // ordering of edges or crossings.
  const bool convex = SplashEdgeScanner::isConvexPolygon(&edges);
  // Only a non-convex edge set is sorted, and the scanner is told which case it has.
  if (!convex) edges.sortEdges();
  SplashEdgeScanner scanner(&edges, evenOdd, convex);
  // The path's pixel box against the clip sets the handling of each span: all inside needs no clip
  // test, and all outside paints nothing.
  int boxResult = clip->classifyRect(scanner.xMin(), scanner.yMin(), scanner.xMax(),
                                     scanner.yMax());
  if (boxResult != clipAllOutside) {
    // Only rows and columns inside both the clip rectangle and the raster.
    int yLo = std::max(std::max(scanner.yMin(), clip->yMin()), 0);
    int yHi = std::min(std::min(scanner.yMax(), clip->yMax()), raster->height() - 1);
    int xLo = std::max(clip->xMin(), 0);
    int xHi = std::min(clip->xMax(), raster->width() - 1);
    // covered starts true only when the rows to scan are exactly the view's rows; any row without
    // a span across xLo..xHi then clears it.
    bool covered = xLo <= xHi && yLo == view.yMin && yHi == view.yMax;
    // A clip of a rectangle alone holds every pixel of a run cut to that
    // rectangle on the raster: the run needs no test of the clip.
    const bool rectClip = clip->pathCount() == 0;
    // An opaque solid colour on an RGB raster, without a soft mask or a
    // blend: what paintRun would do with each run, its colour and checks
    // settled once for the fill.
    unsigned char solid[4] = {0, 0, 0, 0};
    const bool solidRgb = op == spanPaint && (boxResult == clipAllInside || rectClip) &&
                          raster->mode() == colorModeRGB8 && raster->data() && !mask && !state->blend &&
                          clampAlpha(alpha) == 1.0 && paint->isConstant();
    if (solidRgb) paint->colorAt(0, 0, solid);
    unsigned char* const rasterData = raster->data();
    const long long rowStride = raster->rowStride();
    for (int y = yLo; y <= yHi; ++y) {
      int x0, x1;
      bool across = false;
      while (scanner.nextSpan(y, &x0, &x1)) {
        // Spans lying wholly left or right of the clip rectangle on the raster are skipped.
        if (x1 < xLo || x0 > xHi) continue;
        // Tested on the span before it is cut to xLo..xHi.
        across = across || (x0 <= xLo && x1 >= xHi);
        if (solidRgb) {
          // Within the clip rectangle on the raster (which xLo..xHi and
          // yLo..yHi keep to).
          x0 = std::max(x0, xLo);
          x1 = std::min(x1, xHi);
          if (x1 < x0) continue;
          unsigned char* p = rasterData + static_cast<long long>(y) * rowStride + static_cast<long long>(x0) * 3;
          fillRgbPixels(p, x1 - x0 + 1, solid);
          extendModified(x0, y);
          extendModified(x1, y);
        } else if (op == spanReport && (boxResult == clipAllInside || rectClip)) {
          // Within the clip rectangle on the raster: the run is reported
          // without the painting checks.
          x0 = std::max(x0, xLo);
          x1 = std::min(x1, xHi);
          if (x1 < x0) continue;
          spanSink(spanContext, y, x0, x1);
          extendModified(x0, y);
          extendModified(x1, y);
        } else if (boxResult == clipAllInside) {
          // When the box is wholly inside the clip no clip test is needed, and paintRun still cuts
          // the span to the raster.
          paintRun(x0, x1, y, paint, alpha, true, op);
        } else if (rectClip) {
          x0 = std::max(x0, xLo);
          x1 = std::min(x1, xHi);
          if (x1 < x0) continue;
          paintRun(x0, x1, y, paint, alpha, true, op);
        } else {
          // With clip paths, a span found wholly inside them skips the test at each pixel.
          x0 = std::max(x0, clip->xMin());
          x1 = std::min(x1, clip->xMax());
          if (x1 < x0) continue;
          bool inside = clip->classifySpan(x0, x1, y) == clipAllInside;
          paintRun(x0, x1, y, paint, alpha, inside, op);
        }
      }
      covered = covered && across;
      // A fill across a huge page's rows ends with a stop.
      if (stopAsked(static_cast<long long>(xHi) - xLo + 1)) {
        covered = false;
        break;
      }
    }
    // A view in which no row was scanned is never reported covered.
    if (coveredView) *coveredView = covered && yLo <= yHi;
  }
  // Recorded even when the path lies wholly outside the clip.
  lastClip = boxResult;
  return rasterOk;
}

void SplashRasterizer::copyCell(const SplashRaster* cell, const SplashRaster* onWhite, const SplashRaster* cover,
                                int x, int y) {
  int mode = raster->mode();
  int n = componentsForMode(mode);
  // All four rasters need pixels, the cell and on-white rasters must share the target's mode, the
  // cover must be one-byte grey, and all three must have the same size. A one-bit target is
  // refused; otherwise nothing is drawn.
  if (!raster->data() || !cell->data() || !cover->data() || !onWhite->data() || cell->mode() != mode ||
      onWhite->mode() != mode || mode == colorModeMono1 || n == 0 || cover->mode() != colorModeMono8 ||
      cover->width() != cell->width() || cover->height() != cell->height() ||
      onWhite->width() != cell->width() || onWhite->height() != cell->height())
    return;
  SplashClipRegion* clip = state->clip;
  // In 64 bits: a cell far off the raster must not wrap.
  long long x0 = std::max<long long>({x, clip->xMin(), 0});
  long long x1 = std::min<long long>({static_cast<long long>(x) + cell->width() - 1, clip->xMax(), raster->width() - 1});
  long long y0 = std::max<long long>({y, clip->yMin(), 0});
  long long y1 = std::min<long long>({static_cast<long long>(y) + cell->height() - 1, clip->yMax(), raster->height() - 1});
  if (x1 < x0 || y1 < y0) return;
  bool testPixels = clip->pathCount() > 0;
  // Kept across rows, so each row extends the modified region by the columns painted so far.
  int paintedLo = static_cast<int>(x1) + 1, paintedHi = static_cast<int>(x0) - 1;
  for (long long yy = y0; yy <= y1; ++yy) {
    int row = static_cast<int>(yy);
    bool inside = !testPixels;
    if (testPixels) {
      int c = clip->classifySpan(static_cast<int>(x0), static_cast<int>(x1), row);
      // Rows wholly outside the clip paths are skipped, and rows wholly inside need no test at
      // each pixel.
      if (c == clipAllOutside) continue;
      inside = c == clipAllInside;
    }
    unsigned char* dst = raster->data() + static_cast<long long>(row) * raster->rowStride();
    const unsigned char* src = cell->data() + (yy - y) * cell->rowStride();
    const unsigned char* white = onWhite->data() + (yy - y) * onWhite->rowStride();
    const unsigned char* cov = cover->data() + (yy - y) * cover->rowStride();
    for (long long xx = x0; xx <= x1; ++xx) {
      // Cover byte 0 leaves the pixel as it is, 255 copies the cell's pixel, and any other value
      // mixes.
      unsigned char kind = cov[xx - x];
      if (!kind) continue;
      if (!inside && !clip->containsPoint(static_cast<int>(xx), row)) continue;
      unsigned char* d = dst + xx * n;
      const unsigned char* b = src + (xx - x) * n;
      if (kind == 255) {
        std::memcpy(d, b, static_cast<size_t>(n));
      } else {
        const unsigned char* w = white + (xx - x) * n;
        // The destination byte picks a point between the cell's byte and its on-white byte: 0
        // gives the cell byte and 255 the on-white byte. Example: b=40, w=200, d=128 gives 40 +
        // (160*128+127)/255 = 40 + 80 = 120.
        for (int i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(b[i] + ((w[i] - b[i]) * d[i] + 127) / 255);
      }
      if (xx < paintedLo) paintedLo = static_cast<int>(xx);
      if (xx > paintedHi) paintedHi = static_cast<int>(xx);
    }
    if (paintedLo <= paintedHi) {
      extendModified(paintedLo, row);
      extendModified(paintedHi, row);
    }
  }
}

int SplashRasterizer::fillPath(const SplashVecPath* path, bool evenOdd) {
  // In debug mode the path is printed before it is filled.
  if (debug) {
    std::printf("fill [eo:%d]:\n", evenOdd ? 1 : 0);
    printPath(path);
  }
  return fillPathWithPaint(path, evenOdd, state->fillPaint, state->fillAlpha);
}

int SplashRasterizer::fillPathWithPaint(const SplashVecPath* path, bool evenOdd,
                                        SplashPattern* paint, double alpha) {
  return fillWalk(path, evenOdd, paint, alpha, spanPaint);
}

int SplashRasterizer::xorFillPath(const SplashVecPath* path, bool evenOdd) {
  // XOR fills ignore the fill alpha.
  return fillWalk(path, evenOdd, state->fillPaint, 1.0, spanInvert);
}

int SplashRasterizer::fillSpans(const SplashVecPath* path, bool evenOdd, SpanSink sink, void* context) {
  // The sink is set only for this walk and cleared afterwards, so paintRun's report mode has a
  // sink only inside fillSpans.
  spanSink = sink;
  spanContext = context;
  int result = fillWalk(path, evenOdd, state->fillPaint, 1.0, spanReport);
  spanSink = nullptr;
  spanContext = nullptr;
  return result;
}

void SplashRasterizer::printPath(const SplashVecPath* path) {
  // Debug output: one line for each point, with the names of its flags.
  const PathPoint* pts = path->points();
  const unsigned char* fl = path->flags();
  for (int i = 0; i < path->count(); ++i) {
    std::printf("  %3d: x=%8.2f y=%8.2f%s%s%s%s%s\n", i, pts[i].x, pts[i].y,
                (fl[i] & pathFirst) ? " first" : "", (fl[i] & pathLast) ? " last" : "",
                (fl[i] & pathClosed) ? " closed" : "", (fl[i] & pathCurve) ? " curve" : "",
                (fl[i] & pathArcCW) ? " arcCW" : "");
  }
}

void SplashRasterizer::printEdges(const SplashEdgeList* edges) {
  // Debug output: each edge's end points, then one letter for each flag set and a space for each
  // flag not set.
  for (int i = 0; i < edges->count(); ++i) {
    const EdgeSegment& e = edges->at(i);
    std::printf("  %4d: x0=%8.2f y0=%8.2f x1=%8.2f y1=%8.2f %s%s%s%s%s%s%s\n", i, e.x0, e.y0,
                e.x1, e.y1, (e.flags & edgeFirst) ? "F" : " ", (e.flags & edgeLast) ? "L" : " ",
                (e.flags & edgeOpenStart) ? "0" : " ", (e.flags & edgeOpenEnd) ? "1" : " ",
                (e.flags & edgeHorizontal) ? "H" : " ", (e.flags & edgeVertical) ? "V" : " ",
                (e.flags & edgeFlipped) ? "P" : " ");
  }
}
