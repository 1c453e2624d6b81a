// The interface through which the content interpreter hands everything a
// page draws to a device: state changes, paths, text, images, shadings and
// Type 3 glyphs. Every operation but the three pure queries does nothing (or
// something harmless) in the base, so a device overrides only what it draws.
//
// The base also carries the page model that the text device fills, and the
// capture switch that makes the interpreter record captured shapes.
#pragma once

#include "document/CaptureRecords.h"
#include "model/KVPdf.h"
#include "StopCheck.h"

class ByteString;
class DocCatalog;
class GfxAxialShading;
class GfxDrawState;
class GfxFunctionShading;
class GfxImagePixelMap;
class GfxRadialShading;
struct GfxComponents;
class GfxShading;
class LinkArea;
class PdfDict;
class PdfObject;
class Stream;

class OutputDev {
 public:
  OutputDev();
  virtual ~OutputDev();
  OutputDev(const OutputDev&) = delete;
  OutputDev& operator=(const OutputDev&) = delete;

  // Queries.
  virtual bool isTopDown() = 0;
  virtual bool wantsGlyphCalls() = 0;
  virtual bool handlesTilingPatterns() { return false; }
  // Whether the image calls read nothing of an image stream but its decoded
  // samples: such a device may be given the samples of an image drawn
  // before, from memory, in place of its stream.
  virtual bool readsOnlyImageSamples() { return false; }
  virtual bool handlesShadingFills() { return false; }
  virtual bool runsType3GlyphProcs() = 0;
  virtual bool wantsNonTextContent() { return true; }
  // Whether the device makes a print: annotations then follow their Print
  // flag and optional content its print state, where a view follows what
  // a view shows.
  virtual bool makesPrint() { return false; }
  // What the device takes from paint (fills, shadings and images).
  enum class PaintUse {
    // All of it: the device draws it.
    drawn,
    // Only the device boxes that opaque paint (full fill opacity, normal
    // blending) covers: a device reading text hides the words under them.
    // Shadings give it such boxes through coverBox and are otherwise not
    // cut into pieces for it.
    opaqueCover,
  };
  virtual PaintUse paintUse() { return PaintUse::drawn; }

  // Page.
  // The page's stop check, given before beginPage and taken back (empty)
  // after finishPage: a device whose single calls may be long (clearing or
  // filling a huge raster) asks it between bounded pieces of that work.
  // (Not named setStopCheck: a device's own caller-set check of that name,
  // as the text device has, would then be replaced and emptied page by
  // page.)
  virtual void setPageStopCheck(StopCheck check) {}
  virtual void setPageTransform(const double m[6]);
  virtual void beginPage(int pageNum, GfxDrawState* state) {}
  virtual void finishPage() {}
  virtual void flushOutput() {}
  virtual void deviceToUserPoint(double dx, double dy, double* ux, double* uy);
  virtual void userToDevicePoint(double ux, double uy, int* dx, int* dy);
  virtual void drawLinkBorder(LinkArea* link, DocCatalog* catalog) {}
  // The page's own content (and its link borders) is drawn: the annotations'
  // appearances come next, each laid over the page as composed so far.
  virtual void beginAnnotations() {}

  // Save and restore.
  virtual void pushState(GfxDrawState* state) {}
  virtual void popState(GfxDrawState* state) {}

  // State changes.
  virtual void refreshAllState(GfxDrawState* state);
  virtual void changeTransform(GfxDrawState* state, double m11, double m12, double m21, double m22, double m31,
                               double m32) {}
  virtual void changeLineDash(GfxDrawState* state) {}
  virtual void changeFlatness(GfxDrawState* state) {}
  virtual void changeLineJoin(GfxDrawState* state) {}
  virtual void changeLineCap(GfxDrawState* state) {}
  virtual void changeMiterLimit(GfxDrawState* state) {}
  virtual void changeLineWidth(GfxDrawState* state) {}
  virtual void changeFillColorSpace(GfxDrawState* state) {}
  virtual void changeStrokeColorSpace(GfxDrawState* state) {}
  virtual void changeFillColor(GfxDrawState* state) {}
  virtual void changeStrokeColor(GfxDrawState* state) {}
  virtual void changeBlendMode(GfxDrawState* state) {}
  virtual void changeFillOpacity(GfxDrawState* state) {}
  virtual void changeStrokeOpacity(GfxDrawState* state) {}
  virtual void changeFillOverprint(GfxDrawState* state) {}
  virtual void changeStrokeOverprint(GfxDrawState* state) {}
  virtual void changeFont(GfxDrawState* state) {}
  virtual void changeTextMatrix(GfxDrawState* state) {}
  virtual void changeCharSpacing(GfxDrawState* state) {}
  virtual void changeTextRenderMode(GfxDrawState* state) {}
  virtual void changeTextRise(GfxDrawState* state) {}
  virtual void changeWordSpacing(GfxDrawState* state) {}
  virtual void changeHorizontalScale(GfxDrawState* state) {}
  virtual void changeTextPosition(GfxDrawState* state) {}
  virtual void shiftText(GfxDrawState* state, double shift) {}

