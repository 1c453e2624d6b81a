// Helpers of the rasterizing device tests: a device as the converter makes
// it (RGB, capture on), pages rendered through it at a chosen resolution,
// and pixel and record look-ups.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "InterpTestKit.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"
#include "devices/raster/SplashOutputDev.h"

namespace devtest {

using interpkit::ScopedSettings;
using interpkit::onePagePdf;
using interpkit::streamObject;

// A test name from a case's description.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// A Type 3 font of one glyph, "a" and "b" alike, whose procedure object
// procObject holds.
inline std::string type3Font(int procObject, const std::string& bbox = "[0 0 1000 1000]") {
  return "<< /Type /Font /Subtype /Type3 /FontBBox " + bbox +
         " /FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Differences [97 /a 98 /b] >> /FirstChar 97 "
         "/LastChar 98 /Widths [1000 1000] /CharProcs << /a " + std::to_string(procObject) + " 0 R /b " +
         std::to_string(procObject) + " 0 R >> >>";
}

inline SplashOutputDev* makeDevice(bool capture = true) {
  unsigned char white[4] = {255, 255, 255, 0};
  SplashOutputDev* dev = new SplashOutputDev(colorModeRGB8, 1, false, white, true, true);
  dev->captureShapes = capture ? 1 : 0;
  return dev;
}

// Renders one page of the document at dpi (rotation added) and gives what
// was reported on the standard error stream.
inline std::string render(PdfDocument* doc, SplashOutputDev* dev, int page = 1, double dpi = 72,
                          int rotate = 0) {
  testing::internal::CaptureStderr();
  doc->renderPage(dev, page, dpi, dpi, rotate, false, true, false);
  return testing::internal::GetCapturedStderr();
}

struct Rendered {
  std::string errors;
  int width = 0, height = 0;
};

// A fresh document of one page (200 x 200 points unless pageEntries sets a
// MediaBox), rendered once through dev after beginDocument.
inline Rendered renderOne(SplashOutputDev* dev, const std::string& content, const std::string& resources = "<< >>",
                          const std::vector<std::string>& extra = {}, double dpi = 72,
                          const std::string& pageEntries = "") {
  PdfDocument* doc = openBytes(onePagePdf(content, resources, extra, pageEntries));
  EXPECT_TRUE(doc->isOk());
  dev->beginDocument(doc->table());
  Rendered r;
  r.errors = render(doc, dev, 1, dpi);
  r.width = dev->getRasterWidth();
  r.height = dev->getRasterHeight();
  delete doc;
  return r;
}

inline void pixel(const SplashOutputDev* dev, int x, int y, unsigned char* rgb) {
  dev->raster()->readPixel(x, y, rgb);
}

inline std::string rgbAt(const SplashOutputDev* dev, int x, int y) {
  unsigned char c[4] = {0, 0, 0, 0};
  pixel(dev, x, y, c);
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// Glyphs blend by coverage: a fully covered pixel may be one step short.
inline bool isColour(const SplashOutputDev* dev, int x, int y, int r, int g, int b) {
  unsigned char c[4] = {0, 0, 0, 0};
  pixel(dev, x, y, c);
  return std::abs(c[0] - r) <= 1 && std::abs(c[1] - g) <= 1 && std::abs(c[2] - b) <= 1;
}

// The pixel against "r,g,b", within one step per channel.
inline bool nearRgb(const SplashOutputDev* dev, int x, int y, const std::string& want) {
  int r = 0, g = 0, b = 0;
  if (std::sscanf(want.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return false;
  return isColour(dev, x, y, r, g, b);
}

inline int countNotWhite(const SplashOutputDev* dev) {
  int n = 0;
  for (int y = 0; y < dev->getRasterHeight(); ++y)
    for (int x = 0; x < dev->getRasterWidth(); ++x) {
      unsigned char c[4];
      pixel(dev, x, y, c);
      if (c[0] != 255 || c[1] != 255 || c[2] != 255) ++n;
    }
  return n;
}

}  // namespace devtest
