// Strokes: paths drawn with the current line width, cap, join and dash,
// either as one-pixel lines or as filled polygons per edge and per join;
// and the runs of a stroke whose outline is filled once (strokeSpans).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "document/Limits.h"
#include "document/Memory.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashEdgeList.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"
#include "RasterPixelMath.h"

namespace {

// The part [sIn, sOut] of an edge of length len (measured from its start)
// that lies within the box; false when none does.
bool visibleRange(const EdgeSegment& e, double len, double bx0, double by0, double bx1,
                  double by1, double* sIn, double* sOut) {
  double t0 = 0, t1 = 1;
  double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
  double p[4] = {-dx, dx, -dy, dy};
  double q[4] = {e.x0 - bx0, bx1 - e.x0, e.y0 - by0, by1 - e.y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else {
      double t = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
  }
  if (!(t0 <= t1)) return false;
  *sIn = t0 * len;
  *sOut = t1 * len;
  return true;
}

void unitDirection(const EdgeSegment& e, double* dx, double* dy) {
  double ex = e.x1 - e.x0, ey = e.y1 - e.y0;
  double len = std::sqrt(ex * ex + ey * ey);
  if (len == 0) {
    *dx = 0;
    *dy = 1;
  } else {
    *dx = ex / len;
    *dy = ey / len;
  }
}

}  // namespace

void SplashRasterizer::strokeViewBox(double* x0, double* y0, double* x1, double* y1) const {
  const SplashClipRegion* clip = state->clip;
  double xLo = std::max(clip->xMin(), 0);
  double yLo = std::max(clip->yMin(), 0);
  double xHi = static_cast<double>(std::min(clip->xMax(), raster->width() - 1)) + 1;
  double yHi = static_cast<double>(std::min(clip->yMax(), raster->height() - 1)) + 1;
  // A miter is drawn only while the edges turn by less than about 172
  // degrees, so it reaches at most about 14.2 half widths from its corner;
  // caps reach less. Thin lines paint the pixels their edges touch.
  double w = state->lineWidth;
  double margin = w > 1.0 ? 0.5 * w * 15 + 2 : 2;
  if (!(margin < kMaxDeviceCoord)) margin = 4 * kMaxDeviceCoord;
  // Through a pen matrix the edges and the width are the pen's.
  penBoxOf(&xLo, &yLo, &xHi, &yHi);
  *x0 = xLo - margin;
  *y0 = yLo - margin;
  *x1 = xHi + margin;
  *y1 = yHi + margin;
}

void SplashRasterizer::penBoxOf(double* x0, double* y0, double* x1, double* y1) const {
  if (!penToDevice) return;
  const double* m = deviceToPen;
  double xs[4] = {*x0, *x1, *x0, *x1}, ys[4] = {*y0, *y0, *y1, *y1};
  double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  for (int i = 0; i < 4; ++i) {
    double px = m[0] * xs[i] + m[2] * ys[i] + m[4], py = m[1] * xs[i] + m[3] * ys[i] + m[5];
    if (i == 0 || px < bx0) bx0 = px;
    if (i == 0 || px > bx1) bx1 = px;
    if (i == 0 || py < by0) by0 = py;
    if (i == 0 || py > by1) by1 = py;
  }
  *x0 = bx0, *y0 = by0, *x1 = bx1, *y1 = by1;
}

int SplashRasterizer::strokePathThrough(const SplashVecPath* path, const double m[6]) {
  return strokeThrough(path, m, spanPaint);
}

int SplashRasterizer::strokeSpansThrough(const SplashVecPath* path, const double m[6], SpanSink sink,
                                         void* context) {
  spanSink = sink;
  spanContext = context;
  int status = strokeThrough(path, m, spanReport);
  spanSink = nullptr;
  spanContext = nullptr;
  return status;
}

int SplashRasterizer::strokeThrough(const SplashVecPath* path, const double m[6], SpanOp op) {
  double det = m[0] * m[3] - m[1] * m[2];
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(m[i])) return rasterBadPath;
  if (!std::isfinite(det) || det == 0 || !std::isfinite(1 / det)) return rasterBadPath;
  deviceToPen[0] = m[3] / det;
  deviceToPen[1] = -m[1] / det;
  deviceToPen[2] = -m[2] / det;
  deviceToPen[3] = m[0] / det;
  deviceToPen[4] = -(m[4] * deviceToPen[0] + m[5] * deviceToPen[2]);
  deviceToPen[5] = -(m[4] * deviceToPen[1] + m[5] * deviceToPen[3]);
  // The flatness is the device's: a pen unit spans up to the matrix's
  // largest stretch there.
  const double savedFlatness = state->flatness;
  const double stretch = std::sqrt(std::max(m[0] * m[0] + m[1] * m[1], m[2] * m[2] + m[3] * m[3]) +
                                   std::fabs(m[0] * m[2] + m[1] * m[3]));
  if (stretch > 0 && std::isfinite(stretch)) state->flatness = savedFlatness / stretch;
  penToDevice = m;
  SplashEdgeList* edges = nullptr;
  int status = strokeEdgesOf(path, &edges);
  if (edges) {
    strokeOutline(edges, op);
    delete edges;
    status = rasterOk;
  }
  penToDevice = nullptr;
  state->flatness = savedFlatness;
  return status;
}

