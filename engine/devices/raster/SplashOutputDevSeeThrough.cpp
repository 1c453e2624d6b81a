// The see-through side of the rasterizing device: forms (and images or
// shadings through a soft mask) drawn on rasters of their own, on black
// and on white, their masks drawn the same way, then laid over the page
// and recorded as images with colours and opacity of their own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"
#include "interpreter/GfxShading.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "devices/raster/MaskCover.h"
#include "devices/raster/SplashOutputDev.h"

namespace {

// x / 255 rounded, for x of 0 to 65535, without a division.
inline int div255Rounded(int x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// The luminosity of a pixel of N components (grey, or RGB or BGR as bgr
// says), in whole levels.
template <int N>
inline int luminosityOf(const unsigned char* pixel, bool bgr) {
  if (N == 1) return pixel[0];
  const int r = pixel[bgr ? N - 1 : 0], g = pixel[1 % N], b = pixel[bgr ? 0 : N - 1];
  return (30 * r + 59 * g + 11 * b + 50) / 100;
}

}  // namespace

bool SplashOutputDev::beginSeeThroughForm(GfxDrawState* state, bool masked, const double box[4]) {
  if (sideOf(SideState::form)) return beginInnerMask(state, masked, box);
  if (drawsTilingCell() || pageUnavailable || inGlyph() || !captureShapes || invertColors)
    return false;
  if (rasterMode != colorModeMono8 && rasterMode != colorModeRGB8 && rasterMode != colorModeBGR8) return false;
  if (!targetRaster->isOk() || !targetRaster->data() || rasterizer->softMask()) return false;
  int w = targetRaster->width(), h = targetRaster->height();
  long long rowBytes = targetRaster->rowStride() < 0 ? -static_cast<long long>(targetRaster->rowStride())
                                                   : static_cast<long long>(targetRaster->rowStride());
  if (rowBytes * h > engineLimits.seeThroughMaxRasterBytes) return false;
  // The pixels the form may show on: its box (a pixel wider each way)
  // within the clip's box and the raster.
  const SplashClipRegion* clip = rasterizer->clip();
  double x0 = std::fmax(std::fmax(std::floor(box[0]) - 1, clip->xMin()), 0.0);
  double y0 = std::fmax(std::fmax(std::floor(box[1]) - 1, clip->yMin()), 0.0);
  double x1 = std::fmin(std::fmin(std::ceil(box[2]) + 1, clip->xMax()), w - 1.0);
  double y1 = std::fmin(std::fmin(std::ceil(box[3]) + 1, clip->yMax()), h - 1.0);
  if (!(x1 >= x0 && y1 >= y0)) return false;
  // Each such form costs passes over its pixels: past a few pages' worth,
  // the page's later ones are drawn as any other form.
  double area = (x1 - x0 + 1) * (y1 - y0 + 1);
  if (seeThroughPixels + area > engineLimits.seeThroughMaxPagesPerPage * static_cast<double>(w) * h) return false;
  seeThroughPixels += area;
  const int region[4] = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
  // The mask passes draw on the region, or on all the clip's pixels when
  // the mask is to be kept: the form's rasters hold those.
  int bounds[4] = {region[0], region[1], region[2], region[3]};
  int maskPasses = 0;
  bool keepWide = false, maskKnown = false;
  if (masked) {
    const bool same = keptMaskFits(state);
    const int* kept = keptMask.region;
    if (same && kept[0] <= x0 && kept[1] <= y0 && kept[2] >= x1 && kept[3] >= y1) {
      // The mask is drawn already: no mask pass.
      maskKnown = true;
    } else {
      maskPasses = state->softMask().luminosity ? 1 : 2;
      const int wide[4] = {std::min(static_cast<int>(std::fmax(clip->xMin(), 0.0)), region[0]),
                           std::min(static_cast<int>(std::fmax(clip->yMin(), 0.0)), region[1]),
                           std::max(static_cast<int>(std::fmin(clip->xMax(), w - 1.0)), region[2]),
                           std::max(static_cast<int>(std::fmin(clip->yMax(), h - 1.0)), region[3])};
      const double wideArea = (wide[2] - wide[0] + 1.0) * (wide[3] - wide[1] + 1.0);
      // Once the drawings of this mask for the paints through it have cost
      // a quarter of a drawing over all the clip's pixels, it is drawn once
      // over all of those for this paint and the ones after: a mask under a
      // few small paints is not drawn over the whole page for them, one
      // under thousands is drawn about once, and one of much content is
      // not drawn again for each small paint.
      const double content = keptMask.contentWork;
      const double spent = keptMask.boxPixels + keptMask.draws * content;
      if (same && keptMaskDraws < engineLimits.keptMaskMaxDrawsPerPage &&
          spent + area + content >= (wideArea + content) / 4) {
        keepWide = true;
        std::memcpy(bounds, wide, sizeof bounds);
      }
    }
  }
  SideState* form = pushSide(SideState::form, bounds, 2);
  if (!form) return false;
  if (keepWide) ++keptMaskDraws;
  std::memcpy(form->region, region, sizeof form->region);
  form->maskPasses = maskPasses;
  form->masked = masked;
  form->blendMode = state->blendMode();
  if (masked) {
    const GfxDrawState::SoftMask& mask = state->softMask();
    form->luminosity = mask.luminosity;
    backdropBytes(mask.backdrop, form->backdrop);
    if (maskKnown) form->maskTextUndrawn = keptMask.textUndrawn;
  }
  form->savedStrokedDashPieces = strokedDashPieces;
  return true;
}

void SplashOutputDev::backdropBytes(const double backdrop[3], unsigned char out[4]) const {
  unsigned char rgb[3];
  for (int i = 0; i < 3; ++i)
    rgb[i] = static_cast<unsigned char>(std::lround(255 * std::fmin(1.0, std::fmax(0.0, backdrop[i]))));
  std::memset(out, 0, 4);
  if (rasterMode == colorModeMono8) {
    out[0] = static_cast<unsigned char>(std::lround(0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2]));
  } else if (rasterMode == colorModeBGR8) {
    out[0] = rgb[2], out[1] = rgb[1], out[2] = rgb[0];
  } else {
    out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
  }
}

