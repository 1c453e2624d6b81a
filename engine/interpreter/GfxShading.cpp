// The shading factory, the entries every shading type shares, and the three
// types described by a dictionary alone: function-based, axial and radial.
#include "interpreter/GfxShading.h"

#include <cmath>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "interpreter/Function.h"
#include "interpreter/GfxColorSpace.h"

// Background, box and function slots are zeroed before readFunctions or readCommonEntries fill
// them.
GfxShading::GfxShading(int typeA) : type(typeA), space(nullptr), hasBg(false), hasBBox(false), nFuncs(0) {
  std::memset(&bg, 0, sizeof bg);
  std::memset(bbox, 0, sizeof bbox);
  std::memset(funcs, 0, sizeof funcs);
}

// The colour space and each function are cloned, so the copy and the original own separate objects
// and each destructor deletes only its own. bg and bbox are copied by value.
GfxShading::GfxShading(const GfxShading& other)
    : type(other.type),
      space(other.space ? other.space->clone() : nullptr),
      bg(other.bg),
      hasBg(other.hasBg),
      hasBBox(other.hasBBox),
      nFuncs(other.nFuncs) {
  std::memcpy(bbox, other.bbox, sizeof bbox);
  std::memset(funcs, 0, sizeof funcs);
  // Slots from nFuncs on stay null, as in the base constructor.
  for (int i = 0; i < nFuncs; ++i) funcs[i] = other.funcs[i]->clone();
}

GfxShading::~GfxShading() {
  for (int i = 0; i < nFuncs; ++i) delete funcs[i];
  delete space;
}

GfxShading* GfxShading::fromObject(const PdfObject* obj) {
  const PdfDict* dict = nullptr;
  if (obj->isDict()) {
    dict = obj->getDict();
  } else if (obj->isStream()) {
    dict = obj->getStream()->dict();
  }
  if (!dict) return nullptr;

  PdfObject typeObj;
  dict->lookup("ShadingType", &typeObj);
  if (!typeObj.isInt()) {
    reportError(-1, "Invalid ShadingType in shading dictionary");
    typeObj.release();
    return nullptr;
  }
  int t = typeObj.getInt();
  typeObj.release();

  // Types 1 to 3 read only the dictionary, whether obj is a dictionary or a stream. Types 4 to 7
  // read their data from the stream, so they need obj to be one.
  switch (t) {
    case 1:
      return GfxFunctionShading::fromDict(dict);
    case 2:
      return GfxAxialShading::fromDict(dict);
    case 3:
      return GfxRadialShading::fromDict(dict);
    case 4:
    case 5:
    case 6:
    case 7:
      if (!obj->isStream()) {
        reportError(-1, "Invalid Type %d shading object", t);
        return nullptr;
      }
      // t is passed on so each reader knows which of its two forms it reads: 4 or 5 for triangles,
      // 6 or 7 for patches.
      if (t <= 5) return GfxGouraudTriangleShading::fromStream(t, dict, obj->getStream());
      return GfxPatchMeshShading::fromStream(t, dict, obj->getStream());
    default:
      reportError(-1, "Unimplemented shading type %d", t);
      return nullptr;
  }
}

// A non-number leaves out untouched and returns false. A number is kept finite: NaN becomes 0, and
// a value beyond kMaxShadingNumber either way becomes that bound with its sign.
bool GfxShading::numberAt(const PdfObject& array, int i, double* out) {
  PdfObject v;
  array.arrayGet(i, &v);
  bool good = v.isNumber();
  if (good) {
    double x = v.number();
    if (std::isnan(x)) {
      x = 0;
    } else if (x > kMaxShadingNumber) {
      x = kMaxShadingNumber;
    } else if (x < -kMaxShadingNumber) {
      x = -kMaxShadingNumber;
    }
    *out = x;
  }
  v.release();
  return good;
}

// All or nothing: the values gather in a local array and reach out only when the entry is an array
// of exactly n numbers, n at most 6. Otherwise out keeps its defaults. Example: a Coords of 4
// numbers and one name leaves out as it was.
bool GfxShading::numbersEntry(const PdfDict* dict, const char* key, int n, double* out) {
  PdfObject arr;
  dict->lookup(key, &arr);
  double values[6];
  bool good = n <= 6 && arr.isArray() && arr.arrayCount() == n;
  for (int i = 0; good && i < n; ++i) good = numberAt(arr, i, &values[i]);
  arr.release();
  if (good) std::memcpy(out, values, n * sizeof(double));
  return good;
}

