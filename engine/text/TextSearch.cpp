// Finding text on a laid-out page, the text of a rectangle, the box of a
// range of characters and the page's words as a list: what a viewer asks
// of the text device's last page.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "text/PageModelBuilder.h"
#include "text/TextBlock.h"
#include "text/TextFlow.h"
#include "text/TextLine.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "document/ByteString.h"
#include "fonts/EngineSettings.h"
#include "fonts/UnicodeOutputMap.h"
#include "fonts/UnicodeTables.h"

namespace {

// Spaces written to bring region text to its columns, per call.
const long long kMaxRegionPadding = 1 << 22;

// A box along a line from edge a to edge b, across it from the line.
void boxAlong(int rotation, double a, double b, double acrossMinX, double acrossMinY, double acrossMaxX,
              double acrossMaxY, double* xMin, double* yMin, double* xMax, double* yMax) {
  // Edges along a line of rotation 2 or 3 run downward (for example a=30, b=10), so sorting them
  // gives xMin=10, xMax=30 either way. The across extent is copied unchanged from the line or word
  // box.
  double lo = std::min(a, b), hi = std::max(a, b);
  if (rotation == 0 || rotation == 2) {
    *xMin = lo;
    *xMax = hi;
    *yMin = acrossMinY;
    *yMax = acrossMaxY;
  } else {
    *xMin = acrossMinX;
    *xMax = acrossMaxX;
    *yMin = lo;
    *yMax = hi;
  }
}

// The middle of character k of the line lies beyond the near side of a
// rectangle (along the line's direction).
bool midBeyond(const TextLineRun* line, int k, double nearSide) {
  // Edges hold one more entry than the characters, so character k spans edges[k] to edges[k+1].
  // Callers must keep k+1 inside edges.
  double mid = (line->edges[k] + line->edges[k + 1]) / 2;
  // Rotations 0 and 1 advance toward larger coordinates, and 2 and 3 toward smaller ones, so the
  // test flips for the latter.
  return line->rotation < 2 ? mid > nearSide : mid < nearSide;
}

// The middle of character k lies before the far side.
bool midBefore(const TextLineRun* line, int k, double farSide) {
  double mid = (line->edges[k] + line->edges[k + 1]) / 2;
  return line->rotation < 2 ? mid < farSide : mid > farSide;
}

// Near and far side of a box along a rotation.
double nearSideOf(int rotation, double xMin, double yMin, double xMax, double yMax) {
  // The near side is where reading along the rotation starts: the smallest x for 0, the smallest y
  // for 1, the largest x for 2 and the largest y for 3.
  switch (rotation) {
    case 0: return xMin;
    case 1: return yMin;
    case 2: return xMax;
    default: return yMax;
  }
}

double farSideOf(int rotation, double xMin, double yMin, double xMax, double yMax) {
  // The opposite rotation's near side is this one's far side. For rotation 0 that is (0+2)%4 = 2,
  // which gives xMax; for rotation 3 it is 1, which gives yMin.
  return nearSideOf((rotation + 2) % 4, xMin, yMin, xMax, yMax);
}

}  // namespace

