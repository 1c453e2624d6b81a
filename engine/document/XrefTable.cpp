#include "document/XrefTable.h"

PdfObject* XrefTable::loadObject(int num, int gen, PdfObject* out, int recursion) { return out->makeNull(); }

bool XrefTable::streamEnd(FileOffset start, FileOffset* end) { return false; }
