// Navigation, history, selection, search, text of a box, links and the
// coordinate conversions of the viewer core.
#include <algorithm>
#include <cmath>
#include <vector>

#include "SaturatingCast.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "document/ByteString.h"
#include "document/DocCatalog.h"
#include "document/Link.h"
#include "document/PdfDocument.h"
#include "document/XrefTable.h"
#include "raster/SplashRaster.h"
#include "devices/viewer/CoreOutputDev.h"
#include "devices/viewer/PDFCore.h"

namespace {

// Applies a PDF-style affine matrix {a, b, c, d, e, f} as x' = a*x + c*y + e, y' = b*x + d*y + f;
// {2, 0, 0, 2, 10, 20} takes (1, 1) to (12, 22).
void applyMatrix(const double* m, double x, double y, double* ox, double* oy) {
  *ox = m[0] * x + m[2] * y + m[4];
  *oy = m[1] * x + m[3] * y + m[5];
}

// Two null names are equal and a null and a non-null differ; otherwise the contents are compared.
bool sameName(const ByteString* a, const ByteString* b) {
  if (!a || !b) return a == b;
  return a->compare(b) == 0;
}

// Moves the edge of [low, high] being dragged (the low one when
// draggingLow) to v; once v passes the other edge the two swap roles, so
// the range stays ordered and the drag goes on from the other side.
void dragSelectionEdge(int v, int& low, int& high, bool& draggingLow) {
  if (draggingLow) {
    // With low 10 and high 50, dragging low to 60 gives low 50, high 60, and the drag passes to
    // the high edge.
    if (v < high) {
      low = v;
    } else {
      low = high;
      high = v;
      draggingLow = false;
    }
  } else {
    if (v > low) {
      high = v;
    } else {
      high = low;
      low = v;
      draggingLow = true;
    }
  }
}

}  // namespace

// Keeps the horizontal offset unless the zoom changes. The vertical offset is -1 in continuous
// mode, and otherwise 0 or the current offset, as scrollToTop chooses.
void PDFCore::showPage(int page, double zoom, int rot, bool scrollToTop, bool addToHistory) {
  long long x = offsetX;
  long long y = continuous ? -1 : scrollToTop ? 0 : offsetY;
  if (zoom != zoomPercent) {
    x = 0;
    y = continuous ? -1 : 0;
  }
  dragActive = false;
  draggingLeftEdge = draggingTopEdge = true;
  relayout(page, x, y, zoom, rot, false, addToHistory);
}

// The page comes from the reference or the page number, and an out-of-range page becomes 1.
// userToDevice turns the offsets into pixels of that page, using its tiles when it is laid out.
// History gets an entry only when the page differs from firstPage.
void PDFCore::showDestination(const LinkDestination* dest, bool addToHistory) {
  if (!document || !dest) return;
  int count = document->pageCount();
  int page = dest->isPageRef() ? document->catalog()->pageNumberOfRef(dest->pageRef().num, dest->pageRef().gen)
                               : dest->pageNumber();
  if (page < 1 || page > count) page = 1;
  long long x = offsetX, y = offsetY;
  // In continuous mode the page's top in the stacked layout is added to device y, but only when
  // the page has an entry.
  auto shownTop = [&]() { return continuous && findPageEntry(page) ? pageTops[static_cast<size_t>(page - 1)] : 0; };
  int dx, dy;
  switch (dest->kind()) {
    case linkDestXYZ:
      userToDevice(page, dest->left(), dest->top(), &dx, &dy);
      // XYZ changes only the coordinates the destination flags; the others keep the current
      // offsets.
      if (dest->changeLeft()) x = dx;
      if (dest->changeTop()) y = dy + shownTop();
      break;
    case linkDestFitH:
    case linkDestFitBH:
      userToDevice(page, 0, dest->top(), &dx, &dy);
      x = 0;
      y = dy + shownTop();
      break;
    case linkDestFitV:
    case linkDestFitBV:
      userToDevice(page, dest->left(), 0, &dx, &dy);
      x = dx;
      y = continuous ? -1 : 0;
      break;
    case linkDestFitR:
      userToDevice(page, dest->left(), dest->top(), &dx, &dy);
      x = dx;
      y = dy + shownTop();
      break;
    default:
      x = 0;
      y = continuous ? -1 : 0;
      break;
  }
  relayout(page, x, y, zoomPercent, rotation, false, addToHistory && page != firstPage);
}

