// Drawing the same things again on a page: a tiling cell run per tile from
// its parsed objects, and an image drawn again from its decoded samples,
// give the very pixels of the same page drawn with nothing reused (an
// inline image in the cell, which is read per tile, and a separate image
// object per drawing).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceTestKit.h"
#include "raster/SplashRaster.h"

using namespace devtest;

namespace {

// The hex samples of an 8 x 8 RGB image; seed varies the picture.
std::string hexSamples(int seed) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) {
        int v = (x * 37 + y * 19 + c * 71 + seed * 53) & 0xff;
        hex += digits[v >> 4];
        hex += digits[v & 15];
      }
  return hex + ">";
}

std::string imageObject(int seed) {
  return streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                      hexSamples(seed));
}

std::string pattern(const std::string& cell, const std::string& resources) {
  return streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12 "
                      "/Matrix [1 0 0 1 3 5] /Resources " + resources,
                      cell);
}

std::vector<unsigned char> pixels(const SplashOutputDev* dev) {
  std::vector<unsigned char> out;
  for (int y = 0; y < dev->getRasterHeight(); ++y)
    for (int x = 0; x < dev->getRasterWidth(); ++x) {
      unsigned char c[4] = {0, 0, 0, 0};
      pixel(dev, x, y, c);
      out.insert(out.end(), c, c + 3);
    }
  return out;
}

std::vector<unsigned char> renderPixels(const std::string& content, const std::string& resources,
                                        const std::vector<std::string>& extra, double dpi) {
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  Rendered r = renderOne(dev.get(), content, resources, extra, dpi);
  EXPECT_EQ(r.errors, "");
  return pixels(dev.get());
}

TEST(Reuse, CellsAndImagesDrawnAgainMatchDrawingEverythingAfresh) {
  // Objects from 5: the pattern, then images.
  const std::string cellDraw = "q 1 0 0 1 0 0 cm 0 0 1 rg 1 1 4 4 re f Q q 10 0 0 10 1 1 cm ";
  const std::string pageDraws =
      "/Pattern cs /P scn 0 0 140 200 re f "
      "q 50 0 0 40 145 10 cm /A Do Q q 30 0 0 60 145 60 cm /B Do Q q 50 0 0 50 145 130 cm /A2 Do Q "
      "q 20 0 0 20 170 170 cm /B2 Do Q";
  struct {
    const char* name;
    double dpi;
  } cases[] = {{"page size", 72}, {"converter resolution", 100}, {"fine", 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reused: the cell draws image 6 through a reference and the page draws
    // images 6 and 7 twice each.
    std::vector<unsigned char> reused =
        renderPixels(pageDraws, "<< /Pattern << /P 5 0 R >> /XObject << /A 6 0 R /B 7 0 R /A2 6 0 R /B2 7 0 R >> >>",
                     {pattern(cellDraw + "/I Do Q", "<< /XObject << /I 6 0 R >> >>"), imageObject(1), imageObject(2)},
                     c.dpi);
    // Fresh: an inline image in the cell and one object per page drawing.
    std::string inlineImage = "BI /W 8 /H 8 /CS /RGB /BPC 8 /F /AHx ID " + hexSamples(1) + " EI Q";
    std::vector<unsigned char> fresh = renderPixels(
        pageDraws, "<< /Pattern << /P 5 0 R >> /XObject << /A 6 0 R /B 7 0 R /A2 8 0 R /B2 9 0 R >> >>",
        {pattern(cellDraw + inlineImage, "<< >>"), imageObject(1), imageObject(2), imageObject(1), imageObject(2)},
        c.dpi);
    ASSERT_EQ(reused.size(), fresh.size());
    EXPECT_TRUE(reused == fresh);
    // Something of each was drawn: the pattern's blue squares and images.
    int blue = 0;
    for (size_t i = 0; i + 2 < reused.size(); i += 3)
      if (reused[i] == 0 && reused[i + 1] == 0 && reused[i + 2] == 255) ++blue;
    EXPECT_GT(blue, 100);
  }
}

}  // namespace
