/*
 * Works out the areas of the page that later paint covers and removes those areas from pictures
 * and straight path segments. imageCutOutAreas turns captured images, joined regions and fill
 * cut-outs into raster pixel rectangles. Where rectangles overlap, it joins them with the help of
 * picturesAmongCutOuts, then scales them into page units, each area keeping the key of what it
 * came from. PageContext::plannedCutOuts works this out once per context and keeps the result.
 * leaveOutCutOutsBelow and leaveOutCutOuts then remove, from a canvas or a path, the areas whose
 * key is below the item's own.
 */
#include "CutOutAreas.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "PictureSupport.h"
#include "ShapeClip.h"
#include "document/CaptureRecords.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/PageContext.h"
#include "KVPdf/graphics/PictureCanvas.h"
#include "model/KVPdf.h"
#include "model/PageRecords.h"
#include "raster/SplashRaster.h"

std::vector<CutOutArea> imageCutOutAreas(PageContext& context) {
  const EngineSettings& settings = context.settings;
  // Only translucent shapes consult the areas: a page without one skips
  // the plan (and its joining of small images) altogether.
  bool anyTranslucent = false;
  for (const CapturedShape& shape : settings.capturedShapes) anyTranslucent = anyTranslucent || drawnTranslucent(shape);
  if (!anyTranslucent) return {};
  const PageCutOutPlan& plan = context.plan();
  const SplashRaster* raster = context.raster;
  std::vector<CutOutArea> areas;
  if (!raster || !raster->isOk()) return areas;
  // A busy plan gives one area over the whole page, keyed by the first captured image (0 when
  // there is none), so every item with a higher key has the whole page cleared below it.
  if (plan.busy) {
    CutOutArea whole;
    whole.right = context.page->width;
    whole.bottom = context.page->height;
    whole.key = settings.capturedImages.empty() ? 0 : settings.capturedImages.front().sequence;
    areas.push_back(whole);
    return areas;
  }
  // Pixel coordinates times scale give page units; with a scale of 0.72, pixels 100 to 200 become
  // 72 to 144.
  double scale = context.scale;
  auto add = [&](long long x0, long long y0, long long x1, long long y1, int key) {
    CutOutArea area;
    area.left = x0 * scale;
    area.top = y0 * scale;
    area.right = x1 * scale;
    area.bottom = y1 * scale;
    area.key = key;
    areas.push_back(area);
  };
  // The part on the raster; parts larger than a picture can be give no
  // cut-out.
  auto partOf = [&](int x, int y, int width, int height, long long part[4]) {
    return rasterPartOf(raster, x, y, width, height, part) && part[2] - part[0] <= PictureCanvas::kMaxSide &&
           part[3] - part[1] <= PictureCanvas::kMaxSide;
  };
  long long part[4];
  for (size_t i = 0; i < settings.capturedImages.size(); ++i) {
    const CapturedImage& image = settings.capturedImages[i];
    // Images shown by a region are skipped here, because the region itself enters below through
    // plan.joined.regions.
    if (context.shownByRegion(i)) continue;
    // A see-through image is a picture of its own colours, not a copy of
    // the raster: paint laid over it later shows only in that paint's own
    // picture. A form laid over the page as a whole stays: its picture may
    // be joined into an opaque cut-out, which holds the later paint.
    if (!image.fromForm && !image.ownRgba.empty() && image.sampleColumns > 0) continue;
    if (partOf(image.x, image.y, image.width, image.height, part)) add(part[0], part[1], part[2], part[3], image.sequence);
  }
  // Regions and fills too large to draw are joined where they overlap, as
  // the picture step joins their cut-outs.
  std::vector<PixelCutOut> parts;
  std::vector<const ImageRegion*> cuts;
  for (const ImageRegion& region : plan.joined.regions) cuts.push_back(&region);
  for (const ImageRegion& fill : plan.fillCutOuts) cuts.push_back(&fill);
  for (const ImageRegion* cut : cuts) {
    if (!partOf(cut->x, cut->y, cut->width, cut->height, part)) continue;
    PixelCutOut p;
    p.x0 = part[0], p.y0 = part[1], p.x1 = part[2], p.y1 = part[3], p.key = cut->key;
    parts.push_back(p);
  }
  // A single part, or a join that fits, becomes one area; a joined group that does not fit adds
  // each member's own area.
  for (const PixelCutOut& joined : joinPixelCutOuts(parts, picturesAmongCutOuts(context))) {
    if (joined.members.size() < 2 || joinedCutOutFits(joined)) {
      add(joined.x0, joined.y0, joined.x1, joined.y1, joined.key);
      continue;
    }
    for (size_t m : joined.members) add(parts[m].x0, parts[m].y0, parts[m].x1, parts[m].y1, parts[m].key);
  }
  return areas;
}