// The looked-up destination is deleted once it has been shown. The method returns false when there
// is no document or no such name.
bool PDFCore::showNamedDestination(const ByteString* name) {
  if (!document) return false;
  LinkDestination* dest = document->catalog()->findNamedDestination(name);
  if (!dest) return false;
  showDestination(dest, true);
  delete dest;
  return true;
}

// With 12 pages, firstPage 9 and count 5 land on page 12. The sum is formed in long long, so a
// huge count cannot overflow.
bool PDFCore::nextPage(int count, bool toTop) {
  if (!document || document->pageCount() < 1 || firstPage >= document->pageCount()) return false;
  long long y = continuous ? -1 : toTop ? 0 : offsetY;
  int target = static_cast<int>(std::min<long long>(static_cast<long long>(firstPage) + count, document->pageCount()));
  relayout(target, offsetX, y, zoomPercent, rotation, false, true);
  return true;
}

// toBottom aligns the bottom of pageEntries[0] with the bottom of the view. A height of 1100 in an
// 800-pixel view gives 300, and a page shorter than the view gives 0.
bool PDFCore::previousPage(int count, bool toTop, bool toBottom) {
  if (!document || firstPage <= 1) return false;
  long long y = offsetY;
  if (continuous) {
    y = -1;
  } else if (toTop) {
    y = 0;
  } else if (toBottom) {
    y = pageEntries.empty() ? 0 : std::max(pageEntries[0]->height - viewHeight, 0);
  }
  int target = static_cast<int>(std::max<long long>(static_cast<long long>(firstPage) - count, 1));
  relayout(target, offsetX, y, zoomPercent, rotation, false, true);
  return true;
}

bool PDFCore::historyBack() { return backCount >= 2 && stepHistory(-1); }

bool PDFCore::historyForward() { return forwardCount >= 1 && stepHistory(1); }

// Adding kHistorySize keeps the index non-negative, so with 50 slots a step back from 0 gives 49.
// A visit of another file, or any visit when no document is open, opens that file first. A visit
// with no file name, or a failed open, undoes the step.
bool PDFCore::stepHistory(int step) {
  int savedIndex = visitIndex, savedBack = backCount, savedForward = forwardCount;
  visitIndex = (visitIndex + kHistorySize + step) % kHistorySize;
  backCount += step;
  forwardCount -= step;
  const Visit& v = visits[visitIndex];
  if ((!document || !sameName(v.fileName, document->fileName())) &&
      (!v.fileName || openFile(v.fileName, nullptr, nullptr) != 0)) {
    // The step did not happen: the ring stays where it was.
    visitIndex = savedIndex;
    backCount = savedBack;
    forwardCount = savedForward;
    return false;
  }
  relayout(v.page, offsetX, continuous ? -1 : offsetY, zoomPercent, rotation, false, false);
  return true;
}

// The step product is formed in long long so that a large count cannot overflow int.
void PDFCore::scrollLeftBy(int steps) { scrollToPoint(offsetX - static_cast<long long>(kScrollStep) * steps, offsetY); }
void PDFCore::scrollRightBy(int steps) {
  scrollToPoint(offsetX + static_cast<long long>(kScrollStep) * steps, offsetY);
}
void PDFCore::scrollUpBy(int steps) { scrollToPoint(offsetX, offsetY - static_cast<long long>(kScrollStep) * steps); }
void PDFCore::scrollDownBy(int steps) {
  scrollToPoint(offsetX, offsetY + static_cast<long long>(kScrollStep) * steps);
}

