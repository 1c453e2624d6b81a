#include "KVPdf/graphics/PictureFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "QHStringFunctions.h"

PictureFolder::PictureFolder(const std::string& folder) : folderPath(folder) {
  if (folderPath.empty() || folderPath.back() != '/') folderPath.push_back('/');
}

PictureFolder::~PictureFolder() = default;

void PictureFolder::ensureExists() const { makeDir(folderPath.c_str()); }

bool PictureFolder::exists(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string PictureFolder::freePath(const char* prefix, int number, const char* extension) {
  std::string title = prefix;
  if (number >= 0) title += std::to_string(number);
  int& next = nextNumber[title + extension];
  std::string candidate;
  // The counter stops short of overflow; no folder holds that many names.
  for (; next < INT_MAX; ++next) {
    candidate = folderPath + title;
    if (next > 0) candidate += "(" + std::to_string(next) + ")";
    candidate += extension;
    if (!exists(candidate)) break;
  }
  if (next < INT_MAX) ++next;
  return candidate;
}

std::string PictureFolder::keepOnce(const std::string& path) {
  std::string bytes;
  if (!readFileBytes(path, bytes)) return path;
  std::string earlier = pictures.match(path, path, bytes);
  if (earlier.empty() || earlier == path) return path;
  ::unlink(path.c_str());
  return earlier;
}

void PictureFolder::settlePage(const std::vector<std::string>& written, const std::vector<std::string>& kept) {
  shown.insert(kept.begin(), kept.end());
  for (const std::string& path : written)
    if (!shown.count(path)) ::unlink(path.c_str());
}
