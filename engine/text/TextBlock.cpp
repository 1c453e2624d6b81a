#include "text/TextBlock.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <vector>

#include "text/TextLine.h"
#include "text/TextLayoutBounds.h"
#include "text/TextWord.h"

TextBlockRun::TextBlockRun(int rotation)
    : rotation(rotation),
      xMin(0),
      xMax(-1),
      yMin(0),
      yMax(-1),
      priMin(0),
      priMax(0),
      pool(new TextWordPool()),
      lines(nullptr),
      currentLine(nullptr),
      lineCount(0),
      charCount(0),
      column(0),
      columnCount(0),
      next(nullptr),
      stackNext(nullptr),
      inFlow(false) {}

TextBlockRun::~TextBlockRun() {
  delete pool;
  while (lines) {
    TextLineRun* next = lines->next;
    delete lines;
    lines = next;
  }
}

void TextBlockRun::addWord(TextWordRun* word) {
  bool first = pool->isEmpty() && !lines && xMax < xMin;
  pool->insert(word);
  if (first) {
    xMin = word->xMin;
    xMax = word->xMax;
    yMin = word->yMin;
    yMax = word->yMax;
  } else {
    if (word->xMin < xMin) xMin = word->xMin;
    if (word->xMax > xMax) xMax = word->xMax;
    if (word->yMin < yMin) yMin = word->yMin;
    if (word->yMax > yMax) yMax = word->yMax;
  }
}

bool TextBlockRun::overlapsAlong(const TextWordRun* word, double slack) const {
  if (rotation == 0 || rotation == 2) return word->xMin < xMax + slack && word->xMax > xMin - slack;
  return word->yMin < yMax + slack && word->yMax > yMin - slack;
}

double TextBlockRun::primaryKey() const {
  switch (rotation) {
    case 0: return xMin;
    case 1: return yMin;
    case 2: return -xMax;
    default: return -yMax;
  }
}

double TextBlockRun::firstFontSize() const {
  return lines && lines->words ? lines->words->fontSize : 0;
}

namespace {

// The words of a block while its lines are built: each baseline bucket as
// an array in primary order with the words' keys beside them, so that the
// search for the next word of a line starts at the first word that can
// follow it instead of walking past the words of other lines. A word taken
// into a line leaves a hole.
class LineWordIndex {
 public:
  struct Bucket {
    std::vector<double> keys;
    std::vector<TextWordRun*> words;  // null where a word was taken
    size_t firstLive = 0;
    size_t live = 0;
  };

  // Takes every word out of the pool.
  explicit LineWordIndex(TextWordPool* pool) {
    int b;
    for (bool more = !pool->isEmpty() && pool->firstBucketFrom(pool->minBucket(), &b); more;
         more = pool->firstBucketFrom(b + 1, &b)) {
      Bucket& bucket = buckets[b];
      for (TextWordRun* w = pool->head(b); w; w = w->next) {
        bucket.keys.push_back(w->primaryKey());
        bucket.words.push_back(w);
      }
      bucket.live = bucket.words.size();
    }
    while (!pool->isEmpty()) {
      int lo = pool->minBucket();
      pool->unlink(lo, nullptr, pool->head(lo));
    }
  }

  bool isEmpty() const { return buckets.empty(); }

  // The bucket of the first word of the next line: among the lowest bucket
  // and the next three, the one whose first word comes earliest (a later
  // one only when strictly earlier).
  int startBucket() {
    auto first = buckets.begin();
    int best = first->first;
    double bestKey = firstKey(first->second);
    for (auto it = std::next(first); it != buckets.end() && it->first <= best + 3; ++it) {
      double key = firstKey(it->second);
      if (key < bestKey) {
        best = it->first;
        bestKey = key;
      }
    }
    return best;
  }

  TextWordRun* takeFirst(int b) {
    Bucket& bucket = buckets[b];
    skipHoles(bucket);
    return take(b, bucket.firstLive);
  }