// Matches are ordered by the top-left corner of their box, smallest yMin then smallest xMin. A
// forward search returns the first match strictly after the start point and strictly before the
// stop point; a backward search mirrors this. Matches never span two lines.
bool TextPageCollector::searchText(const uint32_t* s, int n, bool startAtTop, bool stopAtBottom, bool startAtLast,
                                   bool stopAtLast, bool caseSensitive, bool backward, double* xMin, double* yMin,
                                   double* xMax, double* yMax) {
  // In raw order there are no blocks or lines to search, so nothing is found.
  if (keepRawOrder || !s || n <= 0) return false;
  std::vector<uint32_t> needle(s, s + n);
  // The needle is lowered once here, and each line's text is lowered below, so both sides compare
  // in the same case.
  if (!caseSensitive) {
    for (uint32_t& c : needle) c = toLowerUnicode(c);
  }
  bool haveStart = false, haveStop = false;
  double xStart = 0, yStart = 0, xStop = 0, yStop = 0;
  // Resuming from the last find uses its corner, and the strict comparisons below skip that same
  // match. Otherwise the caller's xMin/yMin in-values give the start.
  if (startAtLast && haveLastFind) {
    haveStart = true;
    xStart = lastFindXMin;
    yStart = lastFindYMin;
  } else if (!startAtTop) {
    haveStart = true;
    xStart = *xMin;
    yStart = *yMin;
  }
  // Without a stored find, the stop point is read from the caller's xMax/yMax in-values.
  if (stopAtLast && haveLastFind) {
    haveStop = true;
    xStop = lastFindXMin;
    yStop = lastFindYMin;
  } else if (!stopAtBottom) {
    haveStop = true;
    xStop = *xMax;
    yStop = *yMax;
  }

  bool found = false;
  double best[4] = {0, 0, 0, 0};
  std::vector<uint32_t> text;
  int count = static_cast<int>(blocks.size());
  for (int bi = 0; bi < count; ++bi) {
    // A backward search walks the block array from its end.
    TextBlockRun* block = blocks[static_cast<size_t>(backward ? count - 1 - bi : bi)];
    if (!backward) {
      if (haveStart && yStart > block->yMax) continue;
      // The loop stops at the first block that starts below the stop point, so no later block is
      // examined.
      if (haveStop && block->yMin > yStop) break;
    } else {
      if (haveStart && yStart < block->yMin) continue;
      if (haveStop && block->yMax < yStop) break;
    }
    for (TextLineRun* line = block->lines; line; line = line->next) {
      if (!backward) {
        if ((haveStart && line->yMin < yStart) || (haveStop && line->yMin > yStop)) continue;
      } else {
        if ((haveStart && line->yMin > yStart) || (haveStop && line->yMin < yStop)) continue;
      }
      // Only the line's first length characters are searched, capped by the characters actually
      // stored.
      int len = std::min(line->length, static_cast<int>(line->chars.size()));
      // The box of a match at i reads edges[i+n], so a line needs at least len+1 edges.
      if (len < n || static_cast<int>(line->edges.size()) < len + 1) continue;
      text.assign(line->chars.begin(), line->chars.begin() + len);
      if (!caseSensitive) {
        for (uint32_t& c : text) c = toLowerUnicode(c);
      }
      // Every start offset is tried, so overlapping matches are all weighed.
      for (int i = 0; i + n <= len; ++i) {
        if (!std::equal(needle.begin(), needle.end(), text.begin() + i)) continue;
        double b[4];
        boxAlong(line->rotation, line->edges[i], line->edges[i + n], line->xMin, line->yMin, line->xMax,
                 line->yMax, &b[0], &b[1], &b[2], &b[3]);
        bool afterStart, beforeStop;
        if (!backward) {
          // Ties on yMin fall back to xMin. For example, with start (50, 100), a match at (60,
          // 100) passes and one at (40, 100) does not.
          afterStart = !haveStart || b[1] > yStart || (b[1] == yStart && b[0] > xStart);
          beforeStop = !haveStop || b[1] < yStop || (b[1] == yStop && b[0] < xStop);
        } else {
          afterStart = !haveStart || b[1] < yStart || (b[1] == yStart && b[0] < xStart);
          beforeStop = !haveStop || b[1] > yStop || (b[1] == yStop && b[0] > xStop);
        }
        if (!afterStart || !beforeStop) continue;
        bool better;
        if (!found) {
          better = true;
        } else if (!backward) {
          // The best match is the topmost, then leftmost, of all matches found across the blocks.
          // A backward search keeps the bottommost, then rightmost.
          better = b[1] < best[1] || (b[1] == best[1] && b[0] < best[0]);
        } else {
          better = b[1] > best[1] || (b[1] == best[1] && b[0] > best[0]);
        }
        if (better) {
          found = true;
          std::copy(b, b + 4, best);
        }
      }
    }
  }
  if (!found) return false;
  *xMin = best[0];
  *yMin = best[1];
  *xMax = best[2];
  *yMax = best[3];
  // Only the top-left corner is kept, which is enough to resume or stop at this match on the next
  // call.
  lastFindXMin = best[0];
  lastFindYMin = best[1];
  haveLastFind = true;
  return true;
}

