// The graphics state of one page or form being interpreted: what the PDF
// graphics-state, colour and text-state operators set, the current path with
// its current point and the start of the text line, a device-space clip box,
// and the state saved below it. Devices read it during every call; it also
// carries the three ints that steer shape capture.
#pragma once

#include <memory>
#include <vector>

#include "document/CaptureRecords.h"
#include "document/GfxBlendKind.h"
#include "interpreter/GfxColor.h"

class GfxColorSpace;
class GfxPattern;
class GfxFont;
class GfxPathSet;
class PdfObject;

// Transform entries are held within this bound, so that arithmetic on them
// stays finite whatever a file concatenates.
const double kMaxTransformEntry = 1e10;

class GfxDrawState {
 public:
  // The initial state of a page: the transform from the resolution, the
  // page box (x1, y1, x2, y2), the rotation (0, 90, 180, 270; anything else
  // is 0) and whether device y grows downward.
  GfxDrawState(double hDPI, double vDPI, double x1, double y1, double x2, double y2, int rotate, bool topDown);
  // Deletes both colour spaces, both patterns, the dash array, the path
  // (when this state holds it) and the whole saved chain.
  ~GfxDrawState();
  GfxDrawState(const GfxDrawState&) = delete;
  GfxDrawState& operator=(const GfxDrawState&) = delete;

  // Save stack. copy() shares the path object and has no saved link; save()
  // links the copy above this state and hands it the path; restore() hands
  // path, current point and text line start back down, deletes this state
  // and returns the one below (or this state when there is none).
  GfxDrawState* copy() const;
  GfxDrawState* save();
  GfxDrawState* restore();
  bool hasSaved() const { return saved != nullptr; }

  // Transform.
  const double* transform() const { return ctm; }
  void setTransform(double a, double b, double c, double d, double e, double f);
  void concatTransform(double a, double b, double c, double d, double e, double f);
  void toDevice(double x, double y, double* dx, double* dy) const;
  void toDeviceDistance(double x, double y, double* dx, double* dy) const;
  void textToUser(double x, double y, double* ux, double* uy) const;
  void textToUserDistance(double x, double y, double* ux, double* uy) const;
  // The device clip box mapped back to user space. A transform that cannot
  // be inverted gives false and the empty box (0, 0, -1, -1): nothing of
  // user space is visible through it.
  bool clipBoxInUserSpace(double* xMin, double* yMin, double* xMax, double* yMax) const;
  double deviceLineWidth(double w) const;
  // Whether the transform stretches one way more than another (by more
  // than a hundredth of its scale): a stroke's width and dash then differ
  // with its direction, and round caps are ellipses.
  bool stretchesUnevenly() const;
  double deviceFontSize() const;
  void fontToDeviceMatrix(double* m11, double* m12, double* m21, double* m22) const;

  // Page.
  const double* pageBox() const { return box; }
  double pageWidth() const { return pageW; }
  double pageHeight() const { return pageH; }
  int rotation() const { return rotate; }

  // Colour. The replace operations delete what was held and take over the
  // argument (patterns may be null).
  GfxColorSpace* fillColorSpace() const { return fillSpace; }
  GfxColorSpace* strokeColorSpace() const { return strokeSpace; }
  void replaceFillSpace(GfxColorSpace* space);
  void replaceStrokeSpace(GfxColorSpace* space);
  const GfxComponents* fillColor() const { return &fillColour; }
  const GfxComponents* strokeColor() const { return &strokeColour; }
  void setFillColor(const GfxComponents* colour) { fillColour = *colour; }
  void setStrokeColor(const GfxComponents* colour) { strokeColour = *colour; }
  GfxPattern* fillPattern() const { return fillPat; }
  GfxPattern* strokePattern() const { return strokePat; }
  void replaceFillPattern(GfxPattern* pattern);
  void replaceStrokePattern(GfxPattern* pattern);

