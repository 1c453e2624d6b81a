#include "document/PdfParser.h"

#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "document/StreamDecryptor.h"
#include "document/XrefTable.h"

namespace {

// The token test of the hot path, inline: every token of a content stream
// meets several of these.
inline bool isCmdText(const PdfObject& obj, const char* text) {
  if (!obj.isCmd()) return false;
  const char* c = obj.getCmd();
  while (*text && *c == *text) {
    ++c;
    ++text;
  }
  return *c == *text;
}

}  // namespace

PdfParser::PdfParser(XrefTable* tableA, PdfLexer* lexerA) : table(tableA), lexer(lexerA), inlineImage(0) {
  lexer->readToken(&buf1);
  lexer->readToken(&buf2);
}

PdfParser::~PdfParser() {
  buf1.release();
  buf2.release();
  delete lexer;
}

bool PdfParser::readIndirectObject(PdfObject* out, int* num, int* gen) {
  PdfObject n, g, cmd;
  readObject(&n);
  readObject(&g);
  readObject(&cmd);
  const bool header = n.isInt() && g.isInt() && cmd.isCmd("obj");
  if (header) {
    *num = n.getInt();
    *gen = g.getInt();
    readObject(out);
  } else {
    out->makeNull();
  }
  n.release();
  g.release();
  cmd.release();
  return header;
}

PdfObject* PdfParser::readObject(PdfObject* out, const unsigned char* fileKey, int keyLength, int objNum,
                                 int objGen) {
  // Most objects of a content stream are a number or an operator that is
  // the whole object: moved out here, as readObjectAt would move it,
  // without the frame of the general reader.
  if (inlineImage != 2 && !buf1.isInt() && !(buf1.isString() && fileKey) && !isCmdText(buf1, "[") &&
      !isCmdText(buf1, "<<")) {
    *out = buf1;
    buf1.makeNone();
    advance();
    return out;
  }
  return readObjectAt(out, fileKey, keyLength, objNum, objGen, 0);
}

PdfObject* PdfParser::readObjectAt(PdfObject* out, const unsigned char* fileKey, int keyLength, int objNum,
                                   int objGen, int depth) {
  // Reading resumes after inline image data: the look-ahead is stale.
  if (inlineImage == 2) {
    buf1.release();
    buf2.release();
    lexer->readToken(&buf1);
    lexer->readToken(&buf2);
    inlineImage = 0;
  }

  if (buf1.isInt()) {
    // An integer, or the first of "num gen R".
    int num = buf1.getInt();
    advance();
    if (buf1.isInt() && isCmdText(buf2, "R")) {
      out->makeRef(num, buf1.getInt());
      advance();
      advance();
    } else {
      out->makeInt(num);
    }
    return out;
  }

  const bool openArray = isCmdText(buf1, "[");
  const bool openDict = !openArray && isCmdText(buf1, "<<");
  if ((openArray || openDict) && depth >= engineLimits.parserMaxNesting) {
    // Each nesting level costs a call frame: deeper input is dropped whole,
    // up to its matching close, and stands as one error object.
    reportError(lexer->position(), "Objects nested too deeply (limit %d levels)", engineLimits.parserMaxNesting);
    skipContainer();
    return out->makeError();
  }

  if (openArray) {
    advance();
    out->makeArray(table);
    PdfArray* array = out->getArray();
    bool full = false;
    while (!isCmdText(buf1, "]") && !buf1.isEOF()) {
      PdfObject elem;
      readObjectAt(&elem, fileKey, keyLength, objNum, objGen, depth + 1);
      if (array->count() < engineLimits.parserMaxContainerItems) {
        array->add(&elem);
      } else {
        if (!full) {
          reportError(lexer->position(), "Array has too many elements (limit %d)",
                      engineLimits.parserMaxContainerItems);
          full = true;
        }
        elem.release();
      }
    }
    if (buf1.isEOF()) reportError(lexer->position(), "End of file inside array");
    advance();
    return out;
  }

  if (openDict) {
    advance();
    out->makeDict(table);
    PdfDict* dict = out->getDict();
    bool full = false;
    while (!isCmdText(buf1, ">>") && !buf1.isEOF()) {
      if (!buf1.isName()) {
        reportError(lexer->position(), "Dictionary key must be a name object");
        advance();
        continue;
      }
      char* key = duplicateCString(buf1.getName());
      advance();
      if (buf1.isEOF() || buf1.isError()) {
        freeBlock(key);
        break;
      }
      PdfObject value;
      readObjectAt(&value, fileKey, keyLength, objNum, objGen, depth + 1);
      if (dict->count() < engineLimits.parserMaxContainerItems) {
        dict->add(key, &value);
      } else {
        if (!full) {
          reportError(lexer->position(), "Dictionary has too many entries (limit %d)",
                      engineLimits.parserMaxContainerItems);
          full = true;
        }
        freeBlock(key);
        value.release();
      }
    }
    if (buf1.isEOF()) reportError(lexer->position(), "End of file inside dictionary");
    if (buf2.isCmd("stream") && !content) {
      Stream* str = buildStream(out);
      if (str) {
        if (fileKey) str->baseStream()->enableDecryption(fileKey, keyLength, objNum, objGen);
        out->makeStream(str);
      } else {
        out->release();
        out->makeError();
      }
    } else {
      advance();
    }
    return out;
  }

  if (buf1.isString() && fileKey) {
    ByteString* s = buf1.getString()->clone();
    StreamDecryptor decryptor(fileKey, keyLength, objNum, objGen);
    for (int i = 0; i < s->length(); ++i) {
      s->setCharAt(i, static_cast<char>(decryptor.decryptByte(static_cast<unsigned char>(s->charAt(i)))));
    }
    out->makeString(s);
    advance();
    return out;
  }

  // The token moves out: a copy would duplicate its text only for the
  // look-ahead to free it.
  *out = buf1;
  buf1.makeNone();
  advance();
  return out;
}

