// The rule grid of the table detector: from the captured rules and boxes to
// the points where table lines meet, with the directions in which lines
// leave them, and the distinct column and row positions.
#include "TableGrid.h"

#include <algorithm>
#include <tuple>

namespace tablegrid {

namespace {

bool usable(const CapturedRule& r) {
  const double v[4] = {r.x, r.y, r.width, r.height};
  for (double d : v)
    if (!(std::fabs(d) <= kMaxCoordinate)) return false;
  return true;
}

bool isVertical(const GridRule& s) { return s.segX0 == s.segX1; }
bool isHorizontal(const GridRule& s) { return s.segY0 == s.segY1; }

TableGridPoint gridPoint(double x, double y, bool left, bool right, bool up, bool down) {
  TableGridPoint p;
  p.x = x;
  p.y = y;
  p.lineLeft = left;
  p.lineRight = right;
  p.lineUp = up;
  p.lineDown = down;
  return p;
}

// Moves one edge of box r onto b's value when its mark was clear when the
// pair was taken up, and sets the mark.
void snapEdge(GridRule& r, int marksBefore, GridCoordinate edge, EdgeMark mark, double value) {
  if (marksBefore & mark) return;
  r.*edge = value;
  r.snappedEdges |= mark;
}

// Segments sorted by one of their coordinates, to walk only those whose
// value lies in a range instead of the whole list.
class SegmentIndex {
 public:
  SegmentIndex(const std::vector<GridRule>& list, GridCoordinate coordinate) {
    keys.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(list[i].*coordinate, i);
    std::sort(keys.begin(), keys.end());
  }

  // Calls visit with the position of each segment whose value lies in
  // [from, to] until it returns false; gives how many it called.
  template <typename Visit>
  size_t visit(double from, double to, Visit visit) const {
    size_t n = 0;
    for (auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(from, size_t(0)));
         it != keys.end() && it->first <= to; ++it) {
      ++n;
      if (!visit(it->second)) break;
    }
    return n;
  }

  // The positions of the segments whose value lies in [from, to], in list
  // order.
  void band(double from, double to, std::vector<size_t>& out) const {
    out.clear();
    visit(from, to, [&](size_t i) {
      out.push_back(i);
      return true;
    });
    std::sort(out.begin(), out.end());
  }

