#include "document/FileKeywords.h"

#include <algorithm>
#include <cstring>

#include "CharDigits.h"
#include "document/PdfLexer.h"

namespace {

// The file is read a block at a time; a keyword is looked at with up to
// kLookAhead bytes after its start and kLookBack before it (an object
// header's numbers and the spaces between them).
const size_t kScanBlock = 1 << 20;
const size_t kLookAhead = 16;
const size_t kLookBack = 64;

// The white space between the numbers of an object header.
bool isHeaderSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDelimiterByte(int c) { return c != 0 && std::strchr("()<>[]{}/%", c) != nullptr; }

// A byte that can stand right before a token: white space or a delimiter.
bool isTokenBoundary(int c) { return PdfLexer::isWhiteSpace(c) || isDelimiterByte(c); }

bool matches(const unsigned char* p, size_t room, const char* word) {
  size_t n = std::strlen(word);
  return room >= n && std::memcmp(p, word, n) == 0;
}

const long long kSaturated = 1LL << 40;

}  // namespace

bool FileKeywords::scan(BaseStream* base, const StopCheck& stop) {
  *this = FileKeywords();
  PdfObject none;
  none.makeNull();
  BaseStream* sub = base->makeSubStream(base->getStart(), false, 0, &none);
  if (!sub) return true;
  sub->reset();
  const FileOffset fileStart = sub->position();
  std::vector<unsigned char> buf(kScanBlock + kLookAhead + kLookBack + 64);
  size_t have = 0;
  size_t from = 0;
  FileOffset bufStart = fileStart;
  bool atEnd = false;
  bool whole = true;
  for (;;) {
    // A stop is heard between blocks: a few milliseconds apart.
    if (stop.ask()) {
      whole = false;
      break;
    }
    int got = sub->readBytes(buf.data() + have, static_cast<int>(kScanBlock));
    if (got <= 0) {
      atEnd = true;
    } else {
      have += static_cast<size_t>(got);
    }
    size_t limit = atEnd ? have : (have > kLookAhead ? have - kLookAhead : 0);
    size_t i = from;
    while (i < limit) {
      size_t skip = 1;
      examine(buf.data(), i, have, bufStart, fileStart, &skip);
      i += skip;
    }
    from = i;
    if (atEnd) break;
    size_t keepFrom = std::min(from > kLookBack ? from - kLookBack : 0, have);
    std::memmove(buf.data(), buf.data() + keepFrom, have - keepFrom);
    have -= keepFrom;
    from -= keepFrom;
    bufStart += static_cast<FileOffset>(keepFrom);
  }
  scanEnd = bufStart + static_cast<FileOffset>(have);
  sub->close();
  delete sub;
  done = true;
  return whole;
}

void FileKeywords::examine(const unsigned char* buf, size_t i, size_t have, FileOffset bufStart,
                           FileOffset fileStart, size_t* skip) {
  const unsigned char* p = buf + i;
  const size_t room = have - i;
  const FileOffset at = bufStart + static_cast<FileOffset>(i);
  const bool fileFirst = at == fileStart;
  const int before = i > 0 ? buf[i - 1] : -1;
  auto endsToken = [&](size_t n) { return room > n ? isTokenBoundary(p[n]) : true; };
  auto atLineStart = [&]() { return fileFirst || before == '\n' || before == '\r'; };
  switch (*p) {
    case 'e':
      if (matches(p, room, "endstream")) {
        endstreams.push_back(at);
        inStream = false;
        *skip = 9;
      } else if (matches(p, room, "endobj")) {
        edges.push_back(at);
        inStream = false;
        *skip = 6;
      }
      return;
    case 'o':
      if (matches(p, room, "obj") && endsToken(3) && tryHeader(buf, i, bufStart, fileStart)) *skip = 3;
      return;
    case 's':
      // "stream" as a keyword: a token of its own followed by its end of line.
      if (!inStream && matches(p, room, "stream") && (fileFirst || isTokenBoundary(before)) && room > 6 &&
          (p[6] == '\r' || p[6] == '\n')) {
        inStream = true;
        *skip = 6;
      }
      return;
    case 't':
      if (matches(p, room, "trailer") && endsToken(7) &&
          (inStream ? atLineStart() : (fileFirst || PdfLexer::isWhiteSpace(before)))) {
        trailerEnds.push_back(at + 7);
        *skip = 7;
      }
      return;
    case '/':
      if (!objectHeaders.empty() &&
          (matches(p, room, "/ObjStm") || matches(p, room, "/XRef") || matches(p, room, "/Catalog"))) {
        long long num = objectHeaders.back().num;
        if (typed.empty() || typed.back() != num) typed.push_back(num);
      }
      return;
    default:
      return;
  }
}

bool FileKeywords::tryHeader(const unsigned char* buf, size_t i, FileOffset bufStart, FileOffset fileStart) {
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
  // Inside a stream's data a header counts at the start of a line only, and
  // then ends the stream, whose "endstream" is missing.
  if (inStream && !(fileFirst || before == '\n' || before == '\r')) return false;
  inStream = false;
  objectHeaders.push_back(Header{numAt, num, gen});
  edges.push_back(numAt);
  return true;
}

FileOffset FileKeywords::streamEnd(FileOffset start, bool* keyword) const {
  auto edge = std::lower_bound(edges.begin(), edges.end(), start);
  FileOffset limit = std::max(start, edge == edges.end() ? scanEnd : std::min(*edge, scanEnd));
  auto found = std::lower_bound(endstreams.begin(), endstreams.end(), start);
  *keyword = found != endstreams.end() && *found < limit;
  return *keyword ? *found : limit;
}

bool FileKeywords::headerOf(int num, FileOffset* at, int* gen) {
  // Made on the first question: a rebuilt table, which takes every header
  // itself, never asks.
  if (!numbered) {
    numbered = true;
    for (size_t i = 0; i < objectHeaders.size(); ++i) {
      const Header& h = objectHeaders[i];
      if (h.num <= 0 || h.num > 0x7fffffff || h.gen > 0x7fffffff) continue;
      auto found = byNumber.find(static_cast<int>(h.num));
      if (found == byNumber.end() || h.gen >= objectHeaders[found->second].gen) byNumber[static_cast<int>(h.num)] = i;
    }
  }
  auto found = byNumber.find(num);
  if (found == byNumber.end()) return false;
  *at = objectHeaders[found->second].at;
  *gen = static_cast<int>(objectHeaders[found->second].gen);
  return true;
}