// Clamping y at 0 means a scroll never passes the -1 that page jumps use in continuous mode. x is
// passed on unclamped.
void PDFCore::scrollToPoint(long long x, long long y) {
  relayout(firstPage, x, std::max(y, 0LL), zoomPercent, rotation, false, false);
}

// In single-page mode at the top of a page, this goes to the previous page shown at its bottom;
// otherwise it scrolls up one view height.
void PDFCore::pageUp() {
  if (!continuous && offsetY == 0) {
    previousPage(1, false, true);
  } else {
    scrollToPoint(offsetX, offsetY - viewHeight);
  }
}

// In single-page mode, once the page's last view height is showing, this moves to the top of the
// next page.
void PDFCore::pageDown() {
  PDFCorePageEntry* e = pageEntries.empty() ? nullptr : pageEntries[0];
  if (!continuous && e && offsetY >= e->height - viewHeight) {
    nextPage(1, true);
  } else {
    scrollToPoint(offsetX, offsetY + viewHeight);
  }
}

// s is the smaller of the two view-to-box ratios, and zoom = s * resolution / 0.72, so resolution
// 72 with s = 2 gives 200. The limiting axis starts at the scaled box edge, and the other axis is
// centred on the box.
void PDFCore::zoomToBox(int page, double ux0, double uy0, double ux1, double uy1) {
  if (!document) return;
  int x0, y0, x1, y1;
  userToDevice(page, ux0, uy0, &x0, &y0);
  userToDevice(page, ux1, uy1, &x1, &y1);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // An empty box has no scale to fill the view with.
  if (x0 == x1 || y0 == y1) return;
  double sx = static_cast<double>(viewWidth) / (static_cast<double>(x1) - x0);
  double sy = static_cast<double>(viewHeight) / (static_cast<double>(y1) - y0);
  double s = std::min(sx, sy);
  double zoom = s * resolution / 0.72;
  double ox, oy;
  // t is the extent, in current pixels, that the view covers on the other axis at the new scale.
  // Take an 800x600 view and a box with x from 100 to 500 and y from 200 to 300: then s is 2, t is
  // 300 and oy is 200. The box spans 400 to 600, centred in the view's span of 200 to 800.
  if (sx < sy) {
    long long t = static_cast<long long>(viewHeight) * (static_cast<long long>(x1) - x0) / viewWidth;
    ox = s * x0;
    oy = s * (static_cast<double>(y0) + y1 - t) / 2;
  } else {
    long long t = static_cast<long long>(viewWidth) * (static_cast<long long>(y1) - y0) / viewHeight;
    ox = s * (static_cast<double>(x0) + x1 - t) / 2;
    oy = s * y0;
  }
  // A page narrower than the widest is shifted by half the width difference. The page's stack top
  // is scaled by s, except for u, which is added unscaled.
  if (continuous && page >= 1 && page <= static_cast<int>(pageTops.size())) {
    PDFCorePageEntry* e = findPageEntry(page);
    if (e && e->width < widestPagePixels) ox += 0.5 * s * (widestPagePixels - e->width);
    double u = 3.0 * (page - 1);
    oy += u + s * (static_cast<double>(pageTops[static_cast<size_t>(page - 1)]) - u);
  }
  // NaN becomes 0, and other values are limited to ±1e15 so that the conversion to long long stays
  // in range.
  auto clampOffset = [](double v) {
    if (!(v == v)) return 0LL;
    return static_cast<long long>(std::max(-1e15, std::min(1e15, v)));
  };
  relayout(page, clampOffset(ox), clampOffset(oy), zoom, rotation, false, false);
}

// Calling with the current mode does nothing; a switch relayouts the current page with vertical
// offset -1.
void PDFCore::setContinuous(bool on) {
  if (on == continuous) return;
  continuous = on;
  relayout(firstPage, offsetX, -1, zoomPercent, rotation, true, false);
}

