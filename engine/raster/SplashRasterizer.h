// Paints on one SplashRaster through a stack of drawing states: clearing,
// spans and single pixels with blending, opacity and a soft mask, path fills
// and inverting fills, strokes, glyph bitmaps, stencil masks and sampled
// images. Painting is by whole pixels: a pixel is painted or not, path edges
// are not anti-aliased; only the coverage of anti-aliased glyphs is blended.
#pragma once

#include <utility>
#include <vector>

#include "document/CaptureRecords.h"
#include "raster/RasterTypes.h"
#include "raster/SplashDrawState.h"
#include "StopCheck.h"

class SplashClipRegion;
class SplashDither;
class SplashEdgeList;
class SplashEdgeScanner;
struct EdgeView;
class SplashFont;
class SplashPattern;
class SplashRaster;
class SplashVecPath;
struct GlyphBitmap;

// Delivers the next source row of a stencil mask or an image into row. The
// rasterizer calls it at most once per source row, rows in order from the
// top, and may stop before the last row when the rest cannot reach the
// raster. Stencil rows hold one byte per pixel, non-zero where the mask
// paints; image rows hold w pixels of the source mode (one byte for modes 0
// and 1, two for 2, three for 3 and 4, four for 5 and 6). The buffer is the
// rasterizer's, zeroed before the first call; a source that has no more data
// may leave it as it is.
typedef void (*MaskRowSource)(void* sourceData, unsigned char* row);
typedef void (*ImageRowSource)(void* sourceData, unsigned char* row);

// Where fillImageMask and drawImage record the boxes they draw. Capture is
// off when the target pointer or its sink is null.
// A record has kind 1, the box (x, y = its top-left pixel, width and height
// = the inclusive extents, one less than the pixel counts; coordinates far
// off the raster are clamped to ±kMaxDeviceCoord) and the sequence number;
// images with source alpha list the pixels drawn (offsets from the
// placement's origin pixel, in drawing order), and every record packs the
// raster's bytes of the box's first width × height pixels that lie on the
// raster, row by row. A box less than 4
// pixels wide or high goes to the sink's appendSmallImage, without pixels.
// Where a dash pattern of n entries stands at the start of each subpath
// for a phase: whether it is on, at which entry, and how far into it.
// Not usable (the stroke is solid) without entries, with a negative or
// infinite one, or with no positive length.
struct DashStart {
  bool usable = false;
  bool on = true;
  int index = 0;
  double into = 0;
  double total = 0;  // the entries' sum
};
DashStart dashStartOf(const double* d, int n, double phase);

