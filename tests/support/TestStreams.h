// Stream helpers shared by the tests.
#pragma once

#include <string>

#include "document/Stream.h"

// Every byte of one reading pass.
inline std::string readAll(Stream* s) {
  std::string out;
  s->reset();
  for (int c; (c = s->readChar()) != -1;) out += static_cast<char>(c);
  s->close();
  return out;
}
