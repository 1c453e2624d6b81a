#include "KVPdf/graphics/RasterPng.h"

#include <FreeImage.h>

bool convertPpmToPng(const char* ppmPath, const char* pngPath) {
  FIBITMAP* bitmap = FreeImage_Load(FIF_PPM, ppmPath, 0);
  if (!bitmap) return false;
  bool saved = FreeImage_Save(FIF_PNG, bitmap, pngPath, 0) != FALSE;
  FreeImage_Unload(bitmap);
  return saved;
}
