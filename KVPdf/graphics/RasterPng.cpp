#include "KVPdf/graphics/RasterPng.h"

#include <FreeImage.h>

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

bool encodePngWithImageLibrary(int width, int height, int channels, const PngRowFiller& fill, std::string& out) {
  if (channels != 3 || width < 1 || height < 1) return false;
  FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  if (!bitmap) return false;
  for (int y = 0; y < height; ++y) {
    // The library's rows run bottom up, each pixel in its own byte order:
    // the row is filled in place and, where that order is not RGB, its red
    // and blue swapped there.
    BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - y);
    fill(y, line);
    if (FI_RGBA_RED != 0) {
      for (int x = 0; x < width; ++x, line += 3) {
        BYTE red = line[0], green = line[1], blue = line[2];
        line[FI_RGBA_RED] = red;
        line[FI_RGBA_GREEN] = green;
        line[FI_RGBA_BLUE] = blue;
      }
    }
  }
  FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
  bool saved = memory && FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, 0) != FALSE;
  BYTE* data = nullptr;
  DWORD size = 0;
  if (saved) saved = FreeImage_AcquireMemory(memory, &data, &size) != FALSE && data && size > 0;
  if (saved) out.assign(reinterpret_cast<const char*>(data), size);
  if (memory) FreeImage_CloseMemory(memory);
  FreeImage_Unload(bitmap);
  return saved;
}

// What the image library writes a new bitmap with: the None, Sub and Paeth
// filters chosen per row, the default deflate level with the strategy for
// filtered data, 8 KiB IDAT chunks, the window fitted to small pictures,
// and the 72 dpi it gives a bitmap it allocates (in dots per metre).
const PngEncoding kRasterPngEncoding = {
    6, pngFilterAdaptive, pngFilterBit(pngFilterNone) | pngFilterBit(pngFilterSub) | pngFilterBit(pngFilterPaeth),
    true, 8192, 2835, true};

bool encodeRasterPng(int width, int height, int channels, const PngRowFiller& fill,
                     const std::function<bool()>& stop, std::string& out) {
  if (channels != 3) return false;
  std::string png;
  if (!encodePng(width, height, channels, fill, kRasterPngEncoding, png, stop)) return false;
  out.swap(png);
  return true;
}
