/*
 * Lays out an open document in the view, renders the visible parts of the shown pages as tiles
 * through one CoreOutputDev, and paints them through the host's hooks. relayout drives the work:
 * it sets the resolution, keeps the page entries and tiles near the view, creates missing tiles
 * with ensureTile and repaints with repaintView. While a tile renders, renderingTile lets
 * onRasterUpdate paint its partial raster. The selection lives on the tiles as an inverted box, so
 * it is taken off before tiles change and drawn again after.
 */
#include "devices/viewer/PDFCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "document/ByteString.h"
#include "document/DocCatalog.h"
#include "document/Link.h"
#include "document/PdfDocument.h"
#include "document/XrefTable.h"
#include "fonts/EngineSettings.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"
#include "devices/viewer/CoreOutputDev.h"

namespace {

const unsigned char kSelectionWhite[4] = {255, 255, 255, 255};

// Screen positions are ints; layout arithmetic runs in 64 bits and is
// brought back within a range that no later sum can overflow.
int toScreen(long long v) {
  // Values beyond ±2^30 are pinned there: 3,000,000,000 becomes 1,073,741,824.
  const long long limit = 1LL << 30;
  return static_cast<int>(std::max(-limit, std::min(limit, v)));
}

}  // namespace

PDFCoreTile::PDFCoreTile(int screenX, int screenY)
    : left(0), top(0), right(0), bottom(0), screenX(screenX), screenY(screenY), edgeFlags(0), raster(nullptr) {
  for (int i = 0; i < 6; ++i) pageMatrix[i] = inverseMatrix[i] = 0;
}

PDFCoreTile::~PDFCoreTile() { delete raster; }

PDFCorePageEntry::PDFCorePageEntry(int page, int width, int height, int tileWidth, int tileHeight)
    : pageNumber(page),
      screenX(0),
      screenY(0),
      width(width),
      height(height),
      tileWidth(tileWidth),
      tileHeight(tileHeight),
      linkList(nullptr),
      textCollector(nullptr) {}

PDFCorePageEntry::~PDFCorePageEntry() {
  for (PDFCoreTile* t : tileList) delete t;
  delete linkList;
  delete textCollector;
}

// firstPage -99 stands for no page shown, so the first relayout sees a new page. visitIndex starts
// at the last slot so the first recorded visit lands in slot 0.
PDFCore::PDFCore(int rasterMode, int rowPadding, bool reverseVideo, const unsigned char* bg)
    : document(nullptr),
      continuous(globalSettings() && globalSettings()->continuousView()),
      viewWidth(1),
      viewHeight(1),
      widestPagePoints(0),
      tallestPagePoints(0),
      widestPagePixels(0),
      stackHeight(0),
      firstPage(-99),
      offsetX(0),
      offsetY(0),
      zoomPercent(kDefaultZoom),
      resolution(0),
      rotation(0),
      selPage(0),
      selLeft(0),
      selTop(0),
      selRight(0),
      selBottom(0),
      dragActive(false),
      draggingLeftEdge(true),
      draggingTopEdge(true),
      visitIndex(kHistorySize - 1),
      backCount(0),
      forwardCount(0),
      renderingTile(nullptr),
      device(nullptr),
      rasterMode(rasterMode),
      rowPadding(rowPadding) {
  for (Visit& v : visits) {
    v.fileName = nullptr;
    v.page = 0;
  }
  // A null background means white.
  for (int i = 0; i < 4; ++i) background[i] = bg ? bg[i] : 255;
  // The device reports to onRasterUpdate with this core as data, so tiles are painted while they
  // render.
  device = new CoreOutputDev(rasterMode, rowPadding, reverseVideo, background, true, &PDFCore::onRasterUpdate, this);
  device->beginDocument(nullptr);
}

PDFCore::~PDFCore() {
  delete document;
  clearHistoryNames();
  deletePageEntries();
  delete device;
}

void PDFCore::clearHistoryNames() {
  for (Visit& v : visits) {
    delete v.fileName;
    v.fileName = nullptr;
  }
}

void PDFCore::deletePageEntries() {
  for (PDFCorePageEntry* e : pageEntries) delete e;
  pageEntries.clear();
}

