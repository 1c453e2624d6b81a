/*
 * Cuts lines of the text data files into tokens in place and reads hexadecimal fields from them.
 */
#include "TextLines.h"

#include "CharDigits.h"

static bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int splitTokens(char* text, char** tokens, int maxTokens) {
  int n = 0;
  char* p = text;
  while (*p) {
    while (*p && isSeparator(*p)) {
      ++p;
    }
    if (!*p) {
      break;
    }
    if (n < maxTokens) {
      tokens[n++] = p;
    }
    while (*p && !isSeparator(*p)) {
      ++p;
    }
    if (*p) {
      *p++ = '\0';
    }
  }
  return n;
}

bool parseHex(const char* token, uint32_t* value) {
  uint32_t v = 0;
  int digits = 0;
  // Reads digits until the first byte hexDigitValue rejects; for example, "00A9" gives 0xA9 and
  // true.
  for (const char* p = token; hexDigitValue(*p) >= 0; ++p) {
    v = (v << 4) | static_cast<uint32_t>(hexDigitValue(*p));
    ++digits;
  }
  *value = v;
  return digits > 0;
}
