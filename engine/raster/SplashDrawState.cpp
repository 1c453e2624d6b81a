/*
 * Sets up, copies and frees drawing states. Each state owns its two paints, its dither, its dash
 * block and its clip. The blend function is a plain pointer that copies share. A copy is deep,
 * while the saved link starts null.
 */
#include "raster/SplashDrawState.h"

#include <cstring>

#include "document/Memory.h"
#include "raster/SplashClipRegion.h"
#include "raster/SplashPattern.h"

namespace {

const unsigned char kBlack[4] = {0, 0, 0, 0};

}  // namespace

SplashDrawState::SplashDrawState(int width, int height)
    : strokePaint(new SplashSolidColor(kBlack)),
      fillPaint(new SplashSolidColor(kBlack)),
      dither(new SplashDither(10)),
      blend(nullptr),
      strokeAlpha(1.0),
      fillAlpha(1.0),
      lineWidth(0),
      lineCap(lineCapButt),
      lineJoin(lineJoinMiter),
      miterLimit(10.0),
      flatness(1.0),
      dash(nullptr),
      dashCount(0),
      dashPhase(0),
      clip(new SplashClipRegion(0, 0, width - 1, height - 1)),
      saved(nullptr) {}

SplashDrawState::SplashDrawState(const SplashDrawState& other)
    : strokePaint(other.strokePaint->duplicate()),
      fillPaint(other.fillPaint->duplicate()),
      dither(new SplashDither(*other.dither)),
      blend(other.blend),
      strokeAlpha(other.strokeAlpha),
      fillAlpha(other.fillAlpha),
      lineWidth(other.lineWidth),
      lineCap(other.lineCap),
      lineJoin(other.lineJoin),
      miterLimit(other.miterLimit),
      flatness(other.flatness),
      dash(nullptr),
      dashCount(0),
      dashPhase(other.dashPhase),
      clip(new SplashClipRegion(*other.clip)),
      saved(nullptr) {
  setLineDash(other.dash, other.dashCount, other.dashPhase);
}

SplashDrawState::~SplashDrawState() {
  delete strokePaint;
  delete fillPaint;
  delete dither;
  freeBlock(dash);
  delete clip;
}

void SplashDrawState::setLineDash(const double* array, int count, double phase) {
  freeBlock(dash);
  dash = nullptr;
  dashCount = 0;
  dashPhase = phase;
  // The phase is kept even when no dash array is stored.
  if (count <= 0 || !array) return;
  dash = static_cast<double*>(allocArray(count, sizeof(double)));
  std::memcpy(dash, array, sizeof(double) * count);
  dashCount = count;
}
