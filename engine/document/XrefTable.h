// The cross-reference table: fetches the objects of a document by number
// and generation. Only the look-ups that the object layer and the parser
// need are here yet; the reader of the file's cross-reference data fills in
// the rest.
#pragma once

#include "document/PdfObject.h"
#include "document/Stream.h"

class XrefTable {
 public:
  XrefTable() {}
  ~XrefTable() {}
  XrefTable(const XrefTable&) = delete;
  XrefTable& operator=(const XrefTable&) = delete;

  // The object (num, gen); null when it is missing or cannot be read.
  PdfObject* loadObject(int num, int gen, PdfObject* out, int recursion = 0);
  // The recorded "endstream" position of a stream starting at start, known
  // only for files whose table was rebuilt.
  bool streamEnd(FileOffset start, FileOffset* end);
};
