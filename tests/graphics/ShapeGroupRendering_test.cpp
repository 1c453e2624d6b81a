// Curved and shaded shapes drawn as pictures: groups, lone shapes, cut-outs
// of large fills, shading bands, and the PNG files read back with PIL.
#include "KVPdf/graphics/ShapeGroupRendering.h"

#include <gtest/gtest.h>

#include "GraphicsTestKit.h"
#include "KVPdf/graphics/ShapeGroups.h"
#include "TestLimits.h"

using namespace graphics_test;

namespace {

void runVectors(PageFixture* f) { runPageVectors(f->settings, &f->model, 0, f->source.get(), &f->folder); }

TEST(RenderShapeGroups, OverlappingShapesMakeOnePicture) {
  PageFixture f;
  addShapes(&f.settings, {shape(shapePaintStroke, {line(0, 0, 1, 1)}),  // a path, not a box
                          shape(shapePaintFill, circle(30, 30, 10), 255, 0, 0),
                          shape(shapePaintFill, circle(45, 35, 10), 0, 0, 255)});
  runVectors(&f);
  ASSERT_EQ(1u, f.images().size());
  const KVPdfImage* picture = f.images()[0];
  EXPECT_EQ("GraphicCrossImg_.png", fileName(picture->path));
  EXPECT_EQ(f.folder.path(), picture->path.substr(0, f.folder.path().size()));
  EXPECT_DOUBLE_EQ(20, picture->x);
  EXPECT_DOUBLE_EQ(20, picture->y);
  EXPECT_DOUBLE_EQ(35, picture->width);
  EXPECT_DOUBLE_EQ(25, picture->height);
  EXPECT_EQ(1, picture->key);
  PngProbe png = probePng(picture->path, {{10, 10}, {25, 15}, {0, 24}});
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(35, png.width);
  EXPECT_EQ(25, png.height);
  EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), png.at(10, 10));  // inside the first circle only
  EXPECT_EQ((std::vector<int>{0, 0, 255, 255}), png.at(25, 15));  // the second is drawn over it
  EXPECT_EQ(0, png.alphaAt(0, 24));
}

// Each shape of a group is drawn at its own opacity, fills at the fill's
// and strokes at the stroke's: what lies under a translucent shape shows.
TEST(RenderShapeGroups, TranslucentShapesShowWhatIsUnder) {
  PageFixture f;
  CapturedShape tint = shape(shapePaintFill, circle(45, 35, 10), 0, 0, 255);
  tint.fillAlpha = 0.5;
  tint.strokeAlpha = 1.0;
  CapturedShape ring = shape(shapePaintStroke, circle(100, 30, 10), 0, 128, 0);
  ring.lineWidth = 4;
  ring.fillAlpha = 1.0;
  ring.strokeAlpha = 0.25;
  addShapes(&f.settings, {shape(shapePaintFill, circle(30, 30, 10), 255, 0, 0), tint, ring});
  runVectors(&f);
  ASSERT_EQ(2u, f.images().size());
  // Channels within 1 of the expected: the canvas rounds its premultiplied bytes.
  auto expectNear = [](std::vector<int> expected, std::vector<int> actual, const char* what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(expected[k], actual[k], 1) << what << " " << k;
  };
  PngProbe group = probePng(f.images()[0]->path, {{18, 12}, {30, 18}});
  ASSERT_TRUE(group.ok);
  expectNear({128, 0, 128, 255}, group.at(18, 12), "blue at half over red");
  expectNear({0, 0, 255, 128}, group.at(30, 18), "blue at half alone");
  // The ring's right side, at page (109, 30).
  int x = static_cast<int>(109 - f.images()[1]->x), y = static_cast<int>(30 - f.images()[1]->y);
  PngProbe lone = probePng(f.images()[1]->path, {{x, y}});
  ASSERT_TRUE(lone.ok);
  expectNear({0, 128, 0, 64}, lone.at(x, y), "green ring at a quarter");
}

