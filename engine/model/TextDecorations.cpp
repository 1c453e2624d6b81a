#include "model/TextDecorations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/KVPdfPage.h"
#include "model/KVPdfText.h"

namespace {

// Consecutive covered words of one line, in the line's terms: along it and
// across it, with the band in which a line drawn for them lies.
struct CoveredRun {
  bool horizontal = true;  // the line runs along x
  double alongMin = 0, alongMax = 0;
  double bandMin = 0, bandMax = 0;
  double size = 0;  // the largest font size of the run's words, points
};

// How far a decoration may lie past the words' boxes on the side of their
// descent (an underline), and past their ends along the line, in font sizes.
const double kBelowWords = 0.15;
const double kPastEnds = 0.2;
// The thickest decoration, in font sizes.
const double kThickest = 0.25;
// A segment no more slanted than this (points) runs along the axis.
const double kAxisSlack = 0.01;
// Paths compared with runs, per page: past it the remaining paths stay.
const long long kDecorationTestBudget = 1 << 22;

void addRun(const KVPdfText& line, const KVPdfSubText* first, const KVPdfSubText* end,
            std::vector<CoveredRun>* runs) {
  CoveredRun run;
  int rotation = line.rotation & 3;
  run.horizontal = (rotation & 1) == 0;
  double acrossMin = 0, acrossMax = 0;
  for (const KVPdfSubText* w = first; w != end; ++w) {
    double aMin = run.horizontal ? w->xMin : w->yMin, aMax = run.horizontal ? w->xMax : w->yMax;
    double cMin = run.horizontal ? w->yMin : w->xMin, cMax = run.horizontal ? w->yMax : w->xMax;
    if (w == first) {
      run.alongMin = aMin;
      run.alongMax = aMax;
      acrossMin = cMin;
      acrossMax = cMax;
    } else {
      run.alongMin = std::min(run.alongMin, aMin);
      run.alongMax = std::max(run.alongMax, aMax);
      acrossMin = std::min(acrossMin, cMin);
      acrossMax = std::max(acrossMax, cMax);
    }
    run.size = std::max(run.size, w->fontSize);
  }
  // The descent side: below the words on a level line, left of a line
  // written top to bottom, above an upside-down one, right of one written
  // bottom to top.
  double below = kBelowWords * run.size;
  bool descentAfter = rotation == 0 || rotation == 3;
  run.bandMin = descentAfter ? acrossMin : acrossMin - below;
  run.bandMax = descentAfter ? acrossMax + below : acrossMax;
  if (run.size > 0 && std::isfinite(run.bandMin) && std::isfinite(run.bandMax)) runs->push_back(run);
}

void collectRuns(const KVPdfText* line, std::vector<CoveredRun>* runs) {
  if (!line || line->angle != 0) return;
  const std::vector<KVPdfSubText>& words = line->subTexts;
  size_t i = 0;
  while (i < words.size()) {
    if (!words[i].covered) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < words.size() && words[j].covered) ++j;
    addRun(*line, &words[i], words.data() + j, runs);
    i = j;
  }
}

// Every segment of the path is a straight piece along the run's axis,
// within its ends and its band, and the path is thin for the run's size.
bool drawnForRun(const PathRecord& path, const CoveredRun& run) {
  if (path.segments.empty() || !(path.lineWidth <= kThickest * run.size)) return false;
  double past = kPastEnds * run.size;
  for (const PathSegment& s : path.segments) {
    if (s.segmentKind != 0) return false;
    double a0 = run.horizontal ? s.lineX0 : s.lineY0, a1 = run.horizontal ? s.lineX1 : s.lineY1;
    double c0 = run.horizontal ? s.lineY0 : s.lineX0, c1 = run.horizontal ? s.lineY1 : s.lineX1;
    if (!(std::fabs(c1 - c0) <= kAxisSlack)) return false;
    if (!(std::min(a0, a1) >= run.alongMin - past && std::max(a0, a1) <= run.alongMax + past)) return false;
    if (!(c0 >= run.bandMin && c0 <= run.bandMax)) return false;
  }
  return true;
}

// How far (points) a path may reach past a rule painted over a cover and
// still be that rule, beside half its width: a stroke's path is the rule's,
// a thin filled bar's the middle of its box.
const double kRuleSlack = 1.0;

bool paintedOverCover(const PathRecord& path, const std::vector<RuleOverCover>& rules) {
  if (rules.empty()) return false;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool any = false;
  for (const PathSegment& s : path.segments) {
    double x0 = std::fmin(s.lineX0, s.lineX1), x1 = std::fmax(s.lineX0, s.lineX1);
    double y0 = std::fmin(s.lineY0, s.lineY1), y1 = std::fmax(s.lineY0, s.lineY1);
    xMin = any ? std::fmin(xMin, x0) : x0, xMax = any ? std::fmax(xMax, x1) : x1;
    yMin = any ? std::fmin(yMin, y0) : y0, yMax = any ? std::fmax(yMax, y1) : y1;
    any = true;
  }
  double slack = kRuleSlack + (std::isfinite(path.lineWidth) ? std::fabs(path.lineWidth) / 2 : 0);
  for (const RuleOverCover& r : rules)
    if (any && xMin >= r.left - slack && xMax <= r.right + slack && yMin >= r.top - slack &&
        yMax <= r.bottom + slack)
      return true;
  return false;
}

}  // namespace

void dropCoveredTextDecorations(KVPdfPage& page) {
  if (page.paths.empty()) return;
  std::vector<CoveredRun> runs;
  for (const KVPdfText* line : page.texts) collectRuns(line, &runs);
  for (const TableRecord& table : page.tables)
    for (const TableCellRecord& cell : table.cells)
      for (const KVPdfText* line : cell.texts) collectRuns(line, &runs);
  if (runs.empty()) return;

  long long budget = kDecorationTestBudget;
  auto covered = [&](const PathRecord& path) {
    for (const CoveredRun& run : runs) {
      if (--budget < 0) return false;
      if (drawnForRun(path, run)) {
        budget -= static_cast<long long>(page.rulesOverCovers.size());
        return !paintedOverCover(path, page.rulesOverCovers);
      }
    }
    return false;
  };
  page.paths.erase(std::remove_if(page.paths.begin(), page.paths.end(), covered), page.paths.end());
}
