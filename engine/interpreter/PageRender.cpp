// The rendering entry points of the document and its pages. They are
// declared with the document classes but live here, beside the interpreter
// they drive, so that the document library does not depend on the
// interpreter library above it.
#include <cstdio>

#include "document/Annotation.h"
#include "document/DocCatalog.h"
#include "document/Link.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"
#include "interpreter/ContentInterpreter.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/OutputDev.h"

namespace {

// The page rotation plus the requested one, brought once into 0..359.
int combinedRotation(int requested, int own) {
  // Adds the requested turn to the page's own and corrects once into 0..359: 270 plus 180 gives
  // 450, then 90, and -90 plus 0 gives 270.
  int rotate = requested + own;
  if (rotate >= 360) {
    rotate -= 360;
  } else if (rotate < 0) {
    rotate += 360;
  }
  return rotate;
}

}  // namespace

void PdfPage::render(OutputDev* out, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                     LinkList* links, DocCatalog* catalog, const StopCheck& abortCheck) {
  // Slice sizes of -1 send renderSlice down the whole-box path, so the full media or crop box is
  // drawn.
  renderSlice(out, hDPI, vDPI, rotate, useMediaBox, crop, -1, -1, -1, -1, links, catalog, abortCheck);
}

void PdfPage::renderSlice(OutputDev* out, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                          int sliceX, int sliceY, int sliceW, int sliceH, LinkList* links, DocCatalog* catalog,
                          const StopCheck& abortCheck) {
  // Only combined values of 90, 180 and 270 get their own slice branch below; any other value is
  // treated as 0.
  rotate = combinedRotation(rotate, rotation());

  PdfRect box;
  // A slice in output pixels becomes a box in default user space: at 144 dpi kx is 0.5, so at
  // rotation 0 sliceX 100 and sliceW 200 give x1 = b->x1 + 50 and x2 = b->x1 + 150.
  if (sliceW >= 0 && sliceH >= 0) {
    const PdfRect* b = useMediaBox ? mediaBox() : cropBox();
    double kx = 72.0 / hDPI;
    double ky = 72.0 / vDPI;
    double x = sliceX, y = sliceY, w = sliceW, h = sliceH;
    // A top-down device counts pixel rows from the top, so the slice's y is measured back from the
    // box's far edge in that rotation.
    bool topDown = out->isTopDown();
    // Turned a quarter, the output's rows run along page x and its columns along page y, so ky
    // scales the x extent and kx the y extent.
    if (rotate == 90) {
      box.x1 = topDown ? b->x1 + ky * y : b->x2 - ky * (y + h);
      box.x2 = topDown ? b->x1 + ky * (y + h) : b->x2 - ky * y;
      box.y1 = b->y1 + kx * x;
      box.y2 = b->y1 + kx * (x + w);
    } else if (rotate == 180) {
      box.x1 = b->x2 - kx * (x + w);
      box.x2 = b->x2 - kx * x;
      box.y1 = topDown ? b->y1 + ky * y : b->y2 - ky * (y + h);
      box.y2 = topDown ? b->y1 + ky * (y + h) : b->y2 - ky * y;
    } else if (rotate == 270) {
      box.x1 = topDown ? b->x2 - ky * (y + h) : b->x1 + ky * y;
      box.x2 = topDown ? b->x2 - ky * y : b->x1 + ky * (y + h);
      box.y1 = b->y2 - kx * (x + w);
      box.y2 = b->y2 - kx * x;
    } else {
      box.x1 = b->x1 + kx * x;
      box.x2 = b->x1 + kx * (x + w);
      box.y1 = topDown ? b->y2 - ky * (y + h) : b->y1 + ky * y;
      box.y2 = topDown ? b->y2 - ky * y : b->y1 + ky * (y + h);
    }
  } else if (useMediaBox) {
    box = *mediaBox();
  } else {
    box = *cropBox();
    // The box is already the crop box, so no crop clip is passed as well.
    crop = false;
  }

  bool trace = printCommandsOn();
  if (trace) {
    const PdfRect* m = mediaBox();
    const PdfRect* c = cropBox();
    std::printf("***** MediaBox = ll:%g,%g ur:%g,%g\n", m->x1, m->y1, m->x2, m->y2);
    std::printf("***** CropBox = ll:%g,%g ur:%g,%g\n", c->x1, c->y1, c->x2, c->y2);
    std::printf("***** Rotate = %d\n", rotation());
  }

  // The interpreter keeps a pointer to the local box and is deleted only after the annotations,
  // which draw through it too.
  ContentInterpreter* interp = new ContentInterpreter(xref, out, num, resources(), hDPI, vDPI, &box,
                                                      crop ? cropBox() : nullptr, rotate, abortCheck);
  const bool forPrint = out->makesPrint();
  // A printing device gets the catalog's print state of optional content, any other device its
  // view state; with no catalog none is set.
  if (catalog) interp->setOptionalContent(forPrint ? catalog->printOptionalContent() : catalog->optionalContent());
  PdfObject obj;
  contents(&obj);
  if (!obj.isNull()) {
    // The save and restore drop whatever state the content leaves, so link borders and annotations
    // start from the page's initial state.
    interp->pushGraphicsState();
    interp->interpretContents(&obj, true);
    interp->popGraphicsState();
  }
  obj.release();

  // Link borders go over the page content, inside their own saved state, and are flushed before
  // any annotation is laid over them.
  if (links) {
    interp->pushGraphicsState();
    for (int i = 0; i < links->count(); ++i) out->drawLinkBorder(links->area(i), catalog);
    interp->popGraphicsState();
    out->flushOutput();
  }

  annotations(&obj);
  // beginAnnotations is called only when at least one annotation is listed; each is then drawn in
  // list order, so later ones lie over earlier ones.
  AnnotationList* annotList = new AnnotationList(xref, catalog, &obj, forPrint);
  obj.release();
  if (annotList->count() > 0) {
    if (trace) std::printf("***** Annotations\n");
    out->beginAnnotations();
    for (int i = 0; i < annotList->count(); ++i) annotList->at(i)->draw(interp);
    out->flushOutput();
  }
  delete annotList;
  delete interp;
}