struct ImageCaptureTarget {
  // Takes each record, numbered in paint order with the captured shapes;
  // its owner empties its image list per page.
  CaptureSink* sink = nullptr;
  // Pixel samples held by the records in the sink's image list, so that they
  // stay within engineLimits.capturePixelBudget; set back to 0 whenever that
  // list is found empty, so the budget is per page for an owner that empties
  // the list per page. Null: records keep their boxes without pixel samples.
  long long* pixelCount = nullptr;
};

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

  // The caller's stop check (empty: none, the default). Work over many
  // pixels in one call (clearing the raster, filling a path across many
  // rows) asks it between bounded pieces and leaves the rest undone once it
  // says stop; from then on clears and fills change nothing. What the
  // raster holds is then of no use: the caller is stopping.
  void setStopCheck(StopCheck check) { stopCheck = std::move(check); }
  bool stopped() const { return stopSeen; }

  // Fills, inverting fills and strokes return rasterTooLarge on a raster
  // whose size was refused (it has no pixels).
  void clear(const unsigned char* colour);
  int fillPath(const SplashVecPath* path, bool evenOdd);
  // Sets down a cell drawn twice, on black (onBlack) and on white (onWhite),
  // with its top-left pixel at (x, y), through the clip: a tiling cell drawn
  // once and copied to each tile. cover (a grey raster of the cell's size)
  // tells each pixel's kind: 0 unpainted, 255 painted (onBlack's pixel is
  // copied), else partly covered: a channel becomes b + (w - b) * d / 255
  // for b and w the two drawings' bytes and d the raster's, which is how
  // such a pixel mixes with whatever lies under it. Nothing for rasters of
  // other modes or sizes.
  void copyCell(const SplashRaster* onBlack, const SplashRaster* onWhite, const SplashRaster* cover, int x, int y);
  // While set, fills, strokes and images change no pixel; images still
  // make their capture records, of the raster as it stands (tiles run again
  // only for their records, over copies of their cell).
  void setPaintSuppressed(bool on) { paintSuppressed = on; }
  int fillPathWithPaint(const SplashVecPath* path, bool evenOdd, SplashPattern* paint,
                        double alpha);
  int xorFillPath(const SplashVecPath* path, bool evenOdd);
  // The runs of pixels fillPath would paint, handed to sink(context, y, x0,
  // x1) instead of painted: for a caller that counts coverage itself. The
  // runs of a row are apart from each other; the modified region grows as
  // for a fill.
  using SpanSink = void (*)(void* context, int y, int x0, int x1);
  int fillSpans(const SplashVecPath* path, bool evenOdd, SpanSink sink, void* context);
  // Every painting loop is limited to the raster, and to the clip rectangle
  // unless noClip is set (then the caller has checked the clip).
  void paintSpan(int x0, int x1, int y, SplashPattern* paint, double alpha, bool noClip);
  void paintPixel(int x, int y, SplashPattern* paint, double alpha, bool noClip);
  void invertSpan(int x0, int x1, int y, SplashPattern* paint, bool noClip);

  // Glyphs: a character of a scaled font at (x, y) in device space, painted
  // with the fill paint by paintGlyph; rasterNoGlyph when the font has none
  // for the code (or there is no font, or a coordinate is NaN). Glyph data
  // the font hands over (ownsData) is freed here.
  int fillChar(double x, double y, int code, SplashFont* font);
  // Paints a glyph bitmap whose origin lands on pixel (floor(x), floor(y))
  // with the fill paint and alpha: set bits of a one-bit glyph paint whole
  // pixels, coverage bytes of an anti-aliased glyph mix the paint in by
  // coverage. Pixels outside the raster or the clip are left alone. The
  // glyph stays the caller's. Returns rasterOk.
  int paintGlyph(double x, double y, const GlyphBitmap* glyph);

  // Sampled data placed by a matrix that maps the unit square to device
  // space (m[4], m[5] the translation; source row 0 is drawn at the target
  // row nearest the translation): every target pixel takes the box average
  // of the whole source pixels that fall on it. Both return
  // rasterSingularMatrix (nothing read, drawn or captured) when the matrix
  // has a determinant below 0.000001 in magnitude or a NaN or infinite
  // entry, rasterTooLarge on a raster without pixels or for a row whose
  // working sums would not fit the memory layer, rasterOk otherwise (a
  // width or height below 1 draws nothing). Only target pixels inside the
  // raster and the clip are visited, and the work and memory are a few
  // source rows whatever the scale. With capture, a box whose inclusive
  // extents are at least 4 × 4 pixels becomes a CapturedImage (see
  // ImageCaptureTarget).
  //
  // A one-bit stencil mask of w × h pixels painted with the fill paint at
  // the fill alpha times the share of the box's mask pixels that are set. A
  // box wholly outside the clip is still captured.
  int fillImageMask(MaskRowSource source, void* sourceData, int w, int h, const double* matrix,
                    const ImageCaptureTarget* capture);
  // An image of w × h pixels in sourceMode: a one-bit raster takes sources
  // 0, 1 and 2 (grey halftoned through the screen), grey 1 and 2, RGB 3 and
  // 5, BGR 4 and 6; any other pair returns rasterModeMismatch before
  // anything else. Sources with alpha (2, 5, 6) blend by alpha sum / 256
  // over the box, so an opaque byte 255 counts as 255/256. A box wholly
  // outside the clip is neither drawn nor captured.
  int drawImage(ImageRowSource source, void* sourceData, int sourceMode, int w, int h,
                const double* matrix, const ImageCaptureTarget* capture);
  // Paints pixel (x, y) with colour (bytes in raster order) at alpha through
  // the soft mask and blend function, unless it lies outside the raster or,
  // without noClip, outside the clip. When record is set, the bytes stored
  // land in its c0..c2 on RGB and BGR rasters, and in c0..c3 on ARGB and
  // BGRA rasters when the pixel was blended; x and y are the caller's.
  void paintColorPixel(int x, int y, const unsigned char* colour, double alpha, bool noClip,
                       CapturedPixel* record);

  int strokePath(const SplashVecPath* path);
  // Strokes a path given in pen space, where the line width, the dash and
  // the flatness are measured, through the pen-to-device matrix m (whose
  // 2 x 2 part must be invertible): the stroke's outline is built in pen
  // space and mapped to the device, so that under a matrix that scales x
  // and y differently the line, its dashes and its caps follow it (a round
  // dot becomes an ellipse). The outline is filled once, as strokeSpans
  // reports it. Returns as strokePath; rasterBadPath for a singular m.
  int strokePathThrough(const SplashVecPath* path, const double m[6]);
  // The runs of pixels of the path's stroke (current width, cap, join,
  // miter limit and dash), handed to sink(context, y, x0, x1) instead of
  // painted. A wide stroke is one outline filled once by non-zero winding:
  // its pieces, caps and joins together, so a wide stroke reports a pixel
  // once where strokePath paints it for every piece over it. The flattened
  // pieces of one curve or arc meet with round joins (the join style holds
  // at the corners of the path only), so a tight bend shows no miter
  // spike. A thin stroke (width up to 1) reports what strokeThin paints;
  // there, and for an outline of very many pieces (filled in parts), runs
  // of a row may overlap and rows may come in any order. Returns as
  // strokePath.
  int strokeSpans(const SplashVecPath* path, SpanSink sink, void* context);
  // The runs of pixels of the stroke of a path given in pen space, through
  // the pen-to-device matrix m, as strokePathThrough would paint them.
  int strokeSpansThrough(const SplashVecPath* path, const double m[6], SpanSink sink, void* context);
  // The "on" pieces of the dash pattern along the edges; a pattern that
  // cannot be walked (no positive length, a negative or NaN entry, or more
  // pieces than engineLimits.strokeMaxDashPieces in view) gives a copy of
  // the edges: solid.
  // The edges a stroke of path paints, dashed; none (and the status to
  // return) when it paints nothing.
  int strokeEdgesOf(const SplashVecPath* path, SplashEdgeList** out);
  SplashEdgeList* applyDash(const SplashEdgeList* edges);
  void strokeThin(const SplashEdgeList* edges);
  void strokeThick(const SplashEdgeList* edges);

  // Debug listings on the standard output.
  void printPath(const SplashVecPath* path);
  void printEdges(const SplashEdgeList* edges);

 private:
  enum SpanOp { spanPaint, spanInvert, spanReport };
  // Adds work (pixels or bytes) to what was done since the stop check was
  // last asked, and asks it once that reaches a piece; true once it said
  // stop.
  bool stopAsked(long long work);
  // With coveredView, also tells whether every row of the clip rectangle on
  // the raster got one span across all of it.
  int fillWalk(const SplashVecPath* path, bool evenOdd, SplashPattern* paint, double alpha,
               SpanOp op, bool* coveredView = nullptr);
  // fillWalk's rows within the clip and the raster, from the scanner over
  // the sorted edges, or, without a scanner, the edges of a convex polygon
  // (SplashEdgeScanner::convexRows); box is the edges' integer box.
  int fillRows(const SplashEdgeList* edges, SplashEdgeScanner* scanner, const int box[4], const EdgeView& view,
               SplashPattern* paint, double alpha, SpanOp op, bool* coveredView);
  void paintRun(int x0, int x1, int y, SplashPattern* paint, double alpha, bool noClip,
                SpanOp op);
  // The flattened (and dashed) edges stroked: one-pixel lines up to width
  // 1, else the outline of strokeSpans filled once.
  void strokeEdges(const SplashEdgeList* edges, SpanOp op);
  // strokePathThrough and strokeSpansThrough: the outline through m, op
  // done with its runs.
  int strokeThrough(const SplashVecPath* path, const double m[6], SpanOp op);
  void strokeOutline(const SplashEdgeList* edges, SpanOp op);
  // The box of the device box (x0, y0)-(x1, y1) in pen space, while a stroke
  // runs through a pen matrix; the box itself otherwise.
  void penBoxOf(double* x0, double* y0, double* x1, double* y1) const;
  void extendModified(int x, int y) {
    if (x < modX0) modX0 = x;
    if (x > modX1) modX1 = x;
    if (y < modY0) modY0 = y;
    if (y > modY1) modY1 = y;
  }
  // Byte of the soft mask at (x, y); 0 beyond a mask smaller than the raster.
  int softMaskByte(int x, int y) const;
  // Writes colour into pixel x of row (mode 0: the bit), or mixes the
  // blended colour in at alpha byte a as (a × blended + (255 − a) × dst) >> 8.
  static void storePixel(unsigned char* row, int x, const unsigned char* colour, int mode, int n) {
    if (mode == colorModeMono1) {
      unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
      if (colour[0]) row[x >> 3] |= bit;
      else row[x >> 3] &= static_cast<unsigned char>(~bit);
    } else {
      unsigned char* p = row + x * n;
      for (int i = 0; i < n; ++i) p[i] = colour[i];
    }
  }
  void mixPixel(unsigned char* row, int x, const unsigned char* colour, int a,
                BlendFunction blend, int mode, int n);
  // Appends the record of a drawn box to the capture target.
  void captureBox(const ImageCaptureTarget* capture, long long xMin, long long yMin,
                  long long xMax, long long yMax, std::vector<CapturedPixel>* drawn,
                  bool drawnOverflow);
  // The box, in device coordinates, outside of which a stroke of the current
  // width paints nothing on the raster: the clip rectangle and the raster,
  // widened by what a cap or join can add.
  void strokeViewBox(double* x0, double* y0, double* x1, double* y1) const;

  SplashRaster* raster;
  SplashDrawState* state;
  SplashRaster* mask;
  int modX0, modY0, modX1, modY1;
  int lastClip;
  bool paintSuppressed = false;
  // While strokePathThrough runs: the pen-to-device matrix and its inverse.
  const double* penToDevice = nullptr;
  double deviceToPen[6] = {1, 0, 0, 1, 0, 0};
  bool debug;
  // What strokeThin does with its runs: paints them, or reports them.
  SpanOp thinOp = spanPaint;
  // Where fillSpans and strokeSpans send their runs.
  SpanSink spanSink = nullptr;
  void* spanContext = nullptr;
  // The colours of one run of a paint that varies, four bytes a pixel.
  std::vector<unsigned char> runColours;
  // The rows of a convex fill: each row's first and last pixel.
  std::vector<int> convexLo, convexHi;
  StopCheck stopCheck;
  long long workSinceAsked = 0;
  bool stopSeen = false;
};