bool GfxShading::readFunctions(const PdfDict* dict, bool required) {
  PdfObject obj;
  dict->lookup("Function", &obj);
  bool good = true;
  // A missing Function gives zero functions only when not required. When required, the null value
  // goes on to Function::fromObject like any single value.
  if (obj.isNull() && !required) {
    // no functions
  } else if (obj.isArray()) {
    int n = obj.arrayCount();
    // Refused before any element is read, so no element is stored in funcs.
    if (n > kShadingMaxFunctions) {
      reportError(-1, "Invalid Function array in shading dictionary");
      good = false;
    }
    // The first element that fails ends the loop with good false. Functions read before it stay
    // counted in nFuncs, and the destructor deletes them.
    for (int i = 0; good && i < n; ++i) {
      PdfObject item;
      obj.arrayGet(i, &item);
      Function* f = Function::fromObject(&item);
      item.release();
      if (f) {
        funcs[nFuncs++] = f;
      } else {
        good = false;
      }
    }
  } else {
    Function* f = Function::fromObject(&obj);
    if (f) {
      funcs[nFuncs++] = f;
    } else {
      good = false;
    }
  }
  obj.release();
  return good;
}

// Function i writes its outputs from element i onward, and a later function overwrites any
// elements it shares with an earlier one. Example: three one-output functions fill elements 0, 1
// and 2, and written becomes 3. Example: function 0 with three outputs followed by function 1 with
// one output gives element 1 from function 1.
void GfxShading::evaluateFunctions(const double* in, GfxComponents* out) const {
  double work[kGfxMaxComponents] = {0};
  // Elements from `written` on stay 0: converted without a conversion each
  // (a shading converts a colour for every band it paints).
  int written = 0;
  for (int i = 0; i < nFuncs; ++i) {
    // Every function writes into its own full-sized array first: an
    // identity function gives 32 outputs whatever its position, and only
    // those that land on elements 0 to 31 are kept.
    double result[kFunctionMaxOutputs] = {0};
    funcs[i]->evaluate(in, result);
    int n = funcs[i]->outputCount();
    // Clipped to the component array: a function at i = 30 with 4 outputs keeps only 2, which land
    // on elements 30 and 31.
    if (n > kGfxMaxComponents - i) n = kGfxMaxComponents - i;
    for (int k = 0; k < n; ++k) work[i + k] = result[k];
    if (i + n > written) written = i + n;
  }
  for (int k = 0; k < written; ++k) out->c[k] = doubleToComp(work[k]);
  for (int k = written; k < kGfxMaxComponents; ++k) out->c[k] = 0;
}

// Only the colour space is required. A bad Background or BBox is reported and ignored, leaving
// hasBg or hasBBox false, and the call still returns true.
bool GfxShading::readCommonEntries(const PdfDict* dict) {
  PdfObject obj;
  dict->lookup("ColorSpace", &obj);
  space = GfxColorSpace::fromObject(&obj);
  obj.release();
  if (!space) {
    reportError(-1, "Bad color space in shading dictionary");
    return false;
  }

  // Reset first so that a rejected entry leaves zeros and a false flag, not values from before.
  std::memset(&bg, 0, sizeof bg);
  hasBg = false;
  dict->lookup("Background", &obj);
  if (obj.isArray()) {
    int n = space->componentCount();
    // The count must equal the colour space's component count: a 3-component space with a
    // 4-element array is rejected as a whole.
    bool good = obj.arrayCount() == n;
    GfxComponents colour = {};
    for (int i = 0; good && i < n; ++i) {
      double v;
      good = numberAt(obj, i, &v);
      if (good) colour.c[i] = doubleToComp(v);
    }
    if (good) {
      bg = colour;
      hasBg = true;
    } else {
      reportError(-1, "Bad Background in shading dictionary");
    }
  }
  obj.release();

  std::memset(bbox, 0, sizeof bbox);
  hasBBox = false;
  dict->lookup("BBox", &obj);
  if (obj.isArray()) {
    // The first lookup only chooses whether to report: an absent BBox is silent, while one that is
    // not exactly four numbers is reported.
    if (numbersEntry(dict, "BBox", 4, bbox)) {
      hasBBox = true;
    } else {
      reportError(-1, "Bad BBox in shading dictionary");
    }
  }
  obj.release();
  return true;
}

// The values are zeros unless hasBBox is set.
void GfxShading::box(double* xMin, double* yMin, double* xMax, double* yMax) const {
  *xMin = bbox[0];
  *yMin = bbox[1];
  *xMax = bbox[2];
  *yMax = bbox[3];
}

// ---------------------------------------------------------------------------
// Type 1

GfxFunctionShading::GfxFunctionShading() : GfxShading(1), x0(0), y0(0), x1(1), y1(1) {
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(mat, identity, sizeof mat);
}

// Domain defaults to x 0..1 and y 0..1, and its array order is x0 x1 y0 y1. A bad Domain or Matrix
// is ignored without a message, leaving the defaults. Functions and colour space are required.
GfxFunctionShading* GfxFunctionShading::fromDict(const PdfDict* dict) {
  GfxFunctionShading* shading = new GfxFunctionShading();
  double d[4];
  if (numbersEntry(dict, "Domain", 4, d)) {
    shading->x0 = d[0];
    shading->x1 = d[1];
    shading->y0 = d[2];
    shading->y1 = d[3];
  }
  numbersEntry(dict, "Matrix", 6, shading->mat);
  if (!shading->readFunctions(dict, true) || !shading->readCommonEntries(dict)) {
    delete shading;
    return nullptr;
  }
  return shading;
}

