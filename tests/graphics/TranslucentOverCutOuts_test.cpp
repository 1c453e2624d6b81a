// Translucent shapes over cut-outs of the page raster: a cut-out already
// shows every paint of its area, so a picture drawn from translucent shapes
// and laid above it (a greater key) leaves that area out; opaque pictures,
// pictures below the cut-out and pictures beside it are drawn as before,
// and so are pictures over a see-through image (no cut-out).
#include <gtest/gtest.h>

#include "GraphicsTestKit.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/ShapeGroups.h"

using namespace graphics_test;

namespace {

// The image covers raster pixels 0-124, page points 0-90 both ways.
const int kImageSide = 125;

// An image drawn at half opacity: its record carries its own colours.
void addSeeThroughImage(EngineSettings* settings, int side) {
  addImage(settings, 0, 0, side, side);
  CapturedImage& image = settings->capturedImages.back();
  image.sampleColumns = side;
  image.sampleBytes = 3;
  image.samples.assign(static_cast<size_t>(side) * side * 3, 200);
  image.ownRgba.resize(static_cast<size_t>(side) * side * 4);
  for (size_t i = 0; i < image.ownRgba.size(); i += 4) {
    image.ownRgba[i] = 0, image.ownRgba[i + 1] = 160, image.ownRgba[i + 2] = 90, image.ownRgba[i + 3] = 128;
  }
}

struct Probe {
  double x, y;  // page point
  int alpha;    // expected alpha of the shape's picture there
};

struct Case {
  const char* name;
  bool imageFirst;  // the image is painted before the shapes (lies below them)
  bool busy;        // the page becomes one whole-page picture
  std::vector<CapturedShape> shapes;
  bool shapePicture;  // the first shape's picture is on the page
  std::vector<Probe> probes;
  bool seeThroughImage = false;  // the image is a picture of its own colours at half opacity
};

CapturedShape tinted(CapturedShape s, double alpha) {
  s.fillAlpha = alpha;
  s.strokeAlpha = alpha;
  return s;
}

std::vector<Case> cases() {
  CapturedShape tintInside = tinted(shape(shapePaintFill, rect(20, 20, 40, 40), 255, 0, 0), 0.3);
  CapturedShape tintAcross = tinted(shape(shapePaintFill, rect(70, 20, 40, 40), 255, 0, 0), 0.3);
  CapturedShape opaqueInside = shape(shapePaintFill, rect(20, 20, 40, 40), 255, 0, 0);
  CapturedShape tintBeside = tinted(shape(shapePaintFill, rect(120, 20, 40, 40), 255, 0, 0), 0.3);
  CapturedShape curvedInside = tinted(shape(shapePaintFill, circle(40, 40, 20), 0, 0, 255), 0.5);
  CapturedShape strokeAcross = shape(shapePaintStroke, circle(90, 40, 20), 0, 128, 0);
  strokeAcross.lineWidth = 6;
  strokeAcross.strokeAlpha = 0.5;
  CapturedShape opaqueMate = shape(shapePaintFill, circle(122, 40, 10), 0, 0, 0);
  return {
      {"translucent fill inside the image: not written", true, false, {tintInside}, false, {}},
      {"translucent fill across the image's edge: the part outside", true, false, {tintAcross}, true,
       {{75, 30, 0}, {89, 50, 0}, {100, 30, 77}, {105, 55, 77}}},
      {"opaque fill inside the image: as before", true, false, {opaqueInside}, true, {{40, 40, 255}}},
      {"translucent fill under the image: as before", false, false, {tintInside}, true, {{40, 40, 77}}},
      {"translucent fill beside the image: as before", true, false, {tintBeside}, true, {{140, 40, 77}}},
      {"translucent curved fill inside the image: not written", true, false, {curvedInside}, false, {}},
      {"group with a translucent stroke across the edge: the part outside", true, false,
       {strokeAcross, opaqueMate}, true, {{70, 40, 0}, {110, 40, 128}, {122, 40, 255}}},
      {"translucent curved fill on a busy page: not written", true, true, {curvedInside}, false, {}},
      // The whole-page picture of a busy page shows every shape.
      {"opaque curved fill on a busy page: not written", true, true,
       {shape(shapePaintFill, circle(40, 40, 20), 0, 0, 255)}, false, {}},
      // A see-through image is no copy of the raster: the paint laid over
      // it shows only in its own picture, which keeps its tint there.
      {"translucent fill inside a see-through image: whole", true, false, {tintInside}, true, {{40, 40, 77}}, true},
      {"translucent curved fill across a see-through image: whole", true, false, {curvedInside}, true,
       {{40, 40, 128}}, true},
  };
}

TEST(TranslucentOverCutOuts, CutOutAreasAreLeftOut) {
  for (const Case& c : cases()) {
    PageFixture f;
    if (c.busy) f.source = std::make_unique<FixedPageRaster>(f.raster.get(), true);
    auto image = [&] {
      if (c.seeThroughImage)
        addSeeThroughImage(&f.settings, kImageSide);
      else
        addImage(&f.settings, 0, 0, kImageSide, kImageSide);
    };
    if (c.imageFirst) image();
    addShapes(&f.settings, c.shapes);
    if (!c.imageFirst) image();
    int key = f.settings.capturedShapes[0].sequence;
    PageContext context(f.settings, &f.model, 0, f.source.get(), &f.folder);
    extractPageVectors(context);
    extractPagePictures(context);
    dedupePageImages(&f.model, 0, f.folder.pageRasterPngPath);
    const KVPdfImage* picture = nullptr;
    for (const KVPdfImage* p : f.images())
      if (p->key == key && p->path != f.folder.pageRasterPngPath) picture = p;
    ASSERT_EQ(c.shapePicture, picture != nullptr) << c.name;
    // The image's cut-out (or the whole page) is there in every case.
    EXPECT_EQ(c.shapePicture ? 2u : 1u, f.images().size()) << c.name;
    if (!picture) continue;
    std::vector<std::pair<int, int>> points;
    for (const Probe& p : c.probes)
      points.push_back({static_cast<int>(p.x - picture->x), static_cast<int>(p.y - picture->y)});
    PngProbe png = probePng(picture->path, points);
    ASSERT_TRUE(png.ok) << c.name;
    for (size_t i = 0; i < c.probes.size(); ++i)
      EXPECT_NEAR(c.probes[i].alpha, png.alphaAt(points[i].first, points[i].second), 2)
          << c.name << " at (" << c.probes[i].x << ", " << c.probes[i].y << ")";
  }
}

}  // namespace

