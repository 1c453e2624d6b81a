// Pictures of the page: captured images cut out of the raster, filled
// straight shapes drawn, busy pages as one picture, de-duplication and the
// picture names.
#include "KVPdf/graphics/PagePictures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iterator>
#include <map>
#include <unordered_set>

#include "GraphicsTestKit.h"
#include "KVPdf/graphics/ShapeGroups.h"

using namespace graphics_test;

namespace {

void runPictures(PageFixture* f) { runPagePictures(f->settings, &f->model, 0, f->source.get(), &f->folder); }

struct BusyCase {
  const char* name;
  int images;
  int shapes;
  bool overBudget;
  bool busy;
  int regions = 0;  // regions of two small bands each, below the images
};

class BusyPages : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyPages, ThresholdsGiveOneWholePagePicture) {
  const BusyCase& c = GetParam();
  PageFixture f(200, 100);
  f.source = std::make_unique<FixedPageRaster>(f.raster.get(), c.overBudget);
  for (int i = 0; i < c.images; ++i) addImage(&f.settings, (i % 50) * 5, (i / 50) * 6, 4, 4);
  std::vector<CapturedShape> shapes(c.shapes, shape(shapePaintStroke, {line(0, 0, 1, 1)}));
  addShapes(&f.settings, shapes);
  for (int i = 0; i < c.regions; ++i) {
    addSmallImage(&f.settings, 10 + 30 * i, 100, 20, 2);
    addSmallImage(&f.settings, 10 + 30 * i, 103, 20, 2);
  }
  runPictures(&f);
  if (!c.busy) {
    EXPECT_EQ(static_cast<size_t>(c.images + c.regions), f.images().size());
    return;
  }
  ASSERT_EQ(1u, f.images().size());
  const KVPdfImage* whole = f.images()[0];
  EXPECT_EQ("_PageImg_0.png", fileName(whole->path));
  EXPECT_EQ(whole->path, f.folder.pageRasterPngPath);
  EXPECT_DOUBLE_EQ(0, whole->x);
  EXPECT_DOUBLE_EQ(0, whole->y);
  EXPECT_DOUBLE_EQ(200, whole->width);
  EXPECT_DOUBLE_EQ(100, whole->height);
  EXPECT_EQ(0, whole->key);  // the first image's sequence, or 0 without images
  struct stat st;
  EXPECT_NE(0, stat((f.folder.path() + "_PageImg_0.ppm").c_str(), &st)) << "the PPM is removed";
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyPages,
                         ::testing::Values(BusyCase{"HundredImagesThousandShapes", 100, 1000, false, false},
                                           BusyCase{"HundredAndOneImages", 101, 0, false, true},
                                           BusyCase{"ThousandAndOneShapes", 0, 1001, false, true},
                                           BusyCase{"CapturesOverBudget", 1, 3, true, true},
                                           // Regions of small images count as images.
                                           BusyCase{"NinetyNineImagesOneRegion", 99, 0, false, false, 1},
                                           BusyCase{"HundredImagesOneRegion", 100, 0, false, true, 1}),
                         [](const ::testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

TEST(PagePictures, WholePagePictureIsTheRasterAsPng) {
  PageFixture f(100, 50);
  std::vector<CapturedShape> shapes(1001, shape(shapePaintStroke, {line(0, 0, 1, 1)}));
  addShapes(&f.settings, shapes);
  addImage(&f.settings, 1, 1, 10, 10);
  runPictures(&f);
  ASSERT_EQ(1u, f.images().size());
  EXPECT_EQ(1001, f.images()[0]->key);
  PngProbe png = probePng(f.images()[0]->path, {{0, 0}, {30, 20}, {138, 69}});
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(f.raster->width(), png.width);
  EXPECT_EQ(f.raster->height(), png.height);
  for (auto xy : std::vector<std::pair<int, int>>{{0, 0}, {30, 20}, {138, 69}}) {
    unsigned char rgb[3];
    f.raster->readPixel(xy.first, xy.second, rgb);
    EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2], 255}), png.at(xy.first, xy.second));
  }
}

// A busy page whose raster an earlier step already wrote gets its whole-page
// picture from that file, and de-duplication keeps it beside another
// picture of the same key.
TEST(PagePictures, BusyPageReusesTheRasterPngAndKeepsIt) {
  PageFixture f;
  ASSERT_TRUE(writePageRasterPng(f.source.get(), &f.folder, "PageImg_", 0));
  EXPECT_EQ("PageImg_0.png", fileName(f.folder.pageRasterPngPath));
  std::vector<CapturedShape> strokes(1001, shape(shapePaintStroke, {line(0, 0, 1, 1)}));
  addShapes(&f.settings, strokes);
  // A picture an earlier step made of what was painted first: key 0.
  auto* earlier = new KVPdfImage;
  earlier->key = 0;
  earlier->path = f.folder.path() + "/GraphicCurveImg_.png";
  f.page()->images.push_back(earlier);
  runPictures(&f);
  ASSERT_EQ(2u, f.images().size());
  EXPECT_EQ(f.folder.pageRasterPngPath, f.images()[1]->path);
  EXPECT_EQ(0, f.images()[1]->key);
  dedupePageImages(&f.model, 0, f.folder.pageRasterPngPath);
  ASSERT_EQ(2u, f.images().size());
  EXPECT_EQ("GraphicCurveImg_.png", fileName(f.images()[0]->path));
  EXPECT_EQ(f.folder.pageRasterPngPath, f.images()[1]->path);
  f.folder.endPage();
  EXPECT_FALSE(f.folder.hasPageRasterPng());
}

