/*
 * Finds the column layouts of a page's text lines and rewrites page->texts in reading order.
 * findPageColumns gathers runs of vertically overlapping lines into groups, derives each group's
 * columns from its right edges, and continues the last ColumnLayoutRecord when they line up or
 * opens a new one, tagging each line with layout and column. Tall, narrow lines and lines in no
 * column go to floatingTexts. The margin functions and lineOutsideColumns read the reordered texts
 * afterwards.
 */
#include "rtf/RtfColumns.h"

#include <algorithm>
#include <vector>

#include "model/KVPdfPage.h"
#include "model/KVPdfText.h"

namespace {

// A group stops at this many lines; the walk starts the next group after it.
const int kMaxGroupLines = 61;
const int kMaxColumns = ColumnLayoutRecord::kMaxColumns;

struct Column {
  double left = 0, right = 0;
};

// Under half as wide as tall floats (10 wide, 30 tall gives 0.33); a zero height gives infinity or
// NaN, never below 0.5.
bool tallAndNarrow(const KVPdfText* t) { return (t->xMax - t->xMin) / (t->yMax - t->yMin) < 0.5; }

// True when u's top or bottom lies within g's band; a u reaching past g both above and below does
// not count.
bool overlapsVertically(const KVPdfText* g, const KVPdfText* u) {
  return (g->yMin <= u->yMin && u->yMin <= g->yMax) || (g->yMin <= u->yMax && u->yMax <= g->yMax);
}

bool overlapsHorizontally(const KVPdfText* g, const KVPdfText* u) { return g->xMin < u->xMax && u->xMin < g->xMax; }

// A line joins a group through a member it overlaps vertically and lies
// beside. A line standing above or below the member (their extents along
// the line overlap) joins only when most of the smaller of them shares the
// member's band: a line whose font metrics are taller than its leading
// only grazes the lines above and below it in its column, and a chain of
// such grazes would draw a heading and both columns under it into one
// group with a single column.
bool joinsThrough(const KVPdfText* g, const KVPdfText* u) {
  if (!overlapsVertically(g, u)) return false;
  if (!overlapsHorizontally(g, u)) return true;
  // For g from 100 to 112 and u from 110 to 122 the shared band is 2, under half of 12, so u does
  // not join.
  double shared = std::min(g->yMax, u->yMax) - std::max(g->yMin, u->yMin);
  double smaller = std::min(g->yMax - g->yMin, u->yMax - u->yMin);
  return shared >= 0.5 * smaller;
}

bool touches(const KVPdfText* t, double left, double right) {
  // An end of the line must lie in the column; a line spanning past both edges touches nothing.
  return (t->xMin >= left && t->xMin <= right) || (t->xMax >= left && t->xMax <= right);
}

// The columns of a group whose members (line indexes) are ordered by xMin.
std::vector<Column> groupColumns(const std::vector<KVPdfText*>& texts, const std::vector<size_t>& byLeft) {
  // Each distinct right edge, left to right, that no remaining line straddles closes a column of
  // the lines ending at or before it, left at their smallest xMin. For A 10 to 100, B 10 to 90, C
  // 120 to 200: A straddles 90, 100 closes A and B, 200 closes C.
  std::vector<size_t> remaining = byLeft;
  std::stable_sort(remaining.begin(), remaining.end(),
                   [&](size_t a, size_t b) { return texts[a]->xMax < texts[b]->xMax; });
  std::vector<double> rights;
  for (size_t i : remaining) rights.push_back(texts[i]->xMax);
  rights.erase(std::unique(rights.begin(), rights.end()), rights.end());
  std::vector<Column> columns;
  for (double x : rights) {
    bool inside = false;
    for (size_t i : remaining) {
      if (texts[i]->xMin < x && x < texts[i]->xMax) inside = true;
    }
    if (inside) continue;
    Column column;
    column.right = x;
    bool first = true;
    std::vector<size_t> rest;
    for (size_t i : remaining) {
      if (texts[i]->xMax <= x) {
        if (first || texts[i]->xMin < column.left) column.left = texts[i]->xMin;
        first = false;
      } else {
        rest.push_back(i);
      }
    }
    remaining.swap(rest);
    columns.push_back(column);
  }
  // Columns beyond kMaxColumns merge into the last one kept, which widens to span them.
  if (columns.size() > static_cast<size_t>(kMaxColumns)) {
    Column& last = columns[kMaxColumns - 1];
    for (size_t c = kMaxColumns; c < columns.size(); ++c) {
      if (columns[c].left < last.left) last.left = columns[c].left;
      if (columns[c].right > last.right) last.right = columns[c].right;
    }
    columns.resize(kMaxColumns);
  }
  return columns;
}

// Each new column must overlap the last's column of the same index, and neighbours stay ordered:
// new column i ends before the last's i+1 starts, and the last's i ends before new i+1 starts.
bool continuesLayout(const ColumnLayoutRecord& last, const std::vector<Column>& columns) {
  int n = static_cast<int>(columns.size());
  for (int i = 0; i < n; ++i) {
    if (!(last.columnLeft[i] <= columns[i].right && columns[i].left <= last.columnRight[i])) return false;
  }
  for (int i = 0; i + 1 < n; ++i) {
    if (i + 1 < last.columnCount && !(columns[i].right < last.columnLeft[i + 1])) return false;
    if (!(last.columnRight[i] < columns[i + 1].left)) return false;
  }
  return true;
}

// Needs an open layout. Each call overwrites the column's bounds in the last record and the page's
// region columns, so the line placed last decides them.
void placeLine(KVPdfPage* page, KVPdfText* line, int column, double left, double right) {
  page->regionColumnLeft[column] = left;
  page->regionColumnRight[column] = right;
  ColumnLayoutRecord& record = page->columnLayouts.back();
  record.columnLeft[column] = left;
  record.columnRight[column] = right;
  line->columnIndex = column;
  line->layoutNumber = page->columnLayoutCount;
}

// columnLayoutCount equals the record count, the 1-based number of the layout just opened.
void openLayout(KVPdfPage* page, int columnCount) {
  ColumnLayoutRecord record;
  record.columnCount = columnCount;
  page->columnLayouts.push_back(record);
  page->columnLayoutCount = static_cast<int>(page->columnLayouts.size());
}

// The column of the layout a placed line is written in: its own when it
// still touches it, else the first it touches; -1 for none.
int writtenColumn(const KVPdfText* t, const ColumnLayoutRecord& layout) {
  // placeLine rewrites a column's bounds with each later line, so a line's own column may no
  // longer hold it.
  if (t->columnIndex >= 0 && t->columnIndex < layout.columnCount &&
      touches(t, layout.columnLeft[t->columnIndex], layout.columnRight[t->columnIndex])) {
    return t->columnIndex;
  }
  for (int c = 0; c < layout.columnCount; ++c) {
    if (touches(t, layout.columnLeft[c], layout.columnRight[c])) return c;
  }
  return -1;
}

}  // namespace

