/*
 * Splits PostScript-style text into tokens, reading one byte at a time from a callback. One byte
 * of lookahead lets a name or number stop at a delimiter without consuming it. nextToken skips
 * white space and % comments, then reads a string, a hex string, a bracket, or a run of regular
 * bytes. Two callbacks supply bytes: one from text in memory, one from a file, each ending with
 * -1.
 */
#include "fonts/CMapTokenizer.h"

#include <cstdio>

#include "fonts/TextFileSource.h"

namespace {

// 1 white space, 2 delimiter, 0 regular.
int charClass(int c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
      return 1;
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return 2;
    default:
      return 0;
  }
}

}  // namespace

CMapTokenizer::CMapTokenizer(CMapCharSource source, void* data)
    : source(source), data(data), lookAhead(-1) {}

// A byte held by peek is handed out before the source is read again.
int CMapTokenizer::get() {
  if (lookAhead >= 0) {
    int c = lookAhead;
    lookAhead = -1;
    return c;
  }
  return source(data);
}

int CMapTokenizer::peek() {
  if (lookAhead < 0) {
    lookAhead = source(data);
  }
  return lookAhead;
}

bool CMapTokenizer::nextToken(char* buffer, int size, int* length) {
  int n = 0;
  // Bytes beyond size - 1 are still read but dropped, so an over-long token is cut without
  // desynchronising the input.
  auto store = [&](int c) {
    if (n < size - 1) {
      buffer[n++] = static_cast<char>(c);
    }
  };
  int c;
  for (;;) {
    c = get();
    if (c < 0) {
      buffer[0] = '\0';
      *length = 0;
      return false;
    }
    // A comment runs to the end of its line. The line break that ends it is skipped as white space
    // on the next pass of the loop.
    if (c == '%') {
      do {
        c = get();
      } while (c >= 0 && c != '\n' && c != '\r');
      continue;
    }
    if (charClass(c) != 1) {
      break;
    }
  }
  store(c);
  if (c == '(') {
    for (;;) {
      c = get();
      if (c < 0) {
        break;
      }
      store(c);
      // The byte after a backslash is stored without being examined, so an escaped ")" does not
      // end the string. Nesting is not counted: the first unescaped ")" ends it.
      if (c == '\\') {
        c = get();
        if (c < 0) {
          break;
        }
        store(c);
      } else if (c == ')') {
        break;
      }
    }
  } else if (c == '<') {
    do {
      c = get();
      if (c < 0) {
        break;
      }
      store(c);
    } while (c != '>');
  } else if (c != '[' && c != ']') {
    for (;;) {
      c = peek();
      if (c < 0 || charClass(c) != 0) {
        break;
      }
      store(get());
    }
  }
  buffer[n] = '\0';
  *length = n;
  return true;
}

int cMapTextChar(void* textSource) {
  CMapTextSource* s = static_cast<CMapTextSource*>(textSource);
  if (s->position >= s->length || s->text[s->position] == '\0') {
    return -1;
  }
  // The cast keeps bytes 0x80 and above positive, so they are never taken for the -1 end marker.
  return static_cast<unsigned char>(s->text[s->position++]);
}

int cMapFileChar(void* fileSource) {
  CMapFileSource* s = static_cast<CMapFileSource*>(fileSource);
  // Input stops at the cap, as if the file had ended there.
  if (s->bytesRead >= kMaxTextDataFileBytes) {
    return -1;
  }
  int c = fgetc(static_cast<FILE*>(s->file));
  if (c == EOF) {
    return -1;
  }
  ++s->bytesRead;
  return c;
}
