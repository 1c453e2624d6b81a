/*
 * Forwards raster changes to a redraw callback: once for the whole raster at the end of a page
 * when not incremental, or on each flush with the region changed since the last flush when
 * incremental.
 */
#include "devices/viewer/CoreOutputDev.h"

CoreOutputDev::CoreOutputDev(int rasterMode, int rowPadding, bool reverseVideo, const unsigned char* background,
                             bool incremental, CoreRedrawCallback onRedraw, void* redrawData)
    : SplashOutputDev(rasterMode, rowPadding, reverseVideo, background, true, true),
      incremental(incremental),
      onRedraw(onRedraw),
      redrawData(redrawData) {}

CoreOutputDev::~CoreOutputDev() {}

void CoreOutputDev::finishPage() {
  SplashOutputDev::finishPage();
  if (!incremental && onRedraw) onRedraw(redrawData, 0, 0, getRasterWidth(), getRasterHeight());
}

void CoreOutputDev::flushOutput() {
  if (!incremental) return;
  int xMin, yMin, xMax, yMax;
  getDirtyRect(&xMin, &yMin, &xMax, &yMax);
  // Cleared before the callback so the next flush reports only later changes; an empty rect, min
  // past max, reports nothing.
  clearDirtyRect();
  if (onRedraw && xMin <= xMax && yMin <= yMax) onRedraw(redrawData, xMin, yMin, xMax, yMax);
}

void CoreOutputDev::clearView() {
  beginDocument(nullptr);
  beginPage(0, nullptr);
}
