/*
 * Holds the graphics state a PDF content interpreter keeps while it draws a page or form. The
 * constructor turns the resolution, page box and rotation into the page's first device transform,
 * and every later write to that transform is clamped. States form a linked save stack: save()
 * pushes a deep copy, and restore() pops it and hands the current path and current point back
 * down, because the path object moves between states. Each state owns its colour spaces, patterns
 * and dash array. The clip is kept only as a device-space box, narrowed by path bounds, with a
 * flag saying whether the box is still the exact clip.
 */
#include "interpreter/GfxDrawState.h"

#include <cmath>
#include <cstring>

#include "document/Memory.h"
#include "document/PdfObject.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxPath.h"
#include "interpreter/GfxPattern.h"

namespace {

// Clamps a transform entry; NaN (which no clamp catches) becomes 0.
double clampEntry(double v) {
  if (v != v) return 0;
  if (v > kMaxTransformEntry) return kMaxTransformEntry;
  if (v < -kMaxTransformEntry) return -kMaxTransformEntry;
  return v;
}

// Takes null patterns as well, which the constructor and copies can leave, since deleting null
// does nothing.
void deletePattern(GfxPattern* p) { delete p; }

// Keeps null as null, so a state without a pattern copies to one without.
GfxPattern* clonePattern(const GfxPattern* p) { return p ? p->clone() : nullptr; }

struct BlendName {
  const char* name;
  int mode;
};

// Matched by exact, case-sensitive name; "Compatible" gives the same mode as "Normal".
const BlendName blendNames[17] = {
    {"Normal", blendNormal},         {"Compatible", blendNormal},   {"Multiply", blendMultiply},
    {"Screen", blendScreen},         {"Overlay", blendOverlay},     {"Darken", blendDarken},
    {"Lighten", blendLighten},       {"ColorDodge", blendColorDodge}, {"ColorBurn", blendColorBurn},
    {"HardLight", blendHardLight},   {"SoftLight", blendSoftLight}, {"Difference", blendDifference},
    {"Exclusion", blendExclusion},   {"Hue", blendHue},             {"Saturation", blendSaturation},
    {"Color", blendColor},           {"Luminosity", blendLuminosity},
};

// Writes mode only on a match, so a miss leaves the caller's value as it was.
bool lookUpBlendName(const char* name, int* mode) {
  for (const BlendName& b : blendNames) {
    if (std::strcmp(b.name, name) == 0) {
      *mode = b.mode;
      return true;
    }
  }
  return false;
}

}  // namespace

