// Regions of small images: bands and mosaics of images too small for a
// picture alone are joined into one region; a lone small image is a region
// of its own; captured images alone are left as they were, and so are
// masked images, whatever touches them.
#include "KVPdf/graphics/ImageRegions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A box in the captured form: corners inclusive.
CapturedImage box(int x, int y, int width, int height, int sequence) {
  CapturedImage image;
  image.kind = 1;
  image.x = x, image.y = y, image.width = width, image.height = height;
  image.sequence = sequence;
  return image;
}

// The box of an image drawn through a mask of its own.
CapturedImage maskedBox(int x, int y, int width, int height, int sequence) {
  CapturedImage image = box(x, y, width, height, sequence);
  image.masked = true;
  return image;
}

// count bands of the given pitch stacked downward from (x, y), each width
// wide and height high (inclusive extents), numbered from first.
std::vector<CapturedImage> bands(int count, int x, int y, int width, int height, int pitch, int first = 0) {
  std::vector<CapturedImage> out;
  for (int k = 0; k < count; ++k) out.push_back(box(x, y + k * pitch, width, height, first + k));
  return out;
}

// A mosaic of columns x rows squares of the given side and pitch.
std::vector<CapturedImage> mosaic(int columns, int rows, int x, int y, int side, int pitch, int first = 0) {
  std::vector<CapturedImage> out;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) out.push_back(box(x + c * pitch, y + r * pitch, side, side, first++));
  return out;
}

struct RegionCase {
  const char* name;
  std::vector<CapturedImage> images;
  std::vector<CapturedImage> small;
  int rasterWidth, rasterHeight;
  std::vector<ImageRegion> regions;  // x, y, width, height, key
  std::vector<bool> merged;
};

class ImageRegionCases : public ::testing::TestWithParam<RegionCase> {};

TEST_P(ImageRegionCases, JoinSmallImagesThatLieSideBySide) {
  const RegionCase& c = GetParam();
  ImageRegions out = mergeSmallImages(c.images, c.small, c.rasterWidth, c.rasterHeight);
  ASSERT_EQ(c.regions.size(), out.regions.size());
  for (size_t i = 0; i < c.regions.size(); ++i) {
    EXPECT_EQ(c.regions[i].x, out.regions[i].x) << i;
    EXPECT_EQ(c.regions[i].y, out.regions[i].y) << i;
    EXPECT_EQ(c.regions[i].width, out.regions[i].width) << i;
    EXPECT_EQ(c.regions[i].height, out.regions[i].height) << i;
    EXPECT_EQ(c.regions[i].key, out.regions[i].key) << i;
  }
  EXPECT_EQ(c.merged, out.merged);
}

std::vector<CapturedImage> joined(std::vector<CapturedImage> a, const std::vector<CapturedImage>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageRegionCases,
    ::testing::Values(
        // 250 bands of 3 pixels: one region over all of them.
        RegionCase{"PictureInBands", {}, bands(250, 50, 40, 694, 3, 3), 900, 1000, {{50, 40, 694, 750, 0}}, {}},
        // 100 x 100 squares of 2 pixels side by side.
        RegionCase{"MosaicOfTinyImages", {}, mosaic(100, 100, 10, 20, 1, 2), 300, 300, {{10, 20, 199, 199, 0}}, {}},
        // Bands with some thick enough to be captured: the captured ones are
        // shown by the region, the far image on its own.
        RegionCase{"BandsAroundCapturedBands",
                   {box(50, 43, 100, 4, 1), box(50, 51, 100, 4, 3), box(200, 200, 30, 30, 9)},
                   {box(50, 40, 100, 2, 0), box(50, 48, 100, 2, 2), box(50, 56, 100, 2, 4)},
                   300,
                   300,
                   {{50, 40, 100, 18, 0}},
                   {true, true, false}},
        // A small image alone, or small images too far apart to join, are
        // regions of their own: each a picture at its place, however small.
        RegionCase{"LoneSmallImage", {}, {box(10, 10, 2, 2, 0)}, 100, 100, {{10, 10, 2, 2, 0}}, {}},
        RegionCase{"SmallImagesFarApart",
                   {},
                   {box(10, 10, 2, 2, 0), box(40, 10, 2, 2, 1)},
                   100,
                   100,
                   {{10, 10, 2, 2, 0}, {40, 10, 2, 2, 1}},
                   {}},
        // A hairline image one pixel across still covers its pixel.
        RegionCase{"OnePixelColumn", {}, {box(10, 10, 0, 30, 0)}, 100, 100, {{10, 10, 1, 30, 0}}, {}},
        // Two mosaics apart: two regions, in key order.
        RegionCase{"TwoMosaics",
                   {},
                   joined(mosaic(5, 5, 200, 10, 1, 2, 100), mosaic(5, 5, 10, 10, 1, 2, 7)),
                   300,
                   100,
                   {{10, 10, 9, 9, 7}, {200, 10, 9, 9, 100}},
                   {}},
        // Captured images alone are not regions.
        RegionCase{"CapturedImagesOnly",
                   {box(10, 10, 20, 20, 0), box(32, 10, 20, 20, 1)},
                   {},
                   100,
                   100,
                   {},
                   {false, false}},
        // Masked images keep pictures of their own: a sliver between two
        // of them is a region alone, a rule under them too, and small
        // images on either side of one are not joined across it. An
        // unmasked image beside them is still shown by the region.
        RegionCase{"SliverBetweenMaskedImages",
                   {maskedBox(10, 10, 40, 30, 0), maskedBox(53, 10, 40, 30, 2)},
                   {box(50, 10, 2, 30, 1)},
                   200,
                   100,
                   {{50, 10, 2, 30, 1}},
                   {false, false}},
        RegionCase{"RuleUnderMaskedImagesAndAPhoto",
                   {maskedBox(10, 10, 40, 30, 0), box(60, 10, 40, 30, 1), maskedBox(110, 10, 40, 30, 2)},
                   {box(10, 41, 140, 1, 3)},
                   200,
                   100,
                   {{10, 10, 140, 32, 1}},
                   {false, true, false}},
        RegionCase{"SmallImagesEitherSideOfAMaskedImage",
                   {maskedBox(10, 10, 40, 30, 0)},
                   {box(7, 10, 2, 30, 1), box(51, 10, 2, 30, 2)},
                   200,
                   100,
                   {{7, 10, 2, 30, 1}, {51, 10, 2, 30, 2}},
                   {false}},
        // Boxes off the raster count only with their part on it.
        RegionCase{"BandsPartlyOffTheRaster", {}, bands(10, -50, 90, 100, 2, 3), 100, 100, {{0, 90, 50, 9, 0}}, {}},
        RegionCase{"BandsWhollyOffTheRaster", {}, bands(10, 200, 10, 100, 2, 3), 100, 100, {}, {}}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

// A column of 100,000 thin bands, the shape that a pairwise sweep over the
// boxes would take the square of: one region.
TEST(ImageRegions, LongColumnOfBandsIsOneRegion) {
  std::vector<CapturedImage> small = bands(100000, 0, 0, 40, 1, 1);
  ImageRegions out = mergeSmallImages({}, small, 50, 100000);
  ASSERT_EQ(1u, out.regions.size());
  EXPECT_EQ(0, out.regions[0].y);
  EXPECT_EQ(99999, out.regions[0].height);
}

}  // namespace
