// An output device that writes pages as PostScript: a DSC 3.0 document, an
// EPS file of one page or a form resource, at one of six language levels
// (two with colour separation). Drawing arrives as PDF-like operator lines
// that the procedure set ("lumo", PSProcSet.ps) carries out.
//
// The output goes to a file, standard output ("-"), a command's standard
// input ("|command words", started without a shell) or a callback. The first
// write or close failure, or a command's non-zero exit, is kept: outputFailed()
// after close() tells the caller whether the document really arrived.
//
// Fonts are defined once each before the first page: a PostScript font the
// configuration names, the document's own font program (Type 1 copied,
// compact and TrueType programs converted), an external font file, a Type 3
// font whose glyph procedures run through this device, or a standard
// substitute. The fonts are those of every resource dictionary the pages
// reach, and those that their graphics state dictionaries set. A font that
// only the content finds is defined in each page that uses it, so that any
// page printed alone has every font it selects.
#pragma once

#include <signal.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "document/Stream.h"
#include "interpreter/OutputDev.h"

class DocCatalog;
class GfxPathSet;
struct PdfRect;
class Function;
class GfxColorSpace;
class GfxFont;
class Gfx8BitFont;
class GfxImagePixelMap;
class ImageSampleReader;
class PdfDict;
class XrefTable;

enum PSOutputMode { psModePS = 0, psModeEPS = 1, psModeForm = 2 };

// Receives every byte of output.
typedef void (*PSWriteFn)(void* target, const char* data, int length);

// One spot colour met so far, with the CMYK of its full tint.
struct PsCustomColor {
  double c, m, y, k;
  std::string name;
};

class PSOutputDev : public OutputDev {
 public:
  // fileName: "-" for standard output, "|words" for a command, else a file.
  // llx..ury: the imageable area, or all 0 for the configured one.
  PSOutputDev(const char* fileName, XrefTable* table, DocCatalog* catalog, int firstPage, int lastPage, int mode,
              int llx = 0, int lly = 0, int urx = 0, int ury = 0, bool pagesOnly = false);
  PSOutputDev(PSWriteFn writeFn, void* writeTarget, XrefTable* table, DocCatalog* catalog, int firstPage,
              int lastPage, int mode, int llx = 0, int lly = 0, int urx = 0, int ury = 0, bool pagesOnly = false);
  // Writes the trailer and closes the sink when close() was not called.
  ~PSOutputDev() override;

  bool isReady() const { return ready; }
  // Writes the trailer (unless pagesOnly) and closes the sink (a command is
  // waited for). True when every byte arrived; false after the first
  // failure, which outputFailed() and failureMessage() keep.
  bool close();
  bool outputFailed() const { return failed; }
  const std::string& failureMessage() const { return failure; }

  // Queries.
  bool isTopDown() override { return false; }
  bool wantsGlyphCalls() override { return false; }
  bool handlesTilingPatterns() override { return true; }
  bool handlesShadingFills() override { return languageLevel == 2 || languageLevel == 4; }
  bool runsType3GlyphProcs() override { return false; }
  bool makesPrint() override { return true; }

  // Page.
  void beginPage(int pageNum, GfxDrawState* state) override;
  void finishPage() override;

  // State.
  void pushState(GfxDrawState* state) override;
  void popState(GfxDrawState* state) override;
  void changeTransform(GfxDrawState* state, double m11, double m12, double m21, double m22, double m31,
                       double m32) override;
  void changeLineDash(GfxDrawState* state) override;
  void changeFlatness(GfxDrawState* state) override;
  void changeLineJoin(GfxDrawState* state) override;
  void changeLineCap(GfxDrawState* state) override;
  void changeMiterLimit(GfxDrawState* state) override;
  void changeLineWidth(GfxDrawState* state) override;
  void changeFillColorSpace(GfxDrawState* state) override;
  void changeStrokeColorSpace(GfxDrawState* state) override;
  void changeFillColor(GfxDrawState* state) override;
  void changeStrokeColor(GfxDrawState* state) override;
  void changeFillOverprint(GfxDrawState* state) override;
  void changeStrokeOverprint(GfxDrawState* state) override;
  void changeFont(GfxDrawState* state) override;
  void changeTextMatrix(GfxDrawState* state) override;
  void changeCharSpacing(GfxDrawState* state) override;
  void changeTextRenderMode(GfxDrawState* state) override;
  void changeTextRise(GfxDrawState* state) override;
  void changeWordSpacing(GfxDrawState* state) override;
  void changeHorizontalScale(GfxDrawState* state) override;
  void changeTextPosition(GfxDrawState* state) override;
  void shiftText(GfxDrawState* state, double shift) override;