void PDFCore::setViewSize(int width, int height) {
  viewWidth = std::max(1, std::min(kMaxViewSize, width));
  viewHeight = std::max(1, std::min(kMaxViewSize, height));
}

int PDFCore::openFile(const ByteString* fileName, const ByteString* ownerPassword,
                      const ByteString* userPassword) {
  setBusy(true);
  // The name is copied for the document. On failure adoptDocument leaves the current document in
  // place.
  PdfDocument* doc = new PdfDocument(new ByteString(*fileName), ownerPassword, userPassword, this);
  int result = adoptDocument(doc);
  setBusy(false);
  return result;
}

int PDFCore::openStream(BaseStream* stream, const ByteString* ownerPassword, const ByteString* userPassword) {
  setBusy(true);
  PdfDocument* doc = new PdfDocument(stream, ownerPassword, userPassword, this);
  int result = adoptDocument(doc);
  setBusy(false);
  return result;
}

int PDFCore::adoptDocument(PdfDocument* doc) {
  // A document that failed to open is deleted and its error code returned; the open document, its
  // layout and its tiles are untouched.
  if (!doc->isOk()) {
    int err = doc->errorCode();
    delete doc;
    return err;
  }
  delete document;
  document = doc;
  device->beginDocument(document->table());
  // Resetting firstPage and dropping the entries makes the next relayout rebuild the layout.
  firstPage = -99;
  deletePageEntries();
  widestPagePoints = tallestPagePoints = 0;
  DocCatalog* cat = document->catalog();
  // Collects the largest crop-box extents after each page's own rotation, which the continuous
  // resolution uses. A rotation of -90 normalises to 270 and swaps width and height.
  for (int i = 1; i <= document->pageCount(); ++i) {
    PdfPage* p = cat->page(i);
    const PdfRect* box = p->cropBox();
    double w = std::fabs(box->x2 - box->x1), h = std::fabs(box->y2 - box->y1);
    int r = ((p->rotation() % 360) + 360) % 360;
    if (r == 90 || r == 270) std::swap(w, h);
    if (w > widestPagePoints) widestPagePoints = w;
    if (h > tallestPagePoints) tallestPagePoints = h;
  }
  return 0;
}

void PDFCore::closeDocument() {
  if (!document) return;
  delete document;
  document = nullptr;
  // With no page entries left, repaintView fills the whole view with background.
  device->clearView();
  firstPage = -99;
  deletePageEntries();
  offsetX = offsetY = 0;
  repaintView(0, 0, viewWidth, viewHeight, true);
  scrollbarsChanged();
}

int PDFCore::combinedRotation(int page, int rot) const {
  int own = 0;
  if (document && page >= 1 && page <= document->pageCount()) own = document->catalog()->page(page)->rotation();
  // Normalised to 0..359 even for negative sums: rot -90 on a page of 0 gives 270, and rot 90 on a
  // page of 270 gives 0.
  return (((rot + own) % 360) + 360) % 360;
}

int PDFCore::pagePixels(double points) const {
  // Rounds to nearest: 612 points at 144 dpi give 1224.5, so 1224. NaN and sizes under one pixel
  // give 1.
  double v = points * resolution / 72 + 0.5;
  if (!(v >= 1)) return 1;
  if (v > kMaxPagePixels) return kMaxPagePixels;
  return static_cast<int>(v);
}

void PDFCore::pageSize(int page, int rot, int* w, int* h) const {
  const PdfRect* box = document->catalog()->page(page)->cropBox();
  *w = pagePixels(std::fabs(box->x2 - box->x1));
  *h = pagePixels(std::fabs(box->y2 - box->y1));
  // rot must already be the combined rotation; only 90 and 270 swap the sides.
  if (rot == 90 || rot == 270) std::swap(*w, *h);
}

