#include "document/FileKeywords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CharDigits.h"
#include "document/Limits.h"
#include "document/PdfLexer.h"

namespace {

// The file is read a block at a time; a keyword is looked at with up to
// kLookAhead bytes after its start (a Length's value and what follows it)
// and kLookBack before it (an object header's numbers and the spaces
// between them).
const size_t kScanBlock = 1 << 20;
const size_t kLookAhead = 128;
const size_t kLookBack = 64;
// How far after where a stream's Length ends its data "endstream" is
// looked for: the white space between them.
const size_t kEndstreamWindow = 64;
// How far a stream's Length may miss the "endstream" of its data (a
// writer's miscount, a few bytes lost or added) for that keyword to end
// the data all the same.
const long long kLengthSlack = 64;

// The white space between the numbers of an object header.
bool isHeaderSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The bytes that can stand right before or after a token: white space and
// the delimiters. Asked for every byte of every name: a table.
struct TokenBoundaries {
  bool is[256];
  TokenBoundaries() {
    for (int c = 0; c < 256; ++c) is[c] = PdfLexer::isWhiteSpace(c) || (c != 0 && std::strchr("()<>[]{}/%", c));
  }
};

const TokenBoundaries kTokenBoundaries;

bool isTokenBoundary(int c) { return c >= 0 && c < 256 && kTokenBoundaries.is[c]; }

bool matches(const unsigned char* p, size_t room, const char* word) {
  size_t n = std::strlen(word);
  return room >= n && std::memcmp(p, word, n) == 0;
}

const long long kSaturated = 1LL << 40;

// From p[k]: past white space.
size_t skipHeaderSpace(const unsigned char* p, size_t room, size_t k) {
  while (k < room && isHeaderSpace(p[k])) ++k;
  return k;
}

// From p[k]: past decimal digits, their value (saturated) in *value.
size_t readDigits(const unsigned char* p, size_t room, size_t k, long long* value) {
  *value = 0;
  while (k < room && isDecimalDigit(p[k])) *value = std::min(kSaturated, *value * 10 + (p[k++] - '0'));
  return k;
}

// An object header "N G obj" at p[k]: the offset after it, its numbers in
// *num and *gen; 0 when none stands there.
size_t headerAt(const unsigned char* p, size_t room, size_t k, long long* num, long long* gen) {
  size_t j = readDigits(p, room, k, num);
  if (j == k) return 0;
  size_t g = skipHeaderSpace(p, room, j);
  if (g == j) return 0;
  size_t e = readDigits(p, room, g, gen);
  if (e == g) return 0;
  size_t o = skipHeaderSpace(p, room, e);
  if (o == e || !matches(p + o, room - o, "obj") || (room > o + 3 && !isTokenBoundary(p[o + 3]))) return 0;
  return o + 3;
}

// "endobj" at p[0] and an object header after it: the signs of an object's
// end and the next one's start.
bool headerAfterEndobj(const unsigned char* p, size_t room) {
  if (!matches(p, room, "endobj") || room <= 6 || !isHeaderSpace(p[6])) return false;
  long long num, gen;
  return headerAt(p, room, skipHeaderSpace(p, room, 6), &num, &gen) != 0;
}

// After an object header: the count that is the object's value, when
// only white space and "endobj" follow it; else -1.
long long integerAfterHeader(const unsigned char* p, size_t room) {
  size_t k = skipHeaderSpace(p, room, 0);
  if (k == 0) return -1;
  long long value = 0;
  const size_t end = readDigits(p, room, k, &value);
  if (end == k || end - k > 9) return -1;
  k = skipHeaderSpace(p, room, end);
  if (k == end || !matches(p + k, room - k, "endobj") || (room > k + 6 && !isTokenBoundary(p[k + 6]))) return -1;
  return value;
}

// The bytes that may change anything in each mode of the scan; all others
// are passed over without a look.
struct ModeBytes {
  bool normal[256], comment[256], literal[256], hex[256], name[256], streamLine[256], streamData[256];
  ModeBytes() {
    for (int c = 0; c < 256; ++c) {
      normal[c] = c != 0 && std::strchr("%(</eost", c) != nullptr;
      comment[c] = c == '\r' || c == '\n';
      // An object's end inside a string is looked for at its last byte,
      // rare in text and never a hexadecimal digit.
      literal[c] = c == '\\' || c == '(' || c == ')' || c == 'j';
      hex[c] = c == '>' || c == 'j';
      name[c] = true;  // each byte of a name is kept
      streamLine[c] = c == '\r' || c == '\n';
      streamData[c] = c == 'e' || c == 'o' || c == 't';
    }
  }
};

const ModeBytes kModeBytes;

}  // namespace

