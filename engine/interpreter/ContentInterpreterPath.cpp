// Path construction, painting and clipping.
#include <cmath>
#include <memory>

#include "document/CaptureRecords.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "interpreter/ContentInterpreter.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"
#include "interpreter/OutputDev.h"

bool ContentInterpreter::roomForSubpath() {
  GfxPathSet* path = state->path();
  if (path->partCount() < engineLimits.pathMaxSubpaths) {
    subpathLimitReported = false;
    return true;
  }
  if (!subpathLimitReported) {
    reportError(streamPosition(), "Path has too many subpaths (limit %d)", engineLimits.pathMaxSubpaths);
    subpathLimitReported = true;
  }
  return false;
}

void ContentInterpreter::reportDroppedStep() {
  if (stepDropReported) return;
  reportError(streamPosition(), "Subpath has too many points (limit %d)", kMaxPathPoints);
  stepDropReported = true;
}

// A point at no finite device place (an infinite operand, or a finite one
// a huge transform carries past the largest number) has nowhere to go: the
// operator is passed over, as one with operands of the wrong kind is, so
// that no path, clip or device ever holds such a point.
bool ContentInterpreter::pointsAtFinitePlaces(const double* xy, int n, const char* op) {
  for (int i = 0; i < n; ++i) {
    double x, y;
    state->toDevice(xy[2 * i], xy[2 * i + 1], &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) {
      reportError(streamPosition(), "'%s' operator with a point at no finite place", op);
      return false;
    }
  }
  return true;
}

void ContentInterpreter::opMoveTo(PdfObject args[], int numArgs) {
  if (!roomForSubpath()) return;
  const double p[2] = {args[0].number(), args[1].number()};
  if (!pointsAtFinitePlaces(p, 1, "m")) return;
  state->beginSubpathAt(p[0], p[1]);
}

void ContentInterpreter::opLineTo(PdfObject args[], int numArgs) {
  if (!state->path()->hasCurrentPoint()) {
    reportError(streamPosition(), "No current point in lineto");
    return;
  }
  const double p[2] = {args[0].number(), args[1].number()};
  if (!pointsAtFinitePlaces(p, 1, "l")) return;
  if (!state->addLineTo(p[0], p[1])) reportDroppedStep();
}

void ContentInterpreter::opCurveTo(PdfObject args[], int numArgs) {
  if (!state->path()->hasCurrentPoint()) {
    reportError(streamPosition(), "No current point in curveto");
    return;
  }
  double p[6];
  for (int i = 0; i < 6; ++i) p[i] = args[i].number();
  if (!pointsAtFinitePlaces(p, 3, "c")) return;
  if (!state->addCurveTo(p[0], p[1], p[2], p[3], p[4], p[5])) reportDroppedStep();
}

void ContentInterpreter::opCurveTo1(PdfObject args[], int numArgs) {
  if (!state->path()->hasCurrentPoint()) {
    reportError(streamPosition(), "No current point in curveto1");
    return;
  }
  const double p[4] = {args[0].number(), args[1].number(), args[2].number(), args[3].number()};
  if (!pointsAtFinitePlaces(p, 2, "v")) return;
  if (!state->addCurveTo(state->currentX(), state->currentY(), p[0], p[1], p[2], p[3])) reportDroppedStep();
}

void ContentInterpreter::opCurveTo2(PdfObject args[], int numArgs) {
  if (!state->path()->hasCurrentPoint()) {
    reportError(streamPosition(), "No current point in curveto2");
    return;
  }
  const double p[4] = {args[0].number(), args[1].number(), args[2].number(), args[3].number()};
  if (!pointsAtFinitePlaces(p, 2, "y")) return;
  if (!state->addCurveTo(p[0], p[1], p[2], p[3], p[2], p[3])) reportDroppedStep();
}

