#include "devices/raster/PageCapture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"
#include "raster/RasterTypes.h"
#include "raster/SplashPattern.h"

namespace {

// Device points closer than this count as one coordinate when a rectangle's
// sides are tested for being upright.
const double kUprightTolerance = 1e-6;

// Dash entries kept with a stroke: as many as the device strokes with.
const int kCapturedDashEntries = 20;

void paintColour(const SplashPattern* paint, int x, int y, unsigned char* out) {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (paint) paint->colorAt(x, y, out);
}

int truncatedMagnitude(double v) {
  double a = std::fabs(v);
  return a >= 1e9 || a != a ? 1000000000 : static_cast<int>(a);
}

// A state's constant opacity as the rasterizer applies it: within 0-1.
double clampedOpacity(double a) {
  if (!(a >= 0)) return 0.0;
  return a > 1 ? 1.0 : a;
}

// The segment of the path part from point *j on (a curve through three
// points, else a line to one), from the current point (*curX, *curY), in
// capture units (device units times scale); moves *j past it and the
// current point to its end.
ShapePoint nextSegment(GfxDrawState* state, const GfxPathPart* part, double scale, int* j, double* curX,
                       double* curY) {
  ShapePoint pt;
  const int n = part->pointCount();
  const int k = *j;
  if (part->isCurvePoint(k) && k + 2 < n) {
    double x1, y1, x2, y2, x3, y3;
    state->toDevice(part->x(k), part->y(k), &x1, &y1);
    state->toDevice(part->x(k + 1), part->y(k + 1), &x2, &y2);
    state->toDevice(part->x(k + 2), part->y(k + 2), &x3, &y3);
    pt.curveX0 = *curX;
    pt.curveY0 = *curY;
    pt.curveX1 = x1 * scale;
    pt.curveY1 = y1 * scale;
    pt.curveX2 = x2 * scale;
    pt.curveY2 = y2 * scale;
    pt.curveX3 = *curX = x3 * scale;
    pt.curveY3 = *curY = y3 * scale;
    pt.segmentKind = 1;
    *j += 3;
  } else {
    double x, y;
    state->toDevice(part->x(k), part->y(k), &x, &y);
    pt.lineX0 = *curX;
    pt.lineY0 = *curY;
    pt.lineX1 = *curX = x * scale;
    pt.lineY1 = *curY = y * scale;
    pt.segmentKind = 0;
    *j += 1;
  }
  return pt;
}

// The map from the pen's space (lengths as deviceLineWidth measures them)
// onto the device's, when the state's matrix stretches one way more than
// another, as the raster device strokes through its pen; false for one
// that turns and scales alike every way.
bool stretchedPen(GfxDrawState* state, double pen[4]) {
  if (!state->stretchesUnevenly()) return false;
  const double* t = state->transform();
  const double a = t[0], b = t[1], c = t[2], d = t[3];
  const double unit = state->deviceLineWidth(1.0);
  const double det = (a * d - b * c) / (unit * unit);
  if (!(unit > 0) || !std::isfinite(unit) || !(std::fabs(det) > 1e-12) || !std::isfinite(det)) return false;
  pen[0] = a / unit, pen[1] = b / unit, pen[2] = c / unit, pen[3] = d / unit;
  return true;
}

// The state's dash in capture units, as the device strokes it: at most
// the entries it takes, with the pen under a stretching matrix. A pattern
// with a negative or unusable entry, or nothing but zeros, strokes solid
// and is left empty; so is one past the page's budget of dash pieces
// (pieces counts those recorded so far, in the pen's space). A record
// the same as the last one made (*last) is shared: a page of many strokes
// under one stretching matrix keeps one.
void recordDash(GfxDrawState* state, double scale, CapturedShape* shape, double* pieces,
                std::shared_ptr<const CapturedDash>* last) {
  shape->dash.reset();
  CapturedDash dash;
  dash.stretched = stretchedPen(state, dash.pen);
  // Lengths are measured in the pen's space, where the dash is walked.
  const double det = dash.pen[0] * dash.pen[3] - dash.pen[1] * dash.pen[2];
  const double inverse[4] = {dash.pen[3] / det, -dash.pen[1] / det, -dash.pen[2] / det, dash.pen[0] / det};
  auto penLength = [&](double dx, double dy) {
    return std::hypot(inverse[0] * dx + inverse[2] * dy, inverse[1] * dx + inverse[3] * dy);
  };
  auto keep = [&]() {
    const CapturedDash* held = last->get();
    if (!held || held->lengths != dash.lengths || held->phase != dash.phase || held->stretched != dash.stretched ||
        !std::equal(dash.pen, dash.pen + 4, held->pen))
      *last = std::make_shared<const CapturedDash>(dash);
    shape->dash = *last;
  };
  // A solid stroke keeps its pen alone.
  auto solid = [&]() {
    dash.lengths.clear();
    if (dash.stretched) keep();
  };
  int n = std::min(state->dashCount(), kCapturedDashEntries);
  const double* lengths = state->dashArray();
  if (n <= 0 || !lengths) return solid();
  double total = 0;
  for (int i = 0; i < n; ++i) {
    double v = state->deviceLineWidth(lengths[i]) * scale;
    if (!(v >= 0) || !std::isfinite(v)) return solid();
    total += v;
    dash.lengths.push_back(v);
  }
  double phase = state->deviceLineWidth(state->dashPhase()) * scale;
  if (!(total > 0) || !std::isfinite(total) || !std::isfinite(phase)) return solid();
  // The pieces it cuts: the path's length (control polygons included, an
  // upper bound) over the period, times the entries.
  double length = 0;
  for (const ShapePoint& p : shape->points) {
    if (p.segmentKind == 1) {
      length += penLength(p.curveX1 - p.curveX0, p.curveY1 - p.curveY0) +
                penLength(p.curveX2 - p.curveX1, p.curveY2 - p.curveY1) +
                penLength(p.curveX3 - p.curveX2, p.curveY3 - p.curveY2);
    } else {
      length += penLength(p.lineX1 - p.lineX0, p.lineY1 - p.lineY0);
    }
  }
  double cut = length / total * n + n;
  if (!(cut <= engineLimits.strokeMaxDashPieces) ||
      *pieces + cut > static_cast<double>(engineLimits.dashMaxPiecesPerPage)) {
    return solid();
  }
  *pieces += cut;
  dash.phase = phase;
  keep();
}

}  // namespace

