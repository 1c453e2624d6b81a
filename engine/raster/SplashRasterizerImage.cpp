// Glyph bitmaps, stencil masks and sampled images on the raster, and the
// capture of drawn image boxes.
//
// Images are placed by whole pixels: the matrix gives a target of
// scaledWidth × scaledHeight pixels (turned by a quarter when the matrix
// maps image rows closer to vertical, and sheared by whole pixels), and
// integer Bresenham steps give each target pixel a box of whole source
// pixels whose average it takes. The walk visits only the target rows and
// columns that can land inside the clip rectangle and the raster, working
// out the Bresenham position of the first one in closed form, so that the
// cost follows the visible area rather than the scale; the source rows of a
// target row are summed as they are read, so memory is a few source rows.
#include "raster/SplashRasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "document/Limits.h"
#include "document/Memory.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashFont.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "RasterPixelMath.h"

namespace {

// floor(v + 0.5) for a finite v well within the range of long long.
long long roundHalfUp(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

// An int for a box bound that may lie far off the raster: the clip and the
// raster lie within [0, 2^30), so clamping keeps every test's answer.
int boxCoord(long long v) {
  const long long limit = static_cast<long long>(kMaxDeviceCoord);
  return static_cast<int>(std::max(-limit, std::min(limit, v)));
}

// Where the image's target lies on the raster, in whole pixels.
struct Placement {
  bool rotated;
  int xSign, ySign;
  double xShear1;  // column shift per target row
  double yShear;   // row shift per pixel along a target row
  double rowBias;  // 0.999 when rows climb as they go, else 0
  long long tx, ty;  // where target pixel (0, 0) lands
  long long sw, sh;  // scaledWidth, scaledHeight
  long long xMin, yMin, xMax, yMax;  // inclusive box of the four corners
};

// False for a matrix that draws nothing: singular, or with a NaN or
// infinite entry (or one that makes the scales or shears undefined).
bool placeImage(const double* m, Placement* p) {
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(m[i])) return false;
  }
  if (!(std::fabs(m[0] * m[3] - m[1] * m[2]) >= 0.000001)) return false;
  double xScale, yScale, xShear, yShear;
  p->rotated = std::fabs(m[1]) > std::fabs(m[0]);
  if (p->rotated) {
    xScale = -m[1];
    yScale = m[2] - m[0] * m[3] / m[1];
    xShear = -m[3] / yScale;
    yShear = -m[0] / m[1];
  } else {
    xScale = m[0];
    yScale = m[3] - m[1] * m[2] / m[0];
    xShear = m[2] / yScale;
    yShear = m[1] / m[0];
  }
  if (std::isnan(xScale) || std::isnan(yScale) || std::isnan(xShear) || std::isnan(yShear)) {
    return false;
  }
  // Every double reaches an integer only after clamping to the device range.
  xScale = clampDeviceCoord(xScale);
  yScale = clampDeviceCoord(yScale);
  xShear = clampDeviceCoord(xShear);
  yShear = clampDeviceCoord(yShear);
  double m4 = clampDeviceCoord(m[4]), m5 = clampDeviceCoord(m[5]);
  // The 0.01 makes neighbouring stripes overlap by a pixel, never leave a gap.
  long long tx2, ty2;
  if (xScale >= 0) {
    p->tx = roundHalfUp(m4 - 0.01);
    tx2 = roundHalfUp(m4 + xScale + 0.01) - 1;
  } else {
    p->tx = roundHalfUp(m4 + 0.01) - 1;
    tx2 = roundHalfUp(m4 + xScale - 0.01);
  }
  if (yScale >= 0) {
    p->ty = roundHalfUp(m5 - 0.01);
    ty2 = roundHalfUp(m5 + yScale + 0.01) - 1;
  } else {
    p->ty = roundHalfUp(m5 + 0.01) - 1;
    ty2 = roundHalfUp(m5 + yScale - 0.01);
  }
  p->sw = std::llabs(tx2 - p->tx) + 1;
  p->sh = std::llabs(ty2 - p->ty) + 1;
  p->xSign = xScale < 0 ? -1 : 1;
  p->ySign = yScale < 0 ? -1 : 1;
  p->xShear1 = xShear * p->ySign;
  p->yShear = yShear;
  p->rowBias = yShear * p->xSign < 0 ? 0.999 : 0;

  long long urx = p->xSign * (p->sw - 1);
  long long ury = static_cast<long long>(yShear * urx);
  long long llx = roundHalfUp(clampDeviceCoord(p->xShear1 * (p->sh - 1)));
  long long lly = p->ySign * (p->sh - 1) + static_cast<long long>(yShear * llx);
  long long lrx = urx + llx;
  long long lry = p->ySign * (p->sh - 1) + static_cast<long long>(yShear * lrx);
  long long cx[4] = {0, urx, llx, lrx}, cy[4] = {0, ury, lly, lry};
  if (p->rotated) {
    for (int i = 0; i < 4; ++i) {
      long long t = cx[i];
      cx[i] = cy[i];
      cy[i] = -t;
    }
  }
  p->xMin = p->xMax = p->tx;
  p->yMin = p->yMax = p->ty;
  for (int i = 0; i < 4; ++i) {
    p->xMin = std::min(p->xMin, p->tx + cx[i]);
    p->xMax = std::max(p->xMax, p->tx + cx[i]);
    p->yMin = std::min(p->yMin, p->ty + cy[i]);
    p->yMax = std::max(p->yMax, p->ty + cy[i]);
  }
  return true;
}

