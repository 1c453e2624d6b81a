// Runs PDF content streams (page contents, forms, tiling-pattern cells,
// Type 3 glyph procedures, annotation appearances) into an output device.
// Operands and operators come from the PDF parser; each operator is checked
// against a fixed table and its handler updates the graphics state and
// calls the device. A bad operator skips that operator only.
//
// The handlers are grouped by family: ContentInterpreter.cpp (construction,
// run loop, table, marked content), ContentInterpreterPath.cpp (paths,
// painting, clipping), ContentInterpreterState.cpp (graphics state and
// colour), ContentInterpreterText.cpp, ContentInterpreterImage.cpp (images,
// XObjects, forms, annotations) and ContentInterpreterShading.cpp (pattern
// and shading fills).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/DocCatalog.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

class ContentInterpreter;
class DecodedImageCache;
class FetchedObjectCache;
class GfxAxialShading;
class GfxDrawState;
class Gfx8BitFont;
class GfxFont;
class GfxFunctionShading;
class GfxGouraudTriangleShading;
class GfxPatchMeshShading;
class GfxPattern;
class GfxRadialShading;
class GfxResourceScope;
class GfxShading;
class GfxShadingPattern;
class GfxTilingPattern;
class OptionalContentConfig;
class OutputDev;
class ParsedContents;
class ParsedContentsCache;
class PixelMapCache;
class PdfParser;
class XrefTable;
struct CapturedShape;
struct GfxComponents;
struct ShadingPatch;

// Kinds of operands in the operator table.
enum OperandKind {
  operandBool = 0,
  operandInt = 1,
  operandNumber = 2,
  operandString = 3,
  operandName = 4,
  operandArray = 5,
  operandNameOrDict = 6,
  operandNumberOrName = 7,
  operandNone = 8
};

// Operands held before an operator: enough for "SCN" with a DeviceN colour
// of 32 components and a pattern name.
const int kMaxOperands = 33;
// Kinds listed per operator; operands past the last listed position take
// the kind of the last one.
const int kOperandKindSlots = 8;

typedef void (ContentInterpreter::*OperatorHandler)(PdfObject args[], int numArgs);

struct OperatorEntry {
  char name[4];
  // n: exactly n (surplus operands in front are dropped); -n: at most n.
  int numArgs;
  OperandKind kinds[kOperandKindSlots];
  OperatorHandler handler;
};

class ContentInterpreter {
 public:
  // For a page: box is the page box given to the state, cropBox (or null)
  // clips it. Calls the device's beginPage, setPageTransform and
  // refreshAllState.
  ContentInterpreter(XrefTable* table, OutputDev* out, int pageNum, PdfDict* resources, double hDPI, double vDPI,
                     const PdfRect* box, const PdfRect* cropBox, int rotate, StopCheck abortCheck);
  // For a form or annotation drawn on its own: 72 dpi, no rotation, not
  // top-down, and no page calls on the device.
  ContentInterpreter(XrefTable* table, OutputDev* out, PdfDict* resources, const PdfRect* box,
                     const PdfRect* cropBox, StopCheck abortCheck);
  // Restores every open save level (popState for each), ends the page
  // unless built for a form, and deletes the resource scopes and the state.
  ~ContentInterpreter();
  ContentInterpreter(const ContentInterpreter&) = delete;
  ContentInterpreter& operator=(const ContentInterpreter&) = delete;

  // contents: a stream or an array of streams (else "Weird page contents").
  void interpretContents(const PdfObject* contents, bool topLevel);
  // Draws an appearance stream into the annotation rectangle (default user
  // space).
  void drawAnnotationAppearance(PdfObject* appearance, double xMin, double yMin, double xMax, double yMax);

  // The document's default optional-content configuration: content of a
  // group it turns off (marked content, forms and images) is not drawn.
  // None (the default) draws everything.
  void setOptionalContent(const OptionalContentConfig* config) { optionalContent = config; }

  void pushGraphicsState();
  void popGraphicsState();
  void openResourceScope(const PdfDict* resources);
  void closeResourceScope();
  // Position of the content stream being read; -1 when none is read.
  FileOffset streamPosition();

  static const OperatorEntry* findOperator(const char* name);
  static bool operandMatches(const PdfObject* operand, int kind);
  void executeOperator(PdfObject* cmd, PdfObject args[], int numArgs);

  GfxDrawState* drawState() const { return state; }
  OutputDev* device() const { return out; }
  int operatorCount() const { return operatorCounter; }

  static constexpr int kOperatorCount = 73;
  static const OperatorEntry operatorTable[kOperatorCount];

