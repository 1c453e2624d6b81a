// Stencil masks, sampled images and glyph bitmaps on the raster, and the
// capture of drawn image boxes.
//
// Placement is checked against a plain transcription of the whole-target
// walk (every target pixel, running Bresenham sums, a buffer of source
// rows), which the rasterizer's clip-limited walk must reproduce pixel for
// pixel; rendering against mutool on PDFs that pikepdf builds around the
// same PIL images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of heap bytes in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// Defined only in AddressSanitizer builds; elsewhere the large-source test still runs but checks
// only the painted count and the rows read, not heap growth.
#define HAVE_ALLOCATOR_STATS 1
#endif

#include "ImageListSink.h"
#include "RasterTestUtil.h"
#include "TestText.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashFont.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"
#include "MissingTool.h"

namespace {

using rastertest::PixelSet;
using rastertest::solid;

// Rows of an image in memory, handed out one per call.
struct RowFeed {
  // Start of the row-major source bytes, rowBytes apart; it may be null when generate supplies the
  // rows instead.
  const unsigned char* data;
  int rowBytes;
  int rows;
  // Counts every call, including calls past the last row, so a value above rows shows the
  // rasterizer asked for more rows than the image has.
  int next = 0;
  // When set, each row is synthesised on demand, so a source far larger than memory needs no
  // backing buffer.
  void (*generate)(int row, unsigned char* out, int bytes) = nullptr;
};

// Row callback for drawImage and fillImageMask: each call fills the buffer with row next, either
// copied from data or generated. A call past the last row leaves the buffer as it was but still
// advances next, which the tests read back as the number of rows requested.
void feedRow(void* d, unsigned char* row) {
  RowFeed* f = static_cast<RowFeed*>(d);
  if (f->next < f->rows) {
    if (f->generate) f->generate(f->next, row, f->rowBytes);
    else std::memcpy(row, f->data + static_cast<size_t>(f->next) * f->rowBytes, f->rowBytes);
  }
  // Advanced even past the end, so over-reading stays visible to the EXPECT_LE checks on
  // feed.next.
  ++f->next;
}

// A capture list with its counters.
struct Capture : ImageListSink {
  // Filled through the target's pixelCount pointer; the tests expect it to equal the summed
  // pixelCount of the records held.
  long long pixels = 0;
  // The returned target points into this object, so the Capture must outlive every draw that is
  // given it.
  ImageCaptureTarget target() {
    ImageCaptureTarget t;
    t.sink = this;
    t.pixelCount = &pixels;
    return t;
  }
};

// A grey image whose pixels differ from their neighbours: (x, y) → 10 + ...
std::vector<unsigned char> greyRamp(int w, int h) {
  // Values run from 10 to 249, never the background 7 the placement tests clear to. Horizontal
  // neighbours differ by 37 and vertical ones by 91 modulo 240, so they never match; for example
  // (0,0) is 10, (1,0) is 47 and (0,1) is 101.
  std::vector<unsigned char> img(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[y * w + x] = static_cast<unsigned char>(10 + (x * 37 + y * 91) % 240);
  return img;
}

//------------------------------------------------------------------------
// The whole-target walk, written out plainly: every target pixel in order.
//------------------------------------------------------------------------

struct Expected {
  // Only pixels inside the clip are stored; a pixel reached twice keeps the value of its last box,
  // as a later paint would overwrite it.
  std::map<std::pair<int, int>, int> values;  // last value written per raster pixel
  // The device box of the four transformed corners, which the capture record is expected to
  // report.
  long long xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  // When set, no other field is filled in; the matrix is treated as drawing nothing.
  bool singular = false;
};

// Rounds halves upward: rnd(2.5) is 3 and rnd(-2.5) is -2.
long long rnd(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

// Splits the matrix into x and y scales plus two shears, sizes the target in whole pixels, then
// visits every target pixel in row order, averaging the source box that Bresenham-style steps
// assign to it. The clip is applied only when storing, so the rasterizer's clip-limited walk must
// reproduce these values exactly.
Expected fullWalk(const std::vector<unsigned char>& img, int w, int h, const double* m, int cx0,
                  int cy0, int cx1, int cy1) {
  Expected e;
  // A determinant under 1e-6 counts as singular.
  if (std::fabs(m[0] * m[3] - m[1] * m[2]) < 0.000001) {
    e.singular = true;
    return e;
  }
  // When the b entry outweighs a, the frame is turned a quarter: its rows run along device
  // columns, and the scales and shears come from the other entries.
  bool rotated = std::fabs(m[1]) > std::fabs(m[0]);
  double xScale, yScale, xShear, yShear;
  if (rotated) {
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
  long long tx, tx2, ty, ty2;
  // The 0.01 nudges push edges that sit near a half pixel inward. For "upscaled", m[4] = 10.3 and
  // xScale = 23.4 give tx = rnd(10.29) = 10 and tx2 = rnd(33.71) − 1 = 33, so 24 columns; for
  // "flipped x", m[4] = 70.4 and xScale = −40.2 give tx = 69 and tx2 = rnd(30.19) = 30, so 40
  // columns walked leftward.
  if (xScale >= 0) {
    tx = rnd(m[4] - 0.01);
    tx2 = rnd(m[4] + xScale + 0.01) - 1;
  } else {
    tx = rnd(m[4] + 0.01) - 1;
    tx2 = rnd(m[4] + xScale - 0.01);
  }
  if (yScale >= 0) {
    ty = rnd(m[5] - 0.01);
    ty2 = rnd(m[5] + yScale + 0.01) - 1;
  } else {
    ty = rnd(m[5] + 0.01) - 1;
    ty2 = rnd(m[5] + yScale - 0.01);
  }
  // Target size in pixels. For "one row", yScale = 0.3 at 40.2 gives ty = 40 and ty2 = rnd(40.51)
  // − 1 = 40, so sh = 1 and all 30 source rows fall into one target row.
  long long sw = std::llabs(tx2 - tx) + 1, sh = std::llabs(ty2 - ty) + 1;
  int xSign = xScale < 0 ? -1 : 1, ySign = yScale < 0 ? -1 : 1;
  // Shears are re-signed so that a flipped axis walks in the matching direction.
  double xShear1 = xShear * ySign, yShear1 = yShear * xSign;
  // Corner offsets from (tx, ty) in the unturned frame; ury and lly truncate toward zero while llx
  // rounds, and the box must use the same rules as the painting below.
  long long urx = xSign * (sw - 1), ury = static_cast<long long>(yShear * urx);
  long long llx = rnd(xShear1 * (sh - 1));
  long long lly = ySign * (sh - 1) + static_cast<long long>(yShear * llx);
  long long lrx = urx + llx, lry = ySign * (sh - 1) + static_cast<long long>(yShear * lrx);
  long long cx[4] = {0, urx, llx, lrx}, cy[4] = {0, ury, lly, lry};
  e.xMin = e.xMax = tx;
  e.yMin = e.yMax = ty;
  for (int i = 0; i < 4; ++i) {
    // In the turned frame a frame offset (x, y) lands at device offset (y, −x); the painting loop
    // maps pixels the same way.
    long long px = rotated ? cy[i] : cx[i], py = rotated ? -cx[i] : cy[i];
    e.xMin = std::min(e.xMin, tx + px);
    e.xMax = std::max(e.xMax, tx + px);
    e.yMin = std::min(e.yMin, ty + py);
    e.yMax = std::max(e.yMax, ty + py);
  }
  // Integer part and remainder of source rows and columns per target pixel. For "downscaled", h =
  // 61 over sh = 20 gives yp = 3 and yq = 1: yt reaches 20 only on the last row, so the steps are
  // 19 threes and one four, using all 61 rows.
  long long yp = h / sh, yq = h % sh, xp = w / sw, xq = w % sw;
  std::vector<const unsigned char*> buffer;  // rows of the current box
  int nextRow = 0;
  long long yt = 0, prevStep = 1;
  for (long long y = 0; y < sh; ++y) {
    long long yStep = yp;
    yt += yq;
    if (yt >= sh) {
      yt -= sh;
      ++yStep;
    }
    // When downscaling, each target row loads its own yStep rows. When upscaling (yp = 0), a row
    // is loaded one target row after a step of 1, and prevStep starts at 1 so row 0 loads first.
    // For h = 4 over sh = 17, steps fall at y = 4, 8, 12, 16, so rows load at y = 0, 5, 9 and 13,
    // and each is reused until the next.
    long long n = yp > 0 ? yStep : prevStep;
    if (n > 0) {
      buffer.clear();
      // The nextRow guard keeps the buffer from reading past the image if the steps ask for more
      // rows than remain.
      for (long long i = 0; i < n && nextRow < h; ++i) buffer.push_back(&img[w * nextRow++]);
    }
    prevStep = yStep;
    // Starting column of this target row, shifted by the x shear.
    long long k1 = rnd(xShear1 * y);
    long long x1 = k1;
    long long xt = 0, xSrc = 0;
    for (long long x = 0; x < sw; ++x) {
      long long xStep = xp;
      xt += xq;
      if (xt >= sw) {
        xt -= sw;
        ++xStep;
      }
      // Device row offset for this pixel: the row index plus the y shear's share of the column.
      // When the re-signed shear is negative, 0.999 is added before truncation.
      double y1 = ySign * static_cast<double>(y) + (yShear1 < 0 ? 0.999 : 0) +
                  yShear * static_cast<double>(x1);
      long long x2 = rotated ? static_cast<long long>(std::trunc(y1)) : x1;
      long long y2 = rotated ? -x1 : static_cast<long long>(std::trunc(y1));
      // A step of 0 when upscaling still reads one column at xSrc, and an empty buffer divides by
      // 1. For "downscaled", w = 97 over sw = 32 gives 3 columns per box with one 4, so a 3 × 3
      // box with sum 1000 stores 111.
      long long mCols = std::max(xStep, 1LL);
      long long rowsInBox = std::max<long long>(buffer.size(), 1);
      long long sum = 0;
      for (const unsigned char* r : buffer)
        for (long long c = 0; c < mCols; ++c) sum += r[xSrc + c];
      long long px = tx + x2, py = ty + y2;
      // Pixels outside the clip are walked but not stored, so they must stay at the background in
      // the rasterizer's output.
      if (px >= cx0 && px <= cx1 && py >= cy0 && py <= cy1) {
        e.values[{static_cast<int>(px), static_cast<int>(py)}] =
            static_cast<int>(sum / (mCols * rowsInBox));
      }
      xSrc += xStep;
      x1 += xSign;
    }
  }
  return e;
}

struct PlacementCase {
  const char* name;
  int w, h;
  double m[6];
  // The clip is given with fractions. The tests read the resulting integer bounds back from the
  // clip region rather than assuming how intersectClipRect rounds them.
  double clip[4];  // clip rectangle in device space (x0, y0, x1, y1)
};

// The cases cover positive and negative scales, both turned branches, shears of either sign, clips
// that cut the image, targets partly or mostly off the raster, and targets one pixel wide or tall.
const PlacementCase kPlacements[] = {
    {"upscaled", 5, 4, {23.4, 0, 0, 17.2, 10.3, 8.7}, {0, 0, 99, 79}},
    {"downscaled", 97, 61, {31.6, 0, 0, 19.4, 40.5, 30.2}, {0, 0, 99, 79}},
    {"mixed scales", 37, 5, {11.3, 0, 0, 29.9, 3.2, 4.4}, {0, 0, 99, 79}},
    {"flipped x", 13, 9, {-40.2, 0, 0, 30.7, 70.4, 10.1}, {0, 0, 99, 79}},
    {"flipped y", 13, 9, {40.2, 0, 0, -30.7, 10.4, 60.1}, {0, 0, 99, 79}},
    {"flipped both", 31, 23, {-20.2, 0, 0, -14.7, 80.4, 60.1}, {0, 0, 99, 79}},
    {"quarter turn left", 11, 7, {0, -40.3, 25.6, 0, 30.2, 60.6}, {0, 0, 99, 79}},
    {"quarter turn right", 11, 7, {0, 40.3, -25.6, 0, 60.2, 10.6}, {0, 0, 99, 79}},
    {"rotated nearly", 17, 13, {3.1, 35.2, -24.8, 2.4, 55.3, 12.8}, {0, 0, 99, 79}},
    {"sheared", 19, 11, {40.1, 6.3, 12.4, 25.5, 20.5, 20.5}, {0, 0, 99, 79}},
    {"sheared back", 19, 11, {40.1, -9.3, -12.4, 25.5, 30.5, 40.5}, {0, 0, 99, 79}},
    {"sheared flipped", 23, 17, {-35.1, 7.7, 15.2, -28.4, 70.2, 60.3}, {0, 0, 99, 79}},
    {"strong shear", 9, 7, {12.2, 0.5, 60.3, 20.1, 5.5, 30.5}, {0, 0, 99, 79}},
    {"clipped", 29, 19, {60.3, 4.1, 8.2, 45.6, 15.5, 12.5}, {30.2, 25.7, 61.3, 49.9}},
    {"clipped turned", 29, 19, {-3.1, 50.3, -40.2, 2.6, 70.5, 12.5}, {20.2, 5.7, 51.3, 39.9}},
    {"half off the raster", 21, 15, {70.7, 0, 0, 50.3, 60.5, -20.5}, {0, 0, 99, 79}},
    {"far left, reaching in", 7, 5, {300.4, 0, 0, 40.3, -250.2, 10.2}, {0, 0, 99, 79}},
    {"one pixel", 40, 30, {1, 0, 0, 1, 50.2, 40.2}, {0, 0, 99, 79}},
    {"one row", 40, 30, {60, 0, 0, 0.3, 10.2, 40.2}, {0, 0, 99, 79}},
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// The clip-limited walk paints exactly the pixels, with exactly the box
// averages, of the whole-target walk clipped afterwards; the captured box is
// the placement's box.
TEST_P(Placement, MatchesWholeTargetWalk) {
  const PlacementCase& c = GetParam();
  const int W = 100, H = 80;
  std::vector<unsigned char> img = greyRamp(c.w, c.h);
  SplashRaster raster(W, H, 1, colorModeMono8, true);
  SplashRasterizer rz(&raster);
  // Seven lies outside greyRamp's 10..249, so every pixel left unpainted is told apart from a
  // painted one.
  unsigned char seven[4] = {7, 7, 7, 7};
  rz.clear(seven);
  rz.intersectClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
  SplashClipRegion* clip = rz.clip();
  // Clip bounds are cut to the raster, since the walk stores only pixels that can exist.
  Expected e = fullWalk(img, c.w, c.h, c.m, std::max(clip->xMin(), 0), std::max(clip->yMin(), 0),
                        std::min(clip->xMax(), W - 1), std::min(clip->yMax(), H - 1));
  ASSERT_FALSE(e.singular);

  RowFeed feed{img.data(), c.w, c.h};
  Capture cap;
  ImageCaptureTarget target = cap.target();
  ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &feed, colorModeMono8, c.w, c.h, c.m, &target));
  // Each source row should be fetched once, in order; more calls than rows means a row was
  // requested again or past the end.
  EXPECT_LE(feed.next, c.h) << "a source row was asked for twice or beyond the image";

  int wrong = 0, painted = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int got = raster.data()[y * raster.rowStride() + x];
      auto it = e.values.find({x, y});
      int want = it == e.values.end() ? 7 : it->second;
      if (it != e.values.end()) ++painted;
      // Only the first five mismatches are reported, to keep a broken case readable.
      if (got != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << ", expected " << want;
    }
  EXPECT_EQ(0, wrong);
  // Guards against a case whose clip or placement leaves nothing to compare.
  EXPECT_GT(painted, 0);

  // A box is expected to be recorded only when it spans at least four pixels each way. Its width
  // and height are the corner differences, one less than the pixel count, as in the Capture tests
  // where a 5 × 5 drawing reports 4 × 4.
  bool recorded = e.xMax - e.xMin >= 4 && e.yMax - e.yMin >= 4;
  ASSERT_EQ(recorded ? 1u : 0u, cap.images.size());
  if (recorded) {
    const CapturedImage& r = cap.images[0];
    // The tests expect image records to carry kind 1.
    EXPECT_EQ(1, r.kind);
    EXPECT_EQ(e.xMin, r.x);
    EXPECT_EQ(e.yMin, r.y);
    EXPECT_EQ(e.xMax - e.xMin, r.width);
    EXPECT_EQ(e.yMax - e.yMin, r.height);
  }
}

// A stencil mask of the same placement paints the pixels the image paints
// (all mask bytes set: every visited pixel at full alpha).
TEST_P(Placement, MaskPaintsTheSamePixels) {
  const PlacementCase& c = GetParam();
  const int W = 100, H = 80;
  // Every mask byte is set, so each pixel the walk visits should be painted and only the set of
  // pixels is compared, not the values.
  std::vector<unsigned char> ones(static_cast<size_t>(c.w) * c.h, 1);
  rastertest::GreyCanvas canvas(W, H);
  canvas.rasterizer.intersectClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
  SplashClipRegion* clip = canvas.rasterizer.clip();
  Expected e = fullWalk(ones, c.w, c.h, c.m, std::max(clip->xMin(), 0), std::max(clip->yMin(), 0),
                        std::min(clip->xMax(), W - 1), std::min(clip->yMax(), H - 1));
  PixelSet want;
  for (const auto& kv : e.values) want.insert(kv.first);
  RowFeed feed{ones.data(), c.w, c.h};
  ASSERT_EQ(rasterOk, canvas.rasterizer.fillImageMask(feedRow, &feed, c.w, c.h, c.m, nullptr));
  EXPECT_EQ(want, canvas.painted());
}

// Each case's name becomes the test suffix through testName.
INSTANTIATE_TEST_SUITE_P(Matrices, Placement, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                           return testName(info.param.name);
                         });

// Random placements (any turn, flip and shear, partly off the raster) under
// random clip rectangles: the clip-limited walk still matches.
TEST(PlacementRandom, MatchesWholeTargetWalk) {
  const int W = 60, H = 50;
  unsigned seed = 12345;
  // Fixed-seed linear congruential generator, so a failing round repeats exactly; each call yields
  // 16 bits.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffff;
  };
  // Maps a 16-bit draw onto [lo, hi].
  auto uni = [&](double lo, double hi) { return lo + (hi - lo) * next() / 65535.0; };
  int checked = 0;
  for (int round = 0; round < 300; ++round) {
    int w = 1 + next() % 40, h = 1 + next() % 40;
    double m[6] = {uni(-90, 90), uni(-90, 90), uni(-90, 90), uni(-90, 90), uni(-30, 90),
                   uni(-30, 80)};
    // About a third of the matrices are axis-parallel and a fifth are quarter turns; when both
    // apply, only the translation is left and the determinant check below skips it.
    if (next() % 3 == 0) m[1] = m[2] = 0;  // axis-parallel
    if (next() % 5 == 0) m[0] = m[3] = 0;  // quarter turn
    // Near-singular matrices are skipped with a margin far wider than fullWalk's 1e-6, so every
    // round that remains is drawn.
    if (std::fabs(m[0] * m[3] - m[1] * m[2]) < 1) continue;
    // Clip corners may start slightly off the raster and end beyond it.
    double clip[4] = {uni(-5, 40), uni(-5, 35), uni(20, 65), uni(15, 55)};
    std::vector<unsigned char> img = greyRamp(w, h);
    SplashRaster raster(W, H, 1, colorModeMono8, true);
    SplashRasterizer rz(&raster);
    unsigned char seven[4] = {7, 7, 7, 7};
    rz.clear(seven);
    rz.intersectClipRect(clip[0], clip[1], clip[2], clip[3]);
    SplashClipRegion* c = rz.clip();
    Expected e = fullWalk(img, w, h, m, std::max(c->xMin(), 0), std::max(c->yMin(), 0),
                          std::min(c->xMax(), W - 1), std::min(c->yMax(), H - 1));
    RowFeed feed{img.data(), w, h};
    ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &feed, colorModeMono8, w, h, m, nullptr));
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        auto it = e.values.find({x, y});
        int want = it == e.values.end() ? 7 : it->second;
        if (raster.data()[y * raster.rowStride() + x] != want) ++wrong;
      }
    ASSERT_EQ(0, wrong) << "round " << round << " w " << w << " h " << h << " matrix " << m[0]
                        << " " << m[1] << " " << m[2] << " " << m[3] << " " << m[4] << " "
                        << m[5];
    ++checked;
  }
  // Most of the 300 rounds must survive the skip for the sweep to mean anything.
  EXPECT_GT(checked, 200);
}

