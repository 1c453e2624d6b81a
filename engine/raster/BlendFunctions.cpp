#include "raster/BlendFunctions.h"

#include <cstdlib>

namespace {

inline int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Screen can reach 256 (s = b = 255): it saturates instead of wrapping.
inline int screenOf(int s, int b) { return clampByte(s + b - (s * b) / 256); }

template <int (*F)(int, int)>
void separable(const unsigned char* src, const unsigned char* dst, unsigned char* out, int mode) {
  int n = componentsForMode(mode);
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(F(src[i], dst[i]));
}

int multiply(int s, int b) { return (s * b) >> 8; }
int screen(int s, int b) { return screenOf(s, b); }
int overlay(int s, int b) { return b >= 128 ? screenOf(s, b) : (s * b) >> 8; }
int darken(int s, int b) { return s < b ? s : b; }
int lighten(int s, int b) { return s > b ? s : b; }
int colorDodge(int s, int b) { return s + b < 255 ? s + b : 255; }
int colorBurn(int s, int b) { return s + b - 255 > 0 ? s + b - 255 : 0; }
int hardLight(int s, int b) {
  return s >= 128 ? 255 - (((511 - 2 * s) * (255 - b)) >> 8) : (s * b) >> 7;
}
int softLight(int s, int b) { return s >= 128 ? clampByte(s + b - 128) : clampByte(s + b - 128); }
int difference(int s, int b) { return std::abs(s - b); }
int exclusion(int s, int b) { return s + b - (s * b) / 128; }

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

enum HsvPick { hueOfSource, saturationOfSource, hueAndSaturationOfSource, valueOfSource };

template <HsvPick P>
void hsvBlend(const unsigned char* src, const unsigned char* dst, unsigned char* out, int mode) {
  int n = componentsForMode(mode);
  for (int i = 0; i < n; ++i) out[i] = dst[i];
  // The alpha byte follows the source, as in the normal blend.
  if (mode == colorModeAlphaMono8 || mode == colorModeARGB8) out[0] = src[0];
  if (mode == colorModeBGRA8) out[3] = src[3];
  int ri, gi, bi;
  if (!rgbPositions(mode, &ri, &gi, &bi)) return;
  int hs, ss, vs, hb, sb, vb;
  rgbToHsv(src[ri], src[gi], src[bi], &hs, &ss, &vs);
  rgbToHsv(dst[ri], dst[gi], dst[bi], &hb, &sb, &vb);
  int h = hb, s = sb, v = vb;
  switch (P) {
    case hueOfSource: h = hs; break;
    case saturationOfSource: s = ss; break;
    case hueAndSaturationOfSource: h = hs; s = ss; break;
    case valueOfSource: v = vs; break;
  }
  int r, g, b;
  hsvToRgb(h, s, v, &r, &g, &b);
  out[ri] = static_cast<unsigned char>(r);
  out[gi] = static_cast<unsigned char>(g);
  out[bi] = static_cast<unsigned char>(b);
}

}  // namespace

void rgbToHsv(int r, int g, int b, int* h, int* s, int* v) {
  int mx, mid, mn, sextant;
  if (r >= g) {
    if (g >= b) { sextant = 0; mx = r; mid = g; mn = b; }
    else if (b >= r) { sextant = 4; mx = b; mid = r; mn = g; }
    else { sextant = 5; mx = r; mid = b; mn = g; }
  } else {
    if (r >= b) { sextant = 1; mx = g; mid = r; mn = b; }
    else if (g >= b) { sextant = 2; mx = g; mid = b; mn = r; }
    else { sextant = 3; mx = b; mid = g; mn = r; }
  }
  if (mx == mn) {
    *h = 0;
    *s = 0;
  } else {
    int part = (sextant & 1) ? 60 * (mx - mid) : 60 * (mid - mn);
    *h = 60 * sextant + part / (mx - mn);
    *s = 255 * (mx - mn) / mx;
  }
  *v = mx;
}

void hsvToRgb(int h, int s, int v, int* r, int* g, int* b) {
  if (s == 0) {
    *r = *g = *b = v;
    return;
  }
  int sextant = h / 60;
  int f = h % 60;
  int mx = v;
  int mid = (sextant & 1) ? (v * (255 - s * f / 60)) >> 8 : (v * (255 - s * (60 - f) / 60)) >> 8;
  int mn = (v * (255 - s)) >> 8;
  switch (sextant) {
    case 0: *r = mx; *g = mid; *b = mn; break;
    case 1: *g = mx; *r = mid; *b = mn; break;
    case 2: *g = mx; *b = mid; *r = mn; break;
    case 3: *b = mx; *g = mid; *r = mn; break;
    case 4: *b = mx; *r = mid; *g = mn; break;
    default: *r = mx; *b = mid; *g = mn; break;
  }
}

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
    case blendHue: return hsvBlend<hueOfSource>;
    case blendSaturation: return hsvBlend<saturationOfSource>;
    case blendColor: return hsvBlend<hueAndSaturationOfSource>;
    case blendLuminosity: return hsvBlend<valueOfSource>;
    default: return nullptr;
  }
}