 private:
  std::vector<std::pair<double, size_t>> keys;
};

// The coordinates of a direction's segments: along the segment, and its
// fixed position across.
struct Axes {
  explicit Axes(bool horizontal)
      : start(horizontal ? &GridRule::segX0 : &GridRule::segY0),
        end(horizontal ? &GridRule::segX1 : &GridRule::segY1),
        at(horizontal ? &GridRule::segY0 : &GridRule::segX0) {}
  GridCoordinate start, end, at;
};

// Whether a segment connects: each segment of the other direction that it
// crosses or touches within 4 points counts one, and the segments of its
// own direction that it continues within 2 points count once per segment of
// the other direction; more than one connects. Only more than one matters,
// so the count stops there.
bool segmentConnected(const std::vector<GridRule>& own, const std::vector<GridRule>& other,
                      const SegmentIndex& ownAcross, const SegmentIndex& otherAcross, size_t index, bool horizontal,
                      WorkBudget& budget) {
  const GridRule& h = own[index];
  if (h.kind == capturedRuleDropped) return false;
  Axes mine(horizontal), theirs(!horizontal);
  double start = h.*mine.start, end = h.*mine.end, at = h.*mine.at;
  long long continued = 0;
  size_t walked = ownAcross.visit(at - 2, at + 2, [&](size_t j) {
    const GridRule& g = own[j];
    if ((within(g.*mine.start, end, 2) || within(g.*mine.end, start, 2)) && within(g.*mine.at, at, 2))
      ++continued;
    return true;
  });
  long long n = continued * static_cast<long long>(other.size());
  if (n <= 1) {
    walked += otherAcross.visit(start - 4, end + 4, [&](size_t j) {
      const GridRule& v = other[j];
      double x = v.*theirs.at;
      if (v.*theirs.start - 4 < at && at < v.*theirs.end + 4 && start - 4 < x && x < end + 4) ++n;
      return n <= 1;
    });
  }
  budget.spend(static_cast<long long>(walked) + 1);
  return n > 1;
}

// Drops segments of one direction that connect to nothing, and the shorter
// of two collinear segments that overlap by 2 points or more.
bool filterDirection(std::vector<GridRule>& own, const std::vector<GridRule>& other, bool horizontal,
                     WorkBudget& budget) {
  Axes mine(horizontal), theirs(!horizontal);
  const SegmentIndex ownAcross(own, mine.at), otherAcross(other, theirs.at);
  std::vector<size_t> near;
  for (size_t i = 0; i < own.size(); ++i) {
    bool connected = segmentConnected(own, other, ownAcross, otherAcross, i, horizontal, budget);
    if (budget.spent()) return false;
    GridRule& h = own[i];
    if (!connected) {
      h.kind = capturedRuleDropped;
      continue;
    }
    // Later segments on the same line, within 3 points, in list order.
    ownAcross.band(h.*mine.at - 3, h.*mine.at + 3, near);
    if (!budget.spend(static_cast<long long>(near.size()))) return false;
    for (size_t j : near) {
      if (j <= i) continue;
      GridRule& g = own[j];
      if (g.kind == capturedRuleDropped || !within(g.*mine.at, h.*mine.at, 3)) continue;
      double overlapStart = std::trunc(std::max(h.*mine.start, g.*mine.start));
      double overlapEnd = std::trunc(std::min(h.*mine.end, g.*mine.end));
      if (overlapStart > overlapEnd - 2) continue;
      double lengthH = std::trunc(h.*mine.end) - std::trunc(h.*mine.start);
      double lengthG = std::trunc(g.*mine.end) - std::trunc(g.*mine.start);
      if (lengthH < lengthG) {
        h.kind = capturedRuleDropped;
        break;
      }
      g.kind = capturedRuleDropped;
    }
  }
  return true;
}

}  // namespace

bool prepareTableRules(std::vector<CapturedRule>& captured, TableGridContext& context, WorkBudget& budget) {
  std::vector<std::pair<double, double>> corners;
  for (const CapturedRule& r : captured) {
    if (r.kind != capturedRuleStrokedBox || !usable(r)) continue;
    corners.emplace_back(r.x, r.y);
    corners.emplace_back(r.x + r.width, r.y);
    corners.emplace_back(r.x, r.y + r.height);
    corners.emplace_back(r.x + r.width, r.y + r.height);
  }
  for (CapturedRule& r : captured) {
    if (!usable(r)) {
      r.kind = capturedRuleDropped;
      continue;
    }
    if (r.kind == capturedRuleLine) {
      if (!budget.spend(static_cast<long long>(corners.size()))) return false;
      bool atCorner = false;
      for (const auto& c : corners) {
        if (within(r.x, c.first, 2) && within(r.y, c.second, 2)) {
          atCorner = true;
          break;
        }
      }
      if (atCorner) r.kind = capturedRuleDropped;
      continue;
    }
    // Boxes narrower or lower than 5 points are no table parts.
    if (within(r.width, 0, 5) || within(r.height, 0, 5)) r.kind = capturedRuleDropped;
  }
  for (const CapturedRule& r : captured) {
    if (r.kind != capturedRuleLine && r.kind != capturedRuleStrokedBox && r.kind != capturedRuleFilledBox) continue;
    GridRule copy;
    copy.kind = r.kind;
    if (r.kind == capturedRuleLine) {
      double endX = r.x + r.width, endY = r.y + r.height;
      // A thin vertical rule lies at its right side, a thin horizontal one
      // at its bottom side.
      double lineX = within(r.x, endX, 3) ? endX : r.x;
      double lineY = within(r.y, endY, 3) ? endY : r.y;
      copy.segX0 = std::min(lineX, endX);
      copy.segY0 = std::min(lineY, endY);
      copy.segX1 = std::max(lineX, endX);
      copy.segY1 = std::max(lineY, endY);
    } else if (r.kind == capturedRuleStrokedBox) {
      copy.boxLeft = std::min(r.x, r.x + r.width);
      copy.boxRight = std::max(r.x, r.x + r.width);
      copy.boxTop = std::min(r.y, r.y + r.height);
      copy.boxBottom = std::max(r.y, r.y + r.height);
    }
    context.rules.push_back(copy);
  }
  return true;
}

