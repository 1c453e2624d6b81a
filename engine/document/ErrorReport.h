// The one channel through which the engine reports problems in its input.
#pragma once

// Writes "Error (pos): " (pos >= 0) or "Error: " (pos < 0), the message and a
// newline to the standard error stream, unless errors are quiet. The format
// must be a literal: text taken from a file is passed as an argument.
void reportError(long long position, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The engine settings' errQuiet switch, per thread; while it is on nothing is
// written from this thread.
void setErrorsQuiet(bool quiet);
bool errorsQuiet();

// The text of the last message reported on this thread (without the
// "Error: " prefix), kept whether or not errors are quiet, so that a caller
// that keeps the engine quiet can still say why an operation failed; empty
// after clearLastError.
const char* lastErrorText();
void clearLastError();
