// The colour-space family, its factory, and the device, CIE-based and
// ICC-based spaces. Indexed, Separation, DeviceN and Pattern are in
// GfxSpecialColorSpaces.cpp.
#include "interpreter/GfxColorSpace.h"

#include <cmath>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

// Indexed by GfxColorSpaceKind, so gfxColorSpaceKindNames[space->kind()] gives the space's name;
// the order must follow the enum (csDeviceGray = 0 through csPattern = 10).
const char* const gfxColorSpaceKindNames[kGfxColorSpaceKindCount] = {
    "DeviceGray", "CalGray", "DeviceRGB", "CalRGB",     "DeviceCMYK", "Lab",
    "ICCBased",   "Indexed", "Separation", "DeviceN", "Pattern"};

namespace {

// A weighted sum of fixed-point components, held in a double in fixed-point
// units, as a component clipped to 0..65536.
GfxCompValue clipSum(double fixedSum) { return clipComp(doubleToComp(fixedSum / 65536.0)); }

// Reads an array entry of exactly n numbers into out; anything else leaves
// out as it was. Elements that are not numbers make the whole entry count
// as malformed, so a half-read point never mixes with the default.
void readNumberEntry(const PdfDict* dict, const char* key, int n, double* out) {
  // The raw entry is looked up and checked as a whole before any element is copied, so a caller's
  // defaults survive a missing, short or long array.
  PdfObject arr;
  dict->lookup(key, &arr);
  if (arr.isArray() && arr.arrayCount() == n) {
    // Nine places cover the largest caller, the CalRGB Matrix; n must not exceed 9.
    double values[9];
    bool good = true;
    for (int i = 0; i < n && good; ++i) {
      PdfObject v;
      arr.arrayGet(i, &v);
      good = v.isNumber();
      if (good) values[i] = v.number();
      v.release();
    }
    // Values are copied only once all n have passed, e.g. WhitePoint [0.95 1 /X] leaves all three
    // defaults in place.
    if (good) {
      for (int i = 0; i < n; ++i) out[i] = values[i];
    }
  }
  arr.release();
}

// Element 1 of a CIE-based space array: its dictionary, or null after the
// space's message.
bool dictElement(const PdfArray* array, PdfObject* dict, const char* message) {
  // On failure dict is released before returning false, so callers return null without releasing
  // anything themselves.
  array->getResolved(1, dict);
  if (!dict->isDict()) {
    reportError(-1, "%s", message);
    dict->release();
    return false;
  }
  return true;
}

// Rule K: an RGB colour to CMYK with full under-colour removal.
void rgbToCmyk(GfxCompValue r, GfxCompValue g, GfxCompValue b, GfxCmykValue* cmyk) {
  // Each input is clipped first, so out-of-range components cannot push c, m or y past 0..65536.
  // Example: r = g = b = 16384 gives c = m = y = 49152, so k = 49152 and c, m and y all become 0.
  GfxCompValue c = clipComp(kGfxCompOne - clipComp(r));
  GfxCompValue m = clipComp(kGfxCompOne - clipComp(g));
  GfxCompValue y = clipComp(kGfxCompOne - clipComp(b));
  GfxCompValue k = c;
  if (m < k) k = m;
  if (y < k) k = y;
  cmyk->c = c - k;
  cmyk->m = m - k;
  cmyk->y = y - k;
  cmyk->k = k;
}

// The RGB values of the 16 corners of the CMYK unit cube, indexed by the
// bits C M Y K (C the most significant).
const double kCmykCorners[16][3] = {
    {1, 1, 1},                {0.1373, 0.1216, 0.1255}, {1, 0.9490, 0},           {0.1098, 0.1020, 0},
    {0.9255, 0, 0.5490},      {0.1412, 0, 0},           {0.9294, 0.1098, 0.1412}, {0.1333, 0, 0},
    {0, 0.6784, 0.9373},      {0, 0.0588, 0.1412},      {0, 0.6510, 0.3137},      {0, 0.0745, 0},
    {0.1804, 0.1922, 0.5725}, {0, 0, 0.0078},           {0.2118, 0.2119, 0.2235}, {0, 0, 0}};

// The negated test sends NaN and negatives to 0, e.g. clipUnit(-0.2) = 0, clipUnit(1.7) = 1,
// clipUnit(0.4) = 0.4.
double clipUnit(double x) {
  if (!(x > 0)) return 0;  // NaN included
  return x > 1 ? 1 : x;
}

// Returns true when the nesting may go one level deeper with this array,
// reporting why not otherwise.
bool enterArray(const PdfArray* array, const PdfArray* const* path, int depth) {
  // depth counts the arrays already on the current path, so the 17th nested array is refused.
  if (depth >= kMaxColorSpaceDepth) {
    reportError(-1, "Color space nested too deeply");
    return false;
  }
  // Arrays are compared by address, which catches a space array met again as its own base or
  // alternate without comparing contents.
  for (int i = 0; i < depth; ++i) {
    if (path[i] == array) {
      reportError(-1, "Color space refers to itself");
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The family

GfxColorSpace* GfxColorSpace::fromObject(const PdfObject* value) {
  // Each top-level read gets a fresh context, so depth and the path start empty and nothing
  // carries over between calls.
  ReadContext ctx;
  return read(value, &ctx);
}

// Spaces that only name a device family are built directly; anything that can contain another
// space goes through the path bookkeeping in ctx.
GfxColorSpace* GfxColorSpace::read(const PdfObject* value, ReadContext* ctx) {
  if (value->isName()) {
    if (value->isName("DeviceGray") || value->isName("G")) return new GfxDeviceGrayColorSpace();
    if (value->isName("DeviceRGB") || value->isName("RGB")) return new GfxDeviceRGBColorSpace();
    if (value->isName("DeviceCMYK") || value->isName("CMYK")) return new GfxDeviceCMYKColorSpace();
    // The bare name gives a pattern space with no underlying space.
    if (value->isName("Pattern")) return new GfxPatternColorSpace(nullptr);
    reportError(-1, "Bad color space '%s'", value->getName());
    return nullptr;
  }
  if (!value->isArray()) {
    reportError(-1, "Bad color space - expected name or array");
    return nullptr;
  }
  const PdfArray* array = value->getArray();
  PdfObject name;
  // Element 0 is resolved, so a family name stored as a reference is still recognised.
  array->getResolved(0, &name);
  GfxColorSpace* space = nullptr;
  if (!name.isName()) {
    reportError(-1, "Bad color space");
  } else if (name.isName("DeviceGray") || name.isName("G")) {
    space = new GfxDeviceGrayColorSpace();
  } else if (name.isName("DeviceRGB") || name.isName("RGB")) {
    space = new GfxDeviceRGBColorSpace();
  } else if (name.isName("DeviceCMYK") || name.isName("CMYK")) {
    space = new GfxDeviceCMYKColorSpace();
  } else if (name.isName("CalGray")) {
    space = GfxCalGrayColorSpace::fromArray(array);
  } else if (name.isName("CalRGB")) {
    space = GfxCalRGBColorSpace::fromArray(array);
  } else if (name.isName("Lab")) {
    space = GfxLabColorSpace::fromArray(array);
  } else if (name.isName("ICCBased") || name.isName("Indexed") || name.isName("I") || name.isName("Separation") ||
             name.isName("DeviceN") || name.isName("Pattern")) {
    // The spaces that hold other spaces: the nesting is bounded and a space
    // met again on its own path is refused.
    if (enterArray(array, ctx->arrays, ctx->depth)) {
      // The array is pushed before the sub-reader runs and popped after it, so ctx->arrays always
      // holds exactly the arrays above the space being read.
      ctx->arrays[ctx->depth++] = array;
      if (name.isName("ICCBased")) {
        space = GfxICCBasedColorSpace::fromArray(array, ctx);
      } else if (name.isName("Indexed") || name.isName("I")) {
        space = GfxIndexedColorSpace::fromArray(array, ctx);
      } else if (name.isName("Separation")) {
        space = GfxSeparationColorSpace::fromArray(array, ctx);
      } else if (name.isName("DeviceN")) {
        space = GfxDeviceNColorSpace::fromArray(array, ctx);
      } else {
        space = GfxPatternColorSpace::fromArray(array, ctx);
      }
      // Reached whether the sub-reader succeeded or not, keeping depth in step with the push
      // above.
      --ctx->depth;
    }
  } else {
    reportError(-1, "Bad color space");
  }
  // Reached on every path, including refused nesting and unknown names, where space is still null.
  name.release();
  return space;
}

// Object numbers guard against cycles that pass through references, which the array-address check
// in read cannot see before resolving.
GfxColorSpace* GfxColorSpace::readNested(const PdfObject* raw, XrefTable* table, ReadContext* ctx) {
  bool isRef = raw->isRef();
  if (isRef) {
    // A match means this object is already being read higher up the path, e.g. an ICCBased stream
    // whose Alternate refers back to the same object.
    for (int i = 0; i < ctx->refCount; ++i) {
      if (ctx->refs[i] == raw->getRefNum()) {
        reportError(-1, "Color space refers to itself");
        return nullptr;
      }
    }
    // refCount never passes depth, which stays below the bound.
    if (ctx->refCount >= kMaxColorSpaceDepth) {
      reportError(-1, "Color space nested too deeply");
      return nullptr;
    }
    // Only references are pushed; a direct value adds no entry and so needs no pop below.
    ctx->refs[ctx->refCount++] = raw->getRefNum();
  }
  PdfObject value;
  raw->resolve(table, &value);
  GfxColorSpace* space = read(&value, ctx);
  value.release();
  // Popped after read returns, so siblings such as two alternates that share one object are both
  // accepted.
  if (isRef) --ctx->refCount;
  return space;
}

// The element is fetched raw, not resolved, so readNested can see whether it is a reference.
GfxColorSpace* GfxColorSpace::readElement(const PdfArray* array, int i, ReadContext* ctx) {
  PdfObject raw;
  array->getRaw(i, &raw);
  GfxColorSpace* space = readNested(&raw, array->table(), ctx);
  raw.release();
  return space;
}

// Generic path: each 8-bit sample becomes a component by a shift of 8 (e.g. 128 gives 32768, 0.5)
// and then goes through the space's own toRgb; subclasses with a direct formula override this.
void GfxColorSpace::bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const {
  int nComps = componentCount();
  GfxComponents colour;
  // All 32 components are zeroed once, so a space reading more components than it has gets zeros,
  // not stack garbage.
  std::memset(&colour, 0, sizeof colour);
  GfxRgbValue rgb;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < nComps; ++j) colour.c[j] = in[j] << 8;
    in += nComps;
    toRgb(&colour, &rgb);
    // Each channel goes through compToByte, which clips and rounds, so every field is one byte and
    // the packing cannot overlap.
    out[i] = static_cast<unsigned>(compToByte(rgb.r)) << 16 | static_cast<unsigned>(compToByte(rgb.g)) << 8 |
             static_cast<unsigned>(compToByte(rgb.b));
  }
}

// Same loop as bytesToPackedRgb, but through toGray.
void GfxColorSpace::bytesToGrayBytes(const unsigned char* in, unsigned char* out, int n) const {
  int nComps = componentCount();
  GfxComponents colour;
  std::memset(&colour, 0, sizeof colour);
  GfxCompValue gray;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < nComps; ++j) colour.c[j] = in[j] << 8;
    in += nComps;
    toGray(&colour, &gray);
    out[i] = static_cast<unsigned char>(compToByte(gray));
  }
}

