/*
 * Tests each integer blend function that blendFunctionForMode returns against the double-precision
 * formulas defined below, allowing one unit of rounding per byte. The separable modes are checked
 * over every pair of one-byte values in the mono layout, then on one four-byte pixel in each
 * layout. The non-separable modes compose lum, clipColor, setLum, sat and setSat and are checked
 * in RGB over sampled colour pairs. A final test checks that the other layouts permute or pass
 * through the same results.
 */
#include "raster/BlendFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The blend modes' formulas on components in 0..1 (s the source, b the
// backdrop), written out in double from their definitions, to hold the
// integer blend functions against.

double multiplyOf(double s, double b) { return s * b; }
double screenOf(double s, double b) { return s + b - s * b; }
double hardLightOf(double s, double b) { return s <= 0.5 ? multiplyOf(b, 2 * s) : screenOf(b, 2 * s - 1); }
// Overlay is hard light with source and backdrop swapped.
double overlayOf(double s, double b) { return hardLightOf(b, s); }
double darkenOf(double s, double b) { return std::min(s, b); }
double lightenOf(double s, double b) { return std::max(s, b); }
double colorDodgeOf(double s, double b) {
  // A black backdrop stays black even when the source is 1, so this test comes before the s >= 1
  // case, which in turn keeps 1 - s from being zero.
  if (b == 0) return 0;
  return s >= 1 ? 1 : std::min(1.0, b / (1 - s));
}
double colorBurnOf(double s, double b) {
  // A white backdrop stays white even for a zero source, and the s <= 0 branch keeps the division
  // away from zero.
  if (b == 1) return 1;
  return s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / s);
}
double softLightOf(double s, double b) {
  if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
  // Below a quarter the backdrop goes through a cubic, otherwise through its square root: s=0.75,
  // b=0.25 gives d=((4-12)*0.25+4)*0.25=0.5 and a result of 0.25+0.5*0.25=0.375.
  double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
  return b + (2 * s - 1) * (d - b);
}
double differenceOf(double s, double b) { return std::fabs(s - b); }
double exclusionOf(double s, double b) { return s + b - 2 * s * b; }

struct Rgb {
  double c[3];
};

double lum(const Rgb& x) { return 0.3 * x.c[0] + 0.59 * x.c[1] + 0.11 * x.c[2]; }

// Pulls components back into 0..1 by scaling them about the luminosity, which keeps the luminosity
// unchanged: (-0.2, 0.5, 0.5) has l=0.29, and the factor 0.29/0.49 moves -0.2 to exactly 0.
Rgb clipColor(Rgb x) {
  double l = lum(x);
  double n = std::min({x.c[0], x.c[1], x.c[2]});
  double m = std::max({x.c[0], x.c[1], x.c[2]});
  if (n < 0) {
    for (double& v : x.c) v = l + (v - l) * l / (l - n);
  }
  if (m > 1) {
    for (double& v : x.c) v = l + (v - l) * (1 - l) / (m - l);
  }
  return x;
}

// Shifts all three components by the same amount, which can push them out of range; clipColor then
// brings them back.
Rgb setLum(Rgb x, double l) {
  double d = l - lum(x);
  for (double& v : x.c) v += d;
  return clipColor(x);
}

double sat(const Rgb& x) { return std::max({x.c[0], x.c[1], x.c[2]}) - std::min({x.c[0], x.c[1], x.c[2]}); }

Rgb setSat(Rgb x, double s) {
  int order[3] = {0, 1, 2};
  // The indices are sorted so the references below bind to the smallest, middle and largest
  // component, wherever each sits in the colour.
  std::sort(order, order + 3, [&](int a, int b) { return x.c[a] < x.c[b]; });
  double& mn = x.c[order[0]];
  double& mid = x.c[order[1]];
  double& mx = x.c[order[2]];
  if (mx > mn) {
    // mid must be rescaled before mx and mn are overwritten, because the formula reads both;
    // moving mn = 0 above this line would give wrong results.
    mid = (mid - mn) * s / (mx - mn);
    mx = s;
  } else {
    // A grey has no saturation to scale, so all of its components become 0.
    mid = mx = 0;
  }
  mn = 0;
  return x;
}

Rgb hueOf(const Rgb& s, const Rgb& b) { return setLum(setSat(s, sat(b)), lum(b)); }
Rgb saturationOf(const Rgb& s, const Rgb& b) { return setLum(setSat(b, sat(s)), lum(b)); }
Rgb colorOf(const Rgb& s, const Rgb& b) { return setLum(s, lum(b)); }
Rgb luminosityOf(const Rgb& s, const Rgb& b) { return setLum(b, lum(s)); }

