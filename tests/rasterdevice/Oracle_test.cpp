// Real pages made on the machine (reportlab, img2pdf, pikepdf, qpdf, the
// Chromium CJK page) rendered at 100 dpi through the device, against
// mutool's rendering without anti-aliasing, PyMuPDF's rectangles and image
// boxes. Whole-pixel rules differ between renderers at shape borders, so
// the pixels compare with the raster tests' calibrated tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "RasterTestUtil.h"
#include "DeviceTestKit.h"
#include "interpreter/GfxColorSpace.h"
#include "MissingTool.h"

using namespace devtest;

namespace {

// mutool's pixels cropped to w x h: it rounds a page's pixel size up, the
// device to the nearest.
std::vector<unsigned char> readCropped(const std::string& path, int w, int h) {
  std::string data = readFile(path);
  std::istringstream in(data);
  std::string magic;
  int fw = 0, fh = 0, maxval = 0;
  in >> magic >> fw >> fh >> maxval;
  if (magic != "P6" || fw < w || fh < h || fw > w + 1 || fh > h + 1 || maxval != 255) return {};
  size_t start = static_cast<size_t>(in.tellg()) + 1;
  if (data.size() < start + static_cast<size_t>(fw) * fh * 3) return {};
  std::vector<unsigned char> out;
  for (int y = 0; y < h; ++y)
    out.insert(out.end(), data.begin() + start + static_cast<size_t>(y) * fw * 3,
               data.begin() + start + (static_cast<size_t>(y) * fw + w) * 3);
  return out;
}

// mutool's CMYK rendering (a PAM file) cropped to w x h and turned into RGB
// by the engine's own DeviceCMYK rule.
std::vector<unsigned char> readCmykAsRgb(const std::string& path, int w, int h) {
  std::string data = readFile(path);
  size_t end = data.find("ENDHDR\n");
  if (end == std::string::npos) return {};
  int fw = 0, fh = 0;
  std::sscanf(data.c_str() + data.find("WIDTH"), "WIDTH %d", &fw);
  std::sscanf(data.c_str() + data.find("HEIGHT"), "HEIGHT %d", &fh);
  size_t start = end + 7;
  if (fw < w || fh < h || data.size() < start + static_cast<size_t>(fw) * fh * 4) return {};
  GfxDeviceCMYKColorSpace cmyk;
  std::vector<unsigned char> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + start + (y * fw + x) * 4;
      GfxComponents c;
      for (int i = 0; i < 4; ++i) c.c[i] = p[i] * 65536 / 255;
      GfxRgbValue rgb;
      cmyk.toRgb(&c, &rgb);
      out.push_back(static_cast<unsigned char>(compToByte(rgb.r)));
      out.push_back(static_cast<unsigned char>(compToByte(rgb.g)));
      out.push_back(static_cast<unsigned char>(compToByte(rgb.b)));
    }
  return out;
}