  // Paths.
  virtual void strokePath(GfxDrawState* state) {}
  virtual void fillPath(GfxDrawState* state) {}
  virtual void fillPathEvenOdd(GfxDrawState* state) {}
  virtual void strokePathCaptured(GfxDrawState* state, CapturedShape* shape) {}
  virtual void fillPathCaptured(GfxDrawState* state, CapturedShape* shape) {}
  virtual void fillPathEvenOddCaptured(GfxDrawState* state, CapturedShape* shape) {}
  // Where the painting operators append their captured shapes while
  // captureShapes is set; null when the device keeps no capture lists.
  virtual CaptureSink* captureSink() { return nullptr; }
  // The device box (unclipped) of a shading painted as many small fills
  // that no captured shape records; a capturing device records the part
  // its clip lets through.
  // Fills the triangle of three user-space corners with their colours (in
  // the fill colour space) blended across it; false when the device cannot,
  // and the caller splits the triangle into pieces of one colour.
  virtual bool fillGouraudTriangle(GfxDrawState* state, const double* xs, const double* ys,
                                   const GfxComponents* colours) {
    return false;
  }
  virtual void recordShadingArea(GfxDrawState* state, double xMin, double yMin, double xMax, double yMax) {}
  // An upright device box (unclipped) that opaque paint covers, given to a
  // device whose paintUse is opaqueCover in place of the pieces.
  virtual void coverBox(GfxDrawState* state, double xMin, double yMin, double xMax, double yMax) {}
  virtual void fillTilingPattern(GfxDrawState* state, PdfObject* cellContents, int paintType, PdfDict* resources,
                                 double matrix[6], double bbox[4], int x0, int y0, int x1, int y1, double xStep,
                                 double yStep) {}
  // A tiling cell drawn once and copied to its tiles. beginTilingCell
  // answers whether the device takes the cell (cell: pattern space to user
  // space of one tile; bbox in pattern space) as a bitmap; the interpreter
  // then draws that tile while nextTilingCellPass answers true (a device may
  // want more than one drawing), and copyTilingCell sets the bitmap down at
  // nx by ny steps (xStep, yStep in pattern space) from it. It answers
  // tilingCellNotCopied when the drawings showed the cell cannot be copied
  // (nothing was set down: the interpreter draws the tiles one by one), and
  // tilingCellCopiedRecordsWanted when a device that records what is
  // painted wants the tiles run again for its records only, until
  // endTilingCellRecords.
  enum TilingCellCopy { tilingCellNotCopied, tilingCellCopied, tilingCellCopiedRecordsWanted };
  virtual bool beginTilingCell(GfxDrawState* state, const double cell[6], const double bbox[4]) { return false; }
  virtual bool nextTilingCellPass(GfxDrawState* state) { return false; }
  virtual int copyTilingCell(GfxDrawState* state, double xStep, double yStep, int nx, int ny) {
    return tilingCellNotCopied;
  }
  virtual void endTilingCellRecords(GfxDrawState* state) {}
  // A form seen through as a whole: a transparency group drawn at a fill
  // opacity below 1, or a form drawn through a soft mask. beginSeeThroughForm
  // answers whether the device takes it (masked: the state's soft mask is
  // to be drawn too; box: the device box of the form's box, within which
  // all it draws lies); the interpreter then draws, while nextSeeThroughPass
  // answers seeThroughMaskPass, the soft mask's form, and while it answers
  // seeThroughContentPass, the form itself (both at full opacity, in the
  // normal blend mode, without a soft mask), and endSeeThroughForm sets the
  // form down at the state's opacity through the mask (nothing when it
  // comes before the passes end). A device that does not take it has the
  // form drawn as any other. nextSeeThroughPass answers seeThroughUnmasked
  // when the mask, once drawn, hides nothing of the form's box, or, once the
  // form is drawn too, nothing of what it paints: the device has dropped the
  // form, and the interpreter draws it as without the mask.
  enum SeeThroughPass { seeThroughDone, seeThroughMaskPass, seeThroughContentPass, seeThroughUnmasked };
  virtual bool beginSeeThroughForm(GfxDrawState* state, bool masked, const double box[4]) { return false; }
  virtual int nextSeeThroughPass(GfxDrawState* state) { return seeThroughDone; }
  virtual void endSeeThroughForm(GfxDrawState* state) {}
  // A knockout transparency group: each paint inside it is laid over what
  // lay below the group, not over the group's earlier paint. The
  // interpreter calls beginKnockoutGroup once the form's box clips, and
  // endKnockoutGroup after the form's contents.
  virtual void beginKnockoutGroup(GfxDrawState* state) {}
  virtual void endKnockoutGroup(GfxDrawState* state) {}
  // A transparency group that does not knock out: inside a knockout group
  // it is one paint of that group as a whole, its own paints laid over each
  // other. Called as the knockout group's calls are.
  virtual void beginPlainGroup(GfxDrawState* state) {}
  virtual void endPlainGroup(GfxDrawState* state) {}
  // An isolated transparency group ("I" true): its paint blends with the
  // group's empty backdrop, not with what lies below it. Called around the
  // group's contents, as the calls above.
  virtual void beginIsolatedGroup() {}
  virtual void endIsolatedGroup() {}
  virtual void paintFunctionShading(GfxDrawState* state, GfxFunctionShading* shading) {}
  virtual void paintAxialShading(GfxDrawState* state, GfxAxialShading* shading) {}
  virtual void paintRadialShading(GfxDrawState* state, GfxRadialShading* shading) {}
  // A triangle or patch mesh (types 4 to 7) painted by the device as a
  // whole; false (the default) lets the interpreter cut it into small fills.
  virtual bool paintMeshShading(GfxDrawState* state, const GfxShading* shading) { return false; }
  // An axial or radial shading whose colour the device sets pixel by pixel
  // over its clip; false (the default) lets the interpreter fill its bands.
  virtual bool shadePixels(GfxDrawState* state, const GfxShading* shading) { return false; }