 private:
  void initialize(XrefTable* table, OutputDev* out, PdfDict* resources, StopCheck abortCheck);
  void clipToBox(double x1, double y1, double x2, double y2);
  void runLoop(bool topLevel);
  // The next operand or operator: from the objects being replayed, else
  // from the parser.
  void readContentObject(PdfObject* obj);
  // Runs content parsed before, as interpretContents runs a stream.
  void replayContents(const ParsedContents* parsed);
  void trackCapture(const PdfObject* obj);
  // Adds work to the operator counter (saturating: a long string cannot
  // overflow it).
  void addWork(long long amount);
  // Restores the states saved above restoreFloor.
  void restoreToFloor();

  // Moves the record to the engine settings when the current state and
  // the device both ask for capture (the record is left emptied).
  void appendCapturedShape(CapturedShape* shape);

  // Paths (ContentInterpreterPath.cpp).
  void opMoveTo(PdfObject args[], int numArgs);
  void opLineTo(PdfObject args[], int numArgs);
  void opCurveTo(PdfObject args[], int numArgs);
  void opCurveTo1(PdfObject args[], int numArgs);
  void opCurveTo2(PdfObject args[], int numArgs);
  void opRectangle(PdfObject args[], int numArgs);
  void opClosePath(PdfObject args[], int numArgs);
  void opEndPath(PdfObject args[], int numArgs);
  void opStroke(PdfObject args[], int numArgs);
  void opCloseStroke(PdfObject args[], int numArgs);
  void opFill(PdfObject args[], int numArgs);
  void opEOFill(PdfObject args[], int numArgs);
  void opFillStroke(PdfObject args[], int numArgs);
  void opCloseFillStroke(PdfObject args[], int numArgs);
  void opEOFillStroke(PdfObject args[], int numArgs);
  void opCloseEOFillStroke(PdfObject args[], int numArgs);
  void opClip(PdfObject args[], int numArgs);
  void opEOClip(PdfObject args[], int numArgs);
  void paintPath(int kind, bool close, bool fill, bool evenOdd, bool stroke);
  // Fills and (or) strokes the current path once, recording its shapes.
  void paintPathOnce(bool fill, bool evenOdd, bool stroke);
  // A fill, a stroke or both through the state's soft mask, laid over the
  // page as a whole through that mask (paintSeeThrough); false, nothing
  // drawn, when it is not taken so.
  bool paintPathThroughSoftMask(bool fill, bool evenOdd, bool stroke);
  void finishPath();
  // Whether another subpath may be started ("m", "re"); reports once per
  // path when the bound is reached.
  bool roomForSubpath();
  void reportDroppedStep();
  // Whether each of the n user-space points (x, y pairs) lies at a finite
  // device place under the current transform; reports the operator when
  // one does not, which is then passed over.
  bool pointsAtFinitePlaces(const double* xy, int n, const char* op);

  // Graphics state and colour (ContentInterpreterState.cpp).
  void opSave(PdfObject args[], int numArgs);
  void opRestore(PdfObject args[], int numArgs);
  void opConcat(PdfObject args[], int numArgs);
  void opSetDash(PdfObject args[], int numArgs);
  void opSetFlat(PdfObject args[], int numArgs);
  void opSetLineJoin(PdfObject args[], int numArgs);
  void opSetLineCap(PdfObject args[], int numArgs);
  void opSetMiterLimit(PdfObject args[], int numArgs);
  void opSetLineWidth(PdfObject args[], int numArgs);
  void opSetExtGState(PdfObject args[], int numArgs);
  void opSetRenderingIntent(PdfObject args[], int numArgs);
  void opSetFillGray(PdfObject args[], int numArgs);
  void opSetStrokeGray(PdfObject args[], int numArgs);
  void opSetFillCMYKColor(PdfObject args[], int numArgs);
  void opSetStrokeCMYKColor(PdfObject args[], int numArgs);
  void opSetFillRGBColor(PdfObject args[], int numArgs);
  void opSetStrokeRGBColor(PdfObject args[], int numArgs);
  void opSetFillColorSpace(PdfObject args[], int numArgs);
  void opSetStrokeColorSpace(PdfObject args[], int numArgs);
  void opSetFillColor(PdfObject args[], int numArgs);
  void opSetStrokeColor(PdfObject args[], int numArgs);
  void opSetFillColorN(PdfObject args[], int numArgs);
  void opSetStrokeColorN(PdfObject args[], int numArgs);
  void setColorSpace(PdfObject* name, bool stroke);
  void setDeviceColor(PdfObject args[], int numArgs, bool stroke);
  void setColorN(PdfObject args[], int numArgs, bool stroke);

