// One segment of a path as the converter keeps it from capture to writer:
// the page capture records it, the page model keeps it on a stroked path,
// and the RTF writer draws it. One record, so a segment is copied whole
// from one stage to the next.
//
// Coordinates are in the units of the stage that holds it (capture units
// in a captured shape, page points in the model and the RTF drawings),
// with y growing downward.
#pragma once

struct PathSegment {
  // A straight segment (segmentKind 0) from (lineX0, lineY0) to (lineX1, lineY1).
  double lineX0 = 0.0;
  double lineY0 = 0.0;
  double lineX1 = 0.0;
  double lineY1 = 0.0;
  // A cubic curve (segmentKind 1): start, two control points, end.
  double curveX0 = 0.0;
  double curveY0 = 0.0;
  double curveX1 = 0.0;
  double curveY1 = 0.0;
  double curveX2 = 0.0;
  double curveY2 = 0.0;
  double curveX3 = 0.0;
  double curveY3 = 0.0;
  // The paint colour, 0-255 each; colorExtra is the fourth (black) component
  // of a four-component colour. Bytes, like the kind: a page may hold
  // hundreds of thousands of segments.
  unsigned char colorExtra = 0;
  unsigned char red = 0;
  unsigned char green = 0;
  unsigned char blue = 0;
  // 0 straight, 1 curve, -1 not set.
  signed char segmentKind = -1;
};