bool FileKeywords::scan(BaseStream* base, const StopCheck& stop) {
  std::function<void(const Header&)> sink = std::move(headerSink);
  std::function<long long(long long, long long)> lengths = std::move(lengthObject);
  *this = FileKeywords();
  headerSink = std::move(sink);
  lengthObject = std::move(lengths);
  file = base;
  stopAsked = stop;
  bool stopped = false;
  FileOffset from = base->getStart();
  fileStart = -1;
  for (;;) {
    FileOffset again = run(from, stop, &stopped);
    if (again < 0 || stopped) break;
    if (readAgainAsData) {
      // No Length object followed the stream: its data is read again as
      // that of a stream whose end is not known, from the end of line
      // before it (a header may start the data).
      readAgainAsData = false;
      awaitAllowed = false;
      mode = Mode::streamData;
      dataStart = again + 1;
    } else if (readAgainAsBytes) {
      // A string that ran over an object's end: what it hid up to there is
      // read again as bytes, and the strings after it as strings.
      readAgainAsBytes = false;
      mode = Mode::normal;
    } else {
      // An unterminated string would hide the rest of the file: it is read
      // again as bytes, and no later string counts as one.
      readStrings = false;
      mode = Mode::normal;
    }
    from = again;
  }
  done = true;
  return !stopped;
}

FileOffset FileKeywords::run(FileOffset from, const StopCheck& stop, bool* stopped) {
  PdfObject none;
  none.makeNull();
  BaseStream* sub = file->makeSubStream(from, false, 0, &none);
  if (!sub) return -1;
  sub->reset();
  FileOffset bufStart = sub->position();
  if (fileStart < 0) fileStart = bufStart;
  std::vector<unsigned char> buf(kScanBlock + kLookAhead + kLookBack + 64);
  size_t have = 0;
  size_t from_ = 0;
  bool atEnd = false;
  for (;;) {
    // A stop is heard between blocks: a few milliseconds apart.
    if (stop.ask()) {
      *stopped = true;
      break;
    }
    int got = sub->readBytes(buf.data() + have, static_cast<int>(kScanBlock));
    if (got <= 0) {
      atEnd = true;
    } else {
      have += static_cast<size_t>(got);
    }
    size_t limit = atEnd ? have : (have > kLookAhead ? have - kLookAhead : 0);
    size_t i = from_;
    const bool* wanted = bytesOf(mode);
    // Only examine changes where the scan stands, what it skips and when
    // it stops: the bytes between the ones it wants are passed in a tight
    // loop.
    const unsigned char* bytes = buf.data();
    while (i < limit && !firstStreamDone && !readAgainAsData) {
      if (readAgainAsBytes) {
        // A string that ran over an object's end and started in what is
        // kept here is read again from the buffer: a file of many such
        // strings costs no new reading for each.
        if (stringAt < bufStart) break;
        readAgainAsBytes = false;
        mode = Mode::normal;
        wanted = bytesOf(mode);
        i = static_cast<size_t>(stringAt - bufStart);
        continue;
      }
      if (skipTo > bufStart + static_cast<FileOffset>(i)) {
        i = std::min(limit, static_cast<size_t>(skipTo - bufStart));
        continue;
      }
      while (i < limit && !wanted[bytes[i]]) ++i;
      if (i >= limit) break;
      size_t skip = 1;
      examine(buf.data(), i, have, bufStart, &skip);
      i += skip;
      wanted = bytesOf(mode);
    }
    from_ = i;
    if (atEnd || firstStreamDone || readAgainAsBytes || readAgainAsData) break;
    size_t keepFrom = std::min(from_ > kLookBack ? from_ - kLookBack : 0, have);
    std::memmove(buf.data(), buf.data() + keepFrom, have - keepFrom);
    have -= keepFrom;
    from_ -= keepFrom;
    bufStart += static_cast<FileOffset>(keepFrom);
  }
  scanEnd = std::max(scanEnd, bufStart + static_cast<FileOffset>(have));
  sub->close();
  delete sub;
  if (*stopped || firstStreamDone) return -1;
  if (readAgainAsBytes) return stringAt;
  if (mode == Mode::streamData && awaitingLength) {
    awaitingLength = false;
    readAgainAsData = true;
  }
  if (readAgainAsData) return dataStart - 1;
  if (mode == Mode::streamData) closeStream(scanEnd, false);
  if ((mode == Mode::literal || mode == Mode::hex) && readStrings) return stringAt;
  return -1;
}

