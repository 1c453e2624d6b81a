// The page raster as the rows of an RGB PNG, taken from the raster in
// memory with the colours its PNM file would hold.
#pragma once

#include <string>

#include "KVPdf/graphics/PngEncoder.h"
#include "StopCheck.h"

class SplashRaster;

// The rows (3 bytes a pixel) of the raster, which must outlive the filler
// and be usable (isOk, a known colour mode).
PngRowFiller rasterPngRows(const SplashRaster& raster);
// The same of the part of the raster width pixels wide from column x, its
// row 0 the raster's row y: the rows of a cut-out, which must lie wholly
// on the raster. They are the RGB rows of PictureCanvas::cutOut's opaque
// bitmap, taken without making it.
PngRowFiller rasterPartPngRows(const SplashRaster& raster, int x, int y, int width);

// The settings of the page raster's PNG: compressed harder than the
// pictures, whose encoding is chosen for speed.
extern const PngEncoding kRasterPngEncoding;

// The page raster's PNG (3 channels), made a row at a time, so that a stop
// need not wait for the whole picture: stop, when given, is asked every few
// dozen rows, and once it answers true the encoding ends and gives false,
// out untouched.
bool encodeRasterPng(int width, int height, int channels, const PngRowFiller& fill,
                     const StopCheck& stop, std::string& out);
