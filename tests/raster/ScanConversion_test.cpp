// Paths, flattening and scan conversion: the whole-pixel rule (every pixel an
// edge touches within its row band, plus the pixels the fill rule puts
// between edges) checked on fixed shapes and against a brute-force reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "RasterTestUtil.h"
#include "raster/RasterTypes.h"
#include "raster/SplashEdgeList.h"
#include "raster/SplashEdgeScanner.h"
#include "raster/SplashVecPath.h"

using rastertest::box;
using rastertest::GreyCanvas;
using rastertest::PixelSet;

namespace {

typedef std::vector<std::pair<double, double>> Poly;

TEST(SplashVecPath, StatusesOfTheBuildingOperations) {
  SplashVecPath p;
  double x, y;
  EXPECT_FALSE(p.currentPoint(&x, &y));
  EXPECT_EQ(rasterNoCurrentPoint, p.addLine(1, 1));
  EXPECT_EQ(rasterNoCurrentPoint, p.addCurve(1, 1, 2, 2, 3, 3));
  EXPECT_EQ(rasterNoCurrentPoint, p.addClockwiseArc(1, 1, 0, 0));
  EXPECT_EQ(rasterNoCurrentPoint, p.closeSubpath());
  EXPECT_EQ(rasterOk, p.startSubpath(0, 0));
  EXPECT_EQ(rasterBadPath, p.startSubpath(5, 5));
  EXPECT_EQ(1, p.count());
  EXPECT_EQ(rasterOk, p.addLine(10, 0));
  EXPECT_EQ(rasterOk, p.addCurve(10, 5, 5, 10, 0, 10));
  EXPECT_EQ(rasterOk, p.addClockwiseArc(-5, 5, 0, 5));
  ASSERT_TRUE(p.currentPoint(&x, &y));
  EXPECT_EQ(-5, x);
  EXPECT_EQ(5, y);
  EXPECT_EQ(rasterOk, p.closeSubpath());
  EXPECT_EQ(rasterNoCurrentPoint, p.addLine(1, 1));
  const unsigned char* f = p.flags();
  ASSERT_EQ(8, p.count());
  EXPECT_EQ(pathFirst | pathClosed, f[0]);
  EXPECT_EQ(0, f[1]);
  EXPECT_EQ(pathCurve, f[2]);
  EXPECT_EQ(pathCurve, f[3]);
  EXPECT_EQ(0, f[4]);
  EXPECT_EQ(pathArcCW, f[5]);
  EXPECT_EQ(0, f[6]);
  EXPECT_EQ(pathLast | pathClosed, f[7]);
  EXPECT_EQ(rasterOk, p.startSubpath(3, 3));

  SplashVecPath copy(p);
  copy.translate(1, 2);
  EXPECT_EQ(p.count(), copy.count());
  EXPECT_EQ(p.points()[1].x + 1, copy.points()[1].x);
  EXPECT_EQ(p.points()[1].y + 2, copy.points()[1].y);
  SplashVecPath joined;
  joined.startSubpath(100, 100);
  joined.addLine(101, 101);
  joined.append(&p);
  EXPECT_EQ(2 + p.count(), joined.count());
  ASSERT_TRUE(joined.currentPoint(&x, &y));
  EXPECT_EQ(3, x);
  EXPECT_EQ(rasterBadPath, joined.startSubpath(0, 0));  // current subpath is the lone (3, 3)
}

TEST(SplashVecPath, ClosingALonePointAddsAZeroLengthEdge) {
  SplashVecPath p;
  p.startSubpath(4, 4);
  EXPECT_EQ(rasterOk, p.closeSubpath());
  EXPECT_EQ(2, p.count());
  SplashEdgeList edges(&p, 1.0, false);
  ASSERT_EQ(1, edges.count());
  EXPECT_EQ(edgeFirst | edgeLast | edgeHorizontal | edgeVertical, edges.at(0).flags);
}

TEST(SplashEdgeList, OpenEndsAreFlaggedOnlyWithoutClosing) {
  SplashVecPath p;
  p.startSubpath(0, 0);
  p.addLine(10, 0);
  p.addLine(10, 10);
  SplashEdgeList open(&p, 1.0, false);
  ASSERT_EQ(2, open.count());
  EXPECT_EQ(edgeFirst | edgeOpenStart | edgeHorizontal, open.at(0).flags);
  EXPECT_EQ(edgeLast | edgeOpenEnd | edgeVertical, open.at(1).flags);
  SplashEdgeList closed(&p, 1.0, true);
  ASSERT_EQ(3, closed.count());
  EXPECT_EQ(edgeLast, closed.at(2).flags & ~(edgeFlipped | edgeHorizontal | edgeVertical));
  EXPECT_EQ(edgeFlipped, closed.at(2).flags & edgeFlipped);
  EXPECT_DOUBLE_EQ(1.0, closed.at(2).slopeXPerY);

  SplashVecPath c;
  rastertest::rect(&c, 0, 0, 5, 5);
  SplashEdgeList closedByPath(&c, 1.0, false);
  ASSERT_EQ(4, closedByPath.count());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, closedByPath.at(i).flags & (edgeOpenStart | edgeOpenEnd));
}