  // The next word of a line whose last word is last: in each bucket of
  // lo..hi, the first word in primary order with its baseline in
  // [baseLo, baseHi] that starts no more than 0.2 fs before last ends; a
  // bucket offers it when it starts less than 1.5 fs after. The earliest
  // offer wins (ties: the lower bucket). Taken out of the index, or null.
  TextWordRun* takeNext(int lo, int hi, double baseLo, double baseHi, const TextWordRun* last, double fs) {
    double end = endKey(last);
    int bestBucket = 0;
    size_t bestIndex = 0;
    double bestKey = 0;
    bool found = false;
    for (auto it = buckets.lower_bound(lo); it != buckets.end() && it->first <= hi; ++it) {
      Bucket& bucket = it->second;
      size_t i = std::lower_bound(bucket.keys.begin(), bucket.keys.end(), end - 0.2 * fs) - bucket.keys.begin();
      // Rounding may put a word that starts exactly there just before.
      while (i > bucket.firstLive && bucket.keys[i - 1] - end >= -0.2 * fs) --i;
      if (i < bucket.firstLive) i = bucket.firstLive;
      for (; i < bucket.words.size(); ++i) {
        TextWordRun* w = bucket.words[i];
        if (bucket.keys[i] - end >= 1.5 * fs) break;
        if (!w || w->base < baseLo || w->base > baseHi) continue;
        double d = last->primaryDelta(w);
        if (d < -0.2 * fs) continue;
        if (d < 1.5 * fs && (!found || bucket.keys[i] < bestKey)) {
          found = true;
          bestBucket = it->first;
          bestIndex = i;
          bestKey = bucket.keys[i];
        }
        break;
      }
    }
    return found ? take(bestBucket, bestIndex) : nullptr;
  }

 private:
  // Where a word ends along the line, in the terms of the primary key.
  static double endKey(const TextWordRun* w) {
    switch (w->rotation) {
      case 0: return w->xMax;
      case 1: return w->yMax;
      case 2: return -w->xMin;
      default: return -w->yMin;
    }
  }

  static void skipHoles(Bucket& bucket) {
    while (bucket.firstLive < bucket.words.size() && !bucket.words[bucket.firstLive]) ++bucket.firstLive;
  }

  double firstKey(Bucket& bucket) {
    skipHoles(bucket);
    return bucket.keys[bucket.firstLive];
  }

  TextWordRun* take(int b, size_t i) {
    auto it = buckets.find(b);
    Bucket& bucket = it->second;
    TextWordRun* w = bucket.words[i];
    bucket.words[i] = nullptr;
    if (--bucket.live == 0) buckets.erase(it);
    w->next = nullptr;
    return w;
  }

  std::map<int, Bucket> buckets;  // non-empty buckets only
};

}  // namespace

void TextBlockRun::buildLines(UnicodeOutputMap* map, const StopCheck& stop) {
  removeDuplicates();
  LineWordIndex index(pool);

  while (!index.isEmpty()) {
    TextWordRun* word = index.takeFirst(index.startBucket());
    TextLineRun* line = new TextLineRun(this, rotation, word->base);
    line->addWord(word);
    double fs = word->fontSize;
    double lo = word->base - 0.5 * fs;
    double hi = word->base + 0.5 * fs;
    int bucketLo = TextWordPool::bucketOf(lo);
    int bucketHi = TextWordPool::bucketOf(hi);

    // Take the next word along the line while one lies close enough.
    while (TextWordRun* next = index.takeNext(bucketLo, bucketHi, lo, hi, line->lastWord, fs)) {
      line->addWord(next);
    }

    insertLine(line);
    line->finish(map);
    charCount += line->length;
    ++lineCount;
  }

  assignColumns(stop);
}