// The integer steps of one axis: a target of `scaled` pixels over `source`
// pixels. Position i starts at source pixel start(i) and spans step(i).
struct BresenhamAxis {
  long long p, q, scaled;
  BresenhamAxis(long long source, long long scaledCount)
      : p(source / scaledCount), q(source % scaledCount), scaled(scaledCount) {}
  long long start(long long i) const { return i * p + i * q / scaled; }
  long long step(long long i) const { return p + (i + 1) * q / scaled - i * q / scaled; }
};

// One visible target pixel as the walk hands it over.
struct TargetPixel {
  long long srcCol;  // first source column of the box
  long long cols;    // source columns of the box (at least 1)
  int x, y;          // raster pixel
  int offX, offY;    // offset from (tx, ty)
  bool noClip;
};

// Walks the target rows and columns that can land inside the clip
// rectangle and the raster, in the order of the full walk, with the same
// positions. For each visible row it first calls visit.row(firstSourceRow,
// rowCount) (false stops the walk), then visit.pixel for each of its pixels
// inside the clip rectangle and the raster; pixels are clip-tested (noClip
// false) only where the clip has paths and the row cannot be decided whole.
// A row of an unturned, unsheared placement that needs no clip test is
// first offered whole: visit.span(columns, xFirst, xLast, first source
// column, column step remainder, raster x of xFirst, xSign, raster y)
// paints its pixels xFirst..xLast itself, or answers false to have them
// visited one by one.
template <class Visit>
void walkTarget(const Placement& pl, int w, int h, SplashClipRegion* clip, int rasterW,
                int rasterH, bool boxInside, Visit& visit) {
  long long wx0 = std::max(clip->xMin(), 0), wx1 = std::min(clip->xMax(), rasterW - 1);
  long long wy0 = std::max(clip->yMin(), 0), wy1 = std::min(clip->yMax(), rasterH - 1);
  if (wx1 < wx0 || wy1 < wy0) return;
  // Along a target row the pixel offset x1 moves by whole pixels; across it
  // q = trunc(v) with v = ySign × y + yShear × x1 + rowBias. Unrotated the
  // pixel is (tx + x1, ty + q), rotated (tx + q, ty − x1).
  double a0, a1, lo, hi;
  if (!pl.rotated) {
    a0 = static_cast<double>(wx0 - pl.tx);
    a1 = static_cast<double>(wx1 - pl.tx);
    lo = static_cast<double>(wy0 - pl.ty);
    hi = static_cast<double>(wy1 - pl.ty);
  } else {
    a0 = static_cast<double>(pl.ty - wy1);
    a1 = static_cast<double>(pl.ty - wy0);
    lo = static_cast<double>(wx0 - pl.tx);
    hi = static_cast<double>(wx1 - pl.tx);
  }
  // Target rows whose v can reach [lo, hi] for some x1 in [a0, a1], with a
  // pixel of margin for rounding.
  double s0 = std::min(pl.yShear * a0, pl.yShear * a1);
  double s1 = std::max(pl.yShear * a0, pl.yShear * a1);
  double t0 = lo - 2 - pl.rowBias - s1, t1 = hi + 2 - pl.rowBias - s0;
  double yLoD = pl.ySign > 0 ? std::ceil(t0) : std::ceil(-t1);
  double yHiD = pl.ySign > 0 ? std::floor(t1) : std::floor(-t0);
  yLoD = std::max(yLoD, 0.0);
  yHiD = std::min(yHiD, static_cast<double>(pl.sh - 1));
  if (yHiD < yLoD) return;
  long long yLo = static_cast<long long>(yLoD), yHi = static_cast<long long>(yHiD);
  long long loI = static_cast<long long>(lo), hiI = static_cast<long long>(hi);

  BresenhamAxis rows(h, pl.sh), cols(w, pl.sw);
  for (long long y = yLo; y <= yHi; ++y) {
    long long k1 = roundHalfUp(clampDeviceCoord(pl.xShear1 * static_cast<double>(y)));
    // Columns whose x1 = k1 + xSign × x lies in [a0, a1].
    double xa, xb;
    if (pl.xSign > 0) {
      xa = a0 - k1;
      xb = a1 - k1;
    } else {
      xa = k1 - a1;
      xb = k1 - a0;
    }
    double base = pl.ySign * static_cast<double>(y) + pl.rowBias;
    if (pl.yShear != 0) {
      // Columns whose v can reach [lo, hi], with a pixel of margin.
      double e0 = (lo - 2 - base) / pl.yShear, e1 = (hi + 2 - base) / pl.yShear;
      double f0 = (std::min(e0, e1) - k1) * pl.xSign, f1 = (std::max(e0, e1) - k1) * pl.xSign;
      xa = std::max(xa, std::floor(std::min(f0, f1)));
      xb = std::min(xb, std::ceil(std::max(f0, f1)));
    } else {
      double q = std::trunc(base);
      if (q < lo || q > hi) continue;
    }
    xa = std::max(xa, 0.0);
    xb = std::min(xb, static_cast<double>(pl.sw - 1));
    if (xb < xa) continue;
    long long xFirst = static_cast<long long>(xa), xLast = static_cast<long long>(xb);

    // The source rows of this target row: its yStep rows when the image is
    // scaled down vertically; else the one row read last (reading lags a
    // target row behind the steps, so that is row start(y)).
    long long firstRow = rows.start(y);
    long long rowCount = rows.p > 0 ? rows.step(y) : 1;
    if (!visit.row(firstRow, rowCount)) return;

    // Decide the clip for the whole row where one test can.
    bool rowNoClip = boxInside || clip->pathCount() == 0;
    if (!rowNoClip && !pl.rotated) {
      double q0 = std::trunc(base + pl.yShear * static_cast<double>(k1 + pl.xSign * xFirst));
      double q1 = std::trunc(base + pl.yShear * static_cast<double>(k1 + pl.xSign * xLast));
      if (q0 == q1 && q0 >= lo && q0 <= hi) {
        long long sx0 = pl.tx + k1 + pl.xSign * xFirst, sx1 = pl.tx + k1 + pl.xSign * xLast;
        int result = clip->classifySpan(static_cast<int>(std::min(sx0, sx1)),
                                        static_cast<int>(std::max(sx0, sx1)),
                                        static_cast<int>(pl.ty + static_cast<long long>(q0)));
        if (result == clipAllOutside) continue;
        rowNoClip = result == clipAllInside;
      }
    }

    TargetPixel px;
    px.noClip = rowNoClip;
    long long rowQ = static_cast<long long>(base);
    // The column steps run on from the first visible column.
    long long xSrc = cols.start(xFirst), xt = xFirst * cols.q % cols.scaled;
    // A row that stays on one raster row and needs no clip test may go to
    // the visitor whole.
    if (!pl.rotated && pl.yShear == 0 && rowNoClip &&
        visit.span(cols, xFirst, xLast, xSrc, xt, pl.tx + k1 + pl.xSign * xFirst, pl.xSign, pl.ty + rowQ))
      continue;
    for (long long x = xFirst; x <= xLast; ++x) {
      long long xStep = cols.p;
      xt += cols.q;
      if (xt >= cols.scaled) {
        xt -= cols.scaled;
        ++xStep;
      }
      px.srcCol = xSrc;
      px.cols = xStep > 0 ? xStep : 1;
      xSrc += xStep;
      long long x1 = k1 + pl.xSign * x;
      // Truncation toward zero; |v| stays far below the range of long long.
      long long qi = pl.yShear == 0 ? rowQ
                                    : static_cast<long long>(base + pl.yShear * static_cast<double>(x1));
      if (qi < loI || qi > hiI) continue;
      if (!pl.rotated) {
        px.offX = static_cast<int>(x1);
        px.offY = static_cast<int>(qi);
      } else {
        px.offX = static_cast<int>(qi);
        px.offY = static_cast<int>(-x1);
      }
      px.x = static_cast<int>(pl.tx + px.offX);
      px.y = static_cast<int>(pl.ty + px.offY);
      visit.pixel(px);
    }
  }
}

