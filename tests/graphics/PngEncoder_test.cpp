// The pictures' PNG encoder, read back by PIL (its own inflate, row
// unfiltering and chunk CRC checks): every row filter and a range of
// levels give the pixels that went in, RGB and RGBA, on pictures with
// sharp edges, noise and more than one IDAT chunk, and the page raster's
// settings (windows fitted to small pictures, a resolution chunk) too;
// indexed pictures give their palettes' colours; PictureCanvas writes
// through it the pixels it holds. One encoder kept across pictures gives
// each the bytes a fresh one gives it.
#include "KVPdf/graphics/PngEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "FileOperations.h"
#include "GraphicsTestKit.h"
#include "KVPdf/graphics/PictureCanvas.h"
#include "KVPdf/graphics/RasterPng.h"

using namespace graphics_test;

namespace {

struct EncodeCase {
  const char* name;
  int width, height, channels;
  PngEncoding encoding;
};

// Bytes of a test picture: noise in some rows, smooth steps and the
// extreme values in others, so that every filter meets wrap-around.
std::vector<unsigned char> testPixels(int width, int height, int channels) {
  std::vector<unsigned char> px(static_cast<size_t>(width) * height * channels);
  std::mt19937 rng(static_cast<unsigned>(width * 31 + height * 7 + channels));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        size_t i = (static_cast<size_t>(y) * width + x) * channels + c;
        switch (y % 3) {
          case 0: px[i] = static_cast<unsigned char>(rng()); break;
          case 1: px[i] = static_cast<unsigned char>(x * 9 + c * 80 + y); break;
          default: px[i] = (x + c) % 2 ? 255 : 0; break;
        }
      }
  return px;
}

// An indexed picture's bytes from an encoder made for it alone.
bool encodePngIndexedFresh(int width, int height, const std::vector<uint32_t>& palette,
                           const std::vector<unsigned char>& indices, std::string& out) {
  PngEncoder fresh;
  return fresh.encodeIndexed(width, height, palette, indexedPngRows(indices, width), kPicturePngEncoding, out);
}

class PngEncodings : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PngEncodings, DecodeToThePixelsGiven) {
  const EncodeCase& c = GetParam();
  std::vector<unsigned char> px = testPixels(c.width, c.height, c.channels);
  const size_t rowBytes = static_cast<size_t>(c.width) * c.channels;
  std::string bytes;
  ASSERT_TRUE(encodePng(
      c.width, c.height, c.channels,
      [&](int y, unsigned char* row) { std::copy_n(px.data() + y * rowBytes, rowBytes, row); }, c.encoding, bytes));
  TempFolder temp;
  std::string path = temp.path + "/p.png";
  ASSERT_TRUE(writeFileBytes(path, bytes));
  PngProbe png = probePng(path, {}, true, c.channels == 4);
  ASSERT_TRUE(png.ok) << c.name;
  EXPECT_EQ(c.width, png.width);
  EXPECT_EQ(c.height, png.height);
  EXPECT_EQ(c.channels == 4 ? "RGBA" : "RGB", png.mode);
  ASSERT_EQ(static_cast<size_t>(c.height), png.rows.size());
  for (int y = 0; y < c.height; ++y) {
    std::vector<int> want(px.begin() + y * rowBytes, px.begin() + (y + 1) * rowBytes);
    ASSERT_EQ(want, png.rows[y]) << c.name << " row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PngEncodings,
    ::testing::Values(EncodeCase{"none", 13, 9, 3, {6, pngFilterNone}}, EncodeCase{"sub", 13, 9, 3, {6, pngFilterSub}},
                      EncodeCase{"up", 13, 9, 4, {1, pngFilterUp}},
                      EncodeCase{"average", 13, 9, 4, {6, pngFilterAverage}},
                      EncodeCase{"paeth", 13, 9, 3, {9, pngFilterPaeth}},
                      EncodeCase{"adaptive", 13, 9, 4, {6, pngFilterAdaptive}},
                      EncodeCase{"stored", 5, 4, 3, {0, pngFilterUp}},
                      EncodeCase{"one pixel", 1, 1, 4, {1, pngFilterPaeth}},
                      // Deflated data over several IDAT chunks.
                      EncodeCase{"several chunks", 300, 260, 4, {1, pngFilterUp}},
                      EncodeCase{"conversion's choice", 101, 40, 3, kPicturePngEncoding},
                      // The page raster's settings; then a window fitted to a
                      // tiny picture, and to one whose deflated rows take
                      // several small chunks, a resolution chunk in place of
                      // the background.
                      EncodeCase{"page raster's choice", 13, 9, 3, kRasterPngEncoding},
                      EncodeCase{"fitted one pixel", 1, 1, 4, {6, pngFilterAdaptive, 0, true, 256, 2835, true}},
                      EncodeCase{"fitted small chunks", 60, 20, 4,
                                 {9, pngFilterAdaptive, pngFilterBit(pngFilterUp) | pngFilterBit(pngFilterAverage),
                                  false, 256, 3780, true}}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ' || ch == '\'') ch = '_';
      return name;
    });

