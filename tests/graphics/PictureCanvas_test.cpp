// The pictures' drawing layer: which bitmaps can be made, cut-outs of every
// raster layout, paths, strokes, shapes larger than one band of samples and
// PNG files.
#include "KVPdf/graphics/PictureCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "GraphicsTestKit.h"

using namespace graphics_test;

namespace {

struct SizeCase {
  int width, height;
  long long maxPixels;
  bool made;
};

class CanvasSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CanvasSizes, WhichBitmapsCanBeMade) {
  const SizeCase& c = GetParam();
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(c.width, c.height, c.maxPixels);
  EXPECT_EQ(c.made, canvas != nullptr) << c.width << "x" << c.height;
  if (!canvas) return;
  unsigned char rgba[4];
  canvas->readPixel(0, 0, rgba);
  EXPECT_EQ(0, rgba[3]);  // cleared to transparent
}

INSTANTIATE_TEST_SUITE_P(Cases, CanvasSizes,
                         ::testing::Values(SizeCase{0, 10, 1000, false}, SizeCase{10, 0, 1000, false},
                                           SizeCase{-5, 10, 1000, false}, SizeCase{1, 1, 1000, true},
                                           SizeCase{32767, 1, 1LL << 20, true}, SizeCase{32768, 1, 1LL << 20, false},
                                           SizeCase{1, 32768, 1LL << 20, false}, SizeCase{100, 100, 9999, false},
                                           SizeCase{100, 100, 10000, true}));

TEST(PictureCanvas, CutOutKeepsThePnmColoursOfEveryLayout) {
  // One pixel (1, 0) of known colour in each layout.
  struct Layout {
    int mode;
    std::vector<unsigned char> bytes;  // of pixel (1, 0)
    unsigned char r, g, b;
  };
  const std::vector<Layout> layouts = {
      {colorModeMono8, {90}, 90, 90, 90},
      {colorModeAlphaMono8, {7, 90}, 90, 90, 90},
      {colorModeRGB8, {1, 2, 3}, 1, 2, 3},
      {colorModeBGR8, {1, 2, 3}, 3, 2, 1},
      {colorModeARGB8, {9, 1, 2, 3}, 1, 2, 3},
      {colorModeBGRA8, {1, 2, 3, 9}, 3, 2, 1},
  };
  for (const Layout& l : layouts) {
    SplashRaster raster(3, 2, 4, l.mode, true);
    std::fill(raster.data(), raster.data() + raster.rowStride() * 2, 0);
    std::copy(l.bytes.begin(), l.bytes.end(), raster.data() + l.bytes.size());
    std::unique_ptr<PictureCanvas> cut = PictureCanvas::cutOut(raster, 1, 0, 2, 2);
    ASSERT_TRUE(cut) << l.mode;
    unsigned char rgba[4];
    cut->readPixel(0, 0, rgba);
    EXPECT_EQ((std::vector<int>{l.r, l.g, l.b, 255}), (std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}))
        << l.mode;
  }
  SplashRaster mono(9, 1, 1, colorModeMono1, true);
  mono.data()[0] = 0x40;  // pixel 1 set: white
  mono.data()[1] = 0;
  std::unique_ptr<PictureCanvas> cut = PictureCanvas::cutOut(mono, 0, 0, 9, 1);
  ASSERT_TRUE(cut);
  unsigned char rgba[4];
  cut->readPixel(1, 0, rgba);
  EXPECT_EQ(255, rgba[0]);
  cut->readPixel(2, 0, rgba);
  EXPECT_EQ(0, rgba[0]);
}

TEST(PictureCanvas, CutOutMustLieOnTheRaster) {
  SplashRaster raster(10, 10, 4, colorModeRGB8, true);
  EXPECT_FALSE(PictureCanvas::cutOut(raster, 5, 5, 6, 1));
  EXPECT_FALSE(PictureCanvas::cutOut(raster, -1, 0, 2, 2));
  EXPECT_FALSE(PictureCanvas::cutOut(raster, 0, 0, 0, 2));
  EXPECT_TRUE(PictureCanvas::cutOut(raster, 0, 0, 10, 10));
  SplashRaster refused(-1, 10, 4, colorModeRGB8, true);
  EXPECT_FALSE(PictureCanvas::cutOut(refused, 0, 0, 1, 1));
}