// The caller owns the returned string, which is empty when no encoding map is available or the
// page keeps raw order.
ByteString* TextPageCollector::getRegionText(double rxMin, double ryMin, double rxMax, double ryMax) {
  ByteString* result = new ByteString();
  EngineSettings* settings = globalSettings();
  UnicodeOutputMap* map = settings ? settings->textEncodingMap() : nullptr;
  if (!map) return result;
  if (keepRawOrder) {
    map->release();
    return result;
  }
  std::string space = encodeChar(map, 0x20);
  std::string eol = encodeEndOfLine(map, settings->textEOL());

  // Runs of selected characters, one per line.
  std::vector<TextLineSpan> spans;
  for (TextBlockRun* block : blocks) {
    // The block test lets whole blocks be skipped before their lines are tested.
    if (!(rxMin < block->xMax && rxMax > block->xMin && ryMin < block->yMax && ryMax > block->yMin)) continue;
    for (TextLineRun* line = block->lines; line; line = line->next) {
      if (!(rxMin < line->xMax && rxMax > line->xMin && ryMin < line->yMax && ryMax > line->yMin)) continue;
      // A line is taken only when the middle of its extent across the reading direction lies
      // inside the rectangle, so a line grazed at its edge is left out.
      if (line->rotation == 0 || line->rotation == 2) {
        double mid = (line->yMin + line->yMax) / 2;
        if (!(ryMin < mid && mid < ryMax)) continue;
      } else {
        double mid = (line->xMin + line->xMax) / 2;
        if (!(rxMin < mid && mid < rxMax)) continue;
      }
      // The count is capped by the edges so that edges[k+1] stays valid.
      int len = std::min(line->length, static_cast<int>(line->edges.size()) - 1);
      double nearSide = nearSideOf(line->rotation, rxMin, ryMin, rxMax, ryMax);
      double farSide = farSideOf(line->rotation, rxMin, ryMin, rxMax, ryMax);
      int first = -1, last = -1;
      // Characters whose middles fall inside the rectangle along the line are selected. Example
      // for rotation 0 with edges 0,10,20,30 and rectangle x 12..28: the middles 5, 15 and 25 give
      // first=1 and last=2, so the span is 2 characters from index 1.
      for (int k = 0; k < len; ++k) {
        if (first < 0 && midBeyond(line, k, nearSide)) first = k;
        if (midBefore(line, k, farSide)) last = k;
      }
      if (first < 0 || last < first) continue;
      TextLineSpan sp;
      sp.line = line;
      sp.start = first;
      sp.length = last - first + 1;
      // A line without column data starts its span at column 0.
      sp.column = static_cast<int>(line->columns.size()) > first ? line->columns[static_cast<size_t>(first)] : 0;
      sp.computeBox();
      spans.push_back(sp);
    }
  }

  bool oneRotation = true;
  for (const TextLineSpan& sp : spans) oneRotation = oneRotation && sp.line->rotation == spans[0].line->rotation;
  // This gives the column of character k relative to the span's first character, or 0 when either
  // index falls outside the line's columns.
  auto columnAt = [](const TextLineSpan& sp, int k) {
    const std::vector<int>& c = sp.line->columns;
    size_t a = static_cast<size_t>(sp.start), b = static_cast<size_t>(k);
    return b < c.size() && a < c.size() ? c[b] - c[a] : 0;
  };
  if (!spans.empty() && oneRotation) {
    int rot = spans[0].line->rotation;
    // Along the line first, then across it.
    auto along = [rot](const TextLineSpan& sp) {
      switch (rot) {
        case 0: return sp.xMin;
        case 1: return sp.yMin;
        case 2: return -sp.xMax;
        default: return -sp.yMax;
      }
    };
    auto across = [rot](const TextLineSpan& sp) {
      switch (rot) {
        case 0: return sp.yMin;
        case 1: return -sp.xMax;
        case 2: return -sp.yMin;
        default: return sp.xMax;
      }
    };
    // The spans are ordered along the line first, so every earlier span that could push a span
    // rightward is placed before it.
    std::stable_sort(spans.begin(), spans.end(), [&](const TextLineSpan& a, const TextLineSpan& b) {
      return along(a) < along(b) || (along(a) == along(b) && across(a) < across(b));
    });
    for (size_t i = 0; i < spans.size(); ++i) {
      TextLineSpan& sp = spans[i];
      int col = 0;
      double start = nearSideOf(rot, sp.xMin, sp.yMin, sp.xMax, sp.yMax);
      for (size_t j = 0; j < i; ++j) {
        const TextLineSpan& e = spans[j];
        double earlierEnd = farSideOf(rot, e.xMin, e.yMin, e.xMax, e.yMax);
        int candidate;
        // When a span starts past an earlier span's end, it goes one column beyond that span's
        // last character. When it overlaps, it aligns with the earlier span's first character
        // whose middle lies past its start. The largest such column wins.
        if (rot < 2 ? start >= earlierEnd : start <= earlierEnd) {
          candidate = e.column + columnAt(e, e.start + e.length) + 1;
        } else {
          // The earlier span's first character whose middle is not
          // before this span's start.
          int k = e.start;
          while (k < e.start + e.length && !midBeyond(e.line, k, start)) ++k;
          candidate = e.column + columnAt(e, k);
        }
        col = std::max(col, candidate);
      }
      sp.column = col;
    }
    sortSpansByPosition(&spans, rot);
  } else if (!spans.empty()) {
    int minColumn = spans[0].column;
    for (const TextLineSpan& sp : spans) minColumn = std::min(minColumn, sp.column);
    for (TextLineSpan& sp : spans) sp.column -= minColumn;
    sortSpansByPosition(&spans, primaryRotation);
  }

  int col = 0;
  long long padding = 0;
  bool anyEol = false;
  for (size_t i = 0; i < spans.size(); ++i) {
    const TextLineSpan& sp = spans[i];
    // A new line starts when the column moves backward, or when the baseline jumps by more than
    // half the previous line's first font size. For example, bases 100 and 106 with size 10 differ
    // by 6, which is more than 5.
    bool newLine = sp.column < col;
    if (i > 0) {
      const TextLineSpan& prev = spans[i - 1];
      double fs = prev.line->words ? prev.line->words->fontSize : 0;
      if (std::abs(sp.base - prev.base) > 0.5 * fs) newLine = true;
    }
    if (newLine) {
      result->appendBytes(eol.data(), static_cast<int>(eol.size()));
      anyEol = true;
      col = 0;
    }
    // The padding is capped per call. Once the cap is reached, col jumps straight to the span's
    // column without writing spaces.
    for (; col < sp.column && padding < kMaxRegionPadding; ++col, ++padding) {
      result->appendBytes(space.data(), static_cast<int>(space.size()));
    }
    if (col < sp.column) col = sp.column;
    // encodeFragment returns the characters written, or the bytes when the map is not a Unicode
    // one, and this advances the column.
    col += encodeFragment(sp.line->chars.data() + sp.start, sp.length, map, result);
  }
  // A closing end-of-line is added only when the text already holds one.
  if (anyEol) result->appendBytes(eol.data(), static_cast<int>(eol.size()));
  map->release();
  return result;
}