TEST(PngEncoder, RefusesWhatItCannotEncode) {
  auto fill = [](int, unsigned char*) {};
  struct Refused {
    int width, height, channels;
  };
  for (const Refused& r : {Refused{0, 5, 3}, Refused{5, 0, 4}, Refused{-1, 5, 3}, Refused{5, 5, 2},
                           Refused{5, 5, 1}, Refused{0x7fffffff, 1, 4}}) {
    std::string out = "old";
    EXPECT_FALSE(encodePng(r.width, r.height, r.channels, fill, kPicturePngEncoding, out))
        << r.width << "x" << r.height << "x" << r.channels;
    EXPECT_TRUE(out.empty());
  }
}

// The conversion's pictures keep their exact bytes whatever else the
// encoder learns: fingerprints of RGB and RGBA pictures, one of them over
// several IDAT chunks, as they were written before (the two small ones
// since their deflate streams were fitted to them).
TEST(PngEncoder, ConversionPicturesKeepTheirBytes) {
  struct Pinned {
    int width, height, channels;
    size_t size;
    uint64_t hash;
  } pinned[] = {{1, 1, 3, 87, 15076695091123015458ull},
                 {101, 40, 3, 9981, 15065181131443981530ull},
                 {37, 23, 4, 3420, 1378812632901435848ull},
                 {300, 260, 4, 224235, 15139704099233285635ull}};
  for (const Pinned& p : pinned) {
    std::vector<unsigned char> px = testPixels(p.width, p.height, p.channels);
    const size_t rowBytes = static_cast<size_t>(p.width) * p.channels;
    std::string bytes;
    ASSERT_TRUE(encodePng(
        p.width, p.height, p.channels,
        [&](int y, unsigned char* row) { std::copy_n(px.data() + y * rowBytes, rowBytes, row); },
        kPicturePngEncoding, bytes));
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
    EXPECT_EQ(p.size, bytes.size()) << p.width << "x" << p.height;
    EXPECT_EQ(p.hash, hash) << p.width << "x" << p.height;
  }
}

// One encoder kept for many pictures, as the picture folder keeps it: each
// picture's bytes are those of an encoder made for it alone, and decode to
// its pixels, whatever came before it: pictures of other sides and
// channels, other levels, strategies, windows and chunk sizes (which
// rebuild or resize what the encoder keeps), a picture refused, one
// stopped halfway through its rows (its stream left unfinished), and
// pictures whose fitted streams are of one size step, the first of them
// stopped, with rows of exactly a power of two bytes among them.
TEST(PngEncoder, KeptEncoderGivesEachPictureAFreshEncodersBytes) {
  struct Step {
    const char* name;
    int width, height, channels;
    PngEncoding encoding;
    int stopAtRow;  // the stop answers true from this row on; -1 never
  };
  const PngEncoding fittedUpAverage = {9, pngFilterAdaptive, pngFilterBit(pngFilterUp) | pngFilterBit(pngFilterAverage),
                                       false, 256, 3780, true};
  const Step steps[] = {
      {"first", 13, 9, 3, kPicturePngEncoding, -1},
      {"several chunks", 300, 260, 4, kPicturePngEncoding, -1},
      {"narrower after wider", 7, 50, 3, kPicturePngEncoding, -1},
      {"refused", 5, 5, 2, kPicturePngEncoding, -1},
      {"stopped halfway", 80, 70, 3, kPicturePngEncoding, kPngRowsPerStopLook},
      {"one pixel after a stop", 1, 1, 4, kPicturePngEncoding, -1},
      {"page raster's settings", 60, 20, 3, kRasterPngEncoding, -1},
      {"fitted tiny window", 5, 4, 4, {6, pngFilterAdaptive, 0, true, 256, 2835, true}, -1},
      {"fitted larger window", 60, 20, 4, fittedUpAverage, -1},
      {"same level, small chunks", 101, 40, 3, {1, pngFilterUp, 0, false, 256}, -1},
      {"back to the conversion's", 101, 40, 3, kPicturePngEncoding, -1},
      {"fitted stream stopped", 50, 40, 3, kPicturePngEncoding, kPngRowsPerStopLook},
      {"same step after the stop", 60, 30, 3, kPicturePngEncoding, -1},
      {"rows of exactly 4 KiB", 21, 64, 3, kPicturePngEncoding, -1},
      {"same step, four channels", 30, 40, 4, kPicturePngEncoding, -1},
  };
  PngEncoder kept;
  TempFolder temp;
  int decoded = 0;
  for (const Step& c : steps) {
    std::vector<unsigned char> px = testPixels(c.width, c.height, c.channels < 3 ? 3 : c.channels);
    const size_t rowBytes = static_cast<size_t>(c.width) * (c.channels < 3 ? 3 : c.channels);
    auto fill = [&](int y, unsigned char* row) { std::copy_n(px.data() + y * rowBytes, rowBytes, row); };
    int looks = 0;
    auto stop = [&] { return c.stopAtRow >= 0 && looks++ * kPngRowsPerStopLook >= c.stopAtRow; };
    std::string fresh, reused = "old";
    bool freshOk = encodePng(c.width, c.height, c.channels, fill, c.encoding, fresh, stop);
    looks = 0;
    bool reusedOk = kept.encode(c.width, c.height, c.channels, fill, c.encoding, reused, stop);
    ASSERT_EQ(freshOk, reusedOk) << c.name;
    ASSERT_EQ(fresh, reused) << c.name;
    if (!reusedOk) {
      EXPECT_TRUE(reused.empty()) << c.name;
      continue;
    }
    std::string path = temp.path + "/step" + std::to_string(decoded++) + ".png";
    ASSERT_TRUE(writeFileBytes(path, reused));
    PngProbe png = probePng(path, {}, true, c.channels == 4);
    ASSERT_TRUE(png.ok) << c.name;
    ASSERT_EQ(static_cast<size_t>(c.height), png.rows.size()) << c.name;
    for (int y = 0; y < c.height; ++y) {
      std::vector<int> want(px.begin() + y * rowBytes, px.begin() + (y + 1) * rowBytes);
      ASSERT_EQ(want, png.rows[y]) << c.name << " row " << y;
    }
  }
  EXPECT_EQ(12, decoded);
}

