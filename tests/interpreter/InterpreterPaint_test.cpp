// Path painting and clipping with shape capture, and the colour operators.
#include <gtest/gtest.h>

#include <string>

#include "InterpTestKit.h"

using namespace interpkit;

namespace {

// Runs small content streams through renderContent with a TraceDevice and checks the device calls
// and shape records they produce. Path operators build a path. Each painting operator then hands
// that path to the device's captured fill or stroke call with a paint kind number. With
// captureShapes set, each such call appends one record to settings->capturedShapes, numbered from
// settings->captureSequence. The clip operators take effect only when the path ends. The colour
// tests read the device's change lines, where a component of 1 is written as 65536.
struct PaintCase {
  const char* op;
  std::vector<std::string> calls;  // op and kind of each paint call
  // True for the closing operators, whose path gains a line back to the start point 10,20 and a
  // close mark h.
  bool closes;
};

TEST(Painting, EveryOperatorCallsTheDeviceWithItsKind) {
  const PaintCase cases[] = {
      {"S", {"strokePathCaptured 0"}, false},
      {"s", {"strokePathCaptured 1"}, true},
      {"f", {"fillPathCaptured 2"}, false},
      {"F", {"fillPathCaptured 2"}, false},
      {"f*", {"fillPathEvenOddCaptured 3"}, false},
      {"B", {"fillPathCaptured 4", "strokePathCaptured 4"}, false},
      {"b", {"fillPathCaptured 5", "strokePathCaptured 5"}, true},
      {"B*", {"fillPathEvenOddCaptured 6", "strokePathCaptured 6"}, false},
      {"b*", {"fillPathEvenOddCaptured 7", "strokePathCaptured 7"}, true},
  };
  // Each operator runs with fresh settings and a fresh device, so the record list and the sequence
  // counter start again for every case.
  for (const PaintCase& c : cases) {
    ScopedSettings settings;
    TraceDevice dev;
    dev.captureShapes = 1;
    // Every operator paints the same open triangle 10,20 to 30,40 to 50,20, and renderContent must
    // report no error for any of them.
    EXPECT_EQ(renderContent(&dev, std::string("10 20 m 30 40 l 50 20 l ") + c.op), "") << c.op;
    ASSERT_EQ(dev.paints.size(), c.calls.size()) << c.op;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      // For the B family the fill comes first, then the stroke of the same path, and both carry
      // one kind; the kinds run 0 to 7 over S, s, f and F, f*, B, b, B*, b*.
      EXPECT_EQ(dev.paints[i].op + " " + std::to_string(dev.paints[i].paintKind), c.calls[i]) << c.op;
      // Compare the refused fill test below, where a call sees paintPending at 0 and no record
      // follows.
      EXPECT_EQ(dev.paints[i].paintPending, 1) << c.op;
      EXPECT_EQ(dev.paints[i].path, std::string("m 10,20 l 30,40 l 50,20") + (c.closes ? " l 10,20 h" : ""))
          << c.op;
      // Each record is appended right after its own call.
      EXPECT_EQ(dev.paints[i].shapesBefore, i) << c.op;
    }
    ASSERT_EQ(settings->capturedShapes.size(), c.calls.size()) << c.op;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const CapturedShape& r = settings->capturedShapes[i];
      // Records are numbered in call order, from the counter's starting value of zero.
      EXPECT_EQ(r.sequence, static_cast<int>(i)) << c.op;
      // The device wrote nothing: the record keeps its defaults.
      EXPECT_EQ(r.paintKind, -1);
      EXPECT_EQ(r.red, 255);
      EXPECT_EQ(r.fromShading, -1);
      EXPECT_DOUBLE_EQ(r.lineWidth, 1.0);
      EXPECT_TRUE(r.points.empty());
    }
    // The counter ends one past the last number handed out: 2 after the B family, 1 after the
    // single paints.
    EXPECT_EQ(settings->captureSequence, static_cast<int>(c.calls.size()));
  }
}

