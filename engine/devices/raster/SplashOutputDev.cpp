#include "devices/raster/SplashOutputDev.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "document/ErrorReport.h"
#include "document/ImageSampleReader.h"
#include "document/Limits.h"
#include "document/Link.h"
#include "document/Stream.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxImagePixelMap.h"
#include "interpreter/GfxPath.h"
#include "raster/BlendFunctions.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashFontManager.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"
#include "devices/raster/RasterBefore.h"
#include "devices/raster/Type3GlyphCache.h"

bool takeRasterBox(const SplashRaster* raster, double xMin, double yMin, double xMax, double yMax,
                   RasterBefore* out, long long maxBytes) {
  if (!raster || !raster->isOk() || !raster->data()) return false;
  int mode = raster->mode();
  int bytes = mode == colorModeMono8 ? 1 : (mode == colorModeRGB8 || mode == colorModeBGR8) ? 3 : 0;
  if (bytes == 0) return false;
  if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(yMin) || !std::isfinite(yMax)) return false;
  double w = raster->width(), h = raster->height();
  out->x0 = static_cast<long long>(std::fmax(0.0, std::floor(xMin) - 1));
  out->y0 = static_cast<long long>(std::fmax(0.0, std::floor(yMin) - 1));
  out->x1 = static_cast<long long>(std::fmin(w, std::ceil(xMax) + 1));
  out->y1 = static_cast<long long>(std::fmin(h, std::ceil(yMax) + 1));
  if (out->x1 <= out->x0 || out->y1 <= out->y0) return false;
  if ((out->x1 - out->x0) * (out->y1 - out->y0) * bytes > maxBytes) return false;
  out->mode = mode;
  out->bytes = bytes;
  size_t rowBytes = static_cast<size_t>((out->x1 - out->x0) * bytes);
  out->pixels.resize(rowBytes * static_cast<size_t>(out->y1 - out->y0));
  for (long long y = out->y0; y < out->y1; ++y)
    std::memcpy(out->pixels.data() + static_cast<size_t>(y - out->y0) * rowBytes,
                raster->data() + y * raster->rowStride() + out->x0 * bytes, rowBytes);
  return true;
}

namespace {

// Keeps the raster under the box of the image matrix m (the unit square's
// image, a pixel wider each way, on the raster). False for a raster of a
// mode whose colours are not kept (only grey and RGB ones are) or a matrix
// that places the image nowhere.
bool takeRasterBefore(const SplashRaster* raster, const double* m, RasterBefore* out) {
  double xs[4] = {m[4], m[4] + m[0], m[4] + m[2], m[4] + m[0] + m[2]};
  double ys[4] = {m[5], m[5] + m[1], m[5] + m[3], m[5] + m[1] + m[3]};
  double xMin = xs[0], xMax = xs[0], yMin = ys[0], yMax = ys[0];
  for (int i = 1; i < 4; ++i) {
    xMin = std::fmin(xMin, xs[i]), xMax = std::fmax(xMax, xs[i]);
    yMin = std::fmin(yMin, ys[i]), yMax = std::fmax(yMax, ys[i]);
  }
  return takeRasterBox(raster, xMin, yMin, xMax, yMax, out, LLONG_MAX);
}

// Gives a see-through image's record its own colours and opacity: at each
// sample the opacity the image was drawn at (alpha, times the soft mask
// there), and the colour that, laid over the raster as it was before at
// that opacity, gives the sample. A sample the drawing left as it was is
// clear (nothing of the image shows there, or nothing that differs). Left
// without them when a sample cannot be had that way; only marked as had on
// a page whose records' own colours are not read.
void recordOwnColours(CapturedImage* image, const RasterBefore& before, double alpha, const SplashRaster* softMask,
                      bool unread) {
  if (!image || image->sampleBytes != before.bytes || image->sampleColumns <= 0) return;
  size_t count = image->sampleCount();
  const int bytes = before.bytes;
  // Unread, the colours are only checked to be had, not kept.
  std::vector<unsigned char> rgba(unread ? 0 : count * 4, 0);
  for (size_t i = 0; i < count; ++i) {
    long long x = static_cast<long long>(image->x) + image->sampleLeft +
                  static_cast<long long>(i % static_cast<size_t>(image->sampleColumns));
    long long y = static_cast<long long>(image->y) + image->sampleTop +
                  static_cast<long long>(i / static_cast<size_t>(image->sampleColumns));
    const unsigned char* after = image->samples.data() + i * static_cast<size_t>(bytes);
    const unsigned char* under = before.at(x, y);
    if (!under || std::memcmp(after, under, static_cast<size_t>(bytes)) == 0) continue;
    double a = alpha;
    if (softMask) {
      unsigned char m[4] = {0, 0, 0, 0};
      if (x >= 0 && y >= 0 && x < softMask->width() && y < softMask->height())
        softMask->readPixel(static_cast<int>(x), static_cast<int>(y), m);
      a *= m[0] / 255.0;
    }
    if (!(a * 255 >= 0.5)) continue;
    a = std::fmin(a, 1.0);
    unsigned char own[3];
    // The samples are rounded to whole levels, which the division by the
    // opacity magnifies; a colour further out of range than that is not
    // what the drawing painted at this opacity (the page is not the image
    // laid over what was there), and the image keeps its cut-out.
    const double slack = 1 / a + 2;
    for (int k = 0; k < bytes; ++k) {
      double c = (after[k] - (1 - a) * under[k]) / a;
      if (c < -slack || c > 255 + slack) return;
      own[k] = static_cast<unsigned char>(std::lround(std::fmax(0.0, std::fmin(255.0, c))));
    }
    if (unread) continue;
    unsigned char* out = rgba.data() + i * 4;
    if (bytes == 1) {
      out[0] = out[1] = out[2] = own[0];
    } else if (before.mode == colorModeBGR8) {
      out[0] = own[2], out[1] = own[1], out[2] = own[0];
    } else {
      out[0] = own[0], out[1] = own[1], out[2] = own[2];
    }
    out[3] = static_cast<unsigned char>(std::lround(a * 255));
  }
  image->showsOwnColours = true;
  image->ownRgba.swap(rgba);
}

enum PaintOp { opStroke, opFill, opFillEvenOdd };

// Adds the closed rectangle (x0, y0)-(x1, y1) to path.
void addBox(SplashVecPath* path, double x0, double y0, double x1, double y1) {
  path->startSubpath(x0, y0);
  path->addLine(x1, y0);
  path->addLine(x1, y1);
  path->addLine(x0, y1);
  path->closeSubpath();
}

// Whether the fill of path (by the rule given) paints every pixel of the
// box (x0, y0)-(x1, y1) (1), none of them (0), or either is not known
// without drawing it (-1). A path of straight lines none of whose pieces
// comes within two pixels of the box paints all of it or none, as its
// winding at the box's middle says: the bands of a shading drawn for a
// small mask are mostly such paths.
int fillCoversBox(const SplashVecPath* path, bool evenOdd, double x0, double y0, double x1, double y1) {
  const PathPoint* p = path->points();
  const unsigned char* flags = path->flags();
  const int n = path->count();
  const double bx0 = x0 - 2, by0 = y0 - 2, bx1 = x1 + 2, by1 = y1 + 2;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  int winding = 0, first = 0;
  for (int i = 0; i < n; ++i) {
    if (flags[i] & pathCurve) return -1;
    if (flags[i] & pathFirst) first = i;
    // Each subpath is closed for a fill: its last point goes back to its
    // first.
    const int j = (flags[i] & pathLast) || i + 1 == n ? first : i + 1;
    const double ax = p[i].x, ay = p[i].y, bx = p[j].x, by = p[j].y;
    if (!(std::isfinite(ax) && std::isfinite(ay))) return -1;
    if ((ax >= bx0 || bx >= bx0) && (ax <= bx1 || bx <= bx1) && (ay >= by0 || by >= by0) &&
        (ay <= by1 || by <= by1))
      return -1;
    if ((ay > cy) != (by > cy) && ax + (cy - ay) * (bx - ax) / (by - ay) > cx) winding += by > ay ? 1 : -1;
  }
  return (evenOdd ? (winding & 1) != 0 : winding != 0) ? 1 : 0;
}

// A component of the interpreter (16.16) as a byte.
unsigned char componentByte(int c) {
  if (c < 0) c = 0;
  if (c > 65536) c = 65536;
  return static_cast<unsigned char>((c * 255 + 32768) >> 16);
}

// Rows of a one-bit mask for the rasterizer's stencil fill: one byte per
// pixel, non-zero where the mask lets paint through.
struct MaskRows {
  ImageSampleReader* reader;
  int width;
  unsigned char paintWhere;  // the sample value that paints
  int rowsRead;
};

void nextMaskRow(void* data, unsigned char* row) {
  MaskRows* m = static_cast<MaskRows*>(data);
  unsigned char* samples = m->reader->readRow();
  ++m->rowsRead;
  for (int x = 0; x < m->width; ++x) row[x] = samples[x] == m->paintWhere ? 1 : 0;
}

// Rows of a picture converted for the source mode; one-component pictures
// go through a table of every sample value.
struct PictureRows {
  ImageSampleReader* reader;
  GfxImagePixelMap* map;
  int width;
  int components;
  int sourceMode;  // 1 grey, 2 alpha+grey, 3 RGB, 4 BGR, 5 ARGB, 6 BGRA
  const int* maskColors;
  std::vector<unsigned char> table;  // 256 entries of up to 3 bytes
  std::vector<unsigned> packed;
  std::vector<unsigned char> grey;
  std::vector<unsigned char> samples;
  int rowsRead;
};

void nextPictureRow(void* data, unsigned char* row) {
  PictureRows* p = static_cast<PictureRows*>(data);
  unsigned char* raw = p->reader->readRow();
  ++p->rowsRead;
  const int n = p->components, w = p->width;
  const bool alpha = p->sourceMode == 2 || p->sourceMode == 5 || p->sourceMode == 6;
  const bool greyOut = p->sourceMode == 1 || p->sourceMode == 2;
  const int colourBytes = greyOut ? 1 : 3;
  const int stride = colourBytes + (alpha ? 1 : 0);
  // Grey and RGB sources carry alpha first, BGR last.
  const int colourAt = alpha && p->sourceMode != 6 ? 1 : 0;
  const bool bgr = p->sourceMode == 4 || p->sourceMode == 6;
  if (alpha) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* s = raw + x * n;
      bool masked = true;
      for (int i = 0; i < n && masked; ++i)
        masked = s[i] >= p->maskColors[2 * i] && s[i] <= p->maskColors[2 * i + 1];
      row[x * stride + (p->sourceMode == 6 ? 3 : 0)] = masked ? 0 : 255;
    }
  }
  if (!p->table.empty()) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* t = &p->table[raw[x] * colourBytes];
      unsigned char* o = row + x * stride + colourAt;
      for (int i = 0; i < colourBytes; ++i) o[i] = t[i];
    }
    return;
  }
  if (!greyOut && !alpha && p->map->rgbIsSamples()) {
    // The colour is the samples themselves: no conversion to repeat for
    // every drawing of the image.
    if (!bgr) {
      std::memcpy(row, raw, static_cast<size_t>(w) * 3);
      return;
    }
    for (int x = 0; x < w; ++x) {
      row[x * 3] = raw[x * 3 + 2];
      row[x * 3 + 1] = raw[x * 3 + 1];
      row[x * 3 + 2] = raw[x * 3];
    }
    return;
  }
  p->samples.assign(raw, raw + static_cast<size_t>(w) * n);
  if (greyOut) {
    p->map->lineToGrayBytes(p->samples.data(), p->grey.data(), w);
    for (int x = 0; x < w; ++x) row[x * stride + colourAt] = p->grey[x];
    return;
  }
  p->map->lineToPackedRgb(p->samples.data(), p->packed.data(), w);
  for (int x = 0; x < w; ++x) {
    unsigned v = p->packed[x];
    unsigned char r = static_cast<unsigned char>(v >> 16), g = static_cast<unsigned char>(v >> 8),
                  b = static_cast<unsigned char>(v);
    unsigned char* o = row + x * stride + colourAt;
    o[0] = bgr ? b : r;
    o[1] = g;
    o[2] = bgr ? r : b;
  }
}

