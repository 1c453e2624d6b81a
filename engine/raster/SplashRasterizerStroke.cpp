// Strokes: paths drawn with the current line width, cap, join and dash,
// either as one-pixel lines or as filled polygons per edge and per join.
#include <algorithm>
#include <cmath>
#include <cstdio>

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
  *x0 = xLo - margin;
  *y0 = yLo - margin;
  *x1 = xHi + margin;
  *y1 = yHi + margin;
}

int SplashRasterizer::strokePath(const SplashVecPath* path) {
  if (debug) {
    std::printf("stroke [dash:%d] [width:%.2f]:\n", state->dashCount, state->lineWidth);
    printPath(path);
  }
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
  if (state->lineWidth <= 1.0) {
    strokeThin(edges);
  } else {
    strokeThick(edges);
  }
  delete edges;
  return rasterOk;
}

SplashEdgeList* SplashRasterizer::applyDash(const SplashEdgeList* edges) {
  const double* d = state->dash;
  int n = state->dashCount;
  double total = 0;
  bool usable = n > 0 && d;
  for (int i = 0; usable && i < n; ++i) {
    if (!(d[i] >= 0) || std::isinf(d[i])) usable = false;
    total += d[i];
  }
  // No positive length to walk, or an entry that would walk backwards: solid.
  if (!usable || !(total > 0) || std::isinf(total)) return new SplashEdgeList(*edges);

  double phase = std::isfinite(state->dashPhase) ? state->dashPhase : 0;
  double startPhase = phase - std::floor(phase / total) * total;
  if (!(startPhase >= 0 && startPhase < total)) startPhase = 0;
  bool startOn = true;
  int startIndex = 0;
  // A zero-length entry at the start is a dash of its own (a dot with round
  // caps), not one to step over.
  for (int guard = 0; guard < 2 * n; ++guard) {
    double len = d[startIndex];
    if (!(startPhase > len || (startPhase == len && len > 0))) break;
    startOn = !startOn;
    startPhase -= len;
    startIndex = (startIndex + 1) % n;
  }
  if (startPhase < 0) startPhase = 0;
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
        paintSpan(lo, hi, yai, paint, alpha, result == clipAllInside);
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
            paintSpan(lo, hi, r, paint, alpha, noClip);
          }
        } else {
          for (int r = first; r <= last; ++r) {
            int x = r == yai ? xai
                    : r == ybi ? xbi
                               : floorToPixel(e.x0 + (r - e.y0) * e.slopeXPerY, 0);
            paintPixel(x, r, paint, alpha, noClip);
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

    SplashVecPath poly;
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
    SplashVecPath join;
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
