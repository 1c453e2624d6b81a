// Vector paths and shape groups: the first analysis step of a page after its
// raster pass.
//
// The page's captured shapes are sorted into three kinds. A stroke made only
// of straight segments becomes a PathRecord of the page (a freeform shape of
// the slide), cut along its middle where the clip paths it was painted
// under cut it, unless it is wider than 2 points (ShapeClip.h). A shape
// with a curved segment, one painted by a shading, or such a wide stroke
// becomes a ShapeBox and is drawn as a picture (ShapeGroupRendering.h),
// which keeps only what lies inside the shape's clip paths. A
// filled shape made only of straight segments is left to the picture step
// (PagePictures.h). A translucent stroke is cut where it runs inside a
// cut-out of the page raster, which already shows it (CutOutAreas.h). The
// dots of round caps (subpaths of no length) become paths of their own,
// shared by the dots of strokes painted one after another in one look, no
// two overlapping in one path.
//
// The boxes are then grouped: boxes that overlap, touch or stand up to 2
// points apart are connected, and each connected set of boxes is drawn into
// one picture. The groups are found by a sweep over the boxes sorted by
// their left edge, joining overlapping pairs in a union-find forest: no
// recursion, so thousands of overlapping shapes cannot exhaust a thread's
// stack, and the groups are those a walk from each box in order would give.
//
// Coordinates are those of the captures: points from the page's top-left, y
// growing downward. Boxes are clipped to the page and to the clip box the
// shape was painted in, so curve control points or shading bands far off
// the page never size a picture; a shape wholly off the page or outside its
// clip gets no box, and a straight stroke keeps only its segments' parts
// within its clip. A stroke's box reaches half its width beyond its path.
// A path both filled and stroked was captured as a fill and a stroke: the
// two overlap and are drawn into one picture, the outline over the fill.
#pragma once

#include "KVPdf/graphics/PageContext.h"
#include "KVPdf/graphics/ShapeGroupRendering.h"

class EngineSettings;

// Whether the vector step runs on the page: unless it captured more than
// 100 images and, at the same time, more than 1000 shapes. (A page past
// only one of the two limits runs it and still becomes a whole-page picture
// in the picture step.)
bool vectorStepRuns(const EngineSettings& settings);

// The paths and shape pictures of the page of the context, added to it.
// A page that becomes one whole-page picture (PageContext::
// becomesOnePicture) gets its paths alone. Without a page raster large
// fills give no cut-out. The segments of a
// shape that becomes a path move into it: the shape is left with no points
// and no subpath sets (its other fields stay), so a page of many outlines
// holds each segment once.
void extractPageVectors(PageContext& context);

// Appends the box of the shape at shapeIndex, taken over all its points and
// curve control points (grown by half the width of a stroke), cut to the
// shape's clip box and clipped to a page of pageWidth x pageHeight points
// (no page clipping when either is not above 0). False, and nothing
// appended, when the shape lies wholly off the page or outside its clip.
bool addShapeBox(const EngineSettings& settings, int shapeIndex, double pageWidth, double pageHeight,
                 std::vector<ShapeBox>* boxes);

// Fills list->groups and marks the grouped boxes; true when any group has
// members.
bool groupOverlappingShapes(ShapeGroupList* list);

// Boxes (left, top, right, bottom) A and B overlap when they overlap, touch
// or stand up to 2 points apart.
bool shapeBoxesOverlap(int leftA, int topA, int rightA, int bottomA, int leftB, int topB, int rightB,
                       int bottomB);
