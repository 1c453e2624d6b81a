// Pattern and shading fills: tiling cells drawn as forms, shading patterns,
// the "sh" operator, and the five shading algorithms that reduce a shading
// to small filled paths of constant colour. Axial and radial shadings are
// also captured as one shape each.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "document/CaptureRecords.h"
#include "document/GfxBlendKind.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "interpreter/ContentInterpreter.h"
#include "interpreter/ContentReplay.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"
#include "interpreter/GfxPattern.h"
#include "interpreter/GfxShading.h"
#include "interpreter/GfxResourceScope.h"
#include "interpreter/OutputDev.h"

namespace {

const double kPi = 3.14159265358979323846;
// Shading pieces are not split below this size in device pixels: smaller
// pieces cost fills without showing more.
const double kPieceMinPixels = 2.0;

// Two colours are close when every component differs by at most 1/256.
bool colorsClose(const GfxComponents* a, const GfxComponents* b, int nComps) {
  for (int i = 0; i < nComps; ++i) {
    long long d = static_cast<long long>(a->c[i]) - b->c[i];
    if (d < -256 || d > 256) return false;
  }
  return true;
}

void averageColors(const GfxComponents* a, const GfxComponents* b, int nComps, GfxComponents* out) {
  for (int i = 0; i < nComps; ++i) {
    out->c[i] = static_cast<GfxCompValue>((static_cast<long long>(a->c[i]) + b->c[i]) / 2);
  }
}

int clampComponentCount(int n) { return n < 0 ? 0 : (n > kGfxMaxComponents ? kGfxMaxComponents : n); }

typedef std::vector<std::pair<double, double>> BandRing;

// Whether every point of a ring lies on the kept side of one side of a box:
// side 0 left, 1 top, 2 right, 3 bottom.
bool ringWithinSide(const BandRing& ring, int side, double bound) {
  for (const std::pair<double, double>& p : ring) {
    double v = side % 2 == 0 ? p.first : p.second;
    if (!(side < 2 ? v >= bound : v <= bound)) return false;
  }
  return true;
}

// One closed ring of a band, clipped by one side of a box (Sutherland and
// Hodgman), into kept (emptied first).
void clipRingBySide(const BandRing& ring, int side, double bound, BandRing* kept) {
  kept->clear();
  auto inside = [&](const std::pair<double, double>& p) {
    double v = side % 2 == 0 ? p.first : p.second;
    return side < 2 ? v >= bound : v <= bound;
  };
  for (size_t i = 0; i < ring.size(); ++i) {
    const std::pair<double, double>& a = ring[i];
    const std::pair<double, double>& b = ring[(i + 1) % ring.size()];
    bool ina = inside(a), inb = inside(b);
    if (ina) kept->push_back(a);
    if (ina != inb) {
      double va = side % 2 == 0 ? a.first : a.second;
      double vb = side % 2 == 0 ? b.first : b.second;
      double t = (bound - va) / (vb - va);
      kept->push_back({a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)});
    }
  }
}

// Limits the bands of an axial or radial shading record to the box of the
// clip in force (capture units): each closed ring of a band is clipped to
// it, so that an extended gradient shows only where its clip lets it
// through. Even-odd bands stay even-odd: a point of the box is inside a
// clipped ring exactly when it was inside the ring. A record within the box
// is left as it is.
//
// The record may be given as it grows, band by band (take after each, then
// finish): a radial shading's rings reach far past a small clip, and its
// record then never holds the unclipped rings of all its bands, nor grows
// segment by segment; the clipped rings are kept as corners and become
// segments once, at the end. The result is the one of taking the whole
// record once: each band is clipped on its own, and the bands are left as
// they are only while all of them lie within the box (the first band that
// does not has those before it clipped too).
class ShadingBandClipper {
 public:
  // Takes the bands the record gained since the last call.
  void take(CapturedShape* shape, const GfxDrawState* state);
  // Gives the record the clipped bands taken.
  void finish(CapturedShape* shape);
  // A point (user space) that a band of the record will surely have as a
  // corner: when it lies outside the box, the record is clipped from its
  // first band on, instead of being held whole until a band leaves it.
  void watch(double x, double y) { watched.push_back({x, y}); }

 private:
  // Clips the record's bands, and empties the record.
  void clipBands(CapturedShape* shape);

  double bounds[4] = {0, 0, 0, 0};  // left, top, right, bottom
  double slack = 0;
  // Whether a point of the record has lain outside the box; until then
  // the record holds its bands as they came.
  bool clipping = false;
  // The points of the record found within the box so far.
  size_t pointsTaken = 0;
  BandRing watched;
  // The ring being gathered and the one a side clips it into.
  BandRing ring, clipped;
  // The clipped bands: the corners of their rings one ring after another,
  // where each ring ends in corners, where each band's rings end, and each
  // band's colour (its first segment).
  BandRing corners;
  std::vector<size_t> ringEnds;
  std::vector<size_t> bandEnds;
  std::vector<ShapePoint> bandColours;
};

void ShadingBandClipper::take(CapturedShape* shape, const GfxDrawState* state) {
  EngineSettings* settings = globalSettings();
  if (!settings) return;
  const double s = settings->captureScale;
  const double left = state->clipXMin() * s, top = state->clipYMin() * s;
  const double right = state->clipXMax() * s, bottom = state->clipYMax() * s;
  if (!(left <= right && top <= bottom)) {
    shape->points.clear();
    shape->subpathIndexSets.clear();
    pointsTaken = 0;
    return;
  }
  bounds[0] = left;
  bounds[1] = top;
  bounds[2] = right;
  bounds[3] = bottom;
  slack = 1e-6 * std::fmax(1.0, std::fmax(right - left, bottom - top));
  for (const std::pair<double, double>& w : watched) {
    // As the device records the corner.
    double x, y;
    state->toDevice(w.first, w.second, &x, &y);
    x *= s;
    y *= s;
    clipping = clipping || !(x >= left - slack && x <= right + slack && y >= top - slack && y <= bottom + slack);
  }
  watched.clear();
  if (clipping) {
    clipBands(shape);
    return;
  }
  bool within = true;
  for (size_t i = pointsTaken; i < shape->points.size() && within; ++i) {
    const ShapePoint& p = shape->points[i];
    within = p.segmentKind == 0 && p.lineX0 >= left - slack && p.lineX0 <= right + slack &&
             p.lineY0 >= top - slack && p.lineY0 <= bottom + slack && p.lineX1 >= left - slack &&
             p.lineX1 <= right + slack && p.lineY1 >= top - slack && p.lineY1 <= bottom + slack;
  }
  if (within) {
    pointsTaken = shape->points.size();
    return;
  }
  clipping = true;
  clipBands(shape);
}