const bool* FileKeywords::bytesOf(Mode m) {
  switch (m) {
    case Mode::normal:
      return kModeBytes.normal;
    case Mode::comment:
      return kModeBytes.comment;
    case Mode::literal:
      return kModeBytes.literal;
    case Mode::hex:
      return kModeBytes.hex;
    case Mode::name:
      return kModeBytes.name;
    case Mode::streamLine:
      return kModeBytes.streamLine;
    case Mode::streamData:
      break;
  }
  return kModeBytes.streamData;
}

void FileKeywords::examine(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart, size_t* skip) {
  const unsigned char c = buf[i];
  switch (mode) {
    case Mode::normal:
      examineNormal(buf, i, have, bufStart, skip);
      return;
    case Mode::comment:
      if (c == '\r' || c == '\n') mode = Mode::normal;
      return;
    case Mode::literal:
      if (c == '\\') {
        *skip = 2;
      } else if (c == 'j') {
        endStringAtObject(buf, i, have, bufStart);
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        mode = Mode::normal;
      }
      return;
    case Mode::hex:
      if (c == '>') {
        mode = Mode::normal;
      } else {
        endStringAtObject(buf, i, have, bufStart);
      }
      return;
    case Mode::name:
      if (!isTokenBoundary(c)) {
        if (nameLength < sizeof nameBytes) nameBytes[nameLength] = c;
        ++nameLength;
        return;
      }
      mode = Mode::normal;
      endName(buf, i, have);
      examineNormal(buf, i, have, bufStart, skip);
      return;
    case Mode::streamLine: {
      // The data starts after the end of the line that holds "stream".
      const FileOffset at = bufStart + static_cast<FileOffset>(i);
      if (c == '\n') {
        beginStreamData(at + 1, buf, have, bufStart);
      } else if (c == '\r') {
        bool lf = i + 1 < have && buf[i + 1] == '\n';
        if (lf) *skip = 2;
        beginStreamData(at + (lf ? 2 : 1), buf, have, bufStart);
      }
      return;
    }
    case Mode::streamData:
      examineStreamData(buf, i, have, bufStart, skip);
      return;
  }
}

void FileKeywords::examineNormal(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart,
                                 size_t* skip) {
  const unsigned char* p = buf + i;
  const size_t room = have - i;
  const FileOffset at = bufStart + static_cast<FileOffset>(i);
  const bool fileFirst = at == fileStart;
  const int before = i > 0 ? buf[i - 1] : -1;
  auto endsToken = [&](size_t n) { return room > n ? isTokenBoundary(p[n]) : true; };
  switch (*p) {
    case '%':
      mode = Mode::comment;
      return;
    case '(':
      if (readStrings && at >= bytesUntil) {
        mode = Mode::literal;
        depth = 1;
        stringAt = at;
      }
      return;
    case '<':
      if (room > 1 && p[1] == '<') {
        *skip = 2;
      } else if (readStrings && at >= bytesUntil) {
        mode = Mode::hex;
        stringAt = at;
      }
      return;
    case '/':
      mode = Mode::name;
      nameLength = 0;
      return;
    case 'e':
      if (matches(p, room, "endstream")) {
        *skip = 9;
      } else if (matches(p, room, "endobj")) {
        *skip = 6;
      }
      return;
    case 'o':
      if (matches(p, room, "obj") && endsToken(3) && tryHeader(buf, i, have, bufStart)) *skip = 3;
      return;
    case 's':
      if (matches(p, room, "stream") && endsToken(6) && (fileFirst || isTokenBoundary(before))) {
        mode = Mode::streamLine;
        *skip = 6;
      }
      return;
    case 't':
      if (matches(p, room, "trailer") && endsToken(7) && (fileFirst || PdfLexer::isWhiteSpace(before))) {
        trailerEnds.push_back(at + 7);
        *skip = 7;
      }
      return;
    default:
      return;
  }
}

