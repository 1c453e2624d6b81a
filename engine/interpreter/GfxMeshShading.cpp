// The mesh shadings: triangle meshes (types 4 and 5) and patch meshes (types
// 6 and 7), decoded once from their packed data into vertex, triangle and
// patch arrays.
#include <cmath>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "interpreter/Function.h"
#include "interpreter/GfxShading.h"

namespace {

// The item widths the standard allows; anything else would make the
// decoding shift by 32 or more, or mean nothing.
const int kCoordinateWidths[] = {1, 2, 4, 8, 12, 16, 24, 32};
const int kComponentWidths[] = {1, 2, 4, 8, 12, 16};
const int kFlagWidths[] = {2, 4, 8};

// What a mesh reader needs from the dictionary to decode its items.
struct MeshParams {
  int bitsPerCoordinate;
  int bitsPerComponent;
  int bitsPerFlag;
  int verticesPerRow;
  double xMin, xMax, yMin, yMax;
  double coordinateMax;  // 2^bitsPerCoordinate - 1
  int nComps;
  double cMin[kGfxMaxComponents];
  double cMax[kGfxMaxComponents];
  int componentMax;  // 2^bitsPerComponent - 1
};

// An integer entry that is one of the allowed values.
bool readWidth(const PdfDict* dict, const char* key, const int* allowed, int nAllowed, int* out) {
  PdfObject v;
  dict->lookup(key, &v);
  bool good = false;
  if (v.isInt()) {
    for (int i = 0; i < nAllowed; ++i) good = good || v.getInt() == allowed[i];
    *out = v.getInt();
  }
  v.release();
  return good;
}

template <int N>
bool readWidth(const PdfDict* dict, const char* key, const int (&allowed)[N], int* out) {
  return readWidth(dict, key, allowed, N, out);
}

// Decodes a component item to 16.16.
GfxCompValue decodeComponent(const MeshParams& p, int k, unsigned raw) {
  return doubleToComp(p.cMin[k] + raw * (p.cMax[k] - p.cMin[k]) / p.componentMax);
}

// Reads an x, y pair.
bool readPoint(MeshBitReader* bits, const MeshParams& p, double* x, double* y) {
  unsigned rx, ry;
  if (!bits->readBits(p.bitsPerCoordinate, &rx) || !bits->readBits(p.bitsPerCoordinate, &ry)) return false;
  *x = p.xMin + rx * (p.xMax - p.xMin) / p.coordinateMax;
  *y = p.yMin + ry * (p.yMax - p.yMin) / p.coordinateMax;
  return true;
}

// Reads one colour: an item per Decode component; the others stay 0.
bool readColour(MeshBitReader* bits, const MeshParams& p, GfxComponents* colour) {
  std::memset(colour, 0, sizeof *colour);
  for (int k = 0; k < p.nComps; ++k) {
    unsigned raw;
    if (!bits->readBits(p.bitsPerComponent, &raw)) return false;
    colour->c[k] = decodeComponent(p, k, raw);
  }
  return true;
}

}  // namespace

