/*
 * Implements the byte string. Every constructor and lengthening method first adds up lengths with
 * checkedSum, then lets resize fit the buffer, then copies bytes and rewrites the trailing NUL, so
 * the buffer always holds len bytes and a NUL. A length sum beyond INT_MAX prints a message and
 * ends the process instead of returning. Mutators return this so calls chain, and comparisons read
 * bytes as signed values.
 */
#include "document/ByteString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/Memory.h"

int ByteString::bufferSize(int length) {
  // Rounds the length plus its NUL up to a multiple of 8 below 256 and of 256 above: length 10
  // gives 16, and length 300 gives 512.
  if (length < 256) return (length + 8) & ~7;
  // Lengths close to INT_MAX would wrap: they cannot be allocated anyway.
  if (length > 2147483647 - 256) {
    std::fputs("Bogus memory allocation size\n", stderr);
    std::exit(1);
  }
  return (length + 256) & ~255;
}

int ByteString::checkedSum(int a, int b) {
  // A negative b also ends the process, so callers only ever add non-negative amounts.
  if (b < 0 || a > 2147483647 - b) {
    std::fputs("Bogus memory allocation size\n", stderr);
    std::exit(1);
  }
  return a + b;
}

void ByteString::resize(int newLength) {
  int needed = bufferSize(newLength);
  // The buffer is only replaced by a larger one, so shortening the string keeps the old buffer.
  if (bytes && needed <= cap) return;
  // Size classes keep small strings tight; long strings grow by half their
  // size at least, so that appending byte by byte stays linear.
  int newCap = needed;
  // For example, cap 65536 and needed 65792 give a new cap of 98304. The long long sum cannot
  // overflow and is capped at INT_MAX.
  if (bytes && cap >= 65536) {
    long long grown = static_cast<long long>(cap) + cap / 2;
    if (grown > needed) newCap = grown > 2147483647LL ? 2147483647 : static_cast<int>(grown);
  }
  char* fresh = static_cast<char*>(allocBlock(newCap));
  if (bytes) {
    // Copies the old bytes with their NUL while len is still the old length; callers set len
    // afterwards.
    std::memcpy(fresh, bytes, len + 1);
    freeBlock(bytes);
  } else {
    fresh[0] = '\0';
  }
  bytes = fresh;
  cap = newCap;
}

ByteString::ByteString() : len(0), cap(0), bytes(nullptr) { resize(0); }

ByteString::ByteString(const char* text) : len(0), cap(0), bytes(nullptr) {
  size_t n = std::strlen(text);
  // A string longer than this limit calls checkedSum with a sum that always overflows, which ends
  // the process.
  int m = n > 2147483000u ? checkedSum(2147483647, 1) : static_cast<int>(n);
  resize(m);
  len = m;
  std::memcpy(bytes, text, m + 1);
}

ByteString::ByteString(const char* data, int n) : len(0), cap(0), bytes(nullptr) {
  if (n < 0) n = 0;
  resize(n);
  len = n;
  if (n > 0) std::memcpy(bytes, data, n);
  bytes[n] = '\0';
}

ByteString::ByteString(const ByteString& other, int start, int n) : len(0), cap(0), bytes(nullptr) {
  if (n < 0) n = 0;
  resize(n);
  len = n;
  // The caller keeps start and start + n within other's length.
  if (n > 0) std::memcpy(bytes, other.bytes + start, n);
  bytes[n] = '\0';
}

ByteString::ByteString(const ByteString& other) : ByteString(other.bytes, other.len) {}

ByteString::ByteString(const ByteString& a, const ByteString& b) : len(0), cap(0), bytes(nullptr) {
  int n = checkedSum(a.len, b.len);
  resize(n);
  len = n;
  std::memcpy(bytes, a.bytes, a.len);
  std::memcpy(bytes + a.len, b.bytes, b.len);
  bytes[n] = '\0';
}

ByteString::~ByteString() { freeBlock(bytes); }

