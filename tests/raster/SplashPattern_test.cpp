/*
 * Checks the paints the rasterizer draws with: a dither screen of thresholds, a halftone that
 * picks one of two colours by that screen, a solid colour, and a colour blended across three
 * triangle corners. Each test builds a pattern directly and reads pixels back through test,
 * colorAt or rowColors. It compares them with values traced from the screen formula or from the
 * corners.
 */
#include "raster/SplashPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(SplashDither, SizeTenScreenHasEachThresholdTwiceOnAGammaCurve) {
  // A side of 10 gives 100 cells but only 50 distinct thresholds, each used by two cells, one in
  // each half of the screen.
  SplashDither d(10);
  ASSERT_EQ(10, d.size());
  std::map<double, int> seen;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      double t = d.threshold(x, y);
      EXPECT_GT(t, 0);
      EXPECT_LT(t, 1);
      ++seen[t];
    }
  EXPECT_EQ(50u, seen.size());
  for (auto& kv : seen) EXPECT_EQ(2, kv.second);
  // Level k of 50 maps to (1 − k/51)^1.33. So k = 50 gives the smallest, (1/51)^1.33 ≈ 0.00536,
  // and k = 1 the largest, (50/51)^1.33 ≈ 0.97401.
  EXPECT_DOUBLE_EQ(std::pow(1 - 50.0 / 51, 1.33), d.minValue());
  EXPECT_DOUBLE_EQ(std::pow(1 - 1.0 / 51, 1.33), d.maxValue());
  EXPECT_NEAR(0.00536, d.minValue(), 1e-5);
  EXPECT_NEAR(0.97401, d.maxValue(), 1e-5);
  // The first and largest thresholds sit at the dot centres: the cell
  // nearest the left dot's centre and its mirror in the right half.
  EXPECT_DOUBLE_EQ(d.maxValue(), d.threshold(0, 0));
  EXPECT_DOUBLE_EQ(d.maxValue(), d.threshold(5, 5));
}

TEST(SplashDither, RequestedSizesRoundToEvenSides) {
  // Sides come out even and at least 2: an odd request rounds down (7 gives 6), and anything below
  // 2, zero and negatives included, gives 2.
  struct { int requested, side; } cases[] = {{10, 10}, {1, 2}, {0, 2}, {-4, 2}, {7, 6}, {2, 2}};
  for (auto& c : cases) {
    SplashDither d(c.requested);
    EXPECT_EQ(c.side, d.size()) << c.requested;
    for (int y = 0; y < d.size(); ++y)
      for (int x = 0; x < d.size(); ++x) EXPECT_GE(d.threshold(x, y), 0);
  }
}

TEST(SplashDither, TestAndConstancy) {
  SplashDither d(10);
  for (int y = -12; y < 12; ++y)
    for (int x = -12; x < 12; ++x) {
      EXPECT_FALSE(d.test(x, y, 0.0));
      EXPECT_TRUE(d.test(x, y, 1.0));
      // A negative coordinate reads the same cell as its magnitude, and along x the screen repeats
      // every 10 pixels.
      EXPECT_EQ(d.test(std::abs(x), std::abs(y), 0.4), d.test(x, y, 0.4));
      if (x >= 0) {
        EXPECT_EQ(d.test(x, y, 0.4), d.test(x + 10, y, 0.4));
      }
    }
  // isConstant holds where no cell is left to decide: at 0 no threshold is reached, and from
  // maxValue up every one is.
  EXPECT_TRUE(d.isConstant(0.0));
  EXPECT_TRUE(d.isConstant(1.0));
  EXPECT_TRUE(d.isConstant(d.maxValue()));
  EXPECT_FALSE(d.isConstant(0.5));
  // Just below minValue no cell passes. The magnitude of the most negative int, 2147483648, is 8
  // modulo 10, so that corner must read cell (8, 8).
  EXPECT_FALSE(d.test(0, 0, d.minValue() - 1e-9));
  // The extreme coordinates wrap without overflow.
  EXPECT_EQ(d.test(8, 8, 0.5), d.test(-2147483647 - 1, -2147483647 - 1, 0.5));

  SplashDither copy(d);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(d.threshold(x, y), copy.threshold(x, y));
}

