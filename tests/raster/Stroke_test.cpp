// Strokes: thin lines, thick polygons with caps and joins, dash patterns,
// and the runs of a stroke whose outline is filled once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "RasterTestUtil.h"
#include "raster/SplashEdgeList.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"

using rastertest::box;
using rastertest::GreyCanvas;
using rastertest::PixelSet;

namespace {

typedef std::vector<std::pair<double, double>> Poly;

PixelSet strokeOf(const Poly& pts, double width, int cap, int join, bool close = false,
                  const std::vector<double>& dash = {}, double phase = 0, double miterLimit = 10,
                  int w = 64, int h = 64) {
  GreyCanvas c(w, h);
  SplashVecPath p;
  p.startSubpath(pts[0].first, pts[0].second);
  for (size_t i = 1; i < pts.size(); ++i) p.addLine(pts[i].first, pts[i].second);
  if (close) p.closeSubpath();
  c.rasterizer.setLineWidth(width);
  c.rasterizer.setLineCap(cap);
  c.rasterizer.setLineJoin(join);
  c.rasterizer.setMiterLimit(miterLimit);
  if (!dash.empty()) c.rasterizer.setLineDash(dash.data(), static_cast<int>(dash.size()), phase);
  EXPECT_EQ(rasterOk, c.rasterizer.strokePath(&p));
  return c.painted();
}

std::map<int, std::pair<int, int>> rowExtents(const PixelSet& s) {
  std::map<int, std::pair<int, int>> rows;
  for (auto& px : s) {
    auto it = rows.find(px.second);
    if (it == rows.end()) {
      rows[px.second] = {px.first, px.first};
    } else {
      it->second.first = std::min(it->second.first, px.first);
      it->second.second = std::max(it->second.second, px.first);
    }
  }
  return rows;
}

TEST(StrokeThin, HorizontalLinePaintsTheFlooredRange) {
  EXPECT_EQ(box(10, 5, 20, 5), strokeOf({{10.2, 5.7}, {20.9, 5.7}}, 1, lineCapButt, lineJoinMiter));
  EXPECT_EQ(box(10, 5, 20, 5), strokeOf({{20.9, 5.7}, {10.2, 5.7}}, 0, lineCapButt, lineJoinMiter));
}

TEST(StrokeThin, WidthOneIsThinAndAboveOneIsAPolygon) {
  Poly line = {{10, 5.5}, {20, 5.5}};
  EXPECT_EQ(box(10, 5, 20, 5), strokeOf(line, 1.0, lineCapButt, lineJoinMiter));
  // 1.01 wide: a polygon from y = 4.995 to 6.005, touching rows 4 to 6.
  EXPECT_EQ(box(10, 4, 20, 6), strokeOf(line, 1.01, lineCapButt, lineJoinMiter));
}

TEST(StrokeThin, SteepAndFlatLinesPaintOneConnectedPixelRun) {
  // 45 degrees is steep: one pixel per row.
  PixelSet diag = strokeOf({{0.5, 0.5}, {10.5, 10.5}}, 0, lineCapButt, lineJoinMiter);
  PixelSet expected;
  for (int i = 0; i <= 10; ++i) expected.insert({i, i});
  EXPECT_EQ(expected, diag);

  // Flat lines in all four directions: every column of the run exactly once,
  // rows growing monotonically.
  struct { Poly line; int x0, x1; } flat[] = {
      {{{0.5, 0.5}, {20.5, 5.5}}, 0, 20},
      {{{20.5, 5.5}, {0.5, 0.5}}, 0, 20},
      {{{30.5, 0.5}, {3.2, 6.7}}, 3, 30},
      {{{3.2, 6.7}, {30.5, 0.5}}, 3, 30},
  };
  for (auto& f : flat) {
    PixelSet s = strokeOf(f.line, 0.5, lineCapButt, lineJoinMiter);
    std::map<int, int> rowOfColumn;
    for (auto& px : s) {
      EXPECT_EQ(0u, rowOfColumn.count(px.first)) << "column " << px.first << " twice";
      rowOfColumn[px.first] = px.second;
    }
    EXPECT_EQ(f.x1 - f.x0 + 1, static_cast<int>(rowOfColumn.size()));
    EXPECT_EQ(f.x0, rowOfColumn.begin()->first);
    EXPECT_EQ(f.x1, rowOfColumn.rbegin()->first);
    int prevRow = -1;
    bool down = rowOfColumn.begin()->second < rowOfColumn.rbegin()->second;
    for (auto& kv : rowOfColumn) {
      if (prevRow >= 0) {
        EXPECT_TRUE(down ? kv.second >= prevRow && kv.second <= prevRow + 1
                         : kv.second <= prevRow && kv.second >= prevRow - 1);
      }
      prevRow = kv.second;
    }
  }
  // The same pixels whichever end the line starts from.
  EXPECT_EQ(strokeOf(flat[0].line, 0, lineCapButt, lineJoinMiter),
            strokeOf(flat[1].line, 0, lineCapButt, lineJoinMiter));
}

TEST(StrokeThin, ClipResultCountsTheEdges) {
  GreyCanvas c(40, 40);
  c.rasterizer.intersectClipRect(0, 0, 19, 39);
  SplashVecPath p;
  p.startSubpath(2, 2);
  p.addLine(10, 2);
  EXPECT_EQ(rasterOk, c.rasterizer.strokePath(&p));
  EXPECT_EQ(clipAllInside, c.rasterizer.lastClipResult());
  p.addLine(30, 20);
  c.rasterizer.strokePath(&p);
  EXPECT_EQ(clipPartlyInside, c.rasterizer.lastClipResult());
  SplashVecPath out;
  out.startSubpath(25, 2);
  out.addLine(35, 2);
  c.rasterizer.strokePath(&out);
  EXPECT_EQ(clipAllOutside, c.rasterizer.lastClipResult());
  for (auto& px : c.painted()) EXPECT_LE(px.first, 19);
}

TEST(StrokeThick, CapsExtendTheLineEnds) {
  Poly line = {{10, 20}, {30, 20}};
  struct { int cap; int rowMid0, rowMid1, rowEdge0, rowEdge1; } cases[] = {
      {lineCapButt, 10, 30, 10, 30},
      {lineCapProjecting, 7, 33, 7, 33},
      // A round cap reaches 3 pixels out on the centre row only.
      {lineCapRound, 7, 33, 9, 31},
  };
  for (auto& c : cases) {
    auto rows = rowExtents(strokeOf(line, 6, c.cap, lineJoinMiter));
    EXPECT_EQ(17, rows.begin()->first) << c.cap;
    EXPECT_EQ(23, rows.rbegin()->first) << c.cap;
    EXPECT_EQ(c.rowMid0, rows[20].first) << c.cap;
    EXPECT_EQ(c.rowMid1, rows[20].second) << c.cap;
    EXPECT_GE(rows[17].first, c.rowMid0);
    EXPECT_EQ(c.rowEdge0, rows[17].first + (c.cap == lineCapRound ? 0 : 0)) << c.cap;
    EXPECT_EQ(c.rowEdge1, rows[17].second) << c.cap;
  }
}

TEST(StrokeThick, TwoEqualPointsWithRoundCapsMakeADisc) {
  PixelSet disc = strokeOf({{20, 20}, {20, 20}}, 10, lineCapRound, lineJoinMiter);
  // Every pixel whose square meets the disc of radius 5, and no other.
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) {
      double nx = std::max(static_cast<double>(x), std::min(20.0, x + 1.0));
      double ny = std::max(static_cast<double>(y), std::min(20.0, y + 1.0));
      double d = std::hypot(nx - 20, ny - 20);
      if (d < 4.9) {
        EXPECT_TRUE(disc.count({x, y})) << x << "," << y;
      }
      if (d > 5.1) {
        EXPECT_FALSE(disc.count({x, y})) << x << "," << y;
      }
    }
  GreyCanvas c(10, 10);
  SplashVecPath lone;
  lone.startSubpath(5, 5);
  c.rasterizer.setLineWidth(4);
  EXPECT_EQ(rasterEmptyPath, c.rasterizer.strokePath(&lone));
  SplashVecPath none;
  EXPECT_EQ(rasterEmptyPath, c.rasterizer.strokePath(&none));
  EXPECT_EQ(0, c.count());
}