  // Paths.
  void strokePath(GfxDrawState* state) override;
  void fillPath(GfxDrawState* state) override;
  void fillPathEvenOdd(GfxDrawState* state) override;
  void strokePathCaptured(GfxDrawState* state, CapturedShape* shape) override { strokePath(state); }
  void fillPathCaptured(GfxDrawState* state, CapturedShape* shape) override { fillPath(state); }
  void fillPathEvenOddCaptured(GfxDrawState* state, CapturedShape* shape) override { fillPathEvenOdd(state); }
  void fillTilingPattern(GfxDrawState* state, PdfObject* cellContents, int paintType, PdfDict* resources,
                         double matrix[6], double bbox[4], int x0, int y0, int x1, int y1, double xStep,
                         double yStep) override;
  void paintFunctionShading(GfxDrawState* state, GfxFunctionShading* shading) override;
  void paintAxialShading(GfxDrawState* state, GfxAxialShading* shading) override;
  void paintRadialShading(GfxDrawState* state, GfxRadialShading* shading) override;
  bool paintMeshShading(GfxDrawState* state, const GfxShading* shading) override;
  void clipToPath(GfxDrawState* state) override;
  void clipToPathEvenOdd(GfxDrawState* state) override;

  // Text.
  void drawTextString(GfxDrawState* state, ByteString* text) override;
  void finishTextObject(GfxDrawState* state) override;