int SplashOutputDev::luminosityAt(const unsigned char* pixel) const {
  // See-through forms are drawn on grey and RGB rasters only.
  if (rasterMode == colorModeMono8) return luminosityOf<1>(pixel, false);
  return luminosityOf<3>(pixel, rasterMode == colorModeBGR8);
}

void SplashOutputDev::groundRegion(const SideState& side, SplashRaster* r, const int region[4],
                                   const unsigned char colour[4]) {
  const int n = componentsForMode(rasterMode);
  const int x0 = region[0] - side.bounds[0], y0 = region[1] - side.bounds[1];
  const int x1 = region[2] - side.bounds[0], y1 = region[3] - side.bounds[1];
  // The first row pixel by pixel, the others copies of it.
  const size_t rowBytes = static_cast<size_t>(x1 - x0 + 1) * n;
  const unsigned char* first = r->data() + static_cast<long long>(y0) * r->rowStride() + static_cast<long long>(x0) * n;
  for (int y = y0; y <= y1; ++y) {
    unsigned char* row = r->data() + static_cast<long long>(y) * r->rowStride() + static_cast<long long>(x0) * n;
    if (y > y0) {
      std::memcpy(row, first, rowBytes);
      continue;
    }
    setPixels(row, static_cast<size_t>(x1 - x0 + 1), colour, n);
  }
  rasterizer->resetClipRect(x0, y0, x1, y1);
}

bool SplashOutputDev::beginInnerMask(GfxDrawState* state, bool masked, const double box[4]) {
  // Only inside a mask pass, one level deep, through a luminosity mask.
  const SideState* form = sideOf(SideState::form);
  if (!form || !form->drawing || form->passes > form->maskPasses || sideOf(SideState::innerMask) || !masked ||
      !state->softMask().luminosity || rasterizer->softMask())
    return false;
  const int* outer = form->bounds;
  double x0 = std::fmax(std::floor(box[0]) - 1, outer[0]), y0 = std::fmax(std::floor(box[1]) - 1, outer[1]);
  double x1 = std::fmin(std::ceil(box[2]) + 1, outer[2]), y1 = std::fmin(std::ceil(box[3]) + 1, outer[3]);
  if (!(x1 >= x0 && y1 >= y0)) return false;
  // Its mask spends a page of the budget, as a mask over the page would.
  const double pagePixels = static_cast<double>(page->width()) * page->height();
  if (seeThroughPixels + pagePixels > engineLimits.seeThroughMaxPagesPerPage * pagePixels) return false;
  seeThroughPixels += pagePixels;
  const int bounds[4] = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
  SideState* inner = pushSide(SideState::innerMask, bounds, 1);
  if (!inner) return false;
  std::memcpy(inner->region, bounds, sizeof inner->region);
  backdropBytes(state->softMask().backdrop, inner->backdrop);
  inner->transfer = state->softMask().transfer;
  inner->blendMode = state->blendMode();
  return true;
}

