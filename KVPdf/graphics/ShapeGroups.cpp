#include "KVPdf/graphics/ShapeGroups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>

#include "CutOutAreas.h"
#include "PictureSupport.h"
#include "ShapeClip.h"
#include "document/CaptureRecords.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "raster/SplashRasterizer.h"
#include "KVPdf/graphics/ShapeGroupRendering.h"
#include "model/KVPdf.h"

namespace {

// The freeform path of a straight stroke on the page: its colour, width,
// pen and segments as captured. The segments move out of the shape, which
// keeps no copy.
PathRecord pathFromShape(CapturedShape& shape, KVPdfPage* page) {
  PathRecord path;
  path.kind = shape.paintKind;
  path.flag = shape.reserved1 != 0 ? 1 : 0;
  path.sequence = shape.sequence;
  path.red = shape.red;
  path.green = shape.green;
  path.blue = shape.blue;
  path.lineWidth = shape.lineWidth;
  path.alpha = shape.strokeAlpha;
  path.lineCap = shape.lineCap;
  if (shape.dash) {
    path.dash = shape.dash->lengths;
    path.dashPhase = shape.dash->phase;
    if (shape.dash->stretched) path.pen = addPen(*page, shape.dash->pen);
    shape.dash.reset();
  }
  path.segments.swap(shape.points);
  std::vector<std::vector<int>>().swap(shape.subpathIndexSets);
  return path;
}

// A path of the look of this one (its kind, colour, opacity, width, cap
// and pen) with no segments and no dash: the dots a stroke's caps paint.
PathRecord dotsLike(const PathRecord& path) {
  PathRecord dots;
  dots.kind = path.kind;
  dots.flag = path.flag;
  dots.sequence = path.sequence;
  dots.red = path.red;
  dots.green = path.green;
  dots.blue = path.blue;
  dots.lineWidth = path.lineWidth;
  dots.alpha = path.alpha;
  dots.lineCap = path.lineCap;
  dots.pen = path.pen;
  return dots;
}

// Moves the dots of a stroke with round caps (subpaths of one segment of
// no length) into a path of their own, which the writer fills as dots; the
// rest stays an outline. Empty when there is none to move, or nothing else.
PathRecord takeDots(PathRecord* path) {
  if (path->lineCap != 1) return PathRecord();
  const std::vector<PathSegment>& segments = path->segments;
  auto joins = [](const PathSegment& a, const PathSegment& b) {
    return a.lineX1 == b.lineX0 && a.lineY1 == b.lineY0;
  };
  std::vector<PathSegment> kept, taken;
  for (size_t i = 0; i < segments.size(); ++i) {
    const PathSegment& s = segments[i];
    bool dot = s.segmentKind == 0 && s.lineX0 == s.lineX1 && s.lineY0 == s.lineY1 &&
               (i == 0 || !joins(segments[i - 1], s)) && (i + 1 == segments.size() || !joins(s, segments[i + 1]));
    (dot ? taken : kept).push_back(s);
  }
  if (taken.empty() || kept.empty()) return PathRecord();
  path->segments.swap(kept);
  PathRecord dots = dotsLike(*path);
  dots.segments.swap(taken);
  return dots;
}

// Whether a stroke of these segments under this cap paints nothing but the
// dots of round caps: each segment straight and of no length.
bool onlyRoundDots(int lineCap, const std::vector<PathSegment>& segments) {
  if (lineCap != 1 || segments.empty()) return false;
  for (const PathSegment& s : segments)
    if (s.segmentKind != 0 || s.lineX0 != s.lineX1 || s.lineY0 != s.lineY1) return false;
  return true;
}

// The largest stretch of a pen: how far the unit circle of its space
// reaches on the page (1 for none).
double largestStretch(const double pen[4]) {
  const double sum = pen[0] * pen[0] + pen[1] * pen[1] + pen[2] * pen[2] + pen[3] * pen[3];
  const double det = pen[0] * pen[3] - pen[1] * pen[2];
  return std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
}

// A stroke under a matrix that stretches one way more than another, as
// freeforms. The page's line is as wide, its dashes as long and its caps
// as round as the pen makes them in each direction; a freeform's outline
// has one width and a dash in widths of that line alike every way. So the
// path is walked in the pen's space, where the width, the dash and the
// caps are even, as the page raster walks it, and each dash is laid on the
// page as a solid piece of line: pieces of one width share a freeform
// (a rule along x and one along y get two), and the dots of round caps
// become a freeform of the pen's ellipses. Along a straight subpath the
// page's line is as wide, and its dashes as long, all the way: such a
// subpath is laid as one line with the page's dash, which the freeform's
// outline repeats, not as a piece for each dash.
class PenStroke {
 public:
  // The records of the path through its pen (the map pen, named by the
  // path's): its pieces of line by width, its dashed lines, then its dots,
  // taken off the page's budget of pieces. Dashed lines are laid only when
  // patterns is set and each lies within keep (left, top, right, bottom;
  // none when null): a line cut short at its start would start its dash
  // elsewhere. False when the pen cannot be walked (it has no inverse) or
  // the pieces would overrun the budget; the path is then written as it
  // was captured.
  static bool layOut(const PathRecord& path, const double pen[4], bool patterns, const double* keep,
                     long long* budget, std::vector<PathRecord>* out) {
    PenStroke stroke(path, pen, budget);
    stroke.patterns = patterns;
    stroke.keep = keep;
    if (!stroke.usable()) return false;
    stroke.records(out);
    return !stroke.overBudget;
  }

