// The rasterizing output device: renders pages through the content
// interpreter into an RGB (or grey, one-bit, BGR...) raster at any
// resolution, with every image kind, Type 3 glyphs run as graphics and
// cached as bitmaps, and the blend modes. With the capture switch on, the
// page's ruling lines, boxes, painted shapes and drawn images go into the
// engine settings' capture lists (PageCapture). Glyphs of fonts with font
// programs are not drawn: the rasterizer has no font engine, and text
// reaches the converted document through the text device.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "interpreter/OutputDev.h"
#include "devices/raster/PageCapture.h"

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

  // Starts a document: a new font manager, no Type 3 caches, no font
  // problems reported yet.
  void beginDocument(XrefTable* xrefTable);

  void setPageTransform(const double m[6]) override;
  void beginPage(int pageNum, GfxDrawState* state) override;
  void finishPage() override {}
  void drawLinkBorder(LinkArea* link, DocCatalog* catalog) override;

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

  int getRasterWidth() const;
  int getRasterHeight() const;
  SplashRaster* raster() const { return pageRaster; }
  // The page raster, now the caller's; the device draws into a fresh 1 x 1
  // raster until the next page start.
  SplashRaster* detachRaster();
  void getDirtyRect(int* xMin, int* yMin, int* xMax, int* yMax) const;
  void clearDirtyRect();
  // False while the page's raster could not be had: the page draws and
  // records nothing.
  bool pageUsable() const { return !pageUnavailable; }

  // Set by the painting and image operations outside Type 3 glyphs; the
  // caller clears it.
  int paintedSomething;
  // Copied into captured shapes when set.
  int shapeDeviceFlag;

  static const int kMaxType3Caches = 8;
  static const int kMaxDashEntries = 20;

 private:
  struct Type3Frame {
    unsigned code;
    double x, y;  // device position of the glyph origin
    Type3GlyphCache* cache;
    unsigned char* slot;  // set once the glyph renders into the cache
    bool boxSeen;         // a "d1" ran in this glyph
    SplashRaster* savedRaster;
    SplashRasterizer* savedRasterizer;
    double savedE, savedF;
  };

  void makeRasterizer();
  // The state's dash, join, cap, width, flatness and miter limit to the
  // rasterizer.
  void applyLineState(GfxDrawState* state);
  // The paint of a colour; null inside a "d1" glyph, whose colour is the
  // text's.
  SplashPattern* paintOf(const GfxColorSpace* space, const GfxComponents* colour);
  void setDefaultPaints();
  void paint(GfxDrawState* state, CapturedShape* shape, int op);
  void strokeWithinBudget(const SplashVecPath* path);
  void clip(GfxDrawState* state, bool evenOdd);
  bool inGlyph() const { return !type3Frames.empty(); }
  // Whether colour operators reach the rasterizer: not inside a "d1" glyph.
  bool colourIsFree() const { return type3Frames.empty() || !type3Frames.back().boxSeen; }
  // The capture target for image records, or null when images are not
  // recorded now.
  ImageCaptureTarget* imageCapture(ImageCaptureTarget* target);
  void imageMatrix(GfxDrawState* state, double* m) const;
  // Draws a picture (optionally with colour-key mask colours) through the
  // rasterizer with capture.
  void drawPictureRows(GfxDrawState* state, Stream* str, int width, int height, GfxImagePixelMap* map,
                       int* maskColors, bool inlineImage);
  // A grey raster of the page's size holding a mask drawn through the image
  // matrix: a soft-mask image, or a stencil (paintWhere: the sample value
  // that lets the picture through); null when it cannot be had.
  SplashRaster* softMaskFromImage(GfxDrawState* state, Stream* mask, int w, int h, GfxImagePixelMap* map);
  SplashRaster* softMaskFromStencil(GfxDrawState* state, Stream* mask, int w, int h, bool invert);
  // Draws a picture through a mask raster (taken over; null draws nothing)
  // and closes both streams.
  void drawPictureThroughMask(GfxDrawState* state, Stream* str, int width, int height, GfxImagePixelMap* map,
                              Stream* mask, SplashRaster* softMask);
  void blitType3Glyph(Type3GlyphCache* cache, unsigned char* data, double x, double y);
  void unwindType3Frames();
  void reportOnce(const std::string& message);

  int rasterMode;
  int rowPadding;
  bool topDownRows;
  bool antiAliasAllowed;
  bool invertColors;
  unsigned char background[4];
  XrefTable* xrefTable;
  SplashRaster* pageRaster;
  SplashRasterizer* rasterizer;
  SplashFontManager* fontManager;
  std::vector<Type3GlyphCache*> type3Caches;  // most recently used first
  std::vector<Type3Frame> type3Frames;
  SplashFont* glyphFont;
  bool fontDirty;
  bool pageUnavailable;
  // Dash pieces cut on this page, against engineLimits.dashMaxPiecesPerPage.
  long long dashPieces;
  bool dashBudgetReported;
  // Pixel samples held by this page's image records.
  long long capturedPixels;
  PageCapture capture;
  // Font problems already reported in this document.
  std::set<std::string> reportedFontMessages;
};
