// Pattern and shading fills, with the capture of axial and radial shadings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "InterpTestKit.h"
#include "document/Limits.h"
#include "interpreter/GfxPath.h"

using namespace interpkit;

namespace {

// Tests how the sh operator and pattern fills reach a device. A shading is cut into bands, rings
// or pieces filled as paths, handed whole to a device that shades itself, or reduced to one
// covered box for a device that asks only for opaque cover. With capture on, the bands of one
// axial or radial shading share a single record appended after the last piece. Mesh and function
// pieces use plain fillPath and leave no record. Tiling patterns go to a tiling device in one
// call, or draw each cell as a form under engineLimits' caps.
std::string axialShading(const char* c0, const char* c1, const std::string& extra = "") {
  return std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
                     "/Domain [0 1] /C0 [") +
         c0 + "] /C1 [" + c1 + "] /N 1 >> " + extra + " >>";
}

// A gray radial shading growing from a point at 100,100 to a circle of radius 80. It is not
// extended, so it covers a disc that stays inside the 200 by 200 page.
const char* kRadial =
    "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [100 100 0 100 100 80] /Function << /FunctionType 2 "
    "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";

// Names the given shading /Sh in a resource dictionary; the content streams paint it under that
// name with sh.
std::string shadingResources(const std::string& shading) { return "<< /Shading << /Sh " + shading + " >> >>"; }

// Counts paint calls whose op matches exactly, so fillPath and fillPathCaptured are counted apart.
int countOps(const TraceDevice& dev, const std::string& op) {
  int n = 0;
  for (const PaintCall& p : dev.paints) n += p.op == op;
  return n;
}

TEST(AxialShading, ConstantColourPaintsTwoBandsInOneRecord) {
  ScopedSettings settings;
  // A capture scale of 1 keeps the record's device coordinates unscaled.
  settings->captureScale = 1;
  TraceDevice dev;
  dev.captureShapes = 1;
  EXPECT_EQ(renderContent(&dev, "/Sh sh", shadingResources(axialShading("1 0 0", "1 0 0"))), "");
  ASSERT_EQ(dev.paints.size(), 2u);
  for (const PaintCall& p : dev.paints) {
    EXPECT_EQ(p.op, "fillPathCaptured");
    EXPECT_EQ(p.paintKind, 3);
    EXPECT_EQ(p.paintPending, 1);
    EXPECT_EQ(p.inShading, 1);
    EXPECT_EQ(p.fillRgb, "1,0,0");
  }
  // The bands split the axis at its middle, across the whole clip box.
  EXPECT_EQ(dev.paints[0].path, "m 0,0 l 0,200 l 50,200 l 50,0 l 0,0 h");
  EXPECT_EQ(dev.paints[1].path, "m 50,0 l 50,200 l 100,200 l 100,0 l 50,0 h");
  ASSERT_EQ(settings->capturedShapes.size(), 1u);
  const CapturedShape& r = settings->capturedShapes[0];
  EXPECT_EQ(r.fromShading, 3);
  // Each band is a closed rectangle of four edges, so two bands give eight points in two subpaths;
  // the index sets number the points from 1.
  ASSERT_EQ(r.points.size(), 8u);
  ASSERT_EQ(r.subpathIndexSets.size(), 2u);
  EXPECT_EQ(r.subpathIndexSets[0], (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(r.subpathIndexSets[1], (std::vector<int>{5, 6, 7, 8}));
  // The edges in device space (top-down page of 200) times the scale.
  const ShapePoint& p = r.points[1];
  // The second point holds an edge of kind 0 from 0,0 to 50,0: the first band's edge along device
  // y 0.
  EXPECT_EQ(p.segmentKind, 0);
  EXPECT_DOUBLE_EQ(p.lineX0, 0);
  EXPECT_DOUBLE_EQ(p.lineY0, 0);
  EXPECT_DOUBLE_EQ(p.lineX1, 50);
  EXPECT_DOUBLE_EQ(p.lineY1, 0);
  EXPECT_EQ(p.red, 255);  // the record's colour as the device left it
}

TEST(AxialShading, BandsFollowTheColourAndShareOneRecord) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.captureShapes = 1;
  renderContent(&dev, "/Sh sh", shadingResources(axialShading("0 0 1", "1 1 0")));
  // A blue to yellow axis varies in colour, so it is cut into more bands, between 17 and 256 here.
  int bands = countOps(dev, "fillPathCaptured");
  EXPECT_GT(bands, 16);
  EXPECT_LE(bands, 256);
  // No record exists while any band is painted; the single record comes only after the last band.
  for (const PaintCall& p : dev.paints) EXPECT_EQ(p.shapesBefore, 0u);
  ASSERT_EQ(settings->capturedShapes.size(), 1u);
  // The record holds four points per band and one subpath per band.
  EXPECT_EQ(settings->capturedShapes[0].points.size(), 4u * bands);
  EXPECT_EQ(settings->capturedShapes[0].subpathIndexSets.size(), static_cast<size_t>(bands));
}

TEST(AxialShading, PaintedWhateverTheCurrentPoint) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.captureShapes = 1;
  // The path built before sh is ended by n; the shading still paints its two bands and makes its
  // record.
  EXPECT_EQ(renderContent(&dev, "-5 10 m 0 0 l n /Sh sh", shadingResources(axialShading("1 0 0", "1 0 0"))), "");
  EXPECT_EQ(dev.paints.size(), 2u);
  EXPECT_EQ(settings->capturedShapes.size(), 1u);
}

