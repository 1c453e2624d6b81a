/*
 * Writes PostScript text. Names have unsafe bytes written as #xx escapes, strings sit in
 * parentheses with backslash escapes and optional line continuation, and PsProgramWriter sends its
 * output through its fn callback.
 */
#include "fonts/PsText.h"

#include <cstdarg>
#include <cstdio>

bool psNameByteNeedsEscape(unsigned char c) {
  // '#' itself is escaped because it starts an escape; for example a space becomes "#20".
  return c <= 0x20 || c >= 0x7f || c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' ||
         c == '[' || c == ']' || c == '{' || c == '}' || c == '#';
}

std::string psNameText(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (psNameByteNeedsEscape(c)) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string psStringText(const char* bytes, int length, bool breakLines) {
  std::string out = "(";
  // Starts at 1 for the opening parenthesis. A line can end a few columns past 64, because the
  // test runs before an escape of up to four bytes is added.
  int column = 1;
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (breakLines && column >= 64) {
      // A backslash before the newline makes PostScript drop both, so the string's bytes are
      // unchanged.
      out += "\\\n";
      column = 0;
    }
    if (c == '%' && column == 0) {
      // A continued line starting "%%" would read as a document comment
      // ("%%Page:", "%%EOF") to tools that split or spool the document.
      out += "\\045";
      column += 4;
    } else if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      column += 2;
    } else if (c < 0x20 || c >= 0x80) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
      column += 4;
    } else {
      out += static_cast<char>(c);
      ++column;
    }
  }
  out += ')';
  return out;
}

void PsProgramWriter::bytes(const char* data, int length) {
  if (length > 0) fn(stream, data, length);
}

void PsProgramWriter::put(const char* text) {
  int n = 0;
  while (text[n]) ++n;
  bytes(text, n);
}

void PsProgramWriter::format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the untruncated length, so output longer than 511 bytes is cut to what fits
  // in buf.
  bytes(buf, n < static_cast<int>(sizeof buf) ? n : static_cast<int>(sizeof buf) - 1);
}

void PsProgramWriter::name(const char* text) {
  put("/");
  put(psNameText(text));
}
