// Paints on one SplashRaster through a stack of drawing states: clearing,
// spans and single pixels with blending, opacity and a soft mask, path fills
// and inverting fills, and strokes. Painting is by whole pixels: a pixel is
// painted or not, and path edges are not anti-aliased.
#pragma once

#include "raster/RasterTypes.h"
#include "raster/SplashDrawState.h"

class SplashClipRegion;
class SplashDither;
class SplashEdgeList;
class SplashPattern;
class SplashRaster;
class SplashVecPath;

class SplashRasterizer {
 public:
  explicit SplashRasterizer(SplashRaster* raster);
  // Deletes the states and the soft mask, not the raster.
  ~SplashRasterizer();
  SplashRasterizer(const SplashRasterizer&) = delete;
  SplashRasterizer& operator=(const SplashRasterizer&) = delete;

  // The current state's fields.
  SplashPattern* strokePaint() const { return state->strokePaint; }
  SplashPattern* fillPaint() const { return state->fillPaint; }
  SplashDither* dither() const { return state->dither; }
  BlendFunction blendFunction() const { return state->blend; }
  double strokeAlpha() const { return state->strokeAlpha; }
  double fillAlpha() const { return state->fillAlpha; }
  double lineWidth() const { return state->lineWidth; }
  int lineCap() const { return state->lineCap; }
  int lineJoin() const { return state->lineJoin; }
  double miterLimit() const { return state->miterLimit; }
  double flatness() const { return state->flatness; }
  const double* lineDash() const { return state->dash; }
  int lineDashCount() const { return state->dashCount; }
  double lineDashPhase() const { return state->dashPhase; }
  SplashClipRegion* clip() const { return state->clip; }

  // The paint and dither setters take ownership and delete what they replace.
  void setStrokePaint(SplashPattern* paint);
  void setFillPaint(SplashPattern* paint);
  void setDither(SplashDither* dither);
  void setBlendFunction(BlendFunction blend) { state->blend = blend; }
  void setStrokeAlpha(double alpha) { state->strokeAlpha = alpha; }
  void setFillAlpha(double alpha) { state->fillAlpha = alpha; }
  void setLineWidth(double width) { state->lineWidth = width; }
  void setLineCap(int cap) { state->lineCap = cap; }
  void setLineJoin(int join) { state->lineJoin = join; }
  void setMiterLimit(double limit) { state->miterLimit = limit; }
  // Values below 1.0 (and NaN) become 1.0.
  void setFlatness(double flatness);
  void setLineDash(const double* array, int count, double phase);

  // Replaces the clip rectangle (dropping clip paths); the new rectangle is
  // intersected with the raster.
  int resetClipRect(double x0, double y0, double x1, double y1);
  int intersectClipRect(double x0, double y0, double x1, double y1);
  int intersectClipPath(const SplashVecPath* path, bool evenOdd);

  // Saves a copy of the current state; popState restores it, or returns
  // rasterNoSavedState when the current state is the last one.
  void pushState();
  int popState();

  // An 8-bit grey mask of the raster's size (owned); null removes it.
  void setSoftMask(SplashRaster* mask);
  SplashRaster* softMask() const { return mask; }

  // Bounding box of everything painted since the last clear; empty when
  // modXMin() > modXMax().
  int modXMin() const { return modX0; }
  int modYMin() const { return modY0; }
  int modXMax() const { return modX1; }
  int modYMax() const { return modY1; }
  void clearModifiedRegion();
  int lastClipResult() const { return lastClip; }

  // Fills, inverting fills and strokes return rasterTooLarge on a raster
  // whose size was refused (it has no pixels).
  void clear(const unsigned char* colour);
  int fillPath(const SplashVecPath* path, bool evenOdd);
  int fillPathWithPaint(const SplashVecPath* path, bool evenOdd, SplashPattern* paint,
                        double alpha);
  int xorFillPath(const SplashVecPath* path, bool evenOdd);
  // Every painting loop is limited to the raster, and to the clip rectangle
  // unless noClip is set (then the caller has checked the clip).
  void paintSpan(int x0, int x1, int y, SplashPattern* paint, double alpha, bool noClip);
  void paintPixel(int x, int y, SplashPattern* paint, double alpha, bool noClip);
  void invertSpan(int x0, int x1, int y, SplashPattern* paint, bool noClip);

  int strokePath(const SplashVecPath* path);
  // The "on" pieces of the dash pattern along the edges; a pattern that
  // cannot be walked (no positive length, a negative or NaN entry, or more
  // pieces than kMaxDashPieces in view) gives a copy of the edges: solid.
  SplashEdgeList* applyDash(const SplashEdgeList* edges);
  void strokeThin(const SplashEdgeList* edges);
  void strokeThick(const SplashEdgeList* edges);

  // Debug listings on the standard output.
  void printPath(const SplashVecPath* path);
  void printEdges(const SplashEdgeList* edges);

 private:
  enum SpanOp { spanPaint, spanInvert };
  int fillWalk(const SplashVecPath* path, bool evenOdd, SplashPattern* paint, double alpha,
               SpanOp op);
  void paintRun(int x0, int x1, int y, SplashPattern* paint, double alpha, bool noClip,
                SpanOp op);
  void extendModified(int x, int y);
  // The box, in device coordinates, outside of which a stroke of the current
  // width paints nothing on the raster: the clip rectangle and the raster,
  // widened by what a cap or join can add.
  void strokeViewBox(double* x0, double* y0, double* x1, double* y1) const;

  SplashRaster* raster;
  SplashDrawState* state;
  SplashRaster* mask;
  int modX0, modY0, modX1, modY1;
  int lastClip;
  bool debug;
};

// Most pieces a dash pattern may cut a stroke into within view; beyond it
// the stroke is drawn solid.
const int kMaxDashPieces = 1 << 20;
