#include "document/ASCII85Stream.h"

namespace {

// PDF white space; vertical tab is not part of it.
bool isPdfSpace(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

ASCII85Stream::ASCII85Stream(Stream* sourceA) : FilterStream(sourceA), index(0), count(0), eof(false) {
  for (int& c : chars) c = -1;
  for (int& b : bytes) b = 0;
}

ASCII85Stream::~ASCII85Stream() { delete source; }

void ASCII85Stream::reset() {
  source->reset();
  index = count = 0;
  eof = false;
}

int ASCII85Stream::peekChar() {
  if (index < count) return bytes[index];
  if (eof) return -1;
  index = count = 0;
  int c;
  do {
    c = source->readChar();
  } while (isPdfSpace(c));
  if (c == '~' || c == -1) {
    eof = true;
    return -1;
  }
  if (c == 'z') {
    bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
    count = 4;
    return bytes[0];
  }
  chars[0] = c;
  int k = 1;
  for (; k < 5; ++k) {
    do {
      c = source->readChar();
    } while (isPdfSpace(c));
    if (c == '~' || c == -1) break;
    chars[k] = c;
  }
  if (k < 5) {
    // A short final group: the missing digits count as "u" and the group
    // gives one byte less than it has digits.
    count = k - 1;
    for (; k < 5; ++k) chars[k] = 'u';
    eof = true;
  } else {
    count = 4;
  }
  // Digits are not validated: whatever a character adds, modulo 2^32.
  unsigned int t = 0;
  for (int i = 0; i < 5; ++i) t = t * 85u + static_cast<unsigned int>(chars[i] - 0x21);
  for (int i = 3; i >= 0; --i) {
    bytes[i] = static_cast<int>(t & 0xff);
    t >>= 8;
  }
  if (count == 0) return -1;
  return bytes[0];
}

ByteString* ASCII85Stream::psFilter(int psLevel, const char* indent) {
  if (psLevel < 2) return nullptr;
  ByteString* s = source->psFilter(psLevel, indent);
  if (!s) return nullptr;
  s->appendCString(indent)->appendCString("/ASCII85Decode filter\n");
  return s;
}

bool ASCII85Stream::isBinary(bool last) { return source->isBinary(false); }