void PDFCore::setInverted(bool on) {
  // A fresh device in the new video mode, on the same document.
  delete device;
  device = new CoreOutputDev(rasterMode, rowPadding, on, background, true, &PDFCore::onRasterUpdate, this);
  device->beginDocument(document ? document->table() : nullptr);
  relayout(firstPage, offsetX, offsetY, zoomPercent, rotation, true, false);
}

// Each byte becomes the code point of the same value. A null string gives length 0, which
// findUnicode rejects.
bool PDFCore::findBytes(const char* s, bool caseSensitive, bool next, bool backward, bool onePageOnly) {
  std::vector<uint32_t> u;
  for (const char* p = s; p && *p; ++p) u.push_back(static_cast<unsigned char>(*p));
  return findUnicode(u.data(), static_cast<int>(u.size()), caseSensitive, next, backward, onePageOnly);
}

// With no selection and no next, the search starts at the top of firstPage. With next, it starts
// after the last match on the selection's page, and otherwise one unit past the selection's
// top-left corner. Each return after setBusy(true) switches busy off again.
bool PDFCore::findUnicode(const uint32_t* s, int length, bool caseSensitive, bool next, bool backward,
                          bool onePageOnly) {
  if (!s || length <= 0 || !document) return false;
  setBusy(true);
  bool haveSel = selLeft != selRight && selTop != selBottom;
  int startPage;
  bool startAtTop = false, startAtLast = false;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  if (!haveSel && !next) {
    startPage = firstPage;
    startAtTop = true;
  } else if (next) {
    startPage = haveSel ? selPage : firstPage;
    startAtLast = true;
  } else {
    startPage = selPage;
    xMin = selLeft + (backward ? -1 : 1);
    yMin = selTop + (backward ? -1 : 1);
  }
  if (startPage < 1 || startPage > document->pageCount()) startPage = 1;
  // The text collector comes from the page's entry, so a start page without an entry is shown
  // first.
  if (!findPageEntry(startPage)) showPage(startPage, zoomPercent, rotation, true, false);
  PDFCorePageEntry* e = findPageEntry(startPage);
  TextPageCollector* c = e ? e->textCollector : nullptr;
  bool found = c && c->searchText(s, length, startAtTop, true, startAtLast, false, caseSensitive, backward,
                                  &xMin, &yMin, &xMax, &yMax);
  int foundPage = startPage;
  if (!found && !onePageOnly) {
    TextOutputDev text(nullptr, true, false, false);
    if (!text.isReady()) {
      setBusy(false);
      return false;
    }
    int count = document->pageCount();
    int pg = startPage;
    // The loop visits the other count - 1 pages once each, wrapping at either end: going backward
    // from page 1 of 5 gives 5, 4, 3, 2. Each page is rendered at 72 dpi into a scratch device
    // only to test it.
    for (int step = 1; step < count && !found; ++step) {
      pg = backward ? (pg == 1 ? count : pg - 1) : (pg == count ? 1 : pg + 1);
      document->renderPage(&text, pg, 72, 72, 0, false, true, false);
      double a, b, cc, d;
      if (text.searchText(s, length, true, true, false, false, caseSensitive, backward, &a, &b, &cc, &d)) {
        // On a hit, the page is laid out and searched again through its collector to get view
        // coordinates. The loop stops here even if that second search fails.
        relayout(pg, offsetX, continuous ? -1 : 0, zoomPercent, rotation, false, true);
        PDFCorePageEntry* pe = findPageEntry(pg);
        if (pe && pe->textCollector &&
            pe->textCollector->searchText(s, length, true, true, false, false, caseSensitive, backward, &xMin,
                                          &yMin, &xMax, &yMax)) {
          found = true;
          foundPage = pg;
        }
        break;
      }
    }
  }
  if (!found && !startAtTop) {
    // Wrapped round: the start page from its top to where the search began.
    e = findPageEntry(startPage);
    c = e ? e->textCollector : nullptr;
    double sx = selRight, sy = selBottom;
    if (c) {
      xMax = sx;
      yMax = sy;
      found = c->searchText(s, length, true, false, false, next, caseSensitive, backward, &xMin, &yMin, &xMax,
                            &yMax);
      foundPage = startPage;
    }
  }
  // Flooring the top-left corner and ceiling the bottom-right makes the integer selection cover
  // the whole match.
  if (found) {
    select(foundPage, static_cast<int>(std::floor(xMin)), static_cast<int>(std::floor(yMin)),
           static_cast<int>(std::ceil(xMax)), static_cast<int>(std::ceil(yMax)));
  }
  setBusy(false);
  return found;
}

