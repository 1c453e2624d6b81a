// The colour blend functions of the PDF blend modes, as the rasterizer
// applies them to whole bytes: each mode's formula on components in 0..1,
// computed in integers and rounded to the nearest byte.
#pragma once

#include "document/GfxBlendKind.h"
#include "raster/RasterTypes.h"

// The blend function of a mode; null for Normal and for unknown modes.
// The separable modes blend every colour byte of the raster mode on its own.
// The non-separable ones (Hue, Saturation, Color, Luminosity) work on the
// red, green and blue bytes of RGB, BGR, ARGB and BGRA pixels; a grey pixel
// is a colour whose three components are equal, so there Luminosity gives
// the source's grey and the other three the backdrop's. The alpha byte of a
// pixel that has one follows the source, as in the normal blend.
BlendFunction blendFunctionForMode(int pdfBlendMode);
