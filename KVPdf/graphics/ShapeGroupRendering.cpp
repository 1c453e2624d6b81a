#include "KVPdf/graphics/ShapeGroupRendering.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "CutOutAreas.h"
#include "PictureSupport.h"
#include "ShapeClip.h"
#include "document/CaptureRecords.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/PageContext.h"
#include "KVPdf/graphics/PictureCanvas.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "model/KVPdf.h"

namespace {

// Lone fills with at least this many segments are cut out of the page
// raster rather than drawn segment by segment.
const size_t kCutOutSegments = 500;

// Draws in picture pixels: page points less the picture's top-left corner,
// truncated toward zero.
class ShapePen {
 public:
  ShapePen(PictureCanvas* canvasA, int leftA, int topA) : canvas(canvasA), left(leftA), top(topA) {}

  void moveTo(double x, double y) { canvas->moveTo(px(x, left), px(y, top)); }
  void lineTo(double x, double y) { canvas->lineTo(px(x, left), px(y, top)); }
  void curveThrough(const ShapePoint& p) {
    canvas->curveTo(px(p.curveX1, left), px(p.curveY1, top), px(p.curveX2, left), px(p.curveY2, top),
                    px(p.curveX3, left), px(p.curveY3, top));
  }
  // Strokes are drawn at the page's own coordinates: truncated, the short
  // segments of a hand-drawn line turn sharply where the page's path runs
  // smoothly on, and a thick stroke gets a miter spike at each such turn.
  void keepFractions() { exact = true; }

  // A straight segment: a move (first segment) or a line to its start, then
  // a line to its end.
  void straight(const ShapePoint& p, bool first) {
    if (first)
      moveTo(p.lineX0, p.lineY0);
    else
      lineTo(p.lineX0, p.lineY0);
    lineTo(p.lineX1, p.lineY1);
  }
  // A curved segment: a move (first segment) or a line to its start, then
  // the curve. Inside a subpath the start is the current point and the line
  // adds nothing; at the start of a further subpath it joins the subpaths
  // as straight segments are joined, so a ring of curves keeps its hole.
  void curved(const ShapePoint& p, bool first) {
    if (first)
      moveTo(p.curveX0, p.curveY0);
    else
      lineTo(p.curveX0, p.curveY0);
    curveThrough(p);
  }

  PictureCanvas* canvas;

 private:
  double px(double v, int origin) const { return exact ? v - origin : std::trunc(v - origin); }

