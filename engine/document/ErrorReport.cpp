#include "document/ErrorReport.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Per thread, like the engine settings that set it: a quiet conversion on a
// worker thread does not silence the main thread.
thread_local bool quietErrors = false;
// Long enough for any message with a path in it; longer ones are cut.
thread_local char lastText[1024] = "";
}

void setErrorsQuiet(bool quiet) { quietErrors = quiet; }
bool errorsQuiet() { return quietErrors; }

const char* lastErrorText() { return lastText; }
void clearLastError() { lastText[0] = '\0'; }

void reportError(long long position, const char* format, ...) {
  {
    va_list args;
    va_start(args, format);
    std::vsnprintf(lastText, sizeof lastText, format, args);
    va_end(args);
  }
  if (quietErrors) return;
  if (position >= 0) {
    std::fprintf(stderr, "Error (%lld): ", position);
  } else {
    std::fprintf(stderr, "Error: ");
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
