// What real PDF pages give the runs of a slide: table-cell runs with the
// font sizes PyMuPDF reads, and text without control characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "InterpTestKit.h"
#include "KVPdf/pptx/PptxPackage.h"
#include "TextDevTestKit.h"

namespace {

// Renders every page of the PDF into the device's page model.
void renderAll(const std::string& pdf, TextOutputDev& dev) {
  PdfDocument* doc = interpkit::openFile(pdf);
  ASSERT_TRUE(doc->isOk()) << pdf;
  for (int page = 1; page <= doc->pageCount(); ++page) doc->renderPage(&dev, page, 72, 72, 0, false, true, true);
  delete doc;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

class CellRunSizeTest : public testing::TestWithParam<const char*> {};

// Every line of the page moved into a cell of its own, as the table
// detector moves them: each cell run's size is PyMuPDF's size of that line
// times 100, rounded (Chromium's 24.7875 points is 2479, not 2400).
TEST_P(CellRunSizeTest, CellRunsHaveTheSizesPyMuPdfReads) {
  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  std::string pdf = appFixture(GetParam());
  renderAll(pdf, dev);
  ASSERT_EQ(dev.pageModel.pages.size(), 1u);
  KVPdfPage* page = dev.pageModel.pages[0];
  ASSERT_GE(page->texts.size(), 4u);
  TableRecord table;
  table.x = 36, table.y = 36, table.width = 500, table.columns = 1;
  for (KVPdfText* line : page->texts) {
    TableCellRecord cell;
    cell.row = ++table.rows;
    cell.width = 500, cell.height = 20;
    cell.texts.push_back(line);
    line->inTableCell = true;
    table.cells.push_back(cell);
    table.height += 20;
  }
  page->texts.clear();  // the cells hold them now; the page still owns them
  page->tables.push_back(table);

  TempFolder out;
  std::string package = out / "cells.pptx";
  ASSERT_TRUE(writePptxPackage(dev.pageModel, package, KVPDF_BUILD_DATA_DIR));
  std::string report;
  EXPECT_EQ(checkPackage(package, 1, report), 0) << report;
  EXPECT_EQ(runTestScript("check_run_sizes.py", {pdf, package}, report), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Pages, CellRunSizeTest, testing::Values("sizes-reportlab.pdf", "sizes-chromium.pdf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(6, std::string(info.param).size() - 10);
                         });

// A Type 3 font whose glyphs are named by number, without ToUnicode, maps
// its codes to C0 and C1 control characters: they never reach a line or a
// word, a tab among them parts words as a space does, and the model names
// the pages that lost text that way.
TEST(ControlText, ControlCharactersAreLeftOutAndTheirPagesNamed) {
  textkit::Settings settings("", 1);
  TextOutputDev dev("unused.pptx", true, false, false);
  renderAll(appFixture("numeric-names.pdf"), dev);
  ASSERT_EQ(dev.pageModel.pages.size(), 3u);
  std::vector<std::vector<std::string>> expected = {
      {"Plain words first", "AB BA"}, {"Nothing is lost on this page"}, {"Third page", "CC"}};
  for (size_t p = 0; p < 3; ++p) {
    std::vector<std::string> lines;
    for (const KVPdfText* t : dev.pageModel.pages[p]->texts) {
      lines.push_back(t->text);
      for (char32_t c : t->wideText) EXPECT_FALSE(isControl(c)) << "page " << p + 1 << ": " << t->text;
      for (const KVPdfSubText& w : t->subTexts) {
        for (char32_t c : w.wideText) EXPECT_FALSE(isControl(c)) << "page " << p + 1 << ": " << w.text;
      }
    }
    EXPECT_EQ(lines, expected[p]) << "page " << p + 1;
  }
  ASSERT_EQ(dev.pageModel.pages[0]->texts.size(), 2u);
  EXPECT_EQ(dev.pageModel.pages[0]->texts[1]->subTexts.size(), 2u);  // the tab parts "AB" and "BA"
  EXPECT_EQ(dev.pageModel.controlTextPages, (std::vector<int>{1, 3}));
}

}  // namespace
