// Pages of fills, strokes, dashes and clips drawn through the path API and,
// as the same drawing written into a PDF, by an independent renderer
// (mutool draw without anti-aliasing). Whole-pixel rules differ between
// renderers at shape borders, so the comparison is tolerant: a pixel differs
// when a channel differs by more than 32; a differing pixel is forgiven when
// a pixel in its 3 × 3 neighbourhood of the other image matches it; at most
// 0.1% of the painted pixels may remain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "RasterTestUtil.h"
#include "TestPdf.h"
#include "TestText.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"
#include "MissingTool.h"

namespace {

// Drawings in a small subset of the PDF content operators, in pixels with y
// growing downward (the PDF side flips the page with its matrix).
struct Scene {
  const char* name;
  int width, height;
  // Operators separated by spaces. The runner reads only the operators it lists, and numbers
  // inside an array may carry their brackets, as in "[12 6]".
  const char* content;
};

// Each scene is one test case. Its width and height give both our raster and the PDF MediaBox.
const Scene kScenes[] = {
    {"rectangles and polygons", 200, 150,
     "0.9 0.1 0.1 rg 10.3 12.7 60.4 40.2 re f "
     "0.1 0.6 0.2 rg 50.5 30.5 80 55 re f "
     "0.2 0.2 0.9 rg 100 10 m 190 40 l 120 90 l 170 5 l 110 60 l h f "
     "0.9 0.6 0.1 rg 100 80 m 190 110 l 120 145 l 170 75 l 110 130 l h f* "
     "0 0 0 rg 5 100 m 40 95 l 80 140 l 20 145 l h 30 110 m 60 135 l 25 135 l h f "
     "0.5 0.2 0.7 rg 0 148 m 199.5 146.5 l 199.5 149.9 l 0 149.9 l h f"},
    {"curves", 200, 150,
     "0.8 0.1 0.5 rg 60 20 m 93.1 20 120 46.9 120 80 c 120 113.1 93.1 140 60 140 c "
     "26.9 140 0 113.1 0 80 c 0 46.9 26.9 20 60 20 c h f "
     "0.1 0.5 0.8 rg 130 10 m 210 30 100 90 195 140 c 150 140 l 170 80 120 60 130 10 c h f* "
     "1 1 1 rg 60 50 m 76.6 50 90 63.4 90 80 c 90 96.6 76.6 110 60 110 c "
     "43.4 110 30 96.6 30 80 c 30 63.4 43.4 50 60 50 c h f"},
    {"thick strokes, caps and joins", 220, 170,
     "0 0 0 RG 10 w 0 J 0 j 20 20 m 80 20 l 50 70 l S "
     "0.8 0 0 RG 1 J 1 j 110 20 m 170 25 l 140 75 l S "
     "0 0.6 0 RG 2 J 2 j 20 100 m 80 100 l 60 150 l S "
     "0 0 0.8 RG 6 w 0 J 0 j 4 M 110 110 m 200 120 l 110 135 l S "
     "0.4 0.4 0.4 RG 14 w 1 J 150 150 m 210 150 l S "
     "0.6 0 0.6 RG 7.5 w 2 J 0 j 190 20 m 190 90 l S "
     "0 0.5 0.5 RG 8 w 1 j 0 J 12.3 160.5 m 35 160 75 130 100 160 c S"},
    {"dashes", 220, 170,
     "0 0 0 RG 4 w [12 6] 0 d 10 15 m 210 15 l S "
     "0.8 0 0 RG 6 w 1 J [0.1 12] 0 d 10 35 m 210 35 l S "
     "0 0.5 0 RG 5 w 2 J [20 8 4 8] 7 d 10 55 m 210 75 l S "
     "0 0 0.7 RG 8 w 0 J 0 j [50 15] 0 d 20 100 m 100 100 l 100 160 l 20 160 l h S "
     "0.5 0.3 0 RG 3 w [9] 3 d 130 100 m 200 100 l 200 160 l 130 160 l h S "
     "0.3 0.3 0.3 RG 6 w 1 J 1 j [25 10] 5 d 130 120 m 170 90 210 150 180 165 c S"},
    {"clips", 200, 160,
     "q 100 80 m 150 80 l 150 130 l 100 130 l 75 105 l h W n "
     "0.1 0.4 0.9 rg 0 0 200 160 re f Q "
     "q 10 10 m 90 30 l 20 90 l 60 5 l 40 100 l h W* n "
     "0.9 0.2 0.2 rg 0 0 100 100 re f "
     "0 0 0 RG 3 w 0 50 m 100 50 l S 50 0 m 50 100 l S Q "
     "q 120 10 70 60 re W n 150 40 m 183.1 40 210 66.9 210 100 c "
     "210 133.1 183.1 160 150 160 c 116.9 160 90 133.1 90 100 c 90 66.9 116.9 40 150 40 c h W n "
     "0.2 0.7 0.2 rg 0 0 200 160 re f Q "
     "0.5 0.5 0 rg 10 120 40 30 re f"},
    {"thin lines", 200, 150,
     "0 0 0 RG 0 w 10 10 m 190 10 l 10 20 m 190 40 l 10 30 m 60 140 l "
     "100 140 m 190 60 l 100 100 m 110 20 l S "
     "0.8 0 0 RG 1 w 20 140 m 80 50 l 150 140 l S 120 20 m 190 25 l S "
     "0 0 0.8 RG 0.5 w 30 60 m 60 80 90 40 120 70 c S"},
};

// Runs the scene's operators on our rasterizer.
class SceneRunner {
 public:
  explicit SceneRunner(SplashRasterizer* r) : rz(r) {}

