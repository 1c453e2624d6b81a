// Rendering of shape groups: the curved and shaded shapes of a page
// (ShapeGroups.h) become transparent PNG pictures of the page model.
//
// Each group of overlapping shapes is drawn into one "GraphicCrossImg_"
// picture over the union of its boxes, each lone shape into its own
// "GraphicCurveImg_" picture, and a lone filled shape of 500 segments or
// more is cut out of the page raster as a "PageImgsub_" picture instead of
// being drawn. Pictures are drawn at one pixel per point, the page point
// (x, y) landing on pixel (x - left, y - top) of the picture, truncated
// toward zero. A picture's key is the capture sequence number of the shape
// that started it (a group's leader).
//
// A shape's outline joins its segments in order: a move to the first
// segment's start, then for each segment a line to its start (nothing
// inside a subpath, a join between subpaths) and the segment itself.
//
// How shapes are drawn:
// - a stroke: its path in its colour and line width (a lone stroke of width
//   0 is drawn 1 pixel wide; the canvas would draw nothing at 0, so inside a group
//   such a stroke is drawn 1 pixel wide too);
// - a fill: its path closed and filled by the rule it was painted with;
// - a shading alone: antialiasing off, each index set in order filled
//   even-odd from its straight segments in the colour of its last segment;
// - a shading in a group: antialiasing off, with k sets, sets k' - 1 down to
//   0 (k' = k - 8 when k > 8, else k), each from its straight and curved
//   segments, closed and filled even-odd.
// Even-odd keeps the holes of rings and frames and the rings of radial
// shadings.
//
// A picture with a translucent shape leaves out the areas of the page
// raster's cut-outs that lie below it on the slide (CutOutAreas.h): they
// already show it.
//
// A group or lone shape whose bitmap cannot be made (a box wider or taller
// than PictureCanvas::kMaxSide, or above the picture pixel budget of
// Limits) is not dropped: it becomes a "PageImgsub_" cut-out of the page
// raster under its box, which shows it as the page does, and the folder
// notes the page as taken from its raster (PictureFolder::noteRasterFallback)
// for the converter's message. Only an empty box, which shows nothing, a
// page without a raster, and a picture whose file cannot be written add no
// picture.
#pragma once

#include <set>
#include <vector>

class PageContext;

// The box of one curved or shaded shape, in whole points (truncated toward
// zero), clipped to the page.
struct ShapeBox {
  int shapeIndex = 0;  // position in the settings' captured shapes
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool grouped = false;  // part of a group of two or more
};

// The work record of one page: the boxes in shape order, and one entry per
// leader (the first box of each connected set, in box order): the sorted
// shape indices of its set, or empty for a box that overlaps no other.
struct ShapeGroupList {
  std::vector<ShapeBox> boxes;
  std::vector<std::set<int>> groups;
};

// Draws the groups and lone shapes of list onto pictures of the page of the
// context.
void renderShapeGroups(PageContext& context, const ShapeGroupList& list);
