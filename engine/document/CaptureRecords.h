// Records of what a page paints, kept for the converter: the interpreter and
// the rasterizing device fill them while a page is rendered with capture on,
// the engine settings keep them in per-page lists, and page analysis reads
// them. Plain values: copying a record copies everything it holds, or
// shares what never changes once made.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "PathSegment.h"

// The painting operator of a captured shape; kinds above
// shapePaintStrokeClose fill.
enum ShapePaintKind {
  shapePaintNone = -1,
  shapePaintStroke = 0,                  // "S"
  shapePaintStrokeClose = 1,             // "s"
  shapePaintFill = 2,                    // "f", "F"
  shapePaintFillEvenOdd = 3,             // "f*", and the bands of axial and radial shadings
  shapePaintFillStroke = 4,              // "B"
  shapePaintCloseFillStroke = 5,         // "b"
  shapePaintFillStrokeEvenOdd = 6,       // "B*"
  shapePaintCloseFillStrokeEvenOdd = 7,  // "b*"
};

// An allocator that leaves the elements a vector grows by as they are
// instead of zeroing them: a capture's samples are sized, then written
// whole at once, and zeroing megabytes of a photo first was a sixth of a
// photo page's time.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Bytes a vector of which does not zero what it grows by.
using UnfilledBytes = std::vector<unsigned char, UnfilledAllocator<unsigned char>>;

// One segment of a captured shape, in capture units: device pixels times the
// settings' capture scale, that is points from the page's top-left corner at
// the converter's resolution.
using ShapePoint = PathSegment;

// A path of the clip in force at a paint that is no upright rectangle, in
// capture units: its segments, straight or curved (a segment that does not
// start where the one before it ended starts a new subpath; each subpath
// clips as closed), and the rule it clips by.
struct CapturedClipPath {
  bool evenOdd = false;
  std::vector<ShapePoint> points;
};
// The clip paths in force at a paint, each of which narrows it further.
// They never change once made: every paint under the same clip shares them.
using CapturedClipPaths = std::vector<std::shared_ptr<const CapturedClipPath>>;

// A stroke's dash: the lengths on and off in turn and the distance into
// the pattern at which each subpath starts, in capture units like the
// width (empty: solid). Under a matrix that stretches one way more than
// another the width, the dash and the caps are round and even only in the
// pen's space: then stretched is set and pen maps that space onto the
// capture's (x' = pen[0] x + pen[2] y, y' = pen[1] x + pen[3] y), lengths
// as the width takes them. Never changed once made.
struct CapturedDash {
  std::vector<double> lengths;
  double phase = 0.0;
  bool stretched = false;
  double pen[4] = {1.0, 0.0, 0.0, 1.0};
};

// One painted path (or all bands of one axial or radial shading). A page
// may hold a hundred thousand of them until it is analysed: the fields are
// laid out without padding and the colours are bytes.
struct CapturedShape {
  int paintKind = shapePaintNone;  // a ShapePaintKind
  int reserved1 = 0;
  // -1 unset; 3 axial-shading bands, 4 radial; else 1 when painted inside a
  // shading and 0 when not.
  int fromShading = -1;
  int sequence = 0;  // paint order on the page, shared with captured images
  int deviceFlag = 0;
  // The line cap a stroke was painted with: 0 butt, 1 round, 2 projecting.
  int lineCap = 0;
  // The paint colour, 0-255 each; white until the device writes it.
  unsigned char colorExtra = 255;
  unsigned char red = 255;
  unsigned char green = 255;
  unsigned char blue = 255;
  // The box of the clip in force at the paint, in capture units (left <
  // right, top < bottom unless the clip is empty); clipped is 0 when the
  // device recorded no clip, and the box then means nothing.
  int clipped = 0;
  double clipLeft = 0.0;
  double clipTop = 0.0;
  double clipRight = 0.0;
  double clipBottom = 0.0;
  double lineWidth = 1.0;  // user space
  // The graphics state's constant opacities (0-1) at the paint: fills
  // are seen through at fillAlpha, strokes at strokeAlpha. Soft masks and
  // blend modes are not folded in.
  double fillAlpha = 1.0;
  double strokeAlpha = 1.0;
  // A stroke's dash and pen; null for a fill, and for a solid stroke
  // under a matrix that stretches alike every way. Held apart
  // so that the many records of a page that are not dashed carry nothing
  // for it but the pointer. Shared, not copied, with the record.
  std::shared_ptr<const CapturedDash> dash;
  // One list per subpath or band: the 1-based positions in points of the
  // segments that belong to it, in ascending order. Vectors, moved into
  // place: a page of shadings holds a million of them.
  std::vector<std::vector<int>> subpathIndexSets;
  std::vector<ShapePoint> points;
  // The clip paths in force at the paint, within its clip box; null when
  // the clip is that box (every clip was an upright rectangle) or the
  // device recorded none. Shared, not copied, with the record.
  std::shared_ptr<const CapturedClipPaths> clipPaths;
};

