#include "KVPdf/graphics/PagePictures.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "CutOutAreas.h"
#include "PictureSupport.h"
#include "document/CaptureRecords.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/ImageRegions.h"
#include "KVPdf/graphics/PageRasterSource.h"
#include "KVPdf/graphics/PictureCanvas.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "KVPdf/graphics/RasterPng.h"
#include "model/KVPdf.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

namespace {

// More captured images or shapes than these make a page busy.
const size_t kBusyImages = 100;
const size_t kBusyShapes = 1000;
// Filled shapes are drawn when their box is this many points wide and high.
const int kFillMinSide = 3;
const int kFillMaxSide = 1300;

void addWholePagePicture(const EngineSettings& settings, KVPdfPage* page, const std::string& path) {
  auto* picture = new KVPdfImage;
  picture->x = 0;
  picture->y = 0;
  picture->width = page->width;
  picture->height = page->height;
  picture->key = settings.capturedImages.empty() ? 0 : settings.capturedImages.front().sequence;
  picture->path = path;
  page->images.push_back(picture);
}

// A filled bar too thin for a picture (a title rule, an underline, a frame
// line): when all its sides run across or down the page, an outline along
// the middle of its box (within the clip) as wide as the box is thin, in
// its colour and opacity. Other thin shapes are left out.
void addThinBar(const CapturedShape& shape, const double box[4], KVPdfPage* page) {
  const double kAxisSlack = 0.01;
  for (const ShapePoint& p : shape.points)
    if (std::fabs(p.lineX1 - p.lineX0) > kAxisSlack && std::fabs(p.lineY1 - p.lineY0) > kAxisSlack) return;
  double w = box[2] - box[0], h = box[3] - box[1];
  if (!(w > 0) || !(h > 0)) return;
  PathRecord bar;
  bar.kind = shapePaintStroke;
  bar.red = shape.red;
  bar.green = shape.green;
  bar.blue = shape.blue;
  bar.alpha = shape.fillAlpha;
  PathSegment line;
  line.segmentKind = 0;
  line.red = shape.red;
  line.green = shape.green;
  line.blue = shape.blue;
  if (w >= h) {
    bar.lineWidth = h;
    line.lineX0 = box[0];
    line.lineX1 = box[2];
    line.lineY0 = line.lineY1 = (box[1] + box[3]) / 2;
  } else {
    bar.lineWidth = w;
    line.lineY0 = box[1];
    line.lineY1 = box[3];
    line.lineX0 = line.lineX1 = (box[0] + box[2]) / 2;
  }
  bar.segments.push_back(line);
  page->paths.push_back(std::move(bar));
}

// A filled shape made only of straight segments, drawn when its box fits.
// A fill too large to draw as a picture of its own (a poster's background
// or panel) is the part of the page raster under its box instead: what the
// page shows is never dropped.
//
// A translucent fill leaves out the cut-outs below it (CutOutAreas.h).
void addFilledShapePicture(const CapturedShape& shape, PictureFolder* folder, KVPdfPage* page,
                           const SplashRaster* raster, double scale, std::vector<CutOutArea>* cutOuts) {
  if (shape.points.empty()) return;
  for (const ShapePoint& p : shape.points)
    if (p.segmentKind != 0) return;
  // The box of the polyline through every segment's start and end, within
  // the clip the shape was painted in, then in whole points.
  double exact[4] = {shape.points[0].lineX0, shape.points[0].lineY0, shape.points[0].lineX0,
                     shape.points[0].lineY0};
  for (const ShapePoint& p : shape.points) {
    for (int k = 0; k < 2; ++k) {
      double x = k ? p.lineX1 : p.lineX0, y = k ? p.lineY1 : p.lineY0;
      exact[0] = std::fmin(exact[0], x);
      exact[1] = std::fmin(exact[1], y);
      exact[2] = std::fmax(exact[2], x);
      exact[3] = std::fmax(exact[3], y);
    }
  }
  if (!clipToShapeClip(shape, exact)) return;
  int left = truncPoint(exact[0]), top = truncPoint(exact[1]);
  int right = truncPoint(exact[2]), bottom = truncPoint(exact[3]);
  long long w = static_cast<long long>(right) - left, h = static_cast<long long>(bottom) - top;
  // Thin by its exact box too: a 2-point bar may straddle three whole points.
  if (w < kFillMinSide || h < kFillMinSide || exact[2] - exact[0] < kFillMinSide ||
      exact[3] - exact[1] < kFillMinSide) {
    addThinBar(shape, exact, page);
    return;
  }
  std::unique_ptr<PictureCanvas> canvas;
  if (w <= kFillMaxSide && h <= kFillMaxSide)
    canvas = PictureCanvas::create(static_cast<int>(w), static_cast<int>(h), engineLimits.pictureMaxPixels);
  if (!canvas) {
    int x0 = truncPoint(std::floor(left / scale)), y0 = truncPoint(std::floor(top / scale));
    int x1 = truncPoint(std::ceil(right / scale)), y1 = truncPoint(std::ceil(bottom / scale));
    if (addRasterCutOut(raster, x0, y0, x1 - x0, y1 - y0, scale, folder, "PageImgsub_", page, shape.sequence)) {
      folder->noteRasterFallback();
      cutOuts->push_back(cutOutAreaOf(*page->images.back()));
    }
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
  if (drawnTranslucent(shape) && !leaveOutCutOutsBelow(canvas.get(), left, top, shape.sequence, *cutOuts)) return;
  addCanvasPicture(*canvas, folder, "GraphicFillImg_", page, left, top, static_cast<double>(w),
                   static_cast<double>(h), shape.sequence);
}

}  // namespace

bool writePageRasterPng(const PageRasterSource* source, PictureFolder* folder, const char* pngPrefix, int number) {
  const SplashRaster* raster = source ? source->pageRaster() : nullptr;
  if (!raster || !raster->isOk() || !raster->data() || componentsForMode(raster->mode()) == 0 || !folder ||
      folder->writeFailure() != 0)
    return false;
  folder->ensureExists();
  std::string png = folder->storePicture(pngPrefix, number, raster->width(), raster->height(), 3,
                                         rasterPngRows(*raster), encodeRasterPng);
  if (png.empty()) return false;
  folder->pageRasterPngPath = png;
  return true;
}

void releaseShapeCaptures(EngineSettings& settings) { std::vector<CapturedShape>().swap(settings.capturedShapes); }

bool pagePicturesBusy(const EngineSettings& settings, const PageRasterSource* source) {
  return settings.capturedImages.size() > kBusyImages || settings.capturedShapes.size() > kBusyShapes ||
         (source && source->capturesOverBudget());
}

PageCutOutPlan planPageCutOuts(const EngineSettings& settings, const PageRasterSource* source) {
  PageCutOutPlan plan;
  plan.busy = pagePicturesBusy(settings, source);
  const SplashRaster* raster = source ? source->pageRaster() : nullptr;
  if (plan.busy || !raster) return plan;
  plan.joined =
      mergeSmallImages(settings.capturedImages, settings.capturedSmallImages, raster->width(), raster->height());
  // Regions of small images count as pictures, the images they show not.
  size_t pictures = plan.joined.regions.size();
  for (bool merged : plan.joined.merged) pictures += merged ? 0 : 1;
  plan.busy = pictures > kBusyImages;
  return plan;
}

void extractPagePictures(const EngineSettings& settings, KVPdf* model, int pageIndex, const PageRasterSource* source,
                         PictureFolder* folder) {
  KVPdfPage* page = pageAt(model, pageIndex);
  if (!page || !folder) return;
  folder->ensureExists();
  PageCutOutPlan plan = planPageCutOuts(settings, source);
  if (plan.busy) {
    if (folder->hasPageRasterPng() || writePageRasterPng(source, folder, "_PageImg_", pageIndex))
      addWholePagePicture(settings, page, folder->pageRasterPngPath);
    return;
  }
  const SplashRaster* raster = source ? source->pageRaster() : nullptr;
  double scale = pictureScale(settings);
  for (size_t i = 0; i < settings.capturedImages.size(); ++i) {
    const CapturedImage& image = settings.capturedImages[i];
    if (i < plan.joined.merged.size() && plan.joined.merged[i]) continue;
    // A stopped page is thrown away: nothing more of it is cut or drawn.
    if (folder->stopRequested()) return;
    addRasterCutOut(raster, image.x, image.y, image.width, image.height, scale, folder, "PageImgMasksub_", page,
                    image.sequence);
  }
  for (const ImageRegion& region : plan.joined.regions) {
    if (folder->stopRequested()) return;
    addRasterCutOut(raster, region.x, region.y, region.width, region.height, scale, folder, "PageImgMasksub_",
                    page, region.key);
  }
  std::vector<CutOutArea> cutOuts = imageCutOutAreas(plan, settings, source, *page);
  for (const CapturedShape& shape : settings.capturedShapes) {
    if (folder->stopRequested()) return;
    if (shape.paintKind > shapePaintStrokeClose) addFilledShapePicture(shape, folder, page, raster, scale, &cutOuts);
  }
  if (folder->stopRequested()) return;
  joinOverlappingCutOuts(page, raster, scale, folder);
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