TEST(RenderShapeGroups, GroupsAndLoneShapesInShapeOrder) {
  PageFixture f;
  addShapes(&f.settings, {shape(shapePaintFill, circle(20, 20, 5)),
                          shape(shapePaintFill, circle(100, 50, 5)),
                          shape(shapePaintFill, circle(27, 20, 5)),
                          shape(shapePaintFill, circle(150, 50, 5))});
  runVectors(&f);
  ASSERT_EQ(3u, f.images().size());
  EXPECT_EQ("GraphicCrossImg_.png", fileName(f.images()[0]->path));
  EXPECT_EQ(0, f.images()[0]->key);
  EXPECT_EQ("GraphicCurveImg_.png", fileName(f.images()[1]->path));
  EXPECT_EQ(1, f.images()[1]->key);
  // The two lone circles draw the same picture: one file serves both.
  EXPECT_EQ(f.images()[1]->path, f.images()[2]->path);
  EXPECT_EQ(3, f.images()[2]->key);
}

// A curved stroke of width 0 is drawn one pixel wide, alone and in a group.
TEST(RenderShapeGroups, ZeroWidthStrokesAreDrawn) {
  PageFixture f;
  CapturedShape thin = shape(shapePaintStroke, {curve(10, 10, 20, 10, 30, 10, 40, 30)}, 0, 128, 0);
  thin.lineWidth = 0;
  CapturedShape inGroup = thin;
  for (ShapePoint& p : inGroup.points) p.curveY0 += 50, p.curveY1 += 50, p.curveY2 += 50, p.curveY3 += 50;
  addShapes(&f.settings, {thin, inGroup, shape(shapePaintFill, circle(45, 80, 4))});
  runVectors(&f);
  ASSERT_EQ(2u, f.images().size());
  for (const KVPdfImage* picture : f.images()) {
    PngProbe png = probePng(picture->path);
    ASSERT_TRUE(png.ok) << picture->path;
    EXPECT_GT(png.alphas.back(), 0) << picture->path;
  }
}

TEST(RenderShapeGroups, LargeFillsAreCutOutOfTheRaster) {
  for (int segments : {499, 500}) {
    PageFixture f;
    std::vector<ShapePoint> points;
    for (int i = 0; i < segments; ++i) {
      double a0 = 2 * M_PI * i / segments, a1 = 2 * M_PI * (i + 1) / segments;
      points.push_back(curve(50 + 30 * cos(a0), 50 + 30 * sin(a0), 50 + 30 * cos(a0), 50 + 30 * sin(a0),
                             50 + 30 * cos(a1), 50 + 30 * sin(a1), 50 + 30 * cos(a1), 50 + 30 * sin(a1)));
    }
    addShapes(&f.settings, {shape(shapePaintFill, points, 200, 0, 0)});
    runVectors(&f);
    ASSERT_EQ(1u, f.images().size()) << segments;
    const KVPdfImage* picture = f.images()[0];
    if (segments == 499) {
      EXPECT_EQ("GraphicCurveImg_.png", fileName(picture->path));
      EXPECT_DOUBLE_EQ(20, picture->x);
      EXPECT_DOUBLE_EQ(60, picture->width);
      continue;
    }
    // Box 20..80 points: raster pixels 27..112 (floor and ceil of /0.72).
    EXPECT_EQ("PageImgsub_.png", fileName(picture->path));
    EXPECT_NEAR(27 * 0.72, picture->x, 1e-9);
    EXPECT_NEAR(27 * 0.72, picture->y, 1e-9);
    EXPECT_NEAR(85 * 0.72, picture->width, 1e-9);
    PngProbe png = probePng(picture->path, {}, true);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(85, png.width);
    EXPECT_EQ("RGB", png.mode);
    unsigned char rgb[3];
    f.raster->readPixel(27 + 3, 27 + 4, rgb);
    ASSERT_EQ(85u, png.rows.size());
    EXPECT_EQ(rgb[0], png.rows[4][9]);
    EXPECT_EQ(rgb[1], png.rows[4][10]);
    EXPECT_EQ(rgb[2], png.rows[4][11]);
  }
}

TEST(RenderShapeGroups, LargeFillWithoutRasterAddsNothing) {
  PageFixture f;
  std::vector<ShapePoint> points(500, curve(10, 10, 20, 10, 30, 30, 10, 40));
  addShapes(&f.settings, {shape(shapePaintFill, points)});
  FixedPageRaster none(nullptr);
  runPageVectors(f.settings, &f.model, 0, &none, &f.folder);
  EXPECT_TRUE(f.images().empty());
}