PageCapture::PageCapture() : captureScale(0.72), indexedRules(0) {}

void PageCapture::setPageTransform(const double* inv) {
  double det = inv[0] * inv[3] - inv[1] * inv[2];
  double s = std::sqrt(std::fabs(det));
  captureScale = std::isfinite(s) ? s : 0.0;
  EngineSettings* settings = globalSettings();
  if (settings) settings->captureScale = captureScale;
}

void PageCapture::appendShape(CapturedShape&& shape) {
  EngineSettings* settings = globalSettings();
  if (!settings) return;
  settings->capturedShapes.push_back(std::move(shape));
  settings->capturedShapes.back().sequence = settings->captureSequence++;
  if (nextShapeSkips) ++settings->captureSequence;
  nextShapeSkips = false;
}

void PageCapture::appendImageOverNextShape(CapturedImage&& image) {
  EngineSettings* settings = globalSettings();
  if (!settings) return;
  const int shapeNumber = settings->captureSequence;
  appendImage(std::move(image));
  CapturedImage* kept = nullptr;
  if (!settings->capturedImages.empty() && settings->capturedImages.back().sequence == shapeNumber)
    kept = &settings->capturedImages.back();
  else if (!settings->capturedSmallImages.empty() && settings->capturedSmallImages.back().sequence == shapeNumber)
    kept = &settings->capturedSmallImages.back();
  if (!kept || settings->captureSequence != shapeNumber + 1) return;
  kept->sequence = shapeNumber + 1;
  settings->captureSequence = shapeNumber;
  nextShapeSkips = true;
}