GfxDrawState::GfxDrawState(double hDPI, double vDPI, double x1, double y1, double x2, double y2, int rotateA,
                           bool topDown) {
  // Device units per PDF unit: 72 DPI gives 1 and 144 DPI gives 2.
  double kx = hDPI / 72.0;
  double ky = vDPI / 72.0;
  box[0] = x1;
  box[1] = y1;
  box[2] = x2;
  box[3] = y2;
  if (rotateA != 90 && rotateA != 180 && rotateA != 270) rotateA = 0;
  rotate = rotateA;
  double m[6];
  // With topDown this maps (x, y) to (kx(y - y1), ky(x - x1)), so page x runs down the device and
  // page y runs across, and the width and height swap.
  if (rotate == 90) {
    m[0] = 0;
    m[1] = topDown ? ky : -ky;
    m[2] = kx;
    m[3] = 0;
    m[4] = -kx * y1;
    m[5] = ky * (topDown ? -x1 : x2);
    pageW = kx * (y2 - y1);
    pageH = ky * (x2 - x1);
  } else if (rotate == 180) {
    // With topDown this maps (x, y) to (kx(x2 - x), ky(y - y1)), so both axes are mirrored
    // relative to the unrotated case.
    m[0] = -kx;
    m[1] = 0;
    m[2] = 0;
    m[3] = topDown ? ky : -ky;
    m[4] = kx * x2;
    m[5] = ky * (topDown ? -y1 : y2);
    pageW = kx * (x2 - x1);
    pageH = ky * (y2 - y1);
  } else if (rotate == 270) {
    // With topDown this maps (x, y) to (kx(y2 - y), ky(x2 - x)).
    m[0] = 0;
    m[1] = topDown ? -ky : ky;
    m[2] = -kx;
    m[3] = 0;
    m[4] = kx * y2;
    m[5] = ky * (topDown ? x2 : -x1);
    pageW = kx * (y2 - y1);
    pageH = ky * (x2 - x1);
  } else {
    // Example: 72 DPI, box (0, 0, 612, 792), topDown gives [1 0 0 -1 0 792], which sends (0, 792)
    // to (0, 0) and (0, 0) to (0, 792).
    m[0] = kx;
    m[1] = 0;
    m[2] = 0;
    m[3] = topDown ? -ky : ky;
    m[4] = -kx * x1;
    m[5] = ky * (topDown ? y2 : -y1);
    pageW = kx * (x2 - x1);
    pageH = ky * (y2 - y1);
  }
  // Goes through setTransform, so the first matrix is clamped like any later one.
  setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);

  fillSpace = new GfxDeviceGrayColorSpace();
  strokeSpace = new GfxDeviceGrayColorSpace();
  // All components zero, which in DeviceGray is black.
  std::memset(&fillColour, 0, sizeof fillColour);
  std::memset(&strokeColour, 0, sizeof strokeColour);
  fillPat = nullptr;
  strokePat = nullptr;
  blend = blendNormal;
  fillAlpha = 1;
  strokeAlpha = 1;
  fillOverprintFlag = 0;
  strokeOverprintFlag = 0;
  lineW = 1;
  dash = nullptr;
  dashLength = 0;
  dashStart = 0;
  flat = 1;
  join = 0;
  cap = 0;
  miter = 10;
  curFont = nullptr;
  curFontSize = 0;
  lostReader = nullptr;
  textMat[0] = 1;
  textMat[1] = 0;
  textMat[2] = 0;
  textMat[3] = 1;
  textMat[4] = 0;
  textMat[5] = 0;
  charSpace = 0;
  wordSpace = 0;
  horizScale = 1;
  lead = 0;
  textRise = 0;
  render = 0;
  curPath = new GfxPathSet();
  curX = curY = 0;
  lineX = lineY = 0;
  // A box given with its corners swapped (a Type 3 font's box under a
  // flipping font matrix) still holds the same area: the clip is its
  // device box either way, never an empty one.
  clipBox[0] = std::fmin(0.0, pageW);
  clipBox[1] = std::fmin(0.0, pageH);
  clipBox[2] = std::fmax(0.0, pageW);
  clipBox[3] = std::fmax(0.0, pageH);
  saved = nullptr;
  paintPending = 0;
  paintKind = -1;
  inShading = 0;
}

GfxDrawState::~GfxDrawState() {
  delete fillSpace;
  delete strokeSpace;
  deletePattern(fillPat);
  deletePattern(strokePat);
  freeBlock(dash);
  delete curPath;
  // The saved chain is deleted one state at a time, so that a deep stack
  // costs no recursion.
  GfxDrawState* s = saved;
  while (s) {
    GfxDrawState* next = s->saved;
    // Unlinked before it is deleted, so that state's destructor does not walk and delete the rest
    // of the chain a second time.
    s->saved = nullptr;
    delete s;
    s = next;
  }
}

