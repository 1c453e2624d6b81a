/*
 * Base output device: keeps the page transform and its inverse for converting points both ways,
 * passes the whole draw state to the change hooks, and gives image methods that only consume
 * inline image data. setPageTransform should come before either point conversion, since until then
 * both matrices are zero. uprightDeviceBox tells whether four device corners form an axis-aligned
 * box.
 */
#include "interpreter/OutputDev.h"

#include <algorithm>
#include <cmath>

#include "document/Stream.h"
#include "interpreter/GfxImagePixelMap.h"
#include "interpreter/GfxPath.h"
#include "SaturatingCast.h"

// With both matrices zero, every user point maps to device (0, 0) and every device point to the
// user origin.
OutputDev::OutputDev() : captureShapes(0) {
  for (int i = 0; i < 6; ++i) {
    pageMatrix[i] = 0;
    inversePageMatrix[i] = 0;
  }
}

OutputDev::~OutputDev() {}

void OutputDev::setPageTransform(const double m[6]) {
  for (int i = 0; i < 6; ++i) pageMatrix[i] = m[i];
  // A page transform that cannot be inverted maps nothing back: every
  // device point goes to the user-space origin instead of to NaN.
  if (!invertAffineMatrix(pageMatrix, inversePageMatrix)) {
    for (int i = 0; i < 6; ++i) inversePageMatrix[i] = 0;
  }
}

// Applies the inverse matrix; with the zeroed inverse of a singular transform the result is always
// (i[4], i[5]) = (0, 0).
void OutputDev::deviceToUserPoint(double dx, double dy, double* ux, double* uy) {
  const double* i = inversePageMatrix;
  *ux = i[0] * dx + i[2] * dy + i[4];
  *uy = i[1] * dx + i[3] * dy + i[5];
}

namespace {

}  // namespace

void OutputDev::userToDevicePoint(double ux, double uy, int* dx, int* dy) {
  const double* m = pageMatrix;
  *dx = saturatingTruncate(m[0] * ux + m[2] * uy + m[4] + 0.5);
  *dy = saturatingTruncate(m[1] * ux + m[3] * uy + m[5] + 0.5);
}

// Each colour space is sent before its colour, so a hook reading the colour finds its space
// already current.
void OutputDev::refreshAllState(GfxDrawState* state) {
  changeLineDash(state);
  changeFlatness(state);
  changeLineJoin(state);
  changeLineCap(state);
  changeMiterLimit(state);
  changeLineWidth(state);
  changeFillColorSpace(state);
  changeFillColor(state);
  changeStrokeColorSpace(state);
  changeStrokeColor(state);
  changeBlendMode(state);
  changeFillOpacity(state);
  changeStrokeOpacity(state);
  changeFillOverprint(state);
  changeStrokeOverprint(state);
  changeFont(state);
}

// Reads and drops the data so that nothing after the image is misread. For width 10 at 3 bits, a
// row is (30 + 7) / 8 = 4 bytes. Reading stops early if the data ends.
void OutputDev::skipImageData(Stream* str, int width, int height, long long bitsPerPixel) {
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0) return;
  // 64-bit arithmetic: a row of 2^31 pixels at 32 components of 16 bits
  // still fits.
  long long rowBytes = (static_cast<long long>(width) * bitsPerPixel + 7) / 8;
  long long count = rowBytes * height;
  str->reset();
  for (long long i = 0; i < count; ++i) {
    if (str->readChar() == -1) break;
  }
  str->close();
}

void OutputDev::drawStencilMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                bool invert, bool inlineImage) {
  // Only inline data is skipped, since it sits in the content stream. A stencil mask has 1 bit per
  // pixel.
  if (inlineImage) skipImageData(str, width, height, 1);
}

void OutputDev::drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                            GfxImagePixelMap* map, int* maskColors, bool inlineImage) {
  if (inlineImage) {
    skipImageData(str, width, height,
                  static_cast<long long>(map->componentCount()) * map->bitsPerComponent());
  }
}

void OutputDev::drawPictureWithStencil(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                       GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                                       bool maskInvert) {
  // The mask is ignored, and inlineImage false skips no data.
  drawPicture(state, ref, str, width, height, map, nullptr, false);
}

void OutputDev::drawPictureWithSoftMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                        GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                                        GfxImagePixelMap* maskMap) {
  drawPicture(state, ref, str, width, height, map, nullptr, false);
}

// Each edge from corner i to the next, wrapping, must be level or plumb within 0.01. Otherwise
// this returns false with box untouched. For corners (0,0) (10,0) (10,5) (0,5) the box is 0 0 10
// 5.
bool OutputDev::uprightDeviceBox(const double xs[4], const double ys[4], double box[4]) {
  const double e = 0.01;
  for (int i = 0; i < 4; ++i) {
    int j = (i + 1) % 4;
    bool horizontal = std::fabs(ys[j] - ys[i]) <= e, vertical = std::fabs(xs[j] - xs[i]) <= e;
    if (!horizontal && !vertical) return false;
  }
  box[0] = std::min(std::min(xs[0], xs[1]), std::min(xs[2], xs[3]));
  box[1] = std::min(std::min(ys[0], ys[1]), std::min(ys[2], ys[3]));
  box[2] = std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3]));
  box[3] = std::max(std::max(ys[0], ys[1]), std::max(ys[2], ys[3]));
  return true;
}
