#include "PublishFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "FileOperations.h"
#include "QHStringFunctions.h"

namespace {

// The numbered names a destination may take; no folder holds more.
const int kMaxNumberedNames = 100000;

bool lacksRenameFlags(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }
bool lacksHardLinks(int error) { return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

// Copies the file at from into a new file at to, created exclusively;
// 0 or the error number (a partial copy is removed).
int copyExclusively(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return error;
  }
  int error = copyDescriptor(in, out) ? 0 : errno;
  if (error == 0 && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  if (error != 0) ::unlink(to.c_str());
  return error;
}

// One attempt at the name to; 0 when the file is there, EEXIST when the
// name is taken, or another error number. way moves on to the next way when
// the file system lacks the current one.
int moveWithoutReplacing(const std::string& from, const std::string& to, NoReplaceMove& way) {
  if (way == NoReplaceMove::rename) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!lacksRenameFlags(errno)) return errno;
    way = NoReplaceMove::link;
  }
  if (way == NoReplaceMove::link) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    if (!lacksHardLinks(errno)) return errno;
    way = NoReplaceMove::copy;
  }
  int error = copyExclusively(from, to);
  if (error == 0) ::unlink(from.c_str());
  return error;
}

std::string publishNumbered(const std::string& temporary, const std::string& destination, int& error,
                            NoReplaceMove first) {
  NoReplaceMove way = first;
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    std::unique_ptr<char[]> name(NumberedFileName(destination.c_str(), n));
    error = moveWithoutReplacing(temporary, name.get(), way);
    if (error == 0) return name.get();
    if (error != EEXIST) return "";
  }
  return "";
}

// The name a replacing publish moves its file onto: the name itself when
// nothing or a regular file is there, the file a link leads to (a link is
// written through, never replaced); 0, or why nothing may be written: a
// folder, a device, a pipe or a socket is never replaced by a file, and a
// link that leads nowhere is refused.
int replaceableName(const std::string& destination, std::string& target) {
  target = destination;
  struct stat st;
  if (::lstat(destination.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(destination.c_str(), nullptr), std::free);
    if (!resolved) return errno != 0 ? errno : ENOENT;
    target = resolved.get();
  }
  const char* kind = notOwnFileKind(target);
  if (!kind) return 0;
  return isFolder(target) ? EISDIR : EINVAL;
}

}  // namespace

int createTemporaryBeside(const std::string& destination, std::string& path) {
  std::string folder;
  size_t slash = destination.rfind('/');
  if (slash != std::string::npos) folder = destination.substr(0, slash + 1);
  std::random_device random;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int k = 0; k < 8; ++k) suffix += kLetters[random() % 36];
    // A short name of fixed length: the destination's own name may be as
    // long as a name can be, and the temporary must fit beside it.
    path = folder + ".lumo2pptx." + suffix + ".part";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int checkFolderTakesFile(const std::string& folder) {
  std::string probe;
  std::string inside = folder.empty() ? std::string("lumo2pptx") : folder + "/lumo2pptx";
  int fd = createTemporaryBeside(inside, probe);
  if (fd < 0) return errno != 0 ? errno : EEXIST;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

std::string publishFile(const std::string& temporary, const std::string& destination, PublishPolicy policy,
                        int& error, NoReplaceMove first) {
  error = 0;
  if (policy == PublishPolicy::kNumberedNeverReplace) return publishNumbered(temporary, destination, error, first);
  if (std::rename(temporary.c_str(), destination.c_str()) == 0) return destination;
  error = errno;
  return "";
}

PublishStep writeFileWholeToDescriptor(const std::string& destination, PublishPolicy policy,
                                       const std::function<bool(int fd)>& produce, std::string& written, int& error) {
  written.clear();
  error = 0;
  std::string target = destination;
  if (policy == PublishPolicy::kReplace) {
    error = replaceableName(destination, target);
    if (error != 0) return PublishStep::kCreate;
  }
  std::string temporary;
  int fd = createTemporaryBeside(target, temporary);
  if (fd < 0) {
    error = errno != 0 ? errno : EEXIST;
    return PublishStep::kCreate;
  }
  errno = 0;
  bool ok = produce(fd);
  int failure = ok ? 0 : errno;
  // Flushed before the move, so that no published name ever points at a
  // file whose bytes are not all on disk.
  if (ok && ::fsync(fd) != 0) ok = false, failure = errno;
  if (::close(fd) != 0 && ok) ok = false, failure = errno;
  if (!ok) {
    error = failure != 0 ? failure : EIO;
    ::unlink(temporary.c_str());
    return PublishStep::kWrite;
  }
  written = publishFile(temporary, target, policy, error);
  if (written.empty()) {
    ::unlink(temporary.c_str());
    return PublishStep::kMove;
  }
  return PublishStep::kDone;
}

PublishStep writeFileWhole(const std::string& destination, PublishPolicy policy,
                           const std::function<bool(const FileDrain&)>& produce, std::string& written, int& error) {
  return writeFileWholeToDescriptor(
      destination, policy,
      [&produce](int fd) {
        int failure = 0;
        bool ok = produce([fd, &failure](std::string& piece) {
          bool done = writeAllToDescriptor(fd, piece.data(), piece.size());
          if (!done && failure == 0) failure = errno;
          piece.clear();
          return done;
        });
        if (!ok) errno = failure;
        return ok;
      },
      written, error);
}
