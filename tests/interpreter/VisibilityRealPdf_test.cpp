// Real PDFs (reportlab text, pikepdf additions; tests/scripts/
// make_visibility_fixtures.py) against what MuPDF draws of them: hidden and
// NoView annotations and a layer turned off draw no box over their words,
// fills inside a clip of no area or far off the page draw nothing, and an
// image seen through 90-pt letters is clipped to the letters' box.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ClipRecordingDevice.h"
#include "InterpTestKit.h"

using namespace interpkit;

namespace {

std::string fixturePath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/visibility/" + name; }

struct PageExpectation {
  int fills = -1;
  int images = -1;
  bool hasLetters = false;
  double letters[4] = {0, 0, 0, 0};
};

std::vector<PageExpectation> readExpectations(const std::string& name) {
  std::ifstream in(fixturePath(name + ".expect"));
  std::vector<PageExpectation> pages;
  for (std::string line; std::getline(in, line);) {
    PageExpectation e;
    if (std::sscanf(line.c_str(), "fills %d images %d", &e.fills, &e.images) != 2) continue;
    size_t bar = line.find("| letters ");
    if (bar != std::string::npos) {
      e.hasLetters = std::sscanf(line.c_str() + bar + 10, "%lf %lf %lf %lf", &e.letters[0], &e.letters[1],
                                 &e.letters[2], &e.letters[3]) == 4;
    }
    pages.push_back(e);
  }
  return pages;
}

class VisibilityPdf : public testing::TestWithParam<const char*> {};

TEST_P(VisibilityPdf, DrawsWhatMuPDFDraws) {
  std::string name = GetParam();
  std::vector<PageExpectation> pages = readExpectations(name);
  ASSERT_FALSE(pages.empty());
  std::unique_ptr<PdfDocument> doc(openFile(fixturePath(name + ".pdf")));
  ASSERT_TRUE(doc->isOk());
  ASSERT_EQ(doc->pageCount(), static_cast<int>(pages.size()));
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    ScopedSettings settings;
    ClipRecordingDevice dev;
    renderPage(doc.get(), &dev, static_cast<int>(i) + 1);
    EXPECT_EQ(dev.count("fillPath"), pages[i].fills);
    EXPECT_EQ(dev.count("drawPicture"), pages[i].images);
    // The words under what is not shown are still drawn.
    EXPECT_GT(dev.count("beginTextOperator"), 0);
    if (pages[i].hasLetters) {
      // The clip in force at the image: within the letters' box (a point
      // of slack for the box's rounding), and no wider than it by more.
      ASSERT_FALSE(dev.clips.empty());
      const std::array<double, 4>& box = dev.clips.back();
      const double* want = pages[i].letters;
      EXPECT_GE(box[0], want[0] - 1);
      EXPECT_GE(box[1], want[1] - 1);
      EXPECT_LE(box[2], want[2] + 1);
      EXPECT_LE(box[3], want[3] + 1);
      EXPECT_GT(box[2] - box[0], 0.9 * (want[2] - want[0]));
      EXPECT_GT(box[3] - box[1], 0.6 * (want[3] - want[1]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, VisibilityPdf, testing::Values("hidden_boxes", "empty_clips", "text_clip"));

}  // namespace
