// The link annotations of a page: their rectangles and the actions they
// perform, with the explicit destinations of go-to actions. The same action
// classes serve the outline and the catalog's named destinations.
#pragma once

#include "document/ByteString.h"
#include "document/PdfObject.h"
#include "document/PtrList.h"

// The values of LinkAction::kind().
enum LinkActionKind {
  linkActionGoTo = 0,
  linkActionGoToR = 1,
  linkActionLaunch = 2,
  linkActionURI = 3,
  linkActionNamed = 4,
  linkActionMovie = 5,
  linkActionUnknown = 6
};

// The values of LinkDestination::kind().
enum LinkDestinationKind {
  linkDestXYZ = 0,
  linkDestFit = 1,
  linkDestFitH = 2,
  linkDestFitV = 3,
  linkDestFitR = 4,
  linkDestFitB = 5,
  linkDestFitBH = 6,
  linkDestFitBV = 7
};

// An explicit destination: a page and how to show it.
class LinkDestination {
 public:
  // Parses a destination array; test isOk() afterwards.
  explicit LinkDestination(const PdfObject* array);

  bool isOk() const { return ok; }
  int kind() const { return destKind; }
  // The page is given either as the reference of its page object or as a
  // 1-based page number.
  bool isPageRef() const { return pageIsRef; }
  PdfRef pageRef() const { return ref; }
  int pageNumber() const { return pageNum; }
  double left() const { return leftPos; }
  double bottom() const { return bottomPos; }
  double right() const { return rightPos; }
  double top() const { return topPos; }
  double zoom() const { return zoomFactor; }
  // For XYZ destinations: whether the array gives that value (a null or a
  // missing element leaves the viewer's current value).
  bool changeLeft() const { return changeLeftPos; }
  bool changeTop() const { return changeTopPos; }
  bool changeZoom() const { return changeZoomFactor; }

 private:
  bool parse(const PdfObject* array);

  int destKind;
  bool pageIsRef;
  PdfRef ref;
  int pageNum;
  double leftPos, bottomPos, rightPos, topPos, zoomFactor;
  bool changeLeftPos, changeTopPos, changeZoomFactor;
  bool ok;
};

class LinkAction {
 public:
  virtual ~LinkAction() {}
  // Whether the action has what it needs to be performed.
  virtual bool isOk() const = 0;
  virtual int kind() const = 0;

  // A go-to action to a destination object (name, string or array); none
  // when it is unusable.
  static LinkAction* parseDestination(const PdfObject* dest);
  // The action of an action dictionary; relative URIs are joined to
  // baseUri (which may be none). None when the action is unusable.
  static LinkAction* fromDictionary(const PdfObject* action, const ByteString* baseUri);
  // The file name of a file specification (a string, or a dictionary with
  // "Unix" or "F"); none when there is none.
  static ByteString* fileNameOfSpec(const PdfObject* spec);
};

// Go to a destination of this document: an explicit one, or one named in
// the catalog.
class LinkGoTo : public LinkAction {
 public:
  explicit LinkGoTo(const PdfObject* dest);
  ~LinkGoTo() override;
  bool isOk() const override { return dest || namedDest; }
  int kind() const override { return linkActionGoTo; }
  const LinkDestination* destination() const { return dest; }
  const ByteString* namedDestination() const { return namedDest; }

 private:
  LinkDestination* dest;
  ByteString* namedDest;
};

// Go to a destination in another file.
class LinkGoToR : public LinkAction {
 public:
  LinkGoToR(const PdfObject* fileSpec, const PdfObject* dest);
  ~LinkGoToR() override;
  bool isOk() const override { return fileName && (dest || namedDest); }
  int kind() const override { return linkActionGoToR; }
  const ByteString* file() const { return fileName; }
  const LinkDestination* destination() const { return dest; }
  const ByteString* namedDestination() const { return namedDest; }

 private:
  ByteString* fileName;
  LinkDestination* dest;
  ByteString* namedDest;
};

// Launch an application or open a file.
class LinkLaunch : public LinkAction {
 public:
  explicit LinkLaunch(const PdfObject* action);
  ~LinkLaunch() override;
  bool isOk() const override { return fileName != nullptr; }
  int kind() const override { return linkActionLaunch; }
  const ByteString* file() const { return fileName; }
  const ByteString* parameters() const { return params; }

