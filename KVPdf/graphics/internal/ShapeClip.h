// The clip paths a shape was painted under (a circle, a triangle, a star:
// any clip but an upright rectangle, which its clip box holds). The page
// shows the shape only inside them: its picture keeps only what lies
// inside, with smooth edges, and a straight outline they cut is drawn as
// a picture rather than a freeform, which would run past them.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class PictureCanvas;
struct CapturedShape;

// Whether the shape's clip paths leave the box (left, top, right, bottom;
// points) whole: it has none, or every one of them holds all of the box.
bool clipPathsHold(const CapturedShape& shape, const double box[4]);

// Lines up to this wide (points) are cut along their middle where their
// clip paths cut them, and stay freeforms: the cut ends lie within half
// their width of the page's (an underline broken where letters' descenders
// cross it). Filled bars too thin for a picture are cut so too.
extern const double kThinLine;

// Whether a stroke made only of straight segments is cut by its clip
// paths somewhere along its reach (half its width beyond its path), two
// line widths at the open ends of its subpaths left out: a frame's sides
// are each clipped to a mitred strip, which cuts only the corner that the
// side beside it paints anyway.
bool clipPathsCutStroke(const CapturedShape& shape);
// Whether such a stroke is drawn as a picture: its clip paths cut it and
// it is wider than kThinLine.
bool strokeDrawnAsPicture(const CapturedShape& shape);

// The number of edges of the shape's clip paths (their curves cut into
// straight pieces).
size_t clipPathEdges(const CapturedShape& shape);

// The parts [t0, t1] of the straight segment from (x0, y0) to (x1, y1),
// t in [0, 1], that lie inside every clip path of the shape, in order (the
// whole segment when it has none, or crosses a path's edges more than 16
// times).
std::vector<std::pair<double, double>> partsInsideClipPaths(const CapturedShape& shape, double x0, double y0,
                                                            double x1, double y1);

// Makes transparent what of the canvas, whose top-left pixel is the page
// point (left, top), lies outside the shape's clip paths, smoothly at
// their edges; nothing when they hold the canvas whole. False when nothing
// of the canvas is left.
bool keepWithinClipPaths(PictureCanvas* canvas, const CapturedShape& shape, int left, int top);
