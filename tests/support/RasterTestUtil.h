// Helpers shared by the rasterizer tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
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

typedef std::set<std::pair<int, int>> PixelSet;  // (x, y)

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
  GreyCanvas(int w, int h) : raster(w, h, 1, colorModeMono8, true), rasterizer(&raster) {
    unsigned char zero[4] = {0, 0, 0, 0};
    rasterizer.clear(zero);
    rasterizer.clearModifiedRegion();
    rasterizer.setFillPaint(solid(255, 255, 255, 255));
    rasterizer.setStrokePaint(solid(255, 255, 255, 255));
  }
  unsigned char at(int x, int y) const { return raster.data()[y * raster.rowStride() + x]; }
  PixelSet painted() const {
    PixelSet s;
    for (int y = 0; y < raster.height(); ++y)
      for (int x = 0; x < raster.width(); ++x)
        if (at(x, y)) s.insert({x, y});
    return s;
  }
  int count() const { return static_cast<int>(painted().size()); }
};

inline PixelSet box(int x0, int y0, int x1, int y1) {
  PixelSet s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}

inline void polygon(SplashVecPath* p, const std::vector<std::pair<double, double>>& pts) {
  p->startSubpath(pts[0].first, pts[0].second);
  for (size_t i = 1; i < pts.size(); ++i) p->addLine(pts[i].first, pts[i].second);
  p->closeSubpath();
}

inline void rect(SplashVecPath* p, double x0, double y0, double x1, double y1) {
  polygon(p, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

inline std::string tempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir && *dir ? dir : "/tmp";
  return base + "/raster_test_" + std::to_string(static_cast<long>(::getpid())) + "_" + name;
}

// Pixels of a binary P6 file of the given size; empty on any surprise.
inline std::vector<unsigned char> readPpm(const std::string& path, int w, int h) {
  std::string data = readFile(path);
  std::istringstream in(data);
  std::string magic;
  int fw = 0, fh = 0, maxval = 0;
  in >> magic >> fw >> fh >> maxval;
  if (magic != "P6" || fw != w || fh != h || maxval != 255) return {};
  size_t start = static_cast<size_t>(in.tellg()) + 1;
  if (data.size() < start + static_cast<size_t>(w) * h * 3) return {};
  return std::vector<unsigned char>(data.begin() + start, data.begin() + start + w * h * 3);
}

inline bool haveMutool() { return std::system("command -v mutool >/dev/null 2>&1") == 0; }

// An RGB raster against another renderer's pixels (w × h × 3 bytes, no
// padding), with the tolerance that whole-pixel rules at shape borders need:
// a pixel differs when a channel differs by more than 32; a differing pixel
// is forgiven when a pixel in its 3 × 3 neighbourhood of the other image
// matches it. Painted pixels are those not white in either image.
struct Comparison {
  int painted = 0;
  int differing = 0;
  int remaining = 0;
};

inline Comparison compareTolerant(const SplashRaster& raster, const std::vector<unsigned char>& ref) {
  const int w = raster.width(), h = raster.height();
  auto ours = [&](int x, int y) { return raster.data() + y * raster.rowStride() + 3 * x; };
  auto theirs = [&](int x, int y) { return ref.data() + (y * w + x) * 3; };
  auto same = [](const unsigned char* a, const unsigned char* b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 32) return false;
    return true;
  };
  auto neighbourMatches = [&](int x, int y, const unsigned char* p, bool inOurs) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        if (same(p, inOurs ? ours(nx, ny) : theirs(nx, ny))) return true;
      }
    return false;
  };
  Comparison c;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* a = ours(x, y);
      const unsigned char* b = theirs(x, y);
      bool paintedHere = a[0] != 255 || a[1] != 255 || a[2] != 255 || b[0] != 255 ||
                         b[1] != 255 || b[2] != 255;
      if (paintedHere) ++c.painted;
      if (same(a, b)) continue;
      ++c.differing;
      if (!neighbourMatches(x, y, a, false) && !neighbourMatches(x, y, b, true)) ++c.remaining;
    }
  return c;
}

}  // namespace rastertest
