/*
 * Tests the pixel buffer: row strides with padding, PNM output in each colour mode, single-pixel
 * reads, failed writes and refused sizes. A raster built bottom-up reports a negative rowStride()
 * and keeps row 0 last in memory. So data() + y * rowStride() reaches row y in either orientation,
 * and the tests index rows that way throughout.
 */
#include "raster/SplashRaster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RasterTestUtil.h"
#include "raster/RasterTypes.h"

using rastertest::tempPath;

namespace {

// Fills pixel (x, y) of any mode with bytes derived from its position.
void fillPattern(SplashRaster* r) {
  int n = componentsForMode(r->mode());
  for (int y = 0; y < r->height(); ++y) {
    unsigned char* row = r->data() + y * r->rowStride();
    if (r->mode() == colorModeMono1) {
      // One-bit rows pack eight pixels to a byte, so they are filled byte by byte over (width + 7)
      // / 8 bytes.
      for (int i = 0; i < (r->width() + 7) / 8; ++i) row[i] = static_cast<unsigned char>(0x35 * (y + 1) + i);
      continue;
    }
    for (int x = 0; x < r->width(); ++x)
      for (int c = 0; c < n; ++c) row[x * n + c] = static_cast<unsigned char>(16 * c + 4 * x + y);
  }
}

struct PnmCase {
  int mode;
  const char* header;
  int bytesPerPixel;       // in the file
  int order[3];            // stored byte index for each output byte
};

class PnmOutput : public ::testing::TestWithParam<PnmCase> {};

TEST_P(PnmOutput, WritesHeaderAndRowsInLogicalOrderForBothOrientations) {
  const PnmCase& c = GetParam();
  const int w = 5, h = 3;
  std::string files[2];
  for (int topDown = 0; topDown < 2; ++topDown) {
    SplashRaster r(w, h, 4, c.mode, topDown != 0);
    ASSERT_TRUE(r.isOk());
    fillPattern(&r);
    files[topDown] = tempPath("pnm.pnm");
    ASSERT_EQ(rasterOk, r.writePnm(files[topDown].c_str()));
    std::string data = readFile(files[topDown]);
    // PBM has no maximum value line, so the one-bit header ends after the size.
    std::string header = std::string(c.header) + "5 3\n" + (c.mode == colorModeMono1 ? "" : "255\n");
    ASSERT_EQ(header, data.substr(0, header.size()));
    std::string body = data.substr(header.size());
    if (c.mode == colorModeMono1) {
      // PBM stores 1 as black, so each written byte is the raster byte inverted. Five pixels fit
      // one byte per row.
      ASSERT_EQ(3u, body.size());
      for (int y = 0; y < h; ++y)
        EXPECT_EQ(static_cast<unsigned char>(r.data()[y * r.rowStride()] ^ 0xff),
                  static_cast<unsigned char>(body[y]));
    } else {
      ASSERT_EQ(static_cast<size_t>(w * h * c.bytesPerPixel), body.size());
      int n = componentsForMode(c.mode);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < c.bytesPerPixel; ++k)
            EXPECT_EQ(r.data()[y * r.rowStride() + x * n + c.order[k]],
                      static_cast<unsigned char>(body[(y * w + x) * c.bytesPerPixel + k]))
                << "mode " << c.mode << " pixel " << x << "," << y << " byte " << k;
    }
    std::remove(files[topDown].c_str());
    // The file's contents replace its name so that the two orientations can be compared after the
    // loop.
    files[topDown] = data;
  }
  // A bottom-up raster holding the same image writes the same file.
  EXPECT_EQ(files[0], files[1]);
}

// Alpha is left out of the file: AlphaMono8 writes its second byte, ARGB8 its last three, and
// BGRA8 its first three in reverse, giving RGB order.
INSTANTIATE_TEST_SUITE_P(
    AllModes, PnmOutput,
    ::testing::Values(PnmCase{colorModeMono1, "P4\n", 0, {0, 0, 0}},
                      PnmCase{colorModeMono8, "P5\n", 1, {0, 0, 0}},
                      PnmCase{colorModeAlphaMono8, "P5\n", 1, {1, 0, 0}},
                      PnmCase{colorModeRGB8, "P6\n", 3, {0, 1, 2}},
                      PnmCase{colorModeBGR8, "P6\n", 3, {2, 1, 0}},
                      PnmCase{colorModeARGB8, "P6\n", 3, {1, 2, 3}},
                      PnmCase{colorModeBGRA8, "P6\n", 3, {2, 1, 0}}));

TEST(SplashRaster, RowSizeIsPaddedAndTheFileIsNot) {
  SplashRaster r(1, 1, 4, colorModeRGB8, true);
  EXPECT_EQ(4, r.rowStride());
  r.data()[0] = 10;
  r.data()[1] = 20;
  r.data()[2] = 30;
  std::string path = tempPath("one.ppm");
  ASSERT_EQ(rasterOk, r.writePnm(path.c_str()));
  // Only the three pixel bytes follow the header; the padding byte that makes the stride 4 is not
  // written.
  EXPECT_EQ(std::string("P6\n1 1\n255\n\x0a\x14\x1e", 14), readFile(path));
  std::remove(path.c_str());

  // Each stride is the row's bytes rounded up to a multiple of pad. Nine one-bit pixels need 2
  // bytes, or 4 with pad 4. Three two-byte pixels need 6, or 8 with pad 4. Pad 0 leaves 7 bytes as
  // they are. Built bottom-up, each stride comes back negated.
  struct { int w, pad, mode, stride; } sizes[] = {
      {9, 1, colorModeMono1, 2}, {9, 4, colorModeMono1, 4}, {3, 1, colorModeAlphaMono8, 6},
      {3, 4, colorModeAlphaMono8, 8}, {3, 1, colorModeARGB8, 12}, {7, 0, colorModeMono8, 7},
  };
  for (auto& s : sizes) {
    SplashRaster t(s.w, 2, s.pad, s.mode, false);
    EXPECT_EQ(-s.stride, t.rowStride()) << s.w << " " << s.mode;
  }
}