TEST(StrokeThick, JoinsAtARightAngle) {
  Poly corner = {{10, 30}, {40, 30}, {40, 60}};
  PixelSet miter = strokeOf(corner, 8, lineCapButt, lineJoinMiter);
  PixelSet bevel = strokeOf(corner, 8, lineCapButt, lineJoinBevel);
  PixelSet round = strokeOf(corner, 8, lineCapButt, lineJoinRound);
  PixelSet none = strokeOf(corner, 8, lineCapButt, 7);
  // The outer corner square spans x 40..44, y 26..30.
  EXPECT_TRUE(miter.count({43, 26}));
  EXPECT_FALSE(bevel.count({43, 26}));
  EXPECT_TRUE(bevel.count({41, 28}));
  EXPECT_FALSE(round.count({44, 26}));
  EXPECT_TRUE(round.count({42, 27}));
  EXPECT_FALSE(none.count({42, 27}));
  for (auto& px : bevel) EXPECT_TRUE(miter.count(px));
  for (auto& px : round) EXPECT_TRUE(miter.count(px));
}

TEST(StrokeThick, MiterLimitTurnsSharpJoinsIntoBevels) {
  // Lines meeting at 11 degrees: the miter is about 10.4 half widths long.
  double a = 11.0 * M_PI / 180;
  Poly sharp = {{10, 30}, {50, 30}, {50 - 40 * std::cos(a), 30 + 40 * std::sin(a)}};
  PixelSet limited = strokeOf(sharp, 4, lineCapButt, lineJoinMiter, false, {}, 0, 10, 100, 64);
  PixelSet mitered = strokeOf(sharp, 4, lineCapButt, lineJoinMiter, false, {}, 0, 11, 100, 64);
  // The tip reaches about 20.9 pixels beyond the corner, to (70.8, 28).
  EXPECT_TRUE(mitered.count({65, 28}));
  EXPECT_TRUE(mitered.count({70, 28}));
  EXPECT_FALSE(mitered.count({72, 28}));
  EXPECT_FALSE(limited.count({65, 28}));
  EXPECT_FALSE(limited.count({55, 28}));
  EXPECT_LT(limited.size(), mitered.size());

  // Collinear edges and a full turn back draw no join.
  Poly back = {{10, 20}, {40, 20}, {10, 20}};
  EXPECT_EQ(strokeOf({{10, 20}, {40, 20}}, 6, lineCapButt, lineJoinMiter),
            strokeOf(back, 6, lineCapButt, lineJoinMiter));
  Poly straight = {{10, 20}, {25, 20}, {40, 20}};
  EXPECT_EQ(strokeOf({{10, 20}, {40, 20}}, 6, lineCapButt, lineJoinMiter),
            strokeOf(straight, 6, lineCapButt, lineJoinMiter));
}