// The line width is set on every stroke, not left at cairo's 2.0.
TEST(PictureCanvas, StrokesUseTheirWidth) {
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(40, 40, 1 << 20);
  ASSERT_TRUE(canvas);
  canvas->setAntialias(false);
  canvas->beginPath();
  canvas->moveTo(0, 10);
  canvas->lineTo(40, 10);
  canvas->stroke(255, 0, 0, 1.0);
  canvas->beginPath();
  canvas->moveTo(0, 30);
  canvas->lineTo(40, 30);
  canvas->stroke(0, 0, 255, 8.0);
  auto alpha = [&](int x, int y) {
    unsigned char rgba[4];
    canvas->readPixel(x, y, rgba);
    return rgba[3];
  };
  int thin = 0, thick = 0;
  for (int y = 0; y < 20; ++y) thin += alpha(20, y) ? 1 : 0;
  for (int y = 20; y < 40; ++y) thick += alpha(20, y) ? 1 : 0;
  EXPECT_EQ(1, thin);
  EXPECT_EQ(8, thick);
}

// A dash cuts the stroke as a PDF dash does: lengths on and off from the
// phase, the caps at each dash's ends; each subpath starts the pattern
// again. A pattern finer than a stroke may be cut into is drawn solid.
TEST(PictureCanvas, DashedStrokes) {
  struct Case {
    const char* name;
    std::vector<double> dash;
    double phase;
    PictureLineCap cap;
    const char* row;  // painted (#) or not (.) at x = 0.5 ... 39.5
  } cases[] = {
      {"on 5, off 5", {5, 5}, 0, pictureCapButt, "#####.....#####.....#####.....#####....."},
      {"phase 3", {5, 5}, 3, pictureCapButt, "##.....#####.....#####.....#####.....###"},
      {"odd count", {6, 2, 4}, 0, pictureCapButt, "######..####......##....######..####...."},
      {"square caps", {4, 6}, 0, pictureCapSquare, "########..########..########..########.."},
      {"finer than a stroke may be cut", {1e-6, 1e-6}, 0, pictureCapButt,
       "########################################"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(48, 10, 1 << 20);
    ASSERT_TRUE(canvas);
    canvas->setAntialias(false);
    canvas->beginPath();
    canvas->moveTo(c.cap == pictureCapSquare ? 2 : 0, 5);
    canvas->lineTo(40, 5);
    canvas->stroke(0, 0, 0, 4.0, 1.0, c.cap, &c.dash, c.phase);
    std::string row;
    for (int x = 0; x < 40; ++x) {
      unsigned char rgba[4];
      canvas->readPixel(x, 5, rgba);
      row += rgba[3] ? '#' : '.';
    }
    EXPECT_EQ(c.row, row) << c.name;
  }
  // Solid again after a dashed stroke.
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(40, 10, 1 << 20);
  ASSERT_TRUE(canvas);
  const std::vector<double> dash = {2, 2};
  canvas->beginPath();
  canvas->moveTo(0, 2);
  canvas->lineTo(40, 2);
  canvas->stroke(0, 0, 0, 2.0, 1.0, pictureCapButt, &dash, 0);
  canvas->beginPath();
  canvas->moveTo(0, 7);
  canvas->lineTo(40, 7);
  canvas->stroke(0, 0, 0, 2.0);
  int painted = 0;
  for (int x = 0; x < 40; ++x) {
    unsigned char rgba[4];
    canvas->readPixel(x, 7, rgba);
    painted += rgba[3] ? 1 : 0;
  }
  EXPECT_EQ(40, painted);
}

// Through a pen that doubles x and halves y, the width and the dash are
// the pen's: a line along x is half as thick and its dashes twice as
// long, a line along y twice as thick. A canvas of several bands of rows
// keeps each dash where the pen puts it.
TEST(PictureCanvas, StrokesThroughAPen) {
  const double wide[4] = {2, 0, 0, 0.5}, tall[4] = {0.5, 0, 0, 2};
  const std::vector<double> dash = {5, 5}, long_dash = {50, 50};
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(48, 48, 1 << 20);
  ASSERT_TRUE(canvas);
  canvas->setAntialias(false);
  canvas->beginPath();
  canvas->moveTo(0, 10);
  canvas->lineTo(40, 10);
  canvas->stroke(0, 0, 0, 8.0, 1.0, pictureCapButt, &dash, 0, wide);
  canvas->beginPath();
  canvas->moveTo(30, 24);
  canvas->lineTo(30, 48);
  canvas->stroke(0, 0, 0, 8.0, 1.0, pictureCapButt, nullptr, 0, wide);
  auto painted = [](PictureCanvas& c, int x, int y) {
    unsigned char rgba[4];
    c.readPixel(x, y, rgba);
    return rgba[3] != 0;
  };
  std::string row;
  for (int x = 0; x < 40; ++x) row += painted(*canvas, x, 10) ? '#' : '.';
  EXPECT_EQ("##########..........##########..........", row);
  int across = 0, along = 0;
  for (int y = 0; y < 20; ++y) across += painted(*canvas, 5, y) ? 1 : 0;
  for (int x = 0; x < 48; ++x) along += painted(*canvas, x, 36) ? 1 : 0;
  EXPECT_EQ(4, across);
  EXPECT_EQ(16, along);

  std::unique_ptr<PictureCanvas> high = PictureCanvas::create(1000, 3000, 1 << 23);
  ASSERT_TRUE(high);
  high->setAntialias(false);
  high->beginPath();
  high->moveTo(10, 0);
  high->lineTo(10, 3000);
  high->stroke(0, 0, 0, 8.0, 1.0, pictureCapButt, &long_dash, 0, tall);
  for (int y : {50, 1450, 2850}) EXPECT_TRUE(painted(*high, 10, y)) << y;
  for (int y : {150, 1550, 2950}) EXPECT_FALSE(painted(*high, 10, y)) << y;
  EXPECT_TRUE(painted(*high, 11, 50));
  EXPECT_FALSE(painted(*high, 13, 50));
}

// Paints are composited at their opacity: over nothing they leave that
// much coverage, over an opaque paint they mix with it.
TEST(PictureCanvas, TranslucentPaintsShowWhatIsUnder) {
  struct Case {
    const char* name;
    bool whiteUnder;
    bool stroked;
    double alpha;
    unsigned char rgba[4];  // not premultiplied
  } cases[] = {
      {"fill over nothing", false, false, 0.3, {255, 0, 0, 77}},
      {"fill over white", true, false, 0.3, {255, 178, 178, 255}},
      {"opaque fill", true, false, 1.0, {255, 0, 0, 255}},
      {"stroke over white", true, true, 0.5, {255, 128, 128, 255}},
      {"above 1 is opaque", true, true, 7.0, {255, 0, 0, 255}},
      {"NaN paints nothing", true, false, NAN, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(20, 20, 1 << 20);
    ASSERT_TRUE(canvas);
    canvas->setAntialias(false);
    if (c.whiteUnder) {
      canvas->beginPath();
      canvas->moveTo(0, 0);
      canvas->lineTo(20, 0);
      canvas->lineTo(20, 20);
      canvas->lineTo(0, 20);
      canvas->closePath();
      canvas->fill(255, 255, 255, pictureFillNonZero);
    }
    canvas->beginPath();
    if (c.stroked) {
      canvas->moveTo(0, 10);
      canvas->lineTo(20, 10);
      canvas->stroke(255, 0, 0, 6.0, c.alpha);
    } else {
      canvas->moveTo(2, 2);
      canvas->lineTo(18, 2);
      canvas->lineTo(18, 18);
      canvas->closePath();
      canvas->fill(255, 0, 0, pictureFillNonZero, c.alpha);
    }
    unsigned char rgba[4];
    canvas->readPixel(15, 10, rgba);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.rgba[k], rgba[k], 1) << c.name << " channel " << k;
  }
}

// A shape taller and wider than one band of samples is drawn band by band:
// every pixel well inside it is painted whole, with no seam between bands,
// and nothing well outside it is painted.
TEST(PictureCanvas, LargeShapesAreDrawnWithoutSeams) {
  const int w = 3000, h = 1800;
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(w, h, 1LL << 26);
  ASSERT_TRUE(canvas);
  const double cx = 1500, cy = 900, r = 850, k = 0.5522847498 * r;
  canvas->beginPath();
  canvas->moveTo(cx + r, cy);
  canvas->curveTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  canvas->curveTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  canvas->curveTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  canvas->curveTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  canvas->closePath();
  canvas->fill(0, 0, 200, pictureFillNonZero);
  int wrong = 0;
  for (int y = 0; y < h; y += 1)
    for (int x : {200, 700, 1500, 2300, 2900}) {
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (std::fabs(d - r) < 2) continue;
      unsigned char rgba[4];
      canvas->readPixel(x, y, rgba);
      if (rgba[3] != (d < r ? 255 : 0)) ++wrong;
    }
  EXPECT_EQ(0, wrong);
}

// Canvases drawn one after another share their scratch memory and pixel
// buffers: a small shape comes out the same first, after a larger canvas
// was filled, and after a canvas whose shape was cut by a clip.
TEST(PictureCanvas, EachCanvasStartsClearWhateverWasDrawnBefore) {
  auto small = [] {
    std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(23, 17, 1LL << 20);
    EXPECT_TRUE(canvas);
    std::vector<unsigned char> pixels;
    if (!canvas) return pixels;
    canvas->beginPath();
    canvas->moveTo(2.3, 1.7);
    canvas->lineTo(20.6, 4.1);
    canvas->lineTo(9.2, 15.5);
    canvas->closePath();
    canvas->fill(10, 200, 30, pictureFillNonZero, 0.75);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) {
        unsigned char rgba[4];
        canvas->readPixel(x, y, rgba);
        pixels.insert(pixels.end(), rgba, rgba + 4);
      }
    return pixels;
  };
  const std::vector<unsigned char> first = small();
  for (bool clipped : {false, true}) {
    SCOPED_TRACE(clipped ? "clipped" : "whole");
    {
      std::unique_ptr<PictureCanvas> large = PictureCanvas::create(400, 300, 1LL << 20);
      ASSERT_TRUE(large);
      if (clipped) large->clipToRect(5.5, 7.25, 30, 20);
      large->beginPath();
      large->moveTo(0, 0);
      large->lineTo(400, 0);
      large->lineTo(400, 300);
      large->lineTo(0, 300);
      large->closePath();
      large->fill(255, 255, 255, pictureFillEvenOdd);
    }
    EXPECT_EQ(first, small());
  }
}

