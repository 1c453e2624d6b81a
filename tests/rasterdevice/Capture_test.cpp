// Captures of rules, boxes and shapes at the converter's 100 dpi: the
// records page analysis reads, in points from the page's top-left corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTestKit.h"
#include "document/Limits.h"

using namespace devtest;

namespace {

struct RuleCase {
  const char* name;
  const char* content;
  // Expected rules: kind, x, y, width, height, r, g, b (paint or fill).
  std::vector<std::vector<double>> rules;
  int shapes;
};

// Page of 200 x 200 points: device y = 200 - PDF y, in points.
const RuleCase kRuleCases[] = {
    {"stroked box, then again", "1 0 0 RG 10 20 100 50 re S 10 20 100 50 re S",
     {{1, 10, 180, 100, -50, 255, 0, 0}}, 2},
    {"thin filled box is a rule in the fill colour", "0 0 1 rg 10 20 150 2 re f",
     {{2, 10, 180, 150, -2, 0, 0, 255}}, 1},
    {"filled boxes repeat", "0 1 0 rg 10 20 100 100 re f 10 20 100 100 re f",
     {{3, 10, 180, 100, -100, 0, 255, 0}, {3, 10, 180, 100, -100, 0, 255, 0}}, 2},
    {"small box records nothing", "10 20 2 2 re f", {}, 1},
    {"both subpaths classified", "0 g 10 10 m 60 10 l 60 60 l 10 60 l h 100 100 50 20 re f",
     {{3, 10, 190, 50, -50, 0, 0, 0}, {3, 100, 100, 50, -20, 0, 0, 0}}, 1},
    {"B gives one filled box: its outline repeats the box", "1 0 0 rg 0 0 1 RG 10 20 100 100 re B",
     {{3, 10, 180, 100, -100, 255, 0, 0}}, 2},
    {"zero-height box records no rule", "10 20 100 0 re S", {}, 1},
    {"thick straight stroke keeps its shape", "5 w 10 20 m 100 20 l S", {}, 1},
    {"thick box stroke: stroked box and shape", "8 w 10 20 100 50 re S", {{1, 10, 180, 100, -50, 0, 0, 0}}, 1},
    {"width 4 stroke keeps its shape", "4 w 10 20 m 100 20 l S", {}, 1},
    {"thick curve keeps its shape", "10 w 10 20 m 50 80 90 80 100 20 c S", {}, 1},
    {"a clip records nothing", "10 20 100 50 re W n", {}, 0},
    {"box under a quarter turn", "q 0 1 -1 0 150 10 cm 0 0 40 100 re f Q",
     {{3, 150, 190, -100, -40, 0, 0, 0}}, 1},
};

class RuleCapture : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleCapture, RecordsAsExpected) {
  const RuleCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  Rendered r = renderOne(dev.get(), c.content, "<< >>", {}, 100);
  EXPECT_EQ(r.width, 278);
  ASSERT_EQ(settings->capturedRules.size(), c.rules.size()) << r.errors;
  for (size_t i = 0; i < c.rules.size(); ++i) {
    const CapturedRule& got = settings->capturedRules[i];
    const std::vector<double>& want = c.rules[i];
    EXPECT_EQ(got.kind, static_cast<int>(want[0])) << i;
    EXPECT_NEAR(got.x, want[1], 0.01) << i;
    EXPECT_NEAR(got.y, want[2], 0.01) << i;
    EXPECT_NEAR(got.width, want[3], 0.01) << i;
    EXPECT_NEAR(got.height, want[4], 0.01) << i;
    bool fill = got.kind == capturedRuleFilledBox;
    EXPECT_EQ(fill ? got.fillRed : got.paintRed, static_cast<int>(want[5])) << i;
    EXPECT_EQ(fill ? got.fillGreen : got.paintGreen, static_cast<int>(want[6])) << i;
    EXPECT_EQ(fill ? got.fillBlue : got.paintBlue, static_cast<int>(want[7])) << i;
  }
  EXPECT_EQ(static_cast<int>(settings->capturedShapes.size()), c.shapes);
  // A clip alone paints nothing.
  EXPECT_EQ(dev->paintedSomething, std::string(c.content).find(" W n") == std::string::npos ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuleCapture, testing::ValuesIn(kRuleCases), caseName<RuleCase>);

TEST(ShapeCapture, SegmentsColourWidthAndKindInPoints) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), "0 0.5 1 RG 2 w 10 20 m 100 20 l 50 80 90 80 100 120 c S 1 0 0 rg 10 10 m 50 10 l 30 40 l h f*",
            "<< >>", {}, 100);
  ASSERT_EQ(settings->capturedShapes.size(), 2u);
  const CapturedShape& s = settings->capturedShapes[0];
  EXPECT_EQ(s.paintKind, shapePaintStroke);
  EXPECT_EQ(s.fromShading, 0);
  EXPECT_EQ(s.red, 0);
  EXPECT_EQ(s.green, 128);
  EXPECT_EQ(s.blue, 255);
  EXPECT_NEAR(s.lineWidth, 2.0, 1e-9);
  ASSERT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.points[0].segmentKind, 0);
  EXPECT_NEAR(s.points[0].lineX0, 10, 1e-9);
  EXPECT_NEAR(s.points[0].lineY0, 180, 1e-9);
  EXPECT_NEAR(s.points[0].lineX1, 100, 1e-9);
  EXPECT_EQ(s.points[1].segmentKind, 1);
  EXPECT_NEAR(s.points[1].curveX1, 50, 1e-9);
  EXPECT_NEAR(s.points[1].curveY1, 120, 1e-9);
  EXPECT_NEAR(s.points[1].curveY3, 80, 1e-9);
  ASSERT_EQ(s.subpathIndexSets.size(), 1u);
  EXPECT_EQ(s.subpathIndexSets[0], (std::vector<int>{1, 2}));
  const CapturedShape& f = settings->capturedShapes[1];
  EXPECT_EQ(f.paintKind, shapePaintFillEvenOdd);
  EXPECT_EQ(f.red, 255);
  EXPECT_EQ(f.points.size(), 3u);
  EXPECT_EQ(f.sequence, s.sequence + 1);
}

