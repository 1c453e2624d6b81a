// Table detection of one page.
//
// The algorithm in plain words:
//
// 1. Rules. The rasterizing device recorded every rectangle the page
//    painted as a thin rule, a stroked box or a filled box. Rules that start
//    at a box's corner and anything narrower or lower than 5 points are
//    dropped; the rest are copied with their line (a thin vertical rule at
//    its right side, a thin horizontal one at its bottom). Rules that repeat
//    a side of a stroked box are dropped and nearly touching boxes are given
//    common edges.
// 2. Segments. Every rule is one horizontal or vertical segment (moved down
//    by a point when a cell background starts at its line). Segments that
//    meet nothing of the other direction and continue nothing of their own
//    are dropped, and of two overlapping collinear segments the shorter.
// 3. Points. Where a horizontal and a vertical segment cross, touch or
//    meet end to end, a point is made with the directions in which lines
//    leave it (left, right, up, down); stroked boxes give their corners.
//    Points within 4 points of each other merge, and a direction survives
//    only when a point further along that line looks back. The distinct x
//    and y of the points are the grid's column and row lines; the points
//    moved exactly onto those lines are the crossings.
// 4. Outlines. Points with exactly two directions are corners. Starting at
//    each unused corner, the other corner shapes that line up with it are
//    collected; four of them close a table's outline. Outlines smaller than
//    30 points, with fewer than 6 crossings inside or fewer than 2 on their
//    border away from the corners are rejected.
// 5. Cells. Each accepted table is swept row line by row line and column
//    line by column line: a crossing with lines to the right and down opens
//    a cell, the next crossing on the row with lines to the left and down
//    closes it on the right, and the nearest crossing below on its left or
//    right edge with a line up gives its bottom. Column and row lines strictly
//    inside the cell give its spans; a cell spanning rows is stored as one
//    piece per row. Cells are put in row, then column order, and the table's
//    rows and columns are counted.
// 6. Contents. Each text line whose top-left corner lies inside cells goes
//    to the smallest of them and leaves the page's free text; a line whose
//    words lie in several cells is cut into one line per cell first. Each
//    cell edge takes the line the page draws along it, if any. A cell takes
//    its fill from the first captured record lying in it when that is a
//    filled box, else that record's colour as its border colour. Stroked
//    paths that only draw table borders are removed from the page.
//    A grid with no text line's top-left corner inside its outline (a page
//    frame, a boxed logo, a hatched drawing) is no table, and neither is
//    one none of whose cells takes a line once the lines are given out (a
//    ruled form with empty fields): it stays the shapes the page draws, and
//    nothing of it is written as a table.
//
// Every pairwise walk is counted against a work budget: a page that draws
// thousands of crossing lines would otherwise cost minutes.
#include "KVPdf/tables/TableDetector.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "CellLines.h"
#include "TableGrid.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "model/KVPdf.h"

using namespace tablegrid;

