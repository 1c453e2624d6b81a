#include "raster/BlendFunctions.h"

#include <gtest/gtest.h>

namespace {

// Source and backdrop pairs, and per mode the result for each pair.
const int kPairs[8][2] = {{0, 0},     {255, 255}, {128, 128}, {200, 100},
                          {100, 200}, {255, 0},   {0, 255},   {127, 128}};

struct SeparableCase {
  int mode;
  const char* name;
  int results[8];
};

const SeparableCase kSeparable[] = {
    {blendMultiply, "Multiply (s·b) >> 8", {0, 254, 64, 78, 78, 0, 0, 63}},
    // Screen saturates at 255 where s + b − s·b/256 reaches 256.
    {blendScreen, "Screen", {0, 255, 192, 222, 222, 255, 255, 192}},
    {blendOverlay, "Overlay", {0, 255, 192, 78, 222, 0, 255, 192}},
    {blendDarken, "Darken", {0, 255, 128, 100, 100, 0, 0, 127}},
    {blendLighten, "Lighten", {0, 255, 128, 200, 200, 255, 255, 128}},
    {blendColorDodge, "ColorDodge min(s + b, 255)", {0, 255, 255, 255, 255, 255, 255, 255}},
    {blendColorBurn, "ColorBurn max(s + b − 255, 0)", {0, 255, 1, 45, 45, 0, 0, 0}},
    {blendHardLight, "HardLight", {0, 255, 129, 188, 156, 255, 0, 127}},
    {blendSoftLight, "SoftLight s + b − 128 clamped", {0, 255, 128, 172, 172, 127, 127, 127}},
    {blendDifference, "Difference", {0, 0, 0, 100, 100, 255, 255, 1}},
    {blendExclusion, "Exclusion s + b − s·b/128", {0, 2, 128, 144, 144, 255, 255, 128}},
};

TEST(BlendFunctions, SeparableModesTable) {
  for (const SeparableCase& c : kSeparable) {
    BlendFunction f = blendFunctionForMode(c.mode);
    ASSERT_NE(nullptr, f) << c.name;
    for (int i = 0; i < 8; ++i) {
      // Every colour byte of the mode is blended on its own.
      unsigned char src[4] = {static_cast<unsigned char>(kPairs[i][0]), 0, 255,
                              static_cast<unsigned char>(kPairs[i][0])};
      unsigned char dst[4] = {static_cast<unsigned char>(kPairs[i][1]), 0, 0,
                              static_cast<unsigned char>(kPairs[i][1])};
      unsigned char out[4] = {9, 9, 9, 9};
      f(src, dst, out, colorModeARGB8);
      EXPECT_EQ(c.results[i], out[0]) << c.name << " s=" << kPairs[i][0] << " b=" << kPairs[i][1];
      EXPECT_EQ(c.results[i], out[3]) << c.name;
      unsigned char grey[4] = {9, 9, 9, 9};
      f(src, dst, grey, colorModeMono8);
      EXPECT_EQ(c.results[i], grey[0]);
      EXPECT_EQ(9, grey[1]) << "a grey pixel has one byte";
    }
  }
  EXPECT_EQ(nullptr, blendFunctionForMode(blendNormal));
  EXPECT_EQ(nullptr, blendFunctionForMode(16));
  EXPECT_EQ(nullptr, blendFunctionForMode(-1));
}

TEST(BlendFunctions, IntegerHsv) {
  // Back to RGB the odd sextants' middle component is v·255 >> 8, one short.
  struct { int r, g, b, h, s, v, r2, g2, b2; } cases[] = {
      {255, 0, 0, 0, 255, 255, 255, 0, 0},       {0, 255, 0, 120, 255, 255, 0, 255, 0},
      {0, 0, 255, 240, 255, 255, 0, 0, 255},     {255, 255, 0, 60, 255, 255, 254, 255, 0},
      {0, 255, 255, 180, 255, 255, 0, 254, 255}, {255, 0, 255, 300, 255, 255, 255, 0, 254},
      {128, 128, 128, 0, 0, 128, 128, 128, 128}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    int h, s, v;
    rgbToHsv(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_EQ(c.h, h) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(c.s, s);
    EXPECT_EQ(c.v, v);
    int r, g, b;
    hsvToRgb(h, s, v, &r, &g, &b);
    EXPECT_EQ(c.r2, r);
    EXPECT_EQ(c.g2, g);
    EXPECT_EQ(c.b2, b);
  }
  int h, s, v;
  rgbToHsv(200, 100, 100, &h, &s, &v);
  EXPECT_EQ(0, h);
  EXPECT_EQ(127, s);
  EXPECT_EQ(200, v);
}

TEST(BlendFunctions, HsvModes) {
  struct {
    int mode;
    unsigned char src[3], dst[3], expected[3];
  } cases[] = {
      {blendHue, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}},
      {blendHue, {255, 0, 0}, {128, 128, 128}, {128, 128, 128}},
      {blendSaturation, {50, 50, 50}, {200, 100, 100}, {200, 200, 200}},
      {blendColor, {0, 255, 0}, {100, 100, 100}, {0, 100, 0}},
      {blendLuminosity, {0, 0, 100}, {255, 0, 0}, {100, 0, 0}},
  };
  for (auto& c : cases) {
    BlendFunction f = blendFunctionForMode(c.mode);
    unsigned char out[4];
    f(c.src, c.dst, out, colorModeRGB8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.expected[i], out[i]) << "mode " << c.mode;
    // The same colours stored blue first.
    unsigned char sb[3] = {c.src[2], c.src[1], c.src[0]}, db[3] = {c.dst[2], c.dst[1], c.dst[0]};
    f(sb, db, out, colorModeBGR8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.expected[2 - i], out[i]) << "mode " << c.mode;
    // With an alpha byte, the colour bytes blend and the alpha follows the source.
    unsigned char sa[4] = {77, c.src[0], c.src[1], c.src[2]}, da[4] = {5, c.dst[0], c.dst[1], c.dst[2]};
    f(sa, da, out, colorModeARGB8);
    EXPECT_EQ(77, out[0]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.expected[i], out[1 + i]);
    // Grey and one-bit pixels keep the backdrop.
    unsigned char g[1];
    f(c.src, c.dst, g, colorModeMono8);
    EXPECT_EQ(c.dst[0], g[0]);
  }
}

}  // namespace
