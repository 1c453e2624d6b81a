// Helpers of the interpreter tests: a recording output device that writes
// one line per call, a small PDF writer for one-page documents, and engine
// settings installed for the duration of a test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureSinks.h"
#include "TestPdf.h"
#include "document/ByteString.h"
#include "document/Memory.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "fonts/EngineSettings.h"
#include "interpreter/ContentInterpreter.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxImagePixelMap.h"
#include "interpreter/GfxPath.h"
#include "interpreter/OutputDev.h"

// Checks that text holds a piece, showing both when it does not.
#define EXPECT_CONTAINS(text, piece)                                                        \
  do {                                                                                      \
    std::string text_ = (text);                                                             \
    std::string piece_ = (piece);                                                           \
    EXPECT_NE(text_.find(piece_), std::string::npos) << "missing: " << piece_ << "\nin: " << text_; \
  } while (0)

namespace interpkit {

// Writes one value with the printf format into a 64-byte buffer; snprintf cuts anything longer, so
// only short formats such as "%g" or "%.4g" fit whole.
inline std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// "%.4g" of each value, separated by commas.
inline std::string numbers(const double* v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    // The comma goes before every value but the first, so n of 0 gives an empty string and n of 1
    // gives no comma.
    if (i) s += ",";
    s += fmt("%.4g", v[i]);
  }
  return s;
}

// Converts the colour through the space's own toRgb and prints the three results at "%.4g" each,
// so red in any space reads "1,0,0".
inline std::string rgbText(const GfxColorSpace* space, const GfxComponents* colour) {
  GfxRgbValue rgb;
  space->toRgb(colour, &rgb);
  double v[3] = {compToDouble(rgb.r), compToDouble(rgb.g), compToDouble(rgb.b)};
  return numbers(v, 3);
}

// The path as "m x,y l x,y c x,y x,y x,y h" in user space.
inline std::string pathText(const GfxPathSet* path) {
  std::string s;
  // Each part becomes its own "m" group, and the groups are separated by one space.
  for (int i = 0; i < path->partCount(); ++i) {
    GfxPathPart* part = path->part(i);
    if (!s.empty()) s += " ";
    double p[2] = {part->x(0), part->y(0)};
    s += "m " + numbers(p, 2);
    for (int j = 1; j < part->pointCount(); ++j) {
      // A curve point opens a group of up to three points (two control points and the end point),
      // read here by moving j forward.
      if (part->isCurvePoint(j)) {
        s += " c";
        // The inner loop also stops at pointCount, so a part that ends early prints fewer than
        // three points after "c".
        for (int k = 0; k < 3 && j < part->pointCount(); ++k, ++j) {
          double q[2] = {part->x(j), part->y(j)};
          s += " " + numbers(q, 2);
        }
        // Steps back one because the outer loop's ++j runs again: with curve points 1 to 3, the
        // inner loop leaves j at 4, this makes it 3, and the outer loop resumes at 4.
        --j;
      } else {
        double q[2] = {part->x(j), part->y(j)};
        s += " l " + numbers(q, 2);
      }
    }
    // " h" is added only to closed parts; an open part ends at its last point.
    if (part->isClosed()) s += " h";
  }
  return s;
}

// One recorded paint: what the capture tests look at.
struct PaintCall {
  std::string op;
  // paintKind, paintPending and inShading are copied from the draw state on entry to the paint
  // call, before refuseFills can change anything.
  int paintKind;
  int paintPending;
  int inShading;
  size_t shapesBefore;  // captured shapes in the settings when called
  std::string fillRgb;
  std::string strokeRgb;
  // The current path as pathText gives it.
  std::string path;
};

// Records every call as one line. The query answers and a few behaviours
// are switches of the test.
class TraceDevice : public OutputDev {
 public:
  // Captured shapes go through this sink into the installed settings' capturedShapes; it reads
  // globalSettings() without a check, so a test that captures installs settings first, for example
  // with ScopedSettings.
  SettingsShapeSink sink;
  CaptureSink* captureSink() override { return &sink; }
  std::vector<std::string> lines;
  std::vector<PaintCall> paints;
  // These switches are what the query overrides below return; by default the device is top-down,
  // wants non-text content and declines the rest.
  bool topDown = true;
  bool glyphCalls = false;
  bool type3Procs = false;
  bool nonText = true;
  bool tiling = false;
  bool shadingFills = false;
  // When set, the fill calls clear the state's paintPending (refusing the
  // record, as the rasterizing device may).
  bool refuseFills = false;
  // Called on every flushOutput.
  std::function<void()> onFlush;

