#include "fonts/TextFileSource.h"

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
