/*
 * Checks, row by row over an inclusive region, whether the mask is fully opaque at every pixel the
 * paint touches. Paint rasters are addressed from their page origin; the mask is addressed from
 * the region's corner.
 */
#include "devices/raster/MaskCover.h"

#include <cstddef>

#include "raster/SplashRaster.h"

bool maskOpaqueUnderPaint(const SplashRaster& onBlack, const SplashRaster& onWhite, int components, int originX,
                          int originY, const int region[4], const unsigned char* mask) {
  const int x0 = region[0], y0 = region[1], x1 = region[2], y1 = region[3];
  // Bounds are inclusive: x0 2 and x1 5 give a width of 4.
  const size_t width = static_cast<size_t>(x1 - x0 + 1);
  for (int y = y0; y <= y1; ++y) {
    const unsigned char* b = onBlack.data() + static_cast<long long>(y - originY) * onBlack.rowStride() +
                             static_cast<long long>(x0 - originX) * components;
    const unsigned char* w = onWhite.data() + static_cast<long long>(y - originY) * onWhite.rowStride() +
                             static_cast<long long>(x0 - originX) * components;
    const unsigned char* m = mask + static_cast<size_t>(y - y0) * width;
    for (size_t x = 0; x < width; ++x, b += components, w += components) {
      if (m[x] == 255) continue;
      // A pixel not black on one raster or not white on the other is painted.
      for (int k = 0; k < components; ++k)
        if (b[k] != 0 || w[k] != 255) return false;
    }
  }
  return true;
}