TEST(AxialShading, DeviceThatShadesItselfGetsTheWholeShading) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.captureShapes = 1;
  // With shadingFills set, the device takes the shading whole, so no bands are cut and nothing is
  // recorded.
  dev.shadingFills = true;
  renderContent(&dev, "/Sh sh", shadingResources(axialShading("1 0 0", "0 0 1")));
  EXPECT_EQ(dev.count("paintAxialShading"), 1);
  EXPECT_TRUE(dev.paints.empty());
  EXPECT_TRUE(settings->capturedShapes.empty());
}

TEST(AxialShading, SingularTransformPaintsNothing) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.captureShapes = 1;
  // An all-zero cm makes the transform singular, and nothing may be painted.
  renderContent(&dev, "0 0 0 0 0 0 cm /Sh sh", shadingResources(axialShading("1 0 0", "0 0 1")));
  EXPECT_TRUE(dev.paints.empty());
}

TEST(RadialShading, OneRecordAfterTheLastRing) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.captureShapes = 1;
  EXPECT_EQ(renderContent(&dev, "/Sh sh", shadingResources(kRadial)), "");
  // The rings are even-odd fills, each the area between two circles.
  int rings = countOps(dev, "fillPathEvenOddCaptured");
  EXPECT_GT(rings, 8);
  EXPECT_EQ(rings, static_cast<int>(dev.paints.size()));
  for (const PaintCall& p : dev.paints) {
    EXPECT_EQ(p.shapesBefore, 0u);
    EXPECT_EQ(p.paintKind, 3);
  }
  ASSERT_EQ(settings->capturedShapes.size(), 1u);
  // The radial record carries fromShading 4 and no points, unlike the axial record, which has 3
  // and its edges.
  EXPECT_EQ(settings->capturedShapes[0].fromShading, 4);
  EXPECT_TRUE(settings->capturedShapes[0].points.empty());
  // Two circles per ring: the first starts at the centre (radius 0).
  EXPECT_EQ(dev.paints[0].path.substr(0, 12), "m 100,100 l ");
}

TEST(RadialShading, EqualRadiiWithExtensionStayFinite) {
  ScopedSettings settings;
  TraceDevice dev;
  renderContent(&dev, "/Sh sh",
                shadingResources("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 10 150 150 10] "
                                 "/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] "
                                 "/N 1 >> >>"));
  // Centres 50,50 and 150,150 with equal radius 10, extended both ways: every path must hold
  // finite numbers, with no "nan" in its text.
  ASSERT_FALSE(dev.paints.empty());
  for (const PaintCall& p : dev.paints) EXPECT_EQ(p.path.find("nan"), std::string::npos) << p.path;
}

TEST(ShadingOperator, RoutineNameOnlyWithPrintCommands) {
  for (bool trace : {false, true}) {
    ScopedSettings settings(trace ? "printCommands yes\n" : "");
    TraceDevice dev;
    testing::internal::CaptureStdout();
    renderContent(&dev, "/Sh sh", shadingResources(axialShading("1 0 0", "0 0 1")));
    std::string out = testing::internal::GetCapturedStdout();
    // The routine name is printed exactly when printCommands is on.
    EXPECT_EQ(out.find("doAxialShFill\n") != std::string::npos, trace);
  }
}

TEST(ShadingOperator, ShadingBoxClipsAndThePathSurvives) {
  ScopedSettings settings;
  TraceDevice dev;
  renderContent(&dev, "10 10 m 20 20 l /Sh sh S",
                shadingResources(axialShading("1 0 0", "0 0 1", "/BBox [10 20 60 70]")));
  // The BBox's y of 20 to 70 flips to device y 130 to 180 on the 200-high page, giving the clip
  // 10,130,60,180.
  EXPECT_EQ(dev.count("clipToPath 10,130,60,180"), 1);
  ASSERT_FALSE(dev.paints.empty());
  // The path built before sh survives it: the final S strokes 10,10 to 20,20 as an ordinary paint,
  // outside the shading.
  EXPECT_EQ(dev.paints.back().op, "strokePathCaptured");
  EXPECT_EQ(dev.paints.back().path, "m 10,10 l 20,20");
  EXPECT_EQ(dev.paints.back().inShading, 0);
}