int SplashOutputDev::nextInnerMaskPass(GfxDrawState* state, SideState& inner) {
  if (inner.drawing) {
    backFromRaster(&inner.saved);
    inner.drawing = false;
  }
  const int pass = inner.passes++;
  const int n = componentsForMode(rasterMode);
  SplashRaster* r = inner.drawn[0];
  if (pass == 0) {
    drawOnSideRaster(state, r, inner.bounds[0], inner.bounds[1], &inner.saved);
    groundRegion(inner, r, inner.bounds, inner.backdrop);
    inner.drawing = true;
    return seeThroughMaskPass;
  }
  if (pass == 1) {
    // The luminosity of the mask drawn over the form's pass raster, which is
    // drawn on now, nothing outside the inner mask's bounds; the pass's
    // rasterizer owns it while the paint is drawn.
    const SideState* form = sideOf(SideState::form);
    if (!form) return seeThroughDone;
    SplashRaster* mask = new SplashRaster(targetRaster->width(), targetRaster->height(), 1, colorModeMono8, true);
    if (!mask->isOk() || !mask->data()) {
      delete mask;
      return seeThroughDone;
    }
    for (int y = 0; y < mask->height(); ++y)
      std::memset(mask->data() + static_cast<long long>(y) * mask->rowStride(), 0, static_cast<size_t>(mask->width()));
    const int rw = inner.bounds[2] - inner.bounds[0] + 1;
    const int dx = inner.bounds[0] - form->bounds[0], dy = inner.bounds[1] - form->bounds[1];
    for (int y = 0; y <= inner.bounds[3] - inner.bounds[1]; ++y) {
      const unsigned char* a = r->data() + static_cast<long long>(y) * r->rowStride();
      unsigned char* m = mask->data() + static_cast<long long>(y + dy) * mask->rowStride() + dx;
      for (int x = 0; x < rw; ++x, a += n) {
        m[x] = static_cast<unsigned char>(luminosityAt(a));
        if (inner.transfer) m[x] = (*inner.transfer)[m[x]];
      }
    }
    rasterizer->setSoftMask(mask);
    return seeThroughContentPass;
  }
  rasterizer->setSoftMask(nullptr);
  return seeThroughDone;
}

int SplashOutputDev::nextSeeThroughPass(GfxDrawState* state) {
  if (SideState* inner = sideOf(SideState::innerMask)) return nextInnerMaskPass(state, *inner);
  SideState* form = sideOf(SideState::form);
  if (!form) return seeThroughDone;
  endSeeThroughPass(*form);
  // A stopped page draws no more passes: the form is not set down.
  if (stopAsked()) return seeThroughDone;
  const int pass = form->passes;
  if (pass == form->maskPasses && form->masked) {
    if (pass > 0) keepDrawnMask(state, *form);
    maskFromKept(*form);
    // A mask opaque over the whole region hides nothing: the paint is laid
    // down as without it, and its shapes are recorded as such.
    if (!form->mask.empty() &&
        std::all_of(form->mask.begin(), form->mask.end(), [](unsigned char m) { return m == 255; })) {
      popSide(form);
      return seeThroughUnmasked;
    }
  }
  if (pass >= form->maskPasses + 2) {
    // Nor does one opaque wherever the paint lies, past which its box reaches.
    if (form->masked && !form->mask.empty() &&
        maskOpaqueUnderPaint(*form->drawn[0], *form->drawn[1], componentsForMode(rasterMode), form->bounds[0],
                             form->bounds[1], form->region, form->mask.data())) {
      strokedDashPieces = form->savedStrokedDashPieces;
      popSide(form);
      return seeThroughUnmasked;
    }
    return seeThroughDone;
  }
  bool maskPass = pass < form->maskPasses;
  // Mask passes draw on the backdrop (luminosity) or on black and white;
  // content passes on black and on white.
  int index = maskPass ? pass : pass - form->maskPasses;
  unsigned char ground[4];
  if (maskPass && form->luminosity) {
    std::memcpy(ground, form->backdrop, sizeof ground);
  } else {
    std::memset(ground, index == 0 ? 0 : 255, sizeof ground);
  }
  ++form->passes;
  SplashRaster* r = form->drawn[index];
  // What the passes draw is not the page's: the form is recorded whole.
  drawOnSideRaster(state, r, form->bounds[0], form->bounds[1], &form->saved);
  // Only the region is drawn on, and laid down: only it is cleared.
  groundRegion(*form, r, maskPass ? form->bounds : form->region, ground);
  form->drawing = true;
  return maskPass ? seeThroughMaskPass : seeThroughContentPass;
}

bool SplashOutputDev::keptMaskFits(GfxDrawState* state) const {
  // Everything the mask's drawing depends on, compared exactly.
  const GfxDrawState::SoftMask& a = state->softMask();
  const GfxDrawState::SoftMask& b = keptMask.mask;
  if (keptMask.region[2] < keptMask.region[0] || a.formNum != b.formNum || a.formGen != b.formGen ||
      a.luminosity != b.luminosity)
    return false;
  for (int i = 0; i < 3; ++i)
    if (!(a.backdrop[i] == b.backdrop[i])) return false;
  for (int i = 0; i < 6; ++i)
    if (!(a.transform[i] == b.transform[i])) return false;
  const double clipBox[4] = {state->clipXMin(), state->clipYMin(), state->clipXMax(), state->clipYMax()};
  for (int i = 0; i < 4; ++i)
    if (!(clipBox[i] == keptMask.clipBox[i])) return false;
  if (!a.transfer != !b.transfer || (a.transfer && *a.transfer != *b.transfer)) return false;
  return keptMask.rasterSize[0] == targetRaster->width() && keptMask.rasterSize[1] == targetRaster->height();
}

