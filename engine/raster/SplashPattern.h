// Paints: what colour a painting operation puts at each device pixel. A solid
// colour everywhere, or a halftone that picks one of two colours per pixel by
// comparing a grey value with a clustered-dot threshold screen.
#pragma once

// A square threshold matrix of even side: two interleaved clustered dots per
// tile, thresholds falling from just below 1 to just above 0 as the dots grow.
class SplashDither {
 public:
  // The side is requestedSize rounded down to an even number, at least 2.
  explicit SplashDither(int requestedSize);
  // Copies the size, the thresholds and their range; a source without a
  // matrix (or of size 0 or less) gives a copy with the size only.
  SplashDither(const SplashDither& other);
  ~SplashDither();
  SplashDither& operator=(const SplashDither&) = delete;

  // True when value reaches the threshold of pixel (x, y); the screen repeats
  // every size pixels in both directions, negative coordinates included.
  bool test(int x, int y, double value) const;
  // True when test gives the same answer for value at every pixel.
  bool isConstant(double value) const;

  int size() const { return side; }
  double minValue() const { return minThreshold; }
  double maxValue() const { return maxThreshold; }
  // Threshold at column x, row y of the matrix (0 <= x, y < size).
  double threshold(int x, int y) const { return matrix[y * side + x]; }

 private:
  double* matrix;
  int side;
  double minThreshold;
  double maxThreshold;
};

class SplashPattern {
 public:
  virtual SplashPattern* duplicate() const = 0;
  virtual ~SplashPattern() {}
  // Colour of device pixel (x, y): four bytes in the raster's byte order;
  // modes with fewer components use the first bytes.
  virtual void colorAt(int x, int y, unsigned char* out) const = 0;
  // True when colorAt gives one colour for every pixel.
  virtual bool isConstant() const = 0;
};

class SplashSolidColor : public SplashPattern {
 public:
  explicit SplashSolidColor(const unsigned char* colour);
  SplashPattern* duplicate() const override;
  void colorAt(int x, int y, unsigned char* out) const override;
  bool isConstant() const override { return true; }

 private:
  unsigned char color[4];
};

class SplashHalftone : public SplashPattern {
 public:
  // Takes over the dither.
  SplashHalftone(const unsigned char* colour0, const unsigned char* colour1, SplashDither* dither,
                 double value);
  ~SplashHalftone() override;
  SplashPattern* duplicate() const override;
  // colour1 where the screen passes for the value, colour0 elsewhere.
  void colorAt(int x, int y, unsigned char* out) const override;
  bool isConstant() const override;

 private:
  unsigned char color0[4];
  unsigned char color1[4];
  SplashDither* screen;
  double value;
};

// The colours of a triangle's three corners blended across it: each byte is
// the plane through the corners' bytes taken at the pixel's centre, kept
// within the corners' range (pixels on the edges whose centres lie just
// outside take the nearest mix). Colours are four bytes in the raster's
// byte order; device coordinates.
class SplashGouraudColor : public SplashPattern {
 public:
  SplashGouraudColor(const double* xs, const double* ys, const unsigned char (*colours)[4]);
  SplashPattern* duplicate() const override;
  void colorAt(int x, int y, unsigned char* out) const override;
  bool isConstant() const override { return false; }

 private:
  double px[3], py[3];
  unsigned char color[3][4];
  // Per byte: value = dx * x + dy * y + at0, within lo..hi.
  double dx[4], dy[4], at0[4], lo[4], hi[4];
};
