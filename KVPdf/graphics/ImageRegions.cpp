/*
 * Groups small images with the unmasked captured images they touch: each box is clamped to the
 * raster and marked on a coarse grid of cells, and the grid's sets of marked cells that share a
 * side or corner are labelled. Each set's boxes are summed into one bounding box keyed by the
 * lowest sequence number. Sets holding a small image become regions, and the captured images in
 * them are flagged as merged. Every box must be marked before label() runs, and labelOf is read
 * only afterwards, for boxes that were marked.
 */
#include "KVPdf/graphics/ImageRegions.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The least cell side in pixels; the grid is never finer than this, however small the raster.
const long long kMinCell = 2;

// A box clamped to the raster, in pixels, corners inclusive.
struct PixelBox {
  long long x0, y0, x1, y1;
};

// Orders each pair of corners so a negative width or height still gives a box, then clamps it to
// 0..width-1 and 0..height-1; false when nothing is left, as for x = -5 with width 3, whose right
// corner -2 lies left of pixel 0.
bool clampToRaster(const CapturedImage& image, long long width, long long height, PixelBox* box) {
  long long a = image.x, b = static_cast<long long>(image.x) + image.width;
  long long c = image.y, d = static_cast<long long>(image.y) + image.height;
  box->x0 = std::max(std::min(a, b), 0LL);
  box->x1 = std::min(std::max(a, b), width - 1);
  box->y0 = std::max(std::min(c, d), 0LL);
  box->y1 = std::min(std::max(c, d), height - 1);
  return box->x0 <= box->x1 && box->y0 <= box->y1;
}

class CellGrid {
 public:
  CellGrid(long long width, long long height) {
    // The side is the square root of pixels per allowed cell, rounded up; rounding each side's
    // count up can still pass the limit, so the loop widens cells until it holds. E.g. 4000 x 3000
    // pixels: sqrt(12,000,000 / 1,048,576) ≈ 3.38 gives 4, so 1000 x 750 cells.
    cell = std::max(kMinCell, static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(width) *
                                                                         static_cast<double>(height) /
                                                                         static_cast<double>(kImageRegionMaxCells)))));
    while (cellsAcross(width, cell) * cellsAcross(height, cell) > kImageRegionMaxCells) ++cell;
    columns = cellsAcross(width, cell);
    rows = cellsAcross(height, cell);
  }

  // Marks the cells under the box as runs along its longer side.
  void mark(const PixelBox& box) {
    // Cell indices of the box's inclusive corners, so both end cells are marked.
    long long cx0 = box.x0 / cell, cx1 = box.x1 / cell, cy0 = box.y0 / cell, cy1 = box.y1 / cell;
    if (cx1 - cx0 >= cy1 - cy0) {
      // Each row of runs has columns + 1 entries so the -1 after a run ending in the last column
      // has a place; the array is allocated only when a box first needs it.
      if (alongRows.empty()) alongRows.assign(static_cast<size_t>((columns + 1) * rows), 0);
      for (long long cy = cy0; cy <= cy1; ++cy) {
        ++alongRows[static_cast<size_t>(cy * (columns + 1) + cx0)];
        --alongRows[static_cast<size_t>(cy * (columns + 1) + cx1 + 1)];
      }
    } else {
      if (alongColumns.empty()) alongColumns.assign(static_cast<size_t>((rows + 1) * columns), 0);
      for (long long cx = cx0; cx <= cx1; ++cx) {
        ++alongColumns[static_cast<size_t>(cx * (rows + 1) + cy0)];
        --alongColumns[static_cast<size_t>(cx * (rows + 1) + cy1 + 1)];
      }
    }
  }

  // Labels the connected sets of marked cells; the number of sets.
  int label() {
    // A running sum of the +1/-1 ends along each row, then each column, is above zero exactly
    // inside some run.
    std::vector<unsigned char> marked(static_cast<size_t>(columns * rows), 0);
    if (!alongRows.empty()) {
      for (long long cy = 0; cy < rows; ++cy) {
        long long sum = 0;
        for (long long cx = 0; cx < columns; ++cx) {
          sum += alongRows[static_cast<size_t>(cy * (columns + 1) + cx)];
          if (sum > 0) marked[static_cast<size_t>(cy * columns + cx)] = 1;
        }
      }
    }
    if (!alongColumns.empty()) {
      for (long long cx = 0; cx < columns; ++cx) {
        long long sum = 0;
        for (long long cy = 0; cy < rows; ++cy) {
          sum += alongColumns[static_cast<size_t>(cx * (rows + 1) + cy)];
          if (sum > 0) marked[static_cast<size_t>(cy * columns + cx)] = 1;
        }
      }
    }
    // The run arrays are released once turned into marks.
    std::vector<int>().swap(alongRows);
    std::vector<int>().swap(alongColumns);
    labels.assign(marked.size(), -1);
    int count = 0;
    std::vector<long long> work;
    // Depth-first fill over the eight neighbours with an explicit stack; each set gets the next
    // number, and unmarked cells keep -1.
    for (size_t start = 0; start < marked.size(); ++start) {
      if (!marked[start] || labels[start] >= 0) continue;
      labels[start] = count;
      work.push_back(static_cast<long long>(start));
      while (!work.empty()) {
        long long at = work.back();
        work.pop_back();
        long long cx = at % columns, cy = at / columns;
        for (long long dy = -1; dy <= 1; ++dy) {
          for (long long dx = -1; dx <= 1; ++dx) {
            long long nx = cx + dx, ny = cy + dy;
            if (nx < 0 || ny < 0 || nx >= columns || ny >= rows) continue;
            size_t n = static_cast<size_t>(ny * columns + nx);
            if (!marked[n] || labels[n] >= 0) continue;
            labels[n] = count;
            work.push_back(static_cast<long long>(n));
          }
        }
      }
      ++count;
    }
    return count;
  }

  // The set of the cell under the box's top-left pixel.
  int labelOf(const PixelBox& box) const {
    // Needs label() to have run on a grid where this box was marked, so its top-left cell has a
    // label of zero or more. Boxes whose cells touch join though their pixels do not: with 2-pixel
    // cells, a box ending at pixel 1 and one starting at pixel 3 fall in adjacent cells 0 and 1.
    return labels[static_cast<size_t>((box.y0 / cell) * columns + box.x0 / cell)];
  }

 private:
  static long long cellsAcross(long long pixels, long long size) { return (pixels + size - 1) / size; }

  long long cell = kMinCell;
  long long columns = 0;
  long long rows = 0;
  // Run ends (+1, -1) per row of cells and per column of cells.
  std::vector<int> alongRows;
  std::vector<int> alongColumns;
  std::vector<int> labels;
};