int SplashRasterizer::strokePath(const SplashVecPath* path) {
  if (debug) {
    std::printf("stroke [dash:%d] [width:%.2f]:\n", state->dashCount, state->lineWidth);
    printPath(path);
  }
  SplashEdgeList* edges = nullptr;
  int status = strokeEdgesOf(path, &edges);
  if (!edges) return status;
  if (state->lineWidth <= 1.0) {
    strokeThin(edges);
  } else {
    strokeThick(edges);
  }
  delete edges;
  return rasterOk;
}

int SplashRasterizer::strokeEdgesOf(const SplashVecPath* path, SplashEdgeList** out) {
  *out = nullptr;
  lastClip = clipAllOutside;
  if (path->count() == 0) return rasterEmptyPath;
  if (paintSuppressed) return rasterOk;
  if (!raster->isOk()) return rasterTooLarge;
  SplashEdgeList* edges = new SplashEdgeList(path, state->flatness, false);
  if (edges->count() == 0) {
    delete edges;
    return rasterEmptyPath;
  }
  if (state->dashCount > 0) {
    SplashEdgeList* dashed = applyDash(edges);
    delete edges;
    edges = dashed;
  }
  *out = edges;
  return rasterOk;
}

DashStart dashStartOf(const double* d, int n, double phase) {
  DashStart start;
  double total = 0;
  bool usable = n > 0 && d;
  for (int i = 0; usable && i < n; ++i) {
    if (!(d[i] >= 0) || std::isinf(d[i])) usable = false;
    total += d[i];
  }
  // No positive length to walk, or an entry that would walk backwards: solid.
  if (!usable || !(total > 0) || std::isinf(total)) return start;
  start.usable = true;
  start.total = total;
  if (!std::isfinite(phase)) phase = 0;
  double into = phase - std::floor(phase / total) * total;
  if (!(into >= 0 && into < total)) into = 0;
  // A zero-length entry at the start is a dash of its own (a dot with round
  // caps), not one to step over.
  for (int guard = 0; guard < 2 * n; ++guard) {
    double len = d[start.index];
    if (!(into > len || (into == len && len > 0))) break;
    start.on = !start.on;
    into -= len;
    start.index = (start.index + 1) % n;
  }
  start.into = into < 0 ? 0 : into;
  return start;
}

SplashEdgeList* SplashRasterizer::applyDash(const SplashEdgeList* edges) {
  const double* d = state->dash;
  int n = state->dashCount;
  const DashStart start = dashStartOf(d, n, state->dashPhase);
  if (!start.usable) return new SplashEdgeList(*edges);
  const double total = start.total;
  const double startPhase = start.into;
  const bool startOn = start.on;
  const int startIndex = start.index;
  // A whole period returns the walk to the same entry and on/off state.
  double period = n % 2 == 0 ? total : 2 * total;

  double bx0, by0, bx1, by1;
  strokeViewBox(&bx0, &by0, &bx1, &by1);

  SplashEdgeList* out = new SplashEdgeList();
  const EdgeSegment* e = edges->edges();
  int count = edges->count();
  long long steps = 0;
  int i = 0;
  while (i < count) {
    bool on = startOn;
    int index = startIndex;
    double remaining = d[startIndex] - startPhase;
    bool newDash = true;
    int subpathOut = out->count();
    bool subpathStartsOn = startOn;
    int dashOut = -1;  // where the pieces of the current dash begin in out

    int j = i;
    for (; j < count; ++j) {
      if (j > i && (e[j].flags & edgeFirst)) break;
      const EdgeSegment& edge = e[j];
      double ex = edge.x1 - edge.x0, ey = edge.y1 - edge.y0;
      double len = std::sqrt(ex * ex + ey * ey);
      // Points along the edge by their distance from its start.
      double ux = len > 0 ? ex / len : 0, uy = len > 0 ? ey / len : 0;
      double sIn = 0, sOut = 0;
      bool visible = visibleRange(edge, len, bx0, by0, bx1, by1, &sIn, &sOut);
      double s = 0;
      bool firstPiece = true;
      for (;;) {
        if (++steps > engineLimits.strokeMaxDashPieces) {
          delete out;
          return new SplashEdgeList(*edges);
        }
        // Out of view, whole periods are stepped over at once; the first
        // piece of each edge is always walked, so joins and closing
        // corners keep their pieces.
        if (!firstPiece && newDash && remaining == d[index]) {
          double target = -1;
          if (!visible || s > sOut) target = len;
          else if (s < sIn) target = sIn;
          if (target > s) {
            double k = std::floor((target - s) / period) - 1;
            if (k >= 1) s += k * period;
          }
        }
        firstPiece = false;
        double rest = len - s;
        double pieceEnd;
        bool dashEnds;
        bool reachesEnd;
        if (rest <= remaining) {
          pieceEnd = len;
          remaining -= rest;
          reachesEnd = true;
          dashEnds = remaining == 0 || (edge.flags & edgeLast);
        } else {
          pieceEnd = s + remaining;
          remaining = 0;
          reachesEnd = false;
          dashEnds = true;
        }
        if (on) {
          int flags = 0;
          if (newDash) {
            flags |= edgeFirst | edgeOpenStart;
            dashOut = out->count();
          }
          if (dashEnds) flags |= edgeLast | edgeOpenEnd;
          // A dash going on along a flattened curve stays smooth there.
          if (!newDash && s == 0 && (edge.flags & edgeSmoothStart)) flags |= edgeSmoothStart;
          bool closes = reachesEnd && (edge.flags & edgeLast) && !(edge.flags & edgeOpenEnd);
          if (closes && subpathStartsOn && out->count() > subpathOut && dashOut >= subpathOut) {
            // The end of a closed subpath: this dash goes on into the one
            // that began the subpath, joined at the corner instead of capped.
            EdgeSegment* o = out->edges();
            if (dashOut == subpathOut) {
              o[subpathOut].flags &= ~edgeOpenStart;
              flags &= ~edgeOpenEnd;
            } else {
              o[subpathOut].flags &= ~(edgeFirst | edgeOpenStart);
              flags &= ~(edgeLast | edgeOpenEnd);
            }
          }
          out->addEdge(edge.x0 + s * ux, edge.y0 + s * uy,
                       pieceEnd == len ? edge.x1 : edge.x0 + pieceEnd * ux,
                       pieceEnd == len ? edge.y1 : edge.y0 + pieceEnd * uy, flags);
          if (closes && subpathStartsOn && dashOut > subpathOut) {
            // Move the closing dash in front of the first one, so that the
            // pieces of the joined dash follow each other.
            EdgeSegment* o = out->edges();
            std::rotate(o + subpathOut, o + dashOut, o + out->count());
          }
        }
        newDash = false;
        if (dashEnds) {
          on = !on;
          index = (index + 1) % n;
          remaining = d[index];
          newDash = true;
        }
        s = pieceEnd;
        if (reachesEnd) break;
      }
    }
    i = j;
  }
  return out;
}