TEST(StrokeThick, ClosedSubpathIsJoinedAtItsStart) {
  Poly square = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
  PixelSet closed = strokeOf(square, 6, lineCapButt, lineJoinMiter, true);
  PixelSet open = strokeOf(square, 6, lineCapButt, lineJoinMiter, false);
  EXPECT_TRUE(closed.count({7, 7}));
  EXPECT_FALSE(open.count({7, 7}));
  // The edges on 13.0 and 37.0 touch columns and rows 13 and 37.
  EXPECT_EQ(box(7, 7, 43, 43).size() - box(14, 14, 36, 36).size(), closed.size());
}

struct Piece {
  double x0, x1;
  int flags;
};

std::vector<Piece> dashPieces(double length, const std::vector<double>& dash, double phase) {
  GreyCanvas c(100, 10);
  c.rasterizer.setLineDash(dash.data(), static_cast<int>(dash.size()), phase);
  SplashVecPath p;
  p.startSubpath(0, 5);
  p.addLine(length, 5);
  SplashEdgeList edges(&p, 1.0, false);
  SplashEdgeList* out = c.rasterizer.applyDash(&edges);
  std::vector<Piece> pieces;
  for (int i = 0; i < out->count(); ++i)
    pieces.push_back({out->at(i).x0, out->at(i).x1,
                      out->at(i).flags & (edgeFirst | edgeLast | edgeOpenStart | edgeOpenEnd)});
  delete out;
  return pieces;
}

TEST(Dash, PhaseStartsThePatternPartWay) {
  const int capped = edgeFirst | edgeLast | edgeOpenStart | edgeOpenEnd;
  struct { double phase; std::vector<double> starts; } cases[] = {
      {4, {1, 6, 11, 16}},  // off with 1 unit left
      {5, {0, 5, 10, 15}},  // a whole period: on with the full 3
      {-1, {1, 6, 11, 16}},
      {0, {0, 5, 10, 15}},
      {3, {2, 7, 12, 17}},  // the first dash ends exactly at the phase
      {1e17, {0, 5, 10, 15}},
  };
  for (auto& c : cases) {
    std::vector<Piece> pieces = dashPieces(20, {3, 2}, c.phase);
    ASSERT_EQ(c.starts.size(), pieces.size()) << c.phase;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_DOUBLE_EQ(c.starts[i], pieces[i].x0) << c.phase;
      EXPECT_DOUBLE_EQ(std::min(20.0, c.starts[i] + 3), pieces[i].x1) << c.phase;
      EXPECT_EQ(capped, pieces[i].flags);
    }
  }
  // An odd count repeats over two sums: on 3, off 3.
  std::vector<Piece> odd = dashPieces(20, {3}, 0);
  ASSERT_EQ(4u, odd.size());
  EXPECT_DOUBLE_EQ(6, odd[1].x0);
  EXPECT_DOUBLE_EQ(18, odd[3].x0);
  EXPECT_DOUBLE_EQ(20, odd[3].x1);
}