struct RegionSum {
  // Starts empty so the first add takes that box whole.
  PixelBox box{LLONG_MAX, LLONG_MAX, -1, -1};
  int key = INT_MAX;
  bool hasSmall = false;

  void add(const PixelBox& b, int sequence) {
    box.x0 = std::min(box.x0, b.x0);
    box.y0 = std::min(box.y0, b.y0);
    box.x1 = std::max(box.x1, b.x1);
    box.y1 = std::max(box.y1, b.y1);
    key = std::min(key, sequence);
  }
};

}  // namespace

ImageRegions mergeSmallImages(const std::vector<CapturedImage>& images, const std::vector<CapturedImage>& small,
                              int rasterWidth, int rasterHeight) {
  ImageRegions out;
  out.merged.assign(images.size(), false);
  // merged is sized before any early return, so callers may index it for every image.
  if (small.empty() || rasterWidth < 1 || rasterHeight < 1) return out;
  CellGrid grid(rasterWidth, rasterHeight);
  std::vector<PixelBox> imageBoxes(images.size()), smallBoxes(small.size());
  std::vector<bool> imageOn(images.size()), smallOn(small.size());
  bool anySmall = false;
  for (size_t i = 0; i < small.size(); ++i) {
    smallOn[i] = clampToRaster(small[i], rasterWidth, rasterHeight, &smallBoxes[i]);
    if (smallOn[i]) grid.mark(smallBoxes[i]);
    anySmall = anySmall || smallOn[i];
  }
  // No small image lies on the raster: no region, nothing merged.
  if (!anySmall) return out;
  for (size_t i = 0; i < images.size(); ++i) {
    // A masked image keeps its own picture (its see-through colours, its
    // place in the slide's stack) whatever small images touch it.
    imageOn[i] = !images[i].masked && clampToRaster(images[i], rasterWidth, rasterHeight, &imageBoxes[i]);
    if (imageOn[i]) grid.mark(imageBoxes[i]);
  }
  // One sum per labelled set, indexed by its label.
  std::vector<RegionSum> sums(static_cast<size_t>(grid.label()));
  for (size_t i = 0; i < small.size(); ++i) {
    if (!smallOn[i]) continue;
    RegionSum& sum = sums[static_cast<size_t>(grid.labelOf(smallBoxes[i]))];
    sum.add(smallBoxes[i], small[i].sequence);
    sum.hasSmall = true;
  }
  for (size_t i = 0; i < images.size(); ++i)
    if (imageOn[i]) sums[static_cast<size_t>(grid.labelOf(imageBoxes[i]))].add(imageBoxes[i], images[i].sequence);
  // Marks the sets that became regions, so the captured images in them are flagged as merged
  // below.
  std::vector<bool> kept(sums.size(), false);
  for (size_t s = 0; s < sums.size(); ++s) {
    const RegionSum& sum = sums[s];
    if (!sum.hasSmall) continue;
    kept[s] = true;
    ImageRegion region;
    region.x = static_cast<int>(sum.box.x0);
    region.y = static_cast<int>(sum.box.y0);
    // A box of one column or row (its corners on the same pixel) still
    // covers that pixel.
    region.width = static_cast<int>(std::max(sum.box.x1 - sum.box.x0, 1LL));
    region.height = static_cast<int>(std::max(sum.box.y1 - sum.box.y0, 1LL));
    region.key = sum.key;
    out.regions.push_back(region);
  }
  for (size_t i = 0; i < images.size(); ++i)
    if (imageOn[i] && kept[static_cast<size_t>(grid.labelOf(imageBoxes[i]))]) out.merged[i] = true;
  // Sorted by key, so regions come in the order of their earliest image.
  std::sort(out.regions.begin(), out.regions.end(),
            [](const ImageRegion& a, const ImageRegion& b) { return a.key < b.key; });
  return out;
}