// Reads and drops what the rasterizer left of an inline image, so that the
// interpreter finds the end of its data.
void dropRemainingRows(ImageSampleReader* reader, int rowsRead, int height) {
  for (int y = rowsRead; y < height; ++y) reader->readRow();
}

}  // namespace

SplashOutputDev::SplashOutputDev(int mode, int padding, bool invert, const unsigned char* pageBackground,
                                 bool topDown, bool /*antiAliasAllowed*/)
    : paintedSomething(0),
      shapeDeviceFlag(0),
      rasterMode(mode),
      rowPadding(padding),
      topDownRows(topDown),
      invertColors(invert),
      xrefTable(nullptr),
      page(nullptr),
      targetRaster(nullptr),
      rasterizer(nullptr),
      fontManager(nullptr),
      glyphFont(nullptr),
      fontDirty(false),
      pageUnavailable(false),
      strokedDashPieces(0),
      dashBudgetReported(false),
      seeThroughPixels(0),
      capturedPixels(0),
      keptMaskDraws(0),
      paintPath(new SplashVecPath()) {
  for (int i = 0; i < 4; ++i) background[i] = pageBackground ? pageBackground[i] : 0;
  page = targetRaster = new SplashRaster(1, 1, rowPadding, rasterMode, topDownRows);
  makeRasterizer();
  rasterizer->clear(background);
}

SplashOutputDev::~SplashOutputDev() {
  dropSideStates();
  for (Type3GlyphCache* c : type3Caches) delete c;
  delete fontManager;
  delete rasterizer;
  delete page;
}

// ---------------------------------------------------------------------------
// The stack of draw states

SplashOutputDev::SideState* SplashOutputDev::sideOf(SideState::Kind kind) const {
  for (auto it = sideStates.rbegin(); it != sideStates.rend(); ++it)
    if ((*it)->kind == kind) return it->get();
  return nullptr;
}

SplashOutputDev::SideState* SplashOutputDev::pushSide(SideState::Kind kind, const int bounds[4], int rasters) {
  auto side = std::make_unique<SideState>();
  side->kind = kind;
  std::memcpy(side->bounds, bounds, sizeof side->bounds);
  const int w = bounds[2] - bounds[0] + 1, h = bounds[3] - bounds[1] + 1;
  for (int i = 0; i < rasters; ++i) {
    side->drawn[i] = new SplashRaster(w, h, rowPadding, rasterMode, topDownRows);
    if (!side->drawn[i]->isOk() || !side->drawn[i]->data()) {
      for (SplashRaster* r : side->drawn) delete r;
      return nullptr;
    }
  }
  sideStates.push_back(std::move(side));
  return sideStates.back().get();
}

void SplashOutputDev::popSide(const SideState* side) {
  auto held = [side](const std::unique_ptr<SideState>& s) { return s.get() == side; };
  if (std::none_of(sideStates.begin(), sideStates.end(), held)) return;
  while (!sideStates.empty()) {
    std::unique_ptr<SideState> top = std::move(sideStates.back());
    sideStates.pop_back();
    if (top->drawing) backFromRaster(&top->saved);
    // A glyph cut short leaves its cache cell empty.
    if (top->kind == SideState::glyph && top->frame.slot) top->frame.cache->release(top->frame.slot, false);
    // A form's mask passes drawn through an inner mask leave it on the
    // pass's rasterizer.
    if (top->kind == SideState::innerMask && top->passes >= 2) rasterizer->setSoftMask(nullptr);
    if (top->kind == SideState::knockout) knockoutBytes -= static_cast<long long>(top->below.pixels.size());
    for (SplashRaster* r : top->drawn) delete r;
    if (top.get() == side) return;
  }
}

void SplashOutputDev::dropSideStates() {
  while (!sideStates.empty()) popSide(sideStates.front().get());
}

// ---------------------------------------------------------------------------
// Rasterizers, paints and pages

void SplashOutputDev::makeRasterizer() {
  delete rasterizer;
  rasterizer = new SplashRasterizer(targetRaster);
  rasterizer->setStopCheck(stopCheck);
  setDefaultPaints();
}

void SplashOutputDev::setPageStopCheck(StopCheck check) {
  stopCheck = std::move(check);
  if (rasterizer) rasterizer->setStopCheck(stopCheck);
}

void SplashOutputDev::setDefaultPaints() {
  unsigned char black[4] = {0, 0, 0, 0};
  if (rasterMode == colorModeAlphaMono8 || rasterMode == colorModeARGB8) black[0] = 255;
  if (rasterMode == colorModeBGRA8) black[3] = 255;
  rasterizer->setFillPaint(new SplashSolidColor(black));
  rasterizer->setStrokePaint(new SplashSolidColor(black));
}

void SplashOutputDev::beginDocument(XrefTable* table) {
  xrefTable = table;
  delete fontManager;
  fontManager = new SplashFontManager();
  for (Type3GlyphCache* c : type3Caches) delete c;
  type3Caches.clear();
  reportedFontMessages.clear();
}

void SplashOutputDev::setPageTransform(const double m[6]) {
  OutputDev::setPageTransform(m);
  capture.setPageTransform(inversePageTransform());
}