  // Text (ContentInterpreterText.cpp).
  void opBeginText(PdfObject args[], int numArgs);
  void opEndText(PdfObject args[], int numArgs);
  void opSetCharSpacing(PdfObject args[], int numArgs);
  void opSetFont(PdfObject args[], int numArgs);
  void opSetTextLeading(PdfObject args[], int numArgs);
  void opSetTextRender(PdfObject args[], int numArgs);
  void opSetTextRise(PdfObject args[], int numArgs);
  void opSetWordSpacing(PdfObject args[], int numArgs);
  void opSetHorizScaling(PdfObject args[], int numArgs);
  void opTextMove(PdfObject args[], int numArgs);
  void opTextMoveSet(PdfObject args[], int numArgs);
  void opSetTextMatrix(PdfObject args[], int numArgs);
  void opTextNextLine(PdfObject args[], int numArgs);
  void opShowText(PdfObject args[], int numArgs);
  void opMoveShowText(PdfObject args[], int numArgs);
  void opMoveSetShowText(PdfObject args[], int numArgs);
  void opShowSpaceText(PdfObject args[], int numArgs);
  void opSetCharWidth(PdfObject args[], int numArgs);
  void opSetCacheDevice(PdfObject args[], int numArgs);
  // The font and size a Tf sets: the font of the tag (none for a Tf that
  // named none), else the fallback font.
  void selectFont(const char* tag, double size);
  // A Tf whose operands failed their check: the font and size they still
  // give.
  void setFontFromBadOperands(PdfObject args[], int numArgs);
  // Whether a font is set (else the message); calls changeFont when due.
  // The strings shown (a string, or a show/space array) decide whether a
  // lost face's reader shows them: finishShow then puts the Tf's font back.
  bool prepareShow(const char* noFontMessage, const PdfObject& shown);
  void finishShow();
  void showText(ByteString* text);
  // The three ways of showing a string: a device call per glyph, one call
  // for the whole string, or each glyph's Type 3 procedure run as content.
  void showGlyphs(ByteString* text);
  void showWholeString(ByteString* text);
  void showType3Glyphs(ByteString* text);
  void runGlyphProcedure(Gfx8BitFont* font, unsigned code);

  // Images, XObjects, forms (ContentInterpreterImage.cpp).
  void opXObject(PdfObject args[], int numArgs);
  void opBeginImage(PdfObject args[], int numArgs);
  void opImageData(PdfObject args[], int numArgs);
  void opEndImage(PdfObject args[], int numArgs);
  Stream* readInlineImage();
  void paintImage(PdfObject* ref, Stream* str, bool inlineImg);
  // refNum: the form's object number, -1 when it has none.
  void drawForm(PdfObject* form, int refNum);
  // With parsed, its objects run in place of reading contents.
  // A transparency group drawn at a fill opacity below 1, or a form drawn
  // through the state's soft mask, drawn in the passes a device that takes
  // it as a whole asks for, and set down by it; false (nothing drawn) when
  // no device takes it so, or it is drawn inside a pattern's cell or in a
  // blend mode other than normal, or it is no transparency group and holds
  // an image with a soft mask of its own (its paints are then masked one
  // by one, and that image through its own mask). An image XObject and a
  // shading ("sh") drawn through the state's soft mask likewise, unless the
  // image has a soft mask of its own, which it is drawn through instead.
  bool drawSeeThroughForm(PdfObject* form, const PdfDict* resourceDict, const double matrix[6],
                          const double bbox[4]);
  bool paintImageThroughSoftMask(PdfObject* ref, Stream* str);
  // Whether the form object refNum is being drawn (a form may not draw
  // itself).
  bool formBeingDrawn(int refNum) const;
  // Whether the resources name an image with a soft mask of its own among
  // their first XObjects.
  bool holdsImageWithOwnMask(const PdfDict* resourceDict);
  // Whether the form stream's "Group" is a transparency group.
  bool formIsTransparencyGroup(const PdfObject* form);
  // Whether it is a knockout transparency group ("K" true).
  bool formIsKnockoutGroup(const PdfObject* form);
  // Whether it is a transparency group whose flag named key is true.
  bool formGroupSays(const PdfObject* form, const char* key);
  // Whether a paint may be laid over the page as a whole: not in a
  // pattern's cell, in the normal blend mode.
  bool seeThroughAllowed() const;
  // Runs the passes of a paint laid over the page as a whole (box: the
  // device box that holds all it draws); paint draws it once. False, and
  // nothing drawn, when the device does not take it or the state's soft
  // mask has no form.
  bool paintSeeThrough(const double box[4], const std::function<void()>& paint);
  void drawFormContents(const PdfObject* contents, const PdfDict* resources, const double matrix[6], const double bbox[4],
                        const ParsedContents* parsed = nullptr);
  // A stream over image samples decoded before (the device reads nothing
  // else of the stream), or null to draw from str; the caller deletes it.
  Stream* keptImageSamples(PdfObject* ref, Stream* str, int width, int height, int components, int bits);

