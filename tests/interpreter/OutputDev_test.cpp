/*
 * Checks the base output device's starting state and its point conversions between user and device
 * space. A subclass answering only three required queries is built. A page transform is set before
 * points are mapped each way, covering rounding, saturation and a singular matrix.
 */
#include "interpreter/OutputDev.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class QueriesOnly : public OutputDev {
 public:
  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return false; }
  bool runsType3GlyphProcs() override { return false; }
};

TEST(OutputDev, BaseStateAndQueries) {
  QueriesOnly dev;
  EXPECT_EQ(dev.captureShapes, 0);
  EXPECT_FALSE(dev.handlesTilingPatterns());
  EXPECT_FALSE(dev.handlesShadingFills());
  EXPECT_TRUE(dev.wantsNonTextContent());
  EXPECT_TRUE(dev.pageModel.pages.empty());
  EXPECT_EQ(dev.pageModel.colors.count(0), 1u);
}

TEST(OutputDev, PointConversions) {
  QueriesOnly dev;
  // Scale 2 with y flipped and offset (10, 100): device (30, 60) maps back to ((30 - 10) / 2, (60
  // - 100) / -2) = (10, 20).
  const double m[6] = {2, 0, 0, -2, 10, 100};
  dev.setPageTransform(m);
  const double* inv = dev.inversePageTransform();
  EXPECT_DOUBLE_EQ(inv[0], 0.5);
  EXPECT_DOUBLE_EQ(inv[3], -0.5);
  double ux, uy;
  dev.deviceToUserPoint(30, 60, &ux, &uy);
  EXPECT_DOUBLE_EQ(ux, 10);
  EXPECT_DOUBLE_EQ(uy, 20);
  int dx, dy;
  // Device x = -0.7: -0.2 after adding 0.5, truncated toward zero.
  dev.userToDevicePoint(-5.35, 0, &dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 100);
  // Far outside the int range: saturated, not undefined.
  dev.userToDevicePoint(1e300, -1e300, &dx, &dy);
  EXPECT_EQ(dx, 2147483647);
  EXPECT_EQ(dy, 2147483647);
  dev.userToDevicePoint(NAN, 0, &dx, &dy);
  EXPECT_EQ(dx, 0);
}

TEST(OutputDev, SingularPageTransformMapsBackToTheOrigin) {
  QueriesOnly dev;
  // Determinant 1 * 4 - 2 * 2 = 0, so there is no inverse to map through.
  const double m[6] = {1, 2, 2, 4, 5, 6};
  dev.setPageTransform(m);
  double ux, uy;
  dev.deviceToUserPoint(30, 60, &ux, &uy);
  EXPECT_EQ(ux, 0);
  EXPECT_EQ(uy, 0);
}

}  // namespace