TEST(SplashEdgeList, CurveFlattening) {
  // Flat enough when both control points lie within the flatness of the
  // chord's midpoint; controls further along the chord subdivide it into
  // collinear edges.
  SplashVecPath straight;
  straight.startSubpath(0, 0);
  straight.addCurve(15.5, 15, 14.5, 15, 30, 30);
  EXPECT_EQ(1, SplashEdgeList(&straight, 1.0, false).count());
  SplashVecPath thirds;
  thirds.startSubpath(0, 0);
  thirds.addCurve(10, 10, 20, 20, 30, 30);
  SplashEdgeList collinear(&thirds, 1.0, false);
  EXPECT_GT(collinear.count(), 1);
  for (int i = 0; i < collinear.count(); ++i) {
    EXPECT_DOUBLE_EQ(collinear.at(i).x0, collinear.at(i).y0);
    EXPECT_DOUBLE_EQ(collinear.at(i).x1, collinear.at(i).y1);
  }

  // A quarter circle of radius 1000 as a cubic.
  const double k = 0.5522847498 * 1000;
  SplashVecPath quarter;
  quarter.startSubpath(1000, 0);
  quarter.addCurve(1000, k, k, 1000, 0, 1000);
  SplashEdgeList flat(&quarter, 1.0, false);
  EXPECT_GT(flat.count(), 8);
  EXPECT_LE(flat.count(), 1024);
  for (int i = 0; i < flat.count(); ++i) {
    const EdgeSegment& e = flat.at(i);
    if (i > 0) {
      EXPECT_EQ(flat.at(i - 1).x1, e.x0);
      EXPECT_EQ(flat.at(i - 1).y1, e.y0);
    }
    double mx = (e.x0 + e.x1) / 2, my = (e.y0 + e.y1) / 2;
    EXPECT_NEAR(1000, std::hypot(mx, my), 1.5);
  }
  EXPECT_EQ(edgeFirst | edgeOpenStart, flat.at(0).flags & (edgeFirst | edgeOpenStart | edgeLast));
  EXPECT_EQ(edgeLast | edgeOpenEnd, flat.at(flat.count() - 1).flags & (edgeLast | edgeOpenEnd | edgeFirst));
  // Without any tolerance the subdivision stops at its 1024 pieces.
  EXPECT_EQ(1024, SplashEdgeList(&quarter, 0.0, false).count());
  EXPECT_EQ(1024, SplashEdgeList(&quarter, NAN, false).count());
}

