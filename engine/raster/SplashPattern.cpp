#include "raster/SplashPattern.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "document/Memory.h"

SplashDither::SplashDither(int requestedSize) {
  int half = requestedSize / 2;
  if (half < 1) half = 1;
  side = 2 * half;
  int cells = side * side;
  matrix = static_cast<double*>(allocArray(cells, sizeof(double)));
  for (int i = 0; i < cells; ++i) matrix[i] = -1;

  // Squared distance of each cell of the left half to the centre of the dot
  // it belongs to; the right half mirrors the left one.
  double* dist = static_cast<double*>(allocArray(side * half, sizeof(double)));
  for (int y = 0; y < half; ++y) {
    for (int x = 0; x < half; ++x) {
      double u, v;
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
  int steps = side * half;
  for (int i = 1; i <= steps; ++i) {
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
    double val = std::pow(1.0 - static_cast<double>(i) / (steps + 1), 1.33);
    if (val < minThreshold) minThreshold = val;
    if (val > maxThreshold) maxThreshold = val;
    matrix[bestY * side + bestX] = val;
    if (bestY < half) {
      matrix[(bestY + half) * side + bestX + half] = val;
    } else {
      matrix[(bestY - half) * side + bestX + half] = val;
    }
  }
  freeBlock(dist);
}

SplashDither::SplashDither(const SplashDither& other)
    : matrix(nullptr), side(other.side), minThreshold(other.minThreshold),
      maxThreshold(other.maxThreshold) {
  if (!other.matrix || side <= 0) return;
  matrix = static_cast<double*>(allocArray(side * side, sizeof(double)));
  std::memcpy(matrix, other.matrix, sizeof(double) * side * side);
}

SplashDither::~SplashDither() { freeBlock(matrix); }

bool SplashDither::test(int x, int y, double value) const {
  if (value < minThreshold) return false;
  if (value >= maxThreshold) return true;
  if (!matrix) return false;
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
  return new SplashHalftone(color0, color1, screen ? new SplashDither(*screen) : nullptr, value);
}

void SplashHalftone::colorAt(int x, int y, unsigned char* out) const {
  std::memcpy(out, screen && screen->test(x, y, value) ? color1 : color0, 4);
}

bool SplashHalftone::isConstant() const { return !screen || screen->isConstant(value); }
