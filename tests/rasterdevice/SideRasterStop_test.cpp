// A stop asked for while the page's cost lies on a raster of its own (a
// tiling cell drawn once for its tiles, the passes of a form seen through,
// the mask of a soft-masked form): the device asks the page's stop check
// between the paints on that raster, and its rasterizer within a fill that
// spans millions of pixels, so the page ends within its first pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceTestKit.h"

using namespace devtest;

namespace {

// Counts the page's fills and says whether one is being drawn.
class FillWatchingDevice : public SplashOutputDev {
 public:
  FillWatchingDevice() : SplashOutputDev(colorModeRGB8, 1, false, kPaper, true, true) { captureShapes = 1; }
  void fillPathCaptured(GfxDrawState* state, CapturedShape* shape) override {
    ++fills;
    insideFill = true;
    SplashOutputDev::fillPathCaptured(state, shape);
    insideFill = false;
  }
  static constexpr unsigned char kPaper[4] = {255, 255, 255, 0};
  int fills = 0;
  bool insideFill = false;
};

// The page's stop check: it says stop only once asked from inside the
// page's second fill (the interpreter asks between operators, the device
// and a rasterizer in the middle of its work), and from then on.
struct InsideFillStop {
  const FillWatchingDevice* device = nullptr;
  int askedInsideFill = 0;
  bool stop = false;
  static bool ask(void* data) {
    auto* s = static_cast<InsideFillStop*>(data);
    if (s->device->insideFill && s->device->fills >= 2) {
      ++s->askedInsideFill;
      s->stop = true;
    }
    return s->stop;
  }
};

// Each fill covers the whole side raster, about 3.2 million pixels at the
// resolution below: a rasterizer asks the check every 4 million pixels or
// so, so the second fill of a raster asks.
const int kSideFills = 20;
const double kDpi = 648;

std::string wholeFills() {
  std::string content;
  for (int i = 0; i < kSideFills; ++i) content += "0 0 200 200 re f ";
  return content;
}

std::string groupOfFills() {
  return streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                      "1 0 0 rg " + wholeFills());
}

struct SideStopCase {
  const char* name;
  const char* content;
  const char* resources;
  std::vector<std::string> (*objects)();  // objects 5 on
};

const SideStopCase kSideStopCases[] = {
    // Four tiles of one cell, drawn once on black and once on white.
    {"tiling cell", "/Pattern cs /P scn 0 0 200 200 re f", "<< /Pattern << /P 5 0 R >> >>",
     [] {
       return std::vector<std::string>{streamObject(
           "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] /XStep 100 /YStep 100", wholeFills())};
     }},
    // The group on black and on white.
    {"see-through group", "q /T gs /G Do Q", "<< /XObject << /G 5 0 R >> /ExtGState << /T << /ca 0.5 >> >> >>",
     [] { return std::vector<std::string>{groupOfFills()}; }},
    // The mask's form on the backdrop, then a plain group on black and on
    // white: the fills are the mask's.
    {"soft mask's form", "q /T gs /G Do Q",
     "<< /XObject << /G 5 0 R >> /ExtGState << /T << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>",
     [] {
       return std::vector<std::string>{
           streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                        "0 0 1 rg 0 0 200 200 re f"),
           groupOfFills()};
     }},
};

class SideRasterStops : public testing::TestWithParam<SideStopCase> {};

TEST_P(SideRasterStops, AStopInsideTheSideRasterEndsThePage) {
  const SideStopCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<PdfDocument> doc(openBytes(onePagePdf(c.content, c.resources, c.objects())));
  ASSERT_TRUE(doc->isOk());
  auto render = [&](double dpi, InsideFillStop* stop) {
    FillWatchingDevice dev;
    dev.beginDocument(doc->table());
    if (stop) stop->device = &dev;
    testing::internal::CaptureStderr();
    doc->renderPage(&dev, 1, dpi, dpi, 0, false, true, false, stop ? &InsideFillStop::ask : nullptr, stop);
    testing::internal::GetCapturedStderr();
    return dev.fills;
  };
  // The page's fills, every pass's and every tile's, when nothing stops
  // them.
  const int unstopped = render(kDpi, nullptr);
  ASSERT_GE(unstopped, kSideFills);
  InsideFillStop stop;
  const int fills = render(kDpi, &stop);
  // Only the device and the side raster's rasterizer ask inside a fill.
  EXPECT_GE(stop.askedInsideFill, 1);
  // Each content loop under way ends a few operators on.
  EXPECT_LT(fills, unstopped / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, SideRasterStops, testing::ValuesIn(kSideStopCases), caseName<SideStopCase>);

}  // namespace