// Mesh shadings: pieces filled without records.
TEST(MeshShadings, FunctionTriangleAndPatchFillsMakeNoRecords) {
  ScopedSettings settings;
  std::string fn = streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }");
  std::string triangles;  // flag, x, y, grey per vertex
  const unsigned char tri[] = {0, 0, 0, 0, 0, 200, 0, 255, 0, 0, 200, 128};
  triangles.assign(reinterpret_cast<const char*>(tri), sizeof tri);
  // One Coons patch: flag, the 12 boundary points of a 90-unit square
  // (counter-clockwise from the origin), 4 corner greys.
  std::string patch(1, '\0');
  const int boundary[12][2] = {{0, 0},   {0, 30},  {0, 60},  {0, 90},  {30, 90}, {60, 90},
                               {90, 90}, {90, 60}, {90, 30}, {90, 0},  {60, 0},  {30, 0}};
  for (const auto& pt : boundary) {
    patch += static_cast<char>(pt[0]);
    patch += static_cast<char>(pt[1]);
  }
  for (int grey : {0, 4, 0, 4}) patch += static_cast<char>(grey);
  std::vector<std::string> objs = {
      fn,
      streamObject("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                   "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
                   triangles),
      streamObject("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                   "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
                   patch),
  };
  // The function shading's domain of 0 to 0.01 is scaled by the 10000 matrix to 0 to 100 in user
  // space. F, T and P use fn and the two mesh streams, in the order of objs.
  std::string res =
      "<< /Shading << /F << /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 0.01 0 0.01] "
      "/Matrix [10000 0 0 10000 0 0] /Function 5 0 R >> "
      "/T 6 0 R /P 7 0 R >> >>";
  TraceDevice dev;
  dev.captureShapes = 1;
  EXPECT_EQ(renderContent(&dev, "/F sh", res, objs), "");
  // The same device collects all three renders, so each count after the first subtracts the
  // earlier pieces.
  int functionPieces = countOps(dev, "fillPath");
  EXPECT_GT(functionPieces, 4);
  EXPECT_LE(functionPieces, 4096);
  EXPECT_EQ(renderContent(&dev, "/T sh", res, objs), "");
  int trianglePieces = countOps(dev, "fillPath") - functionPieces;
  EXPECT_GT(trianglePieces, 4);
  EXPECT_LE(trianglePieces, 256);
  EXPECT_EQ(renderContent(&dev, "/P sh", res, objs), "");
  int patchPieces = countOps(dev, "fillPath") - functionPieces - trianglePieces;
  EXPECT_GT(patchPieces, 4);
  EXPECT_LE(patchPieces, 4096);
  EXPECT_EQ(static_cast<int>(dev.paints.size()), functionPieces + trianglePieces + patchPieces);
  // Every piece is painted inside the shading, and none of them leaves a record.
  for (const PaintCall& p : dev.paints) EXPECT_EQ(p.inShading, 1);
  EXPECT_TRUE(settings->capturedShapes.empty());
}

// ---------------------------------------------------------------------------
// Pattern fills

std::string tiling(const std::string& cell, const std::string& steps = "/XStep 10 /YStep 10",
                   const std::string& resources = "<< >>", int paintType = 1) {
  // Builds a tiling pattern stream with a 10 by 10 box; paintType 1 gives a coloured pattern and 2
  // an uncoloured one that takes its colour from scn.
  return streamObject("/PatternType 1 /PaintType " + std::to_string(paintType) +
                          " /TilingType 1 /BBox [0 0 10 10] " + steps + " /Resources " + resources,
                      cell);
}

const char* kPatternOnlyResources = "<< /Pattern << /P 5 0 R >> >>";

TEST(TilingPattern, DeviceThatTilesGetsOneCall) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.tiling = true;
  dev.captureShapes = 1;
  EXPECT_EQ(renderContent(&dev, "/Pattern cs /P scn 0 0 50 30 re f", kPatternOnlyResources, {tiling("0 0 5 5 re f")}),
            "");
  // The 50 by 30 rectangle at a step of 10 gives cell indices 0 to 5 across and 0 to 3 up. They go
  // in one call, with the unit matrix and the 10 by 10 box.
  EXPECT_EQ(dev.count("fillTilingPattern 1 m=1,0,0,1,0,0 box=0,0,10,10 i=0,0,5,3 step=10,10"), 1);
  // The device tiles itself, so neither the cells nor the fill produce paths or records.
  EXPECT_TRUE(dev.paints.empty());
  EXPECT_TRUE(settings->capturedShapes.empty());
}

