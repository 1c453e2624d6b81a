#include "ShapeClip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "PictureBasics.h"
#include "document/CaptureRecords.h"
#include "document/Limits.h"
#include "KVPdf/graphics/PictureCanvas.h"

namespace {

using Corner = std::pair<double, double>;

// The clip path as closed polygons, its curves cut into straight pieces of
// about a point (at most 16 a curve).
std::vector<std::vector<Corner>> clipPolygons(const CapturedClipPath& clip) {
  std::vector<std::vector<Corner>> polygons;
  double curX = 0, curY = 0;
  bool open = false;
  auto startAt = [&](double x, double y) {
    if (!open || x != curX || y != curY) {
      polygons.emplace_back();
      polygons.back().push_back({x, y});
      open = true;
    }
  };
  for (const ShapePoint& p : clip.points) {
    if (p.segmentKind == 1) {
      startAt(p.curveX0, p.curveY0);
      double reach = std::hypot(p.curveX1 - p.curveX0, p.curveY1 - p.curveY0) +
                     std::hypot(p.curveX2 - p.curveX1, p.curveY2 - p.curveY1) +
                     std::hypot(p.curveX3 - p.curveX2, p.curveY3 - p.curveY2);
      int pieces = std::isfinite(reach) ? static_cast<int>(std::min(16.0, std::max(4.0, std::ceil(reach)))) : 4;
      for (int k = 1; k <= pieces; ++k) {
        double t = static_cast<double>(k) / pieces, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        polygons.back().push_back({a * p.curveX0 + b * p.curveX1 + c * p.curveX2 + d * p.curveX3,
                                   a * p.curveY0 + b * p.curveY1 + c * p.curveY2 + d * p.curveY3});
      }
      curX = p.curveX3, curY = p.curveY3;
    } else {
      startAt(p.lineX0, p.lineY0);
      polygons.back().push_back({p.lineX1, p.lineY1});
      curX = p.lineX1, curY = p.lineY1;
    }
  }
  return polygons;
}

// The polygons of the clip path. Every shape painted under a clip shares
// its paths, so the polygons of the last paths met serve the next shape
// too; those of paths no shape holds any more are let go.
const std::vector<std::vector<Corner>>& polygonsOf(const std::shared_ptr<const CapturedClipPath>& clip) {
  struct Made {
    std::weak_ptr<const CapturedClipPath> clip;
    const CapturedClipPath* path = nullptr;
    std::vector<std::vector<Corner>> polygons;
  };
  thread_local std::array<Made, 4> made;
  thread_local size_t next = 0;
  for (Made& m : made) {
    if (m.path && m.clip.expired()) {
      m.path = nullptr;
      std::vector<std::vector<Corner>>().swap(m.polygons);
    }
    if (m.path == clip.get()) return m.polygons;
  }
  Made& slot = made[next];
  next = (next + 1) % made.size();
  slot.polygons = clipPolygons(*clip);
  slot.clip = clip;
  slot.path = clip.get();
  return slot.polygons;
}

}  // namespace

size_t clipPathEdges(const CapturedShape& shape) {
  size_t edges = 0;
  if (!shape.clipPaths) return 0;
  for (const std::shared_ptr<const CapturedClipPath>& clip : *shape.clipPaths)
    if (clip)
      for (const std::vector<Corner>& polygon : polygonsOf(clip)) edges += polygon.size();
  return edges;
}

namespace {

// Whether the point lies inside the clip path by its rule (its polygons
// closed).
bool insideClip(const std::shared_ptr<const CapturedClipPath>& clip, double x, double y) {
  int winding = 0;
  bool odd = false;
  for (const std::vector<Corner>& polygon : polygonsOf(clip)) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      const Corner& a = polygon[i];
      const Corner& b = polygon[(i + 1) % polygon.size()];
      // Crossings of the ray from the point toward +x.
      if ((a.second <= y) != (b.second <= y)) {
        double cross = a.first + (y - a.second) / (b.second - a.second) * (b.first - a.first);
        if (cross > x) {
          winding += b.second > a.second ? 1 : -1;
          odd = !odd;
        }
      }
    }
  }
  return clip->evenOdd ? odd : winding != 0;
}