TEST(Dash, PatternsWithoutAPositiveLengthDrawSolid) {
  Poly line = {{5, 20}, {55, 20}};
  PixelSet solid = strokeOf(line, 4, lineCapButt, lineJoinMiter);
  std::vector<std::vector<double>> bad = {{0, 0}, {0}, {-3, 1}, {4, -1, 2}, {NAN, 2}, {INFINITY, 1}};
  for (auto& d : bad) EXPECT_EQ(solid, strokeOf(line, 4, lineCapButt, lineJoinMiter, false, d));
  // Zero-length dashes with round caps are dots.
  PixelSet dots = strokeOf(line, 4, lineCapRound, lineJoinMiter, false, {0, 10});
  for (int x : {5, 15, 25, 35, 45}) EXPECT_TRUE(dots.count({x, 20})) << x;
  for (int x : {10, 20, 30, 40}) EXPECT_FALSE(dots.count({x, 20})) << x;
}

TEST(Dash, ClosedRectangleIsJoinedAcrossTheClosingCorner) {
  Poly square = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
  // Perimeter 120: on 0..90 (to (10, 40)), off 90..100, on 100..120 back
  // to the start, where it runs on into the first dash.
  PixelSet dashed = strokeOf(square, 6, lineCapButt, lineJoinMiter, true, {90, 10});
  PixelSet solid = strokeOf(square, 6, lineCapButt, lineJoinMiter, true);
  EXPECT_TRUE(dashed.count({7, 7}));  // the mitered corner
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (y <= 30) {
        EXPECT_EQ(solid.count({x, y}), dashed.count({x, y})) << x << "," << y;
      }
  EXPECT_FALSE(dashed.count({9, 38}));  // the gap on the left side, y 30..40

  // The pieces: the closing dash first, capped at its start only, then the
  // first dash, capped at its end only.
  GreyCanvas c(64, 64);
  double d[2] = {90, 10};
  c.rasterizer.setLineDash(d, 2, 0);
  SplashVecPath p;
  rastertest::polygon(&p, square);
  SplashEdgeList edges(&p, 1.0, false);
  SplashEdgeList* out = c.rasterizer.applyDash(&edges);
  ASSERT_EQ(4, out->count());
  EXPECT_EQ(edgeFirst | edgeOpenStart, out->at(0).flags & 15);
  EXPECT_DOUBLE_EQ(30, out->at(0).y0);
  EXPECT_DOUBLE_EQ(10, out->at(0).y1);
  EXPECT_EQ(0, out->at(1).flags & 15);
  EXPECT_EQ(edgeLast | edgeOpenEnd, out->at(3).flags & 15);
  delete out;

  // A dash longer than the perimeter closes on itself.
  PixelSet once = strokeOf(square, 6, lineCapButt, lineJoinMiter, true, {500, 10});
  EXPECT_EQ(solid, once);
  // Starting "off", the first dash begins mid-edge and keeps its cap.
  PixelSet offFirst = strokeOf(square, 6, lineCapButt, lineJoinMiter, true, {90, 10}, 95);
  EXPECT_FALSE(offFirst.count({7, 7}));
}

TEST(Dash, PiecesFarOutOfViewAreSteppedOverExactly) {
  // A line two hundred million pixels long through a small raster: only the
  // pieces in view are cut, in the phase the whole walk would give them.
  struct { std::vector<double> dash; int period; std::vector<int> on; } cases[] = {
      {{3, 2}, 5, {0, 1, 2, 3}},
      {{3}, 6, {2, 3, 4, 5}},  // 1e8 = 2 (mod 6): on from 2 to 5
  };
  for (auto& c : cases) {
    PixelSet s = strokeOf({{-1e8 + 0.5, 10.5}, {1e8, 10.5}}, 1, lineCapButt, lineJoinMiter, false, c.dash);
    for (int x = 0; x < 64; ++x) {
      bool expected = std::find(c.on.begin(), c.on.end(), x % c.period) != c.on.end();
      EXPECT_EQ(expected, s.count({x, 10}) == 1) << x;
    }
  }
  // Thick: the same pattern, each dash a polygon.
  PixelSet thick = strokeOf({{-1e8 + 0.5, 10}, {1e8, 10}}, 4, lineCapButt, lineJoinMiter, false, {3, 2});
  for (int x = 0; x < 64; ++x) EXPECT_EQ(x % 5 <= 3, thick.count({x, 10}) == 1) << x;
}

