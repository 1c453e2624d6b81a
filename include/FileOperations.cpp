#include "FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>

#include "QHStringFunctions.h"

namespace {

const char* const kProductName = "lumo2pptx";

bool copyRegularFile(const std::string& source, const std::string& destination) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = copyDescriptor(in, out);
  ::close(in);
  if (::close(out) != 0) ok = false;
  return ok;
}

std::string temporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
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

const char* notOwnFileKind(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return "no file";
}

bool isSameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME")) return home;
  const char* user = std::getenv("USER");
  struct passwd* entry = user ? getpwnam(user) : getpwuid(getuid());
  if (entry && entry->pw_dir) return entry->pw_dir;
  return ".";
}

namespace {

// The program's own folder in the user's cache folder ($XDG_CACHE_HOME when
// it is an absolute path, else ~/.cache), made when missing; "" when there
// is none and none can be made.
std::string cacheWorkDirectory() {
  std::string base;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') {
    base = cache;
  } else {
    std::string home = homeFolder();
    if (!home.empty() && home[0] == '/') base = home + "/.cache";
  }
  if (base.empty()) return "";
  std::string folder = base + "/" + kProductName;
  makeDir(folder.c_str());
  // A folder this user cannot write in (another user's, made when a run
  // kept HOME under sudo; or on a read-only disk) takes no work folder.
  if (!isFolder(folder) || ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return "";
  return folder;
}

// A work folder's name: this program's own, so that no other program's
// folder is ever taken for one, then mkdtemp's six letters.
const char kWorkFolderPrefix[] = "lumo2pptx-work-";
const size_t kWorkFolderLetters = 6;
// The file a live run holds locked in its work folder.
const char kWorkLockName[] = "lock";

bool isWorkFolderName(const std::string& name) {
  size_t prefix = sizeof kWorkFolderPrefix - 1;
  if (name.size() != prefix + kWorkFolderLetters || name.compare(0, prefix, kWorkFolderPrefix) != 0) return false;
  for (size_t k = prefix; k < name.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(name[k]);
    if (!std::isalnum(c)) return false;
  }
  return true;
}

}  // namespace

std::string getWorkDirectory() {
  std::string folder = cacheWorkDirectory();
  return folder.empty() ? temporaryDirectory() : folder;
}

int removeStaleWorkFolders(long maxAgeSeconds) {
  // Only in the program's own cache folder: the temporary directory is
  // shared with every other program and user, and what lies there is
  // never swept.
  std::string base = cacheWorkDirectory();
  if (base.empty()) return 0;
  std::vector<std::string> names;
  if (!folderEntries(base, names)) return 0;
  time_t now = ::time(nullptr);
  int removed = 0;
  for (const std::string& name : names) {
    if (!isWorkFolderName(name)) continue;
    std::string path = base + "/" + name;
    struct stat st;
    // Only this user's own folders, never a link.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    // A folder whose lock nobody holds belongs to a run that is gone. The
    // lock is taken here while the folder goes, so that no run can think
    // it its own meanwhile (a live run never lets go of its lock).
    int lock = ::open((path + "/" + kWorkLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock >= 0) {
      struct stat lockStat;
      bool orphan = ::fstat(lock, &lockStat) == 0 && S_ISREG(lockStat.st_mode) && lockStat.st_uid == ::getuid() &&
                    ::flock(lock, LOCK_EX | LOCK_NB) == 0;
      bool gone = orphan && removeTree(path);
      ::close(lock);
      if (gone) {
        ++removed;
        continue;
      }
    }
    time_t latest = st.st_mtime;
    struct stat pictures;
    if (::lstat((path + "/tmpimg").c_str(), &pictures) == 0 && pictures.st_mtime > latest) latest = pictures.st_mtime;
    if (now - latest <= maxAgeSeconds) continue;
    if (removeTree(path)) ++removed;
  }
  return removed;
}

namespace {

// A fresh folder "lumo2pptx-work-XXXXXX" in base; "" when none was made.
std::string makeWorkFolderIn(const std::string& base) {
  std::string pattern = base + "/" + kWorkFolderPrefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return ::mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

}  // namespace

std::string makePrivateWorkFolder(int* lockFd) {
  if (lockFd) *lockFd = -1;
  // The cache folder first; when no folder can be made there after all (a
  // full disk or quota, a file system that refuses it), the temporary
  // folder, as when there is no cache folder.
  std::string base = getWorkDirectory();
  std::string folder = makeWorkFolderIn(base);
  if (folder.empty() && base != temporaryDirectory()) folder = makeWorkFolderIn(temporaryDirectory());
  if (folder.empty()) return std::string();
  if (!lockFd) return folder;
  // Locked under another name first: a sweep sees the lock file only once
  // it is held. Without it the folder still serves, swept by its age.
  std::string fresh = folder + "/" + kWorkLockName + ".new";
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return folder;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), (folder + "/" + kWorkLockName).c_str()) != 0) {
    ::close(fd);
    ::unlink(fresh.c_str());
    return folder;
  }
  *lockFd = fd;
  return folder;
}

int makeFolderWhole(const std::string& path) {
  if (path.empty() || isFolder(path)) return 0;
  std::vector<std::string> made;
  int error = 0;
  // Each prefix that ends just before a "/" names a parent; repeated
  // slashes give no new one. The path itself comes last. A folder that
  // appeared meanwhile is no failure, and not this call's to remove.
  auto make = [&made, &error](const std::string& folder) {
    if (error != 0 || isFolder(folder)) return;
    if (::mkdir(folder.c_str(), 0777) == 0) {
      made.push_back(folder);
    } else if (errno != EEXIST || !isFolder(folder)) {
      error = errno == EEXIST ? ENOTDIR : errno;
    }
  };
  for (size_t at = 1; at < path.size(); ++at) {
    if (path[at] == '/' && path[at - 1] != '/') make(path.substr(0, at));
  }
  make(path);
  if (error == 0 && !isFolder(path)) error = ENOTDIR;
  if (error != 0) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  }
  return error;
}

bool writeAllToDescriptor(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool copyDescriptor(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t r = ::read(in, buffer, sizeof buffer);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    if (!writeAllToDescriptor(out, buffer, static_cast<size_t>(r))) return false;
  }
}

bool writeFileBytes(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = writeAllToDescriptor(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool folderEntries(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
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

bool copyFolderTree(const std::string& source, const std::string& destination) {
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
  bool ok = folderEntries(path, names);
  for (const std::string& name : names)
    if (!removeTree(path + "/" + name)) ok = false;
  if (::rmdir(path.c_str()) != 0) ok = false;
  return ok;
}

std::string writeFailureText(int error, const std::string& folder) {
  if (error == ENOSPC || error == EDQUOT) return "no space left on the device of the folder '" + folder + "'";
  return std::strerror(error);
}
