// A shape in device pixels: subpaths of straight segments, cubic Bézier
// curves and clockwise circular arcs, kept as points with PathPointFlags.
#pragma once

struct PathPoint {
  double x;
  double y;
};

class SplashVecPath {
 public:
  SplashVecPath();
  SplashVecPath(const SplashVecPath& other);
  ~SplashVecPath();
  SplashVecPath& operator=(const SplashVecPath&) = delete;

  // Begins a subpath at (x, y). rasterBadPath, and nothing added, when the
  // current subpath is a lone point.
  int startSubpath(double x, double y);
  // rasterNoCurrentPoint without a current point.
  int addLine(double x, double y);
  int addCurve(double x1, double y1, double x2, double y2, double x3, double y3);
  // A clockwise arc (on the screen, y growing downward) from the current
  // point to (x1, y1) around the centre (xc, yc).
  int addClockwiseArc(double x1, double y1, double xc, double yc);
  // Closes the current subpath with a line back to its first point when
  // needed; afterwards there is no current point.
  int closeSubpath();

  // Appends all of other's points; other's current subpath becomes current.
  void append(const SplashVecPath* other);
  void translate(double dx, double dy);
  // Maps every point (x, y) to (m[0] x + m[2] y + m[4], m[1] x + m[3] y +
  // m[5]): exact for lines and curves, not for arcs.
  void transform(const double m[6]);
  bool currentPoint(double* x, double* y) const;
  // Makes room for n more points.
  void reserve(int n);
  // Drops every point, keeping the memory for the next ones.
  void clear() {
    n = 0;
    subpathStart = 0;
  }

  int count() const { return n; }
  const PathPoint* points() const { return pts; }
  const unsigned char* flags() const { return flagBytes; }
  bool hasCurrentPoint() const { return subpathStart < n; }

 private:
  void appendPoint(double x, double y, unsigned char flag);

  PathPoint* pts;
  unsigned char* flagBytes;
  int n;
  int capacity;
  int subpathStart;
};
