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

SplashEdgeScanner::SplashEdgeScanner(const SplashEdgeList* edges, bool evenOdd)
    : list(edges), evenOddRule(evenOdd), active(inlineActive), activeCount(0), activeCapacity(kInlineCrossings),
      activeY(0), nextEdge(0), crossings(inlineCrossings), crossCount(0), crossCapacity(kInlineCrossings),
      crossIndex(0), windingSum(0) {
  int n = edges->count();
  if (n == 0) {
    boxXMin = boxYMin = 1;
    boxXMax = boxYMax = 0;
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
  if (crossings != inlineCrossings) freeBlock(crossings);
  if (active != inlineActive) freeBlock(active);
}

void SplashEdgeScanner::computeCrossings(int y) {
  const EdgeSegment* e = list->edges();
  int n = list->count();
  double yd = y;
  // A row above the last one starts the walk again from the first edge.
  if (y < activeY) {
    activeCount = 0;
    nextEdge = 0;
  }
  activeY = y;
  int kept = 0;
  for (int k = 0; k < activeCount; ++k) {
    if (lowerY(e[active[k]]) >= yd) active[kept++] = active[k];
  }
  activeCount = kept;
  // Edges are sorted by their upper ends: those that begin before the end
  // of row y are taken in, unless they ended above it.
  for (; nextEdge < n && upperY(e[nextEdge]) < yd + 1; ++nextEdge) {
    if (lowerY(e[nextEdge]) < yd) continue;
    if (activeCount == activeCapacity) {
      activeCapacity *= 2;
      if (active == inlineActive) {
        active = static_cast<int*>(allocArray(activeCapacity, sizeof(int)));
        std::memcpy(active, inlineActive, sizeof inlineActive);
      } else {
        active = static_cast<int*>(reallocArray(active, activeCapacity, sizeof(int)));
      }
    }
    active[activeCount++] = nextEdge;
  }
  crossCount = 0;
  for (int k = 0; k < activeCount; ++k) {
    const EdgeSegment& s = e[active[k]];
    double yTop = upperY(s), yBottom = lowerY(s);
    double xa, xb;
    if (s.flags & edgeHorizontal) {
      xa = s.x0;
      xb = s.x1;
    } else if (s.flags & edgeVertical) {
      xa = xb = s.x0;
    } else {
      double lo = std::min(s.x0, s.x1), hi = std::max(s.x0, s.x1);
      xa = std::min(hi, std::max(lo, s.x0 + (yd - s.y0) * s.slopeXPerY));
      xb = std::min(hi, std::max(lo, s.x0 + (yd + 1 - s.y0) * s.slopeXPerY));
    }
    if (crossCount == crossCapacity) {
      crossCapacity *= 2;
      if (crossings == inlineCrossings) {
        crossings = static_cast<EdgeCrossing*>(allocArray(crossCapacity, sizeof(EdgeCrossing)));
        std::memcpy(crossings, inlineCrossings, sizeof inlineCrossings);
      } else {
        crossings = static_cast<EdgeCrossing*>(reallocArray(crossings, crossCapacity, sizeof(EdgeCrossing)));
      }
    }
    EdgeCrossing& c = crossings[crossCount++];
    c.x0 = floorWithinEdge(std::min(xa, xb));
    c.x1 = floorWithinEdge(std::max(xa, xb));
    if (yTop <= yd && yd < yBottom && !(s.flags & edgeHorizontal)) {
      c.winding = evenOddRule ? 1 : (s.flags & edgeFlipped) ? 1 : -1;
    } else {
      c.winding = 0;
    }
  }
  std::sort(crossings, crossings + crossCount,
            [](const EdgeCrossing& a, const EdgeCrossing& b) { return a.x0 < b.x0; });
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