// Sets (first) or adds value(byte) of each of the row's bytes to the sums.
// The pointers do not overlap, so the loops work on many bytes at a time.
template <typename Acc, typename Value>
void sumRow(Acc* __restrict sums, const unsigned char* __restrict row, long long width, bool first, Value value) {
  if (first) {
    for (long long i = 0; i < width; ++i) sums[i] = value(row[i]);
  } else {
    for (long long i = 0; i < width; ++i) sums[i] += value(row[i]);
  }
}

// The source read row by row, the rows of the current target row summed
// per source column (per byte of the pixel) as they are read.
template <typename Acc>
class SourceSums {
 public:
  // countSet: sum 1 for every non-zero byte (stencil masks) instead of the
  // byte's value.
  SourceSums(ImageRowSource source, void* data, int w, int h, int bytesPerPixel, bool countSet)
      : source(source), data(data), h(h), width(static_cast<long long>(w) * bytesPerPixel),
        countSet(countSet), consumed(0), heldFirst(-1), heldCount(0) {
    row = static_cast<unsigned char*>(allocBlock(static_cast<int>(width)));
    std::memset(row, 0, static_cast<size_t>(width));
    sums = static_cast<Acc*>(allocArray(static_cast<int>(width), sizeof(Acc)));
  }
  ~SourceSums() {
    freeBlock(row);
    freeBlock(sums);
  }
  SourceSums(const SourceSums&) = delete;
  SourceSums& operator=(const SourceSums&) = delete;

  // Makes the sums those of source rows first .. first + count − 1.
  bool hold(long long first, long long count) {
    if (first == heldFirst && count == heldCount) return true;
    while (consumed < first && consumed < h) {
      source(data, row);
      ++consumed;
    }
    long long added = 0;
    for (; added < count && consumed < h; ++added) {
      source(data, row);
      ++consumed;
      // The first row sets the sums: an image drawn larger than it is
      // holds one row a target row.
      if (countSet)
        sumRow(sums, row, width, added == 0, [](unsigned char b) { return b != 0; });
      else
        sumRow(sums, row, width, added == 0, [](unsigned char b) { return b; });
    }
    if (added == 0) std::memset(sums, 0, static_cast<size_t>(width) * sizeof(Acc));
    heldFirst = first;
    heldCount = count;
    return true;
  }

