#include "raster/SplashEdgeList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/Memory.h"
#include "raster/RasterTypes.h"
#include "raster/SplashVecPath.h"

namespace {

// Subdivision positions of one curve or arc: at most 1024 edges each.
const int kSubdivisions = 1024;

int edgeFlags(bool first, bool last, bool openStart, bool openEnd, bool smoothStart = false) {
  return (first ? edgeFirst : 0) | (last ? edgeLast : 0) | (openStart ? edgeOpenStart : 0) |
         (openEnd ? edgeOpenEnd : 0) | (smoothStart ? edgeSmoothStart : 0);
}

// False when a coordinate is NaN; infinities become the device range's ends,
// where the edges from them would be clamped anyway.
bool settleCoords(double* v, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::isnan(v[i])) return false;
    if (std::isinf(v[i])) v[i] = clampDeviceCoord(v[i]);
  }
  return true;
}

// The smaller and the greater y of an edge's ends.
inline double upperEnd(const EdgeSegment& e) { return (e.flags & edgeFlipped) ? e.y1 : e.y0; }
inline double lowerEnd(const EdgeSegment& e) { return (e.flags & edgeFlipped) ? e.y0 : e.y1; }

// floor(v) for a coordinate within the device range (a call to floor would
// cost more than the rest of dealing an edge out).
inline int floorCoord(double v) {
  int i = static_cast<int>(v);
  return i - (v < i ? 1 : 0);
}

}  // namespace

SplashEdgeList::SplashEdgeList() : segs(inlineSegs), n(0), capacity(kInlineEdges), cull(nullptr) {}

SplashEdgeList::SplashEdgeList(const SplashEdgeList& other)
    : segs(inlineSegs), n(other.n), capacity(kInlineEdges), cull(nullptr) {
  if (n > kInlineEdges) {
    capacity = other.capacity;
    segs = static_cast<EdgeSegment*>(allocArray(capacity, sizeof(EdgeSegment)));
  }
  if (n > 0) std::memcpy(segs, other.segs, sizeof(EdgeSegment) * n);
}

SplashEdgeList::~SplashEdgeList() {
  if (segs != inlineSegs) freeBlock(segs);
}

void SplashEdgeList::grow() {
  capacity = capacity <= kInlineEdges ? 32 : capacity * 2;
  if (segs == inlineSegs) {
    segs = static_cast<EdgeSegment*>(allocArray(capacity, sizeof(EdgeSegment)));
    std::memcpy(segs, inlineSegs, sizeof(EdgeSegment) * n);
  } else {
    segs = static_cast<EdgeSegment*>(reallocArray(segs, capacity, sizeof(EdgeSegment)));
  }
}

inline void SplashEdgeList::appendEdge(double x0, double y0, double x1, double y1, int flags) {
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return;
  appendSettledEdge(clampDeviceCoord(x0), clampDeviceCoord(y0), clampDeviceCoord(x1), clampDeviceCoord(y1), flags);
}

inline void SplashEdgeList::appendSettledEdge(double x0, double y0, double x1, double y1, int flags) {
  boxKnown = false;
  if (n >= kMaxEdgeCount) return;
  if (n == capacity) grow();
  EdgeSegment* e = &segs[n++];
  e->x0 = x0;
  e->y0 = y0;
  e->x1 = x1;
  e->y1 = y1;
  e->flags = flags & (edgeFirst | edgeLast | edgeOpenStart | edgeOpenEnd | edgeSmoothStart);
  if (y0 == y1) {
    e->flags |= edgeHorizontal;
    if (x0 == x1) e->flags |= edgeVertical;
    e->slopeXPerY = 0;
  } else if (x0 == x1) {
    e->flags |= edgeVertical;
    e->slopeXPerY = 0;
  } else {
    e->slopeXPerY = (x1 - x0) / (y1 - y0);
  }
  if (y0 > y1) e->flags |= edgeFlipped;
}

void SplashEdgeList::addEdge(double x0, double y0, double x1, double y1, int flags) {
  appendEdge(x0, y0, x1, y1, flags);
}