double PDFCore::resolutionFor(int page, double zoom, int rot) const {
  double w, h;
  // The stack uses one resolution for every page, from the largest extents. Those already include
  // each page's own rotation, so only the view rotation is applied here.
  if (continuous) {
    w = widestPagePoints;
    h = tallestPagePoints;
    rot = ((rot % 360) + 360) % 360;
  } else {
    const PdfRect* box = document->catalog()->page(page)->cropBox();
    w = std::fabs(box->x2 - box->x1);
    h = std::fabs(box->y2 - box->y1);
    rot = combinedRotation(page, rot);
  }
  if (rot == 90 || rot == 270) std::swap(w, h);
  double res;
  if (zoom == kZoomFitPage) {
    // Fit page in the stack takes one kContinuousGap off the view height.
    double vh = continuous ? viewHeight - kContinuousGap : viewHeight;
    res = std::min(viewWidth / w, vh / h) * 72;
  } else if (zoom == kZoomFitWidth) {
    res = viewWidth / w * 72;
  } else {
    // Zoom is a percentage of 72 dpi: 125 gives 90 dpi. Fit width with a view 800 wide and a page
    // 612 points wide gives about 94.1 dpi.
    res = zoom * 0.01 * 72;
  }
  // Empty boxes give infinities and NaN; a huge zoom a resolution at which
  // no page fits in memory anyway.
  if (!(res > 0) || std::isinf(res)) return std::isinf(res) && res > 0 ? kMaxResolution : 1;
  return std::min(res, kMaxResolution);
}

void PDFCore::addPageEntry(int page, int rot) {
  int w, h;
  pageSize(page, rot, &w, &h);
  // Tiles are at least the larger of twice the view and 1500 pixels, but no larger than the page.
  // A view of 800 x 600 and a page of 1224 x 1584 give tiles of 1224 x 1500.
  int tw = std::min(w, std::max(2 * viewWidth, 1500));
  int th = std::min(h, std::max(2 * viewHeight, 1500));
  PDFCorePageEntry* e = new PDFCorePageEntry(page, w, h, std::max(tw, 1), std::max(th, 1));
  // Inserted before the first entry with an equal or higher number, which keeps pageEntries
  // sorted; callers here check findPageEntry first so the numbers stay unique.
  auto at = std::find_if(pageEntries.begin(), pageEntries.end(),
                         [page](const PDFCorePageEntry* x) { return x->pageNumber >= page; });
  pageEntries.insert(at, e);
}

PDFCorePageEntry* PDFCore::findPageEntry(int page) {
  for (PDFCorePageEntry* e : pageEntries) {
    if (e->pageNumber == page) return e;
  }
  return nullptr;
}

void PDFCore::placeEntry(PDFCorePageEntry* e, long long* sx, long long* sy) {
  // In the stack, a page is centred within the widest page, and the widest page within the view
  // when narrower: with widest 1000, page 800, view 1200 and offsetX 0, sx is 100 + 100 = 200. A
  // single page is centred each way when it is smaller than the view.
  if (continuous) {
    *sx = -offsetX;
    if (e->width < widestPagePixels) *sx += (widestPagePixels - e->width) / 2;
    if (widestPagePixels < viewWidth) *sx += (viewWidth - widestPagePixels) / 2;
    *sy = pageTops[static_cast<size_t>(e->pageNumber - 1)] - offsetY;
    if (stackHeight < viewHeight) *sy += (viewHeight - stackHeight) / 2;
  } else {
    *sx = -offsetX;
    *sy = -offsetY;
    if (e->width < viewWidth) *sx += (viewWidth - e->width) / 2;
    if (e->height < viewHeight) *sy += (viewHeight - e->height) / 2;
  }
}