  const Acc* at(long long column, int bytesPerPixel) const {
    return sums + column * bytesPerPixel;
  }

 private:
  ImageRowSource source;
  void* data;
  long long h;
  long long width;  // bytes of a row
  bool countSet;
  long long consumed;
  long long heldFirst, heldCount;
  unsigned char* row;
  Acc* sums;
};

// Whether the working sums of rows of w pixels of bytesPerPixel fit the
// memory layer for the accumulator type the row count asks for.
bool sumsFit(int w, int bytesPerPixel, bool wide) {
  long long width = static_cast<long long>(w) * bytesPerPixel;
  return arraySizeFits(width, wide ? 8 : 4);
}

// True when sums of up to rowsPerBox rows of bytes need 64 bits.
bool needsWideSums(const Placement& pl, int h) {
  long long rowsPerBox = h / pl.sh + 1;
  return rowsPerBox > static_cast<long long>(UINT32_MAX / 255);
}

// The byte layout of a source mode: colour bytes, their offset and the
// offset of the alpha byte (−1 without alpha).
struct SourceLayout {
  int bytes, colours, colourAt, alphaAt;
};

SourceLayout layoutOf(int mode) {
  switch (mode) {
    case colorModeAlphaMono8: return {2, 1, 1, 0};
    case colorModeRGB8:
    case colorModeBGR8: return {3, 3, 0, -1};
    case colorModeARGB8: return {4, 3, 1, 0};
    case colorModeBGRA8: return {4, 3, 0, 3};
    default: return {1, 1, 0, -1};
  }
}

// Source modes a raster mode accepts.
bool modesFit(int rasterMode, int sourceMode) {
  switch (rasterMode) {
    case colorModeMono1:
      return sourceMode == colorModeMono1 || sourceMode == colorModeMono8 ||
             sourceMode == colorModeAlphaMono8;
    case colorModeMono8: return sourceMode == colorModeMono8 || sourceMode == colorModeAlphaMono8;
    case colorModeRGB8: return sourceMode == colorModeRGB8 || sourceMode == colorModeARGB8;
    case colorModeBGR8: return sourceMode == colorModeBGR8 || sourceMode == colorModeBGRA8;
    default: return false;
  }
}

// trunc(sum / count) for sums of bytes: exact, since the error of the
// reciprocal is far below the half step added.
inline int averageByte(unsigned long long sum, double inverse) {
  return static_cast<int>((static_cast<double>(sum) + 0.5) * inverse);
}

}  // namespace

void SplashRasterizer::paintColorPixel(int x, int y, const unsigned char* colour, double alpha,
                                       bool noClip, CapturedPixel* record) {
  if (x < 0 || y < 0 || x >= raster->width() || y >= raster->height() || !raster->data()) return;
  if (!noClip && !state->clip->containsPoint(x, y)) return;
  int mode = raster->mode();
  int n = componentsForMode(mode);
  if (n == 0) return;
  unsigned char* row = raster->data() + static_cast<long long>(y) * raster->rowStride();
  double a = clampAlpha(alpha);
  bool blended = !(a == 1.0 && !mask && !state->blend);
  if (!blended) {
    storePixel(row, x, colour, mode, n);
  } else {
    int aPix = mask ? static_cast<int>(a * softMaskByte(x, y)) : static_cast<int>(a * 255);
    mixPixel(row, x, colour, aPix, state->blend ? state->blend : normalBlend, mode, n);
  }
  if (record) {
    const unsigned char* p = row + x * n;
    if (mode == colorModeRGB8 || mode == colorModeBGR8) {
      record->c0 = p[0];
      record->c1 = p[1];
      record->c2 = p[2];
    } else if (blended && (mode == colorModeARGB8 || mode == colorModeBGRA8)) {
      record->c0 = p[0];
      record->c1 = p[1];
      record->c2 = p[2];
      record->c3 = p[3];
    }
  }
  extendModified(x, y);
}

int SplashRasterizer::fillChar(double x, double y, int code, SplashFont* font) {
  if (debug) std::printf("fillChar: x=%.2f y=%.2f c=%3d=0x%02x='%c'\n", x, y, code, code, code);
  if (!font || std::isnan(x) || std::isnan(y)) return rasterNoGlyph;
  double x0 = std::floor(clampDeviceCoord(x)), y0 = std::floor(clampDeviceCoord(y));
  int xFrac = std::max(0, std::min(3, static_cast<int>(std::floor((clampDeviceCoord(x) - x0) * 4))));
  int yFrac = std::max(0, std::min(3, static_cast<int>(std::floor((clampDeviceCoord(y) - y0) * 4))));
  GlyphBitmap glyph;
  if (!font->lookupGlyph(code, xFrac, yFrac, &glyph)) return rasterNoGlyph;
  paintGlyph(x, y, &glyph);
  if (glyph.ownsData) freeBlock(glyph.data);
  return rasterOk;
}

