// Shadings: the seven PDF shading types, read once from their dictionary (and,
// for the meshes, their packed data stream) into plain numbers, functions
// and arrays that the interpreter's shading fills walk.
//
// Type 1 is function-based, 2 axial, 3 radial; 4 and 5 are triangle meshes
// (free-form and lattice), 6 and 7 patch meshes (Coons and tensor-product).
// The caller of the factory owns the result; a shading owns its colour
// space, functions and arrays, and clone() copies all of them.
#pragma once

#include "interpreter/GfxColor.h"

class Function;
class GfxColorSpace;
class PdfDict;
class PdfObject;
class Stream;

// Functions one shading may hold.
const int kShadingMaxFunctions = 32;

// The magnitude every number of a shading or pattern is held to: far beyond
// any real coordinate, and small enough that the sums and products the
// mesh decoding and the shading fills make of a few of them stay finite.
const double kMaxShadingNumber = 1e30;

class GfxShading {
 public:
  explicit GfxShading(int type);
  virtual ~GfxShading();
  GfxShading& operator=(const GfxShading&) = delete;

  // Reads a resolved shading dictionary, or a stream (whose dictionary is
  // read; the mesh types need one); null (after a message) when it cannot
  // be read. Anything else gives null without a message.
  static GfxShading* fromObject(const PdfObject* obj);

  virtual GfxShading* clone() const = 0;

  // ColorSpace, Background and BBox; false when the colour space cannot be
  // read (the shading is then unusable).
  bool readCommonEntries(const PdfDict* dict);

  int shadingType() const { return type; }
  const GfxColorSpace* colorSpace() const { return space; }
  bool hasBackground() const { return hasBg; }
  const GfxComponents* background() const { return &bg; }
  // The box as written in "BBox", not normalised.
  bool hasBox() const { return hasBBox; }
  void box(double* xMin, double* yMin, double* xMax, double* yMax) const;
  int functionCount() const { return nFuncs; }
  const Function* function(int i) const { return funcs[i]; }

 protected:
  // Copies the common part and clones the colour space and functions.
  GfxShading(const GfxShading& other);

  // Element i of array as a number (an integer converted); false for
  // anything else. NaN gives 0 and magnitudes beyond kMaxShadingNumber are
  // clamped to it, so that no shading number is other than finite.
  static bool numberAt(const PdfObject& array, int i, double* out);
  // The entry key as an array of exactly n numbers (n at most 6) into out;
  // false, with out untouched, for anything else.
  static bool numbersEntry(const PdfDict* dict, const char* key, int n, double* out);

  // The "Function" entry: one function, or an array of at most 32. With
  // required false an absent (null) entry gives no functions. False (after
  // a message) when the entry cannot be read.
  bool readFunctions(const PdfDict* dict, bool required);
  // What axial and radial shadings read alike after their Coords: the
  // parameter domain (default 0 1) into t0 and t1, the two extends, the
  // required functions and the common entries. False when these fail.
  bool readParametricEntries(const PdfDict* dict, double* t0, double* t1, bool* extend0, bool* extend1);

  // Runs every function on in (32 values) and converts the results to
  // components: function i writes its outputs from element i on, later
  // functions overwriting earlier ones, and outputs that would fall past
  // the 32nd element are dropped. With no functions every component is 0.
  void evaluateFunctions(const double* in, GfxComponents* out) const;

  int type;
  GfxColorSpace* space;
  GfxComponents bg;
  bool hasBg;
  double bbox[4];
  bool hasBBox;
  Function* funcs[kShadingMaxFunctions];
  int nFuncs;
};

// Type 1: colour as a function of (x, y) over a rectangle of the domain.
class GfxFunctionShading : public GfxShading {
 public:
  GfxFunctionShading();
  static GfxFunctionShading* fromDict(const PdfDict* dict);
  GfxShading* clone() const override { return new GfxFunctionShading(*this); }

  // The corners (x0, y0) and (x1, y1) of the domain.
  void domain(double* x0, double* y0, double* x1, double* y1) const;
  // Domain space to shading space.
  const double* matrix() const { return mat; }
  // The inputs are used as given, not clipped to the domain.
  void colorAt(double x, double y, GfxComponents* out) const;

 private:
  GfxFunctionShading(const GfxFunctionShading& other) = default;

  double x0, y0, x1, y1;
  double mat[6];
};

// Type 2: colour along an axis from (x0, y0) to (x1, y1).
class GfxAxialShading : public GfxShading {
 public:
  GfxAxialShading();
  static GfxAxialShading* fromDict(const PdfDict* dict);
  GfxShading* clone() const override { return new GfxAxialShading(*this); }

  void coords(double* x0, double* y0, double* x1, double* y1) const;
  double domainStart() const { return t0; }
  double domainEnd() const { return t1; }
  bool extendStart() const { return extend0; }
  bool extendEnd() const { return extend1; }
  // The parameter is used as given, not clipped to the domain.
  void colorAt(double t, GfxComponents* out) const;