// A group or a lone shape whose picture is over the pixel budget is not
// dropped: the page raster under its box stands in for it, as a cut-out,
// and the page is noted for the message about pages taken from their
// raster. A shape whose picture can be made is drawn as usual beside them.
TEST(RenderShapeGroups, ShapesWhosePictureCannotBeMadeBecomeCutOutsOfTheRaster) {
  LimitsGuard limits;
  // A 20 x 20 circle fits; the group and the large circle do not.
  engineLimits.pictureMaxPixels = 500;
  PageFixture f;
  addShapes(&f.settings, {shape(shapePaintFill, circle(30, 30, 10), 255, 0, 0),
                          shape(shapePaintFill, circle(45, 35, 10), 0, 0, 255),   // a group, 35 x 25
                          shape(shapePaintFill, circle(120, 50, 20), 0, 128, 0),  // alone, 40 x 40
                          shape(shapePaintFill, circle(180, 20, 10), 9, 9, 9)});  // alone, 20 x 20
  runVectors(&f);
  ASSERT_EQ(3u, f.images().size());
  struct Expected {
    std::string prefix;  // of the file name
    int key;
    double left, top;  // points
  } expected[] = {{"PageImgsub_", 0, 20, 20}, {"PageImgsub_", 2, 100, 30}, {"GraphicCurveImg_", 3, 170, 10}};
  for (size_t k = 0; k < 3; ++k) {
    const KVPdfImage* picture = f.images()[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(expected[k].prefix, fileName(picture->path).substr(0, expected[k].prefix.size()));
    EXPECT_EQ(expected[k].key, picture->key);
    if (expected[k].prefix != "PageImgsub_") continue;
    // Raster pixels from the floor of the box's top left over 0.72.
    int x0 = static_cast<int>(std::floor(expected[k].left / 0.72));
    int y0 = static_cast<int>(std::floor(expected[k].top / 0.72));
    EXPECT_NEAR(x0 * 0.72, picture->x, 1e-9);
    EXPECT_NEAR(y0 * 0.72, picture->y, 1e-9);
    PngProbe png = probePng(picture->path, {}, true);
    ASSERT_TRUE(png.ok);
    ASSERT_GT(png.rows.size(), 5u);
    unsigned char rgb[3];
    f.raster->readPixel(x0 + 3, y0 + 5, rgb);
    EXPECT_EQ(rgb[0], png.rows[5][9]);
    EXPECT_EQ(rgb[1], png.rows[5][10]);
    EXPECT_EQ(rgb[2], png.rows[5][11]);
  }
  EXPECT_TRUE(f.folder.pageFellBackToRaster());
}

// Twelve index sets, each a strip of its own colour: all are drawn, alone and
// in a group (the last sets are the far end of a gradient).
CapturedShape twelveStrips() {
  CapturedShape s = shape(shapePaintFillEvenOdd, {}, 0, 0, 0, 1);
  for (int k = 0; k < 12; ++k) {
    std::vector<int> set;
    for (const ShapePoint& p : rect(10 + 10 * k, 10, 10, 20)) {
      ShapePoint q = p;
      q.red = 20 * k, q.green = 255 - 20 * k, q.blue = 7;
      s.points.push_back(q);
      set.push_back(static_cast<int>(s.points.size()));
    }
    s.subpathIndexSets.push_back(set);
  }
  return s;
}

TEST(RenderShapeGroups, ShadingSetsAloneAndInAGroup) {
  for (bool grouped : {false, true}) {
    PageFixture f;
    std::vector<CapturedShape> shapes = {twelveStrips()};
    if (grouped) shapes.push_back(shape(shapePaintStroke, {curve(5, 5, 6, 5, 7, 5, 8, 8)}));
    addShapes(&f.settings, shapes);
    runVectors(&f);
    ASSERT_EQ(1u, f.images().size());
    const KVPdfImage* picture = f.images()[0];
    int left = static_cast<int>(picture->x), top = static_cast<int>(picture->y);
    std::vector<std::pair<int, int>> centres;
    for (int k = 0; k < 12; ++k) centres.push_back({15 + 10 * k - left, 20 - top});
    PngProbe png = probePng(picture->path, centres);
    ASSERT_TRUE(png.ok);
    // Antialiasing is off for bands: alpha is 0 or 255 only (the grouped
    // curve is antialiased).
    if (!grouped) {
      for (int a : png.alphas) EXPECT_TRUE(a == 0 || a == 255) << a;
    }
    for (int k = 0; k < 12; ++k) {
      std::vector<int> p = png.at(centres[k].first, centres[k].second);
      EXPECT_EQ((std::vector<int>{20 * k, 255 - 20 * k, 7, 255}), p) << k << (grouped ? " grouped" : "");
    }
  }
}

// A radial shading's band records: each band a ring between two circles of
// straight segments, in colours from red at the centre to blue at the edge.
CapturedShape radialBands(double cx, double cy, int bands, double radius) {
  CapturedShape s = shape(shapePaintFillEvenOdd, {}, 0, 0, 0, 1);
  auto ring = [&](double r, std::vector<int>* set, int red, int blue) {
    const int n = 64;
    for (int i = 0; i < n; ++i) {
      double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
      s.points.push_back(line(cx + r * cos(a0), cy + r * sin(a0), cx + r * cos(a1), cy + r * sin(a1), red, 0, blue));
      set->push_back(static_cast<int>(s.points.size()));
    }
  };
  for (int b = 0; b < bands; ++b) {
    std::vector<int> set;
    int red = 255 - 255 * b / (bands - 1), blue = 255 * b / (bands - 1);
    ring(radius * b / bands, &set, red, blue);
    ring(radius * (b + 1) / bands, &set, red, blue);
    s.subpathIndexSets.push_back(set);
  }
  return s;
}

TEST(RenderShapeGroups, RadialShadingAloneKeepsItsRings) {
  PageFixture f;
  addShapes(&f.settings, {radialBands(50, 50, 5, 40)});
  runVectors(&f);
  ASSERT_EQ(1u, f.images().size());
  const KVPdfImage* picture = f.images()[0];
  int cx = 50 - static_cast<int>(picture->x), cy = 50 - static_cast<int>(picture->y);
  PngProbe png = probePng(picture->path, {{cx + 2, cy}, {cx + 20, cy}, {cx + 36, cy}, {cx, cy + 28}});
  ASSERT_TRUE(png.ok);
  for (int a : png.alphas) EXPECT_TRUE(a == 0 || a == 255) << a;
  EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), png.at(cx + 2, cy));
  EXPECT_EQ((std::vector<int>{128, 0, 127, 255}), png.at(cx + 20, cy));
  EXPECT_EQ((std::vector<int>{0, 0, 255, 255}), png.at(cx + 36, cy));
  EXPECT_EQ((std::vector<int>{64, 0, 191, 255}), png.at(cx, cy + 28));
}