void SplashOutputDev::beginPage(int pageNum, GfxDrawState* state) {
  dropSideStates();
  double w = 1, h = 1;
  if (state) {
    w = std::floor(state->pageWidth() + 0.5);
    h = std::floor(state->pageHeight() + 0.5);
  }
  if (!(w >= 1)) w = 1;
  if (!(h >= 1)) h = 1;
  // Sizes in 64 bits: the raster refuses what its memory bound does not
  // allow, and a page it refuses is not drawn at all.
  double bytes = w * h * (componentsForMode(rasterMode) > 0 ? componentsForMode(rasterMode) : 1);
  pageUnavailable = w > 2147483647.0 || h > 2147483647.0 || bytes > static_cast<double>(kMaxRasterBytes);
  int iw = pageUnavailable ? 1 : static_cast<int>(w), ih = pageUnavailable ? 1 : static_cast<int>(h);
  delete rasterizer;
  rasterizer = nullptr;
  if (!page || page->width() != iw || page->height() != ih || !page->isOk()) {
    delete page;
    page = new SplashRaster(iw, ih, rowPadding, rasterMode, topDownRows);
    if (!page->isOk()) {
      pageUnavailable = true;
      delete page;
      page = new SplashRaster(1, 1, rowPadding, rasterMode, topDownRows);
    }
  }
  targetRaster = page;
  if (pageUnavailable)
    reportError(-1, "Page %d of %.0f x %.0f pixels is too large to render: it is not drawn", pageNum, w, h);
  makeRasterizer();
  rasterizer->setLineCap(0);
  rasterizer->setLineJoin(0);
  rasterizer->setLineDash(nullptr, 0, 0);
  rasterizer->setMiterLimit(10);
  rasterizer->setFlatness(1);
  rasterizer->clear(background);
  std::vector<unsigned char>().swap(paperPainted);
  paperComposed = false;
  isolatedGroups = 0;
  strokedDashPieces = 0;
  dashBudgetReported = false;
  seeThroughPixels = 0;
  stopHeard = false;
  std::vector<unsigned char>().swap(ownColours);
  dropKeptMask();
  capture.beginPage();
  knockoutBytes = 0;
  EngineSettings* settings = globalSettings();
  if (settings && settings->capturedImages.empty()) capturedPixels = 0;
}

SplashPattern* SplashOutputDev::paintForColor(int gray, int red, int green, int blue) {
  if (invertColors) {
    gray = 65536 - gray;
    red = 65536 - red;
    green = 65536 - green;
    blue = 65536 - blue;
  }
  unsigned char g = componentByte(gray), r = componentByte(red), gr = componentByte(green),
                b = componentByte(blue);
  unsigned char c[4] = {0, 0, 0, 0};
  switch (rasterMode) {
    case colorModeMono1: {
      unsigned char c0[4] = {0, 0, 0, 0}, c1[4] = {1, 0, 0, 0};
      // The screen of the halftone paint; the rasterizer keeps none of its
      // own when no dither was set.
      SplashDither* screen = rasterizer && rasterizer->dither() ? new SplashDither(*rasterizer->dither())
                                                                : new SplashDither(10);
      double v = gray / 65536.0;
      return new SplashHalftone(c0, c1, screen, v);
    }
    case colorModeMono8: c[0] = g; break;
    case colorModeAlphaMono8: c[0] = 255; c[1] = g; break;
    case colorModeRGB8: c[0] = r; c[1] = gr; c[2] = b; break;
    case colorModeBGR8: c[0] = b; c[1] = gr; c[2] = r; break;
    case colorModeARGB8: c[0] = 255; c[1] = r; c[2] = gr; c[3] = b; break;
    case colorModeBGRA8: c[0] = b; c[1] = gr; c[2] = r; c[3] = 255; break;
    default: return nullptr;
  }
  return new SplashSolidColor(c);
}

void SplashOutputDev::setFillRgb(unsigned char r, unsigned char g, unsigned char b) {
  int rc = r * 257 + (r >> 7), gc = g * 257 + (g >> 7), bc = b * 257 + (b >> 7);
  int grey = static_cast<int>(0.299 * rc + 0.587 * gc + 0.114 * bc + 0.5);
  if (grey > 65536) grey = 65536;
  SplashPattern* p = paintForColor(grey, rc, gc, bc);
  if (p) rasterizer->setFillPaint(p);
}

void SplashOutputDev::setPageBackground(const unsigned char* colour) {
  for (int i = 0; i < 4; ++i) background[i] = colour[i];
}

int SplashOutputDev::getRasterWidth() const { return page->width(); }
int SplashOutputDev::getRasterHeight() const { return page->height(); }

SplashRaster* SplashOutputDev::detachRaster() {
  dropSideStates();
  SplashRaster* r = page;
  page = targetRaster = new SplashRaster(1, 1, rowPadding, rasterMode, topDownRows);
  // A rasterizer on the fresh raster: the detached one is no longer ours.
  makeRasterizer();
  rasterizer->clear(background);
  std::vector<unsigned char>().swap(paperPainted);
  return r;
}

void SplashOutputDev::getDirtyRect(int* xMin, int* yMin, int* xMax, int* yMax) const {
  *xMin = rasterizer->modXMin();
  *yMin = rasterizer->modYMin();
  *xMax = rasterizer->modXMax();
  *yMax = rasterizer->modYMax();
}

void SplashOutputDev::clearDirtyRect() { rasterizer->clearModifiedRegion(); }

void SplashOutputDev::drawLinkBorder(LinkArea* link, DocCatalog* catalog) {
  const LinkBorder* border = link->border();
  if (!border || !(border->width > 0) || pageUnavailable) return;
  double r = border->red, g = border->green, b = border->blue;
  double grey = 0.299 * r + 0.587 * g + 0.114 * b;
  if (grey > 1) grey = 1;
  SplashPattern* p = paintForColor(doubleToComp(grey), doubleToComp(r), doubleToComp(g), doubleToComp(b));
  if (p) rasterizer->setStrokePaint(p);
  rasterizer->setLineWidth(border->width);
  if (border->style == 1 && border->dash && border->dashCount > 0) {
    int n = border->dashCount < kMaxDashEntries ? border->dashCount : kMaxDashEntries;
    rasterizer->setLineDash(border->dash, n, 0);
  }
  int x1, y1, x2, y2;
  userToDevicePoint(link->x1(), link->y1(), &x1, &y1);
  userToDevicePoint(link->x2(), link->y2(), &x2, &y2);
  SplashVecPath path;
  addBox(&path, x1, y1, x2, y2);
  strokeWithinBudget(&path);
}

void SplashOutputDev::pushState(GfxDrawState* state) { rasterizer->pushState(); }

void SplashOutputDev::popState(GfxDrawState* state) {
  rasterizer->popState();
  fontDirty = true;
}

void SplashOutputDev::applyLineState(GfxDrawState* state) {
  changeLineDash(state);
  changeLineJoin(state);
  changeLineCap(state);
  changeLineWidth(state);
  changeFlatness(state);
  changeMiterLimit(state);
}

void SplashOutputDev::refreshAllState(GfxDrawState* state) {
  applyLineState(state);
  changeFillColor(state);
  changeStrokeColor(state);
  fontDirty = true;
}

void SplashOutputDev::changeTransform(GfxDrawState* state, double, double, double, double, double, double) {
  changeLineDash(state);
  changeLineJoin(state);
  changeLineCap(state);
  changeLineWidth(state);
}

void SplashOutputDev::changeLineDash(GfxDrawState* state) {
  int n = state->dashCount();
  if (n > kMaxDashEntries) n = kMaxDashEntries;
  double dash[kMaxDashEntries];
  for (int i = 0; i < n; ++i) {
    dash[i] = state->deviceLineWidth(state->dashArray()[i]);
    // A dash of no length is a dot where the caps are round or square: at
    // a pixel it would push every later dot along by one.
    if (!(dash[i] >= 1) && dash[i] != 0) dash[i] = 1;
  }
  rasterizer->setLineDash(n > 0 ? dash : nullptr, n, state->deviceLineWidth(state->dashPhase()));
}

void SplashOutputDev::changeFlatness(GfxDrawState* state) { rasterizer->setFlatness(state->flatness()); }
void SplashOutputDev::changeLineJoin(GfxDrawState* state) { rasterizer->setLineJoin(state->lineJoin()); }
void SplashOutputDev::changeLineCap(GfxDrawState* state) { rasterizer->setLineCap(state->lineCap()); }
void SplashOutputDev::changeMiterLimit(GfxDrawState* state) { rasterizer->setMiterLimit(state->miterLimit()); }

void SplashOutputDev::changeLineWidth(GfxDrawState* state) {
  rasterizer->setLineWidth(state->deviceLineWidth(state->lineWidth()));
}

