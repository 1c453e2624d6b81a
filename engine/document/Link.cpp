/*
 * Reads a page's link annotations into a LinkList of LinkAreas. Each area keeps a normalised
 * rectangle and one LinkAction, built by fromDictionary from an action dictionary or by
 * parseDestination from a "Dest" value. Go-to actions parse explicit destinations through
 * LinkDestination. Ownership runs downward: the list deletes its areas, each area its action, and
 * each action the strings and destination it allocated. Any piece whose isOk() is false is
 * reported, deleted and left out, so the caller gets only usable links. Every PdfObject filled by
 * a lookup is released before it goes out of scope.
 */
#include "document/Link.h"

#include <cmath>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/Memory.h"

namespace {

// A position of a destination: a number sets it; with allowNull, a null or
// missing element leaves it unset. Gives false for any other value, and for
// an infinite number (an over-long one in the file), which no viewer or
// device could place.
bool readPosition(const PdfObject* array, int i, bool allowNull, double* value, bool* set) {
  // arrayGet resolves the element, so a reference to a number counts as the number; obj is
  // released on every path before returning.
  PdfObject obj;
  array->arrayGet(i, &obj);
  bool good = true;
  if (obj.isNumber() && std::isfinite(obj.number())) {
    *value = obj.number();
    if (set) *set = true;
  } else if (allowNull && obj.isNull()) {
    if (set) *set = false;
  } else {
    reportError(-1, "Bad annotation destination position");
    good = false;
  }
  obj.release();
  return good;
}

// A destination object of a go-to action: a named destination (string or
// name) or an explicit one (array).
void readGoToDestination(const PdfObject* obj, LinkDestination** dest, ByteString** named) {
  *dest = nullptr;
  *named = nullptr;
  // At most one of dest and named is set; both stay null for an unusable object, which makes
  // LinkGoTo::isOk false. The caller owns whichever string or destination is returned.
  if (obj->isString()) {
    *named = obj->getString()->clone();
  } else if (obj->isName()) {
    *named = new ByteString(obj->getName());
  } else if (obj->isArray()) {
    // A destination array that fails to parse is deleted here, so callers never see a half-read
    // destination.
    LinkDestination* d = new LinkDestination(obj);
    if (d->isOk()) {
      *dest = d;
    } else {
      delete d;
    }
  } else {
    reportError(-1, "Illegal annotation destination");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// LinkDestination

LinkDestination::LinkDestination(const PdfObject* array)
    : destKind(linkDestXYZ),
      pageIsRef(false),
      ref{-1, -1},
      pageNum(0),
      leftPos(0),
      bottomPos(0),
      rightPos(0),
      topPos(0),
      zoomFactor(0),
      changeLeftPos(false),
      changeTopPos(false),
      changeZoomFactor(false),
      ok(false) {
  // The isArray test runs first so parse never meets another type; on failure the fields keep
  // their defaults and ok stays false.
  ok = array->isArray() && parse(array);
}

bool LinkDestination::parse(const PdfObject* array) {
  int n = array->arrayCount();
  // Every kind needs at least the page and the kind name, so shorter arrays fail before any
  // element is read.
  if (n < 2) {
    reportError(-1, "Annotation destination array is too short");
    return false;
  }

  PdfObject page;
  // Read raw so that a reference to a page object stays a reference instead of being resolved to
  // the page dictionary.
  array->arrayGetRaw(0, &page);
  bool pageGood = true;
  if (page.isRef()) {
    pageIsRef = true;
    ref = page.getRef();
  } else if (page.isInt() && page.getInt() >= 0 && page.getInt() < 2147483647) {
    pageNum = page.getInt() + 1;
  } else {
    pageGood = false;
  }
  page.release();
  if (!pageGood) {
    reportError(-1, "Bad annotation destination");
    return false;
  }

  PdfObject type;
  array->arrayGet(1, &type);
  bool good = true;
  // XYZ needs no length check here: its three positions may be null, and a missing element leaves
  // the value unset.
  if (type.isName("XYZ")) {
    destKind = linkDestXYZ;
    good = readPosition(array, 2, true, &leftPos, &changeLeftPos) &&
           readPosition(array, 3, true, &topPos, &changeTopPos) &&
           readPosition(array, 4, true, &zoomFactor, &changeZoomFactor);
  } else if (type.isName("Fit") || type.isName("FitB")) {
    // Fit and FitB carry no positions, so the elements after the kind name are ignored.
    destKind = type.isName("Fit") ? linkDestFit : linkDestFitB;
  } else if (type.isName("FitH") || type.isName("FitBH")) {
    destKind = type.isName("FitH") ? linkDestFitH : linkDestFitBH;
    // Unlike XYZ, FitH and FitBH need their position to be present and a finite number; null is
    // rejected.
    if (n < 3) {
      reportError(-1, "Annotation destination array is too short");
      good = false;
    } else {
      good = readPosition(array, 2, false, &topPos, nullptr);
    }
  } else if (type.isName("FitV") || type.isName("FitBV")) {
    destKind = type.isName("FitV") ? linkDestFitV : linkDestFitBV;
    if (n < 3) {
      reportError(-1, "Annotation destination array is too short");
      good = false;
    } else {
      good = readPosition(array, 2, false, &leftPos, nullptr);
    }
  } else if (type.isName("FitR")) {
    destKind = linkDestFitR;
    // FitR reads left, bottom, right, top in array order and does not reorder them, unlike
    // LinkArea's rectangle.
    if (n < 6) {
      reportError(-1, "Annotation destination array is too short");
      good = false;
    } else {
      good = readPosition(array, 2, false, &leftPos, nullptr) && readPosition(array, 3, false, &bottomPos, nullptr) &&
             readPosition(array, 4, false, &rightPos, nullptr) && readPosition(array, 5, false, &topPos, nullptr);
    }
  } else {
    reportError(-1, "Unknown annotation destination type");
    good = false;
  }
  type.release();
  return good;
}

// ---------------------------------------------------------------------------
// LinkAction

LinkAction* LinkAction::parseDestination(const PdfObject* dest) {
  LinkAction* action = new LinkGoTo(dest);
  if (!action->isOk()) {
    delete action;
    return nullptr;
  }
  return action;
}

LinkAction* LinkAction::fromDictionary(const PdfObject* obj, const ByteString* baseUri) {
  if (!obj->isDict()) {
    reportError(-1, "Bad annotation action");
    return nullptr;
  }
  PdfObject type;
  // "S" must be a name; without it the kind of action is unknown, so nothing is built.
  if (!obj->dictLookup("S", &type)->isName()) {
    type.release();
    reportError(-1, "Bad annotation action");
    return nullptr;
  }

  LinkAction* action;
  PdfObject a, b;
  // Both are made null so that the releases below are harmless on branches that never fill one,
  // such as Launch and unknown actions.
  a.makeNull();
  b.makeNull();
  if (type.isName("GoTo")) {
    obj->dictLookup("D", &a);
    action = new LinkGoTo(&a);
  } else if (type.isName("GoToR")) {
    obj->dictLookup("F", &a);
    obj->dictLookup("D", &b);
    action = new LinkGoToR(&a, &b);
  } else if (type.isName("Launch")) {
    // Launch reads its keys straight from the whole action dictionary, not from a single looked-up
    // value.
    action = new LinkLaunch(obj);
  } else if (type.isName("URI")) {
    obj->dictLookup("URI", &a);
    action = new LinkURI(&a, baseUri);
  } else if (type.isName("Named")) {
    obj->dictLookup("N", &a);
    action = new LinkNamed(&a);
  } else if (type.isName("Movie")) {
    // The annotation is identified by its reference, so it stays unresolved.
    obj->dictLookupRaw("Annot", &a);
    obj->dictLookup("T", &b);
    action = new LinkMovie(&a, &b);
  } else {
    // Any other "S" name still yields an action that is always usable, so callers can see the
    // name.
    action = new LinkUnknown(type.getName());
  }
  a.release();
  b.release();
  type.release();

  // Each constructor reports its own problem; here an unusable action is only dropped.
  if (!action->isOk()) {
    delete action;
    return nullptr;
  }
  return action;
}

ByteString* LinkAction::fileNameOfSpec(const PdfObject* spec) {
  // A plain string spec is the file name as it stands.
  if (spec->isString()) return spec->getString()->clone();
  if (spec->isDict()) {
    ByteString* name = nullptr;
    PdfObject obj;
    // "Unix" is preferred to "F"; obj is released between the two lookups so it can be reused.
    if (spec->dictLookup("Unix", &obj)->isString()) {
      name = obj.getString()->clone();
    } else {
      obj.release();
      if (spec->dictLookup("F", &obj)->isString()) name = obj.getString()->clone();
    }
    obj.release();
    if (name) return name;
  }
  // Reached for a dictionary with neither string key as well as for any other type.
  reportError(-1, "Illegal file spec in link");
  return nullptr;
}

// ---------------------------------------------------------------------------
// The actions

LinkGoTo::LinkGoTo(const PdfObject* destObj) { readGoToDestination(destObj, &dest, &namedDest); }

LinkGoTo::~LinkGoTo() {
  delete dest;
  delete namedDest;
}

LinkGoToR::LinkGoToR(const PdfObject* fileSpec, const PdfObject* destObj) : dest(nullptr), namedDest(nullptr) {
  // A missing file name leaves fileName null, which alone makes isOk false even if the destination
  // parsed.
  fileName = LinkAction::fileNameOfSpec(fileSpec);
  readGoToDestination(destObj, &dest, &namedDest);
}

LinkGoToR::~LinkGoToR() {
  delete fileName;
  delete dest;
  delete namedDest;
}

LinkLaunch::LinkLaunch(const PdfObject* action) : fileName(nullptr), params(nullptr) {
  if (!action->isDict()) return;
  PdfObject f;
  // A non-null "F" wins outright: "Unix" is not consulted, even when "F" yields no file name.
  if (!action->dictLookup("F", &f)->isNull()) {
    fileName = LinkAction::fileNameOfSpec(&f);
    f.release();
    return;
  }
  f.release();
  PdfObject unixDict;
  if (action->dictLookup("Unix", &unixDict)->isDict()) {
    unixDict.dictLookup("F", &f);
    fileName = LinkAction::fileNameOfSpec(&f);
    f.release();
    PdfObject p;
    // Parameters are optional; a launch without them is still usable.
    if (unixDict.dictLookup("P", &p)->isString()) params = p.getString()->clone();
    p.release();
  } else {
    reportError(-1, "Bad launch-type link action");
  }
  unixDict.release();
}

LinkLaunch::~LinkLaunch() {
  delete fileName;
  delete params;
}

LinkURI::LinkURI(const PdfObject* uriObj, const ByteString* baseUri) : uri(nullptr) {
  if (!uriObj->isString()) {
    reportError(-1, "Illegal URI-type link");
    return;
  }
  const ByteString* text = uriObj->getString();
  // Without a base (null or empty), the text is kept exactly as given.
  if (!baseUri || baseUri->length() == 0) {
    uri = text->clone();
    return;
  }
  // A ':' before any '/' marks a scheme, so the URI is absolute; anything
  // else is relative to the base.
  int n = text->length();
  int i = 0;
  while (i < n && text->charAt(i) != '/' && text->charAt(i) != ':') ++i;
  if (i < n && text->charAt(i) == ':') {
    uri = text->clone();
    return;
  }
  uri = baseUri->clone();
  // The base is known to be non-empty here, so its last index is valid.
  char last = baseUri->charAt(baseUri->length() - 1);
  bool leadingSlash = n > 0 && text->charAt(0) == '/';
  if (last == '/' || last == '?') {
    int skip = leadingSlash ? 1 : 0;
    uri->appendBytes(text->cString() + skip, n - skip);
  } else {
    if (!leadingSlash) uri->appendChar('/');
    uri->appendString(text);
  }
}

LinkURI::~LinkURI() { delete uri; }

LinkNamed::LinkNamed(const PdfObject* nameObj) : actionName(nullptr) {
  if (nameObj->isName()) actionName = new ByteString(nameObj->getName());
}

LinkNamed::~LinkNamed() { delete actionName; }

LinkMovie::LinkMovie(const PdfObject* annotObj, const PdfObject* titleObj) : annotRef{-1, -1}, movieTitle(nullptr) {
  // The reference wins; the title is read only when "Annot" is not a reference.
  if (annotObj->isRef()) {
    annotRef = annotObj->getRef();
  } else if (titleObj->isString()) {
    movieTitle = titleObj->getString()->clone();
  } else {
    reportError(-1, "Movie action is missing both the Annot and T keys");
  }
}

LinkMovie::~LinkMovie() { delete movieTitle; }

LinkUnknown::LinkUnknown(const char* name) : actionName(new ByteString(name)) {}

LinkUnknown::~LinkUnknown() { delete actionName; }

// The dash array comes from the memory layer, so it is freed there, not with delete.
LinkBorder::~LinkBorder() { freeBlock(dash); }

// ---------------------------------------------------------------------------
// LinkArea

LinkArea::LinkArea(const PdfObject* annot, const ByteString* baseUri)
    : left(0), bottom(0), right(0), top(0), linkBorder(nullptr), linkAction(nullptr), ok(false) {
  // A non-dictionary is rejected without a report; ok stays false.
  if (!annot->isDict()) return;
  PdfObject rect;
  if (!annot->dictLookup("Rect", &rect)->isArray()) {
    rect.release();
    reportError(-1, "Annotation rectangle is wrong type");
    return;
  }
  double v[4];
  bool good = true;
  // The loop stops at the first element that is not a finite number.
  for (int i = 0; i < 4 && good; ++i) {
    PdfObject n;
    // Infinite values (over-long numbers) would reach the devices' integer
    // conversions: they make the rectangle as bad as a missing number.
    if (rect.arrayGet(i, &n)->isNumber() && std::isfinite(n.number())) {
      v[i] = n.number();
    } else {
      good = false;
    }
    n.release();
  }
  rect.release();
  if (!good) {
    reportError(-1, "Bad annotation rectangle");
    return;
  }
  // Corners are sorted so that x1 <= x2 and y1 <= y2: Rect [100 50 20 80] gives left 20, right
  // 100, bottom 50, top 80.
  left = v[0] <= v[2] ? v[0] : v[2];
  right = v[0] <= v[2] ? v[2] : v[0];
  bottom = v[1] <= v[3] ? v[1] : v[3];
  top = v[1] <= v[3] ? v[3] : v[1];

  PdfObject obj;
  // "Dest" takes precedence; "A" is read only when "Dest" is null or absent, and a non-dictionary
  // "A" gives no action.
  if (!annot->dictLookup("Dest", &obj)->isNull()) {
    linkAction = LinkAction::parseDestination(&obj);
  } else {
    obj.release();
    if (annot->dictLookup("A", &obj)->isDict()) linkAction = LinkAction::fromDictionary(&obj, baseUri);
  }
  obj.release();
  // An annotation without a usable action is rejected, so every kept area has a non-null action;
  // linkBorder is never set here.
  ok = linkAction != nullptr;
}

LinkArea::~LinkArea() {
  delete linkBorder;
  delete linkAction;
}

// ---------------------------------------------------------------------------
// LinkList

LinkList::LinkList(const PdfObject* annots, const ByteString* baseUri) {
  areas.setGrowthStep(16);
  if (!annots->isArray()) return;
  for (int i = 0; i < annots->arrayCount(); ++i) {
    PdfObject annot;
    if (annots->arrayGet(i, &annot)->isDict()) {
      PdfObject subtype;
      // Only annotations whose Subtype is Link are read; others are skipped silently.
      if (annot.dictLookup("Subtype", &subtype)->isName("Link")) {
        LinkArea* area = new LinkArea(&annot, baseUri);
        if (area->isOk()) {
          areas.append(area);
        } else {
          delete area;
        }
      }
      subtype.release();
    }
    annot.release();
  }
}

LinkList::~LinkList() {
  // The list owns its areas; each area's destructor deletes its action.
  for (int i = 0; i < areas.count(); ++i) delete area(i);
}

LinkAction* LinkList::actionAt(double x, double y) const {
  // Searches from the end, so where rectangles overlap, the annotation later in "Annots" wins.
  for (int i = areas.count() - 1; i >= 0; --i) {
    if (area(i)->contains(x, y)) return area(i)->action();
  }
  return nullptr;
}

// Any containing area answers, so the forward order does not matter here.
bool LinkList::isOnLink(double x, double y) const {
  for (int i = 0; i < areas.count(); ++i) {
    if (area(i)->contains(x, y)) return true;
  }
  return false;
}