// Only the first componentCount() entries are written; the rest of the 32-entry arrays are left as
// they were.
void GfxColorSpace::defaultDecodeRanges(double* low, double* range, int maxImagePixel) const {
  for (int i = 0; i < componentCount(); ++i) {
    low[i] = 0;
    range[i] = 1;
  }
}

// All 32 components are zeroed, not just componentCount().
void GfxColorSpace::defaultColor(GfxComponents* colour) const { std::memset(colour, 0, sizeof *colour); }

// ---------------------------------------------------------------------------
// DeviceGray, CalGray

void GfxDeviceGrayColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const {
  *gray = clipComp(colour->c[0]);
}

// Grey is copied into all three channels after clipping.
void GfxDeviceGrayColorSpace::toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const {
  rgb->r = rgb->g = rgb->b = clipComp(colour->c[0]);
}

void GfxDeviceGrayColorSpace::toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const {
  cmyk->c = cmyk->m = cmyk->y = 0;
  // Grey g becomes k = 1 - g, e.g. 16384 (0.25) gives k = 49152.
  cmyk->k = clipComp(kGfxCompOne - clipComp(colour->c[0]));
}

void GfxDeviceGrayColorSpace::bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const {
  // Multiplying by 0x010101 repeats the byte in all three fields, e.g. 0x80 gives 0x808080.
  for (int i = 0; i < n; ++i) out[i] = in[i] * 0x010101u;
}