SplashPattern* SplashOutputDev::paintOf(const GfxColorSpace* space, const GfxComponents* colour) {
  // Inside a glyph that declared its box with "d1" the glyph is a shape
  // painted in the text's colour: its own colour operators are ignored.
  if (!colourIsFree() || !space) return nullptr;
  // Only the form the raster takes: a grey raster reads the grey, the others
  // the RGB, and each conversion of a Separation or DeviceN colour runs its
  // tint transform.
  GfxCompValue grey = 0;
  GfxRgbValue rgb = {0, 0, 0};
  if (rasterMode == colorModeMono1 || rasterMode == colorModeMono8 || rasterMode == colorModeAlphaMono8) {
    space->toGray(colour, &grey);
  } else {
    space->toRgb(colour, &rgb);
  }
  return paintForColor(grey, rgb.r, rgb.g, rgb.b);
}

void SplashOutputDev::changeFillColor(GfxDrawState* state) {
  SplashPattern* p = paintOf(state->fillColorSpace(), state->fillColor());
  if (p) rasterizer->setFillPaint(p);
}

void SplashOutputDev::changeStrokeColor(GfxDrawState* state) {
  SplashPattern* p = paintOf(state->strokeColorSpace(), state->strokeColor());
  if (p) rasterizer->setStrokePaint(p);
}

void SplashOutputDev::changeBlendMode(GfxDrawState* state) {
  if (state->blendMode() != 0) doubtTilingCell();
  rasterizer->setBlendFunction(blendFunctionForMode(state->blendMode()));
}

void SplashOutputDev::changeFillOpacity(GfxDrawState* state) {
  if (state->fillOpacity() != 1) doubtTilingCell();
  rasterizer->setFillAlpha(state->fillOpacity());
}

void SplashOutputDev::changeStrokeOpacity(GfxDrawState* state) {
  if (state->strokeOpacity() != 1) doubtTilingCell();
  rasterizer->setStrokeAlpha(state->strokeOpacity());
}

// ---------------------------------------------------------------------------
// Paths

SplashVecPath* SplashOutputDev::toVecPath(GfxDrawState* state) {
  SplashVecPath* out = new SplashVecPath();
  toVecPathInto(state, out);
  return out;
}

void SplashOutputDev::toVecPathInto(GfxDrawState* state, SplashVecPath* out) {
  out->clear();
  const GfxPathSet* path = state->path();
  // A tiling cell's or a side state's raster stands at the origin.
  const double ox = originX, oy = originY;
  for (int i = 0; i < path->partCount(); ++i) {
    const GfxPathPart* part = path->part(i);
    int n = part->pointCount();
    if (n < 1) continue;
    double x, y;
    state->toDevice(part->x(0), part->y(0), &x, &y);
    out->startSubpath(x - ox, y - oy);
    for (int j = 1; j < n;) {
      if (part->isCurvePoint(j) && j + 2 < n) {
        double x1, y1, x2, y2, x3, y3;
        state->toDevice(part->x(j), part->y(j), &x1, &y1);
        state->toDevice(part->x(j + 1), part->y(j + 1), &x2, &y2);
        state->toDevice(part->x(j + 2), part->y(j + 2), &x3, &y3);
        out->addCurve(x1 - ox, y1 - oy, x2 - ox, y2 - oy, x3 - ox, y3 - oy);
        j += 3;
      } else {
        state->toDevice(part->x(j), part->y(j), &x, &y);
        out->addLine(x - ox, y - oy);
        ++j;
      }
    }
    if (part->isClosed()) out->closeSubpath();
  }
}

bool SplashOutputDev::penOfStroke(GfxDrawState* state, double pen[6]) const {
  const double* t = state->transform();
  const double a = t[0], b = t[1], c = t[2], d = t[3];
  // A matrix that turns and scales alike every way strokes as the device
  // always has (its lengths are the width's scale); one that stretches one
  // way more than another through the pen.
  if (!state->stretchesUnevenly()) return false;
  const double rows = a * a + b * b + c * c + d * d;
  // Hairlines and lines of at most a pixel are drawn one pixel wide.
  if (!(state->deviceLineWidth(state->lineWidth()) > 1)) return false;
  const double det = a * d - b * c;
  if (!(std::fabs(det) > 1e-12 * rows) || !std::isfinite(det)) return false;
  pen[0] = a, pen[1] = b, pen[2] = c, pen[3] = d, pen[4] = 0, pen[5] = 0;
  return true;
}

void SplashOutputDev::strokeWithinBudget(const SplashVecPath* path, const double* pen) {
  int count = rasterizer->lineDashCount();
  if (count <= 0) {
    pen ? rasterizer->strokePathThrough(path, pen) : rasterizer->strokePath(path);
    return;
  }
  // Pieces this stroke may cut: its length (control polygons included, an
  // upper bound) over the pattern's period, times the pattern's entries.
  double period = 0;
  for (int i = 0; i < count; ++i) period += rasterizer->lineDash()[i];
  double length = 0;
  const PathPoint* pts = path->points();
  const unsigned char* flags = path->flags();
  for (int i = 1; i < path->count(); ++i) {
    if (flags[i] & pathFirst) continue;
    length += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  }
  double pieces = period > 0 ? length / period * count + count : count;
  const double maxPieces = engineLimits.strokeMaxDashPieces;
  if (!std::isfinite(pieces) || pieces > maxPieces) pieces = maxPieces;
  if (strokedDashPieces + static_cast<long long>(pieces) <= engineLimits.dashMaxPiecesPerPage) {
    strokedDashPieces += static_cast<long long>(pieces);
    pen ? rasterizer->strokePathThrough(path, pen) : rasterizer->strokePath(path);
    return;
  }
  if (!dashBudgetReported) {
    reportError(-1, "More than %lld dash pieces on the page: the remaining dashed strokes are drawn solid",
                engineLimits.dashMaxPiecesPerPage);
    dashBudgetReported = true;
  }
  std::vector<double> dash(rasterizer->lineDash(), rasterizer->lineDash() + count);
  double phase = rasterizer->lineDashPhase();
  rasterizer->setLineDash(nullptr, 0, 0);
  pen ? rasterizer->strokePathThrough(path, pen) : rasterizer->strokePath(path);
  rasterizer->setLineDash(dash.data(), count, phase);
}

void SplashOutputDev::strokeThroughPen(GfxDrawState* state, SplashVecPath* path, const double pen[6]) {
  // The path, the width and the dash in the pen's space: the user's, less
  // the page's translation.
  const double det = pen[0] * pen[3] - pen[1] * pen[2];
  const double inverse[6] = {pen[3] / det, -pen[1] / det, -pen[2] / det, pen[0] / det, 0, 0};
  path->transform(inverse);
  int n = state->dashCount();
  if (n > kMaxDashEntries) n = kMaxDashEntries;
  double dash[kMaxDashEntries];
  for (int i = 0; i < n; ++i) dash[i] = state->dashArray()[i];
  rasterizer->setLineDash(n > 0 ? dash : nullptr, n, state->dashPhase());
  rasterizer->setLineWidth(state->lineWidth());
  strokeWithinBudget(path, pen);
  changeLineDash(state);
  changeLineWidth(state);
}

bool SplashOutputDev::stopAsked() {
  if (!stopHeard && stopCheck.isSet()) stopHeard = stopCheck.ask();
  return stopHeard;
}

void SplashOutputDev::paint(GfxDrawState* state, CapturedShape* shape, int op) {
  // Between paints the page's stop is asked: a shading's bands or a mask's
  // fills after it cost nothing.
  if (pageUnavailable || stopAsked()) {
    state->paintPending = 0;
    return;
  }
  countMaskWork(kMaskPaintWork);
  // A shading's pieces are cut to the clip box, which is the page's, not
  // the cell's.
  if (state->inShading) doubtTilingCell();
  // One path kept for the page's paints: a shading's thousands of bands
  // allocate none.
  SplashVecPath* path = paintPath.get();
  toVecPathInto(state, path);
  if (captureShapes && inGlyph() && glyphDrawsOnPage()) noteGlyphPaint(path, op == opStroke);
  PaintLanding landing;
  landPaint(state, path, op, &landing);
  const bool keepShape = recordPaint(state, shape, op, landing);
  drawPaint(state, path, op, landing);
  if (landing.paperColoured) notePainted(landing.runs);
  if (keepShape) recordBlendedPart(shape, landing);
  if (!inGlyph()) paintedSomething = 1;
}