// Stripes whose edges fall on fractional rows overlap by a row: none is
// left unpainted between them.
TEST(ImageStripes, NeighbouringStripesLeaveNoGap) {
  rastertest::GreyCanvas canvas(40, 40);
  unsigned char one = 1;
  for (int k = 0; k < 20; ++k) {
    // Each 1 × 1 mask is stretched to 30 × 1.37 and stacked 1.37 lower each time. By fullWalk's
    // rounding, stripe 0 covers rows rnd(3.29) = 3 to rnd(4.68) − 1 = 4 and stripe 1 starts at
    // rnd(4.66) = 5, so the edges meet with no row skipped; columns run from 2 to 32, which holds
    // x = 10.
    double m[6] = {30, 0, 0, 1.37, 2.5, 3.3 + 1.37 * k};
    RowFeed feed{&one, 1, 1};
    canvas.rasterizer.fillImageMask(feedRow, &feed, 1, 1, m, nullptr);
  }
  // From round(3.3) to round(3.3 + 20 × 1.37) − 1.
  for (int y = 3; y < 30; ++y) EXPECT_EQ(255, canvas.at(10, y)) << "row " << y;
  // Row 2 lies above the first stripe and must stay at the cleared 0.
  EXPECT_EQ(0, canvas.at(10, 2));
  EXPECT_EQ(0, canvas.at(10, 31));
}