void findPageColumns(KVPdfPage* page) {
  std::vector<KVPdfText*>& texts = page->texts;
  const size_t count = texts.size();
  // The group each line was placed with, to skip the members of the group
  // placed last when the walk reaches them.
  std::vector<long> groupOf(count, -1);
  long groupNumber = -1;
  int previousColumns = 0;

  for (size_t i = 0; i < count; ++i) {
    KVPdfText* t = texts[i];
    // Groups take consecutive lines, tall, narrow ones aside, so only the last group's members lie
    // ahead.
    if (groupNumber >= 0 && groupOf[i] == groupNumber) continue;
    if (tallAndNarrow(t)) {
      t->floating = true;
      continue;
    }
    std::vector<size_t> members(1, i);
    // The group grows while each next line joins through any member; the first that does not ends
    // it.
    for (size_t j = i + 1; j < count && members.size() < static_cast<size_t>(kMaxGroupLines); ++j) {
      KVPdfText* u = texts[j];
      if (tallAndNarrow(u)) {
        u->floating = true;
        continue;
      }
      bool joins = false;
      for (size_t m : members) {
        if (joinsThrough(texts[m], u)) {
          joins = true;
          break;
        }
      }
      if (!joins) break;
      members.push_back(j);
    }
    ++groupNumber;
    for (size_t m : members) groupOf[m] = groupNumber;

    if (members.size() == 1) {
      t->inColumn = true;
      t->startsLayout = true;
      openLayout(page, 1);
      placeLine(page, t, 0, t->xMin, t->xMax);
      previousColumns = 1;
      continue;
    }

    std::vector<size_t> byLeft = members;
    std::stable_sort(byLeft.begin(), byLeft.end(), [&](size_t a, size_t b) { return texts[a]->xMin < texts[b]->xMin; });
    for (size_t m : byLeft) texts[m]->startsLayout = true;
    std::vector<Column> columns = groupColumns(texts, byLeft);
    int n = static_cast<int>(columns.size());

    // previousColumns starts at 0, so the first group never continues; later the column count must
    // match the previous group's.
    bool continues = previousColumns == n && groupNumber > 0 && !page->columnLayouts.empty() &&
                     continuesLayout(page->columnLayouts.back(), columns);
    if (!continues) {
      bool opened = false;
      // Each line takes the first column it touches; the layout opens at the first line that
      // touches any.
      for (size_t m : byLeft) {
        KVPdfText* line = texts[m];
        int k = -1;
        for (int c = 0; c < n && k < 0; ++c) {
          if (touches(line, columns[c].left, columns[c].right)) k = c;
        }
        if (k < 0) {
          line->floating = true;
          continue;
        }
        if (!opened) openLayout(page, n);
        opened = true;
        line->inColumn = true;
        placeLine(page, line, k, columns[k].left, columns[k].right);
      }
    } else {
      // A copy: placeLine rewrites the last record meanwhile, and lines are matched against its
      // earlier bounds. No layout opens, so these lines keep the last layout's number.
      const ColumnLayoutRecord last = page->columnLayouts.back();
      for (size_t m : byLeft) {
        KVPdfText* line = texts[m];
        int j = -1, k = -1;
        for (int c = 0; c < n && j < 0; ++c) {
          if (touches(line, last.columnLeft[c], last.columnRight[c])) j = c;
        }
        for (int c = 0; c < n && k < 0; ++c) {
          if (touches(line, columns[c].left, columns[c].right)) k = c;
        }
        // With both found the bounds widen to the union: a last column of 50 to 250 and a new one
        // of 60 to 240 give 50 to 250.
        if (j < 0 && k < 0) {
          line->floating = true;
        } else if (k < 0) {
          placeLine(page, line, j, last.columnLeft[j], last.columnRight[j]);
        } else {
          double left = columns[k].left, right = columns[k].right;
          if (j >= 0) {
            left = std::min(left, last.columnLeft[j]);
            right = std::max(right, last.columnRight[j]);
          }
          placeLine(page, line, k, left, right);
        }
      }
    }
    previousColumns = n;
  }

  // Floating lines leave the flow, last line first.
  std::vector<KVPdfText*> flow;
  for (size_t i = count; i-- > 0;) {
    if (texts[i]->floating) page->floatingTexts.push_back(texts[i]);
  }
  for (KVPdfText* t : texts) {
    if (!t->floating) flow.push_back(t);
  }

  // Reading order: layout by layout, column by column; a line that touches
  // no column of its layout floats.
  struct Placed {
    int layout, column;
    KVPdfText* line;
  };
  std::vector<Placed> placed;
  for (KVPdfText* t : flow) {
    int column = -1;
    if (t->layoutNumber >= 1 && t->layoutNumber <= page->columnLayoutCount) {
      column = writtenColumn(t, page->columnLayouts[t->layoutNumber - 1]);
    }
    if (column < 0) {
      t->floating = true;
      page->floatingTexts.push_back(t);
    } else {
      placed.push_back({t->layoutNumber, column, t});
    }
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.layout != b.layout ? a.layout < b.layout : a.column < b.column;
  });
  texts.clear();
  for (const Placed& p : placed) {
    p.line->hasLink = false;
    p.line->linkSegments.clear();
    texts.push_back(p.line);
  }

  // Column breaks and the left edge of each layout's region.
  int previousLayout = 0, previousColumn = 0;
  for (KVPdfText* t : texts) {
    ColumnLayoutRecord& layout = page->columnLayouts[t->layoutNumber - 1];
    // A column break in a layout of two or more columns: for sorted columns 0, 0, 1, 1 the third
    // line is marked. A layout's lines are adjacent, so regionLeft ends as their smallest xMin.
    if (layout.columnCount >= 2 && t->columnIndex > previousColumn) t->multiColumn = true;
    if (t->layoutNumber == previousLayout) {
      if (t->xMin < layout.regionLeft) layout.regionLeft = t->xMin;
    } else {
      layout.regionLeft = t->xMin;
    }
    previousLayout = t->layoutNumber;
    previousColumn = t->columnIndex;
  }

  // The columns of a layout start together: the first line of column 0
  // takes the highest top of the columns' first lines.
  struct Tops {
    KVPdfText* firstOfColumn0 = nullptr;
    double top = 0;
    bool any = false;
  };
  std::vector<Tops> tops(page->columnLayouts.size());
  std::vector<std::vector<bool>> seen(page->columnLayouts.size(), std::vector<bool>(kMaxColumns, false));
  for (KVPdfText* t : texts) {
    size_t l = static_cast<size_t>(t->layoutNumber - 1);
    int c = t->columnIndex;
    // Only the first line met of each column counts; top is the smallest yMin among them.
    if (c < 0 || c >= kMaxColumns || seen[l][c]) continue;
    seen[l][c] = true;
    if (c == 0) tops[l].firstOfColumn0 = t;
    if (!tops[l].any || t->yMin < tops[l].top) tops[l].top = t->yMin;
    tops[l].any = true;
  }
  for (Tops& t : tops) {
    // Column 0 starting at 150 and column 1 at 120 moves column 0's first line up to 120; without
    // a column-0 line nothing moves.
    if (t.firstOfColumn0) t.firstOfColumn0->yMin = t.top;
  }
}