// Indexed pictures: the palette's colours, translucent or not, come back
// for each index whatever the palette's size and order (tRNS written only
// up to the last translucent colour, none for an opaque palette); a
// palette of no colour or of more than 256 is refused; one encoder kept
// across indexed and RGB pictures gives each a fresh encoder's bytes.
TEST(PngEncoder, IndexedPicturesDecodeToTheirPalettesColours) {
  struct IndexedCase {
    const char* name;
    int width, height;
    std::vector<uint32_t> palette;  // 0xAABBGGRR
  };
  std::vector<uint32_t> full;
  for (uint32_t i = 0; i < 256; ++i) full.push_back((i % 3 ? 0xff000000u : i << 24) | i << 16 | (255 - i) << 8 | i);
  const IndexedCase cases[] = {
      {"one opaque colour", 9, 5, {0xff3366ccu}},
      {"transparent then opaque", 40, 30, {0x00000000u, 0xff0000ffu, 0x80102030u, 0xff00ff00u}},
      {"translucent last", 17, 3, {0xffffffffu, 0x01020304u}},
      {"all 256", 64, 40, full},
      {"one pixel", 1, 1, {0x7f7f7f7fu}},
      {"several chunks", 300, 260, full},
  };
  TempFolder temp;
  PngEncoder kept;
  int decoded = 0;
  for (const IndexedCase& c : cases) {
    std::vector<unsigned char> indices(static_cast<size_t>(c.width) * c.height);
    std::mt19937 rng(static_cast<unsigned>(c.width * 7 + c.height));
    // Runs and noise alike.
    for (size_t i = 0; i < indices.size(); ++i)
      indices[i] = static_cast<unsigned char>((i / 7) % 3 ? rng() % c.palette.size() : (i / 50) % c.palette.size());
    std::string fresh, reused = "old";
    ASSERT_TRUE(encodePngIndexedFresh(c.width, c.height, c.palette, indices, fresh)) << c.name;
    ASSERT_TRUE(kept.encodeIndexed(c.width, c.height, c.palette, indexedPngRows(indices, c.width),
                                   kPicturePngEncoding, reused))
        << c.name;
    ASSERT_EQ(fresh, reused) << c.name;
    // RGB in between: the kept encoder's streams for both stay sound.
    std::vector<unsigned char> px = testPixels(13, 9, 3);
    std::string rgbFresh, rgbReused;
    auto fill = [&](int y, unsigned char* row) { std::copy_n(px.data() + y * 39, 39, row); };
    ASSERT_TRUE(encodePng(13, 9, 3, fill, kPicturePngEncoding, rgbFresh));
    ASSERT_TRUE(kept.encode(13, 9, 3, fill, kPicturePngEncoding, rgbReused));
    ASSERT_EQ(rgbFresh, rgbReused) << "after " << c.name;

    bool translucent = false;
    for (uint32_t colour : c.palette) translucent = translucent || (colour >> 24) != 255;
    EXPECT_EQ(translucent, reused.find("tRNS") != std::string::npos) << c.name;
    EXPECT_EQ(std::string::npos, reused.find("bKGD")) << c.name;
    std::string path = temp.path + "/indexed" + std::to_string(decoded++) + ".png";
    ASSERT_TRUE(writeFileBytes(path, reused));
    PngProbe png = probePng(path, {}, true, true);
    ASSERT_TRUE(png.ok) << c.name;
    EXPECT_EQ("P", png.mode) << c.name;
    ASSERT_EQ(static_cast<size_t>(c.height), png.rows.size()) << c.name;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        uint32_t colour = c.palette[indices[static_cast<size_t>(y) * c.width + x]];
        std::vector<int> want = {static_cast<int>(colour & 0xff), static_cast<int>((colour >> 8) & 0xff),
                                 static_cast<int>((colour >> 16) & 0xff), static_cast<int>(colour >> 24)};
        std::vector<int> got(png.rows[y].begin() + 4 * x, png.rows[y].begin() + 4 * x + 4);
        ASSERT_EQ(want, got) << c.name << " pixel " << x << "," << y;
      }
  }
  std::vector<uint32_t> tooMany(257, 0xff000000u);
  std::vector<unsigned char> zero(4, 0);
  for (const std::vector<uint32_t>& palette : {std::vector<uint32_t>(), tooMany}) {
    std::string out = "old";
    EXPECT_FALSE(kept.encodeIndexed(2, 2, palette, indexedPngRows(zero, 2), kPicturePngEncoding, out));
    EXPECT_TRUE(out.empty());
  }
  std::string out = "old";
  EXPECT_FALSE(kept.encodeIndexed(0, 2, {0xff000000u}, indexedPngRows(zero, 2), kPicturePngEncoding, out));
  EXPECT_TRUE(out.empty());
}

