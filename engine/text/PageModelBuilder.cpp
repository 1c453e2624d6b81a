#include "text/PageModelBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "text/TextBlock.h"
#include "text/TextFlow.h"
#include "text/TextLayoutBounds.h"
#include "text/TextLine.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "document/ByteString.h"
#include "fonts/EngineSettings.h"
#include "fonts/UnicodeOutputMap.h"
#include "model/KVPdf.h"
#include "model/Utf8Text.h"
#include "SaturatingCast.h"

std::string encodeChar(UnicodeOutputMap* map, uint32_t c) {
  unsigned char buf[16];
  int n = map->encode(c, buf, sizeof buf);
  return std::string(reinterpret_cast<const char*>(buf), n);
}

std::string encodeEndOfLine(UnicodeOutputMap* map, int eolCode) {
  switch (eolCode) {
    case textEOLUnix:
      return encodeChar(map, 0x0A);
    case textEOLDos:
      return encodeChar(map, 0x0D) + encodeChar(map, 0x0A);
    case textEOLMac:
      return encodeChar(map, 0x0D);
    default:
      return std::string();
  }
}

namespace {

struct FamilyRow {
  const char* key;
  const char* family;
};

// Searched in order; the first key found in the lower-cased name wins.
const FamilyRow kFamilies[] = {
    {"times", "Times New Roman"}, {"arial", "Arial"},     {"tahoma", "Tahoma"},   {"verdana", "Verdana"},
    {"impact", "Impact"},         {"courier", "Courier"}, {"helvetica", "Helvetica"}, {"calibri", "Calibri"},
    {"simsun", "SimSun"},         {"symbol", "Symbol"},   {"wingdings", "Wingdings"},
};
const char* const kFallbackFamily = "Times New Roman";

// Spaces written to bring text lines to their columns, per page.
const long long kMaxPagePadding = 1 << 22;

// Writes through the device's function, if any.
struct TextWriter {
  void* stream;
  TextOutputFunction write;
  void bytes(const char* b, int n) const {
    if (write && n > 0) write(stream, b, n);
  }
  void text(const std::string& s) const { bytes(s.data(), static_cast<int>(s.size())); }
  void text(const ByteString* s) const { bytes(s->cString(), s->length()); }
};

const double kPi = 3.14159265358979323846;

// The direction of a word in degrees clockwise from left to right, or 0
// when it runs along an axis (within a tenth of a degree).
double slantOf(const TextWordRun* w) {
  double degrees = std::atan2(w->dirY, w->dirX) * (180 / kPi);
  if (!std::isfinite(degrees)) return 0;
  double nearest = 90 * std::round(degrees / 90);
  return std::fabs(degrees - nearest) < 0.1 ? 0 : degrees;
}

// Where a line set at an angle runs: from its first word's start along the
// first word's direction to its last word's end, as thick as its tallest
// glyphs reach.
void placeSlantedLine(KVPdfText* t, const TextWordRun* words) {
  t->angle = slantOf(words);
  if (t->angle == 0) return;
  double ux = words->dirX, uy = words->dirY;
  t->originX = words->startX;
  t->originY = words->startY;
  const TextWordRun* last = words;
  for (const TextWordRun* w = words; w; w = w->next) {
    last = w;
    t->ascent = std::max(t->ascent, w->ascentPoints);
    t->descent = std::max(t->descent, w->descentPoints);
  }
  t->length = std::max(0.0, (last->endX - t->originX) * ux + (last->endY - t->originY) * uy);
}

// Slanted lines compared with one another when their pieces are joined, per
// page.
const long long kSlantJoinBudget = 1 << 22;

// Appends line b, which continues line a along its baseline, to a.
void appendSlantedPiece(KVPdfText* a, KVPdfText* b, bool spaced) {
  double angle = a->angle * (kPi / 180);
  double ux = std::cos(angle), uy = std::sin(angle);
  if (spaced) {
    a->text += " ";
    a->wideText += U' ';
  } else if (!a->subTexts.empty()) {
    a->subTexts.back().joinedToNext = true;
  }
  a->text += b->text;
  a->wideText += b->wideText;
  for (KVPdfSubText& w : b->subTexts) a->subTexts.push_back(std::move(w));
  a->xMin = std::min(a->xMin, b->xMin);
  a->yMin = std::min(a->yMin, b->yMin);
  a->xMax = std::max(a->xMax, b->xMax);
  a->yMax = std::max(a->yMax, b->yMax);
  double endX = b->originX + ux * b->length, endY = b->originY + uy * b->length;
  a->length = std::max(a->length, (endX - a->originX) * ux + (endY - a->originY) * uy);
  a->ascent = std::max(a->ascent, b->ascent);
  a->descent = std::max(a->descent, b->descent);
}

// Text set at an angle leaves the layout a word or a few at a time, since
// its baseline crosses the bands the layout reads lines from. Pieces that
// continue one another become one line: a piece at the same angle (within
// half a degree), seen or unseen alike, starting on the line's baseline
// (within a quarter of the font size across it) no more than one font size
// past its end.
void joinSlantedPieces(std::vector<KVPdfText*>& texts) {
  std::vector<size_t> slanted;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i]->angle != 0) slanted.push_back(i);
  }
  if (slanted.size() < 2) return;
  std::vector<bool> absorbed(texts.size(), false);
  long long budget = kSlantJoinBudget;
  for (size_t i : slanted) {
    if (absorbed[i]) continue;
    KVPdfText* a = texts[i];
    double angle = a->angle * (kPi / 180);
    double ux = std::cos(angle), uy = std::sin(angle);
    double size = a->fontSize / 100.0;
    while (budget > 0) {
      double endX = a->originX + ux * a->length, endY = a->originY + uy * a->length;
      size_t best = texts.size();
      double bestAlong = 0;
      for (size_t j : slanted) {
        if (--budget <= 0) break;
        if (j == i || absorbed[j]) continue;
        const KVPdfText* b = texts[j];
        if (std::fabs(b->angle - a->angle) > 0.5 || b->hidden != a->hidden) continue;
        if (std::fabs(b->fontSize - a->fontSize) > 0.05 * std::max(a->fontSize, b->fontSize)) continue;
        double dx = b->originX - endX, dy = b->originY - endY;
        double along = dx * ux + dy * uy, across = dy * ux - dx * uy;
        if (std::fabs(across) > 0.25 * size || along < -0.25 * size || along > size) continue;
        if (best == texts.size() || along < bestAlong) {
          best = j;
          bestAlong = along;
        }
      }
      if (best == texts.size()) break;
      appendSlantedPiece(a, texts[best], bestAlong > 0.1 * size);
      absorbed[best] = true;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (absorbed[i]) {
      delete texts[i];
    } else {
      texts[kept++] = texts[i];
    }
  }
  texts.resize(kept);
}

}  // namespace

