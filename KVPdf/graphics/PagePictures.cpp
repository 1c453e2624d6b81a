#include "KVPdf/graphics/PagePictures.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "CutOutAreas.h"
#include "PageFills.h"
#include "PictureSupport.h"
#include "ShapeClip.h"
#include "document/CaptureRecords.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/ImageRegions.h"
#include "KVPdf/graphics/PageContext.h"
#include "KVPdf/graphics/PageRasterSource.h"
#include "KVPdf/graphics/PictureCanvas.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "KVPdf/graphics/RasterPng.h"
#include "model/KVPdf.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

namespace {

void addWholePagePicture(const PageContext& context) {
  KVPdfPage* page = context.page;
  auto* picture = new KVPdfImage;
  picture->x = 0;
  picture->y = 0;
  picture->width = page->width;
  picture->height = page->height;
  const std::vector<CapturedImage>& images = context.settings.capturedImages;
  picture->key = images.empty() ? 0 : images.front().sequence;
  picture->wholePageRaster = true;
  picture->path = context.folder->pageRasterPngPath;
  picture->bytes = context.folder->pageRasterPngBytes;
  page->images.push_back(picture);
}

// The centre line of a filled bar (x0, y0, x1, y1) and its width.
struct BarLine {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, width = 0;
};

// A bar whose sides all run across or down the page: along the middle of
// its box, as wide as the box is thin.
BarLine uprightBar(const double box[4]) {
  BarLine bar;
  double w = box[2] - box[0], h = box[3] - box[1];
  if (w >= h) {
    bar.width = h;
    bar.x0 = box[0];
    bar.x1 = box[2];
    bar.y0 = bar.y1 = (box[1] + box[3]) / 2;
  } else {
    bar.width = w;
    bar.y0 = box[1];
    bar.y1 = box[3];
    bar.x0 = bar.x1 = (box[0] + box[2]) / 2;
  }
  return bar;
}

// The outlines of a shape, each the list of its corners: each segment's
// start and the last one's end, with repeated points and the closing
// corner dropped; a segment that does not start where the one before it
// ended begins the next outline.
std::vector<std::vector<std::pair<double, double>>> outlinesOf(const CapturedShape& shape) {
  const double kSame = 1e-6;
  auto same = [&](double ax, double ay, double bx, double by) {
    return std::fabs(ax - bx) <= kSame && std::fabs(ay - by) <= kSame;
  };
  std::vector<std::vector<std::pair<double, double>>> outlines;
  const ShapePoint* previous = nullptr;
  auto finish = [&]() {
    if (!previous) return;
    const auto& first = outlines.back().front();
    if (!same(previous->lineX1, previous->lineY1, first.first, first.second))
      outlines.back().push_back({previous->lineX1, previous->lineY1});
  };
  for (const ShapePoint& p : shape.points) {
    if (same(p.lineX0, p.lineY0, p.lineX1, p.lineY1)) continue;
    if (!previous || !same(previous->lineX1, previous->lineY1, p.lineX0, p.lineY0)) {
      finish();
      outlines.emplace_back();
    }
    outlines.back().push_back({p.lineX0, p.lineY0});
    previous = &p;
  }
  finish();
  return outlines;
}

// A slanted bar, or one with mitred ends: a closed outline of four corners
// (the fill closes it). Its centre line runs along its longest side over
// the corners' whole reach, in the middle of their reach across it, which
// is its width; left to right, or downward when upright.
bool slantedBar(const std::vector<std::pair<double, double>>& c, BarLine* bar) {
  if (c.size() != 4) return false;
  double ux = 0, uy = 0, longest = 0;
  for (size_t i = 0; i < 4; ++i) {
    double dx = c[(i + 1) % 4].first - c[i].first, dy = c[(i + 1) % 4].second - c[i].second;
    double length = std::hypot(dx, dy);
    if (length > longest) longest = length, ux = dx / length, uy = dy / length;
  }
  if (!(longest > 0) || !std::isfinite(longest)) return false;
  double tMin = HUGE_VAL, tMax = -HUGE_VAL, sMin = HUGE_VAL, sMax = -HUGE_VAL;
  for (const auto& p : c) {
    double t = p.first * ux + p.second * uy, s = -p.first * uy + p.second * ux;
    tMin = std::fmin(tMin, t), tMax = std::fmax(tMax, t);
    sMin = std::fmin(sMin, s), sMax = std::fmax(sMax, s);
  }
  double sMid = (sMin + sMax) / 2;
  bar->width = sMax - sMin;
  bar->x0 = tMin * ux - sMid * uy;
  bar->y0 = tMin * uy + sMid * ux;
  bar->x1 = tMax * ux - sMid * uy;
  bar->y1 = tMax * uy + sMid * ux;
  if (bar->x0 > bar->x1 || (bar->x0 == bar->x1 && bar->y0 > bar->y1)) {
    std::swap(bar->x0, bar->x1);
    std::swap(bar->y0, bar->y1);
  }
  return bar->width > 0 && std::isfinite(bar->width) && std::isfinite(bar->x0) && std::isfinite(bar->y0) &&
         std::isfinite(bar->x1) && std::isfinite(bar->y1);
}

// The part of the line within the clip the shape was painted in; false
// when none of it is.
bool clipBarLine(const CapturedShape& shape, BarLine* line) {
  if (!shape.clipped) return true;
  double t0, t1;
  double dx = line->x1 - line->x0, dy = line->y1 - line->y0;
  if (!partInBox(line->x0, line->y0, dx, dy, shape.clipLeft, shape.clipTop, shape.clipRight, shape.clipBottom,
                 &t0, &t1) ||
      !(t1 > t0))
    return false;
  line->x1 = line->x0 + t1 * dx, line->y1 = line->y0 + t1 * dy;
  line->x0 += t0 * dx, line->y0 += t0 * dy;
  return true;
}

// The bar's line, its parts inside the clip paths it was painted under
// (an underline broken where letters' descenders cross it); none when no
// part is.
void addBarLine(const CapturedShape& shape, const BarLine& line, KVPdfPage* page) {
  PathRecord bar;
  bar.kind = shapePaintStroke;
  bar.sequence = shape.sequence;
  bar.red = shape.red;
  bar.green = shape.green;
  bar.blue = shape.blue;
  bar.alpha = shape.fillAlpha;
  bar.lineWidth = line.width;
  PathSegment segment;
  segment.segmentKind = 0;
  segment.red = shape.red;
  segment.green = shape.green;
  segment.blue = shape.blue;
  segment.lineX0 = line.x0;
  segment.lineY0 = line.y0;
  segment.lineX1 = line.x1;
  segment.lineY1 = line.y1;
  const double half = line.width / 2;
  const double box[4] = {std::fmin(line.x0, line.x1) - half, std::fmin(line.y0, line.y1) - half,
                         std::fmax(line.x0, line.x1) + half, std::fmax(line.y0, line.y1) + half};
  std::vector<std::pair<double, double>> parts = {{0, 1}};
  if (!clipPathsHold(shape, box)) parts = partsInsideClipPaths(shape, line.x0, line.y0, line.x1, line.y1);
  for (const auto& part : parts)
    bar.segments.push_back(part.first == 0 && part.second == 1 ? segment
                                                               : segmentPiece(segment, part.first, part.second));
  if (!bar.segments.empty()) page->paths.push_back(std::move(bar));
}

// A filled bar too thin for a picture (a title rule, an underline, a frame
// line, a slanted rule): an outline along its middle as wide as the bar is
// thin, in its colour and opacity, within the clip it was painted in. A
// bar whose sides all run across or down the page takes the middle of its
// box (box is its box within the clip); otherwise each outline of the
// shape must be a bar of four corners (slanted, or with mitred ends) and
// gives its own line. False for any other thin shape (a thin triangle, a
// bar with a fifth corner, a small marker), which is drawn instead.
bool addThinBar(const CapturedShape& shape, const double box[4], KVPdfPage* page) {
  const double kAxisSlack = 0.01;
  bool upright = true;
  for (const ShapePoint& p : shape.points)
    if (std::fabs(p.lineX1 - p.lineX0) > kAxisSlack && std::fabs(p.lineY1 - p.lineY0) > kAxisSlack) upright = false;
  if (upright) {
    if (box[2] - box[0] > 0 && box[3] - box[1] > 0) addBarLine(shape, uprightBar(box), page);
    return true;
  }
  std::vector<BarLine> lines;
  for (const auto& outline : outlinesOf(shape)) {
    BarLine line;
    if (!slantedBar(outline, &line)) return false;
    if (clipBarLine(shape, &line)) lines.push_back(line);
  }
  for (const BarLine& line : lines) addBarLine(shape, line, page);
  return true;
}

bool addFillCutOut(const PageContext& context, const ImageRegion& pixels) {
  if (!addRasterCutOut(context, pixels.x, pixels.y, pixels.width, pixels.height, "PageImgsub_", pixels.key))
    return false;
  context.folder->noteRasterFallback();
  return true;
}

// Draws a filled shape whose box fits a picture, on a transparent bitmap of
// that box. A translucent fill leaves out the cut-outs below it
// (CutOutAreas.h). A bitmap that cannot be had makes the shape a cut-out.
void addFilledShapePicture(const PageContext& context, const CapturedShape& shape, const FillBox& fill,
                           std::vector<CutOutArea>* cutOuts) {
  int left = fill.left, top = fill.top;
  int w = fill.right - fill.left, h = fill.bottom - fill.top;
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(w, h, engineLimits.pictureMaxPixels);
  if (!canvas) {
    if (addFillCutOut(context, fillCutOutPixels(shape, fill, context.scale)))
      cutOuts->push_back(cutOutAreaOf(*context.page->images.back()));
    return;
  }
  canvas->beginPath();
  bool first = true;
  for (const ShapePoint& p : shape.points) {
    if (first)
      canvas->moveTo(p.lineX0 - left, p.lineY0 - top);
    else
      canvas->lineTo(p.lineX0 - left, p.lineY0 - top);
    canvas->lineTo(p.lineX1 - left, p.lineY1 - top);
    first = false;
  }
  canvas->closePath();
  canvas->fill(shape.red, shape.green, shape.blue, fillRuleForKind(shape.paintKind), shape.fillAlpha);
  if (!keepWithinClipPaths(canvas.get(), shape, left, top)) return;
  if (drawnTranslucent(shape) && !leaveOutCutOutsBelow(canvas.get(), left, top, shape.sequence, *cutOuts)) return;
  addCanvasPicture(context, *canvas, "GraphicFillImg_", left, top, static_cast<double>(w), static_cast<double>(h),
                   shape.sequence);
}

// The picture a filled shape is drawn on: the whole points its exact box
// reaches (at least one each way). A box of its corners cut to whole
// points would cut off up to a point of the shape on its right and lower
// sides (a bar 3.83 points wide drawn 3 wide). A side within kOnWholePoint
// of a whole point lies on it: a page's 15 comes back through the raster's
// pixels as 14.999999999999998, and a picture reaching to 14 would show
// the canvas's edge samples of a shape that does not reach it. A thin or
// small shape that is no bar is drawn on one too: what the page shows is
// not dropped for passing a limit.
FillBox pictureBoxOf(const FillBox& shown) {
  const double kOnWholePoint = 1e-6;
  FillBox fill = shown;
  fill.shown = FillShown::drawn;
  fill.left = truncPoint(std::floor(shown.exact[0] + kOnWholePoint));
  fill.top = truncPoint(std::floor(shown.exact[1] + kOnWholePoint));
  fill.right = std::max(truncPoint(std::ceil(shown.exact[2] - kOnWholePoint)), fill.left + 1);
  fill.bottom = std::max(truncPoint(std::ceil(shown.exact[3] - kOnWholePoint)), fill.top + 1);
  return fill;
}

// A see-through image (drawn at an opacity below 1 or through a soft mask)
// is a picture of its own colours with their opacity, over what the slide
// shows below it: cut out of the page raster it would be an opaque picture
// of everything under it, laid over the shapes it only tints. False when
// the image has no such colours or its picture cannot be written.
bool addSeeThroughPicture(const PageContext& context, const CapturedImage& image) {
  PictureFolder* folder = context.folder;
  double scale = context.scale;
  if (image.ownRgba.empty() || image.sampleColumns <= 0 || folder->writeFailure() != 0) return false;
  int columns = image.sampleColumns;
  size_t rowCount = image.ownRgba.size() / 4 / static_cast<size_t>(columns);
  if (rowCount == 0 || rowCount * static_cast<size_t>(columns) * 4 != image.ownRgba.size() ||
      columns > PictureCanvas::kMaxSide || rowCount > static_cast<size_t>(PictureCanvas::kMaxSide))
    return false;
  const unsigned char* pixels = image.ownRgba.data();
  StoredPicture stored = folder->store("PageImgSeeThrough_", -1, columns, static_cast<int>(rowCount), 4,
                                       [pixels, columns](int y, unsigned char* row) {
                                         std::copy(pixels + static_cast<size_t>(y) * columns * 4,
                                                   pixels + static_cast<size_t>(y + 1) * columns * 4, row);
                                       });
  if (stored.path.empty()) return false;
  double x0 = static_cast<double>(image.x) + image.sampleLeft, y0 = static_cast<double>(image.y) + image.sampleTop;
  addPagePicture(context.page, stored, x0 * scale, y0 * scale, columns * scale, static_cast<double>(rowCount) * scale,
                 image.sequence);
  return true;
}

}  // namespace

