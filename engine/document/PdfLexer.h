// Turns the bytes of one stream, or of several streams read one after the
// other (the content array of a page), into tokens delivered as PdfObjects:
// numbers, strings, names, true/false/null, and everything else as a command.
#pragma once

#include "document/PdfObject.h"
#include "document/Stream.h"

class XrefTable;

// Character classes of the PDF syntax, indexed by byte value: 0 regular,
// 1 white space, 2 delimiter.
extern const char pdfCharClass[256];

class PdfLexer {
 public:
  // Takes over the stream: it is deleted with the lexer.
  PdfLexer(XrefTable* table, Stream* stream);
  // A stream object is copied; otherwise obj must be an array of streams,
  // which is borrowed: the caller keeps it alive while the lexer exists.
  PdfLexer(XrefTable* table, PdfObject* obj);
  ~PdfLexer();
  PdfLexer(const PdfLexer&) = delete;
  PdfLexer& operator=(const PdfLexer&) = delete;

  // The next byte of the stream sequence, or -1 once every stream is read.
  int readChar();
  // The next byte of the current stream (never of the next one), or -1.
  int peekChar();
  // Between tokens (and after readChar, peekChar, skipLine) the current
  // stream stands exactly after the bytes the lexer used, so others may
  // read it: an inline image's data, a nested reading of the same stream.
  // Within a token the lexer scans the stream's decoded bytes in place.
  PdfObject* readToken(PdfObject* out) {
    PdfObject* token = scanToken(out);
    if (!keepRuns) settle();
    return token;
  }
  // From now on the bytes scanned in place are handed back to the stream
  // only when handBack() (or position(), currentStream(), setPos()) asks,
  // not after each token: for an owner that reads many tokens in a row and
  // calls handBack() before anything else may read the stream.
  void keepRunsBetweenTokens() { keepRuns = true; }
  void handBack() { settle(); }
  // Drops bytes up to and including the next end of line (CR, LF or CR LF).
  void skipLine();
  // Position in the current stream's stored data; -1 once every stream is
  // read. Every lexer and parser message is reported here.
  FileOffset position();
  void setPos(FileOffset pos, int direction = 0);
  Stream* currentStream();

  static bool isWhiteSpace(int c) { return c >= 0 && c <= 255 && pdfCharClass[c] == 1; }

 private:
  // Makes element streamIndex (or a later one) of the array current.
  void openStream();
  // The byte reads of the token scanners: from the borrowed run while it
  // lasts, else through the out-of-line paths.
  int next() { return cur < end ? *cur++ : nextSlow(); }
  int peek() { return cur < end ? *cur : peekSlow(); }
  // Consumes the byte peek() just gave (never -1).
  void consumePeeked() {
    if (cur < end) {
      ++cur;
    } else {
      nextSlow();
    }
  }
  int nextSlow();
  int peekSlow();
  // Borrows the current stream's next run of decoded bytes, decoding more
  // when none waits; false when the stream gives no run (none kept, or its
  // end). Called settled.
  bool borrow();
  // Hands the used part of the borrowed run back to the stream (which
  // consumes it) and drops the run.
  void settle() {
    if (end) settleSlow();
  }
  void settleSlow();
  PdfObject* scanToken(PdfObject* out);
  PdfObject* readNumber(int c, PdfObject* out);
  // The general number reader: the token may cross runs or streams.
  PdfObject* readNumberAnyRun(int c, PdfObject* out);
  PdfObject* readLiteralString(PdfObject* out);
  PdfObject* readHexString(PdfObject* out);
  PdfObject* readName(PdfObject* out);
  PdfObject* readCommand(int c, PdfObject* out);
  // Moves the token buffer into the string being built; false once the
  // string has reached its size bound (further bytes are dropped).
  bool flushStringBuffer(ByteString** s, int* n, bool* tooLong);

  PdfArray* streams;
  int streamIndex;
  PdfObject curStr;
  // The current stream (curStr's), or null once every stream is read.
  Stream* str = nullptr;
  // The borrowed run: cur is the next unused byte, start where the run
  // began; all null while none is borrowed.
  const unsigned char* start = nullptr;
  const unsigned char* cur = nullptr;
  const unsigned char* end = nullptr;
  // The current stream keeps no run to borrow: it is read byte by byte.
  bool runless = false;
  bool keepRuns = false;
  bool ownsArray;
  char tokenBuf[128];
};
