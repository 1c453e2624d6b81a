// Collection of the glyphs of a page into words.
#include "text/TextPage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "text/TextBlock.h"
#include "text/TextFlow.h"
#include "text/TextWord.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxDrawState.h"

namespace {

bool keepTinyChars() {
  EngineSettings* s = globalSettings();
  return s && s->textKeepTinyChars();
}

bool isFinite(double v) { return std::isfinite(v); }

// C0 and C1 control characters (and DEL): a font that maps its codes there
// (glyphs named by number with no ToUnicode) says nothing readable about
// them, and no slide may carry them.
bool isControlChar(unsigned u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); }

// Sums of byte counts that cannot overflow.
int saturatingAdd(int a, int b) {
  long long s = static_cast<long long>(a) + b;
  if (s > 2147483647LL) return 2147483647;
  if (s < 0) return a;
  return static_cast<int>(s);
}

}  // namespace

TextPageCollector::TextPageCollector(bool rawOrder)
    : page(nullptr),
      pageWidth(0),
      pageHeight(0),
      keepRawOrder(rawOrder),
      currentWord(nullptr),
      charPos(0),
      currentFont(nullptr),
      currentFontSize(0),
      nest(0),
      tinyCount(0),
      lastCharOverlap(false),
      droppedControlChars(0),
      pools{nullptr, nullptr, nullptr, nullptr},
      flows(nullptr),
      primaryRotation(0),
      primaryLeftToRight(true),
      rawWords(nullptr),
      rawLastWord(nullptr),
      lastFindXMin(0),
      lastFindYMin(0),
      haveLastFind(false),
      laidOut(false),
      stopSteps(kStopPollSteps),
      stopped(false) {
  makePools();
}

TextPageCollector::~TextPageCollector() { clearPage(); }

void TextPageCollector::makePools() {
  if (keepRawOrder) return;
  for (int r = 0; r < 4; ++r) pools[r] = new TextWordPool();
}

void TextPageCollector::clearPage() {
  delete currentWord;
  currentWord = nullptr;
  while (rawWords) {
    TextWordRun* next = rawWords->next;
    delete rawWords;
    rawWords = next;
  }
  rawLastWord = nullptr;
  for (int r = 0; r < 4; ++r) {
    delete pools[r];
    pools[r] = nullptr;
  }
  deleteFlows();
  blocks.clear();
  paintedAreas.clear();
  paintedMarks.clear();
  marksOverCovers.clear();
  storedWords.clear();
  for (TextFontDesc* d : fonts) delete d;
  fonts.clear();
}

void TextPageCollector::resetPage() {
  clearPage();
  charPos = 0;
  currentFont = nullptr;
  currentFontSize = 0;
  nest = 0;
  tinyCount = 0;
  droppedControlChars = 0;
  primaryRotation = 0;
  primaryLeftToRight = true;
  haveLastFind = false;
  laidOut = false;
  stopSteps = kStopPollSteps;
  stopped = false;
  glyphPictureBudget = engineLimits.glyphPictureMaxTokensPerPage;
  type3GlyphXObjects = nullptr;
  makePools();
}

void TextPageCollector::deleteFlows() {
  while (flows) {
    TextFlowRun* next = flows->next;
    delete flows;
    flows = next;
  }
}

bool TextPageCollector::stopRequested(long long steps) {
  if (stopped) return true;
  if (!stopCheck.isSet()) return false;
  stopSteps += steps;
  if (stopSteps < kStopPollSteps) return false;
  stopSteps = 0;
  stopped = stopCheck.ask();
  return stopped;
}

TextFontDesc* TextPageCollector::descriptorFor(GfxFont* font) {
  for (TextFontDesc* d : fonts) {
    if (d->font == font) return d;
  }
  TextFontDesc* d = new TextFontDesc(font);
  fonts.push_back(d);
  return d;
}

void TextPageCollector::advanceCharPos(int nBytes) { charPos = saturatingAdd(charPos, nBytes); }

void TextPageCollector::selectFont(GfxDrawState* state) {
  currentFont = descriptorFor(state->font());
  double size = state->deviceFontSize() * currentFont->sizeFactor;
  // A size that is no number is no size at all.
  if (!(size >= 0)) size = 0;
  if (size > kTextCoordLimit) size = kTextCoordLimit;
  currentFontSize = size;
}