void GfxFunctionShading::domain(double* x0A, double* y0A, double* x1A, double* y1A) const {
  *x0A = x0;
  *y0A = y0;
  *x1A = x1;
  *y1A = y1;
}

void GfxFunctionShading::colorAt(double x, double y, GfxComponents* out) const {
  double in[kGfxMaxComponents] = {0};
  // x and y are the first two inputs; the other inputs stay 0.
  in[0] = x;
  in[1] = y;
  evaluateFunctions(in, out);
}

// ---------------------------------------------------------------------------
// Types 2 and 3

namespace {

// "Extend": two booleans, else false false.
void readExtend(const PdfDict* dict, bool* extend0, bool* extend1) {
  *extend0 = *extend1 = false;
  PdfObject arr;
  dict->lookup("Extend", &arr);
  if (arr.isArray() && arr.arrayCount() == 2) {
    PdfObject v;
    arr.arrayGet(0, &v);
    *extend0 = v.isBool() && v.getBool();
    v.release();
    arr.arrayGet(1, &v);
    *extend1 = v.isBool() && v.getBool();
    v.release();
  }
  arr.release();
}

}  // namespace

// Domain defaults to 0..1 and Extend to false, false, both without a message. False when the
// functions or the colour space cannot be read; the caller then deletes the shading.
bool GfxShading::readParametricEntries(const PdfDict* dict, double* t0, double* t1, bool* extend0, bool* extend1) {
  double d[2] = {0, 1};
  numbersEntry(dict, "Domain", 2, d);
  *t0 = d[0];
  *t1 = d[1];
  readExtend(dict, extend0, extend1);
  return readFunctions(dict, true) && readCommonEntries(dict);
}

GfxAxialShading::GfxAxialShading()
    : GfxShading(2), x0(0), y0(0), x1(0), y1(0), t0(0), t1(1), extend0(false), extend1(false) {}

GfxAxialShading* GfxAxialShading::fromDict(const PdfDict* dict) {
  double c[4];
  // Checked before allocating, so a bad Coords creates nothing to delete.
  if (!numbersEntry(dict, "Coords", 4, c)) {
    reportError(-1, "Missing or invalid Coords in shading dictionary");
    return nullptr;
  }
  GfxAxialShading* shading = new GfxAxialShading();
  shading->x0 = c[0];
  shading->y0 = c[1];
  shading->x1 = c[2];
  shading->y1 = c[3];
  if (!shading->readParametricEntries(dict, &shading->t0, &shading->t1, &shading->extend0, &shading->extend1)) {
    delete shading;
    return nullptr;
  }
  return shading;
}

void GfxAxialShading::coords(double* x0A, double* y0A, double* x1A, double* y1A) const {
  *x0A = x0;
  *y0A = y0;
  *x1A = x1;
  *y1A = y1;
}

void GfxAxialShading::colorAt(double t, GfxComponents* out) const {
  double in[kGfxMaxComponents] = {0};
  in[0] = t;
  evaluateFunctions(in, out);
}

GfxRadialShading::GfxRadialShading()
    : GfxShading(3), x0(0), y0(0), r0(0), x1(0), y1(0), r1(0), t0(0), t1(1), extend0(false), extend1(false) {}

GfxRadialShading* GfxRadialShading::fromDict(const PdfDict* dict) {
  double c[6];
  if (!numbersEntry(dict, "Coords", 6, c)) {
    reportError(-1, "Missing or invalid Coords in shading dictionary");
    return nullptr;
  }
  GfxRadialShading* shading = new GfxRadialShading();
  // Coords order: x0 y0 r0, then x1 y1 r1.
  shading->x0 = c[0];
  shading->y0 = c[1];
  shading->r0 = c[2];
  shading->x1 = c[3];
  shading->y1 = c[4];
  shading->r1 = c[5];
  if (!shading->readParametricEntries(dict, &shading->t0, &shading->t1, &shading->extend0, &shading->extend1)) {
    delete shading;
    return nullptr;
  }
  return shading;
}

void GfxRadialShading::coords(double* x0A, double* y0A, double* r0A, double* x1A, double* y1A,
                              double* r1A) const {
  *x0A = x0;
  *y0A = y0;
  *r0A = r0;
  *x1A = x1;
  *y1A = y1;
  *r1A = r1;
}

void GfxRadialShading::colorAt(double t, GfxComponents* out) const {
  double in[kGfxMaxComponents] = {0};
  in[0] = t;
  evaluateFunctions(in, out);
}
