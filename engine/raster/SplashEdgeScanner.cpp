#include "raster/SplashEdgeScanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/Memory.h"
#include "raster/RasterTypes.h"
#include "raster/SplashEdgeList.h"

namespace {

inline double upperY(const EdgeSegment& e) { return (e.flags & edgeFlipped) ? e.y1 : e.y0; }
inline double lowerY(const EdgeSegment& e) { return (e.flags & edgeFlipped) ? e.y0 : e.y1; }

// floor(v) for a v that lies between an edge's ends: finite and within the
// device range, so the cast cannot overflow (a call to floor a crossing
// was a tenth of a fill's time).
inline int floorWithinEdge(double v) {
  int i = static_cast<int>(v);
  return i - (v < i ? 1 : 0);
}

}  // namespace

SplashEdgeScanner::SplashEdgeScanner(const SplashEdgeList* edges, bool evenOdd, bool convex)
    : list(edges), evenOddRule(evenOdd), convexMode(convex && edges->count() <= kInlineCrossings),
      active(inlineActive), slotCount(0), freeSlots(inlineFree), freeCount(0), activeY(0), nextEdge(0),
      crossings(inlineCrossings), capacity(kInlineCrossings), crossCount(0), crossIndex(0), windingSum(0) {
  int n = edges->count();
  if (n == 0) {
    boxXMin = boxYMin = 1;
    boxXMax = boxYMax = 0;
  } else if (convexMode) {
    // Every edge is taken in at once: each row asks all of them.
    const EdgeSegment* e = edges->edges();
    double xLo = e[0].x0, xHi = e[0].x0, yLo = e[0].y0, yHi = e[0].y0;
    for (int i = 0; i < n; ++i) {
      takeIn(e[i], &active[i]);
      xLo = std::min(xLo, std::min(e[i].x0, e[i].x1));
      xHi = std::max(xHi, std::max(e[i].x0, e[i].x1));
      yLo = std::min(yLo, active[i].yTop);
      yHi = std::max(yHi, active[i].yBottom);
    }
    slotCount = n;
    boxXMin = floorToPixel(xLo, 0);
    boxXMax = floorToPixel(xHi, 0);
    boxYMin = floorToPixel(yLo, 0);
    boxYMax = floorToPixel(yHi, 0);
  } else if (edges->sortedBox(&boxXMin, &boxYMin, &boxXMax, &boxYMax)) {
    // Found while the edges were sorted.
  } else {
    const EdgeSegment* e = edges->edges();
    double xLo = std::min(e[0].x0, e[0].x1), xHi = std::max(e[0].x0, e[0].x1);
    double yHi = lowerY(e[0]);
    for (int i = 1; i < n; ++i) {
      xLo = std::min(xLo, std::min(e[i].x0, e[i].x1));
      xHi = std::max(xHi, std::max(e[i].x0, e[i].x1));
      yHi = std::max(yHi, lowerY(e[i]));
    }
    // Edge coordinates are finite and clamped, so the floors fit.
    boxXMin = floorToPixel(xLo, 0);
    boxXMax = floorToPixel(xHi, 0);
    boxYMin = floorToPixel(upperY(e[0]), 0);
    boxYMax = floorToPixel(yHi, 0);
  }
  crossY = boxYMin - 1;
  activeY = crossY;
}

SplashEdgeScanner::~SplashEdgeScanner() {
  if (active != inlineActive) {
    freeBlock(active);
    freeBlock(freeSlots);
    freeBlock(crossings);
  }
}

void SplashEdgeScanner::grow() {
  int more = capacity * 2;
  if (active == inlineActive) {
    active = static_cast<ActiveEdge*>(allocArray(more, sizeof(ActiveEdge)));
    std::memcpy(active, inlineActive, sizeof inlineActive);
    freeSlots = static_cast<int*>(allocArray(more, sizeof(int)));
    std::memcpy(freeSlots, inlineFree, sizeof inlineFree);
    crossings = static_cast<EdgeCrossing*>(allocArray(more, sizeof(EdgeCrossing)));
    std::memcpy(crossings, inlineCrossings, sizeof inlineCrossings);
  } else {
    active = static_cast<ActiveEdge*>(reallocArray(active, more, sizeof(ActiveEdge)));
    freeSlots = static_cast<int*>(reallocArray(freeSlots, more, sizeof(int)));
    crossings = static_cast<EdgeCrossing*>(reallocArray(crossings, more, sizeof(EdgeCrossing)));
  }
  capacity = more;
}