namespace {

// The glyph-to-device matrix of the current font (with a Type 3 font's own
// matrix applied): its first row is the writing direction of horizontal
// text on the device, its second row that of vertical writing.
void glyphToDeviceMatrix(GfxDrawState* state, GfxFont* font, double* m0, double* m1, double* m2, double* m3) {
  state->fontToDeviceMatrix(m0, m1, m2, m3);
  const double* fm = textFontIsType3(font) ? textFontMatrix(font) : nullptr;
  if (fm) {
    double n0 = fm[0] * *m0 + fm[1] * *m2;
    double n1 = fm[0] * *m1 + fm[1] * *m3;
    double n2 = fm[2] * *m0 + fm[3] * *m2;
    double n3 = fm[2] * *m1 + fm[3] * *m3;
    *m0 = n0;
    *m1 = n1;
    *m2 = n2;
    *m3 = n3;
  }
}

}  // namespace

bool TextPageCollector::writesAlongWord(GfxDrawState* state, const TextWordRun* word) const {
  GfxFont* font = currentFont ? currentFont->font : nullptr;
  double m0, m1, m2, m3;
  glyphToDeviceMatrix(state, font, &m0, &m1, &m2, &m3);
  bool vertical = textFontIsVertical(font);
  double dirX = vertical ? m2 : m0, dirY = vertical ? m3 : m1;
  double squared = dirX * dirX + dirY * dirY;
  if (!std::isfinite(squared) || !(squared > 0)) return true;
  return alongOneAxis(word->dirX, word->dirY, dirX, dirY);
}

void TextPageCollector::openWord(GfxDrawState* state, double x, double y) {
  if (currentWord) {
    ++nest;
    return;
  }
  // The rotation follows the text direction on the device.
  double m0, m1, m2, m3;
  GfxFont* font = currentFont ? currentFont->font : nullptr;
  glyphToDeviceMatrix(state, font, &m0, &m1, &m2, &m3);
  int rotation;
  if (std::fabs(m0 * m3) > std::fabs(m1 * m2)) {
    // Upside down only when both axes are turned: text mirrored top to
    // bottom (a flipped text matrix, or a Type 3 font matrix that flips its
    // glyphs back) still advances to the right and reads left to right.
    rotation = (m0 > 0 || m3 < 0) ? 0 : 2;
  } else {
    rotation = m2 > 0 ? 1 : 3;
  }
  // Vertical writing runs down its column: a quarter turn on from the
  // font's upright direction, so each column is a line and the columns
  // follow one another from right to left.
  bool vertical = textFontIsVertical(font);
  if (vertical) rotation = (rotation + 1) & 3;
  currentWord = new TextWordRun(state, rotation, x, y, charPos, currentFont, currentFontSize, vertical);
  // Text set at an angle climbs or falls as it goes: its baseline test
  // follows the line instead of the word's first character, so that a
  // slanted word is not cut wherever the baseline passes half a point.
  double dirX = vertical ? m2 : m0, dirY = vertical ? m3 : m1;  // the line's direction on the device
  double along = (rotation & 1) ? dirY : dirX;
  double across = (rotation & 1) ? dirX : dirY;
  double slope = along != 0 ? across / along : 0;
  if (std::isfinite(slope) && std::fabs(slope) <= 10) currentWord->slope = slope;
  double norm = std::hypot(dirX, dirY);
  if (std::isfinite(norm) && norm > 0) {
    currentWord->dirX = dirX / norm;
    currentWord->dirY = dirY / norm;
  }
}

void TextPageCollector::closeWord() {
  if (nest > 0) {
    --nest;
    return;
  }
  if (currentWord) {
    TextWordRun* w = currentWord;
    currentWord = nullptr;
    storeWord(w);
  }
}

void TextPageCollector::storeWord(TextWordRun* word) {
  if (word->length() == 0) {
    delete word;
    return;
  }
  storedWords.push_back(word);
  if (keepRawOrder || !pools[0]) {
    word->next = nullptr;
    if (rawLastWord) {
      rawLastWord->next = word;
    } else {
      rawWords = word;
    }
    rawLastWord = word;
    return;
  }
  pools[word->rotation & 3]->insert(word);
}

void TextPageCollector::notePaintedArea(double xMin, double yMin, double xMax, double yMax) {
  if (!(xMax - xMin >= kCoverMinSide && yMax - yMin >= kCoverMinSide)) return;
  // Areas before the first word hide nothing.
  if ((storedWords.empty() && !currentWord) || paintedAreas.size() >= kMaxCoverAreas) return;
  paintedAreas.push_back({clampTextCoord(xMin), clampTextCoord(yMin), clampTextCoord(xMax), clampTextCoord(yMax)});
}

void TextPageCollector::notePaintedMark(double xMin, double yMin, double xMax, double yMax) {
  if (!acceptsMarks() || paintedMarks.size() >= kMaxCoverAreas || !(xMax >= xMin && yMax >= yMin)) return;
  PaintedMark mark;
  mark.box = {clampTextCoord(xMin), clampTextCoord(yMin), clampTextCoord(xMax), clampTextCoord(yMax)};
  mark.areasBefore = paintedAreas.size();
  paintedMarks.push_back(mark);
}