bool TextPageCollector::charRangeBox(int pos, int count, double* xMin, double* yMin, double* xMax,
                                     double* yMax) {
  if (keepRawOrder || count <= 0) return false;
  // The end is computed in 64 bits so that pos + count cannot overflow an int.
  long long end = static_cast<long long>(pos) + count;
  bool found = false;
  double box[4] = {0, 0, 0, 0};
  for (TextBlockRun* block : blocks) {
    for (TextLineRun* line = block->lines; line; line = line->next) {
      for (TextWordRun* w = line->words; w; w = w->next) {
        long long wordEnd = static_cast<long long>(w->charPos) + w->charLength;
        // Every word overlapping the half-open range [pos, end) contributes to the box.
        if (!(pos < wordEnd && w->charPos < end)) continue;
        int len = std::min(w->length(), static_cast<int>(w->edges.size()) - 1);
        // A word of multi-byte codes has more positions than characters:
        // both ends are kept inside the word.
        long long j0 = std::max(0LL, static_cast<long long>(pos) - w->charPos);
        // Example: for a word at charPos 10 with 5 characters, pos 12 and count 10 give end 22,
        // j0=2 and j1=min(4, 11)=4, so the box runs from edges[2] to edges[5].
        long long j1 = std::min(static_cast<long long>(len) - 1, end - 1 - w->charPos);
        if (j0 > len - 1) j0 = len - 1;
        if (len <= 0 || j0 > j1) continue;
        double b[4];
        boxAlong(w->rotation, w->edges[static_cast<size_t>(j0)], w->edges[static_cast<size_t>(j1 + 1)], w->xMin,
                 w->yMin, w->xMax, w->yMax, &b[0], &b[1], &b[2], &b[3]);
        if (!found) {
          std::copy(b, b + 4, box);
          found = true;
        } else {
          // The result is the union of the partial word boxes, which can span several lines and
          // blocks.
          box[0] = std::min(box[0], b[0]);
          box[1] = std::min(box[1], b[1]);
          box[2] = std::max(box[2], b[2]);
          box[3] = std::max(box[3], b[3]);
        }
      }
    }
  }
  if (!found) return false;
  *xMin = box[0];
  *yMin = box[1];
  *xMax = box[2];
  *yMax = box[3];
  return true;
}