double pageTopMargin(const KVPdfPage* page) {
  // Margins come from the reordered texts divided by kPointsPerCm, with fixed defaults for a page
  // without text.
  if (page->texts.empty()) return 2.5;
  return page->texts.front()->yMin / kPointsPerCm;
}

double pageLeftMargin(const KVPdfPage* page) {
  if (page->texts.empty()) return 2.5;
  float smallest = static_cast<float>(page->texts.front()->xMin);
  for (const KVPdfText* t : page->texts) smallest = std::min(smallest, static_cast<float>(t->xMin));
  return smallest / kPointsPerCm;
}

double pageRightMargin(const KVPdfPage* page) {
  if (page->texts.empty()) return 1.5;
  float largest = static_cast<float>(page->texts.front()->xMax);
  for (const KVPdfText* t : page->texts) largest = std::max(largest, static_cast<float>(t->xMax));
  return (page->width - (largest + 8)) / kPointsPerCm;
}

double pageBottomMargin(const KVPdfPage* page) {
  if (page->texts.empty()) return 1.5;
  // The last line in reading order, not the lowest, sets the bottom margin.
  return (page->height - page->texts.back()->yMax) / kPointsPerCm;
}

bool lineOutsideColumns(const KVPdfPage* page, const KVPdfText* line, int count) {
  // A count of 0 or less is outside; a line absent from texts checks nothing and is inside.
  if (count <= 0) return true;
  if (count > kMaxColumns) count = kMaxColumns;
  const double* left = page->regionColumnLeft;
  const double* right = page->regionColumnRight;
  auto position = std::find(page->texts.begin(), page->texts.end(), line);
  // Walks the lines after it while baselines stay within 1; each must start right of the last
  // column or fit between neighbouring columns' edges.
  for (auto it = position; it != page->texts.end(); ++it) {
    const KVPdfText* u = *it;
    double d = u->baseline - line->baseline;
    if (d > 1 || d < -1) break;
    if (u->xMin >= right[count - 1]) continue;  // right of every column: passes
    bool fits = false;
    // With count 2, right[0] 300, left[1] 320: 100 to 310 fits column 0, 290 to 400 fits neither,
    // giving true.
    for (int i = 0; i < count && !fits; ++i) {
      bool afterPrevious = i == 0 || u->xMin >= right[i - 1];
      bool beforeNext = i == count - 1 || u->xMax < left[i + 1];
      fits = afterPrevious && beforeNext;
    }
    if (!fits) return true;
  }
  return false;
}
