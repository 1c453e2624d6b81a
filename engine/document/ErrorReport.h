// The one channel through which the engine reports problems in its input.
#pragma once

#include <string>
#include <vector>

// Writes "Error (pos): " (pos >= 0) or "Error: " (pos < 0), the message and a
// newline to the standard error stream, unless errors are quiet. The format
// must be a literal: text taken from a file is passed as an argument.
void reportError(long long position, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The engine settings' errQuiet switch, per thread; while it is on nothing is
// written from this thread.
void setErrorsQuiet(bool quiet);
bool errorsQuiet();

// While it lives, every message reported on the thread that made it is also
// kept here, quiet or not, without the "Error: " prefix, so that a host can
// carry the messages of one operation to its user. Captures nest: the
// innermost one keeps the messages. Made and destroyed on one thread.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  const std::vector<std::string>& messages() const { return kept; }
  // Forgets the messages kept so far (a host that wants only the messages
  // of an operation's last step clears them as each step begins).
  void clear() { kept.clear(); }

 private:
  friend void reportError(long long position, const char* format, ...);
  ErrorCapture* outer;
  std::vector<std::string> kept;
};
