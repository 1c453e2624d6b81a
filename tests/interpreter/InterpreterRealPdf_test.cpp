// Real PDFs written by independent tools (reportlab, pycairo): the fills,
// strokes, images and shadings that reach the device, with their colours,
// equal those that `mutool trace` reports (tests/scripts/make_interp_fixtures.py
// wrote both the files and the expected calls).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "InterpTestKit.h"

using namespace interpkit;

namespace {

// Renders each fixture page onto SummaryDevice, which turns every fill, stroke, shading and image
// call into one text line, and compares those lines with the stored .trace file of the same name.
// The comparison goes through sameCall, which matches words exactly and numbers to within 1/255.
// Small rounding in colours, widths or opacities therefore does not fail a test. The image test
// also keeps the raw bytes each drawPicture call reads, so an inline image can be compared byte
// for byte with its XObject copy.
std::string dataPath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/interp/" + name; }

// One line per drawing call, in the form of the .trace files.
class SummaryDevice : public OutputDev {
 public:
  // Lines in call order: fill lines hold the winding word, the space's kind name, its components
  // and the opacity; image lines hold the size, such as "image 4x3".
  std::vector<std::string> calls;
  // Raw bytes read by each drawPicture call, one string per image.
  std::vector<std::string> imageData;

  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return false; }
  bool runsType3GlyphProcs() override { return false; }
  // Whole shadings, as the reference reports them.
  bool handlesShadingFills() override { return true; }

  // Both fill calls share one line format and differ only in the winding word.
  void fillPathCaptured(GfxDrawState* s, CapturedShape* shape) override { fill(s, "nonzero"); }
  void fillPathEvenOddCaptured(GfxDrawState* s, CapturedShape* shape) override { fill(s, "eofill"); }
  // Stroke lines put the line width before the opacity, and all numbers are written with %.4g.
  void strokePathCaptured(GfxDrawState* s, CapturedShape* shape) override {
    calls.push_back("stroke " + colour(s->strokeColorSpace(), s->strokeColor()) + " " +
                    fmt("%.4g", s->lineWidth()) + " " + fmt("%.4g", s->strokeOpacity()));
  }
  void paintAxialShading(GfxDrawState* s, GfxAxialShading* sh) override { calls.push_back("shade linear"); }
  void paintRadialShading(GfxDrawState* s, GfxRadialShading* sh) override { calls.push_back("shade radial"); }
  void paintFunctionShading(GfxDrawState* s, GfxFunctionShading* sh) override {
    calls.push_back("shade function");
  }
  void drawStencilMask(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, bool invert,
                       bool inlineImage) override {
    image(w, h);
    // The mask is logged, then the base class handles it as usual.
    OutputDev::drawStencilMask(s, ref, str, w, h, invert, inlineImage);
  }
  void drawPicture(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, GfxImagePixelMap* map,
                   int* maskColors, bool inlineImage) override {
    image(w, h);
    std::string data;
    // Rows are padded to whole bytes: for 4 by 3 pixels with three 8-bit components, (4*3*8+7)/8 =
    // 12 bytes per row, 36 in all.
    long long n = (static_cast<long long>(w) * map->componentCount() * map->bitsPerComponent() + 7) / 8 * h;
    // The stream is reset before reading and closed afterwards. Reading stops early at -1, so a
    // short stream gives fewer bytes.
    str->reset();
    for (long long i = 0; i < n; ++i) {
      int c = str->readChar();
      if (c == -1) break;
      data += static_cast<char>(c);
    }
    str->close();
    imageData.push_back(data);
  }
  void drawPictureWithStencil(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, GfxImagePixelMap* map,
                              Stream* mask, int mw, int mh, bool invert) override {
    image(w, h);
  }
  void drawPictureWithSoftMask(GfxDrawState* s, PdfObject* ref, Stream* str, int w, int h, GfxImagePixelMap* map,
                               Stream* mask, int mw, int mh, GfxImagePixelMap* maskMap) override {
    image(w, h);
  }