int SplashRasterizer::paintGlyph(double x, double y, const GlyphBitmap* glyph) {
  if (!glyph || !glyph->data || glyph->width <= 0 || glyph->height <= 0) return rasterOk;
  if (std::isnan(x) || std::isnan(y) || !raster->data()) return rasterOk;
  long long left = static_cast<long long>(std::floor(clampDeviceCoord(x))) - glyph->xOrigin;
  long long top = static_cast<long long>(std::floor(clampDeviceCoord(y))) - glyph->yOrigin;
  long long right = left + glyph->width - 1, bottom = top + glyph->height - 1;
  SplashClipRegion* clip = state->clip;
  int result = clip->classifyRect(boxCoord(left), boxCoord(top), boxCoord(right),
                                  boxCoord(bottom));
  lastClip = result;
  if (result == clipAllOutside) return rasterOk;
  bool inside = result == clipAllInside;
  if (inside) {
    extendModified(static_cast<int>(left), static_cast<int>(top));
    extendModified(static_cast<int>(right), static_cast<int>(bottom));
  }
  bool testPixels = !inside && clip->pathCount() > 0;
  long long xLo = std::max<long long>({left, clip->xMin(), 0});
  long long xHi = std::min<long long>({right, clip->xMax(), raster->width() - 1});
  long long yLo = std::max<long long>({top, clip->yMin(), 0});
  long long yHi = std::min<long long>({bottom, clip->yMax(), raster->height() - 1});

  int mode = raster->mode();
  int n = componentsForMode(mode);
  if (n == 0) return rasterOk;
  SplashPattern* paint = state->fillPaint;
  bool constant = paint->isConstant();
  unsigned char colour[4];
  if (constant) paint->colorAt(0, 0, colour);
  double alpha = clampAlpha(state->fillAlpha);
  bool direct = alpha == 1.0 && !mask && !state->blend;
  BlendFunction blend = state->blend ? state->blend : normalBlend;
  long long rowBytes = glyph->antialiased ? glyph->width : (glyph->width + 7) / 8;
  for (long long yy = yLo; yy <= yHi; ++yy) {
    const unsigned char* src = glyph->data + (yy - top) * rowBytes;
    unsigned char* row = raster->data() + yy * raster->rowStride();
    for (long long xx = xLo; xx <= xHi; ++xx) {
      long long gx = xx - left;
      int coverage;
      if (glyph->antialiased) {
        coverage = src[gx];
        if (coverage == 0) continue;
      } else {
        if (!(src[gx >> 3] & (0x80 >> (gx & 7)))) continue;
        coverage = -1;  // a set bit
      }
      int px = static_cast<int>(xx), py = static_cast<int>(yy);
      if (testPixels && !clip->containsPoint(px, py)) continue;
      if (!constant) paint->colorAt(px, py, colour);
      if (direct) {
        if (coverage < 0) {
          storePixel(row, px, colour, mode, n);
        } else if (mode == colorModeMono1) {
          if (coverage >= 128) storePixel(row, px, colour, mode, n);
        } else {
          mixPixel(row, px, colour, coverage, normalBlend, mode, n);
        }
      } else {
        // A soft mask scales the coverage as it scales the alpha.
        double scale = mask ? alpha * softMaskByte(px, py) : alpha * 255;
        int a = coverage < 0 ? static_cast<int>(scale)
                             : static_cast<int>(coverage * scale / 255.0);
        if (coverage >= 0 && a <= 0) continue;
        mixPixel(row, px, colour, a, blend, mode, n);
      }
      if (!inside) extendModified(px, py);
    }
  }
  return rasterOk;
}

namespace {

// Paints the target pixels of a stencil mask.
template <typename Acc>
struct MaskVisit {
  SplashRasterizer* rz;
  SourceSums<Acc>* sums;
  long long rowCount;
  bool row(long long first, long long count) {
    rowCount = count;
    return sums->hold(first, count);
  }
  bool span(const BresenhamAxis&, long long, long long, long long, long long, long long, int, long long) {
    return false;
  }
  void pixel(const TargetPixel& px) {
    const Acc* s = sums->at(px.srcCol, 1);
    unsigned long long set = 0;
    for (long long i = 0; i < px.cols; ++i) set += s[i];
    if (set == 0) return;
    unsigned long long total = static_cast<unsigned long long>(px.cols) * rowCount;
    double alpha = rz->fillAlpha();
    if (set < total) alpha *= static_cast<double>(set) / static_cast<double>(total);
    rz->paintPixel(px.x, px.y, rz->fillPaint(), alpha, px.noClip);
  }
};

// The bounds of the pixels an image stored directly. The pixels of one
// target row come in order along it, where both raster coordinates move
// one way only: the row's first and last stored pixels bound the row, so
// a pixel only notes itself and the bounds grow once a row.
struct StoredBox {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  bool rowStored = false;
  int firstX = 0, firstY = 0, lastX = 0, lastY = 0;

  void store(int x, int y) {
    if (!rowStored) {
      rowStored = true;
      firstX = x;
      firstY = y;
    }
    lastX = x;
    lastY = y;
  }
  void endRow() {
    if (!rowStored) return;
    rowStored = false;
    x0 = std::min({x0, firstX, lastX});
    x1 = std::max({x1, firstX, lastX});
    y0 = std::min({y0, firstY, lastY});
    y1 = std::max({y1, firstY, lastY});
  }
};

// An image without source alpha, drawn at full opacity with no soft mask,
// no blend function and no halftone on a raster of one byte per colour
// component: each pixel's average is stored as it is.
struct DirectStore {
  unsigned char* data;
  long long stride;
  int bytes;  // per pixel, in the source and on the raster alike
  int width, height;
  SplashClipRegion* clip;
  StoredBox* modified;
};

// Paints the target pixels of an image.
template <typename Acc>
struct ImageVisit {
  SplashRasterizer* rz;
  SourceSums<Acc>* sums;
  SourceLayout layout;
  bool halftone;  // grey onto a one-bit raster through the screen
  SplashDither* screen;
  std::vector<CapturedPixel>* drawn;  // alpha images' drawn pixels, or null
  size_t drawnRoom;
  bool drawnOverflow;
  long long rowCount;
  // Set when every pixel is a plain store of its average (see
  // DirectStore): the work per pixel of a large photo.
  const DirectStore* direct;