void PdfParser::skipContainer() {
  long long open = 0;
  do {
    if (buf1.isCmd("[") || buf1.isCmd("<<")) {
      ++open;
    } else if (buf1.isCmd("]") || buf1.isCmd(">>")) {
      --open;
    } else if (buf1.isEOF()) {
      return;
    }
    advance();
  } while (open > 0);
}

namespace {

// The byte at pos of the base stream, or -1.
int byteAt(BaseStream* base, FileOffset pos) {
  PdfObject none;
  none.makeNull();
  BaseStream* sub = base->makeSubStream(pos, true, 1, &none);
  if (!sub) return -1;
  sub->reset();
  int c = sub->readChar();
  sub->close();
  delete sub;
  return c;
}

}  // namespace

bool PdfParser::findEndstream(BaseStream* base, FileOffset from, FileOffset* keyword) {
  static const char kKeyword[] = "endstream";
  const int n = sizeof kKeyword - 1;
  PdfObject none;
  none.makeNull();
  BaseStream* sub = base->makeSubStream(from, true, engineLimits.parserMaxEndstreamSearch, &none);
  if (!sub) return false;
  sub->reset();
  // A window of the last n bytes read: the keyword has no repeated prefix,
  // so a mismatch restarts the match at the byte that broke it.
  int matched = 0;
  FileOffset read = 0;
  bool found = false;
  for (int c; (c = sub->readChar()) != -1;) {
    ++read;
    if (c == kKeyword[matched]) {
      if (++matched == n) {
        found = true;
        break;
      }
    } else {
      matched = c == kKeyword[0] ? 1 : 0;
    }
  }
  sub->close();
  delete sub;
  if (found) *keyword = from + read - n;
  return found;
}

namespace {

// The number of data bytes before the keyword at keyword ("endstream", or
// what begins the next object): the end-of-line marker (CR, LF or CR LF)
// in front of it is no data.
FileOffset dataBeforeKeyword(BaseStream* base, FileOffset start, FileOffset keyword) {
  FileOffset length = keyword - start;
  int last = length > 0 ? byteAt(base, keyword - 1) : -1;
  if (last == '\n') {
    --length;
    if (length > 0 && byteAt(base, keyword - 2) == '\r') --length;
  } else if (last == '\r') {
    --length;
  }
  return length;
}

}  // namespace

