// The page raster as the rows of an RGB PNG, taken from the raster in
// memory with the colours its PNM file would hold.
#pragma once

#include "KVPdf/graphics/PngEncoder.h"

class SplashRaster;

// The rows (3 bytes a pixel) of the raster, which must outlive the filler
// and be usable (isOk, a known colour mode).
PngRowFiller rasterPngRows(const SplashRaster& raster);
