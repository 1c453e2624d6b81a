// The clip of a drawing state: an inclusive integer rectangle intersected
// with any number of flattened clip paths, each with its own fill rule.
#pragma once

#include <memory>
#include <vector>

class SplashEdgeList;
class SplashEdgeScanner;
class SplashVecPath;

class SplashClipRegion {
 public:
  // xMin = floor(min(x0, x1)), xMax = floor(max(x0, x1)), likewise for y; a
  // NaN coordinate gives an empty region.
  SplashClipRegion(double x0, double y0, double x1, double y1);
  SplashClipRegion(const SplashClipRegion& other);
  ~SplashClipRegion();
  SplashClipRegion& operator=(const SplashClipRegion&) = delete;

  // Drops every clip path and sets the rectangle as the constructor does.
  int resetRect(double x0, double y0, double x1, double y1);
  // Narrows the rectangle; its right and bottom bounds are the floors of the
  // larger coordinates, so a rectangle ending on a pixel boundary includes
  // the pixel beyond it.
  int intersectRect(double x0, double y0, double x1, double y1);
  // Narrows the region by a path: an exact axis-parallel rectangle narrows
  // the rectangle, a path without edges empties the region, any other path
  // is kept as a clip path.
  int intersectPath(const SplashVecPath* path, double flatness, bool evenOdd);

  bool containsPoint(int x, int y);
  // ClipTestResult of the inclusive box; clip paths are not examined, so a
  // box meeting a region with paths is partly inside.
  int classifyRect(int x0, int y0, int x1, int y1) const;
  // ClipTestResult of pixels x0..x1 of row y.
  int classifySpan(int x0, int x1, int y);

  int xMin() const { return rectXMin; }
  int yMin() const { return rectYMin; }
  int xMax() const { return rectXMax; }
  int yMax() const { return rectYMax; }
  int pathCount() const { return count; }
  bool isEmpty() const { return rectXMax < rectXMin || rectYMax < rectYMin; }

 private:
  void setRect(double x0, double y0, double x1, double y1);
  void makeEmpty();
  void dropPaths();

  int rectXMin, rectYMin, rectXMax, rectYMax;
  // The edge lists never change once made, so that copies of the region
  // (one per saved state) share them rather than copying them.
  std::vector<std::shared_ptr<const SplashEdgeList>> paths;
  unsigned char* evenOdd;
  SplashEdgeScanner** scanners;
  int count;
  int capacity;
};