void SplashOutputDev::landPaint(GfxDrawState* state, SplashVecPath* path, int op, PaintLanding* out) {
  const SplashPattern* ownPaint = op == opStroke ? rasterizer->strokePaint() : rasterizer->fillPaint();
  const bool blended = rasterizer->blendFunction() != nullptr;
  const bool onPage = drawsOnPage();
  const bool colourRaster = rasterMode != colorModeMono1 && componentsForMode(rasterMode) > 0;
  const SideState* knockout = knockoutBackdrop();
  out->inKnockout = knockout != nullptr;
  out->constantPaint = ownPaint && ownPaint->isConstant();
  if (out->constantPaint) ownPaint->colorAt(0, 0, out->ownColour);
  // Paint of the paper's colour is paint all the same: blended paint laid
  // over it later blends with it.
  out->paperColoured =
      !blended && onPage && colourRaster && out->constantPaint &&
      std::memcmp(out->ownColour, background, static_cast<size_t>(componentsForMode(rasterMode))) == 0;
  // A blended fill of one colour on the page is laid over its runs at once
  // (outside knockout groups, whose backdrop it is laid over instead).
  const int mode = page->mode();
  out->blendRuns = blended && onPage && op != opStroke && !knockout && out->constantPaint && !rasterizer->softMask() &&
                   page->data() && (mode == colorModeRGB8 || mode == colorModeBGR8 || mode == colorModeMono8) &&
                   blendFunctionForMode(state->blendMode()) == rasterizer->blendFunction();
  out->separableBlend = state->blendMode() < blendHue;
  // Where a blended paint lies over paper and where its blend shows is
  // found for its records, and for drawing it over the paper unless it is
  // laid over its runs; past the editable page's counts the records are not
  // read, and it is drawn telling paper pixel by pixel. A shading's piece
  // (a fill through a shading pattern) is always found: blended, it is
  // recorded as the raster's area, never as the shape and rules of the
  // fill, which a page of thousands of such fills would hand to the table
  // analysis.
  const bool pending = captureShapes && !inGlyph() && state->paintPending && !drawsTilingCell();
  const bool coverWanted =
      blended && onPage && colourRaster &&
      (pending ? state->inShading || !capture.paintRecordsUnread(op == opStroke) : !out->blendRuns);
  if (!knockout && !out->paperColoured && !coverWanted && !out->blendRuns) return;
  coveredRuns(path, op == opStroke, op == opFillEvenOdd, &out->runs);
  // A paint in a knockout group is laid over the group's backdrop: the
  // pixels it covers are set back to it first. A translucent paint over the
  // group's earlier paint shows the group's backdrop through it, not that
  // paint; a shading's pieces are one paint.
  const bool opaque =
      (op == opStroke ? rasterizer->strokeAlpha() : rasterizer->fillAlpha()) >= 1 && !rasterizer->softMask();
  if (knockout && knockOut(*knockout, out->runs) && !opaque && !knockout->shading) out->showsBelow = true;
  if (coverWanted) blendCover(ownPaint, out);
}

bool SplashOutputDev::recordPaint(GfxDrawState* state, CapturedShape* shape, int op, const PaintLanding& landing) {
  const bool recording = captureShapes && !inGlyph();
  const bool pending = recording && state->paintPending && !drawsTilingCell();
  // A paint in a knockout group that shows its backdrop, or a shading's
  // piece blended with earlier paint, is recorded as the raster's area it
  // paints; its rules are kept (a table's lines), its shape is not.
  if (pending && (landing.showsBelow || (state->inShading && !landing.shown.empty()))) {
    capture.recordPath(state, nullptr, rasterizer->strokePaint(), rasterizer->fillPaint(), shapeDeviceFlag,
                       op == opStroke);
    recordPaintArea(state, landing.runs);
  }
  if (recording) {
    capture.recordPath(state, shape, rasterizer->strokePaint(), rasterizer->fillPaint(), shapeDeviceFlag,
                       op == opStroke);
  } else {
    // Glyph procedures paint into glyph rasters; nothing of them is a shape
    // of the page.
    state->paintPending = 0;
  }
  // Blended with earlier paint, a shape is kept and a picture of what the
  // blend shows is laid over it; a paint whose shape is not recorded (a
  // thick straight stroke) is recorded as its area.
  const bool blendShows = pending && !landing.shown.empty() && !landing.showsBelow && !state->inShading;
  const bool keepShape = blendShows && shape && state->paintPending;
  if (blendShows && !keepShape) recordPaintArea(state, landing.runs);
  return keepShape;
}

void SplashOutputDev::drawPaint(GfxDrawState* state, SplashVecPath* path, int op, const PaintLanding& landing) {
  // A recorded fill, and one in a knockout group, is drawn pixel for pixel.
  const bool exact = (captureShapes && !inGlyph()) || landing.inKnockout;
  auto draw = [&]() { strokeOrFill(state, path, op, exact); };
  if (landing.blendRuns) {
    blendOverRuns(landing.runs, landing.ownColour, rasterizer->fillAlpha(), landing.separableBlend);
    return;
  }
  if (!landing.paper.empty()) {
    drawOverPaper(landing.paper, landing.runs, draw);
    return;
  }
  // An opaque fill of the paper's colour was scan-converted to note where
  // it lies: its runs are the pixels it paints, set without converting it
  // again.
  const int mode = page->mode();
  const bool setRuns = landing.paperColoured && op != opStroke && !landing.inKnockout && rasterizer->fillAlpha() >= 1 &&
                       !rasterizer->softMask() && page->data() &&
                       (mode == colorModeRGB8 || mode == colorModeBGR8 || mode == colorModeMono8);
  if (setRuns) {
    setCoveredRuns(landing.runs, landing.ownColour);
  } else if (rasterizer->blendFunction()) {
    drawBlendedOverPaper(draw);
  } else {
    draw();
  }
}

void SplashOutputDev::strokeOrFill(GfxDrawState* state, SplashVecPath* path, int op, bool exact) {
  double pen[6];
  if (op == opStroke && penOfStroke(state, pen)) {
    // The pen maps the path it is given: each drawing maps its own copy.
    SplashVecPath mapped(*path);
    strokeThroughPen(state, &mapped, pen);
    return;
  }
  if (op == opStroke) {
    strokeWithinBudget(path);
    return;
  }
  if (exact) {
    rasterizer->fillPath(path, op == opFillEvenOdd);
    return;
  }
  // Where the fill is known to paint all of the clip's box or none of it,
  // the box is filled, or nothing: the same pixels at the cost of four
  // edges.
  const SplashClipRegion* clip = rasterizer->clip();
  const double x0 = clip->xMin(), y0 = clip->yMin(), x1 = clip->xMax() + 1.0, y1 = clip->yMax() + 1.0;
  const int covers = clip->isEmpty() ? -1 : fillCoversBox(path, op == opFillEvenOdd, x0, y0, x1, y1);
  if (covers == 1) {
    SplashVecPath box;
    addBox(&box, x0, y0, x1, y1);
    rasterizer->fillPath(&box, false);
  } else if (covers < 0) {
    rasterizer->fillPath(path, op == opFillEvenOdd);
  }
}

void SplashOutputDev::strokePath(GfxDrawState* state) { paint(state, nullptr, opStroke); }
void SplashOutputDev::fillPath(GfxDrawState* state) { paint(state, nullptr, opFill); }
void SplashOutputDev::fillPathEvenOdd(GfxDrawState* state) { paint(state, nullptr, opFillEvenOdd); }

void SplashOutputDev::strokePathCaptured(GfxDrawState* state, CapturedShape* shape) {
  paint(state, shape, opStroke);
}

void SplashOutputDev::fillPathCaptured(GfxDrawState* state, CapturedShape* shape) {
  paint(state, shape, opFill);
}

void SplashOutputDev::fillPathEvenOddCaptured(GfxDrawState* state, CapturedShape* shape) {
  paint(state, shape, opFillEvenOdd);
}

void SplashOutputDev::clip(GfxDrawState* state, bool evenOdd) {
  // A clip paints nothing: it records no rule. Its path narrows the shapes
  // painted under it.
  if (captureShapes && !inGlyph()) capture.recordClipPath(state, evenOdd);
  SplashVecPath* path = toVecPath(state);
  rasterizer->intersectClipPath(path, evenOdd);
  delete path;
}

void SplashOutputDev::clipToPath(GfxDrawState* state) { clip(state, false); }
void SplashOutputDev::clipToPathEvenOdd(GfxDrawState* state) { clip(state, true); }

void SplashOutputDev::finishTextObject(GfxDrawState* state) {}

// ---------------------------------------------------------------------------
// Images

namespace {

// Marks the record that a masked drawing added (when it added one).
void markMaskedRecord(PageCapture& capture, size_t recordsBefore) {
  if (capture.imageCount() == recordsBefore + 1 && capture.lastImage()) capture.lastImage()->masked = true;
}

}  // namespace