void ShadingBandClipper::clipBands(CapturedShape* shape) {
  const std::vector<ShapePoint>& points = shape->points;
  const std::vector<std::vector<int>>& sets = shape->subpathIndexSets;
  for (size_t b = 0; b < sets.size(); ++b) {
    const size_t ringsBefore = ringEnds.size();
    ShapePoint colour;
    bool haveColour = false;
    ring.clear();
    auto closeRing = [&]() {
      for (int side = 0; side < 4 && ring.size() >= 3; ++side) {
        // A side the whole ring lies within keeps it as it is.
        if (ringWithinSide(ring, side, bounds[side])) continue;
        clipRingBySide(ring, side, bounds[side], &clipped);
        ring.swap(clipped);
      }
      if (ring.size() >= 3) {
        corners.insert(corners.end(), ring.begin(), ring.end());
        ringEnds.push_back(corners.size());
      }
      ring.clear();
    };
    for (int position : sets[b]) {
      if (position < 1 || static_cast<size_t>(position) > points.size()) continue;
      const ShapePoint& s = points[static_cast<size_t>(position) - 1];
      if (!haveColour) {
        colour = s;
        haveColour = true;
      }
      if (ring.empty()) ring.push_back({s.lineX0, s.lineY0});
      bool closes = std::fabs(s.lineX1 - ring.front().first) <= slack &&
                    std::fabs(s.lineY1 - ring.front().second) <= slack;
      if (closes) {
        closeRing();
      } else {
        ring.push_back({s.lineX1, s.lineY1});
      }
    }
    closeRing();
    if (ringEnds.size() > ringsBefore) {
      bandEnds.push_back(ringEnds.size());
      bandColours.push_back(colour);
    }
  }
  // The next band's segments start the record again (their positions are
  // counted from its start).
  shape->points.clear();
  shape->subpathIndexSets.clear();
}

void ShadingBandClipper::finish(CapturedShape* shape) {
  if (!clipping) return;
  std::vector<ShapePoint>& points = shape->points;
  std::vector<std::vector<int>>& sets = shape->subpathIndexSets;
  points.clear();
  sets.clear();
  points.reserve(corners.size());
  sets.reserve(bandEnds.size());
  size_t ringIndex = 0, from = 0;
  for (size_t b = 0; b < bandEnds.size(); ++b) {
    std::vector<int> positions;
    positions.reserve(ringEnds[bandEnds[b] - 1] - from);
    for (; ringIndex < bandEnds[b]; ++ringIndex) {
      const size_t to = ringEnds[ringIndex], count = to - from;
      for (size_t i = 0; i < count; ++i) {
        ShapePoint p = bandColours[b];
        p.segmentKind = 0;
        p.lineX0 = corners[from + i].first;
        p.lineY0 = corners[from + i].second;
        p.lineX1 = corners[from + (i + 1) % count].first;
        p.lineY1 = corners[from + (i + 1) % count].second;
        points.push_back(p);
        positions.push_back(static_cast<int>(points.size()));
      }
      from = to;
    }
    sets.push_back(std::move(positions));
  }
}