 private:
  PenStroke(const PathRecord& path, const double pen[4], long long* budget) : path(path), budget(budget) {
    for (int i = 0; i < 4; ++i) m[i] = pen[i];
    det = m[0] * m[3] - m[1] * m[2];
    w = path.lineWidth > 0 && std::isfinite(path.lineWidth) ? path.lineWidth : 0.0;
    const double stretch = largestStretch(m);
    // Widths within a hundredth of each other share a freeform; past 64
    // steps between the narrowest and the widest, the steps widen.
    const double range = std::log(stretch * stretch / std::fabs(det));
    logStep = std::max(std::log(1.01), range / 64);
    middleWidth = w * std::sqrt(std::fabs(det));
  }

  bool usable() const { return std::fabs(det) > 0 && std::isfinite(det) && std::isfinite(1 / det); }

  void records(std::vector<PathRecord>* out) {
    const long long before = *budget;
    const std::vector<PathSegment>& segments = path.segments;
    std::vector<Point> subpath;
    const PathSegment* look = nullptr;
    auto flush = [&]() {
      if (!subpath.empty() && !overBudget) walk(subpath, *look);
      subpath.clear();
    };
    for (size_t i = 0; i < segments.size(); ++i) {
      const PathSegment& s = segments[i];
      if (s.segmentKind != 0) continue;
      if (!(std::isfinite(s.lineX0) && std::isfinite(s.lineY0) && std::isfinite(s.lineX1) && std::isfinite(s.lineY1))) {
        flush();
        continue;
      }
      if (subpath.empty() || s.lineX0 != look->lineX1 || s.lineY0 != look->lineY1) {
        flush();
        subpath.push_back(toPen(s.lineX0, s.lineY0));
      }
      subpath.push_back(toPen(s.lineX1, s.lineY1));
      look = &s;
    }
    flush();
    if (overBudget) {
      *budget = before;
      return;
    }
    for (PathRecord& line : lines) out->push_back(std::move(line));
    for (PathRecord& line : dashedLines) out->push_back(std::move(line));
    if (!dots.segments.empty()) out->push_back(std::move(dots));
  }

  struct Point {
    double x, y;
  };
  // A segment of a piece on the page, with the pen's stretch along it and
  // the width of the page's line there.
  struct Run {
    Point from, to;
    double stretch, width;
  };
  // One dash (or one solid subpath) in the pen's space: its points, the
  // direction it runs in where it has no length, and whether its ends are
  // open (capped) or meet (the ends of a closed subpath).
  struct Piece {
    std::vector<Point> points;
    Point along{0, 1};
    bool openStart = true, openEnd = true;
  };

  Point toPen(double x, double y) const {
    return {(m[3] * x - m[2] * y) / det, (-m[1] * x + m[0] * y) / det};
  }
  Point toPage(Point p) const { return {m[0] * p.x + m[2] * p.y, m[1] * p.x + m[3] * p.y}; }

  // Cuts a subpath (pen points) into its dashes and lays them down.
  void walk(const std::vector<Point>& q, const PathSegment& look) {
    if (patterns && layDashedLine(q, look)) return;
    std::vector<Piece> pieces;
    const bool closed = q.size() > 2 && q.front().x == q.back().x && q.front().y == q.back().y;
    if (!dashPieces(q, closed, &pieces)) {
      // Solid: a subpath of no length is a dot under round caps alone (the
      // way other caps would face is unknown).
      auto atStart = [&](const Point& p) { return p.x == q[0].x && p.y == q[0].y; };
      if (path.lineCap != 1 && std::all_of(q.begin(), q.end(), atStart)) return;
      pieces.assign(1, Piece());
      pieces[0].points = q;
      if (closed) pieces[0].openStart = pieces[0].openEnd = false;
    }
    for (const Piece& piece : pieces) {
      if (--*budget < 0) overBudget = true;
      if (overBudget) return;
      lay(piece, look);
    }
  }