TEST(SplashEdgeList, ArcFlattening) {
  // Start equal to end: a full clockwise circle.
  SplashVecPath circle;
  circle.startSubpath(60, 50);
  circle.addClockwiseArc(60, 50, 50, 50);
  SplashEdgeList full(&circle, 0.1, false);
  double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
  for (int i = 0; i < full.count(); ++i) {
    const EdgeSegment& e = full.at(i);
    EXPECT_NEAR(10, std::hypot(e.x1 - 50, e.y1 - 50), 1e-9);
    xMin = std::min(xMin, e.x1); xMax = std::max(xMax, e.x1);
    yMin = std::min(yMin, e.y1); yMax = std::max(yMax, e.y1);
  }
  EXPECT_DOUBLE_EQ(40, xMin);
  EXPECT_DOUBLE_EQ(60, xMax);
  EXPECT_DOUBLE_EQ(40, yMin);
  EXPECT_DOUBLE_EQ(60, yMax);
  EXPECT_EQ(60, full.at(full.count() - 1).x1);
  EXPECT_EQ(50, full.at(full.count() - 1).y1);

  // From the left to the top: clockwise on the screen through the upper left.
  SplashVecPath q;
  q.startSubpath(40, 50);
  q.addClockwiseArc(50, 40, 50, 50);
  SplashEdgeList quarter(&q, 0.1, false);
  EXPECT_GT(quarter.count(), 1);
  for (int i = 0; i < quarter.count(); ++i) {
    EXPECT_LE(quarter.at(i).x1, 50 + 1e-9);
    EXPECT_LE(quarter.at(i).y1, 50 + 1e-9);
  }
  // From the right to the left: through the bottom, three quarters.
  SplashVecPath h;
  h.startSubpath(60, 50);
  h.addClockwiseArc(40, 50, 50, 50);
  SplashEdgeList half(&h, 0.1, false);
  for (int i = 0; i < half.count(); ++i) EXPECT_GE(half.at(i).y1, 50 - 1e-9);
}

TEST(SplashEdgeList, NanEdgesAreDroppedAndHugeCoordinatesClamped) {
  SplashVecPath p;
  p.startSubpath(0, 0);
  p.addLine(NAN, 5);
  p.addLine(10, 10);
  p.addLine(1e300, -INFINITY);
  SplashEdgeList edges(&p, 1.0, false);
  ASSERT_EQ(1, edges.count());
  EXPECT_EQ(kMaxDeviceCoord, edges.at(0).x1);
  EXPECT_EQ(-kMaxDeviceCoord, edges.at(0).y1);
}

TEST(SplashEdgeList, CurvesAndArcsWithNanOrInfiniteCoordinates) {
  // A NaN anywhere leaves the curve or arc without edges, as every edge of
  // its subdivision would carry it.
  SplashVecPath nanCurve;
  nanCurve.startSubpath(0, 0);
  nanCurve.addCurve(NAN, 5, 10, 10, 20, 0);
  EXPECT_EQ(0, SplashEdgeList(&nanCurve, 1.0, false).count());
  SplashVecPath nanArc;
  nanArc.startSubpath(10, 0);
  nanArc.addClockwiseArc(0, 10, NAN, 0);
  EXPECT_EQ(0, SplashEdgeList(&nanArc, 1.0, false).count());
  // A radius past the double range: the chord.
  SplashVecPath hugeArc;
  hugeArc.startSubpath(1e200, 0);
  hugeArc.addClockwiseArc(0, 1e200, 0, 0);
  EXPECT_EQ(1, SplashEdgeList(&hugeArc, 1.0, false).count());
  // An infinite start stands at the device range: the edges are a finite
  // curve from there, and a view leaves only the few that pass it.
  SplashVecPath p;
  p.startSubpath(1e300, -INFINITY);
  p.addCurve(10, -500, 60, 500, 20, 30);
  SplashEdgeList all(&p, 1.0, true);
  for (int i = 0; i < all.count(); ++i) {
    const EdgeSegment& e = all.at(i);
    EXPECT_TRUE(std::isfinite(e.x0) && std::isfinite(e.y0) && std::isfinite(e.x1) && std::isfinite(e.y1));
  }
  EXPECT_EQ(kMaxDeviceCoord, all.at(0).x0);
  EXPECT_EQ(-kMaxDeviceCoord, all.at(0).y0);
  EdgeView view{0, 0, 47, 39};
  EXPECT_LT(SplashEdgeList(&p, 1.0, true, &view).count(), 100);
}

// Pixels of the view that the list's scanner puts inside.
PixelSet viewPixels(SplashEdgeList* list, bool evenOdd, const EdgeView& v) {
  list->sortEdges();
  SplashEdgeScanner scanner(list, evenOdd);
  PixelSet s;
  for (int y = v.yMin; y <= v.yMax; ++y) {
    int a, b;
    while (scanner.nextSpan(y, &a, &b)) {
      for (int x = std::max(a, v.xMin); x <= std::min(b, v.xMax); ++x) s.insert({x, y});
    }
  }
  return s;
}

