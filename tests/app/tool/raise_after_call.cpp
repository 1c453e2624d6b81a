// Preloaded into a program under test: raises a signal in the program right
// after one of its calls succeeds, so that a test can stop it at an exact
// moment (once its work folder is made, once its file is in place) rather
// than at a time it guesses.
//
//   RAISE_AFTER_CALL    "mkdtemp" or "rename"
//   RAISE_AFTER_SIGNAL  the signal's number
//   RAISE_AFTER_SUFFIX  optional: only a path (the folder made, the new
//                       name) that ends with it
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

namespace {

void raiseIfAsked(const char* call, const char* path) {
  const char* wanted = getenv("RAISE_AFTER_CALL");
  const char* signal = getenv("RAISE_AFTER_SIGNAL");
  const char* suffix = getenv("RAISE_AFTER_SUFFIX");
  if (!wanted || !signal || strcmp(wanted, call) != 0) return;
  if (suffix) {
    size_t n = strlen(path), m = strlen(suffix);
    if (n < m || strcmp(path + n - m, suffix) != 0) return;
  }
  raise(atoi(signal));
}

}  // namespace

extern "C" char* mkdtemp(char* pattern) {
  static char* (*real)(char*);
  if (!real) real = reinterpret_cast<char* (*)(char*)>(dlsym(RTLD_NEXT, "mkdtemp"));
  char* made = real(pattern);
  if (made) raiseIfAsked("mkdtemp", made);
  return made;
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static int (*real)(const char*, const char*);
  if (!real) real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  int result = real(from, to);
  if (result == 0) raiseIfAsked("rename", to);
  return result;
}
