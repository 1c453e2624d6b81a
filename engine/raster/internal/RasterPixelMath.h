// Small pixel helpers that the rasterizer's source files share.
#pragma once

#include "raster/RasterTypes.h"

// The normal blend: the source colour as it is.
inline void normalBlend(const unsigned char* src, const unsigned char*, unsigned char* blended,
                        int mode) {
  int n = componentsForMode(mode);
  for (int i = 0; i < n; ++i) blended[i] = src[i];
}

// Opacity as a fraction in 0..1; NaN paints nothing.
inline double clampAlpha(double alpha) {
  if (!(alpha >= 0)) return 0;
  return alpha > 1 ? 1 : alpha;
}