TextFontStyle textFontStyleForName(const char* name) {
  TextFontStyle style;
  std::string lower = name ? name : kFallbackFamily;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  style.bold = lower.find("bold") != std::string::npos;
  style.italic = lower.find("italic") != std::string::npos;
  style.family = kFallbackFamily;
  for (const FamilyRow& row : kFamilies) {
    if (lower.find(row.key) != std::string::npos) {
      style.family = row.family;
      break;
    }
  }
  return style;
}

TextFontStyle textFontStyle(const TextFontDesc* font) {
  if (!font || !font->name) return textFontStyleForName(nullptr);
  // The name may hold NUL bytes: only what precedes the first one counts,
  // as for any C string.
  return textFontStyleForName(font->name->cString());
}

int packTextColor(double r, double g, double b) {
  // Rounded, not truncated: colours reach the device as 16.16 fixed-point
  // values, a little below what the file says, and truncation would turn
  // 0.4 (102 of 255) into 101.
  auto byte = [](double v) {
    int i = saturatingTruncate(v * 255 + 0.5);
    return i < 0 ? 0 : (i > 255 ? 255 : i);
  };
  return byte(b) << 16 | byte(g) << 8 | byte(r);
}

void TextLineSpan::computeBox() {
  const std::vector<double>& e = line->edges;
  double a = e[start];
  double z = e[start + length];
  switch (line->rotation) {
    case 0:
      xMin = a;
      xMax = z;
      yMin = line->yMin;
      yMax = line->yMax;
      break;
    case 1:
      xMin = line->xMin;
      xMax = line->xMax;
      yMin = a;
      yMax = z;
      break;
    case 2:
      xMin = z;
      xMax = a;
      yMin = line->yMin;
      yMax = line->yMax;
      break;
    default:
      xMin = line->xMin;
      xMax = line->xMax;
      yMin = z;
      yMax = a;
      break;
  }
  base = line->base;
}