// Reads the widths, VerticesPerRow and Decode of a mesh dictionary; false
// after a message when one is missing or invalid. The readers hand in
// their base's number reader, which keeps every decode bound finite.
static bool readMeshParams(int type, const PdfDict* dict, MeshParams* p,
                           bool (*numberAt)(const PdfObject&, int, double*)) {
  std::memset(p, 0, sizeof *p);
  if (!readWidth(dict, "BitsPerCoordinate", kCoordinateWidths, &p->bitsPerCoordinate)) {
    reportError(-1, "Missing or invalid BitsPerCoordinate in shading dictionary");
    return false;
  }
  if (!readWidth(dict, "BitsPerComponent", kComponentWidths, &p->bitsPerComponent)) {
    reportError(-1, "Missing or invalid BitsPerComponent in shading dictionary");
    return false;
  }
  if (type == 5) {
    PdfObject v;
    dict->lookup("VerticesPerRow", &v);
    bool good = v.isInt();
    if (good) p->verticesPerRow = v.getInt();
    v.release();
    if (!good) {
      reportError(-1, "Missing or invalid VerticesPerRow in shading dictionary");
      return false;
    }
  } else if (!readWidth(dict, "BitsPerFlag", kFlagWidths, &p->bitsPerFlag)) {
    reportError(-1, "Missing or invalid BitsPerFlag in shading dictionary");
    return false;
  }

  PdfObject decode;
  dict->lookup("Decode", &decode);
  bool good = decode.isArray() && decode.arrayCount() >= 6;
  double values[4 + 2 * kGfxMaxComponents] = {};
  int n = good ? decode.arrayCount() : 0;
  if (n > 4 + 2 * kGfxMaxComponents) n = 4 + 2 * kGfxMaxComponents;
  n = 4 + 2 * ((n - 4) / 2);  // whole pairs only
  for (int i = 0; good && i < n; ++i) good = numberAt(decode, i, &values[i]);
  decode.release();
  if (!good) {
    reportError(-1, "Missing or invalid Decode array in shading dictionary");
    return false;
  }
  p->xMin = values[0];
  p->xMax = values[1];
  p->yMin = values[2];
  p->yMax = values[3];
  p->nComps = (n - 4) / 2;
  for (int k = 0; k < p->nComps; ++k) {
    p->cMin[k] = values[4 + 2 * k];
    p->cMax[k] = values[5 + 2 * k];
  }
  p->coordinateMax = std::ldexp(1.0, p->bitsPerCoordinate) - 1;
  p->componentMax = (1 << p->bitsPerComponent) - 1;
  return true;
}

// ---------------------------------------------------------------------------

MeshBitReader::MeshBitReader(Stream* strA) : str(strA), buf(0), bitsLeft(0) { str->reset(); }

MeshBitReader::~MeshBitReader() { str->close(); }

bool MeshBitReader::readBits(int n, unsigned* value) {
  if (n < 1 || n > 32) return false;
  unsigned long long v = 0;
  while (n > 0) {
    if (bitsLeft == 0) {
      int c = str->readChar();
      if (c < 0) return false;
      buf = static_cast<unsigned>(c);
      bitsLeft = 8;
    }
    int take = n < bitsLeft ? n : bitsLeft;
    unsigned bits = (buf >> (bitsLeft - take)) & ((1u << take) - 1);
    v = (v << take) | bits;
    bitsLeft -= take;
    n -= take;
  }
  *value = static_cast<unsigned>(v);
  return true;
}

// ---------------------------------------------------------------------------
// Triangle meshes

GfxGouraudTriangleShading::GfxGouraudTriangleShading(int typeA)
    : GfxShading(typeA),
      vertices(nullptr),
      nVertices(0),
      vertexCapacity(0),
      triangles(nullptr),
      nTriangles(0),
      triangleCapacity(0) {}

GfxGouraudTriangleShading::GfxGouraudTriangleShading(const GfxGouraudTriangleShading& other)
    : GfxShading(other),
      vertices(nullptr),
      nVertices(other.nVertices),
      vertexCapacity(other.nVertices),
      triangles(nullptr),
      nTriangles(other.nTriangles),
      triangleCapacity(other.nTriangles) {
  if (nVertices > 0) {
    vertices = static_cast<ShadingVertex*>(allocArray(nVertices, sizeof(ShadingVertex)));
    std::memcpy(vertices, other.vertices, nVertices * sizeof(ShadingVertex));
  }
  if (nTriangles > 0) {
    triangles = static_cast<int*>(allocArray(3 * nTriangles, sizeof(int)));
    std::memcpy(triangles, other.triangles, 3 * nTriangles * sizeof(int));
  }
}

GfxGouraudTriangleShading::~GfxGouraudTriangleShading() {
  freeBlock(vertices);
  freeBlock(triangles);
}

