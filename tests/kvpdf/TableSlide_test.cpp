// Tables found on a page written on its slide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVPdf/pptx/PptxSlideWriter.h"
#include "TableTestKit.h"

namespace {

using tablekit::browserGrid;
using tablekit::RulePage;

const std::vector<double> kTableColumns = {100, 160, 220, 280};

// Lines moved into cells are freed once, with the page, however many row
// pieces hold them (the sanitizers check), and the slide shows each once.
TEST(TableSlide, CellLinesAppearOnceOnTheSlide) {
  RulePage p(browserGrid(kTableColumns, {100, 120, 140, 160, 180}, {"h 2 2", "h 3 2"}) +
             "t 225 125 tallcell\nt 105 105 first\nt 300 300 free");
  EXPECT_TRUE(p.detect());
  p.page->width = 612;
  p.page->height = 792;
  std::string slide, rels;
  int pictures = 0;
  PackageMedia media;
  buildSlideParts(*p.page, media, pictures, slide, rels);
  auto count = [&](const std::string& word) {
    size_t n = 0;
    for (size_t at = slide.find(word); at != std::string::npos; at = slide.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(">tallcell<"), 1u);
  EXPECT_EQ(count(">first<"), 1u);
  EXPECT_EQ(count(">free<"), 1u);
}

}  // namespace