 private:
  // Prints as many components as the space has, so a gray colour gives one number and a CMYK
  // colour gives four.
  static std::string colour(const GfxColorSpace* space, const GfxComponents* c) {
    std::string s = gfxColorSpaceKindNames[space->kind()];
    s += " ";
    for (int i = 0; i < space->componentCount(); ++i) {
      if (i) s += ",";
      s += fmt("%.4g", compToDouble(c->c[i]));
    }
    return s;
  }
  void fill(GfxDrawState* s, const char* winding) {
    calls.push_back(std::string("fill ") + winding + " " + colour(s->fillColorSpace(), s->fillColor()) + " " +
                    fmt("%.4g", s->fillOpacity()));
  }
  void image(int w, int h) { calls.push_back("image " + std::to_string(w) + "x" + std::to_string(h)); }
};

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    // Blank lines, such as one left by a trailing newline, are skipped so that they don't count as
    // expected calls.
    if (!l.empty()) lines.push_back(l);
  }
  return lines;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream ss(s);
  for (std::string p; std::getline(ss, p, sep);) parts.push_back(p);
  return parts;
}

// Lines equal word by word, numbers (comma lists included) within 1/255.
bool sameCall(const std::string& want, const std::string& got) {
  std::vector<std::string> a = split(want, ' '), b = split(got, ' ');
  // Different word counts, or below different component counts, fail at once before any values are
  // read.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    std::vector<std::string> x = split(a[i], ','), y = split(b[i], ',');
    if (x.size() != y.size()) return false;
    for (size_t j = 0; j < x.size(); ++j) {
      char* endX;
      char* endY;
      double vx = std::strtod(x[j].c_str(), &endX);
      double vy = std::strtod(y[j].c_str(), &endY);
      // A token counts as a number only if strtod takes all of it and it is not empty; words such
      // as "nonzero" fall back to an exact compare.
      bool numeric = *endX == 0 && *endY == 0 && endX != x[j].c_str() && endY != y[j].c_str();
      // For example 0.5 and 0.502 differ by 0.002, under 1/255 (about 0.0039), so they match.
      if (numeric ? std::fabs(vx - vy) > 1.0 / 255 : x[j] != y[j]) return false;
    }
  }
  return true;
}

class RealPdf : public testing::TestWithParam<const char*> {};

TEST_P(RealPdf, DrawingCallsMatchTheReference) {
  ScopedSettings settings;
  std::string name = GetParam();
  std::unique_ptr<PdfDocument> doc(openFile(dataPath(name + ".pdf")));
  // ASSERT stops the test here, before renderPage is given a document that failed to open.
  ASSERT_TRUE(doc->isOk());
  SummaryDevice dev;
  renderPage(doc.get(), &dev);
  std::vector<std::string> want = readLines(dataPath(name + ".trace"));
  // The counts must match before the line by line compare; on a mismatch the whole list of calls
  // is printed.
  ASSERT_EQ(dev.calls.size(), want.size()) << testing::PrintToString(dev.calls);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(sameCall(want[i], dev.calls[i])) << want[i] << " vs " << dev.calls[i];
}

// Each name stands for a .pdf and a .trace pair under the interp data directory.
INSTANTIATE_TEST_SUITE_P(Files, RealPdf, testing::Values("rl_drawing", "cairo_drawing"));

TEST(RealPdfImages, ReportlabInlineImageDrawsLikeItsXObjectCopy) {
  ScopedSettings settings;
  std::unique_ptr<PdfDocument> doc(openFile(dataPath("rl_inline.pdf")));
  ASSERT_TRUE(doc->isOk());
  SummaryDevice dev;
  std::string err = renderPage(doc.get(), &dev);
  EXPECT_EQ(err, "");
  ASSERT_EQ(dev.calls.size(), 2u);
  EXPECT_EQ(dev.calls[0], "image 4x3");
  EXPECT_EQ(dev.calls[1], "image 4x3");
  ASSERT_EQ(dev.imageData.size(), 2u);
  // 36 bytes is 3 bytes for each of the 12 pixels, and both calls must read the same bytes.
  EXPECT_EQ(dev.imageData[0].size(), 36u);
  EXPECT_EQ(dev.imageData[0], dev.imageData[1]);
}

}  // namespace