bool snapRulesToBoxes(TableGridContext& context, WorkBudget& budget) {
  std::vector<GridRule>& rules = context.rules;
  for (size_t i = 0; i < rules.size(); ++i) {
    // Filled boxes carry no edges: only stroked boxes move or drop others.
    if (rules[i].kind != capturedRuleStrokedBox) continue;
    if (!budget.spend(static_cast<long long>(rules.size() - i))) return false;
    for (size_t j = i + 1; j < rules.size(); ++j) {
      const GridRule& b = rules[i];
      GridRule& r = rules[j];
      double bl = b.boxLeft, br = b.boxRight, bt = b.boxTop, bb = b.boxBottom;
      if (r.kind == capturedRuleLine) {
        if (isVertical(r)) {
          double x = r.segX0;
          if (bt < r.segY0 && r.segY1 < bb && (within(x, bl, 3) || within(x, br, 3)))
            r.kind = capturedRuleDropped;
        } else if (isHorizontal(r)) {
          double y = r.segY0;
          if (bl < r.segX0 && r.segX1 < br && (within(y, bt, 3) || within(y, bb, 3)))
            r.kind = capturedRuleDropped;
        }
      } else if (r.kind == capturedRuleStrokedBox) {
        // Every test reads the values of the pair as it was taken up; a
        // later case may move an edge that an earlier one moved.
        const double rl = r.boxLeft, rr = r.boxRight, rt = r.boxTop, rb = r.boxBottom;
        const int marks = r.snappedEdges;
        bool rowsOverlap = rt <= bb && bt <= rb;
        bool columnsOverlap = rl <= br && bl <= rr;
        if (rowsOverlap && within(bl, rl, 4)) snapEdge(r, marks, &GridRule::boxLeft, markLeft, bl);
        if (rowsOverlap && within(br, rr, 4)) snapEdge(r, marks, &GridRule::boxRight, markRight, br);
        if (rowsOverlap && within(bl, rr, 4)) snapEdge(r, marks, &GridRule::boxRight, markRight, bl);
        if (rowsOverlap && within(br, rl, 4)) snapEdge(r, marks, &GridRule::boxLeft, markLeft, br);
        if (columnsOverlap && within(bt, rt, 4)) snapEdge(r, marks, &GridRule::boxTop, markTop, bt);
        if (columnsOverlap && within(bt, rb, 4)) snapEdge(r, marks, &GridRule::boxBottom, markBottom, bt);
        if (columnsOverlap && within(bb, rb, 4)) snapEdge(r, marks, &GridRule::boxBottom, markBottom, bb);
        if (columnsOverlap && within(bb, rt, 4)) snapEdge(r, marks, &GridRule::boxTop, markTop, bb);
      }
    }
  }
  return true;
}