GfxDrawState* GfxDrawState::copy() const {
  // The private constructor leaves most fields unset, so every field must be assigned below; a new
  // field that is not copied here holds garbage in every saved state.
  GfxDrawState* s = new GfxDrawState();
  std::memcpy(s->ctm, ctm, sizeof ctm);
  std::memcpy(s->box, box, sizeof box);
  s->pageW = pageW;
  s->pageH = pageH;
  s->rotate = rotate;
  // Each state owns its own colour spaces, so restore can delete the top one without touching
  // those below.
  s->fillSpace = fillSpace->clone();
  s->strokeSpace = strokeSpace->clone();
  s->fillColour = fillColour;
  s->strokeColour = strokeColour;
  s->fillPat = clonePattern(fillPat);
  s->strokePat = clonePattern(strokePat);
  s->blend = blend;
  s->fillAlpha = fillAlpha;
  s->strokeAlpha = strokeAlpha;
  s->fillOverprintFlag = fillOverprintFlag;
  s->strokeOverprintFlag = strokeOverprintFlag;
  s->mask = mask;
  s->seeThroughGroup = seeThroughGroup;
  s->lineW = lineW;
  // The dash array is duplicated, since each state frees its own in replaceDash and in its
  // destructor.
  if (dashLength > 0) {
    s->dash = static_cast<double*>(allocArray(dashLength, sizeof(double)));
    std::memcpy(s->dash, dash, dashLength * sizeof(double));
  } else {
    s->dash = nullptr;
  }
  s->dashLength = dashLength;
  s->dashStart = dashStart;
  s->flat = flat;
  s->join = join;
  s->cap = cap;
  s->miter = miter;
  // Font pointers are borrowed, so sharing them is what the destructor expects.
  s->curFont = curFont;
  s->curFontSize = curFontSize;
  s->lostReader = lostReader;
  std::memcpy(s->textMat, textMat, sizeof textMat);
  s->charSpace = charSpace;
  s->wordSpace = wordSpace;
  s->horizScale = horizScale;
  s->lead = lead;
  s->textRise = textRise;
  s->render = render;
  // The path is shared, not duplicated: the caller must see to it that only one of the two states
  // keeps it, as save does.
  s->curPath = curPath;
  s->curX = curX;
  s->curY = curY;
  s->lineX = lineX;
  s->lineY = lineY;
  std::memcpy(s->clipBox, clipBox, sizeof clipBox);
  s->clipExact = clipExact;
  s->saved = nullptr;
  s->paintPending = paintPending;
  s->paintKind = paintKind;
  s->inShading = inShading;
  // The captured clip paths are immutable and reference-counted, so sharing them costs only a
  // count.
  s->capturedClipPaths = capturedClipPaths;
  return s;
}

GfxDrawState* GfxDrawState::save() {
  GfxDrawState* s = copy();
  // The new state becomes the top, and the caller must switch to the returned pointer.
  s->saved = this;
  // The state below gives up the path, so only the top state deletes it.
  curPath = nullptr;
  return s;
}

GfxDrawState* GfxDrawState::restore() {
  // An unbalanced restore does nothing and keeps the current state.
  if (!saved) return this;
  GfxDrawState* below = saved;
  // Null when the state below came from save, which cleared its path.
  delete below->curPath;
  // The path and the current points live through restore, because they are not part of what a save
  // brackets.
  below->curPath = curPath;
  below->curX = curX;
  below->curY = curY;
  below->lineX = lineX;
  below->lineY = lineY;
  // Cleared so that deleting this state frees neither the handed-down path nor the chain below.
  curPath = nullptr;
  saved = nullptr;
  // The caller's pointer to this state dangles from here on and must be replaced by the returned
  // one.
  delete this;
  return below;
}

void GfxDrawState::setTransform(double a, double b, double c, double d, double e, double f) {
  ctm[0] = clampEntry(a);
  ctm[1] = clampEntry(b);
  ctm[2] = clampEntry(c);
  ctm[3] = clampEntry(d);
  ctm[4] = clampEntry(e);
  ctm[5] = clampEntry(f);
}