TEST(TilingPattern, CellsAreDrawnAsFormsAndRecordTheirOwnShapes) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.captureShapes = 1;
  EXPECT_EQ(renderContent(&dev, "/Pattern cs /P scn 0 0 50 30 re f 0 0 m 5 5 l S", kPatternOnlyResources,
                          {tiling("1 0 0 rg 0 0 5 5 re f")}),
            "");
  // 5 x 3 cells, each painting its square; the pattern fill itself gives no
  // record of its own.
  ASSERT_EQ(countOps(dev, "fillPathCaptured"), 15);
  // The cell's own 1 0 0 rg sets the fill colour of its squares.
  EXPECT_EQ(dev.paints[0].fillRgb, "1,0,0");
  // The first cell is the one at the origin, so its square runs from 0 to 5.
  EXPECT_EQ(dev.paints[0].path, "m 0,0 l 5,0 l 5,5 l 0,5 l 0,0 h");
  EXPECT_EQ(settings->capturedShapes.size(), 16u);  // the cells' and the final "S"
  EXPECT_EQ(dev.paints.back().op, "strokePathCaptured");
  EXPECT_EQ(dev.paints.back().path, "m 0,0 l 5,5");
  // The cell state: grey spaces, no pattern, line width 0.
  EXPECT_GE(dev.count("changeLineWidth 0"), 1);
}

TEST(TilingPattern, PatternFillWithoutPaintingInTheCellGivesNoRecord) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.captureShapes = 1;
  // The cell only sets a line width and paints nothing, so the fill half of B leaves no paint and
  // no record.
  renderContent(&dev, "/Pattern cs /P scn 0 0 50 30 re B", kPatternOnlyResources, {tiling("2 w")});
  // Only the stroke half of "B" is painted and recorded.
  ASSERT_EQ(dev.paints.size(), 1u);
  EXPECT_EQ(dev.paints[0].op, "strokePathCaptured");
  EXPECT_EQ(settings->capturedShapes.size(), 1u);
}

TEST(TilingPattern, UncolouredPatternTakesTheUnderlyingSpace) {
  ScopedSettings settings;
  TraceDevice dev;
  // The scn operands 0 0 1 are taken in the underlying DeviceRGB and used for both fill and stroke
  // inside the uncoloured cell.
  renderContent(&dev, "/PCS cs 0 0 1 /P scn 0 0 10 10 re f",
                "<< /ColorSpace << /PCS [/Pattern /DeviceRGB] >> /Pattern << /P 5 0 R >> >>",
                {tiling("0 0 5 5 re f", "/XStep 10 /YStep 10", "<< >>", 2)});
  ASSERT_FALSE(dev.paints.empty());
  EXPECT_EQ(dev.paints[0].fillRgb, "0,0,1");
  EXPECT_EQ(dev.paints[0].strokeRgb, "0,0,1");
}

TEST(TilingPattern, CellsPerFillAreCapped) {
  ScopedSettings settings;
  // engineLimits is written directly, so its old value is saved here and put back at the end.
  long long saved = engineLimits.tilingMaxCells;
  engineLimits.tilingMaxCells = 100;
  TraceDevice dev;
  // A 200 by 200 fill at a step of 1 would need 40000 cells; the limit of 100 stops it after
  // exactly 100 painted cells, with an error.
  std::string err = renderContent(&dev, "/Pattern cs /P scn 0 0 200 200 re f", kPatternOnlyResources,
                                  {tiling("0 0 1 1 re f", "/XStep 1 /YStep 1")});
  EXPECT_CONTAINS(err, "Too many tiling pattern cells (limit 100)");
  EXPECT_EQ(countOps(dev, "fillPathCaptured"), 100);
  engineLimits.tilingMaxCells = saved;
}

TEST(TilingPattern, SelfReferencingPatternStops) {
  ScopedSettings settings;
  // As above, the nesting limit is saved and put back by hand.
  int saved = engineLimits.patternMaxNesting;
  engineLimits.patternMaxNesting = 3;
  TraceDevice dev;
  std::string err = renderContent(&dev, "/Pattern cs /P scn 0 0 10 10 re f", kPatternOnlyResources,
                                  {tiling("/Pattern cs /P scn 0 0 10 10 re f 1 w", "/XStep 10 /YStep 10", kPatternOnlyResources)});
  EXPECT_CONTAINS(err, "Tiling patterns nested too deeply (limit 3)");
  EXPECT_GE(dev.count("changeLineWidth 1"), 3);
  engineLimits.patternMaxNesting = saved;
}

