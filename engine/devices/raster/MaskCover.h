// Whether a soft mask hides anything of the paint drawn through it.
#pragma once

class SplashRaster;

// Whether mask (a byte a pixel of region, x0, y0, x1, y1 inclusive, row by
// row) is opaque at every pixel of the region that a paint covers any share
// of. The paint is drawn once on black (onBlack) and once on white
// (onWhite), rasters of components bytes a pixel whose top-left pixel lies
// at (originX, originY) of the page: a pixel it leaves bare reads black on
// the one and white on the other. Such a mask hides nothing of the paint,
// however little of the region it holds (a white rectangle round a star and
// a line, whose boxes reach past it).
bool maskOpaqueUnderPaint(const SplashRaster& onBlack, const SplashRaster& onWhite, int components, int originX,
                          int originY, const int region[4], const unsigned char* mask);