bool splitRuleSegments(const std::vector<CapturedRule>& captured, TableGridContext& context, WorkBudget& budget) {
  // A horizontal rule whose line lies where a filled box starts (a cell
  // background below it) is moved down by one point, once however many
  // boxes start there. Vertical rules stay: every vertical rule of a row
  // starts where the row's backgrounds start, and moving them would make
  // them overlap the rules of the next row and drop one of them.
  std::vector<double> fillTops;
  for (const CapturedRule& r : captured)
    if (r.kind == capturedRuleFilledBox) fillTops.push_back(r.y);
  std::sort(fillTops.begin(), fillTops.end());
  if (!budget.spend(static_cast<long long>(captured.size() + context.rules.size()))) return false;
  for (const GridRule& r : context.rules) {
    if (r.kind == capturedRuleLine) {
      GridRule s;
      s.kind = capturedRuleLine;
      s.segX0 = r.segX0;
      s.segY0 = r.segY0;
      s.segX1 = r.segX1;
      s.segY1 = r.segY1;
      if (isHorizontal(s) && std::binary_search(fillTops.begin(), fillTops.end(), s.segY0)) {
        s.segY0 += 1;
        s.segY1 += 1;
      }
      context.segments.push_back(s);
      if (isVertical(s))
        context.verticalSegments.push_back(s);
      else if (isHorizontal(s))
        context.horizontalSegments.push_back(s);
    } else if (r.kind == capturedRuleStrokedBox) {
      double l = r.boxLeft, rt = r.boxRight, t = r.boxTop, b = r.boxBottom;
      context.rawPoints.push_back(gridPoint(l, t, false, true, false, true));
      context.rawPoints.push_back(gridPoint(rt, t, true, false, false, true));
      context.rawPoints.push_back(gridPoint(rt, b, true, false, true, false));
      context.rawPoints.push_back(gridPoint(l, b, false, true, true, false));
    }
  }
  return true;
}

bool horizontalSegmentConnected(const TableGridContext& context, size_t index, WorkBudget& budget) {
  const std::vector<GridRule>& h = context.horizontalSegments;
  const std::vector<GridRule>& v = context.verticalSegments;
  return segmentConnected(h, v, SegmentIndex(h, &GridRule::segY0), SegmentIndex(v, &GridRule::segX0), index, true,
                          budget);
}

bool verticalSegmentConnected(const TableGridContext& context, size_t index, WorkBudget& budget) {
  const std::vector<GridRule>& h = context.horizontalSegments;
  const std::vector<GridRule>& v = context.verticalSegments;
  return segmentConnected(v, h, SegmentIndex(v, &GridRule::segX0), SegmentIndex(h, &GridRule::segY0), index, false,
                          budget);
}

bool filterRuleSegments(TableGridContext& context, WorkBudget& budget) {
  return filterDirection(context.horizontalSegments, context.verticalSegments, true, budget) &&
         filterDirection(context.verticalSegments, context.horizontalSegments, false, budget);
}

