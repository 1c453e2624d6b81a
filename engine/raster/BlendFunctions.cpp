#include "raster/BlendFunctions.h"

#include <cmath>
#include <cstdlib>

namespace {

// Components are bytes: c stands for c / 255. Products of two bytes are
// brought back to a byte by a division that rounds to the nearest.
inline int div255(int v) { return (v + 127) / 255; }

int multiply(int s, int b) { return div255(s * b); }
int screen(int s, int b) { return s + b - div255(s * b); }
// Multiply by 2s up to a half, Screen by 2s − 1 above it.
int hardLight(int s, int b) { return 2 * s <= 255 ? div255(b * 2 * s) : screen(2 * s - 255, b); }
int overlay(int s, int b) { return hardLight(b, s); }
int darken(int s, int b) { return s < b ? s : b; }
int lighten(int s, int b) { return s > b ? s : b; }
int colorDodge(int s, int b) {
  if (b == 0) return 0;
  if (s == 255) return 255;
  int q = (b * 255 + (255 - s) / 2) / (255 - s);
  return q > 255 ? 255 : q;
}
int colorBurn(int s, int b) {
  if (b == 255) return 255;
  if (s == 0) return 0;
  int q = ((255 - b) * 255 + s / 2) / s;
  return q > 255 ? 0 : 255 - q;
}

// D(b) of SoftLight, ((16b − 12)b + 4)b up to a quarter and √b above it,
// in 1/64ths of a byte: a table, so that no pixel takes a square root.
struct SoftLightCurve {
  static const int kScale = 64;
  int d[256];
  SoftLightCurve() {
    for (int i = 0; i < 256; ++i) {
      double b = i / 255.0;
      double v = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
      d[i] = static_cast<int>(v * 255 * kScale + 0.5);
    }
  }
};

int softLight(int s, int b) {
  if (2 * s <= 255) {
    // b − (1 − 2s)·b·(1 − b)
    return b - ((255 - 2 * s) * b * (255 - b) + 32512) / 65025;
  }
  // b + (2s − 1)·(D(b) − b); D(b) ≥ b, so the product is never negative.
  static const SoftLightCurve curve;
  const int scale = SoftLightCurve::kScale;
  return b + ((2 * s - 255) * (curve.d[b] - b * scale) + 255 * scale / 2) / (255 * scale);
}
int difference(int s, int b) { return std::abs(s - b); }
int exclusion(int s, int b) { return s + b - div255(2 * s * b); }

// Where a pixel of the mode keeps its alpha byte; -1 when it has none.
int alphaPosition(int mode) {
  switch (mode) {
    case colorModeAlphaMono8:
    case colorModeARGB8: return 0;
    case colorModeBGRA8: return 3;
    default: return -1;
  }
}

template <int (*F)(int, int)>
void separable(const unsigned char* src, const unsigned char* dst, unsigned char* out, int mode) {
  int n = componentsForMode(mode);
  int alpha = alphaPosition(mode);
  for (int i = 0; i < n; ++i) out[i] = i == alpha ? src[i] : static_cast<unsigned char>(F(src[i], dst[i]));
}

// Byte positions of red, green and blue in a pixel of the mode; false when
// the mode has no colour triple.
bool rgbPositions(int mode, int* ri, int* gi, int* bi) {
  switch (mode) {
    case colorModeRGB8: *ri = 0; *gi = 1; *bi = 2; return true;
    case colorModeBGR8: *ri = 2; *gi = 1; *bi = 0; return true;
    case colorModeARGB8: *ri = 1; *gi = 2; *bi = 3; return true;
    case colorModeBGRA8: *ri = 2; *gi = 1; *bi = 0; return true;
    default: return false;
  }
}

// The non-separable modes work on colours in hundredths of a byte, so that
// the luminosity 0.3r + 0.59g + 0.11b of a colour of bytes is a whole number
// (30r + 59g + 11b) and rounding comes once, at the end.
const int kHundred = 100;
const int kWhite = 255 * kHundred;

int lum(const int c[3]) { return (30 * c[0] + 59 * c[1] + 11 * c[2] + kHundred / 2) / kHundred; }
int lumOfBytes(const unsigned char* p, int ri, int gi, int bi) { return 30 * p[ri] + 59 * p[gi] + 11 * p[bi]; }

// The colour c moved to luminosity l and brought back into the colour cube
// along the line of equal luminosity (the format's SetLum and ClipColor).
void setLum(int c[3], int l) {
  int d = l - lum(c);
  long long v[3];
  for (int i = 0; i < 3; ++i) v[i] = c[i] + d;
  long long n = v[0], x = v[0];
  for (int i = 1; i < 3; ++i) {
    if (v[i] < n) n = v[i];
    if (v[i] > x) x = v[i];
  }
  if (n < 0) {
    for (int i = 0; i < 3; ++i) v[i] = l + (v[i] - l) * l / (l - n);
  }
  if (x > kWhite) {
    for (int i = 0; i < 3; ++i) v[i] = l + (v[i] - l) * (kWhite - l) / (x - l);
  }
  for (int i = 0; i < 3; ++i) c[i] = static_cast<int>(v[i]);
}

// The colour c with saturation (largest less smallest component) s, its
// hue kept (the format's SetSat).
void setSat(int c[3], int s) {
  int mx = 0, mn = 0;
  for (int i = 1; i < 3; ++i) {
    if (c[i] > c[mx]) mx = i;
    if (c[i] < c[mn]) mn = i;
  }
  if (mx == mn) {
    c[0] = c[1] = c[2] = 0;
    return;
  }
  int mid = 3 - mx - mn;
  c[mid] = static_cast<int>(static_cast<long long>(c[mid] - c[mn]) * s / (c[mx] - c[mn]));
  c[mx] = s;
  c[mn] = 0;
}

int satOfBytes(const unsigned char* p, int ri, int gi, int bi) {
  int a = p[ri], b = p[gi], c = p[bi];
  int mx = a > b ? (a > c ? a : c) : (b > c ? b : c);
  int mn = a < b ? (a < c ? a : c) : (b < c ? b : c);
  return (mx - mn) * kHundred;
}

enum NonSeparable { hueMode, saturationMode, colorMode, luminosityMode };

template <NonSeparable M>
void nonSeparable(const unsigned char* src, const unsigned char* dst, unsigned char* out, int mode) {
  int n = componentsForMode(mode);
  int alpha = alphaPosition(mode);
  int ri, gi, bi;
  if (!rgbPositions(mode, &ri, &gi, &bi)) {
    // Grey: the luminosity of a grey is the grey itself.
    for (int i = 0; i < n; ++i) out[i] = i == alpha || M == luminosityMode ? src[i] : dst[i];
    return;
  }
  if (alpha >= 0) out[alpha] = src[alpha];
  const unsigned char* base = M == hueMode || M == colorMode ? src : dst;
  int c[3] = {base[ri] * kHundred, base[gi] * kHundred, base[bi] * kHundred};
  if (M == hueMode) setSat(c, satOfBytes(dst, ri, gi, bi));
  if (M == saturationMode) setSat(c, satOfBytes(src, ri, gi, bi));
  setLum(c, M == luminosityMode ? lumOfBytes(src, ri, gi, bi) : lumOfBytes(dst, ri, gi, bi));
  const int at[3] = {ri, gi, bi};
  for (int i = 0; i < 3; ++i) {
    int v = (c[i] + kHundred / 2) / kHundred;
    out[at[i]] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace

BlendFunction blendFunctionForMode(int mode) {
  switch (mode) {
    case blendMultiply: return separable<multiply>;
    case blendScreen: return separable<screen>;
    case blendOverlay: return separable<overlay>;
    case blendDarken: return separable<darken>;
    case blendLighten: return separable<lighten>;
    case blendColorDodge: return separable<colorDodge>;
    case blendColorBurn: return separable<colorBurn>;
    case blendHardLight: return separable<hardLight>;
    case blendSoftLight: return separable<softLight>;
    case blendDifference: return separable<difference>;
    case blendExclusion: return separable<exclusion>;
    case blendHue: return nonSeparable<hueMode>;
    case blendSaturation: return nonSeparable<saturationMode>;
    case blendColor: return nonSeparable<colorMode>;
    case blendLuminosity: return nonSeparable<luminosityMode>;
    default: return nullptr;
  }
}
