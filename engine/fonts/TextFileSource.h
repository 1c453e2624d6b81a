// What the readers of text-encoding files need from the engine settings: the
// files that the configuration registered. The settings implement it; tests
// give their own.
#pragma once

#include <cstdio>

class ByteString;

class TextFileSource {
 public:
  virtual ~TextFileSource();

  // Each returns an open file (the caller closes it) or null.
  virtual FILE* openUnicodeMapFile(const ByteString* encodingName) = 0;
};

// True when a name taken from a document can be joined to a configured
// folder: not empty, not "." or "..", and without "/", "\" or NUL bytes.
bool isPlainFileName(const ByteString* name);
