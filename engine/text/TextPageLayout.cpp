// The layout of a page's words: blocks of lines per rotation, the primary
// rotation and direction of the page, the order and text columns of the
// blocks, and the flows that chain them.
#include <algorithm>
#include <cmath>

#include "text/TextBlock.h"
#include "text/TextFlow.h"
#include "text/TextLine.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "document/ByteString.h"
#include "fonts/EngineSettings.h"
#include "fonts/UnicodeTables.h"
#include "SaturatingCast.h"

namespace {

// Visits the non-empty buckets of lo..hi from the top down.
template <class F>
void forBucketsDown(TextWordPool* pool, int lo, int hi, F f) {
  int b = 0;
  for (bool more = pool->lastBucketUpTo(hi, &b); more && b >= lo; more = b > lo && pool->lastBucketUpTo(b - 1, &b)) {
    f(b);
  }
}

// Visits the non-empty buckets of lo..hi from the bottom up; hi() is asked
// again before each bucket.
template <class H, class F>
void forBucketsUp(TextWordPool* pool, int lo, H hi, F f) {
  int b = 0;
  for (bool more = pool->firstBucketFrom(lo, &b); more && b <= hi(); more = pool->firstBucketFrom(b + 1, &b)) {
    f(b);
    if (b >= hi()) break;
  }
}

// Moves every word of the bucket that passes the test into the block, up to
// the first word at which stop says that no later word of the bucket (they
// come in primary order) can pass; gives the last word moved, or null.
template <class P, class S>
TextWordRun* moveWords(TextWordPool* pool, int bucket, TextBlockRun* block, P test, S stop, long long* work) {
  TextWordRun* last = nullptr;
  TextWordRun* prev = nullptr;
  TextWordRun* w = pool->head(bucket);
  while (w) {
    ++*work;
    if (stop(w)) break;
    TextWordRun* next = w->next;
    if (test(w)) {
      pool->unlink(bucket, prev, w);
      block->addWord(w);
      last = w;
    } else {
      prev = w;
    }
    w = next;
  }
  return last;
}

// Words past this one in its bucket lie beyond the block widened by slack
// along the line, so they cannot overlap it.
bool pastBlock(const TextWordRun* w, const TextBlockRun* b, double slack) {
  switch (b->rotation) {
    case 0: return w->xMin >= b->xMax + slack;
    case 1: return w->yMin >= b->yMax + slack;
    case 2: return w->xMax <= b->xMin - slack;
    default: return w->yMax <= b->yMin - slack;
  }
}

// Words past this one cannot lie just before (side 0) or just after (side
// 1) the block along the line, within reach.
bool pastSide(const TextWordRun* w, const TextBlockRun* b, int side, double reach) {
  if (side == 0) {
    switch (b->rotation) {
      case 0: return w->xMin > b->xMin;
      case 1: return w->yMin > b->yMin;
      case 2: return w->xMax <= b->xMin - reach;
      default: return w->yMax <= b->yMin - reach;
    }
  }
  switch (b->rotation) {
    case 0: return w->xMin >= b->xMax + reach;
    case 1: return w->yMin >= b->yMax + reach;
    case 2: return w->xMax < b->xMax;
    default: return w->yMax < b->yMax;
  }
}

// The two words run along one axis (either way along it): a word set at
// another angle, such as the first word of a line at 30 degrees that
// starts where a level line ends, joins neither the line nor its block.
bool sameAxis(const TextWordRun* a, const TextWordRun* b) { return alongOneAxis(a->dirX, a->dirY, b->dirX, b->dirY); }

}  // namespace

void TextPageCollector::buildLayout() {
  if (laidOut) return;
  laidOut = true;
  // A page stopped before its end (the interpreter looks at the same
  // request) is not laid out at all.
  if (stopRequested(0)) return;
  hideCoveredWords();
  primaryRotation = 0;
  primaryLeftToRight = true;
  if (keepRawOrder || !pools[0] || stopped) return;

  std::vector<int> charCounts(4, 0);
  primaryRotation = -1;
  for (int r = 0; r < 4 && !stopped; ++r) buildBlocks(r, &charCounts);
  if (primaryRotation < 0) primaryRotation = 0;
  if (stopped) {
    discardLayout();
    return;
  }

  int direction = 0;
  for (TextBlockRun* block : blocks) {
    for (TextLineRun* line = block->lines; line; line = line->next) {
      for (TextWordRun* w = line->words; w; w = w->next) {
        for (uint32_t c : w->chars) {
          if (isLeftToRightChar(c)) {
            ++direction;
          } else if (isRightToLeftChar(c)) {
            --direction;
          }
        }
      }
    }
  }
  primaryLeftToRight = direction >= 0;

  orderBlocks();
  if (!stopped) buildFlows();
  if (stopped) discardLayout();
}

