// Runs the input as the content stream of a one-page document through the
// rasterizing device with capture on, the way the converter's graphics pass
// does. The resources offer images with soft, stencil and colour-key masks,
// Type 3 fonts (cached by reference, uncached as a direct dictionary) and
// graphics states with blend modes and opacity.
#include <cstdint>
#include <string>
#include <vector>

#include "DocumentFuzzSupport.h"
#include "TestPdf.h"
#include "fonts/EngineSettings.h"
#include "raster/RasterTypes.h"
#include "devices/raster/SplashOutputDev.h"

namespace {

// Wraps data as a stream whose /Length is the exact byte count, so the parser reads the data
// without searching for endstream.
std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Builds a Type 3 font whose codes 97 to 99 draw with content streams at objects procs to procs +
// 2.
std::string type3Font(int procs) {
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
         "/Encoding << /Differences [97 /a /b /c] >> /FirstChar 97 /LastChar 99 /Widths [1000 600 800] "
         "/CharProcs << /a " + std::to_string(procs) + " 0 R /b " + std::to_string(procs + 1) + " 0 R /c " +
         std::to_string(procs + 2) + " 0 R >> >>";
}

// The references assume the bodies become objects 1 to 13 in list order: the content stream at 4,
// images at 5 to 8, the font at 9, glyph procedures at 10 to 12 and the stencil at 13.
std::string buildPdf(const std::string& content) {
  std::string rgb;
  // An 8 × 8 RGB ramp: pixel i is (i × 4, 100, 255 − i × 4), so the last pixel is (252, 100, 3).
  for (int i = 0; i < 8 * 8; ++i) rgb += std::string{static_cast<char>(i * 4), 100, static_cast<char>(255 - i * 4)};
  std::string grey;
  for (int i = 0; i < 8 * 8; ++i) grey += static_cast<char>(i * 4);
  // G0 sets half opacity with Multiply and G1 sets Hue; /T names the font object, while /U repeats
  // the same dictionary directly, both drawing with the same procedures.
  std::string resources =
      "<< /ExtGState << /G0 << /ca 0.5 /CA 0.5 /BM /Multiply >> /G1 << /BM /Hue >> >> "
      "/XObject << /Sm 5 0 R /Sk 7 0 R /Ck 8 0 R >> /Font << /T 9 0 R /U " + type3Font(10) + " >> >>";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources + " /Contents 4 0 R >>",
      streamObject("", content),
      streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/SMask 6 0 R", rgb),
      streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
                   grey),
      streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Mask 13 0 R", rgb),
      streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Mask [0 60 0 255 0 255]", rgb),
      type3Font(10),
      streamObject("", "1000 0 0 0 800 800 d1 0 g 100 100 600 600 re f"),
      streamObject("", "600 0 d0 1 0 0 rg 0 0 m 600 0 l 300 700 l h f"),
      streamObject("", "800 0 0 0 800 800 d1 q 800 0 0 800 0 0 cm BI /IM true /W 8 /H 8 /BPC 1 ID "
                       "\x18\x3c\x7e\xff\xff\x7e\x3c\x18 EI Q"),
      streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true",
                   std::string("\x0f\x0f\x0f\x0f\xf0\xf0\xf0\xf0", 8)),
  };
  return makePdf(bodies);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Skips inputs over 64 KiB so each run stays short.
  if (size > (1u << 16)) return 0;
  // The static initializer sets the limits only on the first call in the process.
  static bool limited = [] {
    engineLimits.captureMaxRecords = 1 << 12;
    engineLimits.dashMaxPiecesPerPage = 1 << 14;
    engineLimits.capturePixelBudget = 1 << 12;
    return true;
  }();
  (void)limited;
  // The input becomes the page's content stream (object 4), with its length written exactly.
  std::string pdf = buildPdf(std::string(reinterpret_cast<const char*>(data), size));
  PdfDocument* doc = fuzzsupport::openDocument(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size());
  if (!doc) return 0;
  EngineSettings* settings = fuzzsupport::installBoundedSettings();
  if (doc->isOk()) {
    // The paper is white with zero alpha.
    unsigned char white[4] = {255, 255, 255, 0};
    SplashOutputDev dev(colorModeRGB8, 1, false, white, true, true);
    dev.captureShapes = 1;
    dev.beginDocument(doc->table());
    doc->renderPage(&dev, 1, 50, 50, 0, false, true, false);
    // Clears this page's captures so they do not carry over into the next run.
    settings->clearPageCaptures();
  }
  delete doc;
  return 0;
}
