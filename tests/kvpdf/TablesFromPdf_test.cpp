// Tables of real PDF pages: the text lines come from the pages through the
// document, the interpreter and the text device; the captured rules are the
// rectangles PyMuPDF reports, classified as the capture classifies them
// (tests/scripts/make_table_fixtures.py). The expected tables are written
// from the HTML that Chromium printed, or from the drawing code.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "InterpTestKit.h"
#include "TextDevTestKit.h"
#include "TableTestKit.h"

namespace {

std::string unhex(const std::string& h) {
  if (h == "-") return "";
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

struct Word {
  int page;
  double x0, y0, x1, y1;
  std::string text;
};

struct ExpectedCell {
  int row, column, columnSpan, rowSpan;
  std::string fill;  // RRGGBB or empty
  std::string text;
  // The line along the left, right, top and bottom edges: "RRGGBB/WIDTH"
  // or "-"; none given when the fixture does not say.
  std::vector<std::string> borders;
};

struct ExpectedTable {
  int page, rows, columns;
  std::vector<ExpectedCell> cells;
};

struct Fixture {
  std::map<int, std::vector<CapturedRule>> rules;  // by page
  std::vector<Word> words;
  std::vector<ExpectedTable> tables;
};

Fixture readFixture(const std::string& base) {
  Fixture f;
  {
    std::ifstream in(base + ".rules");
    std::string line;
    int page = 0;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string op;
      if (!(s >> op)) continue;
      if (op == "page") {
        s >> page;
        f.rules[page];
        continue;
      }
      CapturedRule r;
      r.kind = op == "r" ? capturedRuleLine : op == "b" ? capturedRuleStrokedBox : capturedRuleFilledBox;
      std::string hex;
      s >> r.x >> r.y >> r.width >> r.height >> hex;
      tablekit::setColor(r, hex);
      f.rules[page].push_back(r);
    }
  }
  {
    std::ifstream in(base + ".words");
    std::string tag, hex;
    Word w;
    while (in >> tag >> w.page >> w.x0 >> w.y0 >> w.x1 >> w.y1 >> hex) {
      w.text = unhex(hex);
      f.words.push_back(w);
    }
  }
  {
    std::ifstream in(base + ".expect");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string op;
      if (!(s >> op)) continue;
      if (op == "table") {
        ExpectedTable t;
        s >> t.page >> t.rows >> t.columns;
        f.tables.push_back(t);
      } else if (op == "cell" && !f.tables.empty()) {
        ExpectedCell c;
        std::string fill, hex;
        s >> c.row >> c.column >> c.columnSpan >> c.rowSpan >> fill >> hex;
        c.fill = fill == "-" ? "" : fill;
        c.text = unhex(hex);
        std::string border;
        while (s >> border) c.borders.push_back(border);
        f.tables.back().cells.push_back(c);
      }
    }
  }
  return f;
}

// The words PyMuPDF finds inside the cell (their centre in its box), in
// PyMuPDF's order, joined by spaces.
std::string wordsInside(const std::vector<Word>& words, int page, const TableCellRecord& c) {
  std::string s;
  for (const Word& w : words) {
    double cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
    if (w.page == page && c.left < cx && cx < c.right && c.top < cy && cy < c.bottom)
      s += (s.empty() ? "" : " ") + w.text;
  }
  return s;
}

std::string cellText(const TableCellRecord& c) {
  std::string s;
  for (const KVPdfText* t : c.texts) s += (s.empty() ? "" : " ") + t->text;
  return s;
}

// The edge lies within 1 point of a side of a captured rectangle.
bool nearRuleEdge(const std::vector<CapturedRule>& rules, double v, bool vertical) {
  for (const CapturedRule& r : rules) {
    if (r.kind == capturedRuleFilledBox) continue;
    double a = vertical ? r.x : r.y, b = a + (vertical ? r.width : r.height);
    if (std::fabs(v - a) <= 1 || std::fabs(v - b) <= 1) return true;
    bool thin = std::fabs(vertical ? r.width : r.height) < 4;
    if (thin && std::min(a, b) - 1 <= v && v <= std::max(a, b) + 1) return true;
  }
  return false;
}