// Two circles in one fill: "f*" leaves the hole, "f" (same direction) fills
// it.
TEST(RenderShapeGroups, FillsUseTheirOwnRule) {
  for (int kind : {shapePaintFillEvenOdd, shapePaintFill, shapePaintCloseFillStrokeEvenOdd}) {
    PageFixture f;
    std::vector<ShapePoint> ring = circle(50, 50, 30);
    for (const ShapePoint& p : circle(50, 50, 10)) ring.push_back(p);
    addShapes(&f.settings, {shape(kind, ring, 0, 0, 200)});
    runVectors(&f);
    ASSERT_EQ(1u, f.images().size());
    PngProbe png = probePng(f.images()[0]->path, {{30, 30}, {30, 10}});
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(kind == shapePaintFill ? 255 : 0, png.alphaAt(30, 30)) << kind;
    EXPECT_EQ(255, png.alphaAt(30, 10)) << kind;
  }
}

TEST(RenderShapeGroups, EmptyBoxAddsNoPictureAndTheRestGoOn) {
  PageFixture f;
  addShapes(&f.settings, {shape(shapePaintFill, {curve(30, 10, 30, 20, 30, 30, 30, 40)}),  // zero width
                          shape(shapePaintFill, circle(100, 50, 10))});
  runVectors(&f);
  ASSERT_EQ(1u, f.images().size());
  EXPECT_EQ(1, f.images()[0]->key);
}