ImageCaptureTarget* SplashOutputDev::imageCapture(ImageCaptureTarget* target, bool colourImage) {
  EngineSettings* settings = globalSettings();
  if (!captureShapes || !settings) return nullptr;
  // A glyph's stencil masks are its shape, painted in the text's colour; a
  // colour image that a glyph drawn straight onto the page shows is a
  // picture of the page like any other (a glyph being cached draws on its
  // own raster).
  if (inGlyph() && !(colourImage && glyphDrawsOnPage())) return nullptr;
  if (capture.imageCount() == 0) capturedPixels = 0;
  const SplashClipRegion* clip = rasterizer->clip();
  capture.setImageClip(clip->xMin(), clip->yMin(), clip->xMax(), clip->yMax());
  target->sink = &capture;
  target->pixelCount = &capturedPixels;
  return target;
}

bool SplashOutputDev::fillGouraudTriangle(GfxDrawState* state, const double* xs, const double* ys,
                                          const GfxComponents* colours) {
  if (pageUnavailable || stopAsked()) return true;
  doubtTilingCell();
  if (rasterMode == colorModeMono1 || !colourIsFree()) return false;
  countMaskWork(kMaskPaintWork);
  unsigned char corner[3][4];
  double dx[3], dy[3];
  for (int i = 0; i < 3; ++i) {
    SplashPattern* p = paintOf(state->fillColorSpace(), &colours[i]);
    if (!p) return false;
    p->colorAt(0, 0, corner[i]);
    delete p;
    state->toDevice(xs[i], ys[i], &dx[i], &dy[i]);
    dx[i] -= originX;
    dy[i] -= originY;
  }
  SplashGouraudColor paint(dx, dy, corner);
  SplashVecPath path;
  path.startSubpath(dx[0], dy[0]);
  path.addLine(dx[1], dy[1]);
  path.addLine(dx[2], dy[2]);
  path.closeSubpath();
  // A blended mesh is one paint: each triangle is laid over what lay below
  // the mesh, not blended again with its neighbour on the pixels of their
  // common edge.
  if (const SideState* knockout = knockoutBackdrop()) {
    std::vector<CoveredRun> runs;
    coveredRuns(&path, false, false, &runs);
    knockOut(*knockout, runs);
  }
  drawBlendedOverPaper([&] { rasterizer->fillPathWithPaint(&path, false, &paint, rasterizer->fillAlpha()); });
  if (!inGlyph()) paintedSomething = 1;
  return true;
}

void SplashOutputDev::recordShadingArea(GfxDrawState* state, double xMin, double yMin, double xMax, double yMax) {
  if (pageUnavailable || !captureShapes || inGlyph() || !targetRaster || !globalSettings()) return;
  const SplashClipRegion* clip = rasterizer->clip();
  // Pixels x0..x1 - 1 and y0..y1 - 1, in doubles until they are known to
  // fit the raster.
  double x0 = std::fmax(std::fmax(std::floor(xMin), std::floor(state->clipXMin())), std::fmax(clip->xMin(), 0));
  double y0 = std::fmax(std::fmax(std::floor(yMin), std::floor(state->clipYMin())), std::fmax(clip->yMin(), 0));
  double x1 = std::fmin(std::fmin(std::ceil(xMax), std::ceil(state->clipXMax())),
                        std::fmin(clip->xMax() + 1.0, static_cast<double>(targetRaster->width())));
  double y1 = std::fmin(std::fmin(std::ceil(yMax), std::ceil(state->clipYMax())),
                        std::fmin(clip->yMax() + 1.0, static_cast<double>(targetRaster->height())));
  if (!(x1 > x0 && y1 > y0)) return;
  paintedSomething = 1;
  CapturedImage record;
  record.kind = 1;
  record.x = static_cast<int>(x0);
  record.y = static_cast<int>(y0);
  record.width = static_cast<int>(x1 - x0);
  record.height = static_cast<int>(y1 - y0);
  if (record.width < 4 || record.height < 4) {
    capture.appendSmallImage(std::move(record));
  } else {
    capture.appendImage(std::move(record));
  }
}

void SplashOutputDev::imageMatrix(GfxDrawState* state, double* m) const {
  const double* t = state->transform();
  m[0] = t[0];
  m[1] = t[1];
  m[2] = -t[2];
  m[3] = -t[3];
  m[4] = t[2] + t[4];
  m[5] = t[3] + t[5];
  if (originX != 0 || originY != 0) {
    m[4] -= originX;
    m[5] -= originY;
  }
}

void SplashOutputDev::drawStencilMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                      bool invert, bool inlineImage) {
  if (pageUnavailable) {
    if (inlineImage) skipImageData(str, width, height, 1);
    return;
  }
  ImageSampleReader reader(str, width, 1, 1);
  if (!reader.isOk()) {
    if (inlineImage) skipImageData(str, width, height, 1);
    return;
  }
  reader.reset();
  countMaskWork(static_cast<double>(width) * height);
  MaskRows rows{&reader, width, static_cast<unsigned char>(invert ? 1 : 0), 0};
  double m[6];
  imageMatrix(state, m);
  ImageCaptureTarget target;
  size_t recordsBefore = capture.imageCount();
  ImageCaptureTarget* capturing = imageCapture(&target);
  drawBlendedOverPaper([&] { rasterizer->fillImageMask(nextMaskRow, &rows, width, height, m, capturing); });
  markMaskedRecord(capture, recordsBefore);
  if (inlineImage) dropRemainingRows(&reader, rows.rowsRead, height);
  str->close();
  if (!inGlyph()) paintedSomething = 1;
}

void SplashOutputDev::drawPictureRows(GfxDrawState* state, Stream* str, int width, int height,
                                      GfxImagePixelMap* map, int* maskColors, bool inlineImage, bool softMasked,
                                      bool ownMask) {
  const int n = map->componentCount(), bits = map->bitsPerComponent();
  ImageSampleReader reader(str, width, n, bits);
  if (!reader.isOk() || !map->isValid()) {
    if (inlineImage) skipImageData(str, width, height, static_cast<long long>(n) * bits);
    return;
  }
  reader.reset();
  countMaskWork(static_cast<double>(width) * height);
  PictureRows rows;
  rows.reader = &reader;
  rows.map = map;
  rows.width = width;
  rows.components = n;
  rows.maskColors = maskColors;
  rows.rowsRead = 0;
  int mode = rasterMode;
  if (mode == colorModeMono1 || mode == colorModeMono8) {
    rows.sourceMode = maskColors ? colorModeAlphaMono8 : colorModeMono8;
  } else if (mode == colorModeBGR8) {
    rows.sourceMode = maskColors ? colorModeBGRA8 : colorModeBGR8;
  } else {
    rows.sourceMode = maskColors ? colorModeARGB8 : colorModeRGB8;
  }
  const bool greyOut = rows.sourceMode <= colorModeAlphaMono8;
  if (n == 1) {
    // Every sample value once: the reader delivers bytes, so 256 entries
    // cover any bit depth.
    int colourBytes = greyOut ? 1 : 3;
    rows.table.resize(256 * colourBytes);
    std::vector<unsigned char> values(256);
    for (int i = 0; i < 256; ++i) values[i] = static_cast<unsigned char>(i);
    if (greyOut) {
      map->lineToGrayBytes(values.data(), rows.table.data(), 256);
    } else {
      std::vector<unsigned> packed(256);
      map->lineToPackedRgb(values.data(), packed.data(), 256);
      bool bgr = rows.sourceMode == colorModeBGR8 || rows.sourceMode == colorModeBGRA8;
      for (int i = 0; i < 256; ++i) {
        unsigned char r = static_cast<unsigned char>(packed[i] >> 16);
        unsigned char g = static_cast<unsigned char>(packed[i] >> 8);
        unsigned char b = static_cast<unsigned char>(packed[i]);
        rows.table[i * 3] = bgr ? b : r;
        rows.table[i * 3 + 1] = g;
        rows.table[i * 3 + 2] = bgr ? r : b;
      }
    }
  } else {
    rows.packed.resize(width);
    rows.grey.resize(width);
  }
  double m[6];
  imageMatrix(state, m);
  ImageCaptureTarget target;
  ImageCaptureTarget* capturing = imageCapture(&target, true);
  if (capturing && inGlyph()) sideOf(SideState::glyph)->frame.showsPicture = true;
  // A see-through image tints what lies below it: the raster under it is
  // kept from before the drawing, so that its record can tell the image's
  // own colours and opacity from the page it is drawn over.
  RasterBefore before;
  const bool drawnSeeThrough = !maskColors && (rasterizer->fillAlpha() < 1 || (softMasked && rasterizer->softMask()));
  // Its record needs a drawing of its own: one of a tile recorded with the
  // raster's painting off would find nothing drawn.
  if (drawnSeeThrough && drawsTilingCell()) tilingCell()->cell.recordsNeedDrawing = true;
  // A see-through image in a knockout group is one of its paints: the
  // pixels its box covers are set back to the group's backdrop first, and
  // where that took earlier paint of the group away its record is the page
  // as drawn, not its own colours over what lies below. (An opaque one
  // covers the group's earlier paint anyway; one with a mask of its own
  // covers only part of its box.)
  bool knockedOut = false;
  const SideState* knockout = drawnSeeThrough && !ownMask ? knockoutBackdrop() : nullptr;
  // A translucent one with a mask of its own (a stencil, a soft mask or a
  // colour key) is laid over the backdrop only where it paints, which is
  // known once it is drawn.
  const SideState* maskedKnockout = nullptr;
  if ((maskColors || ownMask) && rasterizer->fillAlpha() < 1 && !rasterizer->blendFunction())
    maskedKnockout = knockoutBackdrop();
  // An image drawn whole on the page is paint over all its box, of the
  // paper's colour or not: blended paint laid over it later blends with it.
  const bool paintsItsBox = !maskColors && !ownMask && drawsOnPage() && rasterMode != colorModeMono1;
  std::vector<CoveredRun> boxRuns;
  if (knockout || maskedKnockout || paintsItsBox) {
    SplashVecPath box;
    box.startSubpath(m[4], m[5]);
    box.addLine(m[0] + m[4], m[1] + m[5]);
    box.addLine(m[0] + m[2] + m[4], m[1] + m[3] + m[5]);
    box.addLine(m[2] + m[4], m[3] + m[5]);
    box.closeSubpath();
    coveredRuns(&box, false, false, &boxRuns);
  }
  if (knockout) knockedOut = knockOut(*knockout, boxRuns);
  bool seeThrough = capturing && drawnSeeThrough && !knockedOut && takeRasterBefore(targetRaster, m, &before);
  if (maskedKnockout && !seeThrough && !takeRasterBefore(targetRaster, m, &before)) maskedKnockout = nullptr;
  size_t recordsBefore = capture.imageCount();
  drawBlendedOverPaper(
      [&] { rasterizer->drawImage(nextPictureRow, &rows, rows.sourceMode, width, height, m, capturing); });
  if (maskedKnockout &&
      knockOutMasked(*maskedKnockout, boxRuns, before, ownMask ? rasterizer->softMask() : nullptr))
    seeThrough = false;
  if (paintsItsBox) notePainted(boxRuns);
  if (maskColors || ownMask) markMaskedRecord(capture, recordsBefore);
  if (seeThrough && capture.imageCount() == recordsBefore + 1)
    recordOwnColours(capture.lastImage(), before, rasterizer->fillAlpha(), softMasked ? rasterizer->softMask() : nullptr,
                     capture.ownColoursUnread());
  if (inlineImage) dropRemainingRows(&reader, rows.rowsRead, height);
  str->close();
}