//------------------------------------------------------------------------
// Colour modes, alpha, masks
//------------------------------------------------------------------------

struct ModePair {
  int rasterMode, sourceMode;
  int status;
};

TEST(DrawImage, ModePairs) {
  std::vector<ModePair> pairs;
  for (int r = 0; r <= 6; ++r)
    for (int s = 0; s <= 6; ++s) {
      // The mode numbers that drawImage accepts as raster/source pairs; every other pair is
      // expected to return rasterModeMismatch.
      bool fits = (r == 0 && s <= 2) || (r == 1 && (s == 1 || s == 2)) ||
                  (r == 3 && (s == 3 || s == 5)) || (r == 4 && (s == 4 || s == 6));
      pairs.push_back({r, s, fits ? rasterOk : rasterModeMismatch});
    }
  for (const ModePair& p : pairs) {
    SplashRaster raster(10, 10, 1, p.rasterMode, true);
    SplashRasterizer rz(&raster);
    unsigned char px[8] = {200, 200, 200, 200, 200, 200, 200, 200};
    RowFeed feed{px, componentsForMode(p.sourceMode), 1};
    double m[6] = {5, 0, 0, 5, 2, 2};
    EXPECT_EQ(p.status, rz.drawImage(feedRow, &feed, p.sourceMode, 1, 1, m, nullptr))
        << "raster " << p.rasterMode << " source " << p.sourceMode;
    if (p.status != rasterOk) {
      // A refused pair must fail before asking for any row.
      EXPECT_EQ(0, feed.next) << "no row read for a refused pair";
    }
    // The singular answer comes after the mode check.
    double singular[6] = {1e-4, 0, 0, 1e-3, 2, 2};
    // For accepted pairs the singular matrix returns rasterSingularMatrix, and refused pairs still
    // return rasterModeMismatch, which pins the mode check before the matrix check. The feed is
    // reused, but calls past its one row copy nothing.
    EXPECT_EQ(p.status == rasterOk ? rasterSingularMatrix : rasterModeMismatch,
              rz.drawImage(feedRow, &feed, p.sourceMode, 1, 1, singular, nullptr));
  }
}

struct BadMatrix {
  const char* name;
  double m[6];
  int status;
};

// Matrices that draw nothing, and hostile ones that must finish quickly and
// keep every pixel on the raster.
TEST(DrawImage, HostileMatrices) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  // NaN and infinite entries count as singular. Huge finite entries draw normally but must finish
  // quickly and land only inside the clip.
  const BadMatrix cases[] = {
      {"determinant 1e-7", {1e-3, 0, 0, 1e-4, 5, 5}, rasterSingularMatrix},
      {"NaN scale", {nan, 0, 0, 10, 5, 5}, rasterSingularMatrix},
      {"NaN translation", {10, 0, 0, 10, nan, 5}, rasterSingularMatrix},
      {"infinite scale", {inf, 0, 0, 10, 5, 5}, rasterSingularMatrix},
      {"infinite translation", {10, 0, 0, 10, 5, -inf}, rasterSingularMatrix},
      {"1e30 scale", {1e30, 0, 0, 1e30, -5e29, -5e29}, rasterOk},
      {"1e30 translation", {10, 0, 0, 10, 1e30, 1e30}, rasterOk},
      {"1e30 shear", {10, 0, 1e30, 10, 5, 5}, rasterOk},
      {"1e30 turn", {1e-3, 1e30, -1e30, 1e-3, 5, 5}, rasterOk},
      {"huge product", {1e200, 1e200, 1e200, -1e200, 0, 0}, rasterOk},
      {"scaled to 1e6 pixels", {1e6, 0, 0, 1e6, -3e5, -7e5}, rasterOk},
  };
  for (const BadMatrix& c : cases) {
    rastertest::GreyCanvas canvas(60, 50);
    // With this clip, every painted pixel must lie in x 5..40 and y 5..30.
    canvas.rasterizer.intersectClipRect(5, 5, 40.5, 30.5);
    std::vector<unsigned char> img(4 * 3, 77);
    RowFeed feed{img.data(), 4, 3};
    Capture cap;
    ImageCaptureTarget target = cap.target();
    EXPECT_EQ(c.status, canvas.rasterizer.drawImage(feedRow, &feed, colorModeMono8, 4, 3, c.m,
                                                    &target))
        << c.name;
    PixelSet painted = canvas.painted();
    for (const auto& p : painted) {
      ASSERT_TRUE(p.first >= 5 && p.first <= 40 && p.second >= 5 && p.second <= 30)
          << c.name << ": " << p.first << "," << p.second << " outside the clip";
    }
    // A fresh feed, so the mask draw's row count is measured on its own.
    RowFeed maskFeed{img.data(), 4, 3};
    EXPECT_EQ(c.status, canvas.rasterizer.fillImageMask(feedRow, &maskFeed, 4, 3, c.m, &target))
        << c.name;
    if (c.status != rasterOk) {
      EXPECT_TRUE(painted.empty()) << c.name;
      EXPECT_TRUE(cap.images.empty()) << c.name;
      // A refused matrix reads no rows in either call.
      EXPECT_EQ(0, feed.next + maskFeed.next) << c.name;
    }
  }
  // An image scaled to a million pixels each way covers the clip whole.
  rastertest::GreyCanvas canvas(60, 50);
  unsigned char one = 200;
  RowFeed feed{&one, 1, 1};
  double m[6] = {1e6, 0, 0, 1e6, -5e5, -5e5};
  canvas.rasterizer.drawImage(feedRow, &feed, colorModeMono8, 1, 1, m, nullptr);
  EXPECT_EQ(60 * 50, canvas.count());
}