  // Lays a straight dashed subpath (pen points, every segment of some
  // length running the way of the whole) as one line on the page: from the
  // start of its first dash to the end of its last, each end run on as far
  // as the pen's cap reaches past the outline's own, with the dash in
  // lengths on the page, turned to start at that first dash, and each dash
  // longer and each gap shorter by those run-ons. False when the subpath is
  // no such line or the line would not show its dashes as the page does (a
  // dash or gap of no length once run on, an end outside keep, round dots,
  // which are the pen's ellipses); its pieces are laid then.
  bool layDashedLine(const std::vector<Point>& q, const PathSegment& look) {
    const std::vector<double>& d = path.dash;
    const int n = static_cast<int>(d.size());
    if (n == 0 || q.size() < 2) return false;
    const DashStart start = dashStartOf(d.data(), n, path.dashPhase);
    if (!start.usable || !(start.total > 0)) return false;
    const double dx = q.back().x - q.front().x, dy = q.back().y - q.front().y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length)) return false;
    const Point along{dx / length, dy / length};
    for (size_t k = 0; k + 1 < q.size(); ++k) {
      const double ex = q[k + 1].x - q[k].x, ey = q[k + 1].y - q[k].y, len = std::hypot(ex, ey);
      if (!(len > 0) || std::fabs(ex * along.y - ey * along.x) > 1e-9 * len || !(ex * along.x + ey * along.y > 0))
        return false;
    }
    // The pattern as a cycle of pairs on and off (an odd count runs twice,
    // on and off swapped) and where the subpath starts in it.
    const int m = n % 2 == 0 ? n : 2 * n;
    auto entry = [&](int k) { return d[static_cast<size_t>(k % n)]; };
    // Dashes of no length under round caps are the pen's dots.
    for (int k = 0; k < n; ++k)
      if (path.lineCap == 1 && !(d[static_cast<size_t>(k)] > 0) && (k % 2 == 0 || n % 2 == 1)) return false;
    const double period = start.total * (m / n);
    // As many dashes as the raster walks, on the same count.
    steps += static_cast<long long>(std::fmin(length / period * m + m, 1.0e18));
    if (steps > engineLimits.strokeMaxDashPieces) return false;
    int first = start.index;
    if (n % 2 == 1 && (first % 2 == 0) != start.on) first += n;
    double into = start.into, from = 0;
    if (first % 2 == 1) {
      from = entry(first) - into;
      first = (first + 1) % m;
      into = 0;
    }
    if (--*budget < 0) {
      overBudget = true;
      return true;
    }
    // Nothing on before the subpath ends: nothing is painted.
    if (from >= length) return true;
    // Where the last dash ends: past whole periods, entry by entry. A dash
    // starts only before the subpath's end (one due at its very end, as
    // dots of no length are, is not painted): at stays below it.
    double to = length;
    double at = from + entry(first) - into;
    if (at < length) {
      double periods = std::ceil((length - at) / period) - 1;
      while (periods > 0 && at + periods * period >= length) --periods;
      if (periods > 0) at += periods * period;
      for (int k = 1; k <= 2 * m; ++k) {
        const double next = at + entry(first + k);
        if (next >= length) {
          // Ending in a gap, the line ends with the dash before it.
          if (k % 2 == 1) to = at;
          break;
        }
        at = next;
      }
    }
    const Point pa = toPage(q.front()), pb = toPage(q.back());
    const double pageLength = std::hypot(pb.x - pa.x, pb.y - pa.y);
    const double stretch = pageLength / length;
    if (!(stretch > 0) || !std::isfinite(stretch)) return false;
    PathRecord* line = dashedLineOf(stretch, first, into);
    if (!line) return false;
    // How far each end runs on: a square cap half the pen's width, a round
    // one as far as the pen's reaches past the outline's own.
    const int cap = path.lineCap;
    const double runOn = cap == 2 ? w / 2 * stretch : cap == 1 ? w / 2 * stretch - line->lineWidth / 2 : 0;
    const Point u{(pb.x - pa.x) / pageLength, (pb.y - pa.y) / pageLength};
    PathSegment s = look;
    s.segmentKind = 0;
    s.lineX0 = pa.x + u.x * (from * stretch - runOn), s.lineY0 = pa.y + u.y * (from * stretch - runOn);
    s.lineX1 = pa.x + u.x * (to * stretch + runOn), s.lineY1 = pa.y + u.y * (to * stretch + runOn);
    if (keep) {
      for (double x : {s.lineX0, s.lineX1})
        if (!(x >= keep[0] && x <= keep[2])) return false;
      for (double y : {s.lineY0, s.lineY1})
        if (!(y >= keep[1] && y <= keep[3])) return false;
    }
    // A line that starts where the last one ended would go on from it, its
    // dash not started afresh: it takes a freeform of its own.
    if (!line->segments.empty()) {
      const PathSegment& last = line->segments.back();
      if (std::fabs(last.lineX1 - s.lineX0) < 1e-3 && std::fabs(last.lineY1 - s.lineY0) < 1e-3) {
        dashedLineOfStretch.erase(stretchKey(stretch));
        line = dashedLineOf(stretch, first, into);
        if (!line) return false;
      }
    }
    line->segments.push_back(s);
    return true;
  }

  static long long stretchKey(double stretch) { return std::llround(std::log(stretch) * 1e9); }

  // The dashed lines of this stretch share a freeform: the width, dash and
  // run-ons of the first. Null when the dash would not show (a dash or gap
  // of no length once run on).
  PathRecord* dashedLineOf(double stretch, int first, double into) {
    const long long key = stretchKey(stretch);
    auto found = dashedLineOfStretch.find(key);
    if (found != dashedLineOfStretch.end()) return &dashedLines[found->second];
    const std::vector<double>& d = path.dash;
    const int n = static_cast<int>(d.size()), m = n % 2 == 0 ? n : 2 * n;
    const int cap = path.lineCap;
    const double width = w * std::fabs(det) / stretch;
    const double runOn = cap == 2 ? w / 2 * stretch : cap == 1 ? w / 2 * stretch - width / 2 : 0;
    PathRecord line = dotsLike(path);
    line.lineWidth = width;
    // On the page already: no pen of its own; square caps are run on.
    line.pen = -1;
    line.lineCap = cap == 2 ? 0 : cap;
    for (int k = 0; k < m; ++k) {
      const double v = d[static_cast<size_t>((first + k) % n)] * stretch + (k % 2 == 0 ? 2 : -2) * runOn;
      if (!(v > 0) || !std::isfinite(v)) return nullptr;
      line.dash.push_back(v);
    }
    line.dashPhase = into * stretch;
    dashedLineOfStretch[key] = dashedLines.size();
    dashedLines.push_back(std::move(line));
    return &dashedLines.back();
  }

  // The dashes of the subpath, as the raster walks them: false when the
  // path is solid or its dash cannot be walked.
  bool dashPieces(const std::vector<Point>& q, bool closed, std::vector<Piece>* pieces) {
    const std::vector<double>& d = path.dash;
    const size_t n = d.size();
    const DashStart start = dashStartOf(d.data(), static_cast<int>(n), path.dashPhase);
    if (!start.usable) return false;
    bool on = start.on;
    size_t index = static_cast<size_t>(start.index);
    double remaining = std::max(0.0, d[index] - start.into);
    const size_t first = pieces->size();
    bool startsOn = on;
    Piece current;
    auto endDash = [&](Point at, Point along) {
      if (on) {
        current.along = along;
        pieces->push_back(std::move(current));
        current = Piece();
      }
      on = !on;
      index = (index + 1) % n;
      remaining = d[index];
      if (on) current.points.push_back(at);
    };
    if (on) current.points.push_back(q[0]);
    for (size_t k = 0; k + 1 < q.size(); ++k) {
      const double ex = q[k + 1].x - q[k].x, ey = q[k + 1].y - q[k].y;
      const double len = std::hypot(ex, ey);
      const Point along = len > 0 ? Point{ex / len, ey / len} : Point{0, 1};
      double s = 0;
      for (;;) {
        if (++steps > engineLimits.strokeMaxDashPieces) {
          pieces->resize(first);
          return false;
        }
        const double rest = len - s;
        if (rest <= remaining) {
          if (on) current.points.push_back(q[k + 1]);
          current.along = along;
          remaining -= rest;
          if (remaining == 0 && k + 2 < q.size()) endDash(q[k + 1], along);
          break;
        }
        s += remaining;
        const Point at{q[k].x + ex * (s / len), q[k].y + ey * (s / len)};
        if (on) current.points.push_back(at);
        endDash(at, along);
      }
    }
    if (on && !current.points.empty()) pieces->push_back(std::move(current));
    // A closed subpath whose first dash starts where its last ends joins
    // the two, as the page does, instead of capping them.
    if (closed && startsOn && on && pieces->size() > first + 1) {
      Piece last = std::move(pieces->back());
      pieces->pop_back();
      Piece& head = (*pieces)[first];
      last.points.insert(last.points.end(), head.points.begin() + 1, head.points.end());
      last.along = head.along;
      head = std::move(last);
    } else if (closed && startsOn && on && pieces->size() == first + 1) {
      (*pieces)[first].openStart = (*pieces)[first].openEnd = false;
    }
    return true;
  }

  // Lays one piece on the page: runs of one width into their freeforms,
  // a piece of no length as a dot.
  void lay(Piece piece, const PathSegment& look) {
    const int cap = path.lineCap;
    // Lengths of the piece in the pen's space.
    double length = 0;
    for (size_t k = 0; k + 1 < piece.points.size(); ++k)
      length += std::hypot(piece.points[k + 1].x - piece.points[k].x, piece.points[k + 1].y - piece.points[k].y);
    if (!(length > 0)) {
      // A dot: the pen's ellipse under round caps, its square along the
      // line under square ones, nothing under butt caps.
      if (piece.points.empty() || cap == 0) return;
      if (cap == 1) return addDot(toPage(piece.points[0]), look);
      const Point c = piece.points[0];
      piece.points = {{c.x - piece.along.x * w / 2, c.y - piece.along.y * w / 2},
                      {c.x + piece.along.x * w / 2, c.y + piece.along.y * w / 2}};
    } else if (cap == 2) {
      // A square cap is the line drawn on half a width further.
      extendInPen(&piece, piece.openStart, piece.openEnd, w / 2);
    }
    // The piece on the page, segment by segment with its width.
    std::vector<Run> runs;
    for (size_t k = 0; k + 1 < piece.points.size(); ++k) {
      const Point a = piece.points[k], b = piece.points[k + 1];
      const double penLength = std::hypot(b.x - a.x, b.y - a.y);
      if (!(penLength > 0)) continue;
      const Point pa = toPage(a), pb = toPage(b);
      const double pageLength = std::hypot(pb.x - pa.x, pb.y - pa.y);
      if (!(pageLength > 0) || !std::isfinite(pageLength)) continue;
      const double stretch = pageLength / penLength;
      runs.push_back({pa, pb, stretch, w * std::fabs(det) / stretch});
    }
    if (runs.empty()) return;
    // Where the width changes the piece parts, and each part runs on under
    // the other by half the other's width across it: the corner stays
    // filled as the page's join fills it.
    std::vector<double> before(runs.size(), 0.0), after(runs.size(), 0.0);
    for (size_t k = 0; k + 1 < runs.size(); ++k) {
      if (bucketOf(runs[k].width) == bucketOf(runs[k + 1].width)) continue;
      const double sine = std::fabs(sineBetween(runs[k], runs[k + 1]));
      after[k] = runs[k + 1].width / 2 * sine;
      before[k + 1] = runs[k].width / 2 * sine;
    }
    // A round cap reaches half the pen's width along the line, which the
    // page's stretch makes longer or shorter than half the piece's width.
    if (cap == 1) {
      if (piece.openStart) before.front() = capReach(runs.front());
      if (piece.openEnd) after.back() = capReach(runs.back());
    }
    for (size_t k = 0; k < runs.size(); ++k) {
      const Run& r = runs[k];
      const double len = lengthOf(r);
      const double ux = (r.to.x - r.from.x) / len, uy = (r.to.y - r.from.y) / len;
      PathSegment s = look;
      s.segmentKind = 0;
      if (len + before[k] + after[k] > 0) {
        s.lineX0 = r.from.x - ux * before[k], s.lineY0 = r.from.y - uy * before[k];
        s.lineX1 = r.to.x + ux * after[k], s.lineY1 = r.to.y + uy * after[k];
      } else {
        // Cut back to nothing: its caps alone, a dot as wide as the run.
        s.lineX0 = s.lineX1 = (r.from.x + r.to.x) / 2;
        s.lineY0 = s.lineY1 = (r.from.y + r.to.y) / 2;
      }
      lineOf(r.width).segments.push_back(s);
    }
  }

  static double lengthOf(const Run& r) { return std::hypot(r.to.x - r.from.x, r.to.y - r.from.y); }

  // The sine of the turn from run a to run b.
  static double sineBetween(const Run& a, const Run& b) {
    const double la = lengthOf(a), lb = lengthOf(b);
    return ((a.to.x - a.from.x) * (b.to.y - b.from.y) - (a.to.y - a.from.y) * (b.to.x - b.from.x)) / (la * lb);
  }

  // How much further than a round cap of the run's width the pen's cap
  // reaches along it: half the pen's width, stretched.
  double capReach(const Run& r) const { return w / 2 * r.stretch - r.width / 2; }

  void extendInPen(Piece* piece, bool start, bool end, double by) const {
    std::vector<Point>& p = piece->points;
    auto extend = [&](size_t at, size_t from) {
      const double dx = p[at].x - p[from].x, dy = p[at].y - p[from].y, len = std::hypot(dx, dy);
      if (len > 0) p[at] = {p[at].x + dx / len * by, p[at].y + dy / len * by};
    };
    // The first and last points that stand apart from their neighbours.
    if (start) {
      size_t k = 1;
      while (k + 1 < p.size() && p[k].x == p[0].x && p[k].y == p[0].y) ++k;
      extend(0, k);
    }
    if (end) {
      size_t k = p.size() - 2;
      while (k > 0 && p[k].x == p.back().x && p[k].y == p.back().y) --k;
      extend(p.size() - 1, k);
    }
  }

  void addDot(Point at, const PathSegment& look) {
    if (dots.segments.empty()) {
      dots = dotsLike(path);
      dots.lineCap = 1;
      dots.lineWidth = w;
    }
    PathSegment s = look;
    s.segmentKind = 0;
    s.lineX0 = s.lineX1 = at.x;
    s.lineY0 = s.lineY1 = at.y;
    dots.segments.push_back(s);
  }

  long bucketOf(double width) const {
    if (!(width > 0) || !(middleWidth > 0)) return 0;
    const double k = std::round(std::log(width / middleWidth) / logStep);
    return std::isfinite(k) ? static_cast<long>(std::max(-1.0e6, std::min(1.0e6, k))) : 0;
  }

  // The freeform of pieces of this width: the first width that fell into
  // its step.
  PathRecord& lineOf(double width) {
    const long bucket = bucketOf(width);
    auto found = lineOfBucket.find(bucket);
    if (found != lineOfBucket.end()) return lines[found->second];
    lineOfBucket[bucket] = lines.size();
    lines.push_back(dotsLike(path));
    PathRecord& line = lines.back();
    line.lineWidth = width;
    // On the page already: no pen of its own.
    line.pen = -1;
    // Square caps were drawn on as lines.
    line.lineCap = path.lineCap == 2 ? 0 : path.lineCap;
    return line;
  }

  const PathRecord& path;
  long long* budget;
  bool overBudget = false;
  double m[4];
  double det = 1;
  double w = 0;
  double logStep = 0.01;
  double middleWidth = 0;
  long long steps = 0;
  std::vector<PathRecord> lines;
  std::unordered_map<long, size_t> lineOfBucket;
  bool patterns = false;
  const double* keep = nullptr;
  std::vector<PathRecord> dashedLines;
  std::unordered_map<long long, size_t> dashedLineOfStretch;
  PathRecord dots;
};

