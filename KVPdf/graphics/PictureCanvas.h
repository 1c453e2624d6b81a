// The drawing layer of page pictures, over cairo: an RGBA bitmap at one pixel
// per point, paths of straight and cubic segments, fills by the non-zero or
// the even-odd rule, strokes, antialiasing on or off, cut-outs of the page
// raster and PNG files. Nothing else in the converter talks to cairo.
//
// Coordinates are pixels from the bitmap's top-left corner, y growing
// downward (cairo's own axis). Coordinates beyond +-kMaxCoord (and NaN, taken
// as 0) are clamped first: cairo keeps coordinates in 24.8 fixed point, which
// wraps around far from the bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KVPdf/graphics/PngEncoder.h"

class SplashRaster;
struct _cairo;
struct _cairo_surface;

// count pixels of a raster row (of the raster's colour mode) from column x
// on as cairo's opaque pixels (0xffRRGGBB), with the colours the raster's
// PNM file writes (a set one-bit pixel is white, alpha bytes are dropped).
void rasterRowToCairo(const unsigned char* row, int mode, int x, int count, uint32_t* out);

enum PictureFillRule { pictureFillNonZero = 0, pictureFillEvenOdd = 1 };

class PictureCanvas {
 public:
  // Largest side cairo accepts.
  static constexpr int kMaxSide = 32767;
  static constexpr double kMaxCoord = 1.0e6;

  // A width x height bitmap, premultiplied alpha, cleared to fully
  // transparent, antialiasing on. Null when it cannot be made: a side below
  // 1 or above kMaxSide, more than maxPixels pixels, or no memory.
  static std::unique_ptr<PictureCanvas> create(int width, int height, long long maxPixels);

  // An opaque copy of the raster's pixels in the rectangle (x, y, width,
  // height), with the colours the raster's PNM file would hold. Null unless
  // the rectangle is non-empty and lies wholly on the raster.
  static std::unique_ptr<PictureCanvas> cutOut(const SplashRaster& raster, int x, int y, int width,
                                               int height);

  ~PictureCanvas();
  PictureCanvas(const PictureCanvas&) = delete;
  PictureCanvas& operator=(const PictureCanvas&) = delete;

  int width() const { return w; }
  int height() const { return h; }

  void setAntialias(bool on);

  // Path building; fill and stroke consume the path.
  void beginPath();
  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void closePath();

  // Colours are 0-255 components; alpha is the paint's opacity, 0-1 (others
  // are clamped, NaN to 0), composited over what the bitmap holds.
  void fill(int red, int green, int blue, PictureFillRule rule, double alpha = 1.0);
  // Butt caps, miter joins, miter limit 10; the width is set on every call.
  void stroke(int red, int green, int blue, double lineWidth, double alpha = 1.0);

  // Limits what later fills and strokes paint to the rectangle (within any
  // limit already set); resetClip lets them paint the whole bitmap again.
  void clipToRect(double x, double y, double width, double height);
  void resetClip();

  // Makes the rectangle fully transparent; a pixel it covers in part keeps
  // the rest of its coverage. The current path is dropped.
  void clearRect(double x, double y, double width, double height);
  // Whether every pixel is fully transparent (never for a cut-out).
  bool isBlank() const;

  // Writes the bitmap as a PNG file (RGBA, or RGB for a cut-out). False
  // when the file cannot be written in full.
  bool writePng(const std::string& path) const;
  // What writePng encodes: 3 channels (RGB) for a cut-out or a bitmap
  // without a translucent pixel, else 4 (RGBA); 0 when the bitmap cannot
  // be read. The rows, for as long as the canvas is not drawn on again.
  int pngChannels() const;
  PngRowFiller pngRows(int channels) const;

  // The pixel's red, green, blue and alpha, not premultiplied; zeros
  // outside the bitmap.
  void readPixel(int x, int y, unsigned char rgba[4]) const;

 private:
  PictureCanvas(_cairo_surface* surface, int width, int height, bool opaque);

  _cairo_surface* surface;
  _cairo* cr;
  int w;
  int h;
  bool opaque;
};
