// Paint that shows what lies below it otherwise than by covering it: a
// blend mode other than Normal, and the paints of a knockout group, which
// are laid over what lay below the group. The page raster draws them as the
// page does; a captured shape could only show them as opaque paint of their
// own colour, so they are recorded as the area of the raster they change.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "devices/raster/SplashOutputDev.h"
#include "document/Limits.h"
#include "interpreter/GfxDrawState.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"

void SplashOutputDev::keepCoveredRun(void* context, int y, int x0, int x1) {
  static_cast<std::vector<CoveredRun>*>(context)->push_back(CoveredRun{y, x0, x1});
}

void SplashOutputDev::coveredRuns(SplashVecPath* path, bool stroke, bool evenOdd, std::vector<CoveredRun>* runs) {
  runs->clear();
  if (stroke) {
    rasterizer->strokeSpans(path, keepCoveredRun, runs);
  } else {
    rasterizer->fillSpans(path, evenOdd, keepCoveredRun, runs);
  }
}

const SplashOutputDev::SideState* SplashOutputDev::knockoutBackdrop() const {
  const SideState* innermost = sideOf(SideState::knockout);
  // A glyph drawn into its cache paints no pixel of the page.
  if (!innermost || !innermost->belowOf || innermost->belowOf != targetRaster || (inGlyph() && !glyphDrawsOnPage()))
    return nullptr;
  if (innermost->below.mode != targetRaster->mode()) return nullptr;
  return innermost;
}

bool SplashOutputDev::knockOut(const SideState& knockout, const std::vector<CoveredRun>& runs) {
  const RasterBefore& backdrop = knockout.below;
  // The bytes of a plain group directly inside a knockout group of the
  // given backdrop, one for each pixel of it.
  auto paintedOf = [](SideState* plain, const RasterBefore& box) {
    if (plain->painted.empty())
      plain->painted.assign(static_cast<size_t>((box.x1 - box.x0) * (box.y1 - box.y0)), 0);
    return plain->painted.data();
  };
  // The knockout group's paint that holds this one: a plain group directly
  // inside it (the outermost above it on the stack), or none.
  SideState* child = nullptr;
  auto at = sideStates.rbegin();
  for (; at != sideStates.rend() && at->get() != &knockout; ++at)
    if ((*at)->kind == SideState::group) child = at->get();
  const size_t boxWidth = static_cast<size_t>(backdrop.x1 - backdrop.x0);
  if (child) paintedOf(child, backdrop);
  bool changed = false;
  const int bytes = backdrop.bytes;
  for (const CoveredRun& run : runs) {
    if (run.y < 0 || run.y >= targetRaster->height()) continue;
    long long x0 = std::max<long long>({run.x0, backdrop.x0, 0});
    long long x1 = std::min<long long>({static_cast<long long>(run.x1) + 1, backdrop.x1, targetRaster->width()});
    const unsigned char* from = backdrop.at(x0, run.y);
    if (x1 <= x0 || !from) continue;
    unsigned char* to = targetRaster->data() + static_cast<long long>(run.y) * targetRaster->rowStride() + x0 * bytes;
    if (!child) {
      size_t length = static_cast<size_t>((x1 - x0) * bytes);
      if (!changed && std::memcmp(to, from, length) != 0) changed = true;
      std::memcpy(to, from, length);
      continue;
    }
    unsigned char* painted = child->painted.data() + static_cast<size_t>(run.y - backdrop.y0) * boxWidth +
                             static_cast<size_t>(x0 - backdrop.x0);
    for (long long x = x0; x < x1; ++x, ++painted, to += bytes, from += bytes) {
      if (*painted) continue;
      *painted = 1;
      if (!changed && std::memcmp(to, from, static_cast<size_t>(bytes)) != 0) changed = true;
      std::memcpy(to, from, static_cast<size_t>(bytes));
    }
  }
  // A knockout group inside a plain group of an outer knockout group is
  // part of that plain group's paint: the pixels it paints hold the plain
  // group's paint from now on, and its later paints are laid over them.
  for (auto outer = at; outer != sideStates.rend(); ++outer) {
    if (outer == at || (*outer)->kind != SideState::knockout || (*(outer - 1))->kind != SideState::group) continue;
    const RasterBefore& box = (*outer)->below;
    if ((*outer)->belowOf != targetRaster || box.x1 <= box.x0 || box.y1 <= box.y0) continue;
    unsigned char* painted = paintedOf((outer - 1)->get(), box);
    for (const CoveredRun& run : runs) {
      const long long x0 = std::max<long long>(run.x0, box.x0), x1 = std::min<long long>(run.x1 + 1LL, box.x1);
      if (run.y < box.y0 || run.y >= box.y1 || x1 <= x0) continue;
      std::memset(painted + (run.y - box.y0) * (box.x1 - box.x0) + (x0 - box.x0), 1, static_cast<size_t>(x1 - x0));
    }
  }
  return changed;
}