TEST(SplashRaster, NineBitRowWritesTwoInvertedBytes) {
  SplashRaster r(9, 1, 1, colorModeMono1, true);
  r.data()[0] = 0xa5;
  r.data()[1] = 0x80;
  std::string path = tempPath("nine.pbm");
  ASSERT_EQ(rasterOk, r.writePnm(path.c_str()));
  // Both bytes are inverted whole, unused low bits included: 0xa5 becomes 0x5a and 0x80 becomes
  // 0x7f.
  EXPECT_EQ(std::string("P4\n9 1\n\x5a\x7f", 9), readFile(path));
  std::remove(path.c_str());
}

TEST(SplashRaster, ReadPixelInsideAndOutside) {
  SplashRaster r(10, 2, 1, colorModeMono1, true);
  std::memset(r.data(), 0, 4);
  r.data()[1] = 0x40;  // pixel 9 of row 0
  unsigned char out[4] = {7, 7, 7, 7};
  // Bits run from the most significant down, so pixel 8 is bit 0x80 of byte 1 and pixel 9 is 0x40.
  r.readPixel(9, 0, out);
  EXPECT_EQ(1, out[0]);
  r.readPixel(8, 0, out);
  EXPECT_EQ(0, out[0]);
  out[0] = 7;
  r.readPixel(10, 0, out);
  r.readPixel(-1, 0, out);
  r.readPixel(0, 2, out);
  r.readPixel(0, -1, out);
  // Reads outside the raster leave the output untouched.
  EXPECT_EQ(7, out[0]);

  SplashRaster bgra(2, 2, 1, colorModeBGRA8, false);
  // The raster is bottom-up with an 8-byte stride, so its 16 bytes start at data() − 8 and run to
  // the end of row 0.
  for (int i = 0; i < 16; ++i) bgra.data()[bgra.rowStride() < 0 ? i - 8 : i] = 0;
  unsigned char* px = bgra.data() + bgra.rowStride() + 4;  // pixel (1, 1)
  px[0] = 1; px[1] = 2; px[2] = 3; px[3] = 4;
  unsigned char o[4] = {0, 0, 0, 0};
  bgra.readPixel(1, 1, o);
  EXPECT_EQ(1, o[0]);
  EXPECT_EQ(4, o[3]);
}

TEST(SplashRaster, WriteFailuresAreReported) {
  SplashRaster r(4, 4, 1, colorModeRGB8, true);
  std::memset(r.data(), 0, 48);
  EXPECT_EQ(rasterCannotOpenFile, r.writePnm("/nonexistent-dir/x.ppm"));
  // The device accepts the open but fails every write.
  EXPECT_EQ(rasterCannotOpenFile, r.writePnm("/dev/full"));

  // Mode 9 makes isOk false, and writePnm then returns rasterTooLarge before any file is created.
  SplashRaster unknown(4, 4, 1, 9, true);
  EXPECT_FALSE(unknown.isOk());
  std::string path = tempPath("unknown.pnm");
  EXPECT_EQ(rasterTooLarge, unknown.writePnm(path.c_str()));
  EXPECT_EQ(nullptr, std::fopen(path.c_str(), "rb"));
}

TEST(SplashRaster, ImpossibleSizesAreRefusedWithoutAllocating) {
  // The refused sizes are 3 × 10^10 bytes of RGB, byte counts that overflow an int through width
  // or padding, negative sides and mode −1. A refused raster has zero size and no data, and fills
  // and strokes on it report rasterTooLarge.
  struct { int w, h, pad, mode; } refused[] = {
      {100000, 100000, 1, colorModeRGB8}, {2147483647, 2, 1, colorModeBGRA8},
      {2147483647, 1, 2147483647, colorModeMono8}, {-1, 10, 1, colorModeRGB8},
      {10, -1, 1, colorModeRGB8}, {10, 10, 1, -1},
  };
  for (auto& s : refused) {
    SplashRaster r(s.w, s.h, s.pad, s.mode, true);
    EXPECT_FALSE(r.isOk()) << s.w << "x" << s.h;
    EXPECT_EQ(0, r.width());
    EXPECT_EQ(0, r.height());
    EXPECT_EQ(nullptr, r.data());
    SplashRasterizer painter(&r);
    unsigned char white[4] = {255, 255, 255, 255};
    painter.clear(white);
    SplashVecPath p;
    rastertest::rect(&p, -10, -10, 1e6, 1e6);
    EXPECT_EQ(rasterTooLarge, painter.fillPath(&p, false));
    EXPECT_EQ(rasterTooLarge, painter.strokePath(&p));
  }
  SplashRaster empty(0, 0, 1, colorModeRGB8, true);
  EXPECT_TRUE(empty.isOk());
  EXPECT_EQ(nullptr, empty.data());
}

}  // namespace
