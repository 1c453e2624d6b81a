/*
 * Checks the graphics-state object used while page content is interpreted. It covers the starting
 * device transform built from resolution, page box, rotation and device direction, the clamping
 * and concatenation of that transform, and how the path and current point pass across save and
 * restore. It also covers narrowing of the clip box and the static lookup from a blend-mode object
 * to a mode number. Each test builds a state straight from constructor arguments and reads it back
 * through accessors, so no document or device takes part. A save returns a new top state that is
 * later restored, and the test deletes the bottom state.
 */
#include "interpreter/GfxDrawState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "ObjectBuilder.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxPath.h"

using namespace testobj;

namespace {

// One rotation case: the constructor's rotate and topDown inputs, then the six expected transform
// entries and the page size in device units.
struct TransformCase {
  int rotate;
  bool topDown;
  double ctm[6];
  double width, height;
};

class InitialTransform : public testing::TestWithParam<TransformCase> {};

TEST_P(InitialTransform, FollowsRotationAndDirection) {
  const TransformCase& c = GetParam();
  // 144 dpi across, 72 down; page box offset from the origin.
  GfxDrawState s(144, 72, 10, 20, 110, 220, c.rotate, c.topDown);
  // Worked for rotate 0, top-down: device x = 2x - 20 sends the box's 10..110 to 0..200, and
  // device y = -y + 220 sends 220..20 to 0..200, so both sides are 200; at 90 degrees the box's
  // height of 200 is scaled by 2 across, giving 400 by 100.
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(s.transform()[i], c.ctm[i]) << "entry " << i;
  EXPECT_DOUBLE_EQ(s.pageWidth(), c.width);
  EXPECT_DOUBLE_EQ(s.pageHeight(), c.height);
  // The starting clip is the whole page in device units, so at 90 and 270 degrees it takes the
  // swapped sizes.
  EXPECT_DOUBLE_EQ(s.clipXMin(), 0);
  EXPECT_DOUBLE_EQ(s.clipYMin(), 0);
  EXPECT_DOUBLE_EQ(s.clipXMax(), c.width);
  EXPECT_DOUBLE_EQ(s.clipYMax(), c.height);
}

// kx = 2, ky = 1, box (10, 20, 110, 220).
INSTANTIATE_TEST_SUITE_P(
    Rotations, InitialTransform,
    testing::Values(TransformCase{0, true, {2, 0, 0, -1, -20, 220}, 200, 200},
                    TransformCase{0, false, {2, 0, 0, 1, -20, -20}, 200, 200},
                    TransformCase{90, true, {0, 1, 2, 0, -40, -10}, 400, 100},
                    TransformCase{90, false, {0, -1, 2, 0, -40, 110}, 400, 100},
                    TransformCase{180, true, {-2, 0, 0, 1, 220, -20}, 200, 200},
                    TransformCase{180, false, {-2, 0, 0, -1, 220, 220}, 200, 200},
                    TransformCase{270, true, {0, -1, -2, 0, 440, 110}, 400, 100},
                    TransformCase{270, false, {0, 1, -2, 0, 440, -10}, 400, 100},
                    // Any other rotation is 0.
                    TransformCase{45, true, {2, 0, 0, -1, -20, 220}, 200, 200}));

// At 72 dpi both scales are 1, so a top-down letter page only flips y about its height of 792; at
// 90 degrees the matrix swaps the axes, and width and height trade places.
TEST(GfxDrawState, LetterPageAt72Dpi) {
  GfxDrawState s(72, 72, 0, 0, 612, 792, 0, true);
  const double want[6] = {1, 0, 0, -1, 0, 792};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(s.transform()[i], want[i]);
  GfxDrawState r(72, 72, 0, 0, 612, 792, 90, true);
  const double wantR[6] = {0, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(r.transform()[i], wantR[i]);
  EXPECT_DOUBLE_EQ(r.pageWidth(), 792);
  EXPECT_DOUBLE_EQ(r.pageHeight(), 612);
}

TEST(GfxDrawState, InitialValues) {
  GfxDrawState s(72, 72, 0, 0, 100, 100, 0, false);
  // A fresh state has gray fill and stroke spaces with a zero fill component and no pattern, and
  // paintKind starts at -1 while paintPending and inShading start at 0.
  EXPECT_EQ(s.fillColorSpace()->kind(), csDeviceGray);
  EXPECT_EQ(s.strokeColorSpace()->kind(), csDeviceGray);
  EXPECT_EQ(s.fillColor()->c[0], 0);
  EXPECT_EQ(s.fillPattern(), nullptr);
  EXPECT_DOUBLE_EQ(s.lineWidth(), 1);
  EXPECT_DOUBLE_EQ(s.miterLimit(), 10);
  EXPECT_EQ(s.flatness(), 1);
  EXPECT_DOUBLE_EQ(s.horizontalScaling(), 1);
  EXPECT_DOUBLE_EQ(s.fillOpacity(), 1);
  EXPECT_EQ(s.paintKind, -1);
  EXPECT_EQ(s.paintPending, 0);
  EXPECT_EQ(s.inShading, 0);
}

TEST(GfxDrawState, TransformEntriesAreClamped) {
  GfxDrawState s(72, 72, 0, 0, 100, 100, 0, false);
  // Each entry is held within plus or minus 1e10 and a NaN becomes 0, as the expected array shows;
  // the translation 5 is kept as given.
  s.setTransform(2e10, 0, 0, -3e10, NAN, 5);
  const double want[6] = {1e10, 0, 0, -1e10, 0, 5};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(s.transform()[i], want[i]);
  s.setTransform(1, 0, 0, 1, 0, 0);
  // Two concatenations of 1e6 would give 1e12 in the first entry, and that product is clamped the
  // same way as a value set directly.
  s.concatTransform(1e6, 0, 0, 1e6, 0, 0);
  s.concatTransform(1e6, 0, 0, 1e6, 0, 0);
  EXPECT_DOUBLE_EQ(s.transform()[0], 1e10);
}

TEST(GfxDrawState, ConcatenationPutsTheNewMatrixFirst) {
  GfxDrawState s(72, 72, 0, 0, 100, 100, 0, false);
  // The concatenated matrix acts on user points before the old CTM; in the other order (1, 0)
  // would go to (12, 20) and then to (-15, 12).
  s.setTransform(2, 0, 0, 2, 10, 20);
  s.concatTransform(0, 1, -1, 0, 5, 0);  // rotate then translate
  double x, y;
  s.toDevice(1, 0, &x, &y);
  // (1, 0) -> rotate: (0, 1) + (5, 0) = (5, 1) -> scale + offset.
  EXPECT_DOUBLE_EQ(x, 20);
  EXPECT_DOUBLE_EQ(y, 22);
}

TEST(GfxDrawState, SaveAndRestoreHandTheDownPathAndPoints) {
  GfxDrawState* s = new GfxDrawState(72, 72, 0, 0, 100, 100, 0, false);
  s->setLineWidth(3);
  // save returns a new top state that takes over the path, and the state below holds none until
  // restore gives it back.
  GfxDrawState* top = s->save();
  EXPECT_NE(top->path(), nullptr);
  EXPECT_EQ(s->path(), nullptr);
  top->setLineWidth(7);
  top->resetPath();
  top->beginSubpathAt(1, 2);
  top->addLineTo(5, 6);
  // Moving the text line starts no subpath: the line to (8, 9) stays in the same part, and the
  // current point follows the path.
  top->moveTextLineTo(0, 0);
  top->addLineTo(8, 9);
  // Restore brings back the lower state's own line width, but that state receives the top's path
  // and current point.
  GfxDrawState* below = top->restore();
  EXPECT_EQ(below, s);
  EXPECT_FALSE(below->hasSaved());
  EXPECT_DOUBLE_EQ(below->lineWidth(), 3);
  ASSERT_NE(below->path(), nullptr);
  EXPECT_EQ(below->path()->partCount(), 1);
  EXPECT_DOUBLE_EQ(below->currentX(), 8);
  EXPECT_DOUBLE_EQ(below->currentY(), 9);
  // Nothing below the bottom: restore is a no-op.
  EXPECT_EQ(below->restore(), below);
  // Only the bottom state is deleted here.
  delete below;
}

TEST(GfxDrawState, SavedCopyCarriesCaptureIntsAndClonesOwnedObjects) {
  GfxDrawState* s = new GfxDrawState(72, 72, 0, 0, 100, 100, 0, false);
  s->paintPending = 1;
  s->paintKind = 4;
  s->inShading = 1;
  // The dash array comes from allocArray and is passed to replaceDash with its length and phase.
  double* dash = static_cast<double*>(allocArray(2, sizeof(double)));
  dash[0] = 3;
  dash[1] = 1;
  s->replaceDash(dash, 2, 0.5);
  s->replaceFillSpace(new GfxDeviceCMYKColorSpace());
  GfxPathSet* shared = s->path();
  // The copy gets equal integer flags, its own dash array and fill colour space with the same
  // contents, and the very path object that the original held.
  GfxDrawState* c = s->save();
  EXPECT_EQ(c->paintPending, 1);
  EXPECT_EQ(c->paintKind, 4);
  EXPECT_EQ(c->inShading, 1);
  EXPECT_NE(c->dashArray(), s->dashArray());
  EXPECT_DOUBLE_EQ(c->dashArray()[1], 1);
  EXPECT_DOUBLE_EQ(c->dashPhase(), 0.5);
  EXPECT_NE(c->fillColorSpace(), s->fillColorSpace());
  EXPECT_EQ(c->fillColorSpace()->kind(), csDeviceCMYK);
  EXPECT_EQ(c->path(), shared);
  // restore returns the original state, and that state is the one deleted.
  delete c->restore();
}

TEST(GfxDrawState, NarrowingTheClipBox) {
  GfxDrawState s(72, 72, 0, 0, 100, 100, 0, false);
  s.beginSubpathAt(10, 20);
  // The curve's box spans all four points, x -5..60 and y 20..200, and the page's 0..100 square
  // cuts it to 0..60 by 20..100.
  s.addCurveTo(-5, 30, 50, 200, 60, 40);  // control points count
  s.narrowClipToPath();
  EXPECT_DOUBLE_EQ(s.clipXMin(), 0);
  EXPECT_DOUBLE_EQ(s.clipYMin(), 20);
  EXPECT_DOUBLE_EQ(s.clipXMax(), 60);
  EXPECT_DOUBLE_EQ(s.clipYMax(), 100);
  // Only a pending start point: no area, the box shrinks to its corner.
  s.resetPath();
  s.beginSubpathAt(50, 50);
  // A path that holds only a start point and no segment has no bounds, so the box shrinks to zero
  // width and height.
  s.narrowClipToPath();
  EXPECT_TRUE(s.clipIsEmpty());
  EXPECT_DOUBLE_EQ(s.clipXMax(), s.clipXMin());
  EXPECT_DOUBLE_EQ(s.clipYMax(), s.clipYMin());
}

TEST(GfxDrawState, AClipPathOfNoPlaceHoldsNothing) {
  const double kNan = std::nan("");
  const struct {
    const char* what;
    double points[3][2];
    bool empty;
  } cases[] = {
      {"a triangle", {{10, 10}, {60, 60}, {10, 60}}, false},
      {"points that are not numbers", {{kNan, kNan}, {kNan, 10}, {10, kNan}}, true},
      // A corner that is not a number bounds nothing; the others still do.
      {"a triangle with a corner that is not a number", {{10, 10}, {60, 60}, {kNan, 60}}, false},
  };
  // Each shape is closed and clipped on a fresh 100 by 100 state; NaN coordinates are left out of
  // the bounds, so the clip never becomes NaN, and an all-NaN shape leaves it empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GfxDrawState s(72, 72, 0, 0, 100, 100, 0, false);
    s.beginSubpathAt(c.points[0][0], c.points[0][1]);
    s.addLineTo(c.points[1][0], c.points[1][1]);
    s.addLineTo(c.points[2][0], c.points[2][1]);
    s.closeSubpath();
    s.narrowClipToPath();
    EXPECT_EQ(s.clipIsEmpty(), c.empty);
    EXPECT_FALSE(std::isnan(s.clipXMin()) || std::isnan(s.clipYMin()) || std::isnan(s.clipXMax()) ||
                 std::isnan(s.clipYMax()));
    if (!c.empty) {
      // Both valid triangles span 10..60 in x and in y, so the box is 50 wide and 50 high.
      EXPECT_DOUBLE_EQ(s.clipXMax() - s.clipXMin(), 50);
      EXPECT_DOUBLE_EQ(s.clipYMax() - s.clipYMin(), 50);
    }
  }
}

// The clip is all of its box only while every clip was an upright
// rectangle on the device; a restore brings back what was saved.
TEST(GfxDrawState, ClipIsItsBoxOnlyAfterUprightRectangles) {
  // One clip: a matrix concatenated onto the CTM, then the corners of a closed polygon in the new
  // user space.
  struct Step {
    double cm[6];
    std::vector<std::pair<double, double>> points;  // a closed subpath
  };
  const struct {
    const char* what;
    std::vector<Step> clips;
    bool exact;
  } cases[] = {
      {"no clip", {}, true},
      {"a rectangle", {{{1, 0, 0, 1, 0, 0}, {{10, 10}, {60, 10}, {60, 40}, {10, 40}}}}, true},
      {"two rectangles in turn",
       {{{1, 0, 0, 1, 0, 0}, {{10, 10}, {60, 10}, {60, 40}, {10, 40}}},
        {{1, 0, 0, 1, 0, 0}, {{20, 0}, {90, 0}, {90, 30}, {20, 30}}}},
       true},
      {"a rectangle turned a quarter", {{{0, 1, -1, 0, 80, 0}, {{10, 10}, {60, 10}, {60, 40}, {10, 40}}}}, true},
      {"a rectangle at a slant", {{{0.8, 0.6, -0.6, 0.8, 40, 0}, {{10, 10}, {60, 10}, {60, 40}, {10, 40}}}}, false},
      {"a triangle", {{{1, 0, 0, 1, 0, 0}, {{10, 10}, {60, 60}, {10, 60}}}}, false},
      {"a diamond", {{{1, 0, 0, 1, 0, 0}, {{50, 0}, {100, 50}, {50, 100}, {0, 50}}}}, false},
      {"a rectangle, then a triangle",
       {{{1, 0, 0, 1, 0, 0}, {{10, 10}, {60, 10}, {60, 40}, {10, 40}}},
        {{1, 0, 0, 1, 0, 0}, {{10, 10}, {60, 60}, {10, 60}}}},
       false},
  };
  // The clips go on a saved top state so that the final restore can be checked against an
  // untouched bottom. The quarter turn (0, 1, -1, 0, 80, 0) sends the rectangle to x 40..70 and y
  // 10..60, which is still upright and so exact; the slanted matrix and the shapes that are not
  // rectangles are not exact.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GfxDrawState* s = new GfxDrawState(72, 72, 0, 0, 100, 100, 0, false);
    GfxDrawState* top = s->save();
    for (const Step& step : c.clips) {
      top->concatTransform(step.cm[0], step.cm[1], step.cm[2], step.cm[3], step.cm[4], step.cm[5]);
      top->resetPath();
      top->beginSubpathAt(step.points[0].first, step.points[0].second);
      for (size_t i = 1; i < step.points.size(); ++i) top->addLineTo(step.points[i].first, step.points[i].second);
      top->closeSubpath();
      top->narrowClipToPath();
    }
    EXPECT_EQ(top->clipIsItsBox(), c.exact);
    GfxDrawState* below = top->restore();
    // The restored bottom never held a clip, so its clip is its box whatever the top did.
    EXPECT_TRUE(below->clipIsItsBox());
    delete below;
  }
}