  // Numbers pile up in nums until an operator uses them, and nums is cleared after every operator.
  // An array being read bypasses this, and its numbers stay in array until the next one starts.
  void run(const char* content) {
    std::istringstream in(content);
    std::string tok;
    std::vector<double> nums;
    std::vector<double> array;
    bool inArray = false;
    bool clipPending = false, clipEvenOdd = false;
    while (in >> tok) {
      char* end = nullptr;
      double v = std::strtod(tok.c_str(), &end);
      if (tok == "[") { inArray = true; array.clear(); continue; }
      // A bracket stuck to the first number, as in "[12", opens the array and the number is parsed
      // again without it.
      if (tok[0] == '[' && tok.size() > 1) { inArray = true; array.clear(); tok = tok.substr(1); v = std::strtod(tok.c_str(), &end); }
      if (inArray) {
        // A closing bracket on a number is stripped first. So "[9]" yields 9 and closes the array
        // within the same token.
        bool closes = tok.back() == ']';
        if (closes) tok.pop_back();
        if (!tok.empty()) array.push_back(std::strtod(tok.c_str(), nullptr));
        if (closes) inArray = false;
        continue;
      }
      // Only a token that strtod reads to its very end is an operand, so "f*" and "W*" fall
      // through to the operators.
      if (end && *end == '\0' && end != tok.c_str()) { nums.push_back(v); continue; }
      const std::vector<double>& a = nums;
      if (tok == "m") path.startSubpath(a[0], a[1]);
      else if (tok == "l") path.addLine(a[0], a[1]);
      else if (tok == "c") path.addCurve(a[0], a[1], a[2], a[3], a[4], a[5]);
      else if (tok == "h") path.closeSubpath();
      else if (tok == "re") {
        // x y w h becomes four corners. "10.3 12.7 60.4 40.2 re" gives (10.3, 12.7), (70.7, 12.7),
        // (70.7, 52.9) and (10.3, 52.9).
        path.startSubpath(a[0], a[1]);
        path.addLine(a[0] + a[2], a[1]);
        path.addLine(a[0] + a[2], a[1] + a[3]);
        path.addLine(a[0], a[1] + a[3]);
        path.closeSubpath();
      } else if (tok == "rg") rz->setFillPaint(color(a));
      else if (tok == "RG") rz->setStrokePaint(color(a));
      else if (tok == "w") rz->setLineWidth(a[0]);
      else if (tok == "J") rz->setLineCap(static_cast<int>(a[0]));
      else if (tok == "j") rz->setLineJoin(static_cast<int>(a[0]));
      else if (tok == "M") rz->setMiterLimit(a[0]);
      else if (tok == "d") rz->setLineDash(array.data(), static_cast<int>(array.size()), a[0]);
      else if (tok == "q") rz->pushState();
      else if (tok == "Q") rz->popState();
      else if (tok == "W") { clipPending = true; clipEvenOdd = false; }
      else if (tok == "W*") { clipPending = true; clipEvenOdd = true; }
      else if (tok == "f" || tok == "f*" || tok == "S" || tok == "n") {
        if (tok == "f" || tok == "f*") rz->fillPath(&path, tok == "f*");
        if (tok == "S") rz->strokePath(&path);
        // The clip is intersected after the fill or stroke, so a path painted and clipped at once
        // is not clipped by itself. "W n" clips without painting.
        if (clipPending) rz->intersectClipPath(&path, clipEvenOdd);
        clipPending = false;
        resetPath();
      } else {
        // An unknown operator fails the test but the scan goes on, and its operands are dropped.
        ADD_FAILURE() << "operator " << tok;
      }
      nums.clear();
    }
  }