// Freeform outlines lie above every picture: a translucent one is cut
// where it runs inside a cut-out with its whole width, wherever it stands
// in paint order.
struct OutlineCase {
  const char* name;
  bool imageFirst;
  double alpha;
  std::vector<ShapePoint> points;
  std::vector<std::vector<double>> kept;  // x0, y0, x1, y1 of each segment; none: no path
};

TEST(TranslucentOverCutOuts, OutlinesAreCutInsideCutOuts) {
  // The image covers page points 36-108 across and 14.4-86.4 down; a line 2
  // points wide runs inside it with its whole width within 37-107 and
  // 15.4-85.4.
  const OutlineCase cases[] = {
      {"across the image", true, 0.5, {line(10, 50, 150, 50)}, {{10, 50, 37, 50}, {107, 50, 150, 50}}},
      {"painted before the image", false, 0.5, {line(10, 50, 150, 50)}, {{10, 50, 37, 50}, {107, 50, 150, 50}}},
      {"wholly inside", true, 0.5, {line(40, 20, 100, 80), line(100, 80, 60, 80)}, {}},
      {"along the image's edge", true, 0.5, {line(36, 20, 36, 80)}, {{36, 20, 36, 80}}},
      {"a polyline in and out", true, 0.5, {line(60, 50, 60, 100), line(60, 100, 80, 100)},
       {{60, 85.4, 60, 100}, {60, 100, 80, 100}}},
      {"opaque across the image", true, 1.0, {line(10, 50, 150, 50)}, {{10, 50, 150, 50}}},
  };
  for (const OutlineCase& c : cases) {
    PageFixture f;
    if (c.imageFirst) addImage(&f.settings, 50, 20, 100, 100);
    CapturedShape s = shape(shapePaintStroke, c.points, 0, 0, 200);
    s.lineWidth = 2;
    s.strokeAlpha = c.alpha;
    addShapes(&f.settings, {s});
    if (!c.imageFirst) addImage(&f.settings, 50, 20, 100, 100);
    runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
    if (c.kept.empty()) {
      EXPECT_TRUE(f.page()->paths.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(1u, f.page()->paths.size()) << c.name;
    const PathRecord& path = f.page()->paths[0];
    EXPECT_DOUBLE_EQ(c.alpha, path.alpha) << c.name;
    EXPECT_EQ(200, path.blue) << c.name;
    ASSERT_EQ(c.kept.size(), path.segments.size()) << c.name;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      const PathSegment& seg = path.segments[i];
      const double got[4] = {seg.lineX0, seg.lineY0, seg.lineX1, seg.lineY1};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.kept[i][k], got[k], 1e-9) << c.name << " segment " << i;
    }
  }
}

// Fills too large to draw are cut out of the raster, and two that overlap
// are one cut-out of their common box: the vector step knows that box
// before it draws, so a translucent curved fill painted after them within
// it is not written, and a translucent outline is cut where it runs inside
// it, also where neither fill lies alone.
TEST(TranslucentOverCutOuts, JoinedFillCutOutsAreKnownBeforeShapesAreDrawn) {
  PageFixture f(1500, 100);  // raster 2084 x 139
  CapturedShape curved = shape(shapePaintFill, circle(1400, 18, 5), 0, 0, 255);
  curved.fillAlpha = 0.5;
  CapturedShape outline = shape(shapePaintStroke, {line(1370, 15, 1470, 15)}, 0, 0, 200);
  outline.lineWidth = 2;
  outline.strokeAlpha = 0.5;
  // The fills' cut-outs cover pixels 13-1889 x 13-56 and 138-2014 x 41-84;
  // joined, page points 9.36-1450.08 across and 9.36-60.48 down.
  addShapes(&f.settings, {shape(shapePaintFill, rect(10, 10, 1350, 30), 200, 0, 0),
                          shape(shapePaintFill, rect(100, 30, 1350, 30), 0, 200, 0), curved, outline});
  PageContext context(f.settings, &f.model, 0, f.source.get(), &f.folder);
  extractPageVectors(context);
  extractPagePictures(context);
  dedupePageImages(&f.model, 0, f.folder.pageRasterPngPath);
  ASSERT_EQ(1u, f.images().size());
  EXPECT_EQ(0, f.images()[0]->key);
  ASSERT_EQ(1u, f.page()->paths.size());
  const PathRecord& path = f.page()->paths[0];
  ASSERT_EQ(1u, path.segments.size());
  EXPECT_NEAR(1449.08, path.segments[0].lineX0, 1e-6);
  EXPECT_NEAR(1470, path.segments[0].lineX1, 1e-6);
}