ByteString* ByteString::fromInteger(int value) {
  char buf[24];
  int i = sizeof buf;
  // Negating through unsigned keeps INT_MIN intact: -2147483648 becomes 2147483648u.
  unsigned int u = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  if (u == 0) {
    buf[--i] = '0';
  } else {
    while (u > 0) {
      buf[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    }
  }
  if (value < 0) buf[--i] = '-';
  // Digits are written backwards from the end of buf, so buf + i is the first character and the
  // sign comes first.
  return new ByteString(buf + i, static_cast<int>(sizeof buf) - i);
}

ByteString* ByteString::clear() {
  len = 0;
  // The buffer and its capacity are kept for reuse.
  bytes[0] = '\0';
  return this;
}

ByteString* ByteString::appendChar(char c) {
  int n = checkedSum(len, 1);
  resize(n);
  bytes[len] = c;
  len = n;
  bytes[len] = '\0';
  return this;
}

ByteString* ByteString::appendString(const ByteString* other) { return appendBytes(other->bytes, other->len); }

ByteString* ByteString::appendCString(const char* text) {
  size_t n = std::strlen(text);
  if (n > 2147483647u) checkedSum(2147483647, 1);
  return appendBytes(text, static_cast<int>(n));
}

ByteString* ByteString::appendBytes(const char* data, int n) {
  if (n <= 0) return this;
  int total = checkedSum(len, n);
  resize(total);
  std::memcpy(bytes + len, data, n);
  len = total;
  bytes[len] = '\0';
  return this;
}

ByteString* ByteString::insertChar(int i, char c) { return insertBytes(i, &c, 1); }

ByteString* ByteString::insertString(int i, const ByteString* other) {
  return insertBytes(i, other->bytes, other->len);
}

ByteString* ByteString::insertCString(int i, const char* text) {
  size_t n = std::strlen(text);
  if (n > 2147483647u) checkedSum(2147483647, 1);
  return insertBytes(i, text, static_cast<int>(n));
}

ByteString* ByteString::insertBytes(int i, const char* data, int n) {
  if (n <= 0) return this;
  int total = checkedSum(len, n);
  resize(total);
  // Shifts the tail and its NUL n bytes right, for i taken to lie in 0..len.
  std::memmove(bytes + i + n, bytes + i, len - i + 1);
  std::memcpy(bytes + i, data, n);
  len = total;
  return this;
}

ByteString* ByteString::erase(int i, int n) {
  if (n <= 0) return this;
  // Stops erasing at the end of the string: with len 10, erase(7, 5) removes 3 bytes. The second
  // test catches i + n wrapping past INT_MAX.
  if (i + n > len || i + n < 0) n = len - i;
  std::memmove(bytes + i, bytes + i + n, len - i - n + 1);
  len -= n;
  return this;
}

ByteString* ByteString::toUpperCase() {
  for (int i = 0; i < len; ++i) {
    if (bytes[i] >= 'a' && bytes[i] <= 'z') bytes[i] = static_cast<char>(bytes[i] - 'a' + 'A');
  }
  return this;
}

ByteString* ByteString::toLowerCase() {
  for (int i = 0; i < len; ++i) {
    if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<char>(bytes[i] - 'A' + 'a');
  }
  return this;
}

namespace {
inline int sbyte(char c) { return static_cast<signed char>(c); }
}  // namespace

int ByteString::compare(const ByteString* other) const {
  int n = len < other->len ? len : other->len;
  for (int i = 0; i < n; ++i) {
    // Byte 0x80 reads as -128, so it sorts below 'A'.
    int d = sbyte(bytes[i]) - sbyte(other->bytes[i]);
    if (d != 0) return d;
  }
  return len - other->len;
}

int ByteString::comparePrefix(const ByteString* other, int n) const {
  int i = 0;
  for (; i < n && i < len && i < other->len; ++i) {
    int d = sbyte(bytes[i]) - sbyte(other->bytes[i]);
    if (d != 0) return d;
  }
  // Once n bytes have matched, the prefixes are equal. Otherwise one string ran out first, and the
  // longer one sorts after.
  if (i == n) return 0;
  return len - other->len;
}

int ByteString::compareCString(const char* text) const {
  int i = 0;
  for (; i < len && text[i]; ++i) {
    int d = sbyte(bytes[i]) - sbyte(text[i]);
    if (d != 0) return d;
  }
  // Text ended first, so this string sorts after it.
  if (i < len) return 1;
  return text[i] ? -1 : 0;
}

int ByteString::compareCStringPrefix(const char* text, int n) const {
  int i = 0;
  for (; i < n && i < len && text[i]; ++i) {
    int d = sbyte(bytes[i]) - sbyte(text[i]);
    if (d != 0) return d;
  }
  // Equal over n bytes; otherwise whichever of the two ended first sorts before the other.
  if (i == n) return 0;
  if (i < len) return 1;
  return text[i] ? -1 : 0;
}