// The boxes are drawn by XOR, so drawing the old box again erases it. When a selection appears,
// vanishes or changes page, the whole box is repainted; otherwise only one strip per moved edge
// is. The widths and heights add 1 because the bounds are inclusive.
void PDFCore::select(int page, int left, int top, int right, int bottom) {
  bool hadSel = selLeft != selRight && selTop != selBottom;
  bool newSel = left != right && top != bottom;
  if (hadSel) xorSelectionBox(selPage, selLeft, selTop, selRight, selBottom);
  if (newSel) xorSelectionBox(page, left, top, right, bottom);
  bool allMoved = !hadSel || page != selPage;
  bool movedLeft = allMoved || left != selLeft, movedRight = allMoved || right != selRight;
  bool movedTop = allMoved || top != selTop, movedBottom = allMoved || bottom != selBottom;

  auto repaintPageRect = [this](int pg, int l, int t, int r, int b) {
    PDFCorePageEntry* e = findPageEntry(pg);
    if (!e) return;
    repaintView(e->screenX + l, e->screenY + t, r - l + 1, b - t + 1, true);
  };
  if (!hadSel && newSel) {
    repaintPageRect(page, left, top, right, bottom);
  } else if (hadSel && !newSel) {
    repaintPageRect(selPage, selLeft, selTop, selRight, selBottom);
  } else if (hadSel && newSel) {
    int ut = std::min(top, selTop), ub = std::max(bottom, selBottom);
    int ul = std::min(left, selLeft), ur = std::max(right, selRight);
    if (page != selPage) {
      repaintPageRect(selPage, selLeft, selTop, selRight, selBottom);
      repaintPageRect(page, left, top, right, bottom);
    } else {
      if (movedLeft) repaintPageRect(page, std::min(left, selLeft), ut, std::max(left, selLeft), ub);
      if (movedRight) repaintPageRect(page, std::min(right, selRight), ut, std::max(right, selRight), ub);
      if (movedTop) repaintPageRect(page, ul, std::min(top, selTop), ur, std::max(top, selTop));
      if (movedBottom) repaintPageRect(page, ul, std::min(bottom, selBottom), ur, std::max(bottom, selBottom));
    }
  }
  selPage = page;
  selLeft = left;
  selTop = top;
  selRight = right;
  selBottom = bottom;

  // A nonempty selection is then scrolled into view on each axis by the first moved edge outside
  // the view. For example, a right edge at x 850 in an 800-pixel view scrolls right by 50.
  if (!newSel) return;
  PDFCorePageEntry* e = findPageEntry(page);
  if (!e) return;
  long long nx = offsetX, ny = offsetY;
  long long lx = static_cast<long long>(e->screenX) + left, rx = static_cast<long long>(e->screenX) + right;
  long long ty = static_cast<long long>(e->screenY) + top, by = static_cast<long long>(e->screenY) + bottom;
  if (movedLeft && lx < 0) {
    nx += lx;
  } else if (movedRight && rx >= viewWidth) {
    nx += rx - viewWidth;
  } else if (movedLeft && lx >= viewWidth) {
    nx += lx - viewWidth;
  } else if (movedRight && rx < 0) {
    nx += rx;
  }
  if (movedTop && ty < 0) {
    ny += ty;
  } else if (movedBottom && by >= viewHeight) {
    ny += by - viewHeight;
  } else if (movedTop && ty >= viewHeight) {
    ny += ty - viewHeight;
  } else if (movedBottom && by < 0) {
    ny += by;
  }
  if (nx != offsetX || ny != offsetY) scrollToPoint(nx, ny);
}

