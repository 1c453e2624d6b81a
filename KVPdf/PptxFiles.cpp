/*
 * Finds and creates the writer's work folders, copies, lists and removes folder trees, writes
 * whole files through a descriptor, and tells a picture's type from its first bytes. Reads and
 * writes go through writeAllToDescriptor and copyDescriptor, which retry after EINTR. The tree
 * walks use lstat, so a symbolic link is never followed and is neither copied nor listed. Each
 * folder's names are sorted before use, so the same folder is always visited in the same order.
 */
#include "KVPdf/PptxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QHStringFunctions.h"
#include "document/ByteString.h"
#include "document/FileSystem.h"

namespace {

const char* const kProductName = "lumo2pptx";

// Copies the open descriptor in to out; false on a read or write error.
bool copyDescriptor(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t r = ::read(in, buffer, sizeof buffer);
    if (r < 0) {
      // Only an interrupted read is retried; any other read error fails the copy.
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    if (!writeAllToDescriptor(out, buffer, static_cast<size_t>(r))) return false;
  }
}

bool copyRegularFile(const std::string& source, const std::string& destination) {
  // With O_NOFOLLOW, a source that is itself a symbolic link fails to open instead of being
  // followed.
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  // O_EXCL makes the copy fail when anything, even a dangling link, already has the destination
  // name, so nothing is overwritten.
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = copyDescriptor(in, out);
  ::close(in);
  // A failed close of the written file counts as a failed copy.
  if (::close(out) != 0) ok = false;
  return ok;
}

// The names in folder other than "." and "..", sorted byte-wise.
bool folderEntries(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  // readdir returns null both at the end and on an error, so errno is cleared first and checked
  // afterwards to tell the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.push_back(entry->d_name);
  }
  bool ok = errno == 0;
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return ok;
}

bool listFilesUnder(const std::string& folder, const std::string& prefix, bool topLevel,
                    std::vector<std::string>& files) {
  std::vector<std::string> names;
  if (!folderEntries(folder, names)) return false;
  for (const std::string& name : names) {
    // Dot names are skipped only at the top level; hidden files deeper down are listed.
    if (topLevel && name[0] == '.') continue;
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat lets a symbolic link or special file fall through both branches and be skipped; an
    // entry that cannot be examined fails the whole listing.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      if (!listFilesUnder(path, prefix + name + "/", false, files)) return false;
    } else if (S_ISREG(st.st_mode)) {
      files.push_back(prefix + name);
    }
  }
  return true;
}

std::string temporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // Only an absolute TMPDIR is used; a relative or empty one falls back to "/tmp".
  if (tmp && tmp[0] == '/') return tmp;
  return "/tmp";
}

}  // namespace

bool pathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string getWorkDirectory() {
  std::string base;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') {
    base = cache;
  } else {
    std::unique_ptr<ByteString> home(homeFolderPath());
    if (home->length() > 0 && home->charAt(0) == '/')
      base = std::string(home->cString(), static_cast<size_t>(home->length())) + "/.cache";
  }
  if (!base.empty()) {
    std::string folder = base + "/" + kProductName;
    // makeDir's result is not checked: isFolder decides, so a folder that already exists is
    // accepted.
    makeDir(folder.c_str());
    if (isFolder(folder)) return folder;
  }
  return temporaryDirectory();
}

std::string makePrivateWorkFolder() {
  std::string pattern = getWorkDirectory() + "/pptx-XXXXXX";
  // mkdtemp rewrites its argument in place, so it gets a writable, null-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return std::string();
  return std::string(buffer.data());
}

bool writeAllToDescriptor(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A partial write moves data and n forward, and the loop continues until all n bytes are
    // written.
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool writeFileBytes(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = writeAllToDescriptor(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool copyFolderTree(const std::string& source, const std::string& destination) {
  // mkdir fails when destination exists, so a copy never merges into an existing folder.
  if (::mkdir(destination.c_str(), 0777) != 0) return false;
  std::vector<std::string> names;
  if (!folderEntries(source, names)) return false;
  for (const std::string& name : names) {
    std::string from = source + "/" + name, to = destination + "/" + name;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      if (!copyFolderTree(from, to)) return false;
    } else if (S_ISREG(st.st_mode)) {
      if (!copyRegularFile(from, to)) return false;
    }
  }
  return true;
}

bool removeTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  std::vector<std::string> names;
  // Removal continues past a failed listing or a failed child; ok records every failure, and rmdir
  // fails anyway while anything is left.
  bool ok = folderEntries(path, names);
  for (const std::string& name : names)
    if (!removeTree(path + "/" + name)) ok = false;
  if (::rmdir(path.c_str()) != 0) ok = false;
  return ok;
}

bool listPackageFiles(const std::string& folder, std::vector<std::string>& files) {
  files.clear();
  if (!listFilesUnder(folder, "", true, files)) return false;
  // The whole list is sorted again because joining each folder's sorted names does not sort the
  // full paths: "a/b" comes before "a.x" from the walk, but '.' sorts below '/', so byte-wise
  // "a.x" comes first.
  std::sort(files.begin(), files.end());
  return true;
}

MediaCopy copyMediaFile(const std::string& destination, const std::string& source) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return MediaCopy::kMissing;
  struct stat st;
  // The source is opened following links; fstat on the open descriptor then requires the file it
  // reached to be a regular file.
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
  // Reads up to eight bytes, retrying after EINTR and stopping at end of file, so a shorter file
  // leaves got below 8.
  while (got < sizeof head) {
    ssize_t r = ::read(fd, head + got, sizeof head - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The PNG check needs all eight header bytes; the JPEG check needs only the first three.
  if (got == 8 && std::memcmp(head, kPng, 8) == 0) return "png";
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "jpeg";
  return std::string();
}
