// Compressed object streams: the objects of one object stream, read on
// demand from its decoded data kept in memory, from a work file, or by
// decoding the stream again; and the table's cache of them, with the spill
// file that keeps the streams pushed out of it.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "document/PdfObject.h"

class XrefTable;

// The objects of one compressed object stream. Its header is read at once,
// and its decoded data kept whole when it fits in the cache's byte bound,
// else written, in the same decoding pass, to a work file; each object is
// parsed when it is first asked for, from the data kept or from the work
// file at its offset. Only when no work file can be made (a full disk) is a
// larger stream decoded again up to each object it reads.
class CompressedObjectStream {
 public:
  CompressedObjectStream(XrefTable* table, int objStreamNum);
  // The objects of kept, a stream whose decoded data was kept whole, read
  // from that data written at offset at of file (which stays open while
  // this stream exists). It keeps none of the objects it parses.
  CompressedObjectStream(const CompressedObjectStream& kept, FILE* file, long long at);
  ~CompressedObjectStream();
  CompressedObjectStream(const CompressedObjectStream&) = delete;
  CompressedObjectStream& operator=(const CompressedObjectStream&) = delete;

  int number() const { return objStrNum; }
  PdfObject* getObject(int index, int objNum, PdfObject* out);
  // What the stream keeps, estimated from the decoded bytes.
  long long cost() const { return costBytes; }
  int objectCount() const { return count; }
  // Index in 0..objectCount()-1.
  int objectNumberAt(int index) const { return objNums[index]; }
  // Valid until the next call.
  const PdfObject* objectAt(int index);
  // The indices of the dictionaries of this Type, in order.
  std::vector<int> indicesOfType(const char* type);
  // How many of the objects have been parsed.
  int parsedCount() const { return parsed; }
  // The decoded data, when it is kept whole in memory; else null.
  const std::vector<char>* keptData() const { return streamed || count == 0 ? nullptr : &data; }

 private:
  // Object index read by decoding the stream up to it; the decoded bytes
  // the parse took.
  long long parseStreamed(int index, PdfObject* out);
  // Object index read from the work file; the bytes it spans.
  long long parseSpooled(int index, PdfObject* out);
  // Where object index ends in the work file, white space after it left out.
  long long spooledEnd(int index);
  void closeSpool();
  // One decoding pass: each object in order that wanted accepts is parsed
  // and handed to take (which owns it then), until take gives false.
  void streamPass(const std::function<bool(int)>& wanted,
                  const std::function<bool(int, PdfObject*, long long)>& take);

  XrefTable* table;
  int objStrNum;
  int count;
  int parsed;
  long long costBytes;
  PdfObject* objs;  // none until parsed
  int* objNums;
  std::vector<long long> starts;  // of each object in the decoded data
  std::vector<char> data;         // the decoded stream, when kept whole
  bool streamed = false;          // not kept whole
  // The decoded data of a stream not kept whole, when it could be written.
  FILE* spool = nullptr;
  long long spoolSize = 0;
  // The work file is the table's spill file, which this stream does not
  // close; none of the objects read is kept.
  bool spilledCopy = false;
  std::vector<long long> ends;  // of each object in the work file; -1 until known
  // The last object of a streamed stream that was read but not kept.
  PdfObject passing;
  std::vector<bool> parsing;      // an object whose parse asked for itself
};
