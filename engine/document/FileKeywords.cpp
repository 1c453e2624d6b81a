#include "document/FileKeywords.h"

#include <algorithm>
#include <cstring>

#include "CharDigits.h"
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

// The white space between the numbers of an object header.
bool isHeaderSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDelimiterByte(int c) { return c != 0 && std::strchr("()<>[]{}/%", c) != nullptr; }

// A byte that can stand right before or after a token: white space or a
// delimiter.
bool isTokenBoundary(int c) { return PdfLexer::isWhiteSpace(c) || isDelimiterByte(c); }

bool matches(const unsigned char* p, size_t room, const char* word) {
  size_t n = std::strlen(word);
  return room >= n && std::memcmp(p, word, n) == 0;
}

const long long kSaturated = 1LL << 40;

// The bytes that may change anything in each mode of the scan; all others
// are passed over without a look.
struct ModeBytes {
  bool normal[256], comment[256], literal[256], hex[256], name[256], streamLine[256], streamData[256];
  ModeBytes() {
    for (int c = 0; c < 256; ++c) {
      normal[c] = c != 0 && std::strchr("%(</eost", c) != nullptr;
      comment[c] = c == '\r' || c == '\n';
      literal[c] = c == '\\' || c == '(' || c == ')';
      hex[c] = c == '>';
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
  *this = FileKeywords();
  headerSink = std::move(sink);
  file = base;
  stopAsked = stop;
  bool stopped = false;
  FileOffset from = base->getStart();
  fileStart = -1;
  for (;;) {
    FileOffset again = run(from, stop, &stopped);
    if (again < 0 || stopped) break;
    // An unterminated string would hide the rest of the file: it is read
    // again as bytes, and no later string counts as one.
    readStrings = false;
    mode = Mode::normal;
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
    while (i < limit && !firstStreamDone) {
      if (skipTo > bufStart + static_cast<FileOffset>(i)) {
        i = std::min(limit, static_cast<size_t>(skipTo - bufStart));
        continue;
      }
      if (!wanted[buf[i]]) {
        ++i;
        continue;
      }
      size_t skip = 1;
      examine(buf.data(), i, have, bufStart, &skip);
      i += skip;
      wanted = bytesOf(mode);
    }
    from_ = i;
    if (atEnd || firstStreamDone) break;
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
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        mode = Mode::normal;
      }
      return;
    case Mode::hex:
      if (c == '>') mode = Mode::normal;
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
      if (readStrings) {
        mode = Mode::literal;
        depth = 1;
        stringAt = at;
      }
      return;
    case '<':
      if (room > 1 && p[1] == '<') {
        *skip = 2;
      } else if (readStrings) {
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
      if (matches(p, room, "obj") && endsToken(3) && tryHeader(buf, i, bufStart)) *skip = 3;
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

void FileKeywords::examineStreamData(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart,
                                     size_t* skip) {
  const unsigned char* p = buf + i;
  const size_t room = have - i;
  const FileOffset at = bufStart + static_cast<FileOffset>(i);
  const int before = i > 0 ? buf[i - 1] : -1;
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
      if (matches(p, room, "obj") && (room <= 3 || isTokenBoundary(p[3])) && tryHeader(buf, i, bufStart)) *skip = 3;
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
  // A count written out ends the data where the parser ends it; a
  // reference "N G R" is not resolved here, and its stream is read.
  size_t j = i;
  while (j < have && PdfLexer::isWhiteSpace(buf[j])) ++j;
  const size_t digitsAt = j;
  long long value = 0;
  while (j < have && isDecimalDigit(buf[j])) value = std::min(kSaturated, value * 10 + (buf[j++] - '0'));
  if (j == digitsAt || (j < have && !isTokenBoundary(buf[j]))) return;
  size_t k = j;
  while (k < have && PdfLexer::isWhiteSpace(buf[k])) ++k;
  const size_t genAt = k;
  while (k < have && isDecimalDigit(buf[k])) ++k;
  if (genAt > j && k > genAt) {
    size_t r = k;
    while (r < have && PdfLexer::isWhiteSpace(buf[r])) ++r;
    if (r > k && r < have && buf[r] == 'R' && (r + 1 >= have || isTokenBoundary(buf[r + 1]))) return;
  }
  lengthValue = value;
  lengthOf = headersMet;
}

bool FileKeywords::tryHeader(const unsigned char* buf, size_t i, FileOffset bufStart) {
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
  if (headerSink) headerSink(Header{numAt, num, gen});
  return true;
}

void FileKeywords::beginStreamData(FileOffset start, const unsigned char* buf, size_t have, FileOffset bufStart) {
  FileOffset after = 0;
  const bool lengthKnown = lengthOf == headersMet && lengthValue >= 0;
  lengthOf = -1;
  if (lengthKnown && endstreamAt(start + lengthValue, buf, have, bufStart, &after)) {
    mode = Mode::normal;
    skipTo = after;
    return;
  }
  mode = Mode::streamData;
  dataStart = start;
}

bool FileKeywords::endstreamAt(FileOffset pos, const unsigned char* buf, size_t have, FileOffset bufStart,
                               FileOffset* after) {
  unsigned char peek[kEndstreamWindow];
  size_t n = 0;
  const FileOffset bufEnd = bufStart + static_cast<FileOffset>(have);
  if (pos >= bufStart && pos + static_cast<FileOffset>(kEndstreamWindow) <= bufEnd) {
    n = kEndstreamWindow;
    std::memcpy(peek, buf + (pos - bufStart), n);
  } else {
    // Past what is read so far: a look at the few bytes there.
    PdfObject none;
    none.makeNull();
    BaseStream* sub = file->makeSubStream(pos, true, static_cast<FileOffset>(kEndstreamWindow), &none);
    if (!sub) return false;
    sub->reset();
    int got = sub->readBytes(peek, static_cast<int>(kEndstreamWindow));
    n = got > 0 ? static_cast<size_t>(got) : 0;
    sub->close();
    delete sub;
  }
  size_t k = 0;
  while (k < n && PdfLexer::isWhiteSpace(peek[k])) ++k;
  if (!matches(peek + k, n - k, "endstream") || (n > k + 9 && !isTokenBoundary(peek[k + 9]))) return false;
  *after = pos + static_cast<FileOffset>(k + 9);
  return true;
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