void GfxDeviceGrayColorSpace::bytesToGrayBytes(const unsigned char* in, unsigned char* out, int n) const {
  // memmove allows in and out to overlap; a negative n copies nothing.
  std::memmove(out, in, n > 0 ? static_cast<size_t>(n) : 0);
}

// Defaults used when the dictionary lacks an entry or it is malformed: white (1,1,1), black
// (0,0,0), gamma 1.
GfxCalGrayColorSpace::GfxCalGrayColorSpace() : gamma(1) {
  white[0] = white[1] = white[2] = 1;
  black[0] = black[1] = black[2] = 0;
}

GfxCalGrayColorSpace* GfxCalGrayColorSpace::fromArray(const PdfArray* array) {
  PdfObject dict;
  if (!dictElement(array, &dict, "Bad CalGray color space")) return nullptr;
  GfxCalGrayColorSpace* space = new GfxCalGrayColorSpace();
  readNumberEntry(dict.getDict(), "WhitePoint", 3, space->white);
  readNumberEntry(dict.getDict(), "BlackPoint", 3, space->black);
  PdfObject gamma;
  dict.getDict()->lookup("Gamma", &gamma);
  // A non-number Gamma is ignored, keeping 1.
  if (gamma.isNumber()) space->gamma = gamma.number();
  gamma.release();
  dict.release();
  return space;
}