void FileKeywords::endStringAtObject(const unsigned char* buf, size_t j, size_t have, FileOffset bufStart) {
  // A string that runs over an object's end into the next object's header
  // is one that damage left open: it ends there, the header counts, and
  // what it hid is read again as bytes, as the file's own. A literal
  // string that closes within its own object only quotes them. The string
  // started in what is kept of the file, so "endo" before j is there.
  if (j < 5) return;
  const size_t i = j - 5;
  if (!(buf[i] == 'e' && (i == 0 || isTokenBoundary(buf[i - 1])) && headerAfterEndobj(buf + i, have - i))) return;
  const FileOffset at = bufStart + static_cast<FileOffset>(i);
  if (mode == Mode::literal && (at < stringClosesBy || closesInItsObject(at, buf, have, bufStart))) return;
  mode = Mode::normal;
  bytesUntil = at;
  readAgainAsBytes = true;
}

bool FileKeywords::closesInItsObject(FileOffset from, const unsigned char* scanBuf, size_t scanHave,
                                     FileOffset scanStart) {
  // From the quoted "endobj" on, the string is read as the lexer reads it
  // up to its closing ")"; a "stream" between that ")" and the next
  // "endobj" means the ")" stood in some stream's data, far past the
  // object where damage left the string open. All these looks together
  // read no more bytes than the scan has passed (and one block): a file
  // of many open strings costs at most twice its reading.
  const FileOffset budget = from - fileStart + static_cast<FileOffset>(kScanBlock) - lookedAhead;
  if (budget <= 0) return false;
  // The bytes come from the scan's own buffer while it holds them; a
  // sub-stream is opened only for those past it. A file of many short
  // looks then opens none.
  BaseStream* sub = nullptr;
  bool subFailed = false;
  const FileOffset scanBufEnd = scanStart + static_cast<FileOffset>(scanHave);
  auto readAt = [&](unsigned char* out, FileOffset pos, int n) -> int {
    if (!sub && pos >= scanStart && pos + n <= scanBufEnd) {
      std::memcpy(out, scanBuf + (pos - scanStart), static_cast<size_t>(n));
      return n;
    }
    if (!sub && !subFailed) {
      PdfObject none;
      none.makeNull();
      sub = file->makeSubStream(pos, false, 0, &none);
      if (!sub) {
        subFailed = true;
        return -1;
      }
      sub->reset();
    }
    return sub ? sub->readBytes(out, n) : -1;
  };
  // Blocks no larger than the budget: a file of many short looks reads
  // and clears no more than it must.
  const size_t block = static_cast<size_t>(std::min(budget, static_cast<FileOffset>(kScanBlock))) + kLookAhead;
  if (lookBuf.size() < block + kLookAhead + kLookBack) lookBuf.resize(block + kLookAhead + kLookBack);
  std::vector<unsigned char>& buf = lookBuf;  // kept between looks: many short ones allocate once
  size_t have = 0, i = 6;  // past the quoted "endobj"
  FileOffset bufStart = from;
  int level = depth;
  FileOffset closedAt = -1;
  bool verdict = false, decided = false, atEnd = false;
  while (!decided) {
    int got = readAt(buf.data() + have, bufStart + static_cast<FileOffset>(have), static_cast<int>(block));
    if (subFailed) return false;
    if (got <= 0) {
      atEnd = true;
    } else {
      have += static_cast<size_t>(got);
    }
    const size_t limit = atEnd ? have : (have > kLookAhead ? have - kLookAhead : 0);
    for (; i < limit && !decided; ++i) {
      const unsigned char c = buf[i];
      if (closedAt < 0) {
        if (c == '\\') {
          ++i;
        } else if (c == '(') {
          ++level;
        } else if (c == ')' && --level == 0) {
          closedAt = bufStart + static_cast<FileOffset>(i);
        }
      } else if (c == 's' && matches(buf.data() + i, have - i, "stream")) {
        decided = true;
      } else if (c == 'e' && isTokenBoundary(buf[i - 1]) && matches(buf.data() + i, have - i, "endobj")) {
        verdict = decided = true;
      }
    }
    if (bufStart + static_cast<FileOffset>(i) - from > budget) decided = true;
    if (atEnd || decided || stopAsked.ask()) break;
    const size_t keepFrom = std::min(i > kLookBack ? i - kLookBack : 0, have);
    std::memmove(buf.data(), buf.data() + keepFrom, have - keepFrom);
    have -= keepFrom;
    i -= keepFrom;
    bufStart += static_cast<FileOffset>(keepFrom);
  }
  lookedAhead += bufStart + static_cast<FileOffset>(have) - from;
  if (sub) {
    sub->close();
    delete sub;
  }
  if (verdict) stringClosesBy = closedAt;
  return verdict;
}