void GfxDrawState::concatTransform(double a, double b, double c, double d, double e, double f) {
  double a1 = ctm[0], b1 = ctm[1], c1 = ctm[2], d1 = ctm[3], e1 = ctm[4], f1 = ctm[5];
  // Computes [a b c d e f] times ctm. Example: ctm [1 0 0 -1 0 792] with (2, 0, 0, 2, 10, 20)
  // gives [2 0 0 -2 10 772], so user (0, 0) lands at (10, 772).
  setTransform(a * a1 + b * c1, a * b1 + b * d1, c * a1 + d * c1, c * b1 + d * d1, e * a1 + f * c1 + e1,
               e * b1 + f * d1 + f1);
}

void GfxDrawState::toDevice(double x, double y, double* dx, double* dy) const {
  *dx = ctm[0] * x + ctm[2] * y + ctm[4];
  *dy = ctm[1] * x + ctm[3] * y + ctm[5];
}

// Leaves out e and f, so it maps a displacement, not a point.
void GfxDrawState::toDeviceDistance(double x, double y, double* dx, double* dy) const {
  *dx = ctm[0] * x + ctm[2] * y;
  *dy = ctm[1] * x + ctm[3] * y;
}

// Applies only the text matrix; font size, horizontal scaling and rise are not folded in.
void GfxDrawState::textToUser(double x, double y, double* ux, double* uy) const {
  *ux = textMat[0] * x + textMat[2] * y + textMat[4];
  *uy = textMat[1] * x + textMat[3] * y + textMat[5];
}

void GfxDrawState::textToUserDistance(double x, double y, double* ux, double* uy) const {
  *ux = textMat[0] * x + textMat[2] * y;
  *uy = textMat[1] * x + textMat[3] * y;
}

bool GfxDrawState::clipBoxInUserSpace(double* xMin, double* yMin, double* xMax, double* yMax) const {
  double inv[6];
  if (!invertAffineMatrix(ctm, inv)) {
    *xMin = 0;
    *yMin = 0;
    *xMax = -1;
    *yMax = -1;
    return false;
  }
  // All four corners are mapped, because under rotation or shear the box comes back as a slanted
  // shape whose bounds need every corner.
  const double cx[4] = {clipBox[0], clipBox[0], clipBox[2], clipBox[2]};
  const double cy[4] = {clipBox[1], clipBox[3], clipBox[1], clipBox[3]};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    mapPointByMatrix(inv, cx[i], cy[i], &x, &y);
    // The first corner seeds all four bounds.
    if (i == 0 || x < *xMin) *xMin = x;
    if (i == 0 || x > *xMax) *xMax = x;
    if (i == 0 || y < *yMin) *yMin = y;
    if (i == 0 || y > *yMax) *yMax = y;
  }
  return true;
}

double GfxDrawState::deviceLineWidth(double w) const {
  // Maps the vector (1, 1) and divides its length by the square root of 2. Example: [2 0 0 2]
  // gives sqrt((4 + 4) / 2) = 2, and a 90-degree turn [0 1 1 0] gives 1.
  double x = ctm[0] + ctm[2];
  double y = ctm[1] + ctm[3];
  return w * std::sqrt((x * x + y * y) / 2);
}

bool GfxDrawState::stretchesUnevenly() const {
  const double a = ctm[0], b = ctm[1], c = ctm[2], d = ctm[3];
  const double rows = a * a + b * b + c * c + d * d;
  // A zero, infinite or NaN sum answers false rather than comparing against it.
  if (!(rows > 0) || !std::isfinite(rows)) return false;
  // The first test compares the squared lengths of the images of the two axes, the second their
  // dot product. Example: [2 0 0 1] gives a sum of 5 and a difference of 3 > 0.1, so true; [1 0 0
  // -1] gives 0 for both, so false.
  return std::fabs(a * a + b * b - (c * c + d * d)) > 0.02 * rows || std::fabs(a * c + b * d) > 0.01 * rows;
}

