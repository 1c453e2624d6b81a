#include "KVPdf/graphics/RasterPng.h"

#include <FreeImage.h>
#include <png.h>
#include <zlib.h>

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
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    fill(y, row.data());
    // The library's rows run bottom up, each pixel in its own byte order.
    BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - y);
    for (int x = 0; x < width; ++x) {
      line[FI_RGBA_RED] = row[3 * x];
      line[FI_RGBA_GREEN] = row[3 * x + 1];
      line[FI_RGBA_BLUE] = row[3 * x + 2];
      line += 3;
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

namespace {

// Rows encoded between two looks at the stop request.
const int kRasterRowsPerStopLook = 32;

// What the image library gives a bitmap it allocates: 72 dpi, in dots per
// metre.
const png_uint_32 kNewBitmapDotsPerMetre = 2835;

struct PngSink {
  std::string bytes;
};

void appendPngBytes(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    sink->bytes.append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

void flushPngBytes(png_structp) {}

// Failures end the encoding quietly: the caller says what it makes of a
// picture that cannot be had.
void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarned(png_structp, png_const_charp) {}

// The rows into png; false when the library failed or stop said to stop.
// Nothing here needs unwinding when the library jumps back.
bool writePngRows(png_structp png, png_infop info, int width, int height, const PngRowFiller& fill,
                  const std::function<bool()>& stop, unsigned char* row, PngSink* sink) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, sink, appendPngBytes, flushPngBytes);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_PAETH);
  // Filtered data's deflate strategy even where the library would filter
  // nothing (a picture one pixel wide).
  png_set_compression_strategy(png, Z_FILTERED);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_pHYs(png, info, kNewBitmapDotsPerMetre, kNewBitmapDotsPerMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    if (stop && y % kRasterRowsPerStopLook == 0 && stop()) return false;
    fill(y, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool encodeRasterPng(int width, int height, int channels, const PngRowFiller& fill,
                     const std::function<bool()>& stop, std::string& out) {
  if (channels != 3 || width < 1 || height < 1) return false;
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  PngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  bool written = info && writePngRows(png, info, width, height, fill, stop, row.data(), &sink);
  png_destroy_write_struct(&png, &info);
  if (written) out.swap(sink.bytes);
  return written;
}
