// The rasterizing device of the viewer core: renders tiles and, while it
// renders, reports the regions of the raster that changed, so that a host
// can paint a large page progressively.
#pragma once

#include "devices/raster/SplashOutputDev.h"

// Called with a changed region of the raster, corners inclusive.
typedef void (*CoreRedrawCallback)(void* data, int xMin, int yMin, int xMax, int yMax);

class CoreOutputDev : public SplashOutputDev {
 public:
  CoreOutputDev(int rasterMode, int rowPadding, bool reverseVideo, const unsigned char* background,
                bool incremental, CoreRedrawCallback onRedraw, void* redrawData);
  ~CoreOutputDev() override;

  // Without incremental reports: the whole raster, once per page.
  void finishPage() override;
  // With incremental reports: the rasterizer's changed region since the
  // last report.
  void flushOutput() override;

  // No document, and a 1 x 1 raster.
  void clearView();

 private:
  bool incremental;
  CoreRedrawCallback onRedraw;
  void* redrawData;
};