// A path both filled and stroked gives its fill and then its outline, as
// the stroke it is: kind, colour and width of the stroke.
TEST(ShapeCapture, FillAndStrokeKeepBoth) {
  struct Case {
    const char* op;
    int fillKind, strokeKind;
  } cases[] = {{"B", shapePaintFillStroke, shapePaintStroke},
               {"b", shapePaintCloseFillStroke, shapePaintStrokeClose},
               {"B*", shapePaintFillStrokeEvenOdd, shapePaintStroke},
               {"b*", shapePaintCloseFillStrokeEvenOdd, shapePaintStrokeClose}};
  for (const Case& c : cases) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), std::string("1 0 0 rg 0 0 1 RG 8 w 50 50 m 150 50 l 100 150 l h ") + c.op, "<< >>", {},
              100);
    ASSERT_EQ(settings->capturedShapes.size(), 2u) << c.op;
    const CapturedShape& fill = settings->capturedShapes[0];
    const CapturedShape& stroke = settings->capturedShapes[1];
    EXPECT_EQ(fill.paintKind, c.fillKind) << c.op;
    EXPECT_EQ(fill.red, 255) << c.op;
    EXPECT_EQ(fill.blue, 0) << c.op;
    EXPECT_EQ(stroke.paintKind, c.strokeKind) << c.op;
    EXPECT_EQ(stroke.red, 0) << c.op;
    EXPECT_EQ(stroke.blue, 255) << c.op;
    EXPECT_NEAR(stroke.lineWidth, 8.0, 1e-9) << c.op;
  }
}

