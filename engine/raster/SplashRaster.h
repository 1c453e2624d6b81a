// The pixel store the rasterizer paints into and the rest of the system reads
// back: width × height pixels in one of seven layouts, rows padded, top-down
// or bottom-up in memory, written out as a binary PNM file.
#pragma once

// Largest pixel block a raster may have. A larger request (or a negative
// size) gives a raster without pixels whose isOk() is false: it is refused
// with a status, never allowed to end the process in the memory layer.
const long long kMaxRasterBytes = 1LL << 30;

class SplashRaster {
 public:
  // Rows of the unpadded size for the mode, rounded up to a multiple of
  // rowPadding (values below 1 count as 1); the pixels are not initialised.
  SplashRaster(int width, int height, int rowPadding, int mode, bool topDown);
  ~SplashRaster();
  SplashRaster(const SplashRaster&) = delete;
  SplashRaster& operator=(const SplashRaster&) = delete;

  // False when the size or the mode was refused: the raster is then 0 × 0,
  // has no pixels, and every operation on it does nothing.
  bool isOk() const { return ok; }

  int width() const { return w; }
  int height() const { return h; }
  // Signed distance from one logical row to the next; negative bottom-up.
  int rowStride() const { return stride; }
  int mode() const { return colorMode; }
  // Start of logical row 0, the top row of the image.
  unsigned char* data() const { return pixels; }

  // Copies the stored bytes of pixel (x, y) into out (one byte 0/1 for a
  // one-bit raster); writes nothing outside the raster.
  void readPixel(int x, int y, unsigned char* out) const;

  // Writes a binary PNM file (P4, P5 or P6 by mode), top row first, without
  // padding or alpha. Returns rasterOk, rasterCannotOpenFile when the file
  // cannot be opened or written, rasterModeMismatch for an unknown mode
  // (nothing written) and rasterTooLarge for a raster without pixels.
  int writePnm(const char* path) const;

 private:
  int w;
  int h;
  int stride;
  int colorMode;
  unsigned char* pixels;
  bool ok;
};
