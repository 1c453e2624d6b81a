/*
 * Converts text between UTF-8 bytes and strings of code points, and turns PDF text strings (UTF-16
 * after a byte-order mark, else UTF-8) into UTF-8. Decoding goes through decodeOne, which puts one
 * U+FFFD in place of each ill-formed stretch. Encoding writes surrogates and values past U+10FFFF
 * as U+FFFD. So normalizeUtf8, a decode followed by an encode, always yields well-formed UTF-8.
 */
#include "model/Utf8Text.h"

namespace {

const char32_t kReplacement = 0xFFFD;

// Decodes the character at bytes[i]. Gives its length and code point; for
// an ill-formed start, the length of the maximal subpart to replace (at
// least 1) and U+FFFD.
size_t decodeOne(const unsigned char* s, size_t n, size_t i, char32_t* c, bool* wellFormed) {
  *wellFormed = false;
  unsigned char b0 = s[i];
  if (b0 < 0x80) {
    *c = b0;
    *wellFormed = true;
    return 1;
  }
  size_t need;
  char32_t value;
  // Bounds of the second byte, which exclude overlong forms, surrogates and
  // values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // The lead bytes 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and up lie past
  // U+10FFFF. They fall to the else branch below: one replacement for each such byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    // E0 needs A0 or more, since E0 A0 80 is U+0800, the smallest three-byte value. ED capped at
    // 9F shuts out the surrogates D800 to DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    // F0 90 80 80 is U+10000, the smallest four-byte value, and F4 8F BF BF is U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *c = kReplacement;
    return 1;
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    // A sequence cut off by the end of the input stops here, as a bad byte does.
    if (i + k >= n) break;
    unsigned char b = s[i + k];
    unsigned char min = k == 1 ? lo : 0x80;
    unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
    value = (value << 6) | (b & 0x3F);
  }
  // E2 82 41: the loop stops at k = 2 because 41 lies outside 80 to BF. It returns 2, so 41 is
  // decoded next, as 'A'.
  if (k <= need) {
    // The bytes read so far are a maximal subpart: one replacement for them.
    *c = kReplacement;
    return k;
  }
  *c = value;
  *wellFormed = true;
  return need + 1;
}

}  // namespace

Utf8Char decodeUtf8Char(const char* bytes, size_t length, size_t at) {
  Utf8Char one;
  one.length = decodeOne(reinterpret_cast<const unsigned char*>(bytes), length, at, &one.code, &one.wellFormed);
  return one;
}

std::u32string utf8ToWide(const char* bytes, size_t length) {
  std::u32string out;
  // Each code point takes at least one byte, so the output never holds more than length units.
  out.reserve(length);
  size_t i = 0;
  while (i < length) {
    Utf8Char one = decodeUtf8Char(bytes, length, i);
    out.push_back(one.code);
    i += one.length;
  }
  return out;
}

std::u32string utf8ToWide(const std::string& text) { return utf8ToWide(text.data(), text.size()); }

void appendUtf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string wideToUtf8(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

std::string normalizeUtf8(const std::string& text) { return wideToUtf8(utf8ToWide(text)); }

std::string pdfStringToUtf8(const std::string& bytes) {
  if (bytes.size() < 2) return normalizeUtf8(bytes);
  unsigned char b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
  bool bigEndian = b0 == 0xFE && b1 == 0xFF;
  if (!bigEndian && !(b0 == 0xFF && b1 == 0xFE)) return normalizeUtf8(bytes);
  std::u32string wide;
  wide.reserve(bytes.size() / 2);
  // Reads two bytes as one UTF-16 unit in the byte order the mark gave.
  auto unit = [&](size_t i) -> char32_t {
    unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? static_cast<char32_t>(a << 8 | b) : static_cast<char32_t>(b << 8 | a);
  };
  size_t i = 2;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        wide += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
        continue;
      }
    }
    // A lone surrogate is no character: wideToUtf8 writes it as U+FFFD.
    wide += u;
  }
  // A single trailing byte left after the last whole unit gets one replacement.
  if (i < bytes.size()) wide += 0xFFFD;
  return wideToUtf8(wide);
}