  void log(const std::string& s) { lines.push_back(s); }

  // Counts the lines that start with prefix, so "fillPath" also counts "fillPathCaptured" and
  // "fillPathEvenOddCaptured"; an empty prefix counts every line.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  bool isTopDown() override { return topDown; }
  bool wantsGlyphCalls() override { return glyphCalls; }
  bool handlesTilingPatterns() override { return tiling; }
  bool handlesShadingFills() override { return shadingFills; }
  bool runsType3GlyphProcs() override { return type3Procs; }
  bool wantsNonTextContent() override { return nonText; }

  void beginPage(int pageNum, GfxDrawState* s) override { log("beginPage " + std::to_string(pageNum)); }
  void finishPage() override { log("finishPage"); }
  // The line is logged before the callback runs, so the callback already sees "flushOutput" in
  // lines.
  void flushOutput() override {
    log("flushOutput");
    if (onFlush) onFlush();
  }
  void pushState(GfxDrawState* s) override { log("pushState"); }
  void popState(GfxDrawState* s) override { log("popState"); }
  void changeTransform(GfxDrawState* s, double a, double b, double c, double d, double e, double f) override {
    double m[6] = {a, b, c, d, e, f};
    log("changeTransform " + numbers(m, 6));
  }
  // Only the number of dash entries is logged, not the lengths or the phase.
  void changeLineDash(GfxDrawState* s) override { log("changeLineDash " + std::to_string(s->dashCount())); }
  void changeFlatness(GfxDrawState* s) override { log("changeFlatness " + std::to_string(s->flatness())); }
  void changeLineJoin(GfxDrawState* s) override { log("changeLineJoin " + std::to_string(s->lineJoin())); }
  void changeLineCap(GfxDrawState* s) override { log("changeLineCap " + std::to_string(s->lineCap())); }
  void changeMiterLimit(GfxDrawState* s) override { log("changeMiterLimit " + fmt("%g", s->miterLimit())); }
  void changeLineWidth(GfxDrawState* s) override { log("changeLineWidth " + fmt("%g", s->lineWidth())); }
  // The space's kind indexes gfxColorSpaceKindNames, so the line names the space rather than a
  // number.
  void changeFillColorSpace(GfxDrawState* s) override {
    log(std::string("changeFillColorSpace ") + gfxColorSpaceKindNames[s->fillColorSpace()->kind()]);
  }
  void changeStrokeColorSpace(GfxDrawState* s) override {
    log(std::string("changeStrokeColorSpace ") + gfxColorSpaceKindNames[s->strokeColorSpace()->kind()]);
  }
  // The components are logged raw, as many as the fill space has, without conversion to RGB.
  void changeFillColor(GfxDrawState* s) override {
    log("changeFillColor " + components(s->fillColorSpace(), s->fillColor()));
  }
  void changeStrokeColor(GfxDrawState* s) override {
    log("changeStrokeColor " + components(s->strokeColorSpace(), s->strokeColor()));
  }
  void changeBlendMode(GfxDrawState* s) override { log("changeBlendMode " + std::to_string(s->blendMode())); }
  void changeFillOpacity(GfxDrawState* s) override { log("changeFillOpacity " + fmt("%g", s->fillOpacity())); }
  void changeStrokeOpacity(GfxDrawState* s) override {
    log("changeStrokeOpacity " + fmt("%g", s->strokeOpacity()));
  }
  void changeFillOverprint(GfxDrawState* s) override {
    log("changeFillOverprint " + std::to_string(s->fillOverprint()));
  }
  void changeStrokeOverprint(GfxDrawState* s) override {
    log("changeStrokeOverprint " + std::to_string(s->strokeOverprint()));
  }
  void changeFont(GfxDrawState* s) override { log("changeFont"); }
  void changeTextMatrix(GfxDrawState* s) override { log("changeTextMatrix " + numbers(s->textMatrix(), 6)); }
  void changeCharSpacing(GfxDrawState* s) override { log("changeCharSpacing " + fmt("%g", s->charSpacing())); }
  void changeTextRenderMode(GfxDrawState* s) override {
    log("changeTextRenderMode " + std::to_string(s->renderMode()));
  }
  void changeTextRise(GfxDrawState* s) override { log("changeTextRise " + fmt("%g", s->rise())); }
  void changeWordSpacing(GfxDrawState* s) override { log("changeWordSpacing " + fmt("%g", s->wordSpacing())); }
  void changeHorizontalScale(GfxDrawState* s) override {
    log("changeHorizontalScale " + fmt("%g", s->horizontalScaling()));
  }
  // Logs the line start first and then the current point, as
  // "lineStartX,lineStartY,currentX,currentY".
  void changeTextPosition(GfxDrawState* s) override {
    double p[4] = {s->lineStartX(), s->lineStartY(), s->currentX(), s->currentY()};
    log("changeTextPosition " + numbers(p, 4));
  }
  void shiftText(GfxDrawState* s, double shift) override {
    double p[2] = {s->currentX(), s->currentY()};
    log("shiftText " + fmt("%g", shift) + " at " + numbers(p, 2));
  }

