// Shadings through the capturing device: the area a mesh or function-based
// shading paints, clipped as the page clips it, becomes an image record (a
// cut-out of the page raster); gradient bands stop at their clip; mesh
// triangles are blended per pixel; and a stop asked for while one shading
// operator fills its pieces ends the page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceTestKit.h"

using namespace devtest;

namespace {

// Coordinates 0-200 as 16 bits, most significant byte first.
std::string meshCoord(double v) {
  int q = static_cast<int>(v / 200.0 * 65535 + 0.5);
  return std::string{static_cast<char>(q >> 8), static_cast<char>(q & 255)};
}

std::string rgbBytes(int r, int g, int b) {
  return std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
}

const char* const kMeshEntries =
    "/ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [0 200 0 200 0 1 0 1 0 1]";

// A free-form mesh (type 4) of two triangles over x0..x1, y0..y1 in user
// space: red, green and blue corners, and yellow.
std::string twoTriangleMesh(double x0, double y0, double x1, double y1) {
  auto v = [](double x, double y, const std::string& c) { return std::string(1, '\0') + meshCoord(x) + meshCoord(y) + c; };
  std::string red = rgbBytes(230, 20, 20), green = rgbBytes(20, 200, 20), blue = rgbBytes(20, 20, 230),
              yellow = rgbBytes(220, 200, 0);
  std::string data = v(x0, y0, red) + v(x1, y0, green) + v(x1, y1, blue) + v(x0, y0, red) + v(x1, y1, blue) +
                     v(x0, y1, yellow);
  return streamObject(std::string("/ShadingType 4 /BitsPerFlag 8 ") + kMeshEntries, data);
}

// A Coons patch mesh (type 6) of n x n flat-sided patches over x0..x1,
// y0..y1, each with corners of different colours.
std::string coonsMesh(int n, double x0, double y0, double x1, double y1) {
  std::string data;
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      double ax = x0 + (x1 - x0) * col / n, ay = y0 + (y1 - y0) * row / n;
      double w = (x1 - x0) / n, h = (y1 - y0) / n;
      // Boundary points in order: up the left side, across the top, down
      // the right side, back along the bottom.
      const double u[12] = {0, 0, 0, 0, 1 / 3.0, 2 / 3.0, 1, 1, 1, 1, 2 / 3.0, 1 / 3.0};
      const double t[12] = {0, 1 / 3.0, 2 / 3.0, 1, 1, 1, 1, 2 / 3.0, 1 / 3.0, 0, 0, 0};
      data += '\0';
      for (int k = 0; k < 12; ++k) data += meshCoord(ax + u[k] * w) + meshCoord(ay + t[k] * h);
      data += rgbBytes(230, 20, 20) + rgbBytes(20, 200, 20) + rgbBytes(20, 20, 230) + rgbBytes(220, 200, 0);
    }
  }
  return streamObject(std::string("/ShadingType 6 /BitsPerFlag 8 ") + kMeshEntries, data);
}

