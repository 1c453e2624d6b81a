// Random captured rules, text lines and paths through table detection. The
// input is a little program, one operation per byte (the low 3 bits):
//
//   0 x y w h c     a thin rule (kind 2) with colour byte c
//   1 x y w h c     a stroked box (kind 1)
//   2 x y w h c     a filled box (kind 3)
//   3 x y           a text line whose top-left corner is (x, y)
//   4 n x0 y0 ...   a stroked path of 1 + (n & 3) segments through the points
//   5 x y cols rows dx dy skip
//                   a ruled grid as a browser paints it: thin rules 0.75
//                   thick on every cell edge, cols and rows from 1 to 8,
//                   edges left out where the bits of the skip byte say
//   6 k             any record so far gets kind k - 2 (unclassified, 0..5)
//   7 x y n dx f    a text line of 1 + (n & 7) words dx apart from (x, y),
//                   6 points a character; the bits of f link some of them
//                   (link pieces over the line's text) and turn the line
//                   when bit 7 is set
//
// A number is one byte that picks a special value (NaN, infinities, 0, -0,
// huge, tiny) or a byte-sized number in half points, or, after 0xFF, a
// whole double from the next eight bytes.
//
// After detection the page must hold: cells only in accepted tables, every
// row-spanning cell stored as as many pieces as it spans, every line of a
// cell out of the page's free text, the link pieces of every line its
// text, every word of the page's lines once on the page, every drawn
// border of a finite width. Deleting the page frees each line once (the
// sanitizers check).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <set>
#include <vector>

#include "FuzzByteReader.h"
#include "document/CaptureRecords.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "model/KVPdf.h"
#include "KVPdf/tables/TableDetector.h"