namespace {

// The columns c0..c1 - 1 of the rows r0..r1 - 1 of pixels held columns a
// row, bytes a pixel.
template <class Bytes>
void cutHeldPixels(Bytes& held, long long bytes, long long columns, long long r0, long long r1, long long c0,
                   long long c1) {
  Bytes kept;
  kept.reserve(static_cast<size_t>((r1 - r0) * (c1 - c0) * bytes));
  for (long long r = r0; r < r1; ++r) {
    const unsigned char* row = held.data() + (r * columns + c0) * bytes;
    kept.insert(kept.end(), row, row + (c1 - c0) * bytes);
  }
  held.swap(kept);
}

// Cuts the record to the pixels x0..x1 - 1, y0..y1 - 1 of the raster (a
// part of its box): the box, the samples and own colours held (in the same
// rows) and the drawn pixels, whose places are from the box's corner.
void cutImageRecord(CapturedImage& image, long long x0, long long y0, long long x1, long long y1) {
  long long dx = x0 - image.x, dy = y0 - image.y;
  long long w = x1 - x0, h = y1 - y0;
  if (image.sampleBytes > 0 && image.sampleColumns > 0) {
    long long bytes = image.sampleBytes;
    long long columns = image.sampleColumns;
    // A form's record holds its own colours alone.
    long long rows = !image.samples.empty() ? static_cast<long long>(image.samples.size()) / (bytes * columns)
                                            : static_cast<long long>(image.ownRgba.size()) / (4 * columns);
    long long r0 = std::max<long long>(image.sampleTop, dy), r1 = std::min(image.sampleTop + rows, dy + h);
    long long c0 = std::max<long long>(image.sampleLeft, dx), c1 = std::min(image.sampleLeft + columns, dx + w);
    if (r1 > r0 && c1 > c0) {
      const long long hr0 = r0 - image.sampleTop, hr1 = r1 - image.sampleTop;
      const long long hc0 = c0 - image.sampleLeft, hc1 = c1 - image.sampleLeft;
      if (!image.samples.empty()) cutHeldPixels(image.samples, bytes, columns, hr0, hr1, hc0, hc1);
      if (!image.ownRgba.empty()) cutHeldPixels(image.ownRgba, 4, columns, hr0, hr1, hc0, hc1);
      image.sampleColumns = static_cast<int>(c1 - c0);
      image.sampleLeft = static_cast<int>(c0 - dx);
      image.sampleTop = static_cast<int>(r0 - dy);
    } else {
      UnfilledBytes().swap(image.samples);
      std::vector<unsigned char>().swap(image.ownRgba);
      image.sampleColumns = 0;
      image.sampleLeft = image.sampleTop = 0;
    }
  }
  std::vector<CapturedPixel> drawn;
  for (CapturedPixel px : image.drawnPixels) {
    if (px.x < dx || px.x >= dx + w || px.y < dy || px.y >= dy + h) continue;
    px.x -= static_cast<int>(dx);
    px.y -= static_cast<int>(dy);
    drawn.push_back(px);
  }
  image.drawnPixels.swap(drawn);
  image.x = static_cast<int>(x0);
  image.y = static_cast<int>(y0);
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
}

}  // namespace

void PageCapture::appendImage(CapturedImage&& image) {
  EngineSettings* settings = globalSettings();
  if (!settings) return;
  // The part of the image inside the clip: a clip that cuts it (a box, the
  // box of a text clip's glyphs) leaves the rest off the page. A record
  // wholly outside is kept as it is.
  long long x0 = std::max<long long>(image.x, imageClip[0]);
  long long y0 = std::max<long long>(image.y, imageClip[1]);
  long long x1 = std::min<long long>(static_cast<long long>(image.x) + image.width, imageClip[2] + 1LL);
  long long y1 = std::min<long long>(static_cast<long long>(image.y) + image.height, imageClip[3] + 1LL);
  imageClip = {{0, 0, -1, -1}};
  if (x1 > x0 && y1 > y0 && (x1 - x0 < image.width || y1 - y0 < image.height)) {
    cutImageRecord(image, x0, y0, x1, y1);
    if (image.width < 4 || image.height < 4) {
      // Too small for a picture alone now, as the rasterizer judges it.
      image.samples.clear();
      image.drawnPixels.clear();
      image.sampleBytes = image.sampleColumns = 0;
      appendSmallImage(std::move(image));
      return;
    }
  }
  image.sequence = settings->captureSequence++;
  settings->capturedImages.push_back(std::move(image));
  if (settings->capturedImages.size() == engineLimits.editablePageMaxImages + 1)
    for (CapturedImage& held : settings->capturedImages) std::vector<unsigned char>().swap(held.ownRgba);
}