bool buildGridPoints(TableGridContext& context, WorkBudget& budget) {
  if (!filterRuleSegments(context, budget)) return false;
  std::vector<TableGridPoint>& raw = context.rawPoints;
  // Only vertical segments within 4 points of a horizontal one's span can
  // meet it; they are taken in list order.
  const SegmentIndex verticalX(context.verticalSegments, &GridRule::segX0);
  std::vector<size_t> near;
  for (const GridRule& h : context.horizontalSegments) {
    if (h.kind == capturedRuleDropped) continue;
    double hx0 = h.segX0, hx1 = h.segX1, hy = h.segY0;
    verticalX.band(hx0 - 4, hx1 + 4, near);
    if (!budget.spend(static_cast<long long>(near.size()) + 1)) return false;
    bool longH = std::fabs(std::trunc(hx1 - hx0)) > 5;
    for (size_t vi : near) {
      const GridRule& v = context.verticalSegments[vi];
      if (v.kind == capturedRuleDropped) continue;
      double vx = v.segX0, vy0 = v.segY0, vy1 = v.segY1;
      size_t before = raw.size();
      if (hx0 + 4 < vx && vx < hx1 - 4 && vy0 + 4 < hy && hy < vy1 - 4)
        raw.push_back(gridPoint(vx, hy, true, true, true, true));
      bool acrossV = vy0 + 2 < hy && hy < vy1 - 2;
      if (withinInt(hx1, vx, 3) && acrossV) raw.push_back(gridPoint(vx, hy, true, false, true, true));
      if (withinInt(hx0, vx, 3) && acrossV) raw.push_back(gridPoint(vx, hy, false, true, true, true));
      bool alongH = hx0 + 2 < vx && vx < hx1 - 2;
      if (within(vy0, hy, 3) && alongH) raw.push_back(gridPoint(vx, hy, true, true, false, true));
      if (within(vy1, hy, 3) && alongH) raw.push_back(gridPoint(vx, hy, true, true, true, false));
      if (longH && std::fabs(std::trunc(vy1 - vy0)) > 5) {
        // Ends meeting ends: a corner at the midpoint of the two ends.
        if (within(hx0, vx, 3) && within(hy, vy0, 3))
          raw.push_back(gridPoint((hx0 + vx) / 2, (vy0 + hy) / 2, false, true, false, true));
        if (within(hx1, vx, 3) && within(hy, vy0, 3))
          raw.push_back(gridPoint((hx1 + vx) / 2, (vy0 + hy) / 2, true, false, false, true));
        if (within(hx0, vx, 3) && within(hy, vy1, 3))
          raw.push_back(gridPoint((hx0 + vx) / 2, (vy1 + hy) / 2, false, true, true, false));
        if (within(hx1, vx, 3) && within(hy, vy1, 3))
          raw.push_back(gridPoint((hx1 + vx) / 2, (vy1 + hy) / 2, true, false, true, false));
      }
      if (raw.size() != before && !budget.spend(static_cast<long long>(raw.size() - before))) return false;
    }
  }
  return true;
}

namespace {

// The positions of the points whose coordinate lies in [from, to], from a
// list of (coordinate, position) sorted by coordinate.
template <typename Visit>
size_t visitBand(const std::vector<std::pair<double, size_t>>& sorted, double from, double to, Visit visit) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(from, size_t(0)));
  size_t n = 0;
  for (; it != sorted.end() && it->first <= to; ++it, ++n) visit(it->second);
  return n;
}

}  // namespace

bool mergeGridPoints(TableGridContext& context, WorkBudget& budget) {
  std::vector<TableGridPoint>& raw = context.rawPoints;
  const size_t n = raw.size();
  if (!budget.spend(static_cast<long long>(n))) return false;
  // Every test below looks at points within a few points of P on one axis:
  // walk only those, in bands of the points sorted by x and by y. Which
  // points pass is the same as over the whole list.
  std::vector<std::pair<double, size_t>> byX(n), byY(n);
  for (size_t i = 0; i < n; ++i) {
    byX[i] = {raw[i].x, i};
    byY[i] = {raw[i].y, i};
  }
  std::sort(byX.begin(), byX.end());
  std::sort(byY.begin(), byY.end());
  for (size_t i = 0; i < n; ++i) {
    if (raw[i].merged) continue;
    TableGridPoint& p = raw[i];
    const TableGridPoint before = p;
    const double tx = std::trunc(p.x);
    // Points within 4 as integers merge into P; a point above or below on
    // P's column (x within 2) may confirm its up and down.
    bool left = false, right = false, up = false, down = false;
    size_t walked = visitBand(byX, tx - 5, tx + 5, [&](size_t j) {
      if (j == i) return;
      TableGridPoint& q = raw[j];
      if (withinInt(q.x, p.x, 4) && withinInt(q.y, p.y, 4)) {
        q.merged = true;
        p.lineLeft |= q.lineLeft;
        p.lineRight |= q.lineRight;
        p.lineUp |= q.lineUp;
        p.lineDown |= q.lineDown;
      }
    });
    // A direction the point had before merging stays only when a point on
    // the same line lies that way and has the opposite direction.
    walked += visitBand(byX, p.x - 2, p.x + 2, [&](size_t j) {
      const TableGridPoint& q = raw[j];
      if (j == i || !within(q.x, p.x, 2)) return;
      if (p.y > q.y && q.lineDown) up = true;
      if (p.y < q.y && q.lineUp) down = true;
    });
    walked += visitBand(byY, p.y - 2, p.y + 2, [&](size_t j) {
      const TableGridPoint& q = raw[j];
      if (j == i || !within(q.y, p.y, 2)) return;
      if (p.x > q.x && q.lineRight) left = true;
      if (p.x < q.x && q.lineLeft) right = true;
    });
    if (!budget.spend(static_cast<long long>(walked))) return false;
    if (before.lineLeft && !left) p.lineLeft = false;
    if (before.lineUp && !up) p.lineUp = false;
    if (before.lineRight && !right) p.lineRight = false;
    if (before.lineDown && !down) p.lineDown = false;
  }
  for (const TableGridPoint& p : raw)
    if (!p.merged) context.gridPoints.push_back(p);
  return true;
}