std::vector<RuleOverCover> TextPageCollector::takeMarksOverCovers() {
  std::vector<RuleOverCover> marks;
  marks.swap(marksOverCovers);
  return marks;
}

void TextPageCollector::hideCoveredWords() {
  long long budget = kCoverTestBudget;
  // The covered words' boxes and the areas that cover them.
  struct CoveredWord {
    PaintedArea box;
    size_t area;
  };
  std::vector<CoveredWord> coveredWords;
  for (TextWordRun* w : storedWords) {
    long long before = budget;
    if (!w->invisible) {
      // Only the part of the word on the page can be seen, so only that
      // part needs covering: a large word at the page's edge reaches past
      // it, where nothing is painted.
      double xMin = std::max(w->xMin, 0.0), xMax = std::min(w->xMax, pageWidth);
      double yMin = std::max(w->yMin, 0.0), yMax = std::min(w->yMax, pageHeight);
      double area = xMax > xMin && yMax > yMin ? (xMax - xMin) * (yMax - yMin) : 0;
      for (size_t k = w->coverAreasBefore; area > 0 && k < paintedAreas.size() && budget > 0; ++k, --budget) {
        const PaintedArea& a = paintedAreas[k];
        double ix = std::min(a.xMax, xMax) - std::max(a.xMin, xMin);
        double iy = std::min(a.yMax, yMax) - std::max(a.yMin, yMin);
        if (ix > 0 && iy > 0 && ix * iy >= 0.9 * area) {
          w->invisible = true;
          w->covered = true;
          if (!paintedMarks.empty()) coveredWords.push_back({{w->xMin, w->yMin, w->xMax, w->yMax}, k});
          break;
        }
      }
    }
    if (budget <= 0 || stopRequested(1 + before - budget)) break;
  }
  // A thin mark (no thicker than half the word) along a covered word
  // (touching its box grown by half of its thickness each way) painted
  // after the area that covers it: a later opaque box over the same place
  // is no rule, and what it covers stays covered.
  marksOverCovers.clear();
  for (const PaintedMark& mark : paintedMarks) {
    const PaintedArea& m = mark.box;
    for (const CoveredWord& c : coveredWords) {
      if (--budget < 0) break;
      double reach = std::min(c.box.xMax - c.box.xMin, c.box.yMax - c.box.yMin) / 2;
      double thickness = std::min(m.xMax - m.xMin, m.yMax - m.yMin);
      if (mark.areasBefore > c.area && thickness <= reach && m.xMax >= c.box.xMin - reach && m.xMin <= c.box.xMax + reach &&
          m.yMax >= c.box.yMin - reach && m.yMin <= c.box.yMax + reach) {
        marksOverCovers.push_back({m.xMin, m.yMin, m.xMax, m.yMax});
        break;
      }
    }
    if (budget < 0) break;
  }
  storedWords.clear();
  paintedAreas.clear();
  paintedMarks.clear();
}

int TextPageCollector::pooledWordCount() const {
  int n = 0;
  for (int r = 0; r < 4; ++r) {
    if (pools[r]) n += pools[r]->wordCount();
  }
  return n;
}

