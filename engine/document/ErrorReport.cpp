#include "document/ErrorReport.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Per thread, like the engine settings that set it: a quiet conversion on a
// worker thread does not silence the main thread.
thread_local bool quietErrors = false;
thread_local ErrorCapture* activeCapture = nullptr;
}

void setErrorsQuiet(bool quiet) { quietErrors = quiet; }
bool errorsQuiet() { return quietErrors; }

ErrorCapture::ErrorCapture() : outer(activeCapture) { activeCapture = this; }
ErrorCapture::~ErrorCapture() { activeCapture = outer; }

void reportError(long long position, const char* format, ...) {
  if (activeCapture) {
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length >= 0) {
      std::string message(static_cast<size_t>(length) + 1, '\0');
      va_start(args, format);
      std::vsnprintf(&message[0], message.size(), format, args);
      va_end(args);
      message.resize(static_cast<size_t>(length));
      activeCapture->kept.push_back(message);
    }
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