namespace {

enum CornerShape { notACorner, topLeft, topRight, bottomRight, bottomLeft };

CornerShape cornerShape(const TableGridPoint& p) {
  if (p.lineRight && p.lineDown && !p.lineLeft && !p.lineUp) return topLeft;
  if (p.lineLeft && p.lineDown && !p.lineRight && !p.lineUp) return topRight;
  if (p.lineLeft && p.lineUp && !p.lineRight && !p.lineDown) return bottomRight;
  if (p.lineRight && p.lineUp && !p.lineLeft && !p.lineDown) return bottomLeft;
  return notACorner;
}

// Whether corner p of the given shape continues the outline begun at s,
// whose last accepted corner is last; sets the table's frame where the
// corner fixes it.
bool acceptCorner(CornerShape start, CornerShape shape, const TableGridPoint& s, const TableGridPoint& p,
                  const TableGridPoint& last, int count, TableRecord& t) {
  bool nearLast = within(p.x, last.x, 2) || within(p.y, last.y, 2);
  switch (start) {
    case topLeft:
      if (shape == topRight) return within(p.y, s.y, 2);
      if (shape == bottomRight && nearLast) {
        t.width = p.x - s.x;
        t.height = p.y - s.y;
        return true;
      }
      if (shape == bottomLeft) return within(p.x, s.x, 2);
      return false;
    case topRight:
      if (shape == topLeft && within(p.y, s.y, 2)) {
        t.x = p.x;
        t.y = p.y;
        return true;
      }
      if (shape == bottomRight) return within(p.x, s.x, 2);
      if (shape == bottomLeft && nearLast) {
        t.width = std::trunc(std::fabs(p.x - s.x));
        t.height = std::trunc(std::fabs(p.y - s.y));
        return true;
      }
      return false;
    case bottomRight:
      if (shape == topLeft && nearLast) {
        t.width = s.x - p.x;
        t.height = s.y - p.y;
        t.x = p.x;
        t.y = p.y;
        return true;
      }
      if (shape == topRight) return within(p.x, s.x, 2);
      if (shape == bottomLeft) return within(p.y, s.y, 2);
      return false;
    case bottomLeft:
      if (shape == topLeft && within(p.x, s.x, 2)) {
        t.x = p.x;
        t.y = p.y;
        return true;
      }
      if (shape == topRight && count > 1 && nearLast) {
        t.height = s.y - p.y;
        t.width = p.x - s.x;
        return true;
      }
      if (shape == bottomRight) return within(p.y, s.y, 2);
      return false;
    default: return false;
  }
}

// Traces table outlines on the corner points: each unused corner starts an
// attempt that collects the other corner shapes lining up with it.
bool traceTableOutlines(TableGridContext& context, std::vector<TableRecord>& tables, WorkBudget& budget) {
  std::vector<TableGridPoint>& corners = context.cornerPoints;
  for (size_t si = 0; si < corners.size(); ++si) {
    if (!corners[si].corner) continue;
    CornerShape start = cornerShape(corners[si]);
    if (start == notACorner) continue;
    if (!budget.spend(static_cast<long long>(corners.size()))) return false;
    corners[si].corner = false;
    const TableGridPoint s = corners[si];
    TableRecord t;
    t.gridPoints.push_back(s);
    if (start == topLeft) {
      t.x = s.x;
      t.y = s.y;
    }
    std::vector<size_t> accepted;
    bool seen[5] = {false, false, false, false, false};
    for (size_t pi = 0; pi < corners.size(); ++pi) {
      TableGridPoint& p = corners[pi];
      if (!p.corner) continue;
      CornerShape shape = cornerShape(p);
      if (shape == notACorner || shape == start) continue;
      if (!acceptCorner(start, shape, s, p, t.gridPoints.back(), static_cast<int>(t.gridPoints.size()), t))
        continue;
      t.gridPoints.push_back(p);
      accepted.push_back(pi);
      seen[shape] = true;
      size_t count = t.gridPoints.size();
      bool closed = count == 4 && std::count(seen + 1, seen + 5, true) == 3;
      if (closed || count > 4) {
        t.closedOutline = closed;
        tables.push_back(t);
        for (size_t a : accepted) corners[a].corner = false;
        break;
      }
    }
  }
  return true;
}

// A crossing lies in the table's frame, 1 point of slack around it.
bool inFrame(const TableRecord& t, const TableGridPoint& q) {
  double x = std::trunc(q.x), y = std::trunc(q.y);
  double tx = std::trunc(t.x), ty = std::trunc(t.y);
  return tx - 1 <= x && x <= tx + 1 + std::trunc(t.width) && ty - 1 <= y && y <= ty + 1 + std::trunc(t.height);
}

bool validateTables(const TableGridContext& context, std::vector<TableRecord>& tables, WorkBudget& budget) {
  for (TableRecord& t : tables) {
    if (std::trunc(t.height) < 30 || std::trunc(t.width) < 30 || !(t.width == t.width && t.height == t.height)) {
      t.accepted = false;
      continue;
    }
    if (!budget.spend(static_cast<long long>(context.crossings.size()))) return false;
    int inside = 0, border = 0;
    for (const TableGridPoint& q : context.crossings) {
      if (inFrame(t, q)) ++inside;
      bool topOrBottom = within(q.y, t.y, 1) || within(q.y, t.y + t.height, 1);
      bool leftOrRight = within(q.x, t.x, 1) || within(q.x, t.x + t.width, 1);
      if ((topOrBottom && t.x + 4 < q.x && q.x < t.x + t.width - 4) ||
          (leftOrRight && t.y + 4 < q.y && q.y < t.y + t.height - 4))
        ++border;
    }
    if (inside < 6 || border < 2) t.accepted = false;
  }
  return true;
}

// A cell found by the sweep, before its texts, colours and row pieces.
struct SweptCell {
  TableCellRecord cell;
  size_t table;
};

class CellSweep {
 public:
  CellSweep(const TableGridContext& context, WorkBudget& budget) : context(context), budget(budget) {}

