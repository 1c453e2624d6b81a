#include "KVPdf/graphics/RasterPng.h"

#include <cstring>
#include <memory>
#include <vector>

#include "KVPdf/graphics/PictureCanvas.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

PngRowFiller rasterPngRows(const SplashRaster& raster) { return rasterPartPngRows(raster, 0, 0, raster.width()); }

PngRowFiller rasterPartPngRows(const SplashRaster& raster, int x, int y, int width) {
  const SplashRaster* r = &raster;
  if (raster.mode() == colorModeRGB8)
    return [r, x, y, width](int row, unsigned char* out) {
      std::memcpy(out, r->data() + static_cast<long long>(y + row) * r->rowStride() + static_cast<long long>(x) * 3,
                  static_cast<size_t>(width) * 3);
    };
  // Other modes through the cut-outs' conversion, a row at a time.
  auto packed = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(width));
  return [r, x, y, packed](int row, unsigned char* out) {
    rasterRowToArgb(r->data() + static_cast<long long>(y + row) * r->rowStride(), r->mode(), x,
                    static_cast<int>(packed->size()), packed->data());
    for (uint32_t p : *packed) {
      *out++ = static_cast<unsigned char>(p >> 16);
      *out++ = static_cast<unsigned char>(p >> 8);
      *out++ = static_cast<unsigned char>(p);
    }
  };
}

// The None, Sub and Paeth filters chosen per row, the default deflate
// level with the strategy for filtered data, 8 KiB IDAT chunks, the window
// fitted to small pictures, and 72 dpi (in dots per metre): the settings
// the page raster has always been written with.
const PngEncoding kRasterPngEncoding = {
    6, pngFilterAdaptive, pngFilterBit(pngFilterNone) | pngFilterBit(pngFilterSub) | pngFilterBit(pngFilterPaeth),
    true, 8192, 2835, true};

bool encodeRasterPng(int width, int height, int channels, const PngRowFiller& fill,
                     const StopCheck& stop, std::string& out) {
  if (channels != 3) return false;
  std::string png;
  if (!encodePng(width, height, channels, fill, kRasterPngEncoding, png, stop)) return false;
  out.swap(png);
  return true;
}
