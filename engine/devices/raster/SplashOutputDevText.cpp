// The text side of the rasterizing device: the font update (which never
// gives a glyph font, there being no font engine) and Type 3 glyphs, run as
// graphics and cached as bitmaps per font and matrix.
#include <cmath>
#include <cstdio>
#include <vector>

#include "document/ErrorReport.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/EngineSettings.h"
#include "fonts/GfxFont.h"
#include "interpreter/GfxDrawState.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashFont.h"
#include "raster/SplashFontManager.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"
#include "devices/raster/SplashOutputDev.h"
#include "devices/raster/Type3GlyphCache.h"

namespace {

// The key of a font file in the font manager: the font's reference (a
// stand-in standard font is found by the reference of the font it stands
// in for).
class SplashOutFontFileID : public SplashFontFileID {
 public:
  explicit SplashOutFontFileID(PdfRef ref) : ref(ref) {}
  bool sameAs(const SplashFontFileID* other) const override {
    const SplashOutFontFileID* o = static_cast<const SplashOutFontFileID*>(other);
    return o->ref.num == ref.num && o->ref.gen == ref.gen;
  }

 private:
  PdfRef ref;
};

// Standard fonts that stand in for a font without a font program, by
// fixed pitch, serif, bold and italic.
const char* const kSubstituteNames[16] = {
    "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold",    "Helvetica-BoldOblique",
    "Times-Roman", "Times-Italic",      "Times-Bold",        "Times-BoldItalic",
    "Courier",     "Courier-Oblique",   "Courier-Bold",      "Courier-BoldOblique",
    "Symbol",      "Symbol",            "Symbol",            "Symbol"};

// Font references the font table invents for direct font dictionaries:
// the same invented reference may name other fonts on other pages.
bool isInventedId(PdfRef id) { return id.gen >= 100000 || id.num < 0; }

}  // namespace

void SplashOutputDev::reportOnce(const std::string& message) {
  // A document names few fonts; the bound only guards against a hostile one.
  const size_t kMaxRemembered = 4096;
  if (reportedFontMessages.count(message)) return;
  if (reportedFontMessages.size() < kMaxRemembered) reportedFontMessages.insert(message);
  reportError(-1, "%s", message.c_str());
}

void SplashOutputDev::changeFont(GfxDrawState* state) {
  fontDirty = false;
  glyphFont = nullptr;
  GfxFont* font = state->font();
  if (!font || font->kind() == GfxFontKind::type3 || !fontManager) return;
  const char* name = font->name() ? font->name()->cString() : "(unnamed)";
  SplashOutFontFileID* id = new SplashOutFontFileID(font->id());
  SplashFontFile* file = fontManager->findFontFile(id);
  if (!file) {
    if (font->embeddedFileRef().num >= 0) {
      delete id;
      return;
    }
    const char* path = nullptr;
    bool trueType = false;
    if (font->externalFile()) {
      path = font->externalFile()->cString();
      trueType = font->kind() == GfxFontKind::trueType || font->kind() == GfxFontKind::cidTrueType;
    } else {
      EngineSettings* settings = globalSettings();
      DisplayFontEntry* entry = nullptr;
      if (settings && font->isComposite()) {
        const ByteString* collection = static_cast<GfxCIDFont*>(font)->collectionName();
        if (collection) entry = settings->findDisplayCIDFont(font->name(), collection);
      } else if (settings) {
        if (font->name()) entry = settings->findDisplayFont(font->name());
        if (!entry) {
          int index = (font->isFixedWidth() ? 8 : font->isSerif() ? 4 : 0) + (font->isBold() ? 2 : 0) +
                      (font->isItalic() ? 1 : 0);
          ByteString standard(kSubstituteNames[index]);
          entry = settings->findDisplayFont(&standard);
        }
      }
      if (!entry) {
        delete id;
        reportOnce(std::string("Couldn't find a font for '") + name + "'");
        return;
      }
      path = entry->path->cString();
      trueType = entry->kind == displayFontTrueType;
      // A composite font drawn with a TrueType display font finds its
      // glyphs through the Unicode values of its CIDs.
      if (trueType && font->isComposite()) {
        CodeToUnicodeMap* map = static_cast<GfxCIDFont*>(font)->unicodeMap();
        if (map) {
          map->release();
        } else {
          reportOnce(std::string("Couldn't find a mapping to Unicode for font '") + name + "'");
        }
      }
    }
    // The loaders keep no file: the rasterizer has no font engine.
    if (trueType) {
      file = fontManager->loadTrueTypeFile(id, path, false, nullptr);
    } else if (font->isComposite()) {
      file = fontManager->loadCidFile(id, path, false);
    } else {
      file = fontManager->loadType1File(id, path, false);
    }
    delete id;
    if (!file) {
      reportOnce(std::string("Couldn't create a font for '") + name + "'");
      return;
    }
  } else {
    delete id;
  }
  double m11, m12, m21, m22;
  state->fontToDeviceMatrix(&m11, &m12, &m21, &m22);
  m11 *= state->horizontalScaling();
  m12 *= state->horizontalScaling();
  double mat[4] = {m11, -m12, m21, -m22};
  if (std::fabs(m11 * m22 - m12 * m21) < 0.01) {
    mat[0] = 0.01;
    mat[1] = 0;
    mat[2] = 0;
    mat[3] = 0.01;
  }
  glyphFont = fontManager->scaledFont(file, mat);
}

