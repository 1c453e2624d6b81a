// Colour values of the engine: components in 16.16 fixed point, where 65536
// stands for 1.0, up to 32 components per colour.
#pragma once

typedef int GfxCompValue;

const int kGfxMaxComponents = 32;
const GfxCompValue kGfxCompOne = 65536;

struct GfxComponents {
  GfxCompValue c[kGfxMaxComponents];
};

struct GfxRgbValue {
  GfxCompValue r, g, b;
};

struct GfxCmykValue {
  GfxCompValue c, m, y, k;
};

// Fixed-point values are held within +-2^30 (+-16384.0): wide enough for any
// real colour, decode range or palette index, and far enough from the int
// limits that sums and differences of a few components cannot overflow.
const GfxCompValue kGfxCompLimit = 1 << 30;

// The one conversion from a double to a component: x * 65536 truncated
// toward zero. NaN gives 0; values beyond the limit (infinities included)
// saturate, so that no file value reaches an undefined int conversion.
inline GfxCompValue doubleToComp(double x) {
  double v = x * 65536.0;
  if (v != v) return 0;
  if (v >= kGfxCompLimit) return kGfxCompLimit;
  if (v <= -kGfxCompLimit) return -kGfxCompLimit;
  return static_cast<GfxCompValue>(v);
}

inline double compToDouble(GfxCompValue v) { return v / 65536.0; }

// Clips a component to 0..65536.
inline GfxCompValue clipComp(GfxCompValue v) { return v < 0 ? 0 : (v > kGfxCompOne ? kGfxCompOne : v); }

// The 8-bit form of a component, clipped first: (v * 255 + 32768) >> 16.
inline int compToByte(GfxCompValue v) { return ((clipComp(v) * 255 + 32768) >> 16) & 0xff; }
