// The page raster as the rows of an RGB PNG, taken from the raster in
// memory with the colours its PNM file would hold.
#pragma once

#include "KVPdf/graphics/PngEncoder.h"

class SplashRaster;

// The rows (3 bytes a pixel) of the raster, which must outlive the filler
// and be usable (isOk, a known colour mode).
PngRowFiller rasterPngRows(const SplashRaster& raster);

// The PNG bytes of an RGB (3 channels) picture as the image library saves
// them: the page raster is written so, compressed harder than the
// pictures our own writer makes for speed.
bool encodePngWithImageLibrary(int width, int height, int channels, const PngRowFiller& fill, std::string& out);