bool SplashOutputDev::knockOutMasked(const SideState& knockout, const std::vector<CoveredRun>& runs,
                                     const RasterBefore& before, const SplashRaster* mask) {
  const int n = before.bytes;
  if (n != componentsForMode(targetRaster->mode())) return false;
  auto pixelAt = [&](long long x, long long y) {
    return targetRaster->data() + y * targetRaster->rowStride() + x * n;
  };
  // The pixels it painted, with their shape and drawn colour; each is set
  // back to what it was drawn over, for knockOut to lay the group's
  // backdrop there (or not, where a plain group of it painted already).
  std::vector<CoveredRun> painted;
  std::vector<unsigned char> shapes, drawn;
  for (const CoveredRun& run : runs) {
    if (run.y < before.y0 || run.y >= before.y1) continue;
    const long long x0 = std::max<long long>(run.x0, before.x0), x1 = std::min<long long>(run.x1, before.x1 - 1);
    for (long long x = x0; x <= x1; ++x) {
      unsigned char* p = pixelAt(x, run.y);
      const unsigned char* b = before.at(x, run.y);
      unsigned char shape = 0;
      if (mask) {
        if (x < mask->width() && run.y < mask->height())
          shape = mask->data()[static_cast<long long>(run.y) * mask->rowStride() + x];
      } else if (std::memcmp(p, b, static_cast<size_t>(n)) != 0) {
        shape = 255;
      }
      if (shape == 0) continue;
      addCoveredPixel(&painted, run.y, static_cast<int>(x));
      shapes.push_back(shape);
      drawn.insert(drawn.end(), p, p + n);
      std::memcpy(p, b, static_cast<size_t>(n));
    }
  }
  if (painted.empty()) return false;
  const bool changed = knockOut(knockout, painted);
  // Drawn at opacity a and shape s over b, the pixel shows r = b + s a (i -
  // b); laid over the backdrop k where it paints, it is to show
  // (1 - s) b + s (a i + (1 - a) k) = r + s (1 - a) (k - b).
  const double clear = 1.0 - rasterizer->fillAlpha();
  size_t at = 0;
  for (const CoveredRun& run : painted) {
    for (int x = run.x0; x <= run.x1; ++x, ++at) {
      unsigned char* p = pixelAt(x, run.y);
      const unsigned char* b = before.at(x, run.y);
      const double weight = shapes[at] / 255.0 * clear;
      for (int k = 0; k < n; ++k) {
        const double v = drawn[at * static_cast<size_t>(n) + static_cast<size_t>(k)] + weight * (p[k] - b[k]);
        p[k] = static_cast<unsigned char>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
      }
    }
  }
  return changed;
}

bool SplashOutputDev::drawsOnPage() const {
  // A glyph's procedure paints its shape, in the text's colour, even where
  // it draws straight on the page.
  for (const auto& side : sideStates)
    if (side->drawing || side->kind == SideState::glyph) return false;
  return true;
}

bool SplashOutputDev::isBarePaper(int x, int y, const unsigned char* pixel) const {
  if (paperHidden() || !showsPaperColour(pixel, componentsForMode(page->mode()))) return false;
  return paperPainted.empty() ||
         !paperPainted[static_cast<size_t>(y) * static_cast<size_t>(page->width()) + static_cast<size_t>(x)];
}