void TextPageCollector::discardLayout() {
  // Blocks that are in no flow yet belong to the array alone.
  std::vector<TextBlockRun*> loose;
  for (TextBlockRun* b : blocks)
    if (!b->inFlow) loose.push_back(b);
  deleteFlows();
  for (TextBlockRun* b : loose) delete b;
  blocks.clear();
}

void TextPageCollector::buildBlocks(int r, std::vector<int>* charCounts) {
  TextWordPool* pool = pools[r];
  // The words looked at while blocks gather their words. Pages whose words
  // defeat the neighbourhood searches (tens of thousands of words on one
  // spot, or in the floating-point gap between two tests) would take time
  // that grows with the square of their words; past this budget the
  // remaining words of the rotation make blocks of their own.
  long long work = 0;
  const long long budget = kGatherWorkPerWord * static_cast<long long>(pool->wordCount()) + kGatherWorkBase;
  EngineSettings* settings = globalSettings();
  UnicodeOutputMap* map = settings ? settings->textEncodingMap() : nullptr;
  long long polled = 0;
  auto stopNow = [&] {
    bool stop = stopRequested(1 + work - polled);
    polled = work;
    return stop;
  };

  while (!pool->isEmpty() && !stopNow()) {
    // Start a block at the earliest of the topmost words, so that a
    // superscript does not start it.
    int startBucket = pool->startBucket(pool->minBucket());
    TextWordRun* word0 = pool->head(startBucket);
    pool->unlink(startBucket, nullptr, word0);
    TextBlockRun* block = new TextBlockRun(r);
    block->priMax = pageWidth;
    block->addWord(word0);

    double fs = word0->fontSize;
    double minBase = word0->base;
    double maxBase = word0->base;
    double colSpace1 = 0.3 * fs;
    double colSpace2 = 1.0 * fs;
    double lineSpace = 1.5 * fs;
    double intraLineSpace = 0.5 * fs;
    bool horizontal = r == 0 || r == 2;

    // Every test below asks for a font size within a fraction of fs: a
    // word of size 0 (or no size) gathers no others.
    // Seen and unseen words never share a block, so every line is one or
    // the other; nor do words along different directions, so every line
    // runs one way.
    auto alike = [word0](const TextWordRun* w) { return w->invisible == word0->invisible && sameAxis(w, word0); };
    while (fs > 0 && work < budget && !stopNow()) {
      bool found;
      do {
        found = false;

        // The line above.
        {
          double top = minBase;
          TextWordRun* last = nullptr;
          forBucketsDown(pool, TextWordPool::bucketOf(top - lineSpace), TextWordPool::bucketOf(top), [&](int b) {
            TextWordRun* m = moveWords(
                pool, b, block,
                [&](TextWordRun* w) {
                  return w->base < top && w->base >= top - lineSpace && block->overlapsAlong(w, 0) &&
                         std::fabs(w->fontSize - fs) < 0.05 * fs && alike(w);
                },
                [&](TextWordRun* w) { return pastBlock(w, block, 0); }, &work);
            if (m) last = m;
          });
          if (last) {
            minBase = last->base;
            found = true;
          }
        }

        // The line below.
        {
          double bottom = maxBase;
          TextWordRun* last = nullptr;
          int hi = TextWordPool::bucketOf(bottom + lineSpace);
          forBucketsUp(pool, TextWordPool::bucketOf(bottom), [&] { return hi; }, [&](int b) {
            TextWordRun* m = moveWords(
                pool, b, block,
                [&](TextWordRun* w) {
                  return w->base > bottom && w->base <= bottom + lineSpace && block->overlapsAlong(w, 0) &&
                         std::fabs(w->fontSize - fs) < 0.05 * fs && alike(w);
                },
                [&](TextWordRun* w) { return pastBlock(w, block, 0); }, &work);
            if (m) last = m;
          });
          if (last) {
            maxBase = last->base;
            found = true;
          }
        }

        // Words on the lines already in the block.
        {
          double lo = minBase - intraLineSpace;
          double hiBase = maxBase + intraLineSpace;
          int hi = TextWordPool::bucketOf(hiBase);
          forBucketsUp(pool, TextWordPool::bucketOf(lo), [&] { return hi; }, [&](int b) {
            TextWordRun* m = moveWords(
                pool, b, block,
                [&](TextWordRun* w) {
                  return w->base >= lo && w->base <= hiBase && block->overlapsAlong(w, colSpace1) &&
                         std::fabs(w->fontSize - fs) < 0.6 * fs && alike(w);
                },
                [&](TextWordRun* w) { return pastBlock(w, block, colSpace1); }, &work);
            if (m) found = true;
          });
        }
      } while (found && !stopNow());
      if (stopped) break;

      bool movedSide = false;
      // Words just left (then just right) of the block on its lines: taken
      // when one to three baseline buckets offer one.
      for (int side = 0; side < 2; ++side) {
        auto beside = [&](TextWordRun* w) {
          if (!(w->base >= minBase - intraLineSpace && w->base <= maxBase + intraLineSpace)) return false;
          if (!(std::fabs(w->fontSize - fs) < 0.2 * fs)) return false;
          if (!alike(w)) return false;
          double wMin = horizontal ? w->xMin : w->yMin;
          double wMax = horizontal ? w->xMax : w->yMax;
          double bMin = block->alongMin();
          double bMax = block->alongMax();
          if (side == 0) return wMax <= bMin && wMax > bMin - colSpace2;
          return wMin >= bMax && wMin < bMax + colSpace2;
        };
        int lo = TextWordPool::bucketOf(minBase - intraLineSpace);
        int count = 0;
        {
          int hi = TextWordPool::bucketOf(maxBase + intraLineSpace);
          forBucketsUp(pool, lo, [&] { return hi; }, [&](int b) {
            for (TextWordRun* w = pool->head(b); w && !pastSide(w, block, side, colSpace2); w = w->next) {
              ++work;
              if (beside(w)) {
                ++count;
                break;
              }
            }
          });
        }
        if (count >= 1 && count <= 3) {
          forBucketsUp(pool, lo, [&] { return TextWordPool::bucketOf(maxBase + intraLineSpace); }, [&](int b) {
            TextWordRun* prev = nullptr;
            for (TextWordRun* w = pool->head(b); w && !pastSide(w, block, side, colSpace2);
                 prev = w, w = w->next) {
              ++work;
              if (beside(w)) {
                pool->unlink(b, prev, w);
                block->addWord(w);
                if (w->base < minBase) {
                  minBase = w->base;
                } else if (w->base > maxBase) {
                  maxBase = w->base;
                }
                movedSide = true;
                break;
              }
            }
          });
        }
      }
      if (!movedSide) break;
    }
    // A stopped page keeps no half-gathered block.
    if (stopped) {
      delete block;
      break;
    }

    block->buildLines(map, [this] { return stopRequested(kStopStepsPerLine); });
    // The lines count as the model's lines do; the next block's start
    // looks at the outcome.
    stopRequested(kStopStepsPerLine * static_cast<long long>(block->lineCount));
    blocks.push_back(block);
    (*charCounts)[r] += block->charCount;
    if (primaryRotation < 0 || (*charCounts)[r] > (*charCounts)[primaryRotation]) primaryRotation = r;
  }
  if (map) map->release();
}