void PageAnnotation::draw(ContentInterpreter* interpreter) {
  PdfObject appearanceObj;
  // Only an appearance that resolves to a stream is drawn, placed with the annotation's box; any
  // other value draws nothing.
  appearance()->resolve(table(), &appearanceObj);
  if (appearanceObj.isStream()) {
    interpreter->drawAnnotationAppearance(&appearanceObj, xMin(), yMin(), xMax(), yMax());
  }
  appearanceObj.release();
}

void PdfPage::computeDefaultMatrix(double matrix[6], double hDPI, double vDPI, int rotate, bool topDown) {
  // The matrix comes from a temporary draw state over the media box, turned by the same combined
  // rotation that rendering uses.
  rotate = combinedRotation(rotate, rotation());
  const PdfRect* m = mediaBox();
  GfxDrawState* state = new GfxDrawState(hDPI, vDPI, m->x1, m->y1, m->x2, m->y2, rotate, topDown);
  for (int i = 0; i < 6; ++i) matrix[i] = state->transform()[i];
  delete state;
}

void PdfDocument::renderPage(OutputDev* out, int page, double hDPI, double vDPI, int rotate, bool useMediaBox,
                             bool crop, bool doLinks, const StopCheck& abortCheck) {
  if (!ok || page < 1 || page > cat->pageCount()) return;
  if (printCommandsOn()) std::printf("***** page %d *****\n", page);
  PdfPage* p = cat->page(page);
  // Links are built before rendering so their borders are drawn, and recorded after it, since
  // recordPageLinks reads the page model the device began for this page.
  if (doLinks) {
    buildPageLinks(p);
    p->render(out, hDPI, vDPI, rotate, useMediaBox, crop, links, cat, abortCheck);
    recordPageLinks(out, page);
  } else {
    p->render(out, hDPI, vDPI, rotate, useMediaBox, crop, nullptr, cat, abortCheck);
  }
}

void PdfDocument::renderPages(OutputDev* out, int firstPage, int lastPage, double hDPI, double vDPI, int rotate,
                              bool useMediaBox, bool crop, bool doLinks, const StopCheck& abortCheck) {
  // Pages run first to last inclusive; firstPage above lastPage renders nothing, and renderPage
  // skips any page out of range.
  for (int page = firstPage; page <= lastPage; ++page) {
    renderPage(out, page, hDPI, vDPI, rotate, useMediaBox, crop, doLinks, abortCheck);
  }
}

void PdfDocument::renderPageSlice(OutputDev* out, int page, double hDPI, double vDPI, int rotate, bool useMediaBox,
                                  bool crop, bool doLinks, int sliceX, int sliceY, int sliceW, int sliceH,
                                  const StopCheck& abortCheck) {
  if (!ok || page < 1 || page > cat->pageCount()) return;
  PdfPage* p = cat->page(page);
  // For a slice the links only feed the borders: no link records are made here.
  if (doLinks) buildPageLinks(p);
  p->renderSlice(out, hDPI, vDPI, rotate, useMediaBox, crop, sliceX, sliceY, sliceW, sliceH,
                 doLinks ? links : nullptr, cat, abortCheck);
}