 private:
  SplashPattern* color(const std::vector<double>& a) {
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
    auto byte = [](double c) { return static_cast<unsigned char>(c * 255 + 0.5); };
    return rastertest::solid(byte(a[0]), byte(a[1]), byte(a[2]));
  }
  // Empties the path by destroying and rebuilding it in place, so each painting operator starts
  // the next path from nothing.
  void resetPath() { path.~SplashVecPath(); new (&path) SplashVecPath(); }

  SplashRasterizer* rz;
  SplashVecPath path;
};

std::string writePdf(const Scene& s, const std::string& path) {
  // The matrix flips the page. For a height of 150, scene y = 0 maps to page y = 150 (the top),
  // matching our y-down pixels.
  std::string content = "1 0 0 -1 0 " + std::to_string(s.height) + " cm " + s.content + "\n";
  // The "2 0 R", "3 0 R" and "4 0 R" references count on these objects being numbered from 1 in
  // list order. /Length is the byte count of the content, including its final newline.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(s.width) + " " +
          std::to_string(s.height) + "] /Contents 4 0 R /Resources << >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = makePdf(objs);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(pdf.data(), 1, pdf.size(), f);
  std::fclose(f);
  return path;
}

class ReferenceRenderer : public ::testing::TestWithParam<Scene> {};

TEST_P(ReferenceRenderer, MatchesWithinTolerance) {
  if (!rastertest::haveMutool()) SKIP_OR_FAIL_FOR_MISSING("mutool is not installed");
  const Scene& s = GetParam();
  // RGB so colours can be compared channel by channel with the reference's PPM.
  SplashRaster raster(s.width, s.height, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  // A white background, like the blank page the other renderer starts from.
  unsigned char white[4] = {255, 255, 255, 0};
  rz.clear(white);
  SceneRunner(&rz).run(s.content);

  std::string pdf = writePdf(s, rastertest::tempPath("scene.pdf"));
  std::string ppm = rastertest::tempPath("scene.ppm");
  // -A 0 turns off anti-aliasing, and -r 72 makes one pixel per PDF unit, so the image is width ×
  // height pixels like ours.
  std::string cmd = "mutool draw -q -A 0 -r 72 -o '" + ppm + "' '" + pdf + "' >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::vector<unsigned char> ref = rastertest::readPpm(ppm, s.width, s.height);
  // The temporary files are removed before the check on ref, so they go even when reading failed.
  std::remove(pdf.c_str());
  std::remove(ppm.c_str());
  ASSERT_FALSE(ref.empty());

  rastertest::Comparison c = rastertest::compareTolerant(raster, ref);
  int painted = c.painted, differing = c.differing, remaining = c.remaining;
  const int w = s.width, h = s.height;
  RecordProperty("painted", painted);
  RecordProperty("differing", differing);
  RecordProperty("remaining", remaining);
  // Requires painted pixels to be over 5% of the image (1500 for 200 × 150), so a scene that drew
  // next to nothing cannot pass.
  EXPECT_GT(painted, w * h / 20) << s.name;
  // Integer form of the 0.1% limit. With 12000 painted pixels, 12 may remain.
  EXPECT_LE(remaining * 1000, painted) << s.name << ": " << remaining << " of " << painted
                                       << " painted pixels differ (" << differing
                                       << " before forgiving)";
  if (remaining * 1000 > painted) {
    // Our image is kept only on failure, to set beside the reference.
    raster.writePnm(rastertest::tempPath("ours.ppm").c_str());
  }
}

// Each case is named after its scene name through testName.
INSTANTIATE_TEST_SUITE_P(Scenes, ReferenceRenderer, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return testName(info.param.name); });

}  // namespace