  // Patterns and shadings (ContentInterpreterShading.cpp).
  void opShadingFill(PdfObject args[], int numArgs);
  void fillWithPattern(bool evenOdd);
  void fillWithTilingPattern(GfxTilingPattern* pattern, bool evenOdd);
  void fillWithShadingPattern(GfxShadingPattern* pattern, bool evenOdd);
  bool patternToUserMatrix(const double patternMatrix[6], double m[6], double q[6]);
  void paintShading(const GfxShading* shading);
  // The shading of the resource name: parsed once for the page when it is
  // a function, axial or radial shading held by reference.
  std::shared_ptr<const GfxShading> findPageShading(const char* name);
  // Whether the device takes only the boxes that opaque paint covers, and
  // the paint of the state is not opaque or lies within a clip that is not
  // all of its box: such paint covers no box that is known.
  bool paintUnused() const;
  // Hands the device the box a shading painted (before its clip), for the
  // shadings that give no captured shape: a background fills the clip.
  void recordShadingArea(const GfxShading* shading, bool background);
  // True once the page's abort check asks to stop: the shading loops,
  // which may fill many thousands of pieces for one operator, look at it
  // between pieces.
  bool stopRequested();
  // The larger side, in device pixels, of the box of n user-space points.
  double deviceExtent(const double* xs, const double* ys, int n) const;
  void clipToShadingBox(const GfxShading* shading);
  void shadeFunctionBased(const GfxFunctionShading* shading);
  // Gives a device taking only covered boxes what the domain x0..x1,
  // y0..y1 of a function-based shading surely covers.
  void coverFunctionDomain(const GfxFunctionShading* shading, double x0, double y0, double x1, double y1);
  // Gives such a device the clip box (less a margin of at most two device
  // units) when the circles of a radial shading from sMin to sMax, drawn
  // as polygons of the given corners, surely cover it.
  void coverRadialClip(const GfxRadialShading* shading, double sMin, double sMax, int segments);
  // Narrows the domain box to the part that the clip box can show; false
  // when it shows none.
  bool shownDomainPart(const GfxFunctionShading* shading, double* x0, double* y0, double* x1, double* y1) const;
  void shadeFunctionRegion(const GfxFunctionShading* shading, double x0, double y0, double x1, double y1,
                           const GfxComponents* colours, int depth);
  void shadeAxial(const GfxAxialShading* shading);
  void shadeRadial(const GfxRadialShading* shading);
  void shadeGouraudTriangles(const GfxGouraudTriangleShading* shading);
  void shadeGouraudTriangle(double x0, double y0, const GfxComponents* colour0, double x1, double y1,
                            const GfxComponents* colour1, double x2, double y2, const GfxComponents* colour2,
                            int nComps, int depth);
  void shadePatchMesh(const GfxPatchMeshShading* shading);
  void shadePatch(const GfxPatchMeshShading* shading, const ShadingPatch* patch, int nComps, int depth);

  // Marked content and compatibility (ContentInterpreter.cpp).
  void opBeginIgnoreUndef(PdfObject args[], int numArgs);
  void opEndIgnoreUndef(PdfObject args[], int numArgs);
  void opBeginMarkedContent(PdfObject args[], int numArgs);
  void opEndMarkedContent(PdfObject args[], int numArgs);
  void opMarkPoint(PdfObject args[], int numArgs);
  // Open marked-content sections, counted past the kept ones.
  size_t markedDepth() const { return markedHidden.size() + markedOverflow; }
  void closeMarkedContent();
  // While content is hidden (hidden) or the clip is empty: does what op
  // does to the state without painting, and answers true; false for an
  // operator that runs as usual (text showing too, when only the clip is
  // empty).
  bool skipWhileHidden(const OperatorEntry* op, PdfObject args[], int numArgs, bool hidden);
  // Reads an inline image's data without drawing it.
  void skipInlineImage();
  // Reads the content stream under an inline image up to its "EI".
  void passInlineImageData(Stream* str);
  // Whether the named XObject's own optional content leaves it shown.
  bool xObjectShown(const char* name);
  // Whether the configuration shows content marked with oc.
  bool contentShown(const PdfObject* oc);
  bool xObjectIsForm(const char* name);
  // The named XObject's dictionary entry of key, as stored; null when the
  // XObject or the entry is missing.
  void xObjectEntry(const char* name, const char* key, PdfObject* out);
  // Text clips (render modes 4-7): widens the user-space box of the glyphs
  // of the text object by those of a string shown from (x0, y0) to the
  // current point.
  void addTextClipGlyphs(double x0, double y0);
  // At the end of a text object that clips: the clip narrowed to its glyphs'
  // box.
  void applyTextClip();