namespace {

// Specials 0.75 and -0.75 (the browser's rule width) and 2^31; other bytes
// are half points with a quarter on odd bytes.
const double kExtraNumbers[] = {0.75, -0.75, 2147483648.0};
double plainNumber(uint8_t b) { return b * 2.0 + (b & 1) * 0.25; }
const fuzzsupport::FuzzNumberCoding kNumbers = {kExtraNumbers, 3, plainNumber};

void addRule(std::vector<CapturedRule>& rules, int kind, double x, double y, double w, double h, int color) {
  CapturedRule r;
  r.kind = kind;
  r.x = x, r.y = y, r.width = w, r.height = h;
  if (kind == capturedRuleFilledBox) {
    r.fillRed = color, r.fillGreen = 255 - color, r.fillBlue = color / 2;
  } else {
    r.paintRed = color, r.paintGreen = color / 3, r.paintBlue = 255 - color;
  }
  rules.push_back(r);
}

// A line of words; some of them under links when link has bits set.
void addWordLine(KVPdfPage* page, double x, double y, int words, double dx, uint8_t link) {
  KVPdfText* t = new KVPdfText();
  std::u32string text;
  for (int k = 0; k < words; ++k) {
    KVPdfSubText w;
    w.wideText = std::u32string(1 + k % 3, static_cast<char32_t>(U'a' + k));
    w.xMin = x + k * dx;
    w.xMax = w.xMin + 6.0 * static_cast<double>(w.wideText.size());
    w.yMin = y, w.yMax = y + 8;
    if (k > 0) text += U' ';
    bool linked = (link >> (k & 3)) & 1;
    if (link != 0) {
      TextLinkSegment s;
      s.isLink = linked;
      s.text = (k > 0 ? std::u32string(U" ") : std::u32string()) + w.wideText;
      s.url = linked ? "u" : "";
      t->linkSegments.push_back(s);
      t->hasLink = t->hasLink || linked;
    }
    text += w.wideText;
    t->subTexts.push_back(w);
  }
  if (!t->hasLink) t->linkSegments.clear();
  t->wideText = text;
  t->text = "w";
  t->xMin = x, t->yMin = y, t->yMax = y + 8;
  t->xMax = t->subTexts.back().xMax;
  t->rotation = link >> 7;
  page->texts.push_back(t);
}

size_t wordCount(const std::vector<const KVPdfText*>& lines) {
  size_t n = 0;
  for (const KVPdfText* line : lines) n += line->subTexts.size();
  return n;
}

void check(const KVPdfPage& page, size_t wordsBefore) {
  std::set<const KVPdfText*> owned(page.texts.begin(), page.texts.end());
  std::set<const KVPdfText*> free = owned;
  std::set<const KVPdfText*> all = owned;
  for (const TableRecord& t : page.tables) {
    if (!t.accepted && !t.cells.empty()) __builtin_trap();
    for (const TableCellRecord& c : t.cells) {
      for (const TableCellBorder* b : {&c.borderLeft, &c.borderRight, &c.borderTop, &c.borderBottom})
        if (b->drawn && !std::isfinite(b->width)) __builtin_trap();
      for (const KVPdfText* line : c.texts) {
        if (free.count(line) || !line->inTableCell) __builtin_trap();
        all.insert(line);
        std::u32string joined;
        for (const TextLinkSegment& s : line->linkSegments) joined += s.text;
        if (line->hasLink && joined != line->wideText) __builtin_trap();
      }
      if (c.mergeContinue) continue;
      int pieces = 1;
      double bottom = c.bottom;
      for (const TableCellRecord& d : t.cells) {
        if (d.mergeContinue && d.left == c.left && d.right == c.right && d.top == bottom && d.rowSpan == c.rowSpan &&
            d.texts == c.texts) {
          bottom = d.bottom;
          ++pieces;
        }
      }
      if (c.rowSpan > 1 && pieces != c.rowSpan) __builtin_trap();
    }
  }
  if (wordCount(std::vector<const KVPdfText*>(all.begin(), all.end())) != wordsBefore) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static bool init = [] {
    engineLimits.tableMaxWorkSteps = 1 << 18;
    setErrorsQuiet(true);
    return true;
  }();
  (void)init;
  KVPdf model;
  KVPdfPage* page = new KVPdfPage();
  page->owner = &model;
  model.pages.push_back(page);
  std::vector<CapturedRule> rules;
  fuzzsupport::FuzzByteReader program(data, size, kNumbers);
  while (program.more() && rules.size() < 2000) {
    uint8_t op = program.byte() & 7;
    if (op <= 2) {
      static const int kinds[3] = {capturedRuleLine, capturedRuleStrokedBox, capturedRuleFilledBox};
      double x = program.number(), y = program.number(), w = program.number(), h = program.number();
      if (op == 0) {
        // Thin rules: one side small, as the capture classifies them.
        if (program.byte() & 1)
          w = std::fmod(w, 4.0);
        else
          h = std::fmod(h, 4.0);
      }
      addRule(rules, kinds[op], x, y, w, h, program.byte());
    } else if (op == 3) {
      KVPdfText* t = new KVPdfText();
      t->xMin = program.number();
      t->yMin = program.number();
      t->xMax = t->xMin + 10;
      t->yMax = t->yMin + 8;
      t->text = "w";
      page->texts.push_back(t);
    } else if (op == 4) {
      PathRecord path;
      path.kind = 0;
      int n = 1 + (program.byte() & 3);
      double x = program.number(), y = program.number();
      for (int i = 0; i < n; ++i) {
        PathSegment s;
        s.segmentKind = 0;
        s.lineX0 = x, s.lineY0 = y;
        s.lineX1 = x = program.number();
        s.lineY1 = y = program.number();
        path.segments.push_back(s);
      }
      page->paths.push_back(path);
    } else if (op == 5) {
      double x = program.number(), y = program.number();
      int cols = 1 + (program.byte() & 7), rowCount = 1 + (program.byte() & 7);
      double dx = program.number(), dy = program.number();
      uint8_t skip = program.byte();
      const double w = 0.75;
      int edge = 0;
      for (int r = 0; r <= rowCount; ++r)
        for (int c = 0; c < cols; ++c, ++edge)
          if (!((skip >> (edge & 7)) & 1) || r == 0 || r == rowCount)
            addRule(rules, capturedRuleLine, x + c * dx - w, y + r * dy - w, dx + w, w, 0);
      for (int c = 0; c <= cols; ++c)
        for (int r = 0; r < rowCount; ++r, ++edge)
          if (!((skip >> (edge & 7)) & 1) || c == 0 || c == cols)
            addRule(rules, capturedRuleLine, x + c * dx - w, y + r * dy, w, dy, 0);
    } else if (op == 6) {
      uint8_t k = program.byte();
      if (!rules.empty()) rules[k % rules.size()].kind = (k & 7) - 2;
    } else if (op == 7) {
      double x = program.number(), y = program.number();
      int words = 1 + (program.byte() & 7);
      double dx = program.number();
      addWordLine(page, x, y, words, dx, program.byte());
    }
  }
  size_t words = wordCount(std::vector<const KVPdfText*>(page->texts.begin(), page->texts.end()));
  detectTables(rules, page);
  check(*page, words);
  return 0;
}