void sortSpansByPosition(std::vector<TextLineSpan>* spans, int rot) {
  // Rows by the major key, inside a row by the minor key, both ascending.
  auto major = [rot](const TextLineSpan& s) {
    switch (rot) {
      case 0: return s.yMin;
      case 1: return -s.xMax;
      case 2: return -s.yMin;
      default: return s.xMax;
    }
  };
  auto minor = [rot](const TextLineSpan& s) {
    switch (rot) {
      case 0: return s.xMin;
      case 1: return s.yMin;
      case 2: return -s.xMax;
      default: return -s.yMax;
    }
  };
  std::stable_sort(spans->begin(), spans->end(),
                   [&](const TextLineSpan& a, const TextLineSpan& b) { return major(a) < major(b); });
  size_t n = spans->size();
  size_t rowStart = 0;
  for (size_t i = 1; i <= n; ++i) {
    if (i == n || !(major((*spans)[i]) - major((*spans)[i - 1]) < 0.01)) {
      if (i - rowStart > 1) {
        std::stable_sort(spans->begin() + rowStart, spans->begin() + i,
                         [&](const TextLineSpan& a, const TextLineSpan& b) { return minor(a) < minor(b); });
      }
      rowStart = i;
    }
  }
}

namespace {

void buildPhysicalLayout(TextPageCollector* c, UnicodeOutputMap* map, const TextWriter& out,
                         const std::string& space, const std::string& eol) {
  std::vector<TextLineSpan> spans;
  spans.reserve(256);
  for (TextBlockRun* block : c->blocks) {
    for (TextLineRun* line = block->lines; line; line = line->next) {
      TextLineSpan s;
      s.line = line;
      s.start = 0;
      s.length = line->length;
      s.column = line->columns.empty() ? 0 : line->columns[0];
      s.computeBox();
      spans.push_back(s);
    }
  }
  sortSpansByPosition(&spans, c->primaryRotation);

  KVPdfPage* page = c->page;
  KVPdf* model = page ? page->owner : nullptr;
  size_t firstText = page ? page->texts.size() : 0;
  // The root's font and colour sets take the page's once the page is
  // complete: a stopped page leaves nothing in the model.
  std::set<std::string> pageFonts;
  std::set<int> pageColors;
  std::vector<ByteString*> spanText;
  spanText.reserve(spans.size());
  std::vector<int> spanColumns;
  spanColumns.reserve(spans.size());

  for (const TextLineSpan& s : spans) {
    if (c->stopRequested(kStopStepsPerLine)) break;
    ByteString* encoded = new ByteString();
    int cols = c->encodeFragment(s.line->chars.data() + s.start, s.length, map, encoded);
    spanText.push_back(encoded);
    spanColumns.push_back(cols);
    if (!page) continue;

    TextWordRun* first = s.line->words;
    KVPdfText* t = new KVPdfText();
    t->xMin = s.xMin;
    t->xMax = s.xMax;
    t->yMin = s.yMin;
    t->yMax = s.yMax;
    t->column = s.column;
    t->baseline = s.base;
    TextFontStyle style = textFontStyle(first->fontDesc);
    t->fontFamily = style.family;
    t->bold = style.bold;
    t->italic = style.italic;
    t->fontSize = fontSizeInHundredths(first->fontSize);
    t->color = packTextColor(first->colorR, first->colorG, first->colorB);
    t->hidden = first->invisible;
    t->opacity = first->opacity;
    t->filled = first->filled;
    t->outlined = first->outlined;
    t->outlineColor = packTextColor(first->outlineR, first->outlineG, first->outlineB);
    t->outlineWidth = first->outlineWidth;
    t->rotation = s.line->rotation & 3;
    placeSlantedLine(t, first);
    t->wideText = utf8ToWide(encoded->cString(), static_cast<size_t>(encoded->length()));
    t->text = wideToUtf8(t->wideText);

    size_t wordCount = 0;
    for (TextWordRun* w = s.line->words; w; w = w->next) ++wordCount;
    t->subTexts.reserve(wordCount);
    for (TextWordRun* w = s.line->words; w; w = w->next) {
      KVPdfSubText sub;
      sub.xMin = w->xMin;
      sub.xMax = w->xMax;
      sub.yMin = w->yMin;
      sub.yMax = w->yMax;
      ByteString* wordText = w->encodedText(map);
      sub.wideText = utf8ToWide(wordText->cString(), static_cast<size_t>(wordText->length()));
      sub.text = wideToUtf8(sub.wideText);
      delete wordText;
      sub.fontSize = w->fontSize;
      TextFontStyle ws = textFontStyle(w->fontDesc);
      sub.fontFamily = ws.family;
      sub.bold = ws.bold;
      sub.italic = ws.italic;
      sub.color = packTextColor(w->colorR, w->colorG, w->colorB);
      sub.joinedToNext = w->endedByFontChange != 0;
      sub.linkIndex = -1;
      sub.hidden = w->invisible;
      sub.covered = w->covered;
      sub.opacity = w->opacity;
      sub.filled = w->filled;
      sub.outlined = w->outlined;
      sub.outlineColor = packTextColor(w->outlineR, w->outlineG, w->outlineB);
      sub.outlineWidth = w->outlineWidth;
      pageFonts.insert(ws.family);
      t->subTexts.push_back(std::move(sub));
    }

    if (t->text.empty()) {
      delete t;
      continue;
    }
    pageFonts.insert(t->fontFamily);
    pageColors.insert(t->color);
    page->texts.push_back(t);
  }
  if (c->pageStopped()) {
    if (page) {
      for (size_t i = firstText; i < page->texts.size(); ++i) delete page->texts[i];
      page->texts.resize(firstText);
    }
    for (ByteString* b : spanText) delete b;
    return;
  }
  if (model) {
    for (const std::string& f : pageFonts) model->addFont(f.c_str());
    for (int color : pageColors) model->addColor(color);
  }
  if (page) {
    joinSlantedPieces(page->texts);
    page->width = c->pageWidth;
    page->height = c->pageHeight;
  }

  // The text in physical layout: every span at its column, lines apart as
  // far as their baselines are.
  if (out.write) {
    int col = 0;
    long long padding = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
      const TextLineSpan& s = spans[i];
      // A page of words in a staircase would pad every line up to its
      // column: the spaces of one page are bounded.
      for (; col < s.column && padding < kMaxPagePadding; ++col, ++padding) out.text(space);
      if (col < s.column) col = s.column;
      out.text(spanText[i]);
      col += spanColumns[i];
      double fs = s.line->words->fontSize;
      bool last = i + 1 == spans.size();
      if (last || spans[i + 1].column < col || std::fabs(spans[i + 1].base - s.base) > 0.5 * fs) {
        int d = 1;
        if (!last && fs > 0) {
          // A font size of 0 gives one line break, never a division.
          d = saturatingTruncate((spans[i + 1].base - s.base) / fs);
          if (d < 1) d = 1;
          if (d > 5) d = 5;
        }
        for (int k = 0; k < d; ++k) out.text(eol);
        col = 0;
      }
    }
  }
  for (ByteString* b : spanText) delete b;
}

