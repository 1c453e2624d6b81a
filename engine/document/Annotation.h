// The annotations of a page that carry a normal appearance stream, drawn
// after the page's contents into their rectangles.
#pragma once

#include "document/PdfObject.h"
#include "document/PtrList.h"

class XrefTable;
class DocCatalog;
class ContentInterpreter;

class PageAnnotation {
 public:
  // acroForm is the document's interactive-form dictionary, or none.
  // forPrint: the annotation is judged by what a print shows (its Print
  // flag) rather than by what a view shows.
  PageAnnotation(XrefTable* table, PdfDict* acroForm, PdfDict* annot, bool forPrint = false);
  ~PageAnnotation();
  PageAnnotation(const PageAnnotation&) = delete;
  PageAnnotation& operator=(const PageAnnotation&) = delete;

  // Whether an appearance stream was found for an annotation the page
  // shows (in a view, one flagged Hidden or NoView has none; in a print,
  // one flagged Hidden or not flagged Print).
  bool isOk() const { return ok; }
  // The rectangle, x min <= x max and y min <= y max, all finite; (0, 0, 1,
  // 1) when the annotation has no usable "Rect".
  double xMin() const { return x1; }
  double yMin() const { return y1; }
  double xMax() const { return x2; }
  double yMax() const { return y2; }
  XrefTable* table() const { return xref; }
  // The reference of the appearance stream, unresolved.
  const PdfObject* appearance() const { return &appearanceRef; }

  // Draws the appearance stream into the rectangle through the
  // interpreter's annotation entry; draws nothing when the appearance does
  // not load as a stream. Defined with the content interpreter.
  void draw(ContentInterpreter* interpreter);

 private:
  XrefTable* xref;
  PdfObject appearanceRef;
  double x1, y1, x2, y2;
  bool ok;
};

class AnnotationList {
 public:
  // Reads the annotations of an "Annots" value (resolved); anything but an
  // array gives an empty list. Annotations without an appearance stream,
  // flagged Hidden or NoView, or of an optional-content group that the
  // catalog's default configuration turns off are left out. For a print
  // (forPrint), those not flagged Print or flagged Hidden are left out, and
  // groups are judged by the catalog's print configuration.
  AnnotationList(XrefTable* table, DocCatalog* catalog, const PdfObject* annots, bool forPrint = false);
  ~AnnotationList();
  AnnotationList(const AnnotationList&) = delete;
  AnnotationList& operator=(const AnnotationList&) = delete;

  int count() const { return annots.count(); }
  PageAnnotation* at(int i) const { return static_cast<PageAnnotation*>(annots.at(i)); }

 private:
  PtrList annots;
};