  // Transparency and overprint.
  int blendMode() const { return blend; }
  void setBlendMode(int mode) { blend = mode; }
  double fillOpacity() const { return fillAlpha; }
  void setFillOpacity(double a) { fillAlpha = a; }
  double strokeOpacity() const { return strokeAlpha; }
  void setStrokeOpacity(double a) { strokeAlpha = a; }
  int fillOverprint() const { return fillOverprintFlag; }
  void setFillOverprint(int on) { fillOverprintFlag = on; }
  int strokeOverprint() const { return strokeOverprintFlag; }
  void setStrokeOverprint(int on) { strokeOverprintFlag = on; }
  // The soft mask an ExtGState's "SMask" set: the object number and
  // generation of its mask form (number -1: no soft mask), whether the
  // form's luminosity (else its opacity) masks, the backdrop it is drawn
  // over (red, green, blue; 0-1) and the transform in force when it
  // was set, which the form is drawn with.
  struct SoftMask {
    int formNum = -1;
    int formGen = 0;
    bool luminosity = true;
    double backdrop[3] = {0, 0, 0};
    double transform[6] = {1, 0, 0, 1, 0, 0};
    // The transfer function ("TR") as the value (0-255) it gives each
    // mask value; null for the identity.
    std::shared_ptr<const std::vector<unsigned char>> transfer;
  };
  const SoftMask& softMask() const { return mask; }
  void setSoftMask(const SoftMask& m) { mask = m; }
  // Whether a fill is laid down as it is: full opacity, the normal blend
  // mode, no soft mask.
  bool fillsOpaquely() const { return fillAlpha >= 1 && blend == blendNormal && mask.formNum < 0; }
  // Whether the paint lies inside a transparency group laid over what is
  // below it otherwise than opaquely in the normal blend mode (another
  // blend mode, a fill opacity below 1 or a soft mask): whatever the
  // group's content sets, its paint then hides nothing below the group.
  bool inSeeThroughGroup() const { return seeThroughGroup; }
  void setInSeeThroughGroup(bool on) { seeThroughGroup = on; }

  // Line attributes.
  double lineWidth() const { return lineW; }
  void setLineWidth(double w) { lineW = w; }
  const double* dashArray() const { return dash; }
  int dashCount() const { return dashLength; }
  double dashPhase() const { return dashStart; }
  // Takes over lengths (memory layer; null when count is 0).
  void replaceDash(double* lengths, int count, double phase);
  int flatness() const { return flat; }
  void setFlatness(int f) { flat = f; }
  int lineJoin() const { return join; }
  void setLineJoin(int j) { join = j; }
  int lineCap() const { return cap; }
  void setLineCap(int c) { cap = c; }
  double miterLimit() const { return miter; }
  void setMiterLimit(double m) { miter = m; }

  // Text state. The font is borrowed from the resource scope's font table.
  GfxFont* font() const { return curFont; }
  double fontSize() const { return curFontSize; }
  void setFont(GfxFont* f, double size) {
    curFont = f;
    curFontSize = size;
  }
  // The font that was in use when a Tf named a font whose object the file
  // lost (null otherwise): the strings written in codes it reads whole and
  // maps are shown in it rather than in the font the Tf set.
  GfxFont* lostFaceReader() const { return lostReader; }
  void setLostFaceReader(GfxFont* f) { lostReader = f; }
  const double* textMatrix() const { return textMat; }
  void setTextMatrix(double a, double b, double c, double d, double e, double f);
  double charSpacing() const { return charSpace; }
  void setCharSpacing(double s) { charSpace = s; }
  double wordSpacing() const { return wordSpace; }
  void setWordSpacing(double s) { wordSpace = s; }
  double horizontalScaling() const { return horizScale; }
  void setHorizontalScaling(double s) { horizScale = s; }
  double leading() const { return lead; }
  void setLeading(double l) { lead = l; }
  double rise() const { return textRise; }
  void setRise(double r) { textRise = r; }
  int renderMode() const { return render; }
  void setRenderMode(int m) { render = m; }

