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
  PdfObject* readToken(PdfObject* out);
  // Drops bytes up to and including the next end of line (CR, LF or CR LF).
  void skipLine();
  // Position in the current stream's stored data; -1 once every stream is
  // read. Every lexer and parser message is reported here.
  FileOffset position();
  void setPos(FileOffset pos, int direction = 0);
  Stream* currentStream() { return curStr.isStream() ? curStr.getStream() : nullptr; }

  static bool isWhiteSpace(int c) { return c >= 0 && c <= 255 && pdfCharClass[c] == 1; }

 private:
  // Makes element streamIndex (or a later one) of the array current.
  void openStream();
  PdfObject* readNumber(int c, PdfObject* out);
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
  bool ownsArray;
  char tokenBuf[128];
};