// Rounds half up to the nearest byte: 0.5 gives floor(127.5+0.5)=128.
int toByte(double v) { return static_cast<int>(std::floor(v * 255 + 0.5)); }

struct SeparableMode {
  int mode;
  const char* name;
  double (*formula)(double s, double b);
};

const SeparableMode kSeparable[] = {
    {blendMultiply, "Multiply", multiplyOf},       {blendScreen, "Screen", screenOf},
    {blendOverlay, "Overlay", overlayOf},          {blendDarken, "Darken", darkenOf},
    {blendLighten, "Lighten", lightenOf},          {blendColorDodge, "ColorDodge", colorDodgeOf},
    {blendColorBurn, "ColorBurn", colorBurnOf},    {blendHardLight, "HardLight", hardLightOf},
    {blendSoftLight, "SoftLight", softLightOf},    {blendDifference, "Difference", differenceOf},
    {blendExclusion, "Exclusion", exclusionOf},
};

// Every pair of source and backdrop bytes blends to the formula's value
// rounded to a byte, give or take one; in every pixel layout each colour
// byte blends on its own and an alpha byte follows the source.
TEST(BlendFunctions, SeparableModesFollowTheirFormulas) {
  for (const SeparableMode& m : kSeparable) {
    BlendFunction f = blendFunctionForMode(m.mode);
    ASSERT_NE(nullptr, f) << m.name;
    // Keeps the largest error and the pair that caused it, so a failure names one concrete input
    // rather than thousands.
    int worst = 0, worstS = 0, worstB = 0;
    for (int s = 0; s < 256; ++s) {
      for (int b = 0; b < 256; ++b) {
        const unsigned char src[1] = {static_cast<unsigned char>(s)};
        const unsigned char dst[1] = {static_cast<unsigned char>(b)};
        unsigned char out[1] = {0};
        f(src, dst, out, colorModeMono8);
        int off = std::abs(out[0] - toByte(m.formula(s / 255.0, b / 255.0)));
        if (off > worst) {
          worst = off;
          worstS = s;
          worstB = b;
        }
      }
    }
    EXPECT_LE(worst, 1) << m.name << " is " << worst << " off its formula at s=" << worstS << " b=" << worstB;

    // The two pixels mix values near both ends with an equal middle byte, and want holds the
    // formula's result for each byte position taken alone.
    const unsigned char src[4] = {200, 30, 128, 250}, dst[4] = {90, 220, 128, 5};
    unsigned char want[4];
    for (int i = 0; i < 4; ++i) want[i] = static_cast<unsigned char>(toByte(m.formula(src[i] / 255.0, dst[i] / 255.0)));
    struct {
      int mode, alpha;
    } layouts[] = {{colorModeRGB8, -1}, {colorModeBGR8, -1}, {colorModeARGB8, 0}, {colorModeBGRA8, 3},
                   {colorModeAlphaMono8, 0}};
    for (auto& layout : layouts) {
      // Pre-filling with 9 lets the loop below detect writes beyond componentsForMode bytes.
      unsigned char out[4] = {9, 9, 9, 9};
      f(src, dst, out, layout.mode);
      for (int i = 0; i < componentsForMode(layout.mode); ++i) {
        int expected = i == layout.alpha ? src[i] : want[i];
        EXPECT_NEAR(expected, out[i], 1) << m.name << " layout " << layout.mode << " byte " << i;
      }
      for (int i = componentsForMode(layout.mode); i < 4; ++i) EXPECT_EQ(9, out[i]) << "beyond the pixel";
    }
  }
  // blendNormal and the values 16 and -1 give no function.
  EXPECT_EQ(nullptr, blendFunctionForMode(blendNormal));
  EXPECT_EQ(nullptr, blendFunctionForMode(16));
  EXPECT_EQ(nullptr, blendFunctionForMode(-1));
}

struct NonSeparableMode {
  int mode;
  const char* name;
  Rgb (*formula)(const Rgb& s, const Rgb& b);
};

const NonSeparableMode kNonSeparable[] = {
    {blendHue, "Hue", hueOf},
    {blendSaturation, "Saturation", saturationOf},
    {blendColor, "Color", colorOf},
    {blendLuminosity, "Luminosity", luminosityOf},
};