void ContentInterpreter::opRectangle(PdfObject args[], int numArgs) {
  if (!roomForSubpath()) return;
  double x = args[0].number();
  double y = args[1].number();
  double w = args[2].number();
  double h = args[3].number();
  // A rectangle with a corner at no finite place has no area to add, and a
  // clip of the path it leaves holds nothing.
  const double corners[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
  if (!pointsAtFinitePlaces(corners, 4, "re")) return;
  state->beginSubpathAt(x, y);
  state->addLineTo(x + w, y);
  state->addLineTo(x + w, y + h);
  state->addLineTo(x, y + h);
  state->closeSubpath();
}

void ContentInterpreter::opClosePath(PdfObject args[], int numArgs) {
  if (!state->path()->hasCurrentPoint()) {
    reportError(streamPosition(), "No current point in closepath");
    return;
  }
  state->closeSubpath();
}

void ContentInterpreter::opEndPath(PdfObject args[], int numArgs) { finishPath(); }

void ContentInterpreter::opStroke(PdfObject args[], int numArgs) {
  paintPath(shapePaintStroke, false, false, false, true);
}

void ContentInterpreter::opCloseStroke(PdfObject args[], int numArgs) {
  paintPath(shapePaintStrokeClose, true, false, false, true);
}

void ContentInterpreter::opFill(PdfObject args[], int numArgs) { paintPath(shapePaintFill, false, true, false, false); }

void ContentInterpreter::opEOFill(PdfObject args[], int numArgs) {
  paintPath(shapePaintFillEvenOdd, false, true, true, false);
}

void ContentInterpreter::opFillStroke(PdfObject args[], int numArgs) {
  paintPath(shapePaintFillStroke, false, true, false, true);
}

void ContentInterpreter::opCloseFillStroke(PdfObject args[], int numArgs) {
  paintPath(shapePaintCloseFillStroke, true, true, false, true);
}

void ContentInterpreter::opEOFillStroke(PdfObject args[], int numArgs) {
  paintPath(shapePaintFillStrokeEvenOdd, false, true, true, true);
}

void ContentInterpreter::opCloseEOFillStroke(PdfObject args[], int numArgs) {
  paintPath(shapePaintCloseFillStrokeEvenOdd, true, true, true, true);
}

void ContentInterpreter::paintPath(int kind, bool close, bool fill, bool evenOdd, bool stroke) {
  GfxPathSet* path = state->path();
  if (!path->hasSegments()) {
    // Nothing to paint; a clip set for the path still takes effect.
    finishPath();
    return;
  }
  state->paintKind = kind;
  if (close) state->closeSubpath();
  if (fill && state->fillColorSpace()->kind() == csPattern) {
    fillWithPattern(evenOdd);
    fill = false;
  }
  if ((fill || stroke) && !paintPathThroughSoftMask(fill, evenOdd, stroke)) paintPathOnce(fill, evenOdd, stroke);
  finishPath();
}

void ContentInterpreter::paintPathOnce(bool fill, bool evenOdd, bool stroke) {
  if (fill) {
    CapturedShape shape;
    if (evenOdd) {
      out->fillPathEvenOddCaptured(state, &shape);
    } else {
      out->fillPathCaptured(state, &shape);
    }
    appendCapturedShape(&shape);
  }
  if (stroke) {
    CapturedShape shape;
    out->strokePathCaptured(state, &shape);
    appendCapturedShape(&shape);
  }
}

bool ContentInterpreter::paintPathThroughSoftMask(bool fill, bool evenOdd, bool stroke) {
  // A mask whose form is being drawn (a mask group that paints through
  // itself) cannot be drawn again: the paint is laid down unmasked.
  if (state->softMask().formNum < 0 || !seeThroughAllowed() || formBeingDrawn(state->softMask().formNum))
    return false;
  // The device box of the path's points (a curve lies within its control
  // points), widened for a stroke by the most its pen, joins and caps can
  // reach past them.
  const double* t = state->transform();
  const GfxPathSet* path = state->path();
  double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < path->partCount(); ++i) {
    const GfxPathPart* part = path->part(i);
    for (int j = 0; j < part->pointCount(); ++j) {
      double x = t[0] * part->x(j) + t[2] * part->y(j) + t[4];
      double y = t[1] * part->x(j) + t[3] * part->y(j) + t[5];
      box[0] = std::fmin(box[0], x), box[1] = std::fmin(box[1], y);
      box[2] = std::fmax(box[2], x), box[3] = std::fmax(box[3], y);
    }
  }
  if (stroke) {
    double reach = std::fmax(state->lineJoin() == 0 ? state->miterLimit() : 1.0, std::sqrt(2.0)) *
                       state->lineWidth() / 2 * std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + t[3] * t[3]) +
                   1;
    box[0] -= reach, box[1] -= reach, box[2] += reach, box[3] += reach;
  }
  // Nothing shows past the clip's box (a pen of a huge miter limit reaches
  // no further).
  box[0] = std::fmax(box[0], state->clipXMin()), box[1] = std::fmax(box[1], state->clipYMin());
  box[2] = std::fmin(box[2], state->clipXMax()), box[3] = std::fmin(box[3], state->clipYMax());
  if (!(box[0] <= box[2] && box[1] <= box[3])) return false;
  // The mask's form runs first and leaves no path behind it: each pass
  // paints a copy of this one. A fill and stroke are one paint, the stroke
  // hiding the fill below it, as a knockout group of the two would.
  std::unique_ptr<GfxPathSet> kept(path->clone());
  return paintSeeThrough(box, [&] {
    state->replacePath(kept->clone());
    paintPathOnce(fill, evenOdd, stroke);
  });
}

void ContentInterpreter::finishPath() {
  if (pendingClip != 0) {
    // A clip of no path at all ("W n" with nothing drawn, a second "W n")
    // holds no area, as a clip of a lone point does: the device gets the
    // empty path, which clips everything away.
    if (state->path()->hasCurrentPoint()) {
      state->narrowClipToPath();
    } else {
      state->clipToNothing();
    }
    if (pendingClip == 1) {
      out->clipToPath(state);
    } else {
      out->clipToPathEvenOdd(state);
    }
  }
  pendingClip = 0;
  stepDropReported = false;
  state->resetPath();
}

void ContentInterpreter::opClip(PdfObject args[], int numArgs) { pendingClip = 1; }

void ContentInterpreter::opEOClip(PdfObject args[], int numArgs) { pendingClip = 2; }