enum CapturedRuleKind {
  capturedRuleDropped = 0,  // written by the table detector
  capturedRuleUnclassified = -1,
  capturedRuleStrokedBox = 1,
  capturedRuleLine = 2,
  capturedRuleFilledBox = 3,
};

// A ruling line, stroked box or filled box found in a rectangle path, in
// capture units. Owns nothing; every field is 0 until it is filled.
struct CapturedRule {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;   // signed
  double height = 0.0;  // signed
  int kind = 0;         // a CapturedRuleKind
  int fillRed = 0;
  int fillGreen = 0;
  int fillBlue = 0;
  int paintRed = 0;
  int paintGreen = 0;
  int paintBlue = 0;
};

// One pixel an image drawn with source alpha painted: its offset from the
// placement's origin pixel and the raster's bytes after the paint (0 where
// the mode has none).
struct CapturedPixel {
  int x = 0;
  int y = 0;
  unsigned char c0 = 0;
  unsigned char c1 = 0;
  unsigned char c2 = 0;
  unsigned char c3 = 0;
};

// A drawn image or stencil mask: its box in raster pixels (corners
// inclusive, so width and height are one less than the pixel counts).
struct CapturedImage {
  int kind = -1;  // 1 once captured
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  int sequence = 0;  // paint order on the page, shared with captured shapes
  // Images with source alpha: the pixels the drawing painted, in drawing
  // order.
  std::vector<CapturedPixel> drawnPixels;
  // The raster under the box after the drawing, packed row by row with no
  // padding: sampleBytes bytes a pixel, the raster's bytes in raster order
  // (a one-bit pixel as one byte, 0 or 1), sampleColumns pixels a row. Only
  // the part of the box on the raster is sampled; its first pixel is at
  // column sampleLeft, row sampleTop of the box. Empty when the page's
  // sample budget was spent, and for a form's record, whose own colours
  // (below) are laid out in the same rows. Sized and then written whole by
  // the capture: growing it leaves the new bytes unset.
  UnfilledBytes samples;
  int sampleBytes = 0;
  int sampleColumns = 0;
  int sampleLeft = 0;
  int sampleTop = 0;
  // An image drawn see-through (at a fill opacity below 1 or through a
  // soft mask), or a form laid over the page as a whole (a transparency
  // group at a fill opacity below 1, a form through a soft mask, recorded
  // as an image): its own colour and opacity at each sample, red, green,
  // blue and alpha, in the samples' order, so that it can be shown over
  // what lies below it rather than as the page it tints. Empty for other
  // images and when it cannot be had.
  std::vector<unsigned char> ownRgba;
  // Own colours were had for it: a picture of its own, not a cut-out of the
  // page, even where ownRgba was let go on a page too busy to read them.
  bool showsOwnColours = false;
  // Recorded by a form laid over the page as a whole (or a paint the
  // interpreter hands over the same way), not by an image of the page: no
  // picture the user would replace, so its picture may join the cut-outs
  // of the page raster that it overlaps.
  bool fromForm = false;
  // Drawn through a mask of its own (a soft mask, a stencil mask or a
  // colour key), or a stencil image painted in a colour: its box is not
  // all its own, so neighbours do not join it into one picture.
  bool masked = false;

  size_t sampleCount() const {
    return sampleBytes > 0 ? samples.size() / static_cast<size_t>(sampleBytes) : 0;
  }
  // The pixels held: drawn pixels and samples together.
  size_t pixelCount() const { return drawnPixels.size() + sampleCount(); }
  // Pixel i of the drawn pixels followed by the samples; a sample's offset
  // is from the box corner.
  CapturedPixel pixelAt(size_t i) const {
    if (i < drawnPixels.size()) return drawnPixels[i];
    i -= drawnPixels.size();
    CapturedPixel p;
    if (sampleColumns <= 0 || i >= sampleCount()) return p;
    p.x = sampleLeft + static_cast<int>(i % static_cast<size_t>(sampleColumns));
    p.y = sampleTop + static_cast<int>(i / static_cast<size_t>(sampleColumns));
    const unsigned char* b = samples.data() + i * static_cast<size_t>(sampleBytes);
    unsigned char* c[4] = {&p.c0, &p.c1, &p.c2, &p.c3};
    for (int k = 0; k < sampleBytes && k < 4; ++k) *c[k] = b[k];
    return p;
  }
};

// Where a page's capture records go: the one object that appends to the
// capture lists, stamping each record with the page's next paint-order
// number (shapes and images share it). The rasterizing device implements it;
// the interpreter and the raster core hand their records to it.
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Moves a painted shape onto the end of the shape list (a shading's
  // record may hold tens of thousands of segments: it is not copied).
  virtual void appendShape(CapturedShape&& shape) = 0;
  // Moves an image record onto the end of the image list.
  virtual void appendImage(CapturedImage&& image) = 0;
  // The records in the image list: 0 once its owner has emptied it.
  virtual size_t imageCount() const = 0;
  // An image drawn too small for a record of its own: its box only,
  // numbered like the others. A sink that has no use for it drops it.
  virtual void appendSmallImage(CapturedImage&& image) { (void)image; }
};
