/*
 * Builds one line of a block: addWord appends words and widens the box, then finish, called after
 * the last word, decides spaces, merges adjacent words and fills chars, edges and columns, which
 * the block's column step reads. The line owns its words.
 */
#include "text/TextLine.h"

#include <cmath>

#include "text/TextWord.h"
#include "fonts/UnicodeOutputMap.h"

TextLineRun::TextLineRun(TextBlockRun* block, int rotation, double base)
    : block(block),
      rotation(rotation),
      xMin(0),
      xMax(-1),
      yMin(0),
      yMax(-1),
      base(base),
      words(nullptr),
      lastWord(nullptr),
      length(0),
      convertedLength(0),
      hyphenated(false),
      next(nullptr) {}

TextLineRun::~TextLineRun() {
  while (words) {
    TextWordRun* next = words->next;
    delete words;
    words = next;
  }
}

void TextLineRun::addWord(TextWordRun* word) {
  word->next = nullptr;
  if (lastWord) {
    lastWord->next = word;
    if (word->xMin < xMin) xMin = word->xMin;
    if (word->xMax > xMax) xMax = word->xMax;
    if (word->yMin < yMin) yMin = word->yMin;
    if (word->yMax > yMax) yMax = word->yMax;
  } else {
    words = word;
    xMin = word->xMin;
    xMax = word->xMax;
    yMin = word->yMin;
    yMax = word->yMax;
  }
  lastWord = word;
}

int TextLineRun::wordCount() const {
  int n = 0;
  for (TextWordRun* w = words; w; w = w->next) ++n;
  return n;
}

double TextLineRun::primaryKey() const {
  switch (rotation) {
    case 0: return xMin;
    case 1: return yMin;
    case 2: return -xMax;
    default: return -yMax;
  }
}

double TextLineRun::primaryDelta(const TextLineRun* nextLine) const {
  switch (rotation) {
    case 0: return nextLine->xMin - xMax;
    case 1: return nextLine->yMin - yMax;
    case 2: return xMin - nextLine->xMax;
    default: return yMin - nextLine->yMax;
  }
}

void TextLineRun::finish(UnicodeOutputMap* map) {
  if (!words) return;

  // Letter-spaced text (words of one character each) takes its space from
  // the narrowest gap; other text from the font size.
  double space = 0.03 * words->fontSize;
  TextWordRun* second = words->next;
  // Only when the first two words are single characters; the scan gives up (minSpace 0, so the
  // font-size rule holds) at the first longer word or at any gap of zero or less.
  if (second && words->length() <= 1 && second->length() <= 1) {
    double minSpace = words->primaryDelta(second);
    for (TextWordRun* w = second; minSpace > 0 && w->next; w = w->next) {
      if (w->next->length() > 1) {
        minSpace = 0;
      } else {
        double d = w->primaryDelta(w->next);
        if (d < minSpace) minSpace = d;
      }
    }
    // Single-character words with gaps 2, 1.5 and 3 give minSpace 1.5 and space 1.95, so only the
    // gaps of 2 and 3 become spaces.
    if (minSpace > 0) space = 1.3 * minSpace;
  }

  // Spaces, and words drawn one right after the other in one font merged.
  TextWordRun* w0 = words;
  while (w0 && w0->next) {
    TextWordRun* w1 = w0->next;
    if (w0->primaryDelta(w1) >= space) {
      w0->spaceAfter = true;
      w0 = w1;
    } else if (w1->fontDesc == w0->fontDesc && std::fabs(w1->fontSize - w0->fontSize) < 0.05 * w0->fontSize &&
               static_cast<long long>(w1->charPos) == static_cast<long long>(w0->charPos) + w0->charLength) {
      w0->merge(w1);
      w0->next = w1->next;
      // The deleted word may have been the last, and the closing edge below is read from lastWord.
      if (lastWord == w1) lastWord = w0;
      delete w1;
    } else {
      w0 = w1;
    }
  }

  // The text, with a space after every word that has one.
  chars.clear();
  edges.clear();
  for (TextWordRun* w = words; w; w = w->next) {
    int n = w->length();
    for (int i = 0; i < n; ++i) {
      chars.push_back(w->chars[i]);
      edges.push_back(w->edges[i]);
    }
    if (w->spaceAfter) {
      chars.push_back(32);
      // The space starts where its word ends.
      edges.push_back(w->edges[n]);
    }
  }
  // The closing edge makes edges one longer than chars.
  edges.push_back(lastWord->edges[lastWord->length()]);
  length = static_cast<int>(chars.size());

  columns.assign(length + 1, 0);
  int col = 0;
  bool unicodeOut = map && map->isUnicodeOut();
  unsigned char buf[8];
  // columns[i] is the output column where character i starts; with a byte map, a character that
  // encodes to 2 bytes puts the next one 2 columns on.
  for (int i = 0; i < length; ++i) {
    columns[i] = col;
    if (unicodeOut) {
      ++col;
    } else if (map) {
      col += map->encode(chars[i], buf, sizeof buf);
    }
  }
  columns[length] = col;
  convertedLength = col;

  hyphenated = length > 0 && chars[length - 1] == '-';
}
