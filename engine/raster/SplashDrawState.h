// One drawing state of the rasterizer: paints, alphas, line attributes,
// dash, halftone screen, blend function and clip region. States form a stack
// through their saved link.
#pragma once

#include "raster/RasterTypes.h"

class SplashClipRegion;
class SplashDither;
class SplashPattern;

enum LineCapStyle { lineCapButt = 0, lineCapRound = 1, lineCapProjecting = 2 };
enum LineJoinStyle { lineJoinMiter = 0, lineJoinRound = 1, lineJoinBevel = 2 };

class SplashDrawState {
 public:
  // A fresh state for a raster of the given size: black paints, a screen of
  // size 10, normal blending, opaque, the whole raster as clip.
  SplashDrawState(int width, int height);
  // A deep copy (paints, screen, dash array and clip); saved is not copied.
  SplashDrawState(const SplashDrawState& other);
  ~SplashDrawState();
  SplashDrawState& operator=(const SplashDrawState&) = delete;

  // Replaces the dash: the array is copied; a count of 0 or less stores none.
  void setLineDash(const double* array, int count, double phase);

  SplashPattern* strokePaint;
  SplashPattern* fillPaint;
  SplashDither* dither;
  BlendFunction blend;
  double strokeAlpha;
  double fillAlpha;
  double lineWidth;
  int lineCap;
  int lineJoin;
  double miterLimit;
  double flatness;
  double* dash;
  int dashCount;
  double dashPhase;
  SplashClipRegion* clip;
  SplashDrawState* saved;
};