void PDFCore::relayout(int page, long long x, long long y, double zoom, int rot, bool force, bool addToHistory) {
  // Without a document, only the zoom and rotation are kept for later.
  if (!document) {
    zoomPercent = zoom;
    rotation = rot;
    return;
  }
  int count = document->pageCount();
  if (page < 1 || page > count) return;
  // Reclamped because viewWidth and viewHeight are public and may have been set directly.
  viewWidth = std::max(1, std::min(kMaxViewSize, viewWidth));
  viewHeight = std::max(1, std::min(kMaxViewSize, viewHeight));

  bool needUpdate = false;
  // When the host reports the file changed, it is reopened on a forced layout, or on a page change
  // in single-page mode. A failed reopen keeps the old document; after a successful one, the page
  // is clamped to the new count.
  if ((force || (!continuous && page != firstPage)) && fileChanged() && document->fileName()) {
    ByteString name(*document->fileName());
    if (openFile(&name, nullptr, nullptr) == 0) {
      count = document->pageCount();
      if (count < 1) return;
      page = std::min(page, count);
      needUpdate = true;
    }
  }

  double res = resolutionFor(page, zoom, rot);
  // Anything that changes page sizes, or the shown page in single-page mode, discards every entry
  // and tile and clears the selection. Otherwise entries and tiles are reused and only the scroll
  // position moves.
  if (force || pageEntries.empty() || (!continuous && page != firstPage) || zoom != zoomPercent ||
      res != resolution || rot != rotation) {
    needUpdate = true;
    select(0, 0, 0, 0, 0);
    deletePageEntries();
    zoomPercent = zoom;
    rotation = rot;
    resolution = res;
    if (continuous) {
      pageTops.assign(static_cast<size_t>(count), 0);
      stackHeight = 0;
      widestPagePixels = 0;
      for (int i = 1; i <= count; ++i) {
        // pageTops holds each page's top in the stack: heights 1000 and 1200 with a gap of 3 give
        // tops 0 and 1003 and a stackHeight of 2203.
        pageTops[static_cast<size_t>(i - 1)] = stackHeight;
        int w, h;
        pageSize(i, combinedRotation(i, rot), &w, &h);
        widestPagePixels = std::max(widestPagePixels, w);
        stackHeight += h;
        if (i < count) stackHeight += kContinuousGap;
      }
    } else {
      addPageEntry(page, combinedRotation(page, rot));
    }
  } else if (selLeft != selRight && selTop != selBottom) {
    // Taken off here and drawn again over the tiles below.
    xorSelectionBox(selPage, selLeft, selTop, selRight, selBottom);
  }

  firstPage = page;
  offsetX = x;
  // In the stack, a negative y means the top of the requested page.
  offsetY = continuous && y < 0 ? pageTops[static_cast<size_t>(page - 1)] : y;
  long long contentW, contentH;
  if (continuous) {
    contentW = widestPagePixels;
    contentH = stackHeight;
  } else {
    PDFCorePageEntry* e = findPageEntry(page);
    contentW = e ? e->width : 0;
    contentH = e ? e->height : 0;
  }
  // min comes first, then max, so content smaller than the view gives an offset of 0.
  offsetX = std::max(0LL, std::min(offsetX, contentW - viewWidth));
  offsetY = std::max(0LL, std::min(offsetY, contentH - viewHeight));

  int pg0 = page, pg1 = page;
  if (continuous) {
    // The last page whose top is not below v, at least 1.
    auto pageAt = [this](long long v) {
      // upper_bound finds the first top above v, so its index is the page number: tops 0 and 1003
      // give page 1 for v 500 and page 2 for v 1003.
      auto it = std::upper_bound(pageTops.begin(), pageTops.end(), v);
      return std::max(1, static_cast<int>(it - pageTops.begin()));
    };
    // Entries are kept from half a view above to half a view below the view; firstPage becomes the
    // page at the view's top.
    pg0 = pageAt(offsetY - viewHeight / 2);
    firstPage = pageAt(offsetY);
    pg1 = pageAt(offsetY + viewHeight + viewHeight / 2);
    std::vector<PDFCorePageEntry*> kept;
    for (PDFCorePageEntry* e : pageEntries) {
      if (e->pageNumber < pg0 || e->pageNumber > pg1) {
        delete e;
      } else {
        kept.push_back(e);
      }
    }
    pageEntries.swap(kept);
    for (int p = pg0; p <= pg1; ++p) {
      if (!findPageEntry(p)) addPageEntry(p, combinedRotation(p, rot));
    }
  }

  // Tiles far from the view go.
  for (PDFCorePageEntry* e : pageEntries) {
    // pageTop turns a tile's page coordinates into stack coordinates. The kept band is the view
    // widened by half its size on every side.
    long long pageTop = continuous ? pageTops[static_cast<size_t>(e->pageNumber - 1)] : 0;
    std::vector<PDFCoreTile*> kept;
    for (PDFCoreTile* t : e->tileList) {
      bool near = t->right >= offsetX - viewWidth / 2 && t->left <= offsetX + viewWidth + viewWidth / 2 &&
                  t->bottom + pageTop >= offsetY - viewHeight / 2 &&
                  t->top + pageTop <= offsetY + viewHeight + viewHeight / 2;
      if (near) {
        kept.push_back(t);
      } else {
        delete t;
      }
    }
    e->tileList.swap(kept);
  }

  for (PDFCorePageEntry* e : pageEntries) {
    long long sx, sy;
    placeEntry(e, &sx, &sy);
    // Stored clamped to int; the steps below call placeEntry again for the exact 64-bit position.
    e->screenX = toScreen(sx);
    e->screenY = toScreen(sy);
  }

  for (size_t i = 0; i < pageEntries.size(); ++i) {
    PDFCorePageEntry* e = pageEntries[i];
    long long sx, sy;
    placeEntry(e, &sx, &sy);
    // The part of the page inside the widened view, in page coordinates: with sx -300 and
    // viewWidth 800, x0 is max(-300, -400) + 300 = 0.
    long long x0 = std::max(sx, static_cast<long long>(-viewWidth / 2)) - sx;
    long long x1 = std::min(sx + e->width - 1, static_cast<long long>(viewWidth + viewWidth / 2)) - sx;
    long long y0 = std::max(sy, static_cast<long long>(-viewHeight / 2)) - sy;
    long long y1 = std::min(sy + e->height - 1, static_cast<long long>(viewHeight + viewHeight / 2)) - sy;
    if (x1 < x0 || y1 < y0) continue;
    // Origins start at the tile multiple at or below the start, so each page's tiles lie on one
    // grid and ensureTile can match them by origin: y0 500 with tileHeight 1500 starts at 0.
    for (long long ty = y0 / e->tileHeight * e->tileHeight; ty <= y1; ty += e->tileHeight) {
      for (long long tx = x0 / e->tileWidth * e->tileWidth; tx <= x1; tx += e->tileWidth) {
        ensureTile(e, static_cast<int>(tx), static_cast<int>(ty));
      }
    }
  }

  // Reused tiles still carry the screen position of the previous layout, so each one follows its
  // page's new position.
  for (PDFCorePageEntry* e : pageEntries) {
    for (PDFCoreTile* t : e->tileList) {
      t->screenX = toScreen(static_cast<long long>(e->screenX) + t->left);
      t->screenY = toScreen(static_cast<long long>(e->screenY) + t->top);
    }
  }

  // Reused tiles had the box taken off above and new tiles are rendered without it, so one more
  // xor leaves it on each tile once.
  if (selLeft != selRight && selTop != selBottom) {
    xorSelectionBox(selPage, selLeft, selTop, selRight, selBottom);
  }
  repaintView(0, 0, viewWidth, viewHeight, needUpdate);
  scrollbarsChanged();

  if (addToHistory) {
    // The history is a ring of kHistorySize visits. backCount stops at the ring size, and a new
    // visit drops the forward history.
    visitIndex = (visitIndex + 1) % kHistorySize;
    Visit& v = visits[visitIndex];
    delete v.fileName;
    v.fileName = document->fileName() ? new ByteString(*document->fileName()) : nullptr;
    v.page = firstPage;
    backCount = std::min(backCount + 1, kHistorySize);
    forwardCount = 0;
  }
}