TEST(Painting, FillAndStrokeGiveTwoConsecutiveRecords) {
  ScopedSettings settings;
  // Starting the counter at 41 shows that numbering continues from its current value: the fill
  // takes 41, the stroke 42, and the counter is left at 43.
  settings->captureSequence = 41;
  TraceDevice dev;
  dev.captureShapes = 1;
  renderContent(&dev, "0 0 m 10 0 l 10 10 l B");
  ASSERT_EQ(dev.paints.size(), 2u);
  EXPECT_EQ(dev.paints[0].op, "fillPathCaptured");
  EXPECT_EQ(dev.paints[1].op, "strokePathCaptured");
  EXPECT_EQ(dev.paints[0].paintKind, 4);
  EXPECT_EQ(dev.paints[1].paintKind, 4);
  ASSERT_EQ(settings->capturedShapes.size(), 2u);
  EXPECT_EQ(settings->capturedShapes[0].sequence, 41);
  EXPECT_EQ(settings->capturedShapes[1].sequence, 42);
  EXPECT_EQ(settings->captureSequence, 43);
}

TEST(Painting, CaptureOffCallsTheSameAndRecordsNothing) {
  ScopedSettings settings;
  TraceDevice on, off;
  on.captureShapes = 1;
  // Here b gives a fill record and a stroke record, and the re f gives one more: 3 in all.
  renderContent(&on, "0 0 m 10 0 l 10 10 l b 5 5 20 20 re f");
  size_t recorded = settings->capturedShapes.size();
  EXPECT_EQ(recorded, 3u);
  // The second device has capture off, so the shared record list must not grow, while its device
  // lines must match the first run exactly.
  renderContent(&off, "0 0 m 10 0 l 10 10 l b 5 5 20 20 re f");
  EXPECT_EQ(settings->capturedShapes.size(), recorded);
  EXPECT_EQ(on.lines, off.lines);
}

TEST(Painting, ARefusedFillKeepsTheStrokeFromBeingRecorded) {
  ScopedSettings settings;
  TraceDevice dev;
  dev.captureShapes = 1;
  // The device turns down fills. For the B, the stroke call after the refused fill then sees
  // paintPending 0, so neither half of B leaves a record.
  dev.refuseFills = true;
  renderContent(&dev, "0 0 m 10 0 l 10 10 l B 0 0 m 5 5 l S");
  ASSERT_EQ(dev.paints.size(), 3u);
  EXPECT_EQ(dev.paints[1].paintPending, 0);
  // Only the later "S" is recorded.
  ASSERT_EQ(settings->capturedShapes.size(), 1u);
}

TEST(Painting, EmptyPathsAndPendingClips) {
  ScopedSettings settings;
  struct {
    const char* content;
    int paints;
    int clips;
    int evenOddClips;
  } cases[] = {
      // No path, no start point: no paint, and the clip of no path is
      // applied at once (it holds nothing); the later path is no clip.
      {"W f 0 0 m 10 0 l 10 10 l n", 0, 1, 0},
      // Only a start point: no paint, but the path ends (clip applied).
      {"W* 5 5 m f", 0, 0, 1},
      // "n" on an empty path applies the pending clip, of nothing.
      {"W n 0 0 m 10 10 l n", 0, 1, 0},
      {"0 0 m 10 10 l 0 10 l W* f", 1, 0, 1},
  };
  for (auto& c : cases) {
    TraceDevice dev;
    EXPECT_EQ(renderContent(&dev, c.content), "") << c.content;
    EXPECT_EQ(static_cast<int>(dev.paints.size()), c.paints) << c.content;
    // The trailing space keeps clipToPathEvenOdd lines out of the non-zero count.
    EXPECT_EQ(dev.count("clipToPath "), c.clips) << c.content;
    EXPECT_EQ(dev.count("clipToPathEvenOdd "), c.evenOddClips) << c.content;
    // Every clip here holds no area: its box is a point.
    EXPECT_EQ(dev.count("clipToPath 0,0,0,0"), c.clips) << c.content;
  }
}

TEST(Painting, ClipNarrowsTheBoxAndKeepsTheCurrentPoint) {
  ScopedSettings settings;
  TraceDevice dev;
  // Top-down page of 200 x 200 at 72 dpi: device y = 200 - y.
  renderContent(&dev, "20 30 100 50 re W n 5 5 m 6 6 l S");
  // The rectangle spans x 20 to 120 and y 30 to 80; flipped as 200 - y, this gives device y 120 to
  // 170.
  EXPECT_EQ(dev.count("clipToPath 20,120,120,170"), 1);
  // After n ends the clipping path, the later line is still stroked once.
  ASSERT_EQ(dev.paints.size(), 1u);
}