bool hasCurve(const CapturedShape& shape) {
  for (const ShapePoint& p : shape.points)
    if (p.segmentKind == 1) return true;
  return false;
}

// Gathers dots into few freeforms. The dots of strokes painted one after
// another (nothing captured between them) in one colour, opacity and width
// join the paths of the dots before them: a page may stroke every dot of a
// dotted rule on its own, and a freeform each made its slide many times the
// size and time. A freeform's circles must not overlap, though: readers
// fill a path's overlaps by the even-odd rule and would leave holes there.
// So a run keeps up to kOpenPaths paths side by side at the end of the
// page's list, and a dot goes into the first of them that holds no dot it
// overlaps (a row of overlapping dots alternates between two); one that
// overlaps a dot in each starts the run afresh, as does a dot past
// kMostDotsPerRun. Paths of one look may lie in any order: what one paints
// over another is the same. A dot that a stroke repeats at the very same
// place is kept once, as the stroke paints it.
class DotRuns {
 public:
  explicit DotRuns(KVPdfPage* page) : page(page), paths(&page->paths) {}

  // Adds the dots of a path of round dots only (onlyRoundDots), painted by
  // the shape with paint-order number sequence.
  void add(const PathRecord& dots, int sequence) {
    if (!joins(dots, sequence)) start(dots);
    lastSequence = sequence;
    for (const PathSegment& s : dots.segments) {
      int path = place(s.lineX0, s.lineY0, sequence, dots);
      if (path >= 0) (*paths)[first + static_cast<size_t>(path)].segments.push_back(s);
    }
  }

