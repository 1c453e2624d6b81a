// The raster under a box as it was before something was drawn there: a
// see-through image's record tells the image's own colours from it, and a
// knockout group lays each of its paints over it.
#pragma once

#include <cstddef>
#include <vector>

class SplashRaster;

// Pixels [x0, x1) x [y0, y1) of a grey or RGB raster, bytes a pixel, row by
// row.
struct RasterBefore {
  long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int mode = -1;
  int bytes = 0;
  std::vector<unsigned char> pixels;

  const unsigned char* at(long long x, long long y) const {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return nullptr;
    return pixels.data() + static_cast<size_t>(((y - y0) * (x1 - x0) + (x - x0)) * bytes);
  }
};

// Keeps the raster under the device box (xMin, yMin)-(xMax, yMax), a pixel
// wider each way, on the raster. False for a raster of a mode whose colours
// are not kept (only grey and RGB ones are), a box that is not finite or
// lies off the raster, or one of more than maxBytes.
bool takeRasterBox(const SplashRaster* raster, double xMin, double yMin, double xMax, double yMax,
                   RasterBefore* out, long long maxBytes);