TEST(SplashEdgeList, ViewKeepsThePixelsOfCurvesAndArcsPassingIt) {
  // Pieces beside the view become chords; within it every pixel stays.
  EdgeView v{0, 0, 47, 39};
  struct Case {
    const char* name;
    void (*build)(SplashVecPath*);
    int fewerThan;  // edges with the view (0: no expectation)
  } cases[] = {
      {"circle far larger than the view, around it",
       [](SplashVecPath* p) { p->startSubpath(5e11 + 1e9, -1e9); p->addClockwiseArc(5e11 + 1e9, -1e9, 1e9, -1e9); },
       200},
      {"circle whose rim crosses the view",
       [](SplashVecPath* p) { p->startSubpath(20 + 3e5, 3e5 + 17.3); p->addClockwiseArc(20 + 3e5, 3e5 + 17.3, 20 + 3e5, 17.3); },
       300},
      {"curve looping out of the view on every side",
       [](SplashVecPath* p) { p->startSubpath(-3e6, 20); p->addCurve(9e6, -8e6, -9e6, -7e6, 5e6, 30); p->addLine(24, 19.5); },
       300},
      {"small circle inside the view",
       [](SplashVecPath* p) { p->startSubpath(34, 20); p->addClockwiseArc(34, 20, 24, 20); }, 0},
      {"curve with a cusp on the view's edge",
       [](SplashVecPath* p) { p->startSubpath(-30, 0); p->addCurve(60, 40, -10, 40, 80, 0); p->closeSubpath(); }, 0},
  };
  for (const Case& c : cases) {
    SplashVecPath p;
    c.build(&p);
    for (double flatness : {1.0, 2.0}) {
      for (int eo = 0; eo < 2; ++eo) {
        SplashEdgeList all(&p, flatness, true), culled(&p, flatness, true, &v);
        if (c.fewerThan) {
          EXPECT_LT(culled.count(), c.fewerThan) << c.name;
        }
        PixelSet expected = viewPixels(&all, eo != 0, v);
        EXPECT_EQ(expected, viewPixels(&culled, eo != 0, v)) << c.name << " eo=" << eo;
      }
    }
  }
  // Random curves far larger than the view.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> far(-2e4, 2e4);
  for (int trial = 0; trial < 60; ++trial) {
    SplashVecPath p;
    p.startSubpath(far(rng), far(rng));
    for (int k = 0; k < 3; ++k) {
      double c[6];
      for (double& x : c) x = far(rng) / (1 + trial % 3 * 100);
      p.addCurve(c[0] + 24, c[1] + 20, c[2] + 24, c[3] + 20, c[4] + 24, c[5] + 20);
    }
    for (int eo = 0; eo < 2; ++eo) {
      SplashEdgeList all(&p, 1.0, true), culled(&p, 1.0, true, &v);
      PixelSet expected = viewPixels(&all, eo != 0, v);
      ASSERT_EQ(expected, viewPixels(&culled, eo != 0, v)) << "trial " << trial << " eo=" << eo;
    }
  }
  // Without closing (strokes) the view is not used.
  SplashVecPath open;
  cases[0].build(&open);
  EXPECT_EQ(SplashEdgeList(&open, 1.0, false).count(), SplashEdgeList(&open, 1.0, false, &v).count());
}

TEST(SplashEdgeScanner, EmptyListHasNoSpans) {
  SplashEdgeList none;
  SplashEdgeScanner s(&none, false);
  EXPECT_EQ(1, s.xMin());
  EXPECT_EQ(1, s.yMin());
  EXPECT_EQ(0, s.xMax());
  EXPECT_EQ(0, s.yMax());
  int a, b;
  EXPECT_FALSE(s.nextSpan(0, &a, &b));
  EXPECT_FALSE(s.containsPoint(0, 0));
  s.spanBounds(0, &a, &b);
  EXPECT_EQ(1, a);
  EXPECT_EQ(0, b);
}

TEST(SplashEdgeScanner, HorizontalEdgeTouchesItsRowWithoutWinding) {
  SplashEdgeList list;
  list.addEdge(2, 10, 8, 10, 0);
  SplashEdgeScanner s(&list, false);
  int a, b;
  ASSERT_TRUE(s.nextSpan(10, &a, &b));
  EXPECT_EQ(2, a);
  EXPECT_EQ(8, b);
  EXPECT_FALSE(s.nextSpan(10, &a, &b));
  EXPECT_FALSE(s.nextSpan(9, &a, &b));
  // The span's pixels are inside, the pixel past it is not: no winding.
  EXPECT_TRUE(s.containsSpan(2, 8, 10));
  EXPECT_FALSE(s.containsPoint(9, 10));
}