  // The plain stroke and the plain even-odd fill only log a name, while fillPath and the captured
  // calls go through paint and add a PaintCall.
  void strokePath(GfxDrawState* s) override { log("strokePath"); }
  void fillPathEvenOdd(GfxDrawState* s) override { log("fillPathEvenOdd"); }
  void fillPath(GfxDrawState* s) override { paint("fillPath", s); }
  // The captured stroke is never refused; only the two captured fills look at refuseFills.
  void strokePathCaptured(GfxDrawState* s, CapturedShape* shape) override { paint("strokePathCaptured", s); }
  void fillPathCaptured(GfxDrawState* s, CapturedShape* shape) override {
    paint("fillPathCaptured", s);
    // Cleared after paint, so the PaintCall keeps the pending value the call received while the
    // interpreter sees it refused.
    if (refuseFills) s->paintPending = 0;
  }
  void fillPathEvenOddCaptured(GfxDrawState* s, CapturedShape* shape) override {
    paint("fillPathEvenOddCaptured", s);
    if (refuseFills) s->paintPending = 0;
  }
  void fillTilingPattern(GfxDrawState* s, PdfObject* cell, int paintType, PdfDict* resources, double matrix[6],
                         double bbox[4], int x0, int y0, int x1, int y1, double xStep, double yStep) override {
    // Logs the paint type, the pattern matrix, the cell box, the range of tile indices and the
    // steps; nothing is drawn from the cell.
    log("fillTilingPattern " + std::to_string(paintType) + " m=" + numbers(matrix, 6) + " box=" + numbers(bbox, 4) +
        " i=" + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," +
        std::to_string(y1) + " step=" + fmt("%g", xStep) + "," + fmt("%g", yStep));
  }
  void paintFunctionShading(GfxDrawState* s, GfxFunctionShading* sh) override { log("paintFunctionShading"); }
  void paintAxialShading(GfxDrawState* s, GfxAxialShading* sh) override { log("paintAxialShading"); }
  void paintRadialShading(GfxDrawState* s, GfxRadialShading* sh) override { log("paintRadialShading"); }
  void clipToPath(GfxDrawState* s) override { log("clipToPath " + clipText(s)); }
  void clipToPathEvenOdd(GfxDrawState* s) override { log("clipToPathEvenOdd " + clipText(s)); }
  void beginTextOperator(GfxDrawState* s) override { log("beginTextOperator"); }
  void endTextOperator(GfxDrawState* s) override { log("endTextOperator"); }
  void finishTextObject(GfxDrawState* s) override { log("finishTextObject"); }
  void drawStencilMask(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, bool invert,
                       bool inlineImage) override {
    log("drawStencilMask " + std::to_string(w) + "x" + std::to_string(h) + (invert ? " inverted" : "") +
        (inlineImage ? " inline" : "") + " fill=" + rgbText(s->fillColorSpace(), s->fillColor()));
    // An inline stencil has one bit per pixel with each row padded to whole bytes: w 10, h 2 gives
    // 2 bytes a row and reads 4 bytes into lastImageData.
    if (inlineImage) lastImageData = consume(str, static_cast<long long>(h) * ((w + 7) / 8));
  }
  void drawPicture(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, GfxImagePixelMap* map,
                   int* maskColors, bool inlineImage) override {
    std::string line = "drawPicture " + std::to_string(w) + "x" + std::to_string(h) + " bpc=" +
                       std::to_string(map->bitsPerComponent()) + " comps=" + std::to_string(map->componentCount());
    // Only the first two entries of maskColors are logged.
    if (maskColors) line += " key=" + std::to_string(maskColors[0]) + "," + std::to_string(maskColors[1]);
    if (inlineImage) line += " inline";
    // The object number is logged only when ref is an indirect reference.
    if (ref && ref->isRef()) line += " ref=" + std::to_string(ref->getRefNum());
    log(line);
    // Bits per row rounded up to bytes in long long: w 3, 3 components, 8 bits gives 72 bits, so 9
    // bytes; w 3, 1 component, 1 bit gives 3 bits, so 1 byte.
    long long rowBytes = (static_cast<long long>(w) * map->componentCount() * map->bitsPerComponent() + 7) / 8;
    lastImageData = consume(str, rowBytes * h);
  }
  void drawPictureWithStencil(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, GfxImagePixelMap* map,
                              Stream* mask, int mw, int mh, bool invert) override {
    // The masked picture calls log only the mask size and read no data, so lastImageData keeps its
    // last value.
    log("drawPictureWithStencil " + std::to_string(mw) + "x" + std::to_string(mh));
  }
  void drawPictureWithSoftMask(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, GfxImagePixelMap* map,
                               Stream* mask, int mw, int mh, GfxImagePixelMap* maskMap) override {
    log("drawPictureWithSoftMask " + std::to_string(mw) + "x" + std::to_string(mh));
  }
  void setType3GlyphWidth(GfxDrawState* s, double wx, double wy) override { log("setType3GlyphWidth"); }
  void setType3GlyphBox(GfxDrawState* s, double wx, double wy, double a, double b, double c, double d) override {
    log("setType3GlyphBox");
  }
  void passPostScript(Stream* ps, Stream* level1) override { log("passPostScript"); }

