// The current path: pending moves, subpath growth, closing, cloning.
#include <gtest/gtest.h>

#include <cmath>

#include "interpreter/GfxPath.h"

namespace {

// beginSubpath only records a pending start: a current point exists but no segment does until a
// line arrives, and a second move replaces the first, so the part starts at (1, 1).
TEST(GfxPath, MovesOpenSubpathsLazily) {
  GfxPathSet p;
  p.beginSubpath(5, 5);
  EXPECT_TRUE(p.hasCurrentPoint());
  EXPECT_FALSE(p.hasSegments());
  p.beginSubpath(1, 1);  // replaces the pending point
  p.appendLine(2, 2);
  ASSERT_EQ(p.partCount(), 1);
  GfxPathPart* part = p.part(0);
  ASSERT_EQ(part->pointCount(), 2);
  EXPECT_EQ(part->x(0), 1);
  EXPECT_EQ(part->y(1), 2);
  EXPECT_FALSE(part->isCurvePoint(0));
  EXPECT_FALSE(part->isCurvePoint(1));
  EXPECT_FALSE(part->isClosed());
}

TEST(GfxPath, Closing) {
  // Each case starts at (0, 0), draws the given lines and closes; expectedPoints counts the start,
  // the lines and any closing point.
  struct Case {
    int lines;
    double pts[3][2];
    int expectedPoints;
  } cases[] = {
      {0, {}, 1},                                   // move, close: one point, no segment
      {3, {{10, 0}, {10, 10}, {5, 5}}, 5},          // a segment back to the start is added
      {1, {{0, 0}}, 2},                             // last point equals the start: nothing added
  };
  for (auto& c : cases) {
    GfxPathSet p;
    p.beginSubpath(0, 0);
    for (int i = 0; i < c.lines; ++i) p.appendLine(c.pts[i][0], c.pts[i][1]);
    p.closeLast();
    ASSERT_EQ(p.partCount(), 1);
    EXPECT_TRUE(p.part(0)->isClosed());
    EXPECT_EQ(p.part(0)->pointCount(), c.expectedPoints);
    // After a close the last point is the subpath's start again, whether or not a closing point
    // was added.
    EXPECT_EQ(p.lastX(), 0);
    EXPECT_EQ(p.lastY(), 0);
  }
  // A step after a close without a move continues the same closed part.
  GfxPathSet p;
  p.beginSubpath(0, 0);
  p.appendLine(1, 0);
  p.closeLast();
  // The four points are (0, 0), (1, 0), the closing (0, 0), then (3, 3).
  p.appendLine(3, 3);
  EXPECT_EQ(p.partCount(), 1);
  EXPECT_EQ(p.part(0)->pointCount(), 4);
  EXPECT_TRUE(p.part(0)->isClosed());
}

TEST(GfxPath, GrowthAndCurves) {
  GfxPathSet p;
  p.beginSubpath(0, 0);
  // The start and 15 lines make 16 points, which fills the first capacity; the 17th point doubles
  // it to 32.
  for (int i = 1; i < 16; ++i) p.appendLine(i, 0);
  EXPECT_EQ(p.part(0)->capacity(), 16);
  p.appendLine(16, 0);
  EXPECT_EQ(p.part(0)->capacity(), 32);

  GfxPathSet q;
  q.beginSubpath(0, 0);
  for (int i = 1; i < 14; ++i) q.appendLine(i, 0);
  // 14 points plus the curve's three: the two control points are marked as curve points and the
  // end point is not, at indices 14, 15 and 16.
  q.appendCurve(1, 1, 2, 2, 3, 3);
  GfxPathPart* part = q.part(0);
  EXPECT_EQ(part->capacity(), 32);
  ASSERT_EQ(part->pointCount(), 17);
  EXPECT_TRUE(part->isCurvePoint(14));
  EXPECT_TRUE(part->isCurvePoint(15));
  EXPECT_FALSE(part->isCurvePoint(16));
  EXPECT_EQ(part->lastX(), 3);

  // Long paths keep growing (geometrically past 256 points).
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(q.appendLine(i, i));
  EXPECT_EQ(q.part(0)->pointCount(), 100017);
}

TEST(GfxPath, CloneTranslateAppend) {
  GfxPathSet a;
  for (int i = 0; i < 15; ++i) {
    a.beginSubpath(i, 0);
    a.appendLine(i, 1);
  }
  GfxPathSet b;
  for (int i = 0; i < 3; ++i) {
    b.beginSubpath(0, i);
    b.appendLine(1, i);
  }
  b.beginSubpath(7, 7);
  // Appending b's three parts gives 18, and the storage is sized to exactly that count; b's
  // pending move to (7, 7) does not carry over, so a has no pending start.
  a.appendPath(&b);
  EXPECT_EQ(a.capacity(), 18);
  EXPECT_EQ(a.partCount(), 18);
  EXPECT_FALSE(a.isStartPending());

  GfxPathSet* c = a.clone();
  c->beginSubpath(9, 9);
  // translate shifts the stored points, (0, 0) to (10, 20) and the y of (0, 1) to 21, but not the
  // pending start set just before it.
  c->translate(10, 20);
  EXPECT_EQ(c->part(0)->x(0), 10);
  EXPECT_EQ(c->part(0)->y(1), 21);
  EXPECT_EQ(c->pendingX(), 9) << "a pending move is not translated";
  EXPECT_EQ(a.part(0)->x(0), 0) << "the clone shares nothing";
  delete c;
}

// A cleared path keeps a small subpath's storage for the next: what is
// drawn after it reads as on a fresh path, whatever the cleared one held
// (a closed curve, a long subpath, many subpaths).
TEST(GfxPath, ClearedPathReadsAsFresh) {
  // drawBefore fills the path with closed subpaths that each hold a curve and then the given
  // number of lines, so the cases cover short and long subpaths and from one to a hundred of them.
  auto drawBefore = [](GfxPathSet& p, int subpaths, int points) {
    for (int s = 0; s < subpaths; ++s) {
      p.beginSubpath(s, -s);
      p.appendCurve(1, 2, 3, 4, 5, 6);
      for (int i = 0; i < points; ++i) p.appendLine(i, s);
      p.closeLast();
    }
  };
  auto drawAfter = [](GfxPathSet& p) {
    p.beginSubpath(10, 20);
    p.appendLine(30, 40);
    p.appendLine(50, 60);
    p.beginSubpath(7, 8);
    p.appendCurve(9, 10, 11, 12, 13, 14);
    p.closeLast();
  };
  GfxPathSet fresh;
  drawAfter(fresh);
  for (int subpaths : {1, 3, 100}) {
    for (int points : {2, 300}) {
      GfxPathSet p;
      drawBefore(p, subpaths, points);
      // After clear there is no current point and no part, whatever was drawn before.
      p.clear();
      EXPECT_FALSE(p.hasCurrentPoint());
      EXPECT_EQ(p.partCount(), 0);
      drawAfter(p);
      ASSERT_EQ(p.partCount(), fresh.partCount());
      for (int s = 0; s < p.partCount(); ++s) {
        const GfxPathPart* got = p.part(s);
        const GfxPathPart* want = fresh.part(s);
        ASSERT_EQ(got->pointCount(), want->pointCount()) << subpaths << " " << points;
        EXPECT_EQ(got->isClosed(), want->isClosed());
        for (int i = 0; i < got->pointCount(); ++i) {
          EXPECT_EQ(got->x(i), want->x(i));
          EXPECT_EQ(got->y(i), want->y(i));
          EXPECT_EQ(got->isCurvePoint(i), want->isCurvePoint(i));
        }
      }
      // The part storage kept after clear stays at or under 64, however large the cleared path
      // grew.
      EXPECT_LE(p.capacity(), 64);
    }
  }
}

TEST(GfxPath, MatrixInversion) {
  double m[6] = {2, 0, 0, 4, 10, 20}, inv[6];
  ASSERT_TRUE(invertAffineMatrix(m, inv));
  double x, y;
  // (3, 5) maps to (2*3 + 10, 4*5 + 20) = (16, 40), and the inverse brings it back.
  mapPointByMatrix(m, 3, 5, &x, &y);
  mapPointByMatrix(inv, x, y, &x, &y);
  EXPECT_DOUBLE_EQ(x, 3);
  EXPECT_DOUBLE_EQ(y, 5);
  double singular[6] = {1, 2, 2, 4, 0, 0};
  // The singular matrix has determinant 1*4 - 2*2 = 0, and a NaN entry also makes inversion fail.
  EXPECT_FALSE(invertAffineMatrix(singular, inv));
  double nan[6] = {NAN, 0, 0, 1, 0, 0};
  EXPECT_FALSE(invertAffineMatrix(nan, inv));
}

}  // namespace