struct ShapeCase {
  const char* name;
  Poly poly;
  PixelSet expected;
};

TEST(ScanConversion, SimpleShapesPaintEveryTouchedPixel) {
  PixelSet triangle;
  // Right triangle (0,0) (8,0) (0,8): row y covers x from 0 to floor(8 - y),
  // the hypotenuse touching one more pixel at the band's top.
  for (int y = 0; y <= 8; ++y)
    for (int x = 0; x <= std::min(8, 8 - y); ++x) triangle.insert({x, y});
  for (int y = 0; y < 8; ++y) triangle.insert({8 - y, y});
  ShapeCase cases[] = {
      {"half-pixel square", {{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}}, box(0, 0, 2, 2)},
      {"integer square", {{20, 20}, {30, 20}, {30, 30}, {20, 30}}, box(20, 20, 30, 30)},
      {"inner square", {{20.2, 20.2}, {29.8, 20.2}, {29.8, 29.8}, {20.2, 29.8}}, box(20, 20, 29, 29)},
      {"thin sliver", {{5.1, 3.2}, {5.3, 3.2}, {5.3, 9.9}, {5.1, 9.9}}, box(5, 3, 5, 9)},
      {"triangle", {{0, 0}, {8, 0}, {0, 8}}, triangle},
      {"reversed square", {{20, 30}, {30, 30}, {30, 20}, {20, 20}}, box(20, 20, 30, 30)},
  };
  for (const ShapeCase& c : cases) {
    for (int eo = 0; eo < 2; ++eo) {
      GreyCanvas canvas(40, 40);
      SplashVecPath p;
      rastertest::polygon(&p, c.poly);
      EXPECT_EQ(rasterOk, canvas.rasterizer.fillPath(&p, eo != 0));
      EXPECT_EQ(c.expected, canvas.painted()) << c.name << " eo=" << eo;
    }
  }
}

TEST(ScanConversion, ModifiedRegionOfAFill) {
  GreyCanvas canvas(40, 40);
  EXPECT_GT(canvas.rasterizer.modXMin(), canvas.rasterizer.modXMax());
  SplashVecPath p;
  rastertest::rect(&p, 20, 20, 30, 30);
  canvas.rasterizer.fillPath(&p, false);
  EXPECT_EQ(20, canvas.rasterizer.modXMin());
  EXPECT_EQ(20, canvas.rasterizer.modYMin());
  EXPECT_EQ(30, canvas.rasterizer.modXMax());
  EXPECT_EQ(30, canvas.rasterizer.modYMax());
}

TEST(ScanConversion, OverlappingSquaresUnderBothRules) {
  // The 10..30 square clockwise, the 20..40 square in either direction; the
  // overlap's inner pixels (21..29) are touched by no edge.
  Poly a = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  Poly same = {{20, 20}, {40, 20}, {40, 40}, {20, 40}};
  Poly opposite = {{20, 20}, {20, 40}, {40, 40}, {40, 20}};
  struct { Poly* second; bool evenOdd; bool overlapInside; } cases[] = {
      {&same, false, true}, {&same, true, false}, {&opposite, false, false}, {&opposite, true, false}};
  for (auto& c : cases) {
    GreyCanvas canvas(50, 50);
    SplashVecPath p;
    rastertest::polygon(&p, a);
    rastertest::polygon(&p, *c.second);
    canvas.rasterizer.fillPath(&p, c.evenOdd);
    EXPECT_EQ(c.overlapInside ? 255 : 0, canvas.at(25, 25)) << c.evenOdd;
    EXPECT_EQ(255, canvas.at(15, 15));
    EXPECT_EQ(255, canvas.at(35, 35));
    EXPECT_EQ(255, canvas.at(20, 25));  // touched by an edge either way
    EXPECT_EQ(255, canvas.at(30, 25));
  }
}

