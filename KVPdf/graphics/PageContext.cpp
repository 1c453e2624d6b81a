#include "KVPdf/graphics/PageContext.h"

#include <algorithm>
#include <cmath>

#include "PageFills.h"
#include "PictureBasics.h"
#include "document/CaptureRecords.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/PageRasterSource.h"
#include "model/KVPdf.h"
#include "raster/SplashRaster.h"

namespace {

// Filled shapes are drawn when their box is this many points wide and high.
const int kFillMinSide = 3;
const int kFillMaxSide = 1300;

}  // namespace

FillBox fillBoxOf(const CapturedShape& shape) {
  FillBox fill;
  // The bands of a shading, and what is painted inside one, are drawn by
  // the shape-group step in their colours: drawn here as well, in one
  // colour, such a copy would cover another shading's picture.
  if (shape.paintKind <= shapePaintStrokeClose || shape.points.empty() || shape.fromShading > 0) return fill;
  for (const ShapePoint& p : shape.points)
    if (p.segmentKind != 0) return fill;
  // The box of the polyline through every segment's start and end, within
  // the clip the shape was painted in, then in whole points.
  double* exact = fill.exact;
  exact[0] = exact[2] = shape.points[0].lineX0;
  exact[1] = exact[3] = shape.points[0].lineY0;
  for (const ShapePoint& p : shape.points) {
    for (int k = 0; k < 2; ++k) {
      double x = k ? p.lineX1 : p.lineX0, y = k ? p.lineY1 : p.lineY0;
      exact[0] = std::fmin(exact[0], x);
      exact[1] = std::fmin(exact[1], y);
      exact[2] = std::fmax(exact[2], x);
      exact[3] = std::fmax(exact[3], y);
    }
  }
  if (!clipToShapeClip(shape, exact)) return fill;
  fill.left = truncPoint(exact[0]), fill.top = truncPoint(exact[1]);
  fill.right = truncPoint(exact[2]), fill.bottom = truncPoint(exact[3]);
  long long w = static_cast<long long>(fill.right) - fill.left, h = static_cast<long long>(fill.bottom) - fill.top;
  // Thin by its exact box too: a 2-point bar may straddle three whole points.
  if (w < kFillMinSide || h < kFillMinSide || exact[2] - exact[0] < kFillMinSide ||
      exact[3] - exact[1] < kFillMinSide)
    fill.shown = FillShown::thinBar;
  else if (w > kFillMaxSide || h > kFillMaxSide || w * h > engineLimits.pictureMaxPixels)
    fill.shown = FillShown::cutOut;
  else
    fill.shown = FillShown::drawn;
  return fill;
}

// The raster pixels under a fill's box.
ImageRegion fillCutOutPixels(const CapturedShape& shape, const FillBox& fill, double scale) {
  ImageRegion pixels;
  pixels.x = truncPoint(std::floor(fill.left / scale));
  pixels.y = truncPoint(std::floor(fill.top / scale));
  pixels.width = truncPoint(std::ceil(fill.right / scale)) - pixels.x;
  pixels.height = truncPoint(std::ceil(fill.bottom / scale)) - pixels.y;
  pixels.key = shape.sequence;
  return pixels;
}

bool pagePicturesBusy(const EngineSettings& settings, const PageRasterSource* source) {
  return settings.capturedImages.size() > engineLimits.editablePageMaxImages ||
         settings.capturedShapes.size() > engineLimits.editablePageMaxShapes ||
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
  plan.busy = pictures > engineLimits.editablePageMaxImages;
  if (plan.busy) return plan;
  double scale = pictureScale(settings);
  for (const CapturedShape& shape : settings.capturedShapes) {
    FillBox fill = fillBoxOf(shape);
    if (fill.shown == FillShown::cutOut) plan.fillCutOuts.push_back(fillCutOutPixels(shape, fill, scale));
  }
  return plan;
}

PageContext::PageContext(EngineSettings& settingsA, KVPdf* modelA, int pageIndexA, const PageRasterSource* sourceA,
                         PictureFolder* folderA)
    : settings(settingsA),
      model(modelA),
      pageIndex(pageIndexA),
      page(pageAt(modelA, pageIndexA)),
      source(sourceA),
      raster(sourceA ? sourceA->pageRaster() : nullptr),
      folder(folderA),
      scale(pictureScale(settingsA)) {}

PageContext::~PageContext() = default;

const PageCutOutPlan& PageContext::plan() {
  if (!planned) {
    planMade = planPageCutOuts(settings, source);
    planned = true;
  }
  return planMade;
}

bool PageContext::becomesOnePicture() { return plan().busy && raster && raster->isOk() && raster->data(); }

bool PageContext::shownByRegion(size_t image) {
  const std::vector<bool>& merged = plan().joined.merged;
  return image < merged.size() && merged[image];
}

std::vector<int> PageContext::ownPictureKeys() {
  std::vector<int> keys;
  for (size_t i = 0; i < settings.capturedImages.size(); ++i)
    if (!shownByRegion(i) && !settings.capturedImages[i].fromForm) keys.push_back(settings.capturedImages[i].sequence);
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<int> PageContext::formPictureKeys() const {
  std::vector<int> keys;
  for (const CapturedImage& image : settings.capturedImages)
    if (image.fromForm) keys.push_back(image.sequence);
  std::sort(keys.begin(), keys.end());
  return keys;
}
