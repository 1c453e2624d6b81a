// The small helpers of the picture steps that the page context uses as
// well: whole points, the raster's scale, a shape's clip box, a page of the
// model and the part of a segment inside a box. They know nothing of the
// context, so that the context, the cut-outs and the clip paths all stand
// above them.
#pragma once

class EngineSettings;
class KVPdf;
class KVPdfPage;
struct CapturedShape;

// v truncated toward zero, with NaN taken as 0 and v first kept within
// +-1e9, so that any captured coordinate gives a defined int.
int truncPoint(double v);

// Points per raster pixel: the capture scale when it is at least 0.1 (above
// 1 for a page drawn below 72 dpi, one too large for its raster at 100
// dpi), else 0.72 (100 dpi).
double pictureScale(const EngineSettings& settings);

// Narrows box (left, top, right, bottom; points) to the clip box the shape
// was painted within, when it carries one. False when nothing of the box
// lies inside the clip (the page shows nothing of the shape there).
bool clipToShapeClip(const CapturedShape& shape, double box[4]);

// The page at the index in the model's page list, or null.
KVPdfPage* pageAt(KVPdf* model, int pageIndex);

// The part [t0, t1] of the segment (x0, y0) + t (dx, dy), t in [0, 1],
// that lies in the closed box; false when none does.
bool partInBox(double x0, double y0, double dx, double dy, double left, double top, double right,
               double bottom, double* t0, double* t1);
