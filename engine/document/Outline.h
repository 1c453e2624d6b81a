// The document outline (bookmarks): read when the document opens, each
// level on demand below the top one.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "document/PdfObject.h"
#include "document/PtrList.h"

class XrefTable;
class LinkAction;
class DocOutline;

class OutlineEntry {
 public:
  // Reads one item dictionary; ref is the item's own reference, depth its
  // level (0 for the top).
  OutlineEntry(PdfDict* item, XrefTable* table, DocOutline* outline, PdfRef ref, int depth);
  ~OutlineEntry();
  OutlineEntry(const OutlineEntry&) = delete;
  OutlineEntry& operator=(const OutlineEntry&) = delete;

  // A new list of the items of the chain from first to last (both normally
  // references). The chain ends at last, at anything that is not a
  // reference to a dictionary, and before an item that this outline has
  // read already.
  static PtrList* readList(const PdfObject* first, const PdfObject* last, XrefTable* table, DocOutline* outline,
                           int depth);

  // Reads the kids when they are not read yet. Below the deepest level the
  // outline reads, an item has no kids.
  void loadKids();
  void freeKids();

  // The title as Unicode values: UTF-16 code units for a title with a
  // byte-order mark, PDFDocEncoding values otherwise (0 for undefined
  // codes).
  const unsigned int* title() const { return titleText; }
  int titleLength() const { return titleLen; }
  LinkAction* action() const { return linkAction; }
  bool startsOpen() const { return open; }
  // The kids read by loadKids, or none.
  PtrList* kids() const { return kidList; }
  int depth() const { return level; }

 private:
  XrefTable* xref;
  DocOutline* owner;
  PdfRef selfRef;
  int level;
  unsigned int* titleText;
  int titleLen;
  LinkAction* linkAction;
  PdfObject firstObj;
  PdfObject lastObj;
  PdfObject nextObj;
  bool open;
  PtrList* kidList;

  friend class DocOutline;
};

class DocOutline {
 public:
  // Reads the top level of the catalog's "Outlines" value (resolved).
  DocOutline(const PdfObject* outline, XrefTable* table);
  ~DocOutline();
  DocOutline(const DocOutline&) = delete;
  DocOutline& operator=(const DocOutline&) = delete;

  // The top-level items, or none when the document has no outline.
  PtrList* items() const { return list; }

  // Levels below the top that are read at most.
  static constexpr int kMaxDepth = 64;

 private:
  friend class OutlineEntry;
  // Marks an item as read; false when it was read already (a chain that
  // loops, or an item shared by two places).
  bool claim(PdfRef ref);
  void unclaim(PdfRef ref);

  PtrList* list;
  std::unordered_set<uint64_t> readItems;
};
