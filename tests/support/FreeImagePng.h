// FreeImage as the tests' and benchmarks' reference PNG writer and reader:
// the page raster was once saved by it, and it decodes what our own
// encoder writes. Nothing the program ships links it.
#pragma once

#include <FreeImage.h>

#include <string>
#include <vector>

#include "KVPdf/graphics/PngEncoder.h"

// The PNG bytes FreeImage saves for an RGB (3 channels) picture.
inline bool encodePngWithFreeImage(int width, int height, int channels, const PngRowFiller& fill,
                                   std::string& out) {
  if (channels != 3 || width < 1 || height < 1) return false;
  FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  if (!bitmap) return false;
  for (int y = 0; y < height; ++y) {
    // FreeImage's rows run bottom up, each pixel in its own byte order.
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

// The RGB bytes, top row first, that FreeImage decodes from a PNG; false
// when it cannot read it or it is not 24-bit.
inline bool decodePngWithFreeImage(const std::string& png, int* width, int* height, std::vector<unsigned char>* rgb) {
  FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                          static_cast<DWORD>(png.size()));
  if (!memory) return false;
  FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
  FreeImage_CloseMemory(memory);
  if (!bitmap) return false;
  bool ok = FreeImage_GetBPP(bitmap) == 24;
  if (ok) {
    *width = static_cast<int>(FreeImage_GetWidth(bitmap));
    *height = static_cast<int>(FreeImage_GetHeight(bitmap));
    rgb->resize(static_cast<size_t>(*width) * *height * 3);
    for (int y = 0; y < *height; ++y) {
      const BYTE* line = FreeImage_GetScanLine(bitmap, *height - 1 - y);
      unsigned char* out = rgb->data() + static_cast<size_t>(y) * *width * 3;
      for (int x = 0; x < *width; ++x, line += 3, out += 3) {
        out[0] = line[FI_RGBA_RED];
        out[1] = line[FI_RGBA_GREEN];
        out[2] = line[FI_RGBA_BLUE];
      }
    }
  }
  FreeImage_Unload(bitmap);
  return ok;
}
