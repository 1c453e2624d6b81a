// Pages built to make the device work hard: they must finish quickly, draw
// what they can and keep the records within the page's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "DeviceTestKit.h"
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

}  // namespace
