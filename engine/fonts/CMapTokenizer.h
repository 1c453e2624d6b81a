// Splits PostScript-syntax text (CMap and ToUnicode CMap files) into tokens:
// hexadecimal strings with their angle brackets, parenthesised strings,
// "[" and "]", and names or numbers up to the next delimiter. Comments are
// skipped.
#pragma once

// Returns the next byte (0-255) of the source, or -1 at its end.
typedef int (*CMapCharSource)(void* data);

// Token buffers of the CMap readers: longer tokens are cut.
const int kCMapTokenSize = 256;

class CMapTokenizer {
 public:
  CMapTokenizer(CMapCharSource source, void* data);
  CMapTokenizer(const CMapTokenizer&) = delete;
  CMapTokenizer& operator=(const CMapTokenizer&) = delete;

  // False at the end of the input (the buffer then holds "" and length 0).
  // Otherwise the token, cut to size - 1 bytes and NUL-terminated, and its
  // stored length. size must be at least 1.
  bool nextToken(char* buffer, int size, int* length);

 private:
  int get();
  int peek();

  CMapCharSource source;
  void* data;
  int lookAhead;  // -1 when empty
};

// Character sources: a NUL-terminated text in memory, and an open file read
// up to kMaxTextDataFileBytes.
struct CMapTextSource {
  const char* text;
  int length;
  int position;
};
int cMapTextChar(void* textSource);

struct CMapFileSource {
  void* file;  // FILE*
  long bytesRead;
};
int cMapFileChar(void* fileSource);
