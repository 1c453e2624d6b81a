// The page raster's PNG made a row at a time: pixels that FreeImage reads
// back as they were, in about the bytes FreeImage itself writes, and a stop that ends the encoding between rows, in
// the encoder and through the picture folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>
#include <memory>

#include "CountingStop.h"
#include "FreeImagePng.h"
#include "GraphicsTestKit.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/PictureCanvas.h"
#include "KVPdf/graphics/RasterPng.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

using namespace graphics_test;

namespace {

// Pixels of the picture kinds whose rows take different filters: flat,
// gradients, a page of text specks on white, and noise.
uint8_t pixelOf(int kind, int x, int y, int c) {
  uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^
               static_cast<uint32_t>(c) * 9973u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  switch (kind) {
    case 0: return 200;
    case 1: return static_cast<uint8_t>(x * 3 + y * (c + 1));
    case 2: return (y / 11) % 3 == 1 && h % 7 == 0 ? 0 : (x % 300 < 40 ? 230 : 255);
    default: return static_cast<uint8_t>(y % 3 == 0 ? h : (y % 3 == 1 ? h & 3 : x * 7 + y));
  }
}

PngRowFiller rowsOf(int kind, int width, int* filled = nullptr) {
  return [kind, width, filled](int y, unsigned char* row) {
    if (filled) ++*filled;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = pixelOf(kind, x, y, c);
  };
}

// The pixels of a picture kind, as FreeImage decodes them.
std::vector<unsigned char> pixelsOf(int kind, int width, int height) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  PngRowFiller fill = rowsOf(kind, width);
  for (int y = 0; y < height; ++y) fill(y, rgb.data() + static_cast<size_t>(y) * width * 3);
  return rgb;
}