bool writePageRasterPng(const PageRasterSource* source, PictureFolder* folder, const char* pngPrefix, int number) {
  const SplashRaster* raster = source ? source->pageRaster() : nullptr;
  if (!raster || !raster->isOk() || !raster->data() || componentsForMode(raster->mode()) == 0 || !folder ||
      folder->writeFailure() != 0)
    return false;
  folder->ensureExists();
  StoredPicture png = folder->store(pngPrefix, number, raster->width(), raster->height(), 3,
                                    rasterPngRows(*raster), encodeRasterPng);
  if (png.path.empty()) return false;
  folder->pageRasterPngPath = png.path;
  folder->pageRasterPngBytes = png.bytes;
  return true;
}

void releaseShapeCaptures(EngineSettings& settings) { std::vector<CapturedShape>().swap(settings.capturedShapes); }

void extractPagePictures(PageContext& context) {
  KVPdfPage* page = context.page;
  PictureFolder* folder = context.folder;
  if (!page || !folder) return;
  folder->ensureExists();
  const EngineSettings& settings = context.settings;
  const PageCutOutPlan& plan = context.plan();
  if (plan.busy) {
    if (folder->hasPageRasterPng() || writePageRasterPng(context.source, folder, "_PageImg_", context.pageIndex))
      addWholePagePicture(context);
    return;
  }
  for (size_t i = 0; i < settings.capturedImages.size(); ++i) {
    const CapturedImage& image = settings.capturedImages[i];
    if (context.shownByRegion(i)) continue;
    // A stopped page is thrown away: nothing more of it is cut or drawn.
    if (folder->stopRequested()) return;
    if (addSeeThroughPicture(context, image)) continue;
    addRasterCutOut(context, image.x, image.y, image.width, image.height, "PageImgMasksub_", image.sequence);
  }
  for (const ImageRegion& region : plan.joined.regions) {
    if (folder->stopRequested()) return;
    addRasterCutOut(context, region.x, region.y, region.width, region.height, "PageImgMasksub_", region.key);
  }
  // The fills too large to draw are cut out of the raster first, so that
  // the cut-outs are joined before the shapes drawn are told what the
  // cut-outs below them show.
  for (const ImageRegion& pixels : plan.fillCutOuts) {
    if (folder->stopRequested()) return;
    addFillCutOut(context, pixels);
  }
  if (folder->stopRequested()) return;
  joinOverlappingCutOuts(context, picturesAmongCutOuts(context));
  std::vector<CutOutArea> cutOuts = rasterCutOutAreas(*page);
  for (const CapturedShape& shape : settings.capturedShapes) {
    if (folder->stopRequested()) return;
    FillBox fill = fillBoxOf(shape);
    if ((fill.shown == FillShown::thinBar && !addThinBar(shape, fill.exact, page)) || fill.shown == FillShown::drawn)
      addFilledShapePicture(context, shape, pictureBoxOf(fill), &cutOuts);
  }
}

void dedupePageImages(KVPdf* model, int pageIndex, const std::string& keepPath) {
  KVPdfPage* page = pageAt(model, pageIndex);
  if (!page || page->images.empty()) return;
  // Per key, in ascending order: the first picture, then any kept one.
  std::map<int, std::vector<KVPdfImage*>> byKey;
  std::vector<KVPdfImage*> dropped;
  for (KVPdfImage* picture : page->images) {
    std::vector<KVPdfImage*>& chosen = byKey[picture->key];
    bool kept = !keepPath.empty() && picture->path == keepPath;
    if (chosen.empty() || kept)
      chosen.push_back(picture);
    else
      dropped.push_back(picture);
  }
  page->images.clear();
  for (auto& entry : byKey)
    for (KVPdfImage* picture : entry.second) page->images.push_back(picture);
  for (KVPdfImage* picture : dropped) delete picture;
}
