/*
 * Holds the clip as a pixel rectangle plus a list of clip paths. Entry i of paths, evenOdd and
 * scanners belongs to the same path, and count tells how many entries are in use. intersectPath
 * either narrows the rectangle, empties it, or appends a sorted edge list with its fill-rule byte
 * and a scanner built on it. The point and span tests check the rectangle first and then require
 * every scanner to agree. A copied region shares the edge lists but builds its own scanners over
 * them.
 */
#include "raster/SplashClipRegion.h"

#include <algorithm>
#include <cmath>

#include "document/Memory.h"
#include "raster/RasterTypes.h"
#include "raster/SplashEdgeList.h"
#include "raster/SplashEdgeScanner.h"
#include "raster/SplashVecPath.h"

namespace {

bool anyNan(double a, double b, double c, double d) {
  return std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d);
}

}  // namespace

// Starts with no clip paths and null arrays, so dropPaths in the destructor has nothing to free.
SplashClipRegion::SplashClipRegion(double x0, double y0, double x1, double y1)
    : evenOdd(nullptr), scanners(nullptr), count(0), capacity(0) {
  setRect(x0, y0, x1, y1);
}

SplashClipRegion::SplashClipRegion(const SplashClipRegion& other)
    : rectXMin(other.rectXMin), rectYMin(other.rectYMin), rectXMax(other.rectXMax),
      rectYMax(other.rectYMax), paths(other.paths), evenOdd(nullptr), scanners(nullptr),
      count(other.count), capacity(other.capacity) {
  // The copy gets arrays of the same capacity, so the next intersectPath grows them the same way
  // the source would. With capacity 0 they stay null and count is 0.
  if (capacity > 0) {
    evenOdd = static_cast<unsigned char*>(allocArray(capacity, 1));
    scanners = static_cast<SplashEdgeScanner**>(allocArray(capacity, sizeof(SplashEdgeScanner*)));
  }
  for (int i = 0; i < count; ++i) {
    evenOdd[i] = other.evenOdd[i];
    // The fill rule comes back from the low bit of the stored byte.
    scanners[i] = new SplashEdgeScanner(paths[i].get(), (evenOdd[i] & 1) != 0);
  }
}

SplashClipRegion::~SplashClipRegion() { dropPaths(); }

void SplashClipRegion::dropPaths() {
  // The scanners are deleted while the lists they were built on are still held by paths.
  for (int i = 0; i < count; ++i) delete scanners[i];
  paths.clear();
  freeBlock(evenOdd);
  freeBlock(scanners);
  evenOdd = nullptr;
  scanners = nullptr;
  count = capacity = 0;
}

void SplashClipRegion::makeEmpty() {
  // Setting the maximum below the minimum (0 against -1) is what isEmpty tests for.
  rectXMin = rectYMin = 0;
  rectXMax = rectYMax = -1;
}

void SplashClipRegion::setRect(double x0, double y0, double x1, double y1) {
  if (anyNan(x0, y0, x1, y1)) {
    makeEmpty();
    return;
  }
  // NaN was ruled out above, so the fallback of 0 is not reached. Example: (0, 0, 99.5, 49) gives
  // x 0..99 and y 0..49.
  rectXMin = floorToPixel(std::min(x0, x1), 0);
  rectXMax = floorToPixel(std::max(x0, x1), 0);
  rectYMin = floorToPixel(std::min(y0, y1), 0);
  rectYMax = floorToPixel(std::max(y0, y1), 0);
}

int SplashClipRegion::resetRect(double x0, double y0, double x1, double y1) {
  dropPaths();
  setRect(x0, y0, x1, y1);
  return 0;
}

int SplashClipRegion::intersectRect(double x0, double y0, double x1, double y1) {
  if (anyNan(x0, y0, x1, y1)) {
    makeEmpty();
    return 0;
  }
  // The result may cross and so become empty. Example: 0..99 intersected with x from 120 to 200
  // gives xMin 120 and xMax 99.
  rectXMin = std::max(rectXMin, floorToPixel(std::min(x0, x1), 0));
  rectXMax = std::min(rectXMax, floorToPixel(std::max(x0, x1), 0));
  rectYMin = std::max(rectYMin, floorToPixel(std::min(y0, y1), 0));
  rectYMax = std::min(rectYMax, floorToPixel(std::max(y0, y1), 0));
  return 0;
}