GfxColorSpace* GfxCalGrayColorSpace::clone() const {
  GfxCalGrayColorSpace* space = new GfxCalGrayColorSpace();
  std::memcpy(space->white, white, sizeof white);
  std::memcpy(space->black, black, sizeof black);
  space->gamma = gamma;
  return space;
}

// ---------------------------------------------------------------------------
// DeviceRGB, CalRGB

void GfxDeviceRGBColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const {
  *gray = clipSum(0.3 * colour->c[0] + 0.59 * colour->c[1] + 0.11 * colour->c[2] + 0.5);
}

// Each component is clipped on its own, so (70000, -5, 100) gives (65536, 0, 100).
void GfxDeviceRGBColorSpace::toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const {
  rgb->r = clipComp(colour->c[0]);
  rgb->g = clipComp(colour->c[1]);
  rgb->b = clipComp(colour->c[2]);
}

void GfxDeviceRGBColorSpace::toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const {
  rgbToCmyk(colour->c[0], colour->c[1], colour->c[2], cmyk);
}

void GfxDeviceRGBColorSpace::bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const {
  // Three bytes per pixel are packed as 0x00RRGGBB with no conversion.
  for (int i = 0; i < n; ++i, in += 3) out[i] = static_cast<unsigned>(in[0]) << 16 | in[1] << 8 | in[2];
}

void GfxDeviceRGBColorSpace::bytesToGrayBytes(const unsigned char* in, unsigned char* out, int n) const {
  for (int i = 0; i < n; ++i, in += 3) {
    // The weights sum to exactly 65536, so equal inputs give the same byte back, e.g. 255,255,255
    // gives 255.
    out[i] = static_cast<unsigned char>((19595 * in[0] + 38469 * in[1] + 7472 * in[2]) >> 16);
  }
}

GfxCalRGBColorSpace::GfxCalRGBColorSpace() {
  for (int i = 0; i < 3; ++i) {
    white[i] = 1;
    black[i] = 0;
    gamma[i] = 1;
  }
  // Entries 0, 4 and 8 are 1: the identity 3x3 matrix in row order.
  for (int i = 0; i < 9; ++i) matrix[i] = i % 4 == 0 ? 1 : 0;
}

