// Pictures stored from memory: the whole-page picture holds the raster's
// pixels in every colour mode, and a picture whose pixels repeat an earlier
// one is stored once, while different pictures are never taken for one,
// even when their hashes collide; no picture's rows are asked for twice.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "GraphicsTestKit.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "KVPdf/graphics/PngEncoder.h"
#include "SameBytes.h"

using namespace graphics_test;

namespace {

struct RasterModeCase {
  const char* name;
  int mode;
  int bytes;  // per pixel
};

// The colour a pixel's bytes stand for in the raster's PNM file.
std::vector<int> pnmColour(int mode, const unsigned char* p) {
  switch (mode) {
    case colorModeMono8:
      return {p[0], p[0], p[0]};
    case colorModeAlphaMono8:
      return {p[1], p[1], p[1]};
    case colorModeBGR8:
      return {p[2], p[1], p[0]};
    case colorModeARGB8:
      return {p[1], p[2], p[3]};
    case colorModeBGRA8:
      return {p[2], p[1], p[0]};
    default:
      return {p[0], p[1], p[2]};
  }
}

class WholePageModes : public ::testing::TestWithParam<RasterModeCase> {};

TEST_P(WholePageModes, PictureHoldsEveryRasterPixel) {
  const RasterModeCase& c = GetParam();
  PageFixture f(50, 30);
  const int w = 37, h = 23;  // odd sides: rows are padded in the raster
  SplashRaster raster(w, h, 4, c.mode, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c.bytes; ++k)
        raster.data()[static_cast<long long>(y) * raster.rowStride() + c.bytes * x + k] =
            static_cast<unsigned char>(x * 11 + y * 17 + k * 71);
  FixedPageRaster source(&raster);
  ASSERT_TRUE(writePageRasterPng(&source, &f.folder, "_PageImg_", 0));
  PngProbe png = probePng(f.folder.pageRasterPngPath, {}, true);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(w, png.width);
  ASSERT_EQ(h, png.height);
  ASSERT_EQ(static_cast<size_t>(h), png.rows.size());
  for (int y = 0; y < h; ++y) {
    std::vector<int> expected;
    for (int x = 0; x < w; ++x) {
      std::vector<int> rgb =
          pnmColour(c.mode, raster.data() + static_cast<long long>(y) * raster.rowStride() + c.bytes * x);
      expected.insert(expected.end(), rgb.begin(), rgb.end());
    }
    ASSERT_EQ(expected, png.rows[y]) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WholePageModes,
                         ::testing::Values(RasterModeCase{"rgb", colorModeRGB8, 3},
                                           RasterModeCase{"bgr", colorModeBGR8, 3},
                                           RasterModeCase{"grey", colorModeMono8, 1},
                                           RasterModeCase{"alphaGrey", colorModeAlphaMono8, 2},
                                           RasterModeCase{"argb", colorModeARGB8, 4},
                                           RasterModeCase{"bgra", colorModeBGRA8, 4}),
                         [](const ::testing::TestParamInfo<RasterModeCase>& info) { return info.param.name; });

// A folder whose pixel hashes all collide.
class CollidingFolder : public PictureFolder {
 public:
  using PictureFolder::PictureFolder;

 protected:
  uint64_t finishPixelHash(uint64_t) const override { return 42; }
};

PngRowFiller solidRows(int width, int channels, unsigned char value) {
  return [=](int, unsigned char* row) { std::memset(row, value, static_cast<size_t>(width) * channels); };
}

std::vector<std::string> pngFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Pictures that share their hash but differ anywhere (a pixel, the size,
// the channels, an indexed picture's palette) are each stored; the same
// pixels again are not.
TEST(PictureStore, RepeatsAreStoredOnceAndCollisionsApart) {
  for (bool colliding : {false, true}) {
    SCOPED_TRACE(colliding ? "colliding hashes" : "real hashes");
    TempFolder temp;
    std::unique_ptr<PictureFolder> folder(colliding ? new CollidingFolder(temp.path) : new PictureFolder(temp.path));
    std::string logo = folder->storePicture("Logo_", -1, 8, 6, 3, solidRows(8, 3, 200));
    ASSERT_FALSE(logo.empty());
    // The same pixels under another name: the first picture serves.
    EXPECT_EQ(logo, folder->storePicture("Other_", 3, 8, 6, 3, solidRows(8, 3, 200)));
    // One pixel different.
    PngRowFiller onePixel = [](int y, unsigned char* row) {
      std::memset(row, 200, 24);
      if (y == 5) row[23] = 201;
    };
    std::string differs = folder->storePicture("Logo_", -1, 8, 6, 3, onePixel);
    // Same bytes, other shapes: 6 x 8, and 6 x 6 of four channels (144 bytes each way).
    std::string turned = folder->storePicture("Logo_", -1, 6, 8, 3, solidRows(6, 3, 200));
    std::string rgba = folder->storePicture("Logo_", -1, 6, 6, 4, solidRows(6, 4, 200));
    std::vector<std::string> all = {logo, differs, turned, rgba};
    for (size_t i = 0; i < all.size(); ++i) {
      ASSERT_FALSE(all[i].empty());
      for (size_t j = 0; j < i; ++j) EXPECT_NE(all[i], all[j]);
    }
    EXPECT_EQ(4u, pngFilesIn(temp.path).size());
    PngProbe probe = probePng(differs, {{7, 5}, {7, 4}});
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ((std::vector<int>{200, 200, 201, 255}), probe.at(7, 5));
    EXPECT_EQ((std::vector<int>{200, 200, 200, 255}), probe.at(7, 4));
    // Each repeats itself.
    EXPECT_EQ(differs, folder->storePicture("Again_", -1, 8, 6, 3, onePixel));
    EXPECT_EQ(rgba, folder->storePicture("Again_", -1, 6, 6, 4, solidRows(6, 4, 200)));
    EXPECT_EQ(4u, pngFilesIn(temp.path).size());
    // Indexed pictures of the same indices in other colours are two; each
    // repeats itself, the third time from the pixels kept.
    const std::vector<uint32_t> red = {0xff0000ffu, 0x80ffffffu}, green = {0xff00ff00u, 0x80ffffffu};
    auto indexed = [&](const char* prefix, const std::vector<uint32_t>& palette) {
      return folder->store(prefix, -1, 8, 6, 1, solidRows(8, 1, 0), nullptr, &palette).path;
    };
    std::string redPicture = indexed("Logo_", red), greenPicture = indexed("Logo_", green);
    ASSERT_FALSE(redPicture.empty());
    ASSERT_FALSE(greenPicture.empty());
    EXPECT_NE(redPicture, greenPicture);
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(redPicture, indexed("Again_", red));
      EXPECT_EQ(greenPicture, indexed("Again_", green));
    }
    EXPECT_EQ(6u, pngFilesIn(temp.path).size());
    PngProbe green0 = probePng(greenPicture, {{0, 0}});
    ASSERT_TRUE(green0.ok);
    EXPECT_EQ((std::vector<int>{0, 255, 0, 255}), green0.at(0, 0));
  }
}

// A small picture is encoded when first seen and when it first repeats
// (found by its bytes); from then on its pixels are kept, and its later
// repeats are found without encoding them.
TEST(PictureStore, APictureIsEncodedUntilItHasRepeated) {
  TempFolder temp;
  PictureFolder folder(temp.path);
  int encodes = 0;
  PngBytesEncoder counting = [&encodes](int width, int height, int channels, const PngRowFiller& fill,
                                        const StopCheck& stop, std::string& out) {
    ++encodes;
    return encodePng(width, height, channels, fill, kPicturePngEncoding, out, stop);
  };
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(folder.storePicture("Logo_", -1, 8, 6, 3, solidRows(8, 3, 90), counting));
  EXPECT_EQ(2, encodes);
  for (const std::string& path : paths) EXPECT_EQ(paths[0], path);
  EXPECT_EQ(1u, pngFilesIn(temp.path).size());
}

// A picture too large to keep its pixels in memory (a page's worth) is
// still stored once when it repeats, and one differing from it is stored.
TEST(PictureStore, LargeRepeatsAreMatchedByTheirBytes) {
  TempFolder temp;
  PictureFolder folder(temp.path);
  const int side = 600;
  ASSERT_GT(static_cast<size_t>(side) * side * 3, PictureFolder::kKeptPictureBytes);
  auto gradient = [](int shift) {
    return [shift](int y, unsigned char* row) {
      for (int x = 0; x < side * 3; ++x) row[x] = static_cast<unsigned char>(x + y + shift);
    };
  };
  std::string first = folder.storePicture("Page_", 0, side, side, 3, gradient(0));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, folder.storePicture("Page_", 1, side, side, 3, gradient(0)));
  std::string other = folder.storePicture("Page_", 2, side, side, 3, gradient(1));
  ASSERT_FALSE(other.empty());
  EXPECT_NE(first, other);
  EXPECT_EQ(2u, pngFilesIn(temp.path).size());
}

// A filler that counts the rows asked of it.
PngRowFiller countedRows(int width, int channels, int shift, int* calls) {
  return [=](int y, unsigned char* row) {
    ++*calls;
    for (int x = 0; x < width * channels; ++x) row[x] = static_cast<unsigned char>(x * 3 + y + shift);
  };
}

// Each row of a picture is asked for once: a page-sized picture is filled
// by its encoder alone, and a small one, once the memory for kept pixels
// is spent, is compared and encoded from the rows it gave, whether it
// repeats a kept picture, differs under a colliding hash or is new.
TEST(PictureStore, RowsAreAskedForOnce) {
  for (bool colliding : {false, true}) {
    SCOPED_TRACE(colliding ? "colliding hashes" : "real hashes");
    TempFolder temp;
    std::unique_ptr<PictureFolder> folder(colliding ? new CollidingFolder(temp.path) : new PictureFolder(temp.path));
    int calls = 0;
    const int pageSide = 600;
    std::string page = folder->storePicture("Page_", 0, pageSide, pageSide, 3, countedRows(pageSide, 3, 0, &calls));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(pageSide, calls);
    // Kept pictures up to the memory for them: 16 of just under 512 KB.
    const int w = 256, h = 682;
    ASSERT_LE(static_cast<size_t>(w) * h * 3, PictureFolder::kKeptPictureBytes);
    ASSERT_GT(17 * static_cast<size_t>(w) * h * 3, PictureFolder::kKeptPixelBytes);
    std::string first;
    for (int k = 0; k < 16; ++k) {
      calls = 0;
      std::string kept = folder->storePicture("Kept_", k, w, h, 3, countedRows(w, 3, k, &calls));
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(h, calls);
      if (k == 0) first = kept;
    }
    struct Case {
      const char* name;
      int shift;
      bool repeat;
    } cases[] = {{"repeat of a kept picture", 0, true}, {"new picture, not kept", 40, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      calls = 0;
      std::string path = folder->storePicture("Late_", -1, w, h, 3, countedRows(w, 3, c.shift, &calls));
      ASSERT_FALSE(path.empty());
      EXPECT_EQ(h, calls);
      EXPECT_EQ(c.repeat, path == first);
    }
    calls = 0;
    EXPECT_EQ(page, folder->storePicture("Page_", 1, pageSide, pageSide, 3, countedRows(pageSide, 3, 0, &calls)));
    EXPECT_EQ(pageSide, calls);
    EXPECT_EQ(18u, pngFilesIn(temp.path).size());
  }
}

// Two images apart with the same pixels on a page and the whole-page picture of
// a later page with the same raster: each picture file once.
TEST(PictureStore, RepeatedCutOutsAndPagesShareOneFile) {
  PageFixture f;
  // Two boxes apart on the raster with the same pixels.
  for (int x0 : {30, 120})
    for (int y = 20; y < 29; ++y)
      std::memset(f.raster->data() + static_cast<long long>(y) * f.raster->rowStride() + 3 * x0, 90, 3 * 17);
  addImage(&f.settings, 30, 20, 17, 9);
  addImage(&f.settings, 120, 20, 17, 9);
  runPagePictures(f.settings, &f.model, 0, f.source.get(), &f.folder);
  ASSERT_EQ(2u, f.images().size());
  EXPECT_EQ(f.images()[0]->path, f.images()[1]->path);
  ASSERT_TRUE(writePageRasterPng(f.source.get(), &f.folder, "_PageImg_", 0));
  std::string first = f.folder.pageRasterPngPath;
  f.folder.endPage();
  ASSERT_TRUE(writePageRasterPng(f.source.get(), &f.folder, "_PageImg_", 1));
  EXPECT_EQ(first, f.folder.pageRasterPngPath);
  EXPECT_EQ(2u, pngFilesIn(f.folder.path()).size());
}

// Images over one another in one box each keep a picture of their own, all
// showing one cut-out of the page raster: cut and stored once (one name
// looked for in the folder, where each picture stored looks for one).
class LookingFolder : public PictureFolder {
 public:
  using PictureFolder::PictureFolder;
  mutable int looks = 0;

 protected:
  bool exists(const std::string& path) const override {
    ++looks;
    return PictureFolder::exists(path);
  }
};

TEST(PictureStore, ABoxCutTwiceIsStoredOnce) {
  PageFixture f;
  LookingFolder folder(f.temp.path + "/cuts");
  for (int i = 0; i < 3; ++i) addImage(&f.settings, 30, 20, 17, 9);
  runPagePictures(f.settings, &f.model, 0, f.source.get(), &folder);
  ASSERT_EQ(3u, f.images().size());
  EXPECT_EQ(f.images()[0]->path, f.images()[1]->path);
  EXPECT_EQ(f.images()[0]->path, f.images()[2]->path);
  EXPECT_EQ(1, folder.looks);
  EXPECT_EQ(1u, pngFilesIn(folder.path()).size());
  // The next page cuts its own raster, whose box now shows other pixels.
  std::string first = f.images()[0]->path;
  folder.endPage();
  for (KVPdfImage* picture : f.images()) delete picture;
  f.images().clear();
  for (int y = 20; y < 29; ++y)
    std::memset(f.raster->data() + static_cast<long long>(y) * f.raster->rowStride() + 3 * 30, 90, 3 * 17);
  runPagePictures(f.settings, &f.model, 0, f.source.get(), &folder);
  ASSERT_EQ(3u, f.images().size());
  EXPECT_NE(first, f.images()[0]->path);
  EXPECT_EQ(2u, pngFilesIn(folder.path()).size());
}

// A picture whose file a page removed (a part of a joined cut-out) is
// written again when its pixels come back on a later page, small (its
// pixels kept) or large (matched by its bytes), and kept from then on.
TEST(PictureStore, ARemovedPictureIsWrittenAgainWhenItRepeats) {
  for (int side : {8, 600}) {
    SCOPED_TRACE(side);
    TempFolder temp;
    PictureFolder folder(temp.path);
    std::string first = folder.storePicture("Part_", -1, side, side, 3, solidRows(side, 3, 200));
    ASSERT_FALSE(first.empty());
    folder.settlePage({first}, {});
    EXPECT_FALSE(std::filesystem::exists(first));
    std::string again = folder.storePicture("Part_", -1, side, side, 3, solidRows(side, 3, 200));
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(std::filesystem::exists(again));
    folder.settlePage({again}, {again});
    EXPECT_EQ(again, folder.storePicture("Part_", -1, side, side, 3, solidRows(side, 3, 200)));
    EXPECT_EQ(1u, pngFilesIn(temp.path).size());
  }
}

// A folder on a disk with no room left: every name it hands out is a link
// to a device that refuses writes for lack of room (/dev/full).
class FullDiskFolder : public PictureFolder {
 public:
  using PictureFolder::PictureFolder;

 protected:
  bool exists(const std::string& path) const override {
    EXPECT_EQ(0, ::symlink("/dev/full", path.c_str()));
    return false;
  }
};

// While the folder holds pictures in memory, a small picture writes no
// file: its PNG, the bytes the encoder gives it, comes with a name that
// names no file, and its bytes count against the bound until the last
// picture that shows it is gone. A picture past the bound still goes to the
// disk, and a full disk stops the pictures as it did without holding: the
// failure is kept and no picture is stored after it.
TEST(PictureStore, SmallPicturesAreHeldAndAFullDiskStillStops) {
  auto noise = [](int width, unsigned seed = 0) {
    return [width, seed](int y, unsigned char* row) {
      std::mt19937 random(static_cast<unsigned>(y) * 131u + seed);
      for (int x = 0; x < width * 3; ++x) row[x] = static_cast<unsigned char>(random());
    };
  };
  for (bool holding : {false, true}) {
    SCOPED_TRACE(holding ? "held" : "not held");
    TempFolder temp;
    FullDiskFolder folder(temp.path);
    if (holding) folder.holdPicturesInMemory(64u << 10);
    StoredPicture small = folder.store("Small_", -1, 20, 10, 3, noise(20));
    if (holding) {
      ASSERT_FALSE(small.path.empty());
      ASSERT_NE(nullptr, small.bytes);
      EXPECT_EQ(0, folder.writeFailure());
      std::string expected;
      ASSERT_TRUE(encodePng(20, 10, 3, noise(20), kPicturePngEncoding, expected));
      EXPECT_TRUE(expected == *small.bytes);
      EXPECT_EQ(std::string::npos, small.path.find('/')) << "a name, not a path: " << small.path;
      EXPECT_EQ(expected.size(), folder.heldPictureBytes());
      struct stat st;
      ASSERT_EQ(0, ::lstat((folder.path() + small.path).c_str(), &st));
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "nothing was written through the name";
      folder.settlePage({small.path}, {});
      EXPECT_EQ(0, ::lstat((folder.path() + small.path).c_str(), &st)) << "a held name removes no file";
      small = StoredPicture();
      EXPECT_EQ(0u, folder.heldPictureBytes()) << "given back with the last picture that showed it";
      // The same pixels again: held anew.
      StoredPicture again = folder.store("Small_", -1, 20, 10, 3, noise(20));
      EXPECT_NE(nullptr, again.bytes);
    } else {
      EXPECT_TRUE(small.path.empty());
      EXPECT_EQ(ENOSPC, folder.writeFailure());
    }
    std::string large = folder.storePicture("Large_", -1, 300, 300, 3, noise(300));
    EXPECT_TRUE(large.empty());
    EXPECT_EQ(ENOSPC, folder.writeFailure());
    EXPECT_TRUE(folder.storePicture("After_", -1, 20, 10, 3, noise(20, 1)).empty());
  }
}

}  // namespace