// Shapes carry the box of the clip in force: the page or a clip path's box
// within it; empty when the clips do not meet.
TEST(ShapeCapture, ClipBoxInForce) {
  struct Case {
    const char* name;
    const char* content;
    double left, top, right, bottom;
  } cases[] = {
      {"the page", "10 10 m 50 10 l 30 40 l h f", 0, 0, 200, 200},
      {"a rectangle clip", "20 30 100 50 re W n 10 10 m 50 10 l 30 40 l h f", 20, 120, 120, 170},
      {"a triangle clip by its box", "10 10 m 90 10 l 50 90 l h W n 0 0 m 60 0 l 60 60 l h f", 10, 110, 90, 190},
      {"restored by Q", "q 20 30 100 50 re W n Q 10 10 m 50 10 l 30 40 l h f", 0, 0, 200, 200},
      {"under a transform", "2 0 0 2 0 0 cm 10 10 20 20 re W n 0 0 m 50 0 l 50 50 l h f", 20, 140, 60, 180},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), c.content, "<< >>", {}, 100);
    ASSERT_EQ(settings->capturedShapes.size(), 1u) << c.name;
    const CapturedShape& s = settings->capturedShapes[0];
    EXPECT_EQ(s.clipped, 1) << c.name;
    EXPECT_NEAR(s.clipLeft, c.left, 0.01) << c.name;
    EXPECT_NEAR(s.clipTop, c.top, 0.01) << c.name;
    EXPECT_NEAR(s.clipRight, c.right, 0.01) << c.name;
    EXPECT_NEAR(s.clipBottom, c.bottom, 0.01) << c.name;
  }
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  // Two clips that do not meet hold nothing: what is painted inside them
  // is not on the page and leaves no record.
  renderOne(dev.get(), "0 0 10 10 re W n 50 50 10 10 re W n 0 0 m 60 0 l 60 60 l h f", "<< >>", {}, 100);
  EXPECT_TRUE(settings->capturedShapes.empty());
}

// Shapes carry the clip paths in force that are no upright rectangles, in
// points from the page's top-left, with their rule; a rectangle clip adds
// none, and Q restores the paths of the state below.
TEST(ShapeCapture, ClipPathsInForce) {
  struct Case {
    const char* name;
    const char* content;
    size_t paths;  // clip paths the shape carries
    bool evenOdd;  // the last one's rule
    bool triangle = false;  // the first is the triangle (10, 10) (90, 10) (50, 90)
  } cases[] = {
      {"no clip", "10 10 m 50 10 l 30 40 l h f", 0, false},
      {"a rectangle clip", "20 30 100 50 re W n 10 10 m 50 10 l 30 40 l h f", 0, false},
      {"a triangle clip", "10 10 m 90 10 l 50 90 l h W n 0 0 m 60 0 l 60 60 l h f", 1, false, true},
      {"an even-odd curved clip", "10 10 m 90 10 90 90 10 90 c h W* n 0 0 60 60 re f", 1, true},
      {"a triangle and a rectangle", "10 10 m 90 10 l 50 90 l h W n 0 0 100 100 re W n 0 0 60 60 re f", 1, false},
      {"two triangles", "10 10 m 90 10 l 50 90 l h W n 0 0 m 90 0 l 0 90 l h W* n 0 0 60 60 re f", 2, true},
      {"restored by Q", "q 10 10 m 90 10 l 50 90 l h W n Q 0 0 60 60 re f", 0, false},
      {"a turned rectangle", "q 0.8 0.6 -0.6 0.8 100 20 cm 0 0 50 30 re W n 0 0 40 20 re f Q", 1, false},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), c.content, "<< >>", {}, 100);
    ASSERT_EQ(settings->capturedShapes.size(), 1u) << c.name;
    const CapturedShape& s = settings->capturedShapes[0];
    ASSERT_EQ(s.clipPaths ? s.clipPaths->size() : 0u, c.paths) << c.name;
    if (!c.paths) continue;
    EXPECT_EQ(s.clipPaths->back()->evenOdd, c.evenOdd) << c.name;
    if (!c.triangle) continue;
    // Its corners in points, y down (device y = 200 - PDF y).
    const std::vector<ShapePoint>& sides = s.clipPaths->front()->points;
    ASSERT_GE(sides.size(), 2u);
    EXPECT_NEAR(sides[0].lineX0, 10, 0.01);
    EXPECT_NEAR(sides[0].lineY0, 190, 0.01);
    EXPECT_NEAR(sides[0].lineX1, 90, 0.01);
    EXPECT_NEAR(sides[1].lineX1, 50, 0.01);
    EXPECT_NEAR(sides[1].lineY1, 110, 0.01);
  }
}

// Rules that the clip wholly hides are not on the page: no table is made
// of them. One the clip only cuts is kept.
TEST(ShapeCapture, RulesTheClipHidesAreNotRecorded) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), "0 0 20 20 re W n 50 50 100 2 re f 50 80 100 50 re S 10 10 100 2 re f", "<< >>", {}, 100);
  ASSERT_EQ(settings->capturedRules.size(), 1u);
  EXPECT_NEAR(settings->capturedRules[0].x, 10, 0.01);
  EXPECT_EQ(settings->capturedShapes.size(), 3u);
}