void SplashOutputDev::notePainted(const std::vector<CoveredRun>& runs) {
  const size_t w = static_cast<size_t>(page->width());
  if (paperPainted.empty()) paperPainted.assign(w * static_cast<size_t>(page->height()), 0);
  for (const CoveredRun& run : runs) {
    if (run.y < 0 || run.y >= page->height()) continue;
    int x0 = std::max(run.x0, 0), x1 = std::min(run.x1, page->width() - 1);
    if (x1 >= x0) std::fill_n(paperPainted.begin() + static_cast<long>(run.y * w + x0), x1 - x0 + 1, 1);
  }
}

void SplashOutputDev::notePaintedInClip(const std::vector<CoveredRun>& runs, int dx, int dy) {
  SplashClipRegion* clip = rasterizer->clip();
  std::vector<CoveredRun> held;
  for (const CoveredRun& run : runs) {
    const long long y = static_cast<long long>(run.y) + dy;
    const long long x0 = std::max<long long>(static_cast<long long>(run.x0) + dx, clip->xMin());
    const long long x1 = std::min<long long>(static_cast<long long>(run.x1) + dx, clip->xMax());
    if (y < clip->yMin() || y > clip->yMax() || x1 < x0) continue;
    const int row = static_cast<int>(y);
    if (clip->pathCount() == 0 || clip->classifySpan(static_cast<int>(x0), static_cast<int>(x1), row) == clipAllInside) {
      held.push_back(CoveredRun{row, static_cast<int>(x0), static_cast<int>(x1)});
      continue;
    }
    for (int x = static_cast<int>(x0); x <= static_cast<int>(x1); ++x) {
      if (!clip->containsPoint(x, row)) continue;
      addCoveredPixel(&held, row, x);
    }
  }
  if (!held.empty()) notePainted(held);
}

void SplashOutputDev::setPixels(unsigned char* row, size_t count, const unsigned char* colour, int n) {
  const size_t bytes = count * static_cast<size_t>(n);
  if (std::all_of(colour, colour + n, [&](unsigned char v) { return v == colour[0]; })) {
    std::memset(row, colour[0], bytes);
    return;
  }
  for (size_t i = 0; i < bytes; ++i) row[i] = colour[i % static_cast<size_t>(n)];
}

void SplashOutputDev::setCoveredRuns(const std::vector<CoveredRun>& runs, const unsigned char* colour) {
  const int n = componentsForMode(page->mode());
  for (const CoveredRun& run : runs) {
    if (run.y < 0 || run.y >= page->height()) continue;
    const int x0 = std::max(run.x0, 0), x1 = std::min(run.x1, page->width() - 1);
    if (x1 < x0) continue;
    setPixels(page->data() + static_cast<long long>(run.y) * page->rowStride() +
                  static_cast<long long>(x0) * n,
              static_cast<size_t>(x1 - x0 + 1), colour, n);
  }
}

void SplashOutputDev::blendCover(const SplashPattern* paint, PaintLanding* out) const {
  BlendFunction blend = rasterizer->blendFunction();
  const int mode = page->mode();
  const int n = componentsForMode(mode);
  // A one-bit raster keeps no colour to tell by: such a page records its
  // shapes as before.
  if (!blend || !paint || n == 0 || mode == colorModeMono1 || !page->data()) return;
  unsigned char colour[4] = {0, 0, 0, 0};
  const bool constant = paint->isConstant();
  if (constant) paint->colorAt(0, 0, colour);
  std::vector<unsigned char> varying;
  for (const CoveredRun& run : out->runs) {
    if (run.y < 0 || run.y >= page->height()) continue;
    int x0 = std::max(run.x0, 0), x1 = std::min(run.x1, page->width() - 1);
    if (x1 < x0) continue;
    out->covered += x1 - x0 + 1;
    if (!constant) {
      varying.resize(static_cast<size_t>(x1 - x0 + 1) * 4);
      paint->rowColors(x0, x1, run.y, varying.data());
    }
    const unsigned char* row = page->data() + static_cast<long long>(run.y) * page->rowStride();
    for (int x = x0; x <= x1; ++x) {
      if (!constant) std::memcpy(colour, varying.data() + static_cast<size_t>(x - x0) * 4, 4);
      // Over bare paper the page blends the paint with nothing: it shows
      // as in the normal mode.
      const unsigned char* below = row + static_cast<long long>(x) * n;
      if (isBarePaper(x, run.y, below)) {
        addCoveredPixel(&out->paper, run.y, x);
        continue;
      }
      unsigned char blended[4] = {0, 0, 0, 0};
      blend(colour, below, blended, mode);
      bool same = true;
      for (int k = 0; k < n; ++k) same = same && blended[k] == colour[k];
      if (!same) addCoveredPixel(&out->shown, run.y, x);
    }
  }
}