TEST(RasterPng, DecodesToTheSamePixelsInAboutTheReferenceSize) {
  struct Case {
    const char* name;
    int kind, width, height;
  } cases[] = {
      {"one pixel", 0, 1, 1},     {"small flat", 0, 10, 10},     {"one column", 1, 1, 257},
      {"one row", 3, 900, 1},     {"gradient", 1, 300, 200},     {"page of text", 2, 850, 1100},
      {"noise rows", 3, 400, 300}, {"wide strip", 3, 2000, 7},   {"narrow noise", 3, 2, 500},
      {"one gradient row", 1, 700, 1}, {"one column of noise", 3, 1, 3000}, {"large flat", 0, 1600, 1200},
      {"large noise", 3, 1500, 1200},
      // Filtered rows of exactly 16 KiB, the most a fitted window is made
      // for, and one row more.
      {"16 KiB of rows", 3, 1365, 4}, {"past 16 KiB", 3, 1365, 5},
      // Sides past 15 bits, where the window stays whole whatever the size.
      {"row past 32 KiB", 1, 11000, 2}, {"column past 32 Ki rows", 1, 1, 33000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected, got;
    ASSERT_TRUE(encodePngWithFreeImage(c.width, c.height, 3, rowsOf(c.kind, c.width), expected));
    ASSERT_TRUE(encodeRasterPng(c.width, c.height, 3, rowsOf(c.kind, c.width), nullptr, got));
    int width = 0, height = 0;
    std::vector<unsigned char> decoded;
    ASSERT_TRUE(decodePngWithFreeImage(got, &width, &height, &decoded));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_TRUE(decoded == pixelsOf(c.kind, c.width, c.height));
    // As well compressed as the reference, give or take a few per cent.
    EXPECT_LE(got.size(), expected.size() + expected.size() / 20 + 64);
    // A stop request that never says stop changes nothing.
    CountingStop never;
    std::string checked;
    ASSERT_TRUE(encodeRasterPng(c.width, c.height, 3, rowsOf(c.kind, c.width), never.check(), checked));
    EXPECT_TRUE(checked == got);
  }
  std::string out = "kept";
  EXPECT_FALSE(encodeRasterPng(10, 10, 4, rowsOf(0, 10), nullptr, out));
  EXPECT_FALSE(encodeRasterPng(0, 10, 3, rowsOf(0, 0), nullptr, out));
  EXPECT_EQ(out, "kept");
}

TEST(RasterPng, StopEndsTheEncodingBetweenRows) {
  const int kWidth = 500, kHeight = 1000;
  for (int firstTrue : {1, 2, 5}) {
    SCOPED_TRACE(firstTrue);
    CountingStop stop;
    stop.firstTrue = firstTrue;
    int filled = 0;
    std::string out = "kept";
    EXPECT_FALSE(encodeRasterPng(kWidth, kHeight, 3, rowsOf(2, kWidth, &filled), stop.check(), out));
    EXPECT_EQ(stop.asked, firstTrue);
    EXPECT_EQ(out, "kept");
    // Asked before the first row, then every few dozen rows.
    if (firstTrue == 1) {
      EXPECT_EQ(filled, 0);
    }
    EXPECT_LT(filled, kHeight / 4);
  }
}

// The rows of a part of the raster are those of its opaque cut-out bitmap
// in every raster layout, from parts at the raster's corners and inside it.
TEST(RasterPng, PartRowsAreTheCutOutsRows) {
  const int kW = 37, kH = 23;
  const int modes[] = {colorModeMono1, colorModeMono8, colorModeAlphaMono8, colorModeRGB8,
                       colorModeBGR8,  colorModeARGB8, colorModeBGRA8};
  const int parts[][4] = {{0, 0, kW, kH}, {0, 0, 1, 1}, {5, 3, 17, 11}, {9, 2, 28, 21}, {36, 22, 1, 1}, {13, 0, 8, 23}};
  for (int mode : modes) {
    SplashRaster raster(kW, kH, 4, mode, true);
    for (long long i = 0; i < raster.rowStride() * kH; ++i)
      raster.data()[i] = static_cast<unsigned char>(i * 131 + i / 5 * 7);
    for (const auto& part : parts) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " part " << part[0] << "," << part[1]);
      std::unique_ptr<PictureCanvas> cut = PictureCanvas::cutOut(raster, part[0], part[1], part[2], part[3]);
      ASSERT_TRUE(cut);
      ASSERT_EQ(3, cut->pngChannels());
      PngRowFiller want = cut->pngRows(3), got = rasterPartPngRows(raster, part[0], part[1], part[2]);
      std::vector<unsigned char> a(static_cast<size_t>(part[2]) * 3), b(a.size());
      for (int y = 0; y < part[3]; ++y) {
        want(y, a.data());
        got(y, b.data());
        ASSERT_TRUE(a == b) << "row " << y;
      }
    }
  }
}

// Entries of a folder (none when it does not exist).
long entriesIn(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  return error ? 0 : std::distance(it, std::filesystem::directory_iterator());
}

// Through the picture folder: a stop that comes while the raster is being
// compressed leaves no picture and no file; without one the picture is
// written.
TEST(RasterPng, PageRasterStoppedWhileCompressedLeavesNothing) {
  CountingStop never;
  PageFixture whole(1000, 1000);
  whole.folder.setStopCheck(never.check());
  ASSERT_TRUE(writePageRasterPng(whole.source.get(), &whole.folder, "_PageImg_", 0));
  EXPECT_TRUE(whole.folder.hasPageRasterPng());
  ASSERT_GT(never.asked, 40);

  // The last questions are the encoder's and the rows' on the way.
  CountingStop stop;
  stop.firstTrue = never.asked - 3;
  PageFixture f(1000, 1000);
  f.folder.setStopCheck(stop.check());
  EXPECT_FALSE(writePageRasterPng(f.source.get(), &f.folder, "_PageImg_", 0));
  EXPECT_FALSE(f.folder.hasPageRasterPng());
  EXPECT_LE(stop.asked, stop.firstTrue + 1);
  EXPECT_EQ(entriesIn(f.folder.path()), 0);
}

}  // namespace