// Line widths are points at every resolution: a browser page drawn in
// pixel units (0.75 pt) keeps its strokes 1 and 4.5 points wide.
TEST(ShapeCapture, LineWidthIsInPointsWhateverTheUnits) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), "0.75 0 0 0.75 0 0 cm 1.3333 w 10 20 m 100 20 l S 6 w 10 40 m 100 40 l S", "<< >>", {}, 100);
  ASSERT_EQ(settings->capturedShapes.size(), 2u);
  EXPECT_NEAR(settings->capturedShapes[0].lineWidth, 1.0, 1e-3);
  EXPECT_NEAR(settings->capturedShapes[1].lineWidth, 4.5, 1e-3);
}

// A stroke keeps its dash in points, as its width is (the phase too), and
// its cap; a fill, a solid stroke and a pattern that paints solid keep none.
TEST(ShapeCapture, DashAndCapInPoints) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<double> dash;
    double phase;
    int cap;
  } cases[] = {
      {"dash and phase", "[6 2] 3 d 1 J 10 20 m 100 20 l S", {6, 2}, 3, 1},
      {"scaled: points, not user units", "0.5 0 0 0.5 0 0 cm [20 10 5] 0 d 2 J 10 20 m 100 20 l S", {10, 5, 2.5}, 0, 2},
      {"solid", "10 20 m 100 20 l S", {}, 0, 0},
      {"all zeros stroke solid", "[0 0] 0 d 10 20 m 100 20 l S", {}, 0, 0},
      {"fill keeps no dash", "[6 2] 0 d 10 20 m 100 20 l 50 60 l f", {}, 0, 0},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), c.content, "<< >>", {}, 100);
    ASSERT_EQ(settings->capturedShapes.size(), 1u) << c.name;
    const CapturedShape& s = settings->capturedShapes[0];
    // A record that strokes solid carries no dash at all.
    ASSERT_EQ(s.dash != nullptr, !c.dash.empty()) << c.name;
    if (s.dash) {
      ASSERT_EQ(s.dash->lengths.size(), c.dash.size()) << c.name;
      for (size_t i = 0; i < c.dash.size(); ++i) EXPECT_NEAR(s.dash->lengths[i], c.dash[i], 1e-6) << c.name << " " << i;
      EXPECT_NEAR(s.dash->phase, c.phase, 1e-6) << c.name;
    }
    EXPECT_EQ(s.lineCap, c.cap) << c.name;
  }
}

// Under a matrix that doubles x and halves y a stroke keeps its pen: the
// map from the space where its dash and width are even onto the page's
// points. A dash of 6 there is 12 points along x and 3 along y; a solid
// stroke keeps its pen with no lengths; a matrix that scales alike every
// way keeps none.
TEST(ShapeCapture, StretchedStrokesKeepTheirPen) {
  struct Case {
    const char* name;
    const char* content;
    size_t lengths;
  } cases[] = {
      {"dashed", "2 0 0 0.5 0 0 cm [6 2] 0 d 10 20 m 100 20 l S", 2},
      {"solid", "2 0 0 0.5 0 0 cm 10 20 m 100 20 l S", 0},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), c.content, "<< >>", {}, 100);
    ASSERT_EQ(settings->capturedShapes.size(), 1u) << c.name;
    const CapturedShape& s = settings->capturedShapes[0];
    ASSERT_TRUE(s.dash) << c.name;
    EXPECT_TRUE(s.dash->stretched) << c.name;
    ASSERT_EQ(c.lengths, s.dash->lengths.size()) << c.name;
    const double six = 6 * s.lineWidth;  // the default width is 1
    EXPECT_NEAR(12, six * std::fabs(s.dash->pen[0]), 1e-6) << c.name;
    EXPECT_NEAR(3, six * std::fabs(s.dash->pen[3]), 1e-6) << c.name;
    EXPECT_NEAR(0, s.dash->pen[1], 1e-12) << c.name;
    EXPECT_NEAR(0, s.dash->pen[2], 1e-12) << c.name;
    if (c.lengths) {
      EXPECT_NEAR(six, s.dash->lengths[0], 1e-6) << c.name;
    }
  }
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), "2 0 0 2 0 0 cm 10 20 m 100 20 l S", "<< >>", {}, 100);
  ASSERT_EQ(settings->capturedShapes.size(), 1u);
  EXPECT_FALSE(settings->capturedShapes[0].dash);
}