  // Clipping.
  virtual void clipToPath(GfxDrawState* state) {}
  virtual void clipToPathEvenOdd(GfxDrawState* state) {}

  // Text.
  virtual void beginTextOperator(GfxDrawState* state) {}
  virtual void endTextOperator(GfxDrawState* state) {}
  virtual void beginTextString(GfxDrawState* state, ByteString* text) {}
  virtual void endTextString(GfxDrawState* state) {}
  virtual void drawGlyph(GfxDrawState* state, double x, double y, double dx, double dy, double originX,
                         double originY, unsigned code, int nBytes, unsigned* unicode, int unicodeLen) {}
  virtual void drawTextString(GfxDrawState* state, ByteString* text) {}
  // True when the device already has the glyph: its procedure is not run.
  virtual bool beginType3Glyph(GfxDrawState* state, double x, double y, double dx, double dy, unsigned code,
                               unsigned* unicode, int unicodeLen) {
    return false;
  }
  virtual void endType3Glyph(GfxDrawState* state) {}
  virtual void finishTextObject(GfxDrawState* state) {}

  // Images. ref is the unresolved resource entry of an image XObject (its
  // reference when it has one), null for an inline image. The base skips
  // the data of an inline image, so that the interpreter finds its end.
  virtual void drawStencilMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height, bool invert,
                               bool inlineImage);
  virtual void drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                           GfxImagePixelMap* map, int* maskColors, bool inlineImage);
  virtual void drawPictureWithStencil(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                      GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                                      bool maskInvert);
  virtual void drawPictureWithSoftMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                       GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                                       GfxImagePixelMap* maskMap);

  // Type 3 glyph procedures.
  // The XObjects in force where text in a Type 3 font is shown (a glyph
  // procedure draws with them where the font's resources lack its name),
  // told before each string to a device that does not run the procedures
  // and taken back (null) after it; null for none.
  virtual void setType3GlyphXObjects(PdfDict* xObjects) {}
  virtual void setType3GlyphWidth(GfxDrawState* state, double wx, double wy) {}
  virtual void setType3GlyphBox(GfxDrawState* state, double wx, double wy, double llx, double lly, double urx,
                                double ury) {}

  // PostScript XObjects.
  virtual void passPostScript(Stream* psStream, Stream* level1Stream) {}

  const double* pageTransform() const { return pageMatrix; }
  const double* inversePageTransform() const { return inversePageMatrix; }

  // Skips an inline image's data: bytes of a width x height image of
  // bitsPerPixel bits per pixel, rows padded to whole bytes, or up to the
  // end of the data when that comes first.
  static void skipImageData(Stream* str, int width, int height, long long bitsPerPixel);
  // The box of four device corners in order when each side runs along an
  // axis (within a hundredth of a pixel); false for any other quadrilateral.
  static bool uprightDeviceBox(const double xs[4], const double ys[4], double box[4]);

 protected:
  double pageMatrix[6];
  double inversePageMatrix[6];

 public:
  // The page model the text device fills; it lives as long as the device.
  KVPdf pageModel;
  // While non-zero, the painting operators and the axial and radial
  // shadings append their captured shapes to the device's captureSink.
  int captureShapes;
};