void SplashOutputDev::drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                  GfxImagePixelMap* map, int* maskColors, bool inlineImage) {
  if (pageUnavailable) {
    if (inlineImage)
      skipImageData(str, width, height, static_cast<long long>(map->componentCount()) * map->bitsPerComponent());
    return;
  }
  SideState* tile = maskColors ? tilingCell() : nullptr;
  if (tile) tile->cell.recordsNeedDrawing = true;
  drawPictureRows(state, str, width, height, map, maskColors, inlineImage);
  if (!inGlyph() || glyphDrawsOnPage()) paintedSomething = 1;
}

SplashRaster* SplashOutputDev::softMaskFromImage(GfxDrawState* state, Stream* mask, int w, int h,
                                                 GfxImagePixelMap* map) {
  SplashRaster* r = new SplashRaster(targetRaster->width(), targetRaster->height(), 1, colorModeMono8, true);
  if (!r->isOk() || !map || !map->isValid()) {
    delete r;
    return nullptr;
  }
  {
    SplashRasterizer maskRasterizer(r);
    maskRasterizer.setStopCheck(stopCheck);
    unsigned char zero[4] = {0, 0, 0, 0};
    maskRasterizer.clear(zero);
    ImageSampleReader reader(mask, w, map->componentCount(), map->bitsPerComponent());
    if (reader.isOk()) {
      reader.reset();
      PictureRows rows;
      rows.reader = &reader;
      rows.map = map;
      rows.width = w;
      rows.components = map->componentCount();
      rows.maskColors = nullptr;
      rows.rowsRead = 0;
      rows.sourceMode = colorModeMono8;
      rows.packed.resize(w > 0 ? w : 1);
      rows.grey.resize(w > 0 ? w : 1);
      if (rows.components == 1) {
        rows.table.resize(256);
        std::vector<unsigned char> values(256);
        for (int i = 0; i < 256; ++i) values[i] = static_cast<unsigned char>(i);
        map->lineToGrayBytes(values.data(), rows.table.data(), 256);
      }
      double m[6];
      imageMatrix(state, m);
      maskRasterizer.drawImage(nextPictureRow, &rows, colorModeMono8, w, h, m, nullptr);
    }
  }
  mask->close();
  return r;
}

SplashRaster* SplashOutputDev::softMaskFromStencil(GfxDrawState* state, Stream* mask, int w, int h,
                                                   bool invert) {
  SplashRaster* r = new SplashRaster(targetRaster->width(), targetRaster->height(), 1, colorModeMono8, true);
  if (!r->isOk()) {
    delete r;
    return nullptr;
  }
  {
    SplashRasterizer maskRasterizer(r);
    maskRasterizer.setStopCheck(stopCheck);
    unsigned char zero[4] = {0, 0, 0, 0}, full[4] = {255, 255, 255, 255};
    maskRasterizer.clear(zero);
    maskRasterizer.setFillPaint(new SplashSolidColor(full));
    ImageSampleReader reader(mask, w, 1, 1);
    if (reader.isOk()) {
      reader.reset();
      // A mask sample of 1 hides the picture; with an inverting Decode, 0.
      MaskRows rows{&reader, w, static_cast<unsigned char>(invert ? 1 : 0), 0};
      double m[6];
      imageMatrix(state, m);
      maskRasterizer.fillImageMask(nextMaskRow, &rows, w, h, m, nullptr);
    }
  }
  mask->close();
  return r;
}

void SplashOutputDev::drawPictureThroughMask(GfxDrawState* state, Stream* str, int width, int height,
                                             GfxImagePixelMap* map, Stream* mask, SplashRaster* softMask,
                                             bool soft) {
  if (softMask) {
    rasterizer->setSoftMask(softMask);
    drawPictureRows(state, str, width, height, map, nullptr, false, soft, true);
    rasterizer->setSoftMask(nullptr);
  }
  mask->close();
  str->close();
  if (!inGlyph() || glyphDrawsOnPage()) paintedSomething = 1;
}

void SplashOutputDev::drawPictureWithStencil(GfxDrawState* state, PdfObject* ref, Stream* str, int width,
                                             int height, GfxImagePixelMap* map, Stream* mask, int maskWidth,
                                             int maskHeight, bool maskInvert) {
  SplashRaster* softMask =
      pageUnavailable ? nullptr : softMaskFromStencil(state, mask, maskWidth, maskHeight, maskInvert);
  drawPictureThroughMask(state, str, width, height, map, mask, softMask, false);
}

void SplashOutputDev::drawPictureWithSoftMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width,
                                              int height, GfxImagePixelMap* map, Stream* mask, int maskWidth,
                                              int maskHeight, GfxImagePixelMap* maskMap) {
  SplashRaster* softMask = pageUnavailable ? nullptr : softMaskFromImage(state, mask, maskWidth, maskHeight, maskMap);
  drawPictureThroughMask(state, str, width, height, map, mask, softMask, true);
}

// ---------------------------------------------------------------------------
// Tiling cells drawn once