GfxCalRGBColorSpace* GfxCalRGBColorSpace::fromArray(const PdfArray* array) {
  PdfObject dict;
  if (!dictElement(array, &dict, "Bad CalRGB color space")) return nullptr;
  GfxCalRGBColorSpace* space = new GfxCalRGBColorSpace();
  readNumberEntry(dict.getDict(), "WhitePoint", 3, space->white);
  readNumberEntry(dict.getDict(), "BlackPoint", 3, space->black);
  readNumberEntry(dict.getDict(), "Gamma", 3, space->gamma);
  readNumberEntry(dict.getDict(), "Matrix", 9, space->matrix);
  dict.release();
  return space;
}

GfxColorSpace* GfxCalRGBColorSpace::clone() const {
  GfxCalRGBColorSpace* space = new GfxCalRGBColorSpace();
  std::memcpy(space->white, white, sizeof white);
  std::memcpy(space->black, black, sizeof black);
  std::memcpy(space->gamma, gamma, sizeof gamma);
  std::memcpy(space->matrix, matrix, sizeof matrix);
  return space;
}

// Rounds the weighted sum with +0.5 and clips, e.g. (65536, 0, 0) gives 0.299 * 65536 + 0.5 =
// 19596.764, truncated to 19596; toRgb and toCmyk are those of DeviceRGB.
void GfxCalRGBColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const {
  *gray = clipSum(0.299 * colour->c[0] + 0.587 * colour->c[1] + 0.114 * colour->c[2] + 0.5);
}

// ---------------------------------------------------------------------------
// DeviceCMYK

void GfxDeviceCMYKColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const {
  *gray = clipSum(65536.0 - colour->c[3] - 0.3 * colour->c[0] - 0.59 * colour->c[1] - 0.11 * colour->c[2] + 0.5);
}

// The 16 weights are products of v or 1 - v per component and, for components in 0..1, sum to 1;
// with all components 0 only corner 0 gets weight 1.
void GfxDeviceCMYKColorSpace::toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const {
  // Each corner of the CMYK cube contributes its RGB value, weighted by how
  // near the colour lies to it.
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = compToDouble(colour->c[i]);
  double r = 0, g = 0, b = 0;
  for (int corner = 0; corner < 16; ++corner) {
    double w = 1;
    // Bit 3 - i of the corner selects component i, so i = 0 (cyan) reads bit 3 and C = 1 alone
    // picks corner 8 (binary 1000).
    for (int i = 0; i < 4; ++i) w *= (corner >> (3 - i)) & 1 ? v[i] : 1 - v[i];
    r += w * kCmykCorners[corner][0];
    g += w * kCmykCorners[corner][1];
    b += w * kCmykCorners[corner][2];
  }
  // Components outside 0..1 are not clipped before weighting; only the summed result is clipped
  // here.
  rgb->r = clipComp(doubleToComp(r));
  rgb->g = clipComp(doubleToComp(g));
  rgb->b = clipComp(doubleToComp(b));
}

// Identity apart from clipping each component to 0..65536.
void GfxDeviceCMYKColorSpace::toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const {
  cmyk->c = clipComp(colour->c[0]);
  cmyk->m = clipComp(colour->c[1]);
  cmyk->y = clipComp(colour->c[2]);
  cmyk->k = clipComp(colour->c[3]);
}

void GfxDeviceCMYKColorSpace::defaultColor(GfxComponents* colour) const {
  std::memset(colour, 0, sizeof *colour);
  // Only k is set to full, giving black; c, m and y stay 0.
  colour->c[3] = kGfxCompOne;
}

// ---------------------------------------------------------------------------
// Lab

GfxLabColorSpace::GfxLabColorSpace() : aMin(-100), aMax(100), bMin(-100), bMax(100), kr(1), kg(1), kb(1) {
  // Default ranges are -100..100 for a and b; kr, kg and kb are 1 until fromArray derives them
  // from the white point.
  white[0] = white[1] = white[2] = 1;
  black[0] = black[1] = black[2] = 0;
}