// What a canvas writes: indexed while it holds at most 256 colours
// (translucent paint over a transparent bitmap, an opaque bitmap), RGBA or
// RGB past that (a bitmap of 400 colours); in each the colours readPixel
// reports (premultiplication undone, rounded).
TEST(PngEncoder, PictureCanvasWritesThePixelsItHolds) {
  struct CanvasCase {
    const char* name;
    bool translucent, manyColours;
    const char* mode;
  };
  TempFolder temp;
  for (const CanvasCase& c : {CanvasCase{"translucent", true, false, "P"}, CanvasCase{"opaque", false, false, "P"},
                              CanvasCase{"translucent, many colours", true, true, "RGBA"},
                              CanvasCase{"opaque, many colours", false, true, "RGB"}}) {
    std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(37, 23, 1 << 20);
    ASSERT_TRUE(canvas);
    canvas->beginPath();
    canvas->moveTo(c.translucent ? 2 : -1, c.translucent ? 3 : -1);
    canvas->lineTo(40, c.translucent ? 7 : -1);
    canvas->lineTo(c.translucent ? 20 : 40, 25);
    if (!c.translucent) canvas->lineTo(-1, 25);
    canvas->closePath();
    canvas->fill(200, 120, 33, pictureFillNonZero, c.translucent ? 0.37 : 1.0);
    if (c.translucent) {
      canvas->beginPath();
      canvas->moveTo(0, 0);
      canvas->lineTo(30, 20);
      canvas->stroke(10, 250, 90, 3.5, 0.61);
    }
    if (c.manyColours) {
      // A quarter-pixel square of its own colour in each of 400 pixels.
      for (int i = 0; i < 400; ++i) {
        const double x = (i % 20) + 0.25, y = (i / 20) + 0.25;
        canvas->beginPath();
        canvas->moveTo(x, y);
        canvas->lineTo(x + 0.5, y);
        canvas->lineTo(x + 0.5, y + 0.5);
        canvas->lineTo(x, y + 0.5);
        canvas->closePath();
        canvas->fill(i % 256, (i * 7) % 256, 255 - i / 2, pictureFillNonZero, c.translucent ? 0.8 : 1.0);
      }
    }
    std::string path = temp.path + "/" + std::to_string(c.translucent) + std::to_string(c.manyColours) + ".png";
    ASSERT_TRUE(canvas->writePng(path)) << c.name;
    PngProbe png = probePng(path, {}, true, true);
    ASSERT_TRUE(png.ok) << c.name;
    EXPECT_EQ(c.mode, png.mode) << c.name;
    ASSERT_EQ(23u, png.rows.size());
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        unsigned char rgba[4];
        canvas->readPixel(x, y, rgba);
        std::vector<int> want(rgba, rgba + 4), got(png.rows[y].begin() + 4 * x, png.rows[y].begin() + 4 * x + 4);
        ASSERT_EQ(want, got) << c.name << " pixel " << x << "," << y;
      }
  }
}

}  // namespace
