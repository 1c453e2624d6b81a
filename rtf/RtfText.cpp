#include "rtf/RtfText.h"

#include <climits>
#include <cmath>

#include "model/UriText.h"

std::string appendInt(const std::string& prefix, int n) {
  std::string out = prefix;
  appendControl(out, "", n);
  return out;
}

void appendControl(std::string& out, const char* prefix, int n) {
  out += prefix;
  char digits[12];
  int count = 0;
  // Digits of the magnitude, as unsigned so that INT_MIN has one.
  unsigned int v = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (n < 0) out += '-';
  while (count) out += digits[--count];
}

namespace {

// Readers take the parameter of \u as a signed 16-bit number: a unit above
// 0x7FFF is written as its negative value.
void appendUnicodeEscape(std::string& out, unsigned int unit) {
  int value = unit > 0x7FFF ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
  appendControl(out, "\\u", value);
  out += " ?";
}

}  // namespace

std::string escapeRtfChars(const std::u32string& text) {
  std::string out;
  appendEscapedRtf(out, text);
  return out;
}

void appendEscapedRtf(std::string& out, const std::u32string& text) {
  for (char32_t c : text) {
    if (c == '{' || c == '}' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c < 32 || c == 127) {
      // Control characters are no text a reader could show.
    } else if (c < 128) {
      out += static_cast<char>(c);
    } else if (c <= 0xFFFF) {
      appendUnicodeEscape(out, c);
    } else if (c <= 0x10FFFF) {
      // Readers take one UTF-16 unit per escape.
      unsigned int v = c - 0x10000;
      appendUnicodeEscape(out, 0xD800 + (v >> 10));
      appendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
    }
  }
}

std::string escapeRtfText(const std::u32string& text) {
  if (text == U" ") return " ";
  return "{" + escapeRtfChars(text) + "}";
}

std::string hyperlinkRtf(const std::u32string& text, const std::string& url, int colorNumber) {
  return hyperlinkRtf(text, url, appendInt("\\cf", colorNumber));
}

std::string hyperlinkRtf(const std::u32string& text, const std::string& url, const std::string& colorControl) {
  if (text == U" ") return " ";
  std::string target = percentEncodeUri(url);
  if (target.empty()) return escapeRtfText(text);
  return "{\\field {\\*\\fldinst {HYPERLINK \"" + target + "\" }}{\\fldrslt {" +
         colorControl + " " + escapeRtfChars(text) + "}}}";
}

void appendRtfMark(std::string& out, char kind, int key) {
  out += kRtfMarkStart;
  out += kind;
  appendControl(out, "", key);
  out += kRtfMarkEnd;
}