void SplashOutputDev::drawGlyph(GfxDrawState* state, double x, double y, double dx, double dy, double originX,
                                double originY, unsigned code, int nBytes, unsigned* unicode, int unicodeLen) {
  SideState* form = sideOf(SideState::form);
  if (form && form->drawing && form->passes <= form->maskPasses && state->renderMode() != 3)
    form->maskTextUndrawn = true;
  if (fontDirty) changeFont(state);
  if (!glyphFont || pageUnavailable) return;
  doubtTilingCell();
  countMaskWork(kMaskPaintWork);
  double dxx, dyy;
  state->toDevice(x - originX, y - originY, &dxx, &dyy);
  rasterizer->fillChar(dxx - originX, dyy - originY, static_cast<int>(code), glyphFont);
}

bool SplashOutputDev::heldByOpenGlyph(const Type3GlyphCache* cache) const {
  for (const auto& side : sideStates)
    if (side->kind == SideState::glyph && side->frame.cache == cache) return true;
  return false;
}

bool SplashOutputDev::glyphDrawsOnPage() const {
  for (const auto& side : sideStates)
    if (side->kind == SideState::glyph && side->frame.slot) return false;
  return true;
}

bool SplashOutputDev::inGlyph() const { return sideOf(SideState::glyph) != nullptr; }

bool SplashOutputDev::colourIsFree() const {
  const SideState* glyph = sideOf(SideState::glyph);
  return !glyph || !glyph->frame.boxSeen;
}

void SplashOutputDev::blitType3Glyph(Type3GlyphCache* cache, unsigned char* data, double x, double y) {
  GlyphBitmap glyph;
  glyph.xOrigin = -cache->glyphX();
  glyph.yOrigin = -cache->glyphY();
  glyph.width = cache->glyphW();
  glyph.height = cache->glyphH();
  glyph.antialiased = cache->antialiased();
  glyph.data = data;
  glyph.ownsData = false;
  // (x, y) is on the page; the raster drawn on stands at the origin.
  // A glyph in a knockout group is one of its paints: the pixels it covers
  // are set back to the group's backdrop first.
  if (const SideState* knockout = knockoutBackdrop()) {
    const double left = std::floor(x - originX) - glyph.xOrigin, top = std::floor(y - originY) - glyph.yOrigin;
    if (std::fabs(left) < 1 << 30 && std::fabs(top) < 1 << 30) {
      SplashClipRegion* clip = rasterizer->clip();
      const int gx0 = static_cast<int>(left), gy0 = static_cast<int>(top);
      const int rowBytes = glyph.antialiased ? glyph.width : (glyph.width + 7) >> 3;
      std::vector<CoveredRun> runs;
      for (int gy = 0; gy < glyph.height; ++gy) {
        const unsigned char* row = data + static_cast<long>(gy) * rowBytes;
        int start = -1;
        for (int gx = 0; gx <= glyph.width; ++gx) {
          const bool set =
              gx < glyph.width && (glyph.antialiased ? row[gx] != 0 : ((row[gx >> 3] >> (7 - (gx & 7))) & 1) != 0);
          const bool on = set && clip->containsPoint(gx0 + gx, gy0 + gy);
          if (on && start < 0) start = gx;
          if (!on && start >= 0) {
            runs.push_back(CoveredRun{gy0 + gy, gx0 + start, gx0 + gx - 1});
            start = -1;
          }
        }
      }
      knockOut(*knockout, runs);
    }
  }
  rasterizer->paintGlyph(x - originX, y - originY, &glyph);
}

