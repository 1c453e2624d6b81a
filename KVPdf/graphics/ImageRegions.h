// Regions of small images: images drawn too small for a picture of their
// own (under 4 raster pixels wide or high) that lie side by side make one
// picture together. A picture split into thin bands, or a mosaic of tiny
// images, is shown whole instead of not at all.
//
// The algorithm, in plain words:
// 1. Lay a grid of square cells over the raster, cells of 2 pixels or more,
//    at most kMaxCells of them.
// 2. Mark the cells under every box, small and captured, clamped to the
//    raster. Each box marks its cells as runs along its longer side, one
//    run per cell of its shorter side, by +1/-1 at the run's ends; sums
//    along the runs then give the marked cells. So a box costs its shorter
//    side in cells: a small box a few steps, whatever its length.
// 3. Label the connected sets of marked cells (cells that share a side or a
//    corner), with an explicit work list.
// 4. Each set that holds at least one small image is a region: the union of
//    the boxes in it, clipped to the raster, keyed by its lowest sequence
//    number. The captured images in it are shown by the region, not on
//    their own. Sets of captured images only are left as they were.
//    Masked images (CapturedImage::masked) take no part: each stays a
//    picture of its own, and small images do not join across it.
// 5. A region less than 4 pixels wide or high (a small image alone) is
//    kept: it is a picture of its own at its place, at least one pixel
//    across.
// Time and memory grow with the number of boxes and the cells of the grid,
// not with their product.
#pragma once

#include <vector>

#include "document/CaptureRecords.h"

// A region in raster pixels, in the form of a captured image's box: x, y
// its top-left pixel, width and height one less than its pixel counts.
struct ImageRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int key = 0;  // the lowest sequence number of its images
};

struct ImageRegions {
  std::vector<ImageRegion> regions;  // in ascending key order
  // Per captured image: true when a region shows it.
  std::vector<bool> merged;
};

// The cells of the grid of step 1 are at most this many.
const long long kImageRegionMaxCells = 1LL << 20;

// The regions of the small images among the captured images on a raster of
// rasterWidth x rasterHeight pixels. No regions when there are no small
// images or no raster.
ImageRegions mergeSmallImages(const std::vector<CapturedImage>& images, const std::vector<CapturedImage>& small,
                              int rasterWidth, int rasterHeight);