void SplashOutputDev::keepDrawnMask(GfxDrawState* state, const SideState& form) {
  // The mask at each pixel of the mask passes' region: the luminosity of
  // its form over the backdrop, or how much of the pixel its form covers
  // (what a drawing on black and on white agree on).
  const int n = componentsForMode(rasterMode);
  const int* region = form.bounds;
  const int rw = region[2] - region[0] + 1;
  const SplashRaster* first = form.drawn[0];
  const SplashRaster* second = form.drawn[1];
  const bool same = keptMaskFits(state);
  const double drawnBefore = same ? keptMask.boxPixels : 0;
  const int drawsBefore = same ? keptMask.draws : 0;
  keptMask.values.assign(static_cast<size_t>(rw) * static_cast<size_t>(region[3] - region[1] + 1), 0);
  // The loop's state in locals and the components a constant, as in the
  // set-down.
  auto keep = [&](auto components) {
    constexpr int N = decltype(components)::value;
    const bool luminosity = form.luminosity, bgr = rasterMode == colorModeBGR8;
    const unsigned char* firstRows = first->data();
    const unsigned char* secondRows = second->data();
    const long long firstStride = first->rowStride(), secondStride = second->rowStride();
    unsigned char* values = keptMask.values.data();
    for (int y = 0; y <= region[3] - region[1]; ++y) {
      const unsigned char* a = firstRows + static_cast<long long>(y) * firstStride;
      const unsigned char* b = secondRows + static_cast<long long>(y) * secondStride;
      unsigned char* m = values + static_cast<size_t>(y) * static_cast<size_t>(rw);
      if (luminosity) {
        for (int x = 0; x < rw; ++x, a += N) m[x] = static_cast<unsigned char>(luminosityOf<N>(a, bgr));
        continue;
      }
      for (int x = 0; x < rw; ++x, a += N, b += N) {
        int gap = 0;
        for (int k = 0; k < N; ++k) gap = std::max(gap, b[k] - a[k]);
        m[x] = static_cast<unsigned char>(255 - std::min(255, gap));
      }
    }
  };
  if (n == 1)
    keep(std::integral_constant<int, 1>());
  else
    keep(std::integral_constant<int, 3>());
  keptMask.mask = state->softMask();
  keptMask.clipBox[0] = state->clipXMin(), keptMask.clipBox[1] = state->clipYMin();
  keptMask.clipBox[2] = state->clipXMax(), keptMask.clipBox[3] = state->clipYMax();
  keptMask.rasterSize[0] = targetRaster->width(), keptMask.rasterSize[1] = targetRaster->height();
  std::memcpy(keptMask.region, region, sizeof keptMask.region);
  keptMask.textUndrawn = form.maskTextUndrawn;
  keptMask.boxPixels = drawnBefore + static_cast<double>(keptMask.values.size());
  keptMask.draws = drawsBefore + 1;
  // A coverage mask's content is drawn twice, on black and on white.
  keptMask.contentWork = form.maskWork / std::max(1, form.maskPasses);
}

void SplashOutputDev::countMaskWork(double work) {
  SideState* form = sideOf(SideState::form);
  if (form && form->drawing && form->passes <= form->maskPasses) form->maskWork += work;
}

void SplashOutputDev::maskFromKept(SideState& form) {
  // Text the raster cannot draw is left out of the mask. A mask that is its
  // bare backdrop everywhere in the region without that text held nothing
  // else there: it is not known, and the paint is set down unmasked rather
  // than lost.
  const int* region = form.region;
  const int* kept = keptMask.region;
  const size_t rw = static_cast<size_t>(region[2] - region[0] + 1);
  const size_t kw = static_cast<size_t>(kept[2] - kept[0] + 1);
  const unsigned char bare =
      form.luminosity
          ? static_cast<unsigned char>(luminosityAt(form.backdrop))
          : 0;
  bool drawn = false;
  // Every paint's mask, of an image, a shading, a fill or a form, passes
  // through the mask's transfer function here.
  const unsigned char* transfer = keptMask.mask.transfer ? keptMask.mask.transfer->data() : nullptr;
  form.mask.assign(rw * static_cast<size_t>(region[3] - region[1] + 1), 0);
  for (int y = region[1]; y <= region[3]; ++y) {
    const unsigned char* from = keptMask.values.data() + static_cast<size_t>(y - kept[1]) * kw +
                                static_cast<size_t>(region[0] - kept[0]);
    unsigned char* m = form.mask.data() + static_cast<size_t>(y - region[1]) * rw;
    if (!drawn) drawn = std::any_of(from, from + rw, [bare](unsigned char v) { return v != bare; });
    if (!transfer) {
      std::memcpy(m, from, rw);
      continue;
    }
    for (size_t x = 0; x < rw; ++x) m[x] = transfer[from[x]];
  }
  if (form.maskTextUndrawn && !drawn) std::vector<unsigned char>().swap(form.mask);
}