void SplashRasterizer::strokeThin(const SplashEdgeList* edges) {
  SplashClipRegion* clip = state->clip;
  SplashPattern* paint = state->strokePaint;
  double alpha = state->strokeAlpha;
  int rowLo = std::max(clip->yMin(), 0);
  int rowHi = std::min(clip->yMax(), raster->height() - 1);
  int inside = 0, outside = 0, partly = 0;
  for (int k = 0; k < edges->count(); ++k) {
    const EdgeSegment& e = edges->at(k);
    double xa = e.x0, ya = e.y0, xb = e.x1, yb = e.y1;
    int xai = floorToPixel(xa, 0), yai = floorToPixel(ya, 0);
    int xbi = floorToPixel(xb, 0), ybi = floorToPixel(yb, 0);
    int result;
    if (yai == ybi) {
      int lo = std::min(xai, xbi), hi = std::max(xai, xbi);
      result = clip->classifySpan(lo, hi, yai);
      if (result != clipAllOutside) {
        paintRun(lo, hi, yai, paint, alpha, result == clipAllInside, thinOp);
      }
    } else {
      if (yai > ybi) {
        std::swap(xa, xb);
        std::swap(ya, yb);
        std::swap(xai, xbi);
        std::swap(yai, ybi);
      }
      result = clip->classifyRect(std::min(xai, xbi), yai, std::max(xai, xbi), ybi);
      if (result != clipAllOutside) {
        bool noClip = result == clipAllInside;
        int first = std::max(yai, rowLo), last = std::min(ybi, rowHi);
        if (std::fabs(e.slopeXPerY) > 1) {
          // x where the line leaves row r through its bottom.
          auto exitX = [&e](int r) { return floorToPixel(e.x0 + (r + 1 - e.y0) * e.slopeXPerY, 0); };
          bool right = xb - xa > 0;
          for (int r = first; r <= last; ++r) {
            int lo, hi;
            int prev = r > yai ? exitX(r - 1) : 0;
            if (right) {
              if (r == yai) {
                lo = xai;
                hi = std::max(xai, exitX(r) - 1);
              } else if (r == ybi) {
                lo = prev;
                hi = std::max(prev, xbi);
              } else {
                lo = prev;
                hi = exitX(r) - 1;
              }
            } else {
              if (r == yai) {
                lo = std::min(xai, exitX(r) + 1);
                hi = xai;
              } else if (r == ybi) {
                lo = xbi;
                hi = std::max(xbi, prev);
              } else {
                lo = exitX(r) + 1;
                hi = prev;
              }
            }
            paintRun(lo, hi, r, paint, alpha, noClip, thinOp);
          }
        } else {
          for (int r = first; r <= last; ++r) {
            int x = r == yai ? xai
                    : r == ybi ? xbi
                               : floorToPixel(e.x0 + (r - e.y0) * e.slopeXPerY, 0);
            paintRun(x, x, r, paint, alpha, noClip, thinOp);
          }
        }
      }
    }
    if (result == clipAllInside) ++inside;
    else if (result == clipAllOutside) ++outside;
    else ++partly;
  }
  if (partly > 0 || (inside > 0 && outside > 0)) lastClip = clipPartlyInside;
  else if (inside > 0) lastClip = clipAllInside;
  else lastClip = clipAllOutside;
}

