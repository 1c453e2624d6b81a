/*
 * Builds the document outline tree. DocOutline reads the top-level chain of item dictionaries.
 * Each OutlineEntry decodes its title, action and open state, and keeps its First, Last and Next
 * entries unresolved, so its kids are read only when loadKids is called. readList walks a Next
 * chain and claims each reference in the owner's set, so a chain that loops, or an item shared by
 * two places, is read only once. An entry gives up its claim when it is deleted, so kids that were
 * freed can be loaded again.
 */
#include "document/Outline.h"

#include "document/Link.h"
#include "document/Memory.h"
#include "document/XrefTable.h"

namespace {

// PDFDocEncoding: the Unicode value of each byte of a text string without a
// byte-order mark; 0 for the codes the encoding leaves undefined.
const unsigned short kPdfDocEncoding[256] = {
    // 0x00-0x17: undefined
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x18-0x1f: breve, caron, circumflex, dot accent, hungarumlaut, ogonek, ring, tilde
    0x02d8, 0x02c7, 0x02c6, 0x02d9, 0x02dd, 0x02db, 0x02da, 0x02dc,
    // 0x20-0x7e: ASCII; 0x7f undefined
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x5b, 0x5c, 0x5d, 0x5e, 0x5f,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x7b, 0x7c, 0x7d, 0x7e, 0,
    // 0x80-0x9e: punctuation and letters; 0x9f undefined
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203a, 0x2212, 0x2030, 0x201e,
    0x201c, 0x201d, 0x2018, 0x2019, 0x201a, 0x2122, 0xfb01, 0xfb02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017d,
    0x0131, 0x0142, 0x0153, 0x0161, 0x017e, 0,
    // 0xa0: euro; 0xa1-0xff: Latin-1, with 0xad undefined
    0x20ac, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0, 0xae, 0xaf,
    0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf,
    0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf,
    0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xdf,
    0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xeb, 0xec, 0xed, 0xee, 0xef,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};

}  // namespace

// ---------------------------------------------------------------------------
// OutlineEntry

OutlineEntry::OutlineEntry(PdfDict* item, XrefTable* table, DocOutline* outline, PdfRef ref, int depth)
    : xref(table),
      owner(outline),
      selfRef(ref),
      level(depth),
      titleText(nullptr),
      titleLen(0),
      linkAction(nullptr),
      open(false),
      kidList(nullptr) {
  PdfObject obj;
  if (item->lookup("Title", &obj)->isString()) {
    const ByteString* s = obj.getString();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s->cString());
    int n = s->length();
    // A title that starts with the bytes FE FF is read as UTF-16 big-endian. For example, a 7-byte
    // title gives (7 - 2) / 2 = 2 values.
    if (n >= 2 && p[0] == 0xfe && p[1] == 0xff) {
      // UTF-16 big-endian: one value per code unit, a trailing odd byte
      // dropped.
      titleLen = (n - 2) / 2;
      if (titleLen > 0) {
        titleText = static_cast<unsigned int*>(allocArray(titleLen, sizeof(unsigned int)));
        // Each code unit becomes one value. Surrogate pairs are not combined, so each half of a
        // pair is stored as its own value.
        for (int i = 0; i < titleLen; ++i) titleText[i] = (p[2 + 2 * i] << 8) | p[3 + 2 * i];
      }
    } else {
      titleLen = n;
      if (titleLen > 0) {
        titleText = static_cast<unsigned int*>(allocArray(titleLen, sizeof(unsigned int)));
        // Each byte is mapped through the table. A byte the encoding leaves undefined becomes 0.
        for (int i = 0; i < titleLen; ++i) titleText[i] = kPdfDocEncoding[p[i]];
      }
    }
  }
  obj.release();

  // Dest takes precedence over A. The action dictionary is read only when Dest is missing or null,
  // and obj is released before it is filled again.
  if (!item->lookup("Dest", &obj)->isNull()) {
    linkAction = LinkAction::parseDestination(&obj);
  } else {
    obj.release();
    if (!item->lookup("A", &obj)->isNull()) linkAction = LinkAction::fromDictionary(&obj, nullptr);
  }
  obj.release();

  // Raw lookups keep these entries as references. This lets readList compare them and claim them
  // before anything is resolved.
  item->lookupRaw("First", &firstObj);
  item->lookupRaw("Last", &lastObj);
  item->lookupRaw("Next", &nextObj);

  // Only a positive integer Count marks the item as open. A negative, zero or missing Count leaves
  // it closed.
  open = item->lookup("Count", &obj)->isInt() && obj.getInt() > 0;
  obj.release();
}

OutlineEntry::~OutlineEntry() {
  freeKids();
  freeBlock(titleText);
  delete linkAction;
  firstObj.release();
  lastObj.release();
  nextObj.release();
  // Removing the claim lets this item be read again, for example when a parent frees its kids and
  // later loads them again.
  if (owner) owner->unclaim(selfRef);
}

PtrList* OutlineEntry::readList(const PdfObject* first, const PdfObject* last, XrefTable* table, DocOutline* outline,
                                int depth) {
  PtrList* items = new PtrList();
  PdfObject cur;
  first->copyTo(&cur);
  // The walk ends at the first value that is not a reference, such as an absent Next.
  while (cur.isRef()) {
    PdfRef ref = cur.getRef();
    // A false claim means a loop or a shared item, and the chain ends before that item.
    if (!outline->claim(ref)) break;
    PdfObject item;
    if (!cur.resolve(table, &item)->isDict()) {
      item.release();
      // The item that failed to resolve is unclaimed, so it can still be claimed later.
      outline->unclaim(ref);
      break;
    }
    OutlineEntry* entry = new OutlineEntry(item.getDict(), table, outline, ref, depth);
    item.release();
    items->append(entry);
    // The walk stops at the declared last item, even when that item has a Next of its own.
    if (last->isRef() && last->getRefNum() == ref.num && last->getRefGen() == ref.gen) break;
    cur.release();
    entry->nextObj.copyTo(&cur);
  }
  cur.release();
  return items;
}

void OutlineEntry::loadKids() {
  if (kidList) return;
  // Top items have level 0. An entry at level 64 gets an empty list rather than null, so a later
  // call returns at once.
  if (level + 1 > DocOutline::kMaxDepth) {
    kidList = new PtrList();
    return;
  }
  kidList = readList(&firstObj, &lastObj, xref, owner, level + 1);
}

void OutlineEntry::freeKids() {
  if (!kidList) return;
  for (int i = 0; i < kidList->count(); ++i) delete static_cast<OutlineEntry*>(kidList->at(i));
  delete kidList;
  kidList = nullptr;
}

// ---------------------------------------------------------------------------
// DocOutline

DocOutline::DocOutline(const PdfObject* outline, XrefTable* table) : list(nullptr) {
  // When the outline value is not a dictionary, list stays null.
  if (!outline->isDict()) return;
  PdfObject first, last;
  outline->dictLookupRaw("First", &first);
  outline->dictLookupRaw("Last", &last);
  list = OutlineEntry::readList(&first, &last, table, this, 0);
  first.release();
  last.release();
}

DocOutline::~DocOutline() {
  if (!list) return;
  for (int i = 0; i < list->count(); ++i) delete static_cast<OutlineEntry*>(list->at(i));
  delete list;
}

// The insert returns false as its second value when the key is already in the set.
bool DocOutline::claim(PdfRef ref) { return readItems.insert(pdfRefKey(ref)).second; }

void DocOutline::unclaim(PdfRef ref) { readItems.erase(pdfRefKey(ref)); }
