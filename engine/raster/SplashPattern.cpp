/*
 * Builds the halftone threshold screen and three paints: a solid colour, a two-colour halftone
 * that asks a SplashDither at each pixel, and a Gouraud triangle that evaluates one colour plane
 * per byte. SplashDither builds its matrix once per side on each thread; later requests for the
 * same side copy it from a per-thread cache. Each paint duplicates itself deeply, so a copy owns
 * its own dither. The rasterizer uses isConstant to read one colour for a whole run, and the
 * Gouraud paint can also fill a run at once in fixed point through rowColors.
 */
#include "raster/SplashPattern.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/Memory.h"

namespace {

// The screen of the last side built on this thread: every draw state makes
// one, and a page of a thousand small pictures makes a thousand draw states.
struct LastScreen {
  // Zero means nothing is cached yet, since every real side is at least 2.
  int side = 0;
  std::vector<double> matrix;
  double minThreshold = 0;
  double maxThreshold = 0;
};

}  // namespace

// Example: requestedSize 7 gives half 3 and side 6; 0 or 1 gives half 1 and side 2.
SplashDither::SplashDither(int requestedSize) {
  int half = requestedSize / 2;
  if (half < 1) half = 1;
  side = 2 * half;
  int cells = side * side;
  matrix = static_cast<double*>(allocArray(cells, sizeof(double)));
  // There is one cache per thread, so concurrent constructors never share it, and a new side
  // replaces the cached one.
  thread_local LastScreen last;
  if (last.side == side) {
    std::memcpy(matrix, last.matrix.data(), sizeof(double) * cells);
    minThreshold = last.minThreshold;
    maxThreshold = last.maxThreshold;
    return;
  }
  // -1 marks a cell without a threshold yet; the selection loop considers only negative cells.
  for (int i = 0; i < cells; ++i) matrix[i] = -1;

  // Squared distance of each cell of the left half to the centre of the dot
  // it belongs to; the right half mirrors the left one.
  double* dist = static_cast<double*>(allocArray(side * half, sizeof(double)));
  for (int y = 0; y < half; ++y) {
    for (int x = 0; x < half; ++x) {
      double u, v;
      // Top-left quadrant: cells above the anti-diagonal measure to the quadrant's top-left
      // corner, the rest to its bottom-right corner. Each quadrant is thus split between two dot
      // centres.
      if (x + y < half - 1) {
        u = x + 0.5;
        v = y + 0.5;
      } else {
        u = x + 0.5 - half;
        v = y + 0.5 - half;
      }
      dist[y * half + x] = u * u + v * v;
    }
  }
  for (int y = 0; y < half; ++y) {
    for (int x = 0; x < half; ++x) {
      double u, v;
      // Bottom-left quadrant: cells below the main diagonal measure to the quadrant's bottom-left
      // corner, the rest to its top-right corner.
      if (x < y) {
        u = x + 0.5;
        v = y + 0.5 - half;
      } else {
        u = x + 0.5 - half;
        v = y + 0.5;
      }
      dist[(half + y) * half + x] = u * u + v * v;
    }
  }

  // Cells get thresholds in order of growing distance, each value twice.
  minThreshold = 1;
  maxThreshold = 0;
  // Each step gives one left-half cell and its mirror a threshold, so side*half steps fill all
  // side*side cells.
  int steps = side * half;
  for (int i = 1; i <= steps; ++i) {
    // The start value lies above every squared distance, so some unassigned cell always wins; ties
    // go to the first cell in row order.
    double best = steps;
    int bestX = 0, bestY = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < half; ++x) {
        if (matrix[y * side + x] < 0 && dist[y * half + x] < best) {
          best = dist[y * half + x];
          bestX = x;
          bestY = y;
        }
      }
    }
    // Thresholds fall as i grows, with the ramp bent by the power 1.33. Example for side 2 (half
    // 1, steps 2): i=1 gives (2/3)^1.33 ≈ 0.583 at (0,0) and its mirror (1,1). i=2 gives
    // (1/3)^1.33 ≈ 0.232 at (0,1) and its mirror (1,0), so min is 0.232 and max is 0.583.
    double val = std::pow(1.0 - static_cast<double>(i) / (steps + 1), 1.33);
    if (val < minThreshold) minThreshold = val;
    if (val > maxThreshold) maxThreshold = val;
    matrix[bestY * side + bestX] = val;
    // The mirror sits half a tile right and half a tile down, wrapping rows, which forms the
    // tile's second dot.
    if (bestY < half) {
      matrix[(bestY + half) * side + bestX + half] = val;
    } else {
      matrix[(bestY - half) * side + bestX + half] = val;
    }
  }
  freeBlock(dist);
  // The matrix is stored only after a full build, so the cache never holds a partial matrix.
  last.matrix.assign(matrix, matrix + cells);
  last.minThreshold = minThreshold;
  last.maxThreshold = maxThreshold;
  last.side = side;
}

SplashDither::SplashDither(const SplashDither& other)
    : matrix(nullptr), side(other.side), minThreshold(other.minThreshold),
      maxThreshold(other.maxThreshold) {
  // A source without a matrix leaves the copy without one; test then answers false for any value
  // between the thresholds.
  if (!other.matrix || side <= 0) return;
  matrix = static_cast<double*>(allocArray(side * side, sizeof(double)));
  std::memcpy(matrix, other.matrix, sizeof(double) * side * side);
}

SplashDither::~SplashDither() { freeBlock(matrix); }

bool SplashDither::test(int x, int y, double value) const {
  // Values outside the threshold range decide the answer without the matrix; isConstant relies on
  // the same two comparisons.
  if (value < minThreshold) return false;
  if (value >= maxThreshold) return true;
  if (!matrix) return false;
  // The remainder keeps the coordinate's sign, and its absolute value is used, so x = -1 reads
  // column 1.
  int xx = std::abs(x % side);
  int yy = std::abs(y % side);
  return value >= matrix[yy * side + xx];
}