void SplashEdgeScanner::takeIn(const EdgeSegment& s, ActiveEdge* a) const {
  const int flags = s.flags;
  const bool flipped = (flags & edgeFlipped) != 0;
  a->yTop = flipped ? s.y1 : s.y0;
  a->yBottom = flipped ? s.y0 : s.y1;
  a->x0 = s.x0;
  a->y0 = s.y0;
  a->slope = s.slopeXPerY;
  a->lo = std::min(s.x0, s.x1);
  a->hi = std::max(s.x0, s.x1);
  a->sloped = !(flags & (edgeHorizontal | edgeVertical));
  a->winding = (flags & edgeHorizontal) ? 0 : evenOddRule || flipped ? 1 : -1;
}

inline void SplashEdgeScanner::crossRow(ActiveEdge* a, double yd, bool rowsFollow, EdgeCrossing* c) const {
  if (a->sloped) {
    // The x where the edge enters this row is where it left the row above:
    // the same sum of the same numbers.
    double xa = rowsFollow ? a->xNext : std::min(a->hi, std::max(a->lo, a->x0 + (yd - a->y0) * a->slope));
    double xb = std::min(a->hi, std::max(a->lo, a->x0 + (yd + 1 - a->y0) * a->slope));
    a->xNext = xb;
    c->x0 = floorWithinEdge(std::min(xa, xb));
    c->x1 = floorWithinEdge(std::max(xa, xb));
  } else {
    // A horizontal edge touches its columns, a vertical one its column.
    c->x0 = floorWithinEdge(a->lo);
    c->x1 = floorWithinEdge(a->hi);
  }
  c->winding = a->yTop <= yd && yd < a->yBottom ? a->winding : 0;
}

bool SplashEdgeScanner::isConvexPolygon(const SplashEdgeList* edges) {
  const int n = edges->count();
  if (n < 3 || n > kInlineCrossings) return false;
  const EdgeSegment* e = edges->edges();
  // One subpath: each edge starts where the one before it ended, and the
  // last leads back to the first.
  double dx[kInlineCrossings], dy[kInlineCrossings];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const EdgeSegment& next = e[i + 1 < n ? i + 1 : 0];
    if ((i > 0 && (e[i].flags & edgeFirst)) || e[i].x1 != next.x0 || e[i].y1 != next.y0) return false;
    if (e[i].x0 == e[i].x1 && e[i].y0 == e[i].y1) continue;
    dx[m] = e[i].x1 - e[i].x0;
    dy[m] = e[i].y1 - e[i].y0;
    ++m;
  }
  if (m < 3) return false;
  // Every corner turns the same way, by less than a half turn; and the
  // edges go down and up once each, so the turns add up to one turn only.
  int turn = 0, ySign = 0, firstYSign = 0, yChanges = 0;
  for (int k = 0; k < m; ++k) {
    const int j = k + 1 < m ? k + 1 : 0;
    const double cross = dx[k] * dy[j] - dy[k] * dx[j];
    if (cross == 0) {
      if (dx[k] * dx[j] + dy[k] * dy[j] < 0) return false;
    } else {
      const int sign = cross > 0 ? 1 : -1;
      if (turn != 0 && sign != turn) return false;
      turn = sign;
    }
    if (dy[k] != 0) {
      const int sign = dy[k] > 0 ? 1 : -1;
      if (ySign == 0) {
        firstYSign = sign;
      } else if (sign != ySign) {
        ++yChanges;
      }
      ySign = sign;
    }
  }
  if (ySign != firstYSign) ++yChanges;
  return turn != 0 && yChanges <= 2;
}

void SplashEdgeScanner::computeConvexRow(int y) {
  const double yd = y;
  int lo = 0, hi = -1;
  bool any = false;
  for (int k = 0; k < slotCount; ++k) {
    ActiveEdge* a = &active[k];
    // The edges the row would have taken in and not yet let go.
    if (!(a->yTop < yd + 1) || a->yBottom < yd) continue;
    EdgeCrossing c;
    crossRow(a, yd, false, &c);
    if (!any || c.x0 < lo) lo = c.x0;
    if (!any || c.x1 > hi) hi = c.x1;
    any = true;
  }
  crossings[0] = EdgeCrossing{lo, hi, 0, 0};
  crossCount = any ? 1 : 0;
  crossY = y;
  crossIndex = 0;
  windingSum = 0;
}

