/*
 * Tests the rasterizer, which paints paths, spans and single pixels into a raster through a clip,
 * a paint, alpha, an optional blend function and soft mask. Its graphics state is saved and
 * restored by pushState and popState. Most tests paint onto a small white canvas and read bytes
 * back to check blend arithmetic, clipping to the raster and clip rectangle, and the bounds of
 * modified pixels. Others cover one-bit rasters, XOR fills, stop checks that cut long work short,
 * and paths with huge, infinite or NaN coordinates.
 */
#include "raster/SplashRasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RasterTestUtil.h"
#include "raster/BlendFunctions.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashVecPath.h"

using rastertest::GreyCanvas;
using rastertest::solid;

namespace {

struct RgbCanvas {
  SplashRaster raster;
  SplashRasterizer rasterizer;
  explicit RgbCanvas(int w = 20, int h = 20, int pad = 1, int mode = colorModeRGB8)
      : raster(w, h, pad, mode, true), rasterizer(&raster) {
    // The canvas is top-down and starts white, so any paint shows as a drop from 255.
    unsigned char white[4] = {255, 255, 255, 255};
    rasterizer.clear(white);
  }
  const unsigned char* px(int x, int y) const {
    // Pixels sit componentsForMode bytes apart within a row.
    return raster.data() + y * raster.rowStride() + x * componentsForMode(raster.mode());
  }
};

void expectRgb(const unsigned char* p, int r, int g, int b) {
  EXPECT_EQ(r, p[0]);
  EXPECT_EQ(g, p[1]);
  EXPECT_EQ(b, p[2]);
}

TEST(SplashRasterizer, FreshStateAndSetters) {
  RgbCanvas c;
  SplashRasterizer& r = c.rasterizer;
  EXPECT_EQ(1.0, r.fillAlpha());
  EXPECT_EQ(1.0, r.strokeAlpha());
  EXPECT_EQ(0, r.lineWidth());
  EXPECT_EQ(lineCapButt, r.lineCap());
  EXPECT_EQ(lineJoinMiter, r.lineJoin());
  EXPECT_EQ(10.0, r.miterLimit());
  EXPECT_EQ(1.0, r.flatness());
  EXPECT_EQ(0, r.lineDashCount());
  EXPECT_EQ(nullptr, r.lineDash());
  EXPECT_EQ(nullptr, r.blendFunction());
  EXPECT_EQ(10, r.dither()->size());
  EXPECT_EQ(0, r.clip()->xMin());
  EXPECT_EQ(19, r.clip()->xMax());
  // setFlatness keeps its old value for anything below 1 and for NaN: 0.2 and NaN leave 1, while 3
  // is taken.
  r.setFlatness(0.2);
  EXPECT_EQ(1.0, r.flatness());
  r.setFlatness(NAN);
  EXPECT_EQ(1.0, r.flatness());
  r.setFlatness(3);
  EXPECT_EQ(3.0, r.flatness());
  double dash[2] = {3, 2};
  r.setLineDash(dash, 2, 1.5);
  // setLineDash copies the array, so changing it afterwards does not reach the rasterizer.
  dash[0] = 99;
  EXPECT_EQ(3, r.lineDash()[0]);
  // A count of 0 removes the dash altogether.
  r.setLineDash(dash, 0, 0);
  EXPECT_EQ(nullptr, r.lineDash());

  // A fresh rasterizer fills with opaque black.
  SplashVecPath p;
  rastertest::rect(&p, 2, 2, 4, 4);
  r.fillPath(&p, false);
  expectRgb(c.px(3, 3), 0, 0, 0);
  // The rectangle from 2 to 4 covers pixel 3 but not pixel 5.
  expectRgb(c.px(5, 5), 255, 255, 255);
}

TEST(SplashRasterizer, PushAndPopRestoreEveryField) {
  RgbCanvas c;
  SplashRasterizer& r = c.rasterizer;
  // Popping with nothing pushed fails and changes nothing.
  EXPECT_EQ(rasterNoSavedState, r.popState());
  r.pushState();
  r.setFillPaint(solid(255, 0, 0));
  r.setStrokeAlpha(0.5);
  r.setFillAlpha(0.25);
  r.setLineWidth(4);
  r.setLineCap(lineCapRound);
  r.setLineJoin(lineJoinBevel);
  r.setMiterLimit(2);
  r.setFlatness(5);
  double dash[3] = {1, 2, 3};
  r.setLineDash(dash, 3, 1);
  r.setBlendFunction(blendFunctionForMode(blendMultiply));
  r.intersectClipRect(5, 5, 10, 10);
  SplashVecPath tri;
  rastertest::polygon(&tri, {{5, 5}, {10, 5}, {5, 10}});
  // A clip path joins the clip's path list, which popState empties again.
  r.intersectClipPath(&tri, false);
  EXPECT_EQ(1, r.clip()->pathCount());
  EXPECT_EQ(rasterOk, r.popState());
  EXPECT_EQ(1.0, r.strokeAlpha());
  EXPECT_EQ(1.0, r.fillAlpha());
  EXPECT_EQ(0, r.lineWidth());
  EXPECT_EQ(lineCapButt, r.lineCap());
  EXPECT_EQ(lineJoinMiter, r.lineJoin());
  EXPECT_EQ(10, r.miterLimit());
  EXPECT_EQ(1, r.flatness());
  EXPECT_EQ(0, r.lineDashCount());
  EXPECT_EQ(nullptr, r.blendFunction());
  EXPECT_EQ(0, r.clip()->pathCount());
  EXPECT_EQ(19, r.clip()->xMax());
  SplashVecPath p;
  rastertest::rect(&p, 0, 0, 19, 19);
  // After popState the fill paint is black again and the clip is the whole raster, so the fill
  // reaches both corners.
  r.fillPath(&p, false);
  expectRgb(c.px(0, 0), 0, 0, 0);
  expectRgb(c.px(19, 19), 0, 0, 0);
  EXPECT_EQ(rasterNoSavedState, r.popState());
}

TEST(SplashRasterizer, ClearFillsTheBlockOrEveryPixel) {
  SplashRaster raster(3, 2, 4, colorModeRGB8, false);
  // Three RGB pixels pad to 12 bytes a row, 24 for two rows. A clear whose colour bytes are all
  // equal fills the whole block, padding included. A mixed colour goes pixel by pixel and leaves
  // the padding as it was.
  std::memset(raster.data() + raster.rowStride(), 7, 24);  // the whole block
  SplashRasterizer r(&raster);
  unsigned char white[4] = {255, 255, 255, 0};
  r.clear(white);
  const unsigned char* block = raster.data() + raster.rowStride();
  for (int i = 0; i < 24; ++i) EXPECT_EQ(255, block[i]) << i;
  // A clear marks the whole raster as modified, 0 to 2 across and 0 to 1 down.
  EXPECT_EQ(0, r.modXMin());
  EXPECT_EQ(2, r.modXMax());
  EXPECT_EQ(1, r.modYMax());
  std::memset(raster.data() + raster.rowStride(), 7, 24);
  unsigned char red[4] = {255, 0, 0, 0};
  r.clear(red);
  for (int row = 0; row < 2; ++row) {
    const unsigned char* p = block + row * 12;
    for (int x = 0; x < 3; ++x) expectRgb(p + 3 * x, 255, 0, 0);
    for (int i = 9; i < 12; ++i) EXPECT_EQ(7, p[i]);  // padding untouched
  }
  SplashRaster bits(10, 1, 1, colorModeMono1, true);
  SplashRasterizer rb(&bits);
  unsigned char one[4] = {1, 0, 0, 0};
  // A one-bit clear to 1 sets every bit of both bytes, including the six past pixel 9.
  rb.clear(one);
  EXPECT_EQ(0xff, bits.data()[0]);
  EXPECT_EQ(0xff, bits.data()[1]);
}

// A long clear or fill asks the stop check between pieces of its work:
// once it says stop, the rest is left undone and later clears and fills
// change nothing, so that a stop lands within a piece however large the
// page. A check that never says stop leaves what no check leaves.
TEST(SplashRasterizer, LongClearsAndFillsAskTheStopCheck) {
  struct Asked {
    int calls = 0;
    int stopAt = 0;  // the ask that says stop; 0 never
  };
  auto check = [](Asked* a) {
    // The check says stop at ask number stopAt and at every ask after it; stopAt 0 never stops,
    // and calls counts every ask.
    return [a] { return ++a->calls == a->stopAt || (a->stopAt > 0 && a->calls > a->stopAt); };
  };
  const int side = 4096;  // 48 MiB of RGB: a dozen pieces
  const long long bytes = 3LL * side * side;
  auto countOf = [&](const SplashRaster& raster, unsigned char value) {
    long long n = 0;
    for (long long i = 0; i < bytes; ++i) n += raster.data()[i] == value;
    return n;
  };
  const struct {
    const char* what;
    unsigned char clearTo[4];  // grey clears with memset, colour pixel by pixel
    int stopAt;
    bool whole;
  } cases[] = {
      {"grey, never stopped", {200, 200, 200, 0}, 0, true},
      {"grey, stopped at the first ask", {200, 200, 200, 0}, 1, false},
      {"colour, never stopped", {200, 100, 200, 0}, 0, true},
      {"colour, stopped at the second ask", {200, 100, 200, 0}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SplashRaster raster(side, side, 1, colorModeRGB8, true);
    ASSERT_TRUE(raster.isOk());
    // Bytes of 7 mark what the clear never reached.
    std::memset(raster.data(), 7, static_cast<size_t>(bytes));
    SplashRasterizer r(&raster);
    Asked asked;
    asked.stopAt = c.stopAt;
    r.setStopCheck(check(&asked));
    r.clear(c.clearTo);
    EXPECT_EQ(r.stopped(), !c.whole);
    EXPECT_GE(asked.calls, 1);
    long long untouched = countOf(raster, 7);
    if (c.whole) {
      EXPECT_EQ(untouched, 0);
    } else {
      // Once stopped, the rasterizer asks no more, and more than half the raster is left as it
      // was.
      EXPECT_EQ(asked.calls, c.stopAt);
      EXPECT_GT(untouched, bytes / 2);
      // Stopped, it paints no more.
      r.clear(c.clearTo);
      r.setFillPaint(solid(1, 2, 3));
      SplashVecPath all;
      rastertest::rect(&all, 0, 0, side, side);
      // After a stop, fills still return rasterOk but leave the unreached bytes alone.
      EXPECT_EQ(rasterOk, r.fillPath(&all, false));
      EXPECT_EQ(countOf(raster, 7), untouched);
      EXPECT_EQ(asked.calls, c.stopAt);
    }
  }
  // A fill over every row stops within a piece of rows.
  SplashRaster raster(side, side, 1, colorModeRGB8, true);
  SplashRasterizer r(&raster);
  unsigned char white[4] = {255, 255, 255, 0};
  r.clear(white);
  Asked asked;
  asked.stopAt = 1;
  r.setStopCheck(check(&asked));
  r.setFillPaint(solid(0, 0, 0));
  SplashVecPath all;
  rastertest::rect(&all, 0, 0, side, side);
  EXPECT_EQ(rasterOk, r.fillPath(&all, false));
  EXPECT_TRUE(r.stopped());
  // Painted pixels are the black bytes counted in threes.
  long long painted = countOf(raster, 0) / 3;
  EXPECT_GT(painted, 0);
  EXPECT_LT(painted, 1LL * side * side / 2);
}

TEST(SplashRasterizer, BlendedSpanArithmetic) {
  struct Case {
    const char* name;
    unsigned char src[3];
    double alpha;
    int blendMode;
    unsigned char expected[3];
  } cases[] = {
      // a = 127: (127 × 255 + 128 × 255) >> 8 = 254, (127 × 0 + 128 × 255) >> 8 = 127.
      {"half red over white", {255, 0, 0}, 0.5, blendNormal, {254, 127, 127}},
      // With a blend function even alpha 1 blends: over white Multiply gives
      // the source, mixed at a = 255 as (255 × s) >> 8 = s − 1.
      {"opaque multiply", {200, 100, 0}, 1.0, blendMultiply, {199, 99, 0}},
      {"opaque screen", {200, 100, 0}, 1.0, blendScreen, {254, 254, 254}},
      {"alpha 0", {0, 0, 0}, 0.0, blendNormal, {254, 254, 254}},
      {"alpha NaN paints nothing visible", {0, 0, 0}, NAN, blendNormal, {254, 254, 254}},
      {"alpha above 1 is opaque", {10, 20, 30}, 7.0, blendNormal, {10, 20, 30}},
  };
  for (auto& t : cases) {
    RgbCanvas c;
    c.rasterizer.setBlendFunction(blendFunctionForMode(t.blendMode));
    SplashSolidColor paint(t.src);
    // paintSpan covers x from 2 to 5 inclusive on row 3, and pixel 6 must stay white. At alpha 0
    // or NaN the white still passes through the mix: (0 × s + 255 × 255) >> 8 = 254. Screen over
    // white gives white, mixed the same way to 254. Only without a blend function does alpha of 1
    // or more copy the source exactly.
    c.rasterizer.paintSpan(2, 5, 3, &paint, t.alpha, false);
    for (int x = 2; x <= 5; ++x) {
      SCOPED_TRACE(t.name);
      expectRgb(c.px(x, 3), t.expected[0], t.expected[1], t.expected[2]);
    }
    expectRgb(c.px(6, 3), 255, 255, 255);
  }
}

TEST(SplashRasterizer, SoftMaskScalesAlphaPerPixel) {
  RgbCanvas c(4, 1);
  SplashRaster* mask = new SplashRaster(3, 1, 1, colorModeMono8, true);  // one pixel short
  mask->data()[0] = 255;
  mask->data()[1] = 128;
  mask->data()[2] = 0;
  c.rasterizer.setSoftMask(mask);
  unsigned char black[4] = {0, 0, 0, 0};
  SplashSolidColor paint(black);
  c.rasterizer.paintSpan(0, 3, 0, &paint, 1.0, false);
  expectRgb(c.px(0, 0), 0, 0, 0);        // a = 255: (0 + 0 × 255) >> 8
  expectRgb(c.px(1, 0), 126, 126, 126);  // a = 128: (127 × 255) >> 8
  expectRgb(c.px(2, 0), 254, 254, 254);  // a = 0: (255 × 255) >> 8
  expectRgb(c.px(3, 0), 254, 254, 254);  // beyond the mask: masked out
  c.rasterizer.setSoftMask(nullptr);
}

TEST(SplashRasterizer, OneBitPixels) {
  SplashRaster bits(16, 1, 1, colorModeMono1, true);
  SplashRasterizer r(&bits);
  unsigned char zero[4] = {0, 0, 0, 0}, one[4] = {255, 0, 0, 0};
  r.clear(zero);
  SplashSolidColor set(one), clearPaint(zero);
  // Bits run from the most significant: pixels 3 to 7 are the low five bits of byte 0 (0x1f), and
  // pixels 8 to 10 the top three of byte 1 (0xe0).
  r.paintSpan(3, 10, 0, &set, 1.0, false);
  EXPECT_EQ(0x1f, bits.data()[0]);
  EXPECT_EQ(0xe0, bits.data()[1]);
  // Clearing pixel 4 takes bit 0x08, so 0x1f becomes 0x17.
  r.paintPixel(4, 0, &clearPaint, 1.0, false);
  EXPECT_EQ(0x17, bits.data()[0]);
  // Blended: the bit is set when a × blended + (255 − a) × bit reaches 256.
  r.paintPixel(0, 0, &set, 0.6, false);  // 153 × 255 >= 256
  EXPECT_EQ(0x97, bits.data()[0]);
  r.paintPixel(3, 0, &clearPaint, 0.99, false);  // 252 × 0 + 3 × 1 < 256
  EXPECT_EQ(0x87, bits.data()[0]);
  r.invertSpan(0, 7, 0, &set, false);
  // Inverting pixels 0 to 7 flips all of byte 0, so 0x87 becomes 0x78.
  EXPECT_EQ(0x78, bits.data()[0]);
}

TEST(SplashRasterizer, XorFillTwiceRestoresTheRaster) {
  RgbCanvas c(30, 30);
  SplashVecPath bg;
  rastertest::polygon(&bg, {{0, 0}, {29, 3}, {10, 29}});
  c.rasterizer.setFillPaint(solid(10, 200, 30));
  c.rasterizer.fillPath(&bg, false);
  // Thirty RGB pixels make 90 bytes a row with pad 1, so the 2700 bytes are the whole raster.
  std::vector<unsigned char> before(c.raster.data(), c.raster.data() + 30 * 30 * 3);
  c.rasterizer.setFillPaint(solid(255, 255, 255));
  SplashVecPath p;
  rastertest::polygon(&p, {{5, 5}, {25, 8}, {12, 27}, {3, 20}});
  EXPECT_EQ(rasterOk, c.rasterizer.xorFillPath(&p, true));
  EXPECT_NE(before, std::vector<unsigned char>(c.raster.data(), c.raster.data() + 2700));
  // XOR with white paint inverts each background byte, and a second XOR fill of the same path
  // undoes the first.
  expectRgb(c.px(12, 12), 255 ^ 10, 255 ^ 200, 255 ^ 30);
  EXPECT_EQ(rasterOk, c.rasterizer.xorFillPath(&p, true));
  EXPECT_EQ(before, std::vector<unsigned char>(c.raster.data(), c.raster.data() + 2700));
  SplashVecPath empty;
  // A path with no points is reported as empty, not painted.
  EXPECT_EQ(rasterEmptyPath, c.rasterizer.xorFillPath(&empty, false));
  EXPECT_EQ(rasterEmptyPath, c.rasterizer.fillPath(&empty, false));
}

TEST(SplashRasterizer, FillOutsideTheClipPaintsNothing) {
  GreyCanvas c(20, 20);
  c.rasterizer.intersectClipRect(0, 0, 9, 9);
  SplashVecPath p;
  rastertest::rect(&p, 12, 12, 18, 18);
  c.rasterizer.fillPath(&p, false);
  // lastClipResult tells where the last fill's path lay against the clip: all outside here, all
  // inside below.
  EXPECT_EQ(clipAllOutside, c.rasterizer.lastClipResult());
  EXPECT_EQ(0, c.count());
  SplashVecPath inside;
  rastertest::rect(&inside, 2, 2, 4, 4);
  c.rasterizer.fillPath(&inside, false);
  EXPECT_EQ(clipAllInside, c.rasterizer.lastClipResult());
  // resetClipRect replaces the rectangle, within the raster.
  c.rasterizer.resetClipRect(-1e12, -50, 1e12, 1e300);
  EXPECT_EQ(0, c.rasterizer.clip()->xMin());
  EXPECT_EQ(19, c.rasterizer.clip()->xMax());
  EXPECT_EQ(19, c.rasterizer.clip()->yMax());
}

TEST(SplashRasterizer, SpansAreLimitedToTheRasterAndTheClip) {
  GreyCanvas c(10, 10);
  SplashPattern* paint = c.rasterizer.fillPaint();
  // Spans over the whole int range, on rows −1, 10 and 12, and a pixel at x = 10 must all be cut
  // to the 10 by 10 raster, so only row 3 is painted.
  c.rasterizer.paintSpan(-2147483647 - 1, 2147483647, 3, paint, 1.0, true);
  c.rasterizer.paintSpan(-5, 50, -1, paint, 1.0, true);
  c.rasterizer.paintSpan(-5, 50, 10, paint, 0.5, true);
  c.rasterizer.paintPixel(10, 0, paint, 1.0, true);
  c.rasterizer.invertSpan(-100, 100, 12, paint, true);
  EXPECT_EQ(rastertest::box(0, 3, 9, 3), c.painted());
  EXPECT_EQ(0, c.rasterizer.modXMin());
  EXPECT_EQ(9, c.rasterizer.modXMax());
  // With a clip rectangle from columns 2 to 4, a span across the row paints only those three
  // columns.
  c.rasterizer.intersectClipRect(2, 0, 4, 9);
  c.rasterizer.paintSpan(-10, 100, 5, paint, 1.0, false);
  EXPECT_EQ(255, c.at(2, 5));
  EXPECT_EQ(255, c.at(4, 5));
  EXPECT_EQ(0, c.at(5, 5));
  EXPECT_EQ(0, c.at(1, 5));
}

TEST(SplashRasterizer, HostileCoordinatesFinishAndStayOnTheRaster) {
  GreyCanvas c(64, 64);
  SplashRasterizer& r = c.rasterizer;
  // A path all of whose edges are refused strokes as an empty path.
  struct { const char* name; std::vector<std::pair<double, double>> pts; int stroked; } cases[] = {
      {"huge", {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}}, rasterOk},
      {"infinite", {{-INFINITY, 5}, {INFINITY, 5}, {INFINITY, 9}}, rasterOk},
      {"nan", {{NAN, 0}, {10, NAN}, {NAN, NAN}}, rasterEmptyPath},
      {"far off", {{1e8, 1e8}, {1e8 + 5, 1e8}, {1e8, 1e8 + 5}}, rasterOk},
      {"far sliver", {{-1e9, 10}, {1e9, 10.5}, {1e9, 11}}, rasterOk},
  };
  for (auto& t : cases) {
    SplashVecPath p;
    rastertest::polygon(&p, t.pts);
    EXPECT_EQ(rasterOk, r.fillPath(&p, false)) << t.name;
    EXPECT_EQ(rasterOk, r.xorFillPath(&p, true)) << t.name;
    r.setLineWidth(0);
    // Each path goes through thin, wide, huge and dashed strokes and into the clip. Every call
    // must return, with only the NaN path reported as empty.
    EXPECT_EQ(t.stroked, r.strokePath(&p)) << t.name;
    r.setLineWidth(5);
    EXPECT_EQ(t.stroked, r.strokePath(&p)) << t.name;
    r.setLineWidth(1e12);
    EXPECT_EQ(t.stroked, r.strokePath(&p)) << t.name;
    double dash[2] = {0.01, 0.01};
    r.setLineDash(dash, 2, 0);
    r.setLineWidth(1);
    EXPECT_EQ(t.stroked, r.strokePath(&p)) << t.name;
    r.setLineDash(nullptr, 0, 0);
    r.intersectClipPath(&p, false);
    r.pushState();
    r.popState();
  }
  // The modified bounds show nothing was painted outside columns 0 to 63.
  EXPECT_GE(c.rasterizer.modXMin(), 0);
  EXPECT_LE(c.rasterizer.modXMax(), 63);
}

}  // namespace