  // The bytes read by the last drawPicture or inline drawStencilMask; a stencil that is not inline
  // leaves it unchanged.
  std::string lastImageData;

 private:
  // The components the space has (four for a Pattern space).
  static std::string components(const GfxColorSpace* space, const GfxComponents* c) {
    int n = space->componentCount();
    // A count below one prints four components c[0] to c[3].
    if (n < 1) n = 4;
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i) s += ",";
      s += std::to_string(c->c[i]);
    }
    return s;
  }
  // The clip box as "xMin,yMin,xMax,yMax".
  static std::string clipText(GfxDrawState* s) {
    double b[4] = {s->clipXMin(), s->clipYMin(), s->clipXMax(), s->clipYMax()};
    return numbers(b, 4);
  }
  // Resets the stream and reads at most n bytes, stopping at the first -1, so a short stream gives
  // fewer bytes; it closes the stream in every case, and n of 0 gives an empty string.
  static std::string consume(Stream* str, long long n) {
    std::string data;
    str->reset();
    for (long long i = 0; i < n; ++i) {
      int c = str->readChar();
      if (c == -1) break;
      data += static_cast<char>(c);
    }
    str->close();
    return data;
  }
  // Records the snapshot first and then logs it on one line, so paints and lines stay in the same
  // order.
  void paint(const char* op, GfxDrawState* s) {
    PaintCall call;
    call.op = op;
    call.paintKind = s->paintKind;
    call.paintPending = s->paintPending;
    call.inShading = s->inShading;
    // With no settings installed, shapesBefore is 0.
    call.shapesBefore = globalSettings() ? globalSettings()->capturedShapes.size() : 0;
    call.fillRgb = rgbText(s->fillColorSpace(), s->fillColor());
    call.strokeRgb = rgbText(s->strokeColorSpace(), s->strokeColor());
    call.path = pathText(s->path());
    paints.push_back(call);
    log(std::string(op) + " kind=" + std::to_string(call.paintKind) + " pending=" +
        std::to_string(call.paintPending) + " fill=" + call.fillRgb + " stroke=" + call.strokeRgb + " path=" +
        call.path);
  }
};

