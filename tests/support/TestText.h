// Text helpers shared by the tests.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// A short ASCII rendering of a case for test names: printable ASCII stays,
// every other byte becomes \xHH.
inline std::string escaped(const std::string& s) {
  if (s.empty()) return "\"\"";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The messages written by reportError, without their "Error (pos): " or
// "Error: " heads, joined by "|".
inline std::string errorMessages(const std::string& captured) {
  std::string out;
  size_t at = 0;
  while (at < captured.size()) {
    size_t nl = captured.find('\n', at);
    if (nl == std::string::npos) nl = captured.size();
    std::string line = captured.substr(at, nl - at);
    size_t colon = line.find(": ");
    if (line.rfind("Error", 0) == 0 && colon != std::string::npos) line = line.substr(colon + 2);
    out += (out.empty() ? "" : "|") + line;
    at = nl + 1;
  }
  return out;
}

// A test name made of the text: every byte that is not a letter or a digit
// becomes '_'.
inline std::string testName(std::string text) {
  for (char& ch : text) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return text;
}

// The bytes in lower-case hexadecimal, two digits each.
inline std::string hex(const char* bytes, int n) {
  std::string out;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
    out += b;
  }
  return out;
}

// A PDF name as the fixture scripts print it: "/" and the name, every byte
// outside "!".."~" and every delimiter written as #xx.
inline std::string canonName(const char* name) {
  std::string out = "/";
  char b[4];
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x21 && c <= 0x7e && !std::strchr("()<>[]{}/%#", c)) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(b, sizeof b, "#%02x", c);
      out += b;
    }
  }
  return out;
}
