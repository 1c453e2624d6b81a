// Sorting captured shapes into freeform paths and boxes, and grouping the
// boxes by overlap.
#include "KVPdf/graphics/ShapeGroups.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "GraphicsTestKit.h"

using namespace graphics_test;

namespace {

struct SortCase {
  const char* name;
  CapturedShape shape;
  size_t paths;
  const char* picturePrefix;  // null: no picture from this step
};

class SortShapes : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortShapes, PathsAndPictures) {
  PageFixture f;
  addShapes(&f.settings, {GetParam().shape});
  runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
  EXPECT_EQ(GetParam().paths, f.page()->paths.size());
  if (GetParam().picturePrefix) {
    ASSERT_EQ(1u, f.images().size());
    EXPECT_EQ(0u, fileName(f.images()[0]->path).rfind(GetParam().picturePrefix, 0)) << f.images()[0]->path;
  } else {
    EXPECT_TRUE(f.images().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortShapes,
    ::testing::Values(
        SortCase{"StraightStroke", shape(shapePaintStroke, {line(10, 10, 50, 10), line(50, 10, 50, 40)}), 1, nullptr},
        SortCase{"StraightCloseStroke", shape(shapePaintStrokeClose, rect(10, 10, 30, 20)), 1, nullptr},
        SortCase{"StrokeWithOneCurve",
                 shape(shapePaintStroke, {line(10, 10, 50, 10), curve(50, 10, 60, 20, 60, 30, 50, 40)}), 0,
                 "GraphicCurveImg_"},
        SortCase{"FilledRectangle", shape(shapePaintFill, rect(10, 10, 30, 20)), 0, nullptr},
        SortCase{"FilledCircle", shape(shapePaintFill, circle(50, 50, 20)), 0, "GraphicCurveImg_"},
        SortCase{"StraightShadingShape", shape(shapePaintFill, rect(10, 10, 30, 20), 0, 0, 0, 1), 0,
                 "GraphicCurveImg_"},
        SortCase{"AxialBandRecord", shape(shapePaintFillEvenOdd, rect(10, 10, 30, 20), 0, 0, 0, 3), 0,
                 "GraphicCurveImg_"},
        SortCase{"FillWithCurveAfterStraightPoints",
                 shape(shapePaintFill, {line(10, 10, 50, 10), curve(50, 10, 60, 20, 60, 30, 10, 10)}), 0,
                 "GraphicCurveImg_"},
        SortCase{"NoPoints", shape(shapePaintStroke, {}), 0, nullptr}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

// The path takes the stroke's segments whole; the shape keeps no copy of
// them, while a fill and a curve, which later steps draw, keep theirs.
TEST(ExtractPageVectors, PathTakesTheStrokeAsCaptured) {
  PageFixture f;
  CapturedShape s = shape(shapePaintStrokeClose, {line(1.5, 2.5, 3.5, 4.5, 10, 20, 30), line(3.5, 4.5, 9, 9)},
                          40, 50, 60);
  s.lineWidth = 2.25;
  s.fillAlpha = 0.9;
  s.strokeAlpha = 0.4;
  s.lineCap = 2;
  s.dash = std::make_shared<const CapturedDash>(CapturedDash{{3, 1.5, 0.5}, 2});
  s.points[0].colorExtra = 7;
  s.subpathIndexSets = {{1, 2}};
  addShapes(&f.settings, {s, shape(shapePaintFill, rect(10, 10, 30, 20)),
                          shape(shapePaintStroke, {curve(50, 10, 60, 20, 60, 30, 50, 40)})});
  runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
  const CapturedShape& taken = f.settings.capturedShapes[0];
  EXPECT_TRUE(taken.points.empty() && taken.subpathIndexSets.empty());
  EXPECT_EQ(shapePaintStrokeClose, taken.paintKind);
  EXPECT_DOUBLE_EQ(0.4, taken.strokeAlpha);
  EXPECT_EQ(4u, f.settings.capturedShapes[1].points.size());
  EXPECT_EQ(1u, f.settings.capturedShapes[2].points.size());
  ASSERT_EQ(1u, f.page()->paths.size());
  const PathRecord& path = f.page()->paths[0];
  EXPECT_EQ(1, path.kind);
  EXPECT_EQ(0, path.flag);
  EXPECT_EQ(40, path.red);
  EXPECT_EQ(50, path.green);
  EXPECT_EQ(60, path.blue);
  EXPECT_DOUBLE_EQ(2.25, path.lineWidth);
  EXPECT_DOUBLE_EQ(0.4, path.alpha);  // an outline: the stroke's opacity
  EXPECT_EQ(2, path.lineCap);
  EXPECT_EQ((std::vector<double>{3, 1.5, 0.5}), path.dash);
  EXPECT_DOUBLE_EQ(2, path.dashPhase);
  ASSERT_EQ(2u, path.segments.size());
  const PathSegment& seg = path.segments[0];
  EXPECT_DOUBLE_EQ(1.5, seg.lineX0);
  EXPECT_DOUBLE_EQ(2.5, seg.lineY0);
  EXPECT_DOUBLE_EQ(3.5, seg.lineX1);
  EXPECT_DOUBLE_EQ(4.5, seg.lineY1);
  EXPECT_EQ(10, seg.red);
  EXPECT_EQ(20, seg.green);
  EXPECT_EQ(30, seg.blue);
  EXPECT_EQ(7, seg.colorExtra);  // the segment is copied whole
  EXPECT_EQ(0, seg.segmentKind);
}

TEST(ExtractPageVectors, OutOfRangePageOrNoShapesDoNothing) {
  PageFixture f;
  addShapes(&f.settings, {shape(shapePaintStroke, {line(0, 0, 5, 5)})});
  runPageVectors(f.settings, &f.model, 1, f.source.get(), &f.folder);
  runPageVectors(f.settings, &f.model, -1, f.source.get(), &f.folder);
  EXPECT_TRUE(f.page()->paths.empty());
}

TEST(ExtractPageVectors, RunsUnlessBothLimitsArePassed) {
  struct Case {
    int images, shapes;
    bool runs;
  };
  for (Case c : {Case{101, 1001, false}, Case{101, 50, true}, Case{100, 1001, true}, Case{101, 1000, true},
                 Case{0, 0, true}}) {
    PageFixture f;
    for (int i = 0; i < c.images; ++i) addImage(&f.settings, 0, 0, 4, 4);
    f.settings.capturedShapes.resize(c.shapes);
    EXPECT_EQ(c.runs, vectorStepRuns(f.settings)) << c.images << " images, " << c.shapes << " shapes";
  }
}

struct BoxCase {
  const char* name;
  std::vector<ShapePoint> points;
  double pageWidth, pageHeight;
  bool added;
  int left, top, right, bottom;
  // A stroke reaches half its width beyond its points; a clip box limits
  // the shape (an empty one hides it).
  int kind = shapePaintFill;
  double lineWidth = 1.0;
  std::vector<double> clip = {};
};

class ShapeBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ShapeBoxes, BoxOfPointsAndControlPointsClippedToThePage) {
  const BoxCase& c = GetParam();
  PageFixture f;
  CapturedShape s = shape(c.kind, c.points);
  s.lineWidth = c.lineWidth;
  if (!c.clip.empty()) {
    s.clipped = 1;
    s.clipLeft = c.clip[0], s.clipTop = c.clip[1], s.clipRight = c.clip[2], s.clipBottom = c.clip[3];
  }
  addShapes(&f.settings, {s});
  std::vector<ShapeBox> boxes;
  EXPECT_EQ(c.added, addShapeBox(f.settings, 0, c.pageWidth, c.pageHeight, &boxes));
  ASSERT_EQ(c.added ? 1u : 0u, boxes.size());
  if (!c.added) return;
  EXPECT_EQ(0, boxes[0].shapeIndex);
  EXPECT_EQ(c.left, boxes[0].left);
  EXPECT_EQ(c.top, boxes[0].top);
  EXPECT_EQ(c.right, boxes[0].right);
  EXPECT_EQ(c.bottom, boxes[0].bottom);
  EXPECT_FALSE(boxes[0].grouped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeBoxes,
    ::testing::Values(
        BoxCase{"ControlPointsCount", {curve(10.7, 10.2, 30.9, 5.5, 40, 60.8, 20, 20)}, 0, 0, true, 10, 5, 40, 60},
        BoxCase{"TruncatedTowardZero", {curve(-1.5, -2.5, 3.9, 3.9, 4.2, 4.2, 5.5, 6.5)}, 0, 0, true, -1, -2, 5, 6},
        BoxCase{"StraightAndCurvedPoints", {line(5, 5, 8, 9), curve(8, 9, 12, 9, 12, 9, 15, 3)}, 0, 0, true, 5, 3,
                15, 9},
        BoxCase{"ClippedToThePage", {curve(50, 50, 1e9, 50, -1e9, 1e9, 60, 60)}, 200, 100, true, 0, 50, 200, 100},
        BoxCase{"WhollyOffThePage", {curve(300, 10, 310, 20, 320, 30, 330, 40)}, 200, 100, false, 0, 0, 0, 0},
        BoxCase{"NotANumberIsPassedOver", {curve(10, 10, NAN, 20, 30, NAN, 40, 40)}, 200, 100, true, 10, 10, 40,
                40},
        BoxCase{"StrokeWidensByHalfItsWidth", {curve(20, 20, 30, 20, 40, 30, 40, 40)}, 200, 100, true, 16, 16, 44,
                44, shapePaintStroke, 8},
        BoxCase{"ZeroWidthStrokeIsOnePointWide", {curve(30, 10, 30, 20, 30, 30, 30, 40)}, 200, 100, true, 29, 9, 30,
                40, shapePaintStroke, 0},
        BoxCase{"CutToTheClip", {curve(10, 10, 90, 10, 90, 90, 10, 90)}, 200, 100, true, 20, 30, 50, 90,
                shapePaintFill, 1, {20.5, 30.5, 50.5, 140}},
        BoxCase{"OutsideTheClip", {curve(10, 10, 90, 10, 90, 90, 10, 90)}, 200, 100, false, 0, 0, 0, 0,
                shapePaintFill, 1, {100, 0, 150, 50}},
        BoxCase{"EmptyClip", {curve(10, 10, 90, 10, 90, 90, 10, 90)}, 200, 100, false, 0, 0, 0, 0, shapePaintFill,
                1, {50, 50, 40, 40}}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

ShapeBox shapeBox(int index, int left, int top, int right, int bottom) {
  ShapeBox b;
  b.shapeIndex = index;
  b.left = left, b.top = top, b.right = right, b.bottom = bottom;
  return b;
}

struct GroupCase {
  const char* name;
  std::vector<ShapeBox> boxes;
  std::vector<std::set<int>> groups;
  bool any;
};

class GroupShapes : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupShapes, GroupsOfOverlappingBoxes) {
  ShapeGroupList list;
  list.boxes = GetParam().boxes;
  EXPECT_EQ(GetParam().any, groupOverlappingShapes(&list));
  EXPECT_EQ(GetParam().groups, list.groups);
  for (const ShapeBox& b : list.boxes) {
    bool member = false;
    for (const auto& g : list.groups) member = member || g.count(b.shapeIndex);
    EXPECT_EQ(member, b.grouped) << b.shapeIndex;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupShapes,
    ::testing::Values(
        GroupCase{"TwoPointsApart", {shapeBox(0, 0, 0, 10, 10), shapeBox(3, 12, 0, 20, 10)}, {{0, 3}}, true},
        GroupCase{"ThreePointsApart", {shapeBox(0, 0, 0, 10, 10), shapeBox(3, 13, 0, 20, 10)}, {{}, {}}, false},
        GroupCase{"TwoPointsApartVertically", {shapeBox(0, 0, 0, 10, 10), shapeBox(1, 0, 12, 10, 20)}, {{0, 1}}, true},
        GroupCase{"Touching", {shapeBox(0, 0, 0, 10, 10), shapeBox(1, 10, 10, 20, 20)}, {{0, 1}}, true},
        GroupCase{"ChainPQR",
                  {shapeBox(0, 0, 0, 10, 10), shapeBox(1, 9, 0, 19, 10), shapeBox(2, 18, 0, 28, 10)},
                  {{0, 1, 2}},
                  true},
        GroupCase{"ChainFoundThroughALaterBox",
                  {shapeBox(0, 0, 0, 10, 10), shapeBox(1, 40, 0, 50, 10), shapeBox(2, 9, 0, 41, 10)},
                  {{0, 1, 2}},
                  true},
        GroupCase{"LoneBoxesKeepTheirEntries",
                  {shapeBox(0, 0, 0, 10, 10), shapeBox(1, 100, 100, 110, 110), shapeBox(2, 5, 5, 15, 15),
                   shapeBox(5, 300, 0, 310, 5)},
                  {{0, 2}, {}, {}},
                  true},
        GroupCase{"Nested", {shapeBox(0, 0, 0, 100, 100), shapeBox(1, 40, 40, 50, 50)}, {{0, 1}}, true},
        GroupCase{"Empty", {}, {}, false}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// 20,000 boxes, each overlapping the next, on a thread with a 256 KiB stack:
// one group, without running out of stack.
void* groupLongChain(void* arg) {
  auto* list = static_cast<ShapeGroupList*>(arg);
  groupOverlappingShapes(list);
  return nullptr;
}

TEST(GroupShapes, LongChainOnASmallStack) {
  const int n = 20000;
  ShapeGroupList list;
  for (int i = 0; i < n; ++i) list.boxes.push_back(shapeBox(i, i * 5, (i % 3) * 2, i * 5 + 6, (i % 3) * 2 + 6));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(&thread, &attr, groupLongChain, &list));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(1u, list.groups.size());
  EXPECT_EQ(static_cast<size_t>(n), list.groups[0].size());
}

TEST(ShapeBoxesOverlap, ClosedToleranceOfTwoPoints) {
  EXPECT_TRUE(shapeBoxesOverlap(0, 0, 10, 10, 12, 12, 20, 20));
  EXPECT_FALSE(shapeBoxesOverlap(0, 0, 10, 10, 13, 0, 20, 10));
  EXPECT_FALSE(shapeBoxesOverlap(0, 0, 10, 10, 0, 13, 10, 20));
  EXPECT_TRUE(shapeBoxesOverlap(13, 0, 20, 10, 0, 0, 11, 10));
  EXPECT_TRUE(shapeBoxesOverlap(2147483600, 0, 2147483647, 10, 2147483640, 0, 2147483647, 10));
}

}  // namespace

// A straight stroke keeps the parts of its segments inside its clip (and
// half a point beyond, for an outline along the clip's edge); one wholly
// outside gives no path.
TEST(ExtractPageVectors, StraightStrokesKeepToTheirClip) {
  struct Case {
    const char* name;
    std::vector<double> clip;
    std::vector<std::vector<double>> kept;  // x0, y0, x1, y1 of each segment left
  } cases[] = {
      {"inside", {0, 0, 200, 100}, {{10, 10, 150, 10}, {150, 10, 150, 90}}},
      {"cut", {20, 0, 100, 50}, {{19.5, 10, 100.5, 10}}},
      {"on the clip's edge", {0, 10, 200, 100}, {{10, 10, 150, 10}, {150, 10, 150, 90}}},
      {"outside", {160, 0, 200, 100}, {}},
  };
  for (const Case& c : cases) {
    PageFixture f;
    CapturedShape s = shape(shapePaintStroke, {line(10, 10, 150, 10), line(150, 10, 150, 90)});
    s.clipped = 1;
    s.clipLeft = c.clip[0], s.clipTop = c.clip[1], s.clipRight = c.clip[2], s.clipBottom = c.clip[3];
    addShapes(&f.settings, {s});
    runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
    ASSERT_EQ(c.kept.empty() ? 0u : 1u, f.page()->paths.size()) << c.name;
    if (c.kept.empty()) continue;
    const std::vector<PathSegment>& segments = f.page()->paths[0].segments;
    ASSERT_EQ(c.kept.size(), segments.size()) << c.name;
    for (size_t i = 0; i < segments.size(); ++i) {
      EXPECT_NEAR(c.kept[i][0], segments[i].lineX0, 1e-9) << c.name;
      EXPECT_NEAR(c.kept[i][1], segments[i].lineY0, 1e-9) << c.name;
      EXPECT_NEAR(c.kept[i][2], segments[i].lineX1, 1e-9) << c.name;
      EXPECT_NEAR(c.kept[i][3], segments[i].lineY1, 1e-9) << c.name;
    }
  }
}

// The dots of a stroke with round caps (a subpath of one segment of no
// length) become a path of their own, so that they are filled as dots; a
// point where a line turns, and dots under other caps, stay.
TEST(ExtractPageVectors, DotsOfAStrokeArePathsOfTheirOwn) {
  struct Case {
    const char* name;
    int cap;
    std::vector<size_t> segments;  // of each path, in order
  } cases[] = {
      {"round", 1, {2, 2}},
      {"square", 2, {4}},
      {"flat", 0, {4}},
  };
  for (const Case& c : cases) {
    PageFixture f;
    CapturedShape s = shape(shapePaintStroke, {line(40, 40, 40, 40), line(10, 10, 50, 10), line(50, 10, 50, 10),
                                               line(60, 40, 60, 40)});
    s.lineCap = c.cap;
    s.lineWidth = 6;
    addShapes(&f.settings, {s});
    runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
    ASSERT_EQ(c.segments.size(), f.page()->paths.size()) << c.name;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      const PathRecord& p = f.page()->paths[i];
      EXPECT_EQ(c.segments[i], p.segments.size()) << c.name << " " << i;
      EXPECT_EQ(c.cap, p.lineCap) << c.name;
      EXPECT_DOUBLE_EQ(6, p.lineWidth) << c.name;
    }
    if (c.cap != 1) continue;
    const PathRecord& dots = f.page()->paths[1];
    EXPECT_DOUBLE_EQ(40, dots.segments[0].lineX0) << c.name;
    EXPECT_DOUBLE_EQ(60, dots.segments[1].lineX1) << c.name;
  }
}

// Dots stroked one after another in one colour, width and opacity share
// one path (one freeform of the slide, not one each), whether each stroke
// paints one or several. A dot that looks otherwise or paint between them
// starts another path. A dot overlapping one already in the path (its fill
// would leave a hole where two circles overlap) goes into a second path
// beside it, or a third, up to eight; past them the run starts afresh. A
// dot a stroke repeats at the very same place is kept once, as the stroke
// paints it.
TEST(ExtractPageVectors, DotsStrokedOneByOneShareAPath) {
  auto dots = [](std::vector<std::pair<double, double>> at, int red = 0, double width = 2, double alpha = 1) {
    std::vector<ShapePoint> points;
    for (const auto& p : at) points.push_back(line(p.first, p.second, p.first, p.second));
    CapturedShape s = shape(shapePaintStroke, points, red);
    s.lineCap = 1;
    s.lineWidth = width;
    s.strokeAlpha = alpha;
    return s;
  };
  std::vector<CapturedShape> row;
  for (int k = 0; k < 10; ++k) row.push_back(dots({{10.0 + 10 * k, 40}}));
  // Thousands of dots in a hundredth of a point, none touching another:
  // never looked at all at once, yet all kept.
  std::vector<std::pair<double, double>> specks;
  for (int k = 0; k < 3000; ++k) specks.push_back({10 + 2e-5 * (k % 1000), 40 + 2e-5 * (k / 1000)});
  const CapturedShape crowd = dots(specks, 0, 1e-5);
  struct Case {
    const char* name;
    std::vector<CapturedShape> before, after;  // an image between them when after is not empty
    std::vector<size_t> segments;              // of each path, in order; empty: any
  } cases[] = {
      {"a row stroked dot by dot", row, {}, {10}},
      {"strokes of several dots", {dots({{10, 40}, {20, 40}}), dots({{30, 40}}), dots({{40, 40}, {50, 40}})}, {}, {5}},
      {"another colour", {dots({{10, 40}}), dots({{20, 40}}), dots({{30, 40}}, 200), dots({{40, 40}})}, {}, {2, 1, 1}},
      {"another width", {dots({{10, 40}}), dots({{20, 40}}, 0, 3)}, {}, {1, 1}},
      {"another opacity", {dots({{10, 40}}), dots({{20, 40}}, 0, 2, 0.5)}, {}, {1, 1}},
      {"a line between", {dots({{10, 40}}), shape(shapePaintStroke, {line(10, 50, 90, 50)}), dots({{20, 40}})}, {}, {1, 1, 1}},
      {"a fill between", {dots({{10, 40}}), shape(shapePaintFill, rect(10, 60, 30, 20)), dots({{20, 40}})}, {}, {1, 1}},
      {"an image between", {dots({{10, 40}})}, {dots({{20, 40}})}, {1, 1}},
      {"overlapping", {dots({{10, 40}}), dots({{11.5, 40}}), dots({{30, 40}})}, {}, {2, 1}},
      {"touching", {dots({{10, 40}}), dots({{12, 40}})}, {}, {2}},
      {"overlapping within a stroke", {dots({{10, 40}, {10, 41}, {20, 40}})}, {}, {2, 1}},
      {"a row of overlapping dots", {dots({{10, 40}, {11.5, 40}, {13, 40}, {14.5, 40}, {16, 40}, {17.5, 40}})}, {}, {3, 3}},
      {"ten at one place", std::vector<CapturedShape>(10, dots({{10, 40}})), {}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"a crowd of hair-thin dots", {crowd}, {}, {}},
      {"repeated within a stroke", {dots({{10, 40}, {20, 40}, {10, 40}})}, {}, {2}},
      {"repeated by the next stroke", {dots({{10, 40}}), dots({{10, 40}})}, {}, {1, 1}},
  };
  for (const Case& c : cases) {
    PageFixture f;
    addShapes(&f.settings, c.before);
    if (!c.after.empty()) {
      addImage(&f.settings, 300, 300, 20, 20);
      addShapes(&f.settings, c.after);
    }
    runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
    const std::vector<PathRecord>& paths = f.page()->paths;
    if (!c.segments.empty()) {
      ASSERT_EQ(c.segments.size(), paths.size()) << c.name;
      for (size_t i = 0; i < c.segments.size(); ++i)
        EXPECT_EQ(c.segments[i], paths[i].segments.size()) << c.name << " " << i;
    }
    size_t kept = 0, painted = 0;
    for (const PathRecord& p : paths) {
      kept += p.segments.size();
      if (p.lineCap != 1) continue;
      for (size_t i = 0; i < p.segments.size(); ++i)
        for (size_t j = i + 1; j < p.segments.size(); ++j)
          EXPECT_GE(std::hypot(p.segments[i].lineX0 - p.segments[j].lineX0, p.segments[i].lineY0 - p.segments[j].lineY0),
                    p.lineWidth)
              << c.name << ": dots " << i << " and " << j << " of one path overlap";
    }
    for (const CapturedShape& s : c.before) painted += s.points.size();
    for (const CapturedShape& s : c.after) painted += s.points.size();
    if (c.segments.empty()) {
      EXPECT_EQ(painted, kept) << c.name;
      EXPECT_GT(paths.size(), 1u) << c.name;
    }
  }
  // A path of dots keeps their look and places, in paint order.
  PageFixture f;
  addShapes(&f.settings, {dots({{10, 40}}, 90, 2, 0.75), dots({{20, 30}, {30, 40}}, 90, 2, 0.75)});
  runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
  ASSERT_EQ(1u, f.page()->paths.size());
  const PathRecord& path = f.page()->paths[0];
  EXPECT_EQ(90, path.red);
  EXPECT_EQ(1, path.lineCap);
  EXPECT_DOUBLE_EQ(2, path.lineWidth);
  EXPECT_DOUBLE_EQ(0.75, path.alpha);
  ASSERT_EQ(3u, path.segments.size());
  EXPECT_DOUBLE_EQ(10, path.segments[0].lineX0);
  EXPECT_DOUBLE_EQ(30, path.segments[1].lineY1);
  EXPECT_DOUBLE_EQ(30, path.segments[2].lineX1);
}

// A stroke under a matrix that doubles x and halves y: the page's line is
// half as wide along x and twice as wide along y, its dashes twice as long
// along x and half as long along y, and its round dots ellipses. A
// freeform has one width and one dash alike every way, so the stroke is
// walked in the pen's space and laid on the page: a straight dashed line as
// one line with the page's dash along it, from its first dash to its last,
// caps run on as far as the pen makes them (each dash longer, each gap
// shorter by that); other strokes piece by piece, solid pieces where the
// page puts its dashes, one path for each width, a path of the pen's dots;
// square caps run on as lines; where the width changes at a corner each
// side runs on under the other. Each record: width, cap, segments, the
// first segment's ends, and its dash and phase.
TEST(ExtractPageVectors, StretchedStrokesAreLaidOnThePage) {
  struct Record {
    double width;
    int cap;
    size_t segments;
    double x0, y0, x1, y1;
    bool pen;  // dots drawn as the pen's ellipses
    std::vector<double> dash = {};
    double phase = 0;
  };
  struct Case {
    const char* name;
    std::vector<ShapePoint> points;
    int cap;
    std::vector<double> dash;
    double phase;
    std::vector<Record> records;
  } cases[] = {
      // The last dash ends 4 short of the line's end.
      {"dashes along x", {line(0, 10, 48, 10)}, 0, {4, 2}, 0, {{1, 0, 1, 0, 10, 44, 10, false, {8, 4}}}},
      {"dashes along y", {line(10, 0, 10, 12)}, 0, {4, 2}, 0, {{4, 0, 1, 10, 0, 10, 11, false, {2, 1}}}},
      {"two rules along x share a freeform", {line(0, 10, 48, 10), line(0, 20, 48, 20)}, 0, {4, 2}, 0,
       {{1, 0, 2, 0, 10, 44, 10, false, {8, 4}}}},
      {"a phase inside the first dash", {line(0, 10, 48, 10)}, 0, {4, 2}, 1,
       {{1, 0, 1, 0, 10, 48, 10, false, {8, 4}, 2}}},
      {"a phase inside the first gap", {line(0, 10, 48, 10)}, 0, {4, 2}, 5,
       {{1, 0, 1, 2, 10, 46, 10, false, {8, 4}}}},
      {"an odd dash array", {line(0, 10, 48, 10)}, 0, {4, 2, 1}, 0,
       {{1, 0, 1, 0, 10, 42, 10, false, {8, 4, 2, 8, 4, 2}}}},
      {"round dashes along x run on", {line(0, 10, 48, 10)}, 1, {4, 2}, 0,
       {{1, 1, 1, -1.5, 10, 45.5, 10, false, {11, 1}}}},
      // Their caps reach less far along y than a round cap of the width:
      // cut back to nothing, each is a dot as wide as the line (dots that
      // overlap alternate between two paths).
      {"round dashes along y", {line(10, 0, 10, 24)}, 1, {4, 2}, 0,
       {{4, 1, 4, 10, 1, 10, 1, false}, {4, 1, 4, 10, 4, 10, 4, false}}},
      // No dot where the line ends.
      {"square dots along x", {line(0, 10, 24, 10)}, 2, {0, 4}, 0, {{1, 0, 1, -2, 10, 18, 10, false, {4, 4}}}},
      {"dashes round a corner", {line(0, 10, 24, 10), line(24, 10, 24, 22)}, 0, {4, 2}, 0,
       {{1, 0, 2, 0, 10, 8, 10, false}, {4, 0, 4, 24, 10, 24, 12, false}}},
      {"round dots", {line(0, 10, 24, 10)}, 1, {0, 4}, 0, {{2, 1, 3, 0, 10, 0, 10, true}}},
      {"round dots of solid subpaths", {line(5, 5, 5, 5), line(9, 5, 9, 5)}, 1, {}, 0, {{2, 1, 2, 5, 5, 5, 5, true}}},
      {"square dots of solid subpaths paint nothing", {line(5, 5, 5, 5)}, 2, {}, 0, {}},
      {"a solid corner", {line(0, 0, 20, 0), line(20, 0, 20, 20)}, 0, {}, 0,
       {{1, 0, 1, 0, 0, 22, 0, false}, {4, 0, 1, 20, -0.5, 20, 20, false}}},
  };
  for (const Case& c : cases) {
    PageFixture f;
    CapturedShape s = shape(shapePaintStroke, c.points);
    s.lineCap = c.cap;
    s.lineWidth = 2;
    s.dash = std::make_shared<const CapturedDash>(CapturedDash{c.dash, c.phase, true, {2, 0, 0, 0.5}});
    addShapes(&f.settings, {s});
    runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
    const std::vector<PathRecord>& paths = f.page()->paths;
    ASSERT_EQ(c.records.size(), paths.size()) << c.name;
    for (size_t i = 0; i < paths.size(); ++i) {
      const Record& r = c.records[i];
      const PathRecord& p = paths[i];
      EXPECT_DOUBLE_EQ(r.width, p.lineWidth) << c.name << " " << i;
      EXPECT_EQ(r.cap, p.lineCap) << c.name << " " << i;
      EXPECT_EQ(r.dash, p.dash) << c.name << " " << i;
      EXPECT_DOUBLE_EQ(r.phase, p.dashPhase) << c.name << " " << i;
      ASSERT_EQ(r.segments, p.segments.size()) << c.name << " " << i;
      const PathSegment& first = p.segments[0];
      EXPECT_NEAR(r.x0, first.lineX0, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(r.y0, first.lineY0, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(r.x1, first.lineX1, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(r.y1, first.lineY1, 1e-9) << c.name << " " << i;
      const double* pen = penOf(*f.page(), p);
      EXPECT_DOUBLE_EQ(r.pen ? 2 : 1, pen[0]) << c.name << " " << i;
      EXPECT_DOUBLE_EQ(r.pen ? 0.5 : 1, pen[3]) << c.name << " " << i;
    }
  }
}

// A page's stretched strokes are laid out in at most so many pieces, each
// a segment of the slide: a stroke past them is written as captured, its
// dash in widths of its line, and a later stroke that fits is laid out. A
// straight dashed line is one piece, however many dashes it holds.
TEST(ExtractPageVectors, StretchedStrokesPastThePagesPiecesAreWrittenAsCaptured) {
  PageFixture f;
  auto dashed = [](std::vector<ShapePoint> points) {
    CapturedShape s = shape(shapePaintStroke, points);
    s.lineWidth = 2;
    s.dash = std::make_shared<const CapturedDash>(CapturedDash{{1, 1}, 0, true, {2, 0, 0, 0.5}});
    return s;
  };
  // 150,000 dashes in one line; 75,000 and 150,000 round a corner; 4 and 4
  // round a corner.
  addShapes(&f.settings, {dashed({line(0, 10, 600000, 10)}),
                          dashed({line(0, 10, 300000, 10), line(300000, 10, 300000, 160010)}),
                          dashed({line(0, 10, 16, 10), line(16, 10, 16, 14)})});
  runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
  const std::vector<PathRecord>& paths = f.page()->paths;
  ASSERT_EQ(4u, paths.size());
  EXPECT_EQ((std::vector<double>{2, 2}), paths[0].dash);
  EXPECT_EQ(1u, paths[0].segments.size());
  EXPECT_EQ((std::vector<double>{1, 1}), paths[1].dash);
  EXPECT_EQ(2u, paths[1].segments.size());
  EXPECT_TRUE(paths[2].dash.empty());
  EXPECT_EQ(4u, paths[2].segments.size());
  EXPECT_TRUE(paths[3].dash.empty());
  EXPECT_EQ(4u, paths[3].segments.size());
}

// A dashed line that its clip would cut short, where the slide would start
// its dash afresh, is laid dash by dash.
TEST(ExtractPageVectors, StretchedDashedLinesCutByTheClipAreLaidInPieces) {
  for (double right : {100.0, 30.0}) {
    PageFixture f;
    CapturedShape s = shape(shapePaintStroke, {line(0, 10, 48, 10)});
    s.clipped = 1;
    s.clipLeft = -10, s.clipTop = 0, s.clipRight = right, s.clipBottom = 100;
    s.lineWidth = 2;
    s.dash = std::make_shared<const CapturedDash>(CapturedDash{{4, 2}, 0, true, {2, 0, 0, 0.5}});
    addShapes(&f.settings, {s});
    runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
    const std::vector<PathRecord>& paths = f.page()->paths;
    ASSERT_EQ(1u, paths.size()) << right;
    EXPECT_EQ(right > 50 ? 1u : 3u, paths[0].segments.size()) << right;
    EXPECT_EQ(right > 50, !paths[0].dash.empty()) << right;
  }
}

// Strokes under one stretching matrix share its pen: the page keeps a pen
// for a run of them, not one for each of its tens of thousands of paths,
// and each path's dots are drawn through the pen they were painted under.
TEST(ExtractPageVectors, StrokesUnderOnePenShareIt) {
  PageFixture f;
  // Dots 8 apart along x on the page, 4 wide across their longest way.
  auto dotted = [](double y, double pen0, double pen3) {
    CapturedShape s = shape(shapePaintStroke, {line(0, y, 24, y)});
    s.lineWidth = 2;
    s.lineCap = 1;
    s.dash = std::make_shared<const CapturedDash>(CapturedDash{{0, 8 / pen0}, 0, true, {pen0, 0, 0, pen3}});
    return s;
  };
  addShapes(&f.settings, {dotted(10, 2, 0.5), dotted(30, 2, 0.5), dotted(50, 2, 0.5), dotted(70, 0.5, 2)});
  runPageVectors(f.settings, &f.model, 0, f.source.get(), &f.folder);
  const KVPdfPage& page = *f.page();
  EXPECT_EQ(2u, page.pens.size());
  ASSERT_EQ(2u, page.paths.size());
  // The first three strokes' dots share a freeform, the fourth's stand apart.
  EXPECT_EQ(9u, page.paths[0].segments.size());
  EXPECT_DOUBLE_EQ(2, penOf(page, page.paths[0])[0]);
  EXPECT_DOUBLE_EQ(0.5, penOf(page, page.paths[1])[0]);
  EXPECT_DOUBLE_EQ(2, penOf(page, page.paths[1])[3]);
}