PDFCoreTile* PDFCore::makeTile(int screenX, int screenY) { return new PDFCoreTile(screenX, screenY); }

void PDFCore::ensureTile(PDFCorePageEntry* e, int x, int y) {
  for (PDFCoreTile* t : e->tileList) {
    // A tile with this origin already exists, so nothing is rendered.
    if (t->left == x && t->top == y) return;
  }
  setBusy(true);
  long long sx, sy;
  placeEntry(e, &sx, &sy);
  PDFCoreTile* tile = makeTile(toScreen(sx + x), toScreen(sy + y));
  // renderingTile lets onRasterUpdate paint this tile while the page renders into it.
  renderingTile = tile;
  tile->left = x;
  tile->top = y;
  // The last row and column of tiles are cut at the page edge: a page 1224 wide with tiles 1000
  // wide gives the tile at 1000 a right of 1224.
  tile->right = x + std::min(e->tileWidth, e->width - x);
  tile->bottom = y + std::min(e->tileHeight, e->height - y);
  int flags = 0;
  if (x == 0) flags |= tileLeftOfPage;
  if (tile->right == e->width) flags |= tileRightOfPage;
  // In the stack, the top and bottom of the content are only on the first and last pages; a single
  // page is the whole content.
  if (continuous) {
    if (y == 0) flags |= tileTopOfPage | (e->pageNumber == 1 ? tileTopOfContent : 0);
    if (tile->bottom == e->height) {
      flags |= tileBottomOfPage | (e->pageNumber == document->pageCount() ? tileBottomOfContent : 0);
    }
  } else {
    if (y == 0) flags |= tileTopOfContent;
    if (tile->bottom == e->height) flags |= tileBottomOfContent;
  }
  tile->edgeFlags = flags;

  document->renderPageSlice(device, e->pageNumber, resolution, resolution, rotation, false, true, true, x, y,
                            tile->right - x, tile->bottom - y);
  if (device->pageUsable()) {
    tile->raster = device->detachRaster();
  } else {
    // A raster the memory bound refused: the tile shows background.
    tile->raster = nullptr;
  }
  // Both transforms are copied for each tile, right after the render that set them.
  std::memcpy(tile->pageMatrix, device->pageTransform(), sizeof tile->pageMatrix);
  std::memcpy(tile->inverseMatrix, device->inversePageTransform(), sizeof tile->inverseMatrix);
  // Cleared so that raster updates outside a tile's render paint nothing.
  renderingTile = nullptr;

  // Links and text are taken once per page entry, from the render of its first tile.
  if (!e->linkList) e->linkList = document->detachLinks();
  if (!e->textCollector) e->textCollector = collectText(e->pageNumber, resolution, rotation);
  e->tileList.push_back(tile);
  setBusy(false);
}

