/*
 * Joins paths, finds the home folder and reads lines ending in LF, CR or CR LF.
 */
#include "document/FileSystem.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "FileOperations.h"
#include "document/ByteString.h"

// The ByteString is allocated here and the caller deletes it.
ByteString* homeFolderPath() {
  std::string home = homeFolder();
  return new ByteString(home.data(), static_cast<int>(home.size()));
}

ByteString* appendPathComponent(ByteString* path, const char* name) {
  if (std::strcmp(name, ".") == 0) return path;
  if (std::strcmp(name, "..") == 0) {
    // A "/" in the last byte is a trailing one and does not end a component.
    int i = path->length() - 2;
    while (i >= 0 && path->charAt(i) != '/') --i;
    // A separator after the first byte cuts there, so "/a/b" gives "/a". One at index 0 gives "/".
    // None at all, as in "a" or "", gives "..".
    if (i > 0) return path->erase(i, path->length() - i);
    bool absolute = path->length() > 0 && path->charAt(0) == '/';
    return path->clear()->appendCString(absolute ? "/" : "..");
  }
  int n = path->length();
  if (n > 0 && path->charAt(n - 1) != '/') path->appendChar('/');
  return path->appendCString(name);
}

char* readTextLine(char* buffer, int size, FILE* file) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = std::fgetc(file);
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
    if (c == '\r') {
      int next = std::fgetc(file);
      // An LF that would not fit is pushed back, so the next call returns it as a line of its own.
      if (next == '\n' && n < size - 1)
        buffer[n++] = '\n';
      else if (next != EOF)
        std::ungetc(next, file);
      break;
    }
  }
  buffer[n] = '\0';
  // With size 1, or at end of file before any byte, this returns nullptr.
  return n > 0 ? buffer : nullptr;
}
