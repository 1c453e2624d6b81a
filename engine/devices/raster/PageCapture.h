// What the rasterizing device records of the paths it paints, for page
// analysis: ruling lines and boxes found in rectangle paths, and the
// segments, colour, width and paint kind of each painted shape. Records are
// in capture units (device pixels times the capture scale: points from the
// page's top-left corner, whatever the resolution and rotation) and go into
// the engine settings' per-page lists, within a per-page budget.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <set>

#include "document/CaptureRecords.h"
#include "document/Limits.h"

class EngineSettings;
class GfxDrawState;
class SplashPattern;

class PageCapture : public CaptureSink {
 public:
  PageCapture();

  // Appends to the engine settings' lists, stamping the settings' running
  // paint-order number; nothing without engine settings.
  void appendShape(CapturedShape&& shape) override;
  // An image is kept only within the clip box set for it (setImageClip).
  void appendImage(CapturedImage&& image) override;
  // Appends an image record that stacks over the shape recorded next (a
  // picture of a part of that shape): it takes the number after the
  // shape's, which the shape's record then skips.
  void appendImageOverNextShape(CapturedImage&& image);
  size_t imageCount() const override;
  // Past engineLimits.editablePageMaxImages image records the page is shown
  // as one picture of its raster: no record's own colours are read, so none
  // are kept (appendImage lets go of those already held).
  bool ownColoursUnread() const { return imageCount() > engineLimits.editablePageMaxImages; }
  // Past the editable page's counts (or the record budget) the page is shown as one
  // picture of its raster: what a fill's records would add to its shape (the
  // colour a blend makes it show, a picture of its blended part) is never
  // read. A stroke's outline still goes over that picture until the page's
  // images and shapes are both past their counts.
  bool paintRecordsUnread(bool stroke) const;
  // The last record of the image list, or null when it is empty.
  CapturedImage* lastImage();
  // The box of the clip in force, raster pixels x0..x1 and y0..y1
  // inclusive, for the images drawn next: what lies outside it is not on
  // the page, so their records (box, samples, drawn pixels) are cut to it.
  void setImageClip(int x0, int y0, int x1, int y1) { imageClip = {x0, y0, x1, y1}; }
  // Small images go to their own list, within the page's record budget:
  // past it the page is marked busy, as for paths.
  void appendSmallImage(CapturedImage&& image) override;

  // The scale from device pixels to points: the square root of the
  // absolute determinant of the inverse page transform, so that rotated
  // pages keep their size.
  void setPageTransform(const double* inversePageTransform);
  double scale() const { return captureScale; }
  // Forgets the duplicate index and the dash pieces of the previous page.
  void beginPage();

  // Records the rules of the state's path and, with a shape, its segments
  // and paint, as the paint operator being run paints it. Records nothing
  // unless the state's paint is still pending; clears it when the shape
  // must not be appended (a thick straight stroke, or the page's budget
  // ran out). strokePart tells the stroke of a path that is filled and
  // stroked: it is recorded as a stroke ("S", or "s" for the closing
  // operators) in the stroke's colour. Shapes carry the clip box in force.
  void recordPath(GfxDrawState* state, CapturedShape* shape, const SplashPattern* strokePaint,
                  const SplashPattern* fillPaint, int deviceFlag, bool strokePart = false);
  // Adds the state's current path, being set as a clip by the rule given,
  // to the clip paths the state's later shapes carry, unless it is an
  // upright rectangle (the clip box holds those exactly). A state already
  // holding many clip paths, or a path past their point budget, adds no
  // more: its shapes then show within a larger area, never a smaller one.
  void recordClipPath(GfxDrawState* state, bool evenOdd);

 private:
  typedef std::array<double, 4> RuleKey;

  // Classifies a rectangle subpath whose first three device points are
  // given; false when its sides are of zero length in capture units (no
  // rule, and the first segment is still captured).
  void recordRule(EngineSettings* settings, GfxDrawState* state, int kind, const double* p,
                  const SplashPattern* strokePaint, const SplashPattern* fillPaint);
  // True when a rule of the same place and size is already recorded.
  bool isDuplicate(EngineSettings* settings, const RuleKey& key);
  // Counts one record against the page's budget; false once it is spent
  // (the page is then marked busy, once, with a message).
  bool spend(EngineSettings* settings);

  double captureScale;
  // Rules already in the settings' list, for the duplicate test; rebuilt
  // whenever the list is not the one indexed (emptied by its owner).
  std::set<RuleKey> ruleIndex;
  size_t indexedRules;
  std::array<int, 4> imageClip = {{0, 0, -1, -1}};
  // Dash pieces the page's recorded dashes may cut, against the page's
  // dash budget: past it, strokes are recorded solid.
  double recordedDashPieces = 0;
  // The last dash record made, shared by the strokes after it that have
  // the same one.
  std::shared_ptr<const CapturedDash> lastDash;
  // A record stacked over the next shape took the number after it.
  bool nextShapeSkips = false;
};
