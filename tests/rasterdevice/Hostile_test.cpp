// Pages built to make the device work hard: they must finish quickly, draw
// what they can and keep the records within the page's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "DeviceTestKit.h"
#include "MissingTool.h"
#include "RasterTestUtil.h"
#include "document/Limits.h"

using namespace devtest;

namespace {

// The page budget lowered as in fuzz builds: what is tested is that the
// work stops at it, not its size.
struct LowerCaptureBudget {
  long long saved = engineLimits.captureMaxRecords;
  LowerCaptureBudget() { engineLimits.captureMaxRecords = 1 << 14; }
  ~LowerCaptureBudget() { engineLimits.captureMaxRecords = saved; }
};

TEST(HostilePages, MillionSegmentPath) {
  ScopedSettings settings;
  LowerCaptureBudget budget;
  std::string content = "0 g 1 w 0 0 m ";
  content.reserve(16 * 1000000);
  // Short zigzags: the work is in the segments, not in painted pixels.
  for (int i = 0; i < 1000000; ++i) content += (i & 1) ? "1 0 l " : "0 1 l ";
  content += "S";
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), content, "<< >>", {}, 10);
  EXPECT_EQ(settings->captureBusy, 1);
  EXPECT_TRUE(settings->capturedShapes.empty());
  EXPECT_LE(settings->captureRecordCount, engineLimits.captureMaxRecords);
}

TEST(HostilePages, HundredThousandFilledBoxes) {
  ScopedSettings settings;
  LowerCaptureBudget budget;
  std::string content;
  for (int i = 0; i < 100000; ++i) content += std::to_string(i % 190) + " " + std::to_string(i / 600) + " 5 5 re f ";
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), content, "<< >>", {}, 20);
  EXPECT_EQ(settings->captureBusy, 1);
  size_t points = 0;
  for (const CapturedShape& s : settings->capturedShapes) points += s.points.size();
  EXPECT_LE(static_cast<long long>(points + settings->capturedRules.size()), engineLimits.captureMaxRecords);
  EXPECT_GT(countNotWhite(dev.get()), 1000);
}

// Dash pieces are bounded per page: past the budget strokes go solid.
TEST(HostilePages, ThousandThickStrokesWithPixelDashes) {
  ScopedSettings settings;
  long long saved = engineLimits.dashMaxPiecesPerPage;
  engineLimits.dashMaxPiecesPerPage = 20000;
  std::string content = "0 g 6 w [0.5 0.5] 0 d ";
  for (int i = 0; i < 1000; ++i) content += "0 " + std::to_string(i % 200) + " m 200 " + std::to_string(i % 200) + " l S ";
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  Rendered r = renderOne(dev.get(), content, "<< >>", {}, 72);
  engineLimits.dashMaxPiecesPerPage = saved;
  EXPECT_NE(r.errors.find("dash pieces"), std::string::npos) << r.errors;
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1);
  EXPECT_GT(countNotWhite(dev.get()), 200 * 190);
}