// Whether the clip path holds the box whole: none of its edges (its
// polygons closed) runs through the box's inside, and the box's centre is
// inside it by its rule.
bool clipHolds(const std::shared_ptr<const CapturedClipPath>& clip, const double box[4]) {
  // Edges along the box's sides do not cut it.
  const double e = 1e-3;
  const double inner[4] = {box[0] + e, box[1] + e, box[2] - e, box[3] - e};
  for (const std::vector<Corner>& polygon : polygonsOf(clip)) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      const Corner& a = polygon[i];
      const Corner& b = polygon[(i + 1) % polygon.size()];
      if (!std::isfinite(a.first) || !std::isfinite(a.second) || !std::isfinite(b.first) ||
          !std::isfinite(b.second))
        return false;
      double t0, t1;
      if (inner[2] > inner[0] && inner[3] > inner[1] &&
          partInBox(a.first, a.second, b.first - a.first, b.second - a.second, inner[0], inner[1], inner[2],
                    inner[3], &t0, &t1))
        return false;
    }
  }
  return insideClip(clip, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
}

// The parts [t0, t1] of the segment (x0, y0) + t (dx, dy), t in [0, 1],
// inside the clip path, in order: the segment is cut where it crosses an
// edge, and each piece is in or out as its middle is.
std::vector<std::pair<double, double>> partsInsideClip(const std::shared_ptr<const CapturedClipPath>& clip,
                                                       double x0, double y0, double dx, double dy) {
  std::vector<double> cuts = {0, 1};
  for (const std::vector<Corner>& polygon : polygonsOf(clip)) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      const Corner& a = polygon[i];
      const Corner& b = polygon[(i + 1) % polygon.size()];
      const double ex = b.first - a.first, ey = b.second - a.second;
      const double det = dx * ey - dy * ex;
      if (det == 0 || !std::isfinite(det)) continue;
      const double t = ((a.first - x0) * ey - (a.second - y0) * ex) / det;
      const double u = ((a.first - x0) * dy - (a.second - y0) * dx) / det;
      if (t > 0 && t < 1 && u >= 0 && u <= 1) cuts.push_back(t);
    }
  }
  // A segment crossing the clip's edges more often than this (a comb of a
  // clip) is kept whole, as it was before clip paths were kept: each piece
  // costs a test against every edge.
  const size_t kMostCuts = 16;
  if (cuts.size() > kMostCuts + 2) return {{0, 1}};
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::pair<double, double>> parts;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double t0 = cuts[i], t1 = cuts[i + 1];
    if (!(t1 > t0)) continue;
    const double mid = (t0 + t1) / 2;
    if (!insideClip(clip, x0 + mid * dx, y0 + mid * dy)) continue;
    if (!parts.empty() && parts.back().second == t0)
      parts.back().second = t1;
    else
      parts.push_back({t0, t1});
  }
  return parts;
}

}  // namespace

const double kThinLine = 2;

bool clipPathsHold(const CapturedShape& shape, const double box[4]) {
  if (!shape.clipPaths) return true;
  for (const std::shared_ptr<const CapturedClipPath>& clip : *shape.clipPaths)
    if (clip && !clipHolds(clip, box)) return false;
  return true;
}

std::vector<std::pair<double, double>> partsInsideClipPaths(const CapturedShape& shape, double x0, double y0,
                                                            double x1, double y1) {
  std::vector<std::pair<double, double>> parts = {{0, 1}};
  if (!shape.clipPaths) return parts;
  const double dx = x1 - x0, dy = y1 - y0;
  for (const std::shared_ptr<const CapturedClipPath>& clip : *shape.clipPaths) {
    if (!clip || parts.empty()) continue;
    std::vector<std::pair<double, double>> inside = partsInsideClip(clip, x0, y0, dx, dy), both;
    for (const auto& p : parts)
      for (const auto& q : inside) {
        const double t0 = std::max(p.first, q.first), t1 = std::min(p.second, q.second);
        if (t1 > t0) both.push_back({t0, t1});
      }
    parts.swap(both);
  }
  return parts;
}

