#include "document/Annotation.h"

#include <cmath>

#include "document/DocCatalog.h"
#include "document/XrefTable.h"

PageAnnotation::PageAnnotation(XrefTable* table, PdfDict* /*acroForm*/, PdfDict* annot, bool forPrint)
    : xref(table), x1(0), y1(0), x2(1), y2(1), ok(false) {
  appearanceRef.makeNull();

  // An annotation the page does not show is never drawn: it has no
  // appearance to draw, so that it neither paints nor covers what lies
  // under it. A view leaves out those flagged Hidden or NoView; a print
  // shows only those flagged Print, NoView or not, and never a Hidden one.
  const int kHidden = 2, kPrint = 4, kNoView = 32;
  PdfObject flags;
  int f = annot->lookup("F", &flags)->isInt() ? flags.getInt() : 0;
  flags.release();
  bool shown = forPrint ? (f & kPrint) != 0 && (f & kHidden) == 0 : (f & (kHidden | kNoView)) == 0;
  if (!shown) return;

  PdfObject rect;
  if (annot->lookup("Rect", &rect)->isArray() && rect.arrayCount() == 4) {
    double v[4];
    bool finite = true;
    for (int i = 0; i < 4; ++i) {
      PdfObject n;
      // An element that is not a number counts as 0.
      v[i] = rect.arrayGet(i, &n)->isNumber() ? n.number() : 0;
      n.release();
      finite = finite && std::isfinite(v[i]);
    }
    // An infinite corner (an over-long number in the file) leaves the
    // default rectangle: it would reach the devices' integer conversions.
    if (finite) {
      x1 = v[0] <= v[2] ? v[0] : v[2];
      x2 = v[0] <= v[2] ? v[2] : v[0];
      y1 = v[1] <= v[3] ? v[1] : v[3];
      y2 = v[1] <= v[3] ? v[3] : v[1];
    }
  }
  rect.release();

  // The appearance: the normal appearance of the annotation's state when it
  // names one and the normal appearance is a dictionary of states, else the
  // normal appearance itself. Only references are taken: a dictionary of
  // states is no stream. A state beside a single appearance stream is
  // ignored, as the state only selects among several.
  PdfObject ap, state, normal;
  state.makeNull();
  normal.makeNull();
  if (annot->lookup("AP", &ap)->isDict()) {
    bool byState = false;
    if (annot->lookup("AS", &state)->isName()) {
      byState = ap.dictLookup("N", &normal)->isDict();
      if (!byState) {
        normal.release();
        normal.makeNull();
      }
    }
    if (byState) {
      PdfObject chosen;
      if (normal.dictLookupRaw(state.getName(), &chosen)->isRef()) {
        appearanceRef = chosen;
        ok = true;
      } else {
        chosen.release();
        if (normal.dictLookupRaw("Off", &chosen)->isRef()) {
          appearanceRef = chosen;
          ok = true;
        } else {
          chosen.release();
        }
      }
    } else if (ap.dictLookupRaw("N", &normal)->isRef()) {
      normal.copyTo(&appearanceRef);
      ok = true;
    }
  }
  ap.release();
  state.release();
  normal.release();
}

PageAnnotation::~PageAnnotation() { appearanceRef.release(); }

AnnotationList::AnnotationList(XrefTable* table, DocCatalog* catalog, const PdfObject* annotsObj, bool forPrint) {
  annots.setGrowthStep(16);
  PdfDict* acroForm = nullptr;
  if (catalog && catalog->acroForm()->isDict()) acroForm = catalog->acroForm()->getDict();
  if (!annotsObj->isArray()) return;
  const OptionalContentConfig* optional = nullptr;
  if (catalog) optional = forPrint ? catalog->printOptionalContent() : catalog->optionalContent();
  for (int i = 0; i < annotsObj->arrayCount(); ++i) {
    PdfObject annot;
    if (annotsObj->arrayGet(i, &annot)->isDict()) {
      PageAnnotation* a = new PageAnnotation(table, acroForm, annot.getDict(), forPrint);
      // An annotation of an optional-content group that is off is not
      // drawn either.
      if (a->isOk() && optional) {
        PdfObject oc;
        if (!annot.dictLookupRaw("OC", &oc)->isNull() && !optional->shows(&oc)) {
          delete a;
          a = nullptr;
        }
        oc.release();
      }
      if (a && a->isOk()) {
        annots.append(a);
      } else if (a) {
        delete a;
      }
    }
    annot.release();
  }
}

AnnotationList::~AnnotationList() {
  for (int i = 0; i < annots.count(); ++i) delete at(i);
}