// A closed subpath of one point ("m h") stroked with round caps paints a
// dot: it is kept as a segment of no length at its point. With butt or
// square caps it paints nothing, and a fill of it has no area.
TEST(ShapeCapture, DotsOfRoundAndSquareCaps) {
  struct Case {
    const char* name;
    const char* content;
    size_t points;
  } cases[] = {
      {"round", "1 J 16 w 50 30 m h S", 1},
      {"square", "2 J 16 w 50 30 m h S", 0},
      {"butt", "0 J 16 w 50 30 m h S", 0},
      {"filled", "1 J 50 30 m h f", 0},
      {"beside a line", "1 J 16 w 10 60 m 40 60 l 50 30 m h S", 2},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), c.content, "<< >>", {}, 100);
    size_t got = 0;
    for (const CapturedShape& s : settings->capturedShapes) got += s.points.size();
    ASSERT_EQ(got, c.points) << c.name;
    if (!got) continue;
    const ShapePoint& dot = settings->capturedShapes[0].points.back();
    EXPECT_EQ(dot.segmentKind, 0) << c.name;
    EXPECT_NEAR(dot.lineX0, 50, 1e-9) << c.name;
    EXPECT_NEAR(dot.lineX1, 50, 1e-9) << c.name;
    EXPECT_NEAR(dot.lineY0, 170, 1e-9) << c.name;
    EXPECT_NEAR(dot.lineY1, 170, 1e-9) << c.name;
  }
}

// A shape carries the constant fill and stroke opacity in force when it is
// painted, within 0-1 as the rasterizer applies them.
TEST(ShapeCapture, OpacityOfTheGraphicsState) {
  const char* resources =
      "<< /ExtGState << /T << /ca 0.3 /CA 0.5 >> /Over << /ca 1.5 /CA -0.2 >> >> >>";
  struct Case {
    const char* name;
    const char* content;
    double fillAlpha, strokeAlpha;
  } cases[] = {
      {"no state: opaque", "1 0 0 rg 10 10 m 50 10 l 30 40 l h f", 1.0, 1.0},
      {"fill under /T", "/T gs 1 0 0 rg 10 10 m 50 10 l 30 40 l h f", 0.3, 0.5},
      {"stroke under /T", "/T gs 0 0 1 RG 10 20 m 100 20 l S", 0.3, 0.5},
      {"restored by Q", "q /T gs Q 1 0 0 rg 10 10 m 50 10 l 30 40 l h f", 1.0, 1.0},
      {"out of range", "/Over gs 0 0 1 RG 10 20 m 100 20 l S", 1.0, 0.0},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), c.content, resources, {}, 100);
    ASSERT_EQ(settings->capturedShapes.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(settings->capturedShapes[0].fillAlpha, c.fillAlpha) << c.name;
    EXPECT_DOUBLE_EQ(settings->capturedShapes[0].strokeAlpha, c.strokeAlpha) << c.name;
  }
}

// Rotated pages keep shapes and rules in the page's own upright frame.
TEST(ShapeCapture, RotatedPagesKeepTheirRecords) {
  for (int rotate : {90, 180, 270}) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    PdfDocument* doc = openBytes(onePagePdf("0 0 1 rg 10 20 100 50 re f 1 w 10 150 m 60 190 l S", "<< >>", {},
                                            "/Rotate " + std::to_string(rotate)));
    dev->beginDocument(doc->table());
    render(doc, dev.get(), 1, 100);
    delete doc;
    EXPECT_NEAR(settings->captureScale, 0.72, 1e-9) << rotate;
    ASSERT_EQ(settings->capturedRules.size(), 1u) << rotate;
    const CapturedRule& r = settings->capturedRules[0];
    EXPECT_EQ(r.kind, capturedRuleFilledBox);
    EXPECT_NEAR(std::fabs(r.width) * std::fabs(r.height), 5000, 1) << rotate;
    ASSERT_EQ(settings->capturedShapes.size(), 2u) << rotate;
    const ShapePoint& p = settings->capturedShapes[1].points[0];
    EXPECT_NEAR(std::hypot(p.lineX1 - p.lineX0, p.lineY1 - p.lineY0), std::hypot(50, 40), 0.01) << rotate;
    EXPECT_EQ(settings->capturedShapes[0].points.size(), 4u) << rotate;
  }
}

