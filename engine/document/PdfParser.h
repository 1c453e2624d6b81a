// Builds complete objects (references, arrays, dictionaries, streams) from
// the tokens of a PdfLexer, with two tokens of look-ahead, decrypting the
// strings and streams of encrypted files.
#pragma once

#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

class XrefTable;

class PdfParser {
 public:
  // Takes over the lexer. The table (or none) is given to every array and
  // dictionary built, and answers indirect "Length" values.
  PdfParser(XrefTable* table, PdfLexer* lexer);
  ~PdfParser();
  PdfParser(const PdfParser&) = delete;
  PdfParser& operator=(const PdfParser&) = delete;

  // The next object. With a file key, every string and stream of the object
  // is decrypted for the given object number and generation.
  PdfObject* readObject(PdfObject* out, const unsigned char* fileKey = nullptr, int keyLength = 0, int objNum = 0,
                        int objGen = 0);
  // An object as the file writes it, "N G obj" and the object: false, with
  // out left null, when no such header comes next; else the numbers in
  // *num and *gen.
  bool readIndirectObject(PdfObject* out, int* num, int* gen);
  // Moves the look-ahead on by one token.
  void advance();
  // Builds the stream whose dictionary was just read (the look-ahead holds
  // ">>" and "stream"); none when it cannot be built. A Length that is
  // wrong, or no count at all, is mended from the "endstream" keyword. On
  // success the dictionary has moved into the stream.
  Stream* buildStream(PdfObject* dictObj);

  // Content holds no stream objects: from now on a dictionary followed by
  // the keyword stream is read as the dictionary, and the keyword comes
  // next as a command (which the content interpreter reports as unknown).
  // Building a stream there would jump over data in the middle of content,
  // whose stream may even end before the jump does.
  void readContent() { content = true; }

  // The lexer reads the table's file itself, at its offsets: a stream whose
  // Length does not lead to "endstream" is ended by the keywords the table
  // found in the file.
  void readsFile() { fileOffsets = true; }

  Stream* currentStream() { return lexer->currentStream(); }
  // See PdfLexer::keepRunsBetweenTokens() and handBack().
  void keepRunsBetweenTokens() { lexer->keepRunsBetweenTokens(); }
  void handBack() { lexer->handBack(); }
  FileOffset position() { return lexer->position(); }

 private:
  PdfObject* readObjectAt(PdfObject* out, const unsigned char* fileKey, int keyLength, int objNum, int objGen,
                          int depth);
  // Drops the tokens of an array or dictionary that is nested too deeply,
  // up to its matching close (or the end of input), without recursion.
  void skipContainer();
  // The position of the first "endstream" keyword at or after from, within
  // engineLimits.parserMaxEndstreamSearch bytes.
  static bool findEndstream(BaseStream* base, FileOffset from, FileOffset* keyword);
  // The data's length when it runs from start up to the end-of-line marker
  // before the first "endstream" keyword (within the search's reach), the
  // look-ahead then past the keyword; false, nothing moved, without one.
  bool lengthToEndstream(BaseStream* base, FileOffset start, FileOffset* length);
  // The stream of the stored bytes start..start+length of base, decoded by
  // the filters of the dictionary, which moves into it.
  static Stream* finishStream(BaseStream* base, FileOffset start, FileOffset length, PdfObject* dictObj);

  XrefTable* table;
  PdfLexer* lexer;
  PdfObject buf1;
  PdfObject buf2;
  int inlineImage;
  bool content = false;
  bool fileOffsets = false;
};