GfxLabColorSpace* GfxLabColorSpace::fromArray(const PdfArray* array) {
  PdfObject dict;
  if (!dictElement(array, &dict, "Bad Lab color space")) return nullptr;
  GfxLabColorSpace* space = new GfxLabColorSpace();
  readNumberEntry(dict.getDict(), "WhitePoint", 3, space->white);
  readNumberEntry(dict.getDict(), "BlackPoint", 3, space->black);
  // Seeded with the defaults so a malformed Range leaves all four unchanged.
  double ranges[4] = {space->aMin, space->aMax, space->bMin, space->bMax};
  readNumberEntry(dict.getDict(), "Range", 4, ranges);
  space->aMin = ranges[0];
  space->aMax = ranges[1];
  space->bMin = ranges[2];
  space->bMax = ranges[3];
  dict.release();
  const double* w = space->white;
  // Each factor is the inverse of the RGB value the white point maps to, so a colour at the white
  // point comes out as exactly 1 in each channel.
  space->kr = 1 / (3.240449 * w[0] - 1.537136 * w[1] - 0.498531 * w[2]);
  space->kg = 1 / (-0.969265 * w[0] + 1.876011 * w[1] + 0.041556 * w[2]);
  space->kb = 1 / (0.055643 * w[0] - 0.204026 * w[1] + 1.057229 * w[2]);
  return space;
}

GfxColorSpace* GfxLabColorSpace::clone() const {
  GfxLabColorSpace* space = new GfxLabColorSpace();
  std::memcpy(space->white, white, sizeof white);
  std::memcpy(space->black, black, sizeof black);
  space->aMin = aMin;
  space->aMax = aMax;
  space->bMin = bMin;
  space->bMax = bMax;
  space->kr = kr;
  space->kg = kg;
  space->kb = kb;
  return space;
}

namespace {

// Cube above t = 6/29, a straight line below; 108/841 is 3 * (6/29)^2, so both pieces give
// 216/24389 at 6/29 and the curve has no jump.
double labCurve(double t) { return t >= 6.0 / 29.0 ? t * t * t : 108.0 / 841.0 * (t - 4.0 / 29.0); }

}  // namespace

void GfxLabColorSpace::toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const {
  // L, a and b are used as plain numbers: the fixed-point value 100 * 65536 means L = 100.
  double l = compToDouble(colour->c[0]);
  double a = compToDouble(colour->c[1]);
  double b = compToDouble(colour->c[2]);
  // Example: L = 100, a = b = 0 give t1 = 1 and labCurve(1) = 1, so x, y, z equal the white point
  // and each channel scales to 1, then 65536.
  double t1 = (l + 16) / 116;
  double x = labCurve(t1 + a / 500) * white[0];
  double y = labCurve(t1) * white[1];
  double z = labCurve(t1 - b / 200) * white[2];
  double r = 3.240449 * x - 1.537136 * y - 0.498531 * z;
  double g = -0.969265 * x + 1.876011 * y + 0.041556 * z;
  double bb = 0.055643 * x - 0.204026 * y + 1.057229 * z;
  // A white point that makes a scale factor infinite gives NaN or infinite
  // products here; clipUnit turns those into 0 or 1.
  rgb->r = doubleToComp(std::sqrt(clipUnit(r * kr)));
  rgb->g = doubleToComp(std::sqrt(clipUnit(g * kg)));
  rgb->b = doubleToComp(std::sqrt(clipUnit(bb * kb)));
}

void GfxLabColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const {
  GfxRgbValue rgb;
  // Grey and CMYK both start from this RGB result, so they share its clipping and square root.
  toRgb(colour, &rgb);
  *gray = clipSum(0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b + 0.5);
}

void GfxLabColorSpace::toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const {
  GfxRgbValue rgb;
  toRgb(colour, &rgb);
  rgbToCmyk(rgb.r, rgb.g, rgb.b, cmyk);
}

// L always decodes over 0..100; a and b use the Range read from the file, e.g. Range [-50 50 0 80]
// gives low -50, range 100 for a and low 0, range 80 for b.
void GfxLabColorSpace::defaultDecodeRanges(double* low, double* range, int maxImagePixel) const {
  low[0] = 0;
  range[0] = 100;
  low[1] = aMin;
  range[1] = aMax - aMin;
  low[2] = bMin;
  range[2] = bMax - bMin;
}