 private:
  ByteString* fileName;
  ByteString* params;
};

// Open a URI. The URI is kept as the bytes of the file.
class LinkURI : public LinkAction {
 public:
  LinkURI(const PdfObject* uriObj, const ByteString* baseUri);
  ~LinkURI() override;
  bool isOk() const override { return uri != nullptr; }
  int kind() const override { return linkActionURI; }
  const ByteString* uriText() const { return uri; }

 private:
  ByteString* uri;
};

// A named action of the viewer ("NextPage", "PrevPage", ...).
class LinkNamed : public LinkAction {
 public:
  explicit LinkNamed(const PdfObject* nameObj);
  ~LinkNamed() override;
  bool isOk() const override { return actionName != nullptr; }
  int kind() const override { return linkActionNamed; }
  const ByteString* name() const { return actionName; }

 private:
  ByteString* actionName;
};

// Play a movie: the movie annotation by reference, or its title.
class LinkMovie : public LinkAction {
 public:
  LinkMovie(const PdfObject* annotObj, const PdfObject* titleObj);
  ~LinkMovie() override;
  bool isOk() const override { return annotRef.num >= 0 || movieTitle; }
  int kind() const override { return linkActionMovie; }
  bool hasAnnotRef() const { return annotRef.num >= 0; }
  PdfRef annotationRef() const { return annotRef; }
  const ByteString* title() const { return movieTitle; }

 private:
  PdfRef annotRef;
  ByteString* movieTitle;
};

// Any other action, known only by its "S" name.
class LinkUnknown : public LinkAction {
 public:
  explicit LinkUnknown(const char* actionName);
  ~LinkUnknown() override;
  bool isOk() const override { return actionName != nullptr; }
  int kind() const override { return linkActionUnknown; }
  const ByteString* name() const { return actionName; }

 private:
  ByteString* actionName;
};

// The border style of a link as an output device draws it. Links are read
// without borders, so no LinkArea carries one; a device treats a missing
// border as nothing to draw.
class LinkBorder {
 public:
  LinkBorder() : style(0), width(0), dash(nullptr), dashCount(0), red(0), green(0), blue(0) {}
  ~LinkBorder();
  LinkBorder(const LinkBorder&) = delete;
  LinkBorder& operator=(const LinkBorder&) = delete;

  int style;  // 1: dashed
  double width;
  double* dash;  // memory layer, owned
  int dashCount;
  double red, green, blue;
};

// One link annotation: its rectangle in default user space and its action.
class LinkArea {
 public:
  // Reads a link annotation dictionary; test isOk() afterwards.
  LinkArea(const PdfObject* annot, const ByteString* baseUri);
  ~LinkArea();
  LinkArea(const LinkArea&) = delete;
  LinkArea& operator=(const LinkArea&) = delete;

  bool isOk() const { return ok; }
  // The corners, x1 <= x2 and y1 <= y2, all finite.
  double x1() const { return left; }
  double y1() const { return bottom; }
  double x2() const { return right; }
  double y2() const { return top; }
  const LinkBorder* border() const { return linkBorder; }
  LinkAction* action() const { return linkAction; }
  // Whether the point lies in the rectangle, its edges included.
  bool contains(double x, double y) const { return x >= left && x <= right && y >= bottom && y <= top; }

 private:
  double left, bottom, right, top;
  LinkBorder* linkBorder;
  LinkAction* linkAction;
  bool ok;
};

// The link annotations of one page, in the order of its "Annots" array.
class LinkList {
 public:
  // Reads the link annotations of an "Annots" value (resolved); anything
  // but an array gives an empty list.
  LinkList(const PdfObject* annots, const ByteString* baseUri);
  ~LinkList();
  LinkList(const LinkList&) = delete;
  LinkList& operator=(const LinkList&) = delete;

  int count() const { return areas.count(); }
  LinkArea* area(int i) const { return static_cast<LinkArea*>(areas.at(i)); }
  // The action of the last area that contains the point, or none.
  LinkAction* actionAt(double x, double y) const;
  bool isOnLink(double x, double y) const;

 private:
  PtrList areas;
};