void FileKeywords::examineStreamData(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart,
                                     size_t* skip) {
  const unsigned char* p = buf + i;
  const size_t room = have - i;
  const FileOffset at = bufStart + static_cast<FileOffset>(i);
  const int before = i > 0 ? buf[i - 1] : -1;
  if (awaitingLength) {
    // Nothing in the data counts until the "endstream" its Length object
    // follows.
    if (*p == 'e' && matches(p, room, "endstream") && lengthObjectAfter(buf, i, have, bufStart)) {
      awaitingLength = false;
      closeStream(at, true);
      *skip = 9;
    } else if (at - dataStart > engineLimits.parserMaxLengthObjectWait) {
      awaitingLength = false;
      readAgainAsData = true;
    }
    return;
  }
  switch (*p) {
    case 'e':
      if (matches(p, room, "endstream")) {
        closeStream(at, true);
        *skip = 9;
      } else if (matches(p, room, "endobj")) {
        closeStream(at, false);
        *skip = 6;
      }
      return;
    case 'o':
      if (matches(p, room, "obj") && (room <= 3 || isTokenBoundary(p[3])) && tryHeader(buf, i, have, bufStart)) *skip = 3;
      return;
    case 't':
      if (matches(p, room, "trailer") && (room <= 7 || isTokenBoundary(p[7])) &&
          (at == fileStart || before == '\n' || before == '\r')) {
        trailerEnds.push_back(at + 7);
        *skip = 7;
      }
      return;
    default:
      return;
  }
}

void FileKeywords::endName(const unsigned char* buf, size_t i, size_t have) {
  auto is = [&](const char* word) {
    size_t n = std::strlen(word);
    return nameLength == n && std::memcmp(nameBytes, word, n) == 0;
  };
  if (headersMet == 0) return;
  if (is("ObjStm") || is("XRef") || is("Catalog")) {
    if (typed.empty() || typed.back() != lastHeaderNum) typed.push_back(lastHeaderNum);
    return;
  }
  if (!is("Length")) return;
  // A count written out ends the data where the parser ends it; so does
  // the value of a reference "N G R", when its object is found.
  size_t j = i;
  while (j < have && PdfLexer::isWhiteSpace(buf[j])) ++j;
  const size_t digitsAt = j;
  long long value = 0;
  j = readDigits(buf, have, j, &value);
  if (j == digitsAt || (j < have && !isTokenBoundary(buf[j]))) return;
  size_t k = j;
  while (k < have && PdfLexer::isWhiteSpace(buf[k])) ++k;
  const size_t genAt = k;
  long long gen = 0;
  k = readDigits(buf, have, k, &gen);
  bool reference = false;
  if (genAt > j && k > genAt) {
    size_t r = k;
    while (r < have && PdfLexer::isWhiteSpace(buf[r])) ++r;
    reference = r > k && r < have && buf[r] == 'R' && (r + 1 >= have || isTokenBoundary(buf[r + 1]));
  }
  lengthValue = reference ? -1 : value;
  lengthRefNum = reference ? value : -1;
  lengthRefGen = gen;
  lengthOf = headersMet;
}