double GfxDrawState::deviceFontSize() const {
  // Maps the text-space vector (0, size) through the text matrix and then the transform. Example:
  // identity text matrix, size 12 and ctm [2 0 0 -2] give (0, -24), so 24.
  double x1 = textMat[2] * curFontSize;
  double y1 = textMat[3] * curFontSize;
  double x2 = ctm[0] * x1 + ctm[2] * y1;
  double y2 = ctm[1] * x1 + ctm[3] * y1;
  return std::sqrt(x2 * x2 + y2 * y2);
}

// Text matrix times the transform's linear part, scaled by font size; the translation is dropped,
// and horizontal scaling and rise are not applied.
void GfxDrawState::fontToDeviceMatrix(double* m11, double* m12, double* m21, double* m22) const {
  *m11 = (textMat[0] * ctm[0] + textMat[1] * ctm[2]) * curFontSize;
  *m12 = (textMat[0] * ctm[1] + textMat[1] * ctm[3]) * curFontSize;
  *m21 = (textMat[2] * ctm[0] + textMat[3] * ctm[2]) * curFontSize;
  *m22 = (textMat[2] * ctm[1] + textMat[3] * ctm[3]) * curFontSize;
}

void GfxDrawState::replaceFillSpace(GfxColorSpace* space) {
  delete fillSpace;
  fillSpace = space;
}

void GfxDrawState::replaceStrokeSpace(GfxColorSpace* space) {
  delete strokeSpace;
  strokeSpace = space;
}

void GfxDrawState::replaceFillPattern(GfxPattern* pattern) {
  deletePattern(fillPat);
  fillPat = pattern;
}

void GfxDrawState::replaceStrokePattern(GfxPattern* pattern) {
  deletePattern(strokePat);
  strokePat = pattern;
}

void GfxDrawState::replaceDash(double* lengths, int count, double phase) {
  freeBlock(dash);
  dash = lengths;
  dashLength = count;
  dashStart = phase;
}

void GfxDrawState::setTextMatrix(double a, double b, double c, double d, double e, double f) {
  textMat[0] = a;
  textMat[1] = b;
  textMat[2] = c;
  textMat[3] = d;
  textMat[4] = e;
  textMat[5] = f;
}

void GfxDrawState::replacePath(GfxPathSet* p) {
  delete curPath;
  curPath = p;
}

void GfxDrawState::resetPath() {
  // A state holding no path gets a fresh one instead of a clear.
  if (curPath)
    curPath->clear();
  else
    curPath = new GfxPathSet();
}

void GfxDrawState::beginSubpathAt(double x, double y) {
  curX = x;
  curY = y;
  // Expects a path to be held; unlike resetPath, it does not create one.
  curPath->beginSubpath(x, y);
}

bool GfxDrawState::addLineTo(double x, double y) {
  // The current point moves even when the path drops the segment.
  curX = x;
  curY = y;
  return curPath->appendLine(x, y);
}

bool GfxDrawState::addCurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  curX = x3;
  curY = y3;
  return curPath->appendCurve(x1, y1, x2, y2, x3, y3);
}

void GfxDrawState::closeSubpath() {
  curPath->closeLast();
  // The current point is read back from the path after closing, so it follows whatever point
  // closeLast leaves as the last one.
  curX = curPath->lastX();
  curY = curPath->lastY();
}

