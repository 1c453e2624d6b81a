// Every clip clips: one of no area, or wholly off the page, holds nothing,
// so what is painted inside it never reaches the device (text still does:
// its readers judge the clip themselves); a text clip narrows the clip box
// at least to the box of its glyphs. A path operator with a point at no
// finite device place is passed over, so no path or clip holds one.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ClipRecordingDevice.h"
#include "InterpTestKit.h"

using namespace interpkit;

namespace {

const std::string kOver300Digits = "1" + std::string(300, '0');
// Past the largest double: the lexer reads it as infinity.
const std::string kOver400Digits = "1" + std::string(400, '0');

const char kClipResources[] =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
    "/XObject << /Im 5 0 R /Fm 6 0 R >> "
    "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >>";

std::vector<std::string> clipTestObjects() {
  return {streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8",
                       "\x80"),
          streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                       "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                       "0 0 200 200 re f BT /F1 12 Tf 10 10 Td (form) Tj ET")};
}

TEST(EmptyClip, PaintsNothingInsideIt) {
  const std::string kPaintAll =
      "0 0 200 200 re f 0 0 m 200 200 l S q 200 0 0 200 0 0 cm /Im Do Q /Sh sh "
      "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI ";
  const struct {
    const char* what;
    std::string clip;
    int fills;  // of the paint inside the clip
  } cases[] = {
      {"no clip", "", 1},
      {"a thin clip still holds its line", "100 0 0.01 200 re W n", 1},
      {"a clip of no area", "100 100 0.000000001 0.000000001 re W n", 0},
      {"a clip of no width", "100 0 0 200 re W n", 0},
      {"a clip of a lone point", "100 100 m W n", 0},
      {"a clip far off the page", kOver300Digits + " " + kOver300Digits + " 10 10 re W n", 0},
      {"a clip off the page's left", "-" + kOver300Digits + " 0 10 200 re W n", 0},
      {"two clips that do not meet", "0 0 10 10 re W n 50 50 10 10 re W n", 0},
      // A clip of no path holds no area either.
      {"a clip of no path", "W n", 0},
      {"an even-odd clip of no path", "W* n", 0},
      {"a second clip, of no path", "0 0 200 200 re W n W n", 0},
      {"a clip of no path ended by a fill", "W f", 0},
      // A rectangle whose operands are no numbers (the lexer reads "1e308"
      // as 1 and an operator, "nan" as an operator) or whose corners lie at
      // no finite place is passed over, leaving no path.
      {"a rectangle of exponents", "1e308 1e308 1e308 1e308 re W n", 0},
      {"a rectangle of nan operands", "nan nan 100 100 re W n", 0},
      {"a rectangle reaching infinity", kOver400Digits + " 0 " + kOver400Digits + " 200 re W n", 0},
      {"a rectangle from minus infinity to nowhere",
       "-" + kOver400Digits + " 0 " + kOver400Digits + " 200 re W n", 0},
      {"a form squeezed to no height", "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSettings settings;
    std::string content = c.fills >= 0 ? "q " + c.clip + " " + kPaintAll + "Q 0 0 5 5 re f"
                                        : "q 1 0 0 0 0 0 cm /Fm Do Q 0 0 5 5 re f";
    std::unique_ptr<PdfDocument> doc(openBytes(onePagePdf(content, kClipResources, clipTestObjects())));
    ASSERT_TRUE(doc->isOk());
    ClipRecordingDevice dev;
    dev.shadingFills = true;
    renderPage(doc.get(), &dev);
    if (c.fills < 0) {
      // The form's text still runs, its fill does not.
      EXPECT_EQ(dev.count("fillPath"), 1);
      EXPECT_EQ(dev.count("beginTextOperator"), 1);
      continue;
    }
    // The fill after Q is always drawn: only what the clip holds is gone.
    EXPECT_EQ(dev.count("fillPath"), c.fills + 1);
    EXPECT_EQ(dev.count("strokePath"), c.fills);
    EXPECT_EQ(dev.count("drawPicture"), 2 * c.fills);
    EXPECT_EQ(dev.count("paintAxialShading"), c.fills);
  }
}

// Counts the points of painted and clipped paths that lie at no finite
// device place under the transform the device is given.
class FinitePointDevice : public ClipRecordingDevice {
 public:
  int pointsAtNoFinitePlace = 0;
  void fillPathCaptured(GfxDrawState* s, CapturedShape* shape) override {
    check(s);
    ClipRecordingDevice::fillPathCaptured(s, shape);
  }
  void strokePathCaptured(GfxDrawState* s, CapturedShape* shape) override {
    check(s);
    ClipRecordingDevice::strokePathCaptured(s, shape);
  }
  void clipToPath(GfxDrawState* s) override {
    check(s);
    ClipRecordingDevice::clipToPath(s);
  }

 private:
  void check(GfxDrawState* s) {
    const GfxPathSet* path = s->path();
    for (int i = 0; i < path->partCount(); ++i) {
      for (int j = 0; j < path->part(i)->pointCount(); ++j) {
        double x, y;
        s->toDevice(path->part(i)->x(j), path->part(i)->y(j), &x, &y);
        if (!std::isfinite(x) || !std::isfinite(y)) ++pointsAtNoFinitePlace;
      }
    }
  }
};

TEST(PathPoints, AtNoFinitePlaceArePassedOver) {
  // Ten thousand million times a numeral of 301 digits is past the largest
  // double; with the second transform x - y of such a point is inf - inf.
  const std::string kHuge = "10000000000 0 0 10000000000 0 0 cm ";
  const std::string kCancelling = "10000000000 0 -10000000000 1 0 0 cm ";
  const std::string& big = kOver300Digits;
  const struct {
    const char* what;
    std::string content;
    const char* op;    // the operator passed over
    const char* path;  // what is painted (user space), "" for no paint
  } cases[] = {
      {"a move to infinity", "0 0 m " + kOver400Digits + " 0 m 5 5 l S", "m", "m 0,0 l 5,5"},
      {"a move carried past the largest number", kHuge + "0 0 m " + big + " 0 m 5 5 l S", "m", "m 0,0 l 5,5"},
      {"a line to infinity", "0 0 m 0 " + kOver400Digits + " l 5 5 l S", "l", "m 0,0 l 5,5"},
      {"a line carried past the largest number", kHuge + "0 0 m 0 " + big + " l 5 5 l S", "l", "m 0,0 l 5,5"},
      {"a line to inf - inf", kCancelling + "0 0 m " + big + " " + big + " l 5 5 l S", "l", "m 0,0 l 5,5"},
      {"a curve's first control point", kHuge + "0 0 m " + big + " 1 2 2 3 3 c 5 5 l S", "c", "m 0,0 l 5,5"},
      {"a curve's second control point", kHuge + "0 0 m 1 1 2 " + big + " 3 3 c 5 5 l S", "c", "m 0,0 l 5,5"},
      {"a curve's end", kHuge + "0 0 m 1 1 2 2 " + big + " 3 c 5 5 l S", "c", "m 0,0 l 5,5"},
      {"a curve from the current point", kHuge + "0 0 m 1 " + big + " 3 3 v 5 5 l S", "v", "m 0,0 l 5,5"},
      {"a curve from the current point to inf - inf", kCancelling + "0 0 m 1 1 " + big + " " + big + " v 5 5 l S",
       "v", "m 0,0 l 5,5"},
      {"a curve to its end", kHuge + "0 0 m " + big + " 1 3 3 y 5 5 l S", "y", "m 0,0 l 5,5"},
      {"a curve's end given once for two points", kHuge + "0 0 m 1 1 3 " + big + " y 5 5 l S", "y", "m 0,0 l 5,5"},
      {"a rectangle carried past the largest number", kHuge + big + " 0 1 1 re 0 0 1 1 re f", "re",
       "m 0,0 l 1,0 l 1,1 l 0,1 l 0,0 h"},
      {"a rectangle whose width carries it past", kHuge + "0 0 " + big + " 1 re 0 0 1 1 re f", "re",
       "m 0,0 l 1,0 l 1,1 l 0,1 l 0,0 h"},
      // What is left of a clip holds nothing, and nothing inside it is painted.
      {"a clip of a lone move past the largest number", kHuge + big + " 0 m W n 0 0 1 1 re f", "m", ""},
      {"a clip of a line past the largest number", kHuge + "0 0 m " + big + " 0 l W n 0 0 1 1 re f", "l", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSettings settings;
    FinitePointDevice dev;
    std::string err = renderContent(&dev, c.content);
    EXPECT_CONTAINS(err, std::string("'") + c.op + "' operator with a point at no finite place");
    EXPECT_EQ(dev.pointsAtNoFinitePlace, 0);
    if (*c.path) {
      ASSERT_EQ(dev.paints.size(), 1u);
      EXPECT_EQ(dev.paints[0].path, c.path);
    } else {
      EXPECT_TRUE(dev.paints.empty());
      ASSERT_EQ(dev.clips.size(), 1u);
      for (double v : dev.clips[0]) EXPECT_TRUE(std::isfinite(v));
    }
  }
}

TEST(EmptyClip, TextInsideItStillReachesTheDevice) {
  ScopedSettings settings;
  std::unique_ptr<PdfDocument> doc(openBytes(onePagePdf(
      "100 100 0 0 re W n BT /F1 12 Tf 10 10 Td (words) Tj ET", kClipResources, clipTestObjects())));
  ASSERT_TRUE(doc->isOk());
  ClipRecordingDevice dev;
  renderPage(doc.get(), &dev);
  EXPECT_EQ(dev.count("beginTextOperator"), 1);
}

// A text clip narrows the clip box to its glyphs' box: along the line the
// advances of "CLIP" (Helvetica, 40 pt: 88.92 pt from x 20), across it the
// font's height about the baseline at y 100 (device y 100 of a 200-pt page,
// top-down).
TEST(TextClip, NarrowsTheClipToItsGlyphs) {
  const struct {
    const char* what;
    const char* content;
    bool clips;
  } cases[] = {
      {"clip only", "BT /F1 40 Tf 7 Tr 20 100 Td (CLIP) Tj ET", true},
      {"fill and clip", "BT /F1 40 Tf 4 Tr 20 100 Td (CL) Tj (IP) Tj ET", true},
      {"fill only", "BT /F1 40 Tf 0 Tr 20 100 Td (CLIP) Tj ET", false},
      {"clip with nothing shown", "BT /F1 40 Tf 7 Tr 20 100 Td () Tj ET", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSettings settings;
    std::unique_ptr<PdfDocument> doc(openBytes(onePagePdf(c.content, kClipResources, clipTestObjects())));
    ASSERT_TRUE(doc->isOk());
    ClipRecordingDevice dev;
    renderPage(doc.get(), &dev);
    if (!c.clips) {
      EXPECT_TRUE(dev.clips.empty());
      continue;
    }
    ASSERT_EQ(dev.clips.size(), 1u);
    const std::array<double, 4>& box = dev.clips[0];
    EXPECT_NEAR(box[0], 20, 0.5);
    EXPECT_NEAR(box[2], 108.92, 0.5);
    EXPECT_GE(box[1], 200 - 100 - 40 * 1.0 - 0.5);
    EXPECT_LE(box[1], 200 - 100 - 40 * 0.7);
    EXPECT_LE(box[3], 200 - 100 + 40 * 0.25 + 0.5);
    EXPECT_GE(box[3], 200 - 100 + 40 * 0.15);
  }
}

// The clip of a text object holds what follows it up to the Q that ends
// it; a page drawn after the Q is whole again.
TEST(TextClip, EndsWithItsSaveLevel) {
  ScopedSettings settings;
  std::unique_ptr<PdfDocument> doc(openBytes(
      onePagePdf("q BT /F1 40 Tf 7 Tr 20 100 Td (CLIP) Tj ET 0 0 200 200 re f Q 0 0 200 200 re f", kClipResources,
                 clipTestObjects())));
  ASSERT_TRUE(doc->isOk());
  ClipRecordingDevice dev;
  renderPage(doc.get(), &dev);
  ASSERT_EQ(dev.paints.size(), 2u);
  EXPECT_EQ(dev.count("clipToPath"), 1);
}

}  // namespace