bool GfxGouraudTriangleShading::addVertex(const ShadingVertex& v) {
  if (nVertices >= engineLimits.meshMaxVertices) return false;
  if (nVertices == vertexCapacity) {
    int cap = vertexCapacity == 0 ? 16 : 2 * vertexCapacity;
    if (cap > engineLimits.meshMaxVertices) cap = engineLimits.meshMaxVertices;
    vertices = static_cast<ShadingVertex*>(reallocArray(vertices, cap, sizeof(ShadingVertex)));
    vertexCapacity = cap;
  }
  vertices[nVertices++] = v;
  return true;
}

// Triangles never outnumber twice the vertices, which are bounded, so the
// array needs no bound of its own.
void GfxGouraudTriangleShading::addTriangle(int a, int b, int c) {
  if (nTriangles == triangleCapacity) {
    triangleCapacity = triangleCapacity == 0 ? 16 : 2 * triangleCapacity;
    triangles = static_cast<int*>(reallocArray(triangles, 3 * triangleCapacity, sizeof(int)));
  }
  triangles[3 * nTriangles] = a;
  triangles[3 * nTriangles + 1] = b;
  triangles[3 * nTriangles + 2] = c;
  ++nTriangles;
}

// Type 5: two triangles for every cell of the lattice of complete rows.
void GfxGouraudTriangleShading::buildLattice(int verticesPerRow) {
  if (verticesPerRow < 2) return;
  int rows = nVertices / verticesPerRow;
  if (rows < 2) return;
  long long count = 2LL * (rows - 1) * (verticesPerRow - 1);  // below 2 * nVertices
  triangleCapacity = static_cast<int>(count);
  triangles = static_cast<int*>(allocArray(3 * triangleCapacity, sizeof(int)));
  for (int i = 0; i < rows - 1; ++i) {
    for (int j = 0; j < verticesPerRow - 1; ++j) {
      int a = i * verticesPerRow + j;
      int below = a + verticesPerRow;
      addTriangle(a, a + 1, below);
      addTriangle(a + 1, below, below + 1);
    }
  }
}

GfxGouraudTriangleShading* GfxGouraudTriangleShading::fromStream(int type, const PdfDict* dict, Stream* data) {
  MeshParams p;
  if (!readMeshParams(type, dict, &p, numberAt)) return nullptr;
  GfxGouraudTriangleShading* shading = new GfxGouraudTriangleShading(type);
  if (!shading->readFunctions(dict, false)) {
    delete shading;
    return nullptr;
  }

  {
    MeshBitReader bits(data);
    int strip = 0;  // vertices of the current strip so far (type 4)
    for (;;) {
      ShadingVertex v;
      unsigned flag = 0;
      if (type == 4 && !bits.readBits(p.bitsPerFlag, &flag)) break;
      if (!readPoint(&bits, p, &v.x, &v.y) || !readColour(&bits, p, &v.colour)) break;
      bits.alignToByte();
      if (!shading->addVertex(v)) {
        reportError(-1, "Too many vertices in shading mesh (limit %d)", engineLimits.meshMaxVertices);
        break;
      }
      if (type != 4) continue;
      int n = shading->nVertices - 1;  // the new vertex
      if (strip < 2) {
        ++strip;
      } else if (strip == 2) {
        shading->addTriangle(n - 2, n - 1, n);
        strip = 3;
      } else if (flag == 0) {
        strip = 1;
      } else {
        const int* last = &shading->triangles[3 * (shading->nTriangles - 1)];
        if (flag == 1) {
          shading->addTriangle(last[1], last[2], n);
        } else {
          shading->addTriangle(last[0], last[2], n);
        }
      }
    }
  }
  if (type == 5) shading->buildLattice(p.verticesPerRow);

  if (!shading->readCommonEntries(dict)) {
    delete shading;
    return nullptr;
  }
  return shading;
}

void GfxGouraudTriangleShading::triangleVertices(int i, int* v0, int* v1, int* v2) const {
  *v0 = triangles[3 * i];
  *v1 = triangles[3 * i + 1];
  *v2 = triangles[3 * i + 2];
}

void GfxGouraudTriangleShading::vertexColor(const ShadingVertex* v, GfxComponents* out) const {
  if (nFuncs == 0) {
    *out = v->colour;
    return;
  }
  double in[kGfxMaxComponents] = {0};
  in[0] = compToDouble(v->colour.c[0]);
  evaluateFunctions(in, out);
}