  // Sweeps table t (at index ti of the page's tables) into cells.
  bool sweep(const TableRecord& t, size_t ti, std::vector<SweptCell>& cells) {
    const std::vector<int>& columns = context.columnLines;
    const std::vector<int>& rows = context.rowLines;
    // The column lines of the table that carry a crossing within its
    // vertical extent.
    std::vector<bool> carries(columns.size(), false);
    double ty = std::trunc(t.y), tyEnd = std::trunc(t.y + t.height);
    if (!budget.spend(static_cast<long long>(context.crossings.size() + columns.size()))) return false;
    for (const TableGridPoint& c : context.crossings) {
      if (ty < std::trunc(c.y) + 2 && std::trunc(c.y) - 2 < tyEnd) {
        auto it = std::lower_bound(columns.begin(), columns.end(), static_cast<int>(c.x));
        if (it != columns.end() && *it == static_cast<int>(c.x)) carries[static_cast<size_t>(it - columns.begin())] = true;
      }
    }
    for (size_t xi = 0; xi < columns.size(); ++xi)
      if (!(t.x <= columns[xi] + 2 && columns[xi] - 2 <= t.x + t.width)) carries[xi] = false;
    columnCarries = &carries;

    int row = 0;
    for (size_t yi = 0; yi < rows.size(); ++yi) {
      int y = rows[yi];
      if (!(ty <= y + 2 && y - 2 <= tyEnd)) continue;
      ++row;
      int column = 0;
      bool open = false;
      TableCellRecord cell;
      for (size_t xi = 0; xi < columns.size(); ++xi) {
        if (!carries[xi]) continue;
        int x = columns[xi];
        ++column;
        size_t begin = context.rowCrossingsBegin[yi], end = context.rowCrossingsBegin[yi + 1];
        if (!budget.spend(static_cast<long long>(end - begin))) return false;
        for (size_t qi = begin; qi < end; ++qi) {
          const TableGridPoint& q = context.crossings[qi];
          if (!(std::trunc(t.x) <= q.x + 2 && t.y <= q.y + 1 && q.x - 1 <= t.x + t.width &&
                q.y - 1 <= t.y + t.height && x <= q.x + 2 && !q.merged))
            continue;
          if (!open && withinInt(q.x, x, 2) && q.lineRight && q.lineDown) {
            open = true;
            cell = TableCellRecord();
            cell.left = q.x;
            cell.top = q.y;
          } else if (open && q.lineLeft && q.lineDown) {
            cell.right = q.x;
            bool done = false;
            if (!completeTableCell(t, cell, yi, row, &done)) return false;
            if (done) {
              cell.column = column;
              cells.push_back(SweptCell{cell, ti});
              open = false;
              break;
            }
          }
        }
      }
    }
    return true;
  }

 private:
  // Gives the open cell its spans and its bottom: the nearest crossing at
  // or below row line yi, on the cell's left edge with a line to the right
  // or on its right edge with a line to the left, and a line up. done is
  // set when the cell is more than 5 points wide and high.
  bool completeTableCell(const TableRecord& t, TableCellRecord& cell, size_t yi, int row, bool* done) {
    const std::vector<int>& columns = context.columnLines;
    const std::vector<int>& rows = context.rowLines;
    if (!budget.spend(static_cast<long long>(columns.size() + rows.size()))) return false;
    int span = 1;
    for (size_t xi = 0; xi < columns.size(); ++xi)
      if ((*columnCarries)[xi] && cell.left < columns[xi] - 1 && columns[xi] + 1 < cell.right) ++span;
    cell.columnSpan = span;
    size_t begin = context.rowCrossingsBegin[yi], end = context.crossings.size(), pi = begin;
    const TableGridPoint* bottom = nullptr;
    for (; pi < end && !bottom; ++pi) {
      const TableGridPoint& p = context.crossings[pi];
      if (!(t.x <= p.x + 1 && t.y <= p.y + 1 && p.x - 1 <= t.x + t.width && p.y - 1 <= t.y + t.height &&
            rows[yi] <= p.y + 1 && p.y > cell.top + 1 && p.lineUp))
        continue;
      bool onLeft = within(p.x, cell.left, 2);
      if ((onLeft && p.lineRight) || (!onLeft && within(p.x, cell.right, 2) && p.lineLeft)) bottom = &p;
    }
    if (!budget.spend(static_cast<long long>(pi - begin) + 1)) return false;
    if (!bottom) return true;
    cell.bottom = bottom->y;
    cell.height = bottom->y - cell.top;
    cell.width = cell.right - cell.left;
    cell.row = row;
    int rowSpan = 1;
    for (int y : rows)
      if (cell.top < y - 1 && y + 1 < cell.bottom) ++rowSpan;
    cell.rowSpan = rowSpan;
    *done = std::trunc(cell.width) > 5 && std::trunc(cell.height) > 5;
    return true;
  }