bool FileKeywords::tryHeader(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart) {
  // Backwards from "obj": white space, the generation, white space, the
  // object number, and before it the start of the file or a token's edge.
  long long j = static_cast<long long>(i) - 1;
  auto spaces = [&]() {
    long long n = 0;
    while (j >= 0 && isHeaderSpace(buf[j])) --j, ++n;
    return n;
  };
  auto digits = [&](long long* value) {
    long long end = j;
    while (j >= 0 && isDecimalDigit(buf[j])) --j;
    long long v = 0;
    for (long long k = j + 1; k <= end; ++k) v = std::min(kSaturated, v * 10 + (buf[k] - '0'));
    *value = v;
    return end - j;
  };
  long long gen = 0, num = 0;
  if (spaces() == 0 || digits(&gen) == 0 || spaces() == 0 || digits(&num) == 0) return false;
  const FileOffset numAt = bufStart + static_cast<FileOffset>(j + 1);
  bool fileFirst = numAt == fileStart;
  // The numbers ran into the start of what is kept: too long to be a header.
  if (j < 0 && !fileFirst) return false;
  int before = j >= 0 ? buf[j] : -1;
  if (!fileFirst && !isTokenBoundary(before)) return false;
  if (mode == Mode::streamData) {
    // Inside a stream's data a header counts at the start of a line only,
    // and then ends the stream, whose "endstream" is missing.
    if (!(fileFirst || before == '\n' || before == '\r')) return false;
    closeStream(numAt, false);
  }
  ++headersMet;
  lastHeaderNum = num;
  if (headerSink) headerSink(Header{numAt, num, gen, integerAfterHeader(buf + i + 3, have - i - 3)});
  return true;
}

void FileKeywords::beginStreamData(FileOffset start, const unsigned char* buf, size_t have, FileOffset bufStart) {
  const bool named = lengthOf == headersMet;
  long long length = named ? lengthValue : -1;
  const bool byReference = named && lengthValue < 0 && lengthRefNum >= 0;
  lengthOf = -1;
  // A Length object met before the stream is read now.
  if (byReference && lengthObject) length = lengthObject(lengthRefNum, lengthRefGen);
  FileOffset after = 0;
  if (length >= 0 && endstreamAt(start + length, buf, have, bufStart, &after)) {
    mode = Mode::normal;
    skipTo = after;
    return;
  }
  if (length >= 0 && endstreamNear(start, length, buf, have, bufStart, &after)) {
    // The parser, whose Length misses too, asks where the data ends.
    dataStart = start;
    closeStream(after, true);
    skipTo = after + 9;
    return;
  }
  mode = Mode::streamData;
  dataStart = start;
  awaitingLength = byReference && length < 0 && awaitAllowed && !firstStreamOnly;
}

size_t FileKeywords::peek(FileOffset pos, unsigned char* out, size_t n, const unsigned char* buf, size_t have,
                          FileOffset bufStart) {
  const FileOffset bufEnd = bufStart + static_cast<FileOffset>(have);
  if (pos >= bufStart && pos + static_cast<FileOffset>(n) <= bufEnd) {
    std::memcpy(out, buf + (pos - bufStart), n);
    return n;
  }
  // Past what is read so far: a look at the few bytes there.
  PdfObject none;
  none.makeNull();
  BaseStream* sub = file->makeSubStream(pos, true, static_cast<FileOffset>(n), &none);
  if (!sub) return 0;
  sub->reset();
  size_t got = 0;
  for (int r; got < n && (r = sub->readBytes(out + got, static_cast<int>(n - got))) > 0;) got += static_cast<size_t>(r);
  sub->close();
  delete sub;
  return got;
}