  bool row(long long first, long long count) {
    if (direct) direct->modified->endRow();
    rowCount = count;
    return sums->hold(first, count);
  }
  void pixel(const TargetPixel& px) {
    const Acc* s = sums->at(px.srcCol, layout.bytes);
    if (direct) {
      storeDirect(px, s);
      return;
    }
    unsigned long long acc[4] = {0, 0, 0, 0};
    for (long long i = 0; i < px.cols; ++i, s += layout.bytes) {
      for (int k = 0; k < layout.bytes; ++k) acc[k] += s[k];
    }
    long long count = px.cols * rowCount;
    double inverse = 1.0 / static_cast<double>(count);
    unsigned char colour[4] = {0, 0, 0, 0};
    for (int k = 0; k < layout.colours; ++k) {
      unsigned long long sum = acc[layout.colourAt + k];
      colour[k] = static_cast<unsigned char>(count == 1 ? sum : averageByte(sum, inverse));
    }
    if (halftone) {
      double value = static_cast<double>(acc[layout.colourAt]) * inverse / 256.0;
      bool on = screen ? screen->test(px.x, px.y, value) : value >= 0.5;
      colour[0] = on ? 1 : 0;
    }
    if (layout.alphaAt < 0) {
      rz->paintColorPixel(px.x, px.y, colour, rz->fillAlpha(), px.noClip, nullptr);
      return;
    }
    // An opaque source byte counts as 255/256.
    double alpha = static_cast<double>(acc[layout.alphaAt]) * (1.0 / 256) * inverse;
    if (!(alpha > 0)) return;
    if (!drawn || drawnOverflow) {
      rz->paintColorPixel(px.x, px.y, colour, alpha * rz->fillAlpha(), px.noClip, nullptr);
      return;
    }
    CapturedPixel record = drawn->empty() ? CapturedPixel() : drawn->back();
    record.x = px.offX;
    record.y = px.offY;
    rz->paintColorPixel(px.x, px.y, colour, alpha * rz->fillAlpha(), px.noClip, &record);
    if (drawn->size() >= drawnRoom) {
      drawnOverflow = true;
      std::vector<CapturedPixel>().swap(*drawn);
      return;
    }
    drawn->push_back(record);
  }

  // What paintColorPixel does in its direct case, without its per-pixel
  // tests of what holds for the whole image.
  void storeDirect(const TargetPixel& px, const Acc* s) {
    const DirectStore& d = *direct;
    if (px.x < 0 || px.y < 0 || px.x >= d.width || px.y >= d.height) return;
    if (!px.noClip && !d.clip->containsPoint(px.x, px.y)) return;
    storeAverage(d.data + static_cast<long long>(px.y) * d.stride + static_cast<long long>(px.x) * d.bytes, s,
                 px.cols);
    d.modified->store(px.x, px.y);
  }

  // A whole row of direct stores, its pixels one after the other on one
  // raster row (the walk keeps them on the raster).
  bool span(const BresenhamAxis& cols, long long xFirst, long long xLast, long long xSrc, long long xt,
            long long rasterX, int xSign, long long rasterY) {
    if (!direct) return false;
    const DirectStore& d = *direct;
    unsigned char* p = d.data + rasterY * d.stride + rasterX * d.bytes;
    const long long advance = static_cast<long long>(xSign) * d.bytes;
    for (long long x = xFirst; x <= xLast; ++x, p += advance) {
      long long xStep = cols.p;
      xt += cols.q;
      if (xt >= cols.scaled) {
        xt -= cols.scaled;
        ++xStep;
      }
      storeAverage(p, sums->at(xSrc, d.bytes), xStep > 0 ? xStep : 1);
      xSrc += xStep;
    }
    d.modified->store(static_cast<int>(rasterX), static_cast<int>(rasterY));
    d.modified->store(static_cast<int>(rasterX + xSign * (xLast - xFirst)), static_cast<int>(rasterY));
    return true;
  }