bool clipPathsCutStroke(const CapturedShape& shape) {
  if (!shape.clipPaths || shape.points.empty()) return false;
  double half = shape.lineWidth > 0 && std::isfinite(shape.lineWidth) ? shape.lineWidth / 2 : 0.5;
  half = std::min(half, 1.0e6);
  // Past its bound of tests of a segment against an edge, one box over
  // all the segments is tested.
  const double maxTests = static_cast<double>(engineLimits.clipStrokeMaxSegmentEdgeTests);
  if (static_cast<double>(shape.points.size()) * static_cast<double>(clipPathEdges(shape)) > maxTests) {
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const ShapePoint& p : shape.points) {
      box[0] = std::fmin(box[0], std::fmin(p.lineX0, p.lineX1));
      box[1] = std::fmin(box[1], std::fmin(p.lineY0, p.lineY1));
      box[2] = std::fmax(box[2], std::fmax(p.lineX0, p.lineX1));
      box[3] = std::fmax(box[3], std::fmax(p.lineY0, p.lineY1));
    }
    const double reach = half * std::sqrt(2.0);
    const double grown[4] = {box[0] - reach, box[1] - reach, box[2] + reach, box[3] + reach};
    return !clipPathsHold(shape, grown);
  }
  // Each segment's reach, less two line widths at the open ends of its
  // subpath.
  const double width = 4 * half;
  for (size_t i = 0; i < shape.points.size(); ++i) {
    const ShapePoint& p = shape.points[i];
    const bool first = i == 0 || shape.points[i - 1].lineX1 != p.lineX0 || shape.points[i - 1].lineY1 != p.lineY0;
    const bool last = i + 1 == shape.points.size() || shape.points[i + 1].lineX0 != p.lineX1 ||
                      shape.points[i + 1].lineY0 != p.lineY1;
    const double dx = p.lineX1 - p.lineX0, dy = p.lineY1 - p.lineY0, length = std::hypot(dx, dy);
    double t0 = 0, t1 = 1;
    if (length > 0 && std::isfinite(length)) {
      if (first) t0 = width / length;
      if (last) t1 = 1 - width / length;
    } else if (first && last) {
      continue;  // a dot, within its ends
    }
    if (!(t1 > t0)) continue;
    const double x0 = p.lineX0 + t0 * dx, y0 = p.lineY0 + t0 * dy, x1 = p.lineX0 + t1 * dx, y1 = p.lineY0 + t1 * dy;
    const double box[4] = {std::fmin(x0, x1) - half, std::fmin(y0, y1) - half, std::fmax(x0, x1) + half,
                           std::fmax(y0, y1) + half};
    if (!clipPathsHold(shape, box)) return true;
  }
  return false;
}

bool strokeDrawnAsPicture(const CapturedShape& shape) {
  return shape.lineWidth > kThinLine && clipPathsCutStroke(shape);
}

bool keepWithinClipPaths(PictureCanvas* canvas, const CapturedShape& shape, int left, int top) {
  const double box[4] = {static_cast<double>(left), static_cast<double>(top),
                         static_cast<double>(left) + canvas->width(), static_cast<double>(top) + canvas->height()};
  if (clipPathsHold(shape, box)) return true;
  for (const std::shared_ptr<const CapturedClipPath>& clip : *shape.clipPaths) {
    if (!clip || clipHolds(clip, box)) continue;
    std::unique_ptr<PictureCanvas> mask =
        PictureCanvas::create(canvas->width(), canvas->height(), engineLimits.pictureMaxPixels);
    // Without a mask the shape shows as it did before clip paths were
    // kept: within its clip box.
    if (!mask) return true;
    mask->beginPath();
    for (const std::vector<Corner>& polygon : polygonsOf(clip)) {
      mask->moveTo(polygon[0].first - left, polygon[0].second - top);
      for (size_t i = 1; i < polygon.size(); ++i) mask->lineTo(polygon[i].first - left, polygon[i].second - top);
      mask->closePath();
    }
    mask->fill(255, 255, 255, clip->evenOdd ? pictureFillEvenOdd : pictureFillNonZero);
    canvas->keepWithin(*mask);
  }
  return !canvas->isBlank();
}