TEST(Painting, RectangleAndCurves) {
  ScopedSettings settings;
  TraceDevice dev;
  renderContent(&dev, "10 10 -5 20 re S 0 0 m 1 2 3 4 v 5 6 7 8 y 9 9 9 9 9 9 c S");
  ASSERT_EQ(dev.paints.size(), 2u);
  // A negative width draws the rectangle leftwards: x goes from 10 to 5, and the subpath is closed
  // back at 10,10.
  EXPECT_EQ(dev.paints[0].path, "m 10,10 l 5,10 l 5,30 l 10,30 l 10,10 h");
  // The v operator takes the current point 0,0 as its first control point, and y repeats its end
  // point 7,8 as the second, so both become full c segments.
  EXPECT_EQ(dev.paints[1].path, "m 0,0 c 0,0 1,2 3,4 c 5,6 7,8 7,8 c 9,9 9,9 9,9");
}

TEST(Painting, SaveAndRestoreCarryThePath) {
  ScopedSettings settings;
  TraceDevice dev;
  renderContent(&dev, "0 0 m q 10 10 l 2 w Q 20 0 l S");
  ASSERT_EQ(dev.paints.size(), 1u);
  // The path is not part of the saved state: the line to 10,10 added inside q is still there after
  // Q, and the S strokes all three points.
  EXPECT_EQ(dev.paints[0].path, "m 0,0 l 10,10 l 20,0");
}

// ---------------------------------------------------------------------------
// Colour operators

TEST(Colour, DeviceColourOperators) {
  ScopedSettings settings;
  TraceDevice dev;
  renderContent(&dev, "0.5 g 1 0 0 rg 0 0 0 1 k 0.25 G 0 1 0 RG 1 0 0 0 K");
  // Each operator first sets its space, then its colour, with components scaled so that 1 is
  // 65536: 0.5 gives 32768 and 0.25 gives 16384.
  std::vector<std::string> want = {
      "changeFillColorSpace DeviceGray",  "changeFillColor 32768",
      "changeFillColorSpace DeviceRGB",   "changeFillColor 65536,0,0",
      "changeFillColorSpace DeviceCMYK",  "changeFillColor 0,0,0,65536",
      "changeStrokeColorSpace DeviceGray", "changeStrokeColor 16384",
      "changeStrokeColorSpace DeviceRGB", "changeStrokeColor 0,65536,0",
      "changeStrokeColorSpace DeviceCMYK", "changeStrokeColor 65536,0,0,0",
  };
  EXPECT_EQ(contentLines(dev), want);
}

TEST(Colour, SetColourInTheCurrentSpace) {
  ScopedSettings settings;
  TraceDevice dev;
  // Only the fill space is named. SC writes to the stroke space, still DeviceGray from the start,
  // so no stroke space line comes first and the stroke line shows one component, 32768.
  renderContent(&dev, "/DeviceCMYK cs 1 0 0 sc 0.5 0.5 SC");
  std::vector<std::string> want = {
      "changeFillColorSpace DeviceCMYK", "changeFillColor 0,0,0,65536",  // initial CMYK colour is black
      "changeFillColor 65536,0,0,0",     "changeStrokeColor 32768",
  };
  EXPECT_EQ(contentLines(dev), want);
}

TEST(Colour, InitialColoursOfEachSpace) {
  ScopedSettings settings;
  // The resources name a one-tint Separation over DeviceRGB as Sep and a Lab space as Lab, so the
  // cases can select them by name.
  const char* res =
      "<< /ColorSpace << /Sep [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
      "/C1 [1 0 0] /N 1 >>] /Lab [/Lab << /WhitePoint [0.95 1 1.09] >>] >> >>";
  struct {
    const char* content;
    const char* line;
  } cases[] = {
      {"/DeviceGray cs", "changeFillColor 0"},
      {"/DeviceRGB CS", "changeStrokeColor 0,0,0"},
      {"/DeviceCMYK cs", "changeFillColor 0,0,0,65536"},
      {"/Sep cs", "changeFillColor 65536"},
      {"/Lab cs", "changeFillColor 0,0,0"},
  };
  for (auto& c : cases) {
    TraceDevice dev;
    EXPECT_EQ(renderContent(&dev, c.content, res), "") << c.content;
    std::vector<std::string> lines = contentLines(dev);
    // Each case gives a space line and then that space's initial colour: 0 for gray and RGB, black
    // as 0,0,0,65536 for CMYK, and a full tint of 65536 for the Separation.
    ASSERT_EQ(lines.size(), 2u) << c.content;
    EXPECT_EQ(lines[1], c.line) << c.content;
  }
}