void SplashOutputDev::drawOverPaper(const std::vector<CoveredRun>& paper, const std::vector<CoveredRun>& runs,
                                    const std::function<void()>& draw) {
  int x0 = runs.front().x0, x1 = runs.front().x1, y0 = runs.front().y, y1 = runs.front().y;
  for (const CoveredRun& run : runs) {
    x0 = std::min(x0, run.x0), x1 = std::max(x1, run.x1);
    y0 = std::min(y0, run.y), y1 = std::max(y1, run.y);
  }
  // A stroke through a stretching pen lands a pixel apart from its runs:
  // the box a pixel wider each way (takeRasterBox adds one more) holds it.
  RasterBefore before;
  if (!takeRasterBox(page, x0 - 1.0, y0 - 1.0, x1 + 2.0, y1 + 2.0, &before, LLONG_MAX)) {
    draw();
    return;
  }
  const int n = before.bytes;
  BlendFunction blend = rasterizer->blendFunction();
  const long long dashPieces = strokedDashPieces;
  rasterizer->setBlendFunction(nullptr);
  draw();
  rasterizer->setBlendFunction(blend);
  strokedDashPieces = dashPieces;
  std::vector<unsigned char> unblended;
  auto pixelAt = [&](long long x, long long y) {
    return page->data() + y * page->rowStride() + x * n;
  };
  for (const CoveredRun& run : paper)
    for (int x = run.x0; x <= run.x1; ++x) unblended.insert(unblended.end(), pixelAt(x, run.y), pixelAt(x, run.y) + n);
  const size_t rowBytes = static_cast<size_t>((before.x1 - before.x0) * n);
  for (long long y = before.y0; y < before.y1; ++y)
    std::memcpy(pixelAt(before.x0, y), before.at(before.x0, y), rowBytes);
  draw();
  size_t at = 0;
  for (const CoveredRun& run : paper)
    for (int x = run.x0; x <= run.x1; ++x, at += static_cast<size_t>(n))
      std::memcpy(pixelAt(x, run.y), unblended.data() + at, static_cast<size_t>(n));
}

namespace {

// The device drawing blended paint through drawBlendedOverPaper on this
// thread: the blend function, a plain function, finds its raster here.
thread_local const SplashOutputDev* paperBlendDevice = nullptr;

}  // namespace

void SplashOutputDev::blendUnlessOverPaper(const unsigned char* src, const unsigned char* dst, unsigned char* blended,
                                           int mode) {
  const SplashOutputDev* dev = paperBlendDevice;
  if (!dev) {
    // Outside drawBlendedOverPaper: laid as in the normal mode.
    std::memcpy(blended, src, 4);
    return;
  }
  // Only a pixel of the paper's colour may be bare paper: the others are
  // blended at once, without finding where they lie.
  if (dev->paperHidden() || !dev->showsPaperColour(dst, componentsForMode(mode))) {
    dev->paperBlendUnder(src, dst, blended, mode);
    return;
  }
  const SplashRaster* raster = dev->page;
  // The pixel blended with is one of the page raster's: where it lies
  // tells which.
  const uintptr_t at = reinterpret_cast<uintptr_t>(dst), first = reinterpret_cast<uintptr_t>(raster->data());
  const long long stride = raster->rowStride();
  if (at >= first && stride > 0) {
    const long long offset = static_cast<long long>(at - first);
    const long long y = offset / stride, x = offset % stride / componentsForMode(mode);
    if (y < raster->height() && x < raster->width() &&
        dev->isBarePaper(static_cast<int>(x), static_cast<int>(y), dst)) {
      std::memcpy(blended, src, 4);
      return;
    }
  }
  dev->paperBlendUnder(src, dst, blended, mode);
}

