// Helpers of the conversion tests: a private cache folder for the work
// folders, fixture paths, and a look at what a conversion left behind.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../kvpdf/PptxTestSupport.h"

inline std::string appFixture(const std::string& name) { return std::string(TEST_DATA_DIR) + "/app/" + name; }
inline std::string docFixture(const std::string& name) { return std::string(TEST_DATA_DIR) + "/doc/" + name; }

inline bool fileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder other than "." and "..", sorted.
inline std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Points $XDG_CACHE_HOME at a fresh folder for the life of the object, so
// that a test sees every work folder a conversion makes.
class CacheFolder {
 public:
  CacheFolder() {
    const char* old = ::getenv("XDG_CACHE_HOME");
    hadOld = old != nullptr;
    if (old) oldValue = old;
    ::setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);
  }
  ~CacheFolder() {
    if (hadOld) {
      ::setenv("XDG_CACHE_HOME", oldValue.c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
  }
  CacheFolder(const CacheFolder&) = delete;
  CacheFolder& operator=(const CacheFolder&) = delete;

  // What is left in the program's folder of work folders.
  std::vector<std::string> leftovers() const { return folderNames(folder.path() + "/lumo2pptx"); }

 private:
  TempFolder folder;
  bool hadOld = false;
  std::string oldValue;
};