TEST(RenderShapeGroups, FarControlPointsGiveNoPictureLargerThanThePage) {
  PageFixture f(200, 100);
  addShapes(&f.settings, {shape(shapePaintFill, {curve(50, 50, 1e9, 1e9, -1e9, 1e9, 60, 50)}, 9, 9, 9)});
  runVectors(&f);
  ASSERT_EQ(1u, f.images().size());
  const KVPdfImage* picture = f.images()[0];
  EXPECT_GE(picture->x, 0);
  EXPECT_GE(picture->y, 0);
  EXPECT_LE(picture->x + picture->width, 200);
  EXPECT_LE(picture->y + picture->height, 100);
  PngProbe png = probePng(picture->path);
  ASSERT_TRUE(png.ok);
  EXPECT_LE(png.width, 200);
  EXPECT_LE(png.height, 100);
}

TEST(RenderShapeGroups, UnwritablePicturesAreNotAdded) {
  PageFixture f;
  // The picture folder's place is taken by a file: nothing can be written.
  std::string blocked = f.temp.path + "/blocked";
  FILE* file = fopen(blocked.c_str(), "w");
  ASSERT_TRUE(file);
  fclose(file);
  PictureFolder folder(blocked + "/tmpimg");
  addShapes(&f.settings, {shape(shapePaintFill, circle(30, 30, 10)), shape(shapePaintFill, circle(100, 30, 10))});
  runPageVectors(f.settings, &f.model, 0, f.source.get(), &folder);
  EXPECT_TRUE(f.images().empty());
}

}  // namespace

// A circle filled and stroked: its fill and its outline (captured as a
// stroke) are one picture, the 8-point outline reaching 4 points beyond the
// fill, drawn over it.
TEST(RenderShapeGroups, FillAndOutlineAreOnePicture) {
  PageFixture f;
  CapturedShape outline = shape(shapePaintStroke, circle(60, 50, 30), 0, 0, 255);
  outline.lineWidth = 8;
  addShapes(&f.settings, {shape(shapePaintFillStroke, circle(60, 50, 30), 255, 0, 0), outline});
  runVectors(&f);
  ASSERT_EQ(1u, f.images().size());
  const KVPdfImage* picture = f.images()[0];
  EXPECT_DOUBLE_EQ(26, picture->x);
  EXPECT_DOUBLE_EQ(16, picture->y);
  // Page points (60, 50) centre, (60, 82.5) beyond the fill, (60, 78) on
  // the outline inside the fill.
  PngProbe png = probePng(picture->path, {{34, 34}, {34, 66}, {34, 62}});
  ASSERT_TRUE(png.ok);
  EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), png.at(34, 34));
  EXPECT_EQ((std::vector<int>{0, 0, 255, 255}), png.at(34, 66));
  EXPECT_EQ((std::vector<int>{0, 0, 255, 255}), png.at(34, 62));
}

// Shapes drawn together each keep to their own clip.
TEST(RenderShapeGroups, EachShapeOfAGroupKeepsToItsClip) {
  PageFixture f;
  CapturedShape left = shape(shapePaintFill, circle(50, 50, 20), 255, 0, 0);
  left.clipped = 1;
  left.clipLeft = 0, left.clipTop = 0, left.clipRight = 52, left.clipBottom = 100;
  addShapes(&f.settings, {left, shape(shapePaintFill, circle(72, 50, 20), 0, 0, 255)});
  runVectors(&f);
  ASSERT_EQ(1u, f.images().size());
  const KVPdfImage* picture = f.images()[0];
  ASSERT_DOUBLE_EQ(30, picture->x);
  ASSERT_DOUBLE_EQ(30, picture->y);
  // (40, 50) inside the clip, (55, 35) in the first circle but outside its
  // clip and outside the second circle, (80, 50) in the second circle.
  PngProbe png = probePng(picture->path, {{10, 20}, {25, 5}, {50, 20}});
  ASSERT_TRUE(png.ok);
  EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), png.at(10, 20));
  EXPECT_EQ(0, png.alphaAt(25, 5));
  EXPECT_EQ((std::vector<int>{0, 0, 255, 255}), png.at(50, 20));
}
