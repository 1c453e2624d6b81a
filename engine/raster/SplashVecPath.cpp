/*
 * Stores a path as two parallel arrays, points and one flag byte per point, that reserve grows
 * together. subpathStart indexes the first point of the current subpath, and there is a current
 * point only while it is below n. Each segment call first clears pathLast on the previous end
 * point and then appends points, so only a subpath's newest point carries pathLast. closeSubpath
 * moves subpathStart to n, so the next segment needs startSubpath first.
 */
#include "raster/SplashVecPath.h"

#include <cstring>

#include "document/Memory.h"
#include "raster/RasterTypes.h"

// Nothing is allocated until the first reserve, and subpathStart equal to n means no current
// point.
SplashVecPath::SplashVecPath() : pts(nullptr), flagBytes(nullptr), n(0), capacity(0), subpathStart(0) {}

SplashVecPath::SplashVecPath(const SplashVecPath& other)
    : pts(nullptr), flagBytes(nullptr), n(other.n), capacity(other.capacity),
      subpathStart(other.subpathStart) {
  // Allocates other's full capacity but copies only its n used points.
  if (capacity > 0) {
    pts = static_cast<PathPoint*>(allocArray(capacity, sizeof(PathPoint)));
    flagBytes = static_cast<unsigned char*>(allocArray(capacity, 1));
    if (n > 0) {
      std::memcpy(pts, other.pts, sizeof(PathPoint) * n);
      std::memcpy(flagBytes, other.flagBytes, n);
    }
  }
}

SplashVecPath::~SplashVecPath() {
  freeBlock(pts);
  freeBlock(flagBytes);
}

void SplashVecPath::reserve(int more) {
  // Sums in long long so n + more cannot overflow int; for example n 40, capacity 32 and more 1
  // want 41, so capacity doubles from 32 to 64.
  if (more <= 0 || static_cast<long long>(n) + more <= capacity) return;
  long long wanted = static_cast<long long>(n) + more;
  long long grown = capacity == 0 ? 32 : capacity;
  while (grown < wanted) grown *= 2;
  // Beyond an int the memory layer refuses the size; callers bound paths.
  int newCapacity = grown > 0x7fffffff ? 0x7fffffff : static_cast<int>(grown);
  // Both arrays get the same capacity, so every index has a point and a flag.
  pts = static_cast<PathPoint*>(reallocArray(pts, newCapacity, sizeof(PathPoint)));
  flagBytes = static_cast<unsigned char*>(reallocArray(flagBytes, newCapacity, 1));
  capacity = newCapacity;
}

void SplashVecPath::appendPoint(double x, double y, unsigned char flag) {
  reserve(1);
  pts[n].x = x;
  pts[n].y = y;
  flagBytes[n] = flag;
  ++n;
}

int SplashVecPath::startSubpath(double x, double y) {
  if (subpathStart == n - 1) return rasterBadPath;
  subpathStart = n;
  appendPoint(x, y, pathFirst | pathLast);
  return rasterOk;
}

int SplashVecPath::addLine(double x, double y) {
  if (!hasCurrentPoint()) return rasterNoCurrentPoint;
  flagBytes[n - 1] &= ~pathLast;
  appendPoint(x, y, pathLast);
  return rasterOk;
}

int SplashVecPath::addCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!hasCurrentPoint()) return rasterNoCurrentPoint;
  // Makes room for all three points first, so the arrays grow at most once.
  reserve(3);
  flagBytes[n - 1] &= ~pathLast;
  appendPoint(x1, y1, pathCurve);
  appendPoint(x2, y2, pathCurve);
  appendPoint(x3, y3, pathLast);
  return rasterOk;
}

int SplashVecPath::addClockwiseArc(double x1, double y1, double xc, double yc) {
  if (!hasCurrentPoint()) return rasterNoCurrentPoint;
  reserve(2);
  flagBytes[n - 1] &= ~pathLast;
  // The centre sits between the two ends, marked pathArcCW.
  appendPoint(xc, yc, pathArcCW);
  appendPoint(x1, y1, pathLast);
  return rasterOk;
}

int SplashVecPath::closeSubpath() {
  if (!hasCurrentPoint()) return rasterNoCurrentPoint;
  // A lone point gets a line to itself, so a closed subpath always has at least two points.
  if (subpathStart == n - 1 || pts[n - 1].x != pts[subpathStart].x ||
      pts[n - 1].y != pts[subpathStart].y) {
    addLine(pts[subpathStart].x, pts[subpathStart].y);
  }
  flagBytes[subpathStart] |= pathClosed;
  flagBytes[n - 1] |= pathClosed;
  subpathStart = n;
  return rasterOk;
}

void SplashVecPath::append(const SplashVecPath* other) {
  // If other has no current point, this gives n + other->n, the new count, so this path has none
  // either.
  subpathStart = n + other->subpathStart;
  if (other->n == 0) return;
  reserve(other->n);
  std::memcpy(pts + n, other->pts, sizeof(PathPoint) * other->n);
  std::memcpy(flagBytes + n, other->flagBytes, other->n);
  n += other->n;
}

void SplashVecPath::translate(double dx, double dy) {
  for (int i = 0; i < n; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
}

void SplashVecPath::transform(const double m[6]) {
  for (int i = 0; i < n; ++i) {
    double x = pts[i].x, y = pts[i].y;
    pts[i].x = m[0] * x + m[2] * y + m[4];
    pts[i].y = m[1] * x + m[3] * y + m[5];
  }
}

bool SplashVecPath::currentPoint(double* x, double* y) const {
  if (!hasCurrentPoint()) return false;
  *x = pts[n - 1].x;
  *y = pts[n - 1].y;
  return true;
}