TEST(SplashHalftone, HalfGreyPaintsSixtyOfEveryHundredPixels) {
  unsigned char black[4] = {0, 0, 0, 0}, white[4] = {255, 255, 255, 0};
  // At level 0.5 a cell turns white when (1 − k/51)^1.33 is at most 0.5. That holds from k = 21,
  // where (30/51)^1.33 ≈ 0.49, up to 50. These 30 levels in two cells each make 60 of every 100,
  // and the mirrored tiles at tx = −1 must count the same.
  SplashHalftone h(black, white, new SplashDither(10), 0.5);
  EXPECT_FALSE(h.isConstant());
  for (int ty = 0; ty < 2; ++ty)
    for (int tx = -1; tx < 1; ++tx) {
      int on = 0;
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
          unsigned char c[4];
          h.colorAt(tx * 10 + x, ty * 10 + y, c);
          if (c[0] == 255) ++on;
        }
      EXPECT_EQ(60, on);
    }
  SplashPattern* copy = h.duplicate();
  unsigned char a[4], b[4];
  for (int i = 0; i < 100; ++i) {
    h.colorAt(i % 10, i / 10, a);
    copy->colorAt(i % 10, i / 10, b);
    EXPECT_EQ(a[0], b[0]);
  }
  delete copy;
  SplashHalftone full(black, white, new SplashDither(10), 1.0);
  EXPECT_TRUE(full.isConstant());
}

TEST(SplashSolidColor, DuplicateIsIndependent) {
  unsigned char c[4] = {1, 2, 3, 4};
  SplashPattern* a = new SplashSolidColor(c);
  // The duplicate is read after the original is deleted, so it must keep its own colour bytes.
  SplashPattern* b = a->duplicate();
  delete a;
  unsigned char out[4] = {0, 0, 0, 0};
  b->colorAt(123, -5, out);
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(4, out[3]);
  EXPECT_TRUE(b->isConstant());
  delete b;
}

struct GouraudCase {
  const char* name;
  double xs[3], ys[3];
};

// Corners red, green and blue; the fourth byte is shared.
const unsigned char kGouraudCorners[3][4] = {{240, 10, 10, 7}, {10, 230, 10, 7}, {10, 10, 250, 7}};

const GouraudCase kGouraudCases[] = {
    {"upright", {0, 100, 0}, {0, 0, 100}},
    {"turned and thin", {10, 190, 12}, {5, 60, 7}},
    {"far from the origin", {-40000, 40000, 0}, {-30000, -30000, 50000}},
    {"collapsed to a line", {0, 50, 100}, {0, 50, 100}},
};

class GouraudRows : public testing::TestWithParam<GouraudCase> {};

// A row asked for at once gives what each pixel asked for alone gives, to
// the rounding of the stepping; every byte stays within the corners' range.
TEST_P(GouraudRows, RowColoursMatchPixelColours) {
  const GouraudCase& c = GetParam();
  SplashGouraudColor paint(c.xs, c.ys, kGouraudCorners);
  EXPECT_FALSE(paint.isConstant());
  for (int y : {-5, 0, 17, 60, 99}) {
    const int x0 = -30, x1 = 230;
    // The row runs from x = −30 to 230, past the sides of most of these triangles, so pixels
    // outside a triangle must also come out within the corners' range.
    std::vector<unsigned char> row(static_cast<size_t>(x1 - x0 + 1) * 4);
    paint.rowColors(x0, x1, y, row.data());
    for (int x = x0; x <= x1; ++x) {
      unsigned char one[4];
      paint.colorAt(x, y, one);
      for (int k = 0; k < 4; ++k) {
        int got = row[static_cast<size_t>(x - x0) * 4 + k];
        // Stepping along a row may differ by one from each pixel worked out alone.
        EXPECT_NEAR(got, one[k], 1) << x << "," << y << " byte " << k;
        // The fourth byte is 7 at every corner, so it must stay exactly 7. The others stay between
        // the smallest corner value, 10, and the largest, 250.
        EXPECT_GE(got, k == 3 ? 7 : 10);
        EXPECT_LE(got, k == 3 ? 7 : 250);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GouraudRows, testing::ValuesIn(kGouraudCases),
                         [](const testing::TestParamInfo<GouraudCase>& info) {
                           std::string n;
                           // Spaces become underscores, since test parameter names may hold only
                           // letters, digits and underscores.
                           for (const char* p = info.param.name; *p; ++p) n += *p == ' ' ? '_' : *p;
                           return n;
                         });

TEST(SplashGouraudColor, CornersKeepTheirColours) {
  const double xs[3] = {0, 200, 0}, ys[3] = {0, 0, 200};
  SplashGouraudColor paint(xs, ys, kGouraudCorners);
  // Pixel centres half a pixel in from each corner.
  const int at[3][2] = {{0, 0}, {199, 0}, {0, 199}};
  for (int i = 0; i < 3; ++i) {
    unsigned char c[4];
    paint.colorAt(at[i][0], at[i][1], c);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], kGouraudCorners[i][k], 3) << i << " byte " << k;
  }
}

}  // namespace