// Shading type names printed after "sh" while commands are traced.
const char* shadingRoutineName(int type) {
  switch (type) {
    case 1:
      return "doFunctionShFill";
    case 2:
      return "doAxialShFill";
    case 3:
      return "doRadialShFill";
    case 4:
    case 5:
      return "doGouraudTriangleShFill";
    case 6:
    case 7:
      return "doPatchMeshShShFill";
    default:
      return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The "sh" operator

void ContentInterpreter::opShadingFill(PdfObject args[], int numArgs) {
  std::shared_ptr<const GfxShading> shading = findPageShading(args[0].getName());
  if (!shading) return;
  GfxPathSet* keptPath = state->path()->clone();
  pushGraphicsState();
  if (shading->hasBox()) {
    clipToShadingBox(shading.get());
    state->resetPath();
  }
  state->inShading = 1;
  state->replaceFillSpace(shading->colorSpace()->clone());
  out->changeFillColorSpace(state);

  // Through a soft mask the shading is laid over the page as a whole,
  // within the clip.
  double box[4] = {state->clipXMin(), state->clipYMin(), state->clipXMax(), state->clipYMax()};
  if (state->softMask().formNum < 0 || !seeThroughAllowed() ||
      !paintSeeThrough(box, [&] { paintShading(shading.get()); })) {
    paintShading(shading.get());
    recordShadingArea(shading.get(), false);
  }
  const char* routine = shadingRoutineName(shading->shadingType());
  if (routine && printCommands) {
    std::printf("%s\n", routine);
    std::fflush(stdout);
  }

  popGraphicsState();
  state->replacePath(keptPath);
  state->inShading = 0;
}

std::shared_ptr<const GfxShading> ContentInterpreter::findPageShading(const char* name) {
  // Meshes may be large: they are parsed at each use rather than kept.
  const size_t kKeptShadings = 256;
  PdfRef ref;
  if (!resources->findShadingRef(name, &ref)) return std::shared_ptr<const GfxShading>(resources->findShading(name));
  std::pair<int, int> key(ref.num, ref.gen);
  auto kept = pageShadings.find(key);
  if (kept != pageShadings.end()) return kept->second;
  std::shared_ptr<const GfxShading> shading(resources->findShading(name));
  if (shading && shading->shadingType() <= 3 && pageShadings.size() < kKeptShadings) pageShadings[key] = shading;
  return shading;
}

bool ContentInterpreter::paintUnused() const {
  return out->paintUse() == OutputDev::PaintUse::opaqueCover &&
         !(state->fillOpacity() >= 1 && state->blendMode() == blendNormal && state->clipIsItsBox() &&
           !state->inSeeThroughGroup());
}

void ContentInterpreter::clipToShadingBox(const GfxShading* shading) {
  double xMin, yMin, xMax, yMax;
  shading->box(&xMin, &yMin, &xMax, &yMax);
  state->resetPath();
  state->beginSubpathAt(xMin, yMin);
  state->addLineTo(xMax, yMin);
  state->addLineTo(xMax, yMax);
  state->addLineTo(xMin, yMax);
  state->closeSubpath();
  state->narrowClipToPath();
  out->clipToPath(state);
}

void ContentInterpreter::paintShading(const GfxShading* shading) {
  // A device that sets each pixel's colour itself needs no bands.
  if (out->shadePixels(state, shading)) return;
  // A shading is one paint: its pieces, which may share edge pixels, are
  // blended with what lay below it, never with each other.
  const bool onePaint = state->blendMode() != blendNormal;
  if (onePaint) out->beginKnockoutGroup(state);
  switch (shading->shadingType()) {
    case 1:
      shadeFunctionBased(static_cast<const GfxFunctionShading*>(shading));
      break;
    case 2:
      shadeAxial(static_cast<const GfxAxialShading*>(shading));
      break;
    case 3:
      shadeRadial(static_cast<const GfxRadialShading*>(shading));
      break;
    case 4:
    case 5:
      shadeGouraudTriangles(static_cast<const GfxGouraudTriangleShading*>(shading));
      break;
    case 6:
    case 7:
      shadePatchMesh(static_cast<const GfxPatchMeshShading*>(shading));
      break;
    default:
      break;
  }
  if (onePaint) out->endKnockoutGroup(state);
}

void ContentInterpreter::recordShadingArea(const GfxShading* shading, bool background) {
  if (!out->captureShapes) return;
  double box[4] = {0, 0, 0, 0};
  bool any = false;
  auto add = [&](double x, double y) {
    double dx, dy;
    state->toDevice(x, y, &dx, &dy);
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    if (!any || dx < box[0]) box[0] = dx;
    if (!any || dy < box[1]) box[1] = dy;
    if (!any || dx > box[2]) box[2] = dx;
    if (!any || dy > box[3]) box[3] = dy;
    any = true;
  };
  if (background) {
    // A background covers everything the clip lets through.
    box[0] = state->clipXMin();
    box[1] = state->clipYMin();
    box[2] = state->clipXMax();
    box[3] = state->clipYMax();
    any = true;
  } else {
    switch (shading->shadingType()) {
      case 1: {
        const GfxFunctionShading* f = static_cast<const GfxFunctionShading*>(shading);
        double x0, y0, x1, y1;
        f->domain(&x0, &y0, &x1, &y1);
        const double cx[4] = {x0, x1, x1, x0};
        const double cy[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; ++i) {
          double x, y;
          mapPointByMatrix(f->matrix(), cx[i], cy[i], &x, &y);
          add(x, y);
        }
        break;
      }
      case 4:
      case 5: {
        const GfxGouraudTriangleShading* t = static_cast<const GfxGouraudTriangleShading*>(shading);
        for (int i = 0; i < t->vertexCount(); ++i) add(t->vertex(i)->x, t->vertex(i)->y);
        break;
      }
      case 6:
      case 7: {
        // A patch lies within the hull of its control points.
        const GfxPatchMeshShading* m = static_cast<const GfxPatchMeshShading*>(shading);
        for (int i = 0; i < m->patchCount(); ++i) {
          const ShadingPatch* p = m->patch(i);
          for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) add(p->x[a][b], p->y[a][b]);
        }
        break;
      }
      default:
        // Axial and radial shadings are captured as shapes of bands.
        return;
    }
  }
  if (any) out->recordShadingArea(state, box[0], box[1], box[2], box[3]);
}

bool ContentInterpreter::stopRequested() { return abortCheck.ask(); }

double ContentInterpreter::deviceExtent(const double* xs, const double* ys, int n) const {
  double box[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    double x, y;
    state->toDevice(xs[i], ys[i], &x, &y);
    if (i == 0 || x < box[0]) box[0] = x;
    if (i == 0 || y < box[1]) box[1] = y;
    if (i == 0 || x > box[2]) box[2] = x;
    if (i == 0 || y > box[3]) box[3] = y;
  }
  double extent = std::fmax(box[2] - box[0], box[3] - box[1]);
  // Not a number stays not a number: such a piece is not split further.
  return extent;
}

// ---------------------------------------------------------------------------
// Function-based shading

void ContentInterpreter::shadeFunctionBased(const GfxFunctionShading* shading) {
  if (out->handlesShadingFills()) {
    out->paintFunctionShading(state, const_cast<GfxFunctionShading*>(shading));
    return;
  }
  double x0, y0, x1, y1;
  shading->domain(&x0, &y0, &x1, &y1);
  if (out->paintUse() == OutputDev::PaintUse::opaqueCover) {
    // A device that takes only covered boxes gets the area of the pieces
    // together: the domain's parallelogram paints every point of it,
    // whatever its colours.
    if (!paintUnused()) coverFunctionDomain(shading, x0, y0, x1, y1);
    return;
  }
  if (!shownDomainPart(shading, &x0, &y0, &x1, &y1)) return;
  GfxComponents colours[4];
  shading->colorAt(x0, y0, &colours[0]);
  shading->colorAt(x0, y1, &colours[1]);
  shading->colorAt(x1, y0, &colours[2]);
  shading->colorAt(x1, y1, &colours[3]);
  shadeFunctionRegion(shading, x0, y0, x1, y1, colours, 0);
}

void ContentInterpreter::coverFunctionDomain(const GfxFunctionShading* shading, double x0, double y0, double x1,
                                             double y1) {
  if (!(x0 < x1 && y0 < y1)) return;
  // The whole clip, when every corner of its box lies in the domain (give
  // or take a millionth of it, the rounding of a clip that is the domain).
  double inverse[6], uxMin, uyMin, uxMax, uyMax;
  if (state->clipBoxInUserSpace(&uxMin, &uyMin, &uxMax, &uyMax) && invertAffineMatrix(shading->matrix(), inverse)) {
    const double cx[4] = {uxMin, uxMax, uxMax, uxMin}, cy[4] = {uyMin, uyMin, uyMax, uyMax};
    const double ex = 1e-6 * (x1 - x0), ey = 1e-6 * (y1 - y0);
    bool inside = true;
    for (int i = 0; i < 4 && inside; ++i) {
      double x, y;
      mapPointByMatrix(inverse, cx[i], cy[i], &x, &y);
      inside = x >= x0 - ex && x <= x1 + ex && y >= y0 - ey && y <= y1 + ey;
    }
    if (inside) {
      out->coverBox(state, state->clipXMin(), state->clipYMin(), state->clipXMax(), state->clipYMax());
      return;
    }
  }
  // Else the domain itself, when it is an upright box on the device; a
  // slanted one covers no upright box.
  const double ux[4] = {x0, x1, x1, x0}, uy[4] = {y0, y0, y1, y1};
  double xs[4], ys[4], box[4];
  for (int i = 0; i < 4; ++i) {
    double x, y;
    mapPointByMatrix(shading->matrix(), ux[i], uy[i], &x, &y);
    state->toDevice(x, y, &xs[i], &ys[i]);
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return;
  }
  if (OutputDev::uprightDeviceBox(xs, ys, box)) out->coverBox(state, box[0], box[1], box[2], box[3]);
}

bool ContentInterpreter::shownDomainPart(const GfxFunctionShading* shading, double* x0, double* y0, double* x1,
                                         double* y1) const {
  double inverse[6], uxMin, uyMin, uxMax, uyMax;
  // Without a clip box in user space or an invertible matrix, the whole
  // domain is shaded as before.
  if (!state->clipBoxInUserSpace(&uxMin, &uyMin, &uxMax, &uyMax) || !invertAffineMatrix(shading->matrix(), inverse)) {
    return true;
  }
  const double cx[4] = {uxMin, uxMax, uxMax, uxMin}, cy[4] = {uyMin, uyMin, uyMax, uyMax};
  double box[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    mapPointByMatrix(inverse, cx[i], cy[i], &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) return true;
    if (i == 0 || x < box[0]) box[0] = x;
    if (i == 0 || y < box[1]) box[1] = y;
    if (i == 0 || x > box[2]) box[2] = x;
    if (i == 0 || y > box[3]) box[3] = y;
  }
  *x0 = std::fmax(*x0, box[0]);
  *y0 = std::fmax(*y0, box[1]);
  *x1 = std::fmin(*x1, box[2]);
  *y1 = std::fmin(*y1, box[3]);
  return *x0 < *x1 && *y0 < *y1;
}

// colours: at (x0, y0), (x0, y1), (x1, y0), (x1, y1).
void ContentInterpreter::shadeFunctionRegion(const GfxFunctionShading* shading, double x0, double y0, double x1,
                                             double y1, const GfxComponents* colours, int depth) {
  if (stopRequested()) return;
  int nComps = clampComponentCount(shading->colorSpace()->componentCount());
  bool uniform = colorsClose(&colours[0], &colours[1], nComps) && colorsClose(&colours[1], &colours[2], nComps) &&
                 colorsClose(&colours[2], &colours[3], nComps) && colorsClose(&colours[3], &colours[0], nComps);
  if (!uniform && depth > 0) {
    // A region of about a device pixel shows one colour however it is
    // split.
    double ux[4] = {x0, x1, x1, x0}, uy[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) mapPointByMatrix(shading->matrix(), ux[i], uy[i], &ux[i], &uy[i]);
    uniform = !(deviceExtent(ux, uy, 4) > kPieceMinPixels);
  }
  if ((uniform && depth > 0) || depth == 6) {
    GfxComponents fill;
    shading->colorAt(0.5 * (x0 + x1), 0.5 * (y0 + y1), &fill);
    state->setFillColor(&fill);
    out->changeFillColor(state);
    const double* m = shading->matrix();
    const double cx[4] = {x0, x1, x1, x0};
    const double cy[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
      double x, y;
      mapPointByMatrix(m, cx[i], cy[i], &x, &y);
      if (i == 0) {
        state->beginSubpathAt(x, y);
      } else {
        state->addLineTo(x, y);
      }
    }
    state->closeSubpath();
    out->fillPath(state);
    state->resetPath();
    return;
  }

  double xM = 0.5 * (x0 + x1);
  double yM = 0.5 * (y0 + y1);
  GfxComponents x0yM, xMy0, xMyM, xMy1, x1yM;
  shading->colorAt(x0, yM, &x0yM);
  shading->colorAt(xM, y0, &xMy0);
  shading->colorAt(xM, yM, &xMyM);
  shading->colorAt(xM, y1, &xMy1);
  shading->colorAt(x1, yM, &x1yM);
  GfxComponents q[4];
  q[0] = colours[0], q[1] = x0yM, q[2] = xMy0, q[3] = xMyM;
  shadeFunctionRegion(shading, x0, y0, xM, yM, q, depth + 1);
  q[0] = x0yM, q[1] = colours[1], q[2] = xMyM, q[3] = xMy1;
  shadeFunctionRegion(shading, x0, yM, xM, y1, q, depth + 1);
  q[0] = xMy0, q[1] = xMyM, q[2] = colours[2], q[3] = x1yM;
  shadeFunctionRegion(shading, xM, y0, x1, yM, q, depth + 1);
  q[0] = xMyM, q[1] = xMy1, q[2] = x1yM, q[3] = colours[3];
  shadeFunctionRegion(shading, xM, yM, x1, y1, q, depth + 1);
}

// ---------------------------------------------------------------------------
// Axial shading

namespace {

struct AxialGeometry {
  double x0, y0, dx, dy;
  double xMin, yMin, xMax, yMax;

  // The ends of the axis's perpendicular through parameter s, cut by the
  // box.
  void section(double s, double* ux, double* uy, double* vx, double* vy) const {
    double tx = x0 + s * dx;
    double ty = y0 + s * dy;
    double sLo, sHi;
    if (std::fabs(dx) < 0.001 && dy != 0) {
      sLo = (xMin - tx) / -dy;
      sHi = (xMax - tx) / -dy;
      if (sLo > sHi) std::swap(sLo, sHi);
    } else if (std::fabs(dy) < 0.001) {
      sLo = (yMin - ty) / dx;
      sHi = (yMax - ty) / dx;
      if (sLo > sHi) std::swap(sLo, sHi);
    } else {
      double v[4] = {(yMin - ty) / dx, (yMax - ty) / dx, (xMin - tx) / -dy, (xMax - tx) / -dy};
      for (int i = 1; i < 4; ++i) {
        for (int j = i; j > 0 && v[j - 1] > v[j]; --j) std::swap(v[j - 1], v[j]);
      }
      sLo = v[1];
      sHi = v[2];
    }
    *ux = tx - sLo * dy;
    *uy = ty + sLo * dx;
    *vx = tx - sHi * dy;
    *vy = ty + sHi * dx;
  }
};

}  // namespace

void ContentInterpreter::shadeAxial(const GfxAxialShading* shading) {
  if (out->handlesShadingFills()) {
    out->paintAxialShading(state, const_cast<GfxAxialShading*>(shading));
    return;
  }
  // A device that takes only covered boxes gets the area of all the bands
  // as one box, and no paths; paint that is not opaque covers nothing.
  const bool coverOnly = out->paintUse() == OutputDev::PaintUse::opaqueCover;
  if (coverOnly && paintUnused()) return;
  // The record of the bands is only of use while shapes are captured.
  const bool capturing = !coverOnly && out->captureShapes;
  AxialGeometry g;
  // A transform that cannot be inverted shows no part of user space.
  if (!state->clipBoxInUserSpace(&g.xMin, &g.yMin, &g.xMax, &g.yMax)) return;
  double x1, y1;
  shading->coords(&g.x0, &g.y0, &x1, &y1);
  g.dx = x1 - g.x0;
  g.dy = y1 - g.y0;
  double axis = g.dx * g.dx + g.dy * g.dy;
  // A degenerate axis has no direction to shade along.
  if (!(axis > 0) || !std::isfinite(axis)) return;
  double t0 = shading->domainStart();
  double t1 = shading->domainEnd();
  int nComps = clampComponentCount(shading->colorSpace()->componentCount());

  const double cx[4] = {g.xMin, g.xMin, g.xMax, g.xMax};
  const double cy[4] = {g.yMin, g.yMax, g.yMin, g.yMax};
  double tMin = 0, tMax = 0;
  for (int i = 0; i < 4; ++i) {
    double t = ((cx[i] - g.x0) * g.dx + (cy[i] - g.y0) * g.dy) / axis;
    if (i == 0 || t < tMin) tMin = t;
    if (i == 0 || t > tMax) tMax = t;
  }
  // Where the axis (and its extensions) reaches past every corner of the
  // clip box, the shading paints all of it.
  const bool paintsWholeClip = (tMin >= 0 || shading->extendStart()) && (tMax <= 1 || shading->extendEnd());
  if (tMin < 0 && !shading->extendStart()) tMin = 0;
  if (tMax > 1 && !shading->extendEnd()) tMax = 1;
  if (coverOnly) {
    // What covers the words is all the bands together, whatever their
    // colours (a word across two bands is as hidden as one inside a
    // band): the whole clip, or the strip between the sections at tMin
    // and tMax when that is an upright box on the device. Bands of an axis
    // at a slant cover no upright box, so a strip of them covers nothing.
    if (paintsWholeClip) {
      out->coverBox(state, state->clipXMin(), state->clipYMin(), state->clipXMax(), state->clipYMax());
      return;
    }
    if (!(tMax > tMin)) return;
    double ux[4], uy[4];
    g.section(tMin, &ux[0], &uy[0], &ux[1], &uy[1]);
    g.section(tMax, &ux[3], &uy[3], &ux[2], &uy[2]);
    double xs[4], ys[4], box[4];
    for (int e = 0; e < 4; ++e) state->toDevice(ux[e], uy[e], &xs[e], &ys[e]);
    if (OutputDev::uprightDeviceBox(xs, ys, box)) out->coverBox(state, box[0], box[1], box[2], box[3]);
    return;
  }

  double ta[257];
  int next[257];
  ta[0] = tMin;
  ta[128] = 0.5 * (tMin + tMax);
  ta[256] = tMax;
  next[0] = 128;
  next[128] = 256;

  auto colourAt = [&](double s, GfxComponents* c) {
    if (s < 0) {
      shading->colorAt(t0, c);
    } else if (s > 1) {
      shading->colorAt(t1, c);
    } else {
      shading->colorAt(t0 + (t1 - t0) * s, c);
    }
  };

  GfxComponents color0, color1;
  std::memset(&color1, 0, sizeof color1);
  colourAt(tMin, &color0);
  double ux0, uy0, vx0, vy0;
  g.section(tMin, &ux0, &uy0, &vx0, &vy0);

  state->paintKind = shapePaintFillEvenOdd;
  CapturedShape shape;
  shape.fromShading = 3;
  EngineSettings* settings = globalSettings();
  double scale = settings ? settings->captureScale : 0;

  int i = 0;
  while (i < 256) {
    int j = next[i];
    while (j > i + 1) {
      colourAt(ta[j], &color1);
      if (colorsClose(&color1, &color0, nComps)) break;
      int k = (i + j) / 2;
      ta[k] = 0.5 * (ta[i] + ta[j]);
      next[i] = k;
      next[k] = j;
      j = k;
    }
    averageColors(&color0, &color1, nComps, &color0);
    double ux1, uy1, vx1, vy1;
    g.section(ta[j], &ux1, &uy1, &vx1, &vy1);

    state->setFillColor(&color0);
    out->changeFillColor(state);
    state->beginSubpathAt(ux0, uy0);
    state->addLineTo(vx0, vy0);
    state->addLineTo(vx1, vy1);
    state->addLineTo(ux1, uy1);
    state->closeSubpath();
    out->fillPathCaptured(state, &shape);
    state->resetPath();

    // The band's four edges, in capture units; none once the device has
    // dropped the record (the page's capture budget ran out).
    if (capturing && state->paintPending) {
      int n = static_cast<int>(shape.points.size());
      shape.subpathIndexSets.push_back(std::vector<int>{n + 1, n + 2, n + 3, n + 4});
      const double ex[5] = {ux0, vx0, vx1, ux1, ux0};
      const double ey[5] = {uy0, vy0, vy1, uy1, uy0};
      for (int e = 0; e < 4; ++e) {
        ShapePoint p;
        double x, y;
        state->toDevice(ex[e], ey[e], &x, &y);
        p.lineX0 = x * scale;
        p.lineY0 = y * scale;
        state->toDevice(ex[e + 1], ey[e + 1], &x, &y);
        p.lineX1 = x * scale;
        p.lineY1 = y * scale;
        p.colorExtra = shape.colorExtra;
        p.red = shape.red;
        p.green = shape.green;
        p.blue = shape.blue;
        p.segmentKind = 0;
        shape.points.push_back(p);
      }
    }

    color0 = color1;
    i = next[i];
    ux0 = ux1;
    uy0 = uy1;
    vx0 = vx1;
    vy0 = vy1;
  }
  if (capturing && state->paintPending) {
    ShadingBandClipper clipper;
    clipper.take(&shape, state);
    clipper.finish(&shape);
    appendCapturedShape(&shape);
  }
  state->paintKind = shapePaintNone;
}

// ---------------------------------------------------------------------------
// Radial shading

void ContentInterpreter::shadeRadial(const GfxRadialShading* shading) {
  if (out->handlesShadingFills()) {
    out->paintRadialShading(state, const_cast<GfxRadialShading*>(shading));
    return;
  }
  const bool coverOnly = out->paintUse() == OutputDev::PaintUse::opaqueCover;
  if (coverOnly && paintUnused()) return;
  double x0, y0, r0, x1, y1, r1;
  shading->coords(&x0, &y0, &r0, &x1, &y1, &r1);
  double t0 = shading->domainStart();
  double t1 = shading->domainEnd();
  int nComps = clampComponentCount(shading->colorSpace()->componentCount());
  double sMin = 0, sMax = 1;

  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool haveBox = state->clipBoxInUserSpace(&xMin, &yMin, &xMax, &yMax);
  // The distance from a centre to the farthest corner of the clip box.
  auto farthest = [&](double cx, double cy) {
    double ddx = std::fmax((cx - xMin) * (cx - xMin), (cx - xMax) * (cx - xMax));
    double ddy = std::fmax((cy - yMin) * (cy - yMin), (cy - yMax) * (cy - yMax));
    return std::sqrt(ddx + ddy);
  };
  if (shading->extendStart()) {
    if (r0 < r1) {
      sMin = -r0 / (r1 - r0);
    } else if (haveBox) {
      double d = farthest(x0, y0);
      // Equal radii grow no cone: extend to the bound when the box reaches
      // past the circle.
      sMin = r1 == r0 ? (d > r0 ? -20 : 0) : (d - r0) / (r1 - r0);
      if (!(sMin <= 0)) sMin = 0;
      if (sMin < -20) sMin = -20;
    }
  }
  if (shading->extendEnd()) {
    if (r1 < r0) {
      sMax = -r0 / (r1 - r0);
    } else if (r1 > r0 && haveBox) {
      double d = farthest(x1, y1);
      sMax = (d - r0) / (r1 - r0);
      if (!(sMax >= 1)) sMax = 1;
      if (sMax > 20) sMax = 20;
    }
  }

  const double* c = state->transform();
  double t = std::fmax(std::fmax(std::fabs(c[0]), std::fabs(c[1])), std::fmax(std::fabs(c[2]), std::fabs(c[3]))) *
             std::fmax(r0, r1);
  int n = 3;
  if (t >= 1) {
    double segments = kPi / std::acos(1 - 0.1 / t);
    n = !(segments < 200) ? 200 : (segments < 3 ? 3 : static_cast<int>(segments));
  }

  if (coverOnly) {
    coverRadialClip(shading, sMin, sMax, n);
    return;
  }

  auto colourAt = [&](double s, GfxComponents* col) {
    double tt = t0 + s * (t1 - t0);
    if (tt < t0) tt = t0;
    if (tt > t1) tt = t1;
    shading->colorAt(tt, col);
  };
  // Every circle has its corners at the same angles: their cosines and
  // sines once for the shading, not twice a band.
  std::vector<double> cosines(static_cast<size_t>(n)), sines(static_cast<size_t>(n));
  for (int k = 1; k < n; ++k) {
    double angle = (static_cast<double>(k) / n) * 2 * kPi;
    cosines[static_cast<size_t>(k)] = std::cos(angle);
    sines[static_cast<size_t>(k)] = std::sin(angle);
  }
  auto addCircle = [&](double s) {
    double xs = x0 + s * (x1 - x0);
    double ys = y0 + s * (y1 - y0);
    double rs = r0 + s * (r1 - r0);
    state->beginSubpathAt(xs + rs, ys);
    for (int k = 1; k < n; ++k) {
      state->addLineTo(xs + rs * cosines[static_cast<size_t>(k)], ys + rs * sines[static_cast<size_t>(k)]);
    }
    state->closeSubpath();
  };

  state->paintKind = shapePaintFillEvenOdd;
  CapturedShape shape;
  shape.fromShading = 4;
  ShadingBandClipper clipper;
  {
    // The last band's outer circle: mostly the widest, reaching past the
    // clip when the shading is extended.
    double xs = x0 + sMax * (x1 - x0);
    double ys = y0 + sMax * (y1 - y0);
    double rs = r0 + sMax * (r1 - r0);
    clipper.watch(xs + rs, ys);
    for (int k = 1; k < n; ++k) {
      clipper.watch(xs + rs * cosines[static_cast<size_t>(k)], ys + rs * sines[static_cast<size_t>(k)]);
    }
  }

  int ia = 0;
  double sa = sMin;
  GfxComponents colorA, colorB;
  colourAt(sa, &colorA);
  while (ia < 256) {
    int ib = 256;
    double sb = sMax;
    colourAt(sMax, &colorB);
    while (ib - ia > 1) {
      if (colorsClose(&colorB, &colorA, nComps) && ib < 256) break;
      ib = (ia + ib) / 2;
      sb = sMin + (ib / 256.0) * (sMax - sMin);
      colourAt(sb, &colorB);
    }
    averageColors(&colorA, &colorB, nComps, &colorA);
    state->setFillColor(&colorA);
    out->changeFillColor(state);
    addCircle(sa);
    addCircle(sb);
    out->fillPathEvenOddCaptured(state, &shape);
    if (state->paintPending) clipper.take(&shape, state);
    state->resetPath();
    ia = ib;
    sa = sb;
    colorA = colorB;
  }
  // A record the device dropped (the page's capture budget ran out) is
  // not appended, nor were its bands clipped from then on.
  if (state->paintPending) {
    clipper.finish(&shape);
    appendCapturedShape(&shape);
  }
  state->paintKind = shapePaintNone;
}

void ContentInterpreter::coverRadialClip(const GfxRadialShading* shading, double sMin, double sMax, int segments) {
  // The circles from sMin to sMax sweep, when each lies inside the next
  // (the distance of the centres below the difference of the radii), the
  // disc of the larger end less the inside of the smaller end. Its bands
  // are rings, which cover no upright box of their own: what is covered is
  // the clip, when it lies in that area. Circles are painted as polygons
  // of the given number of corners inside them, so the clip must lie
  // within the largest one's inner circle. An end extended to the clip's
  // farthest corner passes through it, and its polygon misses a sliver of
  // the clip there: the clip less a margin of a device unit or two is
  // what is covered then.
  double x0, y0, r0, x1, y1, r1;
  shading->coords(&x0, &y0, &r0, &x1, &y1, &r1);
  double apart = std::hypot(x1 - x0, y1 - y0), grows = std::fabs(r1 - r0);
  double inverse[6];
  if (!(apart < grows) || !(segments >= 3) || !invertAffineMatrix(state->transform(), inverse)) return;
  auto circle = [&](double s, double* cx, double* cy, double* r) {
    *cx = x0 + s * (x1 - x0);
    *cy = y0 + s * (y1 - y0);
    *r = r0 + s * (r1 - r0);
  };
  double ax, ay, ar, bx, by, br;
  circle(sMin, &ax, &ay, &ar);
  circle(sMax, &bx, &by, &br);
  if (ar > br) {
    std::swap(ax, bx);
    std::swap(ay, by);
    std::swap(ar, br);
  }
  const double inner = br * std::cos(kPi / segments);
  const bool hole = ar > 1e-9 * std::fmax(1.0, br);
  for (int margin = 0; margin <= 2; ++margin) {
    const double box[4] = {state->clipXMin() + margin, state->clipYMin() + margin, state->clipXMax() - margin,
                           state->clipYMax() - margin};
    if (!(box[0] < box[2] && box[1] < box[3])) return;
    const double dx[4] = {box[0], box[2], box[2], box[0]}, dy[4] = {box[1], box[1], box[3], box[3]};
    double ux[4], uy[4];
    bool inside = true;
    for (int i = 0; i < 4; ++i) {
      mapPointByMatrix(inverse, dx[i], dy[i], &ux[i], &uy[i]);
      inside = inside && std::hypot(ux[i] - bx, uy[i] - by) < inner;
    }
    if (!inside) continue;
    // The hole of the smaller end: none once it has shrunk to its centre;
    // else the clip (within the box of its corners) keeps clear of it.
    if (hole) {
      double nx = std::fmin(std::fmax(ax, std::fmin(std::fmin(ux[0], ux[1]), std::fmin(ux[2], ux[3]))),
                            std::fmax(std::fmax(ux[0], ux[1]), std::fmax(ux[2], ux[3])));
      double ny = std::fmin(std::fmax(ay, std::fmin(std::fmin(uy[0], uy[1]), std::fmin(uy[2], uy[3]))),
                            std::fmax(std::fmax(uy[0], uy[1]), std::fmax(uy[2], uy[3])));
      if (!(std::hypot(nx - ax, ny - ay) > ar)) return;
    }
    out->coverBox(state, box[0], box[1], box[2], box[3]);
    return;
  }
}

// ---------------------------------------------------------------------------
// Triangle meshes

void ContentInterpreter::shadeGouraudTriangles(const GfxGouraudTriangleShading* shading) {
  if (out->paintMeshShading(state, shading)) return;
  // Plain fills of pieces: nothing for a device taking only covered boxes.
  if (out->paintUse() == OutputDev::PaintUse::opaqueCover) return;
  int nComps = clampComponentCount(shading->colorSpace()->componentCount());
  for (int i = 0; i < shading->triangleCount(); ++i) {
    if (stopRequested()) return;
    double x0, y0, x1, y1, x2, y2;
    GfxComponents c0, c1, c2;
    shading->triangle(i, &x0, &y0, &c0, &x1, &y1, &c1, &x2, &y2, &c2);
    const double xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const GfxComponents corners[3] = {c0, c1, c2};
    // A device that blends the corners itself takes the whole triangle.
    if (out->fillGouraudTriangle(state, xs, ys, corners)) continue;
    shadeGouraudTriangle(x0, y0, &c0, x1, y1, &c1, x2, y2, &c2, nComps, 0);
  }
}

void ContentInterpreter::shadeGouraudTriangle(double x0, double y0, const GfxComponents* colour0, double x1,
                                              double y1, const GfxComponents* colour1, double x2, double y2,
                                              const GfxComponents* colour2, int nComps, int depth) {
  bool uniform = colorsClose(colour0, colour1, nComps) && colorsClose(colour1, colour2, nComps);
  if (!uniform && depth < 4) {
    const double xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    uniform = !(deviceExtent(xs, ys, 3) > kPieceMinPixels);
  }
  if (uniform || depth == 4) {
    state->setFillColor(colour0);
    out->changeFillColor(state);
    state->beginSubpathAt(x0, y0);
    state->addLineTo(x1, y1);
    state->addLineTo(x2, y2);
    state->closeSubpath();
    out->fillPath(state);
    state->resetPath();
    return;
  }
  double x01 = 0.5 * (x0 + x1), y01 = 0.5 * (y0 + y1);
  double x12 = 0.5 * (x1 + x2), y12 = 0.5 * (y1 + y2);
  double x20 = 0.5 * (x2 + x0), y20 = 0.5 * (y2 + y0);
  GfxComponents c01, c12, c20;
  averageColors(colour0, colour1, nComps, &c01);
  averageColors(colour1, colour2, nComps, &c12);
  averageColors(colour2, colour0, nComps, &c20);
  shadeGouraudTriangle(x0, y0, colour0, x01, y01, &c01, x20, y20, &c20, nComps, depth + 1);
  shadeGouraudTriangle(x01, y01, &c01, x1, y1, colour1, x12, y12, &c12, nComps, depth + 1);
  shadeGouraudTriangle(x01, y01, &c01, x12, y12, &c12, x20, y20, &c20, nComps, depth + 1);
  shadeGouraudTriangle(x20, y20, &c20, x12, y12, &c12, x2, y2, colour2, nComps, depth + 1);
}

// ---------------------------------------------------------------------------
// Patch meshes

namespace {

// Splits the cubic a0..a3 at 0.5 into l0..l3 and r0..r3.
void splitCubic(const double a[4], double l[4], double r[4]) {
  double m01 = 0.5 * (a[0] + a[1]), m12 = 0.5 * (a[1] + a[2]), m23 = 0.5 * (a[2] + a[3]);
  double m012 = 0.5 * (m01 + m12), m123 = 0.5 * (m12 + m23);
  double mid = 0.5 * (m012 + m123);
  l[0] = a[0], l[1] = m01, l[2] = m012, l[3] = mid;
  r[0] = mid, r[1] = m123, r[2] = m23, r[3] = a[3];
}

// Halves of a patch along its first point index (half 0 or 1).
void splitFirstIndex(const ShadingPatch* p, ShadingPatch* lo, ShadingPatch* hi) {
  for (int j = 0; j < 4; ++j) {
    double ax[4], ay[4], lx[4], ly[4], rx[4], ry[4];
    for (int i = 0; i < 4; ++i) {
      ax[i] = p->x[i][j];
      ay[i] = p->y[i][j];
    }
    splitCubic(ax, lx, rx);
    splitCubic(ay, ly, ry);
    for (int i = 0; i < 4; ++i) {
      lo->x[i][j] = lx[i];
      lo->y[i][j] = ly[i];
      hi->x[i][j] = rx[i];
      hi->y[i][j] = ry[i];
    }
  }
}

void splitSecondIndex(const ShadingPatch* p, ShadingPatch* lo, ShadingPatch* hi) {
  for (int i = 0; i < 4; ++i) {
    double lx[4], ly[4], rx[4], ry[4];
    splitCubic(p->x[i], lx, rx);
    splitCubic(p->y[i], ly, ry);
    for (int j = 0; j < 4; ++j) {
      lo->x[i][j] = lx[j];
      lo->y[i][j] = ly[j];
      hi->x[i][j] = rx[j];
      hi->y[i][j] = ry[j];
    }
  }
}

}  // namespace

void ContentInterpreter::shadePatchMesh(const GfxPatchMeshShading* shading) {
  if (out->paintMeshShading(state, shading)) return;
  if (out->paintUse() == OutputDev::PaintUse::opaqueCover) return;
  int count = shading->patchCount();
  int depth = count > 128 ? 3 : (count > 64 ? 2 : (count > 16 ? 1 : 0));
  int nComps = clampComponentCount(shading->colorSpace()->componentCount());
  for (int i = 0; i < count && !stopRequested(); ++i) shadePatch(shading, shading->patch(i), nComps, depth);
}

void ContentInterpreter::shadePatch(const GfxPatchMeshShading* shading, const ShadingPatch* patch, int nComps,
                                    int depth) {
  const GfxComponents* c00 = &patch->colour[0][0];
  const GfxComponents* c01 = &patch->colour[0][1];
  const GfxComponents* c11 = &patch->colour[1][1];
  const GfxComponents* c10 = &patch->colour[1][0];
  if (stopRequested()) return;
  bool uniform = colorsClose(c00, c01, nComps) && colorsClose(c01, c11, nComps) && colorsClose(c11, c10, nComps) &&
                 colorsClose(c10, c00, nComps);
  if (!uniform && depth < 6) {
    // The control points hold the patch: a patch of about a device pixel
    // shows one colour however it is split.
    uniform = !(deviceExtent(&patch->x[0][0], &patch->y[0][0], 16) > kPieceMinPixels);
  }
  if (uniform || depth == 6) {
    GfxComponents fill;
    shading->resolveColor(c00, &fill);
    state->setFillColor(&fill);
    out->changeFillColor(state);
    const double(*x)[4] = patch->x;
    const double(*y)[4] = patch->y;
    state->beginSubpathAt(x[0][0], y[0][0]);
    state->addCurveTo(x[0][1], y[0][1], x[0][2], y[0][2], x[0][3], y[0][3]);
    state->addCurveTo(x[1][3], y[1][3], x[2][3], y[2][3], x[3][3], y[3][3]);
    state->addCurveTo(x[3][2], y[3][2], x[3][1], y[3][1], x[3][0], y[3][0]);
    state->addCurveTo(x[2][0], y[2][0], x[1][0], y[1][0], x[0][0], y[0][0]);
    state->closeSubpath();
    out->fillPath(state);
    state->resetPath();
    return;
  }

  // The corner colours on a 3 x 3 grid: index 0 start, 1 middle, 2 end of
  // each point index.
  GfxComponents grid[3][3];
  grid[0][0] = *c00;
  grid[0][2] = *c01;
  grid[2][0] = *c10;
  grid[2][2] = *c11;
  averageColors(c00, c01, nComps, &grid[0][1]);
  averageColors(c10, c11, nComps, &grid[2][1]);
  averageColors(c00, c10, nComps, &grid[1][0]);
  averageColors(c01, c11, nComps, &grid[1][2]);
  averageColors(&grid[1][0], &grid[1][2], nComps, &grid[1][1]);

  ShadingPatch halves[2];
  splitFirstIndex(patch, &halves[0], &halves[1]);
  ShadingPatch quarters[2][2];  // [first-index half][second-index half]
  for (int a = 0; a < 2; ++a) splitSecondIndex(&halves[a], &quarters[a][0], &quarters[a][1]);
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      ShadingPatch* q = &quarters[a][b];
      q->colour[0][0] = grid[a][b];
      q->colour[0][1] = grid[a][b + 1];
      q->colour[1][0] = grid[a + 1][b];
      q->colour[1][1] = grid[a + 1][b + 1];
    }
  }
  // First and first, second and first, first and second, second and second.
  shadePatch(shading, &quarters[0][0], nComps, depth + 1);
  shadePatch(shading, &quarters[1][0], nComps, depth + 1);
  shadePatch(shading, &quarters[0][1], nComps, depth + 1);
  shadePatch(shading, &quarters[1][1], nComps, depth + 1);
}