void PageCapture::appendSmallImage(CapturedImage&& image) {
  imageClip = {{0, 0, -1, -1}};
  EngineSettings* settings = globalSettings();
  if (!settings || !spend(settings)) return;
  image.sequence = settings->captureSequence++;
  settings->capturedSmallImages.push_back(std::move(image));
}

bool PageCapture::paintRecordsUnread(bool stroke) const {
  EngineSettings* settings = globalSettings();
  if (!settings) return false;
  const bool images = settings->capturedImages.size() > engineLimits.editablePageMaxImages;
  const bool shapes = settings->capturedShapes.size() > engineLimits.editablePageMaxShapes;
  if (stroke) return images && shapes;
  return images || shapes || settings->captureBusy != 0;
}

size_t PageCapture::imageCount() const {
  EngineSettings* settings = globalSettings();
  return settings ? settings->capturedImages.size() : 0;
}

void PageCapture::beginPage() {
  ruleIndex.clear();
  indexedRules = 0;
  recordedDashPieces = 0;
  lastDash.reset();
  nextShapeSkips = false;
}

bool PageCapture::spend(EngineSettings* settings) {
  if (settings->captureBusy) return false;
  if (settings->captureRecordCount < engineLimits.captureMaxRecords) {
    ++settings->captureRecordCount;
    return true;
  }
  settings->captureBusy = 1;
  reportError(-1,
              "More than %lld shape segments, rules and small images on the page: the rest are drawn, not "
              "recorded",
              engineLimits.captureMaxRecords);
  return false;
}

bool PageCapture::isDuplicate(EngineSettings* settings, const RuleKey& key) {
  const std::vector<CapturedRule>& rules = settings->capturedRules;
  if (rules.size() < indexedRules) {
    ruleIndex.clear();
    indexedRules = 0;
  }
  for (; indexedRules < rules.size(); ++indexedRules) {
    const CapturedRule& r = rules[indexedRules];
    ruleIndex.insert(RuleKey{{r.x, r.y, r.width, r.height}});
  }
  return ruleIndex.count(key) != 0;
}

void PageCapture::recordRule(EngineSettings* settings, GfxDrawState* state, int kind, const double* p,
                             const SplashPattern* strokePaint, const SplashPattern* fillPaint) {
  const double s = captureScale;
  CapturedRule rule;
  rule.x = p[0] * s;
  rule.y = p[1] * s;
  // The box from its first corner to the opposite one, whichever way its
  // first side runs (a quarter turn makes it vertical).
  bool firstSideUpright = std::fabs(p[2] - p[0]) < kUprightTolerance &&
                          std::fabs(p[5] - p[3]) < kUprightTolerance;
  if (firstSideUpright) {
    rule.width = p[4] * s - rule.x;
    rule.height = p[3] * s - rule.y;
  } else {
    rule.width = p[2] * s - rule.x;
    rule.height = p[5] * s - p[3] * s;
  }
  if (rule.width == 0.0 || rule.height == 0.0 || !std::isfinite(rule.width) ||
      !std::isfinite(rule.height))
    return;
  // A rule the clip wholly hides is not on the page.
  double ruleLeft = std::fmin(rule.x, rule.x + rule.width), ruleRight = std::fmax(rule.x, rule.x + rule.width);
  double ruleTop = std::fmin(rule.y, rule.y + rule.height), ruleBottom = std::fmax(rule.y, rule.y + rule.height);
  if (ruleRight < state->clipXMin() * s || ruleLeft > state->clipXMax() * s || ruleBottom < state->clipYMin() * s ||
      ruleTop > state->clipYMax() * s)
    return;
  int tw = truncatedMagnitude(rule.width);
  int th = truncatedMagnitude(rule.height);
  if (tw < 4 && th < 4) return;
  bool stroked = kind < shapePaintFill;
  unsigned char c[4];
  paintColour(kind == shapePaintStroke || kind == shapePaintStrokeClose ? strokePaint : fillPaint, 0, 0, c);
  RuleKey key{{rule.x, rule.y, rule.width, rule.height}};
  if (tw >= 4 && th >= 4 && !stroked) {
    rule.kind = capturedRuleFilledBox;
    rule.fillRed = c[0];
    rule.fillGreen = c[1];
    rule.fillBlue = c[2];
  } else {
    rule.kind = tw >= 4 && th >= 4 ? capturedRuleStrokedBox : capturedRuleLine;
    rule.paintRed = c[0];
    rule.paintGreen = c[1];
    rule.paintBlue = c[2];
    if (isDuplicate(settings, key)) return;
  }
  if (!spend(settings)) return;
  settings->capturedRules.push_back(rule);
}

