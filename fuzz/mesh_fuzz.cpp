// Fuzz target of the mesh shading readers (types 4 to 7). Eight header bytes
// build the shading dictionary; the rest of the input is the mesh data.
//   0: type 4 + (b & 3); bit 2: a Function entry (one exponential), bit 3:
//      two functions, the second an identity (32 outputs)
//   1: BitsPerCoordinate, 2: BitsPerComponent, 3: BitsPerFlag (the tables
//      below, allowed widths and a few that must be refused); for type 5,
//      VerticesPerRow as a signed byte
//   4: Decode component pairs (b % 34) and, in the top bits, the colour space
//   5, 6: the x and y Decode ranges, 7: the component ranges (table indices)
// Every shading built is cloned and walked through its colour evaluation.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "interpreter/GfxShading.h"

namespace {

const int kCoordinateWidths[10] = {1, 2, 4, 8, 12, 16, 24, 32, 0, 33};
const int kComponentWidths[8] = {1, 2, 4, 8, 12, 16, 32, 0};
const int kFlagWidths[5] = {2, 4, 8, 1, 16};
const double kBounds[8] = {0, 1, -1, 255, 1e30, -1e30, 0.5, 1e300};
const char* const kSpaces[4] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "DeviceGray"};

void addInt(PdfDict* d, const char* key, int v) {
  PdfObject o;
  d->add(duplicateCString(key), o.makeInt(v));
}

void addReal(PdfArray* a, double v) {
  PdfObject o;
  a->add(o.makeReal(v));
}

// An exponential function from 0 to 1 over n outputs.
PdfObject exponential(int n) {
  PdfObject f;
  f.makeDict(nullptr);
  addInt(f.getDict(), "FunctionType", 2);
  addInt(f.getDict(), "N", 1);
  PdfObject domain, c0, c1;
  domain.makeArray(nullptr);
  addReal(domain.getArray(), 0);
  addReal(domain.getArray(), 1);
  f.getDict()->add(duplicateCString("Domain"), &domain);
  c0.makeArray(nullptr);
  c1.makeArray(nullptr);
  for (int i = 0; i < n; ++i) {
    addReal(c0.getArray(), 0);
    addReal(c1.getArray(), 1);
  }
  f.getDict()->add(duplicateCString("C0"), &c0);
  f.getDict()->add(duplicateCString("C1"), &c1);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  setErrorsQuiet(true);
  engineLimits.meshMaxVertices = 1 << 14;
  engineLimits.meshMaxPatches = 1 << 11;

  int type = 4 + (data[0] & 3);
  PdfObject dictObj;
  dictObj.makeDict(nullptr);
  PdfDict* d = dictObj.getDict();
  addInt(d, "ShadingType", type);
  PdfObject space;
  d->add(duplicateCString("ColorSpace"), space.makeName(kSpaces[data[4] >> 6]));
  addInt(d, "BitsPerCoordinate", kCoordinateWidths[data[1] % 10]);
  addInt(d, "BitsPerComponent", kComponentWidths[data[2] % 8]);
  if (type == 5) {
    addInt(d, "VerticesPerRow", static_cast<int8_t>(data[3]));
  } else {
    addInt(d, "BitsPerFlag", kFlagWidths[data[3] % 5]);
  }
  PdfObject decode;
  decode.makeArray(nullptr);
  addReal(decode.getArray(), kBounds[data[5] & 7]);
  addReal(decode.getArray(), kBounds[(data[5] >> 3) & 7]);
  addReal(decode.getArray(), kBounds[data[6] & 7]);
  addReal(decode.getArray(), kBounds[(data[6] >> 3) & 7]);
  int pairs = (data[4] & 0x3f) % 34;
  for (int i = 0; i < pairs; ++i) {
    addReal(decode.getArray(), kBounds[data[7] & 7]);
    addReal(decode.getArray(), kBounds[(data[7] >> 3) & 7]);
  }
  d->add(duplicateCString("Decode"), &decode);
  if (data[0] & 4) {
    PdfObject f = exponential(3);
    d->add(duplicateCString("Function"), &f);
  } else if (data[0] & 8) {
    PdfObject funcs, f = exponential(1), id;
    funcs.makeArray(nullptr);
    funcs.getArray()->add(&f);
    funcs.getArray()->add(id.makeName("Identity"));
    d->add(duplicateCString("Function"), &funcs);
  }

  MemStream* mem = new MemStream(reinterpret_cast<const char*>(data) + 8, 0, static_cast<FileOffset>(size - 8), &dictObj);
  PdfObject streamObj;
  streamObj.makeStream(mem);
  GfxShading* shading = GfxShading::fromObject(&streamObj);
  if (shading) {
    GfxShading* copy = shading->clone();
    delete shading;
    GfxComponents c[3];
    double x[3], y[3];
    if (auto* t = dynamic_cast<GfxGouraudTriangleShading*>(copy)) {
      for (int i = 0; i < t->triangleCount(); ++i) {
        t->triangle(i, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
      }
    } else if (auto* m = dynamic_cast<GfxPatchMeshShading*>(copy)) {
      for (int i = 0; i < m->patchCount(); ++i) {
        const ShadingPatch* p = m->patch(i);
        for (int k = 0; k < 4; ++k) m->resolveColor(&p->colour[k >> 1][k & 1], &c[0]);
      }
    }
    delete copy;
  }
  streamObj.release();
  return 0;
}