namespace {

// The block starts after a ends along the primary direction.
bool startsAfter(const TextBlockRun* b, const TextBlockRun* a, int rot) {
  switch (rot) {
    case 0: return b->xMin > a->xMax;
    case 1: return b->yMin > a->yMax;
    case 2: return b->xMax < a->xMin;
    default: return b->yMax < a->yMin;
  }
}

// Where b starts within a's extent along the primary direction, as a
// fraction of that extent; false when a has no extent.
bool startFraction(const TextBlockRun* b, const TextBlockRun* a, int rot, double* f) {
  double num, den;
  switch (rot) {
    case 0:
      num = b->xMin - a->xMin;
      den = a->xMax - a->xMin;
      break;
    case 1:
      num = b->yMin - a->yMin;
      den = a->yMax - a->yMin;
      break;
    case 2:
      num = b->xMax - a->xMax;
      den = a->xMin - a->xMax;
      break;
    default:
      num = b->yMax - a->yMax;
      den = a->yMin - a->yMax;
      break;
  }
  if (den == 0) return false;
  *f = num / den;
  return true;
}

// Secondary delta from a to b in a's rotation: how far b lies past a across
// the lines.
double secondaryDelta(const TextBlockRun* a, const TextBlockRun* b) {
  switch (a->rotation) {
    case 0: return b->yMin - a->yMax;
    case 1: return a->xMin - b->xMax;
    case 2: return a->yMin - b->yMax;
    default: return b->xMin - a->xMax;
  }
}

// b lies below a in the page's primary rotation, within a's free space.
bool isBelow(const TextBlockRun* b, const TextBlockRun* a, int rot) {
  switch (rot) {
    case 0: return b->xMin >= a->priMin && b->xMax <= a->priMax && b->yMin > a->yMin;
    case 1: return b->yMin >= a->priMin && b->yMax <= a->priMax && b->xMax < a->xMax;
    case 2: return b->xMin >= a->priMin && b->xMax <= a->priMax && b->yMax < a->yMax;
    default: return b->yMin >= a->priMin && b->yMax <= a->priMax && b->xMin > a->xMin;
  }
}

}  // namespace