bool SplashDither::isConstant(double value) const {
  return value < minThreshold || value >= maxThreshold;
}

SplashSolidColor::SplashSolidColor(const unsigned char* colour) { std::memcpy(color, colour, 4); }

SplashPattern* SplashSolidColor::duplicate() const { return new SplashSolidColor(color); }

void SplashSolidColor::colorAt(int, int, unsigned char* out) const { std::memcpy(out, color, 4); }

SplashHalftone::SplashHalftone(const unsigned char* colour0, const unsigned char* colour1,
                               SplashDither* dither, double v)
    : screen(dither), value(v) {
  std::memcpy(color0, colour0, 4);
  std::memcpy(color1, colour1, 4);
}

SplashHalftone::~SplashHalftone() { delete screen; }

SplashPattern* SplashHalftone::duplicate() const {
  // The dither is copied so that each halftone deletes only its own.
  return new SplashHalftone(color0, color1, screen ? new SplashDither(*screen) : nullptr, value);
}

void SplashHalftone::colorAt(int x, int y, unsigned char* out) const {
  std::memcpy(out, screen && screen->test(x, y, value) ? color1 : color0, 4);
}

bool SplashHalftone::isConstant() const { return !screen || screen->isConstant(value); }

SplashGouraudColor::SplashGouraudColor(const double* xs, const double* ys, const unsigned char (*colours)[4]) {
  for (int i = 0; i < 3; ++i) {
    px[i] = xs[i];
    py[i] = ys[i];
    std::memcpy(color[i], colours[i], 4);
  }
  // Twice the triangle's signed area; zero or a non-finite value means the corners are collinear
  // or unusable.
  double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
  bool flat = !std::isfinite(area) || area == 0.0;
  for (int k = 0; k < 4; ++k) {
    double v0 = color[0][k], v1 = color[1][k], v2 = color[2][k];
    lo[k] = std::fmin(v0, std::fmin(v1, v2));
    hi[k] = std::fmax(v0, std::fmax(v1, v2));
    if (flat) {
      // No plane through a line: the first corner's colour.
      dx[k] = dy[k] = 0;
      at0[k] = v0;
      continue;
    }
    // Cramer's rule on the two edge vectors from corner 0 gives the byte's change per pixel in x
    // and in y. at0 is then the plane's value at the origin.
    dx[k] = ((v1 - v0) * (py[2] - py[0]) - (v2 - v0) * (py[1] - py[0])) / area;
    dy[k] = ((v2 - v0) * (px[1] - px[0]) - (v1 - v0) * (px[2] - px[0])) / area;
    at0[k] = v0 - dx[k] * px[0] - dy[k] * py[0];
    // If the solve overflows, the byte falls back to the first corner's value, as for a flat
    // triangle.
    if (!std::isfinite(dx[k]) || !std::isfinite(dy[k]) || !std::isfinite(at0[k])) {
      dx[k] = dy[k] = 0;
      at0[k] = v0;
    }
  }
}

SplashPattern* SplashGouraudColor::duplicate() const { return new SplashGouraudColor(px, py, color); }

void SplashGouraudColor::colorAt(int x, int y, unsigned char* out) const {
  // The plane is sampled at the pixel's centre, clamped to the corners' range and rounded half up.
  double cx = x + 0.5, cy = y + 0.5;
  for (int k = 0; k < 4; ++k) {
    double v = dx[k] * cx + dy[k] * cy + at0[k];
    v = v < lo[k] ? lo[k] : (v > hi[k] ? hi[k] : v);
    out[k] = static_cast<unsigned char>(v + 0.5);
  }
}

void SplashGouraudColor::rowColors(int x0, int x1, int y, unsigned char* out) const {
  if (x1 < x0) return;
  // Values are kept in 16.16 fixed point, where one unit is 65536.
  const double kOne = 65536.0;
  double cy = y + 0.5;
  for (int k = 0; k < 4; ++k) {
    if (lo[k] == hi[k]) {
      // A byte all corners share (the unused fourth byte of RGB, say).
      unsigned char same = static_cast<unsigned char>(lo[k]);
      for (unsigned char* p = out + k; p < out + static_cast<size_t>(x1 - x0 + 1) * 4; p += 4) *p = same;
      continue;
    }
    double start = dx[k] * (x0 + 0.5) + dy[k] * cy + at0[k];
    // Far outside the triangle's range the plane is clamped anyway: keep
    // the fixed-point values well within 64 bits.
    double span = std::fabs(dx[k]) * (static_cast<double>(x1) - x0 + 1);
    // The negated comparisons also send NaN to the per-pixel path.
    if (!(std::fabs(start) < 1e6) || !(span < 1e9)) {
      for (int x = x0; x <= x1; ++x) {
        unsigned char c[4];
        colorAt(x, y, c);
        out[(x - x0) * 4 + k] = c[k];
      }
      continue;
    }
    // The extra half unit rounds like colorAt's +0.5. Example: start 10.2 and dx 0.5 give 10.7, so
    // byte 10, then 11.2, so byte 11, the same as colorAt.
    long long v = static_cast<long long>(start * kOne + kOne / 2);
    long long step = static_cast<long long>(dx[k] * kOne);
    long long low = static_cast<long long>(lo[k]), high = static_cast<long long>(hi[k]);
    unsigned char* p = out + k;
    for (int x = x0; x <= x1; ++x, p += 4, v += step) {
      // The integer part, clamped to the corners' range as colorAt does.
      long long c = v >> 16;
      *p = static_cast<unsigned char>(c < low ? low : (c > high ? high : c));
    }
  }
}
