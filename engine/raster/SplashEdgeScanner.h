// Scan conversion of a sorted edge list into whole-pixel spans. Pixel row y
// covers the band y <= Y < y + 1; every pixel an edge touches within the band
// belongs to the row's spans, together with the pixels between edges that the
// fill rule (even-odd or non-zero winding) puts inside.
#pragma once

class SplashEdgeList;
struct EdgeSegment;

struct EdgeCrossing {
  int x0;
  int x1;
  int winding;
  int edge;  // the scanner's own: which of its active edges crosses here
};

class SplashEdgeScanner {
 public:
  // The edge list must outlive the scanner, and be sorted unless convex is
  // set. convex: the edges are those of one convex polygon
  // (isConvexPolygon), in any order; each row then has one span, from the
  // first to the last pixel its edges touch, which is what the rule makes of
  // such a polygon, found without ordering edges or crossings.
  SplashEdgeScanner(const SplashEdgeList* edges, bool evenOdd, bool convex = false);
  // Whether the edges are those of one closed subpath of a few straight
  // edges that bounds a convex area: a band of a shading, a box at a
  // slant. A polygon that doubles back or winds twice is not.
  static bool isConvexPolygon(const SplashEdgeList* edges);
  ~SplashEdgeScanner();
  SplashEdgeScanner(const SplashEdgeScanner&) = delete;
  SplashEdgeScanner& operator=(const SplashEdgeScanner&) = delete;

  // Integer bounding box of all edges; (1, 1, 0, 0) for no edges.
  int xMin() const { return boxXMin; }
  int yMin() const { return boxYMin; }
  int xMax() const { return boxXMax; }
  int yMax() const { return boxYMax; }

  // The next span of row y, left to right; false when the row has no more.
  // Asking for another row starts that row from its first span.
  bool nextSpan(int y, int* x0, int* x1);
  bool containsPoint(int x, int y);
  // True when every pixel x0..x1 of row y is inside.
  bool containsSpan(int x0, int x1, int y);
  // Leftmost crossing start and rightmost crossing end of row y, or
  // xMax + 1 and xMax when the row has none.
  void spanBounds(int y, int* xLeft, int* xRight);

 private:
  void computeCrossings(int y);
  bool insideBy(int windingSum) const {
    return evenOddRule ? (windingSum & 1) != 0 : windingSum != 0;
  }

  // An edge taken in, with what its crossings need: a row's work is then
  // a few operations an edge, without going back to the list.
  struct ActiveEdge {
    double yTop, yBottom;
    double x0, y0, slope;  // a sloped edge's x at y is x0 + (y - y0) * slope
    double lo, hi;         // its columns, which that x is held within
    // Where a sloped edge leaves row activeY: where it enters the row below.
    double xNext;
    int winding;           // where it spans a row's top line; 0 horizontal
    bool sloped;
  };
  void takeIn(const EdgeSegment& s, ActiveEdge* a) const;
  // The crossing of an active edge with row yd; xNext is its x at the
  // row's top when rowsFollow.
  void crossRow(ActiveEdge* a, double yd, bool rowsFollow, EdgeCrossing* c) const;
  void grow();

  // A convex polygon's row: its one crossing, from all its edges.
  void computeConvexRow(int y);

  const SplashEdgeList* list;
  bool evenOddRule;
  bool convexMode;
  int boxXMin, boxYMin, boxXMax, boxYMax;
  int crossY;
  // The edges that reach row activeY or below and begin above its end, in
  // slots of active (those of ended edges listed in freeSlots), and the
  // first edge not yet taken in: rows asked for in order visit each edge
  // once to take it in and once more per row it spans, not the ended edges
  // before it (a long stroke's outline has thousands).
  ActiveEdge* active;
  int slotCount;
  int* freeSlots;
  int freeCount;
  int activeY;
  int nextEdge;
  // A crossing an active edge, left to right: the next row finds its edges
  // nearly in order. Each array has room for capacity.
  EdgeCrossing* crossings;
  int capacity;
  int crossCount;
  int crossIndex;
  int windingSum;
  // Room for the edges of a row of a small shape, without an allocation.
  static constexpr int kInlineCrossings = 16;
  EdgeCrossing inlineCrossings[kInlineCrossings];
  ActiveEdge inlineActive[kInlineCrossings];
  int inlineFree[kInlineCrossings];
};
