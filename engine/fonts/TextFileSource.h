// What the readers of text-encoding files need from the engine settings: the
// files that the configuration registered. The settings implement it; tests
// give their own.
#pragma once

#include <cstdio>

class ByteString;

class TextFileSource {
 public:
  virtual ~TextFileSource();

  // Each returns an open file (the caller closes it) or null. Names that come
  // from a document (CMap and ToUnicode names) reach these only when
  // isPlainFileName accepts them.
  virtual FILE* openUnicodeMapFile(const ByteString* encodingName) = 0;
  // The CMap file of that name in the collection's CMap folders.
  virtual FILE* openCMapFile(const ByteString* collection, const ByteString* cMapName) = 0;
  // The ToUnicode CMap file of that name in the ToUnicode folders.
  virtual FILE* openToUnicodeFile(const ByteString* name) = 0;
};

// True when a name taken from a document can be joined to a configured
// folder: not empty, not "." or "..", and without "/", "\" or NUL bytes.
bool isPlainFileName(const ByteString* name);

// Opens a path for reading ("r") when it names a regular file; null for
// folders, devices, pipes and paths that do not open.
FILE* openRegularFile(const char* path);

// The most bytes read from one CMap, ToUnicode or map file; a longer file is
// read up to here.
const long kMaxTextDataFileBytes = 64L * 1024 * 1024;