// Engine settings installed for one test, from a configuration text.
class ScopedSettings {
 public:
  explicit ScopedSettings(const std::string& config = "") {
    // mkstemp replaces the X's in this array in place, so name holds the real file name
    // afterwards.
    char name[] = "/tmp/interp-config-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      if (!config.empty()) {
        // The configuration is written once, without checking how much was written; an empty
        // configuration leaves the file empty.
        ssize_t written = write(fd, config.data(), config.size());
        (void)written;
      }
      close(fd);
      // Set only when the file was made; if mkstemp fails, path stays empty and the settings get
      // an empty path.
      path = name;
    }
    // Built after close, so the settings read the whole configuration text; they are then
    // installed globally for the test.
    settings = new EngineSettings(path.c_str());
    setGlobalSettings(settings);
  }
  ~ScopedSettings() {
    // Uninstalled before deletion, so nothing is left pointing at the freed settings; afterwards
    // no settings are installed, whatever was installed before.
    setGlobalSettings(nullptr);
    delete settings;
    // Removes the temporary file only when one was made.
    if (!path.empty()) unlink(path.c_str());
  }
  EngineSettings* operator->() { return settings; }
  EngineSettings* get() { return settings; }

 private:
  std::string path;
  EngineSettings* settings;
};

// ---------------------------------------------------------------------------
// One-page PDF files written in memory.

inline std::string streamObject(const std::string& dictEntries, const std::string& data) {
  // /Length is the byte count of data alone; the newline before "endstream" is not counted, so "q
  // Q" gives /Length 3.
  return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects 1 catalog, 2 page tree, 3 page (media box 0 0 200 200 unless
// pageEntries says otherwise), 4 the content stream; extra objects are
// numbered from 5 on.
inline std::string onePagePdf(const std::string& content, const std::string& resources = "<< >>",
                              const std::vector<std::string>& extra = {}, const std::string& pageEntries = "",
                              const std::string& contentsEntry = "4 0 R") {
  // The order of this list sets the object numbers 1 to 4.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources + " /Contents " + contentsEntry + " " +
          pageEntries + " >>",
      streamObject("", content),
  };
  // The extra bodies follow the fixed four, so the first extra body is object 5.
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return makePdf(bodies);
}

// Documents over a copy of bytes built in memory (tests/support).
using ::openBytes;

inline PdfDocument* openFile(const std::string& path) {
  // The caller deletes the returned document.
  return new PdfDocument(new ByteString(path.c_str()), nullptr, nullptr);
}

// Renders page 1 of the document at 72 dpi, top-down, and gives what was
// reported on the standard error stream.
inline std::string renderPage(PdfDocument* doc, OutputDev* dev, int page = 1) {
  // Standard error is captured around the render, and GetCapturedStderr ends the capture.
  testing::internal::CaptureStderr();
  doc->renderPage(dev, page, 72, 72, 0, false, true, false);
  return testing::internal::GetCapturedStderr();
}

// Renders a one-page document of the content and resources.
inline std::string renderContent(OutputDev* dev, const std::string& content, const std::string& resources = "<< >>",
                                 const std::vector<std::string>& extra = {}) {
  PdfDocument* doc = openBytes(onePagePdf(content, resources, extra));
  // The check does not stop the test, so the page is still rendered and the document is still
  // deleted when it fails.
  EXPECT_TRUE(doc->isOk());
  std::string err = renderPage(doc, dev);
  delete doc;
  return err;
}

// The device calls of a page's content: without the page set-up
// (beginPage, refresh, the page's save) and the end (flush, restore,
// finishPage).
inline std::vector<std::string> contentLines(const TraceDevice& dev) {
  std::vector<std::string> out;
  // Skips the first 18 lines and the last 3: with 25 lines this keeps indexes 18 to 21, and with
  // 21 lines or fewer it returns nothing; if the interpreter's page set-up calls change, 18 must
  // change with them.
  for (size_t i = 18; i + 3 < dev.lines.size(); ++i) out.push_back(dev.lines[i]);
  return out;
}

}  // namespace interpkit
