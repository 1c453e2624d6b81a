#include "KVPdf/graphics/RasterPng.h"

#include <cstring>
#include <memory>
#include <vector>

#include "KVPdf/graphics/PictureCanvas.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

PngRowFiller rasterPngRows(const SplashRaster& raster) {
  const SplashRaster* r = &raster;
  if (raster.mode() == colorModeRGB8)
    return [r](int y, unsigned char* out) {
      std::memcpy(out, r->data() + static_cast<long long>(y) * r->rowStride(), static_cast<size_t>(r->width()) * 3);
    };
  // Other modes through the cut-outs' conversion, a row at a time.
  auto packed = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(raster.width()));
  return [r, packed](int y, unsigned char* out) {
    rasterRowToCairo(r->data() + static_cast<long long>(y) * r->rowStride(), r->mode(), 0, r->width(),
                     packed->data());
    for (uint32_t p : *packed) {
      *out++ = static_cast<unsigned char>(p >> 16);
      *out++ = static_cast<unsigned char>(p >> 8);
      *out++ = static_cast<unsigned char>(p);
    }
  };
}