// A page that becomes one whole-page picture (its shapes past 1000, or
// its captures past their budget) gets no shape picture from the vector
// step, which would show a shape a second time over it; its straight
// outlines stay freeforms. Without a raster to take the page's picture
// from, the shapes keep their pictures.
TEST(PagePictures, OnePicturePageGetsNoShapePictures) {
  for (bool withRaster : {true, false}) {
    PageFixture f;
    FixedPageRaster none(nullptr, true);
    FixedPageRaster overBudget(f.raster.get(), true);
    const PageRasterSource* source = withRaster ? static_cast<const PageRasterSource*>(&overBudget) : &none;
    addShapes(&f.settings, {shape(shapePaintFill, circle(30, 30, 10)), shape(shapePaintFill, circle(80, 30, 10)),
                            shape(shapePaintStroke, {line(0, 50, 100, 50)})});
    PageContext context(f.settings, &f.model, 0, source, &f.folder);
    extractPageVectors(context);
    EXPECT_EQ(1u, f.page()->paths.size()) << withRaster;
    EXPECT_EQ(withRaster ? 0u : 2u, f.images().size()) << withRaster;
    extractPagePictures(context);
    EXPECT_EQ(withRaster ? 1u : 2u, f.images().size()) << withRaster;
  }
}

TEST(PagePictures, BusyPageWithoutRasterAddsNothing) {
  PageFixture f;
  for (int i = 0; i < 101; ++i) addImage(&f.settings, 0, 0, 4, 4);
  FixedPageRaster none(nullptr);
  runPagePictures(f.settings, &f.model, 0, &none, &f.folder);
  EXPECT_TRUE(f.images().empty());
  EXPECT_FALSE(f.folder.hasPageRasterPng());
}

// A cut-out holds exactly the raster's pixels of the image box, and its box
// in points is the pixels times 0.72.
TEST(PagePictures, ImageCutOutEqualsTheRasterRegion) {
  PageFixture f;
  addImage(&f.settings, 30, 20, 17, 9);
  runPictures(&f);
  ASSERT_EQ(1u, f.images().size());
  const KVPdfImage* picture = f.images()[0];
  EXPECT_EQ("PageImgMasksub_.png", fileName(picture->path));
  EXPECT_DOUBLE_EQ(30 * 0.72, picture->x);
  EXPECT_DOUBLE_EQ(20 * 0.72, picture->y);
  EXPECT_DOUBLE_EQ(17 * 0.72, picture->width);
  EXPECT_DOUBLE_EQ(9 * 0.72, picture->height);
  EXPECT_EQ(0, picture->key);
  PngProbe png = probePng(picture->path, {}, true);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(17, png.width);
  ASSERT_EQ(9, png.height);
  ASSERT_EQ(9u, png.rows.size());
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x) {
      unsigned char rgb[3];
      f.raster->readPixel(30 + x, 20 + y, rgb);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[c], png.rows[y][3 * x + c]) << x << "," << y;
    }
}

struct CutCase {
  const char* name;
  int x, y, width, height;
  bool added;
  int px, py, pw, ph;  // the part on the raster, pixels
};

class ImageCutOuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(ImageCutOuts, PlacedAtThePartOnTheRaster) {
  const CutCase& c = GetParam();
  PageFixture f(200, 100);  // raster 278 x 139
  f.settings.captureScale = 0.0;  // below 0.1: 0.72 is used
  addImage(&f.settings, c.x, c.y, c.width, c.height);
  runPictures(&f);
  ASSERT_EQ(c.added ? 1u : 0u, f.images().size());
  if (!c.added) return;
  const KVPdfImage* picture = f.images()[0];
  EXPECT_DOUBLE_EQ(c.px * 0.72, picture->x);
  EXPECT_DOUBLE_EQ(c.py * 0.72, picture->y);
  EXPECT_DOUBLE_EQ(c.pw * 0.72, picture->width);
  EXPECT_DOUBLE_EQ(c.ph * 0.72, picture->height);
  PngProbe png = probePng(picture->path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(c.pw, png.width);
  EXPECT_EQ(c.ph, png.height);
  // Not stretched: the picture's box and its pixels have the same aspect.
  EXPECT_NEAR(picture->width / picture->height, static_cast<double>(png.width) / png.height, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageCutOuts,
    ::testing::Values(CutCase{"Inside", 10, 10, 40, 20, true, 10, 10, 40, 20},
                      CutCase{"HalfOffTheRight", 258, 10, 40, 20, true, 258, 10, 20, 20},
                      CutCase{"HalfOffTheTopLeft", -20, -10, 40, 20, true, 0, 0, 20, 10},
                      CutCase{"WhollyOff", 300, 10, 40, 20, false, 0, 0, 0, 0},
                      CutCase{"NegativeSize", 10, 10, -5, 20, false, 0, 0, 0, 0},
                      CutCase{"HugeBox", -2147483647, -2147483647, 2147483647, 2147483647, false, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A picture drawn in bands too thin for pictures of their own (4 pixels
// across is the least a captured image has) is one picture of the raster
// under all of them, keyed by its first band; a small image alone is a
// picture of its own at its place.
TEST(PagePictures, ThinBandsAreOnePicture) {
  PageFixture f(200, 100);
  for (int k = 0; k < 30; ++k) addSmallImage(&f.settings, 20, 10 + 3 * k, 150, 2);
  addSmallImage(&f.settings, 250, 10, 3, 3);
  runPictures(&f);
  ASSERT_EQ(2u, f.images().size());
  const KVPdfImage* lone = f.images()[1];
  EXPECT_EQ(30, lone->key);
  EXPECT_DOUBLE_EQ(250 * 0.72, lone->x);
  EXPECT_DOUBLE_EQ(10 * 0.72, lone->y);
  EXPECT_DOUBLE_EQ(3 * 0.72, lone->width);
  EXPECT_DOUBLE_EQ(3 * 0.72, lone->height);
  PngProbe small = probePng(lone->path, {}, true);
  ASSERT_TRUE(small.ok);
  ASSERT_EQ(3, small.width);
  ASSERT_EQ(3, small.height);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      unsigned char rgb[3];
      f.raster->readPixel(250 + x, 10 + y, rgb);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[c], small.rows[y][3 * x + c]) << x << "," << y;
    }
  const KVPdfImage* picture = f.images()[0];
  EXPECT_EQ("PageImgMasksub_.png", fileName(picture->path));
  EXPECT_DOUBLE_EQ(20 * 0.72, picture->x);
  EXPECT_DOUBLE_EQ(10 * 0.72, picture->y);
  EXPECT_DOUBLE_EQ(150 * 0.72, picture->width);
  EXPECT_DOUBLE_EQ(89 * 0.72, picture->height);
  EXPECT_EQ(0, picture->key);
  PngProbe png = probePng(picture->path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(150, png.width);
  EXPECT_EQ(89, png.height);
}

// A page drawn below 72 dpi (too large for its raster at 100 dpi): points
// per pixel above 1 place its pictures.
TEST(PagePictures, PageDrawnAtLowResolutionPlacesPicturesInPoints) {
  PageFixture f(200, 100);
  f.settings.captureScale = 72.0 / 28;
  addImage(&f.settings, 10, 20, 40, 30);
  runPictures(&f);
  ASSERT_EQ(1u, f.images().size());
  EXPECT_DOUBLE_EQ(10 * 72.0 / 28, f.images()[0]->x);
  EXPECT_DOUBLE_EQ(30 * 72.0 / 28, f.images()[0]->height);
}

struct FillCase {
  const char* name;
  CapturedShape shape;
  bool added;
  double x, y, w, h;
  // A fill too large for a picture of its own is the page raster under it.
  const char* file = "GraphicFillImg_.png";
};

class FilledShapes : public ::testing::TestWithParam<FillCase> {};

TEST_P(FilledShapes, SizesFromThreeToThirteenHundredPoints) {
  const FillCase& c = GetParam();
  PageFixture f;  // filled-shape pictures are not clipped to the page
  addShapes(&f.settings, {c.shape});
  runPictures(&f);
  ASSERT_EQ(c.added ? 1u : 0u, f.images().size());
  if (!c.added) return;
  const KVPdfImage* picture = f.images()[0];
  EXPECT_EQ(c.file, fileName(picture->path));
  EXPECT_EQ(std::string(c.file) == "PageImgsub_.png", f.folder.pageFellBackToRaster());
  EXPECT_DOUBLE_EQ(c.x, picture->x);
  EXPECT_DOUBLE_EQ(c.y, picture->y);
  EXPECT_DOUBLE_EQ(c.w, picture->width);
  EXPECT_DOUBLE_EQ(c.h, picture->height);
  EXPECT_EQ(0, picture->key);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilledShapes,
    ::testing::Values(FillCase{"TwoWide", shape(shapePaintFill, rect(10, 10, 2, 20)), false, 0, 0, 0, 0},
                      // The whole points its box reaches: none of it is cut off.
                      FillCase{"ThreeByThree", shape(shapePaintFill, rect(10.7, 10.2, 3, 3)), true, 10, 10, 4, 4},
                      FillCase{"ThirteenHundred", shape(shapePaintFill, rect(10, 10, 1300, 5)), true, 10, 10, 1300, 5},
                      // Raster pixels 13 to 278 (the raster's edge) and 13 to 21, at 0.72 points each.
                      FillCase{"ThirteenHundredAndOne", shape(shapePaintFill, rect(10, 10, 1301, 5)), true, 13 * 0.72,
                               13 * 0.72, 265 * 0.72, 8 * 0.72, "PageImgsub_.png"},
                      FillCase{"WithACurve",
                               shape(shapePaintFill, {line(10, 10, 50, 10), curve(50, 10, 60, 20, 60, 30, 10, 10)}),
                               false, 0, 0, 0, 0},
                      FillCase{"UnsetSegment", shape(shapePaintFill, {line(10, 10, 50, 10), ShapePoint()}), false, 0,
                               0, 0, 0},
                      FillCase{"Stroke", shape(shapePaintStroke, rect(10, 10, 30, 30)), false, 0, 0, 0, 0},
                      FillCase{"FillAndStrokeHalf", shape(shapePaintFillStroke, rect(10, 10, 30, 30)), true, 10, 10,
                               30, 30}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST(PagePictures, FilledTriangleIsOpaqueInsideAndTransparentOutside) {
  PageFixture f;
  addShapes(&f.settings, {shape(shapePaintFill, polygon({{10, 10}, {50, 10}, {10, 50}}), 0, 160, 0)});
  runPictures(&f);
  ASSERT_EQ(1u, f.images().size());
  PngProbe png = probePng(f.images()[0]->path, {{5, 5}, {35, 35}, {39, 39}, {2, 30}});
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(40, png.width);
  EXPECT_EQ((std::vector<int>{0, 160, 0, 255}), png.at(5, 5));
  EXPECT_EQ((std::vector<int>{0, 160, 0, 255}), png.at(2, 30));
  EXPECT_EQ(0, png.alphaAt(35, 35));
  EXPECT_EQ(0, png.alphaAt(39, 39));
}

// A tint (a fill at 30 % opacity) stays a tint: the picture lets the page
// under it show through.
TEST(PagePictures, TranslucentFillKeepsItsOpacity) {
  PageFixture f;
  CapturedShape tint = shape(shapePaintFill, rect(10, 10, 40, 30), 255, 0, 0);
  tint.fillAlpha = 0.3;
  tint.strokeAlpha = 0.9;  // not the fill's
  addShapes(&f.settings, {tint});
  runPictures(&f);
  ASSERT_EQ(1u, f.images().size());
  PngProbe png = probePng(f.images()[0]->path, {{20, 15}});
  ASSERT_TRUE(png.ok);
  std::vector<int> pixel = png.at(20, 15);
  ASSERT_EQ(4u, pixel.size());
  EXPECT_EQ((std::vector<int>{255, 0, 0}), std::vector<int>(pixel.begin(), pixel.begin() + 3));
  EXPECT_NEAR(0.3 * 255, pixel[3], 1);
}

// A frame of two rectangles: "f*" keeps its hole, "f" (same direction)
// fills it.
TEST(PagePictures, FramesKeepTheirHoleWhenFilledEvenOdd) {
  for (int kind : {shapePaintFillEvenOdd, shapePaintFill}) {
    PageFixture f;
    std::vector<ShapePoint> frame = rect(10, 10, 60, 60);
    for (const ShapePoint& p : rect(30, 30, 20, 20)) frame.push_back(p);
    addShapes(&f.settings, {shape(kind, frame, 200, 0, 0)});
    runPictures(&f);
    ASSERT_EQ(1u, f.images().size());
    PngProbe png = probePng(f.images()[0]->path, {{30, 30}, {5, 30}});
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(kind == shapePaintFill ? 255 : 0, png.alphaAt(30, 30)) << kind;
    EXPECT_EQ(255, png.alphaAt(5, 30)) << kind;
  }
}

TEST(PagePictures, UnwritablePicturesAreNotAdded) {
  PageFixture f;
  std::string blocked = f.temp.path + "/blocked";
  FILE* file = fopen(blocked.c_str(), "w");
  ASSERT_TRUE(file);
  fclose(file);
  PictureFolder folder(blocked + "/tmpimg");
  addImage(&f.settings, 10, 10, 20, 20);
  addShapes(&f.settings, {shape(shapePaintFill, rect(10, 10, 20, 20))});
  runPagePictures(f.settings, &f.model, 0, f.source.get(), &folder);
  EXPECT_TRUE(f.images().empty());
  for (int i = 0; i < 101; ++i) addImage(&f.settings, 0, 0, 4, 4);
  runPagePictures(f.settings, &f.model, 0, f.source.get(), &folder);
  EXPECT_TRUE(f.images().empty());
}

KVPdfImage* picture(int key, const std::string& path) {
  auto* p = new KVPdfImage;
  p->key = key;
  p->path = path;
  return p;
}

struct DedupeCase {
  const char* name;
  std::vector<std::pair<int, std::string>> before;
  std::string keep;
  std::vector<std::string> after;
};

class Dedupe : public ::testing::TestWithParam<DedupeCase> {};

TEST_P(Dedupe, OnePicturePerKeyInKeyOrder) {
  KVPdf model;
  model.pages.push_back(new KVPdfPage);
  for (const auto& p : GetParam().before) model.pages[0]->images.push_back(picture(p.first, p.second));
  dedupePageImages(&model, 0, GetParam().keep);
  std::vector<std::string> paths;
  for (const KVPdfImage* p : model.pages[0]->images) paths.push_back(p->path);
  EXPECT_EQ(GetParam().after, paths);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Dedupe,
    ::testing::Values(DedupeCase{"Empty", {}, "", {}},
                      DedupeCase{"FirstOfEachKey", {{3, "a"}, {1, "b"}, {3, "c"}, {2, "d"}, {1, "e"}}, "", {"b", "d", "a"}},
                      DedupeCase{"WholePageKept", {{0, "shape"}, {0, "whole"}, {1, "x"}}, "whole", {"shape", "whole", "x"}},
                      DedupeCase{"KeepPathAbsent", {{0, "a"}, {0, "b"}}, "whole", {"a"}}),
    [](const ::testing::TestParamInfo<DedupeCase>& info) { return std::string(info.param.name); });

TEST(Dedupe, OutOfRangePageDoesNothing) {
  KVPdf model;
  dedupePageImages(&model, 0);
  dedupePageImages(nullptr, 0);
  SUCCEED();
}

TEST(PictureNames, NextFreeNumberPerName) {
  TempFolder temp;
  PictureFolder folder(temp.path);
  EXPECT_EQ(temp.path + "/", folder.path());
  std::string first = folder.freePath("PageImgMasksub_", -1, ".png");
  EXPECT_EQ(temp.path + "/PageImgMasksub_.png", first);
  EXPECT_EQ(temp.path + "/PageImgMasksub_(1).png", folder.freePath("PageImgMasksub_", -1, ".png"));
  EXPECT_EQ(temp.path + "/PageImgMasksub_(2).png", folder.freePath("PageImgMasksub_", -1, ".png"));
  EXPECT_EQ(temp.path + "/_PageImg_3.ppm", folder.freePath("_PageImg_", 3, ".ppm"));
  EXPECT_EQ(temp.path + "/_PageImg_3.png", folder.freePath("_PageImg_", 3, ".png"));
  // Names that exist already (left by something else) are passed over.
  for (const char* name : {"/GraphicFillImg_.png", "/GraphicFillImg_(1).png"}) {
    FILE* file = fopen((temp.path + name).c_str(), "w");
    ASSERT_TRUE(file);
    fclose(file);
  }
  EXPECT_EQ(temp.path + "/GraphicFillImg_(2).png", folder.freePath("GraphicFillImg_", -1, ".png"));
}

// What the folder held before its first name is passed over by every later
// name too, though only a name's first ask looks at the disk.
TEST(PictureNames, LaterNamesPassOverWhatTheFolderHeld) {
  TempFolder temp;
  for (const char* name : {"/GraphicFillImg_(2).png", "/GraphicFillImg_(3).png", "/_PageImg_1.png"}) {
    FILE* file = fopen((temp.path + name).c_str(), "w");
    ASSERT_TRUE(file);
    fclose(file);
  }
  PictureFolder folder(temp.path);
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) names.push_back(folder.freePath("GraphicFillImg_", -1, ".png"));
  EXPECT_EQ((std::vector<std::string>{temp.path + "/GraphicFillImg_.png", temp.path + "/GraphicFillImg_(1).png",
                                      temp.path + "/GraphicFillImg_(4).png", temp.path + "/GraphicFillImg_(5).png"}),
            names);
  EXPECT_EQ(temp.path + "/_PageImg_1(1).png", folder.freePath("_PageImg_", 1, ".png"));
}

// A picture with the bytes of one written before, on this page or another,
// is not kept twice: the earlier file stands for it and the new file goes.
TEST(PictureNames, EachDistinctPictureIsKeptOnce) {
  TempFolder temp;
  PictureFolder folder(temp.path);
  auto write = [&](const char* name, const std::string& bytes) {
    std::string path = folder.path() + name;
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_TRUE(file);
    if (file) {
      fwrite(bytes.data(), 1, bytes.size(), file);
      fclose(file);
    }
    return path;
  };
  struct stat st;
  std::string a = write("a.png", "picture one");
  EXPECT_EQ(a, folder.keepOnce(a));
  std::string b = write("b.png", "picture one");
  EXPECT_EQ(a, folder.keepOnce(b));
  EXPECT_NE(0, stat(b.c_str(), &st)) << "the second copy is removed";
  std::string c = write("c.png", "picture two");  // same size, other bytes
  EXPECT_EQ(c, folder.keepOnce(c));
  std::string d = write("d.png", "");
  EXPECT_EQ(d, folder.keepOnce(d));
  EXPECT_EQ(d, folder.keepOnce(d)) << "a file is the same as itself";
  EXPECT_EQ(folder.path() + "gone.png", folder.keepOnce(folder.path() + "gone.png"));
  EXPECT_EQ(0, stat(a.c_str(), &st));
  EXPECT_EQ(0, stat(c.c_str(), &st));

  // What a page dropped goes, unless a kept picture, of this page or an
  // earlier one, shows the same file.
  std::string e = write("e.png", "picture three"), f = write("f.png", "picture four");
  folder.settlePage({a, e}, {a, e});
  EXPECT_EQ(0, stat(c.c_str(), &st));
  folder.settlePage({c, f, a}, {f});
  EXPECT_NE(0, stat(c.c_str(), &st)) << "dropped and shown nowhere";
  EXPECT_EQ(0, stat(a.c_str(), &st)) << "dropped here, shown on an earlier page";
  EXPECT_EQ(0, stat(e.c_str(), &st));
  EXPECT_EQ(0, stat(f.c_str(), &st));
}

// A folder whose files are a set in memory, counting every look.
class CountingFolder : public PictureFolder {
 public:
  CountingFolder() : PictureFolder("/counting") {}
  mutable long looks = 0;
  std::unordered_set<std::string> files;

 protected:
  bool exists(const std::string& path) const override {
    ++looks;
    return files.count(path) > 0;
  }
};

TEST(PictureNames, ManyNamesLookOncePerName) {
  CountingFolder folder;
  const int n = 50000;
  std::string last;
  for (int i = 0; i < n; ++i) {
    last = folder.freePath("GraphicCurveImg_", -1, ".png");
    folder.files.insert(last);
  }
  EXPECT_EQ("/counting/GraphicCurveImg_(49999).png", last);
  EXPECT_EQ(n, folder.looks);
}

}  // namespace

namespace {

// The steps in the driver's order on a mixed page: a straight shading shape
// is drawn by the vector step alone (a copy of its bands in one colour
// would cover other pictures); de-duplication puts the pictures in paint
// order.
TEST(PagePictures, StepsInOrderKeepOnePicturePerPaint) {
  PageFixture f;
  addShapes(&f.settings, {shape(shapePaintFill, rect(10, 10, 30, 20), 0, 0, 0, 1)});  // key 0
  addImage(&f.settings, 100, 10, 30, 30);                                              // key 1
  addShapes(&f.settings, {shape(shapePaintFill, rect(60, 60, 10, 10), 9, 9, 9),        // key 2
                          shape(shapePaintStroke, {line(0, 90, 100, 90)})});           // key 3: a path
  ASSERT_TRUE(vectorStepRuns(f.settings));
  PageContext context(f.settings, &f.model, 0, f.source.get(), &f.folder);
  extractPageVectors(context);
  extractPagePictures(context);
  ASSERT_EQ(3u, f.images().size());
  dedupePageImages(&f.model, 0, f.folder.pageRasterPngPath);
  std::vector<std::string> names;
  std::vector<int> keys;
  for (const KVPdfImage* p : f.images()) {
    names.push_back(fileName(p->path));
    keys.push_back(p->key);
  }
  EXPECT_EQ((std::vector<std::string>{"GraphicCurveImg_.png", "PageImgMasksub_.png", "GraphicFillImg_.png"}),
            names);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), keys);
  EXPECT_EQ(1u, f.page()->paths.size());
  EXPECT_FALSE(f.folder.hasPageRasterPng());
}

}  // namespace

// A filled bar too thin for a picture is an outline along its middle, as
// wide as the bar is thin, within the clip it was painted in; bars the
// clip hides give nothing, and thin shapes that are no bars are drawn
// (SmallShapesAreDrawn).
struct BarCase {
  const char* name;
  CapturedShape shape;
  bool added;
  double x0, y0, x1, y1, width;
};

namespace {

CapturedShape clippedTo(CapturedShape s, double left, double top, double right, double bottom) {
  s.clipped = 1;
  s.clipLeft = left, s.clipTop = top, s.clipRight = right, s.clipBottom = bottom;
  return s;
}

CapturedShape translucent(CapturedShape s, double alpha) {
  s.fillAlpha = alpha;
  return s;
}

// The outline of a bar of the given width whose middle runs from (x0, y0)
// to (x1, y1).
std::vector<ShapePoint> turnedBar(double x0, double y0, double x1, double y1, double width) {
  double length = std::hypot(x1 - x0, y1 - y0);
  double nx = -(y1 - y0) / length * width / 2, ny = (x1 - x0) / length * width / 2;
  return polygon({{x0 - nx, y0 - ny}, {x1 - nx, y1 - ny}, {x1 + nx, y1 + ny}, {x0 + nx, y0 + ny}});
}

// The outline with a last side of no length where it closes, as a path
// closed with "h" after its last corner may be captured.
std::vector<ShapePoint> withClosingPoint(std::vector<ShapePoint> points) {
  const ShapePoint& last = points.back();
  points.push_back(line(last.lineX1, last.lineY1, last.lineX1, last.lineY1));
  return points;
}

std::vector<ShapePoint> leftOpen(std::vector<ShapePoint> points) {
  points.pop_back();
  return points;
}

}  // namespace

class ThinBars : public ::testing::TestWithParam<BarCase> {};

TEST_P(ThinBars, OutlineAlongTheMiddle) {
  const BarCase& c = GetParam();
  PageFixture f;
  CapturedShape s = c.shape;
  s.red = 10, s.green = 20, s.blue = 30;
  addShapes(&f.settings, {s});
  runPictures(&f);
  EXPECT_TRUE(f.images().empty());
  ASSERT_EQ(c.added ? 1u : 0u, f.page()->paths.size());
  if (!c.added) return;
  const PathRecord& bar = f.page()->paths[0];
  EXPECT_EQ(shapePaintStroke, bar.kind);
  EXPECT_NEAR(c.width, bar.lineWidth, 1e-9);
  EXPECT_EQ((std::vector<int>{10, 20, 30}), (std::vector<int>{bar.red, bar.green, bar.blue}));
  EXPECT_DOUBLE_EQ(s.fillAlpha, bar.alpha);
  ASSERT_EQ(1u, bar.segments.size());
  const PathSegment& seg = bar.segments[0];
  EXPECT_EQ(0, seg.segmentKind);
  EXPECT_NEAR(c.x0, seg.lineX0, 1e-9);
  EXPECT_NEAR(c.y0, seg.lineY0, 1e-9);
  EXPECT_NEAR(c.x1, seg.lineX1, 1e-9);
  EXPECT_NEAR(c.y1, seg.lineY1, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThinBars,
    ::testing::Values(
        BarCase{"HairlineRule", shape(shapePaintFill, rect(10, 50, 300, 0.3)), true, 10, 50.15, 310, 50.15, 0.3},
        BarCase{"Underline", shape(shapePaintFill, rect(20.5, 60, 40, 0.75)), true, 20.5, 60.375, 60.5, 60.375,
                0.75},
        BarCase{"Upright", shape(shapePaintFill, rect(10, 10, 2, 20)), true, 11, 10, 11, 30, 2},
        // Two points high but three whole points tall (20.5 to 22.5).
        BarCase{"TwoPointsAcrossThreeWhole", shape(shapePaintFill, rect(5, 20.5, 100, 2)), true, 5, 21.5, 105, 21.5,
                2},
        BarCase{"Translucent", translucent(shape(shapePaintFill, rect(10, 10, 100, 1.5)), 0.4), true, 10, 10.75,
                110, 10.75, 1.5},
        BarCase{"FilledAndStroked", shape(shapePaintFillStroke, rect(10, 10, 100, 1)), true, 10, 10.5, 110, 10.5, 1},
        BarCase{"CutToTheClip", clippedTo(shape(shapePaintFill, rect(10, 10, 300, 1)), 0, 0, 100, 100), true, 10,
                10.5, 100, 10.5, 1},
        BarCase{"ClippedAway", clippedTo(shape(shapePaintFill, rect(10, 10, 300, 1)), 0, 50, 100, 100), false, 0,
                0, 0, 0, 0},
        // A 1-point bar rising 1.5 points over 160: along its own middle.
        BarCase{"Slanted", shape(shapePaintFill, turnedBar(10, 50, 170, 51.5, 1)), true, 10, 50, 170, 51.5, 1},
        BarCase{"SlantedCutToTheClip", clippedTo(shape(shapePaintFill, turnedBar(10, 50, 170, 51.5, 1)), 0, 0, 90, 100),
                true, 10, 50, 90, 50.75, 1},
        BarCase{"SlantedClippedAway",
                clippedTo(shape(shapePaintFill, turnedBar(10, 50, 170, 51.5, 1)), 0, 60, 200, 100), false, 0, 0, 0, 0,
                0},
        // The sides of a frame of 0.25-point bars whose ends are mitred.
        BarCase{"MitredTop",
                shape(shapePaintFill, polygon({{10, 10}, {210, 10}, {209.75, 10.25}, {10.25, 10.25}})), true, 10,
                10.125, 210, 10.125, 0.25},
        BarCase{"MitredLeft",
                shape(shapePaintFill, polygon({{10, 10}, {10.25, 10.25}, {10.25, 89.75}, {10, 90}})), true, 10.125,
                10, 10.125, 90, 0.25},
        // Drawn with a closing side back to its first corner.
        BarCase{"MitredClosed",
                shape(shapePaintFill, withClosingPoint(polygon({{10, 90}, {10.25, 89.75}, {209.75, 89.75}, {210, 90}}))), true,
                10, 89.875, 210, 89.875, 0.25},
        // Three sides, closed by the fill.
        BarCase{"SlantedOpen", shape(shapePaintFill, leftOpen(turnedBar(10, 50, 170, 51.5, 1))), true, 10, 50, 170, 51.5,
                1},
        BarCase{"NoHeight", shape(shapePaintFill, rect(10, 10, 100, 0)), false, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// A filled shape too thin or small for a picture that is no bar (a thin
// triangle, a bar with a fifth corner, a chart's marker) is drawn on a
// picture of the whole points its box reaches, in its colour, at its place.
TEST(PagePictures, SmallShapesAreDrawn) {
  struct Case {
    const char* name;
    std::vector<ShapePoint> points;
    double x, y, w, h;
  } cases[] = {
      {"thin triangle", polygon({{10, 10}, {100, 11}, {10, 12}}), 10, 10, 90, 2},
      {"bar with a fifth corner", polygon({{20, 50}, {100, 50}, {180, 50.2}, {180, 51.2}, {20, 51.2}}), 20, 50, 160,
       2},
      {"triangle marker", polygon({{200, 48.75}, {202.5, 48.75}, {201.25, 51.25}}), 200, 48, 3, 4},
  };
  for (const Case& c : cases) {
    PageFixture f;
    CapturedShape s = shape(shapePaintFill, c.points, 200, 10, 10);
    addShapes(&f.settings, {s});
    runPictures(&f);
    EXPECT_TRUE(f.page()->paths.empty()) << c.name;
    ASSERT_EQ(1u, f.images().size()) << c.name;
    const KVPdfImage* p = f.images()[0];
    EXPECT_EQ("GraphicFillImg_.png", fileName(p->path)) << c.name;
    EXPECT_DOUBLE_EQ(c.x, p->x) << c.name;
    EXPECT_DOUBLE_EQ(c.y, p->y) << c.name;
    EXPECT_DOUBLE_EQ(c.w, p->width) << c.name;
    EXPECT_DOUBLE_EQ(c.h, p->height) << c.name;
    PngProbe png = probePng(p->path, {}, true, true);
    ASSERT_TRUE(png.ok) << c.name;
    bool inked = false;
    for (const auto& row : png.rows)
      for (size_t x = 0; x + 3 < row.size(); x += 4)
        inked = inked || (row[x + 3] > 0 && row[x] > row[x + 1]);
    EXPECT_TRUE(inked) << c.name;
  }
}

// A filled shape shows only what its clip lets through: its picture is
// the part of its box inside the clip; a shape wholly outside it gives
// none.
TEST(PagePictures, FilledShapesKeepToTheirClip) {
  struct Case {
    const char* name;
    std::vector<double> clip;
    bool added;
    double x, y, w, h;
  } cases[] = {
      {"inside", {0, 0, 200, 100}, true, 10, 10, 60, 40},
      {"cut", {40, 20, 200, 100}, true, 40, 20, 30, 30},
      {"outside", {100, 0, 200, 100}, false, 0, 0, 0, 0},
      {"empty clip", {50, 50, 40, 40}, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PageFixture f;
    addShapes(&f.settings,
              {clippedTo(shape(shapePaintFill, rect(10, 10, 60, 40), 0, 0, 255), c.clip[0], c.clip[1], c.clip[2],
                         c.clip[3])});
    runPictures(&f);
    ASSERT_EQ(c.added ? 1u : 0u, f.images().size()) << c.name;
    if (!c.added) continue;
    const KVPdfImage* picture = f.images()[0];
    EXPECT_DOUBLE_EQ(c.x, picture->x) << c.name;
    EXPECT_DOUBLE_EQ(c.y, picture->y) << c.name;
    EXPECT_DOUBLE_EQ(c.w, picture->width) << c.name;
    EXPECT_DOUBLE_EQ(c.h, picture->height) << c.name;
  }
}

// Images keep their own pictures whatever they touch: overlapping by a
// pixel, by much, through a third or only touching, each is a cut-out of
// its own box under its own key.
TEST(PagePictures, ImagesKeepTheirOwnPicturesWhereTheyOverlap) {
  PageFixture f;  // raster 278 x 139
  const int boxes[][4] = {{10, 10, 40, 30}, {30, 20, 40, 30}, {65, 45, 20, 20},
                          {200, 10, 20, 20}, {220, 10, 20, 20}, {100, 90, 30, 30}, {129, 90, 30, 30}};
  for (const auto& b : boxes) addImage(&f.settings, b[0], b[1], b[2], b[3]);
  runPictures(&f);
  ASSERT_EQ(std::size(boxes), f.images().size());
  for (size_t i = 0; i < std::size(boxes); ++i) {
    const KVPdfImage* p = f.images()[i];
    EXPECT_EQ(static_cast<int>(i), p->key);
    EXPECT_DOUBLE_EQ(boxes[i][0] * 0.72, p->x) << i;
    EXPECT_DOUBLE_EQ(boxes[i][1] * 0.72, p->y) << i;
    EXPECT_NEAR(boxes[i][2] * 0.72, p->width, 1e-9) << i;
    EXPECT_NEAR(boxes[i][3] * 0.72, p->height, 1e-9) << i;
  }
}

// Fills too large to draw are cut out of the raster; two that overlap are
// one cut-out of their common box, holding the raster's pixels, that stands
// where the lower of them stood: the image and the shape painted between
// them, which the later one does not paint over, stay above it, and a
// translucent shape painted after them that lies within that box, where
// the joined copy already shows it, is not drawn again. The image over them
// keeps its own picture.
TEST(PagePictures, JoinedCutOutStandsWhereItsLowestPartStood) {
  PageFixture f(1500, 100);  // raster 2084 x 139
  addShapes(&f.settings, {shape(shapePaintFill, rect(10, 10, 1350, 30), 200, 0, 0)});     // key 0, a cut-out
  addImage(&f.settings, 100, 20, 40, 18);                                                // key 1, over it
  addShapes(&f.settings, {shape(shapePaintFill, rect(300, 12, 30, 16), 0, 0, 200),      // key 2, drawn
                          shape(shapePaintFill, rect(100, 30, 1350, 30), 0, 200, 0),    // key 3, a cut-out
                          translucent(shape(shapePaintFill, rect(1380, 12, 50, 14), 9, 9, 9), 0.5)});  // key 4
  runPictures(&f);
  dedupePageImages(&f.model, 0);
  ASSERT_EQ(3u, f.images().size());
  const KVPdfImage* joined = f.images()[0];
  EXPECT_EQ(0, joined->key);
  EXPECT_EQ(0u, fileName(joined->path).find("PageImgMasksub_"));
  EXPECT_EQ(1, f.images()[1]->key);
  EXPECT_EQ(2, f.images()[2]->key);
  EXPECT_EQ("GraphicFillImg_.png", fileName(f.images()[2]->path));
  // Pixels 13 to 2014 across (10 to 1450 points) and 13 to 84 down.
  EXPECT_NEAR(13 * 0.72, joined->x, 1e-9);
  EXPECT_NEAR(13 * 0.72, joined->y, 1e-9);
  EXPECT_NEAR((2014 - 13) * 0.72, joined->width, 1e-9);
  EXPECT_NEAR((84 - 13) * 0.72, joined->height, 1e-9);
  PngProbe png = probePng(joined->path, {}, true);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(2014 - 13, png.width);
  ASSERT_EQ(84 - 13, png.height);
  for (int y = 0; y < png.height; y += 9)
    for (int x = 0; x < png.width; x += 97) {
      unsigned char rgb[3];
      f.raster->readPixel(13 + x, 13 + y, rgb);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[c], png.rows[y][3 * x + c]) << x << "," << y;
    }
  // The parts' files left the folder with them.
  for (const char* part : {"PageImgsub_.png", "PageImgsub_(1).png"}) {
    struct stat st;
    EXPECT_NE(0, ::stat((f.folder.path() + part).c_str(), &st)) << part;
  }
}

// A joined copy would stand below what is painted between its parts: an
// image or a shape that the later part paints over would then show whole
// above it. Such parts are not joined: each stands where it stood.
TEST(PagePictures, CutOutsAreNotJoinedAcrossWhatTheLaterCovers) {
  struct Case {
    const char* name;
    bool image;  // the picture between is an image, else a drawn shape
  } cases[] = {{"image", true}, {"drawn shape", false}};
  for (const Case& c : cases) {
    PageFixture f(1500, 100);  // raster 2084 x 139
    addShapes(&f.settings, {shape(shapePaintFill, rect(10, 10, 1350, 30), 200, 0, 0)});  // key 0, a cut-out
    if (c.image)
      addImage(&f.settings, 400, 20, 40, 30);  // key 1: 14.4 to 36 points down
    else
      addShapes(&f.settings, {shape(shapePaintFill, rect(300, 15, 30, 20), 0, 0, 200)});  // key 1, drawn
    addShapes(&f.settings, {shape(shapePaintFill, rect(100, 30, 1350, 30), 0, 200, 0)});  // key 2, over its foot
    runPictures(&f);
    dedupePageImages(&f.model, 0);
    ASSERT_EQ(3u, f.images().size()) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(k, f.images()[k]->key) << c.name;
    EXPECT_EQ(0u, fileName(f.images()[0]->path).find("PageImgsub_")) << c.name;
    EXPECT_EQ(0u, fileName(f.images()[2]->path).find("PageImgsub_")) << c.name;
  }
}
