#include "fonts/FoFiType1.h"

#include <cstring>

#include "document/Memory.h"
#include "fonts/EncodingTables.h"

const char* const* const fofiType1StandardEncodingNames = standardEncodingNames;
const char* const* const fofiExpertEncodingNames = expertEncodingNames;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

FoFiType1* FoFiType1::fromBuffer(const unsigned char* bytes, int length) {
  return new FoFiType1(bytes, length, false);
}

FoFiType1* FoFiType1::fromFile(const char* path) {
  int length;
  unsigned char* bytes = readWholeFile(path, &length);
  if (!bytes) {
    return nullptr;
  }
  return new FoFiType1(bytes, length, true);
}

FoFiType1::FoFiType1(const unsigned char* bytes, int length, bool owns)
    : FoFiBase(bytes, length, owns), name(nullptr), encodingNames(nullptr), parsed(false) {}

FoFiType1::~FoFiType1() {
  freeBlock(name);
  if (encodingNames && encodingNames != const_cast<const char**>(fofiType1StandardEncodingNames)) {
    for (int i = 0; i < 256; ++i) {
      freeBlock(const_cast<char*>(encodingNames[i]));
    }
    freeBlock(encodingNames);
  }
}

const char* FoFiType1::fontName() {
  if (!parsed) {
    parse();
  }
  return name;
}

const char* const* FoFiType1::encoding() {
  if (!parsed) {
    parse();
  }
  return encodingNames;
}

int FoFiType1::nextLine(int pos) const {
  while (pos < length && fileBytes[pos] != '\n' && fileBytes[pos] != '\r') {
    ++pos;
  }
  if (pos < length && fileBytes[pos] == '\r') {
    ++pos;
  }
  if (pos < length && fileBytes[pos] == '\n') {
    ++pos;
  }
  return pos < length ? pos : -1;
}

bool FoFiType1::lineStartsWith(int pos, const char* text) const {
  int n = static_cast<int>(std::strlen(text));
  return checkRegion(pos, n) && std::memcmp(fileBytes + pos, text, n) == 0;
}

void FoFiType1::copyBytes(int pos, int n, char* buf, int size) const {
  if (n > size - 1) {
    n = size - 1;
  }
  if (n > length - pos) {
    n = length - pos;
  }
  int i = 0;
  for (; i < n && fileBytes[pos + i] != 0; ++i) {
    buf[i] = static_cast<char>(fileBytes[pos + i]);
  }
  buf[i] = '\0';
}

void FoFiType1::parse() {
  int pos = length > 0 ? 0 : -1;
  for (int round = 0; round < kMaxScanLines && pos >= 0 && (!name || !encodingNames); ++round) {
    if (!name && lineStartsWith(pos, "/FontName")) {
      readFontName(pos);
      pos = nextLine(pos);
    } else if (!encodingNames && lineStartsWith(pos, "/Encoding StandardEncoding def")) {
      encodingNames = const_cast<const char**>(fofiType1StandardEncodingNames);
    } else if (!encodingNames && lineStartsWith(pos, "/Encoding 256 array")) {
      pos = readEncodingArray(pos);
    } else {
      pos = nextLine(pos);
    }
  }
  parsed = true;
}

void FoFiType1::readFontName(int pos) {
  // The name may follow on the same line or run on past it; the copy is
  // bounded by the buffer and by the end of the program.
  char buf[256];
  copyBytes(pos, 255, buf, sizeof buf);
  char* p = std::strchr(buf + 9, '/');
  if (!p) {
    return;
  }
  // The name is the first run of bytes after the slash that holds no blank
  // and no line end.
  for (++p; isBlank(*p) || *p == '\n' || *p == '\r'; ++p) {
  }
  char* end = p;
  while (*end && !isBlank(*end) && *end != '\n' && *end != '\r') {
    ++end;
  }
  if (end == p) {
    return;
  }
  *end = '\0';
  name = duplicateCString(p);
}

int FoFiType1::readEncodingArray(int pos) {
  const char** names = static_cast<const char**>(allocArray(256, sizeof(char*)));
  for (int i = 0; i < 256; ++i) {
    names[i] = nullptr;
  }
  encodingNames = names;

  char buf[256];
  int line = nextLine(pos);
  int next;
  for (int j = 0; j < kMaxEncodingLines && line >= 0 && (next = nextLine(line)) >= 0;
       ++j, line = next) {
    copyBytes(line, next - line, buf, sizeof buf);
    char* p = buf;
    while (isBlank(*p)) {
      ++p;
    }
    if (std::strncmp(p, "dup", 3) == 0) {
      for (p += 3; isBlank(*p); ++p) {
      }
      // A code of more digits than 256 needs is out of range whatever it is.
      int code = 0;
      for (; *p >= '0' && *p <= '9'; ++p) {
        if (code < 256) {
          code = code * 10 + (*p - '0');
        }
      }
      if (code < 256) {
        while (isBlank(*p)) {
          ++p;
        }
        if (*p == '/') {
          ++p;
          char* end = p;
          // The name ends at a blank or at the end of its line: line-end
          // bytes never become part of a glyph name.
          while (*end && !isBlank(*end) && *end != '\n' && *end != '\r') {
            ++end;
          }
          *end = '\0';
          freeBlock(const_cast<char*>(names[code]));
          names[code] = duplicateCString(p);
        }
      }
    } else {
      // "readonly def" and the like end the array: the second token is "def".
      char* q = buf;
      while (isBlank(*q)) {
        ++q;
      }
      while (*q && !isBlank(*q)) {
        ++q;
      }
      while (isBlank(*q) || *q == '\n' || *q == '\r') {
        ++q;
      }
      char* t = q;
      while (*q && !isBlank(*q) && *q != '\n' && *q != '\r') {
        ++q;
      }
      if (q - t == 3 && std::strncmp(t, "def", 3) == 0) {
        return line;
      }
    }
  }
  return line;
}
