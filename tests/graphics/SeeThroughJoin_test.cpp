// See-through pictures of forms beside cut-outs of the page raster: a form
// laid over the page as a whole (a poster's translucent backdrop) that a
// cut-out overlaps is joined into that cut-out, which shows it as the page
// does, so the page is stored once; an image's see-through picture stays a
// picture of its own, and see-through pictures alone are not joined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphicsTestKit.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/ShapeGroups.h"

using namespace graphics_test;

namespace {

// A see-through record (raster pixels, corners inclusive) with its own
// colours: a half-transparent blue.
void addSeeThrough(EngineSettings* settings, int x, int y, int width, int height, bool fromForm) {
  addImage(settings, x, y, width, height);
  CapturedImage& image = settings->capturedImages.back();
  image.fromForm = fromForm;
  image.sampleColumns = width + 1;
  image.ownRgba.assign(static_cast<size_t>(width + 1) * (height + 1) * 4, 0);
  for (size_t i = 0; i < image.ownRgba.size(); i += 4) image.ownRgba[i + 2] = 255, image.ownRgba[i + 3] = 128;
}

struct BackdropCase {
  const char* name;
  // Whether each see-through record is a form, and its raster box.
  std::vector<bool> forms;
  std::vector<std::vector<int>> boxes;
  // A fill too large to draw (cut out) after them: none, one over most
  // of the page, one over a quarter of it.
  int fill;
  // The pictures left, each (key, page box rounded, cut out of the raster).
  std::vector<std::vector<int>> pictures;
};

class SeeThroughJoin : public ::testing::TestWithParam<BackdropCase> {};

TEST_P(SeeThroughJoin, PicturesLeft) {
  const BackdropCase& c = GetParam();
  // Raster 2084 x 139; the fills' cut-outs cover pixels 13-1889 x 13-126
  // and 13-1889 x 13-56.
  PageFixture f(1500, 100);
  for (size_t i = 0; i < c.forms.size(); ++i)
    addSeeThrough(&f.settings, c.boxes[i][0], c.boxes[i][1], c.boxes[i][2], c.boxes[i][3], c.forms[i]);
  if (c.fill > 0)
    addShapes(&f.settings, {shape(shapePaintFill, rect(10, 10, 1350, c.fill == 1 ? 80 : 30), 200, 0, 0)});
  runPagePictures(f.settings, &f.model, 0, f.source.get(), &f.folder);
  dedupePageImages(&f.model, 0, f.folder.pageRasterPngPath);
  std::vector<std::vector<int>> found;
  for (const KVPdfImage* p : f.images()) {
    bool cut = fileName(p->path).compare(0, 7, "PageImg") == 0 &&
               fileName(p->path).find("SeeThrough") == std::string::npos;
    found.push_back({p->key, static_cast<int>(std::lround(p->x)), static_cast<int>(std::lround(p->y)),
                     static_cast<int>(std::lround(p->x + p->width)), static_cast<int>(std::lround(p->y + p->height)),
                     cut ? 1 : 0});
  }
  EXPECT_EQ(c.pictures, found);
}

INSTANTIATE_TEST_SUITE_P(
    Backdrops, SeeThroughJoin,
    ::testing::Values(
        // The backdrop (raster 0-2083 x 0-138, the whole page) and the
        // fill's cut-out over most of it: one copy of the page, keyed as the
        // backdrop, which stands lowest.
        BackdropCase{"FormUnderCutOutIsOneCopy", {true}, {{0, 0, 2083, 138}}, 1, {{0, 0, 0, 1500, 100, 1}}},
        // Over a quarter of it: the backdrop stays see-through.
        BackdropCase{"FormUnderSmallCutOutStaysApart",
                     {true},
                     {{0, 0, 2083, 138}},
                     2,
                     {{0, 0, 0, 1500, 100, 0}, {1, 9, 9, 1360, 40, 1}}},
        // An image's see-through picture stays its own; the fill is cut out.
        BackdropCase{"ImageUnderCutOutStaysItsOwn",
                     {false},
                     {{0, 0, 2083, 138}},
                     1,
                     {{0, 0, 0, 1500, 100, 0}, {1, 9, 9, 1360, 90, 1}}},
        // A form beside the cut-out, and two forms without one: as before.
        BackdropCase{"FormBesideCutOutStaysApart",
                     {true},
                     {{1950, 70, 100, 50}},
                     2,
                     {{0, 1404, 50, 1477, 87, 0}, {1, 9, 9, 1360, 40, 1}}},
        BackdropCase{"FormsWithoutCutOutStayApart",
                     {true, true},
                     {{0, 0, 200, 100}, {100, 50, 200, 80}},
                     0,
                     {{0, 0, 0, 145, 73, 0}, {1, 72, 36, 217, 94, 0}}}),
    [](const ::testing::TestParamInfo<BackdropCase>& info) { return std::string(info.param.name); });

}  // namespace