const std::vector<CutOutArea>& PageContext::plannedCutOuts() {
  if (!cutOutsMade) {
    // The areas are made on the first call only; every later call on the same context returns the
    // same vector.
    cutOuts = imageCutOutAreas(*this);
    cutOutsMade = true;
  }
  return cutOuts;
}

std::vector<PixelCutOut> picturesAmongCutOuts(PageContext& context) {
  const EngineSettings& settings = context.settings;
  const PageCutOutPlan& plan = context.plan();
  const double scale = context.scale;
  std::vector<PixelCutOut> pictures;
  // The negated test also rejects a NaN scale.
  if (!(scale > 0)) return pictures;
  for (size_t i = 0; i < settings.capturedImages.size(); ++i) {
    const CapturedImage& image = settings.capturedImages[i];
    if (context.shownByRegion(i)) continue;
    PixelCutOut p;
    p.x0 = image.x, p.y0 = image.y;
    // The far edges are extended by one pixel, so an image's rectangle reaches one pixel past its
    // width and height.
    p.x1 = static_cast<long long>(image.x) + image.width + 1;
    p.y1 = static_cast<long long>(image.y) + image.height + 1;
    p.key = image.sequence;
    pictures.push_back(p);
  }
  std::vector<int> cutKeys;
  // Shapes whose keys belong to fill cut-outs are already counted among the cut-outs; the keys are
  // sorted so the loop below can find them by binary search.
  for (const ImageRegion& fill : plan.fillCutOuts) cutKeys.push_back(fill.key);
  std::sort(cutKeys.begin(), cutKeys.end());
  auto pixel = [scale](double points, bool up) {
    // Each side is rounded outward and then moved one more pixel out; with a scale of 0.5, a low
    // edge at 10.2 gives floor(20.4) - 1 = 19 and a high edge gives ceil(20.4) + 1 = 22. A NaN
    // becomes 0, and results are limited to ±1e9 so the cast is defined.
    double v = (up ? std::ceil(points / scale) : std::floor(points / scale)) + (up ? 1 : -1);
    return static_cast<long long>(std::max(-1.0e9, std::min(1.0e9, std::isnan(v) ? 0.0 : v)));
  };
  for (const CapturedShape& shape : settings.capturedShapes) {
    if (shape.points.empty() || std::binary_search(cutKeys.begin(), cutKeys.end(), shape.sequence)) continue;
    // A straight outline is a freeform, above every picture whatever its
    // key, unless it is drawn as a picture within its clip paths.
    bool curved = false;
    for (const ShapePoint& s : shape.points) curved = curved || s.segmentKind == 1;
    if (shape.paintKind <= shapePaintStrokeClose && !curved && !strokeDrawnAsPicture(shape)) continue;
    // The box starts inverted so that the first point taken sets it; if no finite point is found,
    // it stays inverted and the check below skips the shape.
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    auto take = [&box](double x, double y) {
      box[0] = std::fmin(box[0], x), box[1] = std::fmin(box[1], y);
      box[2] = std::fmax(box[2], x), box[3] = std::fmax(box[3], y);
    };
    for (const ShapePoint& s : shape.points) {
      if (s.segmentKind == 1) {
        take(s.curveX0, s.curveY0), take(s.curveX1, s.curveY1);
        take(s.curveX2, s.curveY2), take(s.curveX3, s.curveY3);
      } else {
        take(s.lineX0, s.lineY0), take(s.lineX1, s.lineY1);
      }
    }
    // clipToShapeClip narrows the box to the shape's clip; a shape clipped away entirely is
    // skipped.
    if (!(box[2] >= box[0] && box[3] >= box[1]) || !clipToShapeClip(shape, box)) continue;
    PixelCutOut p;
    p.x0 = pixel(box[0], false), p.y0 = pixel(box[1], false);
    p.x1 = pixel(box[2], true), p.y1 = pixel(box[3], true);
    p.key = shape.sequence;
    pictures.push_back(p);
  }
  return pictures;
}

