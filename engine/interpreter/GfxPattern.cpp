// Reading tiling and shading patterns from their resource objects.
#include "interpreter/GfxPattern.h"

#include <cmath>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/Stream.h"
#include "interpreter/GfxShading.h"

namespace {

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// A number from the file, held to the range shadings use: NaN gives 0.
double finite(double x) {
  if (std::isnan(x)) return 0;
  if (x > kMaxShadingNumber) return kMaxShadingNumber;
  if (x < -kMaxShadingNumber) return -kMaxShadingNumber;
  return x;
}

// Replaces, element by element, the values of out by the numbers of an
// array entry of exactly n elements; false (out untouched) when the entry
// is not such an array. Elements that are not numbers keep their default.
bool overlayNumbers(const PdfDict* dict, const char* key, int n, double* out) {
  PdfObject arr;
  dict->lookup(key, &arr);
  bool good = arr.isArray() && arr.arrayCount() == n;
  for (int i = 0; good && i < n; ++i) {
    PdfObject v;
    arr.arrayGet(i, &v);
    if (v.isNumber()) out[i] = finite(v.number());
    v.release();
  }
  arr.release();
  return good;
}

// A numeric entry; false when it is anything else.
bool readNumber(const PdfDict* dict, const char* key, double* out) {
  PdfObject v;
  dict->lookup(key, &v);
  bool good = v.isNumber();
  if (good) *out = finite(v.number());
  v.release();
  return good;
}

bool readInt(const PdfDict* dict, const char* key, int* out) {
  PdfObject v;
  dict->lookup(key, &v);
  bool good = v.isInt();
  if (good) *out = v.getInt();
  v.release();
  return good;
}

}  // namespace

GfxPattern* GfxPattern::fromObject(const PdfObject* obj) {
  const PdfDict* dict = nullptr;
  if (obj->isDict()) {
    dict = obj->getDict();
  } else if (obj->isStream()) {
    dict = obj->getStream()->dict();
  }
  if (!dict) return nullptr;
  int type;
  if (!readInt(dict, "PatternType", &type)) return nullptr;
  if (type == 1) return GfxTilingPattern::fromStream(obj);
  if (type == 2) return GfxShadingPattern::fromDict(obj);
  return nullptr;
}

// ---------------------------------------------------------------------------

GfxTilingPattern::GfxTilingPattern() : GfxPattern(1), paint(1), tiling(1), stepX(1), stepY(1) {
  const double unitBox[4] = {0, 0, 1, 1};
  std::memcpy(box, unitBox, sizeof box);
  std::memcpy(mat, kIdentity, sizeof mat);
  resources.makeNull();
  content.makeNull();
}

GfxTilingPattern::~GfxTilingPattern() {
  resources.release();
  content.release();
}

GfxTilingPattern* GfxTilingPattern::fromStream(const PdfObject* obj) {
  if (!obj->isStream()) return nullptr;
  const PdfDict* dict = obj->getStream()->dict();
  if (!dict) return nullptr;

  GfxTilingPattern* pattern = new GfxTilingPattern();
  if (!readInt(dict, "PaintType", &pattern->paint)) {
    reportError(-1, "Invalid or missing PaintType in pattern");
    pattern->paint = 1;
  }
  if (!readInt(dict, "TilingType", &pattern->tiling)) {
    reportError(-1, "Invalid or missing TilingType in pattern");
    pattern->tiling = 1;
  }
  if (!overlayNumbers(dict, "BBox", 4, pattern->box)) {
    reportError(-1, "Invalid or missing BBox in pattern");
  }
  // The cells are laid out by dividing by the steps. A step that is
  // missing, zero (both of which the standard forbids) or too small to step
  // at all gives no pattern, and the fill paints nothing, as other readers
  // show it: a step guessed instead (one unit) would repeat the cell tens
  // of thousands of times across a page.
  const struct {
    const char* key;
    double* step;
  } steps[2] = {{"XStep", &pattern->stepX}, {"YStep", &pattern->stepY}};
  for (const auto& s : steps) {
    if (!readNumber(dict, s.key, s.step)) {
      reportError(-1, "Invalid or missing %s in pattern: the pattern paints nothing", s.key);
      delete pattern;
      return nullptr;
    }
    if (std::fabs(*s.step) < kMinPatternStep) {
      reportError(-1, "%s (%g) in pattern is zero or too small: the pattern paints nothing", s.key, *s.step);
      delete pattern;
      return nullptr;
    }
  }
  dict->lookup("Resources", &pattern->resources);
  if (!pattern->resources.isDict()) {
    reportError(-1, "Invalid or missing Resources in pattern");
    pattern->resources.release();
    pattern->resources.makeNull();
  }
  overlayNumbers(dict, "Matrix", 6, pattern->mat);
  obj->copyTo(&pattern->content);
  return pattern;
}

GfxPattern* GfxTilingPattern::clone() const {
  GfxTilingPattern* copy = new GfxTilingPattern();
  copy->paint = paint;
  copy->tiling = tiling;
  std::memcpy(copy->box, box, sizeof box);
  copy->stepX = stepX;
  copy->stepY = stepY;
  resources.copyTo(&copy->resources);
  std::memcpy(copy->mat, mat, sizeof mat);
  content.copyTo(&copy->content);
  return copy;
}

// ---------------------------------------------------------------------------

GfxShadingPattern::GfxShadingPattern(GfxShading* shading, const double* matrix) : GfxPattern(2), shade(shading) {
  std::memcpy(mat, matrix, sizeof mat);
}

GfxShadingPattern::~GfxShadingPattern() { delete shade; }

GfxShadingPattern* GfxShadingPattern::fromDict(const PdfObject* obj) {
  if (!obj->isDict()) return nullptr;
  const PdfDict* dict = obj->getDict();
  PdfObject value;
  dict->lookup("Shading", &value);
  GfxShading* shading = GfxShading::fromObject(&value);
  value.release();
  if (!shading) return nullptr;
  double matrix[6];
  std::memcpy(matrix, kIdentity, sizeof matrix);
  overlayNumbers(dict, "Matrix", 6, matrix);
  return new GfxShadingPattern(shading, matrix);
}

GfxPattern* GfxShadingPattern::clone() const { return new GfxShadingPattern(shade->clone(), mat); }