class RealPages : public testing::Test {
 protected:
  static std::string dir;
  static std::vector<std::pair<std::string, int>> pages;
  static void SetUpTestSuite() {
    if (!rastertest::haveMutool()) return;
    dir = rastertest::tempPath("devpages");
    std::string command = "/usr/bin/python3 " + std::string(TEST_SCRIPTS_DIR) + "/make_rasterdevice_pages.py '" +
                          dir + "' '" + std::string(TEST_DATA_DIR) + "/app/cjk-fallback.pdf'";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream in(dir + "/manifest.txt");
    std::string name;
    int page;
    while (in >> name >> page) pages.push_back({name, page});
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};
std::string RealPages::dir;
std::vector<std::pair<std::string, int>> RealPages::pages;

TEST_F(RealPages, RenderAndCaptureLikeIndependentReaders) {
  if (pages.empty()) SKIP_OR_FAIL_FOR_MISSING("mutool or the fixture tools are missing");
  for (const auto& entry : pages) {
    SCOPED_TRACE(entry.first + " page " + std::to_string(entry.second));
    const std::string file = dir + "/" + entry.first;
    ScopedSettings settings;
    std::unique_ptr<PdfDocument> doc(interpkit::openFile(file));
    ASSERT_TRUE(doc->isOk());
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    dev->beginDocument(doc->table());
    render(doc.get(), dev.get(), entry.second, 100);

    // Pixels.
    const bool cmyk = entry.first == "cmyk.pdf";
    std::string ppm = dir + (cmyk ? "/ref.pam" : "/ref.ppm");
    std::string command = "mutool draw -q -A 0 -r 100 " + std::string(cmyk ? "-c cmyk " : "") + "-o '" + ppm +
                          "' '" + file + "' " + std::to_string(entry.second) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<unsigned char> ref = cmyk ? readCmykAsRgb(ppm, dev->getRasterWidth(), dev->getRasterHeight())
                                          : readCropped(ppm, dev->getRasterWidth(), dev->getRasterHeight());
    ASSERT_FALSE(ref.empty()) << dev->getRasterWidth() << " x " << dev->getRasterHeight();
    rastertest::Comparison c = rastertest::compareTolerant(*dev->raster(), ref);
    EXPECT_GT(c.painted, 500);
    EXPECT_LE(c.remaining, c.painted / 1000) << "painted " << c.painted << ", differing " << c.differing;

    // Rectangles: each of PyMuPDF's has a record of the same box and colour.
    std::ifstream rules(file + "." + std::to_string(entry.second) + ".rules");
    std::string line;
    while (std::getline(rules, line)) {
      std::istringstream in(line);
      double x0, y0, x1, y1;
      std::string how;
      int r, g, b;
      in >> x0 >> y0 >> x1 >> y1 >> how >> r >> g >> b;
      bool found = false;
      for (const CapturedRule& rule : settings->capturedRules) {
        double rx0 = std::min(rule.x, rule.x + rule.width), rx1 = std::max(rule.x, rule.x + rule.width);
        double ry0 = std::min(rule.y, rule.y + rule.height), ry1 = std::max(rule.y, rule.y + rule.height);
        bool fill = rule.kind == capturedRuleFilledBox;
        int cr = fill ? rule.fillRed : rule.paintRed, cg = fill ? rule.fillGreen : rule.paintGreen,
            cb = fill ? rule.fillBlue : rule.paintBlue;
        if (std::fabs(rx0 - x0) < 0.01 && std::fabs(rx1 - x1) < 0.01 && std::fabs(ry0 - y0) < 0.01 &&
            std::fabs(ry1 - y1) < 0.01 && std::abs(cr - r) <= 1 && std::abs(cg - g) <= 1 && std::abs(cb - b) <= 1)
          found = true;
      }
      EXPECT_TRUE(found) << line;
    }
    // Image boxes in raster pixels, each listed in the file of that suffix
    // (points) found among the captured images: within tolerance pixels,
    // with extent pixels more on the right and the bottom.
    size_t expected = 0;
    auto findBoxes = [&](const char* suffix, double tolerance, double extent, const char* what) {
      std::ifstream boxes(file + "." + std::to_string(entry.second) + suffix);
      std::string box;
      while (std::getline(boxes, box)) {
        ++expected;
        std::istringstream in(box);
        double x0, y0, x1, y1;
        in >> x0 >> y0 >> x1 >> y1;
        bool found = false;
        for (const CapturedImage& im : settings->capturedImages) {
          if (std::fabs(im.x - x0 * 100 / 72) <= tolerance && std::fabs(im.y - y0 * 100 / 72) <= tolerance &&
              std::fabs(im.x + im.width + extent - x1 * 100 / 72) <= tolerance &&
              std::fabs(im.y + im.height + extent - y1 * 100 / 72) <= tolerance)
            found = true;
        }
        EXPECT_TRUE(found) << what << box;
      }
    };
    findBoxes(".images", 1, 1, "");
    // Paint in another blend mode over earlier paint keeps its shape; a
    // picture of what the blend changes lies within the group box mutool
    // gives it (a pixel more each way), at most one a box.
    std::ifstream areaList(file + "." + std::to_string(entry.second) + ".areas");
    std::vector<std::vector<double>> areas;
    for (double x0, y0, x1, y1; areaList >> x0 >> y0 >> x1 >> y1;)
      areas.push_back({x0 * 100 / 72 - 2, y0 * 100 / 72 - 2, x1 * 100 / 72 + 2, y1 * 100 / 72 + 2});
    // The records past the images' are those pictures.
    ASSERT_GE(settings->capturedImages.size(), expected);
    const size_t pictures = settings->capturedImages.size() - expected;
    EXPECT_LE(pictures, areas.size());
    size_t within = 0;
    for (const CapturedImage& im : settings->capturedImages) {
      bool in = false;
      for (const std::vector<double>& a : areas)
        in = in || (im.x >= a[0] && im.y >= a[1] && im.x + im.width <= a[2] && im.y + im.height <= a[3]);
      if (in && !im.ownRgba.empty()) ++within;
    }
    EXPECT_GE(within, pictures);
    // Shapes: mutool's paths in paint order, but for the thick straight
    // strokes that are kept as rules only.
    std::ifstream shapes(file + "." + std::to_string(entry.second) + ".shapes");
    size_t next = 0;
    while (std::getline(shapes, line)) {
      std::istringstream in(line);
      std::string how;
      double width;
      int curved;
      in >> how >> width >> curved;
      std::vector<double> want;
      for (double v; in >> v;) want.push_back(v);
      if (how == "stroke" && !curved && width > 4.0) continue;
      ASSERT_LT(next, settings->capturedShapes.size()) << line;
      const CapturedShape& s = settings->capturedShapes[next++];
      EXPECT_EQ(s.paintKind > shapePaintStrokeClose, how == "fill") << line;
      if (how == "stroke") {
        EXPECT_NEAR(s.lineWidth, width, 0.01) << line;
      }
      std::vector<double> got;
      auto add = [&](double x, double y) {
        size_t n = got.size();
        if (n >= 2 && std::fabs(got[n - 2] - x) + std::fabs(got[n - 1] - y) <= 1e-6) return;
        got.push_back(x);
        got.push_back(y);
      };
      for (const ShapePoint& p : s.points) {
        if (p.segmentKind == 1) {
          add(p.curveX0, p.curveY0);
          add(p.curveX3, p.curveY3);
        } else {
          add(p.lineX0, p.lineY0);
          add(p.lineX1, p.lineY1);
        }
      }
      ASSERT_EQ(got.size(), want.size()) << line;
      for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << line << " at " << i;
    }
    EXPECT_EQ(next, settings->capturedShapes.size());
    // Glyphs of Type 3 fonts are never captured.
    if (entry.first == "type3.pdf" || entry.first == "cjk.pdf") {
      EXPECT_TRUE(settings->capturedShapes.empty());
      EXPECT_TRUE(settings->capturedRules.empty());
    }
  }
}

}  // namespace