CutOutArea cutOutAreaOf(const KVPdfImage& picture) {
  CutOutArea area;
  area.left = picture.x;
  area.top = picture.y;
  area.right = picture.x + picture.width;
  area.bottom = picture.y + picture.height;
  area.key = picture.key;
  return area;
}

bool drawnTranslucent(const CapturedShape& shape) {
  double alpha = shape.paintKind > shapePaintStrokeClose ? shape.fillAlpha : shape.strokeAlpha;
  // Written as !(alpha >= 1) so that a NaN alpha also counts as translucent.
  return !(alpha >= 1.0);
}

bool leaveOutCutOutsBelow(PictureCanvas* canvas, int left, int top, int key,
                          const std::vector<CutOutArea>& areas) {
  bool cleared = false;
  double w = canvas->width(), h = canvas->height();
  for (const CutOutArea& area : areas) {
    // Only areas with a lower key than the item's own, meaning those below it, are cleared.
    if (area.key >= key) continue;
    // Each area is moved into canvas coordinates and trimmed to the canvas, and an area that falls
    // outside it is skipped.
    double x0 = std::max(area.left - left, 0.0), y0 = std::max(area.top - top, 0.0);
    double x1 = std::min(area.right - left, w), y1 = std::min(area.bottom - top, h);
    if (!(x1 > x0 && y1 > y0)) continue;
    canvas->clearRect(x0, y0, x1 - x0, y1 - y0);
    cleared = true;
  }
  // False only when something was cleared and the canvas is left blank, meaning the picture was
  // wholly covered.
  return !cleared || !canvas->isBlank();
}

PathSegment segmentPiece(const PathSegment& s, double t0, double t1) {
  // t0 and t1 are fractions along the line: 0.25 to 0.5 of (0,0)-(8,0) gives (2,0)-(4,0).
  double dx = s.lineX1 - s.lineX0, dy = s.lineY1 - s.lineY0;
  PathSegment piece = s;
  piece.lineX0 = s.lineX0 + t0 * dx;
  piece.lineY0 = s.lineY0 + t0 * dy;
  piece.lineX1 = s.lineX0 + t1 * dx;
  piece.lineY1 = s.lineY0 + t1 * dy;
  return piece;
}

bool leaveOutCutOuts(PathRecord* path, const std::vector<CutOutArea>& areas) {
  // Each area is shrunk by half the line width (0.5 when the width is not positive), so a line
  // that only grazes an area's edge keeps that part.
  double inset = (path->lineWidth > 0 ? path->lineWidth : 1.0) / 2;
  if (std::isnan(inset)) inset = 0.5;
  std::vector<PathSegment> kept;
  for (const PathSegment& s : path->segments) {
    double dx = s.lineX1 - s.lineX0, dy = s.lineY1 - s.lineY0;
    // Curves and segments with non-finite extents are kept whole, and only straight segments are
    // cut.
    if (s.segmentKind != 0 || !std::isfinite(dx) || !std::isfinite(dy)) {
      kept.push_back(s);
      continue;
    }
    // The parts inside the areas, then what lies between them.
    std::vector<std::pair<double, double>> inside;
    for (const CutOutArea& a : areas) {
      double t0, t1;
      if (partInBox(s.lineX0, s.lineY0, dx, dy, a.left + inset, a.top + inset, a.right - inset,
                    a.bottom - inset, &t0, &t1))
        inside.push_back({t0, t1});
    }
    if (inside.empty()) {
      kept.push_back(s);
      continue;
    }
    std::sort(inside.begin(), inside.end());
    double from = 0;
    auto keep = [&](double t0, double t1) {
      if (t1 > t0) kept.push_back(segmentPiece(s, t0, t1));
    };
    for (const auto& part : inside) {
      keep(from, part.first);
      // from moves to the furthest end seen so far, so overlapping ranges merge: (0.2,0.4) and
      // (0.3,0.6) leave 0 to 0.2 and 0.6 to 1.
      from = std::max(from, part.second);
    }
    keep(from, 1);
  }
  path->segments = std::move(kept);
  // False when nothing of the path remains.
  return !path->segments.empty();
}