Stream* PdfParser::buildStream(PdfObject* dictObj) {
  // The data starts after the end of the line that holds "stream".
  lexer->skipLine();
  FileOffset start = lexer->position();

  // A Length that is no count (absent, a string, negative, a reference to
  // an object that is missing or no integer) says nothing of where the data
  // ends: like a wrong one, it is found from the "endstream" keyword.
  PdfObject obj;
  dictObj->dictLookup("Length", &obj);
  bool lengthKnown = obj.isInt() && obj.getInt() >= 0;
  FileOffset length = lengthKnown ? obj.getInt() : 0;
  obj.release();
  if (!lengthKnown) reportError(lexer->position(), "Bad 'Length' attribute in stream");

  if (!lexer->currentStream()) return nullptr;
  BaseStream* base = lexer->currentStream()->baseStream();
  // Read from the table's file: the keywords the table found there end the
  // data when the Length does not, and never past where the next object
  // begins.
  const bool keywordsKnown = table && fileOffsets;

  bool dataEnded = false;
  if (lengthKnown) {
    // Jump over the data. Seeking is clamped to the stored data, so a Length
    // that runs past it lands at its end: the stream then holds only the
    // bytes that exist.
    lexer->setPos(start + length);
    FileOffset reached = lexer->position();
    dataEnded = reached >= start && reached < start + length;
    if (dataEnded) length = reached - start;

    advance();  // ">>"
    advance();  // "stream"
    // The keyword where the Length says, with or without an end of line
    // before it.
    if (buf1.isCmd("endstream")) {
      advance();
      return finishStream(base, start, length, dictObj);
    }
    reportError(lexer->position(), "Missing 'endstream'");
  }
  if (keywordsKnown) {
    bool keyword = false;
    FileOffset end = table->streamEnd(start, &keyword);
    length = dataBeforeKeyword(base, start, end);
    lexer->setPos(end);
    advance();
    advance();
    if (keyword && buf1.isCmd("endstream")) advance();
    return finishStream(base, start, length, dictObj);
  }
  if (!lengthKnown) {
    // No keyword within reach: the data has no end, and no stream is made.
    if (!lengthToEndstream(base, start, &length)) return nullptr;
    return finishStream(base, start, length, dictObj);
  }
  // The Length is wrong (0, short, long): the data runs up to the keyword,
  // when there is one.
  if (!lengthToEndstream(base, start, &length) && !dataEnded) {
    // Read on a little in case the Length was too short, but never past
    // the end of the stored data.
    length += 5000;
  }
  return finishStream(base, start, length, dictObj);
}

bool PdfParser::lengthToEndstream(BaseStream* base, FileOffset start, FileOffset* length) {
  FileOffset keyword;
  if (!findEndstream(base, start, &keyword)) return false;
  *length = dataBeforeKeyword(base, start, keyword);
  lexer->setPos(keyword);
  advance();
  advance();
  if (buf1.isCmd("endstream")) advance();
  return true;
}

Stream* PdfParser::finishStream(BaseStream* base, FileOffset start, FileOffset length, PdfObject* dictObj) {
  BaseStream* sub = base->makeSubStream(start, true, length, dictObj);
  if (!sub) return nullptr;
  Stream* str = sub->applyFilters(dictObj);
  // The dictionary now belongs to the stream.
  dictObj->makeNone();
  return str;
}

void PdfParser::advance() {
  if (inlineImage > 0) {
    // Counts the two look-ahead moves over "ID" and the image data.
    inlineImage = inlineImage == 1 ? 2 : 0;
  } else if (isCmdText(buf2, "ID")) {
    lexer->readChar();  // the single white-space byte after ID
    inlineImage = 1;
  }
  buf1.release();
  buf1 = buf2;
  if (inlineImage > 0) {
    // The bytes after ID are raw image data, read straight from the stream.
    buf2.makeNull();
  } else {
    lexer->readToken(&buf2);
  }
}