// Drags on other pages are ignored. The edge flags persist across calls, so a drag that crosses
// the opposite edge keeps moving the new edge.
void PDFCore::dragSelection(int page, int x, int y) {
  if (page != selPage) return;
  int l = selLeft, t = selTop, r = selRight, b = selBottom;
  dragSelectionEdge(x, l, r, draggingLeftEdge);
  dragSelectionEdge(y, t, b, draggingTopEdge);
  select(page, l, t, r, b);
}

// Corners go through the page's first tile and become (0, 0) when the page has no tiles.
bool PDFCore::selectionBox(int* page, double* x0, double* y0, double* x1, double* y1) {
  if (selLeft == selRight || selTop == selBottom) return false;
  *page = selPage;
  deviceToUser(selPage, selLeft, selTop, x0, y0);
  deviceToUser(selPage, selRight, selBottom, x1, y1);
  return true;
}

// Returns null when there is no document, the page is out of range or the document forbids
// copying. A laid-out page reads from its collector. Otherwise the page is rendered into a scratch
// text device at the current resolution (72 when not positive) and rotation, which converts the
// box.
ByteString* PDFCore::textInBox(int page, double ux0, double uy0, double ux1, double uy1) {
  if (!document || page < 1 || page > document->pageCount()) return nullptr;
  if (!document->table()->mayCopy(false)) return nullptr;
  PDFCorePageEntry* e = findPageEntry(page);
  if (e && e->textCollector) {
    int x0, y0, x1, y1;
    userToDevice(page, ux0, uy0, &x0, &y0);
    userToDevice(page, ux1, uy1, &x1, &y1);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return e->textCollector->getRegionText(x0, y0, x1, y1);
  }
  TextOutputDev text(nullptr, true, false, false);
  if (!text.isReady()) return new ByteString();
  document->renderPage(&text, page, resolution > 0 ? resolution : 72, resolution > 0 ? resolution : 72, rotation,
                       false, true, false);
  int x0, y0, x1, y1;
  text.userToDevicePoint(ux0, uy0, &x0, &y0);
  text.userToDevicePoint(ux1, uy1, &x1, &y1);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  return text.getRegionText(x0, y0, x1, y1);
}

// Only laid-out pages with a link list are searched, and x and y go to actionAt unchanged.
LinkAction* PDFCore::linkAt(int page, double x, double y) {
  PDFCorePageEntry* e = findPageEntry(page);
  return e && e->linkList ? e->linkList->actionAt(x, y) : nullptr;
}

// The first tile's pageMatrix gives coordinates relative to that tile, so its left and top are
// added. A page without tiles uses its default matrix at the current resolution and rotation; a
// page out of range gives (0, 0).
void PDFCore::userToDevice(int page, double ux, double uy, int* dx, int* dy) {
  PDFCorePageEntry* e = findPageEntry(page);
  if (e && !e->tileList.empty()) {
    PDFCoreTile* t = e->tileList[0];
    double x, y;
    applyMatrix(t->pageMatrix, ux, uy, &x, &y);
    *dx = saturatingTruncate(x + t->left + 0.5);
    *dy = saturatingTruncate(y + t->top + 0.5);
    return;
  }
  if (!document || page < 1 || page > document->pageCount()) {
    *dx = *dy = 0;
    return;
  }
  double m[6];
  double res = resolution > 0 ? resolution : 72;
  document->catalog()->page(page)->computeDefaultMatrix(m, res, res, rotation, true);
  double x, y;
  applyMatrix(m, ux, uy, &x, &y);
  *dx = saturatingTruncate(x + 0.5);
  *dy = saturatingTruncate(y + 0.5);
}