  const TableGridContext& context;
  WorkBudget& budget;
  const std::vector<bool>* columnCarries = nullptr;
};

// Where a line crosses into other cells: from the word at firstWord on,
// its words go to cell.
struct LineCut {
  size_t firstWord;
  long cell;
};

// The four edges of a stored cell record.
struct CellBorders {
  TableCellBorder left, right, top, bottom;
};

// What the page's lines and captured records give the swept cells, decided
// before the page changes: the cell that takes each text line (-1 for
// none), where each line is cut between cells, the captured record that
// colours each cell (-1 for none) and the borders of each stored record of
// each cell.
struct CellContents {
  std::vector<long> lineCell;
  std::vector<std::vector<LineCut>> lineCuts;
  std::vector<long> cellRecord;
  std::vector<std::vector<CellBorders>> borders;
};

// (value, position) pairs sorted by value, of the finite values only.
template <typename Value>
std::vector<std::pair<double, size_t>> sortedBy(size_t n, Value value) {
  std::vector<std::pair<double, size_t>> sorted;
  for (size_t i = 0; i < n; ++i) {
    double v = value(i);
    if (std::isfinite(v)) sorted.emplace_back(v, i);
  }
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// The positions whose value lies in [from, to].
template <typename Visit>
size_t visitRange(const std::vector<std::pair<double, size_t>>& sorted, double from, double to, Visit visit) {
  size_t n = 0;
  for (auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(from, size_t(0)));
       it != sorted.end() && it->first <= to; ++it, ++n)
    visit(it->second);
  return n;
}

// Each point of text goes to the smallest cell that holds it; of equal
// cells (a table nested in another's cell is swept with both), to the one
// of the smaller table; of equal ones, to the first. Whether swept cell si
// is to be preferred to the one at best (-1 for none).
bool preferredCell(const std::vector<SweptCell>& swept, const std::vector<TableRecord>& tables, size_t si,
                   long best) {
  if (best < 0) return true;
  auto area = [](double w, double h) { return std::fabs(w * h); };
  const SweptCell &c = swept[si], &b = swept[static_cast<size_t>(best)];
  double a = area(c.cell.width, c.cell.height), ab = area(b.cell.width, b.cell.height);
  const TableRecord &t = tables[c.table], &bt = tables[b.table];
  return !(a > ab || (a == ab && area(t.width, t.height) >= area(bt.width, bt.height)));
}

bool strictlyInside(const TableCellRecord& c, double x, double y) {
  return c.left < x && x < c.right && c.top < y && y < c.bottom;
}

// A line whose words run on past the right edge of its cell into other
// cells (a spanned header and the next cell's text set as one line) is
// cut there: each word goes to the cell that holds its middle at the
// line's top. A word in no cell stays with the words before it.
bool planLineCuts(const std::vector<SweptCell>& swept, const std::vector<TableRecord>& tables,
                  const std::vector<KVPdfText*>& lines, WorkBudget& budget, CellContents& plan) {
  plan.lineCuts.assign(lines.size(), {});
  for (size_t li = 0; li < lines.size(); ++li) {
    const KVPdfText* line = lines[li];
    long current = plan.lineCell[li];
    if (current < 0 || line->rotation != 0 || line->subTexts.size() < 2) continue;
    if (!(line->xMax > swept[static_cast<size_t>(current)].cell.right)) continue;
    for (size_t w = 1; w < line->subTexts.size(); ++w) {
      if (!budget.spend(static_cast<long long>(swept.size()) + 1)) return false;
      const KVPdfSubText& word = line->subTexts[w];
      double middle = (word.xMin + word.xMax) / 2;
      long holder = -1;
      for (size_t si = 0; si < swept.size(); ++si)
        if (strictlyInside(swept[si].cell, middle, line->yMin) && preferredCell(swept, tables, si, holder))
          holder = static_cast<long>(si);
      if (holder < 0 || holder == current) continue;
      plan.lineCuts[li].push_back(LineCut{w, holder});
      current = holder;
    }
  }
  return true;
}

bool planCellContents(const std::vector<SweptCell>& swept, const std::vector<TableRecord>& tables,
                      const std::vector<KVPdfText*>& lines, const std::vector<CapturedRule>& captured,
                      WorkBudget& budget, CellContents& plan) {
  // Each line goes to the cell that holds its top-left corner.
  const auto linesByX = sortedBy(lines.size(), [&](size_t i) { return lines[i]->xMin; });
  plan.lineCell.assign(lines.size(), -1);
  for (size_t si = 0; si < swept.size(); ++si) {
    const TableCellRecord& c = swept[si].cell;
    size_t walked = visitRange(linesByX, c.left, c.right, [&](size_t li) {
      const KVPdfText* line = lines[li];
      if (!strictlyInside(c, line->xMin, line->yMin)) return;
      if (preferredCell(swept, tables, si, plan.lineCell[li])) plan.lineCell[li] = static_cast<long>(si);
    });
    if (!budget.spend(static_cast<long long>(walked) + 1)) return false;
  }
  if (!planLineCuts(swept, tables, lines, budget, plan)) return false;
  // A cell's colour comes from the first captured record (in paint order)
  // that lies in the cell's box enlarged by 2 points.
  struct Box {
    double x0, x1, y0, y1;
  };
  std::vector<Box> boxes(captured.size());
  for (size_t i = 0; i < captured.size(); ++i) {
    const CapturedRule& r = captured[i];
    boxes[i] = {std::min(r.x, r.x + r.width), std::max(r.x, r.x + r.width), std::min(r.y, r.y + r.height),
                std::max(r.y, r.y + r.height)};
  }
  const auto boxesByX = sortedBy(boxes.size(), [&](size_t i) { return boxes[i].x0; });
  plan.cellRecord.assign(swept.size(), -1);
  for (size_t si = 0; si < swept.size(); ++si) {
    const TableCellRecord& c = swept[si].cell;
    long& first = plan.cellRecord[si];
    size_t walked = visitRange(boxesByX, c.left - 2, c.right + 2, [&](size_t ri) {
      const Box& b = boxes[ri];
      if (!(c.left - 2 < b.x0 && b.x1 < c.right + 2 && c.top - 2 < b.y0 && b.y1 < c.bottom + 2)) return;
      if (first < 0 || static_cast<long>(ri) < first) first = static_cast<long>(ri);
    });
    if (!budget.spend(static_cast<long long>(walked) + 1)) return false;
  }
  return true;
}

int packColor(int r, int g, int b) { return (r & 255) | (g & 255) << 8 | (b & 255) << 16; }

// A filled box gives the cell its fill; any other record its border colour
// and no fill.
void colorCell(const CapturedRule& r, TableCellRecord& cell) {
  if (r.kind == capturedRuleFilledBox) {
    cell.fillColor = packColor(r.fillRed, r.fillGreen, r.fillBlue);
    cell.hasFill = true;
  } else {
    cell.borderColor = packColor(r.paintRed, r.paintGreen, r.paintBlue);
    cell.hasFill = false;
  }
}

// The records a cell is stored as: itself, or one piece per row when it
// spans rows, cut at exactly the row lines its row span counts.
std::vector<TableCellRecord> cellPieces(const TableGridContext& context, const TableCellRecord& cell) {
  std::vector<double> cuts;
  for (int y : context.rowLines)
    if (cell.top < y - 1 && y + 1 < cell.bottom) cuts.push_back(y);
  if (cuts.empty()) return {cell};
  cuts.push_back(cell.bottom);
  std::vector<TableCellRecord> pieces;
  TableCellRecord piece = cell;
  double top = cell.top;
  for (size_t i = 0; i < cuts.size(); ++i) {
    piece.top = top;
    piece.bottom = cuts[i];
    piece.height = piece.bottom - piece.top;
    piece.mergeStart = i == 0;
    piece.mergeContinue = i > 0;
    piece.row = cell.row + static_cast<int>(i);
    pieces.push_back(piece);
    top = cuts[i];
  }
  return pieces;
}

// A line the page draws along one axis: a thin rule, a side of a stroked
// box or a straight segment of a stroked path. at is its middle across the
// axis and half its half thickness there; it runs from from to to along
// the axis. order is its place among all edge rules: of two rules that
// cover an edge as much, the first gives the edge its width and colour.
struct EdgeRule {
  double at, half, from, to;
  double width;
  int color;
  size_t order;
};

// How far off a cell's edge a rule may lie and still draw it: cell edges
// stand on the grid's whole-point lines, rules anywhere within their
// thickness around them.
const double kEdgeSlack = 2;
// The thickest a stroked line counts as along an edge; a wider stroke
// would reach the edges of narrow neighbouring cells.
const double kMaxEdgeHalf = 4;

struct EdgeRules {
  std::vector<EdgeRule> vertical, horizontal;  // each sorted by at
  double maxHalf = 0;

