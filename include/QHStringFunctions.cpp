#include "QHStringFunctions.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A null path is a caller's bug, not an input problem; it must stop the
// process in release builds too, so this does not go through assert().
#define QH_REQUIRE(expr)                                                          \
  do {                                                                            \
    if (!(expr)) requireFailed(#expr, __func__, "include/QHStringFunctions.h"); \
  } while (0)

namespace {

[[noreturn]] void requireFailed(const char* expression, const char* function, const char* header) {
  std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s.\n", expression, function,
               header);
  std::fflush(stderr);
  std::abort();
}

char* copyOut(const char* bytes, size_t n) {
  char* out = new char[n + 1];
  if (n > 0) std::memcpy(out, bytes, n);
  out[n] = '\0';
  return out;
}

// Something (file, folder or anything else) exists at the path; a symbolic
// link counts by what it points to.
bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// The three parts of a path that a numbered name is built from.
struct PathParts {
  std::string folder;     // up to and including the last "/"
  std::string title;      // the file name before its last "."
  std::string extension;  // from the file name's last "." on
};

PathParts splitPath(const char* path) {
  PathParts parts;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  parts.folder.assign(path, name - path);
  const char* dot = std::strrchr(name, '.');
  if (dot) {
    parts.title.assign(name, dot - name);
    parts.extension.assign(dot);
  } else {
    parts.title.assign(name);
  }
  return parts;
}

// The longest file name the file systems take, in bytes.
const size_t kMaxFileNameBytes = 255;

// A number that would make the name too long shortens the title instead, by
// whole UTF-8 characters, so a name that fits gets numbered names that fit.
std::string numberedName(const PathParts& parts, int n) {
  std::string number = "(" + std::to_string(n) + ")";
  std::string title = parts.title;
  size_t fixed = number.size() + parts.extension.size();
  if (title.size() + fixed > kMaxFileNameBytes && fixed < kMaxFileNameBytes) {
    size_t keep = kMaxFileNameBytes - fixed;
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(title[keep]) & 0xC0) == 0x80) --keep;
    title.resize(keep);
  }
  return parts.folder + title + number + parts.extension;
}

}  // namespace

char* GetFileNameFromFullPath(const char* szPath) {
  QH_REQUIRE(szPath);
  const char* slash = std::strrchr(szPath, '/');
  const char* name = slash ? slash + 1 : szPath;
  return copyOut(name, std::strlen(name));
}

char* GetDirFromFullPath(const char* szPath) {
  QH_REQUIRE(szPath);
  const char* slash = std::strrchr(szPath, '/');
  return copyOut(szPath, slash ? static_cast<size_t>(slash + 1 - szPath) : 0);
}

char* GetTitleFromFullPath(const char* szPath) {
  QH_REQUIRE(szPath);
  PathParts parts = splitPath(szPath);
  return copyOut(parts.title.data(), parts.title.size());
}

char* RenameFileNameIfExist(const char* szFileName) {
  QH_REQUIRE(szFileName);
  std::string result(szFileName);
  if (exists(result.c_str())) {
    PathParts parts = splitPath(szFileName);
    // The counter stops short of overflow; no folder holds that many names.
    for (int n = 1; n < INT_MAX; ++n) {
      result = numberedName(parts, n);
      if (!exists(result.c_str())) break;
    }
  }
  return copyOut(result.data(), result.size());
}

char* NumberedFileName(const char* szFileName, int n) {
  QH_REQUIRE(szFileName);
  std::string result = n == 0 ? std::string(szFileName) : numberedName(splitPath(szFileName), n);
  return copyOut(result.data(), result.size());
}

int makeDir(const char* des) {
  QH_REQUIRE(des);
  if (des[0] == '\0' || exists(des)) return 0;
  int firstFailure = 0;
  // A folder that appeared meanwhile (or the path itself, made already as
  // a prefix when it ends in "/") is no failure.
  auto make = [&firstFailure](const char* path) {
    if (::mkdir(path, 0777) != 0 && errno != EEXIST && firstFailure == 0) firstFailure = errno;
  };
  // Each prefix that ends just before a "/" names a parent; repeated slashes
  // give no new parent. The path itself comes last.
  std::string prefix;
  for (const char* p = des; *p; ++p) {
    if (*p == '/' && !prefix.empty() && prefix.back() != '/' && !exists(prefix.c_str())) make(prefix.c_str());
    prefix.push_back(*p);
  }
  make(des);
  return firstFailure;
}