void SplashEdgeScanner::computeCrossings(int y) {
  if (convexMode) {
    computeConvexRow(y);
    return;
  }
  const EdgeSegment* e = list->edges();
  int n = list->count();
  double yd = y;
  // A row above the last one starts the walk again from the first edge.
  if (y < activeY) {
    slotCount = freeCount = crossCount = 0;
    nextEdge = 0;
  }
  const bool rowsFollow = y == activeY + 1;
  activeY = y;
  // The last row's crossings list its edges left to right: those that
  // ended above this row give up their slots, the rest cross it.
  int out = 0;
  for (int i = 0; i < crossCount; ++i) {
    const int k = crossings[i].edge;
    ActiveEdge* a = &active[k];
    if (a->yBottom < yd) {
      freeSlots[freeCount++] = k;
      continue;
    }
    crossRow(a, yd, rowsFollow, &crossings[out]);
    crossings[out++].edge = k;
  }
  // Edges are sorted by their upper ends: those that begin before the end
  // of row y are taken in, unless they ended above it.
  for (; nextEdge < n && upperY(e[nextEdge]) < yd + 1; ++nextEdge) {
    if (lowerY(e[nextEdge]) < yd) continue;
    int k;
    if (freeCount > 0) {
      k = freeSlots[--freeCount];
    } else {
      if (slotCount == capacity) grow();
      k = slotCount++;
    }
    takeIn(e[nextEdge], &active[k]);
    crossRow(&active[k], yd, false, &crossings[out]);
    crossings[out++].edge = k;
  }
  crossCount = out;
  // Crossings in order of their first column: mostly in order already, but
  // for the edges just taken in and edges that crossed. Crossings that start
  // in the same column may come in any order, as the spans and tests read
  // them alike.
  for (int i = 1; i < crossCount; ++i) {
    if (crossings[i - 1].x0 <= crossings[i].x0) continue;
    if (i > 64) {
      // Far out of order, and many: the rest sorted at once.
      std::sort(crossings, crossings + crossCount,
                [](const EdgeCrossing& a, const EdgeCrossing& b) { return a.x0 < b.x0; });
      break;
    }
    EdgeCrossing c = crossings[i];
    int j = i;
    for (; j > 0 && crossings[j - 1].x0 > c.x0; --j) crossings[j] = crossings[j - 1];
    crossings[j] = c;
  }
  crossY = y;
  crossIndex = 0;
  windingSum = 0;
}

bool SplashEdgeScanner::nextSpan(int y, int* x0, int* x1) {
  if (y != crossY) computeCrossings(y);
  if (crossIndex >= crossCount) return false;
  int start = crossings[crossIndex].x0;
  int end = crossings[crossIndex].x1;
  windingSum += crossings[crossIndex].winding;
  ++crossIndex;
  while (crossIndex < crossCount &&
         (crossings[crossIndex].x0 <= end || insideBy(windingSum))) {
    end = std::max(end, crossings[crossIndex].x1);
    windingSum += crossings[crossIndex].winding;
    ++crossIndex;
  }
  *x0 = start;
  *x1 = end;
  return true;
}

bool SplashEdgeScanner::containsPoint(int x, int y) {
  if (y != crossY) computeCrossings(y);
  int sum = 0;
  for (int i = 0; i < crossCount && crossings[i].x0 <= x; ++i) {
    if (x <= crossings[i].x1) return true;
    sum += crossings[i].winding;
  }
  return insideBy(sum);
}

bool SplashEdgeScanner::containsSpan(int x0, int x1, int y) {
  if (y != crossY) computeCrossings(y);
  int sum = 0;
  for (int i = 0; i < crossCount; ++i) {
    if (crossings[i].x1 < x0) sum += crossings[i].winding;
  }
  long long covered = static_cast<long long>(x0) - 1;
  int i = 0;
  while (covered < x1) {
    while (i < crossCount && crossings[i].x1 < x0) ++i;
    if (i >= crossCount) return false;
    if (crossings[i].x0 > covered + 1 && !insideBy(sum)) return false;
    covered = std::max<long long>(covered, crossings[i].x1);
    sum += crossings[i].winding;
    ++i;
  }
  return true;
}

void SplashEdgeScanner::spanBounds(int y, int* xLeft, int* xRight) {
  if (y != crossY) computeCrossings(y);
  if (crossCount == 0) {
    *xLeft = boxXMax + 1;
    *xRight = boxXMax;
    return;
  }
  int lo = crossings[0].x0, hi = crossings[0].x1;
  for (int i = 1; i < crossCount; ++i) {
    lo = std::min(lo, crossings[i].x0);
    hi = std::max(hi, crossings[i].x1);
  }
  *xLeft = lo;
  *xRight = hi;
}