TEST(TilingPattern, DeviceWithoutNonTextContentSkipsTheFill) {
  ScopedSettings settings;
  TraceDevice dev;
  // A device without non-text content skips the pattern fill of B, leaving only its stroke.
  dev.nonText = false;
  renderContent(&dev, "/Pattern cs /P scn 0 0 50 30 re B", kPatternOnlyResources, {tiling("0 0 5 5 re f")});
  ASSERT_EQ(dev.paints.size(), 1u);
  EXPECT_EQ(dev.paints[0].op, "strokePathCaptured");
}

TEST(ShadingPattern, BoxIsClippedInPatternSpace) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.captureShapes = 1;
  std::string pattern = "<< /PatternType 2 /Matrix [1 0 0 1 100 100] /Shading " +
                        axialShading("1 0 0", "1 0 0", "/BBox [0 0 10 10]") + " >>";
  EXPECT_EQ(renderContent(&dev, "/Pattern cs /P scn 0 0 200 200 re f", "<< /Pattern << /P " + pattern + " >> >>"),
            "");
  // The box (0..10) moved by the pattern matrix to (100..110), in top-down
  // device space.
  ASSERT_GE(dev.count("clipToPath"), 1);
  // Flipped as 200 - y, the user y of 100 to 110 gives device y 90 to 100.
  EXPECT_EQ(dev.count("clipToPath 100,90,110,100"), 2);
  // The shading ran under the fill's paintPending: one record of its bands.
  EXPECT_EQ(countOps(dev, "fillPathCaptured"), 2);
  EXPECT_EQ(settings->capturedShapes.size(), 1u);
  EXPECT_EQ(settings->capturedShapes[0].fromShading, 3);
}

TEST(ShadingPattern, BackgroundFillsThePathFirst) {
  ScopedSettings settings;
  TraceDevice dev;
  std::string pattern =
      "<< /PatternType 2 /Shading " + axialShading("1 0 0", "1 0 0", "/Background [0 1 0]") + " >>";
  renderContent(&dev, "/Pattern cs /P scn 0 0 20 20 re f", "<< /Pattern << /P " + pattern + " >> >>");
  ASSERT_GE(dev.paints.size(), 3u);
  EXPECT_EQ(dev.paints[0].op, "fillPath");
  EXPECT_EQ(dev.paints[0].fillRgb, "0,1,0");
  EXPECT_EQ(dev.paints[0].path, "m 0,0 l 20,0 l 20,20 l 0,20 l 0,0 h");
}

// ---------------------------------------------------------------------------
// Devices that take only what opaque paint covers

// Keeps the box that the fills that are upright device rectangles make
// together: what a device reading text takes from the bands of a drawing
// device.
class BandBoxDevice : public TraceDevice {
 public:
  int uprightBands = 0;
  double box[4] = {0, 0, 0, 0};
  // Keeps the parent's logging, then looks only at fills of one subpath with at least four points.
  // Their first four points are mapped to device space, and if uprightDeviceBox finds an upright
  // rectangle, that band is merged into box.
  void fillPathCaptured(GfxDrawState* s, CapturedShape* shape) override {
    TraceDevice::fillPathCaptured(s, shape);
    const GfxPathSet* path = s->path();
    if (path->partCount() != 1 || path->part(0)->pointCount() < 4) return;
    double xs[4], ys[4], band[4];
    for (int i = 0; i < 4; ++i) s->toDevice(path->part(0)->x(i), path->part(0)->y(i), &xs[i], &ys[i]);
    if (!OutputDev::uprightDeviceBox(xs, ys, band)) return;
    for (int i = 0; i < 2; ++i) {
      // The first upright band sets the box; later bands widen it, by minimum on the low corner
      // and maximum on the high one.
      box[i] = uprightBands == 0 ? band[i] : std::min(box[i], band[i]);
      box[i + 2] = uprightBands == 0 ? band[i + 2] : std::max(box[i + 2], band[i + 2]);
    }
    ++uprightBands;
  }
};

// Asks for opaque cover only, and logs every box given to coverBox as number text.
class CoverDevice : public TraceDevice {
 public:
  std::vector<std::string> boxes;
  PaintUse paintUse() override { return PaintUse::opaqueCover; }
  void coverBox(GfxDrawState* s, double xMin, double yMin, double xMax, double yMax) override {
    double box[4] = {xMin, yMin, xMax, yMax};
    boxes.push_back(numbers(box, 4));
  }
};