SplashEdgeList::SplashEdgeList(const SplashVecPath* path, double flatness, bool closeSubpaths,
                               const EdgeView* view)
    : segs(inlineSegs), n(0), capacity(kInlineEdges), cull(closeSubpaths ? view : nullptr) {
  const PathPoint* pts = path->points();
  const unsigned char* fl = path->flags();
  int count = path->count();
  // A path of straight segments gives an edge a point: room for them at
  // once, instead of growing through every power of two.
  if (count > kInlineEdges) {
    capacity = std::min(count + 1, kMaxEdgeCount);
    segs = static_cast<EdgeSegment*>(allocArray(capacity, sizeof(EdgeSegment)));
  }
  // Points that are all numbers within the device range give edges that
  // need no checks: nor do the pieces of curves between them.
  // (NaN fails the comparisons.)
  bool settled = true;
  for (int k = 0; k < count; ++k) {
    settled &= (std::fabs(pts[k].x) <= kMaxDeviceCoord) & (std::fabs(pts[k].y) <= kMaxDeviceCoord);
  }
  bool c = closeSubpaths;
  int subStart = 0;
  int i = 0;
  while (i < count) {
    if (fl[i] & pathFirst) {
      subStart = i;
      ++i;
      continue;
    }
    int p = i - 1;
    bool first = (fl[p] & pathFirst) != 0;
    bool openStart = !c && first && !(fl[p] & pathClosed);
    int consumed;
    if ((fl[i] & pathCurve) && i + 2 < count) {
      consumed = i + 2;
      bool last = (fl[consumed] & pathLast) != 0;
      bool openEnd = !c && last && !(fl[consumed] & pathClosed);
      flattenCurve(pts[p].x, pts[p].y, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y,
                   pts[i + 2].x, pts[i + 2].y, flatness, first, last, openStart, openEnd, settled);
      i += 3;
    } else if ((fl[i] & pathArcCW) && i + 1 < count) {
      consumed = i + 1;
      bool last = (fl[consumed] & pathLast) != 0;
      bool openEnd = !c && last && !(fl[consumed] & pathClosed);
      flattenArc(pts[p].x, pts[p].y, pts[i + 1].x, pts[i + 1].y, pts[i].x, pts[i].y, flatness,
                 first, last, openStart, openEnd);
      i += 2;
    } else {
      consumed = i;
      bool last = (fl[consumed] & pathLast) != 0;
      bool openEnd = !c && last && !(fl[consumed] & pathClosed);
      if (settled) {
        appendSettledEdge(pts[p].x, pts[p].y, pts[i].x, pts[i].y, edgeFlags(first, last, openStart, openEnd));
      } else {
        appendEdge(pts[p].x, pts[p].y, pts[i].x, pts[i].y, edgeFlags(first, last, openStart, openEnd));
      }
      i += 1;
    }
    if (c && (fl[consumed] & pathLast) &&
        (pts[consumed].x != pts[subStart].x || pts[consumed].y != pts[subStart].y)) {
      appendEdge(pts[consumed].x, pts[consumed].y, pts[subStart].x, pts[subStart].y, edgeLast);
    }
  }
  cull = nullptr;
}

bool SplashEdgeList::besideView(double xLo, double yLo, double xHi, double yHi) const {
  // Beside means no edge within the box touches a pixel of the view: left
  // of its first column or above its first row, or at or past the next
  // column or row after its last.
  return cull && (xHi < cull->xMin || xLo >= cull->xMax + 1.0 || yHi < cull->yMin ||
                  yLo >= cull->yMax + 1.0);
}

