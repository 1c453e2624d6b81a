/*
 * Holds a path as a list of subpaths, each keeping three parallel arrays: x, y and a flag per
 * point, where 1 marks a Bézier control point and 0 a point the path passes through. GfxPathSet
 * only records a move-to in pending and creates the subpath when a line, curve or close arrives,
 * so a move-to followed by another move-to leaves no empty subpath. clear keeps at most one small
 * subpath in spare, and the next openPending reuses it. Two free functions invert an affine matrix
 * and map a point through one.
 */
#include "interpreter/GfxPath.h"

#include <cmath>
#include <cstring>

#include "document/Memory.h"

namespace {

// Small paths grow in steps of 16 points; long ones double, so that a path
// of n points costs O(n) copying instead of O(n^2).
int grownSize(int size, int needed) {
  while (size < needed) size = size < 256 ? size + 16 : size * 2;
  // Starting from 16 with 300 needed, the size grows by 16 up to 256, then doubles to 512.
  return size;
}

}  // namespace

// A new part starts with its first point already in place, so n is at least 1 and xs[0] can always
// be read.
GfxPathPart::GfxPathPart(double x, double y) : n(1), size(16), closed(false) {
  xs = static_cast<double*>(allocArray(size, sizeof(double)));
  ys = static_cast<double*>(allocArray(size, sizeof(double)));
  flags = static_cast<int*>(allocArray(size, sizeof(int)));
  xs[0] = x;
  ys[0] = y;
  flags[0] = 0;
}

GfxPathPart::~GfxPathPart() {
  freeBlock(xs);
  freeBlock(ys);
  freeBlock(flags);
}

// Reuses the arrays and their capacity; only the count and the first point are reset.
void GfxPathPart::restart(double x, double y) {
  n = 1;
  closed = false;
  xs[0] = x;
  ys[0] = y;
  flags[0] = 0;
}

// The clone gets arrays of the full capacity but copies only the n entries in use.
GfxPathPart* GfxPathPart::clone() const {
  GfxPathPart* p = new GfxPathPart();
  p->n = n;
  p->size = size;
  p->closed = closed;
  p->xs = static_cast<double*>(allocArray(size, sizeof(double)));
  p->ys = static_cast<double*>(allocArray(size, sizeof(double)));
  p->flags = static_cast<int*>(allocArray(size, sizeof(int)));
  std::memcpy(p->xs, xs, n * sizeof(double));
  std::memcpy(p->ys, ys, n * sizeof(double));
  std::memcpy(p->flags, flags, n * sizeof(int));
  return p;
}

// Past kMaxPathPoints nothing is grown and false is returned, so the appends below leave the part
// unchanged.
bool GfxPathPart::reserve(int needed) {
  if (needed > kMaxPathPoints) return false;
  if (needed <= size) return true;
  size = grownSize(size, needed);
  xs = static_cast<double*>(reallocArray(xs, size, sizeof(double)));
  ys = static_cast<double*>(reallocArray(ys, size, sizeof(double)));
  flags = static_cast<int*>(reallocArray(flags, size, sizeof(int)));
  return true;
}

bool GfxPathPart::appendLine(double x, double y) {
  if (!reserve(n + 1)) return false;
  xs[n] = x;
  ys[n] = y;
  flags[n] = 0;
  ++n;
  return true;
}

bool GfxPathPart::appendCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!reserve(n + 3)) return false;
  xs[n] = x1;
  ys[n] = y1;
  flags[n] = 1;
  xs[n + 1] = x2;
  ys[n + 1] = y2;
  flags[n + 1] = 1;
  xs[n + 2] = x3;
  ys[n + 2] = y3;
  flags[n + 2] = 0;
  n += 3;
  return true;
}

// A closing line is added only when the last point differs from the first, so closing twice adds
// no second line.
void GfxPathPart::closeLoop() {
  if (xs[n - 1] != xs[0] || ys[n - 1] != ys[0]) appendLine(xs[0], ys[0]);
  closed = true;
}

void GfxPathPart::translate(double dx, double dy) {
  for (int i = 0; i < n; ++i) {
    xs[i] += dx;
    ys[i] += dy;
  }
}

// ---------------------------------------------------------------------------

GfxPathSet::GfxPathSet() : pending(false), px(0), py(0), count(0), size(16) {
  parts = static_cast<GfxPathPart**>(allocArray(size, sizeof(GfxPathPart*)));
}