void TextBlockRun::removeDuplicates() {
  // Words drawn twice at nearly the same place (fake bold, drop shadows, a
  // heading stroked and then filled) are kept once, with the outline and
  // the fill of both.
  int b;
  for (bool more = !pool->isEmpty() && pool->firstBucketFrom(pool->minBucket(), &b); more;
       more = pool->firstBucketFrom(b + 1, &b)) {
    for (TextWordRun* w0 = pool->head(b); w0; w0 = w0->next) {
      double pri = 0.1 * w0->fontSize;
      double sec = 0.2 * w0->fontSize;
      int lastBucket = TextWordPool::bucketOf(rotation == 0 || rotation == 3 ? w0->base + sec : w0->base - sec);
      double key0 = w0->primaryKey();
      bool found;
      do {
        found = false;
        int b1 = b;
        TextWordRun* prev = w0;
        TextWordRun* w2 = w0->next;
        for (;;) {
          for (; w2; prev = w2, w2 = w2->next) {
            double key2 = w2->primaryKey();
            // Words are in primary order: past key0 + pri none can match.
            if (key2 >= key0 + pri) break;
            if (w2->chars != w0->chars) continue;
            bool match;
            if (rotation == 0 || rotation == 2) {
              match = std::fabs(w0->xMin - w2->xMin) < pri && std::fabs(w0->xMax - w2->xMax) < pri &&
                      std::fabs(w0->yMin - w2->yMin) < sec && std::fabs(w0->yMax - w2->yMax) < sec;
            } else {
              match = std::fabs(w0->xMin - w2->xMin) < sec && std::fabs(w0->xMax - w2->xMax) < sec &&
                      std::fabs(w0->yMin - w2->yMin) < pri && std::fabs(w0->yMax - w2->yMax) < pri;
            }
            if (match) {
              found = true;
              break;
            }
          }
          if (found) break;
          if (b1 >= lastBucket || !pool->firstBucketFrom(b1 + 1, &b1) || b1 > lastBucket) break;
          prev = nullptr;
          w2 = pool->head(b1);
        }
        if (found) {
          w0->mergeCopy(*w2);
          pool->unlink(b1, prev, w2);
          delete w2;
        }
      } while (found);
    }
  }
}

namespace {

// Line order in a block: by baseline (downward for rotations 0 and 3,
// upward for 1 and 2), then by the primary order.
bool lineBefore(const TextLineRun* a, const TextLineRun* b) {
  bool ascending = a->rotation == 0 || a->rotation == 3;
  if (a->base != b->base) return ascending ? a->base < b->base : a->base > b->base;
  return a->primaryKey() < b->primaryKey();
}

}  // namespace

void TextBlockRun::insertLine(TextLineRun* line) {
  TextLineRun* prev = nullptr;
  TextLineRun* l = lines;
  if (currentLine && lineBefore(currentLine, line)) {
    prev = currentLine;
    l = currentLine->next;
  }
  while (l && lineBefore(l, line)) {
    prev = l;
    l = l->next;
  }
  line->next = l;
  if (prev) {
    prev->next = line;
  } else {
    lines = line;
  }
  currentLine = line;
}

void TextBlockRun::assignColumns(const StopCheck& stop) {
  std::vector<TextLineRun*> order;
  for (TextLineRun* l = lines; l; l = l->next) order.push_back(l);
  std::stable_sort(order.begin(), order.end(), [](const TextLineRun* a, const TextLineRun* b) {
    double ka = a->primaryKey(), kb = b->primaryKey();
    if (ka != kb) return ka < kb;
    bool ascending = a->rotation == 0 || a->rotation == 3;
    return ascending ? a->base < b->base : a->base > b->base;
  });

  columnCount = 0;
  const size_t window = layoutPairWindow(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    TextLineRun* line = order[i];
    int col1 = 0;
    size_t from = i > window ? i - window : 0;
    // A stopped page is thrown away: its columns need not be right.
    if (stop.ask()) return;
    for (size_t j = from; j < i; ++j) {
      TextLineRun* m = order[j];
      int c;
      if (m->primaryDelta(line) >= 0) {
        c = m->columns[m->length] + 1;
      } else {
        // The column of the first character of m whose middle lies past
        // the start of the line.
        int k = 0;
        for (; k < m->length; ++k) {
          double mid = 0.5 * (m->edges[k] + m->edges[k + 1]);
          bool past;
          switch (rotation) {
            case 0: past = mid > line->xMin; break;
            case 1: past = mid > line->yMin; break;
            case 2: past = mid < line->xMax; break;
            default: past = mid < line->yMax; break;
          }
          if (past) break;
        }
        c = m->columns[k];
      }
      if (c > col1) col1 = c;
    }
    for (int& c : line->columns) c += col1;
    if (line->columns[line->length] > columnCount) columnCount = line->columns[line->length];
  }
}