  int left;
  int top;
  bool exact = false;
};

// The whole outline of a shape: consecutive segments joined.
void traceShape(ShapePen* pen, const CapturedShape& shape) {
  bool first = true;
  for (const ShapePoint& p : shape.points) {
    if (p.segmentKind == 0) {
      pen->straight(p, first);
      first = false;
    } else if (p.segmentKind == 1) {
      pen->curved(p, first);
      first = false;
    }
  }
}

// An outline of straight segments alone, each subpath apart: such an
// outline is a freeform unless its clip paths cut it, and then its picture
// shows its lines as the page strokes them, with no joins between them.
bool traceStraightSubpaths(ShapePen* pen, const CapturedShape& shape) {
  const ShapePoint* previous = nullptr;
  for (const ShapePoint& p : shape.points)
    if (p.segmentKind != 0) return false;
  for (const ShapePoint& p : shape.points) {
    if (!previous || previous->lineX1 != p.lineX0 || previous->lineY1 != p.lineY0) pen->moveTo(p.lineX0, p.lineY0);
    pen->lineTo(p.lineX1, p.lineY1);
    previous = &p;
  }
  return true;
}

void strokeShape(ShapePen* pen, const CapturedShape& shape) {
  pen->canvas->beginPath();
  ShapePen exact = *pen;
  exact.keepFractions();
  if (!traceStraightSubpaths(&exact, shape)) traceShape(&exact, shape);
  // The canvas draws nothing at width 0; such a stroke is one pixel wide.
  double width = shape.lineWidth > 0 ? shape.lineWidth : 1.0;
  const PictureLineCap cap = shape.lineCap == 1   ? pictureCapRound
                            : shape.lineCap == 2 ? pictureCapSquare
                                                 : pictureCapButt;
  // Under a matrix that stretches one way more than another, through the
  // stroke's pen, as the page draws it.
  const CapturedDash* dash = shape.dash.get();
  pen->canvas->stroke(shape.red, shape.green, shape.blue, width, shape.strokeAlpha, cap, dash ? &dash->lengths : nullptr,
                      dash ? dash->phase : 0.0, dash && dash->stretched ? dash->pen : nullptr);
}

void fillShape(ShapePen* pen, const CapturedShape& shape) {
  pen->canvas->beginPath();
  traceShape(pen, shape);
  pen->canvas->closePath();
  pen->canvas->fill(shape.red, shape.green, shape.blue, fillRuleForKind(shape.paintKind),
                    shape.fillAlpha);
}

// The point numbered n (1-based) of the shape, or null.
const ShapePoint* pointNumbered(const CapturedShape& shape, int n) {
  if (n < 1 || n > static_cast<int>(shape.points.size())) return nullptr;
  return &shape.points[n - 1];
}

// Builds the path of one index set; curved segments count only when
// withCurves is set. Returns whether anything was added.
bool traceSet(ShapePen* pen, const CapturedShape& shape, const std::vector<int>& set, bool withCurves) {
  bool first = true;
  for (int n : set) {
    const ShapePoint* p = pointNumbered(shape, n);
    if (!p) continue;
    if (p->segmentKind == 0) {
      pen->straight(*p, first);
      first = false;
    } else if (p->segmentKind == 1 && withCurves) {
      pen->curved(*p, first);
      first = false;
    }
  }
  return !first;
}

// A shading drawn alone: every set in order, in the colour of its last
// segment (the previous set's colour when it has none; black before any).
void fillBandsAlone(ShapePen* pen, const CapturedShape& shape) {
  pen->canvas->setAntialias(false);
  int red = 0, green = 0, blue = 0;
  for (const std::vector<int>& set : shape.subpathIndexSets) {
    if (!set.empty()) {
      if (const ShapePoint* last = pointNumbered(shape, *set.rbegin())) {
        red = last->red;
        green = last->green;
        blue = last->blue;
      }
    }
    pen->canvas->beginPath();
    if (traceSet(pen, shape, set, false))
      pen->canvas->fill(red, green, blue, pictureFillEvenOdd, shape.fillAlpha);
  }
  pen->canvas->setAntialias(true);
}

// A shading inside a group: every set, the last first, each closed. All of
// them: the last sets are the far end of the gradient, and a group of
// touching shadings left without them shows what lies below as a band.
void fillBandsInGroup(ShapePen* pen, const CapturedShape& shape) {
  pen->canvas->setAntialias(false);
  for (int s = static_cast<int>(shape.subpathIndexSets.size()) - 1; s >= 0; --s) {
    const std::vector<int>& set = shape.subpathIndexSets[s];
    const ShapePoint* last = set.empty() ? nullptr : pointNumbered(shape, *set.rbegin());
    pen->canvas->beginPath();
    if (!traceSet(pen, shape, set, true) || !last) continue;
    pen->canvas->closePath();
    pen->canvas->fill(last->red, last->green, last->blue, pictureFillEvenOdd, shape.fillAlpha);
  }
  pen->canvas->setAntialias(true);
}

class GroupRenderer {
 public:
  GroupRenderer(PageContext& contextA, const ShapeGroupList& listA)
      : context(contextA), settings(contextA.settings), list(listA), page(contextA.page), folder(contextA.folder),
        cutOuts(contextA.plannedCutOuts()) {
    size_t count = settings.capturedShapes.size();
    boxOfShape.assign(count, -1);
    drawn.assign(count, false);
    for (size_t b = 0; b < list.boxes.size(); ++b) {
      int index = list.boxes[b].shapeIndex;
      if (index >= 0 && static_cast<size_t>(index) < count) boxOfShape[index] = static_cast<int>(b);
    }
  }

  void run() {
    size_t cursor = 0;
    for (size_t i = 0; i < boxOfShape.size(); ++i) {
      if (boxOfShape[i] < 0 || drawn[i]) continue;
      // A stopped page is thrown away: no more of it is drawn.
      if (folder->stopRequested()) return;
      const std::set<int>* group = cursor < list.groups.size() ? &list.groups[cursor++] : nullptr;
      if (group && group->count(static_cast<int>(i)))
        drawGroup(static_cast<int>(i), *group);
      else
        drawAlone(static_cast<int>(i));
    }
  }

 private:
  const CapturedShape& shape(int i) const { return settings.capturedShapes[i]; }