void GfxDrawState::narrowClipToPath() {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool first = true;
  // Bounds every point the path stores, each mapped to device space.
  for (int i = 0; i < curPath->partCount(); ++i) {
    GfxPathPart* part = curPath->part(i);
    for (int j = 0; j < part->pointCount(); ++j) {
      double x, y;
      toDevice(part->x(j), part->y(j), &x, &y);
      // A point at no place (not a number) bounds nothing; one at infinity
      // leaves its side of the box as it was.
      if (std::isnan(x) || std::isnan(y)) continue;
      if (first) {
        xMin = xMax = x;
        yMin = yMax = y;
        first = false;
      } else {
        if (x < xMin) xMin = x;
        if (x > xMax) xMax = x;
        if (y < yMin) yMin = y;
        if (y > yMax) yMax = y;
      }
    }
  }
  // No point was a number, so there is no area to clip to.
  if (first) {
    clipToNothing();
    return;
  }
  // Once any clip is not an upright rectangle, the flag stays false for the rest of this state and
  // its copies.
  clipExact = clipExact && pathIsUprightRectangle();
  // Only shrinks the box. Example: clip (0, 0, 612, 792) and path box (100, -50, 700, 200) give
  // (100, 0, 612, 200); disjoint boxes leave min above max, which clipIsEmpty reports.
  if (xMin > clipBox[0]) clipBox[0] = xMin;
  if (yMin > clipBox[1]) clipBox[1] = yMin;
  if (xMax < clipBox[2]) clipBox[2] = xMax;
  if (yMax < clipBox[3]) clipBox[3] = yMax;
}

bool GfxDrawState::pathIsUprightRectangle() const {
  // One subpath of four corners (a fifth back at the first), no curves,
  // whose sides run across or down the device.
  if (curPath->partCount() != 1) return false;
  const GfxPathPart* part = curPath->part(0);
  int n = part->pointCount();
  // Four corners, or five when the subpath returns to its start.
  if (n < 4 || n > 5) return false;
  double xs[5], ys[5];
  for (int i = 0; i < n; ++i) {
    if (part->isCurvePoint(i)) return false;
    toDevice(part->x(i), part->y(i), &xs[i], &ys[i]);
  }
  const double e = 0.01;
  // A fifth point counts only when it is back at the first within 0.01 device units.
  if (n == 5 && (std::fabs(xs[4] - xs[0]) > e || std::fabs(ys[4] - ys[0]) > e)) return false;
  for (int i = 0; i < 4; ++i) {
    int j = (i + 1) % 4;
    // Each side, including the one from the fourth corner back to the first, must be level or
    // plumb within 0.01; the negated form also rejects NaN. Example: (0, 0), (10, 0), (10, 5), (0,
    // 5) passes, but (0, 0), (10, 1) fails at once.
    if (!(std::fabs(ys[j] - ys[i]) <= e) && !(std::fabs(xs[j] - xs[i]) <= e)) return false;
  }
  return true;
}

void GfxDrawState::clipToNothing() {
  // The box shrinks to its corner, a point: what reads it (as a box in
  // user space too) still gets numbers, and clipIsEmpty answers true.
  clipBox[2] = clipBox[0];
  clipBox[3] = clipBox[1];
}

void GfxDrawState::moveTextLineTo(double tx, double ty) {
  // The line start is kept in text space, while the current point goes through the text matrix
  // into user space.
  lineX = tx;
  lineY = ty;
  textToUser(tx, ty, &curX, &curY);
}

void GfxDrawState::shiftTextPoint(double tx, double ty) {
  double dx, dy;
  // A text-space offset, so the text matrix's scale and rotation apply but not its translation.
  textToUserDistance(tx, ty, &dx, &dy);
  curX += dx;
  curY += dy;
}

void GfxDrawState::shiftPoint(double dx, double dy) {
  // Offsets are taken as user-space units directly.
  curX += dx;
  curY += dy;
}

bool GfxDrawState::blendModeFromObject(const PdfObject* value, int* mode) {
  // A single name either matches or fails outright; there is no fallback to Normal.
  if (value->isName()) return lookUpBlendName(value->getName(), mode);
  if (!value->isArray()) return false;
  int n = value->arrayCount();
  for (int i = 0; i < n; ++i) {
    PdfObject elem;
    value->arrayGet(i, &elem);
    // Any non-name element rejects the whole value, even after unknown names: [/Foo 3] gives
    // false, while [/Multiply 3] gives Multiply.
    if (!elem.isName()) {
      elem.release();
      return false;
    }
    bool known = lookUpBlendName(elem.getName(), mode);
    elem.release();
    if (known) return true;
  }
  *mode = blendNormal;
  return true;
}
