#include "model/KVPdfPage.h"

#include <unordered_set>

#include "model/KVPdfImage.h"
#include "model/KVPdfText.h"

KVPdfPage::KVPdfPage() = default;

KVPdfPage::~KVPdfPage() {
  // Lines moved into table cells stay the page's; row pieces of one cell
  // share them, and a line may still sit in a list as well. Collect every
  // line once before deleting.
  std::unordered_set<KVPdfText*> lines;
  std::vector<KVPdfText*> order;
  auto take = [&](KVPdfText* line) {
    if (line && lines.insert(line).second) order.push_back(line);
  };
  for (KVPdfText* line : texts) take(line);
  for (KVPdfText* line : floatingTexts) take(line);
  for (const TableRecord& table : tables)
    for (const TableCellRecord& cell : table.cells)
      for (KVPdfText* line : cell.texts) take(line);
  for (KVPdfText* line : order) delete line;
  for (KVPdfImage* image : images) delete image;
}

KVPdfImage::~KVPdfImage() = default;
