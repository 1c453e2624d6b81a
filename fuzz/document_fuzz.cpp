// Opens a whole document from memory: header, cross-reference data (read or
// rebuilt), security, catalog and page tree; then walks every page's
// attributes and loads every object, reading the start of each stream.
#include <cstdint>

#include "DocumentFuzzSupport.h"
#include "document/DocCatalog.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "document/XrefTable.h"

namespace {

// Loads per input are capped so that a table of millions of empty entries
// does not make one input take minutes.
const int kMaxLoads = 1 << 14;
const int kMaxStreamBytes = 1 << 16;

volatile double sink;

void walkPages(PdfDocument* doc) {
  DocCatalog* cat = doc->catalog();
  for (int n = 1; n <= doc->pageCount(); ++n) {
    PdfPage* page = cat->page(n);
    PageAttributes* attrs = page->attributes();
    sink = page->mediaBox()->x2 + page->cropBox()->y2 + attrs->bleedBox()->x1 + attrs->trimBox()->y1 +
           attrs->artBox()->x2 + page->rotation();
    PdfObject o;
    page->contents(&o);
    o.release();
    page->annotations(&o);
    o.release();
    sink = page->contentsLost();
    cat->pageNumberOfRef(cat->pageRef(n).num, cat->pageRef(n).gen);
  }
  ByteString* meta = cat->metadataText();
  delete meta;
}

void loadObjects(PdfDocument* doc) {
  XrefTable* xref = doc->table();
  int count = xref->objectCount() < kMaxLoads ? xref->objectCount() : kMaxLoads;
  for (int num = 0; num < count; ++num) {
    const XrefEntry* e = xref->entry(num);
    PdfObject o;
    xref->loadObject(num, e && e->kind == xrefEntryUncompressed ? e->gen : 0, &o);
    if (o.isStream()) {
      o.streamReset();
      for (int i = 0; i < kMaxStreamBytes && o.streamReadChar() != -1; ++i) {
      }
      o.streamClose();
    }
    o.release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PdfDocument* doc = fuzzsupport::openDocument(data, size);
  if (!doc) return 0;
  if (doc->table() && doc->table()->isOk()) {
    if (doc->isOk()) walkPages(doc);
    loadObjects(doc);
    doc->isLinearized();
  }
  delete doc;
  return 0;
}
