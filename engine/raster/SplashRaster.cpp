/*
 * Allocates and owns one block of pixel rows. The block is sized from the mode's bytes per pixel
 * and the row padding, and refused above kMaxRasterBytes. A bottom-up raster keeps data() at the
 * last row in memory with a negative stride, so every reader walks logical rows as data() + y *
 * stride. The destructor recovers the block start from those same two values. readPixel copies one
 * pixel's stored bytes, and writePnm converts each logical row to PNM's unpadded, top-first order.
 */
#include "raster/SplashRaster.h"

#include <cstdio>

#include "document/Memory.h"
#include "raster/RasterTypes.h"

namespace {

// Bytes of one row before padding; -1 for an unknown mode.
long long unpaddedRowSize(long long width, int mode) {
  switch (mode) {
    // One bit per pixel, rounded up to whole bytes: width 10 takes 2 bytes.
    case colorModeMono1: return (width + 7) / 8;
    case colorModeMono8: return width;
    case colorModeAlphaMono8: return width * 2;
    case colorModeRGB8:
    case colorModeBGR8: return width * 3;
    case colorModeARGB8:
    case colorModeBGRA8: return width * 4;
    default: return -1;
  }
}

}  // namespace

SplashRaster::SplashRaster(int width, int height, int rowPadding, int mode, bool topDown)
    : w(0), h(0), stride(0), colorMode(mode), pixels(nullptr), ok(false) {
  // A refused size or mode leaves the raster 0 × 0 with ok false and no pixels.
  if (width < 0 || height < 0) return;
  long long rowSize = unpaddedRowSize(width, mode);
  if (rowSize < 0) return;
  // Example: width 10 in RGB8 is 30 bytes, and padding 4 rounds it up to 32.
  long long pad = rowPadding < 1 ? 1 : rowPadding;
  rowSize = (rowSize + pad - 1) / pad * pad;
  // The row size is checked on its own before the product, and the two checks keep total small
  // enough for the int that allocBlock takes.
  if (rowSize > kMaxRasterBytes) return;
  long long total = rowSize * height;
  if (total > kMaxRasterBytes) return;
  // Size and ok are set before allocating, so a null block still gives an ok raster without
  // pixels.
  w = width;
  h = height;
  ok = true;
  unsigned char* block = static_cast<unsigned char*>(allocBlock(static_cast<int>(total)));
  if (!block) {
    // An empty block: rows of zero bytes or no rows at all.
    stride = static_cast<int>(rowSize);
    pixels = nullptr;
    return;
  }
  if (topDown) {
    stride = static_cast<int>(rowSize);
    pixels = block;
  } else {
    stride = -static_cast<int>(rowSize);
    // Logical row 0 is the last row of the block, and data() + y * stride walks upward through
    // memory.
    pixels = block + rowSize * (height - 1);
  }
}

SplashRaster::~SplashRaster() {
  if (!pixels) return;
  // Undoes the bottom-up offset: data() + stride * (h - 1) is the block's first byte.
  unsigned char* block = stride < 0 ? pixels + static_cast<long long>(stride) * (h - 1) : pixels;
  freeBlock(block);
}

void SplashRaster::readPixel(int x, int y, unsigned char* out) const {
  // Out-of-range pixels and a raster without pixels leave out untouched, so callers set it
  // beforehand.
  if (x < 0 || x >= w || y < 0 || y >= h || !pixels) return;
  const unsigned char* row = pixels + static_cast<long long>(y) * stride;
  switch (colorMode) {
    case colorModeMono1:
      // Bits run from the most significant: x = 9 reads bit 6 of byte 1.
      out[0] = (row[x >> 3] >> (7 - (x & 7))) & 1;
      break;
    case colorModeMono8:
      out[0] = row[x];
      break;
    case colorModeAlphaMono8:
      out[0] = row[2 * x];
      out[1] = row[2 * x + 1];
      break;
    case colorModeRGB8:
    case colorModeBGR8:
      for (int i = 0; i < 3; ++i) out[i] = row[3 * x + i];
      break;
    case colorModeARGB8:
    case colorModeBGRA8:
      for (int i = 0; i < 4; ++i) out[i] = row[4 * x + i];
      break;
    default:
      break;
  }
}

int SplashRaster::writePnm(const char* path) const {
  if (!ok) return rasterTooLarge;
  if (componentsForMode(colorMode) == 0) return rasterModeMismatch;
  FILE* f = std::fopen(path, "wb");
  if (!f) return rasterCannotOpenFile;
  bool good = true;
  switch (colorMode) {
    case colorModeMono1:
      // A failed header write skips every row, but the file is still closed and
      // rasterCannotOpenFile is returned.
      good = std::fprintf(f, "P4\n%d %d\n", w, h) > 0;
      break;
    case colorModeMono8:
    case colorModeAlphaMono8:
      good = std::fprintf(f, "P5\n%d %d\n255\n", w, h) > 0;
      break;
    default:
      good = std::fprintf(f, "P6\n%d %d\n255\n", w, h) > 0;
      break;
  }
  // One output row at a time, in logical order, without padding.
  int outRowSize = colorMode == colorModeMono1 ? (w + 7) / 8
                   : colorMode <= colorModeAlphaMono8 ? w
                                                      : w * 3;
  unsigned char* out = static_cast<unsigned char*>(allocBlock(outRowSize));
  for (int y = 0; good && y < h; ++y) {
    const unsigned char* row = pixels + static_cast<long long>(y) * stride;
    unsigned char* o = out;
    switch (colorMode) {
      case colorModeMono1:
        // A set raster bit is a white PBM pixel, whose PBM bit is 0.
        for (int i = 0; i < outRowSize; ++i) *o++ = row[i] ^ 0xff;
        break;
      case colorModeMono8:
        for (int x = 0; x < w; ++x) *o++ = row[x];
        break;
      case colorModeAlphaMono8:
        // Only the second byte of each pair is written.
        for (int x = 0; x < w; ++x) *o++ = row[2 * x + 1];
        break;
      case colorModeRGB8:
        for (int x = 0; x < 3 * w; ++x) *o++ = row[x];
        break;
      case colorModeBGR8:
        for (int x = 0; x < w; ++x) {
          *o++ = row[3 * x + 2];
          *o++ = row[3 * x + 1];
          *o++ = row[3 * x];
        }
        break;
      case colorModeARGB8:
        // Byte 0 of each pixel is dropped, and bytes 1..3 are written in stored order.
        for (int x = 0; x < w; ++x) {
          *o++ = row[4 * x + 1];
          *o++ = row[4 * x + 2];
          *o++ = row[4 * x + 3];
        }
        break;
      case colorModeBGRA8:
        // The first three bytes are written in reverse order, and the fourth is dropped.
        for (int x = 0; x < w; ++x) {
          *o++ = row[4 * x + 2];
          *o++ = row[4 * x + 1];
          *o++ = row[4 * x];
        }
        break;
    }
    // A short write ends the loop before the next row.
    if (outRowSize > 0 && std::fwrite(out, 1, outRowSize, f) != static_cast<size_t>(outRowSize)) good = false;
  }
  freeBlock(out);
  // Buffered write errors may appear only at ferror or fclose, so both are checked before success
  // is reported.
  if (std::ferror(f)) good = false;
  if (std::fclose(f) != 0) good = false;
  return good ? rasterOk : rasterCannotOpenFile;
}