// A function-based shading (type 1) over x0..x1, y0..y1, with a sampled
// function whose four corners differ.
std::vector<std::string> functionShading(double x0, double y0, double x1, double y1, int functionObject) {
  std::string samples = rgbBytes(230, 20, 20) + rgbBytes(20, 200, 20) + rgbBytes(20, 20, 230) + rgbBytes(10, 10, 10);
  return {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [" + std::to_string(x1 - x0) +
              " 0 0 " + std::to_string(y1 - y0) + " " + std::to_string(x0) + " " + std::to_string(y0) +
              "] /Function " + std::to_string(functionObject) + " 0 R >>",
          streamObject("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8",
                       samples)};
}

struct AreaCase {
  const char* name;
  std::string content;
  std::string resources;
  std::vector<std::string> objects;
  // The expected record in raster pixels (72 dpi: points from the top-left
  // corner), or no record when width is 0.
  int x, y, width, height;
};

std::vector<AreaCase> areaCases() {
  const std::string sh = "<< /Shading << /S 5 0 R >> >>";
  std::vector<std::string> fn = functionShading(-20, -20, 220, 220, 6);
  return {
      {"triangles clipped to a square", "q 20 20 60 60 re W n /S sh Q", sh, {twoTriangleMesh(0, 0, 100, 100)},
       20, 120, 60, 60},
      {"patches within their clip", "q 0 0 200 200 re W n /S sh Q", sh, {coonsMesh(2, 40, 50, 140, 150)}, 40, 50,
       100, 100},
      {"function over the page clipped to a band", "q 10 150 180 30 re W n /S sh Q", sh, fn, 10, 20, 180, 30},
      {"triangles filling a pattern square",
       "/Pattern cs /P scn 120 20 60 60 re f", "<< /Pattern << /P 6 0 R >> >>",
       {twoTriangleMesh(0, 0, 200, 200), "<< /PatternType 2 /Shading 5 0 R >>"}, 120, 120, 60, 60},
      {"mesh wholly outside its clip", "q 150 150 30 30 re W n /S sh Q", sh, {twoTriangleMesh(0, 0, 60, 60)}, 0,
       0, 0, 0},
      {"axial bands record no area",
       "q 20 20 60 60 re W n /S sh Q", sh,
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"},
       0, 0, 0, 0},
  };
}

class ShadingArea : public testing::TestWithParam<AreaCase> {};

TEST_P(ShadingArea, RecordsTheClippedBoxAsAnImage) {
  const AreaCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  Rendered r = renderOne(dev.get(), c.content, c.resources, c.objects, 72);
  ASSERT_EQ(r.width, 200) << r.errors;
  if (c.width == 0) {
    EXPECT_TRUE(settings->capturedImages.empty()) << r.errors;
    return;
  }
  ASSERT_EQ(settings->capturedImages.size(), 1u) << r.errors;
  const CapturedImage& image = settings->capturedImages[0];
  EXPECT_EQ(image.kind, 1);
  // A pixel of slack for edges that fall on pixel boundaries.
  EXPECT_NEAR(image.x, c.x, 1);
  EXPECT_NEAR(image.y, c.y, 1);
  EXPECT_NEAR(image.width, c.width, 1);
  EXPECT_NEAR(image.height, c.height, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShadingArea, testing::ValuesIn(areaCases()), caseName<AreaCase>);

TEST(ShadingBands, ExtendedRadialStopsAtItsClip) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  // Circles of up to 150 points around the middle of a 40-point square.
  renderOne(dev.get(), "q 80 80 40 40 re W n /S sh Q", "<< /Shading << /S 5 0 R >> >>",
            {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 0 100 100 150] /Extend [true true] "
             "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"},
            72);
  ASSERT_EQ(settings->capturedShapes.size(), 1u);
  const CapturedShape& shape = settings->capturedShapes[0];
  EXPECT_GT(shape.fromShading, 0);
  ASSERT_FALSE(shape.points.empty());
  for (const ShapePoint& p : shape.points) {
    for (double x : {p.lineX0, p.lineX1}) {
      EXPECT_GE(x, 80 - 1e-6);
      EXPECT_LE(x, 120 + 1e-6);
    }
    for (double y : {p.lineY0, p.lineY1}) {
      EXPECT_GE(y, 80 - 1e-6);
      EXPECT_LE(y, 120 + 1e-6);
    }
  }
  // Every band index names a segment.
  for (const std::vector<int>& band : shape.subpathIndexSets)
    for (int position : band) EXPECT_TRUE(position >= 1 && static_cast<size_t>(position) <= shape.points.size());
}