// Paths are built as the drawing layer of PDF pages builds them: a move
// after a move replaces it, a line after a close starts from the closed
// subpath's start, and a line without a current point starts there.
TEST(PictureCanvas, PathsBuildAsPagesBuildThem) {
  auto alphaAt = [](PictureCanvas& c, int x, int y) {
    unsigned char rgba[4];
    c.readPixel(x, y, rgba);
    return static_cast<int>(rgba[3]);
  };
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(100, 100, 1 << 20);
  ASSERT_TRUE(canvas);
  // The first move is dropped: a triangle (50,10) (90,90) (10,90), not a
  // quadrilateral through (0,0).
  canvas->beginPath();
  canvas->moveTo(0, 0);
  canvas->moveTo(50, 10);
  canvas->lineTo(90, 90);
  canvas->lineTo(10, 90);
  canvas->fill(0, 0, 0, pictureFillNonZero);
  EXPECT_EQ(255, alphaAt(*canvas, 50, 60));
  EXPECT_EQ(0, alphaAt(*canvas, 12, 20));

  // After a close, the next line starts a subpath at the closed one's start:
  // a second triangle from (50,10) to the right edge.
  std::unique_ptr<PictureCanvas> closed = PictureCanvas::create(100, 100, 1 << 20);
  closed->beginPath();
  closed->moveTo(50, 10);
  closed->lineTo(10, 90);
  closed->lineTo(30, 90);
  closed->closePath();
  closed->lineTo(99, 40);
  closed->lineTo(99, 60);
  closed->fill(0, 0, 0, pictureFillNonZero);
  EXPECT_EQ(255, alphaAt(*closed, 25, 80));
  EXPECT_EQ(255, alphaAt(*closed, 90, 45));
  EXPECT_EQ(0, alphaAt(*closed, 60, 80));

  // A line without a current point only sets it.
  std::unique_ptr<PictureCanvas> bare = PictureCanvas::create(100, 100, 1 << 20);
  bare->beginPath();
  bare->lineTo(10, 10);
  bare->lineTo(90, 10);
  bare->lineTo(90, 90);
  bare->fill(0, 0, 0, pictureFillNonZero);
  EXPECT_EQ(255, alphaAt(*bare, 80, 20));
  EXPECT_EQ(0, alphaAt(*bare, 20, 80));
}

TEST(PictureCanvas, FarAndUndefinedCoordinatesAreClamped) {
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(20, 20, 1 << 20);
  ASSERT_TRUE(canvas);
  canvas->beginPath();
  canvas->moveTo(0, 0);
  canvas->lineTo(1e300, 0);
  canvas->lineTo(NAN, 1e300);
  canvas->closePath();
  canvas->fill(0, 0, 0, pictureFillNonZero);
  unsigned char rgba[4];
  canvas->readPixel(19, 1, rgba);
  EXPECT_EQ(255, rgba[3]);
}

TEST(PictureCanvas, WritePngReportsFailure) {
  TempFolder temp;
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(4, 4, 100);
  ASSERT_TRUE(canvas);
  EXPECT_FALSE(canvas->writePng(temp.path + "/missing/x.png"));
  EXPECT_TRUE(canvas->writePng(temp.path + "/x.png"));
  PngProbe png = probePng(temp.path + "/x.png");
  ASSERT_TRUE(png.ok);
  // A blank bitmap has one colour: indexed.
  EXPECT_EQ("P", png.mode);
  EXPECT_EQ(std::vector<int>{0}, png.alphas);
}

}  // namespace