// The reference: a pixel is painted when an edge touches it within its row
// band (the edge's x over the band, floored), or when the winding number of
// the row's top line at the pixel's centre column puts it inside. x along an
// edge is measured from the edge's start point with its slope.
PixelSet referenceFill(const Poly& poly, bool evenOdd, int w, int h) {
  PixelSet out;
  size_t n = poly.size();
  for (int y = 0; y < h; ++y) {
    std::vector<char> touched(w, 0);
    std::vector<std::pair<double, int>> cross;  // x at the row's top line, winding
    for (size_t i = 0; i < n; ++i) {
      double x0 = poly[i].first, y0 = poly[i].second;
      double x1 = poly[(i + 1) % n].first, y1 = poly[(i + 1) % n].second;
      double top = std::min(y0, y1), bottom = std::max(y0, y1);
      if (!(top < y + 1 && bottom >= y)) continue;
      double xa, xb;
      if (y0 == y1) {
        xa = x0; xb = x1;
      } else {
        double slope = (x1 - x0) / (y1 - y0);
        double lo = std::min(x0, x1), hi = std::max(x0, x1);
        xa = x0 == x1 ? x0 : std::min(hi, std::max(lo, x0 + (y - y0) * slope));
        xb = x0 == x1 ? x0 : std::min(hi, std::max(lo, x0 + (y + 1 - y0) * slope));
        if (top <= y && y < bottom) cross.push_back({xa, y0 > y1 ? 1 : -1});
      }
      int from = static_cast<int>(std::floor(std::min(xa, xb)));
      int to = static_cast<int>(std::floor(std::max(xa, xb)));
      for (int x = std::max(from, 0); x <= std::min(to, w - 1); ++x) touched[x] = 1;
    }
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (auto& c : cross)
        if (c.first < x + 0.5) sum += evenOdd ? 1 : c.second;
      bool inside = evenOdd ? (sum & 1) != 0 : sum != 0;
      if (touched[x] || inside) out.insert({x, y});
    }
  }
  return out;
}

TEST(ScanConversion, RandomPolygonsMatchTheBruteForceReference) {
  std::mt19937 rng(20240611);
  const int w = 48, h = 40;
  for (int trial = 0; trial < 200; ++trial) {
    // Half the polygons on a quarter-pixel grid, to hit vertices and edges
    // lying exactly on pixel boundaries; some vertices off the raster.
    bool grid = trial % 2 == 1;
    int n = 3 + static_cast<int>(rng() % 8);
    Poly poly;
    for (int i = 0; i < n; ++i) {
      double x = (rng() % 6000) / 100.0 - 6;
      double y = (rng() % 5000) / 100.0 - 5;
      if (grid) {
        x = std::floor(x * 4) / 4;
        y = std::floor(y * 4) / 4;
      }
      poly.push_back({x, y});
    }
    for (int eo = 0; eo < 2; ++eo) {
      GreyCanvas canvas(w, h);
      SplashVecPath p;
      rastertest::polygon(&p, poly);
      canvas.rasterizer.fillPath(&p, eo != 0);
      PixelSet expected = referenceFill(poly, eo != 0, w, h);
      ASSERT_EQ(expected, canvas.painted()) << "trial " << trial << " eo=" << eo;
    }
  }
}

// The spans of row y as the scanner gives them.
std::vector<std::pair<int, int>> rowSpans(SplashEdgeScanner* scanner, int y) {
  std::vector<std::pair<int, int>> out;
  int a, b;
  while (scanner->nextSpan(y, &a, &b)) out.push_back({a, b});
  return out;
}

TEST(ScanConversion, RowsAskedInAnyOrderGiveTheReferenceSpans) {
  // Polygons of many long edges: rows with up to a few hundred crossings,
  // edges taken in while a row's room grows, edges crossing each other from
  // row to row; then rows asked out of order, skipped and asked again (as a
  // clip path is asked).
  std::mt19937 rng(5150);
  const int w = 48, h = 40;
  for (int trial = 0; trial < 24; ++trial) {
    int n = trial % 3 == 0 ? 400 : 20 + static_cast<int>(rng() % 60);
    Poly poly;
    for (int i = 0; i < n; ++i) {
      double x = (rng() % 5400) / 100.0 - 3, y = (rng() % 4600) / 100.0 - 3;
      if (trial % 2) {
        x = std::floor(x);
        y = std::floor(y * 2) / 2;
      }
      poly.push_back({x, y});
    }
    for (int eo = 0; eo < 2; ++eo) {
      SplashVecPath p;
      rastertest::polygon(&p, poly);
      SplashEdgeList list(&p, 1.0, true);
      list.sortEdges();
      SplashEdgeScanner inOrder(&list, eo != 0);
      std::vector<std::vector<std::pair<int, int>>> expected(h);
      PixelSet painted;
      for (int y = 0; y < h; ++y) {
        expected[y] = rowSpans(&inOrder, y);
        for (auto& span : expected[y])
          for (int x = std::max(span.first, 0); x <= std::min(span.second, w - 1); ++x) painted.insert({x, y});
      }
      ASSERT_EQ(referenceFill(poly, eo != 0, w, h), painted) << "trial " << trial << " eo=" << eo;
      std::vector<int> rows;
      for (int y = 0; y < h; ++y) rows.push_back(y);
      std::shuffle(rows.begin(), rows.end(), rng);
      for (int y = h - 1; y >= 0; y -= 3) rows.push_back(y);
      for (int y = 0; y < h; y += 2) rows.push_back(y);
      // The same row asked again goes on from where it stopped.
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      SplashEdgeScanner asked(&list, eo != 0);
      for (int y : rows) ASSERT_EQ(expected[y], rowSpans(&asked, y)) << "trial " << trial << " row " << y;
    }
  }
}