// Whether the point lies inside a band: its segments are closed rings,
// filled even-odd.
bool bandHolds(const CapturedShape& shape, const std::vector<int>& band, double x, double y) {
  bool inside = false;
  for (int position : band) {
    const ShapePoint& p = shape.points[static_cast<size_t>(position) - 1];
    if ((p.lineY0 > y) != (p.lineY1 > y) &&
        p.lineX0 + (y - p.lineY0) / (p.lineY1 - p.lineY0) * (p.lineX1 - p.lineX0) > x)
      inside = !inside;
  }
  return inside;
}

struct TilingCase {
  const char* name;
  const char* content;
  const char* coords;
  const char* extend;
  // The clip in capture units (from the page's top-left corner).
  double left, top, right, bottom;
  // The part of it that the shading's circles cover.
  double coverLeft, coverTop, coverRight, coverBottom;
};

class RadialBandTiling : public testing::TestWithParam<TilingCase> {};

// However a radial shading's bands are clipped (the record within its clip
// kept as drawn, or every band cut to the clip, from the first band or
// from the first that leaves it), its record keeps every band: each point
// the circles cover lies in exactly one band, and no segment leaves the
// clip.
TEST_P(RadialBandTiling, EveryPointOfTheClipLiesInOneBand) {
  const TilingCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), c.content, "<< /Shading << /S 5 0 R >> >>",
            {std::string("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [") + c.coords + "] /Extend [" +
             c.extend + "] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"},
            72);
  ASSERT_EQ(settings->capturedShapes.size(), 1u);
  const CapturedShape& shape = settings->capturedShapes[0];
  ASSERT_GT(shape.subpathIndexSets.size(), 2u);
  for (const ShapePoint& p : shape.points) {
    EXPECT_TRUE(p.lineX0 >= c.left - 1e-6 && p.lineX0 <= c.right + 1e-6 && p.lineX1 >= c.left - 1e-6 &&
                p.lineX1 <= c.right + 1e-6);
    EXPECT_TRUE(p.lineY0 >= c.top - 1e-6 && p.lineY0 <= c.bottom + 1e-6 && p.lineY1 >= c.top - 1e-6 &&
                p.lineY1 <= c.bottom + 1e-6);
  }
  for (const std::vector<int>& band : shape.subpathIndexSets)
    for (int position : band) ASSERT_TRUE(position >= 1 && static_cast<size_t>(position) <= shape.points.size());
  // Points off any ring's corners: a grid of 15 x 15.
  int missed = 0, doubled = 0;
  for (int i = 0; i < 15; ++i) {
    for (int j = 0; j < 15; ++j) {
      double x = c.coverLeft + (c.coverRight - c.coverLeft) * (i + 0.513) / 15;
      double y = c.coverTop + (c.coverBottom - c.coverTop) * (j + 0.471) / 15;
      int holding = 0;
      for (const std::vector<int>& band : shape.subpathIndexSets) holding += bandHolds(shape, band, x, y);
      missed += holding == 0;
      doubled += holding > 1;
    }
  }
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(doubled, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RadialBandTiling,
    testing::Values(TilingCase{"WithinItsClip", "q 20 20 160 160 re W n /S sh Q", "100 100 0 100 100 60",
                               "false false", 20, 20, 180, 180, 60, 60, 140, 140},
                    TilingCase{"GrowingPastASmallClip", "q 80 60 40 60 re W n /S sh Q", "100 100 0 100 100 150",
                               "false false", 80, 80, 120, 140, 80, 80, 120, 140},
                    TilingCase{"ShrinkingIntoTheClip", "q 70 70 60 60 re W n /S sh Q", "100 100 150 105 100 0",
                               "false false", 70, 70, 130, 130, 70, 70, 130, 130}),
    caseName<TilingCase>);