TextPageCollector* PDFCore::collectText(int page, double res, int rot) {
  // The whole page is rendered into a text device at the tile resolution and rotation; the result
  // is null when that device is not ready.
  TextOutputDev text(nullptr, true, false, false);
  if (!text.isReady()) return nullptr;
  document->renderPage(&text, page, res, res, rot, false, true, false);
  return text.takeCollector();
}

void PDFCore::onRasterUpdate(void* data, int xMin, int yMin, int xMax, int yMax) {
  // data is the core passed to the device when it was made.
  PDFCore* core = static_cast<PDFCore*>(data);
  PDFCoreTile* tile = core->renderingTile;
  if (!tile || !core->device->pageUsable()) return;
  // While rendering, the tile shows the device's live raster; ensureTile replaces it when the
  // render ends.
  tile->raster = core->device->raster();
  // The corners are inclusive and relative to the tile's raster: xMin 10 and xMax 19 give a width
  // of 10, painted at the tile's screenX + 10.
  core->clippedPaint(tile, xMin, yMin, xMin + tile->screenX, yMin + tile->screenY, xMax - xMin + 1,
                     yMax - yMin + 1, 0, 0, core->viewWidth, core->viewHeight, true);
}

void PDFCore::clippedPaint(PDFCoreTile* tile, int srcX, int srcY, int destX, int destY, int width, int height,
                           int clipX, int clipY, int clipWidth, int clipHeight, bool needUpdate) {
  // The host hears of the source rectangle before it is clipped.
  if (tile && needUpdate) tileDataChanged(tile, srcX, srcY, width, height);
  long long sx = srcX, sy = srcY, dx = destX, dy = destY, w = width, h = height;
  // Clipped in 64 bits, moving the source along with the destination: destination x -5 with clip x
  // 0 and width 20 starts at source x 5 with width 15.
  if (dx < clipX) {
    sx += clipX - dx;
    w -= clipX - dx;
    dx = clipX;
  }
  if (dx + w > static_cast<long long>(clipX) + clipWidth) w = static_cast<long long>(clipX) + clipWidth - dx;
  if (dy < clipY) {
    sy += clipY - dy;
    h -= clipY - dy;
    dy = clipY;
  }
  if (dy + h > static_cast<long long>(clipY) + clipHeight) h = static_cast<long long>(clipY) + clipHeight - dy;
  if (w > 0 && h > 0) {
    paintRect(tile, static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(dx), static_cast<int>(dy),
              static_cast<int>(w), static_cast<int>(h));
  }
}

