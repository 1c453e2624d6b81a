/*
 * Helpers the picture steps share: turning captured coordinates into whole points, choosing the
 * capture scale and a shape's fill rule, clipping a box to a shape's clip, and adding pictures to
 * a page. A picture is stored through PictureFolder::store, either drawn on a canvas or cut
 * straight from the page raster, and then appended to the page's images as a KVPdfImage carrying
 * the stored path and any bytes held in memory. Raster cut-outs are remembered by their box until
 * the folder forgets them, so a box cut twice reuses the first stored picture. Both adders give
 * false and add nothing once the folder has noted a disk write failure.
 */
#include "PictureSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "document/CaptureRecords.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/PageContext.h"
#include "KVPdf/graphics/PictureCanvas.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "KVPdf/graphics/RasterPng.h"
#include "model/KVPdf.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

// NaN gives 0, and the clamp to ±1e9 keeps the int cast in range; the rest truncates toward zero,
// so -2.7 gives -2.
int truncPoint(double v) {
  if (std::isnan(v)) return 0;
  v = std::max(-1.0e9, std::min(1.0e9, v));
  // A whole point carried through the capture scale and back lands a hair
  // below itself (15 -> 14.9999...): it is that point, not the one before.
  const double whole = std::round(v);
  if (std::fabs(v - whole) < 1e-6) v = whole;
  return static_cast<int>(v);
}

// A scale below 0.1, NaN or infinite falls back to 0.72.
double pictureScale(const EngineSettings& settings) {
  double s = settings.captureScale;
  return s >= 0.1 && std::isfinite(s) ? s : 0.72;
}

// box is left, top, right, bottom, narrowed in place; a box of zero width or height still counts
// as inside.
bool clipToShapeClip(const CapturedShape& shape, double box[4]) {
  if (shape.clipped) {
    box[0] = std::max(box[0], shape.clipLeft);
    box[1] = std::max(box[1], shape.clipTop);
    box[2] = std::min(box[2], shape.clipRight);
    box[3] = std::min(box[3], shape.clipBottom);
  }
  // Written to be false for NaN too.
  return box[2] >= box[0] && box[3] >= box[1];
}

// Null for a null model or an index outside its pages.
KVPdfPage* pageAt(KVPdf* model, int pageIndex) {
  if (!model || pageIndex < 0 || pageIndex >= static_cast<int>(model->pages.size())) return nullptr;
  return model->pages[pageIndex];
}

// Only the three even-odd paint kinds get the even-odd rule; every other kind gets non-zero.
PictureFillRule fillRuleForKind(int paintKind) {
  return paintKind == shapePaintFillEvenOdd || paintKind == shapePaintFillStrokeEvenOdd ||
                 paintKind == shapePaintCloseFillStrokeEvenOdd
             ? pictureFillEvenOdd
             : pictureFillNonZero;
}

bool addCanvasPicture(const PageContext& context, const PictureCanvas& canvas, const char* prefix, double x,
                      double y, double width, double height, int key) {
  PictureFolder* folder = context.folder;
  if (folder->writeFailure() != 0) return false;
  std::vector<uint32_t> palette;
  std::vector<unsigned char> indices;
  StoredPicture stored;
  // A canvas that reduces to a palette is stored as an indexed PNG of its indices; number -1
  // leaves the number out of the name.
  if (canvas.pngPalette(&palette, &indices)) {
    stored = folder->store(prefix, -1, canvas.width(), canvas.height(), 1, indexedPngRows(indices, canvas.width()),
                           nullptr, &palette);
  } else {
    int channels = canvas.pngChannels();
    // A channel count of 0 means the canvas has nothing to store.
    if (channels == 0) return false;
    stored = folder->store(prefix, -1, canvas.width(), canvas.height(), channels, canvas.pngRows(channels));
  }
  // An empty path stands for every failure of store: stop, bad sides, or a failed encode or write.
  if (stored.path.empty()) return false;
  addPagePicture(context.page, stored, x, y, width, height, key);
  return true;
}

void addPagePicture(KVPdfPage* page, const StoredPicture& stored, double x, double y, double width, double height,
                    int key) {
  auto* picture = new KVPdfImage;
  picture->x = x;
  picture->y = y;
  picture->width = width;
  picture->height = height;
  picture->key = key;
  picture->path = stored.path;
  picture->bytes = stored.bytes;
  page->images.push_back(picture);
}

// part is the box clipped to the raster as [x0, x1) x [y0, y1); x = -5 and width = 20 on a raster
// 10 wide give x0 = 0 and x1 = 10.
bool rasterPartOf(const SplashRaster* raster, int x, int y, int width, int height, long long part[4]) {
  if (!raster || width < 1 || height < 1) return false;
  // In 64 bits: x + width may not fit an int.
  part[0] = std::max<long long>(x, 0);
  part[1] = std::max<long long>(y, 0);
  part[2] = std::min<long long>(static_cast<long long>(x) + width, raster->width());
  part[3] = std::min<long long>(static_cast<long long>(y) + height, raster->height());
  return part[2] > part[0] && part[3] > part[1];
}

bool addRasterCutOut(const PageContext& context, int x, int y, int width, int height, const char* prefix, int key) {
  const SplashRaster* raster = context.raster;
  PictureFolder* folder = context.folder;
  KVPdfPage* page = context.page;
  const double scale = context.scale;
  long long part[4];
  if (!rasterPartOf(raster, x, y, width, height, part)) return false;
  long long x0 = part[0], y0 = part[1], x1 = part[2], y1 = part[3];
  StoredPicture earlier = folder->pageCutOut(x0, y0, x1, y1);
  // A stop or a write failure still refuses a box that is already stored.
  if (!earlier.path.empty()) {
    if (folder->writeFailure() != 0 || folder->stopRequested()) return false;
    addPagePicture(page, earlier, x0 * scale, y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale, key);
    return true;
  }
  // The part's rows go to the folder straight from the raster: the opaque
  // bitmap of a cut-out would give the same rows for the cost of making it.
  int partWidth = static_cast<int>(x1 - x0), partHeight = static_cast<int>(y1 - y0);
  if (!raster->isOk() || !raster->data() || componentsForMode(raster->mode()) == 0 ||
      partWidth > PictureCanvas::kMaxSide || partHeight > PictureCanvas::kMaxSide || folder->writeFailure() != 0)
    return false;
  // The rows are stored as three-channel RGB whatever the raster's mode.
  StoredPicture stored =
      folder->store(prefix, -1, partWidth, partHeight, 3,
                    rasterPartPngRows(*raster, static_cast<int>(x0), static_cast<int>(y0), partWidth));
  if (stored.path.empty()) return false;
  addPagePicture(page, stored, x0 * scale, y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale, key);
  // Noted only after a successful store, so a failed box is cut again if asked for again.
  folder->notePageCutOut(x0, y0, x1, y1, stored);
  return true;
}