TEST(ShadingMesh, TrianglesBlendTheirCornersPerPixel) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), "/S sh", "<< /Shading << /S 5 0 R >> >>", {twoTriangleMesh(0, 0, 200, 200)}, 72);
  // Near each corner its own colour; between red and green, their mix.
  struct Probe {
    int x, y, r, g, b;
  } probes[] = {{2, 197, 230, 20, 20}, {197, 198, 20, 200, 20}, {198, 2, 20, 20, 230}, {2, 1, 220, 200, 0},
                {100, 199, 125, 110, 20}};
  for (const Probe& p : probes) {
    unsigned char c[4] = {0, 0, 0, 0};
    pixel(dev.get(), p.x, p.y, c);
    EXPECT_NEAR(c[0], p.r, 6) << p.x << "," << p.y;
    EXPECT_NEAR(c[1], p.g, 6) << p.x << "," << p.y;
    EXPECT_NEAR(c[2], p.b, 6) << p.x << "," << p.y;
  }
}

// A device that counts the pieces a shading paints and, once some are
// painted, has the page's stop check answer yes.
class PieceCountingDevice : public SplashOutputDev {
 public:
  PieceCountingDevice() : SplashOutputDev(colorModeRGB8, 1, false, kWhite, true, true) { captureShapes = 1; }
  void fillPath(GfxDrawState* state) override {
    ++pieces;
    SplashOutputDev::fillPath(state);
  }
  bool fillGouraudTriangle(GfxDrawState* state, const double* xs, const double* ys,
                           const GfxComponents* colours) override {
    ++pieces;
    return SplashOutputDev::fillGouraudTriangle(state, xs, ys, colours);
  }
  static bool stopOnceStarted(void* data) { return static_cast<PieceCountingDevice*>(data)->pieces >= kStopAfter; }

  static const unsigned char kWhite[4];
  static constexpr int kStopAfter = 5;
  int pieces = 0;
};

const unsigned char PieceCountingDevice::kWhite[4] = {255, 255, 255, 0};

struct StopCase {
  const char* name;
  std::vector<std::string> objects;
  // Pieces the shading paints when nothing stops it.
  int unstopped;
};

std::string manyTriangles(int n) {
  auto v = [](double x, double y, const std::string& c) { return std::string(1, '\0') + meshCoord(x) + meshCoord(y) + c; };
  std::string data;
  for (int i = 0; i < n; ++i) {
    double x = (i % 40) * 5, y = (i / 40) % 40 * 5;
    data += v(x, y, rgbBytes(i % 256, 20, 20)) + v(x + 5, y, rgbBytes(20, i % 256, 20)) +
            v(x, y + 5, rgbBytes(20, 20, i % 256));
  }
  return streamObject(std::string("/ShadingType 4 /BitsPerFlag 8 ") + kMeshEntries, data);
}

class ShadingStop : public testing::TestWithParam<StopCase> {};

TEST_P(ShadingStop, AStopDuringOneShadingEndsThePage) {
  const StopCase& c = GetParam();
  ScopedSettings settings;
  PdfDocument* doc = openBytes(onePagePdf("/S sh", "<< /Shading << /S 5 0 R >> >>", c.objects));
  ASSERT_TRUE(doc->isOk());
  for (bool stop : {false, true}) {
    PieceCountingDevice dev;
    dev.beginDocument(doc->table());
    testing::internal::CaptureStderr();
    doc->renderPage(&dev, 1, 72, 72, 0, false, true, false,
                    stop ? StopCheck([&dev] { return PieceCountingDevice::stopOnceStarted(&dev); }) : StopCheck());
    testing::internal::GetCapturedStderr();
    if (stop) {
      // The check is asked between pieces: the page ends a few pieces on.
      EXPECT_GE(dev.pieces, int{PieceCountingDevice::kStopAfter});
      EXPECT_LT(dev.pieces, c.unstopped / 10);
    } else {
      EXPECT_GE(dev.pieces, c.unstopped);
    }
  }
  delete doc;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShadingStop,
                         testing::Values(StopCase{"triangles", {manyTriangles(4000)}, 4000},
                                         StopCase{"patches", {coonsMesh(30, 0, 0, 200, 200)}, 900},
                                         StopCase{"function", functionShading(0, 0, 200, 200, 6), 1000}),
                         caseName<StopCase>);

}  // namespace
