#include "document/PdfLexer.h"

#include <climits>
#include <cstring>

#include "CharDigits.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"

// clang-format off
const char pdfCharClass[256] = {
//  0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f
    1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0,  // 0x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 1x
    1, 0, 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 2,  // 2x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0,  // 3x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 4x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0,  // 5x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 6x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0,  // 7x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 8x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 9x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // ax
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // bx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // cx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // dx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // ex
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   // fx
};
// clang-format on

namespace {

// Longest command token: the token buffer keeps one byte for the NUL.
const int kMaxShortToken = 127;

bool isOctal(int c) { return c >= '0' && c <= '7'; }
bool isRegular(int c) { return c >= 0 && c <= 255 && pdfCharClass[c] == 0; }

// Collects the bytes of a string token. Short strings stay in the lexer's
// token buffer; longer ones move to one heap block that doubles, so a long
// string costs linear time and one copy into its ByteString at the end.
// Bytes past the string bound are dropped.
class StringCollector {
 public:
  StringCollector(char* tokenBuf, int tokenBufSize)
      : buf(tokenBuf), heap(nullptr), n(0), cap(tokenBufSize), dropped(false) {}
  ~StringCollector() { freeBlock(heap); }
  StringCollector(const StringCollector&) = delete;
  StringCollector& operator=(const StringCollector&) = delete;

  void add(int c) {
    if (n >= engineLimits.lexerMaxStringLength && n >= cap) {
      dropped = true;
      return;
    }
    if (n == cap) grow();
    buf[n++] = static_cast<char>(c);
  }
  bool wasCut() const { return dropped; }
  ByteString* take() const { return new ByteString(buf, n); }
  // The bytes as a NUL-terminated text kept in the collector (the last
  // byte gives way to the NUL at the bound).
  const char* cString() {
    if (n == cap) {
      if (n < engineLimits.lexerMaxStringLength) {
        grow();
      } else {
        --n;
        dropped = true;
      }
    }
    buf[n] = '\0';
    return buf;
  }

 private:
  void grow() {
    int limit = engineLimits.lexerMaxStringLength;
    int newCap = cap > limit / 2 ? limit : 2 * cap;
    if (heap) {
      heap = static_cast<char*>(reallocBlock(heap, newCap));
    } else {
      heap = static_cast<char*>(allocBlock(newCap));
      std::memcpy(heap, buf, n);
    }
    buf = heap;
    cap = newCap;
  }

  char* buf;
  char* heap;
  int n;
  int cap;
  bool dropped;
};

}  // namespace

// ---------------------------------------------------------------------------

PdfLexer::PdfLexer(XrefTable* table, Stream* stream)
    : streamIndex(0), ownsArray(true) {
  streams = new PdfArray(table);
  PdfObject obj;
  obj.makeStream(stream);
  streams->add(&obj);
  curStr.makeNone();
  openStream();
}

PdfLexer::PdfLexer(XrefTable* table, PdfObject* obj)
    : streamIndex(0) {
  curStr.makeNone();
  if (obj->isStream()) {
    streams = new PdfArray(table);
    PdfObject copy;
    obj->copyTo(&copy);
    streams->add(&copy);
    ownsArray = true;
  } else if (obj->isArray()) {
    streams = obj->getArray();
    ownsArray = false;
  } else {
    // Nothing to read: behaves as an empty sequence.
    streams = new PdfArray(table);
    ownsArray = true;
  }
  openStream();
}

PdfLexer::~PdfLexer() {
  settle();
  if (curStr.isStream()) {
    curStr.getStream()->close();
    curStr.release();
  }
  if (ownsArray && streams->decRef() == 0) delete streams;
}

void PdfLexer::openStream() {
  // Elements that are not streams (a broken content array) are skipped:
  // reading them as streams would touch memory that is not a stream.
  while (streamIndex < streams->count()) {
    streams->getResolved(streamIndex, &curStr);
    if (curStr.isStream()) {
      str = curStr.getStream();
      runless = false;
      str->reset();
      return;
    }
    curStr.release();
    ++streamIndex;
  }
  curStr.makeNone();
  str = nullptr;
}

bool PdfLexer::borrow() {
  if (!str || runless) return false;
  int n;
  const unsigned char* p = str->readyBytes(&n);
  if (!p) {
    runless = true;
    return false;
  }
  if (n <= 0) {
    if (str->peekChar() < 0) return false;
    p = str->readyBytes(&n);
    if (!p || n <= 0) return false;
  }
  start = cur = p;
  end = p + n;
  return true;
}

void PdfLexer::settleSlow() {
  if (cur != start) str->skipReady(static_cast<int>(cur - start));
  start = cur = end = nullptr;
}

int PdfLexer::nextSlow() {
  settle();
  while (str) {
    if (borrow()) return *cur++;
    int c = str->readChar();
    if (c != -1) return c;
    str->close();
    curStr.release();
    ++streamIndex;
    openStream();
  }
  return -1;
}