// An edge's line as the fixtures write it: "RRGGBB/WIDTH" with the width
// to a tenth of a point, or "-".
std::string borderText(const TableCellBorder& b) {
  if (!b.drawn) return "-";
  char width[32];
  std::snprintf(width, sizeof width, "%.1f", b.width);
  return tablekit::hexColor(b.color).substr(1) + "/" + width;
}

std::string expectedBorder(const std::string& b) {
  size_t slash = b.find('/');
  if (slash == std::string::npos) return b;
  char width[32];
  std::snprintf(width, sizeof width, "%.1f", std::stod(b.substr(slash + 1)));
  return b.substr(0, slash) + "/" + width;
}

// The words of lines, each line's words in order, lines sorted.
std::multiset<std::string> wordsOf(const std::vector<const KVPdfText*>& lines) {
  std::multiset<std::string> words;
  for (const KVPdfText* line : lines)
    for (const KVPdfSubText& w : line->subTexts) words.insert(w.text);
  return words;
}

struct PdfCase {
  const char* name;
  int rejected;  // outlines traced and rejected on the first page
};

class TablesFromPdf : public testing::TestWithParam<PdfCase> {};

TEST_P(TablesFromPdf, CellsMatchTheDocument) {
  std::string base = std::string(TEST_DATA_DIR) + "/tables/" + GetParam().name;
  Fixture fx = readFixture(base);
  ASSERT_FALSE(fx.rules.empty());

  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  PdfDocument* doc = interpkit::openFile(base + ".pdf");
  ASSERT_TRUE(doc->isOk());
  for (int pg = 1; pg <= doc->pageCount(); ++pg) {
    testing::internal::CaptureStderr();
    doc->renderPage(&dev, pg, 72, 72, 0, false, true, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "page " << pg;
  }
  int pages = doc->pageCount();
  delete doc;
  ASSERT_EQ(dev.pageModel.pages.size(), static_cast<size_t>(pages));

  for (int pg = 1; pg <= pages; ++pg) {
    SCOPED_TRACE("page " + std::to_string(pg));
    KVPdfPage* page = dev.pageModel.pages[static_cast<size_t>(pg - 1)];
    std::vector<KVPdfText*> before = page->texts;
    const std::multiset<std::string> wordsBefore =
        wordsOf(std::vector<const KVPdfText*>(before.begin(), before.end()));
    std::vector<CapturedRule> rules = fx.rules[pg];
    ASSERT_TRUE(detectTables(rules, page));

    std::vector<const ExpectedTable*> expected;
    for (const ExpectedTable& t : fx.tables)
      if (t.page == pg) expected.push_back(&t);
    std::vector<const TableRecord*> found;
    int rejected = 0;
    for (const TableRecord& t : page->tables) {
      if (!t.accepted) {
        EXPECT_TRUE(t.cells.empty());
        ++rejected;
        continue;
      }
      found.push_back(&t);
    }
    if (pg == 1) {
      EXPECT_EQ(rejected, GetParam().rejected);
    }
    ASSERT_EQ(found.size(), expected.size()) << [&] {
      std::string s;
      for (const TableRecord& t : page->tables) s += tablekit::RulePage::describe(t) + "\n";
      return s;
    }();

    std::set<const KVPdfText*> inCells;
    for (size_t k = 0; k < found.size(); ++k) {
      const TableRecord& t = *found[k];
      const ExpectedTable& e = *expected[k];
      SCOPED_TRACE(tablekit::RulePage::describe(t));
      EXPECT_EQ(t.rows, e.rows);
      EXPECT_EQ(t.columns, e.columns);
      EXPECT_TRUE(t.closedOutline);
      size_t pieces = 0;
      for (const ExpectedCell& c : e.cells) pieces += static_cast<size_t>(c.rowSpan);
      EXPECT_EQ(t.cells.size(), pieces);
      for (const ExpectedCell& c : e.cells) {
        SCOPED_TRACE("cell " + std::to_string(c.row) + "." + std::to_string(c.column) + " " + c.text);
        const TableCellRecord* head = nullptr;
        int continued = 0;
        for (const TableCellRecord& d : t.cells) {
          if (d.row == c.row && d.column == c.column && !d.mergeContinue) head = &d;
          if (d.column == c.column && d.mergeContinue && d.row > c.row && d.row < c.row + c.rowSpan) ++continued;
        }
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->columnSpan, c.columnSpan);
        EXPECT_EQ(head->rowSpan, c.rowSpan);
        EXPECT_EQ(head->mergeStart, c.rowSpan > 1);
        EXPECT_EQ(continued, c.rowSpan - 1);
        EXPECT_EQ(head->hasFill, !c.fill.empty());
        if (head->hasFill) {
          EXPECT_EQ(tablekit::hexColor(head->fillColor), "#" + c.fill);
        }
        EXPECT_EQ(cellText(*head), c.text);
        // The whole cell: from the head piece's top to the last piece's bottom.
        TableCellRecord whole = *head;
        for (const TableCellRecord& d : t.cells)
          if (d.column == c.column && d.mergeContinue && d.row == c.row + c.rowSpan - 1) whole.bottom = d.bottom;
        EXPECT_EQ(wordsInside(fx.words, pg, whole), c.text);
        EXPECT_TRUE(nearRuleEdge(rules, whole.left, true)) << whole.left;
        EXPECT_TRUE(nearRuleEdge(rules, whole.right, true)) << whole.right;
        EXPECT_TRUE(nearRuleEdge(rules, whole.top, false)) << whole.top;
        EXPECT_TRUE(nearRuleEdge(rules, whole.bottom, false)) << whole.bottom;
        for (const KVPdfText* line : head->texts) {
          EXPECT_TRUE(line->inTableCell);
          EXPECT_TRUE(inCells.insert(line).second) << "line in two cells: " << line->text;
        }
        if (c.borders.size() != 4) continue;
        // The whole cell's outer edges carry the page's lines; the edges
        // between its row pieces none.
        std::vector<const TableCellRecord*> pieces;
        for (const TableCellRecord& d : t.cells)
          if (d.column == c.column && d.row >= c.row && d.row < c.row + c.rowSpan &&
              (d.row == c.row ? &d == head : d.mergeContinue))
            pieces.push_back(&d);
        ASSERT_EQ(pieces.size(), static_cast<size_t>(c.rowSpan));
        for (size_t k = 0; k < pieces.size(); ++k) {
          const TableCellRecord& d = *pieces[k];
          EXPECT_EQ(borderText(d.borderLeft), expectedBorder(c.borders[0])) << "left, piece " << k;
          EXPECT_EQ(borderText(d.borderRight), expectedBorder(c.borders[1])) << "right, piece " << k;
          EXPECT_EQ(borderText(d.borderTop), k == 0 ? expectedBorder(c.borders[2]) : "-") << "piece " << k;
          EXPECT_EQ(borderText(d.borderBottom), k + 1 == pieces.size() ? expectedBorder(c.borders[3]) : "-")
              << "piece " << k;
        }
      }
    }
    // Lines moved into cells left the free text; the others stayed, in
    // order. Lines cut between cells gave their words to the pieces: no
    // word is lost or doubled.
    std::vector<KVPdfText*> stayed;
    for (KVPdfText* line : before)
      if (std::find(page->texts.begin(), page->texts.end(), line) != page->texts.end()) stayed.push_back(line);
    EXPECT_EQ(page->texts, stayed);
    for (const KVPdfText* line : page->texts) EXPECT_FALSE(line->inTableCell) << line->text;
    std::vector<const KVPdfText*> after(page->texts.begin(), page->texts.end());
    after.insert(after.end(), inCells.begin(), inCells.end());
    EXPECT_EQ(wordsOf(after), wordsBefore);
  }
}

// The bordered boxes of html-nested and the frame and boxed paragraph of
// rl-nontables are traced as outlines and rejected: too few crossings.
INSTANTIATE_TEST_SUITE_P(Fixtures, TablesFromPdf,
                         testing::Values(PdfCase{"html-basic", 0}, PdfCase{"html-spans", 0}, PdfCase{"html-nested", 2},
                                         PdfCase{"html-long", 0}, PdfCase{"html-borders", 0},
                                         PdfCase{"cairo-grid", 0},
                                         PdfCase{"rl-nontables", 2}),
                         [](const testing::TestParamInfo<PdfCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
