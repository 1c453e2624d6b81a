// How the picture step shows a filled shape made only of straight
// segments, which the page's cut-out plan (PageContext.h) reads too.
#pragma once

struct CapturedShape;
struct ImageRegion;

enum class FillShown { nothing, thinBar, cutOut, drawn };

struct FillBox {
  FillShown shown = FillShown::nothing;
  // Its box within the clip it was painted in, exact and in whole points.
  double exact[4] = {0, 0, 0, 0};
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A filled shape is drawn when its box fits a picture; a bar too thin for
// one is a line; a fill too large to draw as a picture of its own (a
// poster's background or panel) is the part of the page raster under its
// box instead: what the page shows is never dropped. Nothing for strokes,
// curved shapes, a shading's bands and what is painted inside a shading.
FillBox fillBoxOf(const CapturedShape& shape);

// The raster pixels (scale points each) under a fill's box, keyed by the
// shape's sequence number.
ImageRegion fillCutOutPixels(const CapturedShape& shape, const FillBox& fill, double scale);
