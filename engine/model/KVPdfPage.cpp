/*
 * Owns one page's lines and pictures, scales a page's geometry by one factor, and keeps the page's
 * list of pens that paths refer to by index. A line may be reached from the line list, the
 * floating lines and several table cells at once. The destructor and scalePage therefore both
 * gather lines through a pointer set, so each line is deleted or scaled exactly once.
 * pageFitFactor gives the factor that scalePage needs to bring a page's larger side within a
 * limit.
 */
#include "model/KVPdfPage.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_set>

#include "model/KVPdfImage.h"
#include "model/KVPdfText.h"

KVPdfPage::KVPdfPage() = default;

KVPdfPage::~KVPdfPage() {
  // Lines moved into table cells stay the page's; row pieces of one cell
  // share them, and a line may still sit in a list as well. Collect every
  // line once before deleting.
  std::unordered_set<KVPdfText*> lines;
  // Lines are deleted in the order they were first met; the set only filters out null entries and
  // repeats.
  std::vector<KVPdfText*> order;
  auto take = [&](KVPdfText* line) {
    if (line && lines.insert(line).second) order.push_back(line);
  };
  for (KVPdfText* line : texts) take(line);
  for (KVPdfText* line : floatingTexts) take(line);
  for (const TableRecord& table : tables)
    for (const TableCellRecord& cell : table.cells)
      for (KVPdfText* line : cell.texts) take(line);
  for (KVPdfText* line : order) delete line;
  for (KVPdfImage* image : images) delete image;
}

KVPdfImage::~KVPdfImage() = default;

bool pageHasGraphics(const KVPdfPage& page) {
  return page.convertedWithGraphics || !page.images.empty() || !page.paths.empty() || !page.tables.empty();
}

double pageFitFactor(const KVPdfPage& page, double maxPoints) {
  // Example: a 1200 by 800 page with a limit of 600 gives 0.5.
  double larger = page.width > page.height ? page.width : page.height;
  // A page already within the limit, a limit that is not positive, or a NaN larger side keeps
  // factor 1, because the negated comparisons also fail on NaN.
  if (!(larger > maxPoints) || !(maxPoints > 0)) return 1;
  return maxPoints / larger;
}

namespace {

// Multiplies each pointed-to value in place.
void scaleEach(double f, std::initializer_list<double*> values) {
  for (double* v : values) *v *= f;
}

void scaleSegment(PathSegment& s, double f) {
  scaleEach(f, {&s.lineX0, &s.lineY0, &s.lineX1, &s.lineY1, &s.curveX0, &s.curveY0, &s.curveX1, &s.curveY1,
                &s.curveX2, &s.curveY2, &s.curveX3, &s.curveY3});
}

void scaleLine(KVPdfText& line, double f) {
  line.xMin *= f;
  line.xMax *= f;
  line.yMin *= f;
  line.yMax *= f;
  line.baseline *= f;
  scaleEach(f, {&line.originX, &line.originY, &line.length, &line.ascent, &line.descent});
  // Line sizes are held in hundredths of a point: 1200 at factor 0.5 passes 6.0 points back
  // through fontSizeInHundredths. Word sizes below are scaled directly.
  line.fontSize = fontSizeInHundredths(line.fontSize / 100.0 * f);
  for (KVPdfSubText& word : line.subTexts) {
    word.xMin *= f;
    word.xMax *= f;
    word.yMin *= f;
    word.yMax *= f;
    word.fontSize *= f;
  }
}

}  // namespace

const double* penOf(const KVPdfPage& page, const PathRecord& path) {
  static const PenMap none;
  // An index outside the list, such as a negative one, reads a shared default-constructed pen.
  if (path.pen < 0 || static_cast<size_t>(path.pen) >= page.pens.size()) return none.m;
  return page.pens[static_cast<size_t>(path.pen)].m;
}

int addPen(KVPdfPage& page, const double m[4]) {
  // Only a pen equal to the last one is reused. With pens [A, B], adding B returns 1, but adding A
  // appends it again and returns 2.
  if (page.pens.empty() || !std::equal(m, m + 4, page.pens.back().m)) {
    PenMap pen;
    std::copy(m, m + 4, pen.m);
    page.pens.push_back(pen);
  }
  return static_cast<int>(page.pens.size()) - 1;
}

void scalePath(PathRecord& path, double f) {
  path.lineWidth *= f;
  // Dash lengths and phase scale with the line width, so the pattern keeps its proportions.
  for (double& length : path.dash) length *= f;
  path.dashPhase *= f;
  for (PathSegment& s : path.segments) scaleSegment(s, f);
}

void scalePage(KVPdfPage& page, double f) {
  // Any factor other than exactly 1 is applied, including 0 or a negative one.
  if (f == 1) return;
  page.width *= f;
  page.height *= f;
  // Lines may sit in a list and in table cells at once: each is scaled once.
  std::unordered_set<KVPdfText*> lines;
  auto take = [&](KVPdfText* line) {
    if (line && lines.insert(line).second) scaleLine(*line, f);
  };
  for (KVPdfText* line : page.texts) take(line);
  for (KVPdfText* line : page.floatingTexts) take(line);
  for (TableRecord& table : page.tables) {
    scaleEach(f, {&table.x, &table.y, &table.width, &table.height});
    for (TableGridPoint& point : table.gridPoints) {
      point.x *= f;
      point.y *= f;
    }
    for (TableCellRecord& cell : table.cells) {
      scaleEach(f, {&cell.left, &cell.top, &cell.right, &cell.bottom, &cell.width, &cell.height});
      for (TableCellBorder* border : {&cell.borderLeft, &cell.borderRight, &cell.borderTop, &cell.borderBottom})
        border->width *= f;
      for (KVPdfText* line : cell.texts) take(line);
    }
  }
  for (KVPdfImage* image : page.images) {
    if (!image) continue;
    scaleEach(f, {&image->x, &image->y, &image->width, &image->height});
  }
  for (PathRecord& path : page.paths) scalePath(path, f);
  for (RuleOverCover& rule : page.rulesOverCovers) scaleEach(f, {&rule.left, &rule.top, &rule.right, &rule.bottom});
  // Link rectangles scale with the lines, so the hyperlink code's tests of a baseline against a
  // rectangle give the same results after scaling.
  for (LinkRecord& link : page.links) {
    scaleEach(f, {&link.left, &link.top, &link.right, &link.bottom});
  }
  for (ColumnLayoutRecord& layout : page.columnLayouts) {
    layout.regionLeft *= f;
    // Every one of the kMaxColumns slots is scaled, whether the layout uses it or not.
    for (int k = 0; k < ColumnLayoutRecord::kMaxColumns; ++k) {
      layout.columnLeft[k] *= f;
      layout.columnRight[k] *= f;
    }
  }
  for (int k = 0; k < ColumnLayoutRecord::kMaxColumns; ++k) {
    page.regionColumnLeft[k] *= f;
    page.regionColumnRight[k] *= f;
  }
}
