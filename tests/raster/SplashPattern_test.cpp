#include "raster/SplashPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

TEST(SplashDither, SizeTenScreenHasEachThresholdTwiceOnAGammaCurve) {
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
      EXPECT_EQ(d.test(std::abs(x), std::abs(y), 0.4), d.test(x, y, 0.4));
      if (x >= 0) {
        EXPECT_EQ(d.test(x, y, 0.4), d.test(x + 10, y, 0.4));
      }
    }
  EXPECT_TRUE(d.isConstant(0.0));
  EXPECT_TRUE(d.isConstant(1.0));
  EXPECT_TRUE(d.isConstant(d.maxValue()));
  EXPECT_FALSE(d.isConstant(0.5));
  EXPECT_FALSE(d.test(0, 0, d.minValue() - 1e-9));
  // The extreme coordinates wrap without overflow.
  EXPECT_EQ(d.test(8, 8, 0.5), d.test(-2147483647 - 1, -2147483647 - 1, 0.5));

  SplashDither copy(d);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(d.threshold(x, y), copy.threshold(x, y));
}

TEST(SplashHalftone, HalfGreyPaintsSixtyOfEveryHundredPixels) {
  unsigned char black[4] = {0, 0, 0, 0}, white[4] = {255, 255, 255, 0};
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
  SplashPattern* b = a->duplicate();
  delete a;
  unsigned char out[4] = {0, 0, 0, 0};
  b->colorAt(123, -5, out);
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(4, out[3]);
  EXPECT_TRUE(b->isConstant());
  delete b;
}

}  // namespace