// Path operators whose points a huge transform carries past the largest
// number are passed over with a message; the rest of the page draws as
// mutool draws it. mutool reads the over-long numerals as 0, so each
// passed-over path is one that draws nothing there either.
TEST(HostilePages, PathPointsPastTheLargestNumberDrawTheRestOfThePage) {
  if (!rastertest::haveMutool()) SKIP_OR_FAIL_FOR_MISSING("mutool is not installed");
  const std::string big = "1" + std::string(300, '0');
  const std::string huge = "10000000000 0 0 10000000000 0 0 cm ";
  const std::string cancelling = "10000000000 0 -10000000000 1 0 0 cm ";
  const struct {
    const char* name;
    std::string path;
    const char* op;
  } cases[] = {
      {"move", huge + "0 0 m " + big + " 0 m 0 0 l f", "m"},
      {"line", huge + "0 0 m " + big + " 0 l 0 0 l f", "l"},
      {"line to inf - inf", cancelling + "0 0 m " + big + " " + big + " l 0 0 l f", "l"},
      {"curve", huge + "0 0 m 0 0 " + big + " 0 0 0 c f", "c"},
      {"curve from the current point", huge + "0 0 m " + big + " 0 0 0 v f", "v"},
      {"curve to its end", huge + "0 0 m 0 0 " + big + " 0 y f", "y"},
      {"rectangle", huge + "0 0 " + big + " 0 re f", "re"},
      {"stroke", huge + "0 0 m " + big + " 0 l S", "l"},
      {"clip", huge + big + " 0 m 0 0 l W n 0 0 1 1 re f", "m"},
  };
  const std::string dir = rastertest::tempPath("farpoints");
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = "0 0 1 rg 20 20 60 60 re f q 1 0 0 rg 1 0 0 RG " + c.path +
                                " Q 0 1 0 rg 120 120 60 60 re f 0 0 0 RG 3 w 20 180 m 180 100 l S";
    const std::string pdf = dir + "/page.pdf", ppm = dir + "/page.ppm";
    std::ofstream(pdf, std::ios::binary) << onePagePdf(content);
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    Rendered r = renderOne(dev.get(), content);
    EXPECT_NE(r.errors.find(std::string("'") + c.op + "' operator with a point at no finite place"), std::string::npos)
        << r.errors;
    ASSERT_EQ(std::system(("mutool draw -q -A 0 -r 72 -o '" + ppm + "' '" + pdf + "' 2>/dev/null").c_str()), 0);
    std::vector<unsigned char> ref = rastertest::readPpm(ppm, r.width, r.height);
    ASSERT_FALSE(ref.empty());
    rastertest::Comparison cmp = rastertest::compareTolerant(*dev->raster(), ref);
    EXPECT_GT(cmp.painted, 7000);
    EXPECT_LE(cmp.remaining, cmp.painted / 1000) << "painted " << cmp.painted << ", differing " << cmp.differing;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A dictionary and the keyword stream at the end of the first of two
// content streams, as a cut or spliced file leaves them: the keyword is
// an unknown operator, the rest of the page draws as mutool draws it
// (the path begun after the keyword filled by the second stream, or
// ended there), and nothing reads the first stream once it is gone.
TEST(HostilePages, StreamKeywordEndingAContentStreamDrawsTheNextOne) {
  if (!rastertest::haveMutool()) SKIP_OR_FAIL_FOR_MISSING("mutool is not installed");
  const std::string first = "0 0 1 rg 0 0 100 100 re f << /Length 28 >> stream\n0 0 600 800 re";
  const struct {
    const char* name;
    std::string second;
  } cases[] = {
      {"path ended", "n 1 0 0 rg 150 150 40 40 re f"},
      {"path filled", "1 0 0 rg 150 150 40 40 re f"},
  };
  const std::string dir = rastertest::tempPath("streamkeyword");
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = onePagePdf(first, "<< >>", {streamObject("", c.second)}, "", "[4 0 R 5 0 R]");
    const std::string pdf = dir + "/page.pdf", ppm = dir + "/page.ppm";
    std::ofstream(pdf, std::ios::binary) << bytes;
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    PdfDocument* doc = openBytes(bytes);
    ASSERT_TRUE(doc->isOk());
    dev->beginDocument(doc->table());
    std::string errors = render(doc, dev.get());
    delete doc;
    EXPECT_NE(errors.find("Unknown operator 'stream'"), std::string::npos) << errors;
    // mutool reports the syntax error with status 1, and draws the page.
    std::system(("mutool draw -q -A 0 -r 72 -o '" + ppm + "' '" + pdf + "' 2>/dev/null").c_str());
    std::vector<unsigned char> ref = rastertest::readPpm(ppm, dev->getRasterWidth(), dev->getRasterHeight());
    ASSERT_FALSE(ref.empty());
    rastertest::Comparison cmp = rastertest::compareTolerant(*dev->raster(), ref);
    EXPECT_GT(cmp.painted, 1600);
    EXPECT_LE(cmp.remaining, cmp.painted / 1000) << "painted " << cmp.painted << ", differing " << cmp.differing;
    EXPECT_TRUE(isColour(dev.get(), 170, 30, 255, 0, 0)) << "the second stream's box";
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
