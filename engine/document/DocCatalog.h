// The document catalog and its page tree, flattened into pages in reading
// order, each with the attributes it sets itself or inherits.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/ByteString.h"
#include "document/PdfObject.h"
#include "StopCheck.h"

class XrefTable;
class DocCatalog;
class OutputDev;
class LinkList;
class LinkDestination;

// A box of a page in PDF units; normalised (x1 <= x2, y1 <= y2) when read
// from the file.
struct PdfRect {
  double x1, y1, x2, y2;
};

// The attributes of a page: the boxes, the rotation and the resources are
// inherited from the ancestors in the page tree, the rest belongs to the
// page (or node) itself.
class PageAttributes {
 public:
  // parent is none for the root of the page tree.
  PageAttributes(const PageAttributes* parent, PdfDict* dict);
  ~PageAttributes();
  PageAttributes(const PageAttributes&) = delete;
  PageAttributes& operator=(const PageAttributes&) = delete;

  // Reads dict[key] as a rectangle of four numbers into box; leaves box
  // unchanged and gives false when the value is anything else.
  static bool parseRectangle(PdfDict* dict, const char* key, PdfRect* box);

  const PdfRect* mediaBox() const { return &media; }
  const PdfRect* cropBox() const { return &crop; }
  bool haveCropBox() const { return hasCrop; }
  const PdfRect* bleedBox() const { return &bleed; }
  const PdfRect* trimBox() const { return &trim; }
  const PdfRect* artBox() const { return &art; }
  int rotation() const { return rotate; }
  PdfObject* lastModified() { return &lastMod; }
  PdfObject* boxColorInfo() { return &boxColor; }
  PdfObject* group() { return &groupObj; }
  PdfObject* metadata() { return &metadataObj; }
  PdfObject* pieceInfo() { return &pieceInfoObj; }
  PdfObject* separationInfo() { return &sepInfo; }
  // The resources dictionary, or none.
  PdfDict* resourceDict() const { return resourcesObj.isDict() ? resourcesObj.getDict() : nullptr; }

 private:
  PdfRect media;
  PdfRect crop;
  bool hasCrop;
  PdfRect bleed;
  PdfRect trim;
  PdfRect art;
  int rotate;
  PdfObject lastMod;
  PdfObject boxColor;
  PdfObject groupObj;
  PdfObject metadataObj;
  PdfObject pieceInfoObj;
  PdfObject sepInfo;
  PdfObject resourcesObj;
};

class PdfPage {
 public:
  // Takes over attrs.
  PdfPage(XrefTable* table, int number, PdfDict* pageDict, PageAttributes* attrs);
  ~PdfPage();
  PdfPage(const PdfPage&) = delete;
  PdfPage& operator=(const PdfPage&) = delete;

  bool isOk() const { return ok; }
  int number() const { return num; }
  const PdfRect* mediaBox() const { return attrs->mediaBox(); }
  const PdfRect* cropBox() const { return attrs->cropBox(); }
  // The page's own rotation, 0..359.
  int rotation() const { return attrs->rotation(); }
  PdfDict* resources() const { return attrs->resourceDict(); }
  PageAttributes* attributes() const { return attrs; }
  // "Annots" and "Contents", resolved; of a Contents array that holds a
  // stream, only its streams.
  PdfObject* annotations(PdfObject* out) const;
  PdfObject* contents(PdfObject* out) const;
  // True when the page names contents that cannot be read: its Contents
  // entry is of a wrong type, or leads to no stream (the object is missing
  // from a file cut short or damaged, or is no stream), or is an array
  // without a stream some of whose entries are such. A page without
  // Contents, with an empty array, or whose contents are null by the
  // format's rule (see XrefTable::objectLost) is an empty page, not a lost
  // one.
  bool contentsLost() const;

  // Rendering through the content interpreter; defined with it.
  void render(OutputDev* out, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop, LinkList* links,
              DocCatalog* catalog, const StopCheck& abortCheck);
  void renderSlice(OutputDev* out, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop, int sliceX,
                   int sliceY, int sliceW, int sliceH, LinkList* links, DocCatalog* catalog,
                   const StopCheck& abortCheck);
  void computeDefaultMatrix(double matrix[6], double hDPI, double vDPI, int rotate, bool topDown);

 private:
  XrefTable* xref;
  int num;
  PageAttributes* attrs;
  PdfObject annots;
  PdfObject contentsObj;
  bool contentsGiven = false;
  bool ok;
};

// The optional-content groups that the document's default configuration
// turns off ("OCProperties" "D": its "BaseState", "ON" and "OFF"), and
// whether content marked with a group or a membership dictionary is shown.
// Groups are known by their references.
//
// A configuration for printing judges a group by its print state where the
// document gives one: the states its "Usage" names for the categories that
// an "AS" entry of the default configuration applies at the "Print" event
// ("Print": "PrintState", "View": "ViewState"), else its own "Usage"
// "Print" "PrintState"; a group with neither keeps its view state. Those
// judgements are kept as they are made (the engine renders one page at a
// time).
class OptionalContentConfig {
 public:
  // ocProperties: the catalog's "OCProperties", resolved.
  OptionalContentConfig(XrefTable* table, const PdfObject* ocProperties, bool forPrint = false);

