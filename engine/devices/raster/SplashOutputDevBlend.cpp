// Paint that shows what lies below it otherwise than by covering it: a
// blend mode other than Normal, and the paints of a knockout group, which
// are laid over what lay below the group. The page raster draws them as the
// page does; a captured shape could only show them as opaque paint of their
// own colour, so they are recorded as the area of the raster they change.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "devices/raster/SplashOutputDev.h"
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
  if (!innermost || !innermost->belowOf || innermost->belowOf != pageRaster || (inGlyph() && !glyphDrawsOnPage()))
    return nullptr;
  if (innermost->below.mode != pageRaster->mode()) return nullptr;
  return innermost;
}

bool SplashOutputDev::knockOut(const SideState& knockout, const std::vector<CoveredRun>& runs) {
  const RasterBefore& backdrop = knockout.below;
  // The knockout group's paint that holds this one: a plain group directly
  // inside it (the outermost above it on the stack), or none.
  SideState* child = nullptr;
  for (auto it = sideStates.rbegin(); it != sideStates.rend() && it->get() != &knockout; ++it)
    if ((*it)->kind == SideState::group) child = it->get();
  const size_t boxWidth = static_cast<size_t>(backdrop.x1 - backdrop.x0);
  if (child && child->painted.empty())
    child->painted.assign(boxWidth * static_cast<size_t>(backdrop.y1 - backdrop.y0), 0);
  bool changed = false;
  const int bytes = backdrop.bytes;
  for (const CoveredRun& run : runs) {
    if (run.y < 0 || run.y >= pageRaster->height()) continue;
    long long x0 = std::max<long long>({run.x0, backdrop.x0, 0});
    long long x1 = std::min<long long>({static_cast<long long>(run.x1) + 1, backdrop.x1, pageRaster->width()});
    const unsigned char* from = backdrop.at(x0, run.y);
    if (x1 <= x0 || !from) continue;
    unsigned char* to = pageRaster->data() + static_cast<long long>(run.y) * pageRaster->rowStride() + x0 * bytes;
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
  return changed;
}

bool SplashOutputDev::blendShowsBelow(const SplashPattern* paint, const std::vector<CoveredRun>& runs) const {
  BlendFunction blend = rasterizer->blendFunction();
  const int mode = pageRaster->mode();
  const int n = componentsForMode(mode);
  // A one-bit raster keeps no colour to tell by: such a page records its
  // shapes as before.
  if (!blend || !paint || n == 0 || mode == colorModeMono1 || !pageRaster->data()) return false;
  unsigned char colour[4] = {0, 0, 0, 0};
  const bool constant = paint->isConstant();
  if (constant) paint->colorAt(0, 0, colour);
  std::vector<unsigned char> varying;
  for (const CoveredRun& run : runs) {
    if (run.y < 0 || run.y >= pageRaster->height()) continue;
    int x0 = std::max(run.x0, 0), x1 = std::min(run.x1, pageRaster->width() - 1);
    if (x1 < x0) continue;
    if (!constant) {
      varying.resize(static_cast<size_t>(x1 - x0 + 1) * 4);
      paint->rowColors(x0, x1, run.y, varying.data());
    }
    const unsigned char* row = pageRaster->data() + static_cast<long long>(run.y) * pageRaster->rowStride();
    for (int x = x0; x <= x1; ++x) {
      if (!constant) std::memcpy(colour, varying.data() + static_cast<size_t>(x - x0) * 4, 4);
      // Over bare paper the page shows the paint as in the normal mode,
      // which its shape does; the raster, which blends with the paper's
      // colour there, does not tell it apart from paint of that colour.
      const unsigned char* below = row + static_cast<long long>(x) * n;
      if (std::memcmp(below, background, static_cast<size_t>(n)) == 0) continue;
      unsigned char blended[4] = {0, 0, 0, 0};
      blend(colour, below, blended, mode);
      if (std::memcmp(blended, colour, static_cast<size_t>(n)) != 0) return true;
    }
  }
  return false;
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

void SplashOutputDev::beginKnockoutGroup(GfxDrawState* state) {
  const int none[4] = {0, 0, -1, -1};
  SideState* group = pushSide(SideState::knockout, none, 0);
  group->blendMode = state->blendMode();
  if (pageUnavailable || inGlyph() || !pageRaster || knockoutBytes >= kMaxKnockoutBytes) return;
  // The state's clip box is the page's; the raster drawn on may be a side
  // state's, whose first pixel lies at the origin.
  const SplashClipRegion* clip = rasterizer->clip();
  double xMin = std::fmax(state->clipXMin() - originX, clip->xMin());
  double yMin = std::fmax(state->clipYMin() - originY, clip->yMin());
  double xMax = std::fmin(state->clipXMax() - originX, clip->xMax() + 1.0);
  double yMax = std::fmin(state->clipYMax() - originY, clip->yMax() + 1.0);
  if (takeRasterBox(pageRaster, xMin, yMin, xMax, yMax, &group->below, kMaxKnockoutBytes - knockoutBytes)) {
    group->belowOf = pageRaster;
    group->shading = state->inShading != 0;
    group->bounds[0] = static_cast<int>(group->below.x0 + originX);
    group->bounds[1] = static_cast<int>(group->below.y0 + originY);
    group->bounds[2] = static_cast<int>(group->below.x1 - 1 + originX);
    group->bounds[3] = static_cast<int>(group->below.y1 - 1 + originY);
    knockoutBytes += static_cast<long long>(group->below.pixels.size());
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
