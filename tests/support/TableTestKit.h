// Pages of captured rules for the table-detector tests, and a compact text
// form of the tables found.
//
// A rule list is written one record per line:
//   r X Y W H [RRGGBB]   a thin rule (kind 2) in the paint colour
//   b X Y W H [RRGGBB]   a stroked box (kind 1)
//   f X Y W H [RRGGBB]   a filled box (kind 3) in the fill colour
//   t X Y TEXT           a text line whose top-left corner is (X, Y)
//   p X0 Y0 X1 Y1 ...    a stroked path of straight segments (a point list)
//   P W RRGGBB X0 Y0 ... the same, W points wide in the colour given
//   w Y WORD@X ...       a text line at top Y of the words given, each
//                        starting at its X, 6 points a character
//
// A found table reads "ROWSxCOLUMNS[ open] @X,Y WxH:" (open when its outline
// was not closed by four corners; "rejected @X,Y WxH" when it failed
// validation), then one entry per cell in the stored order:
//   ROW.COLUMN LEFT,TOP WxH
// followed, when they differ from the defaults, by "span=CxR" (column and
// row spans), "start" or "cont" (row pieces), "#RRGGBB" (the fill) or
// "border#RRGGBB" (a border colour other than black, without fill) and the
// cell's text lines in quotes.
#pragma once

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "document/CaptureRecords.h"
#include "model/KVPdf.h"
#include "model/Utf8Text.h"
#include "KVPdf/tables/TableDetector.h"