void GfxGouraudTriangleShading::triangle(int i, double* x0, double* y0, GfxComponents* colour0, double* x1,
                                         double* y1, GfxComponents* colour1, double* x2, double* y2,
                                         GfxComponents* colour2) const {
  const ShadingVertex* a = &vertices[triangles[3 * i]];
  const ShadingVertex* b = &vertices[triangles[3 * i + 1]];
  const ShadingVertex* c = &vertices[triangles[3 * i + 2]];
  *x0 = a->x;
  *y0 = a->y;
  vertexColor(a, colour0);
  *x1 = b->x;
  *y1 = b->y;
  vertexColor(b, colour1);
  *x2 = c->x;
  *y2 = c->y;
  vertexColor(c, colour2);
}

// ---------------------------------------------------------------------------
// Patch meshes

namespace {

// Where the points of a patch go, in reading order: the twelve boundary
// points clockwise from [0][0], then the four interior points (type 7).
// A patch that shares an edge with the previous one reads from entry 4 on.
const int kPatchPointOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                                     {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};

// The row [0][0..3] of a patch with flag 1, 2 or 3: the points of the
// previous patch along the shared edge.
const int kSharedEdge[3][4][2] = {
    {{0, 3}, {1, 3}, {2, 3}, {3, 3}},  // flag 1
    {{3, 3}, {3, 2}, {3, 1}, {3, 0}},  // flag 2
    {{3, 0}, {2, 0}, {1, 0}, {0, 0}},  // flag 3
};

// The corner colours [0][0] and [0][1] of a patch with flag 1, 2 or 3: the
// previous patch's corner colours at the shared edge's ends.
const int kSharedColours[3][2][2] = {
    {{0, 1}, {1, 1}},  // flag 1
    {{1, 1}, {1, 0}},  // flag 2
    {{1, 0}, {0, 0}},  // flag 3
};

// The four interior control points of a Coons patch, from its boundary, as
// the tensor-product form of the patch defines them.
void coonsInterior(double (*p)[4]) {
  p[1][1] = (-4 * p[0][0] + 6 * (p[0][1] + p[1][0]) - 2 * (p[0][3] + p[3][0]) + 3 * (p[3][1] + p[1][3]) - p[3][3]) / 9;
  p[1][2] = (-4 * p[0][3] + 6 * (p[0][2] + p[1][3]) - 2 * (p[0][0] + p[3][3]) + 3 * (p[3][2] + p[1][0]) - p[3][0]) / 9;
  p[2][1] = (-4 * p[3][0] + 6 * (p[3][1] + p[2][0]) - 2 * (p[3][3] + p[0][0]) + 3 * (p[0][1] + p[2][3]) - p[0][3]) / 9;
  p[2][2] = (-4 * p[3][3] + 6 * (p[3][2] + p[2][3]) - 2 * (p[3][0] + p[0][3]) + 3 * (p[0][2] + p[2][0]) - p[0][0]) / 9;
}

}  // namespace

GfxPatchMeshShading::GfxPatchMeshShading(int typeA)
    : GfxShading(typeA), patches(nullptr), nPatches(0), patchCapacity(0) {}

GfxPatchMeshShading::GfxPatchMeshShading(const GfxPatchMeshShading& other)
    : GfxShading(other), patches(nullptr), nPatches(other.nPatches), patchCapacity(other.nPatches) {
  if (nPatches > 0) {
    patches = static_cast<ShadingPatch*>(allocArray(nPatches, sizeof(ShadingPatch)));
    std::memcpy(patches, other.patches, nPatches * sizeof(ShadingPatch));
  }
}

GfxPatchMeshShading::~GfxPatchMeshShading() { freeBlock(patches); }

bool GfxPatchMeshShading::addPatch(const ShadingPatch& p) {
  if (nPatches >= engineLimits.meshMaxPatches) return false;
  if (nPatches == patchCapacity) {
    int cap = patchCapacity == 0 ? 16 : 2 * patchCapacity;
    if (cap > engineLimits.meshMaxPatches) cap = engineLimits.meshMaxPatches;
    patches = static_cast<ShadingPatch*>(reallocArray(patches, cap, sizeof(ShadingPatch)));
    patchCapacity = cap;
  }
  patches[nPatches++] = p;
  return true;
}

