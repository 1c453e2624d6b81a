/*
 * Small helpers for the picture step: turning coordinates into whole points, choosing the capture
 * scale, narrowing a box to a shape's clip box, finding a page by index, and cutting a line
 * segment to a box.
 */
#include "PictureBasics.h"

#include <algorithm>
#include <cmath>

#include "document/CaptureRecords.h"
#include "fonts/EngineSettings.h"
#include "model/KVPdf.h"

int truncPoint(double v) {
  if (std::isnan(v)) return 0;
  // Clamped so that the cast to int cannot overflow.
  v = std::max(-1.0e9, std::min(1.0e9, v));
  // A whole point carried through the capture scale and back lands a hair
  // below itself (15 -> 14.9999...): it is that point, not the one before.
  const double whole = std::round(v);
  if (std::fabs(v - whole) < 1e-6) v = whole;
  return static_cast<int>(v);
}

double pictureScale(const EngineSettings& settings) {
  double s = settings.captureScale;
  // A scale below 0.1, infinite or NaN falls back to 0.72.
  return s >= 0.1 && std::isfinite(s) ? s : 0.72;
}

bool clipToShapeClip(const CapturedShape& shape, double box[4]) {
  if (shape.clipped) {
    box[0] = std::max(box[0], shape.clipLeft);
    box[1] = std::max(box[1], shape.clipTop);
    box[2] = std::min(box[2], shape.clipRight);
    box[3] = std::min(box[3], shape.clipBottom);
  }
  // Written to be false for NaN too.
  return box[2] >= box[0] && box[3] >= box[1];
}

KVPdfPage* pageAt(KVPdf* model, int pageIndex) {
  if (!model || pageIndex < 0 || pageIndex >= static_cast<int>(model->pages.size())) return nullptr;
  return model->pages[pageIndex];
}

// Liang–Barsky clipping: each side gives the parameter where the line crosses it, entering sides
// raising lo and leaving sides lowering hi; a line parallel to a side is outside when its q is
// negative. Example: x0 0, dx 10, left 2, right 5 gives t0 0.2, t1 0.5.
bool partInBox(double x0, double y0, double dx, double dy, double left, double top, double right,
               double bottom, double* t0, double* t1) {
  double lo = 0, hi = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    double t = q[k] / p[k];
    if (p[k] < 0)
      lo = std::max(lo, t);
    else
      hi = std::min(hi, t);
  }
  if (!(lo <= hi)) return false;
  *t0 = lo;
  *t1 = hi;
  return true;
}