// ---------------------------------------------------------------------------
// Pattern fills

bool ContentInterpreter::patternToUserMatrix(const double p[6], double m[6], double q[6]) {
  const double* b = anchorMatrix;
  q[0] = p[0] * b[0] + p[1] * b[2];
  q[1] = p[0] * b[1] + p[1] * b[3];
  q[2] = p[2] * b[0] + p[3] * b[2];
  q[3] = p[2] * b[1] + p[3] * b[3];
  q[4] = p[4] * b[0] + p[5] * b[2] + b[4];
  q[5] = p[4] * b[1] + p[5] * b[3] + b[5];
  double i[6];
  if (!invertAffineMatrix(state->transform(), i)) return false;
  m[0] = q[0] * i[0] + q[1] * i[2];
  m[1] = q[0] * i[1] + q[1] * i[3];
  m[2] = q[2] * i[0] + q[3] * i[2];
  m[3] = q[2] * i[1] + q[3] * i[3];
  m[4] = q[4] * i[0] + q[5] * i[2] + i[4];
  m[5] = q[4] * i[1] + q[5] * i[3] + i[5];
  for (int k = 0; k < 6; ++k) {
    if (!std::isfinite(m[k])) return false;
  }
  return true;
}

void ContentInterpreter::fillWithPattern(bool evenOdd) {
  GfxPattern* pattern = state->fillPattern();
  if (!out->wantsNonTextContent() || !pattern) return;
  if (pattern->patternType() == 1) {
    fillWithTilingPattern(static_cast<GfxTilingPattern*>(pattern), evenOdd);
  } else if (pattern->patternType() == 2) {
    fillWithShadingPattern(static_cast<GfxShadingPattern*>(pattern), evenOdd);
  } else {
    reportError(streamPosition(), "Unimplemented pattern type (%d) in fill", pattern->patternType());
  }
}