void PDFCore::repaintView(int x, int y, int width, int height, bool needUpdate) {
  // With no pages, the whole rectangle is background.
  if (pageEntries.empty()) {
    paintRect(nullptr, 0, 0, x, y, width, height);
    return;
  }
  for (size_t i = 0; i < pageEntries.size(); ++i) {
    PDFCorePageEntry* e = pageEntries[i];
    for (PDFCoreTile* t : e->tileList) {
      int tw = t->raster ? t->raster->width() : t->right - t->left;
      int th = t->raster ? t->raster->height() : t->bottom - t->top;
      // A tile at a page's left or right edge stretches to the view edge, so the strips above and
      // below it cover the view's full width.
      int x0 = (t->edgeFlags & tileLeftOfPage) ? 0 : t->screenX;
      int x1 = (t->edgeFlags & tileRightOfPage) ? viewWidth : t->screenX + tw;
      // Background above the content, below it, or in the gap down to the next entry's top; then
      // beside the page; then the tile itself, painted as background when its raster was refused.
      if (t->edgeFlags & tileTopOfContent) {
        clippedPaint(nullptr, 0, 0, x0, 0, x1 - x0, t->screenY, x, y, width, height, false);
      }
      if (t->edgeFlags & tileBottomOfContent) {
        clippedPaint(nullptr, 0, 0, x0, t->screenY + th, x1 - x0, viewHeight - (t->screenY + th), x, y, width,
                     height, false);
      } else if ((t->edgeFlags & tileBottomOfPage) && i + 1 < pageEntries.size()) {
        clippedPaint(nullptr, 0, 0, x0, t->screenY + th, x1 - x0, pageEntries[i + 1]->screenY - (t->screenY + th),
                     x, y, width, height, false);
      }
      if (t->edgeFlags & tileLeftOfPage) {
        clippedPaint(nullptr, 0, 0, 0, t->screenY, t->screenX, th, x, y, width, height, false);
      }
      if (t->edgeFlags & tileRightOfPage) {
        clippedPaint(nullptr, 0, 0, t->screenX + tw, t->screenY, viewWidth - (t->screenX + tw), th, x, y, width,
                     height, false);
      }
      clippedPaint(t->raster ? t : nullptr, 0, 0, t->screenX, t->screenY, tw, th, x, y, width, height,
                   needUpdate);
    }
  }
}

void PDFCore::xorSelectionBox(int page, int x0, int y0, int x1, int y1) {
  // A white solid xor inverts the pixels under the box, so drawing it twice restores them.
  xorBox(page, x0, y0, x1, y1, new SplashSolidColor(kSelectionWhite), nullptr);
}

void PDFCore::xorBox(int page, int x0, int y0, int x1, int y1, SplashPattern* paint, PDFCoreTile* onlyTile) {
  // paint is deleted here once every tile has its own duplicate. onlyTile limits the work to one
  // tile, and tiles without a raster are skipped.
  PDFCorePageEntry* e = findPageEntry(page);
  if (e) {
    for (PDFCoreTile* t : e->tileList) {
      if ((onlyTile && t != onlyTile) || !t->raster) continue;
      SplashRasterizer r(t->raster);
      r.setFillPaint(paint->duplicate());
      SplashVecPath path;
      // The box comes in page device pixels and is shifted into the tile's coordinates.
      path.startSubpath(x0 - t->left, y0 - t->top);
      path.addLine(x1 - t->left, y0 - t->top);
      path.addLine(x1 - t->left, y1 - t->top);
      path.addLine(x0 - t->left, y1 - t->top);
      path.closeSubpath();
      r.xorFillPath(&path, true);
      // The changed region reported to the host is clipped to the tile's top-left corner and to
      // its raster size.
      int ax = std::max(x0 - t->left, 0), ay = std::max(y0 - t->top, 0);
      tileDataChanged(t, ax, ay, std::min(t->raster->width(), x1 - t->left) - ax,
                      std::min(t->raster->height(), y1 - t->top) - ay);
    }
  }
  delete paint;
}