bool FileKeywords::endstreamAt(FileOffset pos, const unsigned char* buf, size_t have, FileOffset bufStart,
                               FileOffset* after) {
  unsigned char window[kEndstreamWindow];
  const size_t n = peek(pos, window, kEndstreamWindow, buf, have, bufStart);
  size_t k = 0;
  while (k < n && PdfLexer::isWhiteSpace(window[k])) ++k;
  if (!matches(window + k, n - k, "endstream") || (n > k + 9 && !isTokenBoundary(window[k + 9]))) return false;
  *after = pos + static_cast<FileOffset>(k + 9);
  return true;
}

bool FileKeywords::endstreamNear(FileOffset start, long long length, const unsigned char* buf, size_t have,
                                 FileOffset bufStart, FileOffset* keyword) {
  // The "endstream" nearest to where the Length ends the data, within the
  // slack on either side (the data may quote one a little before its
  // own); none from an "endobj" past that end on, which is another
  // object's.
  const FileOffset end = start + length;
  const FileOffset from = std::max(start, end - kLengthSlack);
  // One byte before the window, to see that the keyword starts a token.
  const FileOffset lookFrom = from > start ? from - 1 : from;
  unsigned char window[2 * kLengthSlack + 16];
  const size_t n = peek(lookFrom, window, static_cast<size_t>(end + kLengthSlack + 9 - lookFrom), buf, have, bufStart);
  bool found = false;
  for (size_t k = static_cast<size_t>(from - lookFrom); k < n; ++k) {
    if (window[k] != 'e') continue;
    const FileOffset at = lookFrom + static_cast<FileOffset>(k);
    const bool edge = at == start || isTokenBoundary(window[k - 1]);
    if (edge && at >= end && matches(window + k, n - k, "endobj")) break;
    if (edge && matches(window + k, n - k, "endstream") && (n <= k + 9 || isTokenBoundary(window[k + 9])) &&
        (!found || std::abs(at - end) < std::abs(*keyword - end))) {
      *keyword = at;
      found = true;
    }
  }
  return found;
}

bool FileKeywords::lengthObjectAfter(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart) const {
  // "endstream endobj N G obj V" with N G the stream's Length reference,
  // and V, counted from the data's start, close to this "endstream".
  size_t k = skipHeaderSpace(buf, have, i + 9);
  if (k == i + 9 || !matches(buf + k, have - k, "endobj")) return false;
  k = skipHeaderSpace(buf, have, k + 6);
  long long num = 0, gen = 0, value = 0;
  size_t after = headerAt(buf, have, k, &num, &gen);
  if (after == 0 || num != lengthRefNum || gen != lengthRefGen) return false;
  k = skipHeaderSpace(buf, have, after);
  size_t end = readDigits(buf, have, k, &value);
  if (end == k || (end < have && !isTokenBoundary(buf[end]))) return false;
  const FileOffset keyword = bufStart + static_cast<FileOffset>(i);
  const FileOffset dataEnd = dataStart + value;
  return dataEnd >= keyword - kLengthSlack && dataEnd <= keyword + kLengthSlack;
}

void FileKeywords::closeStream(FileOffset end, bool keyword) {
  streams.push_back(StreamData{dataStart, std::max(dataStart, end), keyword});
  mode = Mode::normal;
  if (firstStreamOnly) firstStreamDone = true;
}

FileOffset FileKeywords::streamEnd(FileOffset start, bool* keyword) {
  auto byStart = [](const StreamData& s, FileOffset at) { return s.start < at; };
  auto found = std::lower_bound(streams.begin(), streams.end(), start, byStart);
  if (found == streams.end() || found->start != start) {
    // A stream the scan did not read as one (its data was passed over by
    // its Length, or its keyword stood where the scan read something
    // else): its end is looked for from its start on, once.
    FileKeywords local;
    local.file = file;
    // Data starts a line: a header at its very start counts.
    local.fileStart = start;
    local.mode = Mode::streamData;
    local.dataStart = start;
    local.firstStreamOnly = true;
    bool stopped = false;
    local.run(start, stopAsked, &stopped);
    StreamData data = local.streams.empty() ? StreamData{start, std::max(start, local.scanEnd), false}
                                            : local.streams.front();
    found = streams.insert(found, data);
  }
  *keyword = found->keyword;
  return found->end;
}
