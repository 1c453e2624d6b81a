// Runs the input as the content stream of a one-page document whose
// resources offer every kind the operators look up (graphics states, colour
// spaces, tiling and shading patterns, shadings of types 1-3, an image, forms
// that draw each other, an annotation appearance, a Type 3 font whose glyphs
// show its own glyphs), into a device that walks every path it is given,
// with shape capture on.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CaptureSinks.h"
#include "DocumentFuzzSupport.h"
#include "TestPdf.h"
#include "document/Memory.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"
#include "interpreter/OutputDev.h"

namespace {

volatile double sink;

// Draws nothing, but reads every point of every path and keeps the base
// behaviour of the image calls (which skip inline image data).
class WalkingDevice : public OutputDev {
 public:
  // Keeps the captured shapes in the engine settings, as the rasterizing
  // device does, so that clearing them is exercised too.
  SettingsShapeSink shapes;
  CaptureSink* captureSink() override { return &shapes; }
  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return true; }
  bool runsType3GlyphProcs() override { return true; }
  void fillPath(GfxDrawState* state) override { walk(state); }
  void strokePathCaptured(GfxDrawState* state, CapturedShape* shape) override { walk(state); }
  void fillPathCaptured(GfxDrawState* state, CapturedShape* shape) override { walk(state); }
  void fillPathEvenOddCaptured(GfxDrawState* state, CapturedShape* shape) override { walk(state); }
  void clipToPath(GfxDrawState* state) override { walk(state); }

 private:
  void walk(GfxDrawState* state) {
    GfxPathSet* path = state->path();
    double sum = state->clipXMin() + state->clipYMax();
    for (int i = 0; i < path->partCount(); ++i) {
      GfxPathPart* part = path->part(i);
      for (int j = 0; j < part->pointCount(); ++j) {
        double x, y;
        state->toDevice(part->x(j), part->y(j), &x, &y);
        sum += x + y;
      }
    }
    sink = sum;
  }
};

std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string buildPdf(const std::string& content) {
  const char* fn = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  std::string resources = std::string(
      "<< /ExtGState << /G0 << /CA 0.5 /ca 0.5 /BM [/Foo /Multiply] /OP true >> /G1 7 >> "
      "/ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <ff000000ff00>] /CS1 [/Pattern /DeviceRGB] "
      "/CS2 [/Separation /Spot /DeviceRGB ") + fn + "] /CS3 [/DeviceN [/A /B] /DeviceRGB 8 0 R] >> "
      "/Pattern << /P0 5 0 R /P1 << /PatternType 2 /Matrix [1 0 0 1 20 20] /Shading << /ShadingType 2 "
      "/ColorSpace /DeviceRGB /Coords [0 0 50 0] /Function " + fn + " /BBox [0 0 40 40] >> >> /P2 9 0 R >> "
      "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 50] /Extend [true true] "
      "/Function " + fn + " >> /Sh1 << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 60 60 40] "
      "/Function " + fn + " >> /Sh2 << /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] "
      "/Matrix [100 0 0 100 0 0] /Function 8 0 R >> >> "
      "/XObject << /Im0 6 0 R /Fm0 7 0 R /Fm1 10 0 R >> "
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /T3 13 0 R >> >>";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources +
          " /Contents 4 0 R /Annots [11 0 R] >>",
      streamObject("", content),
      streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 12 /YStep 12 "
                   "/Resources << /Pattern << /P0 5 0 R >> >>",
                   "0 0 5 5 re f /Pattern cs /P0 scn 0 0 4 4 re f"),
      streamObject("/Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", "abcd"),
      streamObject("/Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /Fm1 10 0 R >> >>",
                   "0 0 m 50 50 l S /Fm1 Do"),
      streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 3 1 roll }"),
      streamObject("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                   "/Resources << >>",
                   "0 0 m 10 10 l S"),
      streamObject("/Subtype /Form /BBox [0 0 20 20] /Resources << /XObject << /Fm0 7 0 R >> >>",
                   "1 0 0 rg 0 0 10 10 re f /Fm0 Do"),
      "<< /Type /Annot /Subtype /Square /Rect [10 10 60 40] /AP << /N 12 0 R >> >>",
      streamObject("/BBox [0 0 10 10]", "0 0 10 10 re S"),
      // A Type 3 font whose glyphs show glyphs of their own font, directly
      // and through a form, and restore more than they save.
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 14 0 R /b 15 0 R >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 "
      "/LastChar 98 /Widths [600 400] /Resources << /Font << /T3 13 0 R >> /XObject << /Fm2 16 0 R >> >> >>",
      streamObject("", "600 0 0 0 600 700 d1 0 0 600 700 re f Q BT /T3 0.5 Tf (ab) Tj ET"),
      streamObject("", "400 0 d0 q /Fm2 Do"),
      streamObject("/Subtype /Form /BBox [0 0 1000 1000] /Resources << /Font << /T3 13 0 R >> >>",
                   "BT /T3 1 Tf (ba) Tj ET Q"),
  };
  return makePdf(bodies);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  EngineSettings* settings = fuzzsupport::installBoundedSettings();
  settings->captureScale = 0.72;
  std::string pdf = buildPdf(std::string(reinterpret_cast<const char*>(data), size));

  char* buf = static_cast<char*>(allocBlock(static_cast<int>(pdf.size())));
  std::memcpy(buf, pdf.data(), pdf.size());
  PdfObject none;
  none.makeNull();
  MemStream* str = new MemStream(buf, 0, static_cast<FileOffset>(pdf.size()), &none);
  str->setOwnsBuffer(true);
  PdfDocument* doc = new PdfDocument(str, nullptr, nullptr);
  if (doc->isOk()) {
    WalkingDevice dev;
    dev.captureShapes = 1;
    doc->renderPage(&dev, 1, 72, 72, 0, false, true, true);
    doc->renderPage(&dev, 1, 100, 100, 90, true, true, false);
  }
  delete doc;
  settings->clearPageCaptures();
  setGlobalSettings(nullptr);
  return 0;
}
