// An opened PDF file: its stream, cross-reference table, security and
// catalog, and the entry points that render its pages.
#pragma once

#include <cstdio>

#include "document/ByteString.h"
#include "document/DocCatalog.h"
#include "document/Link.h"
#include "document/Outline.h"
#include "document/Stream.h"
#include "document/XrefTable.h"
#include "StopCheck.h"

class OutputDev;

enum PdfDocumentError {
  docErrNone = 0,
  docErrOpenFile = 1,     // none of the names opens
  docErrBadCatalog = 2,   // the catalog or page tree is unusable
  docErrDamaged = 3,      // the cross-reference data cannot be read or rebuilt
  docErrEncrypted = 4     // no handler for the encryption, or no password unlocks it
};

class PdfDocument {
 public:
  // Takes over fileName; the passwords (either may be none) are only read.
  // stop, when given, is asked while the whole file is scanned (see
  // XrefTable): a true while the table is rebuilt fails the open, with
  // wasStopped(). It must stay callable for the document's life.
  PdfDocument(ByteString* fileName, const ByteString* ownerPassword, const ByteString* userPassword,
              void* callerData = nullptr, StopCheck stop = nullptr);
  // Takes over a stream over a whole file.
  PdfDocument(BaseStream* stream, const ByteString* ownerPassword, const ByteString* userPassword,
              void* callerData = nullptr, StopCheck stop = nullptr);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  bool isOk() const { return ok; }
  int errorCode() const { return errCode; }
  // The open was ended by the stop check.
  bool wasStopped() const { return xref && xref->wasStopped(); }
  const ByteString* fileName() const { return name; }
  BaseStream* baseStream() { return str; }
  void* callerData() const { return data; }
  double pdfVersion() const { return version; }
  XrefTable* table() { return xref; }
  DocCatalog* catalog() { return cat; }
  // The number of pages; 0 for a document that did not open.
  int pageCount() const { return ok && cat ? cat->pageCount() : 0; }
  // The outline, read on the first call (a conversion never asks, and a
  // book's outline can take longer to read than its first page); none for
  // a document that did not open.
  DocOutline* outline();

  // How many bytes at the start of a file are searched for the "%PDF-"
  // header, and the search itself: the offset of the first header that
  // lies wholly in those bytes and is followed by at least one byte, or -1.
  // Callers that look at a file before opening it use the same rule.
  static const int headerSearchLength = 1024;
  static int findHeader(const char* bytes, int length);

  bool isLinearized();
  // Writes the file, from its header on, to a new file of this name.
  bool copyFileTo(const ByteString* path);

  // Rendering through the content interpreter and the page's link hook;
  // defined with the interpreter.
  void renderPage(OutputDev* out, int page, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                  bool doLinks, const StopCheck& abortCheck = nullptr);
  void renderPages(OutputDev* out, int firstPage, int lastPage, double hDPI, double vDPI, int rotate,
                   bool useMediaBox, bool crop, bool doLinks, const StopCheck& abortCheck = nullptr);
  void renderPageSlice(OutputDev* out, int page, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                       bool doLinks, int sliceX, int sliceY, int sliceW, int sliceH,
                       const StopCheck& abortCheck = nullptr);
  // Replaces the current links (deleting them) with the links of the page
  // (an empty list for no page).
  void buildPageLinks(PdfPage* page);
  // Gives the current links to the caller, who deletes them; the document
  // keeps none.
  LinkList* detachLinks();
  void recordPageLinks(OutputDev* out, int pageNum);

 private:
  bool openStructure(const ByteString* ownerPassword, const ByteString* userPassword, StopCheck stop);
  void readHeaderVersion();
  bool setUpDecryption(const ByteString* ownerPassword, const ByteString* userPassword);

  ByteString* name = nullptr;
  FILE* file = nullptr;
  BaseStream* str = nullptr;
  void* data;
  double version = 0;
  XrefTable* xref = nullptr;
  DocCatalog* cat = nullptr;
  LinkList* links = nullptr;  // of the last page rendered with links
  DocOutline* docOutline = nullptr;
  bool ok = false;
  int errCode = docErrNone;
};
