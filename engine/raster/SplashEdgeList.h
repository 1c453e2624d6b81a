// A path flattened into straight edges: curves and arcs subdivided until
// they lie within the flatness, every edge with its slopes and EdgeFlags
// (the pieces of a curve or arc after its first are edgeSmoothStart).
#pragma once

class SplashVecPath;

// Most edges one list holds (a curve alone may flatten into 1024); edges
// beyond are dropped, so that a hostile path cannot exhaust memory.
const int kMaxEdgeCount = 1 << 21;

struct EdgeSegment {
  double x0, y0;
  double x1, y1;
  double slopeXPerY;  // 0 for horizontal and vertical edges
  int flags;          // EdgeFlags
};

// Pixel columns xMin..xMax and rows yMin..yMax (inclusive) that a fill asks
// the scanner about.
struct EdgeView {
  int xMin, yMin, xMax, yMax;
};

class SplashEdgeList {
 public:
  SplashEdgeList();
  // Flattens the path. With closeSubpaths, every subpath gets an edge back to
  // its first point and no edge is an open end; without, the open ends of
  // unclosed subpaths are flagged for caps. A curve or arc with a NaN
  // coordinate adds no edges; infinite ones stand at the device range.
  //
  // With a view (closed subpaths only), a piece of a curve or arc lying
  // wholly left of, right of, above or below the view becomes its chord:
  // within the view the chord gives every row the same crossings and
  // windings, so the pixels there are the same, and a huge curve or circle
  // costs edges only where it passes the view.
  SplashEdgeList(const SplashVecPath* path, double flatness, bool closeSubpaths,
                 const EdgeView* view = nullptr);
  SplashEdgeList(const SplashEdgeList& other);
  ~SplashEdgeList();
  SplashEdgeList& operator=(const SplashEdgeList&) = delete;

  // Orders the edges by the pixel row their upper end lies in (the floor
  // of the smaller y), the order the scanner takes them in; edges of one
  // row come in no set order.
  void sortEdges();
  // The integer box of the edges (floors of their least and greatest x and
  // y) as sortEdges found it on its way; false when it did not or the
  // edges may have changed since.
  bool sortedBox(int* xMin, int* yMin, int* xMax, int* yMax) const {
    if (!boxKnown) return false;
    *xMin = boxXMin;
    *yMin = boxYMin;
    *xMax = boxXMax;
    *yMax = boxYMax;
    return true;
  }

  // Adds the edge (x0, y0) → (x1, y1) with the given flags (edgeFirst,
  // edgeLast, edgeOpenStart, edgeOpenEnd) and the derived ones. Coordinates
  // are clamped to the device range; an edge with a NaN coordinate, or one
  // past kMaxEdgeCount, is dropped.
  void addEdge(double x0, double y0, double x1, double y1, int flags);

  int count() const { return n; }
  EdgeSegment* edges() {
    boxKnown = false;
    return segs;
  }
  const EdgeSegment* edges() const { return segs; }
  const EdgeSegment& at(int i) const { return segs[i]; }

 private:
  // settled: the points are known to be numbers within the device range,
  // as all the curve's pieces then are.
  void flattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                    double y3, double flatness, bool first, bool last, bool openStart,
                    bool openEnd, bool settled);
  void flattenArc(double x0, double y0, double x1, double y1, double xc, double yc,
                  double flatness, bool first, bool last, bool openStart, bool openEnd);
  void flattenArcQuadrant(int quadrant, double xp, double yp, double xq, double yq, double xc,
                          double yc, double r, double flatness, bool first, bool last,
                          bool openStart, bool openEnd, bool smoothStart);
  // The edge added, inline in the flattening loops; addEdge is its
  // out-of-line entry.
  inline void appendEdge(double x0, double y0, double x1, double y1, int flags);
  // The same for ends known to be numbers within the device range, which
  // the checks and clamps would leave as they are.
  inline void appendSettledEdge(double x0, double y0, double x1, double y1, int flags);
  void grow();
  // True when the box (device coordinates) lies wholly beside the view.
  bool besideView(double xLo, double yLo, double xHi, double yHi) const;

  // A path of a few edges (a box, a small shape, a glyph's stem) keeps them
  // here, with no allocation: a page of a thousand small fills made a
  // thousand, and freed them again.
  static constexpr int kInlineEdges = 8;

  EdgeSegment* segs;
  int n;
  int capacity;
  const EdgeView* cull;  // while flattening only
  bool boxKnown = false;
  int boxXMin = 0, boxYMin = 0, boxXMax = 0, boxYMax = 0;
  EdgeSegment inlineSegs[kInlineEdges];
};