int PdfLexer::peekSlow() {
  settle();
  if (!str) return -1;
  if (borrow()) return *cur;
  return str->peekChar();
}

int PdfLexer::readChar() {
  int c = next();
  settle();
  return c;
}

int PdfLexer::peekChar() {
  int c = peek();
  settle();
  return c;
}

FileOffset PdfLexer::position() {
  settle();
  return str ? str->position() : -1;
}

Stream* PdfLexer::currentStream() {
  settle();
  return str;
}

void PdfLexer::setPos(FileOffset pos, int direction) {
  settle();
  if (str) str->setPos(pos, direction);
}

void PdfLexer::skipLine() {
  for (;;) {
    int c = next();
    if (c == -1 || c == '\n') break;
    if (c == '\r') {
      if (peek() == '\n') consumePeeked();
      break;
    }
  }
  settle();
}

PdfObject* PdfLexer::scanToken(PdfObject* out) {
  // White space and comments.
  int c;
  bool comment = false;
  for (;;) {
    c = next();
    if (c == -1) return out->makeEOF();
    if (comment) {
      if (c == '\r' || c == '\n') comment = false;
    } else if (c == '%') {
      comment = true;
    } else if (pdfCharClass[c] != 1) {
      break;
    }
  }

  switch (c) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
    case '-': case '.':
      return readNumber(c, out);
    case '(':
      return readLiteralString(out);
    case '/':
      return readName(out);
    case '<':
      if (peek() == '<') {
        consumePeeked();
        return out->makeCmd("<<");
      }
      return readHexString(out);
    case '>':
      if (peek() == '>') {
        consumePeeked();
        return out->makeCmd(">>");
      }
      reportError(position(), "Illegal character '>'");
      return out->makeError();
    case '[':
      return out->makeCmd("[");
    case ']':
      return out->makeCmd("]");
    case ')':
    case '{':
    case '}':
      reportError(position(), "Illegal character '%c'", c);
      return out->makeError();
    default:
      return readCommand(c, out);
  }
}

PdfObject* PdfLexer::readNumber(int c, PdfObject* out) {
  // A doubled sign ("--16", a writer's slip) is one sign, not a zero
  // followed by another number.
  if (c == '-') {
    while (peek() == '-') consumePeeked();
  }
  // The common number lies whole in the borrowed run, with an integer part
  // of at most nine digits (exact as an int) and no stray '-' in its
  // fraction: it is read here without the slow reads or the overflow test
  // per digit. The arithmetic is the general path's, step for step, so the
  // value is the same to the bit; anything else goes the general path from
  // the token's start, nothing being consumed until the number is whole.
  const unsigned char* p = cur;
  const unsigned char* const e = end;
  const bool negative = c == '-';
  const bool point = c == '.';
  unsigned magnitude = negative || point ? 0 : static_cast<unsigned>(c - '0');
  if (!point) {
    int digits = negative ? 0 : 1;
    while (p < e && isDecimalDigit(*p)) {
      if (++digits > 9) return readNumberAnyRun(c, out);
      magnitude = magnitude * 10 + static_cast<unsigned>(*p++ - '0');
    }
    if (p == e) return readNumberAnyRun(c, out);
    if (*p != '.') {
      cur = p;
      int value = static_cast<int>(magnitude);
      return out->makeInt(negative ? -value : value);
    }
    ++p;
  }
  double x = static_cast<double>(magnitude);
  double scale = 0.1;
  while (p < e && isDecimalDigit(*p)) {
    x += (*p++ - '0') * scale;
    scale *= 0.1;
  }
  if (p == e || *p == '-') return readNumberAnyRun(c, out);
  cur = p;
  return out->makeReal(negative ? -x : x);
}

PdfObject* PdfLexer::readNumberAnyRun(int c, PdfObject* out) {
  // The integer part is kept exact while it fits the int range (with one
  // more for a negative value); beyond that it goes on as a real, so an
  // over-long integer never overflows and keeps its approximate value.
  // The digits are scanned in the borrowed run; the slow reads only step
  // from one run to the next (or serve a stream that keeps none).
  bool negative = false;
  long long magnitude = 0;
  double bigValue = 0;
  bool big = false;
  bool fraction = false;
  if (c == '-') {
    negative = true;
  } else if (c == '.') {
    fraction = true;
  } else {
    magnitude = c - '0';
  }
  auto addDigit = [&](int d) {
    if (big) {
      bigValue = bigValue * 10 + d;
    } else {
      magnitude = magnitude * 10 + d;
      if (magnitude > 2147483648LL) {
        big = true;
        bigValue = static_cast<double>(magnitude);
      }
    }
  };
  if (!fraction) {
    for (;;) {
      // Local pointers: a byte load may alias the members, which would
      // otherwise be written back on every digit.
      const unsigned char* p = cur;
      const unsigned char* const e = end;
      while (p < e && isDecimalDigit(*p)) addDigit(*p++ - '0');
      cur = p;
      c = peek();
      if (!isDecimalDigit(c)) break;
      consumePeeked();
      addDigit(c - '0');
    }
    if (c == '.') {
      consumePeeked();
      fraction = true;
    }
  }
  if (!fraction) {
    if (!big && magnitude <= (negative ? 2147483648LL : static_cast<long long>(INT_MAX))) {
      return out->makeInt(static_cast<int>(negative ? -magnitude : magnitude));
    }
    double x = big ? bigValue : static_cast<double>(magnitude);
    return out->makeReal(negative ? -x : x);
  }
  double x = big ? bigValue : static_cast<double>(magnitude);
  double scale = 0.1;
  for (;;) {
    const unsigned char* p = cur;
    const unsigned char* const e = end;
    while (p < e && isDecimalDigit(*p)) {
      x += (*p++ - '0') * scale;
      scale *= 0.1;
    }
    cur = p;
    c = peek();
    if (c == '-') {
      reportError(position(), "Badly formatted number");
      consumePeeked();
    } else if (isDecimalDigit(c)) {
      consumePeeked();
      x += (c - '0') * scale;
      scale *= 0.1;
    } else {
      break;
    }
  }
  return out->makeReal(negative ? -x : x);
}