  // Path and points.
  GfxPathSet* path() const { return curPath; }
  void replacePath(GfxPathSet* p);
  void resetPath();
  double currentX() const { return curX; }
  double currentY() const { return curY; }
  double lineStartX() const { return lineX; }
  double lineStartY() const { return lineY; }
  // Path building; the current point follows each step. The line and curve
  // steps give false when the path dropped them (its subpath is full).
  void beginSubpathAt(double x, double y);
  bool addLineTo(double x, double y);
  bool addCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void closeSubpath();

  // Clip box (device space).
  double clipXMin() const { return clipBox[0]; }
  double clipYMin() const { return clipBox[1]; }
  double clipXMax() const { return clipBox[2]; }
  double clipYMax() const { return clipBox[3]; }
  // Narrows the clip box to the current path's box; a path without a
  // point that is a number holds no area and empties it (clipToNothing).
  void narrowClipToPath();
  // Empties the clip box, as a clip of a path without area or of no path
  // at all does: nothing painted afterwards inside it shows.
  void clipToNothing();
  // Whether the clip box holds nothing: no area (narrower than a thousandth
  // of a device unit either way, as a clip of a degenerate path is),
  // wholly off the page, or not a number. Nothing painted inside it shows.
  bool clipIsEmpty() const {
    return !(clipBox[2] - clipBox[0] >= kMinClipExtent && clipBox[3] - clipBox[1] >= kMinClipExtent);
  }
  static constexpr double kMinClipExtent = 1e-3;
  // Whether the clip is all of its box: every clip since the page began
  // was an upright rectangle on the device. A clip by another shape (a
  // disc, a slanted box, a shape filled with a pattern) leaves parts of
  // its box outside, where nothing painted shows.
  bool clipIsItsBox() const { return clipExact; }
  // Whether the current path is one upright rectangle on the device.
  bool pathIsUprightRectangle() const;
  // Marks the clip as one of another shape than its box, as a text clip
  // is (the glyphs' outlines, whose counters and gaps paint nothing).
  void clipToOtherShape() { clipExact = false; }

  // Text position.
  void moveTextLineTo(double tx, double ty);
  void shiftTextPoint(double tx, double ty);
  void shiftPoint(double dx, double dy);

  // A "BM" value of an ExtGState: a name, or an array of names of which the
  // first known one counts (none known: Normal). False, with mode unwritten,
  // for anything else.
  static bool blendModeFromObject(const PdfObject* value, int* mode);

  // Shape capture (see the run loop and the painting operators).
  int paintPending;
  int paintKind;
  int inShading;
  // The clip paths other than upright rectangles that the capturing device
  // set in this state (in capture units; null: none), which the shapes
  // painted under them carry. Saved and restored with the state.
  std::shared_ptr<const CapturedClipPaths> capturedClipPaths;

 private:
  GfxDrawState() {}

  double ctm[6];
  double box[4];
  double pageW, pageH;
  int rotate;
  GfxColorSpace* fillSpace;
  GfxColorSpace* strokeSpace;
  GfxComponents fillColour;
  GfxComponents strokeColour;
  GfxPattern* fillPat;
  GfxPattern* strokePat;
  int blend;
  double fillAlpha, strokeAlpha;
  int fillOverprintFlag, strokeOverprintFlag;
  SoftMask mask;
  bool seeThroughGroup = false;
  double lineW;
  double* dash;
  int dashLength;
  double dashStart;
  int flat;
  int join;
  int cap;
  double miter;
  GfxFont* curFont;
  double curFontSize;
  GfxFont* lostReader;
  double textMat[6];
  double charSpace;
  double wordSpace;
  double horizScale;
  double lead;
  double textRise;
  int render;
  GfxPathSet* curPath;
  double curX, curY;
  double lineX, lineY;
  double clipBox[4];
  bool clipExact = true;
  GfxDrawState* saved;
};