TEST(GfxDrawState, ClipBoxInUserSpace) {
  GfxDrawState s(144, 144, 0, 0, 100, 50, 0, true);  // CTM (2, 0, 0, -2, 0, 100)
  double x0, y0, x1, y1;
  // The device clip of 0..200 by 0..100 maps back through the inverse of that CTM to the user page
  // of 0..100 by 0..50.
  ASSERT_TRUE(s.clipBoxInUserSpace(&x0, &y0, &x1, &y1));
  EXPECT_DOUBLE_EQ(x0, 0);
  EXPECT_DOUBLE_EQ(y0, 0);
  EXPECT_DOUBLE_EQ(x1, 100);
  EXPECT_DOUBLE_EQ(y1, 50);
  // A singular transform shows nothing, and gives no NaN.
  s.setTransform(1, 2, 2, 4, 0, 0);
  // With determinant 1*4 - 2*2 = 0 the matrix has no inverse; the call returns false and fills in
  // an inverted box with x0 above x1.
  EXPECT_FALSE(s.clipBoxInUserSpace(&x0, &y0, &x1, &y1));
  EXPECT_GT(x0, x1);
  EXPECT_FALSE(std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1));
}

TEST(GfxDrawState, DeviceSizes) {
  GfxDrawState s(72, 72, 0, 0, 100, 100, 0, false);
  s.setTransform(3, 0, 0, 3, 0, 0);
  // Line width scales with the CTM: 2 times 3 is 6.
  EXPECT_DOUBLE_EQ(s.deviceLineWidth(2), 6);
  // A null font is accepted, and only its size of 10 is used below.
  s.setFont(nullptr, 10);
  s.setTextMatrix(2, 0, 0, 2, 7, 7);
  // Font size passes through both the text matrix and the CTM, so 10 times 2 times 3 is 60; the
  // text matrix's translation of (7, 7) plays no part in it or in the 2 by 2 matrix below.
  EXPECT_DOUBLE_EQ(s.deviceFontSize(), 60);
  double a, b, c, d;
  s.fontToDeviceMatrix(&a, &b, &c, &d);
  EXPECT_DOUBLE_EQ(a, 60);
  EXPECT_DOUBLE_EQ(b, 0);
  EXPECT_DOUBLE_EQ(c, 0);
  EXPECT_DOUBLE_EQ(d, 60);
}

