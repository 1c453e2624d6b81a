// A stop asked for while the picture steps of a page run: the step in hand
// ends at its next row or piece, adds nothing more and leaves no file that
// no picture shows; without a stop the pictures are those of a folder that
// has no stop check at all.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

#include "CountingStop.h"
#include "GraphicsTestKit.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/ShapeGroups.h"

using namespace graphics_test;

namespace {

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names.insert(entry->d_name);
  closedir(dir);
  return names;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct StopCase {
  const char* name;
  double pageWidth, pageHeight;
  std::function<void(PageFixture*)> capture;
  std::function<void(PageFixture*)> run;
};

void runPictureStep(PageFixture* f) { runPagePictures(f->settings, &f->model, 0, f->source.get(), &f->folder); }
void runVectorStep(PageFixture* f) { runPageVectors(f->settings, &f->model, 0, f->source.get(), &f->folder); }

const StopCase kStopCases[] = {
    // A busy page: one picture of its whole raster, 2,778 rows.
    {"WholePageRaster", 2000, 1000,
     [](PageFixture* f) {
       for (int i = 0; i < 101; ++i) addImage(&f->settings, i, i, 4, 4);
     },
     runPictureStep},
    {"ImageCutOuts", 400, 100,
     [](PageFixture* f) {
       for (int i = 0; i < 20; ++i) addImage(&f->settings, 2 + i * 25, 10, 20, 20 + i);
     },
     runPictureStep},
    {"FilledShapes", 400, 100,
     [](PageFixture* f) {
       for (int i = 0; i < 20; ++i) addShapes(&f->settings, {shape(shapePaintFill, rect(2 + i * 19, 10, 12, 8 + i), 10 * i)});
     },
     runPictureStep},
    {"ShapeGroupPictures", 400, 100,
     [](PageFixture* f) {
       for (int i = 0; i < 20; ++i)
         addShapes(&f->settings, {shape(shapePaintFill, circle(10 + i * 19, 40, 6 + i % 3), 10 * i)});
     },
     runVectorStep},
};

class StopRequests : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopRequests, EndTheStepAtTheNextRowOrPiece) {
  const StopCase& c = GetParam();
  // The whole step, asked all along but never stopped.
  CountingStop never;
  PageFixture whole(c.pageWidth, c.pageHeight);
  whole.folder.setStopCheck(never.check());
  c.capture(&whole);
  c.run(&whole);
  ASSERT_FALSE(whole.images().empty());
  ASSERT_GT(never.asked, 4);
  // The same pictures, byte for byte, as without a stop check.
  PageFixture unchecked(c.pageWidth, c.pageHeight);
  c.capture(&unchecked);
  c.run(&unchecked);
  ASSERT_EQ(whole.images().size(), unchecked.images().size());
  for (size_t i = 0; i < whole.images().size(); ++i) {
    EXPECT_EQ(fileName(whole.images()[i]->path), fileName(unchecked.images()[i]->path));
    EXPECT_EQ(fileBytes(whole.images()[i]->path), fileBytes(unchecked.images()[i]->path));
  }

  for (int firstTrue : {1, never.asked / 4, never.asked / 2}) {
    SCOPED_TRACE(firstTrue);
    CountingStop stop;
    stop.firstTrue = firstTrue;
    PageFixture f(c.pageWidth, c.pageHeight);
    f.folder.setStopCheck(stop.check());
    c.capture(&f);
    c.run(&f);
    EXPECT_LT(f.images().size(), whole.images().size());
    // Once stopped, at most a question or two more on the way out.
    EXPECT_LE(stop.asked, firstTrue + 2);
    // Every file in the folder is a picture the page holds.
    std::set<std::string> shown;
    for (const KVPdfImage* picture : f.images()) shown.insert(fileName(picture->path));
    for (const std::string& name : filesIn(f.folder.path())) EXPECT_TRUE(shown.count(name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, StopRequests, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The page raster's PNG stopped between its rows is neither recorded nor
// written.
TEST(StopRequests, PageRasterPngStoppedBetweenRows) {
  PageFixture f(1000, 1000);
  CountingStop stop;
  stop.firstTrue = 5;
  f.folder.setStopCheck(stop.check());
  EXPECT_FALSE(writePageRasterPng(f.source.get(), &f.folder, "_PageImg_", 0));
  EXPECT_FALSE(f.folder.hasPageRasterPng());
  EXPECT_EQ(5, stop.asked);
  EXPECT_TRUE(filesIn(f.folder.path()).empty());
}

}  // namespace