// Pixels of a w x h canvas after drawing: either directly, or shifted by
// (dx, dy) on a canvas larger by twice the shift and cut back to the window.
typedef void (*Drawing)(SplashRasterizer*, double dx, double dy);

PixelSet windowOf(Drawing draw, int w, int h, int shift) {
  GreyCanvas big(w + 2 * shift, h + 2 * shift);
  draw(&big.rasterizer, shift, shift);
  PixelSet s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (big.at(x + shift, y + shift)) s.insert({x, y});
  return s;
}

struct WideStroke {
  int cap, join;
  double width;
  bool dashed;
};

class WideStrokeNearTheView : public ::testing::TestWithParam<WideStroke> {};

TEST_P(WideStrokeNearTheView, PaintsWhatALargerRasterShowsThere) {
  // Pieces whose caps and joins stay beside a small raster are skipped; a
  // raster around it, reached by all of them, shows the same pixels where
  // the two overlap. Coordinates on a 1/8 grid shift exactly.
  static WideStroke style;
  style = GetParam();
  Drawing zigzag = [](SplashRasterizer* r, double dx, double dy) {
    SplashVecPath p;
    p.startSubpath(-400 + dx, 30 + dy);
    const double pts[][2] = {{-60, -50}, {10.5, 47.25}, {30, -20}, {52.125, 90}, {300, 41}, {47.5, 20}, {-250, 15}};
    for (auto& q : pts) p.addLine(q[0] + dx, q[1] + dy);
    p.addCurve(-30 + dx, -200 + dy, 400 + dx, 260 + dy, 60 + dx, -9.5 + dy);
    r->setLineCap(style.cap);
    r->setLineJoin(style.join);
    r->setMiterLimit(12);
    r->setLineWidth(style.width);
    double dash[2] = {7, 5};
    if (style.dashed) r->setLineDash(dash, 2, 3);
    r->strokePath(&p);
  };
  // A sharp corner left of the raster whose join alone reaches into it.
  Drawing corner = [](SplashRasterizer* r, double dx, double dy) {
    SplashVecPath p;
    p.startSubpath(-100 + dx, 10 + dy);
    p.addLine(-8 + dx, 20 + dy);
    p.addLine(-100 + dx, 30 + dy);
    r->setLineJoin(style.join);
    r->setMiterLimit(12);
    r->setLineWidth(style.width);
    r->strokePath(&p);
  };
  for (Drawing d : {zigzag, corner}) {
    GreyCanvas c(48, 40);
    d(&c.rasterizer, 0, 0);
    EXPECT_EQ(windowOf(d, 48, 40, 500), c.painted());
  }
}

INSTANTIATE_TEST_SUITE_P(
    CapsJoinsAndWidths, WideStrokeNearTheView,
    ::testing::Values(WideStroke{lineCapButt, lineJoinMiter, 3, false},
                      WideStroke{lineCapButt, lineJoinMiter, 6, false},
                      WideStroke{lineCapButt, lineJoinMiter, 17.5, true},
                      WideStroke{lineCapRound, lineJoinRound, 6, false},
                      WideStroke{lineCapRound, lineJoinRound, 61, true},
                      WideStroke{lineCapProjecting, lineJoinBevel, 6, true},
                      WideStroke{lineCapProjecting, lineJoinBevel, 17.5, false}));

TEST(StrokeThick, PiecesCoveringTheRasterRepaintOnlyWhenBlended) {
  // Every piece of a stroke far wider than the raster covers all of it. An
  // opaque stroke is done once one piece has painted everything; at half
  // alpha each further piece darkens the pixels again.
  auto paint = [](double alpha, int pieces) {
    GreyCanvas c(16, 12);
    SplashVecPath p;
    p.startSubpath(-50, 6);
    for (int i = 1; i <= pieces; ++i) p.addLine(i % 2 ? 60 : -50, 6 + i);
    c.rasterizer.setLineWidth(500);
    c.rasterizer.setLineJoin(lineJoinBevel);
    c.rasterizer.setLineCap(lineCapProjecting);
    c.rasterizer.setStrokeAlpha(alpha);
    c.rasterizer.strokePath(&p);
    return c.at(7, 5);
  };
  EXPECT_EQ(255, paint(1.0, 1));
  EXPECT_EQ(255, paint(1.0, 4));
  EXPECT_GT(paint(0.5, 4), paint(0.5, 1));
}