namespace tablekit {

inline std::string number(double v) {
  char b[64];
  if (v == std::trunc(v) && std::fabs(v) < 1e9)
    std::snprintf(b, sizeof b, "%.0f", v);
  else
    std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

inline std::string hexColor(int packed) {
  char b[16];
  std::snprintf(b, sizeof b, "#%02X%02X%02X", packed & 255, (packed >> 8) & 255, (packed >> 16) & 255);
  return b;
}

inline void setColor(CapturedRule& r, const std::string& hex) {
  unsigned v = hex.empty() ? 0 : static_cast<unsigned>(std::stoul(hex, nullptr, 16));
  int red = (v >> 16) & 255, green = (v >> 8) & 255, blue = v & 255;
  if (r.kind == capturedRuleFilledBox) {
    r.fillRed = red, r.fillGreen = green, r.fillBlue = blue;
  } else {
    r.paintRed = red, r.paintGreen = green, r.paintBlue = blue;
  }
}

class RulePage {
 public:
  RulePage() {
    page = new KVPdfPage();
    page->owner = &model;
    model.pages.push_back(page);
  }
  explicit RulePage(const std::string& records) : RulePage() { add(records); }

  void add(const std::string& records) {
    std::istringstream in(records);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string op;
      if (!(f >> op)) continue;
      if (op == "t") {
        double x, y;
        std::string text;
        f >> x >> y;
        std::getline(f >> std::ws, text);
        this->text(x, y, text);
      } else if (op == "w") {
        double y;
        f >> y;
        std::vector<std::pair<double, std::string>> words;
        std::string word;
        while (f >> word) {
          size_t at = word.rfind('@');
          words.emplace_back(std::stod(word.substr(at + 1)), word.substr(0, at));
        }
        this->words(y, words);
      } else if (op == "p" || op == "P") {
        PathRecord path;
        if (op == "P") {
          std::string hex;
          f >> path.lineWidth >> hex;
          unsigned v = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
          path.red = (v >> 16) & 255, path.green = (v >> 8) & 255, path.blue = v & 255;
        }
        std::vector<double> v;
        double d;
        while (f >> d) v.push_back(d);
        path.kind = 0;
        for (size_t i = 0; i + 3 < v.size(); i += 2) {
          PathSegment s;
          s.segmentKind = 0;
          s.lineX0 = v[i], s.lineY0 = v[i + 1], s.lineX1 = v[i + 2], s.lineY1 = v[i + 3];
          path.segments.push_back(s);
        }
        page->paths.push_back(path);
      } else {
        CapturedRule r;
        r.kind = op == "r" ? capturedRuleLine : op == "b" ? capturedRuleStrokedBox : capturedRuleFilledBox;
        std::string hex;
        f >> r.x >> r.y >> r.width >> r.height >> hex;
        setColor(r, hex);
        rules.push_back(r);
      }
    }
  }

  KVPdfText* text(double x, double y, const std::string& s) {
    KVPdfText* t = new KVPdfText();
    t->xMin = x, t->yMin = y, t->xMax = x + 6.0 * s.size(), t->yMax = y + 9;
    t->text = s;
    t->wideText = utf8ToWide(s);
    page->texts.push_back(t);
    return t;
  }

  // A line of words at top y, each (x, text) 6 points a character wide,
  // its text the words joined by spaces.
  KVPdfText* words(double y, const std::vector<std::pair<double, std::string>>& words) {
    KVPdfText* t = new KVPdfText();
    for (const auto& w : words) {
      KVPdfSubText sub;
      sub.xMin = w.first, sub.xMax = w.first + 6.0 * w.second.size(), sub.yMin = y, sub.yMax = y + 9;
      sub.text = w.second;
      sub.wideText = utf8ToWide(w.second);
      t->text += (t->text.empty() ? "" : " ") + w.second;
      t->subTexts.push_back(sub);
    }
    t->wideText = utf8ToWide(t->text);
    t->xMin = t->subTexts.empty() ? 0 : t->subTexts.front().xMin;
    t->xMax = t->subTexts.empty() ? 0 : t->subTexts.back().xMax;
    t->yMin = y, t->yMax = y + 9, t->baseline = y + 7;
    page->texts.push_back(t);
    return t;
  }

  bool detect() { return detectTables(rules, page); }

  // The borders of every cell record of the page's accepted tables:
  // "ROW.COLUMN" then each side in the order left, right, top, bottom: its
  // letter when drawn, followed by its width when not 0.75 and its colour
  // when not black; "-" when not drawn.
  std::string borders() const {
    std::string out;
    for (const TableRecord& t : page->tables) {
      for (const TableCellRecord& c : t.cells) {
        out += (out.empty() ? "" : " | ") + std::to_string(c.row) + "." + std::to_string(c.column);
        const std::pair<char, const TableCellBorder*> sides[] = {
            {'L', &c.borderLeft}, {'R', &c.borderRight}, {'T', &c.borderTop}, {'B', &c.borderBottom}};
        for (const auto& side : sides) {
          out += " ";
          if (!side.second->drawn) {
            out += "-";
            continue;
          }
          out += side.first;
          if (side.second->width != 0.75) out += number(side.second->width);
          if (side.second->color != 0) out += hexColor(side.second->color);
        }
      }
    }
    return out;
  }

  // The tables of the page in the compact form, one per line.
  std::string tables() const {
    std::string out;
    for (const TableRecord& t : page->tables) out += describe(t) + "\n";
    return out;
  }

  // The page's free text lines, joined by "|".
  std::string freeTexts() const {
    std::string s;
    for (const KVPdfText* t : page->texts) s += (s.empty() ? "" : "|") + t->text;
    return s;
  }

  static std::string describe(const TableRecord& t) {
    std::string frame = "@" + number(t.x) + "," + number(t.y) + " " + number(t.width) + "x" + number(t.height);
    if (!t.accepted) return "rejected " + frame;
    std::string s = std::to_string(t.rows) + "x" + std::to_string(t.columns) + (t.closedOutline ? "" : " open") +
                    " " + frame + ":";
    for (const TableCellRecord& c : t.cells) s += " " + describe(c);
    return s;
  }

  static std::string describe(const TableCellRecord& c) {
    std::string s = std::to_string(c.row) + "." + std::to_string(c.column) + " " + number(c.left) + "," +
                    number(c.top) + " " + number(c.width) + "x" + number(c.height);
    if (c.columnSpan != 1 || c.rowSpan != 1)
      s += " span=" + std::to_string(c.columnSpan) + "x" + std::to_string(c.rowSpan);
    if (c.mergeStart) s += " start";
    if (c.mergeContinue) s += " cont";
    if (c.hasFill) s += " " + hexColor(c.fillColor);
    if (!c.hasFill && c.borderColor != 0) s += " border" + hexColor(c.borderColor);
    for (const KVPdfText* line : c.texts) s += " \"" + line->text + "\"";
    return s;
  }

  KVPdf model;
  KVPdfPage* page;
  std::vector<CapturedRule> rules;
};

// The rules a browser paints for a ruled grid with collapsed borders: every
// cell edge is its own thin filled rectangle, 0.75 points thick, a
// horizontal edge just above its line y, a vertical one just left of its
// line x. Edges listed in skip ("h R C" for the horizontal edge on row line
// R of column C, "v C R" for the vertical edge on column line C of row R,
// all counted from 0) are left out, which makes spans.
inline std::string browserGrid(const std::vector<double>& xs, const std::vector<double>& ys,
                               const std::vector<std::string>& skip = {}, const std::string& color = "000000") {
  auto skipped = [&](const std::string& key) {
    for (const std::string& s : skip)
      if (s == key) return true;
    return false;
  };
  std::string out;
  const double w = 0.75;
  for (size_t r = 0; r < ys.size(); ++r)
    for (size_t c = 0; c + 1 < xs.size(); ++c) {
      if (skipped("h " + std::to_string(r) + " " + std::to_string(c))) continue;
      out += "r " + number(xs[c] - w) + " " + number(ys[r] - w) + " " + number(xs[c + 1] - xs[c] + w) + " " +
             number(w) + " " + color + "\n";
    }
  for (size_t c = 0; c < xs.size(); ++c)
    for (size_t r = 0; r + 1 < ys.size(); ++r) {
      if (skipped("v " + std::to_string(c) + " " + std::to_string(r))) continue;
      out += "r " + number(xs[c] - w) + " " + number(ys[r]) + " " + number(w) + " " + number(ys[r + 1] - ys[r]) +
             " " + color + "\n";
    }
  return out;
}

}  // namespace tablekit
