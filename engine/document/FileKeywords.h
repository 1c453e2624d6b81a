// The keywords of a whole PDF file, found by one scan of its bytes: the
// object headers "N G obj" wherever they stand, "trailer", "endstream" and
// "endobj", and the types /ObjStm, /XRef and /Catalog named after a header.
// A damaged file's table is rebuilt from them, and a stream whose Length
// does not say where its data ends is ended by them: one scan serves every
// such stream, however many there are.
#pragma once

#include <unordered_map>
#include <vector>

#include "document/Stream.h"
#include "StopCheck.h"

class FileKeywords {
 public:
  struct Header {
    FileOffset at;  // of the object number
    long long num;  // both saturate far above the format's limits
    long long gen;
  };

  // Scans base from its start to its end; false when stop said so on the
  // way (what was found up to there is kept).
  bool scan(BaseStream* base, const StopCheck& stop);
  bool scanned() const { return done; }

  // In file order. Inside a stream's data (after "stream", before its
  // "endstream") a header or "trailer" counts only at the start of a line:
  // the data of a stream may quote them.
  const std::vector<Header>& headers() const { return objectHeaders; }
  // Where the dictionary after each "trailer" may start.
  const std::vector<FileOffset>& trailers() const { return trailerEnds; }
  // The numbers of the headers after which a type that a rebuild looks for
  // is named (each once in a row).
  const std::vector<long long>& typedHeaders() const { return typed; }

  // Where the data of a stream that starts at start ends when its Length
  // does not say: at the first "endstream" (*keyword true) before the next
  // object begins ("endobj" or an object header), else where that object
  // begins, else at the end of the file.
  FileOffset streamEnd(FileOffset start, bool* keyword) const;

  // Where the last header of num with the highest generation stands (the
  // object a rebuilt table would take); false when there is none.
  bool headerOf(int num, FileOffset* at, int* gen);

 private:
  void examine(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart, FileOffset fileStart,
               size_t* skip);
  bool tryHeader(const unsigned char* buf, size_t i, FileOffset bufStart, FileOffset fileStart);

  bool done = false;
  FileOffset scanEnd = 0;  // the offset after the last byte scanned
  bool inStream = false;
  std::vector<Header> objectHeaders;
  std::vector<FileOffset> trailerEnds;
  std::vector<long long> typed;
  std::vector<FileOffset> endstreams;
  // Where objects begin or end: each header and each "endobj", in order.
  std::vector<FileOffset> edges;
  // num -> index in objectHeaders of the header a rebuild would take.
  std::unordered_map<int, size_t> byNumber;
  bool numbered = false;
};