TEST(StrokeThick, HostileHugeWidthAndTinyDashesStayCheap) {
  // A subpath from a NaN point through an infinite one, closed by a curve:
  // filled, stroked a trillion pixels wide with round joins, then dashed in
  // pieces of 1/64 pixel. The wide stroke's joins cover the raster.
  GreyCanvas c(48, 40);
  SplashRasterizer& r = c.rasterizer;
  SplashVecPath p;
  p.startSubpath(NAN, 3);
  p.addLine(1e300, -INFINITY);
  p.addCurve(10, -500, 60, 500, 20, 30);
  p.closeSubpath();
  r.setFlatness(2);
  r.setLineJoin(lineJoinRound);
  EXPECT_EQ(rasterOk, r.fillPath(&p, true));
  r.setLineWidth(1e12);
  EXPECT_EQ(rasterOk, r.strokePath(&p));
  EXPECT_EQ(box(0, 0, 47, 39), c.painted());
  double dash[2] = {1.0 / 64, 1.0 / 64};
  r.setLineDash(dash, 2, 0);
  r.setLineWidth(1);
  EXPECT_EQ(rasterOk, r.strokePath(&p));
  r.setLineWidth(3);
  EXPECT_EQ(rasterOk, r.strokePath(&p));
}

// The runs strokeSpans reports, in the order it reports them.
struct ReportedRuns {
  std::vector<std::tuple<int, int, int>> runs;  // y, x0, x1
  static void take(void* context, int y, int x0, int x1) {
    static_cast<ReportedRuns*>(context)->runs.emplace_back(y, x0, x1);
  }
  PixelSet pixels() const {
    PixelSet s;
    for (const auto& r : runs)
      for (int x = std::get<1>(r); x <= std::get<2>(r); ++x) s.insert({x, std::get<0>(r)});
    return s;
  }
  // Whether two runs of one row share a pixel.
  bool overlap() const {
    std::vector<std::tuple<int, int, int>> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
      if (std::get<0>(sorted[i]) == std::get<0>(sorted[i - 1]) && std::get<1>(sorted[i]) <= std::get<2>(sorted[i - 1]))
        return true;
    return false;
  }
};

ReportedRuns spansOf(const SplashVecPath& p, double width, int cap, int join, const std::vector<double>& dash = {},
                     int w = 64, int h = 64) {
  GreyCanvas c(w, h);
  c.rasterizer.setLineWidth(width);
  c.rasterizer.setLineCap(cap);
  c.rasterizer.setLineJoin(join);
  if (!dash.empty()) c.rasterizer.setLineDash(dash.data(), static_cast<int>(dash.size()), 0);
  ReportedRuns got;
  EXPECT_EQ(rasterOk, c.rasterizer.strokeSpans(&p, &ReportedRuns::take, &got));
  // Nothing is painted: the runs are only reported.
  EXPECT_EQ(0, c.count());
  return got;
}