  // Ends the run: the next dots start paths of their own.
  void end() {
    open = 0;
    clearIndex();
  }

 private:
  static const int kOpenPaths = 8;
  static const int kLookedAtPerDot = 256;
  // A run holds at most this many dots: a path of thousands costs its
  // freeform's frame nothing to speak of, and the index and the paths'
  // growth stay small.
  static const size_t kMostDotsPerRun = 4096;

  // Whether the dots may join the run: its paths are still the last of
  // the list, nothing was painted since its last dots, and they look alike.
  bool joins(const PathRecord& dots, int sequence) const {
    if (open == 0 || first + static_cast<size_t>(open) != paths->size()) return false;
    const PathRecord& run = (*paths)[first];
    return (sequence == lastSequence || sequence == lastSequence + 1) && run.flag == dots.flag &&
           run.red == dots.red && run.green == dots.green && run.blue == dots.blue &&
           run.lineWidth == dots.lineWidth && run.alpha == dots.alpha && samePen(run, dots);
  }

  bool samePen(const PathRecord& a, const PathRecord& b) const {
    const double* penA = penOf(*page, a);
    return std::equal(penA, penA + 4, penOf(*page, b));
  }

  // A run with no paths yet, for dots of this look.
  void start(const PathRecord& dots) {
    end();
    first = paths->size();
    // The width the writer draws the dots at (across the longest way of
    // the pen's ellipses); the cells are no smaller than a hundredth of a
    // point.
    const double w = dots.lineWidth;
    size = (w > 0 && std::isfinite(w) ? w : 1.0) * largestStretch(penOf(*page, dots));
    if (!std::isfinite(size)) size = 1.0e9;
    cell = std::max(size, 0.01);
  }