TEST(ScanConversion, ScannerQueriesAgreeWithItsSpans) {
  Poly star = {{20, 2}, {26, 38}, {2, 14}, {38, 14}, {14, 38}};
  for (int eo = 0; eo < 2; ++eo) {
    SplashVecPath p;
    rastertest::polygon(&p, star);
    SplashEdgeList list(&p, 1.0, true);
    list.sortEdges();
    SplashEdgeScanner spans(&list, eo != 0), points(&list, eo != 0);
    for (int y = spans.yMin(); y <= spans.yMax(); ++y) {
      std::vector<char> in(42, 0);
      int a, b, left = 1000, right = -1000;
      while (spans.nextSpan(y, &a, &b)) {
        for (int x = a; x <= b; ++x) in[x] = 1;
        left = std::min(left, a);
        right = std::max(right, b);
      }
      for (int x = 0; x < 42; ++x) ASSERT_EQ(in[x] != 0, points.containsPoint(x, y)) << x << "," << y;
      for (int x0 = 0; x0 < 42; x0 += 3)
        for (int x1 = x0; x1 < 42; x1 += 5) {
          bool all = true;
          for (int x = x0; x <= x1; ++x) all = all && in[x];
          ASSERT_EQ(all, points.containsSpan(x0, x1, y)) << x0 << ".." << x1 << "," << y;
        }
      int l, r;
      points.spanBounds(y, &l, &r);
      EXPECT_EQ(left, l);
      EXPECT_EQ(right, r);
    }
  }
}

}  // namespace

