#include "KVPdf/GraphicsPass.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "model/HyperlinkSegments.h"
#include "document/DocCatalog.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/ShapeGroups.h"
#include "KVPdf/pptx/PptxSlideWriter.h"
#include "model/KVPdf.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"
#include "devices/raster/SplashOutputDev.h"
#include "KVPdf/tables/TableDetector.h"

namespace {

const double kRasterDpi = 100;
// The device reads four components whatever its mode.
const unsigned char kPaperWhite[4] = {255, 255, 255, 0};
// The most a page's raster may take at 100 dpi. The largest slide holds
// 5,600 x 5,600 pixels at 100 dpi (94 MB in RGB): only a page larger than
// any slide (which the slide shows scaled down) needs more, and such a
// page is drawn at the slide's resolution instead, whatever its length,
// which keeps a page's raster, and the pictures cut from it, within this.
const double kPageRasterBytes = 96.0 * 1024 * 1024;

std::vector<std::string> picturePaths(const KVPdf* model, int pageIndex) {
  std::vector<std::string> paths;
  if (!model || pageIndex < 0 || static_cast<size_t>(pageIndex) >= model->pages.size()) return paths;
  const KVPdfPage* page = model->pages[static_cast<size_t>(pageIndex)];
  if (page)
    for (const KVPdfImage* picture : page->images)
      if (picture) paths.push_back(picture->path);
  return paths;
}

// The resolution of a page's raster pass: 100 dpi, unless the page's
// raster would pass the page's raster budget there (or the raster's own
// memory bound, past which every graphic would be lost). Such a page is
// drawn at the resolution that gives its larger side the pixels of the
// largest slide at 100 dpi: the slide cannot show more, and a small file
// cannot make a huge raster.
double rasterDpi(PdfDocument* doc, int pageNum) {
  const PdfPage* page = doc->catalog() ? doc->catalog()->page(pageNum) : nullptr;
  if (!page) return kRasterDpi;
  const PdfRect* box = page->cropBox();
  double w = std::fabs(box->x2 - box->x1), h = std::fabs(box->y2 - box->y1);
  if (!std::isfinite(w) || !std::isfinite(h)) return kRasterDpi;
  double pw = std::floor(w * kRasterDpi / 72 + 0.5), ph = std::floor(h * kRasterDpi / 72 + 0.5);
  double budget = std::min(static_cast<double>(kMaxRasterBytes), kPageRasterBytes);
  if (pw * ph * 3 <= budget && pw <= INT_MAX && ph <= INT_MAX) return kRasterDpi;
  // Points times dpi / 72 is pixels: the slide's side in pixels at 100 dpi.
  return kMaxSlidePoints * kRasterDpi / std::max(w, h);
}

// The kind of a link record that opens a URI.
const int kUriLink = 3;

bool hasUriLink(const KVPdfPage* page) {
  for (const LinkRecord& link : page->links)
    if (link.kind == kUriLink) return true;
  return false;
}

}  // namespace

void attachLinksOfTextPage(KVPdf* model, int pageIndex) {
  if (!model || pageIndex < 0 || static_cast<size_t>(pageIndex) >= model->pages.size()) return;
  if (hasUriLink(model->pages[static_cast<size_t>(pageIndex)])) attachPageHyperlinks(model, pageIndex);
}

GraphicsPass::GraphicsPass(const std::string& pictureFolder)
    : device(new SplashOutputDev(colorModeRGB8, 1, false, kPaperWhite, true, true)), folder(pictureFolder) {
  folder.holdPicturesInMemory(kHeldPicturesBytes);
}

void GraphicsPass::setStopCheck(StopCheck check) {
  stopCheck = std::move(check);
  // The picture steps after the raster pass look at the stop too.
  folder.setStopCheck(stopCheck);
}

GraphicsPass::~GraphicsPass() = default;

int GraphicsPass::pictureWriteError(std::string& pictureFolder) {
  pictureFolder = folder.path();
  return folder.writeFailure();
}

const SplashRaster* GraphicsPass::pageRaster() const { return device->raster(); }

bool GraphicsPass::capturesOverBudget() const {
  EngineSettings* settings = globalSettings();
  return settings && settings->captureBusy != 0;
}

bool GraphicsPass::convertPage(PdfDocument* doc, int pageNum, KVPdf* model, int pageIndex) {
  if (doc != begunDocument) {
    // A new font manager and empty Type 3 caches for each document.
    device->beginDocument(doc->table());
    begunDocument = doc;
  }
  EngineSettings* settings = globalSettings();
  if (settings) settings->clearPageCaptures();
  folder.endPage();
  device->paintedSomething = 0;
  device->captureShapes = 1;
  double dpi = rasterDpi(doc, pageNum);
  doc->renderPage(device.get(), pageNum, dpi, dpi, 0, false, true, false, stopCheck);

  // A page whose raster could not be had drew and recorded nothing; the
  // device has said why.
  // A stopped page is not analysed: the conversion writes nothing.
  bool analysed = settings && device->paintedSomething != 0 && device->pageUsable() && !stopAsked();
  if (analysed) {
    // One context for both picture steps: the plan of the page's cut-outs
    // is made once for the two.
    PageContext context(*settings, model, pageIndex, this, &folder);
    if (vectorStepRuns(*settings)) extractPageVectors(context);
    // A stop asked for during a step ends the page after it: the
    // conversion writes nothing, so the later steps are not run.
    if (stopAsked()) analysed = false;
    if (analysed) {
      extractPagePictures(context);
      releaseShapeCaptures(*settings);
      if (stopAsked()) analysed = false;
    }
  }
  if (analysed) {
    std::vector<std::string> written = picturePaths(model, pageIndex);
    dedupePageImages(model, pageIndex, folder.pageRasterPngPath);
    // Only what the slide shows stays in the work folder.
    folder.settlePage(written, picturePaths(model, pageIndex));
    attachPageHyperlinks(model, pageIndex);
    if (!stopAsked()) detectPageTables(*settings, model, pageIndex, [this] { return stopAsked(); });
    if (dpi < kRasterDpi) folder.noteRasterFallback();
    if (folder.pageFellBackToRaster()) model->rasterFallbackPages.push_back(pageNum);
  } else {
    attachLinksOfTextPage(model, pageIndex);
  }
  if (settings) settings->clearPageCaptures();
  folder.endPage();
  return analysed;
}