// Source and backdrop colours: greys, primaries, the cube's corners and
// colours with one component off, and many drawn at random.
std::vector<std::array<unsigned char, 3>> sampleColours() {
  std::vector<std::array<unsigned char, 3>> colours;
  const unsigned char levels[] = {0, 1, 37, 127, 128, 200, 254, 255};
  for (unsigned char r : levels)
    for (unsigned char g : levels)
      for (unsigned char b : levels) colours.push_back({r, g, b});
  // A fixed seed keeps the colours the same on every run. With the 512 colours from the 8 levels,
  // this gives 812 colours in all.
  std::mt19937 random(79);
  for (int i = 0; i < 300; ++i) {
    colours.push_back({static_cast<unsigned char>(random() & 255), static_cast<unsigned char>(random() & 255),
                       static_cast<unsigned char>(random() & 255)});
  }
  return colours;
}

TEST(BlendFunctions, NonSeparableModesFollowTheirFormulas) {
  const auto colours = sampleColours();
  for (const NonSeparableMode& m : kNonSeparable) {
    BlendFunction f = blendFunctionForMode(m.mode);
    ASSERT_NE(nullptr, f) << m.name;
    int worst = 0;
    std::array<unsigned char, 3> worstS{}, worstB{};
    for (size_t i = 0; i < colours.size(); ++i) {
      // Every source against a spread of backdrops.
      for (size_t j = i % 7; j < colours.size(); j += 7) {
        const auto& s = colours[i];
        const auto& b = colours[j];
        Rgb want = m.formula(Rgb{{s[0] / 255.0, s[1] / 255.0, s[2] / 255.0}},
                             Rgb{{b[0] / 255.0, b[1] / 255.0, b[2] / 255.0}});
        unsigned char out[3];
        f(s.data(), b.data(), out, colorModeRGB8);
        for (int k = 0; k < 3; ++k) {
          int off = std::abs(out[k] - toByte(want.c[k]));
          if (off > worst) {
            worst = off;
            worstS = s;
            worstB = b;
          }
        }
      }
    }
    EXPECT_LE(worst, 1) << m.name << " is " << worst << " off its formula for source (" << int(worstS[0]) << ","
                        << int(worstS[1]) << "," << int(worstS[2]) << ") over (" << int(worstB[0]) << ","
                        << int(worstB[1]) << "," << int(worstB[2]) << ")";
  }
}

// The same colours in the other pixel layouts: blue first, with an alpha
// byte (which follows the source), and grey, where a grey's luminosity is
// the grey itself and its hue and saturation are none.
TEST(BlendFunctions, NonSeparableModesInEveryLayout) {
  const unsigned char s[3] = {30, 160, 240}, b[3] = {220, 120, 40};
  for (const NonSeparableMode& m : kNonSeparable) {
    BlendFunction f = blendFunctionForMode(m.mode);
    unsigned char rgb[3];
    f(s, b, rgb, colorModeRGB8);
    unsigned char out[4];
    // The BGR inputs are the RGB inputs reversed, so the results must be the RGB results reversed.
    const unsigned char sb[3] = {s[2], s[1], s[0]}, db[3] = {b[2], b[1], b[0]};
    f(sb, db, out, colorModeBGR8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rgb[2 - i], out[i]) << m.name;
    // ARGB puts the alpha byte first and BGRA puts it last; either way it must take the source's
    // 77, not the backdrop's 5.
    const unsigned char sa[4] = {77, s[0], s[1], s[2]}, da[4] = {5, b[0], b[1], b[2]};
    f(sa, da, out, colorModeARGB8);
    EXPECT_EQ(77, out[0]) << m.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rgb[i], out[1 + i]) << m.name;
    const unsigned char sq[4] = {s[2], s[1], s[0], 77}, dq[4] = {b[2], b[1], b[0], 5};
    f(sq, dq, out, colorModeBGRA8);
    EXPECT_EQ(77, out[3]) << m.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rgb[2 - i], out[i]) << m.name;

    const unsigned char gs[2] = {200, 90}, gb[2] = {10, 150};
    f(gs, gb, out, colorModeMono8);
    // A grey has no hue or saturation, so only Luminosity takes the source grey, 200; the other
    // modes keep the backdrop's 10.
    EXPECT_EQ(m.mode == blendLuminosity ? 200 : 10, out[0]) << m.name;
    // In AlphaMono8 the first byte is the alpha and the second is the grey, so the expected values
    // shift by one position.
    f(gs, gb, out, colorModeAlphaMono8);
    EXPECT_EQ(200, out[0]) << m.name << ": the alpha byte follows the source";
    EXPECT_EQ(m.mode == blendLuminosity ? 90 : 150, out[1]) << m.name;
  }
}

}  // namespace
