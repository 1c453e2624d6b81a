// Helpers shared by the rasterizer tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestFiles.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"

namespace rastertest {

// Each pixel is an (x, y) pair. The set orders pixels by x, then y, so tests can compare whole
// coverages with EXPECT_EQ.
typedef std::set<std::pair<int, int>> PixelSet;  // (x, y)

// Returns a newly allocated pattern whose four bytes go in r, g, b, a order. Alpha defaults to 0.
inline SplashSolidColor* solid(unsigned char r, unsigned char g, unsigned char b,
                               unsigned char a = 0) {
  unsigned char c[4] = {r, g, b, a};
  return new SplashSolidColor(c);
}

// A grey raster cleared to 0 and a rasterizer painting 255 on it: the set
// of painted pixels is what a fill or stroke covers.
struct GreyCanvas {
  SplashRaster raster;
  SplashRasterizer rasterizer;
  // raster is declared before rasterizer, so it is fully built before rasterizer receives its
  // address.
  GreyCanvas(int w, int h) : raster(w, h, 1, colorModeMono8, true), rasterizer(&raster) {
    unsigned char zero[4] = {0, 0, 0, 0};
    rasterizer.clear(zero);
    // Clearing the modified region after the clear leaves it empty (min above max), so a test sees
    // only what its own fill touched.
    rasterizer.clearModifiedRegion();
    // Both paints write 255, so every pixel a fill or stroke covers reads nonzero and shows up in
    // painted().
    rasterizer.setFillPaint(solid(255, 255, 255, 255));
    rasterizer.setStrokePaint(solid(255, 255, 255, 255));
  }
  // One byte per pixel, with rows rowStride() bytes apart. For example, with a stride of 40, pixel
  // (3, 2) is byte 83.
  unsigned char at(int x, int y) const { return raster.data()[y * raster.rowStride() + x]; }
  PixelSet painted() const {
    PixelSet s;
    for (int y = 0; y < raster.height(); ++y)
      for (int x = 0; x < raster.width(); ++x)
        if (at(x, y)) s.insert({x, y});
    return s;
  }
  // Builds the whole pixel set just to count it.
  int count() const { return static_cast<int>(painted().size()); }
};

// Both corners are inclusive: box(0, 0, 2, 2) holds 9 pixels, and x1 < x0 or y1 < y0 gives an
// empty set.
inline PixelSet box(int x0, int y0, int x1, int y1) {
  PixelSet s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}

// pts must not be empty. Repeated calls on one path append further closed subpaths, which is how
// two squares end up in one fill.
inline void polygon(SplashVecPath* p, const std::vector<std::pair<double, double>>& pts) {
  p->startSubpath(pts[0].first, pts[0].second);
  for (size_t i = 1; i < pts.size(); ++i) p->addLine(pts[i].first, pts[i].second);
  p->closeSubpath();
}

inline void rect(SplashVecPath* p, double x0, double y0, double x1, double y1) {
  polygon(p, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The process id in the name keeps test processes running at the same time apart. An unset or
// empty TMPDIR falls back to /tmp.
inline std::string tempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir && *dir ? dir : "/tmp";
  return base + "/raster_test_" + std::to_string(static_cast<long>(::getpid())) + "_" + name;
}

}  // namespace rastertest
