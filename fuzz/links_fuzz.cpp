// Opens a document from memory and reads everything its pages and catalog
// say about navigation: the link list of every page (with the named
// destinations of its go-to links looked up in the catalog), the
// annotations with appearances, and the whole outline.
#include <cstdint>

#include "DocumentFuzzSupport.h"
#include "document/Annotation.h"
#include "document/DocCatalog.h"
#include "document/Link.h"
#include "document/Outline.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"

namespace {

// Pages per input are capped so that a page tree of thousands of pages
// sharing one huge "Annots" array does not make one input take minutes.
const int kMaxPages = 64;

volatile double sink;

void readLinks(PdfDocument* doc, PdfPage* page) {
  doc->buildPageLinks(page);
  LinkList* links = doc->detachLinks();
  for (int i = 0; i < links->count(); ++i) {
    LinkArea* a = links->area(i);
    sink = a->x1() + a->y2();
    links->actionAt(a->x1(), a->y1());
    LinkAction* action = a->action();
    if (action->kind() == linkActionGoTo) {
      LinkGoTo* go = static_cast<LinkGoTo*>(action);
      if (go->namedDestination()) {
        LinkDestination* dest = doc->catalog()->findNamedDestination(go->namedDestination());
        if (dest) sink = dest->top() + dest->pageNumber();
        delete dest;
      }
    }
  }
  delete links;
}

void readAnnotations(PdfDocument* doc, PdfPage* page) {
  PdfObject annots;
  page->annotations(&annots);
  AnnotationList list(doc->table(), doc->catalog(), &annots);
  annots.release();
  for (int i = 0; i < list.count(); ++i) sink = list.at(i)->xMax();
}

void readOutline(PtrList* items) {
  if (!items) return;
  for (int i = 0; i < items->count(); ++i) {
    OutlineEntry* e = static_cast<OutlineEntry*>(items->at(i));
    sink = e->titleLength();
    e->loadKids();
    readOutline(e->kids());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PdfDocument* doc = fuzzsupport::openDocument(data, size);
  if (!doc) return 0;
  if (doc->isOk()) {
    int pages = doc->pageCount() < kMaxPages ? doc->pageCount() : kMaxPages;
    for (int n = 1; n <= pages; ++n) {
      PdfPage* page = doc->catalog()->page(n);
      readLinks(doc, page);
      readAnnotations(doc, page);
    }
    readOutline(doc->outline()->items());
  }
  delete doc;
  return 0;
}
