// The current path: subpaths of points in user space, with flags marking the
// control points of cubic Bezier segments. A move only records a pending
// start; the first line, curve or close after it opens the subpath.
#pragma once

// Points one subpath may hold: a content stream cannot grow a path until the
// memory layer gives up. Steps past the bound are dropped (append* returns
// false) and the interpreter reports them.
const int kMaxPathPoints = 1 << 24;

class GfxPathPart {
 public:
  GfxPathPart(double x, double y);
  ~GfxPathPart();
  GfxPathPart(const GfxPathPart&) = delete;
  GfxPathPart& operator=(const GfxPathPart&) = delete;

  GfxPathPart* clone() const;
  // Back to the one point (x, y), its storage kept.
  void restart(double x, double y);
  bool appendLine(double x, double y);
  bool appendCurve(double x1, double y1, double x2, double y2, double x3, double y3);
  void closeLoop();
  void translate(double dx, double dy);

  int pointCount() const { return n; }
  int capacity() const { return size; }
  double x(int i) const { return xs[i]; }
  double y(int i) const { return ys[i]; }
  bool isCurvePoint(int i) const { return flags[i] != 0; }
  double lastX() const { return xs[n - 1]; }
  double lastY() const { return ys[n - 1]; }
  bool isClosed() const { return closed; }

 private:
  GfxPathPart() {}
  bool reserve(int needed);

  double* xs;
  double* ys;
  int* flags;
  int n;
  int size;
  bool closed;
};

class GfxPathSet {
 public:
  GfxPathSet();
  ~GfxPathSet();
  GfxPathSet(const GfxPathSet&) = delete;
  GfxPathSet& operator=(const GfxPathSet&) = delete;

  GfxPathSet* clone() const;
  // Empties the path. A small subpath's storage is kept for the next one:
  // a shading's thousands of bands, each its own path, then allocate none.
  void clear();
  void beginSubpath(double x, double y);
  // These need a current point (hasCurrentPoint); false when the step was
  // dropped because the subpath is full.
  bool appendLine(double x, double y);
  bool appendCurve(double x1, double y1, double x2, double y2, double x3, double y3);
  void closeLast();
  void appendPath(const GfxPathSet* other);
  void translate(double dx, double dy);

  bool hasCurrentPoint() const { return count > 0 || pending; }
  bool hasSegments() const { return count > 0; }
  int partCount() const { return count; }
  int capacity() const { return size; }
  GfxPathPart* part(int i) const { return parts[i]; }
  double lastX() const { return parts[count - 1]->lastX(); }
  double lastY() const { return parts[count - 1]->lastY(); }
  bool isStartPending() const { return pending; }
  double pendingX() const { return px; }
  double pendingY() const { return py; }

 private:
  void openPending();

  bool pending;
  double px, py;
  GfxPathPart** parts;
  int count;
  int size;
  GfxPathPart* spare = nullptr;
};

// out = inverse of the affine matrix m; false (out untouched) when m is
// singular or not finite.
bool invertAffineMatrix(const double m[6], double out[6]);
void mapPointByMatrix(const double m[6], double x, double y, double* tx, double* ty);