// The bands cover together: a word across two of them is as hidden as one
// inside a band. The device gets one box, the area of all the bands.
TEST(CoverOnlyDevice, AxialShadingGivesTheBoxOfAllItsBandsAndNoPaths) {
  struct Case {
    const char* what;
    std::string content;
    std::string shading;
    const char* cover;    // the box given, none if null
    bool uprightBands;    // the bands drawn are upright and make the box together
  };
  // A circle of radius 50 around 50,50, built of four Bézier quarters.
  const char* kDisc =
      "100 50 m 100 77.6 77.6 100 50 100 c 22.4 100 0 77.6 0 50 c 0 22.4 22.4 0 50 0 c 77.6 0 100 22.4 100 50 c h";
  const char* kSlanted =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 100] /Function << /FunctionType 2 "
      "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >> %s >>";
  // The slanted shading is formatted twice: once extended both ways and once with nothing in the
  // %s slot.
  char slantedExtended[512], slantedStrip[512];
  std::snprintf(slantedExtended, sizeof slantedExtended, kSlanted, "/Extend [true true]");
  std::snprintf(slantedStrip, sizeof slantedStrip, kSlanted, "");
  // The expected boxes are device boxes on the 200-high page. For the quarter turn, the axis along
  // user x from 0 to 100 lands on page y 0 to 100, which is device y 100 to 200.
  const Case cases[] = {
      {"horizontal axis", "/Sh sh", axialShading("0 0 1", "1 1 0"), "0,0,100,200", true},
      {"nearly one colour", "/Sh sh", axialShading("0.5 0.5 0.5", "0.51 0.5 0.5"), "0,0,100,200", true},
      {"vertical axis, clipped", "20 30 100 50 re W n /Sh sh",
       "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 30 0 80] /Function << /FunctionType 2 "
       "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
       "20,120,120,170", true},
      {"turned a quarter", "0 1 -1 0 200 0 cm /Sh sh", axialShading("1 0 0", "0 1 0"), "0,100,200,200", true},
      // Extended both ways, a slanted axis paints all of the clip.
      {"slanted axis, extended", "/Sh sh", slantedExtended, "0,0,200,200", false},
      // Not extended, it paints a slanted strip, which covers no upright
      // box.
      {"slanted axis, not extended", "/Sh sh", slantedStrip, nullptr, false},
      {"half transparent", "/G gs /Sh sh", axialShading("0 0 1", "1 1 0"), nullptr, false},
      // A clip of another shape than its box leaves the box's corners
      // showing what lies below; once restored, the clip is its box again.
      {"clipped to a disc", kDisc + std::string(" W n /Sh sh"), axialShading("0 0 1", "1 1 0"), nullptr, false},
      {"a disc clip restored", "q " + std::string(kDisc) + " W n Q /Sh sh", axialShading("0 0 1", "1 1 0"),
       "0,0,100,200", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSettings settings;
    // The ExtGState G sets a fill alpha of 0.5 for the half transparent cases.
    std::string res = "<< /Shading << /Sh " + c.shading + " >> /ExtGState << /G << /ca 0.5 >> >> >>";
    // Each case runs twice: on a drawing device to see the bands, and on the cover device, which
    // must get no paths at all.
    BandBoxDevice drawn;
    EXPECT_EQ(renderContent(&drawn, c.content, res), "");
    CoverDevice cover;
    EXPECT_EQ(renderContent(&cover, c.content, res), "");
    EXPECT_TRUE(cover.paints.empty()) << cover.paints.size() << " banded paths";
    if (!c.cover) {
      EXPECT_TRUE(cover.boxes.empty());
      continue;
    }
    EXPECT_EQ(cover.boxes, std::vector<std::string>{c.cover});
    // Where the bands are upright, the box the drawn bands make together must equal the single box
    // the cover device got.
    if (c.uprightBands) {
      EXPECT_GT(drawn.uprightBands, 1);
      EXPECT_EQ(numbers(drawn.box, 4), c.cover);
    }
  }
}