void SplashOutputDev::drawBlendedOverPaper(const std::function<void()>& draw) {
  BlendFunction blend = rasterizer->blendFunction();
  const int mode = page->mode();
  // A one-bit raster keeps no colour to tell paper by.
  if (!blend || paperBlendDevice || !drawsOnPage() || mode == colorModeMono1 || componentsForMode(mode) == 0 ||
      !page->data()) {
    draw();
    return;
  }
  struct Restore {
    SplashOutputDev* dev;
    BlendFunction blend;
    ~Restore() {
      dev->rasterizer->setBlendFunction(blend);
      paperBlendDevice = nullptr;
    }
  } restore{this, blend};
  paperBlendUnder = blend;
  paperBlendDevice = this;
  rasterizer->setBlendFunction(blendUnlessOverPaper);
  draw();
}

void SplashOutputDev::blendOverRuns(const std::vector<CoveredRun>& runs, const unsigned char* colour, double alpha,
                                    bool separable) {
  BlendFunction blend = rasterizer->blendFunction();
  const int mode = page->mode();
  // The rasterizer's opacity in whole levels, and its mix of a blended
  // byte b over a byte p: (a b + (255 - a) p) / 256, truncated.
  const int a = static_cast<int>((!(alpha >= 0) ? 0 : alpha > 1 ? 1 : alpha) * 255);
  auto mix = [a](int b, int p) { return static_cast<unsigned char>((a * b + (255 - a) * p) >> 8); };
  const size_t width = static_cast<size_t>(page->width());
  const bool hidden = paperHidden();
  const unsigned char* painted = hidden || paperPainted.empty() ? nullptr : paperPainted.data();
  auto lay = [&](auto components) {
    constexpr int N = decltype(components)::value;
    // Over a byte d each channel shows tabled[k][d], found the first time a
    // channel meets d (a small fill meets few); over bare paper the colour
    // is laid as in the normal mode.
    unsigned char tabled[N][256];
    bool known[256] = {};
    auto table = [&](int d) {
      const unsigned char below[4] = {static_cast<unsigned char>(d), static_cast<unsigned char>(d),
                                      static_cast<unsigned char>(d), static_cast<unsigned char>(d)};
      unsigned char blended[4] = {0, 0, 0, 0};
      blend(colour, below, blended, mode);
      for (int k = 0; k < N; ++k) tabled[k][d] = mix(blended[k], d);
      known[d] = true;
    };
    unsigned char last[N] = {}, lastShown[N] = {};
    bool lastKnown = false;
    unsigned char* rows = page->data();
    const long long stride = page->rowStride();
    for (const CoveredRun& run : runs) {
      if (run.y < 0 || run.y >= page->height()) continue;
      const int x0 = std::max(run.x0, 0), x1 = std::min(run.x1, page->width() - 1);
      unsigned char* p = rows + static_cast<long long>(run.y) * stride + static_cast<long long>(x0) * N;
      const unsigned char* paintedRow = painted ? painted + static_cast<size_t>(run.y) * width : nullptr;
      for (int x = x0; x <= x1; ++x, p += N) {
        bool paper = !hidden;
        for (int k = 0; k < N && paper; ++k) paper = p[k] == background[k];
        if (paper && !(paintedRow && paintedRow[x])) {
          // Opaque, the normal mode sets the colour as it is.
          for (int k = 0; k < N; ++k) p[k] = a == 255 ? colour[k] : mix(colour[k], p[k]);
          continue;
        }
        if (separable || N == 1) {
          for (int k = 0; k < N; ++k) {
            if (!known[p[k]]) table(p[k]);
            p[k] = tabled[k][p[k]];
          }
          continue;
        }
        bool same = lastKnown;
        for (int k = 0; k < N && same; ++k) same = p[k] == last[k];
        if (!same) {
          unsigned char blended[4] = {0, 0, 0, 0};
          blend(colour, p, blended, mode);
          for (int k = 0; k < N; ++k) last[k] = p[k], lastShown[k] = mix(blended[k], p[k]);
          lastKnown = true;
        }
        for (int k = 0; k < N; ++k) p[k] = lastShown[k];
      }
    }
  };
  if (componentsForMode(mode) == 1)
    lay(std::integral_constant<int, 1>());
  else
    lay(std::integral_constant<int, 3>());
}