bool SplashOutputDev::beginTilingCell(GfxDrawState* state, const double cell[6], const double bbox[4]) {
  if (drawsTilingCell()) {
    // A pattern inside the cell is tiled against the page's clip box.
    doubtTilingCell();
    return false;
  }
  if (pageUnavailable || inGlyph() || !targetRaster->isOk()) return false;
  if (rasterMode != colorModeMono8 && rasterMode != colorModeRGB8 && rasterMode != colorModeBGR8) return false;
  if (rasterizer->softMask() || rasterizer->blendFunction() || rasterizer->fillAlpha() != 1 ||
      rasterizer->strokeAlpha() != 1)
    return false;
  const double* t = state->transform();
  double d[6] = {cell[0] * t[0] + cell[1] * t[2],        cell[0] * t[1] + cell[1] * t[3],
                 cell[2] * t[0] + cell[3] * t[2],        cell[2] * t[1] + cell[3] * t[3],
                 cell[4] * t[0] + cell[5] * t[2] + t[4], cell[4] * t[1] + cell[5] * t[3] + t[5]};
  for (double v : d) {
    if (!std::isfinite(v)) return false;
  }
  // Only an upright cell is the same bitmap at every tile; a rotated or
  // skewed one is drawn tile by tile.
  double scale = std::fabs(d[0]) + std::fabs(d[3]);
  if (d[0] == 0 || d[3] == 0 || std::fabs(d[1]) > scale * 1e-9 || std::fabs(d[2]) > scale * 1e-9) return false;
  double xa = std::fmin(bbox[0] * d[0], bbox[2] * d[0]) + d[4], xb = std::fmax(bbox[0] * d[0], bbox[2] * d[0]) + d[4];
  double ya = std::fmin(bbox[1] * d[3], bbox[3] * d[3]) + d[5], yb = std::fmax(bbox[1] * d[3], bbox[3] * d[3]) + d[5];
  // The cell is drawn with its box's low edges just short of a pixel's
  // middle: an image filling the box, whose edges round to pixel edges,
  // then covers the step's pixel count rounded up, so that copies a whole
  // number of pixels apart leave no column or row between them. (Paths
  // take every pixel they touch and cover that many at any shift.)
  // Steps of whole pixels need no shift: every copy is then its tile.
  const double kShortOfMiddle = 0.48;
  double shiftX = std::floor(xa) + kShortOfMiddle - xa, shiftY = std::floor(ya) + kShortOfMiddle - ya;
  auto wholePixels = [](double v) { return std::fabs(v - std::nearbyint(v)) < 1e-6; };
  if (wholePixels(xb - xa)) shiftX = 0;
  if (wholePixels(yb - ya)) shiftY = 0;
  double x0 = std::floor(xa) - 2, x1 = std::ceil(xb) + 2;
  double y0 = std::floor(ya) - 2, y1 = std::ceil(yb) + 2;
  const double kCoordBound = 1 << 30;
  if (!(std::fabs(x0) < kCoordBound && std::fabs(y0) < kCoordBound && std::fabs(x1) < kCoordBound &&
        std::fabs(y1) < kCoordBound))
    return false;
  if ((x1 - x0) * (y1 - y0) > static_cast<double>(engineLimits.tilingCellMaxPixels)) return false;
  int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
  const int bounds[4] = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x0) + w - 1,
                         static_cast<int>(y0) + h - 1};
  SideState* tile = pushSide(SideState::tile, bounds, 0);
  for (int i = 0; i < 2; ++i) {
    tile->drawn[i] = new SplashRaster(w, h, 1, rasterMode, true);
    if (!tile->drawn[i]->isOk()) {
      popSide(tile);
      return false;
    }
  }
  for (int i = 0; i < 6; ++i) tile->cell.matrix[i] = d[i];
  tile->cell.shiftX = shiftX;
  tile->cell.shiftY = shiftY;
  tile->savedStrokedDashPieces = strokedDashPieces;
  return true;
}

bool SplashOutputDev::nextTilingCellPass(GfxDrawState* state) {
  SideState* tile = tilingCell();
  if (!tile) return false;
  endTilingCellPass(*tile);
  if (tile->cell.doubt || tile->passes >= 2) return false;
  SplashRaster* r = tile->drawn[tile->passes];
  unsigned char ground[4];
  std::memset(ground, tile->passes == 0 ? 0 : 255, sizeof ground);
  ++tile->passes;
  // The drawings are not the page's: the tiles record themselves.
  drawOnSideRaster(state, r, tile->bounds[0] - tile->cell.shiftX, tile->bounds[1] - tile->cell.shiftY, &tile->saved);
  rasterizer->clear(ground);
  tile->drawing = true;
  return true;
}

void SplashOutputDev::drawOnRaster(SplashRaster* r, double x, double y, SetAside* saved) {
  saved->raster = targetRaster;
  saved->rasterizer = rasterizer;
  saved->capture = captureShapes;
  saved->originX = originX;
  saved->originY = originY;
  targetRaster = r;
  originX = x;
  originY = y;
  rasterizer = new SplashRasterizer(r);
  rasterizer->setStopCheck(stopCheck);
}

void SplashOutputDev::drawOnSideRaster(GfxDrawState* state, SplashRaster* side, double x, double y,
                                       SetAside* saved) {
  drawOnRaster(side, x, y, saved);
  setDefaultPaints();
  changeFillColor(state);
  changeStrokeColor(state);
  applyLineState(state);
  captureShapes = 0;
}

void SplashOutputDev::backFromRaster(SetAside* saved) {
  delete rasterizer;
  rasterizer = saved->rasterizer;
  targetRaster = saved->raster;
  originX = saved->originX;
  originY = saved->originY;
  captureShapes = saved->capture;
  *saved = SetAside();
}

void SplashOutputDev::endTilingCellPass(SideState& cell) {
  if (!cell.drawing) return;
  backFromRaster(&cell.saved);
  cell.drawing = false;
  // The drawings of the cell spend no dash budget: the tiles did not.
  strokedDashPieces = cell.savedStrokedDashPieces;
}

SplashOutputDev::SideState* SplashOutputDev::tilingCell() const { return sideOf(SideState::tile); }

void SplashOutputDev::doubtTilingCell() {
  if (SideState* tile = tilingCell()) tile->cell.doubt = true;
}

bool SplashOutputDev::drawsTilingCell() const {
  const SideState* tile = tilingCell();
  return tile && tile->drawing;
}

int SplashOutputDev::copyTilingCell(GfxDrawState* state, double xStep, double yStep, int nx, int ny) {
  SideState* tile = tilingCell();
  if (!tile) return tilingCellNotCopied;
  endTilingCellPass(*tile);
  const SplashRaster* onBlack = tile->drawn[0];
  const SplashRaster* onWhite = tile->drawn[1];
  bool copyable = onBlack && onWhite && !tile->cell.doubt && tile->passes == 2 &&
                  !(captureShapes && tile->cell.recordsNeedDrawing);
  int w = copyable ? onBlack->width() : 0, h = copyable ? onBlack->height() : 0;
  SplashRaster cover(copyable ? w : 1, copyable ? h : 1, 1, colorModeMono8, true);
  copyable = copyable && cover.isOk();
  const int n = componentsForMode(rasterMode);
  // The cell's pixels wholly painted in the paper's colour, which the page
  // is to know from bare paper where the copies lay them.
  std::vector<CoveredRun> paperColoured;
  // Painted pixels read the same on both grounds; unpainted ones keep their
  // ground; partly covered ones (an image's edge) lie between: lighter on
  // white than on black in every channel, or the drawings are not a paint
  // laid over a ground.
  for (int y = 0; copyable && y < h; ++y) {
    const unsigned char* a = onBlack->data() + static_cast<long long>(y) * onBlack->rowStride();
    const unsigned char* b = onWhite->data() + static_cast<long long>(y) * onWhite->rowStride();
    unsigned char* c = cover.data() + static_cast<long long>(y) * cover.rowStride();
    for (int x = 0; x < w; ++x, a += n, b += n) {
      bool same = true, ground = true;
      for (int i = 0; i < n; ++i) {
        same = same && a[i] == b[i];
        ground = ground && a[i] == 0 && b[i] == 255;
        copyable = copyable && a[i] <= b[i];
      }
      c[x] = same ? 255 : ground ? 0 : 128;
      if (same && showsPaperColour(a, n)) addCoveredPixel(&paperColoured, y, x);
    }
  }
  const bool notePaper = copyable && !paperColoured.empty() && drawsOnPage();
  if (copyable) {
    const double* d = tile->cell.matrix;
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        // Each copy is placed from the first tile, so rounding does not
        // add up across the page; the drawing's shift is taken back, and a
        // copy's paint lies within half a pixel of its tile's.
        double dx = std::nearbyint(i * xStep * d[0] + j * yStep * d[2] - tile->cell.shiftX);
        double dy = std::nearbyint(i * xStep * d[1] + j * yStep * d[3] - tile->cell.shiftY);
        // The raster copied onto may be a side state's, standing at the
        // origin.
        double px = tile->bounds[0] + dx - originX, py = tile->bounds[1] + dy - originY;
        if (std::fabs(px) >= 2147483647.0 - w || std::fabs(py) >= 2147483647.0 - h) continue;
        rasterizer->copyCell(onBlack, onWhite, &cover, static_cast<int>(px), static_cast<int>(py));
        if (notePaper) notePaintedInClip(paperColoured, static_cast<int>(px), static_cast<int>(py));
      }
    }
    if (!inGlyph()) paintedSomething = 1;
  }
  popSide(tile);
  if (!copyable) return tilingCellNotCopied;

  if (!captureShapes) return tilingCellCopied;
  rasterizer->setPaintSuppressed(true);
  return tilingCellCopiedRecordsWanted;
}

void SplashOutputDev::endTilingCellRecords(GfxDrawState* state) { rasterizer->setPaintSuppressed(false); }