void SplashRasterizer::strokeThick(const SplashEdgeList* edges) {
  double w = state->lineWidth;
  int count = edges->count();
  const EdgeSegment* e = edges->edges();
  // How far an edge's polygon and its join reach from the edge: caps reach
  // half the width (a projecting corner sqrt(2) times that), a miter at
  // most the miter limit times that, and never past about 14.2 (see
  // strokeViewBox); a pixel more for touching. Pieces whose reach stays
  // beside the clip rectangle on the raster paint nothing and are not built:
  // a long stroke of tiny dashes far wider than the raster costs little
  // beyond the pieces that cross it.
  double spread = std::sqrt(2.0);
  if (state->lineJoin == lineJoinMiter && state->miterLimit > spread) {
    spread = std::min(state->miterLimit, 15.0);
  }
  double reach = 0.5 * w * spread + 1;
  // Repainting a pixel with the same paint changes it only when blended.
  bool direct = clampAlpha(state->strokeAlpha) == 1.0 && !mask && !state->blend;
  const SplashClipRegion* clip = state->clip;
  double vx0 = std::max(clip->xMin(), 0), vy0 = std::max(clip->yMin(), 0);
  double vx1 = static_cast<double>(std::min(clip->xMax(), raster->width() - 1)) + 1;
  double vy1 = static_cast<double>(std::min(clip->yMax(), raster->height() - 1)) + 1;
  for (int i = 0; i < count; ++i) {
    double x0 = e[i].x0, y0 = e[i].y0, x1 = e[i].x1, y1 = e[i].y1;
    if (std::max(x0, x1) + reach < vx0 || std::min(x0, x1) - reach >= vx1 ||
        std::max(y0, y1) + reach < vy0 || std::min(y0, y1) - reach >= vy1) {
      continue;
    }
    double dx, dy;
    unitDirection(e[i], &dx, &dy);
    double wdx = 0.5 * w * dx, wdy = 0.5 * w * dy;

    double dxPrev = 0, dyPrev = 1;
    if (e[i].flags & edgeFirst) {
      int j = i;
      while (j < count && !(e[j].flags & edgeLast)) ++j;
      if (j < count) unitDirection(e[j], &dxPrev, &dyPrev);
    } else if (i > 0) {
      unitDirection(e[i - 1], &dxPrev, &dyPrev);
    }
    double wdxPrev = 0.5 * w * dxPrev, wdyPrev = 0.5 * w * dyPrev;

    // The piece's polygon and its join, in paths kept with their memory:
    // a stroke of many pieces allocated and freed both for each.
    thread_local SplashVecPath poly;
    thread_local SplashVecPath join;
    poly.clear();
    poly.startSubpath(x0 - wdy, y0 + wdx);
    if (e[i].flags & edgeOpenStart) {
      switch (state->lineCap) {
        case lineCapRound:
          poly.addClockwiseArc(x0 + wdy, y0 - wdx, x0, y0);
          break;
        case lineCapProjecting:
          poly.addLine(x0 - wdx - wdy, y0 + wdx - wdy);
          poly.addLine(x0 - wdx + wdy, y0 - wdx - wdy);
          poly.addLine(x0 + wdy, y0 - wdx);
          break;
        case lineCapButt:
          poly.addLine(x0 + wdy, y0 - wdx);
          break;
        default:
          break;
      }
    } else {
      poly.addLine(x0 + wdy, y0 - wdx);
    }
    poly.addLine(x1 + wdy, y1 - wdx);
    if (e[i].flags & edgeOpenEnd) {
      switch (state->lineCap) {
        case lineCapRound:
          poly.addClockwiseArc(x1 - wdy, y1 + wdx, x1, y1);
          break;
        case lineCapProjecting:
          poly.addLine(x1 + wdx + wdy, y1 - wdx + wdy);
          poly.addLine(x1 + wdx - wdy, y1 + wdx + wdy);
          poly.addLine(x1 - wdy, y1 + wdx);
          break;
        case lineCapButt:
          poly.addLine(x1 - wdy, y1 + wdx);
          break;
        default:
          break;
      }
    } else {
      poly.addLine(x1 - wdy, y1 + wdx);
    }
    poly.addLine(x0 - wdy, y0 + wdx);
    bool covered;
    fillWalk(&poly, true, state->strokePaint, state->strokeAlpha, spanPaint, &covered);
    // Painted without blending, every pixel of the clip on the raster now
    // holds what any later piece of this stroke would write there.
    if (covered && direct) return;

    if (e[i].flags & edgeOpenStart) continue;
    join.clear();
    bool haveJoin = false;
    double dot = dx * dxPrev + dy * dyPrev;
    bool side = dy * dxPrev > dx * dyPrev;
    int style = state->lineJoin;
    if (style == lineJoinMiter) {
      if (std::fabs(std::fabs(dot) - 1) <= 0.01) {
        style = -1;  // straight on or turning fully back: no join
      } else {
        double q = 2 / (dot + 1);
        if (std::sqrt(q) <= state->miterLimit) {
          double m = std::sqrt(q - 1);
          join.startSubpath(x0, y0);
          if (side) {
            join.addLine(x0 + wdyPrev, y0 - wdxPrev);
            join.addLine(x0 + wdy - m * wdx, y0 - wdx - m * wdy);
            join.addLine(x0 + wdy, y0 - wdx);
          } else {
            join.addLine(x0 - wdyPrev, y0 + wdxPrev);
            join.addLine(x0 - wdy - m * wdx, y0 + wdx - m * wdy);
            join.addLine(x0 - wdy, y0 + wdx);
          }
          haveJoin = true;
        } else {
          style = lineJoinBevel;
        }
      }
    }
    if (style == lineJoinRound) {
      join.startSubpath(x0 + wdy, y0 - wdx);
      join.addClockwiseArc(x0 + wdy, y0 - wdx, x0, y0);
      haveJoin = true;
    } else if (style == lineJoinBevel) {
      join.startSubpath(x0, y0);
      if (side) {
        join.addLine(x0 + wdyPrev, y0 - wdxPrev);
        join.addLine(x0 + wdy, y0 - wdx);
      } else {
        join.addLine(x0 - wdyPrev, y0 + wdxPrev);
        join.addLine(x0 - wdy, y0 + wdx);
      }
      haveJoin = true;
    }
    if (haveJoin) {
      fillWalk(&join, true, state->strokePaint, state->strokeAlpha, spanPaint, &covered);
      if (covered && direct) return;
    }
  }
}

