// A host of the viewer core without a window: the view is an RGB buffer in
// memory, and every hook counts its calls.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "raster/SplashRaster.h"
#include "devices/viewer/PDFCore.h"

class HeadlessHost : public PDFCore {
 public:
  // The core's paper is white; the host paints what lies outside the
  // pages (null tiles) in its own colour, so the bands can be told apart.
  explicit HeadlessHost(int width = 600, int height = 400) : PDFCore(3, 1, false, kWhite) {
    resize(width, height);
  }

  void resize(int width, int height) {
    setViewSize(width, height);
    view.assign(static_cast<size_t>(viewWidth) * viewHeight * 3, 0);
  }

  void setBusy(bool busy) override {
    ++busyCalls;
    if (busy) ++busyOn;
  }

  void paintRect(PDFCoreTile* tile, int srcX, int srcY, int destX, int destY, int width, int height) override {
    ++paintCalls;
    paintedArea += static_cast<long long>(width) * height;
    for (int y = 0; y < height; ++y) {
      int vy = destY + y;
      if (vy < 0 || vy >= viewHeight) continue;
      for (int x = 0; x < width; ++x) {
        int vx = destX + x;
        if (vx < 0 || vx >= viewWidth) continue;
        unsigned char* out = &view[(static_cast<size_t>(vy) * viewWidth + vx) * 3];
        int sx = srcX + x, sy = srcY + y;
        if (tile && tile->raster && sx >= 0 && sy >= 0 && sx < tile->raster->width() &&
            sy < tile->raster->height()) {
          unsigned char px[4];
          tile->raster->readPixel(sx, sy, px);
          std::memcpy(out, px, 3);
        } else {
          std::memcpy(out, kOutside, 3);
        }
      }
    }
  }

  void scrollbarsChanged() override { ++scrollbarCalls; }

  void tileDataChanged(PDFCoreTile* tile, int x, int y, int width, int height) override {
    ++tileChangeCalls;
    changes.push_back({x, y, width, height});
  }

  const unsigned char* pixel(int x, int y) const { return &view[(static_cast<size_t>(y) * viewWidth + x) * 3]; }

  // Writes the view as a binary PPM.
  bool writeView(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", viewWidth, viewHeight);
    bool ok = std::fwrite(view.data(), 1, view.size(), f) == view.size();
    return std::fclose(f) == 0 && ok;
  }

  struct Change {
    int x, y, width, height;
  };
  static constexpr unsigned char kWhite[4] = {255, 255, 255, 255};
  static constexpr unsigned char kOutside[3] = {0x40, 0x80, 0xc0};

  std::vector<unsigned char> view;
  std::vector<Change> changes;
  int busyCalls = 0, busyOn = 0, paintCalls = 0, scrollbarCalls = 0, tileChangeCalls = 0;
  long long paintedArea = 0;
};