 private:
  GfxAxialShading(const GfxAxialShading& other) = default;

  double x0, y0, x1, y1;
  double t0, t1;
  bool extend0, extend1;
};

// Type 3: colour between the circles (x0, y0, r0) and (x1, y1, r1).
class GfxRadialShading : public GfxShading {
 public:
  GfxRadialShading();
  static GfxRadialShading* fromDict(const PdfDict* dict);
  GfxShading* clone() const override { return new GfxRadialShading(*this); }

  void coords(double* x0, double* y0, double* r0, double* x1, double* y1, double* r1) const;
  double domainStart() const { return t0; }
  double domainEnd() const { return t1; }
  bool extendStart() const { return extend0; }
  bool extendEnd() const { return extend1; }
  void colorAt(double t, GfxComponents* out) const;

 private:
  GfxRadialShading(const GfxRadialShading& other) = default;

  double x0, y0, r0, x1, y1, r1;
  double t0, t1;
  bool extend0, extend1;
};

// ---------------------------------------------------------------------------
// Meshes

// One vertex of a triangle mesh, decoded. With functions, component 0 holds
// the parameter t.
struct ShadingVertex {
  double x, y;
  GfxComponents colour;
};

// One patch of a patch mesh: 16 control points (row index first) and the
// colours of its corners: [0][0] belongs to point [0][0], [0][1] to [0][3],
// [1][1] to [3][3] and [1][0] to [3][0]. With functions, component 0 of a
// corner colour holds the parameter t.
struct ShadingPatch {
  double x[4][4];
  double y[4][4];
  GfxComponents colour[2][2];
};

// Reads the items of mesh data, most significant bit first. Construction
// resets the stream, destruction closes it.
class MeshBitReader {
 public:
  explicit MeshBitReader(Stream* str);
  ~MeshBitReader();
  MeshBitReader(const MeshBitReader&) = delete;
  MeshBitReader& operator=(const MeshBitReader&) = delete;

  // An unsigned item of n bits (1 to 32); false when the data ends inside
  // it (the bits left are dropped) or n is out of range.
  bool readBits(int n, unsigned* value);
  // Drops the bits left in the current byte.
  void alignToByte() { bitsLeft = 0; }

 private:
  Stream* str;
  unsigned buf;
  int bitsLeft;
};

// Types 4 and 5.
class GfxGouraudTriangleShading : public GfxShading {
 public:
  explicit GfxGouraudTriangleShading(int type);
  ~GfxGouraudTriangleShading() override;
  static GfxGouraudTriangleShading* fromStream(int type, const PdfDict* dict, Stream* data);
  GfxShading* clone() const override { return new GfxGouraudTriangleShading(*this); }

  int vertexCount() const { return nVertices; }
  const ShadingVertex* vertex(int i) const { return &vertices[i]; }
  int triangleCount() const { return nTriangles; }
  // The vertex indices of triangle i, in stored order.
  void triangleVertices(int i, int* v0, int* v1, int* v2) const;
  // The corners of triangle i with their colours; with functions the stored
  // parameter is mapped through them.
  void triangle(int i, double* x0, double* y0, GfxComponents* colour0, double* x1, double* y1,
                GfxComponents* colour1, double* x2, double* y2, GfxComponents* colour2) const;

 private:
  GfxGouraudTriangleShading(const GfxGouraudTriangleShading& other);
  void vertexColor(const ShadingVertex* v, GfxComponents* out) const;
  bool addVertex(const ShadingVertex& v);
  void addTriangle(int a, int b, int c);
  void buildLattice(int verticesPerRow);

  ShadingVertex* vertices;
  int nVertices;
  int vertexCapacity;
  int* triangles;  // three indices per triangle
  int nTriangles;
  int triangleCapacity;
};

// Types 6 and 7.
class GfxPatchMeshShading : public GfxShading {
 public:
  explicit GfxPatchMeshShading(int type);
  ~GfxPatchMeshShading() override;
  static GfxPatchMeshShading* fromStream(int type, const PdfDict* dict, Stream* data);
  GfxShading* clone() const override { return new GfxPatchMeshShading(*this); }

  int patchCount() const { return nPatches; }
  const ShadingPatch* patch(int i) const { return &patches[i]; }
  // The colour of the parameter t through the functions.
  void colorAt(double t, GfxComponents* out) const;
  // The colour to paint for a stored (or interpolated) corner colour: with
  // functions its component 0 is the parameter t and is mapped through
  // them; without, the colour itself.
  void resolveColor(const GfxComponents* stored, GfxComponents* out) const;

 private:
  GfxPatchMeshShading(const GfxPatchMeshShading& other);
  bool addPatch(const ShadingPatch& p);

  ShadingPatch* patches;
  int nPatches;
  int patchCapacity;
};
