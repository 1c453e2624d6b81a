// Small types shared by every part of the rasterizer: status codes, pixel
// layouts, clip test results, path and edge flags, and the guarded
// conversions from device coordinates to pixel indices.
#pragma once

#include <cmath>

// Result of the rasterizer's operations.
enum RasterStatus {
  rasterOk = 0,
  rasterNoCurrentPoint = 1,
  rasterEmptyPath = 2,
  rasterBadPath = 3,
  rasterNoSavedState = 4,
  rasterCannotOpenFile = 5,
  rasterNoGlyph = 6,
  rasterModeMismatch = 7,
  rasterSingularMatrix = 8,
  // The raster has no pixels: its size was refused when it was made.
  rasterTooLarge = 9
};

// Pixel layout of a raster.
enum RasterColorMode {
  colorModeMono1 = 0,      // one bit per pixel, leftmost pixel in the high bit
  colorModeMono8 = 1,      // grey byte
  colorModeAlphaMono8 = 2, // alpha byte, grey byte
  colorModeRGB8 = 3,
  colorModeBGR8 = 4,
  colorModeARGB8 = 5,
  colorModeBGRA8 = 6
};

// Colour bytes a pixel of the mode carries (a one-bit pixel is one byte whose
// non-zero value means a set bit); 0 for an unknown mode.
inline int componentsForMode(int mode) {
  static const int counts[7] = {1, 1, 2, 3, 3, 4, 4};
  return mode >= 0 && mode <= 6 ? counts[mode] : 0;
}

// Result of testing a box or a span against a clip region.
enum ClipTestResult { clipAllInside = 0, clipAllOutside = 1, clipPartlyInside = 2 };

// Flags of the points of a vector path.
enum PathPointFlags {
  pathFirst = 1,
  pathLast = 2,
  pathClosed = 4,
  pathCurve = 8,
  pathArcCW = 16
};

// Flags of the edges of a flattened path.
enum EdgeFlags {
  edgeFirst = 1,
  edgeLast = 2,
  edgeOpenStart = 4,
  edgeOpenEnd = 8,
  edgeHorizontal = 16,
  edgeVertical = 32,
  edgeFlipped = 64,
  // The edge goes on from the previous one inside a curve or arc that was
  // flattened: the two meet on a smooth line, not at a corner of the path.
  edgeSmoothStart = 128
};

// A colour blend: from the source colour and the destination pixel's bytes,
// the colour that is then mixed with the destination by the paint's alpha.
typedef void (*BlendFunction)(const unsigned char* src, const unsigned char* dst,
                              unsigned char* blended, int mode);

// Device coordinates are kept within this magnitude: far beyond any raster,
// small enough that every pixel index derived from one fits an int and that
// the arithmetic on edges stays finite.
const double kMaxDeviceCoord = 1.0e9;

inline double clampDeviceCoord(double v) {
  if (v > kMaxDeviceCoord) return kMaxDeviceCoord;
  if (v < -kMaxDeviceCoord) return -kMaxDeviceCoord;
  return v;
}

// floor(v) as an int, with v first clamped to the device range; NaN gives
// the fallback (callers pass a value that selects nothing).
inline int floorToPixel(double v, int fallback) {
  if (std::isnan(v)) return fallback;
  return static_cast<int>(std::floor(clampDeviceCoord(v)));
}
