// The rasterizing output device: renders pages through the content
// interpreter into an RGB (or grey, one-bit, BGR...) raster at any
// resolution, with every image kind, Type 3 glyphs run as graphics and
// cached as bitmaps, and the blend modes. With the capture switch on, the
// page's ruling lines, boxes, painted shapes and drawn images go into the
// engine settings' capture lists (PageCapture). Glyphs of fonts with font
// programs are not drawn: the rasterizer has no font engine, and text
// reaches the converted document through the text device.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "interpreter/GfxDrawState.h"
#include "interpreter/OutputDev.h"
#include "devices/raster/PageCapture.h"
#include "devices/raster/RasterBefore.h"
#include "raster/RasterTypes.h"

class GfxColorSpace;
class GfxFont;
struct GfxComponents;
class SplashFont;
class SplashFontManager;
class SplashPattern;
class SplashRaster;
class SplashRasterizer;
class SplashVecPath;
class Type3GlyphCache;
class XrefTable;
struct ImageCaptureTarget;

class SplashOutputDev : public OutputDev {
 public:
  // antiAliasAllowed is taken for the callers' sake and not read: path
  // edges are painted by whole pixels, and whether a glyph is anti-aliased
  // is its font's.
  SplashOutputDev(int rasterMode, int rowPadding, bool invertColors, const unsigned char* pageBackground,
                  bool topDownRows, bool antiAliasAllowed);
  ~SplashOutputDev() override;

  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return true; }
  bool runsType3GlyphProcs() override { return true; }
  CaptureSink* captureSink() override { return &capture; }
  // Records the part of the box that the clip (its rectangle, and the box
  // of the state's clip paths) and the raster let through as an image
  // record: the page raster under it becomes a cut-out of the page.
  void recordShadingArea(GfxDrawState* state, double xMin, double yMin, double xMax, double yMax) override;
  // Blends the corner colours per pixel, for the raster modes whose paints
  // are plain colours.
  bool fillGouraudTriangle(GfxDrawState* state, const double* xs, const double* ys,
                           const GfxComponents* colours) override;
  // Sets the pixels of a mask pass's axial or radial shading that covers
  // its whole clip (both ends extended) to the colour at each pixel's
  // centre; other shadings are filled as bands.
  bool shadePixels(GfxDrawState* state, const GfxShading* shading) override;

  // Takes an upright tiling cell of up to engineLimits.tilingCellMaxPixels as
  // a bitmap when the fill paints opaquely in the normal blend mode: the cell
  // is drawn twice, on black and on white; the pixels the drawings agree on
  // are its paint, and those between show how a partly covered pixel mixes
  // with the page under it. A cell that draws a shading, a glyph or a nested
  // pattern, or whose drawings differ anywhere but on unpainted pixels, is
  // drawn tile by tile instead. Copies land on whole pixels: each tile's paint
  // is shifted by at most half a pixel from where a drawing of that tile puts
  // it. While capturing, the drawings record nothing; the tiles are then run
  // again with the raster's painting off, so that each tile records its shapes
  // and images as before (an image's samples are then the copies' pixels); a
  // cell with a colour-keyed image, whose record lists the pixels drawing it
  // painted, or with an image drawn see-through, whose record holds its
  // colours over what lay below, is drawn tile by tile.
  bool beginTilingCell(GfxDrawState* state, const double cell[6], const double bbox[4]) override;
  bool nextTilingCellPass(GfxDrawState* state) override;
  int copyTilingCell(GfxDrawState* state, double xStep, double yStep, int nx, int ny) override;
  void endTilingCellRecords(GfxDrawState* state) override;

  // A form seen through as a whole (or an image or shading drawn through a
  // soft mask, which the interpreter hands over the same way) is drawn on
  // rasters of its own, on black and on white, which tell its own colour and
  // coverage at each pixel (the mask's form likewise: its luminosity over the
  // backdrop, or its coverage). It is then laid over the page at the state's
  // fill opacity times the mask, within the clip, and recorded as an image
  // whose own colours and opacity are the form's: the shapes below keep their
  // own records, and nothing of the form is a shape (over an earlier image
  // whose picture is cut out of the page raster, which shows the form already,
  // the record's own opacity is nil). Taken only while the capture switch is
  // on, on a grey or RGB raster of at most
  // engineLimits.seeThroughMaxRasterBytes, outside glyphs, tiling cells and
  // other such forms, and up to engineLimits.seeThroughMaxPagesPerPage times
  // the page's pixels on a page; the viewer's drawing is thus unchanged.
  // Inside such a form's mask pass, a paint through a luminosity mask of its
  // own is taken too (one level deep, a page of the budget each): it is drawn
  // through that mask. The last mask drawn is kept for the paints through that
  // same mask after it. The form and its masks push side states (SideState)
  // whose rasters hold only the pixels they may show on.
  bool beginSeeThroughForm(GfxDrawState* state, bool masked, const double box[4]) override;
  int nextSeeThroughPass(GfxDrawState* state) override;
  void endSeeThroughForm(GfxDrawState* state) override;

  // A knockout group: the raster under the group's clip box is kept as it was
  // when the group began, and each of its paints (a fill, a stroke, a
  // see-through image or form, a Type 3 glyph, a plain group as a whole) is
  // laid over those pixels, not over the group's earlier paint (the pixels it
  // covers are set back first). The interpreter hands a shading in another
  // blend mode over the same way, whose pieces are thus blended once. Nested
  // groups keep their own backdrops, within
  // engineLimits.knockoutMaxBackdropBytes for all of them; past it, and inside
  // glyphs drawn into their cache, a group is drawn as any other.
  void beginKnockoutGroup(GfxDrawState* state) override;
  void endKnockoutGroup(GfxDrawState* state) override;
  // A transparency group that does not knock out, inside a knockout group,
  // is one paint of it: the pixels it paints are set back to the knockout
  // group's backdrop the first time the group paints them, and its own
  // paints are laid over each other. A knockout group in it is laid over
  // that backdrop where the group has not painted yet, over its paint
  // where it has.
  void beginPlainGroup(GfxDrawState* state) override;
  void endPlainGroup(GfxDrawState* state) override;

  // Starts a document: a new font manager, no Type 3 caches, no font
  // problems reported yet.
  void beginDocument(XrefTable* xrefTable);

  void setPageTransform(const double m[6]) override;
  void setPageStopCheck(StopCheck check) override;
  void beginPage(int pageNum, GfxDrawState* state) override;
  void finishPage() override;
  void drawLinkBorder(LinkArea* link, DocCatalog* catalog) override;
  // The annotations are drawn over the page as composed, paper included:
  // their blended paint blends with the paper as with any paint.
  void beginAnnotations() override { paperComposed = true; }
  // Inside an isolated group paint blends with the group's empty backdrop:
  // over the paper it shows its own colour, annotations or not.
  void beginIsolatedGroup() override { ++isolatedGroups; }
  void endIsolatedGroup() override {
    if (isolatedGroups > 0) --isolatedGroups;
  }

  void pushState(GfxDrawState* state) override;
  void popState(GfxDrawState* state) override;

  void refreshAllState(GfxDrawState* state) override;
  void changeTransform(GfxDrawState* state, double m11, double m12, double m21, double m22, double m31,
                       double m32) override;
  void changeLineDash(GfxDrawState* state) override;
  void changeFlatness(GfxDrawState* state) override;
  void changeLineJoin(GfxDrawState* state) override;
  void changeLineCap(GfxDrawState* state) override;
  void changeMiterLimit(GfxDrawState* state) override;
  void changeLineWidth(GfxDrawState* state) override;
  void changeFillColor(GfxDrawState* state) override;
  void changeStrokeColor(GfxDrawState* state) override;
  void changeBlendMode(GfxDrawState* state) override;
  void changeFillOpacity(GfxDrawState* state) override;
  void changeStrokeOpacity(GfxDrawState* state) override;
  void changeFont(GfxDrawState* state) override;

  void strokePath(GfxDrawState* state) override;
  void fillPath(GfxDrawState* state) override;
  void fillPathEvenOdd(GfxDrawState* state) override;
  void strokePathCaptured(GfxDrawState* state, CapturedShape* shape) override;
  void fillPathCaptured(GfxDrawState* state, CapturedShape* shape) override;
  void fillPathEvenOddCaptured(GfxDrawState* state, CapturedShape* shape) override;
  void clipToPath(GfxDrawState* state) override;
  void clipToPathEvenOdd(GfxDrawState* state) override;

  void drawGlyph(GfxDrawState* state, double x, double y, double dx, double dy, double originX,
                 double originY, unsigned code, int nBytes, unsigned* unicode, int unicodeLen) override;
  bool beginType3Glyph(GfxDrawState* state, double x, double y, double dx, double dy, unsigned code,
                       unsigned* unicode, int unicodeLen) override;
  void endType3Glyph(GfxDrawState* state) override;
  void finishTextObject(GfxDrawState* state) override;
  void setType3GlyphWidth(GfxDrawState* state, double wx, double wy) override {}
  void setType3GlyphBox(GfxDrawState* state, double wx, double wy, double llx, double lly, double urx,
                        double ury) override;

  void drawStencilMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height, bool invert,
                       bool inlineImage) override;
  bool readsOnlyImageSamples() override { return true; }
  void drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                   GfxImagePixelMap* map, int* maskColors, bool inlineImage) override;
  void drawPictureWithStencil(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                              GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                              bool maskInvert) override;
  void drawPictureWithSoftMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                               GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                               GfxImagePixelMap* maskMap) override;

  // A new paint for a colour (16.16 grey and RGB components), the caller's;
  // null for an unknown raster mode.
  SplashPattern* paintForColor(int gray, int red, int green, int blue);
  // The fill paint from 8-bit components.
  void setFillRgb(unsigned char r, unsigned char g, unsigned char b);
  void setPageBackground(const unsigned char* colour);

  // Path conversion into device space (the caller owns the path).
  SplashVecPath* toVecPath(GfxDrawState* state);
  // The same into out (cleared first).
  void toVecPathInto(GfxDrawState* state, SplashVecPath* out);

  int getRasterWidth() const;
  int getRasterHeight() const;
  // The page's raster (not the one a side state draws on while it draws).
  SplashRaster* raster() const { return page; }
  // The page raster, now the caller's; the device draws into a fresh 1 x 1
  // raster until the next page start.
  SplashRaster* detachRaster();
  void getDirtyRect(int* xMin, int* yMin, int* xMax, int* yMax) const;
  void clearDirtyRect();
  // False while the page's raster could not be had: the page draws and
  // records nothing.
  bool pageUsable() const { return !pageUnavailable; }

  // Set by the painting and image operations outside Type 3 glyphs, and by
  // colour images of glyphs drawn straight onto the page; the caller
  // clears it.
  int paintedSomething;
  // Copied into captured shapes when set.
  int shapeDeviceFlag;

  static const int kMaxType3Caches = 8;
  static const int kMaxDashEntries = 20;

 private:
  // What drawing on another raster set aside (drawOnRaster): the raster
  // and rasterizer drawn on before, the capture switch, and where the
  // raster drawn on before has its first pixel on the page.
  struct SetAside {
    SplashRaster* raster = nullptr;
    SplashRasterizer* rasterizer = nullptr;
    int capture = 0;
    double originX = 0, originY = 0;
  };

  struct SideState;
  // A Type 3 glyph whose procedure runs: where it lands, and the cache cell
  // it is drawn into once its "d1" has been seen (its state's raster).
  struct GlyphFrame {
    unsigned code = 0;
    double x = 0, y = 0;  // device position of the glyph origin
    Type3GlyphCache* cache = nullptr;
    unsigned char* slot = nullptr;  // set once the glyph renders into the cache
    bool boxSeen = false;           // a "d1" ran in this glyph
    double savedE = 0, savedF = 0;
    // Inside a knockout group the glyph is one of its paints, as a plain
    // group is: a group state is pushed just below the glyph's for it.
    bool paintPushed = false;
    // Drawn straight onto the page: whether it drew a picture recorded as
    // such, and the box of its path paints (x0, y0, x1, y1; empty when x1 <
    // x0), which its end records as the raster's area beside that picture.
    bool showsPicture = false;
    double paintBox[4] = {0, 0, -1, -1};
  };

  // A tiling cell drawn once: its device matrix, the drawing's sub-pixel
  // shift from the first tile (see beginTilingCell), and what may keep its
  // copies from being its tiles.
  struct TilingCell {
    double matrix[6] = {0, 0, 0, 0, 0, 0};
    double shiftX = 0, shiftY = 0;
    bool doubt = false;  // something was drawn that a copy may not reproduce
    // An image was drawn whose record a copy cannot make: one with mask
    // colours (its record lists the pixels it painted) or one drawn
    // see-through (its record holds its colours over what lay below).
    bool recordsNeedDrawing = false;
  };

  // The last soft mask a see-through form was drawn through: the mask's
  // values (luminosity or coverage, a byte a pixel of its region) and all
  // its drawing depends on: the mask itself (its form, subtype, backdrop
  // and transform), the clip box of the paint (which bounds what the
  // form's shadings cover) and the raster's size. A paint through the same
  // mask inside its region takes it without drawing the form again; a
  // paint through it outside its region draws it over its own box, or,
  // once its drawings for the paints through it have cost a quarter of
  // what one over all the clip's pixels costs, over all of those
  // (engineLimits.keptMaskMaxDrawsPerPage times a page at most). A drawing
  // costs its pixels and its content's work (maskWork): a mask of
  // thousands of paints is drawn over the clip after a few small paints
  // through it, one of a single shading only once its pixels add up. One
  // mask is kept, until another is drawn or the page ends. Its values are
  // those before the mask's transfer function.
  struct KeptMask {
    GfxDrawState::SoftMask mask;
    double clipBox[4] = {0, 0, 0, 0};
    int rasterSize[2] = {0, 0};
    int region[4] = {0, 0, -1, -1};
    bool textUndrawn = false;
    std::vector<unsigned char> values;
    // The pixels this mask was drawn over for the paints through it so far,
    // the drawings that took, and the work of one drawing's content.
    double boxPixels = 0;
    int draws = 0;
    double contentWork = 0;
  };

  // The pixels a paint of the path covers, a run a row.
  struct CoveredRun {
    int y, x0, x1;
  };
  // Adds pixel x of row y to the runs, joining it to the last run when it
  // follows it.
  static void addCoveredPixel(std::vector<CoveredRun>* runs, int y, int x) {
    if (!runs->empty() && runs->back().y == y && runs->back().x1 == x - 1)
      runs->back().x1 = x;
    else
      runs->push_back(CoveredRun{y, x, x});
  }
  // One state of the stack of draw states that a group, a mask, a tiling
  // cell or a Type 3 glyph pushes while it is drawn, innermost last; it is
  // popped when it has been laid over what it was drawn over. A state that
  // draws (drawing) has made one of its rasters the one drawn on.
  //  - form: a form seen through as a whole (beginSeeThroughForm). Its
  //    passes draw on its two rasters (black or the mask's backdrop first,
  //    white second); its mask is a byte a pixel of its region (empty
  //    without one).
  //  - innerMask: a paint through a luminosity soft mask of its own inside
  //    a form's mask pass (a mask drawn through a mask): its mask is drawn
  //    on its raster over the backdrop, then the paint is drawn on the
  //    form's pass raster through that mask's luminosity.
  //  - knockout: a knockout group (beginKnockoutGroup), whose backdrop is
  //    the raster it was taken of under the group's clip box as it was when
  //    the group began; none for a group drawn as any other.
  //  - group: a transparency group that does not knock out
  //    (beginPlainGroup); the outermost one inside a knockout group keeps
  //    which pixels of the knockout group's backdrop it has painted.
  //  - tile: a tiling cell drawn once (beginTilingCell), on black and on
  //    white, its two drawings copied to its tiles.
  //  - glyph: a Type 3 glyph whose procedure runs (beginType3Glyph); it
  //    draws on its cache cell, its one raster, once its "d1" is seen and
  //    the cache has room, and on the raster below it otherwise.
  // The rasters of forms, masks and tiles hold the state's bounds, not the
  // page: their first pixel lies at (bounds[0], bounds[1]) of the page (a
  // tile's drawing is shifted by less than a pixel from there). A glyph's
  // cache cell stands at the origin.
  struct SideState {
    enum Kind { form, innerMask, knockout, group, tile, glyph };
    Kind kind = form;
    // The page pixels the state holds (x0, y0, x1, y1 inclusive).
    int bounds[4] = {0, 0, -1, -1};
    SplashRaster* drawn[2] = {nullptr, nullptr};
    // The soft mask's backdrop colour as the raster's bytes (form, innerMask).
    unsigned char backdrop[4] = {0, 0, 0, 0};
    // A knockout group's backdrop and the raster it was taken of.
    RasterBefore below;
    const SplashRaster* belowOf = nullptr;
    // The blend mode the group's paint is laid down in when it began.
    int blendMode = 0;
    bool shading = false;  // knockout: the pieces of one shading
    bool drawing = false;  // one of its rasters is the one drawn on
    int passes = 0;        // passes begun
    // form: 0 passes of its mask without one, 1 for luminosity, 2 for
    // coverage.
    int maskPasses = 0;
    bool luminosity = true;
    bool masked = false;
    // A mask pass showed text in a font program, which the raster does not
    // draw: the mask is drawn without it, and when nothing else of it
    // shows, the form is set down unmasked.
    bool maskTextUndrawn = false;
    std::vector<unsigned char> mask;
    // The pixels the form may show on (within bounds), and the ones its
    // mask passes draw on (the region, or all the clip's when the mask is
    // drawn to be kept): the bounds.
    int region[4] = {0, 0, -1, -1};
    std::shared_ptr<const std::vector<unsigned char>> transfer;  // innerMask's; null for the identity
    // form: the work its mask passes' content took (countMaskWork).
    double maskWork = 0;
    // group: a byte for each pixel of the knockout group's backdrop, set
    // once the group has painted it (empty until it paints).
    std::vector<unsigned char> painted;
    TilingCell cell;    // tile
    GlyphFrame frame;   // glyph
    long long savedStrokedDashPieces = 0;
    SetAside saved;
  };

  // The runs a stroke or a fill (by the rule given) of path paints,
  // through the clip.
  void coveredRuns(SplashVecPath* path, bool stroke, bool evenOdd, std::vector<CoveredRun>* runs);
  static void keepCoveredRun(void* context, int y, int x0, int x1);
  // The innermost knockout group, when the paint being made is laid over
  // its backdrop: null outside such groups.
  const SideState* knockoutBackdrop() const;
  // Sets the runs' pixels back to the knockout group's backdrop, those of
  // a paint inside a plain group of it only the first time that group
  // paints them; true when any of them held paint of the group (differed
  // from it).
  bool knockOut(const SideState& knockout, const std::vector<CoveredRun>& runs);
  // Lays a translucent image with a mask of its own, just drawn at the fill
  // opacity over before, over the knockout group's backdrop where it
  // painted: where mask (a byte a page pixel, its shape) is not 0, or,
  // without one, where the drawing changed the pixel. True as knockOut.
  bool knockOutMasked(const SideState& knockout, const std::vector<CoveredRun>& runs, const RasterBefore& before,
                      const SplashRaster* mask);
  // Where a paint lands (landPaint): whether it is laid over a knockout
  // group's backdrop, its own colour, and, when the knockout group, the
  // paper or a blend needs them, the runs it covers and, in a blend mode,
  // where among them it lies over bare paper, where the page shows it as it
  // is (blended with nothing), and over earlier paint where the blend makes
  // its colour other than its own there (shown). covered counts all the
  // runs' pixels on the raster.
  struct PaintLanding {
    std::vector<CoveredRun> runs;
    std::vector<CoveredRun> paper;
    std::vector<CoveredRun> shown;
    long long covered = 0;
    bool inKnockout = false;
    bool constantPaint = false;
    unsigned char ownColour[4] = {0, 0, 0, 0};  // a constant paint's
    // An unblended paint of the paper's colour on the page.
    bool paperColoured = false;
    // Translucent paint that shows the knockout group's backdrop through
    // it, where it took the group's earlier paint away.
    bool showsBelow = false;
    // A blended fill of one colour on the page, laid over its runs at once
    // (blendOverRuns), in a separable mode or not.
    bool blendRuns = false;
    bool separableBlend = false;
  };
  // The paper and shown runs of a paint in a blend mode, from its runs.
  void blendCover(const SplashPattern* paint, PaintLanding* landing) const;
  // Bare paper at pixel (x, y) of the page raster, whose bytes are given:
  // the background's colour where no paint of that colour was laid, while
  // the page's own content is drawn.
  bool isBarePaper(int x, int y, const unsigned char* pixel) const;
  // Whether the pixel (of n bytes) is of the background's colour.
  bool showsPaperColour(const unsigned char* pixel, int n) const {
    for (int k = 0; k < n; ++k)
      if (pixel[k] != background[k]) return false;
    return true;
  }
  // Notes the runs' pixels as painted: paint of the background's colour
  // (a white fill, a photo's white) the raster alone does not tell from
  // bare paper.
  void notePainted(const std::vector<CoveredRun>& runs);
  // Notes as notePainted the runs' pixels moved by (dx, dy) that the
  // rasterizer's clip holds: paint of the background's colour copied there.
  void notePaintedInClip(const std::vector<CoveredRun>& runs, int dx, int dy);
  // Sets the runs' pixels of the page raster to colour, as an opaque fill
  // of that colour over them would.
  void setCoveredRuns(const std::vector<CoveredRun>& runs, const unsigned char* colour);
  // Sets count pixels of n bytes from row on to colour: one memset where
  // its bytes are alike (white, black, any grey), as they mostly are.
  static void setPixels(unsigned char* row, size_t count, const unsigned char* colour, int n);
  // Whether paint draws the page raster itself: no state on the stack draws
  // (on a side raster, a tiling cell's or a glyph's cache cell), and no
  // glyph's procedure runs.
  bool drawsOnPage() const;
  // Draws a paint in a blend mode (draw, with the rasterizer's blend in
  // force) so that over the paper runs it is laid as in the normal mode:
  // the runs' box is drawn unblended, those pixels kept, the box set back
  // and drawn blended, and the kept pixels put back.
  void drawOverPaper(const std::vector<CoveredRun>& paper, const std::vector<CoveredRun>& runs,
                     const std::function<void()>& draw);
  // Draws blended paint (a fill or stroke, an image, a triangle of a mesh)
  // with the rasterizer's blend in force, blending each pixel it lays over
  // bare paper with nothing: there it is laid as in the normal mode.
  void drawBlendedOverPaper(const std::function<void()>& draw);
  // Lays a fill of one colour (colour, opacity alpha) in the rasterizer's
  // blend over its runs on the page raster, with the bytes the rasterizer's
  // drawing through drawBlendedOverPaper gives: each channel's blend of
  // the colour with each byte found once (a separable mode, or a grey
  // raster), or the last pixel's blend kept for the next (the others).
  // separable tells which. Only on grey, RGB and BGR page rasters.
  void blendOverRuns(const std::vector<CoveredRun>& runs, const unsigned char* colour, double alpha,
                     bool separable);
  // The blend function drawBlendedOverPaper draws with: the paint's own
  // colour over bare paper of the page raster, paperBlendUnder elsewhere.
  static void blendUnlessOverPaper(const unsigned char* src, const unsigned char* dst, unsigned char* blended,
                                   int mode);
  // The record of a shape in a blend mode over earlier paint, after it is
  // drawn: one colour wherever it lies over that paint alone gives the
  // shape that colour; otherwise its picture over the shown pixels, its own
  // colour elsewhere, is recorded above the shape.
  void recordBlendedPart(CapturedShape* shape, const PaintLanding& landing);
  // Records the colours own (red, green, blue, alpha; bw pixels a row from
  // page pixel (ox, oy); null for none: the page as drawn) over the box
  // shown (x0, y0, x1, y1 inclusive) as an image record with the page
  // under it; above, for the shape being recorded, stacks it over that
  // shape.
  void recordShownColours(const int shown[4], const unsigned char* own, int ox, int oy, size_t bw, bool above);
  // Records a paint that a picture of its own cannot show (blended with, or
  // knocking out, what lies below it) as the area of the page raster under
  // the runs, or the clip box for a shading's piece (the shading as a
  // whole): the raster shows it as the page does. Its shape is not
  // recorded.
  void recordPaintArea(GfxDrawState* state, const std::vector<CoveredRun>& runs);

  void makeRasterizer();
  // The soft mask's backdrop colour as the raster's bytes.
  void backdropBytes(const double rgb[3], unsigned char out[4]) const;
  // The luminosity (0-255, rounded) of a pixel of the raster's mode.
  int luminosityAt(const unsigned char* pixel) const;
  // The innermost state of the kind on the stack; null without one.
  SideState* sideOf(SideState::Kind kind) const;
  // Pushes a state of the kind whose rasters (count of them) hold bounds
  // of the page; null when they cannot be had.
  SideState* pushSide(SideState::Kind kind, const int bounds[4], int rasters);
  // Pops the state (with any pushed above it): the raster drawn on before
  // it drew is drawn on again, a glyph's cache cell is given back empty,
  // and its rasters are freed; nothing when it is not on the stack.
  void popSide(const SideState* side);
  // Sets the pixels of region (x0, y0, x1, y1 inclusive, of the page) of
  // the side's raster r to colour, and makes the rasterizer's clip that
  // region.
  void groundRegion(const SideState& side, SplashRaster* r, const int region[4], const unsigned char colour[4]);
  bool beginInnerMask(GfxDrawState* state, bool masked, const double box[4]);
  int nextInnerMaskPass(GfxDrawState* state, SideState& inner);
  // Makes r (whose first pixel lies at (x, y) of the page) the raster
  // drawn on, with a rasterizer of its own; backFromRaster undoes it.
  void drawOnRaster(SplashRaster* r, double x, double y, SetAside* saved);
  void backFromRaster(SetAside* saved);
  // Draws on side (a side state's or a tiling cell's raster) as
  // drawOnRaster does, with the state's paints and lines, and stops
  // recording.
  void drawOnSideRaster(GfxDrawState* state, SplashRaster* side, double x, double y, SetAside* saved);
  // Whether keptMask was drawn from state's soft mask under its clip.
  bool keptMaskFits(GfxDrawState* state) const;
  // Adds a paint's work, in pixels' worth, to the form whose mask pass is
  // drawing (none outside mask passes): kMaskPaintWork for a path, a
  // glyph or a mesh triangle, an image's samples.
  void countMaskWork(double work);
  static constexpr double kMaskPaintWork = 64;
  // Keeps the mask the form's mask passes drew over its bounds.
  void keepDrawnMask(GfxDrawState* state, const SideState& form);
  // The paint's mask over the form's region, from keptMask.
  void maskFromKept(SideState& form);
  void dropKeptMask();
  void endSeeThroughPass(SideState& form);
  // Pops every side state, innermost first.
  void dropSideStates();
  // Lays the form drawn over the page raster and records it.
  void setSeeThroughFormDown(GfxDrawState* state, const SideState& form);
  // How many earlier image records whose pictures are cut out of the page
  // raster lie over each pixel of the region (x0, y0, x1, y1 inclusive):
  // the value of pixel (x, y) is at row y - y0 + 1, column x - x0 + 1 of a
  // table one wider and one taller than the region; empty when none lies
  // there.
  std::vector<int> shownByPageBelow(const int region[4]) const;
  // The tiling cell being drawn once, and its drawing's end.
  SideState* tilingCell() const;
  void endTilingCellPass(SideState& cell);
  // Notes that the tiling cell being drawn (if any) drew what a copy may
  // not reproduce: it is then drawn tile by tile.
  void doubtTilingCell();
  // Whether a tiling cell's drawing is under way (its raster is current).
  bool drawsTilingCell() const;
  // The state's dash, join, cap, width, flatness and miter limit to the
  // rasterizer.
  void applyLineState(GfxDrawState* state);
  // The paint of a colour; null inside a "d1" glyph, whose colour is the
  // text's.
  SplashPattern* paintOf(const GfxColorSpace* space, const GfxComponents* colour);
  void setDefaultPaints();
  // Draws and records a stroke or a fill (op) of the state's path: where it
  // lands (landPaint), what of it is recorded (recordPaint, and after the
  // drawing recordBlendedPart), and how it is drawn (drawPaint).
  void paint(GfxDrawState* state, CapturedShape* shape, int op);
  // Finds where the path's paint lands; in a knockout group its runs are
  // set back to the group's backdrop.
  void landPaint(GfxDrawState* state, SplashVecPath* path, int op, PaintLanding* out);
  // Records the paint before it is drawn: its shape, or the area of the
  // raster it paints where no shape of it can show what the page shows.
  // True when its shape is kept and a picture of what its blend shows is to
  // be laid over it once it is drawn.
  bool recordPaint(GfxDrawState* state, CapturedShape* shape, int op, const PaintLanding& landing);
  // Draws the paint where it lands: a blended fill of one colour over its
  // runs, other blended paint over bare paper as in the normal mode, an
  // opaque fill of the paper's colour as its runs.
  void drawPaint(GfxDrawState* state, SplashVecPath* path, int op, const PaintLanding& landing);
  // Strokes or fills the path with the rasterizer as it stands; a fill not
  // exact may be drawn as the clip's box, or not at all, where the path is
  // known to cover that box whole or not at all.
  void strokeOrFill(GfxDrawState* state, SplashVecPath* path, int op, bool exact);
  // Strokes path (in the pen's space through pen, when given) with the
  // rasterizer's dash while the page's dash budget lasts, solid after.
  void strokeWithinBudget(const SplashVecPath* path, const double* pen = nullptr);
  // The pen-to-device matrix of a stroke under a transformation that
  // stretches one way more than another; false for the others.
  bool penOfStroke(GfxDrawState* state, double pen[6]) const;
  // Strokes the device path (mapped into the pen's space here) with the
  // state's own width and dash through the pen, then gives the rasterizer
  // the device's width and dash back.
  void strokeThroughPen(GfxDrawState* state, SplashVecPath* path, const double pen[6]);
  void clip(GfxDrawState* state, bool evenOdd);
  bool inGlyph() const;
  // Whether colour operators reach the rasterizer: not inside a "d1" glyph.
  bool colourIsFree() const;
  // The capture target for image records, or null when images are not
  // recorded now (colourImage: a colour image, not a stencil mask).
  ImageCaptureTarget* imageCapture(ImageCaptureTarget* target, bool colourImage = false);
  // Whether the glyphs being drawn paint straight onto the page, none of
  // them into a glyph cache's raster.
  bool glyphDrawsOnPage() const;
  void imageMatrix(GfxDrawState* state, double* m) const;
  // Draws a picture (optionally with colour-key mask colours) through the
  // rasterizer with capture; softMasked tells that the rasterizer's mask is
  // the picture's soft mask (not a stencil), ownMask that the rasterizer's
  // mask is the picture's own (soft or stencil).
  void drawPictureRows(GfxDrawState* state, Stream* str, int width, int height, GfxImagePixelMap* map,
                       int* maskColors, bool inlineImage, bool softMasked = false, bool ownMask = false);
  // A grey raster of the page's size holding a mask drawn through the image
  // matrix: a soft-mask image, or a stencil (paintWhere: the sample value
  // that lets the picture through); null when it cannot be had.
  SplashRaster* softMaskFromImage(GfxDrawState* state, Stream* mask, int w, int h, GfxImagePixelMap* map);
  SplashRaster* softMaskFromStencil(GfxDrawState* state, Stream* mask, int w, int h, bool invert);
  // Draws a picture through a mask raster (taken over; null draws nothing)
  // and closes both streams; soft when the mask is a soft mask's.
  void drawPictureThroughMask(GfxDrawState* state, Stream* str, int width, int height, GfxImagePixelMap* map,
                              Stream* mask, SplashRaster* softMask, bool soft);
  void blitType3Glyph(Type3GlyphCache* cache, unsigned char* data, double x, double y);
  // Adds the box of a path painted (stroked when stroke) by a glyph drawn
  // straight onto the page to the glyph's paintBox.
  void noteGlyphPaint(const SplashVecPath* path, bool stroke);
  // Whether a glyph being drawn uses the cache (which must then stay).
  bool heldByOpenGlyph(const Type3GlyphCache* cache) const;
  void reportOnce(const std::string& message);

  int rasterMode;
  int rowPadding;
  bool topDownRows;
  bool invertColors;
  unsigned char background[4];
  XrefTable* xrefTable;
  // The page's raster, owned.
  SplashRaster* page;
  // The raster drawn on: the page's, or the raster of the innermost state
  // on the stack that draws (a form's pass, a mask, a tiling cell's
  // drawing, a glyph's cache cell), which that state owns.
  SplashRaster* targetRaster;
  // The rasterizer drawing on the target raster.
  SplashRasterizer* rasterizer;
  // The page's stop check (setPageStopCheck), handed to every rasterizer
  // the page draws with: the page's, its tiling cells', its see-through
  // passes', its soft masks' and its Type 3 glyphs'.
  StopCheck stopCheck;
  SplashFontManager* fontManager;
  std::vector<Type3GlyphCache*> type3Caches;  // most recently used first
  SplashFont* glyphFont;
  bool fontDirty;
  bool pageUnavailable;
  // Dash pieces the strokes drawn on this page have cut, against
  // engineLimits.dashMaxPiecesPerPage (the capture counts its own).
  long long strokedDashPieces;
  bool dashBudgetReported;
  // Pixels of the forms seen through as a whole on this page.
  double seeThroughPixels;
  // Pixel samples held by this page's image records.
  long long capturedPixels;
  PageCapture capture;
  // Where the raster drawn on has its first pixel on the page: nothing for
  // the page's, the raster's place for a tiling cell's or a side state's.
  double originX = 0, originY = 0;
  // The stack of draw states: the open groups, masks, knockout groups,
  // tiling cells and Type 3 glyphs, innermost last (held by pointer: a
  // state stays where it is while others are pushed).
  std::vector<std::unique_ptr<SideState>> sideStates;
  // Pixels of the page raster (a byte each, row by row) noted as painted
  // (notePainted); empty until such paint is laid on a page.
  std::vector<unsigned char> paperPainted;
  // The page's content is composed (beginAnnotations): no pixel is bare
  // paper any more.
  bool paperComposed = false;
  // Isolated groups open (beginIsolatedGroup).
  int isolatedGroups = 0;
  // No pixel is bare paper: the page is composed and no isolated group,
  // whose backdrop is empty, is open.
  bool paperHidden() const { return paperComposed && isolatedGroups == 0; }
  // The paint's own blend while drawBlendedOverPaper draws.
  BlendFunction paperBlendUnder = nullptr;
  // The bytes the knockout groups' backdrops hold.
  long long knockoutBytes = 0;
  KeptMask keptMask;
  int keptMaskDraws;  // on this page
  // The own colours of the form being set down (setSeeThroughFormDown),
  // kept for the next one on the page.
  std::vector<unsigned char> ownColours;
  // The path of the paint being drawn (paint), kept from paint to paint.
  std::unique_ptr<SplashVecPath> paintPath;
  // A stop was asked for on this page: the paints after it are not drawn.
  bool stopHeard = false;
  // Whether the page's stop check asks to stop, asked once a paint.
  bool stopAsked();
  // Font problems already reported in this document.
  std::set<std::string> reportedFontMessages;
};
