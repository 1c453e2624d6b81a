// Scan conversion of a sorted edge list into whole-pixel spans. Pixel row y
// covers the band y <= Y < y + 1; every pixel an edge touches within the band
// belongs to the row's spans, together with the pixels between edges that the
// fill rule (even-odd or non-zero winding) puts inside.
#pragma once

class SplashEdgeList;

struct EdgeCrossing {
  int x0;
  int x1;
  int winding;
};

class SplashEdgeScanner {
 public:
  // The edge list must be sorted and must outlive the scanner.
  SplashEdgeScanner(const SplashEdgeList* edges, bool evenOdd);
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

  const SplashEdgeList* list;
  bool evenOddRule;
  int boxXMin, boxYMin, boxXMax, boxYMax;
  int crossY;
  // The edges that reach row activeY or below and begin above its end,
  // and the first edge not yet taken in: rows asked for in order visit
  // each edge once to take it in and once more per row it spans, not the
  // ended edges before it (a long stroke's outline has thousands).
  int* active;
  int activeCount;
  int activeCapacity;
  int activeY;
  int nextEdge;
  EdgeCrossing* crossings;
  int crossCount;
  int crossCapacity;
  int crossIndex;
  int windingSum;
  // The crossings of a row of a small shape, without an allocation.
  static constexpr int kInlineCrossings = 16;
  EdgeCrossing inlineCrossings[kInlineCrossings];
  int inlineActive[kInlineCrossings];
};
