#include "model/UriText.h"

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string percentEncodeUri(const std::string& uri) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(uri[i]);
    bool keep;
    if (b == '%') {
      keep = i + 2 < uri.size() && isHexDigit(uri[i + 1]) && isHexDigit(uri[i + 2]);
    } else {
      keep = b > 0x20 && b < 0x7F && b != '"' && b != '<' && b != '>' && b != '\\' &&
             b != '^' && b != '`' && b != '{' && b != '|' && b != '}';
    }
    if (keep) {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}