// Along straight segments the outline filled once covers what the pieces
// painted one by one cover: caps, miter, bevel and round joins, a closed
// corner and dashes alike; and a wide stroke reports each pixel once.
TEST(StrokeSpans, StraightPathsCoverWhatStrokePathPaints) {
  struct Case {
    const char* name;
    Poly pts;
    double width;
    int cap, join;
    bool close;
    std::vector<double> dash;
  } cases[] = {
      {"butt, miter zigzag", {{6, 40}, {20, 10}, {34, 50}, {58, 12}}, 7, lineCapButt, lineJoinMiter, false, {}},
      {"square caps, bevel", {{6, 40}, {20, 10}, {34, 50}, {58, 12}}, 6, lineCapProjecting, lineJoinBevel, false, {}},
      {"round caps and joins", {{8, 8}, {50, 20}, {12, 50}}, 9, lineCapRound, lineJoinRound, false, {}},
      {"closed triangle", {{10, 10}, {54, 16}, {24, 54}}, 5, lineCapButt, lineJoinMiter, true, {}},
      {"crossing itself", {{6, 6}, {58, 58}, {58, 6}, {6, 58}}, 8, lineCapButt, lineJoinMiter, false, {}},
      {"dashed", {{6, 30}, {58, 34}, {30, 58}}, 4, lineCapRound, lineJoinMiter, false, {7, 4}},
      {"thin", {{3, 5}, {60, 21}, {9, 60}}, 1, lineCapButt, lineJoinMiter, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplashVecPath p;
    p.startSubpath(c.pts[0].first, c.pts[0].second);
    for (size_t i = 1; i < c.pts.size(); ++i) p.addLine(c.pts[i].first, c.pts[i].second);
    if (c.close) p.closeSubpath();
    ReportedRuns runs = spansOf(p, c.width, c.cap, c.join, c.dash);
    EXPECT_EQ(strokeOf(c.pts, c.width, c.cap, c.join, c.close, c.dash), runs.pixels());
    if (c.width > 1) {
      EXPECT_FALSE(runs.overlap());
    }
  }
}

// The distance of each pixel centre of a w x h raster from the polyline
// through the points, row by row.
std::vector<double> distancesFrom(const std::vector<std::pair<double, double>>& line, int w, int h) {
  std::vector<double> d(static_cast<size_t>(w) * h, 1e300);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double px = x + 0.5, py = y + 0.5, best = 1e300;
      for (size_t i = 1; i < line.size(); ++i) {
        double ax = line[i - 1].first, ay = line[i - 1].second;
        double dx = line[i].first - ax, dy = line[i].second - ay;
        double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? std::max(0.0, std::min(1.0, ((px - ax) * dx + (py - ay) * dy) / len2)) : 0;
        best = std::min(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
      }
      d[static_cast<size_t>(y) * w + x] = best;
    }
  return d;
}

// Expects every pixel reported to lie within half the width of the
// polyline, and every pixel that far in to be reported, to the tolerance.
void expectWithinHalfWidth(const PixelSet& got, const std::vector<std::pair<double, double>>& line, double width,
                           double tolerance, int w, int h) {
  std::vector<double> distance = distancesFrom(line, w, h);
  int beyond = 0, missing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double d = distance[static_cast<size_t>(y) * w + x];
      bool reported = got.count({x, y}) > 0;
      if (reported && d > width / 2 + tolerance) ++beyond;
      if (!reported && d < width / 2 - tolerance) ++missing;
    }
  EXPECT_EQ(0, beyond) << "pixels beyond the stroke";
  EXPECT_EQ(0, missing) << "pixels of the stroke not reported";
}

// A wide stroke of a curve with round caps is every point within half the
// width of the curve: tight loops and a cusp, where the straight pieces the
// curve is flattened into turn sharply, show no spike beyond that (a miter
// between two such pieces reaches up to ten half widths out).
TEST(StrokeSpans, CurvesStayWithinHalfTheWidthOfTheirPath) {
  struct Case {
    const char* name;
    double c[8];  // start, two control points, end
    double width;
  } cases[] = {
      {"tight loop", {20, 90, 150, 10, -30, 10, 100, 90}, 14},
      {"cusp", {20, 100, 110, 10, 10, 10, 100, 100}, 12},
      {"hairpin", {20, 100, 150, 0, -40, 0, 90, 100}, 18},
      {"gentle arc", {10, 90, 40, 20, 80, 20, 110, 90}, 10},
  };
  const int w = 128, h = 128;
  const double tolerance = 2.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplashVecPath p;
    p.startSubpath(c.c[0], c.c[1]);
    p.addCurve(c.c[2], c.c[3], c.c[4], c.c[5], c.c[6], c.c[7]);
    ReportedRuns runs = spansOf(p, c.width, lineCapRound, lineJoinMiter, {}, w, h);
    EXPECT_FALSE(runs.overlap());
    std::vector<std::pair<double, double>> line;
    for (int i = 0; i <= 800; ++i) {
      double t = i / 800.0, u = 1 - t;
      double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
      line.push_back({a * c.c[0] + b * c.c[2] + d * c.c[4] + e * c.c[6], a * c.c[1] + b * c.c[3] + d * c.c[5] + e * c.c[7]});
    }
    expectWithinHalfWidth(runs.pixels(), line, c.width, tolerance, w, h);
  }
}