// Alpha from the source: ARGB onto RGB. An opaque byte counts as 255/256,
// so white over black gives 253, not 255; a colour-keyed (alpha 0) pixel
// leaves the raster alone; a half-transparent soft-mask value mixes.
TEST(DrawImage, SourceAlpha) {
  SplashRaster raster(20, 10, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  unsigned char black[4] = {0, 0, 0, 0};
  rz.clear(black);
  // Three pixels: opaque white, keyed out, half-covered red.
  unsigned char argb[12] = {255, 255, 255, 255, 0, 255, 255, 255, 128, 255, 0, 0};
  RowFeed feed{argb, 12, 1};
  // Each source pixel becomes five columns and five rows. By fullWalk's steps, columns 0..4 take
  // pixel 0, 5..9 pixel 1 and 10..14 pixel 2, so x = 2, 7 and 12 sample one pixel each.
  double m[6] = {15, 0, 0, 5, 0, 0};
  Capture cap;
  ImageCaptureTarget target = cap.target();
  ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &feed, colorModeARGB8, 3, 1, m, &target));
  // Row 2 is the middle of the five painted rows; three bytes per pixel.
  const unsigned char* row = raster.data() + 2 * raster.rowStride();
  // alpha byte a = trunc(255/256 × 255) = 254; (254 × 255) >> 8 = 253.
  EXPECT_EQ(253, row[2 * 3]);
  EXPECT_EQ(0, row[7 * 3]);
  // 128/256 × 255 = 127; (127 × 255) >> 8 = 126.
  EXPECT_EQ(126, row[12 * 3]);
  EXPECT_EQ(0, row[12 * 3 + 1]);
  // The record lists the drawn pixels first (the 10 × 5 pixels with alpha),
  // then the box samples.
  ASSERT_EQ(1u, cap.images.size());
  const CapturedImage& r = cap.images[0];
  // The box covers columns 0..14 and rows 0..4, reported as the differences 14 and 4.
  EXPECT_EQ(14, r.width);
  EXPECT_EQ(4, r.height);
  // Drawn pixels are those with non-zero alpha: columns 0..4 and 10..14 over five rows, 50 in all,
  // with the keyed-out columns left out.
  ASSERT_EQ(50u, r.drawnPixels.size());
  ASSERT_EQ(50u + 14 * 4, r.pixelCount());
  EXPECT_EQ(0, r.pixelAt(0).x);
  EXPECT_EQ(0, r.pixelAt(0).y);
  EXPECT_EQ(253, r.pixelAt(0).c0);
  // Drawn pixels are listed in row order, skipping keyed columns, so index 5 is the first pixel
  // after row 0's five white ones.
  EXPECT_EQ(126, r.pixelAt(5).c0);  // (10, 0): the red pixel's first column
  EXPECT_EQ(10, r.pixelAt(5).x);
  EXPECT_EQ(50LL + 14 * 4, cap.pixels);
  // The samples pack three bytes a pixel; the keyed-out column stays black.
  EXPECT_EQ(3, r.sampleBytes);
  EXPECT_EQ(14u * 4 * 3, r.samples.size());
  // Box samples follow the 50 drawn pixels in rows of 14, so index 50 + 14 + 7 is box pixel (7,
  // 1).
  CapturedPixel keyed = r.pixelAt(50 + 14 + 7);
  EXPECT_EQ(7, keyed.x);
  EXPECT_EQ(1, keyed.y);
  EXPECT_EQ(0, keyed.c0 + keyed.c1 + keyed.c2);
  // Box pixel (12, 1) holds the blended red from under the half-transparent source pixel.
  CapturedPixel red = r.pixelAt(50 + 14 + 12);
  EXPECT_EQ(126, red.c0);
  EXPECT_EQ(0, red.c1);
}

// A box that averages several source pixels: colour sums divided exactly,
// alpha halved when half the box is transparent.
TEST(DrawImage, BoxAverages) {
  SplashRaster raster(4, 4, 1, colorModeMono8, true);
  SplashRasterizer rz(&raster);
  unsigned char zero[4] = {0, 0, 0, 0};
  rz.clear(zero);
  // Three by two onto one pixel: (255 × 3 + 10 + 20 + 31) / 6 = 826 / 6 = 137 after integer
  // division.
  unsigned char grey[6] = {255, 255, 255, 10, 20, 31};  // 3 × 2 onto 1 × 1
  RowFeed feed{grey, 3, 2};
  // A unit matrix at (1, 1) gives tx = rnd(0.99) = 1 and tx2 = rnd(2.01) − 1 = 1, a single target
  // pixel however large the source.
  double m[6] = {1, 0, 0, 1, 1, 1};
  ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &feed, colorModeMono8, 3, 2, m, nullptr));
  EXPECT_EQ((255 * 3 + 61) / 6, raster.data()[raster.rowStride() + 1]);
  unsigned char flat[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
  RowFeed flatFeed{flat, 3, 3};
  ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &flatFeed, colorModeMono8, 3, 3, m, nullptr));
  EXPECT_EQ(255, raster.data()[raster.rowStride() + 1]) << "a flat box keeps its value";
  // Alpha then grey: one opaque and one clear pixel.
  rz.clear(zero);
  // Alpha/grey pairs: (255, 200) opaque and (0, 200) clear, averaged into one pixel.
  unsigned char ag[4] = {255, 200, 0, 200};
  RowFeed agFeed{ag, 4, 1};
  ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &agFeed, colorModeAlphaMono8, 2, 1, m, nullptr));
  // alpha = 255/256/2; byte 127; (127 × 200) >> 8 = 99.
  EXPECT_EQ(99, raster.data()[raster.rowStride() + 1]);
}

// Through a clip path, an opaque image paints exactly the pixels of its
// unclipped drawing that the path holds, with the same colours, and the
// modified region is the box of those pixels: on rasters of one and of
// three bytes a pixel, scaled up (one source pixel a target pixel) and down
// (averages), sheared and turned, under a triangle that leaves some rows
// whole and cuts others.
TEST(DrawImage, ClipPathDecidesEachPixelAndTheModifiedBox) {
  struct Case {
    const char* name;
    int mode;
    int w, h;
    double m[6];
  } cases[] = {
      {"grey up", colorModeMono8, 7, 5, {52.3, 0, 0, 41.7, 3.2, 4.6}},
      {"grey down", colorModeMono8, 131, 97, {50.6, 0, 0, 44.1, 6.3, 2.2}},
      {"rgb up", colorModeRGB8, 9, 6, {55.1, 0, 0, 43.3, 1.4, 3.5}},
      {"rgb down", colorModeRGB8, 120, 90, {49.2, 0, 0, 40.8, 5.5, 6.1}},
      {"bgr flipped", colorModeBGR8, 11, 8, {-51.7, 0, 0, -42.6, 57.3, 48.2}},
      {"grey sheared", colorModeMono8, 19, 11, {44.1, 6.3, 10.4, 35.5, 2.5, 3.5}},
      {"rgb turned", colorModeRGB8, 9, 7, {0, -45.3, 52.6, 0, 3.2, 48.6}},
      {"rgb turned back", colorModeRGB8, 9, 7, {3.1, 44.2, -50.8, 2.4, 55.3, 2.8}},
  };
  const int W = 60, H = 50;
  // The image bytes run from 10 to 249, so the pattern 3, 4, 5 marks unpainted pixels in every
  // mode.
  const unsigned char background[4] = {3, 4, 5, 0};  // no image pixel has it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int n = componentsForMode(c.mode);
    std::vector<unsigned char> img(static_cast<size_t>(c.w) * c.h * n);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<unsigned char>(10 + (i * 37 + i / 7 * 11) % 240);
    // An ASSERT failure inside returns only from this lambda, so the comparison below still runs
    // on the half-drawn raster.
    auto draw = [&](SplashRaster* raster, bool clipped, SplashRasterizer* rz) {
      rz->clear(background);
      if (clipped) {
        SplashVecPath tri;
        rastertest::polygon(&tri, {{2.5, 1.5}, {58.5, 10.5}, {12.5, 47.5}});
        rz->intersectClipPath(&tri, false);
      }
      // Reset after the clear, so the modified region covers only what the image paints.
      rz->clearModifiedRegion();
      RowFeed feed{img.data(), c.w * n, c.h};
      ASSERT_EQ(rasterOk, rz->drawImage(feedRow, &feed, c.mode, c.w, c.h, c.m, nullptr));
    };
    // The same drawing goes onto two rasters, unclipped and clipped, so each pixel's expected
    // value is taken from the unclipped one.
    SplashRaster plain(W, H, 1, c.mode, true), cut(W, H, 1, c.mode, true);
    SplashRasterizer plainRz(&plain), cutRz(&cut);
    draw(&plain, false, &plainRz);
    draw(&cut, true, &cutRz);
    int x0 = W, y0 = H, x1 = -1, y1 = -1, inside = 0, outside = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const unsigned char* p = plain.data() + y * plain.rowStride() + x * n;
        const unsigned char* q = cut.data() + y * cut.rowStride() + x * n;
        bool painted = std::memcmp(p, background, static_cast<size_t>(n)) != 0;
        // A pixel is expected in the clipped drawing only when the unclipped drawing painted it
        // and the clip path holds it.
        bool kept = painted && cutRz.clip()->containsPoint(x, y);
        const unsigned char* want = kept ? p : background;
        if (std::memcmp(q, want, static_cast<size_t>(n)) != 0 && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << (kept ? " inside" : " outside");
        if (kept) {
          ++inside;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        } else if (painted) {
          ++outside;
        }
      }
    EXPECT_EQ(0, wrong);
    // Both counts above 100 show the triangle really cuts each image rather than holding it whole
    // or missing it.
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
    // The modified region must be exactly the bounding box of the kept pixels, not the image's
    // full box.
    EXPECT_EQ(x0, cutRz.modXMin());
    EXPECT_EQ(y0, cutRz.modYMin());
    EXPECT_EQ(x1, cutRz.modXMax());
    EXPECT_EQ(y1, cutRz.modYMax());
  }
}

