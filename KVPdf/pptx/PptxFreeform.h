// Freeform shapes of a slide: one per stroked straight-line path, outlined in
// the path's colour and width, without fill.
#pragma once

#include <string>

struct PathRecord;

// The box over the start and end points of the path's straight segments.
// Returns false, leaving the four values alone, when it has none.
bool pathBoundingBox(const PathRecord& path, double& minX, double& minY, double& maxX,
                     double& maxY);

// The complete <p:sp> of the path's freeform, ending with a line feed, with
// the given shape id (unique on the slide). Each straight segment draws a
// line to its end point; a segment that does not start where the previous
// one ended begins a new subpath there, so disjoint pieces are not joined.
// A path without straight segments, or a dashed one whose every subpath
// ends inside the gap it starts with, gives the empty string. pen is the
// map of the path's pen (penOf its page), which makes its dots ellipses;
// null for none.
std::string freeformShapeXml(const PathRecord& path, int shapeId, const double* pen = nullptr);
// The same shape appended to out, which a slide of tens of thousands of
// shapes writes them into without a string made for any; false, with
// nothing appended, where freeformShapeXml gives the empty string.
bool appendFreeformShapeXml(std::string& out, const PathRecord& path, int shapeId, const double* pen = nullptr);