  // Whether some group is off: without one, all content is shown.
  bool turnsAnythingOff() const { return baseOff || !offGroups.empty(); }
  // Whether content marked with oc (a group or a membership dictionary,
  // as stored: a reference or a direct dictionary) is shown. Anything that
  // is neither, and a membership past the bounds on nesting and size,
  // shows the content.
  bool shows(const PdfObject* oc) const;

 private:
  bool groupOn(PdfRef ref) const;
  bool viewOn(uint64_t key) const;
  // The print state of a group; false when the document gives none.
  bool printStateOf(PdfRef ref, bool* on) const;
  // The value of a visibility expression or membership element; budget
  // counts the elements looked at.
  bool expressionOn(const PdfObject* expr, int depth, int& budget) const;
  bool membershipShows(const PdfObject* dict, int depth, int& budget) const;
  bool showsObject(const PdfObject* oc, int depth, int& budget) const;

  XrefTable* xref;
  bool baseOff = false;
  std::unordered_set<uint64_t> onGroups;
  std::unordered_set<uint64_t> offGroups;
  bool print = false;
  // For printing: the usage categories (kPrintUsage, kViewUsage) that "AS"
  // entries for the "Print" event apply to each group they name, and the
  // judgements made so far.
  static const unsigned kPrintUsage = 1, kViewUsage = 2;
  std::unordered_map<uint64_t, unsigned> printEventUsage;
  mutable std::unordered_map<uint64_t, bool> printJudged;
};

class DocCatalog {
 public:
  explicit DocCatalog(XrefTable* table);
  ~DocCatalog();
  DocCatalog(const DocCatalog&) = delete;
  DocCatalog& operator=(const DocCatalog&) = delete;

  bool isOk() const { return ok; }
  int pageCount() const { return numPages; }
  // Page n for 1 <= n <= pageCount(); none for any other n. A page of an
  // object stream is read when it is first asked for. Reading it may read
  // the whole tree again (a kid taken for a page was none) and change the
  // count; a number the count gave out before and no longer covers then
  // gives an empty page, never none.
  PdfPage* page(int n) const;
  // The object reference of page n; (-1, -1) when the page dictionary
  // stood directly in its Kids array, or n is out of range.
  PdfRef pageRef(int n) const;
  // The 1-based number of the first page with this reference, or 0.
  int pageNumberOfRef(int num, int gen) const;
  const ByteString* baseUri() const { return baseURI; }
  PdfObject* outlineObject() { return &outline; }
  PdfObject* acroForm() { return &acroFormObj; }
  PdfObject* structTreeRoot() { return &structTreeRootObj; }
  // The default optional-content configuration; none when it turns no
  // group off (then every piece of content is shown).
  const OptionalContentConfig* optionalContent() const { return ocConfig; }
  // The same for a print: groups follow their print state (see
  // OptionalContentConfig); none when the document has no optional
  // content.
  const OptionalContentConfig* printOptionalContent() const { return ocPrintConfig; }

  // Defined with the links of a page.
  LinkDestination* findNamedDestination(const ByteString* name);
  // The value that the name tree rooted at node gives the name, or null.
  PdfObject* searchNameTree(PdfObject* node, const ByteString* name, PdfObject* out);
  // The decoded XML metadata of the document, or none.
  ByteString* metadataText();

 private:
  // Walks one node of the page tree; the index of the next page, or -1
  // when the tree is unusable.
  int walkPageTree(PdfDict* node, const PageAttributes* parentAttrs, int next, int depth, bool fresh);
  // Whether the kids of a node may be taken as its pages unread: see
  // walkPageTree.
  bool kidsArePendingPages(PdfDict* node, PdfObject* kids);
  // pending: the index in pendingAttrs of the attributes the page inherits,
  // or -1 for a page that is read.
  void addPage(PdfPage* page, PdfRef ref, int index, int pending = -1);
  void readPendingPage(int n);
  // Reads the whole page tree again, every page, when a page taken unread
  // turned out to be something else; the count becomes what it yields.
  void readWholePageTree();
  PdfObject* searchNameTree(PdfObject* node, const ByteString* name, PdfObject* out, int depth,
                            std::vector<PdfRef>& path);

  XrefTable* xref;
  PdfPage** pages;  // none for a page not read yet
  PdfRef* pageRefs;
  // For each page not read yet, the index in pendingAttrs of its node's
  // attributes; -1 for the pages that are read.
  std::vector<int> pendingParent;
  std::vector<PageAttributes*> pendingAttrs;
  // Pages handed out before the tree was read again; they stay valid.
  std::vector<PdfPage*> retired;
  // Empty pages for the numbers past pageCount() that a count given out
  // before the tree was read again still covered.
  std::vector<PdfPage*> vanished;
  // Pages may be left unread while the tree is walked at opening.
  bool pendingAllowed = true;
  int numPages;
  int capacity;
  PdfObject dests;
  PdfObject nameTree;
  ByteString* baseURI;
  PdfObject metadataObj;
  PdfObject structTreeRootObj;
  PdfObject outline;
  PdfObject acroFormObj;
  OptionalContentConfig* ocConfig = nullptr;
  OptionalContentConfig* ocPrintConfig = nullptr;
  bool ok;

  // Page tree walk state: the nodes on the current path, every node
  // reference met so far, and what is left of the budget for nodes met
  // more than once.
  std::vector<PdfRef> treePath;
  std::unordered_set<uint64_t> treeSeen;
  int repeatBudget;
  bool budgetReported;
};