// A one-bit raster takes a grey source through the halftone screen: a mid
// grey sets some pixels and clears others, white sets all.
TEST(DrawImage, OneBitRasterHalftonesGrey) {
  SplashRaster raster(32, 32, 1, colorModeMono1, true);
  SplashRasterizer rz(&raster);
  unsigned char zero[4] = {0, 0, 0, 0};
  rz.clear(zero);
  unsigned char mid = 128, white = 255;
  RowFeed feed{&mid, 1, 1};
  // Covers the top-left 20 × 20 of the one-bit raster.
  double m[6] = {20, 0, 0, 20, 0, 0};
  ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &feed, colorModeMono8, 1, 1, m, nullptr));
  int set = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      unsigned char b[4] = {0, 0, 0, 0};
      raster.readPixel(x, y, b);
      // readPixel reports a one-bit pixel in b[0], so this sum counts the set pixels.
      set += b[0];
    }
  // Mid grey must set some but not all of the 400 pixels.
  EXPECT_GT(set, 100);
  EXPECT_LT(set, 300);
  RowFeed whiteFeed{&white, 1, 1};
  // White over the same area must leave every pixel set; one inside the square is checked.
  ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &whiteFeed, colorModeMono8, 1, 1, m, nullptr));
  unsigned char b[4] = {0, 0, 0, 0};
  raster.readPixel(7, 9, b);
  EXPECT_EQ(1, b[0]);
}

// Mask boxes that are partly set paint at that share of the fill alpha.
TEST(FillImageMask, PartialBoxesScaleTheAlpha) {
  rastertest::GreyCanvas canvas(8, 8);
  // Two of the four mask bytes are set, so the one target pixel is half covered: alpha byte 127,
  // and (127 × 255) >> 8 = 126.
  unsigned char half[4] = {1, 0, 0, 1};  // 2 × 2, two set: onto 1 × 1
  RowFeed feed{half, 2, 2};
  double m[6] = {1, 0, 0, 1, 3, 3};
  ASSERT_EQ(rasterOk, canvas.rasterizer.fillImageMask(feedRow, &feed, 2, 2, m, nullptr));
  EXPECT_EQ((127 * 255) >> 8, canvas.at(3, 3));
  unsigned char none[4] = {0, 0, 0, 0};
  RowFeed noneFeed{none, 2, 2};
  double m2[6] = {1, 0, 0, 1, 5, 5};
  // An all-clear box paints nothing, leaving only the first pixel counted.
  canvas.rasterizer.fillImageMask(feedRow, &noneFeed, 2, 2, m2, nullptr);
  EXPECT_EQ(0, canvas.at(5, 5));
  EXPECT_EQ(1, canvas.count());
}

//------------------------------------------------------------------------
// Capture
//------------------------------------------------------------------------

TEST(Capture, SmallBoxesAreNotRecordedAndFiveByFiveHasSixteenSamples) {
  rastertest::GreyCanvas canvas(20, 20);
  unsigned char img[4] = {100, 150, 200, 250};
  Capture cap;
  ImageCaptureTarget target = cap.target();
  RowFeed feed{img, 2, 2};
  // Three by three at (1, 1) spans only 2 pixels each way, under the four needed for a record.
  double m3[6] = {3, 0, 0, 3, 1, 1};
  ASSERT_EQ(rasterOk, canvas.rasterizer.drawImage(feedRow, &feed, colorModeMono8, 2, 2, m3, &target));
  EXPECT_EQ(9, canvas.count()) << "drawn, though not recorded";
  EXPECT_TRUE(cap.images.empty());
  RowFeed feed5{img, 2, 2};
  // Five by five spans 4 each way, so it is recorded with 16 samples rather than 25.
  double m5[6] = {5, 0, 0, 5, 10, 10};
  ASSERT_EQ(rasterOk, canvas.rasterizer.drawImage(feedRow, &feed5, colorModeMono8, 2, 2, m5, &target));
  ASSERT_EQ(1u, cap.images.size());
  const CapturedImage& r = cap.images[0];
  EXPECT_EQ(1, r.kind);
  EXPECT_EQ(10, r.x);
  EXPECT_EQ(10, r.y);
  EXPECT_EQ(4, r.width);
  EXPECT_EQ(4, r.height);
  ASSERT_EQ(16u, r.pixelCount());
  EXPECT_EQ(1, r.sampleBytes);
  EXPECT_EQ(16u, r.samples.size());
  // Row-major from the box corner, with the raster's bytes.
  EXPECT_EQ(0, r.pixelAt(0).x);
  EXPECT_EQ(0, r.pixelAt(0).y);
  // Box pixel (0, 0) comes from source (0, 0) and box pixel (3, 3) from source (1, 1), giving 100
  // and 250.
  EXPECT_EQ(100, r.pixelAt(0).c0);
  EXPECT_EQ(3, r.pixelAt(15).x);
  EXPECT_EQ(3, r.pixelAt(15).y);
  EXPECT_EQ(250, r.pixelAt(15).c0);
  EXPECT_EQ(16, cap.pixels);
  // Without a target the same drawing records nothing.
  RowFeed again{img, 2, 2};
  // A null target is a valid way to draw without recording.
  canvas.rasterizer.drawImage(feedRow, &again, colorModeMono8, 2, 2, m5, nullptr);
  EXPECT_EQ(1u, cap.images.size());
}

TEST(Capture, ImagesAndShapesShareTheSequence) {
  rastertest::GreyCanvas canvas(40, 40);
  unsigned char one = 1;
  Capture cap;
  // Each record takes the list's current sequence and advances it by one, so the records get 7 and
  // 8, the manual step below uses 9, and the third record gets 10.
  cap.sequence = 7;
  ImageCaptureTarget target = cap.target();
  double m[6] = {10, 0, 0, 10, 2, 2};
  RowFeed a{&one, 1, 1}, b{&one, 1, 1}, c{&one, 1, 1};
  canvas.rasterizer.drawImage(feedRow, &a, colorModeMono8, 1, 1, m, &target);
  canvas.rasterizer.fillImageMask(feedRow, &b, 1, 1, m, &target);
  // Stands for a shape recorded between the images; both kinds draw from the same counter.
  ++cap.sequence;  // a shape captured in between
  canvas.rasterizer.drawImage(feedRow, &c, colorModeMono8, 1, 1, m, &target);
  ASSERT_EQ(3u, cap.images.size());
  EXPECT_EQ(7, cap.images[0].sequence);
  EXPECT_EQ(8, cap.images[1].sequence);
  EXPECT_EQ(10, cap.images[2].sequence);
  EXPECT_EQ(11, cap.sequence);
}

