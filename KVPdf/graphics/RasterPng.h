// The page raster as the rows of an RGB PNG, taken from the raster in
// memory with the colours its PNM file would hold.
#pragma once

#include <functional>
#include <string>

#include "KVPdf/graphics/PngEncoder.h"

class SplashRaster;

// The rows (3 bytes a pixel) of the raster, which must outlive the filler
// and be usable (isOk, a known colour mode).
PngRowFiller rasterPngRows(const SplashRaster& raster);

// The PNG bytes of an RGB (3 channels) picture as the image library saves
// them: the page raster is written so, compressed harder than the
// pictures our own writer makes for speed.
bool encodePngWithImageLibrary(int width, int height, int channels, const PngRowFiller& fill, std::string& out);

// The settings with which our own encoder writes the bytes the image
// library would.
extern const PngEncoding kRasterPngEncoding;

// The same bytes, made a row at a time by our own encoder with the image
// library's settings (kRasterPngEncoding), so that a stop need not wait for
// the whole picture: stop, when given, is asked every few dozen rows, and
// once it answers true the encoding ends and gives false, out untouched.
// The image library would compress every row of the largest raster (a
// second or so) whatever its writer answers.
bool encodeRasterPng(int width, int height, int channels, const PngRowFiller& fill,
                     const std::function<bool()>& stop, std::string& out);