void writeRawOrder(TextPageCollector* c, UnicodeOutputMap* map, const TextWriter& out, const std::string& space,
                   const std::string& eol) {
  for (TextWordRun* w = c->rawWords; w; w = w->next) {
    ByteString* text = w->encodedText(map);
    out.text(text);
    delete text;
    TextWordRun* n = w->next;
    if (n && std::fabs(n->base - w->base) < 0.5 * w->fontSize) {
      if (n->xMin > w->xMax + 0.15 * w->fontSize) out.text(space);
    } else {
      out.text(eol);
    }
  }
}

void writeReadingOrder(TextPageCollector* c, UnicodeOutputMap* map, const TextWriter& out,
                       const std::string& space, const std::string& eol) {
  for (TextFlowRun* flow = c->flows; flow; flow = flow->next) {
    for (TextBlockRun* block = flow->blocks; block; block = block->next) {
      for (TextLineRun* line = block->lines; line; line = line->next) {
        int n = line->length;
        bool more = line->next || block->next;
        if (line->hyphenated && more) --n;
        ByteString text;
        c->encodeFragment(line->chars.data(), n, map, &text);
        out.text(&text);
        if (!line->hyphenated) {
          if (line->next) {
            out.text(space);
          } else if (block->next) {
            if (block->next->firstFontSize() == block->firstFontSize()) {
              out.text(space);
            } else {
              out.text(eol);
            }
          }
        }
      }
    }
    out.text(eol);
    out.text(eol);
  }
}

}  // namespace

void buildPageModel(TextPageCollector* collector, void* stream, TextOutputFunction write, bool physicalLayout) {
  // Nothing of a stopped page enters the model or the text.
  if (collector->pageStopped()) return;
  EngineSettings* settings = globalSettings();
  UnicodeOutputMap* map = settings ? settings->textEncodingMap() : nullptr;
  if (!map) return;

  std::string space = encodeChar(map, 0x20);
  std::string eol = encodeEndOfLine(map, settings->textEOL());
  std::string pageBreak = encodeChar(map, 0x0C);

  TextWriter out = {stream, write};
  if (collector->keepRawOrder) {
    writeRawOrder(collector, map, out, space, eol);
  } else if (physicalLayout) {
    buildPhysicalLayout(collector, map, out, space, eol);
  } else {
    writeReadingOrder(collector, map, out, space, eol);
  }
  if (settings->textPageBreaks() && !collector->pageStopped()) out.text(pageBreak);
  map->release();
}