// A radial or function-based shading gives the box it surely covers: the
// whole clip when every corner of the clip's box lies in what it paints,
// and a function's domain when that is an upright box. Rings, discs that
// leave the clip's corners and slanted domains give none.
TEST(CoverOnlyDevice, RadialAndFunctionShadingsGiveTheBoxTheySurelyCover) {
  struct Case {
    const char* what;
    const char* content;
    std::string shading;
    const char* cover;  // the box given, none if null
  };
  // Builds a gray radial shading from the given coords and Extend pair.
  auto radial = [](const char* coords, const char* extend) {
    return std::string("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [") + coords +
           "] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> /Extend [" + extend + "] >>";
  };
  // Builds a gray function shading over the default unit domain, placed by the given matrix.
  auto function = [](const char* matrix) {
    return std::string("<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [") + matrix +
           "] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
  };
  // Function boxes flip as 200 - y: the matrix 100 0 0 100 50 20 places the unit domain at x 50 to
  // 150 and y 20 to 120, which is device y 80 to 180.
  const Case cases[] = {
      // Extended, the last circle passes through the clip's corners, and
      // its polygon misses a sliver there: the clip less a device unit.
      {"radial, extended both ways", "/Sh sh", radial("100 100 10 100 100 20", "true true"), "1,1,199,199"},
      {"radial, a point grown past the corners", "/Sh sh", radial("100 100 0 100 100 150", "false false"),
       "0,0,200,200"},
      {"radial, shrinking to its end", "/Sh sh", radial("90 100 150 100 100 20", "false true"), "0,0,200,200"},
      {"radial, ring around the clip", "0 0 50 50 re W n /Sh sh", radial("150 150 10 150 150 300", "false false"),
       "0,150,50,200"},
      {"radial, ring with its hole in the clip", "/Sh sh", radial("100 100 10 100 100 300", "false false"),
       nullptr},
      {"radial, disc inside the clip", "/Sh sh", radial("100 100 0 100 100 80", "false false"), nullptr},
      {"radial, cone of circles side by side", "/Sh sh", radial("50 50 10 150 150 10", "true true"), nullptr},
      // Drawn out no farther than twenty times its growth: short of the
      // corners.
      {"radial, extension stopped short", "/Sh sh", radial("100 100 10 100 100 11", "true true"), nullptr},
      {"radial, half transparent", "/G gs /Sh sh", radial("100 100 10 100 100 20", "true true"), nullptr},
      {"function, over the page", "/Sh sh", function("200 0 0 200 0 0"), "0,0,200,200"},
      {"function, a box in the page", "/Sh sh", function("100 0 0 100 50 20"), "50,80,150,180"},
      {"function, clip inside the domain", "20 20 10 10 re W n /Sh sh", function("100 0 0 100 0 0"),
       "20,170,30,180"},
      {"function, turned", "/Sh sh", function("100 100 -100 100 100 0"), nullptr},
      {"function, half transparent", "/G gs /Sh sh", function("200 0 0 200 0 0"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSettings settings;
    std::string res = "<< /Shading << /Sh " + c.shading + " >> /ExtGState << /G << /ca 0.5 >> >> >>";
    CoverDevice cover;
    EXPECT_EQ(renderContent(&cover, c.content, res), "");
    EXPECT_TRUE(cover.paints.empty()) << cover.paints.size() << " paths";
    if (!c.cover) {
      EXPECT_TRUE(cover.boxes.empty());
    } else {
      EXPECT_EQ(cover.boxes, std::vector<std::string>{c.cover});
    }
  }
}

TEST(CoverOnlyDevice, FunctionRadialAndMeshShadingsAreNotCut) {
  std::string fn = streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }");
  const unsigned char tri[] = {0, 0, 0, 0, 0, 200, 0, 255, 0, 0, 200, 128};
  std::vector<std::string> objs = {
      fn, streamObject("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                       "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
                       std::string(reinterpret_cast<const char*>(tri), sizeof tri))};
  // F covers the page with its domain scaled by 200, R is the radial disc kRadial, and T is the
  // triangle mesh stream.
  std::string res = std::string("<< /Shading << /F << /ShadingType 1 /ColorSpace /DeviceGray /Matrix [200 0 0 200 0 0] "
                                "/Function 5 0 R >> /R ") +
                    kRadial + " /T 6 0 R >> >>";
  // What each covers: the function's domain is the whole page; the radial
  // disc leaves the page's corners; a mesh covers nothing.
  const std::pair<const char*, std::vector<std::string>> contents[] = {
      {"/F sh", {"0,0,200,200"}}, {"/R sh", {}}, {"/T sh", {}}, {"/Pattern cs /P scn 0 0 90 90 re f", {}}};
  for (const auto& entry : contents) {
    const char* content = entry.first;
    SCOPED_TRACE(content);
    ScopedSettings settings;
    TraceDevice drawn;
    // Drops the closing >> of res to add a shading pattern P of kRadial to the same dictionary.
    std::string withPattern = res.substr(0, res.size() - 2) + " /Pattern << /P << /PatternType 2 /Shading " +
                              kRadial + " >> >> >>";
    renderContent(&drawn, content, withPattern, objs);
    // The drawing device must see more than two paths, so each case does paint something.
    EXPECT_GT(drawn.paints.size(), 2u);
    CoverDevice cover;
    EXPECT_EQ(renderContent(&cover, content, withPattern, objs), "");
    EXPECT_TRUE(cover.paints.empty());
    EXPECT_EQ(cover.boxes, entry.second);
  }
}

// Logs the user-space box of every fill.
class PieceBoxDevice : public TraceDevice {
 public:
  std::vector<std::vector<double>> pieces;
  // Replaces the parent's fillPath, so these fills are not logged in paints. The user-space box
  // over all subpaths is kept instead, starting from ±1e300 so that the first point sets it.
  void fillPath(GfxDrawState* s) override {
    const GfxPathSet* path = s->path();
    std::vector<double> box = {1e300, 1e300, -1e300, -1e300};
    for (int i = 0; i < path->partCount(); ++i) {
      for (int j = 0; j < path->part(i)->pointCount(); ++j) {
        box[0] = std::min(box[0], path->part(i)->x(j));
        box[1] = std::min(box[1], path->part(i)->y(j));
        box[2] = std::max(box[2], path->part(i)->x(j));
        box[3] = std::max(box[3], path->part(i)->y(j));
      }
    }
    pieces.push_back(box);
  }
};

TEST(FunctionShading, ClippedShadingIsCutOnlyWhereTheClipShows) {
  std::string res =
      "<< /Shading << /F << /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [200 0 0 200 0 0] "
      "/Function 5 0 R >> >> >>";
  std::vector<std::string> objs = {
      streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy mul 3 1 roll exch }")};
  struct Case {
    const char* content;
    double clip[4];  // user space
  };
  // Clip boxes are in the user space the pieces are logged in. The second reaches past 200, so
  // only the part inside the domain counts; the third lies in the space moved by 30,30.
  const Case cases[] = {
      {"q 40 60 12 8 re W n /F sh Q", {40, 60, 52, 68}},
      {"q 150 150 100 100 re W n /F sh Q", {150, 150, 200, 200}},  // reaching past the domain
      {"q 1 0 0 1 30 30 cm 0 0 10 10 re W n /F sh Q", {0, 0, 10, 10}},  // pieces in the moved space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    PieceBoxDevice dev;
    EXPECT_EQ(renderContent(&dev, c.content, res, objs), "");
    ASSERT_FALSE(dev.pieces.empty());
    // Every piece meets the clip box, and together they cover it.
    std::vector<double> all = dev.pieces[0];
    for (const std::vector<double>& p : dev.pieces) {
      // Each piece must overlap the clip box strictly on every side.
      EXPECT_LT(p[0], c.clip[2]);
      EXPECT_LT(p[1], c.clip[3]);
      EXPECT_GT(p[2], c.clip[0]);
      EXPECT_GT(p[3], c.clip[1]);
      for (int k = 0; k < 2; ++k) all[k] = std::min(all[k], p[k]);
      for (int k = 2; k < 4; ++k) all[k] = std::max(all[k], p[k]);
    }
    // The union of the pieces must reach each edge of the clip, allowing 1e-9 for rounding.
    EXPECT_LE(all[0], c.clip[0] + 1e-9);
    EXPECT_LE(all[1], c.clip[1] + 1e-9);
    EXPECT_GE(all[2], c.clip[2] - 1e-9);
    EXPECT_GE(all[3], c.clip[3] - 1e-9);
  }
  // A clip outside the domain shows nothing of the shading.
  PieceBoxDevice outside;
  // A clip at -50 to -40 lies wholly outside the domain, so no piece is filled.
  renderContent(&outside, "q -50 -50 10 10 re W n /F sh Q", res, objs);
  EXPECT_TRUE(outside.pieces.empty());
}

// Logs the shading object each "sh" hands to a device that shades itself.
class ShadingIdentityDevice : public TraceDevice {
 public:
  std::vector<const void*> shadings;
  // Setting shadingFills makes the interpreter hand each shading whole to paintAxialShading.
  ShadingIdentityDevice() { shadingFills = true; }
  // Only the pointer is kept, to compare the object handed over by one sh with the next.
  void paintAxialShading(GfxDrawState* s, GfxAxialShading* sh) override { shadings.push_back(sh); }
};

TEST(ShadingOperator, ShadingUsedAgainOnThePageIsParsedOnce) {
  std::vector<std::string> objs = {axialShading("1 0 0", "0 0 1"), axialShading("0 1 0", "0 0 1")};
  ShadingIdentityDevice dev;
  // A is painted at calls 0, 1 and 3, B at call 2, and the inline C at calls 4 and 5.
  EXPECT_EQ(renderContent(&dev, "/A sh q 0 0 10 10 re W n /A sh Q /B sh /A sh /C sh /C sh",
                          "<< /Shading << /A 5 0 R /B 6 0 R /C " + axialShading("0 0 0", "1 1 1") + " >> >>", objs),
            "");
  ASSERT_EQ(dev.shadings.size(), 6u);
  // The later uses of A, even inside q and a clip, get the same shading object; B, a different
  // object, gets another.
  EXPECT_EQ(dev.shadings[0], dev.shadings[1]);
  EXPECT_EQ(dev.shadings[0], dev.shadings[3]);
  EXPECT_NE(dev.shadings[0], dev.shadings[2]);
}

}  // namespace