GfxPatchMeshShading* GfxPatchMeshShading::fromStream(int type, const PdfDict* dict, Stream* data) {
  MeshParams p;
  if (!readMeshParams(type, dict, &p, numberAt)) return nullptr;
  GfxPatchMeshShading* shading = new GfxPatchMeshShading(type);
  if (!shading->readFunctions(dict, false)) {
    delete shading;
    return nullptr;
  }

  {
    MeshBitReader bits(data);
    // Patches read, kept or not: a stream of patches that cannot be placed
    // must not be read without end either.
    int patchesRead = 0;
    for (;;) {
      unsigned flag;
      if (!bits.readBits(p.bitsPerFlag, &flag)) break;
      int nPoints = type == 6 ? (flag == 0 ? 12 : 8) : (flag == 0 ? 16 : 12);
      int nColours = flag == 0 ? 4 : 2;
      double xs[16], ys[16];
      GfxComponents colours[4];
      bool complete = true;
      for (int i = 0; complete && i < nPoints; ++i) complete = readPoint(&bits, p, &xs[i], &ys[i]);
      for (int i = 0; complete && i < nColours; ++i) complete = readColour(&bits, p, &colours[i]);
      bits.alignToByte();
      if (!complete) break;
      if (patchesRead == engineLimits.meshMaxPatches) {
        reportError(-1, "Too many patches in shading mesh (limit %d)", engineLimits.meshMaxPatches);
        break;
      }
      ++patchesRead;

      ShadingPatch patch;
      std::memset(&patch, 0, sizeof patch);
      int first;  // the first placement the points read fill
      if (flag == 0) {
        first = 0;
        patch.colour[0][0] = colours[0];
        patch.colour[0][1] = colours[1];
        patch.colour[1][1] = colours[2];
        patch.colour[1][0] = colours[3];
      } else if (flag <= 3 && shading->nPatches > 0) {
        // The shared edge comes from the last patch kept. A first patch
        // that wants to share an edge, or a flag above 3, has nothing
        // defined to take and is skipped; its data has been read.
        const ShadingPatch& prev = shading->patches[shading->nPatches - 1];
        for (int j = 0; j < 4; ++j) {
          const int* at = kSharedEdge[flag - 1][j];
          patch.x[0][j] = prev.x[at[0]][at[1]];
          patch.y[0][j] = prev.y[at[0]][at[1]];
        }
        const int(*c)[2] = kSharedColours[flag - 1];
        patch.colour[0][0] = prev.colour[c[0][0]][c[0][1]];
        patch.colour[0][1] = prev.colour[c[1][0]][c[1][1]];
        patch.colour[1][1] = colours[0];
        patch.colour[1][0] = colours[1];
        first = 4;
      } else {
        continue;
      }
      for (int i = 0; i < nPoints; ++i) {
        const int* at = kPatchPointOrder[first + i];
        patch.x[at[0]][at[1]] = xs[i];
        patch.y[at[0]][at[1]] = ys[i];
      }
      shading->addPatch(patch);
    }
  }

  if (type == 6) {
    for (int i = 0; i < shading->nPatches; ++i) {
      coonsInterior(shading->patches[i].x);
      coonsInterior(shading->patches[i].y);
    }
  }

  if (!shading->readCommonEntries(dict)) {
    delete shading;
    return nullptr;
  }
  return shading;
}

void GfxPatchMeshShading::colorAt(double t, GfxComponents* out) const {
  double in[kGfxMaxComponents] = {0};
  in[0] = t;
  evaluateFunctions(in, out);
}

void GfxPatchMeshShading::resolveColor(const GfxComponents* stored, GfxComponents* out) const {
  if (nFuncs == 0) {
    *out = *stored;
  } else {
    colorAt(compToDouble(stored->c[0]), out);
  }
}