  void add(bool isVertical, double a0, double a1, double f0, double f1, double width, int color) {
    if (!(std::isfinite(a0) && std::isfinite(a1) && std::isfinite(f0) && std::isfinite(f1))) return;
    double half = std::min(std::fabs(a1 - a0) / 2, kMaxEdgeHalf);
    EdgeRule r{(a0 + a1) / 2, half, std::min(f0, f1), std::max(f0, f1), std::isfinite(width) ? width : 0, color,
               vertical.size() + horizontal.size()};
    maxHalf = std::max(maxHalf, half);
    (isVertical ? vertical : horizontal).push_back(r);
  }

  void sort() {
    auto byAt = [](const EdgeRule& a, const EdgeRule& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; };
    std::sort(vertical.begin(), vertical.end(), byAt);
    std::sort(horizontal.begin(), horizontal.end(), byAt);
  }
};

// The lines the page draws that can border cells: the straight segments
// of its stroked paths (with their line widths), then the thin rules and
// the sides of the stroked boxes it painted, as captured.
EdgeRules collectEdgeRules(const std::vector<CapturedRule>& captured, const std::vector<PathRecord>& paths) {
  EdgeRules rules;
  for (const PathRecord& path : paths) {
    if (!(path.alpha > 0)) continue;
    double w = path.lineWidth, half = std::min(std::fabs(w) / 2, kMaxEdgeHalf);
    int color = packColor(path.red, path.green, path.blue);
    for (const PathSegment& s : path.segments) {
      if (s.segmentKind != 0) continue;
      if (std::fabs(s.lineX1 - s.lineX0) < 0.5 && std::fabs(s.lineY1 - s.lineY0) >= 0.5) {
        double x = (s.lineX0 + s.lineX1) / 2;
        rules.add(true, x - half, x + half, s.lineY0, s.lineY1, w, color);
      } else if (std::fabs(s.lineY1 - s.lineY0) < 0.5 && std::fabs(s.lineX1 - s.lineX0) >= 0.5) {
        double y = (s.lineY0 + s.lineY1) / 2;
        rules.add(false, y - half, y + half, s.lineX0, s.lineX1, w, color);
      }
    }
  }
  for (const CapturedRule& r : captured) {
    double x0 = r.x, x1 = r.x + r.width, y0 = r.y, y1 = r.y + r.height;
    int color = packColor(r.paintRed, r.paintGreen, r.paintBlue);
    if (r.kind == capturedRuleLine) {
      bool isVertical = std::fabs(r.width) < std::fabs(r.height);
      if (isVertical)
        rules.add(true, x0, x1, y0, y1, std::fabs(r.width), color);
      else
        rules.add(false, y0, y1, x0, x1, std::fabs(r.height), color);
    } else if (r.kind == capturedRuleStrokedBox) {
      // The capture keeps no line width for a box: a hairline unless a
      // stroked path of the same sides gave one first.
      rules.add(true, x0, x0, y0, y1, 0, color);
      rules.add(true, x1, x1, y0, y1, 0, color);
      rules.add(false, y0, y0, x0, x1, 0, color);
      rules.add(false, y1, y1, x0, x1, 0, color);
    }
  }
  rules.sort();
  return rules;
}

// The border of one cell edge at at, from from to to along it: drawn when
// rules lying on it cover at least half of it together; the rule covering
// the most of it gives the width and colour.
bool edgeBorder(const std::vector<EdgeRule>& rules, double maxHalf, double at, double from, double to,
                WorkBudget& budget, TableCellBorder& border) {
  border = TableCellBorder();
  double reach = kEdgeSlack + maxHalf;
  auto first = std::lower_bound(rules.begin(), rules.end(), at - reach,
                                [](const EdgeRule& r, double v) { return r.at < v; });
  std::vector<std::pair<double, double>> covered;
  const EdgeRule* best = nullptr;
  double bestLength = 0;
  size_t walked = 0;
  for (auto it = first; it != rules.end() && it->at <= at + reach; ++it, ++walked) {
    if (std::fabs(it->at - at) > it->half + kEdgeSlack) continue;
    double a = std::max(it->from, from), b = std::min(it->to, to);
    if (!(b > a)) continue;
    covered.emplace_back(a, b);
    if (!best || b - a > bestLength || (b - a == bestLength && it->order < best->order)) {
      best = &*it;
      bestLength = b - a;
    }
  }
  if (!budget.spend(static_cast<long long>(walked + covered.size()) + 1)) return false;
  if (!best || !(to > from)) return true;
  std::sort(covered.begin(), covered.end());
  double length = 0, end = from;
  for (const auto& c : covered) {
    double a = std::max(c.first, end);
    if (c.second > a) {
      length += c.second - a;
      end = c.second;
    }
  }
  if (length * 2 < to - from) return true;
  border.drawn = true;
  border.width = best->width;
  border.color = best->color;
  return true;
}

// The borders of every record each swept cell is stored as.
bool planCellBorders(const TableGridContext& context, const std::vector<SweptCell>& swept, const EdgeRules& rules,
                     WorkBudget& budget, CellContents& plan) {
  plan.borders.assign(swept.size(), {});
  for (size_t si = 0; si < swept.size(); ++si) {
    for (const TableCellRecord& c : cellPieces(context, swept[si].cell)) {
      CellBorders b;
      if (!edgeBorder(rules.vertical, rules.maxHalf, c.left, c.top, c.bottom, budget, b.left) ||
          !edgeBorder(rules.vertical, rules.maxHalf, c.right, c.top, c.bottom, budget, b.right) ||
          !edgeBorder(rules.horizontal, rules.maxHalf, c.top, c.left, c.right, budget, b.top) ||
          !edgeBorder(rules.horizontal, rules.maxHalf, c.bottom, c.left, c.right, budget, b.bottom))
        return false;
      plan.borders[si].push_back(b);
    }
  }
  return true;
}

// Cells whose corner lies exactly on a column and a row line, in row, then
// column order; cells at one position keep their order.
void sortTableCells(const TableGridContext& context, TableRecord& t) {
  auto onLine = [](const std::vector<int>& lines, double v) {
    return v == std::trunc(v) && std::binary_search(lines.begin(), lines.end(), static_cast<int>(v));
  };
  std::vector<TableCellRecord> kept;
  for (const TableCellRecord& c : t.cells)
    if (onLine(context.columnLines, c.left) && onLine(context.rowLines, c.top)) kept.push_back(c);
  std::stable_sort(kept.begin(), kept.end(), [](const TableCellRecord& a, const TableCellRecord& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  t.cells.swap(kept);
}

void countTableGrid(TableRecord& t) {
  double rightEdge = std::trunc(t.x) + std::trunc(t.width);
  int counter = 1, columns = 0, rows = 0;
  for (const TableCellRecord& c : t.cells) {
    rows = std::max(rows, c.row);
    if (within(c.right, rightEdge, 2)) {
      columns = std::max(columns, counter);
      counter = 1;
    } else {
      ++counter;
    }
  }
  t.rows = t.cells.empty() ? 1 : rows;
  t.columns = columns == 0 ? 1 : columns;
}

// A segment lies in the table's frame enlarged by 2 points.
bool segmentInFrame(const PathSegment& s, const TableRecord& t) {
  double left = std::trunc(t.x - 2), top = std::trunc(t.y - 2);
  double right = std::trunc(t.x + 2 + t.width), bottom = std::trunc(t.y + 2 + t.height);
  auto inside = [&](double x, double y) {
    return left <= std::trunc(x) && std::trunc(x) <= right && top <= std::trunc(y) && std::trunc(y) <= bottom;
  };
  return inside(s.lineX0, s.lineY0) && inside(s.lineX1, s.lineY1);
}

// A straight segment runs along a drawn border of one of the table's
// cells (within half its width and the edge slack), over at least half its
// own length: the table draws it already. An underline or a rule inside a
// cell does not.
bool segmentOnDrawnBorder(const PathSegment& s, double lineWidth, const TableRecord& t) {
  const double reach = kEdgeSlack + (lineWidth > 0 ? lineWidth / 2 : 0);
  bool across = std::fabs(s.lineY1 - s.lineY0) <= std::fabs(s.lineX1 - s.lineX0);
  double at = across ? (s.lineY0 + s.lineY1) / 2 : (s.lineX0 + s.lineX1) / 2;
  double from = across ? std::fmin(s.lineX0, s.lineX1) : std::fmin(s.lineY0, s.lineY1);
  double to = across ? std::fmax(s.lineX0, s.lineX1) : std::fmax(s.lineY0, s.lineY1);
  double covered = 0;
  for (const TableCellRecord& c : t.cells) {
    const double edges[2] = {across ? c.top : c.left, across ? c.bottom : c.right};
    const bool drawn[2] = {across ? c.borderTop.drawn : c.borderLeft.drawn,
                           across ? c.borderBottom.drawn : c.borderRight.drawn};
    double a = std::fmax(from, across ? c.left : c.top), b = std::fmin(to, across ? c.right : c.bottom);
    for (int k = 0; k < 2; ++k)
      if (drawn[k] && std::fabs(edges[k] - at) <= reach && b > a) {
        covered += b - a;
        break;
      }
  }
  return covered * 2 >= to - from;
}

// Removes the one-segment paths lying in exactly one accepted table along
// a border it draws, and the four-segment boxes whose sides lie in
// accepted tables four times.
void removeTableBorderPaths(KVPdfPage* page) {
  auto drawsBorder = [&](const PathRecord& path) {
    size_t n = path.segments.size();
    if (n != 1 && n != 4) return false;
    int hits = 0;
    for (const PathSegment& s : path.segments)
      for (const TableRecord& t : page->tables)
        if (t.accepted && segmentInFrame(s, t) && (n != 1 || segmentOnDrawnBorder(s, path.lineWidth, t))) ++hits;
    return (n == 1 && hits == 1) || (n == 4 && hits == 4);
  };
  // In place: a page of tens of thousands of paths is not copied for the
  // few that go.
  page->paths.erase(std::remove_if(page->paths.begin(), page->paths.end(), drawsBorder), page->paths.end());
}

// Rejects the accepted tables whose outline holds no text line's top-left
// corner. An outer frame around a table with text keeps its own: the
// nested table's lines lie inside it too.
bool rejectTextlessTables(std::vector<TableRecord>& tables, const std::vector<KVPdfText*>& lines,
                          WorkBudget& budget) {
  for (TableRecord& t : tables) {
    if (!t.accepted) continue;
    if (!budget.spend(static_cast<long long>(lines.size()) + 1)) return false;
    bool holdsText = std::any_of(lines.begin(), lines.end(), [&](const KVPdfText* line) {
      return t.x < line->xMin && line->xMin < t.x + t.width && t.y < line->yMin && line->yMin < t.y + t.height;
    });
    if (!holdsText) t.accepted = false;
  }
  return true;
}

// Rejects the accepted tables none of whose cells took a text line: a
// ruled form whose fields are empty, or a frame whose text went to the
// cells of a table inside it. Their rules stay the shapes the page draws.
void rejectEmptyGrids(const std::vector<SweptCell>& swept, const CellContents& plan,
                      std::vector<TableRecord>& tables) {
  std::vector<bool> holdsText(tables.size(), false);
  auto take = [&](long cell) {
    if (cell >= 0 && static_cast<size_t>(cell) < swept.size()) holdsText[swept[static_cast<size_t>(cell)].table] = true;
  };
  for (size_t li = 0; li < plan.lineCell.size(); ++li) {
    if (plan.lineCell[li] < 0) continue;
    take(plan.lineCell[li]);
    for (const LineCut& cut : plan.lineCuts[li]) take(cut.cell);
  }
  for (size_t ti = 0; ti < tables.size(); ++ti)
    if (!holdsText[ti]) tables[ti].accepted = false;
}

bool runGrid(std::vector<CapturedRule>& captured, TableGridContext& context, WorkBudget& budget) {
  if (!prepareTableRules(captured, context, budget) || !snapRulesToBoxes(context, budget) ||
      !splitRuleSegments(captured, context, budget) || !buildGridPoints(context, budget) ||
      !mergeGridPoints(context, budget))
    return false;
  collectGridLines(context);
  return budget.spend(static_cast<long long>(context.crossings.size()));
}

}  // namespace

bool detectTables(const std::vector<CapturedRule>& capturedRules, KVPdfPage* page,
                  const StopCheck& stopCheck) {
  if (!page) return true;
  // The detector drops rules in its own copy; the capture lists stay as
  // captured.
  std::vector<CapturedRule> captured(capturedRules);
  WorkBudget budget(engineLimits.tableMaxWorkSteps, stopCheck);
  TableGridContext context;
  std::vector<TableRecord> tables;
  std::vector<SweptCell> swept;
  bool ok = runGrid(captured, context, budget) && traceTableOutlines(context, tables, budget) &&
            validateTables(context, tables, budget) && rejectTextlessTables(tables, page->texts, budget);
  CellSweep sweep(context, budget);
  for (size_t ti = 0; ok && ti < tables.size(); ++ti)
    if (tables[ti].accepted) ok = sweep.sweep(tables[ti], ti, swept);
  CellContents plan;
  if (ok) ok = planCellContents(swept, tables, page->texts, captured, budget, plan);
  if (ok) rejectEmptyGrids(swept, plan, tables);
  if (ok) ok = planCellBorders(context, swept, collectEdgeRules(capturedRules, page->paths), budget, plan);
  if (!ok && budget.stoppedByRequest()) return false;
  if (!ok) {
    reportError(-1, "Table detection stopped: the page draws too many lines (limit %lld steps)",
                engineLimits.tableMaxWorkSteps);
    return false;
  }

  bool moved = false;
  std::vector<KVPdfText*> lines;
  for (size_t li = 0; li < page->texts.size(); ++li) {
    KVPdfText* line = page->texts[li];
    if (plan.lineCell[li] < 0) {
      lines.push_back(line);
      continue;
    }
    // A line cut between cells is replaced by its pieces, each in its cell.
    std::vector<size_t> firstWords;
    for (const LineCut& cut : plan.lineCuts[li]) firstWords.push_back(cut.firstWord);
    std::vector<std::unique_ptr<KVPdfText>> pieces = cutLineAtWords(*line, firstWords);
    if (pieces.size() != firstWords.size() + 1) pieces.clear();
    if (pieces.empty()) {
      swept[static_cast<size_t>(plan.lineCell[li])].cell.texts.push_back(line);
      line->inTableCell = true;
      lines.push_back(line);
    } else {
      for (size_t k = 0; k < pieces.size(); ++k) {
        long cell = k == 0 ? plan.lineCell[li] : plan.lineCuts[li][k - 1].cell;
        KVPdfText* piece = pieces[k].release();
        piece->inTableCell = true;
        swept[static_cast<size_t>(cell)].cell.texts.push_back(piece);
        lines.push_back(piece);
      }
      delete line;
    }
    moved = true;
  }
  page->texts.swap(lines);
  for (size_t si = 0; si < swept.size(); ++si) {
    if (plan.cellRecord[si] >= 0) colorCell(captured[static_cast<size_t>(plan.cellRecord[si])], swept[si].cell);
    std::vector<TableCellRecord> pieces = cellPieces(context, swept[si].cell);
    for (size_t k = 0; k < pieces.size(); ++k) {
      const CellBorders& b = plan.borders[si][k];
      pieces[k].borderLeft = b.left;
      pieces[k].borderRight = b.right;
      pieces[k].borderTop = b.top;
      pieces[k].borderBottom = b.bottom;
    }
    if (!tables[swept[si].table].accepted) continue;
    std::vector<TableCellRecord>& cells = tables[swept[si].table].cells;
    cells.insert(cells.end(), pieces.begin(), pieces.end());
  }
  for (TableRecord& t : tables) {
    if (!t.accepted) continue;
    sortTableCells(context, t);
    countTableGrid(t);
  }
  page->tables.insert(page->tables.end(), tables.begin(), tables.end());
  if (moved) {
    std::vector<KVPdfText*> free;
    for (KVPdfText* line : page->texts)
      if (!line->inTableCell) free.push_back(line);
    page->texts.swap(free);
  }
  removeTableBorderPaths(page);
  return true;
}

void detectPageTables(const EngineSettings& settings, KVPdf* model, int pageIndex,
                      const StopCheck& stopCheck) {
  if (!model || pageIndex < 0 || static_cast<size_t>(pageIndex) >= model->pages.size()) return;
  detectTables(settings.capturedRules, model->pages[static_cast<size_t>(pageIndex)], stopCheck);
}
