// Table detection asked to stop while it works: it ends quietly, and the
// page keeps its lines and gets no table, as if no grid had been drawn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVPdf/tables/TableDetector.h"
#include "model/KVPdf.h"

namespace {

// A ruled grid of rows x 3 cells, 20 points a row, with a word in each cell
// (the page owns the lines).
struct GridPage {
  explicit GridPage(int rows) {
    page->width = 612;
    page->height = 40 + rows * 20;
    for (int r = 0; r <= rows; ++r) {
      CapturedRule h;
      h.kind = capturedRuleLine;
      h.x = 20, h.y = 20 + r * 20, h.width = 300, h.height = 0.5;
      rules.push_back(h);
    }
    for (int c = 0; c <= 3; ++c) {
      CapturedRule v;
      v.kind = capturedRuleLine;
      v.x = 20 + c * 100, v.y = 20, v.width = 0.5, v.height = rows * 20;
      rules.push_back(v);
    }
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 3; ++c) {
        auto* t = new KVPdfText();
        t->xMin = 30 + c * 100, t->yMin = 25 + r * 20, t->xMax = t->xMin + 30, t->yMax = t->yMin + 9;
        t->text = "w" + std::to_string(r) + "." + std::to_string(c);
        page->texts.push_back(t);
      }
  }
  std::unique_ptr<KVPdfPage> page = std::make_unique<KVPdfPage>();
  std::vector<CapturedRule> rules;
};

TEST(TableDetectionStop, EndsQuietlyWithTheLinesWhereTheyWere) {
  const int kRows = 300;
  int asked = 0;
  {
    GridPage whole(kRows);
    ASSERT_TRUE(detectTables(whole.rules, whole.page.get(), [&] { return ++asked < 0; }));
    ASSERT_EQ(whole.page->tables.size(), 1u);
    ASSERT_GT(asked, 2);
  }
  for (int firstTrue : {1, asked / 2}) {
    SCOPED_TRACE(firstTrue);
    GridPage p(kRows);
    int n = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(detectTables(p.rules, p.page.get(), [&] { return ++n >= firstTrue; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(n, firstTrue);
    EXPECT_TRUE(p.page->tables.empty());
    ASSERT_EQ(p.page->texts.size(), static_cast<size_t>(kRows * 3));
    for (KVPdfText* t : p.page->texts) EXPECT_FALSE(t->inTableCell);
  }
}

}  // namespace