  XrefTable* xref;
  OutputDev* out;
  bool formMode;
  bool printCommands;
  GfxResourceScope* resources;
  int operatorCounter;
  int abortMark;
  GfxDrawState* state;
  bool fontDirty;
  // The tag of the font a Tf could not find and the fallback font replaced
  // ("" for a Tf that named none), its first kFallbackTagShown bytes;
  // pending until text is shown in it.
  static constexpr size_t kFallbackTagShown = 64;
  std::string fallbackTag;
  bool fallbackPending = false;
  // The font the Tf set while a lost face's reader shows one operator's
  // strings; null otherwise.
  GfxFont* lostFaceShown = nullptr;
  // The fonts state dictionaries set (gs), kept while the state may use
  // them: the document's font cache may drop them.
  std::vector<std::shared_ptr<GfxFont>> stateFonts;
  // The fonts state dictionaries write inline, built once a page by their
  // dictionary (null where it gave no usable font).
  struct DirectStateFont {
    PdfObject dict;
    std::shared_ptr<GfxFont> font;
    DirectStateFont() { dict.makeNull(); }
    ~DirectStateFont() { dict.release(); }
    DirectStateFont(const DirectStateFont&) = delete;
    DirectStateFont& operator=(const DirectStateFont&) = delete;
  };
  std::map<const PdfDict*, DirectStateFont> directStateFonts;
  // The font of a state dictionary's inline font dictionary.
  std::shared_ptr<GfxFont> directStateFont(const PdfObject& fontDict, const char* name);
  int pendingClip;
  int ignoreUndefined;
  double anchorMatrix[6];
  int formNesting;
  PdfParser* parser;
  // Content being replayed instead of parsed (null when parsing), the next
  // object of it, and the parser position recorded after the last one.
  const ParsedContents* replaying;
  size_t replayNext;
  FileOffset replayPosition;
  // Kept for the page: tiling cells parsed once, image samples decoded once.
  std::unique_ptr<ParsedContentsCache> parsedCells;
  std::unique_ptr<DecodedImageCache> decodedImages;
  // Kept for the page too: XObjects fetched through references, and the
  // pixel maps of images drawn through them.
  std::unique_ptr<FetchedObjectCache> fetchedObjects;
  std::unique_ptr<PixelMapCache> imageMaps;
  // Function, axial and radial shadings parsed once for the page, by the
  // reference of their dictionary.
  std::map<std::pair<int, int>, std::shared_ptr<const GfxShading>> pageShadings;
  StopCheck abortCheck;

  // Bounds on nested and repeated drawing that a file controls.
  // The forms being drawn, innermost last (object numbers; -1 for a form
  // met without a reference), so that a form that draws itself is refused.
  int formStack[64];
  int formDraws;
  bool formDrawsReported;
  int patternNesting;
  // While a tiling cell is drawn into the device's own bitmap, the page's
  // clip box says nothing about what the cell shows: the copies are clipped
  // where they are placed.
  bool drawingTilingCell = false;
  long long tilingCellBudget;
  int type3Nesting;
  int nestedType3Glyphs;
  bool type3NestingReported;
  bool nestedType3GlyphsReported;
  // The state a running form or glyph procedure started with: its "Q" does
  // not restore below it (null at page level).
  GfxDrawState* restoreFloor;
  bool subpathLimitReported;
  bool stepDropReported;

  // Optional content: the configuration (none: all shown), whether each
  // open marked-content section hides its content (sections past the kept
  // ones are only counted), how many open sections hide it, and the depth
  // below which the running stream's "EMC" does not close sections.
  const OptionalContentConfig* optionalContent;
  std::vector<bool> markedHidden;
  size_t markedOverflow;
  int hiddenLevels;
  size_t markedFloor;
  std::unordered_map<uint64_t, bool> judgedContent;

  // The user-space box of the glyphs the running text object showed with a
  // clipping render mode; textClipGlyphs is false until one is shown.
  bool textClipGlyphs;
  double textClipBox[4];
};