void SplashOutputDev::dropKeptMask() {
  keptMask = KeptMask();
  keptMaskDraws = 0;
}

void SplashOutputDev::finishPage() { dropKeptMask(); }

void SplashOutputDev::endSeeThroughPass(SideState& form) {
  if (!form.drawing) return;
  backFromRaster(&form.saved);
  form.drawing = false;
  // The page spends one drawing's dash pieces on the form, not a pass's
  // each.
  if (form.passes < form.maskPasses + 2) strokedDashPieces = form.savedStrokedDashPieces;
}

void SplashOutputDev::endSeeThroughForm(GfxDrawState* state) {
  if (const SideState* inner = sideOf(SideState::innerMask)) {
    popSide(inner);
    return;
  }
  SideState* form = sideOf(SideState::form);
  if (!form) return;
  endSeeThroughPass(*form);
  if (form->passes == form->maskPasses + 2) setSeeThroughFormDown(state, *form);
  popSide(form);
}

void SplashOutputDev::setSeeThroughFormDown(GfxDrawState* state, const SideState& form) {
  const SplashRaster* onBlack = form.drawn[0];
  const SplashRaster* onWhite = form.drawn[1];
  SplashClipRegion* clip = rasterizer->clip();
  const int n = componentsForMode(rasterMode);
  const int x0 = form.region[0], y0 = form.region[1];
  const int x1 = form.region[2], y1 = form.region[3];
  const int bx = form.bounds[0], by = form.bounds[1];
  // Opacities in 255ths: the paint is laid down in whole levels anyway.
  const int opacity = static_cast<int>(std::lround(255 * std::fmin(1.0, std::fmax(0.0, state->fillOpacity()))));
  const size_t bw = static_cast<size_t>(x1 - x0 + 1), bh = static_cast<size_t>(y1 - y0 + 1);
  // The form's own colour (red, green, blue) and opacity at each pixel of
  // the region, as the slide is to show it over what lies below: a buffer
  // kept from form to form, each row cleared as it is reached.
  if (ownColours.size() < bw * bh * 4) ownColours.resize(bw * bh * 4);
  unsigned char* own = ownColours.data();
  const std::vector<int> below = shownByPageBelow(form.region);
  int shown[4] = {x1 + 1, y1 + 1, x0 - 1, y0 - 1};
  // A form in a knockout group is one of its paints: each pixel it shows on
  // is set back to the group's backdrop first. Where that took earlier
  // paint of the group away, its record is the page as drawn.
  const SideState* knockout = knockoutBackdrop();
  bool knockedOut = false;
  std::vector<CoveredRun> pixel(1);
  // Everything the loop reads held in locals, the raster's components a
  // constant: a byte written through a pointer may alias any member, which
  // the compiler would otherwise load again at every pixel.
  // On a page past its busy count no record's own colours are read: only
  // the box the form shows in is found.
  const bool keepOwn = !capture.ownColoursUnread();
  // Where it lays the paper's colour over at least half of a pixel, that
  // is paint the page is to tell from bare paper (blended paint later
  // blends with it).
  std::vector<CoveredRun> paperColoured;
  const bool notePaper = drawsOnPage();
  auto setDown = [&](auto components) {
    constexpr int N = decltype(components)::value;
    const bool bgr = rasterMode == colorModeBGR8;
    unsigned char paper[N];
    std::memcpy(paper, background, N);
    const unsigned char* mask = form.mask.empty() ? nullptr : form.mask.data();
    const int* count = below.empty() ? nullptr : below.data();
    const unsigned char* blackRows = onBlack->data();
    const unsigned char* whiteRows = onWhite->data();
    const long long blackStride = onBlack->rowStride(), whiteStride = onWhite->rowStride();
    unsigned char* pageRows = targetRaster->data();
    const long long pageStride = targetRaster->rowStride();
    int sx0 = shown[0], sy0 = shown[1], sx1 = shown[2], sy1 = shown[3];
    for (int y = y0; y <= y1; ++y) {
      unsigned char* ownRow = keepOwn ? own + static_cast<size_t>(y - y0) * bw * 4 : nullptr;
      if (ownRow) std::memset(ownRow, 0, bw * 4);
      const int span = clip->classifySpan(x0, x1, y);
      if (span == clipAllOutside) continue;
      const unsigned char* b = blackRows + static_cast<long long>(y - by) * blackStride;
      const unsigned char* c = whiteRows + static_cast<long long>(y - by) * whiteStride;
      unsigned char* page = pageRows + static_cast<long long>(y) * pageStride;
      const unsigned char* maskRow = mask ? mask + static_cast<size_t>(y - y0) * bw : nullptr;
      const int* countRow = count ? count + (static_cast<size_t>(y - y0) + 1) * (bw + 1) + 1 : nullptr;
      bool rowShown = false;
      for (int x = x0; x <= x1; ++x) {
        if (span != clipAllInside && !clip->containsPoint(x, y)) continue;
        const unsigned char* pb = b + static_cast<size_t>(x - bx) * N;
        const unsigned char* pw = c + static_cast<size_t>(x - bx) * N;
        // A pixel the form covers reads the same on both grounds; one it
        // leaves bare keeps its ground; between, it covers a share of it.
        int gap = 0;
        for (int k = 0; k < N; ++k) gap = std::max(gap, pw[k] - pb[k]);
        const int cover = 255 - std::min(255, gap);
        if (cover == 0) continue;
        // Wholly covered at full opacity, the mask's value is the opacity
        // itself (the rounding below gives it back exactly).
        const int shared = cover * opacity;
        const int a = !maskRow           ? div255Rounded(shared)
                      : shared == 65025 ? maskRow[x - x0]
                                        : (shared * maskRow[x - x0] + 32512) / 65025;
        if (a == 0) continue;
        if (knockout) {
          pixel[0] = CoveredRun{y, x, x};
          if (knockOut(*knockout, pixel)) knockedOut = true;
        }
        int colour[N];
        unsigned char* to = page + static_cast<size_t>(x) * N;
        for (int k = 0; k < N; ++k) {
          // The colour that, over black, shows as the drawing on black at
          // this coverage (rounded), and its blend over the page.
          colour[k] = cover == 255 ? pb[k] : std::min(255, (510 * pb[k] + cover) / (2 * cover));
          to[k] = static_cast<unsigned char>(div255Rounded(colour[k] * a + to[k] * (255 - a)));
        }
        if (notePaper && a >= 128 && std::equal(paper, paper + N, to)) {
          addCoveredPixel(&paperColoured, y, x);
        }
        // A picture below that is cut out of the page already shows the form
        // over it: laid over it again, the form would tint it twice.
        if (countRow && countRow[x - x0] > 0) continue;
        if (ownRow) {
          unsigned char* o = ownRow + static_cast<size_t>(x - x0) * 4;
          o[0] = static_cast<unsigned char>(bgr ? colour[N - 1] : colour[0]);
          o[1] = static_cast<unsigned char>(colour[1 % N]);
          o[2] = static_cast<unsigned char>(bgr ? colour[0] : colour[N - 1]);
          o[3] = static_cast<unsigned char>(a);
        }
        sx0 = std::min(sx0, x), sx1 = std::max(sx1, x);
        rowShown = true;
      }
      if (rowShown) sy0 = std::min(sy0, y), sy1 = std::max(sy1, y);
    }
    shown[0] = sx0, shown[1] = sy0, shown[2] = sx1, shown[3] = sy1;
  };
  if (n == 1)
    setDown(std::integral_constant<int, 1>());
  else
    setDown(std::integral_constant<int, 3>());
  if (!paperColoured.empty()) notePainted(paperColoured);
  if (shown[2] < shown[0] || shown[3] < shown[1]) return;
  paintedSomething = 1;
  // Knocked out, it is the page as drawn: no colours of its own.
  recordShownColours(shown, knockedOut ? nullptr : own, x0, y0, bw, false);
}