  // Images.
  void drawStencilMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height, bool invert,
                       bool inlineImage) override;
  void drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height, GfxImagePixelMap* map,
                   int* maskColors, bool inlineImage) override;
  void drawPictureWithStencil(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                              GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                              bool maskInvert) override;

  void passPostScript(Stream* psStream, Stream* level1Stream) override;

  // Type 3 glyph procedures: d0 and d1.
  void setType3GlyphWidth(GfxDrawState* state, double wx, double wy) override;
  void setType3GlyphBox(GfxDrawState* state, double wx, double wy, double llx, double lly, double urx,
                        double ury) override;

  // The pieces of the document; with pagesOnly the caller writes them.
  void emitHeader(const PdfRect* mediaBox, const PdfRect* cropBox, int rotation);
  void emitProcSet();
  void emitDocumentSetup(int firstPage, int lastPage);
  void emitPageTrailer();
  void emitTrailer();

  // Output primitives.
  void emitText(const char* text);
  void emitBytes(const char* data, int length);
  void emitFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void emitByte(char c) { emitBytes(&c, 1); }

  // Writing of values.
  void emitColorSpace(const GfxColorSpace* space, bool withTransform, bool noteColours);
  void emitFunction(const Function* func);
  void emitMeshShading(const GfxShading* shading);
  void emitString(const char* bytes, int length);
  void emitName(const char* name);
  static std::string sanitizeFontName(const char* name);

  // The procedure-set lines written for a level code (0-5), each ending
  // with a line feed; the CMap lines of level 3 are not included.
  static std::string procSetText(int levelCode);
  static std::string cMapText();

  // Accessors for tests.
  int levelCode() const { return languageLevel; }
  int processColors() const { return processColorMask; }
  const std::vector<PsCustomColor>& customColorList() const { return customColors; }

 private:
  void init(int firstPage, int lastPage, int mode, int llx, int lly, int urx, int ury, bool pagesOnlyA);
  void openSink(const char* fileName);
  bool startCommand(const char* command);
  void noteWriteFailure(const char* what);
  static void writeToFile(void* target, const char* data, int length);

  // Resources and fonts.
  void scanResources(PdfDict* resources, int depth);
  // The "Resources" entry of a form, pattern or appearance stream, scanned
  // unless it names a dictionary scanned already.
  void scanResourcesOf(PdfDict* owner, int depth);
  // False when raw is a reference already scanned in the present context
  // (inside a glyph or tile, or not); else true, and a reference is noted.
  bool firstScan(const PdfObject& raw);
  void scanFonts(PdfDict* resources);
  // The fonts that the graphics state dictionaries of resources set (their
  // "Font" entry: a font dictionary, by reference or written inline, and a
  // size).
  void scanStateFonts(PdfDict* resources);
  // A font dictionary written in a graphics state's Font entry.
  void prepareDirectStateFont(const PdfObject& fontObj, const char* tag, PdfDict* resources);
  void prepareFont(GfxFont* font, PdfDict* parentResources);
  bool fontSeen(GfxFont* font);
  // The name the font is defined and selected under: "F<num>_<gen>", or
  // "Fi<n>" for a font dictionary written inline (fontKey in the .cpp).
  std::string fontKey(GfxFont* font);
  // The font writers: each writes one font resource and returns the name
  // its program defines, or "" when the program could not be written (the
  // font then takes a substitute).
  std::string embeddedFont(GfxFont* font, PdfDict* parentResources, bool* vertical);
  std::string embedType1Font(GfxFont* font);
  std::string embedCffFont(GfxFont* font, const std::string& name, bool cid);
  std::string embedExternalType1Font(GfxFont* font);
  std::string embedTrueTypeFont(GfxFont* font, const std::string& name, bool external);
  std::string embedCidTrueTypeFont(GfxFont* font, const std::string& name);
  std::string defineType3Font(Gfx8BitFont* font, const std::string& name, PdfDict* parentResources);
  // The glyph names of the Type 3 font's encoding that procs (its
  // CharProcs, or none) has no procedure for, each once with the width in
  // glyph space of the first code that names it.
  static std::vector<std::pair<std::string, double>> type3WidthOnlyGlyphs(Gfx8BitFont* font, PdfDict* procs);
  // The metrics line that opens a glyph procedure, from its d0 or d1 and
  // what it painted.
  void emitType3GlyphMetrics();
  // Notes paint of a glyph procedure: a user-space box under the current
  // transform, widened by grow (user-space units), or a path (its points'
  // box; a stroke widened by what its width, joins and caps may reach).
  void noteGlyphPaint(GfxDrawState* state, double xMin, double yMin, double xMax, double yMax, double grow);
  void noteGlyphPath(GfxDrawState* state, bool stroke);
  // A Type 1 program (clear part, then the encrypted part) written with the
  // encrypted part as hex lines.
  void emitType1Program(const unsigned char* clear, int clearLength, const unsigned char* encrypted,
                        int encryptedLength);
  // name, or name with the "_N" suffix when a font resource of that name
  // was written already; the result is taken.
  std::string uniqueFontName(const std::string& name);
  void beginFontResource(const std::string& name);
  void endFontResource() { emitText("%%EndResource\n"); }
  // The name a writer records for a file it wrote, or null.
  const std::string* embeddedFileName(PdfRef ref) const;
  static void writeFontProgram(void* device, const char* data, int length);

  // Paths.
  void emitPath(const GfxPathSet* path);
  // "[a b c d e f]" and then the operator text (" cm\n", " concat\n", ...):
  // an entry that is not finite (an over-long numeral, an overflowing
  // product) is written as 0, since PostScript has no word for it.
  void emitMatrix(const char* before, const double m[6], const char* after);
  // A number fit to be written into PostScript: anything not finite is 0.
  static double finiteOrZero(double v);

  // Colour.
  void noteProcessColor(double c, double m, double y, double k);
  void noteCustomColor(const GfxColorSpace* separation);
  void emitColor(GfxDrawState* state, bool fill);

  // Images.
  void emitImageLevel1(Stream* str, GfxImagePixelMap* map, bool invert, bool inlineImage, int width, int height,
                       long long length);
  void emitImageLevel1Sep(Stream* str, GfxImagePixelMap* map, int width, int height);
  void emitImageLevel2(Stream* str, GfxImagePixelMap* map, bool invert, bool inlineImage, int width, int height,
                       long long length, int* maskColors, Stream* mask, int maskWidth, int maskHeight,
                       bool maskInvert);
  void emitImageArray(Stream* str, long long length, bool hex);
  void emitGrayImageLevel1(Stream* str, GfxImagePixelMap* map, int width, int height, bool asArray);
  template <class MaskedFn>
  bool emitClipRectangles(ImageSampleReader* reader, int width, int height, MaskedFn masked);
  bool imageInPlace() const { return outputMode == psModeForm || inGlyphOrTile; }

  int languageLevel = 2;
  int outputMode = 0;
  int paperWidth = 612, paperHeight = 792;
  int imageableArea[4] = {0, 0, 612, 792};
  PSWriteFn writeFn = nullptr;
  void* writeTarget = nullptr;
  int sinkKind = 0;
  bool pagesOnly = false;
  int pageSequence = 1;
  int emitHeaderPages = 0;  // the "%%Pages" count: the range within the document
  XrefTable* document = nullptr;
  DocCatalog* catalog = nullptr;
  std::set<std::string> fontsSeen;  // by fontKey
  // What the current page defined itself (fonts the resource scan did not
  // reach, the fallback font, the programs and resources they brought):
  // forgotten when the next page begins, so that each page that uses them
  // defines them again and a page printed alone has them. The set-up's
  // definitions serve every page.
  bool pageBegun = false;
  std::set<std::string> pageFonts;
  std::vector<std::tuple<int, int, bool>> pageScans;
  size_t setupFontFiles = 0, setupFontPaths = 0;
  std::map<std::string, std::string> inlineFontNames;  // what an inline font is made of -> its name
  // Font dictionaries written in graphics states: their text -> fontKey
  // ("" for one that makes no font).
  std::map<std::string, std::string> directStateFontKeys;
  int scanPatternDepth = 0;  // tiling patterns the resource scan is inside
  // References scanned so far, with the inGlyphOrTile they were scanned in.
  std::set<std::tuple<int, int, bool>> scannedObjects;
  int tilingDepth = 0;
  int functionCounter = 0;
  double epsBox[4] = {0, 0, 1, 1};
  std::string suppliedFontsText;
  int processColorMask = 0;
  std::vector<PsCustomColor> customColors;  // newest first
  bool textClipPending = false;
  std::vector<std::pair<PdfRef, std::string>> fontFilesEmbedded;  // with the name written
  std::vector<std::pair<std::string, std::string>> fontPathsEmbedded;
  int uniqueSuffixCounter = 0;
  std::set<std::string> fontResourceNames;  // names of the font resources written
  // Substituted 16-bit fonts and the output encoding of their substitutes.
  std::vector<std::pair<std::string, std::string>> cidEncodings;  // by fontKey
  int type3Depth = 0;
  // While a Type 3 glyph procedure runs, all output collects here.
  std::string* glyphBuffer = nullptr;
  int glyphMetrics = 0;  // 0 none yet, 1 d0, 2 d1
  double glyphWidthX = 0, glyphWidthY = 0;
  double glyphBox[4] = {0, 0, 0, 0};
  bool glyphCacheable = false;
  // What a glyph procedure paints after its d1, in the device space of its
  // interpreter (glyphReached once anything is painted), and the map from
  // that space back to glyph space taken at the d1: a cached glyph's box
  // grows to cover it, since a printer keeps only the box of a cached
  // glyph. Paint whose reach is not known makes the glyph uncached.
  double glyphReach[4] = {0, 0, 0, 0};
  bool glyphReached = false;
  double glyphSpaceFromDevice[6] = {1, 0, 0, 1, 0, 0};
  bool inGlyphOrTile = false;
  bool ready = false;
  bool closed = false;

  // The sink.
  FILE* file = nullptr;
  int commandPid = -1;
  bool pipeSignalSaved = false;
  struct sigaction* savedPipeAction = nullptr;
  bool failed = false;
  std::string failure;
  bool postScriptSkipReported = false;
};