TEST(ShapeCapture, CaptureOffRecordsNothingButDrawsEverything) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> on(makeDevice(true)), off(makeDevice(false));
  const char* content = "1 0 0 rg 10 20 100 50 re f 0 0 1 RG 3 w 20 20 m 150 150 l S";
  renderOne(on.get(), content);
  settings->clearPageCaptures();
  renderOne(off.get(), content);
  EXPECT_TRUE(settings->capturedRules.empty());
  EXPECT_TRUE(settings->capturedShapes.empty());
  EXPECT_EQ(countNotWhite(on.get()), countNotWhite(off.get()));
  EXPECT_GT(countNotWhite(off.get()), 5000);
}

// Past the page's budget paths are drawn, not recorded; the page is busy
// until its captures are cleared.
TEST(ShapeCapture, BudgetMarksThePageBusy) {
  ScopedSettings settings;
  long long saved = engineLimits.captureMaxRecords;
  engineLimits.captureMaxRecords = 50;
  std::string content;
  for (int i = 0; i < 40; ++i) content += std::to_string(i * 4) + " 10 3 100 re f ";
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  Rendered r = renderOne(dev.get(), content);
  engineLimits.captureMaxRecords = saved;
  EXPECT_EQ(settings->captureBusy, 1);
  EXPECT_LE(settings->capturedRules.size() + settings->capturedShapes.size() * 4, 50u);
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
  EXPECT_GT(countNotWhite(dev.get()), 40 * 250);
  settings->clearPageCaptures();
  EXPECT_EQ(settings->captureBusy, 0);
}

// The edges of axial shading bands spend the budget like any segments: a
// page of many small shadings becomes busy rather than holding every band
// (each of these has over a hundred). Every shading is still drawn.
TEST(ShapeCapture, ShadingBandsSpendTheBudget) {
  const long long budget = 2000;
  std::string content;
  for (int i = 0; i < 40; ++i) {
    std::string x = std::to_string(i * 4);
    content += "q " + x + " 10 4 100 re W n 1.8 0 0 1.8 " + x + " 10 cm /S sh Q ";
  }
  const std::vector<std::string> objects = {
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 2.2 0] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"};
  const char* resources = "<< /Shading << /S 5 0 R >> >>";
  ScopedSettings settings;
  long long saved = engineLimits.captureMaxRecords;
  engineLimits.captureMaxRecords = budget;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  Rendered r = renderOne(dev.get(), content, resources, objects, 100);
  engineLimits.captureMaxRecords = saved;
  EXPECT_EQ(settings->captureBusy, 1) << r.errors;
  size_t points = 0;
  for (const CapturedShape& shape : settings->capturedShapes) points += shape.points.size();
  EXPECT_GT(points, 0u);
  EXPECT_LE(points, static_cast<size_t>(budget));

  settings->clearPageCaptures();
  std::unique_ptr<SplashOutputDev> off(makeDevice(false));
  renderOne(off.get(), content, resources, objects, 100);
  EXPECT_EQ(countNotWhite(dev.get()), countNotWhite(off.get()));
  EXPECT_GT(countNotWhite(dev.get()), 40 * 500);
}

}  // namespace

namespace {

// Shadings are one record each: the axial bands keep the edges the
// interpreter stores, the radial bands the segments the device captures.
TEST(ShapeCapture, ShadingsGiveOneRecordEach) {
  const char* fn = "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  std::string resources = std::string("<< /Shading << /A << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] ") +
                          fn + " >> /R << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 0 100 100 60] " +
                          fn + " >> >> >>";
  struct Case {
    const char* content;
    int fromShading;
  } cases[] = {{"q 20 20 160 60 re W n /A sh Q", 3}, {"/R sh", 1}};
  for (const Case& c : cases) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    Rendered r = renderOne(dev.get(), c.content, resources, {}, 100);
    ASSERT_EQ(settings->capturedShapes.size(), 1u) << c.content << r.errors;
    const CapturedShape& s = settings->capturedShapes[0];
    EXPECT_EQ(s.fromShading, c.fromShading) << c.content;
    EXPECT_FALSE(s.points.empty()) << c.content;
    EXPECT_EQ(settings->captureBusy, 0);
    EXPECT_GT(countNotWhite(dev.get()), 5000) << c.content;
  }
}

}  // namespace