  // Another path of the run, with the look of the dots and none of them.
  void openPath(const PathRecord& dots) {
    paths->push_back(dotsLike(dots));
    ++open;
  }

  void clearIndex() {
    std::unordered_map<uint64_t, int>().swap(cellHead);
    std::vector<Entry>().swap(entries);
  }

  // The run's path that takes a dot at (x, y), opened if need be, with the
  // dot indexed; -1 when the dot is left out. Dots overlap when their
  // centres lie less than their size apart: within one cell of each other
  // each way.
  int place(double x, double y, int sequence, const PathRecord& dots) {
    const double cx = std::floor(x / cell), cy = std::floor(y / cell);
    // Ten million points and more from the page (or NaN): on no slide.
    if (!(std::fabs(cx) < 1.0e9 && std::fabs(cy) < 1.0e9)) return -1;
    const long long ix = static_cast<long long>(cx), iy = static_cast<long long>(cy);
    unsigned overlapped = 0;  // a bit for each open path holding a dot it overlaps
    // Dots far narrower than a cell may crowd into one; past this many
    // looked at, the run starts afresh rather than look at them all.
    int budget = kLookedAtPerDot;
    for (long long dy = -1; dy <= 1; ++dy) {
      for (long long dx = -1; dx <= 1; ++dx) {
        auto found = cellHead.find(key(ix + dx, iy + dy));
        if (found == cellHead.end()) continue;
        for (int i = found->second; i >= 0 && budget > 0; i = entries[i].next, --budget) {
          const Entry& e = entries[i];
          if (e.x == x && e.y == y && e.sequence == sequence) return -1;
          if (std::hypot(e.x - x, e.y - y) < size) overlapped |= 1u << e.path;
        }
      }
    }
    int path = 0;
    while (path < open && (overlapped & (1u << path))) ++path;
    if (path == kOpenPaths || budget == 0 || entries.size() >= kMostDotsPerRun) {
      start(dots);
      path = 0;
    }
    if (path == open) openPath(dots);
    int& head = cellHead.emplace(key(ix, iy), -1).first->second;
    entries.push_back(Entry{x, y, sequence, path, head});
    head = static_cast<int>(entries.size()) - 1;
    return path;
  }

  static uint64_t key(long long ix, long long iy) {
    return (static_cast<uint64_t>(ix) << 32) ^ (static_cast<uint64_t>(iy) & 0xffffffffu);
  }

  struct Entry {
    double x, y;
    int sequence;
    int path;  // of the run
    int next;  // the entry before it in its cell, or -1
  };

  KVPdfPage* page;
  std::vector<PathRecord>* paths;
  size_t first = 0;  // the run's first path in the list
  int open = 0;      // the run's paths, the last of the list
  int lastSequence = 0;
  double size = 1.0;
  double cell = 1.0;
  std::unordered_map<uint64_t, int> cellHead;
  std::vector<Entry> entries;
};