void PageCapture::recordPath(GfxDrawState* state, CapturedShape* shape, const SplashPattern* strokePaint,
                             const SplashPattern* fillPaint, int deviceFlag, bool strokePart) {
  EngineSettings* settings = globalSettings();
  if (!settings || !state->paintPending) return;
  // The outline of a path both filled and stroked is recorded as the
  // stroke it is, in the stroke's colour: the fill has its own record.
  int kind = state->paintKind;
  if (strokePart && kind > shapePaintStrokeClose)
    kind = kind == shapePaintCloseFillStroke || kind == shapePaintCloseFillStrokeEvenOdd ? shapePaintStrokeClose
                                                                                          : shapePaintStroke;
  settings->captureScale = captureScale;
  if (settings->captureBusy) {
    state->paintPending = 0;
    return;
  }
  const double s = captureScale;
  const GfxPathSet* path = state->path();
  const bool keepPoints = shape && shape->fromShading != 3;
  const SplashPattern* segmentPaint = state->inShading ? fillPaint : strokePaint;
  unsigned char segmentColour[4];
  paintColour(segmentPaint, 0, 0, segmentColour);

  // A degenerate subpath stroked with round caps paints a dot; with the
  // other caps, nothing (the way its caps would face is unknown).
  const bool dotCaps = kind <= shapePaintStrokeClose && state->lineCap() == 1;
  std::vector<int> positions;
  int counter = shape ? static_cast<int>(shape->points.size()) : 0;
  double curX = 0, curY = 0, startX = 0, startY = 0;
  auto addPoint = [&](ShapePoint& pt) -> bool {
    pt.colorExtra = segmentColour[3];
    pt.red = segmentColour[0];
    pt.green = segmentColour[1];
    pt.blue = segmentColour[2];
    positions.push_back(++counter);
    // Axial-shading records keep the band edges the interpreter stores, but
    // those are segments of the page all the same: they spend the budget
    // here, or a page of many small shadings holds millions of them.
    if (!spend(settings)) return false;
    if (keepPoints) shape->points.push_back(pt);
    return true;
  };

  for (int i = 0; i < path->partCount(); ++i) {
    const GfxPathPart* part = path->part(i);
    int n = part->pointCount();
    if (n < 1) continue;
    double p[6];
    state->toDevice(part->x(0), part->y(0), &p[0], &p[1]);
    if (settings->lastPathWasRectangle && n >= 3 && !part->isCurvePoint(1)) {
      state->toDevice(part->x(1), part->y(1), &p[2], &p[3]);
      state->toDevice(part->x(2), part->y(2), &p[4], &p[5]);
      recordRule(settings, state, kind, p, strokePaint, fillPaint);
      if (settings->captureBusy) {
        state->paintPending = 0;
        return;
      }
    }
    if (!shape) continue;
    curX = startX = p[0] * s;
    curY = startY = p[1] * s;
    // A closed subpath of one point: a dot under round caps, kept as a
    // segment of no length.
    if (n == 1 && dotCaps) {
      ShapePoint pt;
      pt.lineX0 = pt.lineX1 = curX;
      pt.lineY0 = pt.lineY1 = curY;
      pt.segmentKind = 0;
      if (!addPoint(pt)) {
        state->paintPending = 0;
        return;
      }
    }
    for (int j = 1; j < n;) {
      ShapePoint pt = nextSegment(state, part, s, &j, &curX, &curY);
      if (!addPoint(pt)) {
        state->paintPending = 0;
        return;
      }
    }
  }
  if (!shape) return;

  // The clip in force at a path's paint: what lies outside it is not on
  // the page. (Shading bands are left to the shading's own records.)
  if (!state->inShading && shape->fromShading < 3) {
    shape->clipped = 1;
    shape->clipLeft = state->clipXMin() * s;
    shape->clipRight = state->clipXMax() * s;
    shape->clipTop = state->clipYMin() * s;
    shape->clipBottom = state->clipYMax() * s;
  }
  // A shading's bands fill the clip box: the clip's own paths, a circle or
  // a triangle, tell what of them shows.
  shape->clipPaths = state->capturedClipPaths;

  // The shape's own colour: the fill paint for fills, the stroke paint
  // otherwise.
  bool fill = kind > shapePaintStrokeClose;
  unsigned char c[4];
  if (fill) {
    paintColour(fillPaint, floorToPixel((startX + curX) / 2, 0), floorToPixel((startY + curY) / 2, 0), c);
  } else {
    paintColour(strokePaint, 0, 0, c);
  }
  shape->red = c[0];
  shape->green = c[1];
  shape->blue = c[2];
  shape->colorExtra = c[3];
  shape->fillAlpha = clampedOpacity(state->fillOpacity());
  shape->strokeAlpha = clampedOpacity(state->strokeOpacity());
  if (deviceFlag) shape->deviceFlag = 1;
  if (shape->fromShading != 3) shape->subpathIndexSets.push_back(std::move(positions));
  // Widths in points, like the coordinates.
  shape->lineWidth = state->deviceLineWidth(state->lineWidth()) * s;
  // Shape pictures draw the stroke's open ends as the page does.
  int cap = state->lineCap();
  shape->lineCap = cap >= 0 && cap <= 2 ? cap : 0;
  if (!fill) recordDash(state, s, shape, &recordedDashPieces, &lastDash);
  if (shape->fromShading != 3) shape->fromShading = state->inShading ? 1 : 0;
  shape->paintKind = kind;
}