namespace {

// The spans of every row of the edges' box, and the box, from a scanner.
struct Scan {
  int box[4];
  std::vector<std::vector<std::pair<int, int>>> rows;
};

Scan scanOf(const SplashEdgeList* list, bool evenOdd, bool convex) {
  SplashEdgeScanner scanner(list, evenOdd, convex);
  Scan out{{scanner.xMin(), scanner.yMin(), scanner.xMax(), scanner.yMax()}, {}};
  for (int y = scanner.yMin() - 1; y <= scanner.yMax() + 1; ++y) out.rows.push_back(rowSpans(&scanner, y));
  return out;
}

TEST(ScanConversion, ConvexPolygonsScanAsByTheGeneralRule) {
  // Thin bands at a slant as a shading cuts them (fractions of a pixel
  // wide, ends on whole rows and columns or not), boxes, triangles with a
  // corner inside a row, and polygons of many corners, each way round: the
  // convex scanner, taking the edges in the order the path gives them,
  // paints what the sorted general scanner paints, row for row.
  std::mt19937 rng(79);
  auto draw = [&](int range) { return static_cast<double>(rng() % (range * 8)) / 8.0; };
  for (int trial = 0; trial < 600; ++trial) {
    Poly poly;
    const int kind = trial % 4;
    if (kind == 0) {
      // A band between two parallel lines, cut by a box's sides.
      double x = draw(30), y = draw(30), dx = 0.05 + draw(3), dy = draw(40) - 20, w = 0.02 + draw(2);
      poly = {{x, y}, {x + w, y}, {x + w + dx, y + dy}, {x + dx, y + dy}};
      if (trial % 8 == 0) std::swap(poly[1], poly[3]);
    } else if (kind == 1) {
      double x0 = draw(30), y0 = draw(30);
      poly = {{x0, y0}, {x0 + draw(10) + 0.5, y0}, {x0 + draw(10) + 0.5, y0 + draw(10) + 0.5}};
    } else {
      // Corners on an ellipse at increasing angles.
      const int n = kind == 2 ? 3 + static_cast<int>(rng() % 4) : 8 + static_cast<int>(rng() % 8);
      std::vector<double> angles;
      for (int i = 0; i < n; ++i) angles.push_back((rng() % 3600) / 3600.0 * 2 * 3.14159265358979);
      std::sort(angles.begin(), angles.end());
      angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
      double cx = draw(30), cy = draw(30), rx = 0.3 + draw(12), ry = 0.3 + draw(12);
      for (double a : angles) poly.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
      if (trial % 8 == 3) std::reverse(poly.begin(), poly.end());
    }
    SplashVecPath p;
    rastertest::polygon(&p, poly);
    SplashEdgeList list(&p, 1.0, true);
    if (!SplashEdgeScanner::isConvexPolygon(&list)) {
      // Only an ellipse's corners, so close together that a turn is lost
      // in rounding, may make a polygon that is not taken.
      EXPECT_GE(kind, 2) << "trial " << trial;
      continue;
    }
    SplashEdgeList sorted(list);
    sorted.sortEdges();
    for (int eo = 0; eo < 2; ++eo) {
      Scan general = scanOf(&sorted, eo != 0, false);
      Scan convex = scanOf(&list, eo != 0, true);
      ASSERT_TRUE(std::equal(general.box, general.box + 4, convex.box)) << "trial " << trial;
      ASSERT_EQ(general.rows, convex.rows) << "trial " << trial << " eo=" << eo;
    }
  }
}

TEST(ScanConversion, OnlyConvexPolygonsAreTakenAsConvex) {
  struct Case {
    const char* name;
    std::vector<Poly> subpaths;
    bool convex;
  } cases[] = {
      {"box", {{{2, 2}, {12, 2}, {12, 9}, {2, 9}}}, true},
      {"box the other way round", {{{2, 2}, {2, 9}, {12, 9}, {12, 2}}}, true},
      {"triangle", {{{2, 2}, {12, 5}, {4, 11}}}, true},
      {"a corner on a straight side", {{{2, 2}, {7, 2}, {12, 2}, {12, 9}, {2, 9}}}, true},
      {"closed on its first point", {{{2, 2}, {12, 2}, {12, 9}, {2, 9}, {2, 2}}}, true},
      {"five-pointed star, winding twice", {{{20, 2}, {26, 38}, {2, 14}, {38, 14}, {14, 38}}}, false},
      {"bow tie", {{{2, 2}, {12, 9}, {12, 2}, {2, 9}}}, false},
      {"arrow head, one corner turned in", {{{2, 2}, {12, 6}, {2, 10}, {5, 6}}}, false},
      {"a line there and back", {{{2, 2}, {12, 6}}}, false},
      {"all on one line", {{{2, 2}, {7, 4}, {12, 6}}}, false},
      {"two boxes", {{{2, 2}, {5, 2}, {5, 5}, {2, 5}}, {{8, 8}, {11, 8}, {11, 11}, {8, 11}}}, false},
  };
  for (const Case& c : cases) {
    SplashVecPath p;
    for (const Poly& sub : c.subpaths) rastertest::polygon(&p, sub);
    SplashEdgeList list(&p, 1.0, true);
    EXPECT_EQ(c.convex, SplashEdgeScanner::isConvexPolygon(&list)) << c.name;
  }
  // A circle of flattened curves has too many edges to be asked about.
  SplashVecPath round;
  round.startSubpath(20, 10);
  round.addCurve(20, 15.5, 15.5, 20, 10, 20);
  round.addCurve(4.5, 20, 0, 15.5, 0, 10);
  round.addCurve(0, 4.5, 4.5, 0, 10, 0);
  round.addCurve(15.5, 0, 20, 4.5, 20, 10);
  round.closeSubpath();
  SplashEdgeList flattened(&round, 0.01, true);
  ASSERT_GT(flattened.count(), 16);
  EXPECT_FALSE(SplashEdgeScanner::isConvexPolygon(&flattened));
}

}  // namespace
