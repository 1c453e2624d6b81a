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

#include "CountingStop.h"
#include "InterpTestKit.h"
#include "TallTextPages.h"
#include "TextDevTestKit.h"
#include "document/PdfDocument.h"

namespace {

struct StopPage {
  const char* name;
  std::string (*make)(int);
  int size;
};

const StopPage kPages[] = {
    {"TallTable", tallpages::tallTable, 160},
    {"LongColumn", tallpages::longColumn, 900},
    {"WordsThenFills", tallpages::wordsThenFills, 900},
};

// What the page model holds of a page's lines.
std::vector<std::string> lineSummary(const KVPdfPage* page) {
  std::vector<std::string> out;
  for (const KVPdfText* t : page->texts)
    out.push_back(t->text + "@" + std::to_string(t->xMin) + "," + std::to_string(t->yMin) + "/" +
                  std::to_string(t->column) + "/" + std::to_string(t->subTexts.size()));
  return out;
}

bool pageAbortAlways() { return true; }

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
  std::unique_ptr<PdfDocument> doc(openBytes(tallpages::tallTable(200)));
  ASSERT_TRUE(doc->isOk());
  CountingStop stop;
  stop.firstTrue = 1;
  TextOutputDev dev("unused.pptx", true, false, false);
  dev.setStopCheck(stop.check());
  doc->renderPage(&dev, 1, 72, 72, 0, false, true, true, pageAbortAlways);
  EXPECT_EQ(stop.asked, 1);
  EXPECT_TRUE(dev.pageStopped());
  EXPECT_TRUE(dev.pageModel.pages[0]->texts.empty());
}

}  // namespace
