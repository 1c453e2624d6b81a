/*
 * Lists the regular files of a package template folder and tells a picture's type from its leading
 * bytes. The listing walks the folder depth-first, joining each level's names onto a relative
 * prefix, and sorts the result once at the end. Any folder or entry that cannot be read fails the
 * whole listing.
 */
#include "KVPdf/pptx/PptxFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>


namespace {

bool listFilesUnder(const std::string& folder, const std::string& prefix, bool topLevel,
                    std::vector<std::string>& files) {
  std::vector<std::string> names;
  if (!folderEntries(folder, names)) return false;
  for (const std::string& name : names) {
    // Only the top level skips dot names; deeper levels keep them, so "ppt/.x" is listed.
    if (topLevel && name[0] == '.') continue;
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat does not follow links, so a symbolic link is neither folder nor regular file and is
    // left out.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      if (!listFilesUnder(path, prefix + name + "/", false, files)) return false;
    } else if (S_ISREG(st.st_mode)) {
      files.push_back(prefix + name);
    }
  }
  return true;
}

}  // namespace

bool listPackageFiles(const std::string& folder, std::vector<std::string>& files) {
  files.clear();
  if (!listFilesUnder(folder, "", true, files)) return false;
  std::sort(files.begin(), files.end());
  return true;
}

std::string pictureBytesType(const std::string& bytes) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The eight-byte PNG signature; the JPEG test below is the start-of-image marker followed by the
  // next marker's 0xFF.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return "png";
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
    return "jpeg";
  return std::string();
}