void SplashOutputDev::recordShownColours(const int shown[4], const unsigned char* own, int ox, int oy,
                                       size_t bw, bool above) {
  ImageCaptureTarget target;
  if (!imageCapture(&target)) return;
  const int n = componentsForMode(rasterMode);
  // The record: the box shown and the form's own colours and opacity,
  // unless the page's sample budget is spent (the picture step then cuts
  // the box out of the raster). The page under it is not kept: nothing
  // reads it, but it counts against the budget as an image's samples do.
  CapturedImage record;
  record.kind = 1;
  // A shape's part keeps a picture of its own over the shape: it joins no
  // cut-out of the page, which would lie below the shape.
  record.fromForm = !above;
  record.masked = above;
  record.x = shown[0];
  record.y = shown[1];
  record.width = shown[2] - shown[0] + 1;
  record.height = shown[3] - shown[1] + 1;
  // A small part of a shape is still its own picture over the shape: a
  // cut-out of the page would lie below it.
  if (!above && (record.width < 4 || record.height < 4)) {
    capture.appendSmallImage(std::move(record));
    return;
  }
  const long long samples = static_cast<long long>(record.width) * record.height;
  if (samples <= engineLimits.capturePixelBudget - capturedPixels) {
    record.sampleBytes = n;
    record.sampleColumns = record.width;
    record.showsOwnColours = own != nullptr;
    // On a page past its busy count the colours are never read.
    if (own && !capture.ownColoursUnread()) {
      record.ownRgba.reserve(static_cast<size_t>(samples) * 4);
      for (int y = 0; y < record.height; ++y) {
        const unsigned char* from = own + ((static_cast<size_t>(record.y + y - oy) * bw) + (record.x - ox)) * 4;
        record.ownRgba.insert(record.ownRgba.end(), from, from + static_cast<size_t>(record.width) * 4);
      }
    }
    capturedPixels += samples;
  }
  if (above)
    capture.appendImageOverNextShape(std::move(record));
  else
    capture.appendImage(std::move(record));
}