void SplashOutputDev::recordBlendedPart(CapturedShape* shape, const PaintLanding& landing) {
  const std::vector<CoveredRun>& runs = landing.runs;
  const int n = componentsForMode(page->mode());
  auto pixelAt = [&](long long x, long long y) {
    return page->data() + y * page->rowStride() + x * n;
  };
  // Over earlier paint alone, where that paint is one colour, the page
  // shows the shape in one colour: the shape takes it. The pixels at the
  // ends of its runs may hold the edge of a neighbour it touches; its
  // inner pixels tell, or all of them when it has none.
  if (landing.paper.empty() && landing.constantPaint) {
    bool inner = false;
    for (const CoveredRun& run : runs)
      if (run.x1 - run.x0 >= 2) inner = true;
    const unsigned char* first = nullptr;
    bool one = true;
    for (const CoveredRun& run : runs) {
      if (run.y < 0 || run.y >= page->height()) continue;
      int x0 = std::max(run.x0 + (inner ? 1 : 0), 0);
      int x1 = std::min(run.x1 - (inner ? 1 : 0), page->width() - 1);
      for (int x = x0; x <= x1 && one; ++x) {
        const unsigned char* p = pixelAt(x, run.y);
        if (!first) first = p;
        for (int k = 0; k < n; ++k) one = one && p[k] == first[k];
      }
    }
    if (one && first) {
      unsigned char rgb[3] = {first[0], first[n > 1 ? 1 : 0], first[n > 1 ? 2 : 0]};
      if (page->mode() == colorModeBGR8) std::swap(rgb[0], rgb[2]);
      shape->red = rgb[0], shape->green = rgb[1], shape->blue = rgb[2];
      shape->fillAlpha = shape->strokeAlpha = 1.0;
      return;
    }
  }
  // Otherwise its own colour shows over the paper, and a picture of the
  // page over the pixels where the blend changes it.
  int shown[4] = {landing.shown.front().x0, landing.shown.front().y, landing.shown.front().x1, landing.shown.front().y};
  for (const CoveredRun& run : landing.shown) {
    shown[0] = std::min(shown[0], run.x0), shown[2] = std::max(shown[2], run.x1);
    shown[1] = std::min(shown[1], run.y), shown[3] = std::max(shown[3], run.y);
  }
  const size_t bw = static_cast<size_t>(shown[2] - shown[0] + 1);
  std::vector<unsigned char> own(bw * static_cast<size_t>(shown[3] - shown[1] + 1) * 4, 0);
  for (const CoveredRun& run : landing.shown) {
    for (int x = run.x0; x <= run.x1; ++x) {
      const unsigned char* p = pixelAt(x, run.y);
      unsigned char* o = own.data() + (static_cast<size_t>(run.y - shown[1]) * bw + static_cast<size_t>(x - shown[0])) * 4;
      if (n == 1) {
        o[0] = o[1] = o[2] = p[0];
      } else if (page->mode() == colorModeBGR8) {
        o[0] = p[2], o[1] = p[1], o[2] = p[0];
      } else {
        o[0] = p[0], o[1] = p[1], o[2] = p[2];
      }
      o[3] = 255;
    }
  }
  recordShownColours(shown, own.data(), shown[0], shown[1], bw, true);
}

void SplashOutputDev::recordPaintArea(GfxDrawState* state, const std::vector<CoveredRun>& runs) {
  state->paintPending = 0;
  if (state->inShading) {
    // The shading's later pieces are not tested: its whole clip is taken.
    recordShadingArea(state, state->clipXMin(), state->clipYMin(), state->clipXMax(), state->clipYMax());
    return;
  }
  if (runs.empty()) return;
  int x0 = runs.front().x0, x1 = runs.front().x1, y0 = runs.front().y, y1 = runs.front().y;
  for (const CoveredRun& run : runs) {
    x0 = std::min(x0, run.x0);
    x1 = std::max(x1, run.x1);
    y0 = std::min(y0, run.y);
    y1 = std::max(y1, run.y);
  }
  // A stroke through a pen that stretches one way is drawn a little apart
  // from the runs of its device path: a pixel more each way holds it.
  recordShadingArea(state, x0 - 1.0, y0 - 1.0, x1 + 2.0, y1 + 2.0);
}