  // The average of the box of boxCols source columns and the held rows,
  // stored at p.
  void storeAverage(unsigned char* p, const Acc* s, long long boxCols) {
    const int bytes = direct->bytes;
    long long count = boxCols * rowCount;
    if (count == 1 && bytes == 3) {
      p[0] = static_cast<unsigned char>(s[0]);
      p[1] = static_cast<unsigned char>(s[1]);
      p[2] = static_cast<unsigned char>(s[2]);
    } else if (count == 1) {
      for (int k = 0; k < bytes; ++k) p[k] = static_cast<unsigned char>(s[k]);
    } else {
      unsigned long long acc[3] = {0, 0, 0};
      for (long long i = 0; i < boxCols; ++i, s += bytes) {
        for (int k = 0; k < bytes; ++k) acc[k] += s[k];
      }
      double inverse = 1.0 / static_cast<double>(count);
      for (int k = 0; k < bytes; ++k) p[k] = static_cast<unsigned char>(averageByte(acc[k], inverse));
    }
  }
};

// Pixel samples a capture target still has room for.
long long captureRoom(const ImageCaptureTarget* capture) {
  if (!capture || !capture->sink || !capture->pixelCount) return 0;
  long long used = capture->sink->imageCount() == 0 ? 0 : *capture->pixelCount;
  return std::max(0LL, engineLimits.capturePixelBudget - used);
}

bool captures(const ImageCaptureTarget* capture, const Placement& pl) {
  return capture && capture->sink && pl.xMax - pl.xMin >= 4 &&
         pl.yMax - pl.yMin >= 4;
}

// Bytes a captured sample keeps of a pixel in the raster mode.
int sampleBytesFor(int mode) {
  switch (mode) {
    case colorModeAlphaMono8: return 2;
    case colorModeRGB8:
    case colorModeBGR8: return 3;
    case colorModeARGB8:
    case colorModeBGRA8: return 4;
    default: return 1;
  }
}

// Maps in the pages of a buffer of megabytes of samples about to be written
// whole, with one call, where the first write to each page would otherwise
// stop for a page fault: on a virtual machine the faults of the samples
// alone were a twentieth of a page of photos. Nothing where the system
// cannot (its pages then come in as they are written).
void mapInForWriting(unsigned char* data, size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const size_t kLeast = size_t(1) << 20, kPage = 4096;
  if (size < kLeast) return;
  uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~uintptr_t(kPage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~uintptr_t(kPage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

// Packs count pixels of row from column x0 into out, sampleBytesFor(mode)
// bytes each: the raster's bytes, a one-bit pixel as 0 or 1, zeros for a
// raster without data. This copy runs over every pixel of every captured
// image, so whole rows are copied where the layouts agree.
void packCapturedRow(const unsigned char* row, int mode, long long x0, long long count, unsigned char* out) {
  int bytes = sampleBytesFor(mode);
  if (!row) {
    std::memset(out, 0, static_cast<size_t>(count * bytes));
  } else if (mode == colorModeMono1) {
    for (long long x = x0; x < x0 + count; ++x) *out++ = (row[x >> 3] >> (7 - (x & 7))) & 1;
  } else if (mode == colorModeMono8 || bytes > 1) {
    std::memcpy(out, row + x0 * bytes, static_cast<size_t>(count * bytes));
  } else {
    std::memset(out, 0, static_cast<size_t>(count));
  }
}

}  // namespace

void SplashRasterizer::captureBox(const ImageCaptureTarget* capture, long long xMin,
                                  long long yMin, long long xMax, long long yMax,
                                  std::vector<CapturedPixel>* drawn, bool drawnOverflow) {
  if (!capture || !capture->sink) return;
  if (capture->pixelCount && capture->sink->imageCount() == 0) *capture->pixelCount = 0;
  long long bw = xMax - xMin, bh = yMax - yMin;
  CapturedImage record;
  record.kind = 1;
  record.x = boxCoord(xMin);
  record.y = boxCoord(yMin);
  record.width = boxCoord(xMax) - record.x;
  record.height = boxCoord(yMax) - record.y;
  if (bw < 4 || bh < 4) {
    // Too small for a picture alone; its neighbours may make one.
    capture->sink->appendSmallImage(std::move(record));
    return;
  }
  // The samples: bw × bh pixels from the box's corner, only those on the
  // raster (the others would read as zeros).
  long long i0 = std::max(0LL, -yMin), i1 = std::min(bh, raster->height() - yMin);
  long long j0 = std::max(0LL, -xMin), j1 = std::min(bw, raster->width() - xMin);
  long long samples = std::max(0LL, i1 - i0) * std::max(0LL, j1 - j0);
  long long held = drawn ? static_cast<long long>(drawn->size()) : 0;
  if (capture->pixelCount && !drawnOverflow && samples + held <= captureRoom(capture)) {
    if (drawn) record.drawnPixels = std::move(*drawn);
    int mode = raster->data() ? raster->mode() : -1;
    int bytes = sampleBytesFor(mode);
    long long columns = std::max(0LL, j1 - j0);
    long long rowBytes = columns * bytes;
    record.sampleBytes = bytes;
    record.sampleColumns = static_cast<int>(columns);
    record.sampleLeft = static_cast<int>(j0);
    record.sampleTop = static_cast<int>(i0);
    record.samples.resize(static_cast<size_t>(samples * bytes));
    unsigned char* out = record.samples.data();
    mapInForWriting(out, record.samples.size());
    // A box wholly beside the raster holds no samples (and no buffer).
    for (long long i = i0; columns > 0 && i < i1; ++i, out += rowBytes) {
      const unsigned char* row =
          raster->data() ? raster->data() + (yMin + i) * raster->rowStride() : nullptr;
      packCapturedRow(row, mode, xMin + j0, columns, out);
    }
    *capture->pixelCount += held + samples;
  }
  capture->sink->appendImage(std::move(record));
}

int SplashRasterizer::fillImageMask(MaskRowSource source, void* sourceData, int w, int h,
                                    const double* matrix, const ImageCaptureTarget* capture) {
  if (debug) {
    std::printf("fillImageMask: w=%d h=%d mat=[%.2f %.2f %.2f %.2f %.2f %.2f]\n", w, h, matrix[0],
                matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
  }
  Placement pl;
  if (!placeImage(matrix, &pl)) return rasterSingularMatrix;
  if (!raster->isOk()) return rasterTooLarge;
  if (w < 1 || h < 1 || !source) return rasterOk;
  bool wide = needsWideSums(pl, h);
  if (!sumsFit(w, 1, wide)) return rasterTooLarge;
  SplashClipRegion* clip = state->clip;
  int result = clip->classifyRect(boxCoord(pl.xMin), boxCoord(pl.yMin), boxCoord(pl.xMax),
                                  boxCoord(pl.yMax));
  lastClip = result;
  if (result != clipAllOutside && !paintSuppressed) {
    if (wide) {
      SourceSums<uint64_t> sums(source, sourceData, w, h, 1, true);
      MaskVisit<uint64_t> visit{this, &sums, 0};
      walkTarget(pl, w, h, clip, raster->width(), raster->height(), result == clipAllInside,
                 visit);
    } else {
      SourceSums<uint32_t> sums(source, sourceData, w, h, 1, true);
      MaskVisit<uint32_t> visit{this, &sums, 0};
      walkTarget(pl, w, h, clip, raster->width(), raster->height(), result == clipAllInside,
                 visit);
    }
  }
  // Captured even when wholly outside the clip.
  captureBox(capture, pl.xMin, pl.yMin, pl.xMax, pl.yMax, nullptr, false);
  return rasterOk;
}

int SplashRasterizer::drawImage(ImageRowSource source, void* sourceData, int sourceMode, int w,
                                int h, const double* matrix, const ImageCaptureTarget* capture) {
  if (debug) {
    std::printf("drawImage: srcMode=%d w=%d h=%d mat=[%.2f %.2f %.2f %.2f %.2f %.2f]\n",
                sourceMode, w, h, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4],
                matrix[5]);
  }
  int rasterMode = raster->mode();
  if (!modesFit(rasterMode, sourceMode)) return rasterModeMismatch;
  Placement pl;
  if (!placeImage(matrix, &pl)) return rasterSingularMatrix;
  if (!raster->isOk()) return rasterTooLarge;
  if (w < 1 || h < 1 || !source) return rasterOk;
  SourceLayout layout = layoutOf(sourceMode);
  bool wide = needsWideSums(pl, h);
  if (!sumsFit(w, layout.bytes, wide)) return rasterTooLarge;
  SplashClipRegion* clip = state->clip;
  int result = clip->classifyRect(boxCoord(pl.xMin), boxCoord(pl.yMin), boxCoord(pl.xMax),
                                  boxCoord(pl.yMax));
  lastClip = result;
  if (result == clipAllOutside) return rasterOk;
  if (paintSuppressed) {
    captureBox(capture, pl.xMin, pl.yMin, pl.xMax, pl.yMax, nullptr, false);
    return rasterOk;
  }

  bool halftone = rasterMode == colorModeMono1 && sourceMode != colorModeMono1;
  // Images with alpha list their drawn pixels in the record first.
  std::vector<CapturedPixel> drawn;
  bool recordDrawn = layout.alphaAt >= 0 && captures(capture, pl) && capture->pixelCount;
  long long room = recordDrawn ? captureRoom(capture) : 0;
  StoredBox stored;
  DirectStore store{raster->data(), raster->rowStride(), layout.bytes, raster->width(), raster->height(), clip,
                    &stored};
  bool direct = layout.alphaAt < 0 && !halftone && raster->data() && rasterMode != colorModeMono1 &&
                componentsForMode(rasterMode) == layout.bytes && clampAlpha(state->fillAlpha) == 1.0 && !mask &&
                !state->blend;
  if (wide) {
    SourceSums<uint64_t> sums(source, sourceData, w, h, layout.bytes, false);
    ImageVisit<uint64_t> visit{this, &sums, layout, halftone, state->dither,
                               recordDrawn ? &drawn : nullptr, static_cast<size_t>(room), false, 0,
                               direct ? &store : nullptr};
    walkTarget(pl, w, h, clip, raster->width(), raster->height(), result == clipAllInside, visit);
    captureBox(capture, pl.xMin, pl.yMin, pl.xMax, pl.yMax, &drawn, visit.drawnOverflow);
  } else {
    SourceSums<uint32_t> sums(source, sourceData, w, h, layout.bytes, false);
    ImageVisit<uint32_t> visit{this, &sums, layout, halftone, state->dither,
                               recordDrawn ? &drawn : nullptr, static_cast<size_t>(room), false, 0,
                               direct ? &store : nullptr};
    walkTarget(pl, w, h, clip, raster->width(), raster->height(), result == clipAllInside, visit);
    captureBox(capture, pl.xMin, pl.yMin, pl.xMax, pl.yMax, &drawn, visit.drawnOverflow);
  }
  stored.endRow();
  if (stored.x0 <= stored.x1) {
    extendModified(stored.x0, stored.y0);
    extendModified(stored.x1, stored.y1);
  }
  return rasterOk;
}
