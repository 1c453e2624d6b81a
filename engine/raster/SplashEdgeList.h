// A path flattened into straight edges: curves and arcs subdivided until
// they lie within the flatness, every edge with its slopes and EdgeFlags.
#pragma once

class SplashVecPath;

// Most edges one list holds (a curve alone may flatten into 1024); edges
// beyond are dropped, so that a hostile path cannot exhaust memory.
const int kMaxEdgeCount = 1 << 21;

struct EdgeSegment {
  double x0, y0;
  double x1, y1;
  double slopeXPerY;  // 0 for horizontal and vertical edges
  double slopeYPerX;  // 0 for horizontal and vertical edges
  int flags;          // EdgeFlags
};

class SplashEdgeList {
 public:
  SplashEdgeList();
  // Flattens the path. With closeSubpaths, every subpath gets an edge back to
  // its first point and no edge is an open end; without, the open ends of
  // unclosed subpaths are flagged for caps.
  SplashEdgeList(const SplashVecPath* path, double flatness, bool closeSubpaths);
  SplashEdgeList(const SplashEdgeList& other);
  ~SplashEdgeList();
  SplashEdgeList& operator=(const SplashEdgeList&) = delete;

  // Orders the edges by their upper end: smaller y first, then smaller x.
  void sortEdges();

  // Adds the edge (x0, y0) → (x1, y1) with the given flags (edgeFirst,
  // edgeLast, edgeOpenStart, edgeOpenEnd) and the derived ones. Coordinates
  // are clamped to the device range; an edge with a NaN coordinate, or one
  // past kMaxEdgeCount, is dropped.
  void addEdge(double x0, double y0, double x1, double y1, int flags);

  int count() const { return n; }
  EdgeSegment* edges() { return segs; }
  const EdgeSegment* edges() const { return segs; }
  const EdgeSegment& at(int i) const { return segs[i]; }

 private:
  void flattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                    double y3, double flatness, bool first, bool last, bool openStart,
                    bool openEnd);
  void flattenArc(double x0, double y0, double x1, double y1, double xc, double yc,
                  double flatness, bool first, bool last, bool openStart, bool openEnd);
  void flattenArcQuadrant(int quadrant, double xp, double yp, double xq, double yq, double xc,
                          double yc, double r, double flatness, bool first, bool last,
                          bool openStart, bool openEnd);

  EdgeSegment* segs;
  int n;
  int capacity;
};
