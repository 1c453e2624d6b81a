#include "document/DocCatalog.h"

#include <algorithm>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/Link.h"
#include "document/Memory.h"
#include "document/Stream.h"
#include "document/XrefTable.h"

namespace {

// Nesting of Pages nodes and of name-tree nodes. Real trees are a handful
// of levels deep; the bound only keeps hostile ones off the call stack.
const int kMaxPageTreeDepth = 128;
const int kMaxNameTreeDepth = 64;

// Page and node references met a second time (a page listed twice, a
// subtree shared by two nodes) are followed at most this many times in all,
// so that a tree of shared subtrees cannot multiply into millions of pages.
const int kMaxRepeatedPageTreeNodes = 4096;

// The page arrays are sized from the tree's "Count" at first, but never
// beyond this: a wrong or hostile Count must not allocate for pages that the
// file does not hold. The arrays grow as pages are found.
const int kMaxInitialPageCapacity = 1 << 16;

// Metadata is read into one string; its length is bounded like that of any
// string the engine builds from a file.
const int kMaxMetadataLength = 1 << 28;

// What a kid of the page tree is. A page or a node says so by its Type;
// without a Type, a dictionary with a Kids array is a node and any other is
// a page whose writer left the type out. A dictionary of another Type (a
// font, the catalog) is neither: it holds no page and is passed over.
enum PageTreeKid { kidPage, kidNode, kidNeither };

PageTreeKid pageTreeKid(PdfDict* dict) {
  if (dict->hasType("Page")) return kidPage;
  if (dict->hasType("Pages")) return kidNode;
  PdfObject obj;
  bool typed = !dict->lookup("Type", &obj)->isNull();
  obj.release();
  if (typed) return kidNeither;
  bool kids = dict->lookup("Kids", &obj)->isArray();
  obj.release();
  return kids ? kidNode : kidPage;
}

bool onPath(const std::vector<PdfRef>& path, PdfRef ref) {
  for (const PdfRef& r : path) {
    if (r.num == ref.num && r.gen == ref.gen) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// PageAttributes

PageAttributes::PageAttributes(const PageAttributes* parent, PdfDict* dict) {
  if (parent) {
    media = parent->media;
    crop = parent->crop;
    hasCrop = parent->hasCrop;
    rotate = parent->rotate;
    parent->resourcesObj.copyTo(&resourcesObj);
  } else {
    media = PdfRect{0, 0, 612, 792};
    crop = PdfRect{0, 0, 0, 0};
    hasCrop = false;
    rotate = 0;
    resourcesObj.makeNull();
  }

  parseRectangle(dict, "MediaBox", &media);
  if (parseRectangle(dict, "CropBox", &crop)) {
    hasCrop = true;
  } else if (!hasCrop) {
    crop = media;
  }
  bleed = crop;
  parseRectangle(dict, "BleedBox", &bleed);
  trim = crop;
  parseRectangle(dict, "TrimBox", &trim);
  art = crop;
  parseRectangle(dict, "ArtBox", &art);

  PdfObject obj;
  if (dict->lookup("Rotate", &obj)->isInt()) rotate = obj.getInt();
  obj.release();
  // A modulo rather than repeated steps of 360: the value may be any int.
  rotate %= 360;
  if (rotate < 0) rotate += 360;

  dict->lookup("LastModified", &lastMod);
  dict->lookup("BoxColorInfo", &boxColor);
  dict->lookup("Group", &groupObj);
  dict->lookup("Metadata", &metadataObj);
  dict->lookup("PieceInfo", &pieceInfoObj);
  dict->lookup("SeparationInfo", &sepInfo);

  if (dict->lookup("Resources", &obj)->isDict()) {
    resourcesObj.release();
    resourcesObj = obj;
  } else {
    obj.release();
  }
}

PageAttributes::~PageAttributes() {
  lastMod.release();
  boxColor.release();
  groupObj.release();
  metadataObj.release();
  pieceInfoObj.release();
  sepInfo.release();
  resourcesObj.release();
}

bool PageAttributes::parseRectangle(PdfDict* dict, const char* key, PdfRect* box) {
  PdfObject arr;
  bool good = dict->lookup(key, &arr)->isArray() && arr.arrayCount() == 4;
  double v[4] = {0, 0, 0, 0};
  for (int i = 0; good && i < 4; ++i) {
    PdfObject n;
    if (arr.arrayGet(i, &n)->isNumber()) {
      v[i] = n.number();
    } else {
      good = false;
    }
    n.release();
  }
  arr.release();
  if (!good) return false;
  box->x1 = std::min(v[0], v[2]);
  box->y1 = std::min(v[1], v[3]);
  box->x2 = std::max(v[0], v[2]);
  box->y2 = std::max(v[1], v[3]);
  return true;
}

// ---------------------------------------------------------------------------
// PdfPage

PdfPage::PdfPage(XrefTable* table, int number, PdfDict* pageDict, PageAttributes* attributes)
    : xref(table), num(number), attrs(attributes), ok(true) {
  // A wrongly typed entry costs the page its annotations or contents, not
  // the whole document.
  pageDict->lookupRaw("Annots", &annots);
  if (!annots.isNull() && !annots.isArray() && !annots.isRef()) {
    reportError(-1, "Page annotations object (page %d) is wrong type (%s)", num, annots.typeName());
    annots.release();
    annots.makeNull();
  }
  pageDict->lookupRaw("Contents", &contentsObj);
  contentsGiven = !contentsObj.isNull();
  if (!contentsObj.isNull() && !contentsObj.isArray() && !contentsObj.isRef()) {
    reportError(-1, "Page contents object (page %d) is wrong type (%s)", num, contentsObj.typeName());
    contentsObj.release();
    contentsObj.makeNull();
  }
}

PdfPage::~PdfPage() {
  delete attrs;
  annots.release();
  contentsObj.release();
}

PdfObject* PdfPage::annotations(PdfObject* out) const { return annots.resolve(xref, out); }

PdfObject* PdfPage::contents(PdfObject* out) const {
  contentsObj.resolve(xref, out);
  if (!out->isArray()) return out;
  // Items that are no stream (null: a free entry, a number past the
  // table, an object written null or lost; a number, a dictionary, ...)
  // hold no content: the streams beside them are drawn. An array of
  // nothing else stays as it is.
  bool anyOther = false, anyStream = false;
  for (int i = 0; i < out->arrayCount(); ++i) {
    PdfObject item;
    out->arrayGet(i, &item);
    anyOther = anyOther || !item.isStream();
    anyStream = anyStream || item.isStream();
    item.release();
  }
  if (!anyOther || !anyStream) return out;
  PdfObject kept;
  kept.makeArray(xref);
  for (int i = 0; i < out->arrayCount(); ++i) {
    PdfObject raw, item;
    out->arrayGetRaw(i, &raw);
    if (out->arrayGet(i, &item)->isStream()) {
      kept.getArray()->add(&raw);
    } else {
      raw.release();
    }
    item.release();
  }
  out->release();
  *out = kept;
  return out;
}

namespace {

// What one Contents value (the entry, or an item of its array) holds.
enum class ContentPart { stream, none, lost };

// raw unresolved: a reference the format reads as null (a free entry, an
// object written null, ...) is no content; one whose object cannot be
// read is lost, as is anything that is no stream.
ContentPart contentPart(XrefTable* xref, const PdfObject& raw, PdfObject* resolved) {
  raw.resolve(xref, resolved);
  if (resolved->isStream()) return ContentPart::stream;
  if (resolved->isNull()) {
    return raw.isRef() && xref->objectLost(raw.getRefNum(), raw.getRefGen()) ? ContentPart::lost : ContentPart::none;
  }
  return ContentPart::lost;
}

}  // namespace

bool PdfPage::contentsLost() const {
  if (!contentsGiven) return false;
  PdfObject obj;
  ContentPart whole = contentPart(xref, contentsObj, &obj);
  bool lost = whole == ContentPart::lost && !obj.isArray();
  if (obj.isArray()) {
    // Lost when no item is a stream and some item cannot be read.
    bool anyStream = false, anyLost = false;
    for (int i = 0; !anyStream && i < obj.arrayCount(); ++i) {
      PdfObject raw, item;
      obj.arrayGetRaw(i, &raw);
      ContentPart part = contentPart(xref, raw, &item);
      anyStream = part == ContentPart::stream;
      anyLost = anyLost || part == ContentPart::lost;
      item.release();
      raw.release();
    }
    lost = !anyStream && anyLost;
  }
  obj.release();
  return lost;
}

// ---------------------------------------------------------------------------
// DocCatalog

DocCatalog::DocCatalog(XrefTable* table)
    : xref(table),
      pages(nullptr),
      pageRefs(nullptr),
      numPages(0),
      capacity(0),
      baseURI(nullptr),
      ok(true),
      repeatBudget(kMaxRepeatedPageTreeNodes),
      budgetReported(false) {
  dests.makeNull();
  nameTree.makeNull();
  metadataObj.makeNull();
  structTreeRootObj.makeNull();
  outline.makeNull();
  acroFormObj.makeNull();

  PdfObject catDict, pagesDict, obj;
  pagesDict.makeNone();
  obj.makeNone();
  xref->loadObject(xref->rootNumber(), xref->rootGeneration(), &catDict);
  if (!catDict.isDict()) {
    reportError(-1, "Catalog object is wrong type (%s)", catDict.typeName());
    ok = false;
  }
  if (ok && !catDict.dictLookup("Pages", &pagesDict)->isDict()) {
    reportError(-1, "Top-level pages object is wrong type (%s)", pagesDict.typeName());
    ok = false;
  }
  int count = 0;
  if (ok) {
    if (!pagesDict.dictLookup("Count", &obj)->isNumber()) {
      reportError(-1, "Page count in top-level pages object is wrong type (%s)", obj.typeName());
      ok = false;
    } else {
      double c = obj.number();
      count = c <= 0 ? 0 : (c >= 2147483647.0 ? 2147483647 : static_cast<int>(c));
    }
    obj.release();
  }
  if (!ok) {
    catDict.release();
    pagesDict.release();
    return;
  }

  capacity = std::min(count, std::min(xref->objectCount(), kMaxInitialPageCapacity));
  if (capacity > 0) {
    pages = static_cast<PdfPage**>(allocArray(capacity, sizeof(PdfPage*)));
    pageRefs = static_cast<PdfRef*>(allocArray(capacity, sizeof(PdfRef)));
    for (int i = 0; i < capacity; ++i) {
      pages[i] = nullptr;
      pageRefs[i] = PdfRef{-1, -1};
    }
  }

  PdfObject rootRef;
  if (catDict.dictLookupRaw("Pages", &rootRef)->isRef()) {
    treePath.push_back(rootRef.getRef());
    treeSeen.insert(pdfRefKey(rootRef.getRef()));
  }
  rootRef.release();
  int found = walkPageTree(pagesDict.getDict(), nullptr, 0, 0, true);
  pendingAllowed = false;
  treePath.clear();
  treeSeen.clear();
  pagesDict.release();
  if (found < 0) {
    ok = false;
    catDict.release();
    return;
  }
  if (numPages != count) reportError(-1, "Page count in top-level pages object is incorrect");

  catDict.dictLookup("Dests", &dests);
  if (catDict.dictLookup("Names", &obj)->isDict()) {
    obj.dictLookup("Dests", &nameTree);
  }
  obj.release();
  if (catDict.dictLookup("URI", &obj)->isDict()) {
    PdfObject base;
    if (obj.dictLookup("Base", &base)->isString()) baseURI = base.getString()->clone();
    base.release();
  }
  obj.release();
  catDict.dictLookup("Metadata", &metadataObj);
  catDict.dictLookup("StructTreeRoot", &structTreeRootObj);
  catDict.dictLookup("Outlines", &outline);
  catDict.dictLookup("AcroForm", &acroFormObj);
  if (catDict.dictLookup("OCProperties", &obj)->isDict()) {
    ocConfig = new OptionalContentConfig(xref, &obj);
    if (!ocConfig->turnsAnythingOff()) {
      delete ocConfig;
      ocConfig = nullptr;
    }
    ocPrintConfig = new OptionalContentConfig(xref, &obj, true);
  }
  obj.release();
  catDict.release();
}

DocCatalog::~DocCatalog() {
  for (int i = 0; i < numPages; ++i) delete pages[i];
  for (PdfPage* page : retired) delete page;
  for (PdfPage* page : vanished) delete page;
  for (PageAttributes* attrs : pendingAttrs) delete attrs;
  freeBlock(pages);
  freeBlock(pageRefs);
  dests.release();
  nameTree.release();
  delete baseURI;
  metadataObj.release();
  structTreeRootObj.release();
  outline.release();
  acroFormObj.release();
  delete ocConfig;
  delete ocPrintConfig;
}

int DocCatalog::walkPageTree(PdfDict* node, const PageAttributes* parentAttrs, int next, int depth, bool fresh) {
  PageAttributes* attrs = new PageAttributes(parentAttrs, node);
  PdfObject kids;
  if (!node->lookup("Kids", &kids)->isArray()) {
    reportError(-1, "Kids object (page %d) is wrong type (%s)", next + 1, kids.typeName());
    kids.release();
    delete attrs;
    return -1;
  }
  if (fresh && kidsArePendingPages(node, &kids)) {
    // The node's pages are read when asked for: a document whose pages
    // lie in many object streams opens without decoding them all.
    int pending = static_cast<int>(pendingAttrs.size());
    pendingAttrs.push_back(attrs);
    for (int i = 0; i < kids.arrayCount(); ++i) {
      PdfObject raw;
      PdfRef ref = kids.arrayGetRaw(i, &raw)->getRef();
      raw.release();
      treeSeen.insert(pdfRefKey(ref));
      addPage(nullptr, ref, next, pending);
      ++next;
    }
    kids.release();
    return next;
  }
  for (int i = 0; i < kids.arrayCount(); ++i) {
    PdfObject raw, kid;
    kids.arrayGetRaw(i, &raw);
    raw.resolve(xref, &kid);
    bool isRef = raw.isRef();
    PdfRef ref = isRef ? raw.getRef() : PdfRef{-1, -1};
    raw.release();

    PageTreeKid kind = kid.isDict() ? pageTreeKid(kid.getDict()) : kidNeither;
    bool walk = kid.isDict() && kind != kidNeither;
    if (walk && kind == kidNode) {
      if (isRef && onPath(treePath, ref)) {
        reportError(-1, "Loop in the page tree (page %d)", next + 1);
        walk = false;
      } else if (depth + 1 >= kMaxPageTreeDepth) {
        reportError(-1, "Page tree is nested too deeply (page %d)", next + 1);
        walk = false;
      }
    }
    // A node met before is a repeat, and so is everything below a repeat.
    bool kidFresh = fresh;
    if (walk && isRef && !treeSeen.insert(pdfRefKey(ref)).second) kidFresh = false;
    if (walk && !kidFresh) {
      if (repeatBudget > 0) {
        --repeatBudget;
      } else {
        if (!budgetReported) {
          reportError(-1, "Page tree refers to the same nodes too often (page %d)", next + 1);
          budgetReported = true;
        }
        walk = false;
      }
    }

    if (!kid.isDict()) {
      reportError(-1, "Kid object (page %d) is wrong type (%s)", next + 1, kid.typeName());
    } else if (kind == kidNeither) {
      PdfObject type;
      kid.dictLookup("Type", &type);
      reportError(-1, "Kid object (page %d) is neither a page nor a node of the page tree (Type %s)", next + 1,
                  type.isName() ? type.getName() : type.typeName());
      type.release();
    } else if (walk && kind == kidPage) {
      PdfPage* page = new PdfPage(xref, next + 1, kid.getDict(), new PageAttributes(attrs, kid.getDict()));
      if (!page->isOk()) {
        delete page;
        kid.release();
        kids.release();
        delete attrs;
        return -1;
      }
      addPage(page, ref, next);
      ++next;
    } else if (walk) {
      if (isRef) treePath.push_back(ref);
      next = walkPageTree(kid.getDict(), attrs, next, depth + 1, kidFresh);
      if (isRef) treePath.pop_back();
      if (next < 0) {
        kid.release();
        kids.release();
        delete attrs;
        return -1;
      }
    }
    kid.release();
  }
  kids.release();
  delete attrs;
  return next;
}

bool DocCatalog::kidsArePendingPages(PdfDict* node, PdfObject* kids) {
  // Only while opening, and only for kids that are all distinct references
  // met nowhere else in the tree, to objects held in object streams (whose
  // reading costs a stream's decoding each), as many as the node's Count
  // says it holds pages. A kid that is not a page after all makes the whole
  // tree be read again, as if none had been taken unread.
  int n = kids->arrayCount();
  if (!pendingAllowed || n == 0) return false;
  PdfObject countObj;
  bool counted = node->lookup("Count", &countObj)->isInt() && countObj.getInt() == n;
  countObj.release();
  if (!counted) return false;
  std::unordered_set<uint64_t> own;
  for (int i = 0; i < n; ++i) {
    PdfObject raw;
    kids->arrayGetRaw(i, &raw);
    bool good = raw.isRef();
    PdfRef ref = good ? raw.getRef() : PdfRef{-1, -1};
    raw.release();
    const XrefEntry* e = good ? xref->entry(ref.num) : nullptr;
    if (!e || e->kind != xrefEntryCompressed || ref.gen != 0 || treeSeen.count(pdfRefKey(ref)) != 0 ||
        !own.insert(pdfRefKey(ref)).second) {
      return false;
    }
  }
  return true;
}

PdfPage* DocCatalog::page(int n) const {
  if (n >= 1 && n <= numPages && !pages[n - 1]) const_cast<DocCatalog*>(this)->readPendingPage(n);
  if (n >= 1 && n <= numPages) return pages[n - 1];
  // A number that an earlier count gave out and the tree, read again, no
  // longer yields: a caller that kept that count gets an empty page.
  if (n > numPages && n - numPages <= static_cast<int>(vanished.size())) return vanished[n - numPages - 1];
  return nullptr;
}

void DocCatalog::readPendingPage(int n) {
  int parent = pendingParent[n - 1];
  PdfRef ref = pageRefs[n - 1];
  PdfObject kid;
  if (parent >= 0 && xref->loadObject(ref.num, ref.gen, &kid)->isDict() && pageTreeKid(kid.getDict()) == kidPage) {
    pages[n - 1] = new PdfPage(xref, n, kid.getDict(), new PageAttributes(pendingAttrs[parent], kid.getDict()));
    pendingParent[n - 1] = -1;
    kid.release();
    return;
  }
  kid.release();
  readWholePageTree();
}

void DocCatalog::readWholePageTree() {
  // The pages already handed out stay valid. The count becomes what the
  // tree yields: a kid that is no page holds none, and the pages after it
  // move up.
  int shown = numPages;
  for (int i = 0; i < numPages; ++i) {
    if (pages[i]) retired.push_back(pages[i]);
  }
  freeBlock(pages);
  freeBlock(pageRefs);
  pages = nullptr;
  pageRefs = nullptr;
  pendingParent.clear();
  numPages = 0;
  capacity = 0;
  repeatBudget = kMaxRepeatedPageTreeNodes;
  budgetReported = false;

  PdfObject catDict, pagesDict, rootRef;
  pagesDict.makeNone();
  rootRef.makeNone();
  if (xref->loadObject(xref->rootNumber(), xref->rootGeneration(), &catDict)->isDict() &&
      catDict.dictLookup("Pages", &pagesDict)->isDict()) {
    if (catDict.dictLookupRaw("Pages", &rootRef)->isRef()) {
      treePath.push_back(rootRef.getRef());
      treeSeen.insert(pdfRefKey(rootRef.getRef()));
    }
    // An unusable node ends the walk with the pages found before it.
    walkPageTree(pagesDict.getDict(), nullptr, 0, 0, true);
    treePath.clear();
    treeSeen.clear();
  }
  rootRef.release();
  pagesDict.release();
  catDict.release();
  if (numPages != shown) reportError(-1, "Page count in top-level pages object is incorrect");
  for (int n = numPages + 1; n <= shown; ++n) {
    PdfObject empty;
    empty.makeDict(xref);
    vanished.push_back(new PdfPage(xref, n, empty.getDict(), new PageAttributes(nullptr, empty.getDict())));
    empty.release();
  }
  for (PageAttributes* attrs : pendingAttrs) delete attrs;
  pendingAttrs.clear();
}

void DocCatalog::addPage(PdfPage* page, PdfRef ref, int index, int pending) {
  if (index >= capacity) {
    // Grows by half at least, so that a file whose Count says too little
    // does not cost a reallocation every few pages.
    int newCapacity = capacity + std::max(32, capacity / 2);
    pages = static_cast<PdfPage**>(reallocArray(pages, newCapacity, sizeof(PdfPage*)));
    pageRefs = static_cast<PdfRef*>(reallocArray(pageRefs, newCapacity, sizeof(PdfRef)));
    for (int i = capacity; i < newCapacity; ++i) {
      pages[i] = nullptr;
      pageRefs[i] = PdfRef{-1, -1};
    }
    capacity = newCapacity;
  }
  pages[index] = page;
  pageRefs[index] = ref;
  pendingParent.resize(static_cast<size_t>(capacity), -1);
  pendingParent[index] = pending;
  numPages = index + 1;
}

PdfRef DocCatalog::pageRef(int n) const {
  if (n < 1 || n > numPages) return PdfRef{-1, -1};
  return pageRefs[n - 1];
}

int DocCatalog::pageNumberOfRef(int num, int gen) const {
  for (int i = 0; i < numPages; ++i) {
    if (pageRefs[i].num == num && pageRefs[i].gen == gen) return i + 1;
  }
  return 0;
}

LinkDestination* DocCatalog::findNamedDestination(const ByteString* name) {
  PdfObject value;
  value.makeNull();
  // A name with a NUL byte cannot be a key of the dictionary: looked up as
  // text it would match a shorter key.
  bool textKey = std::memchr(name->cString(), '\0', name->length()) == nullptr;
  if (dests.isDict() && textKey) dests.dictLookup(name->cString(), &value);
  if (value.isNull() && nameTree.isDict()) {
    value.release();
    searchNameTree(&nameTree, name, &value);
  }
  if (value.isNull()) return nullptr;

  LinkDestination* dest = nullptr;
  if (value.isArray()) {
    dest = new LinkDestination(&value);
  } else {
    PdfObject d;
    d.makeNull();
    if (value.isDict() && value.dictLookup("D", &d)->isArray()) {
      dest = new LinkDestination(&d);
    } else {
      reportError(-1, "Bad named destination value");
    }
    d.release();
  }
  value.release();
  if (dest && !dest->isOk()) {
    delete dest;
    dest = nullptr;
  }
  return dest;
}

PdfObject* DocCatalog::searchNameTree(PdfObject* node, const ByteString* name, PdfObject* out) {
  std::vector<PdfRef> path;
  return searchNameTree(node, name, out, 0, path);
}

PdfObject* DocCatalog::searchNameTree(PdfObject* node, const ByteString* name, PdfObject* out, int depth,
                                      std::vector<PdfRef>& path) {
  out->makeNull();
  if (!node->isDict()) return out;
  PdfObject names;
  if (node->dictLookup("Names", &names)->isArray()) {
    for (int i = 0; i < names.arrayCount(); i += 2) {
      PdfObject key;
      if (names.arrayGet(i, &key)->isString()) {
        int cmp = name->compare(key.getString());
        if (cmp == 0) {
          names.arrayGet(i + 1, out);
          key.release();
          break;
        }
        if (cmp < 0) {
          key.release();
          break;
        }
      }
      key.release();
    }
    names.release();
    return out;
  }
  names.release();

  PdfObject kids;
  if (node->dictLookup("Kids", &kids)->isArray() && depth + 1 < kMaxNameTreeDepth) {
    for (int i = 0; i < kids.arrayCount(); ++i) {
      PdfObject raw, kid, limits, lo, hi;
      lo.makeNone();
      hi.makeNone();
      limits.makeNone();
      kids.arrayGetRaw(i, &raw);
      bool loop = raw.isRef() && onPath(path, raw.getRef());
      if (!loop) raw.resolve(xref, &kid);
      bool inside = !loop && kid.isDict() && kid.dictLookup("Limits", &limits)->isArray() &&
                    limits.arrayGet(0, &lo)->isString() && limits.arrayGet(1, &hi)->isString() &&
                    lo.getString()->compare(name) <= 0 && hi.getString()->compare(name) >= 0;
      if (inside) {
        if (raw.isRef()) path.push_back(raw.getRef());
        searchNameTree(&kid, name, out, depth + 1, path);
        if (raw.isRef()) path.pop_back();
      }
      lo.release();
      hi.release();
      limits.release();
      if (!loop) kid.release();
      raw.release();
      if (inside) break;
    }
  }
  kids.release();
  return out;
}

ByteString* DocCatalog::metadataText() {
  if (!metadataObj.isStream()) return nullptr;
  PdfDict* dict = metadataObj.streamDict();
  PdfObject subtype;
  subtype.makeNull();
  if (dict) dict->lookup("Subtype", &subtype);
  if (!subtype.isName("XML")) {
    reportError(-1, "Unknown Metadata type: '%s'", subtype.isName() ? subtype.getName() : "???");
  }
  subtype.release();
  ByteString* text = new ByteString();
  metadataObj.streamReset();
  for (int c; (c = metadataObj.streamReadChar()) != -1;) {
    if (text->length() >= kMaxMetadataLength) {
      reportError(-1, "Metadata stream is too long");
      break;
    }
    text->appendChar(static_cast<char>(c));
  }
  metadataObj.streamClose();
  return text;
}

// ---------------------------------------------------------------------------
// Optional content

namespace {

// Bounds on what a file's membership dictionaries make the reader do: the
// nesting of visibility expressions, the elements looked at for one
// question, and the groups one "ON" or "OFF" list names.
const int kMaxVisibilityNesting = 32;
const int kMaxVisibilityElements = 1024;
const int kMaxListedGroups = 1 << 20;

void addGroupRefs(const PdfObject* list, std::unordered_set<uint64_t>* groups) {
  if (!list->isArray()) return;
  int n = std::min(list->arrayCount(), kMaxListedGroups);
  for (int i = 0; i < n; ++i) {
    PdfObject item;
    if (list->arrayGetRaw(i, &item)->isRef()) groups->insert(pdfRefKey(item.getRef()));
    item.release();
  }
}

}  // namespace

OptionalContentConfig::OptionalContentConfig(XrefTable* table, const PdfObject* ocProperties, bool forPrint)
    : xref(table), print(forPrint) {
  PdfObject config;
  if (ocProperties->dictLookup("D", &config)->isDict()) {
    PdfObject obj;
    // "Unchanged" has no meaning in the default configuration: it leaves
    // the groups on, as "ON" does.
    baseOff = config.dictLookup("BaseState", &obj)->isName("OFF");
    obj.release();
    config.dictLookup("ON", &obj);
    addGroupRefs(&obj, &onGroups);
    obj.release();
    config.dictLookup("OFF", &obj);
    addGroupRefs(&obj, &offGroups);
    obj.release();
    if (print && config.dictLookup("AS", &obj)->isArray()) {
      int listed = 0;
      for (int i = 0; i < obj.arrayCount() && listed < kMaxListedGroups; ++i) {
        PdfObject entry, event, categories, groups;
        event.makeNull();
        categories.makeNull();
        groups.makeNull();
        if (obj.arrayGet(i, &entry)->isDict() && entry.dictLookup("Event", &event)->isName("Print")) {
          unsigned usage = 0;
          if (entry.dictLookup("Category", &categories)->isArray()) {
            for (int j = 0; j < categories.arrayCount() && j < 64; ++j) {
              PdfObject category;
              categories.arrayGet(j, &category);
              if (category.isName("Print")) usage |= kPrintUsage;
              if (category.isName("View")) usage |= kViewUsage;
              category.release();
            }
          }
          std::unordered_set<uint64_t> named;
          entry.dictLookup("OCGs", &groups);
          addGroupRefs(&groups, &named);
          listed += static_cast<int>(named.size()) + 1;
          if (usage != 0) {
            for (uint64_t key : named) printEventUsage[key] |= usage;
          }
        }
        entry.release();
        event.release();
        categories.release();
        groups.release();
      }
    }
    obj.release();
  }
  config.release();
}

bool OptionalContentConfig::viewOn(uint64_t key) const {
  if (baseOff) return onGroups.count(key) > 0;
  return offGroups.count(key) == 0;
}

bool OptionalContentConfig::groupOn(PdfRef ref) const {
  uint64_t key = pdfRefKey(ref);
  if (!print) return viewOn(key);
  auto judged = printJudged.find(key);
  if (judged != printJudged.end()) return judged->second;
  bool on;
  if (!printStateOf(ref, &on)) on = viewOn(key);
  printJudged[key] = on;
  return on;
}

bool OptionalContentConfig::printStateOf(PdfRef ref, bool* on) const {
  PdfObject group, usage;
  usage.makeNull();
  PdfObject refObj;
  refObj.makeRef(ref.num, ref.gen);
  refObj.resolve(xref, &group);
  refObj.release();
  bool given = false;
  if (group.isDict() && group.dictLookup("Usage", &usage)->isDict()) {
    // The categories the print event applies, in the order they are
    // looked at; without an "AS" entry naming the group, its print usage.
    auto applied = printEventUsage.find(pdfRefKey(ref));
    unsigned categories = applied != printEventUsage.end() ? applied->second : kPrintUsage;
    const struct {
      unsigned category;
      const char* key;
      const char* state;
    } kUsages[] = {{kPrintUsage, "Print", "PrintState"}, {kViewUsage, "View", "ViewState"}};
    for (const auto& u : kUsages) {
      if (given || !(categories & u.category)) continue;
      PdfObject entry, state;
      state.makeNull();
      if (usage.dictLookup(u.key, &entry)->isDict()) {
        entry.dictLookup(u.state, &state);
        if (state.isName("ON") || state.isName("OFF")) {
          *on = state.isName("ON");
          given = true;
        }
      }
      entry.release();
      state.release();
    }
  }
  usage.release();
  group.release();
  return given;
}

bool OptionalContentConfig::shows(const PdfObject* oc) const {
  int budget = kMaxVisibilityElements;
  return showsObject(oc, 0, budget);
}

bool OptionalContentConfig::showsObject(const PdfObject* oc, int depth, int& budget) const {
  if (--budget < 0 || depth > kMaxVisibilityNesting) return true;
  PdfObject dict;
  oc->resolve(xref, &dict);
  bool shown = true;
  if (dict.isDict()) {
    PdfObject type;
    dict.dictLookup("Type", &type);
    if (type.isName("OCMD")) {
      shown = membershipShows(&dict, depth, budget);
    } else if (oc->isRef()) {
      // A group (its "Type" is not checked: a group listed by reference
      // is one whatever it says of itself).
      shown = groupOn(oc->getRef());
    }
    type.release();
  }
  dict.release();
  return shown;
}

bool OptionalContentConfig::membershipShows(const PdfObject* dict, int depth, int& budget) const {
  PdfObject ve;
  if (dict->dictLookup("VE", &ve)->isArray()) {
    bool on = expressionOn(&ve, depth + 1, budget);
    ve.release();
    return on;
  }
  ve.release();
  PdfObject groups, policy;
  dict->dictLookupRaw("OCGs", &groups);
  if (groups.isRef()) {
    // One group by reference, or an array kept in an object of its own.
    PdfObject resolved;
    groups.resolve(xref, &resolved);
    if (resolved.isArray()) {
      groups.release();
      groups = resolved;
    } else {
      resolved.release();
    }
  }
  dict->dictLookup("P", &policy);
  bool allOn = policy.isName("AllOn"), anyOff = policy.isName("AnyOff"), allOff = policy.isName("AllOff");
  policy.release();
  int on = 0, off = 0;
  if (groups.isRef()) {
    (groupOn(groups.getRef()) ? on : off) = 1;
  } else if (groups.isArray()) {
    for (int i = 0; i < groups.arrayCount() && --budget >= 0; ++i) {
      PdfObject item;
      if (groups.arrayGetRaw(i, &item)->isRef()) ++(groupOn(item.getRef()) ? on : off);
      item.release();
    }
  }
  groups.release();
  // A membership that names no group leaves the content shown.
  if (on + off == 0) return true;
  if (allOn) return off == 0;
  if (anyOff) return off > 0;
  if (allOff) return on == 0;
  return on > 0;
}

bool OptionalContentConfig::expressionOn(const PdfObject* expr, int depth, int& budget) const {
  if (--budget < 0 || depth > kMaxVisibilityNesting) return true;
  if (expr->isRef()) {
    PdfObject resolved;
    expr->resolve(xref, &resolved);
    bool isArray = resolved.isArray();
    bool on = isArray ? expressionOn(&resolved, depth + 1, budget) : groupOn(expr->getRef());
    resolved.release();
    return on;
  }
  if (!expr->isArray() || expr->arrayCount() < 2) return true;
  PdfObject op;
  expr->arrayGet(0, &op);
  bool isAnd = op.isName("And"), isOr = op.isName("Or"), isNot = op.isName("Not");
  op.release();
  if (isNot) {
    PdfObject operand;
    expr->arrayGetRaw(1, &operand);
    bool on = !expressionOn(&operand, depth + 1, budget);
    operand.release();
    return on;
  }
  if (!isAnd && !isOr) return true;
  bool result = isAnd;
  for (int i = 1; i < expr->arrayCount() && budget >= 0; ++i) {
    PdfObject operand;
    expr->arrayGetRaw(i, &operand);
    bool on = expressionOn(&operand, depth + 1, budget);
    operand.release();
    if (isAnd && !on) result = false;
    if (isOr && on) result = true;
    if (result != isAnd) break;
  }
  return result;
}