// Outside the clip: drawImage neither draws nor records, fillImageMask
// still records its box.
TEST(Capture, BoxOutsideTheClip) {
  rastertest::GreyCanvas canvas(40, 40);
  canvas.rasterizer.intersectClipRect(0, 0, 10, 10);
  unsigned char one = 1;
  Capture cap;
  ImageCaptureTarget target = cap.target();
  // The box at 20..30 lies wholly outside the 0..10 clip.
  double m[6] = {10, 0, 0, 10, 20, 20};
  RowFeed a{&one, 1, 1}, b{&one, 1, 1};
  canvas.rasterizer.drawImage(feedRow, &a, colorModeMono8, 1, 1, m, &target);
  EXPECT_TRUE(cap.images.empty());
  // The refused draw leaves its clip verdict readable afterwards.
  EXPECT_EQ(clipAllOutside, canvas.rasterizer.lastClipResult());
  canvas.rasterizer.fillImageMask(feedRow, &b, 1, 1, m, &target);
  // The mask records its box even though nothing is painted, and the record keeps the box's own x
  // rather than the clip's.
  ASSERT_EQ(1u, cap.images.size());
  EXPECT_EQ(20, cap.images[0].x);
  EXPECT_EQ(0, canvas.count());
}

// A box half off the raster samples only its pixels on the raster.
TEST(Capture, SamplesOnlyTheRasterPart) {
  rastertest::GreyCanvas canvas(40, 30);
  unsigned char one = 90;
  Capture cap;
  ImageCaptureTarget target = cap.target();
  // By fullWalk's rounding, x runs from rnd(29.99) = 30 to rnd(50.01) − 1 = 49 and y from
  // rnd(−5.01) = −5 to rnd(5.01) − 1 = 4, giving width 19 and height 9.
  double m[6] = {20, 0, 0, 10, 30, -5};  // x 30..49, y -5..4
  RowFeed feed{&one, 1, 1};
  canvas.rasterizer.drawImage(feedRow, &feed, colorModeMono8, 1, 1, m, &target);
  ASSERT_EQ(1u, cap.images.size());
  const CapturedImage& r = cap.images[0];
  EXPECT_EQ(30, r.x);
  EXPECT_EQ(-5, r.y);
  EXPECT_EQ(19, r.width);
  EXPECT_EQ(9, r.height);
  // Columns 30..39 of the 19 sampled, rows 0..3 of the 9 sampled.
  ASSERT_EQ(10u * 4, r.pixelCount());
  // Samples are packed ten to a row, the on-raster part of the box, not its full width.
  EXPECT_EQ(10, r.sampleColumns);
  EXPECT_EQ(0, r.pixelAt(0).x);
  // Box row 5 is raster row 0; the last sample is box (9, 8), raster (39, 3).
  EXPECT_EQ(5, r.pixelAt(0).y);
  EXPECT_EQ(9, r.pixelAt(39).x);
  EXPECT_EQ(8, r.pixelAt(39).y);
  for (unsigned char b : r.samples) EXPECT_EQ(90, b);
}

// The samples are the raster's own bytes in every layout, packed without
// the row padding: each one read back through the record equals readPixel
// at its place, for boxes inside the raster and hanging off either corner,
// on top-down and bottom-up rasters, and for boxes of megabytes of samples
// (whose pages are mapped in before they are written).
TEST(Capture, SamplesPackEveryRasterLayout) {
  struct Case {
    int mode;
    int bytes;
    bool topDown;
    double x, y;  // the box's corner
    // Defaults give a small raster; the last two cases override them with page-sized rasters and
    // boxes.
    int W = 19, H = 13;  // the raster's size
    double w = 8, h = 7;  // the box's
  };
  // The last two cases hold megabytes of samples, around 845 × 1094 × 3 bytes and 703 × 590 × 4
  // bytes.
  const Case cases[] = {
      {colorModeMono1, 1, true, 3, 2},  {colorModeMono1, 1, false, -4, 9},
      {colorModeMono8, 1, true, 3, 2},  {colorModeAlphaMono8, 2, true, 11, -3},
      {colorModeRGB8, 3, true, 3, 2},   {colorModeRGB8, 3, false, -2, -2},
      {colorModeBGR8, 3, true, 14, 9},  {colorModeARGB8, 4, true, 3, 2},
      {colorModeBGRA8, 4, false, 12, 1},
      {colorModeRGB8, 3, true, 3.2, 2.6, 850, 1100, 845.3, 1094.1},
      {colorModeBGRA8, 4, false, -5, 7, 700, 600, 703, 590},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x << "," << c.y);
    const int W = c.W, H = c.H;
    SplashRaster raster(W, H, 4, c.mode, c.topDown);
    // std::abs allows for a negative stride on bottom-up rasters; the fill still walks row y
    // through data() + y × rowStride.
    int stride = std::abs(raster.rowStride());
    for (int y = 0; y < H; ++y) {
      unsigned char* row = raster.data() + static_cast<long long>(y) * raster.rowStride();
      // Every byte of each row is filled, padding included, so any padding carried into the
      // samples would fail to match readPixel.
      for (int i = 0; i < stride; ++i) row[i] = static_cast<unsigned char>(i * 29 + y * 71 + 5);
    }
    SplashRasterizer rz(&raster);
    Capture cap;
    ImageCaptureTarget target = cap.target();
    // A mask byte of 0 paints nothing, so the raster keeps its pattern and the record's samples
    // can be checked against it.
    unsigned char clear = 0;  // a mask that paints nothing still records its box
    RowFeed feed{&clear, 1, 1};
    double m[6] = {c.w, 0, 0, c.h, c.x, c.y};
    ASSERT_EQ(rasterOk, rz.fillImageMask(feedRow, &feed, 1, 1, m, &target));
    ASSERT_EQ(1u, cap.images.size());
    const CapturedImage& r = cap.images[0];
    EXPECT_EQ(c.bytes, r.sampleBytes);
    // The part of the box that lies on the raster, which is all the record is expected to sample.
    int x0 = std::max(0, r.x), x1 = std::min(W, r.x + r.width);
    int y0 = std::max(0, r.y), y1 = std::min(H, r.y + r.height);
    ASSERT_EQ(static_cast<size_t>((x1 - x0) * (y1 - y0)), r.pixelCount());
    EXPECT_EQ(r.pixelCount() * c.bytes, r.samples.size());
    for (size_t i = 0; i < r.pixelCount(); ++i) {
      CapturedPixel p = r.pixelAt(i);
      unsigned char want[4] = {0, 0, 0, 0};
      raster.readPixel(r.x + p.x, r.y + p.y, want);
      unsigned char got[4] = {p.c0, p.c1, p.c2, p.c3};
      // Bytes beyond the mode's sample width must come back as zero in both arrays, so the
      // four-byte comparison holds in every mode.
      ASSERT_EQ(0, std::memcmp(want, got, 4)) << "sample " << i << " at " << p.x << "," << p.y;
    }
  }
}

// Two hundred full-page images: the records keep their boxes, and their
// samples stay within the page's budget (lowered here to four pages'
// worth; the benchmark measures the default on a letter page); an emptied
// list starts afresh.
TEST(Capture, PixelBudgetPerPage) {
  const int W = 100, H = 80;
  long long saved = engineLimits.capturePixelBudget;
  // Four pages' worth of pixels: each record of 99 × 79 = 7821 samples, so four fit in 32000 and a
  // fifth would not.
  engineLimits.capturePixelBudget = 4LL * W * H;
  SplashRaster raster(W, H, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  Capture cap;
  ImageCaptureTarget target = cap.target();
  unsigned char px[3] = {10, 20, 30};
  // The unit square scaled to the page gives a box of W − 1 by H − 1.
  double m[6] = {W, 0, 0, H, 0, 0};
  for (int i = 0; i < 200; ++i) {
    RowFeed feed{px, 3, 1};
    ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &feed, colorModeRGB8, 1, 1, m, &target));
  }
  ASSERT_EQ(200u, cap.images.size());
  long long held = 0;
  for (const CapturedImage& r : cap.images) {
    held += static_cast<long long>(r.pixelCount());
    // Boxes are recorded even after the budget runs out; only their samples are dropped.
    EXPECT_EQ(W - 1, r.width);
    EXPECT_EQ(H - 1, r.height);
  }
  // Samples held across all records stay within the budget, and the counter agrees with them.
  EXPECT_LE(held, engineLimits.capturePixelBudget);
  EXPECT_EQ(held, cap.pixels);
  EXPECT_EQ(static_cast<size_t>(W - 1) * (H - 1), cap.images[0].pixelCount());
  EXPECT_EQ(static_cast<size_t>(W - 1) * (H - 1), cap.images[3].pixelCount());
  // The last record, far past the budget, keeps its box but no samples.
  EXPECT_TRUE(cap.images[199].samples.empty());
  cap.images.clear();
  RowFeed feed{px, 3, 1};
  rz.drawImage(feedRow, &feed, colorModeRGB8, 1, 1, m, &target);
  // After the list is emptied, a new record gets its full samples again.
  EXPECT_EQ(static_cast<size_t>(W - 1) * (H - 1), cap.images[0].pixelCount());
  engineLimits.capturePixelBudget = saved;
}