namespace {

// Points an outline gathers before they are filled and a new outline is
// begun: the memory of one stroke stays bounded whatever its length.
const int kOutlinePoints = 1 << 16;
const double kStrokeArcPi = 3.14159265358979323846;
// Most steps of the arc between two flattened pieces of a curve.
const int kMaxJoinArcSteps = 64;

// Adds the closed polygon (xs, ys) to the outline so that it runs clockwise
// on the screen, as the pieces do: pieces and joins that overlap then wind
// the same way and add up under the non-zero rule. A polygon without area
// adds nothing (its edges alone would paint the pixels they touch).
void addClockwisePolygon(SplashVecPath* out, const double* xs, const double* ys, int n) {
  double area = 0;
  for (int i = 0; i < n; ++i) {
    int j = i + 1 == n ? 0 : i + 1;
    area += xs[i] * ys[j] - xs[j] * ys[i];
  }
  if (!(area != 0) || !std::isfinite(area)) return;
  out->startSubpath(xs[0], ys[0]);
  if (area > 0) {
    for (int i = 1; i < n; ++i) out->addLine(xs[i], ys[i]);
  } else {
    for (int i = n - 1; i >= 1; --i) out->addLine(xs[i], ys[i]);
  }
  out->closeSubpath();
}

// From one side of a stroke's end at (x, y) round to the other, clockwise
// on the screen: (ux, uy) is half the width along the way out of the
// stroke there. An open end takes the cap; one that meets more of the
// stroke is cut straight across.
void addStrokeEnd(SplashVecPath* out, double x, double y, double ux, double uy, int cap, bool open) {
  if (open && cap == lineCapRound) {
    out->addClockwiseArc(x - uy, y + ux, x, y);
  } else if (open && cap == lineCapProjecting) {
    out->addLine(x + ux + uy, y - ux + uy);
    out->addLine(x + ux - uy, y + ux + uy);
    out->addLine(x - uy, y + ux);
  } else {
    out->addLine(x - uy, y + ux);
  }
}

// The piece of an edge from (x0, y0) to (x1, y1) with direction (dx, dy)
// and half width h, with its caps, clockwise on the screen.
void addStrokePiece(SplashVecPath* out, double x0, double y0, double x1, double y1, double dx, double dy,
                    double h, int cap, bool openStart, bool openEnd) {
  double wdx = h * dx, wdy = h * dy;
  out->startSubpath(x0 - wdy, y0 + wdx);
  addStrokeEnd(out, x0, y0, -wdx, -wdy, cap, openStart);
  out->addLine(x1 + wdy, y1 - wdx);
  addStrokeEnd(out, x1, y1, wdx, wdy, cap, openEnd);
  out->closeSubpath();
}

struct JoinStyle {
  double h;           // half the line width
  int join;           // the join at corners of the path
  double miterLimit;
  double flatness;    // how far an arc may stray from its chords
  // The angle an arc of radius h may turn through on one chord, and its
  // cosine: worked out once a stroke, not at every bend of it.
  double arcStep;
  double arcStepCos;
};

JoinStyle joinStyleOf(double h, int join, double miterLimit, double flatness) {
  JoinStyle style{h, join, miterLimit, flatness, 0, 0};
  style.arcStep = h > flatness ? 2 * std::acos(1 - flatness / h) : kStrokeArcPi;
  style.arcStepCos = std::cos(style.arcStep);
  return style;
}

// The join at (x0, y0) where a piece in direction (dxPrev, dyPrev) meets
// one in direction (dx, dy). Inside a flattened curve (smooth) the two meet
// on a round line: the outer gap is filled by an arc (a bevel while the
// arc stays within the flatness of it); at a corner of the path the join
// style holds, as strokeThick draws it.
void addStrokeJoin(SplashVecPath* out, double x0, double y0, double dxPrev, double dyPrev, double dx,
                   double dy, bool smooth, const JoinStyle& style) {
  const double h = style.h;
  double dot = dx * dxPrev + dy * dyPrev;
  bool side = dy * dxPrev > dx * dyPrev;
  // The outer corners of the two pieces.
  double sgn = side ? 1 : -1;
  double ax = sgn * h * dyPrev, ay = -sgn * h * dxPrev;
  double bx = sgn * h * dy, by = -sgn * h * dx;
  if (smooth) {
    if (!(dot < 1)) return;
    double turn = std::acos(std::max(-1.0, dot));
    const double step = style.arcStep;
    int steps = step > 0 ? static_cast<int>(std::ceil(turn / step)) : kMaxJoinArcSteps;
    steps = std::min(std::max(steps, 1), kMaxJoinArcSteps);
    double xs[kMaxJoinArcSteps + 2], ys[kMaxJoinArcSteps + 2];
    xs[0] = x0;
    ys[0] = y0;
    // The arc turns from a to b through the direction the outer side
    // faces: (dPrev - d), which at a cusp is straight on.
    double sweep = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    double mx = dxPrev - dx, my = dyPrev - dy;
    double half = sweep / 2;
    double midX = ax * std::cos(half) - ay * std::sin(half), midY = ax * std::sin(half) + ay * std::cos(half);
    if (midX * mx + midY * my < 0) sweep = sweep > 0 ? sweep - 2 * kStrokeArcPi : sweep + 2 * kStrokeArcPi;
    for (int k = 0; k <= steps; ++k) {
      double t = sweep * k / steps;
      double c = std::cos(t), s = std::sin(t);
      xs[k + 1] = x0 + (k == steps ? bx : ax * c - ay * s);
      ys[k + 1] = y0 + (k == steps ? by : ax * s + ay * c);
    }
    addClockwisePolygon(out, xs, ys, steps + 2);
    return;
  }
  int join = style.join;
  if (join == lineJoinMiter) {
    // Straight on or turning fully back: no join.
    if (std::fabs(std::fabs(dot) - 1) <= 0.01) return;
    double q = 2 / (dot + 1);
    if (std::sqrt(q) <= style.miterLimit) {
      double m = std::sqrt(q - 1);
      const double xs[4] = {x0, x0 + ax, x0 + bx - m * h * dx, x0 + bx};
      const double ys[4] = {y0, y0 + ay, y0 + by - m * h * dy, y0 + by};
      addClockwisePolygon(out, xs, ys, 4);
      return;
    }
    join = lineJoinBevel;
  }
  if (join == lineJoinRound) {
    out->startSubpath(x0 + h * dy, y0 - h * dx);
    out->addClockwiseArc(x0 + h * dy, y0 - h * dx, x0, y0);
    out->closeSubpath();
  } else if (join == lineJoinBevel) {
    const double xs[3] = {x0, x0 + ax, x0 + bx};
    const double ys[3] = {y0, y0 + ay, y0 + by};
    addClockwisePolygon(out, xs, ys, 3);
  }
}

// The points strictly between a and b (offsets from the centre c, both
// of length h) of the arc about c that turns through the direction
// (mx, my), within the flatness; none while the chord stays within it.
void arcBetween(double cx, double cy, double ax, double ay, double bx, double by, double mx, double my,
                const JoinStyle& style, std::vector<PathPoint>* out) {
  // Most bends of a flattened curve turn by less than one chord's angle
  // and add no point. That is told without the angles whenever the answer
  // is clear by a wide margin: the arc's middle (where a turns half its
  // sweep) lies along a + b, on the side m faces, and the sweep stays
  // within one step when the cosine of the angle from a to b exceeds the
  // step's. Rounding moves the angles worked out below by far less than
  // the margins, so they would come to the same: no point.
  const double sx = ax + bx, sy = ay + by;
  const double ab = ax * bx + ay * by;
  const double sums = sx * sx + sy * sy;
  const double lengths = (ax * ax + ay * ay) * (bx * bx + by * by);
  const double facing = sx * mx + sy * my;
  if (style.arcStep > 1e-3 && style.arcStep <= kStrokeArcPi && lengths > 0 && std::isfinite(lengths) &&
      sums > 1e-6 * std::sqrt(lengths) && facing > 1e-6 * std::sqrt(sums * (mx * mx + my * my)) &&
      ab > (style.arcStepCos + 1e-6) * std::sqrt(lengths)) {
    return;
  }
  double sweep = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
  double half = sweep / 2;
  double midX = ax * std::cos(half) - ay * std::sin(half), midY = ax * std::sin(half) + ay * std::cos(half);
  if (midX * mx + midY * my < 0) sweep = sweep > 0 ? sweep - 2 * kStrokeArcPi : sweep + 2 * kStrokeArcPi;
  const double step = style.arcStep;
  int steps = step > 0 ? static_cast<int>(std::ceil(std::fabs(sweep) / step)) : kMaxJoinArcSteps;
  steps = std::min(std::max(steps, 1), kMaxJoinArcSteps);
  for (int k = 1; k < steps; ++k) {
    double t = sweep * k / steps;
    double c = std::cos(t), s = std::sin(t);
    out->push_back({cx + ax * c - ay * s, cy + ax * s + ay * c});
  }
}

// Pieces e[idx[0..count)] that follow each other along one flattened
// curve, as one polygon: one side forward, the other back, caps at open
// ends. Where the pieces turn, the outer side follows an arc and the inner
// side passes through the point the pieces share, so the polygon winds
// exactly as the pieces and their round joins laid over each other do (a
// tight bend folds the inner side over itself without leaving a hole),
// with a few edges a row instead of a few a piece.
void addStrokeRun(SplashVecPath* out, const EdgeSegment* e, const int* idx, int count, const JoinStyle& style,
                  int cap, bool openStart, bool openEnd, std::vector<PathPoint>* back,
                  std::vector<PathPoint>* arc) {
  const double h = style.h;
  double dx, dy;
  unitDirection(e[idx[0]], &dx, &dy);
  double x0 = e[idx[0]].x0, y0 = e[idx[0]].y0;
  double wdx = h * dx, wdy = h * dy;
  // Side A lies at +h(-dy, dx) from the pieces, side B at -h(-dy, dx).
  out->startSubpath(x0 - wdy, y0 + wdx);
  addStrokeEnd(out, x0, y0, -wdx, -wdy, cap, openStart);
  back->clear();
  for (int k = 0; k < count; ++k) {
    const EdgeSegment& s = e[idx[k]];
    unitDirection(s, &dx, &dy);
    wdx = h * dx;
    wdy = h * dy;
    out->addLine(s.x1 + wdy, s.y1 - wdx);
    back->push_back({s.x0 - wdy, s.y0 + wdx});
    back->push_back({s.x1 - wdy, s.y1 + wdx});
    if (k + 1 == count) break;
    double ndx, ndy;
    unitDirection(e[idx[k + 1]], &ndx, &ndy);
    const double dot = ndx * dx + ndy * dy;
    if (!(dot < 1)) {
      out->addLine(s.x1 + h * ndy, s.y1 - h * ndx);
      continue;
    }
    const bool outerB = ndy * dx > ndx * dy;
    const double mx = dx - ndx, my = dy - ndy;
    if (outerB) {
      arc->clear();
      arcBetween(s.x1, s.y1, wdy, -wdx, h * ndy, -h * ndx, mx, my, style, arc);
      for (const PathPoint& p : *arc) out->addLine(p.x, p.y);
      out->addLine(s.x1 + h * ndy, s.y1 - h * ndx);
      back->push_back({s.x1, s.y1});
    } else {
      out->addLine(s.x1, s.y1);
      out->addLine(s.x1 + h * ndy, s.y1 - h * ndx);
      arcBetween(s.x1, s.y1, -wdy, wdx, -h * ndy, h * ndx, mx, my, style, back);
    }
  }
  const EdgeSegment& end = e[idx[count - 1]];
  const double x1 = end.x1, y1 = end.y1;
  addStrokeEnd(out, x1, y1, wdx, wdy, cap, openEnd);
  for (size_t k = back->size(); k-- > 1;) out->addLine((*back)[k].x, (*back)[k].y);
  out->closeSubpath();
}

// The sides of the box [x0, x1] x [y0, y1] that the point lies beyond: 1
// left, 2 right, 4 above, 8 below; none for a NaN.
int sidesBeyond(const PathPoint& p, double x0, double y0, double x1, double y1) {
  return (p.x < x0 ? 1 : 0) | (p.x > x1 ? 2 : 0) | (p.y < y0 ? 4 : 0) | (p.y > y1 ? 8 : 0);
}

// The outline with each chain of straight edges that lies wholly beyond one
// side of the box made its chord. Chain and chord then make a loop on that
// side, which crosses every line across the box as often one way as the
// other: each row of the box meets the chord with the same windings, left
// or right of the same pixels, as the chain, and neither touches a pixel
// of the box. A fill of either paints the same pixels in the box, and a
// wide pen's outline, which mostly runs beside a small raster, costs a few
// edges a side instead of one per flattened piece.
void chordsBesideBox(const SplashVecPath& in, SplashVecPath* out, double x0, double y0, double x1, double y1) {
  out->clear();
  const PathPoint* p = in.points();
  const unsigned char* f = in.flags();
  const int n = in.count();
  // The sides that every point since the last one kept lies beyond.
  int common = 0;
  for (int i = 0; i < n; ++i) {
    if (f[i] & pathFirst) {
      out->startSubpath(p[i].x, p[i].y);
      common = sidesBeyond(p[i], x0, y0, x1, y1);
    } else if (f[i] & pathCurve) {
      if (i + 2 >= n) break;
      out->addCurve(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
      i += 2;
      common = sidesBeyond(p[i], x0, y0, x1, y1);
    } else if (f[i] & pathArcCW) {
      if (i + 1 >= n) break;
      out->addClockwiseArc(p[i + 1].x, p[i + 1].y, p[i].x, p[i].y);
      i += 1;
      common = sidesBeyond(p[i], x0, y0, x1, y1);
    } else {
      // A point between two straight edges is left out while it, the next
      // point and those left out before it share a side.
      const int shared = common & sidesBeyond(p[i], x0, y0, x1, y1);
      if (shared != 0 && !(f[i] & pathLast) && i + 1 < n && !(f[i + 1] & (pathCurve | pathArcCW)) &&
          (shared & sidesBeyond(p[i + 1], x0, y0, x1, y1)) != 0) {
        common = shared;
        continue;
      }
      out->addLine(p[i].x, p[i].y);
      common = sidesBeyond(p[i], x0, y0, x1, y1);
    }
    if ((f[i] & pathLast) && (f[i] & pathClosed)) out->closeSubpath();
  }
}

}  // namespace

int SplashRasterizer::strokeSpans(const SplashVecPath* path, SpanSink sink, void* context) {
  SplashEdgeList* edges = nullptr;
  int status = strokeEdgesOf(path, &edges);
  if (!edges) return status;
  spanSink = sink;
  spanContext = context;
  strokeEdges(edges, spanReport);
  spanSink = nullptr;
  spanContext = nullptr;
  delete edges;
  return rasterOk;
}

void SplashRasterizer::strokeEdges(const SplashEdgeList* edges, SpanOp op) {
  if (state->lineWidth <= 1.0) {
    thinOp = op;
    strokeThin(edges);
    thinOp = spanPaint;
  } else {
    strokeOutline(edges, op);
  }
}

void SplashRasterizer::strokeOutline(const SplashEdgeList* edges, SpanOp op) {
  const double w = state->lineWidth;
  const JoinStyle style = joinStyleOf(0.5 * w, state->lineJoin, state->miterLimit, state->flatness);
  const int cap = state->lineCap;
  const int count = edges->count();
  const EdgeSegment* e = edges->edges();
  // Pieces whose reach (see strokeThick) stays beside the clip rectangle on
  // the raster are left out, with the joins at their starts.
  double spread = std::sqrt(2.0);
  if (style.join == lineJoinMiter && style.miterLimit > spread) spread = std::min(style.miterLimit, 15.0);
  const double reach = 0.5 * w * spread + 1;
  const SplashClipRegion* clip = state->clip;
  const double vx0 = std::max(clip->xMin(), 0), vy0 = std::max(clip->yMin(), 0);
  const double vx1 = static_cast<double>(std::min(clip->xMax(), raster->width() - 1)) + 1;
  const double vy1 = static_cast<double>(std::min(clip->yMax(), raster->height() - 1)) + 1;
  // The same box where the edges lie (the pen's space, through a pen matrix).
  double ex0 = vx0, ey0 = vy0, ex1 = vx1, ey1 = vy1;
  penBoxOf(&ex0, &ey0, &ex1, &ey1);
  auto beside = [&](const EdgeSegment& s) {
    return std::max(s.x0, s.x1) + reach < ex0 || std::min(s.x0, s.x1) - reach >= ex1 ||
           std::max(s.y0, s.y1) + reach < ey0 || std::min(s.y0, s.y1) - reach >= ey1;
  };

  int result = clipAllOutside;
  bool painted = false;
  // The outline being gathered, kept with its memory for the next stroke
  // on this thread: a page of strokes would allocate and free it for each.
  thread_local SplashVecPath outline, filled, mapped;
  outline.clear();
  auto fillOutline = [&]() {
    if (outline.count() == 0) return;
    if (penToDevice) {
      // Its arcs are flattened in the pen's space, where they are round,
      // and the pieces mapped to the device.
      SplashEdgeList flat(&outline, state->flatness, true);
      mapped.clear();
      const double* m = penToDevice;
      for (int k = 0; k < flat.count(); ++k) {
        const EdgeSegment& f = flat.at(k);
        if (k == 0 || (f.flags & edgeFirst))
          mapped.startSubpath(m[0] * f.x0 + m[2] * f.y0 + m[4], m[1] * f.x0 + m[3] * f.y0 + m[5]);
        mapped.addLine(m[0] * f.x1 + m[2] * f.y1 + m[4], m[1] * f.x1 + m[3] * f.y1 + m[5]);
      }
      outline.clear();
      outline.append(&mapped);
      if (outline.count() == 0) return;
    }
    // Two pixels clear of the clip rectangle on the raster, where a fill
    // paints.
    // Most outlines lie wholly in the box: those are filled as they are,
    // without a copy.
    const double bx0 = vx0 - 2, by0 = vy0 - 2, bx1 = vx1 + 2, by1 = vy1 + 2;
    const PathPoint* p = outline.points();
    bool beyond = false;
    for (int i = 0; i < outline.count() && !beyond; ++i) beyond = sidesBeyond(p[i], bx0, by0, bx1, by1) != 0;
    if (beyond) chordsBesideBox(outline, &filled, bx0, by0, bx1, by1);
    fillWalk(beyond ? &filled : &outline, false, state->strokePaint, state->strokeAlpha, op);
    if (!painted) result = lastClip;
    else if (lastClip != result) result = clipPartlyInside;
    painted = true;
    outline.clear();
  };

  // Edges of non-zero length of the subpath at hand; the far side of a run
  // and the points of an arc, while a run is built.
  thread_local std::vector<int> pieces;
  thread_local std::vector<PathPoint> runBack, runArc;
  int i = 0;
  while (i < count) {
    int j = i;
    while (j + 1 < count && !(e[j].flags & edgeLast) && !(e[j + 1].flags & edgeFirst)) ++j;
    const bool startOpen = (e[i].flags & edgeOpenStart) != 0;
    const bool endOpen = (e[j].flags & edgeOpenEnd) != 0;
    pieces.clear();
    for (int k = i; k <= j; ++k) {
      if (e[k].x0 != e[k].x1 || e[k].y0 != e[k].y1) pieces.push_back(k);
    }
    if (pieces.empty()) {
      // A subpath of one point: its round or square caps alone, facing
      // down (butt caps have no extent).
      if ((startOpen || endOpen) && (cap == lineCapRound || cap == lineCapProjecting) && !beside(e[i])) {
        addStrokePiece(&outline, e[i].x0, e[i].y0, e[i].x0, e[i].y0, 0, 1, style.h, cap, startOpen, endOpen);
      }
    }
    const int last = static_cast<int>(pieces.size()) - 1;
    for (int m = 0; m <= last;) {
      const EdgeSegment& s = e[pieces[m]];
      if (beside(s)) {
        ++m;
        continue;
      }
      // The run m..r of pieces along one curve.
      int r = m;
      while (r < last && (e[pieces[r + 1]].flags & edgeSmoothStart) && !beside(e[pieces[r + 1]])) ++r;
      const bool openStart = m == 0 && startOpen;
      addStrokeRun(&outline, e, pieces.data() + m, r - m + 1, style, cap, openStart, r == last && endOpen,
                   &runBack, &runArc);
      if (!openStart) {
        double dx, dy, dxPrev, dyPrev;
        unitDirection(s, &dx, &dy);
        unitDirection(e[pieces[m > 0 ? m - 1 : last]], &dxPrev, &dyPrev);
        addStrokeJoin(&outline, s.x0, s.y0, dxPrev, dyPrev, dx, dy, m > 0 && (s.flags & edgeSmoothStart), style);
      }
      if (outline.count() >= kOutlinePoints) fillOutline();
      m = r + 1;
    }
    i = j + 1;
  }
  fillOutline();
  lastClip = result;
}