// Cuts the straight segments of the path to the box (left, top, right,
// bottom) grown by slack: an outline along the clip's edge keeps the half
// of its width that shows. Curves are kept when their ends lie near the
// box. False when nothing is left.
bool keepInsideBox(PathRecord* path, const double box[4], double slack) {
  const double left = box[0] - slack, top = box[1] - slack, right = box[2] + slack, bottom = box[3] + slack;
  std::vector<PathSegment> kept;
  for (PathSegment s : path->segments) {
    if (s.segmentKind != 0) {
      bool near = s.curveX0 >= left && s.curveX0 <= right && s.curveY0 >= top && s.curveY0 <= bottom;
      near = near || (s.curveX3 >= left && s.curveX3 <= right && s.curveY3 >= top && s.curveY3 <= bottom);
      if (near) kept.push_back(s);
      continue;
    }
    double dx = s.lineX1 - s.lineX0, dy = s.lineY1 - s.lineY0, t0 = 0, t1 = 1;
    if (partInBox(s.lineX0, s.lineY0, dx, dy, left, top, right, bottom, &t0, &t1))
      kept.push_back(segmentPiece(s, t0, t1));
  }
  path->segments.swap(kept);
  return !path->segments.empty();
}

// Cuts the straight segments of a thin line's path to their parts inside
// the clip paths it was painted under (clipPathsCutStroke leaves a wider
// one to the pictures). False when nothing is left.
bool keepInsideClipPaths(const CapturedShape& shape, PathRecord* path) {
  // Past its bound of tests of a segment against an edge the path is kept
  // whole, as it was before clip paths were kept.
  const double maxTests = static_cast<double>(engineLimits.clipCutMaxSegmentEdgeTests);
  if (static_cast<double>(path->segments.size()) * static_cast<double>(clipPathEdges(shape)) > maxTests)
    return true;
  std::vector<PathSegment> kept;
  for (const PathSegment& s : path->segments) {
    if (s.segmentKind != 0) {
      kept.push_back(s);
      continue;
    }
    std::vector<std::pair<double, double>> parts = partsInsideClipPaths(shape, s.lineX0, s.lineY0, s.lineX1, s.lineY1);
    if (parts.size() == 1 && parts[0].first == 0 && parts[0].second == 1) {
      kept.push_back(s);
      continue;
    }
    for (const auto& part : parts) kept.push_back(segmentPiece(s, part.first, part.second));
  }
  path->segments.swap(kept);
  return !path->segments.empty();
}