void TextPageCollector::orderBlocks() {
  int rot = primaryRotation;
  const size_t window = layoutPairWindow(blocks.size());

  // Left to right (in the page's direction) for the columns.
  std::stable_sort(blocks.begin(), blocks.end(), [rot](const TextBlockRun* a, const TextBlockRun* b) {
    switch (rot) {
      case 0:
        if (a->xMin != b->xMin) return a->xMin < b->xMin;
        return a->yMin < b->yMin;
      case 1:
        if (a->yMin != b->yMin) return a->yMin < b->yMin;
        return a->xMax > b->xMax;
      case 2:
        if (a->xMax != b->xMax) return a->xMax > b->xMax;
        return a->yMin > b->yMin;
      default:
        if (a->yMax != b->yMax) return a->yMax > b->yMax;
        return a->xMax < b->xMax;
    }
  });

  for (size_t i = 0; i < blocks.size(); ++i) {
    TextBlockRun* b = blocks[i];
    int col1 = 0;
    size_t from = i > window ? i - window : 0;
    if (stopRequested(static_cast<long long>(1 + i - from))) return;
    for (size_t j = from; j < i; ++j) {
      TextBlockRun* a = blocks[j];
      int c;
      double f;
      if (startsAfter(b, a, rot)) {
        c = saturatingTruncate(static_cast<double>(a->column) + a->columnCount + 3);
      } else if (!startFraction(b, a, rot, &f)) {
        c = a->column;
      } else {
        c = saturatingTruncate(a->column + static_cast<double>(saturatingTruncate(a->columnCount * f)));
      }
      if (c > col1) col1 = c;
    }
    b->column = col1;
    for (TextLineRun* line = b->lines; line; line = line->next) {
      for (int& c : line->columns) c = saturatingTruncate(static_cast<double>(c) + col1);
    }
  }

  // Top to bottom for reading.
  std::stable_sort(blocks.begin(), blocks.end(), [rot](const TextBlockRun* a, const TextBlockRun* b) {
    switch (rot) {
      case 0:
        if (a->yMin != b->yMin) return a->yMin < b->yMin;
        return a->xMin < b->xMin;
      case 1:
        if (a->xMax != b->xMax) return a->xMax > b->xMax;
        return a->yMin < b->yMin;
      case 2:
        if (a->yMin != b->yMin) return a->yMin > b->yMin;
        return a->xMax > b->xMax;
      default:
        if (a->xMax != b->xMax) return a->xMax < b->xMax;
        return a->yMax > b->yMax;
    }
  });

  // The free space beside each block: up to the nearest block on the same
  // lines.
  bool horizontal = rot == 0 || rot == 2;
  size_t n = blocks.size();
  for (size_t i = 0; i < n; ++i) {
    TextBlockRun* b = blocks[i];
    size_t last = std::min(n, i + window + 1);
    size_t from = i > window ? i - window : 0;
    if (stopRequested(static_cast<long long>(last - from))) return;
    for (size_t j = from; j < last; ++j) {
      TextBlockRun* a = blocks[j];
      if (a == b) continue;
      if (horizontal) {
        if (a->yMin < b->yMax && a->yMax > b->yMin) {
          if (a->xMin < b->xMin) b->priMin = std::max(b->priMin, std::min(a->xMax, b->xMin));
          if (a->xMax > b->xMax) b->priMax = std::min(b->priMax, std::max(a->xMin, b->xMax));
        }
      } else {
        if (a->xMin < b->xMax && a->xMax > b->xMin) {
          if (a->yMin < b->yMin) b->priMin = std::max(b->priMin, std::min(a->yMax, b->yMin));
          if (a->yMax > b->yMax) b->priMax = std::min(b->priMax, std::max(a->yMin, b->yMax));
        }
      }
    }
  }
}

