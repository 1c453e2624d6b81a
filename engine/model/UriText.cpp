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

namespace {

// The target as the rule judges it. A link record may keep a UTF-16BE
// target with the file's bytes, its byte-order mark as two bytes or made
// two replacement characters by the reading as UTF-8: the mark and the
// zero bytes are dropped, so its ASCII characters stand as they read; any
// other byte is no letter, slash or colon.
std::string judgedTarget(const std::string& uri) {
  size_t mark = 0;
  if (uri.compare(0, 2, "\xfe\xff") == 0) mark = 2;
  if (uri.compare(0, 6, "\xef\xbf\xbd\xef\xbf\xbd") == 0) mark = 6;
  if (mark == 0) return uri;
  std::string text;
  for (size_t i = mark; i < uri.size(); ++i)
    if (uri[i] != 0) text += uri[i];
  return text;
}

}  // namespace

bool isClickableLinkTarget(const std::string& target) {
  if (target.empty() || target.size() > kMaxLinkTargetBytes) return false;
  std::string uri = judgedTarget(target);
  // A scheme is what comes before the first ':' when no '/', '\\', '?' or
  // '#' comes before it. A target without one is a path (absolute,
  // relative, or another machine's "//host/share" or "\\\\host\\share"),
  // which a reader opens on its own machine.
  size_t end = uri.find_first_of(":/\\?#");
  if (end == std::string::npos || uri[end] != ':') return false;
  std::string scheme;
  // ASCII case only: the process locale must not fold other bytes into a
  // scheme's letters.
  for (size_t k = 0; k < end; ++k) {
    char c = uri[k];
    scheme += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp";
}
