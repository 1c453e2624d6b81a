// What the page raster's cut-outs already show.
//
// A cut-out (an image's picture, a large fill's picture, the whole page of a
// busy page) is a copy of the finished page raster: it holds every paint of
// the page inside its area, those painted after its image included. The
// slide stacks pictures in key order, so a picture drawn from shapes with a
// greater key lies above the cut-outs of smaller keys. Where such a picture
// is translucent it would show its shapes a second time over the cut-out's
// copy of them (a 30 % tint over a photograph would show at about 51 %), so
// it leaves out the cut-outs' areas: a picture wholly over them is not
// written, one partly over them is written with those parts transparent.
// Opaque pictures are written as they are: over a cut-out they show what
// it shows. The cut-outs of images, of regions of small images and of
// straight-edged fills too large to draw (joined where they overlap) are
// known to both analysis steps before either draws; a cut-out that the
// vector step makes of a curved shape too large to draw is known only to
// the shapes drawn after it.
//
// Freeform outlines lie above every picture of the slide. A translucent
// one is cut where it runs inside a cut-out (its whole width within the
// cut-out's box): the cut-out shows what the page shows there.
#pragma once

#include <cstddef>
#include <vector>

#include "KVPdf/graphics/PageContext.h"
#include "PathSegment.h"

class EngineSettings;
class KVPdfImage;
class KVPdfPage;
class PictureCanvas;
class PictureFolder;
class SplashRaster;
struct CapturedShape;
struct PathRecord;

// The cut-outs that the picture step takes from the raster of the page of
// the context: the whole page on a busy page (keyed as its whole-page
// picture), else the part on the raster of every captured image that no
// region of small images shows and that is no see-through picture of its
// own colours, and of every such region and every fill too large to draw,
// those two joined where they overlap (keyed by the least key). None
// without a raster, and none when no captured shape is translucent (only
// translucent shapes consult them).
std::vector<CutOutArea> imageCutOutAreas(PageContext& context);

// The areas of the page's pictures cut out of the raster (images, regions
// of small images, fills too large to draw, and their joined copies).
std::vector<CutOutArea> rasterCutOutAreas(const KVPdfPage& page);

// The area of a cut-out picture just made.
CutOutArea cutOutAreaOf(const KVPdfImage& picture);

// Whether the shape is drawn at an opacity below 1 (its fill's for a fill,
// its stroke's for a stroke).
bool drawnTranslucent(const CapturedShape& shape);

// Clears from the canvas, whose top-left pixel is the page point (left,
// top), the areas of the cut-outs whose keys are below key. Returns false
// when the canvas is left with nothing (every pixel transparent after
// something was cleared): the picture is then not worth writing.
bool leaveOutCutOutsBelow(PictureCanvas* canvas, int left, int top, int key,
                          const std::vector<CutOutArea>& areas);

// Cuts the segments of the path where they run inside any of the areas
// with the whole line width: what lies within half the width of an area's
// edge is kept. Segments keep their colours; curves are kept whole.
// Returns false when nothing of the path is left.
bool leaveOutCutOuts(PathRecord* path, const std::vector<CutOutArea>& areas);

// A cut-out's raster pixels, half-open, its key, and the positions of the
// cut-outs it stands for in the list it was joined from. A see-through
// part (a form's picture with an alpha channel) is no copy of the raster:
// it joins only a part that is one (opaque) and covers at least half of
// it, whose copy then shows it.
struct PixelCutOut {
  long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int key = 0;
  std::vector<size_t> members;
  bool opaque = true;
};

// The cut-outs that overlap, directly or through others, joined into one
// of their common box keyed by the least of their keys; the others as they
// are. Two are not joined when the joined copy would stand below one of
// the pictures between (their raster pixels and keys) that a part keyed
// above it overlaps: the page paints that part over the picture; nor when
// neither is opaque, or an opaque one covers less than half of a
// see-through one. Each result lists the positions of its parts (one for
// a cut-out left alone).
std::vector<PixelCutOut> joinPixelCutOuts(std::vector<PixelCutOut> areas,
                                          const std::vector<PixelCutOut>& between = {});

// What the slide shows as pictures of their own beside the cut-outs of the
// page of the context, in raster pixels with their keys: every captured
// image that no region of small images shows, and every captured shape
// that is neither a fill too large to draw nor a straight outline (a
// freeform, above every picture): its box over all its points, a pixel
// wider each way.
std::vector<PixelCutOut> picturesAmongCutOuts(PageContext& context);

// Whether a joined cut-out is small enough for a picture (else its parts
// stay as they are).
bool joinedCutOutFits(const PixelCutOut& area);

// Replaces the cut-outs of the raster (pixels times the scale) on the page
// of the context that overlap, directly or through others, by one cut-out
// of their common box, keyed by the least of their keys (it stands where
// the lowest of them stood): each of those raster pixels is written once.
// Pictures drawn from shapes, and the images' own pictures
// (PageContext::ownPictureKeys), are left alone. Where the joined copy
// cannot be written its parts stay; the files of the parts replaced leave
// the folder. Cut-outs are not joined across the pictures between (as
// joinPixelCutOuts). The see-through pictures of the forms laid over the
// page as a whole join the cut-outs that cover at least half of them, whose
// joined copy shows them as the page does: a poster's translucent backdrop
// and a panel cut out over it are one copy of the page, not two.
void joinOverlappingCutOuts(PageContext& context, const std::vector<PixelCutOut>& between = {});

// The part [t0, t1] of a straight segment, with the segment's colours.
PathSegment segmentPiece(const PathSegment& s, double t0, double t1);
