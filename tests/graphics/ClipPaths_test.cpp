// Shapes painted under clip paths (a circle, a triangle, an even-odd ring):
// their pictures keep only what lies inside the paths, an outline the
// paths cut is a picture rather than a freeform, and one they hold whole
// stays a freeform. PNG files read back with PIL.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "GraphicsTestKit.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/ShapeGroups.h"

using namespace graphics_test;

namespace {

std::shared_ptr<const CapturedClipPaths> clipBy(std::vector<std::vector<ShapePoint>> paths, bool evenOdd = false) {
  auto list = std::make_shared<CapturedClipPaths>();
  for (std::vector<ShapePoint>& points : paths) {
    auto clip = std::make_shared<CapturedClipPath>();
    clip->evenOdd = evenOdd;
    clip->points = std::move(points);
    list->push_back(std::move(clip));
  }
  return list;
}

// The shape, clipped to its clip paths' box as the capture records it.
CapturedShape underClip(CapturedShape s, std::shared_ptr<const CapturedClipPaths> clip, double left, double top,
                        double right, double bottom) {
  s.clipped = 1;
  s.clipLeft = left, s.clipTop = top, s.clipRight = right, s.clipBottom = bottom;
  s.clipPaths = std::move(clip);
  return s;
}

const KVPdfImage* onlyPicture(PageFixture& f) { return f.images().size() == 1 ? f.images()[0] : nullptr; }

struct ClipCase {
  const char* name;
  bool pictureStep;  // the fill is left to the picture step (straight segments)
  CapturedShape painted;
  // Page points inside and outside the clip, both within the clip's box.
  std::pair<int, int> inside, outside;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class ClippedPaint : public ::testing::TestWithParam<ClipCase> {};

// A fill of the whole clip box (straight: the picture step; curved or a
// shading's bands: the vector step) shows only inside the clip's path.
TEST_P(ClippedPaint, ShowsOnlyInsideTheClipPath) {
  const ClipCase& c = GetParam();
  PageFixture f;
  addShapes(&f.settings, {c.painted});
  PageContext context(f.settings, &f.model, 0, f.source.get(), &f.folder);
  extractPageVectors(context);
  if (c.pictureStep) extractPagePictures(context);
  const KVPdfImage* picture = onlyPicture(f);
  ASSERT_TRUE(picture) << c.name << ": " << f.images().size() << " pictures";
  EXPECT_TRUE(f.page()->paths.empty()) << c.name;
  auto at = [&](std::pair<int, int> p) {
    return std::make_pair(static_cast<int>(p.first - picture->x), static_cast<int>(p.second - picture->y));
  };
  PngProbe png = probePng(picture->path, {at(c.inside), at(c.outside)});
  ASSERT_TRUE(png.ok) << c.name;
  std::vector<int> in = png.at(at(c.inside).first, at(c.inside).second);
  ASSERT_GE(in.size(), 3u) << c.name;
  EXPECT_NE(0, png.alphaAt(at(c.inside).first, at(c.inside).second)) << c.name << ": nothing inside the clip";
  EXPECT_EQ(0, png.alphaAt(at(c.outside).first, at(c.outside).second)) << c.name << ": paint outside the clip";
}

CapturedShape twoShadingBands() {
  // Two bands of a shading filling the clip box, each an index set.
  CapturedShape s = shape(shapePaintFillEvenOdd, {}, 0, 0, 0, 3);
  std::vector<ShapePoint> left = rect(20, 20, 30, 60), right = rect(50, 20, 30, 60);
  for (ShapePoint& p : left) p.red = 200;
  for (ShapePoint& p : right) p.blue = 200;
  s.points = left;
  s.points.insert(s.points.end(), right.begin(), right.end());
  s.subpathIndexSets = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  return s;
}

std::vector<ShapePoint> ringClipPath() {
  std::vector<ShapePoint> outer = circle(50, 50, 30), inner = circle(50, 50, 12);
  outer.insert(outer.end(), inner.begin(), inner.end());
  return outer;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ClippedPaint,
    ::testing::Values(
        ClipCase{"a straight fill in a circle", true,
                 underClip(shape(shapePaintFill, rect(20, 20, 60, 60), 255, 0, 0), clipBy({circle(50, 50, 30)}),
                           20, 20, 80, 80),
                 {50, 50}, {23, 23}},
        ClipCase{"a curved fill in a triangle", false,
                 underClip(shape(shapePaintFill, circle(50, 50, 40), 0, 128, 0),
                           clipBy({polygon({{50, 10}, {90, 90}, {10, 90}})}), 10, 10, 90, 90),
                 {50, 70}, {25, 40}},
        ClipCase{"a shading's bands in a circle", false,
                 underClip(twoShadingBands(), clipBy({circle(50, 50, 30)}), 20, 20, 80, 80), {35, 50}, {22, 22}},
        ClipCase{"a fill in an even-odd ring", true,
                 underClip(shape(shapePaintFill, rect(20, 20, 60, 60), 0, 0, 255), clipBy({ringClipPath()}, true), 20, 20,
                           80, 80),
                 {50, 25}, {50, 50}},
        ClipCase{"a fill in a circle and a triangle", true,
                 underClip(shape(shapePaintFill, rect(20, 20, 60, 60), 255, 0, 255),
                           clipBy({circle(50, 50, 30), polygon({{20, 20}, {80, 20}, {20, 80}})}), 20, 20, 80, 80),
                 {35, 35}, {60, 60}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::to_string(info.index); });

// Wide lines through a triangle are drawn as a picture of their parts
// inside it, each line apart (no stroke joins one line's end to the next's
// start); a wide line the triangle holds whole, and one only its mitred
// ends cut, stay freeforms; a thin line is cut along its middle and stays
// a freeform (an underline broken where a descender's hole cuts it).
TEST(ClippedOutlines, WideCutOutlinesBecomePictures) {
  PageFixture f;
  auto triangle = clipBy({polygon({{50, 10}, {90, 90}, {10, 90}})});
  CapturedShape lines = shape(shapePaintStroke, {line(10, 40, 90, 40), line(10, 70, 90, 70)}, 255, 0, 0);
  lines.lineWidth = 4;
  CapturedShape held = shape(shapePaintStroke, {line(40, 80, 60, 80)}, 0, 0, 255);
  held.lineWidth = 4;
  // A frame's side in a mitred strip: the strip cuts only its ends.
  auto strip = clipBy({polygon({{0, 0}, {100, 0}, {96, 4}, {4, 4}})});
  CapturedShape side = shape(shapePaintStroke, {line(0, 2, 100, 2)}, 0, 0, 0);
  side.lineWidth = 4;
  // The page less a hole where a descender crosses the underline.
  std::vector<ShapePoint> pageLessHole = rect(0, 0, 200, 100), hole = rect(40, 92, 20, 6);
  pageLessHole.insert(pageLessHole.end(), hole.begin(), hole.end());
  CapturedShape underline = shape(shapePaintStroke, {line(10, 95, 90, 95)}, 0, 128, 0);
  underline.lineWidth = 1;
  addShapes(&f.settings, {underClip(lines, triangle, 10, 10, 90, 90), underClip(held, triangle, 10, 10, 90, 90),
                          underClip(side, strip, 0, 0, 100, 4),
                          underClip(underline, clipBy({pageLessHole}, true), 0, 0, 200, 100)});
  runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
  const std::vector<PathRecord>& paths = f.page()->paths;
  ASSERT_EQ(3u, paths.size());
  EXPECT_EQ(255, paths[0].blue);
  EXPECT_EQ(0, paths[1].red + paths[1].green + paths[1].blue);
  ASSERT_EQ(2u, paths[2].segments.size());
  EXPECT_NEAR(10, paths[2].segments[0].lineX0, 1e-9);
  EXPECT_NEAR(40, paths[2].segments[0].lineX1, 1e-9);
  EXPECT_NEAR(60, paths[2].segments[1].lineX0, 1e-9);
  EXPECT_NEAR(90, paths[2].segments[1].lineX1, 1e-9);
  const KVPdfImage* picture = onlyPicture(f);
  ASSERT_TRUE(picture);
  auto at = [&](int x, int y) {
    return std::make_pair(static_cast<int>(x - picture->x), static_cast<int>(y - picture->y));
  };
  // On the upper line inside the triangle and outside it, and between the
  // two lines, where a join would run.
  PngProbe png = probePng(picture->path, {at(50, 40), at(20, 40), at(50, 55)});
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(255, png.alphaAt(at(50, 40).first, at(50, 40).second));
  EXPECT_EQ(0, png.alphaAt(at(20, 40).first, at(20, 40).second));
  EXPECT_EQ(0, png.alphaAt(at(50, 55).first, at(50, 55).second));
}

// A filled bar too thin for a picture is an outline along its middle, cut
// where its clip paths cut it.
TEST(ClippedOutlines, ThinBarIsCutAlongItsMiddle) {
  PageFixture f;
  std::vector<ShapePoint> pageLessHole = rect(0, 0, 200, 100), hole = rect(40, 92, 20, 6);
  pageLessHole.insert(pageLessHole.end(), hole.begin(), hole.end());
  addShapes(&f.settings, {underClip(shape(shapePaintFill, rect(10, 94.5, 80, 1), 0, 0, 255),
                                    clipBy({pageLessHole}, true), 0, 0, 200, 100)});
  runPagePictures(f.settings, &f.model, 0, f.source.get(), &f.folder);
  EXPECT_TRUE(f.images().empty());
  ASSERT_EQ(1u, f.page()->paths.size());
  const std::vector<PathSegment>& pieces = f.page()->paths[0].segments;
  ASSERT_EQ(2u, pieces.size());
  EXPECT_NEAR(40, pieces[0].lineX1, 1e-9);
  EXPECT_NEAR(60, pieces[1].lineX0, 1e-9);
}

// A shape wholly outside its clip paths, within their box, shows nothing.
TEST(ClippedOutlines, ShapeOutsideItsClipPathsGivesNoPicture) {
  PageFixture f;
  addShapes(&f.settings, {underClip(shape(shapePaintFill, circle(15, 15, 4), 255, 0, 0),
                                    clipBy({polygon({{80, 10}, {90, 90}, {10, 90}})}), 10, 10, 90, 90)});
  runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
  EXPECT_TRUE(f.images().empty());
}

}  // namespace