namespace {

// Sets the pixels of below that the outer backdrop holds to its, but those
// painted marks (a byte a pixel of outer's box; none when null or empty): the
// outer group's clip holds the inner's, so that is all of them but the
// pixel of margin each takes.
void takeBackdropOf(const RasterBefore& outer, const std::vector<unsigned char>* painted, RasterBefore* below) {
  const long long x0 = std::max(outer.x0, below->x0), x1 = std::min(outer.x1, below->x1);
  if (x1 <= x0) return;
  const size_t width = static_cast<size_t>(below->x1 - below->x0), bytes = static_cast<size_t>(below->bytes);
  for (long long y = std::max(outer.y0, below->y0); y < std::min(outer.y1, below->y1); ++y) {
    const size_t at = static_cast<size_t>(y - below->y0) * width + static_cast<size_t>(x0 - below->x0);
    unsigned char* to = below->pixels.data() + at * bytes;
    if (!painted || painted->empty()) {
      std::memcpy(to, outer.at(x0, y), static_cast<size_t>(x1 - x0) * bytes);
      continue;
    }
    const unsigned char* mark = painted->data() + (y - outer.y0) * (outer.x1 - outer.x0) + (x0 - outer.x0);
    for (long long x = x0; x < x1; ++x, to += bytes)
      if (!mark[x - x0]) std::memcpy(to, outer.at(x, y), bytes);
  }
}

}  // namespace

void SplashOutputDev::beginKnockoutGroup(GfxDrawState* state) {
  const int none[4] = {0, 0, -1, -1};
  // A knockout group directly inside another is one paint of it: laid over
  // the outer group's backdrop, against which its own paints knock out too.
  // Inside a plain group of another it is part of that group's paint, laid
  // over what the plain group lies over (the outer group's backdrop) where
  // that group has not painted yet, and over its paint where it has.
  const SideState* outer = nullptr;
  const SideState* plain = nullptr;
  for (auto it = sideStates.rbegin(); it != sideStates.rend(); ++it) {
    if ((*it)->kind == SideState::group) {
      plain = it->get();
      continue;
    }
    if ((*it)->kind == SideState::knockout) outer = it->get();
    break;
  }
  SideState* group = pushSide(SideState::knockout, none, 0);
  group->blendMode = state->blendMode();
  if (pageUnavailable || inGlyph() || !targetRaster || knockoutBytes >= engineLimits.knockoutMaxBackdropBytes) return;
  // The state's clip box is the page's; the raster drawn on may be a side
  // state's, whose first pixel lies at the origin.
  const SplashClipRegion* clip = rasterizer->clip();
  double xMin = std::fmax(state->clipXMin() - originX, clip->xMin());
  double yMin = std::fmax(state->clipYMin() - originY, clip->yMin());
  double xMax = std::fmin(state->clipXMax() - originX, clip->xMax() + 1.0);
  double yMax = std::fmin(state->clipYMax() - originY, clip->yMax() + 1.0);
  const long long room = engineLimits.knockoutMaxBackdropBytes - knockoutBytes;
  if (takeRasterBox(targetRaster, xMin, yMin, xMax, yMax, &group->below, room)) {
    group->belowOf = targetRaster;
    group->shading = state->inShading != 0;
    group->bounds[0] = static_cast<int>(group->below.x0 + originX);
    group->bounds[1] = static_cast<int>(group->below.y0 + originY);
    group->bounds[2] = static_cast<int>(group->below.x1 - 1 + originX);
    group->bounds[3] = static_cast<int>(group->below.y1 - 1 + originY);
    knockoutBytes += static_cast<long long>(group->below.pixels.size());
    if (outer && outer->belowOf == targetRaster && outer->below.mode == group->below.mode)
      takeBackdropOf(outer->below, plain ? &plain->painted : nullptr, &group->below);
  }
}

void SplashOutputDev::endKnockoutGroup(GfxDrawState* state) {
  if (const SideState* group = sideOf(SideState::knockout)) popSide(group);
}

void SplashOutputDev::beginPlainGroup(GfxDrawState* state) {
  // Only a knockout group tells its paints apart.
  if (!sideOf(SideState::knockout)) return;
  const int none[4] = {0, 0, -1, -1};
  pushSide(SideState::group, none, 0)->blendMode = state->blendMode();
}

void SplashOutputDev::endPlainGroup(GfxDrawState* state) {
  if (sideStates.empty() || !sideOf(SideState::knockout)) return;
  // Pushed above the innermost knockout group only.
  const SideState* group = sideOf(SideState::group);
  if (group) popSide(group);
}