std::vector<int> SplashOutputDev::shownByPageBelow(const int region[4]) const {
  const int x0 = region[0], y0 = region[1], x1 = region[2], y1 = region[3];
  const size_t bw = static_cast<size_t>(x1 - x0 + 1), bh = static_cast<size_t>(y1 - y0 + 1);
  // Each box adds one at its corners of a table a row and a column wider
  // than the region; the running sums then count the boxes over each pixel,
  // at one pass whatever the number of boxes.
  std::vector<int> count;
  const EngineSettings* settings = globalSettings();
  if (!settings) return count;
  auto add = [&](const CapturedImage& image) {
    // A picture of its own colours is shown below the form, not cut out.
    if (image.showsOwnColours) return;
    long long ax = std::max<long long>(image.x, x0), ay = std::max<long long>(image.y, y0);
    long long bx = std::min<long long>(static_cast<long long>(image.x) + image.width, x1);
    long long by = std::min<long long>(static_cast<long long>(image.y) + image.height, y1);
    if (ax > bx || ay > by) return;
    if (count.empty()) count.assign((bw + 1) * (bh + 1), 0);
    size_t c0 = static_cast<size_t>(ax - x0) + 1, c1 = static_cast<size_t>(bx - x0) + 2;
    size_t r0 = static_cast<size_t>(ay - y0) + 1, r1 = static_cast<size_t>(by - y0) + 2;
    count[r0 * (bw + 1) + c0] += 1;
    if (c1 <= bw) count[r0 * (bw + 1) + c1] -= 1;
    if (r1 <= bh) {
      count[r1 * (bw + 1) + c0] -= 1;
      if (c1 <= bw) count[r1 * (bw + 1) + c1] += 1;
    }
  };
  for (const CapturedImage& image : settings->capturedImages) add(image);
  for (const CapturedImage& image : settings->capturedSmallImages) add(image);
  if (count.empty()) return count;
  for (size_t r = 1; r <= bh; ++r)
    for (size_t c = 1; c <= bw; ++c)
      count[r * (bw + 1) + c] +=
          count[(r - 1) * (bw + 1) + c] + count[r * (bw + 1) + c - 1] - count[(r - 1) * (bw + 1) + c - 1];
  return count;
}

namespace {

// The parameter s of an axial or radial shading (0 at its start, 1 at its
// end) whose extended ends cover the whole plane, at a user-space point.
struct ShadingParameter {
  bool radial = false;
  double x0 = 0, y0 = 0, r0 = 0, dx = 0, dy = 0, dr = 0, a = 0, inverseA = 0;

  // False for a shading that leaves part of the plane bare.
  bool set(const GfxShading* shading) {
    if (shading->shadingType() == 2) {
      const GfxAxialShading* axial = static_cast<const GfxAxialShading*>(shading);
      double x1, y1;
      axial->coords(&x0, &y0, &x1, &y1);
      dx = x1 - x0, dy = y1 - y0;
      a = dx * dx + dy * dy;
      if (!(axial->extendStart() && axial->extendEnd() && a > 0 && std::isfinite(a))) return false;
      inverseA = 1 / a;
      return true;
    }
    if (shading->shadingType() != 3) return false;
    const GfxRadialShading* r = static_cast<const GfxRadialShading*>(shading);
    double x1, y1, r1;
    r->coords(&x0, &y0, &r0, &x1, &y1, &r1);
    radial = true;
    dx = x1 - x0, dy = y1 - y0, dr = r1 - r0;
    a = dx * dx + dy * dy - dr * dr;
    // One circle inside the other: the circles of the extended cone sweep
    // every point of the plane, each exactly once.
    if (!(r->extendStart() && r->extendEnd() && r0 >= 0 && r1 >= 0 && a < 0 && std::isfinite(a))) return false;
    inverseA = 1 / a;
    return true;
  }

  double at(double x, double y) const {
    const double px = x - x0, py = y - y0;
    if (!radial) return (px * dx + py * dy) * inverseA;
    // The circle through the point: |p - c(s)| = r(s), the larger s of a
    // circle of no negative radius.
    const double b = px * dx + py * dy + r0 * dr, c = px * px + py * py - r0 * r0;
    const double square = b * b - a * c;
    const double root = std::sqrt(square > 0 ? square : 0.0);
    const double high = (b - root) * inverseA;
    return r0 + high * dr >= 0 ? high : (b + root) * inverseA;
  }
};

}  // namespace

