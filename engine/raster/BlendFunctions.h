// The colour blend functions of the PDF blend modes, as the rasterizer
// applies them to whole bytes, and the integer HSV conversion that the
// non-separable modes use.
#pragma once

#include "document/GfxBlendKind.h"
#include "raster/RasterTypes.h"

// The blend function of a mode; null for Normal and for unknown modes.
// Separable modes blend every colour byte of the raster mode. The HSV modes
// work on RGB and BGR pixels (and on the colour bytes of ARGB and BGRA
// pixels, the alpha byte taken from the source as the normal blend does);
// on one-bit and grey pixels the colour is the backdrop's.
BlendFunction blendFunctionForMode(int pdfBlendMode);

// Integer HSV: h 0..359, s and v 0..255.
void rgbToHsv(int r, int g, int b, int* h, int* s, int* v);
void hsvToRgb(int h, int s, int v, int* r, int* g, int* b);
