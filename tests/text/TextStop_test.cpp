// A stop asked for while the text device finishes a page: the layout and
// the page model look at the request as they go, and the page they leave
// has no lines, no size and nothing in the model's font and colour sets.
// Without a stop the page is the one a device without a stop request makes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "InterpTestKit.h"
#include "TextDevTestKit.h"
#include "document/PdfDocument.h"

namespace {

// Answers true from its firstTrue-th question on (never when 0), and counts
// the questions.
struct CountingStop {
  int firstTrue = 0;
  int asked = 0;
  std::function<bool()> check() {
    return [this] { return ++asked >= firstTrue && firstTrue > 0; };
  }
};

// One page of the given size, Helvetica as /F1.
std::string pagePdf(int width, int height, const std::string& content) {
  return makePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      interpkit::streamObject("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// A ruled table of rows x 4 cells, 20 points a row, a word pair in each cell:
// every cell is a block of its own, so the blocks are many.
std::string tallTable(int rows) {
  int height = rows * 20 + 100, top = height - 50;
  std::string s = "0.5 w\n";
  for (int r = 0; r <= rows; ++r) s += "50 " + std::to_string(top - r * 20) + " m 550 " + std::to_string(top - r * 20) + " l S\n";
  s += "BT /F1 9 Tf\n";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 4; ++c)
      s += "1 0 0 1 " + std::to_string(56 + c * 125) + " " + std::to_string(top - r * 20 - 14) + " Tm (r" +
           std::to_string(r) + " c" + std::to_string(c) + ") Tj\n";
  return pagePdf(612, height, s + "ET\n");
}

// One column of lines 12 points apart: a single block of many lines.
std::string longColumn(int lines) {
  int height = lines * 12 + 100;
  std::string s = "BT /F1 10 Tf 12 TL 72 " + std::to_string(height - 50) + " Td\n";
  for (int i = 0; i < lines; ++i) s += "(line " + std::to_string(i) + " of the column) ' \n";
  return pagePdf(612, height, s + "ET\n");
}

// Words, then as many small opaque fills beside them: every word is
// compared with every fill painted after it.
std::string wordsThenFills(int n) {
  std::string s = "BT /F1 8 Tf\n";
  for (int i = 0; i < n; ++i)
    s += "1 0 0 1 " + std::to_string(20 + (i % 20) * 28) + " " + std::to_string(20 + (i / 20) * 10) + " Tm (w" +
         std::to_string(i) + ") Tj\n";
  s += "ET 0 0 1 rg\n";
  int top = 40 + (n / 20) * 10;
  for (int i = 0; i < n; ++i) s += std::to_string(i % 500) + " " + std::to_string(top + i / 500 * 3) + " 2 2 re f\n";
  return pagePdf(612, top + 3 * (n / 500) + 20, s);
}

struct StopPage {
  const char* name;
  std::string (*make)(int);
  int size;
};

const StopPage kPages[] = {
    {"TallTable", tallTable, 160},
    {"LongColumn", longColumn, 900},
    {"WordsThenFills", wordsThenFills, 900},
};

// What the page model holds of a page's lines.
std::vector<std::string> lineSummary(const KVPdfPage* page) {
  std::vector<std::string> out;
  for (const KVPdfText* t : page->texts)
    out.push_back(t->text + "@" + std::to_string(t->xMin) + "," + std::to_string(t->yMin) + "/" +
                  std::to_string(t->column) + "/" + std::to_string(t->subTexts.size()));
  return out;
}

bool pageAbortAlways(void*) { return true; }

TEST(TextStop, PageFinishingLooksAtTheStopAndLeavesTheStoppedPageEmpty) {
  textkit::Settings settings("", 1);
  for (const StopPage& c : kPages) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PdfDocument> doc(openBytes(c.make(c.size)));
    ASSERT_TRUE(doc->isOk());

    TextOutputDev plain("unused.pptx", true, false, false);
    ASSERT_EQ(interpkit::renderPage(doc.get(), &plain), "");
    ASSERT_EQ(plain.pageModel.pages.size(), 1u);
    std::vector<std::string> expected = lineSummary(plain.pageModel.pages[0]);
    ASSERT_GT(expected.size(), 100u);

    // Never stopped: the same page, and the request was asked all along.
    CountingStop never;
    TextOutputDev watched("unused.pptx", true, false, false);
    watched.setStopCheck(never.check());
    ASSERT_EQ(interpkit::renderPage(doc.get(), &watched), "");
    EXPECT_FALSE(watched.pageStopped());
    EXPECT_EQ(lineSummary(watched.pageModel.pages[0]), expected);
    EXPECT_EQ(watched.pageModel.fontNames, plain.pageModel.fontNames);
    EXPECT_EQ(watched.pageModel.colors, plain.pageModel.colors);
    EXPECT_EQ(watched.pageModel.pages[0]->height, plain.pageModel.pages[0]->height);
    ASSERT_GT(never.asked, 10);

    // Stopped at the first question, part way and at the last: asked no
    // more once it said stop, and the page is left without lines.
    for (int firstTrue : {1, 2, never.asked / 2, never.asked}) {
      SCOPED_TRACE(firstTrue);
      CountingStop stop;
      stop.firstTrue = firstTrue;
      TextOutputDev dev("unused.pptx", true, false, false);
      std::set<std::string> fontsBefore = dev.pageModel.fontNames;
      std::set<int> colorsBefore = dev.pageModel.colors;
      dev.setStopCheck(stop.check());
      EXPECT_EQ(interpkit::renderPage(doc.get(), &dev), "");
      EXPECT_EQ(stop.asked, firstTrue);
      EXPECT_TRUE(dev.pageStopped());
      ASSERT_EQ(dev.pageModel.pages.size(), 1u);
      const KVPdfPage* page = dev.pageModel.pages[0];
      EXPECT_TRUE(page->texts.empty());
      EXPECT_EQ(page->width, 0);
      EXPECT_EQ(page->height, 0);
      EXPECT_EQ(dev.pageModel.fontNames, fontsBefore);
      EXPECT_EQ(dev.pageModel.colors, colorsBefore);
      const uint32_t word[] = {'l', 'i'};
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      EXPECT_FALSE(dev.searchText(word, 2, true, true, false, false, false, false, &x0, &y0, &x1, &y1));

      // The next page starts afresh and is finished whole.
      if (firstTrue != never.asked / 2) continue;
      stop.firstTrue = 0;
      EXPECT_EQ(interpkit::renderPage(doc.get(), &dev), "");
      EXPECT_FALSE(dev.pageStopped());
      ASSERT_EQ(dev.pageModel.pages.size(), 2u);
      EXPECT_EQ(lineSummary(dev.pageModel.pages[1]), expected);
    }
  }
}

// The conversion gives the interpreter and the text device one request: a
// page whose drawing it ended is not laid out at all.
TEST(TextStop, PageWhoseDrawingWasStoppedIsNotLaidOut) {
  textkit::Settings settings("", 1);
  std::unique_ptr<PdfDocument> doc(openBytes(tallTable(200)));
  ASSERT_TRUE(doc->isOk());
  CountingStop stop;
  stop.firstTrue = 1;
  TextOutputDev dev("unused.pptx", true, false, false);
  dev.setStopCheck(stop.check());
  doc->renderPage(&dev, 1, 72, 72, 0, false, true, true, pageAbortAlways, nullptr);
  EXPECT_EQ(stop.asked, 1);
  EXPECT_TRUE(dev.pageStopped());
  EXPECT_TRUE(dev.pageModel.pages[0]->texts.empty());
}

}  // namespace