// Example: Range [10 20 -5 5] gives a = 10 and b = 0; L stays 0.
void GfxLabColorSpace::defaultColor(GfxComponents* colour) const {
  // L, a and b start at 0, or at the nearest end of a range that excludes 0.
  std::memset(colour, 0, sizeof *colour);
  double a = 0, b = 0;
  if (a < aMin) a = aMin;
  if (a > aMax) a = aMax;
  if (b < bMin) b = bMin;
  if (b > bMax) b = bMax;
  colour->c[1] = doubleToComp(a);
  colour->c[2] = doubleToComp(b);
}

// ---------------------------------------------------------------------------
// ICCBased

GfxICCBasedColorSpace::GfxICCBasedColorSpace(int n, GfxColorSpace* alternate) : nComps(n), alt(alternate) {}

// The space owns its alternate, which is deleted with it; alt is never null once fromArray has
// built the space.
GfxICCBasedColorSpace::~GfxICCBasedColorSpace() { delete alt; }

GfxICCBasedColorSpace* GfxICCBasedColorSpace::fromArray(const PdfArray* array, ReadContext* ctx) {
  PdfObject stream;
  array->getResolved(1, &stream);
  PdfDict* dict = stream.isStream() ? stream.getStream()->dict() : nullptr;
  if (!dict) {
    reportError(-1, "Bad ICCBased color space (stream)");
    stream.release();
    return nullptr;
  }
  PdfObject nObj;
  dict->lookup("N", &nObj);
  // A count below 1 would give the space no components, or a negative
  // number of them, which no caller can loop over safely.
  if (!nObj.isInt() || nObj.getInt() < 1) {
    reportError(-1, "Bad ICCBased color space (N)");
    nObj.release();
    stream.release();
    return nullptr;
  }
  int n = nObj.getInt();
  nObj.release();
  // An oversized N is reported but clamped, not refused, so the space still reads with 32
  // components.
  if (n > kGfxMaxComponents) {
    reportError(-1, "ICCBased color space with too many (%d > %d) components", n, kGfxMaxComponents);
    n = kGfxMaxComponents;
  }
  GfxColorSpace* alt = nullptr;
  PdfObject raw;
  dict->lookupRaw("Alternate", &raw);
  // A missing Alternate is left null here and filled in by N below; an Alternate that fails to
  // read also leaves null.
  if (!raw.isNull()) alt = readNested(&raw, dict->table(), ctx);
  raw.release();
  // The stream is released before the fallback, so the error return below has nothing left to
  // release.
  stream.release();
  if (!alt) {
    // The fallback depends only on N: 1 gives grey, 3 RGB and 4 CMYK; any other count with no
    // usable alternate fails.
    switch (n) {
      case 1:
        alt = new GfxDeviceGrayColorSpace();
        break;
      case 3:
        alt = new GfxDeviceRGBColorSpace();
        break;
      case 4:
        alt = new GfxDeviceCMYKColorSpace();
        break;
      default:
        reportError(-1, "Bad ICCBased color space - invalid N");
        return nullptr;
    }
  }
  return new GfxICCBasedColorSpace(n, alt);
}

// The alternate is cloned too, so the copy owns its own alternate and deleting either leaves the
// other intact.
GfxColorSpace* GfxICCBasedColorSpace::clone() const { return new GfxICCBasedColorSpace(nComps, alt->clone()); }

// Every conversion is delegated unchanged; the components go to the alternate as they are.
void GfxICCBasedColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const {
  alt->toGray(colour, gray);
}

void GfxICCBasedColorSpace::toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const { alt->toRgb(colour, rgb); }

void GfxICCBasedColorSpace::toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const {
  alt->toCmyk(colour, cmyk);
}

// The file's alternate need not have N components: the alternate's byte
// conversion, which steps by its own count, is used only when they agree.
void GfxICCBasedColorSpace::bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const {
  if (alt->componentCount() == nComps) {
    alt->bytesToPackedRgb(in, out, n);
  } else {
    GfxColorSpace::bytesToPackedRgb(in, out, n);
  }
}

void GfxICCBasedColorSpace::defaultDecodeRanges(double* low, double* range, int maxImagePixel) const {
  // The base call sets 0..1 for all nComps components first; the alternate then overwrites its own
  // ones, e.g. a Lab alternate makes the first range 0..100.
  GfxColorSpace::defaultDecodeRanges(low, range, maxImagePixel);
  alt->defaultDecodeRanges(low, range, maxImagePixel);
}
