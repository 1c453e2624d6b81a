// The keywords of a whole PDF file, found by one scan of its bytes: the
// object headers "N G obj" wherever they stand, "trailer", the ends of the
// data of streams, and the types /ObjStm, /XRef and /Catalog named after a
// header. A damaged file's table is rebuilt from them, and a stream whose
// Length does not say where its data ends is ended by them: one scan
// serves every such stream, however many there are.
//
// Outside the data of streams the bytes are read as the lexer reads them:
// a header quoted in a literal string, a comment or a name is none. But a
// header after "endobj" ends any string the scan is in: a string that
// damage left unbalanced would otherwise run on to some ")" far later and
// hide every object in between. What such a string held up to there is
// read again as bytes, so that no header it hid is lost.
//
// The data of a stream whose Length leads to its "endstream" is passed
// over unread, as the parser passes it over: what it holds (an attached
// PDF file with headers of its own, a quoted object) is never taken for
// the file's. So is the data of a stream whose Length misses its
// "endstream" by a few bytes, and of one whose Length is an object the
// scan met before it or finds right after the stream's "endobj".
#pragma once

#include <functional>
#include <vector>

#include "document/Stream.h"
#include "StopCheck.h"

class FileKeywords {
 public:
  struct Header {
    FileOffset at;  // of the object number
    long long num;  // both saturate far above the format's limits
    long long gen;
    // The object's value when it is a count written out right after the
    // header and followed by "endobj" (a stream's Length), else -1.
    long long integer;
  };

  // Where each header goes, in file order, as the scan meets it: none is
  // kept here, so that a file of millions of small objects is not held
  // twice. Set before the scan.
  void onHeader(std::function<void(const Header&)> take) { headerSink = std::move(take); }
  // The value of the integer object num gen among the headers met so far,
  // or -1: asked for a stream whose Length is a reference. Set before the
  // scan.
  void onLengthObject(std::function<long long(long long num, long long gen)> value) {
    lengthObject = std::move(value);
  }

  // Scans base from its start to its end; false when stop said so on the
  // way (what was found up to there is kept).
  bool scan(BaseStream* base, const StopCheck& stop);
  bool scanned() const { return done; }

  // Where the dictionary after each "trailer" may start. Inside a stream's
  // data that the scan reads (one whose end its Length does not give), a
  // header or "trailer" counts only at the start of a line: the data may
  // quote them.
  const std::vector<FileOffset>& trailers() const { return trailerEnds; }
  // The numbers of the headers after which a type that a rebuild looks for
  // is named (each once in a row).
  const std::vector<long long>& typedHeaders() const { return typed; }

  // Where the data of a stream that starts at start ends when its Length
  // does not say: at the first "endstream" (*keyword true) before the next
  // object begins ("endobj" or an object header at the start of a line),
  // else where that object begins, else at the end of the file.
  FileOffset streamEnd(FileOffset start, bool* keyword);

 private:
  enum class Mode { normal, comment, literal, hex, name, streamLine, streamData };
  struct StreamData {
    FileOffset start;
    FileOffset end;
    bool keyword;
  };

  // Reads from offset from to the end (or, with firstStreamOnly, to the end
  // of the first stream's data); the offset to read again from (an
  // unterminated string, read again without strings; the data of a stream
  // whose Length object was not found after it, read again as data), else
  // -1.
  FileOffset run(FileOffset from, const StopCheck& stop, bool* stopped);
  static const bool* bytesOf(Mode m);
  void examine(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart, size_t* skip);
  void examineNormal(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart, size_t* skip);
  void examineStreamData(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart, size_t* skip);
  void endName(const unsigned char* buf, size_t i, size_t have);
  bool tryHeader(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart);
  void beginStreamData(FileOffset dataStart, const unsigned char* buf, size_t have, FileOffset bufStart);
  size_t peek(FileOffset pos, unsigned char* out, size_t n, const unsigned char* buf, size_t have,
              FileOffset bufStart);
  bool endstreamAt(FileOffset pos, const unsigned char* buf, size_t have, FileOffset bufStart, FileOffset* after);
  bool endstreamNear(FileOffset start, long long length, const unsigned char* buf, size_t have, FileOffset bufStart,
                     FileOffset* keyword);
  bool lengthObjectAfter(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart) const;
  void endStringAtObject(const unsigned char* buf, size_t j, size_t have, FileOffset bufStart);
  bool closesInItsObject(FileOffset from, const unsigned char* scanBuf, size_t scanHave, FileOffset scanStart);
  void closeStream(FileOffset end, bool keyword);

  BaseStream* file = nullptr;
  // The scan's stop check, also asked while the end of a stream the scan
  // did not read is looked for.
  StopCheck stopAsked;
  std::function<void(const Header&)> headerSink;
  std::function<long long(long long, long long)> lengthObject;
  bool done = false;
  FileOffset fileStart = 0;
  FileOffset scanEnd = 0;  // the offset after the last byte scanned
  Mode mode = Mode::normal;
  // Literal strings nest; an unterminated one is read again as bytes, and
  // from there on no string is read as one.
  bool readStrings = true;
  // A string that ran over an object's end is read again from its start up
  // to that end as bytes (no string starts before bytesUntil).
  bool readAgainAsBytes = false;
  FileOffset bytesUntil = -1;
  int depth = 0;
  FileOffset stringAt = 0;
  // The ")" of a literal string found to close within its own object: the
  // headers it quotes before there are not looked at again.
  FileOffset stringClosesBy = -1;
  FileOffset lookedAhead = 0;  // bytes read by those looks
  std::vector<unsigned char> lookBuf;  // their block
  unsigned char nameBytes[8] = {};
  size_t nameLength = 0;
  // Headers met so far and the last one's number; the Length named after
  // header number lengthOf (-1: none), a count (lengthValue) or a
  // reference (lengthRefNum, lengthRefGen; lengthValue -1).
  long long headersMet = 0;
  long long lastHeaderNum = 0;
  long long lengthValue = -1;
  long long lengthOf = -1;
  long long lengthRefNum = -1;
  long long lengthRefGen = 0;
  FileOffset dataStart = 0;
  // The data of a stream whose Length object is not known yet is read
  // without taking any header or "trailer" in it, up to an "endstream"
  // that the Length object follows. When none does within reach, the data
  // is read again as any stream's; after that once, no stream's data is
  // read so.
  bool awaitingLength = false;
  bool awaitAllowed = true;
  bool readAgainAsData = false;
  // The data of a stream whose end is known is passed over up to here.
  FileOffset skipTo = 0;
  bool firstStreamOnly = false;
  bool firstStreamDone = false;
  std::vector<FileOffset> trailerEnds;
  std::vector<long long> typed;
  // The streams whose data the scan read, in file order.
  std::vector<StreamData> streams;
};