void TextPageCollector::buildFlows() {
  int rot = primaryRotation;
  const size_t window = layoutPairWindow(blocks.size());
  const std::vector<TextBlockRun*>& rest = blocks;
  size_t n = rest.size();
  // The blocks not yet in a flow, in order: each links to the next one
  // left (n past the last) and back. A scan passes only these, not every
  // block already taken: a page of many one-glyph blocks taken out of
  // order would otherwise pass them all again at each step.
  std::vector<size_t> nextLeft(n), prevLeft(n);
  for (size_t i = 0; i < n; ++i) {
    nextLeft[i] = i + 1;
    prevLeft[i] = i == 0 ? n : i - 1;
  }
  size_t first = 0;
  auto take = [&](size_t i) {
    const size_t before = prevLeft[i], after = nextLeft[i];
    if (before < n) {
      nextLeft[before] = after;
    } else {
      first = after;
    }
    if (after < n) prevLeft[after] = before;
  };
  TextFlowRun* lastFlow = nullptr;
  std::vector<TextBlockRun*> stack;

  while (first < n) {
    // The flow starts with the earliest block (in primary order) among the
    // first ones, before any that lies past them.
    size_t start = first;
    size_t seen = 0;
    for (size_t i = nextLeft[first]; i < n && seen < window; i = nextLeft[i]) {
      ++seen;
      if (secondaryDelta(rest[start], rest[i]) > 0) break;
      if (rest[i]->primaryKey() < rest[start]->primaryKey()) start = i;
    }
    if (stopRequested(static_cast<long long>(1 + seen))) break;
    TextFlowRun* flow = new TextFlowRun(this, rest[start]);
    stack.clear();
    stack.push_back(rest[start]);
    take(start);
    if (lastFlow) {
      lastFlow->next = flow;
    } else {
      flows = flow;
    }
    lastFlow = flow;

    while (!stack.empty()) {
      TextBlockRun* top = stack.back();
      double fs = top->firstFontSize();
      size_t cand = n;
      size_t seen = 0;
      for (size_t i = first; i < n && seen < window; i = nextLeft[i]) {
        TextBlockRun* b = rest[i];
        ++seen;
        if (secondaryDelta(top, b) > 2.5 * fs) break;
        if (cand < n && secondaryDelta(rest[cand], b) > 0) break;
        if (isBelow(b, top, rot) && (cand == n || b->primaryKey() < rest[cand]->primaryKey())) cand = i;
      }
      if (stopRequested(static_cast<long long>(1 + seen))) break;
      if (cand < n) {
        TextBlockRun* c = rest[cand];
        bool horizontal = rot == 0 || rot == 2;
        double cMin = horizontal ? c->xMin : c->yMin;
        double cMax = horizontal ? c->xMax : c->yMax;
        if (c->firstFontSize() <= flow->lastBlock->firstFontSize() && cMin >= flow->priMin && cMax <= flow->priMax) {
          take(cand);
          flow->addBlock(c);
          stack.push_back(c);
          continue;
        }
      }
      stack.pop_back();
    }
  }
}

int TextPageCollector::encodeFragment(const uint32_t* chars, int count, UnicodeOutputMap* map,
                                      ByteString* out) const {
  unsigned char buf[8];
  auto put = [&](uint32_t c) {
    int k = map->encode(c, buf, sizeof buf);
    out->appendBytes(reinterpret_cast<const char*>(buf), k);
  };
  if (!map || count <= 0) return 0;

  if (!map->isUnicodeOut()) {
    int bytes = 0;
    for (int i = 0; i < count; ++i) {
      int k = map->encode(chars[i], buf, sizeof buf);
      out->appendBytes(reinterpret_cast<const char*>(buf), k);
      bytes += k;
    }
    return bytes;
  }

  const uint32_t kLRE = 0x202A, kRLE = 0x202B, kPDF = 0x202C;
  if (primaryLeftToRight) {
    int i = 0;
    while (i < count) {
      int j = i;
      while (j < count && !isRightToLeftChar(chars[j])) ++j;
      for (int k = i; k < j; ++k) put(chars[k]);
      i = j;
      if (i < count) {
        while (j < count && !isLeftToRightChar(chars[j])) ++j;
        put(kRLE);
        for (int k = j - 1; k >= i; --k) put(chars[k]);
        put(kPDF);
        i = j;
      }
    }
  } else {
    put(kRLE);
    int i = count;
    while (i > 0) {
      int j = i;
      while (j > 0 && !isLeftToRightChar(chars[j - 1])) --j;
      for (int k = i - 1; k >= j; --k) put(chars[k]);
      i = j;
      if (i > 0) {
        while (j > 0 && !isRightToLeftChar(chars[j - 1])) --j;
        put(kLRE);
        for (int k = j; k < i; ++k) put(chars[k]);
        put(kPDF);
        i = j;
      }
    }
    put(kPDF);
  }
  return count;
}