  void drawGroup(int leader, const std::set<int>& members) {
    bool any = false;
    ShapeBox box;
    for (int m : members) {
      if (m < 0 || static_cast<size_t>(m) >= boxOfShape.size() || boxOfShape[m] < 0) continue;
      drawn[m] = true;
      const ShapeBox& b = list.boxes[boxOfShape[m]];
      if (!any) {
        box = b;
        any = true;
      }
      box.left = std::min(box.left, b.left);
      box.top = std::min(box.top, b.top);
      box.right = std::max(box.right, b.right);
      box.bottom = std::max(box.bottom, b.bottom);
    }
    if (!any) return;
    std::unique_ptr<PictureCanvas> canvas = makeCanvas(box);
    if (!canvas) {
      fallBackToRaster(box, shape(leader).sequence);
      return;
    }
    bool translucent = false, cut = false;
    const double whole[4] = {static_cast<double>(box.left), static_cast<double>(box.top),
                             static_cast<double>(box.left) + canvas->width(),
                             static_cast<double>(box.top) + canvas->height()};
    for (int m : members) {
      if (m < 0 || static_cast<size_t>(m) >= boxOfShape.size() || boxOfShape[m] < 0) continue;
      const CapturedShape& s = shape(m);
      translucent = translucent || drawnTranslucent(s);
      // A shape its clip paths cut is drawn on a layer of its own, which
      // keeps only what lies inside them, then laid over the others.
      std::unique_ptr<PictureCanvas> layer;
      if (!clipPathsHold(s, whole)) layer = PictureCanvas::create(canvas->width(), canvas->height(),
                                                                  engineLimits.pictureMaxPixels);
      PictureCanvas* target = layer ? layer.get() : canvas.get();
      ShapePen pen(target, box.left, box.top);
      // Each shape shows only within the clip it was painted in.
      if (s.clipped)
        target->clipToRect(s.clipLeft - box.left, s.clipTop - box.top, s.clipRight - s.clipLeft,
                           s.clipBottom - s.clipTop);
      if (s.paintKind <= shapePaintStrokeClose)
        strokeShape(&pen, s);
      else if (s.fromShading > 0)
        fillBandsInGroup(&pen, s);
      else
        fillShape(&pen, s);
      target->resetClip();
      if (layer) {
        keepWithinClipPaths(layer.get(), s, box.left, box.top);
        canvas->drawOver(*layer);
        cut = true;
      }
    }
    if (cut && canvas->isBlank()) return;
    if (translucent && !leaveOutCutOutsBelow(canvas.get(), box.left, box.top, shape(leader).sequence, cutOuts))
      return;
    addPicture(*canvas, "GraphicCrossImg_", box, shape(leader).sequence);
  }

  void drawAlone(int i) {
    const ShapeBox& box = list.boxes[boxOfShape[i]];
    const CapturedShape& s = shape(i);
    if (s.paintKind > shapePaintStrokeClose && s.fromShading <= 0 && s.points.size() >= kCutOutSegments) {
      cutOutOfRaster(box, s.sequence);
      return;
    }
    std::unique_ptr<PictureCanvas> canvas = makeCanvas(box);
    if (!canvas) {
      fallBackToRaster(box, s.sequence);
      return;
    }
    ShapePen pen(canvas.get(), box.left, box.top);
    if (s.clipped)
      canvas->clipToRect(s.clipLeft - box.left, s.clipTop - box.top, s.clipRight - s.clipLeft,
                         s.clipBottom - s.clipTop);
    if (s.paintKind <= shapePaintStrokeClose)
      strokeShape(&pen, s);
    else if (s.fromShading > 0)
      fillBandsAlone(&pen, s);
    else
      fillShape(&pen, s);
    if (!keepWithinClipPaths(canvas.get(), s, box.left, box.top)) return;
    if (drawnTranslucent(s) && !leaveOutCutOutsBelow(canvas.get(), box.left, box.top, s.sequence, cutOuts))
      return;
    addPicture(*canvas, "GraphicCurveImg_", box, s.sequence);
  }

  // A large fill: the part of the page raster under its box.
  void cutOutOfRaster(const ShapeBox& box, int key) {
    if (box.right <= box.left || box.bottom <= box.top) return;
    double scale = context.scale;
    int x0 = truncPoint(std::floor(box.left / scale)), y0 = truncPoint(std::floor(box.top / scale));
    int x1 = truncPoint(std::ceil(box.right / scale)), y1 = truncPoint(std::ceil(box.bottom / scale));
    if (addRasterCutOut(context, x0, y0, x1 - x0, y1 - y0, "PageImgsub_", key))
      cutOuts.push_back(cutOutAreaOf(*page->images.back()));  // below the shapes drawn after it
  }

  // A group or shape too large for a picture of its own keeps what the page
  // shows: the page raster under its box, noted for the page's message.
  void fallBackToRaster(const ShapeBox& box, int key) {
    size_t before = page->images.size();
    cutOutOfRaster(box, key);
    if (page->images.size() > before) folder->noteRasterFallback();
  }

  std::unique_ptr<PictureCanvas> makeCanvas(const ShapeBox& box) const {
    long long w = static_cast<long long>(box.right) - box.left;
    long long h = static_cast<long long>(box.bottom) - box.top;
    if (w < 1 || h < 1 || w > PictureCanvas::kMaxSide || h > PictureCanvas::kMaxSide) return nullptr;
    return PictureCanvas::create(static_cast<int>(w), static_cast<int>(h), engineLimits.pictureMaxPixels);
  }

  void addPicture(const PictureCanvas& canvas, const char* prefix, const ShapeBox& box, int key) {
    addCanvasPicture(context, canvas, prefix, box.left, box.top, canvas.width(), canvas.height(), key);
  }

  const PageContext& context;
  const EngineSettings& settings;
  const ShapeGroupList& list;
  KVPdfPage* page;
  PictureFolder* folder;
  std::vector<int> boxOfShape;  // position in list.boxes, or -1
  std::vector<bool> drawn;
  std::vector<CutOutArea> cutOuts;  // of the page raster, made or to be made
};

}  // namespace

void renderShapeGroups(PageContext& context, const ShapeGroupList& list) {
  if (!context.page || !context.folder) return;
  context.folder->ensureExists();
  GroupRenderer(context, list).run();
}