// Where the pieces a curve is flattened into bend, the outer side of a wide
// stroke follows an arc within the flatness: with round caps the stroke is
// every point within half the width of the pieces, to the flatness and a
// pixel. Bends from a few degrees (the chord alone is near enough) to about
// ninety (arcs of a few points) at widths where one chord turns 13 to 50
// degrees.
TEST(StrokeSpans, BendsOfFlattenedCurvesFollowTheirArcs) {
  struct Case {
    const char* name;
    double c[8];  // start, two control points, end
    double width;
  } cases[] = {
      {"sharp corner, very wide", {20, 100, 70, 100, 70, 100, 70, 40}, 70},
      {"sharp corner, wide", {20, 100, 70, 100, 70, 100, 70, 40}, 24},
      {"cusp", {20, 100, 110, 10, 10, 10, 100, 100}, 40},
      {"tight loop", {20, 90, 150, 10, -30, 10, 100, 90}, 30},
      {"gentle arc", {10, 90, 40, 20, 80, 20, 110, 90}, 60},
      {"s bend", {10, 30, 120, 30, 0, 100, 110, 100}, 50},
  };
  const int w = 128, h = 128;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplashVecPath p;
    p.startSubpath(c.c[0], c.c[1]);
    p.addCurve(c.c[2], c.c[3], c.c[4], c.c[5], c.c[6], c.c[7]);
    ReportedRuns runs = spansOf(p, c.width, lineCapRound, lineJoinMiter, {}, w, h);
    // The pieces, as the stroke flattens the curve (flatness 1).
    SplashEdgeList pieces(&p, 1.0, false);
    ASSERT_GT(pieces.count(), 2);
    std::vector<std::pair<double, double>> line{{pieces.at(0).x0, pieces.at(0).y0}};
    for (int i = 0; i < pieces.count(); ++i) line.push_back({pieces.at(i).x1, pieces.at(i).y1});
    expectWithinHalfWidth(runs.pixels(), line, c.width, 1.5, w, h);
  }
}

TEST(StrokeSpans, RoundAndSquareCapsOfALoneCurve) {
  // A short curve 16 pixels wide: round caps reach 8 pixels past its ends
  // along the centre line, square caps 8 pixels at the corners too, butt
  // caps not at all.
  SplashVecPath p;
  p.startSubpath(20, 40);
  p.addCurve(30, 40, 40, 40, 50, 40);
  auto extent = [&](int cap) {
    PixelSet s = spansOf(p, 16, cap, lineJoinMiter).pixels();
    auto rows = rowExtents(s);
    return std::make_tuple(rows[40].first, rows[40].second, rows[33].first, rows[33].second);
  };
  EXPECT_EQ(std::make_tuple(20, 50, 20, 50), extent(lineCapButt));
  EXPECT_EQ(std::make_tuple(12, 58, 12, 58), extent(lineCapProjecting));
  auto round = extent(lineCapRound);
  EXPECT_EQ(12, std::get<0>(round));
  EXPECT_EQ(58, std::get<1>(round));
  // Seven rows off the centre the disc is about 4 pixels wide of centre.
  EXPECT_GT(std::get<2>(round), 13);
  EXPECT_LT(std::get<3>(round), 57);
  // A lone point is a dot with round or square caps, nothing with butt
  // (pixels an edge touches count, so the square reaches pixel 34).
  SplashVecPath dot;
  dot.startSubpath(30, 30);
  dot.addLine(30, 30);
  EXPECT_TRUE(spansOf(dot, 8, lineCapButt, lineJoinMiter).runs.empty());
  EXPECT_EQ(box(26, 26, 34, 34), spansOf(dot, 8, lineCapProjecting, lineJoinMiter).pixels());
  auto disc = rowExtents(spansOf(dot, 8, lineCapRound, lineJoinMiter).pixels());
  EXPECT_EQ(std::make_pair(26, 34), disc[30]);
  EXPECT_EQ(std::make_pair(27, 32), disc[26]);
}

TEST(StrokeSpans, HostileStrokesReportWithinTheRasterAndStayCheap) {
  // A far, huge and NaN-laden path stroked a trillion pixels wide, and a
  // long curve dashed in tiny pieces: runs only on the raster.
  SplashVecPath p;
  p.startSubpath(NAN, 3);
  p.addLine(1e300, -INFINITY);
  p.addCurve(10, -500, 60, 500, 20, 30);
  p.closeSubpath();
  for (double width : {1e12, 3.0}) {
    ReportedRuns runs = spansOf(p, width, lineCapRound, lineJoinRound, width < 10 ? std::vector<double>{1.0 / 64, 1.0 / 64} : std::vector<double>{}, 48, 40);
    for (const auto& r : runs.runs) {
      EXPECT_TRUE(std::get<0>(r) >= 0 && std::get<0>(r) < 40);
      EXPECT_TRUE(std::get<1>(r) >= 0 && std::get<2>(r) < 48 && std::get<1>(r) <= std::get<2>(r));
    }
  }
}

}  // namespace
