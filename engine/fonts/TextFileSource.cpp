/*
 * Checks names taken from a document before they are joined to configured folders, and opens a
 * path only when it names a regular file, returning a FILE that owns the descriptor.
 */
#include "fonts/TextFileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/ByteString.h"

TextFileSource::~TextFileSource() {}

bool isPlainFileName(const ByteString* name) {
  if (!name || name->length() == 0) {
    return false;
  }
  if (name->compareCString(".") == 0 || name->compareCString("..") == 0) {
    return false;
  }
  for (int i = 0; i < name->length(); ++i) {
    char c = name->charAt(i);
    if (c == '/' || c == '\\' || c == '\0') {
      return false;
    }
  }
  return true;
}

FILE* openRegularFile(const char* path) {
  // Non-blocking, so that a named pipe cannot hold the open; the check below
  // refuses it anyway.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // On success the FILE owns the descriptor and fclose releases it; only a failed fdopen leaves
  // the descriptor to be closed here.
  FILE* f = fdopen(fd, "r");
  if (!f) {
    close(fd);
  }
  return f;
}
