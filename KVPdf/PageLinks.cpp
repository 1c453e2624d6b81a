// The hyperlink step of a page the graphics pass did not analyse.
#include "KVPdf/GraphicsPass.h"

#include "model/HyperlinkSegments.h"
#include "model/KVPdf.h"

namespace {

// The kind of a link record that opens a URI.
const int kUriLink = 3;

bool hasUriLink(const KVPdfPage* page) {
  for (const LinkRecord& link : page->links)
    if (link.kind == kUriLink) return true;
  return false;
}

}  // namespace

void attachLinksOfTextPage(KVPdf* model, int pageIndex) {
  if (!model || pageIndex < 0 || static_cast<size_t>(pageIndex) >= model->pages.size()) return;
  if (hasUriLink(model->pages[static_cast<size_t>(pageIndex)])) attachPageHyperlinks(model, pageIndex);
}