void PageCapture::recordClipPath(GfxDrawState* state, bool evenOdd) {
  // Clips nested past these are rare; beyond them the box and the paths
  // already kept narrow the clip well enough.
  const size_t kMaxClipPaths = 16;
  const size_t kMaxClipPoints = 5000;
  const CapturedClipPaths* held = state->capturedClipPaths.get();
  if ((held && held->size() >= kMaxClipPaths) || state->pathIsUprightRectangle()) return;
  const double s = captureScale;
  const GfxPathSet* path = state->path();
  auto clipPath = std::make_shared<CapturedClipPath>();
  clipPath->evenOdd = evenOdd;
  for (int i = 0; i < path->partCount(); ++i) {
    const GfxPathPart* part = path->part(i);
    int n = part->pointCount();
    if (n < 2) continue;
    double curX, curY;
    state->toDevice(part->x(0), part->y(0), &curX, &curY);
    curX *= s;
    curY *= s;
    for (int j = 1; j < n;) {
      if (clipPath->points.size() >= kMaxClipPoints) return;
      clipPath->points.push_back(nextSegment(state, part, s, &j, &curX, &curY));
    }
  }
  // A path without area is left to the clip box, which it empties.
  if (clipPath->points.empty()) return;
  auto paths = std::make_shared<CapturedClipPaths>();
  if (held) *paths = *held;
  paths->push_back(std::move(clipPath));
  state->capturedClipPaths = std::move(paths);
}

CapturedImage* PageCapture::lastImage() {
  EngineSettings* settings = globalSettings();
  return settings && !settings->capturedImages.empty() ? &settings->capturedImages.back() : nullptr;
}
