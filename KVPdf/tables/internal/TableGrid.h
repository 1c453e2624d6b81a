// The rule grid of the table detector: its work record, the comparisons it
// is built on and its steps, in the order the detector runs them. Internal
// to the tables library; the tests call the steps one by one.
//
// Units are capture units: points from the page's top-left corner, y
// growing downward.
#pragma once

#include <cmath>
#include <vector>

#include "document/CaptureRecords.h"
#include "model/PageRecords.h"
#include "StopCheck.h"

namespace tablegrid {

// Two values are within n when their difference, truncated toward zero,
// is below n in absolute value.
inline bool within(double a, double b, double n) { return std::fabs(std::trunc(a - b)) < n; }
// Within n as integers: each value truncated toward zero first.
inline bool withinInt(double a, double b, double n) { return std::fabs(std::trunc(a) - std::trunc(b)) < n; }

// Rules whose position or size lies beyond this in absolute value (or is
// not a number) are dropped: no page is that large, and every position the
// grid derives from the others then fits an int.
constexpr double kMaxCoordinate = 1e6;

// Counts the steps of one page's detection against the limit, and asks the
// conversion's stop request (when given) every so many calls: a stop ends
// the detection as an exhausted budget does.
class WorkBudget {
 public:
  explicit WorkBudget(long long limit, StopCheck stopCheckA = nullptr)
      : left(limit), stopCheck(std::move(stopCheckA)) {}
  // False, from now on, once the steps exceed what is left or a stop came.
  bool spend(long long steps) {
    if (!exhausted && ++calls % kCallsBetweenStopChecks == 0 && stopCheck.ask()) exhausted = stopped = true;
    if (exhausted || steps > left) {
      exhausted = true;
      return false;
    }
    left -= steps;
    return true;
  }
  bool spent() const { return exhausted; }
  bool stoppedByRequest() const { return stopped; }
  long long remaining() const { return exhausted ? 0 : left; }

 private:
  static constexpr long long kCallsBetweenStopChecks = 256;
  long long left;
  StopCheck stopCheck;
  long long calls = 0;
  bool exhausted = false;
  bool stopped = false;
};

// Marks in GridRule::snappedEdges: the edge was already snapped.
enum EdgeMark { markLeft = 1, markRight = 1 << 1, markTop = 1 << 2, markBottom = 1 << 3 };

// A rule, stroked box or filled box as the detector works on it. A stroked
// box keeps its edges (smaller value first on each axis); a rule its
// segment, ordered by increasing x and y.
struct GridRule {
  int kind = capturedRuleUnclassified;  // a CapturedRuleKind; dropped ones are capturedRuleDropped
  double boxLeft = 0.0;
  double boxRight = 0.0;
  double boxTop = 0.0;
  double boxBottom = 0.0;
  double segX0 = 0.0;
  double segY0 = 0.0;
  double segX1 = 0.0;
  double segY1 = 0.0;
  int snappedEdges = 0;  // EdgeMarks
};

// One coordinate of a GridRule, for the steps that work on either axis.
typedef double GridRule::*GridCoordinate;

// The detector's work record for one page.
struct TableGridContext {
  std::vector<TableGridPoint> gridPoints;  // merged points
  std::vector<GridRule> rules;             // the captured rules, boxes and filled boxes kept
  std::vector<GridRule> segments;          // every rule segment (kind 2)
  std::vector<GridRule> horizontalSegments;
  std::vector<GridRule> verticalSegments;
  std::vector<TableGridPoint> rawPoints;  // box corners and line meetings before merging
  std::vector<TableGridPoint> cornerPoints;
  // Copies of the grid points moved exactly onto the grid lines, ordered by
  // row line, then column line; a position may appear more than once.
  std::vector<TableGridPoint> crossings;
  // For each row line, the range of crossings that lie on it.
  std::vector<size_t> rowCrossingsBegin;
  std::vector<int> columnLines;  // distinct x positions, ascending, 2 or more apart
  std::vector<int> rowLines;     // distinct y positions, ascending, 2 or more apart
};

// Each step returns false when the budget ran out; the context is then
// incomplete and the page gets no tables.

// Drops (kind 0, in the captured list itself) rules that start at a corner
// of a stroked box and records narrower or lower than 5 points, then copies
// the other rules, boxes and filled boxes into context.rules with their
// edges or segments.
bool prepareTableRules(std::vector<CapturedRule>& captured, TableGridContext& context, WorkBudget& budget);
// Drops rules that repeat a side of a stroked box and moves the edges of
// stroked boxes onto those of earlier boxes within 4 points.
bool snapRulesToBoxes(TableGridContext& context, WorkBudget& budget);
// Fills the segment lists from the rules (a horizontal rule is moved down 1
// point when a filled box starts at its y) and rawPoints with the stroked boxes'
// corners.
bool splitRuleSegments(const std::vector<CapturedRule>& captured, TableGridContext& context, WorkBudget& budget);
// Drops segments that meet no segment of the other direction and continue
// none of their own, and the shorter of two overlapping collinear ones.
bool filterRuleSegments(TableGridContext& context, WorkBudget& budget);
// Runs filterRuleSegments and adds the meetings of the horizontal and
// vertical segments that are left to rawPoints.
bool buildGridPoints(TableGridContext& context, WorkBudget& budget);
// Merges raw points within 4 points into gridPoints and keeps only the
// directions that a point on the same line confirms.
bool mergeGridPoints(TableGridContext& context, WorkBudget& budget);
// Fills columnLines and rowLines, then crossings and cornerPoints.
void collectGridLines(TableGridContext& context);
// True when the point has exactly two of its four directions; then it also
// sets the point's corner.
bool isGridCorner(TableGridPoint& point);

// What horizontalSegmentConnected and verticalSegmentConnected count for
// the segment at index (dropped segments count nothing): true when it
// meets a segment of the other direction or continues one of its own.
bool horizontalSegmentConnected(const TableGridContext& context, size_t index, WorkBudget& budget);
bool verticalSegmentConnected(const TableGridContext& context, size_t index, WorkBudget& budget);

}  // namespace tablegrid
