// The document's link hook: the go-to and URI links of the page just
// rendered become link records of the page that the device's page model
// began for it. It lives with the interpreter, beside the rendering entry
// points, because it reads the page model that the output devices carry.
#include <algorithm>

#include "document/DocCatalog.h"
#include "document/Link.h"
#include "document/PdfDocument.h"
#include "interpreter/OutputDev.h"
#include "model/KVPdf.h"
#include "model/Utf8Text.h"

void PdfDocument::recordPageLinks(OutputDev* out, int pageNum) {
  if (!ok || !out || !links || pageNum < 1 || pageNum > cat->pageCount()) return;
  KVPdf& model = out->pageModel;
  if (model.pages.empty()) return;
  KVPdfPage* modelPage = model.pages.back();
  const PdfRect* media = cat->page(pageNum)->mediaBox();
  double h = media->y2 - media->y1;
  // The link rectangles go through the same transform as the page's text:
  // the crop box's origin, an offset media box and the rotation included.
  const double* m = out->pageTransform();

  for (int i = 0; i < links->count(); ++i) {
    LinkArea* area = links->area(i);
    LinkAction* action = area->action();
    if (!action || !action->isOk()) continue;
    int kind = action->kind();
    if (kind != linkActionGoTo && kind != linkActionURI) continue;

    LinkRecord record;
    record.kind = kind;
    double xs[4] = {area->x1(), area->x2(), area->x1(), area->x2()};
    double ys[4] = {area->y1(), area->y1(), area->y2(), area->y2()};
    for (int k = 0; k < 4; ++k) {
      double dx = m[0] * xs[k] + m[2] * ys[k] + m[4];
      double dy = m[1] * xs[k] + m[3] * ys[k] + m[5];
      if (k == 0) {
        record.left = record.right = dx;
        record.top = record.bottom = dy;
      } else {
        record.left = std::min(record.left, dx);
        record.right = std::max(record.right, dx);
        record.top = std::min(record.top, dy);
        record.bottom = std::max(record.bottom, dy);
      }
    }

    if (kind == linkActionURI) {
      const ByteString* uri = static_cast<LinkURI*>(action)->uriText();
      if (uri) {
        record.target.assign(uri->cString(), static_cast<size_t>(uri->length()));
        // Read as UTF-8 (or as UTF-16 after its byte-order mark) whatever
        // the process locale; ill-formed bytes become U+FFFD.
        record.uri = pdfStringToUtf8(record.target);
      }
    } else {
      LinkGoTo* goTo = static_cast<LinkGoTo*>(action);
      if (const LinkDestination* dest = goTo->destination()) {
        record.destLeft = dest->left();
        record.destTop = h - dest->top();
        record.destPage = dest->isPageRef() ? dest->pageRef().num : dest->pageNumber();
      } else if (const ByteString* name = goTo->namedDestination()) {
        record.target.assign(name->cString(), static_cast<size_t>(name->length()));
      }
    }
    modelPage->links.push_back(record);
  }
}