void ContentInterpreter::fillWithTilingPattern(GfxTilingPattern* pattern, bool evenOdd) {
  double m[6], q[6], imb[6];
  // A pattern space that collapses to a line or a point tiles nothing.
  if (!patternToUserMatrix(pattern->matrix(), m, q) || !invertAffineMatrix(q, imb)) return;
  if (patternNesting >= engineLimits.patternMaxNesting) {
    reportError(streamPosition(), "Tiling patterns nested too deeply (limit %d)", engineLimits.patternMaxNesting);
    return;
  }

  GfxPathSet* keptPath = state->path()->clone();
  pushGraphicsState();

  const GfxColorSpace* under = nullptr;
  if (pattern->paintType() == 2) {
    under = static_cast<const GfxPatternColorSpace*>(state->fillColorSpace())->underlyingSpace();
  }
  if (under) {
    // Both copies are made before the fill space (which owns under) goes.
    GfxColorSpace* fillSpace = under->clone();
    GfxColorSpace* strokeSpace = under->clone();
    state->replaceFillSpace(fillSpace);
    out->changeFillColorSpace(state);
    state->replaceStrokeSpace(strokeSpace);
    out->changeStrokeColorSpace(state);
    state->setStrokeColor(state->fillColor());
  } else {
    state->replaceFillSpace(new GfxDeviceGrayColorSpace());
    out->changeFillColorSpace(state);
    state->replaceStrokeSpace(new GfxDeviceGrayColorSpace());
    out->changeStrokeColorSpace(state);
  }
  state->replaceFillPattern(nullptr);
  out->changeFillColor(state);
  state->replaceStrokePattern(nullptr);
  out->changeStrokeColor(state);
  state->setLineWidth(0);
  out->changeLineWidth(state);

  state->narrowClipToPath();
  if (evenOdd) {
    out->clipToPathEvenOdd(state);
  } else {
    out->clipToPath(state);
  }
  state->resetPath();

  double cxMin = state->clipXMin(), cyMin = state->clipYMin(), cxMax = state->clipXMax(), cyMax = state->clipYMax();
  double xStep = std::fabs(pattern->xStep());
  double yStep = std::fabs(pattern->yStep());
  const double* bbox = pattern->bbox();
  if (cxMin <= cxMax && cyMin <= cyMax && xStep > 0 && yStep > 0) {
    const double dx[4] = {cxMin, cxMin, cxMax, cxMax};
    const double dy[4] = {cyMin, cyMax, cyMin, cyMax};
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    for (int i = 0; i < 4; ++i) {
      double x, y;
      mapPointByMatrix(imb, dx[i], dy[i], &x, &y);
      if (i == 0 || x < xMin) xMin = x;
      if (i == 0 || x > xMax) xMax = x;
      if (i == 0 || y < yMin) yMin = y;
      if (i == 0 || y > yMax) yMax = y;
    }
    double fx0 = std::floor((xMin - bbox[0]) / xStep);
    double fx1 = std::ceil((xMax - bbox[0]) / xStep);
    double fy0 = std::floor((yMin - bbox[1]) / yStep);
    double fy1 = std::ceil((yMax - bbox[1]) / yStep);
    // Cell indices must fit an int before anything converts them.
    const double kIndexBound = 1 << 30;
    bool inRange = std::fabs(fx0) < kIndexBound && std::fabs(fx1) < kIndexBound && std::fabs(fy0) < kIndexBound &&
                   std::fabs(fy1) < kIndexBound;
    if (inRange && out->handlesTilingPatterns()) {
      double matrix[6] = {m[0], m[1], m[2], m[3], m[4], m[5]};
      double box[4] = {bbox[0], bbox[1], bbox[2], bbox[3]};
      out->fillTilingPattern(state, const_cast<PdfObject*>(pattern->contents()), pattern->paintType(),
                             const_cast<PdfDict*>(pattern->resourceDict()), matrix, box,
                             static_cast<int>(fx0), static_cast<int>(fy0), static_cast<int>(fx1),
                             static_cast<int>(fy1), xStep, yStep);
    } else if (fx0 < fx1 && fy0 < fy1) {
      // Cells drawn by the outermost fill, nested fills included, share one
      // budget.
      if (patternNesting == 0) tilingCellBudget = engineLimits.tilingMaxCells;
      double cells = (fx1 - fx0) * (fy1 - fy0);
      if (!inRange || cells > static_cast<double>(tilingCellBudget)) {
        reportError(streamPosition(), "Too many tiling pattern cells (limit %lld)", engineLimits.tilingMaxCells);
      }
      if (inRange) {
        // The cell is parsed once and run per tile.
        std::shared_ptr<const ParsedContents> parsed = parsedCells->find(xref, pattern->contents());
        ++patternNesting;
        int xi0 = static_cast<int>(fx0), xi1 = static_cast<int>(fx1);
        int yi0 = static_cast<int>(fy0), yi1 = static_cast<int>(fy1);
        bool recordsOnly = false;
        if (cells <= static_cast<double>(tilingCellBudget) && cells > 1) {
          // A device that keeps the cell as a bitmap gets the first tile
          // drawn and copies it to the others.
          double x = xi0 * xStep;
          double y = yi0 * yStep;
          double first[6] = {m[0], m[1], m[2], m[3], x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]};
          if (out->beginTilingCell(state, first, bbox)) {
            bool outerCell = !drawingTilingCell;
            drawingTilingCell = true;
            while (out->nextTilingCellPass(state)) {
              drawFormContents(pattern->contents(), pattern->resourceDict(), first, bbox, parsed.get());
            }
            if (outerCell) drawingTilingCell = false;
            int copy = out->copyTilingCell(state, xStep, yStep, xi1 - xi0, yi1 - yi0);
            if (copy == OutputDev::tilingCellCopied) {
              tilingCellBudget -= static_cast<long long>(cells);
              yi1 = yi0;
            }
            recordsOnly = copy == OutputDev::tilingCellCopiedRecordsWanted;
          }
        }
        // A cell of a few operators never reaches the content loop's own
        // stop check, and the tiles of one fill can number hundreds of
        // thousands: the stop is looked for here, every few tiles.
        const int kTilesPerStopCheck = 16;
        int tilesToStopCheck = kTilesPerStopCheck;
        bool stopped = false;
        for (int yi = yi0; yi < yi1 && tilingCellBudget > 0 && !stopped; ++yi) {
          for (int xi = xi0; xi < xi1 && tilingCellBudget > 0; ++xi) {
            if (--tilesToStopCheck == 0) {
              tilesToStopCheck = kTilesPerStopCheck;
              if ((stopped = stopRequested())) break;
            }
            --tilingCellBudget;
            double x = xi * xStep;
            double y = yi * yStep;
            double cell[6] = {m[0], m[1], m[2], m[3], x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]};
            drawFormContents(pattern->contents(), pattern->resourceDict(), cell, bbox, parsed.get());
          }
        }
        if (recordsOnly) out->endTilingCellRecords(state);
        --patternNesting;
      }
    }
  }

  popGraphicsState();
  state->replacePath(keptPath);
}