// Union-find over box positions, with path halving.
int findRoot(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

bool shapeBoxesOverlap(int leftA, int topA, int rightA, int bottomA, int leftB, int topB, int rightB,
                       int bottomB) {
  // In 64 bits: a box edge may lie near the int range.
  long long tolerance = 2;
  return topB - tolerance <= bottomA && topA - tolerance <= bottomB && leftB - tolerance <= rightA &&
         leftA - tolerance <= rightB;
}

bool addShapeBox(const EngineSettings& settings, int shapeIndex, double pageWidth, double pageHeight,
                 std::vector<ShapeBox>* boxes) {
  const CapturedShape& shape = settings.capturedShapes[shapeIndex];
  bool any = false;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  auto take = [&](double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return;
    if (!any) {
      minX = maxX = x;
      minY = maxY = y;
      any = true;
      return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  for (const ShapePoint& p : shape.points) {
    if (p.segmentKind == 1) {
      take(p.curveX0, p.curveY0);
      take(p.curveX1, p.curveY1);
      take(p.curveX2, p.curveY2);
      take(p.curveX3, p.curveY3);
    } else {
      take(p.lineX0, p.lineY0);
      take(p.lineX1, p.lineY1);
    }
  }
  if (!any) return false;
  // A stroke reaches half its width beyond its path; the corner of a
  // square cap on a slanted end up to sqrt(2) times that.
  if (shape.paintKind <= shapePaintStrokeClose && shape.fromShading <= 0) {
    double half = shape.lineWidth > 0 && std::isfinite(shape.lineWidth) ? shape.lineWidth / 2 : 0.5;
    if (shape.lineCap == 2) half *= std::sqrt(2.0);
    // Through a pen that stretches it, as far as the pen reaches.
    if (shape.dash && shape.dash->stretched) half *= largestStretch(shape.dash->pen);
    half = std::min(half, 1.0e6);
    minX -= half;
    minY -= half;
    maxX += half;
    maxY += half;
  }
  double clipped[4] = {minX, minY, maxX, maxY};
  if (!clipToShapeClip(shape, clipped)) return false;
  ShapeBox box;
  box.shapeIndex = shapeIndex;
  box.left = truncPoint(clipped[0]);
  box.top = truncPoint(clipped[1]);
  box.right = truncPoint(clipped[2]);
  box.bottom = truncPoint(clipped[3]);
  if (pageWidth > 0 && pageHeight > 0) {
    int pageRight = truncPoint(std::ceil(pageWidth));
    int pageBottom = truncPoint(std::ceil(pageHeight));
    if (box.right < 0 || box.bottom < 0 || box.left > pageRight || box.top > pageBottom) return false;
    box.left = std::max(box.left, 0);
    box.top = std::max(box.top, 0);
    box.right = std::min(box.right, pageRight);
    box.bottom = std::min(box.bottom, pageBottom);
  }
  boxes->push_back(box);
  return true;
}

bool groupOverlappingShapes(ShapeGroupList* list) {
  std::vector<ShapeBox>& boxes = list->boxes;
  int n = static_cast<int>(boxes.size());
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<int> byLeft(n);
  std::iota(byLeft.begin(), byLeft.end(), 0);
  std::stable_sort(byLeft.begin(), byLeft.end(),
                   [&](int a, int b) { return boxes[a].left < boxes[b].left; });
  // A box B right of box A (by left edge) can overlap it only while
  // B.left - 2 <= A.right.
  for (int i = 0; i < n; ++i) {
    const ShapeBox& a = boxes[byLeft[i]];
    for (int j = i + 1; j < n; ++j) {
      const ShapeBox& b = boxes[byLeft[j]];
      if (static_cast<long long>(b.left) - 2 > a.right) break;
      if (!shapeBoxesOverlap(a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom)) continue;
      int ra = findRoot(parent, byLeft[i]), rb = findRoot(parent, byLeft[j]);
      if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    }
  }
  // Roots are the first box of their set; the leaders come in box order.
  std::vector<int> groupOfRoot(n, -1);
  std::vector<int> size(n, 0);
  for (int i = 0; i < n; ++i) ++size[findRoot(parent, i)];
  list->groups.clear();
  bool any = false;
  for (int i = 0; i < n; ++i) {
    int root = findRoot(parent, i);
    if (root == i) {
      groupOfRoot[i] = static_cast<int>(list->groups.size());
      list->groups.emplace_back();
    }
    if (size[root] > 1) {
      boxes[i].grouped = true;
      list->groups[groupOfRoot[root]].insert(boxes[i].shapeIndex);
      any = true;
    }
  }
  return any;
}

bool vectorStepRuns(const EngineSettings& settings) {
  return !(settings.capturedImages.size() > engineLimits.editablePageMaxImages &&
           settings.capturedShapes.size() > engineLimits.editablePageMaxShapes);
}

void extractPageVectors(PageContext& context) {
  EngineSettings& settings = context.settings;
  KVPdfPage* page = context.page;
  if (!page || settings.capturedShapes.empty()) return;
  ShapeGroupList list;
  const std::vector<CutOutArea>& cutOuts = context.plannedCutOuts();
  // The outlines become paths one by one: room for them all at once, or
  // the list's last doubling holds one and a half copies of it at the
  // page's peak (a page of 65,000 short strokes). Dots are not counted:
  // they gather into few paths.
  size_t outlines = 0;
  for (const CapturedShape& shape : settings.capturedShapes)
    if (!shape.points.empty() && shape.fromShading <= 0 && shape.paintKind <= shapePaintStrokeClose &&
        !hasCurve(shape) && !onlyRoundDots(shape.lineCap, shape.points))
      ++outlines;
  page->paths.reserve(page->paths.size() + outlines);
  DotRuns dotRuns(page);
  long long penPieces = engineLimits.penStrokeMaxPiecesPerPage;
  int count = static_cast<int>(settings.capturedShapes.size());
  for (int i = 0; i < count; ++i) {
    CapturedShape& shape = settings.capturedShapes[i];
    if (shape.points.empty()) continue;
    bool complex = shape.fromShading > 0 || hasCurve(shape);
    bool filled = !complex && shape.paintKind > shapePaintStrokeClose;
    // An outline that its clip paths cut shows only inside them: a
    // picture of the part that does, not a freeform running past them.
    // A thin one is cut along its middle instead.
    const bool cut = !complex && !filled && clipPathsCutStroke(shape);
    if (cut && shape.lineWidth > kThinLine) complex = true;
    if (complex) {
      addShapeBox(settings, i, page->width, page->height, &list.boxes);
    } else if (!filled) {
      const bool stretched = shape.dash && shape.dash->stretched;
      PathRecord whole = pathFromShape(shape, page);
      auto add = [&](PathRecord& path) {
        const double clip[4] = {shape.clipLeft, shape.clipTop, shape.clipRight, shape.clipBottom};
        if (shape.clipped && !keepInsideBox(&path, clip, 0.5)) return;
        if (cut && !keepInsideClipPaths(shape, &path)) return;
        PathRecord dots = takeDots(&path);
        for (PathRecord* p : {&path, &dots}) {
          if (p->segments.empty()) continue;
          // A translucent outline over a cut-out would show a second time there.
          if (drawnTranslucent(shape) && !leaveOutCutOuts(p, cutOuts)) continue;
          if (onlyRoundDots(p->lineCap, p->segments)) {
            dotRuns.add(*p, shape.sequence);
          } else {
            dotRuns.end();
            page->paths.push_back(std::move(*p));
          }
        }
      };
      // A stroke through a stretching pen goes on in its pieces; any other
      // (nearly every stroke of a page) whole, with no list made for it.
      std::vector<PathRecord> parts;
      // A dashed line cut short, at the clip paths or the cut-outs a
      // translucent one leaves out, would start its dash elsewhere: cut
      // lines are laid as pieces.
      const bool patterns = !cut && !(drawnTranslucent(shape) && !cutOuts.empty());
      const double keep[4] = {shape.clipLeft - 0.5, shape.clipTop - 0.5, shape.clipRight + 0.5,
                              shape.clipBottom + 0.5};
      if (stretched && PenStroke::layOut(whole, penOf(*page, whole), patterns, shape.clipped ? keep : nullptr,
                                         &penPieces, &parts)) {
        for (PathRecord& part : parts) add(part);
      } else {
        add(whole);
      }
    }
  }
  // A page that becomes one whole-page picture shows every shape in it: a
  // shape picture over it would show its shape a second time. Its outlines
  // stay freeforms, its only vector form.
  if (list.boxes.empty() || context.becomesOnePicture()) return;
  groupOverlappingShapes(&list);
  renderShapeGroups(context, list);
}