TEST(Colour, BadColourSpaceKeepsTheOldOneAndResetsTheColour) {
  ScopedSettings settings;
  TraceDevice dev;
  std::string err = renderContent(&dev, "/DeviceCMYK cs 1 1 0 0 sc /Nonsense cs /Nonsense CS");
  EXPECT_CONTAINS(err, "Bad color space (fill)");
  EXPECT_CONTAINS(err, "Bad color space (stroke)");
  std::vector<std::string> lines = contentLines(dev);
  // The bad names add no space lines. After the CMYK space line, its initial colour and the set
  // colour come the two reset lines: five lines in all.
  ASSERT_EQ(lines.size(), 5u);
  // The fill colour goes back to CMYK black while its space stays CMYK; the stroke colour goes
  // back to gray 0.
  EXPECT_EQ(lines[3], "changeFillColor 0,0,0,65536");
  EXPECT_EQ(lines[4], "changeStrokeColor 0");
}

TEST(Colour, DeviceNWithSixColorantsTakesEveryComponent) {
  ScopedSettings settings;
  // The type 4 function adds its six inputs and divides by 6, mapping the DeviceN tints to one
  // gray value.
  std::string fn = "{ add add add add add 6 div }";
  std::string resources = "<< /ColorSpace << /Six [/DeviceN [/A /B /C /D /E /F] /DeviceGray 5 0 R] >> >>";
  TraceDevice dev;
  std::string err = renderContent(
      &dev, "/Six cs 0.1 0.2 0.3 0.4 0.5 0.6 scn 0 0 10 10 re f /Six CS 1 1 1 1 1 1 SC", resources,
      {streamObject("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1]", fn)});
  EXPECT_EQ(err, "");
  std::vector<std::string> lines = contentLines(dev);
  // Components are scaled by 65536 and cut down to whole numbers, so 0.1 gives 6553.6, written
  // 6553.
  EXPECT_EQ(lines[2], "changeFillColor 6553,13107,19660,26214,32768,39321");
  ASSERT_EQ(dev.paints.size(), 1u);
  // The fill is painted in the averaged gray: (0.1+0.2+0.3+0.4+0.5+0.6)/6 = 0.35.
  EXPECT_EQ(dev.paints[0].fillRgb, "0.35,0.35,0.35");
  // SC with six operands sets all six stroke components, each 1 becoming 65536.
  EXPECT_EQ(lines.back(), "changeStrokeColor 65536,65536,65536,65536,65536,65536");
}

// PCS is a pattern space with DeviceRGB underneath, so SCN and scn can take colour components
// before the pattern name.
const char* kPatternResources =
    "<< /ColorSpace << /PCS [/Pattern /DeviceRGB] >> /Pattern << /P 5 0 R >> >>";

// Builds a coloured tiling pattern stream with a 10 by 10 cell and step, adding extra entries to
// its dictionary and using cell as its content.
std::string tilingPattern(const std::string& extra, const std::string& cell) {
  return streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                      "/Resources << >> " + extra,
                      cell);
}

TEST(Colour, PatternColourLinesOnlyWithPrintCommands) {
  for (bool trace : {false, true}) {
    ScopedSettings settings(trace ? "printCommands yes\n" : "");
    TraceDevice dev;
    // Stdout is captured across the render so that the trace lines can be searched afterwards.
    testing::internal::CaptureStdout();
    std::string err = renderContent(&dev, "/PCS CS 0.2 0.4 0.6 /P SCN /PCS cs /P scn", kPatternResources,
                                    {tilingPattern("", "0 0 5 5 re f")});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "");
    // The components print on a 0 to 255 scale: 0.2, 0.4 and 0.6 give 51, 102 and 153.
    const char* lines = "color.c[0] = 51\ncolor.c[1] = 102\ncolor.c[2] = 153\nstroke seems to be a pattern\n";
    if (trace) {
      EXPECT_CONTAINS(out, lines);
    } else {
      // Without printCommands, neither the component lines nor the pattern message may appear.
      EXPECT_EQ(out.find("color.c"), std::string::npos);
      EXPECT_EQ(out.find("pattern"), std::string::npos);
    }
  }
}

TEST(Colour, UnknownPatternLeavesTheStateAlone) {
  ScopedSettings settings;
  TraceDevice dev;
  std::string err = renderContent(&dev, "/PCS cs /Nope scn 0 0 10 10 re f", kPatternResources,
                                  {tilingPattern("", "")});
  EXPECT_CONTAINS(err, "Unknown pattern 'Nope'");
  // No pattern: the fill paints nothing.
  EXPECT_TRUE(dev.paints.empty());
}

}  // namespace