int SplashClipRegion::intersectPath(const SplashVecPath* path, double flatness, bool rule) {
  SplashEdgeList* list = new SplashEdgeList(path, flatness, true);
  int n = list->count();
  if (n == 0) {
    delete list;
    // Empties the rectangle but leaves existing paths in place.
    rectXMax = rectXMin - 1;
    rectYMax = rectYMin - 1;
    return 0;
  }
  // The list was built with subpaths closed, so a rectangle's closing edge is among the four.
  if (n == 4) {
    const EdgeSegment* e = list->edges();
    // Four edges alternating vertical and horizontal, each starting where
    // the one before it ends, and the last ending where the first starts.
    bool joined = e[0].x1 == e[1].x0 && e[0].y1 == e[1].y0 && e[1].x1 == e[2].x0 &&
                  e[1].y1 == e[2].y0 && e[2].x1 == e[3].x0 && e[2].y1 == e[3].y0 &&
                  e[3].x1 == e[0].x0 && e[3].y1 == e[0].y0;
    bool verticalFirst = e[0].x0 == e[0].x1 && e[2].x0 == e[2].x1 && e[1].y0 == e[1].y1 &&
                         e[3].y0 == e[3].y1;
    bool horizontalFirst = e[0].y0 == e[0].y1 && e[2].y0 == e[2].y1 && e[1].x0 == e[1].x1 &&
                           e[3].x0 == e[3].x1;
    if (joined && (verticalFirst || horizontalFirst)) {
      // The start of edge 0 and the start of edge 2 are opposite corners whichever way the
      // rectangle runs.
      intersectRect(e[0].x0, e[0].y0, e[2].x0, e[2].y0);
      delete list;
      return 0;
    }
  }
  if (count == capacity) {
    // Both arrays are reallocated to the same capacity, first 32 and then doubling.
    capacity = capacity == 0 ? 32 : capacity * 2;
    evenOdd = static_cast<unsigned char*>(reallocArray(evenOdd, capacity, 1));
    scanners = static_cast<SplashEdgeScanner**>(
        reallocArray(scanners, capacity, sizeof(SplashEdgeScanner*)));
  }
  // Sorted before the scanner is built on it, since the scanner takes edges in by their upper
  // rows.
  list->sortEdges();
  // The shared pointer now owns the list, so it is not deleted here.
  paths.emplace_back(list);
  evenOdd[count] = rule ? 1 : 0;
  scanners[count] = new SplashEdgeScanner(list, rule);
  ++count;
  return 0;
}

bool SplashClipRegion::containsPoint(int x, int y) {
  if (x < rectXMin || x > rectXMax || y < rectYMin || y > rectYMax) return false;
  // The region is the intersection, so each path must contain the point.
  for (int i = 0; i < count; ++i) {
    if (!scanners[i]->containsPoint(x, y)) return false;
  }
  return true;
}

int SplashClipRegion::classifyRect(int x0, int y0, int x1, int y1) const {
  if (isEmpty()) return clipAllOutside;
  if (x1 < rectXMin || x0 > rectXMax || y1 < rectYMin || y0 > rectYMax) return clipAllOutside;
  // With any clip path present, even a box inside the rectangle counts as partly inside.
  if (x0 >= rectXMin && x1 <= rectXMax && y0 >= rectYMin && y1 <= rectYMax && count == 0) {
    return clipAllInside;
  }
  return clipPartlyInside;
}

int SplashClipRegion::classifySpan(int x0, int x1, int y) {
  if (isEmpty()) return clipAllOutside;
  if (x1 < rectXMin || x0 > rectXMax || y < rectYMin || y > rectYMax) return clipAllOutside;
  if (x0 < rectXMin || x1 > rectXMax) return clipPartlyInside;
  for (int i = 0; i < count; ++i) {
    // A span that a path leaves wholly or partly out is reported as partly inside, never as all
    // outside.
    if (!scanners[i]->containsSpan(x0, x1, y)) return clipPartlyInside;
  }
  return clipAllInside;
}
