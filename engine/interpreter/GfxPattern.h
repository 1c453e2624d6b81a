// Patterns: tiling patterns (type 1, a cell of content repeated on a
// lattice) and shading patterns (type 2, a shading under a matrix), read
// from a pattern resource into plain fields. The cell contents are not
// interpreted here.
//
// The caller of the factory owns the result; clone() makes an independent
// copy (a tiling pattern's copy shares the reference-counted resources
// dictionary and content stream, which are never changed).
#pragma once

#include "document/PdfObject.h"

class GfxShading;

// The smallest XStep or YStep magnitude a tiling pattern may have: the cell
// loop divides by the steps, and a step near zero would ask for a practically
// endless number of cells.
const double kMinPatternStep = 1e-6;

class GfxPattern {
 public:
  explicit GfxPattern(int type) : type(type) {}
  virtual ~GfxPattern() {}
  GfxPattern(const GfxPattern&) = delete;
  GfxPattern& operator=(const GfxPattern&) = delete;

  // Reads a resolved pattern dictionary or stream; null when it is not a
  // pattern of type 1 or 2, or cannot be built.
  static GfxPattern* fromObject(const PdfObject* obj);

  virtual GfxPattern* clone() const = 0;
  int patternType() const { return type; }

 private:
  int type;
};

class GfxTilingPattern : public GfxPattern {
 public:
  ~GfxTilingPattern() override;
  // obj must be a stream; null otherwise, and null after a message when a
  // step is missing, not a number, zero or too small. Other bad entries
  // fall back to defaults.
  static GfxTilingPattern* fromStream(const PdfObject* obj);
  GfxPattern* clone() const override;

  int paintType() const { return paint; }
  int tilingType() const { return tiling; }
  // xMin, yMin, xMax, yMax of the cell.
  const double* bbox() const { return box; }
  double xStep() const { return stepX; }
  double yStep() const { return stepY; }
  // The resources dictionary, or null.
  const PdfDict* resourceDict() const { return resources.isDict() ? resources.getDict() : nullptr; }
  // Pattern space to the default space of the form that uses it.
  const double* matrix() const { return mat; }
  // The pattern's own stream, holding the cell's content.
  const PdfObject* contents() const { return &content; }

 private:
  GfxTilingPattern();

  int paint;
  int tiling;
  double box[4];
  double stepX, stepY;
  PdfObject resources;  // a dictionary or null
  double mat[6];
  PdfObject content;  // the stream
};

class GfxShadingPattern : public GfxPattern {
 public:
  ~GfxShadingPattern() override;
  // obj must be a dictionary; null otherwise, or when its shading cannot be
  // built.
  static GfxShadingPattern* fromDict(const PdfObject* obj);
  GfxPattern* clone() const override;

  const GfxShading* shading() const { return shade; }
  const double* matrix() const { return mat; }

 private:
  GfxShadingPattern(GfxShading* shading, const double* matrix);

  GfxShading* shade;
  double mat[6];
};