bool isGridCorner(TableGridPoint& point) {
  int n = point.lineLeft + point.lineRight + point.lineUp + point.lineDown;
  if (n != 2) return false;
  point.corner = true;
  return true;
}

namespace {

// Inserts v into the ascending lines unless a line within 2 is there.
void insertLine(std::vector<int>& lines, int v) {
  auto it = std::lower_bound(lines.begin(), lines.end(), v - 1);
  if (it != lines.end() && *it <= v + 1) return;
  lines.insert(it, v);
}

// Positions of the lines within 2 of v (at most two, as lines lie 2 apart).
void linesNear(const std::vector<int>& lines, int v, std::vector<size_t>& out) {
  out.clear();
  for (auto it = std::lower_bound(lines.begin(), lines.end(), v - 1); it != lines.end() && *it <= v + 1; ++it)
    out.push_back(static_cast<size_t>(it - lines.begin()));
}

}  // namespace

void collectGridLines(TableGridContext& context) {
  context.columnLines.clear();
  context.rowLines.clear();
  for (const TableGridPoint& p : context.gridPoints) {
    insertLine(context.columnLines, static_cast<int>(std::trunc(p.x)));
    insertLine(context.rowLines, static_cast<int>(std::trunc(p.y)));
  }
  // Every grid point, moved onto each line pair it lies on, ordered by row
  // line, then column line, then the point's own order.
  std::vector<std::tuple<size_t, size_t, size_t>> at;
  std::vector<size_t> rows, columns;
  for (size_t i = 0; i < context.gridPoints.size(); ++i) {
    const TableGridPoint& p = context.gridPoints[i];
    linesNear(context.rowLines, static_cast<int>(std::trunc(p.y)), rows);
    linesNear(context.columnLines, static_cast<int>(std::trunc(p.x)), columns);
    for (size_t r : rows)
      for (size_t c : columns) at.emplace_back(r, c, i);
  }
  std::sort(at.begin(), at.end());
  context.crossings.clear();
  context.rowCrossingsBegin.assign(context.rowLines.size() + 1, 0);
  for (const auto& t : at) {
    TableGridPoint q = context.gridPoints[std::get<2>(t)];
    q.x = context.columnLines[std::get<1>(t)];
    q.y = context.rowLines[std::get<0>(t)];
    context.crossings.push_back(q);
    ++context.rowCrossingsBegin[std::get<0>(t) + 1];
  }
  for (size_t r = 1; r < context.rowCrossingsBegin.size(); ++r)
    context.rowCrossingsBegin[r] += context.rowCrossingsBegin[r - 1];
  context.cornerPoints.clear();
  for (TableGridPoint& p : context.gridPoints)
    if (isGridCorner(p)) context.cornerPoints.push_back(p);
}

}  // namespace tablegrid