TEST(GfxDrawState, TextPointOperations) {
  GfxDrawState s(72, 72, 0, 0, 100, 100, 0, false);
  s.setTextMatrix(2, 0, 0, 3, 10, 20);
  // moveTextLineTo runs (1, 1) through the text matrix: (2*1 + 10, 3*1 + 20) = (12, 23).
  s.moveTextLineTo(1, 1);
  EXPECT_DOUBLE_EQ(s.currentX(), 12);
  EXPECT_DOUBLE_EQ(s.currentY(), 23);
  // shiftTextPoint also scales by the matrix and adds (2, 3), but it leaves the line start at x 1.
  s.shiftTextPoint(1, 1);
  EXPECT_DOUBLE_EQ(s.currentX(), 14);
  EXPECT_DOUBLE_EQ(s.currentY(), 26);
  EXPECT_DOUBLE_EQ(s.lineStartX(), 1);
  // shiftPoint adds its offsets without scaling: (14 - 4, 26 - 6) = (10, 20).
  s.shiftPoint(-4, -6);
  EXPECT_DOUBLE_EQ(s.currentX(), 10);
  EXPECT_DOUBLE_EQ(s.currentY(), 20);
}

// One lookup: a label for failure output, the object to read, the expected return value, and the
// mode expected afterwards.
struct BlendCase {
  const char* label;
  Obj value;
  bool ok;
  int mode;
};

TEST(GfxDrawState, BlendModeLookup) {
  const BlendCase cases[] = {
      {"Multiply", name("Multiply"), true, 1},
      {"Compatible", name("Compatible"), true, 0},
      {"Luminosity", name("Luminosity"), true, 15},
      {"unknown name", name("Foo"), false, -7},
      {"first known of array", arr({name("Foo"), name("Screen"), name("Darken")}), true, 2},
      {"no known name", arr({name("Foo")}), true, 0},
      {"empty array", arr({}), true, 0},
      {"non-name element", arr({num(1), name("Screen")}), false, -7},
      {"number", num(3), false, -7},
  };
  for (const BlendCase& c : cases) {
    // Starting at -7 shows where a lookup leaves the mode untouched, and every failing case
    // expects -7 back. An array yields its first known name (Screen, 2, here), an array with no
    // known name yields 0, and an element that is not a name fails the whole array even when a
    // known name follows.
    int mode = -7;
    EXPECT_EQ(GfxDrawState::blendModeFromObject(c.value.get(), &mode), c.ok) << c.label;
    EXPECT_EQ(mode, c.mode) << c.label;
  }
}

}  // namespace