bool SplashOutputDev::beginType3Glyph(GfxDrawState* state, double x, double y, double dx, double dy,
                                      unsigned code, unsigned* unicode, int unicodeLen) {
  GfxFont* font = state->font();
  // An invisible glyph (render mode 3, or 7 that only clips) paints
  // nothing, whatever its procedure draws: neither its paths nor its
  // pictures.
  if (state->renderMode() == 3 || state->renderMode() == 7) return true;
  // Glyphs land at page positions: a tiling cell with glyphs is not copied.
  doubtTilingCell();
  if (pageUnavailable) return true;
  const double* m = state->transform();
  GlyphFrame frame;
  frame.code = code;
  frame.x = m[4];
  frame.y = m[5];
  if (font && !isInventedId(font->id())) {
    // The cache of this font and matrix, moved to the front.
    Type3GlyphCache* cache = nullptr;
    for (size_t i = 0; i < type3Caches.size(); ++i) {
      if (type3Caches[i]->matches(font->id(), m)) {
        cache = type3Caches[i];
        type3Caches.erase(type3Caches.begin() + static_cast<long>(i));
        type3Caches.insert(type3Caches.begin(), cache);
        break;
      }
    }
    if (!cache) {
      const double* b = font->bbox();
      double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
      bool first = true;
      for (int i = 0; i < 4; ++i) {
        double gx = b[(i & 1) ? 2 : 0], gy = b[(i & 2) ? 3 : 1];
        double px = m[0] * gx + m[2] * gy + m[4], py = m[1] * gx + m[3] * gy + m[5];
        if (first || px < xMin) xMin = px;
        if (first || px > xMax) xMax = px;
        if (first || py < yMin) yMin = py;
        if (first || py > yMax) yMax = py;
        first = false;
      }
      if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) {
        xMin = frame.x - 5;
        xMax = xMin + 30;
        yMax = frame.y + 15;
        yMin = yMax - 45;
      }
      double gx = std::floor(xMin - frame.x), gy = std::floor(yMin - frame.y);
      double gw = std::ceil(xMax) - std::floor(xMin) + 3, gh = std::ceil(yMax) - std::floor(yMin) + 3;
      // Boxes beyond the cache's cell bound (or not finite) are not cached.
      const double kMaxSide = 1 << 20;
      if (std::fabs(gx) < kMaxSide && std::fabs(gy) < kMaxSide && gw < kMaxSide && gh < kMaxSide) {
        cache = Type3GlyphCache::make(font->id(), m, static_cast<int>(gx), static_cast<int>(gy),
                                      static_cast<int>(gw), static_cast<int>(gh), rasterMode != colorModeMono1);
      }
      if (cache && static_cast<int>(type3Caches.size()) >= kMaxType3Caches) {
        // The least recently used cache that no open glyph draws from makes
        // room; with every cache held by an open glyph (glyphs nested deeper
        // than there are caches) this glyph is drawn uncached.
        int victim = -1;
        for (int i = static_cast<int>(type3Caches.size()) - 1; i >= 0 && victim < 0; --i)
          if (!heldByOpenGlyph(type3Caches[i])) victim = i;
        if (victim < 0) {
          delete cache;
          cache = nullptr;
        } else {
          delete type3Caches[victim];
          type3Caches.erase(type3Caches.begin() + victim);
        }
      }
      if (cache) type3Caches.insert(type3Caches.begin(), cache);
    }
    if (cache) {
      unsigned char* data = cache->find(code);
      if (data) {
        blitType3Glyph(cache, data, frame.x, frame.y);
        return true;
      }
    }
    frame.cache = cache;
  }
  // Inside a knockout group the glyph's own paints on the page are one paint
  // of it.
  const int none[4] = {0, 0, -1, -1};
  frame.paintPushed = sideOf(SideState::knockout) != nullptr;
  if (frame.paintPushed) pushSide(SideState::group, none, 0);
  pushSide(SideState::glyph, none, 0)->frame = frame;
  return false;
}