//------------------------------------------------------------------------
// Large sources: bounded memory
//------------------------------------------------------------------------

void generateGrey(int row, unsigned char* out, int bytes) {
  // Rows alternate between 100 and 200; as a mask, every byte is non-zero.
  std::memset(out, row & 1 ? 200 : 100, static_cast<size_t>(bytes));
}

#ifdef HAVE_ALLOCATOR_STATS
size_t peakAllocated = 0;
void generateAndMeasure(int row, unsigned char* out, int bytes) {
  // Heap in use is sampled as each row is requested, while the rasterizer holds its working
  // buffers.
  peakAllocated = std::max(peakAllocated, __sanitizer_get_current_allocated_bytes());
  generateGrey(row, out, bytes);
}
#endif

// A 16000 × 16000 source drawn one pixel and ten pixels square: the heap
// grows by a few source rows (16 KB each), never by the image.
TEST(LargeSource, DrawnSmallWithBoundedMemory) {
  // At one byte a pixel, the whole source would be 256 million bytes.
  const int side = 16000;
  for (double size : {1.0, 10.0}) {
    rastertest::GreyCanvas canvas(20, 20);
    // No data array; generate supplies every row.
    RowFeed feed{nullptr, side, side};
#ifdef HAVE_ALLOCATOR_STATS
    feed.generate = generateAndMeasure;
    size_t before = __sanitizer_get_current_allocated_bytes();
    peakAllocated = before;
#else
    feed.generate = generateGrey;
#endif
    double m[6] = {size, 0, 0, size, 3, 3};
    ASSERT_EQ(rasterOk, canvas.rasterizer.fillImageMask(feedRow, &feed, side, side, m, nullptr));
    // Every mask byte is set, so the painted count is the target area: 1 and 100 pixels.
    EXPECT_EQ(static_cast<int>(size * size), canvas.count());
    EXPECT_LE(feed.next, side);
#ifdef HAVE_ALLOCATOR_STATS
    size_t growth = peakAllocated - before;
    RecordProperty(size == 1 ? "growth1" : "growth10", static_cast<int>(growth));
    // 16 × side is 256000 bytes, room for a handful of 16000-byte rows and nothing near the whole
    // image.
    EXPECT_LT(growth, 16u * side) << "bytes held while reading";
#endif
  }
}

//------------------------------------------------------------------------
// Pixels and glyphs
//------------------------------------------------------------------------

TEST(PaintColorPixel, RecordsWhatIsStored) {
  SplashRaster raster(4, 4, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  unsigned char grey[4] = {100, 100, 100, 0};
  rz.clear(grey);
  rz.clearModifiedRegion();
  unsigned char red[4] = {250, 0, 0, 0};
  CapturedPixel rec;
  // At full alpha the stored bytes are the paint's own, and the record receives them.
  rz.paintColorPixel(1, 2, red, 1.0, false, &rec);
  EXPECT_EQ(250, rec.c0);
  EXPECT_EQ(0, rec.c1);
  rz.paintColorPixel(2, 2, red, 0.5, false, &rec);
  // At alpha 0.5 the alpha byte is 127, so the paint weighs 127 and the old pixel 128: (127 × 250
  // + 128 × 100) >> 8 = 174 and (128 × 100) >> 8 = 50.
  EXPECT_EQ((127 * 250 + 128 * 100) >> 8, rec.c0);
  EXPECT_EQ((128 * 100) >> 8, rec.c1);
  // The modified region spans both painted pixels.
  EXPECT_EQ(1, rz.modXMin());
  EXPECT_EQ(2, rz.modXMax());
  // Off the raster, or outside the clip without noClip: nothing.
  rz.paintColorPixel(4, 0, red, 1.0, true, &rec);
  rz.intersectClipRect(0, 0, 0.5, 0.5);
  rz.paintColorPixel(3, 3, red, 1.0, false, &rec);
  // Byte 9 of row 3 is pixel 3's first channel, still the grey 100 because the clip excluded it.
  EXPECT_EQ(100, raster.data()[3 * raster.rowStride() + 9]);
  rz.paintColorPixel(3, 3, red, 1.0, true, &rec);
  // With noClip the same pixel is painted despite the clip.
  EXPECT_EQ(250, raster.data()[3 * raster.rowStride() + 9]);
}

// Through a soft mask the alpha byte is trunc(alpha × mask byte), for
// single pixels and for glyph bits alike; a blend function mixes its result.
TEST(PaintColorPixel, SoftMaskAndBlend) {
  SplashRaster raster(4, 1, 1, colorModeMono8, true);
  SplashRasterizer rz(&raster);
  unsigned char grey[4] = {100, 0, 0, 0};
  rz.clear(grey);
  SplashRaster* mask = new SplashRaster(4, 1, 1, colorModeMono8, true);
  unsigned char maskBytes[4] = {255, 128, 0, 64};
  std::memcpy(mask->data(), maskBytes, 4);
  rz.setSoftMask(mask);
  unsigned char white[4] = {255, 0, 0, 0};
  rz.paintColorPixel(0, 0, white, 1.0, true, nullptr);
  rz.paintColorPixel(1, 0, white, 1.0, true, nullptr);
  rz.paintColorPixel(2, 0, white, 1.0, true, nullptr);
  // Mask bytes 255, 128 and 0 give alpha bytes 255, 128 and 0; the last leaves (255 × 100) >> 8 =
  // 99.
  EXPECT_EQ((255 * 255 + 0 * 100) >> 8, raster.data()[0]);
  EXPECT_EQ((128 * 255 + 127 * 100) >> 8, raster.data()[1]);
  EXPECT_EQ((0 * 255 + 255 * 100) >> 8, raster.data()[2]);
  // A one-bit glyph pixel at fill alpha 0.5 over mask byte 64: a = 32.
  unsigned char bit = 0x80;
  // One-bit 1 × 1 glyph with its single bit set; the fifth field is false for bit data and true
  // for byte coverage, as in the coverage test.
  GlyphBitmap g{0, 0, 1, 1, false, &bit, false};
  rz.setFillAlpha(0.5);
  rz.setFillPaint(solid(255, 0, 0));
  // At x = 3 the mask byte is 64; fill alpha 0.5 makes 32, leaving 223 for the existing grey.
  rz.paintGlyph(3, 0, &g);
  EXPECT_EQ((32 * 255 + 223 * 100) >> 8, raster.data()[3]);
}

struct GlyphClipCase {
  const char* name;
  double clip[4];
  int lastClip;
};

// A one-bit 10 × 3 glyph at origin (2, 1) drawn at (5.7, 6.2): box x 3..12,
// y 5..7; clipped inside, across and outside the clip.
class OneBitGlyph : public ::testing::TestWithParam<GlyphClipCase> {};

TEST_P(OneBitGlyph, PaintsSetBitsInsideTheClip) {
  const GlyphClipCase& c = GetParam();
  // Ten columns per row in two bytes each, high bit first; the low six bits of each second byte
  // fall outside the glyph.
  unsigned char bits[6] = {0xA5, 0xC0, 0xFF, 0xC0, 0x01, 0x40};  // rows of 2 bytes
  // Origin (2, 1) is subtracted from the floored position (5, 6), putting the glyph's top-left bit
  // at (3, 5).
  GlyphBitmap g{2, 1, 10, 3, false, bits, false};
  rastertest::GreyCanvas canvas(20, 12);
  canvas.rasterizer.intersectClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
  SplashClipRegion* clip = canvas.rasterizer.clip();
  ASSERT_EQ(rasterOk, canvas.rasterizer.paintGlyph(5.7, 6.2, &g));
  PixelSet want;
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 10; ++col) {
      int x = 3 + col, y = 5 + r;
      // Bit col of row r sits in byte col / 8 of that row, masked by 0x80 >> (col % 8).
      if ((bits[r * 2 + col / 8] & (0x80 >> (col % 8))) && x >= clip->xMin() &&
          x <= clip->xMax() && y >= clip->yMin() && y <= clip->yMax())
        want.insert({x, y});
    }
  EXPECT_EQ(want, canvas.painted());
  // The glyph's clip verdict is kept for reading afterwards: wholly in, partly in or wholly out.
  EXPECT_EQ(c.lastClip, canvas.rasterizer.lastClipResult());
}

// The middle clip cuts the glyph's columns and rows; the last lies wholly to its right.
const GlyphClipCase kGlyphClips[] = {
    {"inside", {0, 0, 19, 11}, clipAllInside},
    {"across", {6, 0, 9.5, 6.5}, clipPartlyInside},
    {"outside", {14, 0, 19, 11}, clipAllOutside},
};
INSTANTIATE_TEST_SUITE_P(Clips, OneBitGlyph, ::testing::ValuesIn(kGlyphClips),
                         [](const ::testing::TestParamInfo<GlyphClipCase>& info) {
                           return testName(info.param.name);
                         });