PdfObject* PdfLexer::readLiteralString(PdfObject* out) {
  StringCollector s(tokenBuf, sizeof tokenBuf);
  int depth = 1;
  for (;;) {
    int c = next();
    if (c == -1) {
      reportError(position(), "Unterminated string");
      break;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) break;
    } else if (c == '\\') {
      c = next();
      if (c == -1) {
        reportError(position(), "Unterminated string");
        break;
      }
      switch (c) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case '0': case '1': case '2': case '3':
        case '4': case '5': case '6': case '7':
          c -= '0';
          if (isOctal(peek())) {
            c = c * 8 + (next() - '0');
            if (isOctal(peek())) c = c * 8 + (next() - '0');
          }
          c &= 0xff;
          break;
        case '\n':
          continue;  // line continuation
        case '\r':
          if (peek() == '\n') consumePeeked();
          continue;
        default:
          break;  // the byte itself, without the backslash
      }
    }
    s.add(c);
  }
  if (s.wasCut()) reportError(position(), "String too long (limit %d bytes)", engineLimits.lexerMaxStringLength);
  return out->makeString(s.take());
}

PdfObject* PdfLexer::readHexString(PdfObject* out) {
  StringCollector s(tokenBuf, sizeof tokenBuf);
  int value = 0;
  int digits = 0;
  for (;;) {
    int c = next();
    if (c == '>') break;
    if (c == -1) {
      reportError(position(), "Unterminated hex string");
      break;
    }
    if (pdfCharClass[c] == 1) continue;
    int d = hexDigitValue(c);
    if (d < 0) {
      reportError(position(), "Illegal character <%02x> in hex string", c);
      d = 0;
    }
    value = (value << 4) + d;
    if (++digits == 2) {
      s.add(value);
      value = 0;
      digits = 0;
    }
  }
  if (digits == 1) s.add(value << 4);
  if (s.wasCut()) reportError(position(), "String too long (limit %d bytes)", engineLimits.lexerMaxStringLength);
  return out->makeString(s.take());
}

PdfObject* PdfLexer::readName(PdfObject* out) {
  // A name is read whole: a resource named by more bytes than the usual
  // implementation limit is defined and used by the same long name, and
  // the bytes past a limit would otherwise start a token of their own and
  // take the operands of the operator after it.
  StringCollector s(tokenBuf, sizeof tokenBuf);
  int c;
  while (isRegular(c = peek())) {
    consumePeeked();
    if (c == '#') {
      int high = hexDigitValue(peek());
      if (high >= 0) {
        consumePeeked();
        int low = hexDigitValue(next());
        if (low < 0) {
          reportError(position(), "Illegal digit in hex char in name");
          low = 0;
        }
        c = (high << 4) | low;
      }
    }
    s.add(c);
  }
  const char* name = s.cString();
  if (s.wasCut()) reportError(position(), "Name too long (limit %d bytes)", engineLimits.lexerMaxStringLength);
  return out->makeName(name);
}

PdfObject* PdfLexer::readCommand(int c, PdfObject* out) {
  int n = 0;
  tokenBuf[n++] = static_cast<char>(c);
  while (isRegular(c = peek())) {
    consumePeeked();
    if (n == kMaxShortToken) {
      reportError(position(), "Command token too long");
      break;
    }
    tokenBuf[n++] = static_cast<char>(c);
  }
  tokenBuf[n] = '\0';
  // No token holds a NUL (it is white space): length and bytes decide.
  if (n == 4 && std::memcmp(tokenBuf, "true", 4) == 0) return out->makeBool(true);
  if (n == 5 && std::memcmp(tokenBuf, "false", 5) == 0) return out->makeBool(false);
  if (n == 4 && std::memcmp(tokenBuf, "null", 4) == 0) return out->makeNull();
  return out->makeCmd(tokenBuf, n);
}