void SplashOutputDev::setType3GlyphBox(GfxDrawState* state, double wx, double wy, double llx, double lly,
                                       double urx, double ury) {
  // Only the first "d1" of a glyph counts; one outside any glyph is ignored.
  SideState* glyph = sideOf(SideState::glyph);
  if (!glyph || glyph->frame.boxSeen) return;
  GlyphFrame& frame = glyph->frame;
  frame.boxSeen = true;
  // The glyph is painted in the text's colour, whatever colour is current
  // in the procedure.
  Type3GlyphCache* cache = frame.cache;
  if (!cache) return;
  const double* m = state->transform();
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  for (int i = 0; i < 4; ++i) {
    double gx = (i & 1) ? urx : llx, gy = (i & 2) ? ury : lly;
    double px = m[0] * gx + m[2] * gy + m[4], py = m[1] * gx + m[3] * gy + m[5];
    if (i == 0 || px < xMin) xMin = px;
    if (i == 0 || px > xMax) xMax = px;
    if (i == 0 || py < yMin) yMin = py;
    if (i == 0 || py > yMax) yMax = py;
  }
  if (!(xMin - frame.x >= cache->glyphX()) || !(yMin - frame.y >= cache->glyphY()) ||
      !(xMax - frame.x <= cache->glyphX() + cache->glyphW()) ||
      !(yMax - frame.y <= cache->glyphY() + cache->glyphH())) {
    reportError(-1, "Bad bounding box in Type 3 glyph");
    return;
  }
  frame.slot = cache->claim(frame.code);
  // Every way of the glyph's set is being drawn into by the glyphs that
  // enclose this one: it is drawn uncached.
  if (!frame.slot) return;
  frame.savedE = m[4];
  frame.savedF = m[5];
  const bool oneBit = rasterMode == colorModeMono1;
  glyph->drawn[0] =
      new SplashRaster(cache->glyphW(), cache->glyphH(), 1, oneBit ? colorModeMono1 : colorModeMono8, true);
  // The glyph's raster is its cache cell: the glyph is drawn at its place
  // there, wherever the raster it is set on stands.
  drawOnRaster(glyph->drawn[0], 0, 0, &glyph->saved);
  glyph->drawing = true;
  unsigned char zero[4] = {0, 0, 0, 0}, on[4] = {static_cast<unsigned char>(oneBit ? 1 : 255), 0, 0, 0};
  rasterizer->clear(zero);
  rasterizer->setFillPaint(new SplashSolidColor(on));
  rasterizer->setStrokePaint(new SplashSolidColor(on));
  state->setTransform(m[0], m[1], m[2], m[3], -cache->glyphX(), -cache->glyphY());
  applyLineState(state);
}

void SplashOutputDev::noteGlyphPaint(const SplashVecPath* path, bool stroke) {
  if (path->count() == 0) return;
  const PathPoint* points = path->points();
  double box[4] = {points[0].x, points[0].y, points[0].x, points[0].y};
  for (int i = 1; i < path->count(); ++i) {
    box[0] = std::fmin(box[0], points[i].x), box[1] = std::fmin(box[1], points[i].y);
    box[2] = std::fmax(box[2], points[i].x), box[3] = std::fmax(box[3], points[i].y);
  }
  // A stroke reaches past its path by half its width, more at a miter
  // (a long one's spike may be cut).
  const double miter = std::fmin(std::fmax(rasterizer->miterLimit(), 1.0), 10.0);
  const double reach = stroke ? rasterizer->lineWidth() * miter / 2 + 1 : 1;
  double* into = sideOf(SideState::glyph)->frame.paintBox;
  const bool empty = into[2] < into[0];
  into[0] = empty ? box[0] - reach : std::fmin(into[0], box[0] - reach);
  into[1] = empty ? box[1] - reach : std::fmin(into[1], box[1] - reach);
  into[2] = empty ? box[2] + reach : std::fmax(into[2], box[2] + reach);
  into[3] = empty ? box[3] + reach : std::fmax(into[3], box[3] + reach);
}

void SplashOutputDev::endType3Glyph(GfxDrawState* state) {
  SideState* glyph = sideOf(SideState::glyph);
  if (!glyph) return;
  const GlyphFrame frame = glyph->frame;
  if (frame.slot) {
    Type3GlyphCache* cache = frame.cache;
    const int rowBytes = cache->antialiased() ? cache->glyphW() : (cache->glyphW() + 7) >> 3;
    for (int y = 0; y < cache->glyphH(); ++y) {
      const unsigned char* src = targetRaster->data() + static_cast<long>(y) * targetRaster->rowStride();
      std::copy(src, src + rowBytes, frame.slot + static_cast<long>(y) * rowBytes);
    }
    // A glyph whose drawing a stop cut short is not kept for later pages.
    cache->release(frame.slot, !rasterizer->stopped());
    glyph->frame.slot = nullptr;
  }
  // The glyph's state is popped, and its paint in a knockout group (the
  // state below it) with it.
  popSide(glyph);
  if (frame.paintPushed && !sideStates.empty() && sideStates.back()->kind == SideState::group)
    popSide(sideStates.back().get());
  // A glyph that shows a picture is that picture on the page, its text
  // unseen: its path paints are recorded as the raster's area too, so that
  // they are not lost beside it.
  if (frame.showsPicture && frame.paintBox[2] >= frame.paintBox[0])
    recordShadingArea(state, frame.paintBox[0], frame.paintBox[1], frame.paintBox[2], frame.paintBox[3]);
  if (!frame.slot) return;
  const double* m = state->transform();
  state->setTransform(m[0], m[1], m[2], m[3], frame.savedE, frame.savedF);
  blitType3Glyph(frame.cache, frame.slot, frame.x, frame.y);
}