void TextPageCollector::collectChar(GfxDrawState* state, double x, double y, double dx, double dy, unsigned code,
                                    int nBytes, const unsigned* unicode, int unicodeCount) {
  const double* ctm = state->transform();

  // Only glyphs on the page count (a NaN position is on no page).
  double x1 = ctm[0] * x + ctm[2] * y + ctm[4];
  double y1 = ctm[1] * x + ctm[3] * y + ctm[5];
  if (!(x1 >= 0 && x1 <= pageWidth && y1 >= 0 && y1 <= pageHeight)) {
    advanceCharPos(nBytes);
    return;
  }

  // The advance without the character and word spacing, in device space.
  double sp = state->charSpacing();
  if (code == 32) sp += state->wordSpacing();
  sp *= state->horizontalScaling();
  const double* tm = state->textMatrix();
  dx -= sp * tm[0];
  dy -= sp * tm[1];
  double w1 = ctm[0] * dx + ctm[2] * dy;
  double h1 = ctm[1] * dx + ctm[3] * dy;
  if (!isFinite(w1) || !isFinite(h1)) {
    advanceCharPos(nBytes);
    return;
  }

  if (!keepTinyChars() && std::fabs(w1) < 3 && std::fabs(h1) < 3) {
    if (++tinyCount > kMaxTinyChars) {
      tinyCount = kMaxTinyChars + 1;
      advanceCharPos(nBytes);
      return;
    }
  }

  // Control characters never enter the text; a tab is white space and
  // counts as a space.
  std::vector<unsigned> readable;
  for (int i = 0; i < unicodeCount; ++i) {
    if (!isControlChar(unicode[i])) continue;
    readable.reserve(static_cast<size_t>(unicodeCount));
    for (int k = 0; k < unicodeCount; ++k) {
      if (unicode[k] == 0x09) {
        readable.push_back(32);
      } else if (isControlChar(unicode[k])) {
        ++droppedControlChars;
      } else {
        readable.push_back(unicode[k]);
      }
    }
    unicode = readable.data();
    unicodeCount = static_cast<int>(readable.size());
    break;
  }

  // Spaces end words and never enter them.
  if (unicodeCount == 1 && unicode[0] == 32) {
    if (currentWord) ++currentWord->charLength;
    advanceCharPos(nBytes);
    closeWord();
    return;
  }

  // A change of font ends the word; the character starts the next one.
  if (currentWord) {
    TextFontDesc* wf = currentWord->fontDesc;
    const ByteString* wordName = wf ? wf->name : nullptr;
    const ByteString* curName = currentFont ? currentFont->name : nullptr;
    if (wf != currentFont && (wordName || curName)) {
      ++currentWord->charLength;
      advanceCharPos(nBytes);
      currentWord->endedByFontChange = 1;
      closeWord();
    }
  }

  // Text that is seen and text that is not never share a word: the slide
  // hides whole lines. A Type 3 glyph that shows a picture is seen as that
  // picture: its text is kept unseen, as text under covering paint is.
  const bool unseen = textDrawnUnseen(state) ||
                      (currentFont && currentFont->glyphShowsPicture(code, type3GlyphXObjects, &glyphPictureBudget));
  if (currentWord && currentWord->invisible != unseen) {
    currentWord->endedByFontChange = 1;
    closeWord();
  }

  // A word runs one way: a character set at another angle (the first of a
  // line at 30 degrees that starts where a level line ends) starts a new
  // word, as it starts a new line.
  if (currentWord && currentWord->length() > 0 && !writesAlongWord(state, currentWord)) closeWord();

  // Gaps, overlaps and baseline shifts end the word.
  if (currentWord && currentWord->length() > 0) {
    TextWordRun* w = currentWord;
    double fs = w->fontSize;
    double e = w->edges[w->length() - 1];
    double base, gap, delta;
    switch (w->rotation) {
      case 0:
        base = y1;
        gap = x1 - w->xMax;
        delta = x1 - e;
        break;
      case 1:
        base = x1;
        gap = y1 - w->yMax;
        delta = y1 - e;
        break;
      case 2:
        base = y1;
        gap = w->xMin - x1;
        delta = e - x1;
        break;
      default:
        base = x1;
        gap = w->yMin - y1;
        delta = e - y1;
        break;
    }
    // The baseline where the line puts this character (the word's own for
    // text along an axis).
    double primary = (w->rotation & 1) ? y1 : x1;
    double lineBase = w->base + w->slope * (primary - w->edges[0]);
    // The character repeats the previous one, as fake bold text does.
    bool overlap = std::fabs(delta) < 0.1 * fs && std::fabs(base - lineBase) < 0.2 * fs;
    if (overlap || lastCharOverlap || gap < -0.2 * fs || gap > 0.1 * fs || std::fabs(base - lineBase) > 0.5) {
      closeWord();
    }
    lastCharOverlap = overlap;
  } else {
    lastCharOverlap = false;
  }

  if (unicodeCount > 0) {
    if (!currentWord) {
      openWord(state, x, y);
      currentWord->invisible = unseen;
    }
    int rot = currentWord->rotation;
    // Text drawn backwards: each character becomes a word of its own,
    // written forwards from the end of its advance.
    if ((rot == 0 && w1 < 0) || (rot == 1 && h1 < 0) || (rot == 2 && w1 > 0) || (rot == 3 && h1 > 0)) {
      closeWord();
      openWord(state, x + dx, y + dy);
      x1 += w1;
      y1 += h1;
      w1 = -w1;
      h1 = -h1;
    }
    // A glyph of several characters (a ligature) is split evenly.
    double w = w1 / unicodeCount;
    double h = h1 / unicodeCount;
    for (int i = 0; i < unicodeCount; ++i) {
      currentWord->addChar(x1 + i * w, y1 + i * h, w, h, unicode[i]);
    }
    currentWord->coverAreasBefore = paintedAreas.size();
  }

  if (currentWord) currentWord->charLength = saturatingAdd(currentWord->charLength, nBytes);
  advanceCharPos(nBytes);
}