// This inverts the tiled case of userToDevice. There is no fallback, so a page that is not laid
// out gives (0, 0).
void PDFCore::deviceToUser(int page, int dx, int dy, double* ux, double* uy) {
  PDFCorePageEntry* e = findPageEntry(page);
  if (!e || e->tileList.empty()) {
    *ux = *uy = 0;
    return;
  }
  PDFCoreTile* t = e->tileList[0];
  applyMatrix(t->inverseMatrix, static_cast<double>(dx) - t->left, static_cast<double>(dy) - t->top, ux, uy);
}

void PDFCore::userToWindow(int page, double ux, double uy, int* wx, int* wy) {
  PDFCorePageEntry* e = findPageEntry(page);
  if (!e || e->tileList.empty()) {
    *wx = *wy = 0;
    return;
  }
  PDFCoreTile* t = e->tileList[0];
  double x, y;
  applyMatrix(t->pageMatrix, ux, uy, &x, &y);
  *wx = saturatingTruncate(x + 0.5) + t->screenX;
  *wy = saturatingTruncate(y + 0.5) + t->screenY;
}

// The tile test is half-open on the right and bottom; a pixel on no tile gives (0, 0).
void PDFCore::deviceToWindow(int page, int dx, int dy, int* wx, int* wy) {
  PDFCorePageEntry* e = findPageEntry(page);
  if (e) {
    for (PDFCoreTile* t : e->tileList) {
      if (t->left <= dx && dx < t->right && t->top <= dy && dy < t->bottom) {
        *wx = dx + t->screenX - t->left;
        *wy = dy + t->screenY - t->top;
        return;
      }
    }
  }
  *wx = *wy = 0;
}

namespace {

// The tile that holds a window point; tiles on an edge of the content also
// take the points beyond that edge.
PDFCoreTile* tileAt(const std::vector<PDFCorePageEntry*>& entries, int wx, int wy, PDFCorePageEntry** owner) {
  // The first matching tile in entry order wins. An edge flag drops the bound on its side, so a
  // point left of a page's left-edge tile still maps to that tile.
  for (PDFCorePageEntry* e : entries) {
    for (PDFCoreTile* t : e->tileList) {
      int w = t->right - t->left, h = t->bottom - t->top;
      bool inX = (wx >= t->screenX || (t->edgeFlags & tileLeftOfPage)) &&
                 (wx < t->screenX + w || (t->edgeFlags & tileRightOfPage));
      bool inY = (wy >= t->screenY || (t->edgeFlags & tileTopOfContent)) &&
                 (wy < t->screenY + h || (t->edgeFlags & tileBottomOfContent));
      if (inX && inY) {
        *owner = e;
        return t;
      }
    }
  }
  return nullptr;
}

}  // namespace

// Returns false and page 0 when no tile takes the point. A point past an edge tile maps outside
// it, for example to a negative device x.
bool PDFCore::windowToDevice(int wx, int wy, int* page, int* dx, int* dy) {
  PDFCorePageEntry* e = nullptr;
  PDFCoreTile* t = tileAt(pageEntries, wx, wy, &e);
  if (!t) {
    *page = 0;
    *dx = *dy = 0;
    return false;
  }
  *page = e->pageNumber;
  *dx = wx + t->left - t->screenX;
  *dy = wy + t->top - t->screenY;
  return true;
}

bool PDFCore::windowToUser(int wx, int wy, int* page, double* ux, double* uy) {
  PDFCorePageEntry* e = nullptr;
  PDFCoreTile* t = tileAt(pageEntries, wx, wy, &e);
  if (!t) {
    *page = 0;
    *ux = *uy = 0;
    return false;
  }
  *page = e->pageNumber;
  applyMatrix(t->inverseMatrix, static_cast<double>(wx) - t->screenX, static_cast<double>(wy) - t->screenY, ux, uy);
  return true;
}