// Coverage mixes the paint in: (c × colour + (255 − c) × dst) >> 8; with a
// fill alpha, a = trunc(c × alpha); on a one-bit raster only c ≥ 128 sets.
TEST(PaintGlyph, CoverageBlends) {
  // Coverage bytes, one per pixel, for four pixels in a row starting at x = 2.
  unsigned char cov[4] = {0, 64, 128, 255};
  GlyphBitmap g{0, 0, 4, 1, true, cov, false};
  rastertest::GreyCanvas canvas(8, 4);
  canvas.rasterizer.paintGlyph(2, 1, &g);
  EXPECT_EQ(0, canvas.at(2, 1));
  EXPECT_EQ((64 * 255) >> 8, canvas.at(3, 1));
  EXPECT_EQ((128 * 255) >> 8, canvas.at(4, 1));
  EXPECT_EQ((255 * 255) >> 8, canvas.at(5, 1));
  canvas.rasterizer.setFillAlpha(0.5);
  canvas.rasterizer.paintGlyph(2, 2, &g);
  // At fill alpha 0.5, coverage 64 gives 32 and coverage 255 gives 127.
  EXPECT_EQ((32 * 255) >> 8, canvas.at(3, 2));
  EXPECT_EQ((127 * 255) >> 8, canvas.at(5, 2));

  SplashRaster mono(8, 1, 1, colorModeMono1, true);
  SplashRasterizer rz(&mono);
  unsigned char zero[4] = {0, 0, 0, 0};
  rz.clear(zero);
  // Paint value 1 for the one-bit raster.
  rz.setFillPaint(solid(1, 1, 1));
  rz.paintGlyph(0, 0, &g);
  // Only coverage 128 and 255 set, at x = 2 and 3; high bit first, that is 0x20 | 0x10 = 0x30.
  EXPECT_EQ(0x30, mono.data()[0]);
}

// A font that hands out one glyph, as its own copy.
class OneGlyphFontFile : public SplashFontFile {
 public:
  // Built with null arguments; createScaledFont is never called here.
  OneGlyphFontFile() : SplashFontFile(nullptr, nullptr, false) {}
  SplashFont* createScaledFont(const double*) override { return nullptr; }
};

class OneGlyphFont : public SplashFont {
 public:
  explicit OneGlyphFont(SplashFontFile* f, const double* m) : SplashFont(f, m, false) {}
  // Records the fractions it was asked for, then renders afresh on every call rather than caching.
  bool lookupGlyph(int code, int xFrac, int yFrac, GlyphBitmap* g) override {
    lastXFrac = xFrac;
    lastYFrac = yFrac;
    return renderGlyph(code, xFrac, yFrac, g);
  }
  bool renderGlyph(int code, int, int, GlyphBitmap* g) override {
    if (code != 'A') return false;
    // Glyph data comes from allocBlock, and the last field is true, where bitmaps over the tests'
    // own arrays pass false.
    unsigned char* data = static_cast<unsigned char*>(allocBlock(2));
    data[0] = 0xC0;
    data[1] = 0x40;
    *g = GlyphBitmap{0, 1, 2, 2, false, data, true};
    return true;
  }
  SplashVecPath* glyphOutline(int) override { return nullptr; }
  int lastXFrac = -1, lastYFrac = -1;
};

TEST(FillChar, PaintsTheFontsGlyphAndFreesIt) {
  double mat[4] = {10, 0, 0, 10};
  OneGlyphFontFile* file = new OneGlyphFontFile();
  OneGlyphFont font(file, mat);
  rastertest::GreyCanvas canvas(8, 8);
  // The font renders only 'A', so any other code returns rasterNoGlyph.
  EXPECT_EQ(rasterNoGlyph, canvas.rasterizer.fillChar(3.3, 4.8, 'B', &font));
  EXPECT_EQ(rasterOk, canvas.rasterizer.fillChar(3.3, 4.8, 'A', &font));
  EXPECT_EQ(1, font.lastXFrac);
  EXPECT_EQ(3, font.lastYFrac);
  // Floored position (3, 4) less origin (0, 1) places the glyph at (3, 3): row 0 paints (3, 3) and
  // (4, 3), row 1 paints (4, 4).
  EXPECT_EQ(PixelSet({{3, 3}, {4, 3}, {4, 4}}), canvas.painted());
}

//------------------------------------------------------------------------
// Against an independent renderer
//------------------------------------------------------------------------

struct OracleCase {
  // Fields read from one manifest line written by the fixture script.
  std::string name, kind;
  int w = 0, h = 0;
  double m[6] = {0, 0, 0, 0, 0, 0};
  int pageW = 0, pageH = 0;
};

class ImageOracle : public ::testing::TestWithParam<const char*> {
 protected:
  // Shared by every parameter: the script runs once per suite, and each test looks up its own case
  // by name.
  static std::string dir;
  static std::map<std::string, OracleCase> cases;
  // Returns early without mutool or when the script fails, leaving cases empty, so each test then
  // skips or fails its lookup.
  static void SetUpTestSuite() {
    if (!rastertest::haveMutool()) return;
    dir = rastertest::tempPath("images");
    std::string command = "/usr/bin/python3 " + std::string(TEST_SCRIPTS_DIR) +
                          "/make_raster_image_pdfs.py '" + dir + "'";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream in(dir + "/manifest.txt");
    OracleCase c;
    // Each manifest line is whitespace-separated: name, kind, width, height, six matrix entries,
    // then page width and height; reading stops at the first line that does not parse.
    while (in >> c.name >> c.kind >> c.w >> c.h >> c.m[0] >> c.m[1] >> c.m[2] >> c.m[3] >>
           c.m[4] >> c.m[5] >> c.pageW >> c.pageH)
      cases[c.name] = c;
  }
  static void TearDownTestSuite() {
    // Runs only if set-up created the directory.
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};
std::string ImageOracle::dir;
std::map<std::string, OracleCase> ImageOracle::cases;

TEST_P(ImageOracle, MatchesMutool) {
  if (!rastertest::haveMutool()) SKIP_OR_FAIL_FOR_MISSING("mutool is not installed");
  auto it = cases.find(GetParam());
  ASSERT_TRUE(it != cases.end()) << "the fixture script made no " << GetParam();
  const OracleCase& c = it->second;
  std::string samples = readFile(dir + "/" + c.name + "." + c.kind);
  // RGB pages carry three bytes a pixel; mask pages carry one byte a pixel.
  int bytes = c.kind == "rgb" ? 3 : 1;
  ASSERT_EQ(static_cast<size_t>(c.w) * c.h * bytes, samples.size());

  SplashRaster raster(c.pageW, c.pageH, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  unsigned char white[4] = {255, 255, 255, 0};
  rz.clear(white);
  // Rows are read from the string's bytes; the sample file is kept as raw bytes.
  RowFeed feed{reinterpret_cast<const unsigned char*>(samples.data()), c.w * bytes, c.h};
  if (c.kind == "rgb") {
    ASSERT_EQ(rasterOk, rz.drawImage(feedRow, &feed, colorModeRGB8, c.w, c.h, c.m, nullptr));
  } else {
    rz.setFillPaint(solid(153, 26, 26));
    ASSERT_EQ(rasterOk, rz.fillImageMask(feedRow, &feed, c.w, c.h, c.m, nullptr));
  }

  std::string ppm = dir + "/" + c.name + ".ppm";
  // -A 0 turns off mutool's anti-aliasing and -r 100 sets the resolution, so its page is compared
  // pixel for pixel with ours.
  std::string cmd = "mutool draw -q -A 0 -r 100 -o '" + ppm + "' '" + dir + "/" + c.name +
                    ".pdf' >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::vector<unsigned char> ref = rastertest::readPpm(ppm, c.pageW, c.pageH);
  ASSERT_FALSE(ref.empty());
  // Counts painted pixels and those still differing after the tolerant comparison forgives small
  // offsets.
  rastertest::Comparison r = rastertest::compareTolerant(raster, ref);
  RecordProperty("painted", r.painted);
  RecordProperty("remaining", r.remaining);
  // At least one percent of the page must be painted for the comparison to mean anything.
  EXPECT_GT(r.painted, c.pageW * c.pageH / 100);
  // No more than one in a thousand painted pixels may still differ.
  EXPECT_LE(r.remaining * 1000, r.painted)
      << c.name << ": " << r.remaining << " of " << r.painted << " painted pixels differ ("
      << r.differing << " before forgiving)";
  // On failure our raster is written next to the reference for inspection.
  if (r.remaining * 1000 > r.painted) raster.writePnm((dir + "/" + c.name + "-ours.ppm").c_str());
}

// Each name must match a manifest entry from the fixture script.
INSTANTIATE_TEST_SUITE_P(Pages, ImageOracle,
                         ::testing::Values("blocks_up", "blocks_flip_x", "blocks_flip_y",
                                           "blocks_turn_left", "blocks_turn_right",
                                           "blocks_shear", "blocks_off_page", "photo_down",
                                           "photo_down_flip", "mask_text", "mask_text_up"));

}  // namespace
