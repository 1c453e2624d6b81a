// Text helpers shared by the tests.
#pragma once

#include <cstdio>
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