bool SplashOutputDev::shadePixels(GfxDrawState* state, const GfxShading* shading) {
  // Only a mask pass's shading, drawn on the form's raster itself: its
  // pixels feed the mask only, and it is its own plain opaque paint.
  if (sideStates.empty() || sideStates.back()->kind != SideState::form) return false;
  const SideState& form = *sideStates.back();
  if (!form.drawing || form.passes > form.maskPasses || pageUnavailable || drawsTilingCell() || inGlyph() ||
      !colourIsFree() || rasterizer->softMask() || rasterizer->blendFunction() || !(rasterizer->fillAlpha() >= 1))
    return false;
  const int n = componentsForMode(rasterMode);
  if (rasterMode != colorModeMono8 && rasterMode != colorModeRGB8 && rasterMode != colorModeBGR8) return false;
  ShadingParameter s;
  double inverse[6];
  SplashClipRegion* clip = rasterizer->clip();
  if (!s.set(shading) || clip->pathCount() > 0 || clip->isEmpty() ||
      !invertAffineMatrix(state->transform(), inverse))
    return false;
  const int x0 = std::max(clip->xMin(), 0), y0 = std::max(clip->yMin(), 0);
  const int x1 = std::min(clip->xMax(), targetRaster->width() - 1);
  const int y1 = std::min(clip->yMax(), targetRaster->height() - 1);
  if (x1 < x0 || y1 < y0) return false;
  // A pixel's centre in user space.
  auto user = [&](int x, int y, double* ux, double* uy) {
    mapPointByMatrix(inverse, x + originX + 0.5, y + originY + 0.5, ux, uy);
  };
  if (stopAsked()) return true;
  doubtTilingCell();
  // The colour (grey, or the raster's three bytes, in 256ths of a level)
  // at 256 even steps of s from 0 to 1, each found when first needed;
  // between steps it is taken on a line, in whole numbers.
  constexpr int kSteps = 256;
  int table[kSteps][3];
  auto level = [](GfxCompValue c) { return ((c < 0 ? 0 : c > 65536 ? 65536 : c) * 255 + 128) >> 8; };
  bool known[kSteps] = {};
  const bool grey = rasterMode == colorModeMono8;
  const double t0 = shading->shadingType() == 2 ? static_cast<const GfxAxialShading*>(shading)->domainStart()
                                                : static_cast<const GfxRadialShading*>(shading)->domainStart();
  const double t1 = shading->shadingType() == 2 ? static_cast<const GfxAxialShading*>(shading)->domainEnd()
                                                : static_cast<const GfxRadialShading*>(shading)->domainEnd();
  auto find = [&](int k) {
    GfxComponents c;
    const double t = t0 + (t1 - t0) * k / (kSteps - 1);
    if (shading->shadingType() == 2) {
      static_cast<const GfxAxialShading*>(shading)->colorAt(t, &c);
    } else {
      static_cast<const GfxRadialShading*>(shading)->colorAt(t, &c);
    }
    if (grey) {
      GfxCompValue g = 0;
      shading->colorSpace()->toGray(&c, &g);
      table[k][0] = level(g);
    } else {
      GfxRgbValue rgb = {0, 0, 0};
      shading->colorSpace()->toRgb(&c, &rgb);
      const bool bgr = rasterMode == colorModeBGR8;
      table[k][0] = level(bgr ? rgb.b : rgb.r), table[k][1] = level(rgb.g);
      table[k][2] = level(bgr ? rgb.r : rgb.b);
    }
    known[k] = true;
  };
  // (The look-up apart from the finding, so that it is inlined.)
  auto step = [&](int k) -> const int* {
    if (!known[k]) find(k);
    return table[k];
  };
  double ux, uy, rx, ry;
  user(0, 0, &ux, &uy);
  user(1, 0, &rx, &ry);
  const double stepX = rx - ux, stepY = ry - uy;
  // The components a constant and the current step's ends in locals: a
  // byte stored may alias the table, which would be read again at each.
  auto shadeRows = [&](auto components) {
    constexpr int N = decltype(components)::value;
    unsigned char* rows = targetRaster->data();
    const long long stride = targetRaster->rowStride();
    int current = -1, base[N] = {}, rise[N] = {};
    for (int y = y0; y <= y1; ++y) {
      double px, py;
      user(x0, y, &px, &py);
      unsigned char* to = rows + static_cast<long long>(y) * stride + static_cast<long long>(x0) * N;
      for (int x = x0; x <= x1; ++x, px += stepX, py += stepY, to += N) {
        // The place between steps in 256ths, by plain comparisons (fmin and
        // fmax cost a call each); not a number takes the start.
        const double at = s.at(px, py);
        const int place = at > 0 ? (at < 1 ? static_cast<int>(at * ((kSteps - 1) * 256)) : (kSteps - 1) * 256) : 0;
        const int k = std::min(place >> 8, kSteps - 2), f = place - k * 256;
        if (k != current) {
          const int* lo = step(k);
          const int* hi = step(k + 1);
          for (int i = 0; i < N; ++i) base[i] = lo[i] * 256 + 32768, rise[i] = hi[i] - lo[i];
          current = k;
        }
        for (int i = 0; i < N; ++i) to[i] = static_cast<unsigned char>((base[i] + rise[i] * f) >> 16);
      }
    }
  };
  if (n == 1)
    shadeRows(std::integral_constant<int, 1>());
  else
    shadeRows(std::integral_constant<int, 3>());
  paintedSomething = 1;
  return true;
}