void SplashEdgeList::flattenCurve(double x0, double y0, double x1, double y1, double x2,
                                  double y2, double x3, double y3, double flatness, bool first,
                                  bool last, bool openStart, bool openEnd, bool settled) {
  // Position p holds the start point of the piece that begins there and its
  // two control points; next[p] is where the piece ends.
  if (!settled) {
    double c[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    if (!settleCoords(c, 8)) return;
    x0 = c[0]; y0 = c[1]; x1 = c[2]; y1 = c[3]; x2 = c[4]; y2 = c[5]; x3 = c[6]; y3 = c[7];
    // Finite points beyond the device range are left as they are: their
    // pieces are clamped edge by edge.
  }
  double px[kSubdivisions + 1][3];
  double py[kSubdivisions + 1][3];
  int next[kSubdivisions + 1];
  double flat2 = flatness * flatness;

  px[0][0] = x0; py[0][0] = y0;
  px[0][1] = x1; py[0][1] = y1;
  px[0][2] = x2; py[0][2] = y2;
  px[kSubdivisions][0] = x3; py[kSubdivisions][0] = y3;
  next[0] = kSubdivisions;

  // The flags of the first and the last piece.
  const int startFlags = edgeFlags(first, false, openStart, false);
  const int endFlags = edgeFlags(false, last, false, openEnd);
  int p1 = 0;
  while (p1 < kSubdivisions) {
    int p2 = next[p1];
    double xl0 = px[p1][0], yl0 = py[p1][0];
    double xx1 = px[p1][1], yy1 = py[p1][1];
    double xx2 = px[p1][2], yy2 = py[p1][2];
    double xr3 = px[p2][0], yr3 = py[p2][0];
    double mx = (xl0 + xr3) * 0.5, my = (yl0 + yr3) * 0.5;
    double d1 = (xx1 - mx) * (xx1 - mx) + (yy1 - my) * (yy1 - my);
    double d2 = (xx2 - mx) * (xx2 - mx) + (yy2 - my) * (yy2 - my);
    // The piece stays within the hull of its four points.
    if (p2 - p1 == 1 || (d1 <= flat2 && d2 <= flat2) ||
        besideView(std::min(std::min(xl0, xx1), std::min(xx2, xr3)),
                   std::min(std::min(yl0, yy1), std::min(yy2, yr3)),
                   std::max(std::max(xl0, xx1), std::max(xx2, xr3)),
                   std::max(std::max(yl0, yy1), std::max(yy2, yr3)))) {
      const int flags = (p1 == 0 ? startFlags : edgeSmoothStart) | (p2 == kSubdivisions ? endFlags : 0);
      if (settled) {
        appendSettledEdge(xl0, yl0, xr3, yr3, flags);
      } else {
        appendEdge(xl0, yl0, xr3, yr3, flags);
      }
      p1 = p2;
    } else {
      double xl1 = (xl0 + xx1) * 0.5, yl1 = (yl0 + yy1) * 0.5;
      double xh = (xx1 + xx2) * 0.5, yh = (yy1 + yy2) * 0.5;
      double xl2 = (xl1 + xh) * 0.5, yl2 = (yl1 + yh) * 0.5;
      double xr2 = (xx2 + xr3) * 0.5, yr2 = (yy2 + yr3) * 0.5;
      double xr1 = (xh + xr2) * 0.5, yr1 = (yh + yr2) * 0.5;
      double xr0 = (xl2 + xr1) * 0.5, yr0 = (yl2 + yr1) * 0.5;
      int p3 = (p1 + p2) / 2;
      px[p1][1] = xl1; py[p1][1] = yl1;
      px[p1][2] = xl2; py[p1][2] = yl2;
      px[p3][0] = xr0; py[p3][0] = yr0;
      px[p3][1] = xr1; py[p3][1] = yr1;
      px[p3][2] = xr2; py[p3][2] = yr2;
      next[p1] = p3;
      next[p3] = p2;
    }
  }
}

void SplashEdgeList::flattenArc(double x0, double y0, double x1, double y1, double xc, double yc,
                                double flatness, bool first, bool last, bool openStart,
                                bool openEnd) {
  double c[6] = {x0, y0, x1, y1, xc, yc};
  if (!settleCoords(c, 6)) return;
  x0 = c[0]; y0 = c[1]; x1 = c[2]; y1 = c[3]; xc = c[4]; yc = c[5];
  double r = std::sqrt((x1 - xc) * (x1 - xc) + (y1 - yc) * (y1 - yc));
  if (!std::isfinite(r * r)) {
    // Beyond any raster: the chord stands for the arc.
    appendEdge(x0, y0, x1, y1, edgeFlags(first, last, openStart, openEnd));
    return;
  }
  // Quadrants, clockwise on the screen: 0 upper left (ends at the top),
  // 1 upper right, 2 lower right, 3 lower left (ends at the left).
  int qa, qb;
  if (x0 < xc && y0 <= yc) qa = 0;
  else if (x0 >= xc && y0 < yc) qa = 1;
  else if (x0 > xc && y0 >= yc) qa = 2;
  else qa = 3;
  if (x1 <= xc && y1 < yc) qb = 0;
  else if (x1 > xc && y1 <= yc) qb = 1;
  else if (x1 >= xc && y1 > yc) qb = 2;
  else qb = 3;
  int turns;
  if (qa == qb) {
    bool ahead = ((qa == 0 || qa == 1) && x0 < x1) || ((qa == 2 || qa == 3) && x0 > x1);
    turns = ahead ? 0 : 4;
  } else {
    turns = ((qb - qa) % 4 + 4) % 4;
  }
  double xs = x0, ys = y0;
  for (int j = 0; j < turns; ++j) {
    int q = (qa + j) % 4;
    double xe = q == 0 ? xc : q == 1 ? xc + r : q == 2 ? xc : xc - r;
    double ye = q == 0 ? yc - r : q == 1 ? yc : q == 2 ? yc + r : yc;
    flattenArcQuadrant(q, xs, ys, xe, ye, xc, yc, r, flatness, first && j == 0, false,
                       openStart && j == 0, false, j != 0);
    xs = xe;
    ys = ye;
  }
  flattenArcQuadrant(qb, xs, ys, x1, y1, xc, yc, r, flatness, first && turns == 0, last,
                     openStart && turns == 0, openEnd, turns != 0);
}

void SplashEdgeList::flattenArcQuadrant(int quadrant, double xp, double yp, double xq, double yq,
                                        double xc, double yc, double r, double flatness,
                                        bool first, bool last, bool openStart, bool openEnd,
                                        bool smoothStart) {
  double px[kSubdivisions + 1];
  double py[kSubdivisions + 1];
  int next[kSubdivisions + 1];
  double flat2 = flatness * flatness;
  double r2 = r * r;
  double sx = (quadrant == 0 || quadrant == 3) ? -1 : 1;
  double sy = (quadrant == 0 || quadrant == 1) ? -1 : 1;

  px[0] = xp; py[0] = yp;
  px[kSubdivisions] = xq; py[kSubdivisions] = yq;
  next[0] = kSubdivisions;
  // Arc points within one quadrant run monotonically in x and y, and each
  // midpoint lies on the bisecting angle, so a piece stays within the box of
  // its ends; the margin covers the rounding of midpoints near the axes and
  // ends that lie off the circle (the radius is measured to the arc's end).
  double margin = 0;
  if (cull) {
    double off = std::fabs(std::hypot(xp - xc, yp - yc) - r) +
                 std::fabs(std::hypot(xq - xc, yq - yc) - r);
    margin = 1 + off + 1e-6 * r + 4 * std::sqrt(off * r);
  }
  int p1 = 0;
  while (p1 < kSubdivisions) {
    int p2 = next[p1];
    double t = (px[p2] - xc) * (px[p1] - xc) - (py[p2] - yc) * (py[p1] - yc);
    double xm = xc + sx * std::sqrt(std::max(0.0, (r2 + t) * 0.5));
    double ym = yc + sy * std::sqrt(std::max(0.0, (r2 - t) * 0.5));
    double cx = (px[p1] + px[p2]) * 0.5, cy = (py[p1] + py[p2]) * 0.5;
    double d = (cx - xm) * (cx - xm) + (cy - ym) * (cy - ym);
    if (p2 - p1 == 1 || d <= flat2 ||
        besideView(std::min(px[p1], px[p2]) - margin, std::min(py[p1], py[p2]) - margin,
                   std::max(px[p1], px[p2]) + margin, std::max(py[p1], py[p2]) + margin)) {
      appendEdge(px[p1], py[p1], px[p2], py[p2],
              edgeFlags(first && p1 == 0, last && p2 == kSubdivisions, openStart && p1 == 0,
                        openEnd && p2 == kSubdivisions, p1 != 0 || smoothStart));
      p1 = p2;
    } else {
      int p3 = (p1 + p2) / 2;
      px[p3] = xm;
      py[p3] = ym;
      next[p1] = p3;
      next[p3] = p2;
    }
  }
}

void SplashEdgeList::sortEdges() {
  boxKnown = false;
  if (n == 0) return;
  // The scanner takes edges in by the pixel row of their upper ends, so
  // edges are dealt out by that row when the rows are not many more than
  // the edges (a shape's edges), and sorted otherwise. The one look at
  // every edge finds the rows and the box the scanner asks for.
  constexpr int kStackRows = 256;
  constexpr int kStackEdges = 64;
  int stackRowOf[kStackEdges];
  int* rowOf = n <= kStackEdges ? stackRowOf : static_cast<int*>(allocArray(n, sizeof(int)));
  // Edge coordinates are finite and within the device range.
  double xLo = std::min(segs[0].x0, segs[0].x1), xHi = std::max(segs[0].x0, segs[0].x1);
  double yHi = lowerEnd(segs[0]);
  int firstRow = floorCoord(upperEnd(segs[0])), lastRow = firstRow;
  rowOf[0] = firstRow;
  for (int i = 1; i < n; ++i) {
    const EdgeSegment& e = segs[i];
    const int row = floorCoord(upperEnd(e));
    rowOf[i] = row;
    firstRow = std::min(firstRow, row);
    lastRow = std::max(lastRow, row);
    xLo = std::min(xLo, std::min(e.x0, e.x1));
    xHi = std::max(xHi, std::max(e.x0, e.x1));
    yHi = std::max(yHi, lowerEnd(e));
  }
  boxXMin = floorCoord(xLo);
  boxXMax = floorCoord(xHi);
  boxYMin = firstRow;
  boxYMax = floorCoord(yHi);
  boxKnown = true;
  const long long rows = static_cast<long long>(lastRow) - firstRow + 1;
  if (n < 2 || rows > std::max<long long>(kStackRows, 2LL * n)) {
    if (rowOf != stackRowOf) freeBlock(rowOf);
    if (n < 2) return;
    std::sort(segs, segs + n, [](const EdgeSegment& a, const EdgeSegment& b) {
      double ay = upperEnd(a), by = upperEnd(b);
      return ay < by || (ay == by && ((a.flags & edgeFlipped) ? a.x1 : a.x0) < ((b.flags & edgeFlipped) ? b.x1 : b.x0));
    });
    return;
  }
  int stackStarts[kStackRows + 1];
  EdgeSegment stackSegs[kStackEdges];
  int* starts = rows <= kStackRows ? stackStarts : static_cast<int*>(allocArray(static_cast<int>(rows) + 1, sizeof(int)));
  EdgeSegment* dealt = n <= kStackEdges ? stackSegs : static_cast<EdgeSegment*>(allocArray(n, sizeof(EdgeSegment)));
  std::fill(starts, starts + rows + 1, 0);
  for (int i = 0; i < n; ++i) ++starts[rowOf[i] - firstRow + 1];
  for (long long r = 1; r <= rows; ++r) starts[r] += starts[r - 1];
  for (int i = 0; i < n; ++i) dealt[starts[rowOf[i] - firstRow]++] = segs[i];
  if (starts != stackStarts) freeBlock(starts);
  if (rowOf != stackRowOf) freeBlock(rowOf);
  if (dealt != stackSegs && segs != inlineSegs) {
    // The dealt block becomes the list's: no copy back.
    freeBlock(segs);
    segs = dealt;
    capacity = n;
  } else {
    std::memcpy(segs, dealt, sizeof(EdgeSegment) * n);
    if (dealt != stackSegs) freeBlock(dealt);
  }
}