TextWordArray* TextPageCollector::makeWordArray(bool physicalLayout) {
  TextWordArray* array = new TextWordArray();
  if (keepRawOrder) {
    for (TextWordRun* w = rawWords; w; w = w->next) array->words.push_back(w);
    return array;
  }
  // Words are listed in reading order, by flow, block and line.
  for (TextFlowRun* flow = flows; flow; flow = flow->next) {
    for (TextBlockRun* block = flow->blocks; block; block = block->next) {
      for (TextLineRun* line = block->lines; line; line = line->next) {
        for (TextWordRun* w = line->words; w; w = w->next) array->words.push_back(w);
      }
    }
  }
  if (physicalLayout) {
    // The physical layout reorders words top to bottom, then left to right. The stable sort keeps
    // reading order for equal corners.
    std::stable_sort(array->words.begin(), array->words.end(), [](const TextWordRun* a, const TextWordRun* b) {
      return a->yMin < b->yMin || (a->yMin == b->yMin && a->xMin < b->xMin);
    });
  }
  return array;
}

bool TextOutputDev::searchText(const uint32_t* s, int n, bool startAtTop, bool stopAtBottom, bool startAtLast,
                               bool stopAtLast, bool caseSensitive, bool backward, double* xMin, double* yMin,
                               double* xMax, double* yMax) {
  // With no collector this reports no match.
  return collector && collector->searchText(s, n, startAtTop, stopAtBottom, startAtLast, stopAtLast,
                                            caseSensitive, backward, xMin, yMin, xMax, yMax);
}

ByteString* TextOutputDev::getRegionText(double xMin, double yMin, double xMax, double yMax) {
  // The caller always receives a new string to own, which is empty when there is no collector.
  return collector ? collector->getRegionText(xMin, yMin, xMax, yMax) : new ByteString();
}

bool TextOutputDev::charRangeBox(int pos, int count, double* xMin, double* yMin, double* xMax, double* yMax) {
  return collector && collector->charRangeBox(pos, count, xMin, yMin, xMax, yMax);
}

TextWordArray* TextOutputDev::makeWordArray() {
  // The word array follows the device's physicalLayout setting.
  return collector ? collector->makeWordArray(physicalLayout) : new TextWordArray();
}