void ContentInterpreter::fillWithShadingPattern(GfxShadingPattern* pattern, bool evenOdd) {
  const GfxShading* shading = pattern->shading();
  double m[6], q[6];
  if (!patternToUserMatrix(pattern->matrix(), m, q)) return;

  GfxPathSet* keptPath = state->path()->clone();
  pushGraphicsState();

  if (shading->hasBox()) {
    // The box is in pattern space: map its corners through the pattern
    // matrix before clipping to them.
    double xMin, yMin, xMax, yMax;
    shading->box(&xMin, &yMin, &xMax, &yMax);
    const double bx[4] = {xMin, xMax, xMax, xMin};
    const double by[4] = {yMin, yMin, yMax, yMax};
    state->resetPath();
    for (int i = 0; i < 4; ++i) {
      double x, y;
      mapPointByMatrix(m, bx[i], by[i], &x, &y);
      if (i == 0) {
        state->beginSubpathAt(x, y);
      } else {
        state->addLineTo(x, y);
      }
    }
    state->closeSubpath();
    state->narrowClipToPath();
    out->clipToPath(state);
    state->replacePath(keptPath->clone());
  }

  state->narrowClipToPath();
  state->inShading = 1;
  if (evenOdd) {
    out->clipToPathEvenOdd(state);
  } else {
    out->clipToPath(state);
  }

  state->replaceFillSpace(shading->colorSpace()->clone());
  out->changeFillColorSpace(state);
  if (shading->hasBackground()) {
    state->setFillColor(shading->background());
    out->changeFillColor(state);
    out->fillPath(state);
  }

  state->resetPath();
  state->concatTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
  out->changeTransform(state, m[0], m[1], m[2], m[3], m[4], m[5]);
  paintShading(shading);
  recordShadingArea(shading, shading->hasBackground());

  state->inShading = 0;
  popGraphicsState();
  state->replacePath(keptPath);
}
