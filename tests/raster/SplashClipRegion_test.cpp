/*
 * Tests SplashClipRegion, a clip made of an integer rectangle plus zero or more clip paths that
 * each narrowing call intersects. Each test builds a region, narrows it with intersectRect or
 * intersectPath, and checks the bounds, the path count, containsPoint, and the all-inside,
 * partly-inside or all-outside answers for boxes and spans. Some tests run fills and strokes on a
 * GreyCanvas rasterizer to check that drawing follows the clip. The copy tests check that copies
 * narrow independently while still reading the same path data.
 */
#include "raster/SplashClipRegion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "RasterTestUtil.h"
#include "raster/RasterTypes.h"
#include "raster/SplashVecPath.h"

using rastertest::box;
using rastertest::GreyCanvas;
using rastertest::PixelSet;

namespace {

// Corners may come in either order and each bound is floored, so 2.7 becomes 2 and 9.99 becomes 9,
// while the -5 lower edge leaves yMin at 0. A disjoint rectangle, or a NaN coordinate, empties the
// region, and an empty region calls every box and span outside. Infinite or huge coordinates clamp
// to plus or minus kMaxDeviceCoord.
TEST(SplashClipRegion, RectangleBoundsAreFloorsOfBothCorners) {
  SplashClipRegion r(0, 0, 99, 99);
  r.intersectRect(10, 10, 0, 0);
  EXPECT_EQ(0, r.xMin());
  EXPECT_EQ(0, r.yMin());
  EXPECT_EQ(10, r.xMax());
  EXPECT_EQ(10, r.yMax());
  r.intersectRect(2.7, -5, 8.2, 9.99);
  EXPECT_EQ(2, r.xMin());
  EXPECT_EQ(8, r.xMax());
  EXPECT_EQ(9, r.yMax());
  r.intersectRect(50, 50, 60, 60);
  EXPECT_TRUE(r.isEmpty());
  EXPECT_EQ(clipAllOutside, r.classifyRect(-100, -100, 100, 100));
  EXPECT_EQ(clipAllOutside, r.classifySpan(-100, 100, 5));

  SplashClipRegion nan(0, 0, 99, 99);
  nan.intersectRect(NAN, 0, 10, 10);
  EXPECT_TRUE(nan.isEmpty());
  SplashClipRegion huge(-1e300, -INFINITY, 1e300, INFINITY);
  EXPECT_EQ(-static_cast<int>(kMaxDeviceCoord), huge.xMin());
  EXPECT_EQ(static_cast<int>(kMaxDeviceCoord), huge.yMax());
}

// An axis-parallel rectangle in either winding is folded into the integer rectangle and leaves no
// path. A repeated corner, a 0.001 tilt or a triangle stays a path, so even a small box well
// inside it classifies as partly inside.
TEST(SplashClipRegion, AxisParallelRectanglePathNarrowsTheRectangle) {
  struct { const char* name; std::vector<std::pair<double, double>> pts; int paths; } cases[] = {
      {"clockwise", {{10, 10}, {20, 10}, {20, 30}, {10, 30}}, 0},
      {"counter-clockwise", {{10, 10}, {10, 30}, {20, 30}, {20, 10}}, 0},
      {"corner twice", {{10, 10}, {20, 10}, {20, 10}, {20, 30}, {10, 30}}, 1},
      {"rotated slightly", {{10, 10}, {20, 10.001}, {20, 30}, {10, 30}}, 1},
      {"triangle", {{10, 10}, {20, 10}, {10, 30}}, 1},
  };
  for (auto& c : cases) {
    SplashClipRegion r(0, 0, 99, 99);
    SplashVecPath p;
    rastertest::polygon(&p, c.pts);
    r.intersectPath(&p, 1.0, false);
    EXPECT_EQ(c.paths, r.pathCount()) << c.name;
    if (c.paths == 0) {
      EXPECT_EQ(10, r.xMin());
      EXPECT_EQ(20, r.xMax());
      EXPECT_EQ(10, r.yMin());
      EXPECT_EQ(30, r.yMax());
      EXPECT_EQ(clipAllInside, r.classifyRect(12, 12, 18, 18));
    } else {
      EXPECT_EQ(clipPartlyInside, r.classifyRect(12, 12, 13, 13)) << c.name;
    }
  }
}

// A path with no points empties the clip, so the fill reports clipAllOutside and neither the fill
// nor the 3-wide stroke paints any pixel.
TEST(SplashClipRegion, PathWithoutPointsEmptiesTheRegion) {
  GreyCanvas canvas(20, 20);
  SplashVecPath empty;
  canvas.rasterizer.intersectClipPath(&empty, false);
  EXPECT_TRUE(canvas.rasterizer.clip()->isEmpty());
  SplashVecPath p;
  rastertest::rect(&p, 0, 0, 19, 19);
  EXPECT_EQ(rasterOk, canvas.rasterizer.fillPath(&p, false));
  EXPECT_EQ(clipAllOutside, canvas.rasterizer.lastClipResult());
  canvas.rasterizer.setLineWidth(3);
  canvas.rasterizer.strokePath(&p);
  EXPECT_EQ(0, canvas.count());
}

// Rectangle bounds are inclusive: the box 10..50 is all inside, and a span starting at column 9 is
// only partly inside. With the diamond, the row-30 span 25..35 lies within the path and is all
// inside, and the vertex (30,10) counts as contained.
TEST(SplashClipRegion, ClassificationOfBoxesAndSpans) {
  SplashClipRegion r(0, 0, 99, 99);
  r.intersectRect(10, 10, 50, 50);
  EXPECT_EQ(clipAllInside, r.classifyRect(10, 10, 50, 50));
  EXPECT_EQ(clipPartlyInside, r.classifyRect(5, 20, 15, 30));
  EXPECT_EQ(clipAllOutside, r.classifyRect(51, 0, 60, 99));
  EXPECT_EQ(clipAllInside, r.classifySpan(10, 50, 10));
  EXPECT_EQ(clipPartlyInside, r.classifySpan(9, 20, 10));
  EXPECT_EQ(clipAllOutside, r.classifySpan(0, 60, 51));

  // A diamond clip path: the rectangle test alone says partly inside.
  SplashVecPath diamond;
  rastertest::polygon(&diamond, {{30, 10}, {50, 30}, {30, 50}, {10, 30}});
  r.intersectPath(&diamond, 1.0, true);
  EXPECT_EQ(1, r.pathCount());
  EXPECT_EQ(clipPartlyInside, r.classifyRect(28, 28, 32, 32));
  EXPECT_EQ(clipAllInside, r.classifySpan(25, 35, 30));
  EXPECT_EQ(clipPartlyInside, r.classifySpan(10, 35, 12));
  EXPECT_TRUE(r.containsPoint(30, 30));
  EXPECT_TRUE(r.containsPoint(30, 10));
  EXPECT_FALSE(r.containsPoint(12, 12));
  EXPECT_FALSE(r.containsPoint(5, 30));  // inside the path, outside the rectangle
}

// Narrowing the copy to 0..10 and a far triangle leaves the original at xMax 99 with one path.
// (5,5) is outside the copy's second triangle but still inside the original after the copy is
// deleted. resetRect drops every path.
TEST(SplashClipRegion, CopyIsIndependent) {
  SplashClipRegion r(0, 0, 99, 99);
  SplashVecPath tri;
  rastertest::polygon(&tri, {{0, 0}, {90, 0}, {0, 90}});
  r.intersectPath(&tri, 1.0, false);
  SplashClipRegion* copy = new SplashClipRegion(r);
  copy->intersectRect(0, 0, 10, 10);
  SplashVecPath other;
  rastertest::polygon(&other, {{50, 0}, {60, 0}, {60, 10}});
  copy->intersectPath(&other, 1.0, false);
  EXPECT_EQ(99, r.xMax());
  EXPECT_EQ(1, r.pathCount());
  EXPECT_EQ(2, copy->pathCount());
  EXPECT_FALSE(copy->containsPoint(5, 5));
  delete copy;
  EXPECT_TRUE(r.containsPoint(5, 5));
  r.resetRect(0, 0, 5, 5);
  EXPECT_EQ(0, r.pathCount());
  EXPECT_EQ(clipAllInside, r.classifyRect(0, 0, 5, 5));
}

// Copies share the clip paths: each keeps them while the other resets or
// goes, and its scanner keeps its own place in them.
TEST(SplashClipRegion, CopiesKeepSharedPathsWhenTheOriginalGoes) {
  SplashClipRegion* original = new SplashClipRegion(0, 0, 99, 99);
  SplashVecPath tri;
  rastertest::polygon(&tri, {{0, 0}, {90, 0}, {0, 90}});
  original->intersectPath(&tri, 1.0, false);
  SplashClipRegion first(*original);
  SplashClipRegion second(*original);
  original->resetRect(0, 0, 99, 99);
  delete original;
  // For y = 5, the tested x is 95 - 2 = 93, and 93 + 5 is past the x + y = 90 edge of the
  // triangle, so the point is outside. The same holds at rows 40 and 80.
  for (int y : {5, 40, 80}) {
    EXPECT_EQ(first.classifySpan(2, 4, y), second.classifySpan(2, 4, y)) << y;
    EXPECT_TRUE(first.containsPoint(2, y));
    EXPECT_FALSE(second.containsPoint(95 - y / 2, y));
  }
  EXPECT_EQ(1, second.pathCount());
}

// A fill through rectangle and path clips paints exactly the pixels inside
// both the fill and every clip (the clip's own whole-pixel coverage).
TEST(SplashClipRegion, FillsAreIntersectedWithEveryClip) {
  typedef std::vector<std::pair<double, double>> Poly;
  Poly fill = {{2, 3}, {37, 5}, {30, 36}, {4, 30}};
  Poly clipA = {{20, 0}, {40, 20}, {20, 40}, {0, 20}};
  Poly clipB = {{0, 0}, {39, 39}, {0, 39}};
  // Fills one polygon alone on a fresh 40x40 canvas, giving exactly the pixels that polygon covers
  // when used as a clip with the same fill rule.
  auto coverage = [](const Poly& poly, bool eo) {
    GreyCanvas c(40, 40);
    SplashVecPath p;
    rastertest::polygon(&p, poly);
    c.rasterizer.fillPath(&p, eo);
    return c.painted();
  };
  PixelSet expected;
  PixelSet f = coverage(fill, false), a = coverage(clipA, true), b = coverage(clipB, false);
  // The rectangle clip 5, -3, 33.5, 31.2 floors to columns 5..33 and rows up to 31. The lower
  // bound of -3 is below every canvas row, so only three conditions are needed.
  for (auto& px : f)
    if (a.count(px) && b.count(px) && px.first >= 5 && px.first <= 33 && px.second <= 31)
      expected.insert(px);

  GreyCanvas canvas(40, 40);
  SplashVecPath pa, pb, pf;
  rastertest::polygon(&pa, clipA);
  rastertest::polygon(&pb, clipB);
  rastertest::polygon(&pf, fill);
  canvas.rasterizer.intersectClipRect(5, -3, 33.5, 31.2);
  canvas.rasterizer.intersectClipPath(&pa, true);
  canvas.rasterizer.intersectClipPath(&pb, false);
  canvas.rasterizer.fillPath(&pf, false);
  EXPECT_EQ(clipPartlyInside, canvas.rasterizer.lastClipResult());
  EXPECT_EQ(expected, canvas.painted());
  EXPECT_FALSE(expected.empty());
}

}  // namespace
