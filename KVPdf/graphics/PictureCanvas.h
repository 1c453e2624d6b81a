// The drawing layer of page pictures: an RGBA bitmap at one pixel per point,
// paths of straight and cubic segments, fills by the non-zero or the
// even-odd rule, strokes, antialiasing on or off, cut-outs of the page
// raster and PNG files. Shapes are drawn by the engine's rasterizer (the
// one that draws the page raster) at kSamples x kSamples samples a pixel,
// and each pixel takes the share of its samples a shape covers: edges and
// clip rectangles come out anti-aliased.
//
// Coordinates are pixels from the bitmap's top-left corner, y growing
// downward. Coordinates beyond +-kMaxCoord (and NaN, taken as 0) are
// clamped first, so that a far point keeps the edges toward it finite.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KVPdf/graphics/PngEncoder.h"


class SplashRaster;
class SplashRasterizer;
class SplashVecPath;

// count pixels of a raster row (of the raster's colour mode) from column x
// on as opaque pixels (0xffRRGGBB), with the colours the raster's PNM file
// writes (a set one-bit pixel is white, alpha bytes are dropped).
void rasterRowToArgb(const unsigned char* row, int mode, int x, int count, uint32_t* out);

enum PictureFillRule { pictureFillNonZero = 0, pictureFillEvenOdd = 1 };
// The shape of a stroke's open ends: cut off square at the end, a half
// disc, or a half square beyond it.
enum PictureLineCap { pictureCapButt = 0, pictureCapRound = 1, pictureCapSquare = 2 };

class PictureCanvas {
 public:
  // Largest side of a bitmap: its samples' coordinates stay well within
  // the rasterizer's.
  static constexpr int kMaxSide = 32767;
  // Samples a pixel has across and down.
  static constexpr int kSamples = 4;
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
  // With the cap given at open ends; miter joins (limit 10) at the
  // corners of the path, while the straight pieces a curve is drawn with
  // meet on a round line, so a tight bend has no spike. The stroke is one
  // outline: a translucent stroke over itself is no darker. The width is
  // set on every call. Solid unless a dash is given: lengths on and off in
  // pixels and the phase, as a PDF dash, starting again at each subpath; a
  // pattern that would cut the path into more pieces than a stroke may
  // have is drawn solid. With a pen (a, b, c, d: x' = a x + c y,
  // y' = b x + d y, invertible), the width, the dash and the caps are
  // those of the pen's space, mapped onto the bitmap: under a pen that
  // stretches one way more than another, dashes are longer and the line
  // thinner that way, and round caps are ellipses.
  void stroke(int red, int green, int blue, double lineWidth, double alpha = 1.0,
              PictureLineCap cap = pictureCapButt, const std::vector<double>* dash = nullptr,
              double dashPhase = 0.0, const double* pen = nullptr);

  // Limits what later fills and strokes paint to the rectangle (within any
  // limit already set); resetClip lets them paint the whole bitmap again.
  void clipToRect(double x, double y, double width, double height);
  void resetClip();

  // Makes the rectangle fully transparent; a pixel it covers in part keeps
  // the rest of its coverage. The current path is dropped.
  void clearRect(double x, double y, double width, double height);
  // Keeps of each pixel the share that mask's pixel at the same place
  // covers (its opacity): what lies outside a shape filled on mask, of the
  // same size, becomes transparent, smoothly at its edges. Nothing for a
  // mask of another size or a cut-out.
  void keepWithin(const PictureCanvas& mask);
  // Composites layer, of the same size, over the bitmap, as a paint over
  // what lies below. Nothing for a layer of another size.
  void drawOver(const PictureCanvas& layer);
  // Whether every pixel is fully transparent (never for a cut-out).
  bool isBlank() const;

  // Writes the bitmap as a PNG file: indexed when it holds at most 256
  // colours (pngPalette), else RGBA, or RGB for a cut-out. False when the
  // file cannot be written in full.
  bool writePng(const std::string& path) const;
  // The bitmap's colours when there are at most 256 of them, as
  // PngEncoder::encodeIndexed takes them: in the order they first appear
  // (0xAABBGGRR, not premultiplied; alpha 255 for a cut-out), and each
  // pixel's index among them, row by row. False past 256 colours.
  bool pngPalette(std::vector<uint32_t>* palette, std::vector<unsigned char>* indices) const;
  // Otherwise: 3 channels (RGB) for a cut-out or a bitmap without a
  // translucent pixel, else 4 (RGBA); 0 when the bitmap cannot be read.
  // The rows, for as long as the canvas is not drawn on again.
  int pngChannels() const;
  PngRowFiller pngRows(int channels) const;

  // The pixel's red, green, blue and alpha, not premultiplied; zeros
  // outside the bitmap.
  void readPixel(int x, int y, unsigned char rgba[4]) const;

 private:
  // One element of the path being built, in pixels.
  struct PathStep {
    enum Kind : unsigned char { move, line, curve, close } kind;
    double x[3];
    double y[3];
  };
  // A clip rectangle in pixels.
  struct ClipBox {
    double x0, y0, x1, y1;
  };

  PictureCanvas(int width, int height, bool opaque);
  bool allocate();
  // The path scaled to samples, less the sample (sx, sy) that becomes the
  // scratch raster's origin.
  void samplePath(SplashVecPath* out, double sx, double sy) const;
  // Takes the runs of samples the path covers (a fill, or a stroke when
  // stroking) from the rasterizer and composites the colour over the
  // pixels they reach, a pixel row at a time, by the share of each pixel's
  // samples covered.
  void paint(bool stroking, bool evenOdd, double lineWidth, PictureLineCap cap, int red, int green, int blue,
             double alpha);
  // Sets the rasterizer's dash for the sampled path: the stroke's dash in
  // samples, or none (a fill, a solid stroke, too many pieces).
  void setSampleDash(const SplashVecPath& samples, bool stroking);

  std::vector<uint32_t> pixels;  // premultiplied ARGB, row by row
  // A band of rows of samples across the whole bitmap, made on the first
  // fill or stroke: the rasterizer's raster, which it reports runs of
  // without painting it.
  std::unique_ptr<SplashRaster> scratch;
  int scratchRows = 0;  // pixel rows a band holds
  // Draws on scratch, made with it: one for all of the canvas's shapes.
  std::unique_ptr<SplashRasterizer> rasterizer;
  std::vector<PathStep> path;
  // The dash of the stroke being painted, in pixels; empty: solid.
  std::vector<double> strokeDash;
  double strokeDashPhase = 0;
  // The pen of the stroke being painted; null: none.
  const double* strokePen = nullptr;
  ClipBox clip;
  bool antialias = true;
  int w;
  int h;
  bool opaque;
};
