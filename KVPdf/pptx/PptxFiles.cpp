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
    if (topLevel && name[0] == '.') continue;
    std::string path = folder + "/" + name;
    struct stat st;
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

MediaCopy copyMediaFile(const std::string& destination, const std::string& source) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return MediaCopy::kMissing;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return MediaCopy::kMissing;
  }
  ::unlink(destination.c_str());
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return MediaCopy::kFailed;
  }
  bool ok = copyDescriptor(in, out);
  ::close(in);
  if (::close(out) != 0) ok = false;
  return ok ? MediaCopy::kCopied : MediaCopy::kFailed;
}

std::string pictureFileType(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  unsigned char head[8] = {};
  size_t got = 0;
  while (got < sizeof head) {
    ssize_t r = ::read(fd, head + got, sizeof head - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 8 && std::memcmp(head, kPng, 8) == 0) return "png";
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "jpeg";
  return std::string();
}