GfxPathSet::~GfxPathSet() {
  for (int i = 0; i < count; ++i) delete parts[i];
  delete spare;
  freeBlock(parts);
}

namespace {

// The most points a subpath kept for reuse, and the most subpaths the kept
// list holds: a cleared path holds no more than a small one would.
const int kKeptPartPoints = 64;
const int kKeptParts = 64;

}  // namespace

void GfxPathSet::clear() {
  for (int i = 0; i < count; ++i) {
    // Only the first part of 64 points or fewer is kept, and only while spare is empty; every
    // other part is deleted.
    if (!spare && parts[i]->capacity() <= kKeptPartPoints) {
      spare = parts[i];
      continue;
    }
    delete parts[i];
  }
  count = 0;
  pending = false;
  px = py = 0;
  // A parts array that grew past 64 entries is replaced by a fresh one of 16.
  if (size > kKeptParts) {
    freeBlock(parts);
    size = 16;
    parts = static_cast<GfxPathPart**>(allocArray(size, sizeof(GfxPathPart*)));
  }
}

GfxPathSet* GfxPathSet::clone() const {
  GfxPathSet* p = new GfxPathSet();
  p->pending = pending;
  p->px = px;
  p->py = py;
  p->size = size;
  // The new set's default 16-entry array is resized to this set's size before the copies are
  // stored.
  p->parts = static_cast<GfxPathPart**>(reallocArray(p->parts, size, sizeof(GfxPathPart*)));
  p->count = count;
  for (int i = 0; i < count; ++i) p->parts[i] = parts[i]->clone();
  return p;
}

void GfxPathSet::beginSubpath(double x, double y) {
  pending = true;
  px = x;
  py = y;
}

void GfxPathSet::openPending() {
  if (!pending) return;
  if (count >= size) {
    // A pending start is turned into a real subpath here, reusing spare when there is one.
    size = grownSize(size, count + 1);
    parts = static_cast<GfxPathPart**>(reallocArray(parts, size, sizeof(GfxPathPart*)));
  }
  if (spare) {
    spare->restart(px, py);
    parts[count++] = spare;
    spare = nullptr;
  } else {
    parts[count++] = new GfxPathPart(px, py);
  }
  pending = false;
}

bool GfxPathSet::appendLine(double x, double y) {
  openPending();
  // Without a pending start this extends the last subpath, so a subpath must already exist.
  return parts[count - 1]->appendLine(x, y);
}

bool GfxPathSet::appendCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  openPending();
  return parts[count - 1]->appendCurve(x1, y1, x2, y2, x3, y3);
}

void GfxPathSet::closeLast() {
  openPending();
  parts[count - 1]->closeLoop();
}

void GfxPathSet::appendPath(const GfxPathSet* other) {
  // The array grows to exactly the needed count, and the appended parts are deep copies.
  if (count + other->count > size) {
    size = count + other->count;
    parts = static_cast<GfxPathPart**>(reallocArray(parts, size, sizeof(GfxPathPart*)));
  }
  for (int i = 0; i < other->count; ++i) parts[count++] = other->parts[i]->clone();
  // A pending start point in this set is dropped, not opened.
  pending = false;
}

void GfxPathSet::translate(double dx, double dy) {
  for (int i = 0; i < count; ++i) parts[i]->translate(dx, dy);
}

bool invertAffineMatrix(const double m[6], double out[6]) {
  // d is the determinant of the 2x2 linear part; zero or non-finite means there is no usable
  // inverse.
  double d = m[0] * m[3] - m[1] * m[2];
  if (d == 0 || !std::isfinite(d)) return false;
  double det = 1 / d;
  // The last two entries are the inverse translation, -(e, f) mapped through the inverted linear
  // part.
  double r[6] = {m[3] * det, -m[1] * det, -m[2] * det, m[0] * det, (m[2] * m[5] - m[3] * m[4]) * det,
                 (m[1] * m[4] - m[0] * m[5]) * det};
  for (double v : r) {
    if (!std::isfinite(v)) return false;
  }
  std::memcpy(out, r, sizeof r);
  return true;
}

// Points are row vectors: [x y 1] times the matrix [m0 m1; m2 m3; m4 m5].
void mapPointByMatrix(const double m[6], double x, double y, double* tx, double* ty) {
  *tx = x * m[0] + y * m[2] + m[4];
  *ty = x * m[1] + y * m[3] + m[5];
}
