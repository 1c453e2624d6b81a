#include "KVPdf/PptxArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "KVPdf/PptxFiles.h"
#include "QHStringFunctions.h"
#include "document/ErrorReport.h"

namespace {

// Entries carry a fixed time so that the same model gives the same archive.
const time_t kEntryTime = 946684800;  // 2000-01-01

bool isMedia(const std::string& name) {
  return name.size() > 4 && (name.compare(name.size() - 4, 4, ".png") == 0 ||
                             (name.size() > 5 && name.compare(name.size() - 5, 5, ".jpeg") == 0));
}

// Builds the archive in memory; false with a reported error on failure.
bool buildArchive(const std::string& folder, std::string& bytes) {
  std::vector<std::string> files;
  if (!listPackageFiles(folder, files)) {
    reportError(-1, "Cannot read the package folder '%s'", folder.c_str());
    return false;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) {
    reportError(-1, "Cannot create the package archive: %s", zip_error_strerror(&error));
    zip_error_fini(&error);
    return false;
  }
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    reportError(-1, "Cannot create the package archive: %s", zip_error_strerror(&error));
    zip_error_fini(&error);
    zip_source_free(buffer);
    return false;
  }
  zip_error_fini(&error);
  zip_source_keep(buffer);

  bool ok = true;
  for (const std::string& name : files) {
    std::string path = folder + "/" + name;
    zip_source_t* file = zip_source_file(archive, path.c_str(), 0, -1);
    zip_int64_t index = file ? zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (file) zip_source_free(file);
      reportError(-1, "Cannot add '%s' to the package archive: %s", name.c_str(),
                  zip_strerror(archive));
      ok = false;
      break;
    }
    zip_uint64_t entry = static_cast<zip_uint64_t>(index);
    zip_file_set_mtime(archive, entry, kEntryTime, 0);
    // Pictures are compressed already.
    if (isMedia(name)) zip_set_file_compression(archive, entry, ZIP_CM_STORE, 0);
  }
  if (!ok) {
    zip_discard(archive);
    zip_source_free(buffer);
    return false;
  }
  if (zip_close(archive) != 0) {
    reportError(-1, "Cannot write the package archive: %s", zip_strerror(archive));
    zip_discard(archive);
    zip_source_free(buffer);
    return false;
  }

  zip_stat_t st;
  zip_stat_init(&st);
  ok = zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
       zip_source_open(buffer) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.size));
    zip_int64_t got = bytes.empty() ? 0 : zip_source_read(buffer, &bytes[0], st.size);
    ok = got >= 0 && static_cast<zip_uint64_t>(got) == st.size;
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  if (!ok) reportError(-1, "Cannot read back the package archive");
  return ok;
}

// Creates a new file beside destination, with a name nothing else has, and
// the default permissions; returns its descriptor and path, or -1 with
// errno set.
int createTemporaryBeside(const std::string& destination, std::string& path) {
  std::string folder, name = destination;
  size_t slash = destination.rfind('/');
  if (slash != std::string::npos) {
    folder = destination.substr(0, slash + 1);
    name = destination.substr(slash + 1);
  }
  std::random_device random;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int k = 0; k < 8; ++k) suffix += kLetters[random() % 36];
    path = folder + "." + name + "." + suffix + ".part";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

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
  int error = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    if (!writeAllToDescriptor(out, buffer, static_cast<size_t>(n))) {
      error = errno;
      break;
    }
  }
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

}  // namespace

std::string publishWithoutReplacing(const std::string& temporary, const std::string& destination, int& error,
                                    NoReplaceMove first) {
  NoReplaceMove way = first;
  error = 0;
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    std::unique_ptr<char[]> name(NumberedFileName(destination.c_str(), n));
    error = moveWithoutReplacing(temporary, name.get(), way);
    if (error == 0) return name.get();
    if (error != EEXIST) return "";
  }
  return "";
}

int checkPackageFolder(const std::string& destination) {
  std::string probe;
  int fd = createTemporaryBeside(destination, probe);
  if (fd < 0) return errno != 0 ? errno : EEXIST;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

bool writePackageArchive(const std::string& folder, const std::string& destination, std::string& written) {
  written.clear();
  std::string bytes;
  if (!buildArchive(folder, bytes)) return false;

  std::string temporary;
  int fd = createTemporaryBeside(destination, temporary);
  if (fd < 0) {
    reportError(-1, "Cannot create a file beside '%s': %s", destination.c_str(),
                std::strerror(errno));
    return false;
  }
  // Flushed before the move, so that no published name ever points at a
  // file whose bytes are not all on disk.
  bool ok = writeAllToDescriptor(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int failure = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) ok = false, failure = errno;
  if (ok) {
    written = publishWithoutReplacing(temporary, destination, failure);
    ok = !written.empty();
  }
  if (!ok) {
    reportError(-1, "Cannot write the package '%s': %s", destination.c_str(),
                std::strerror(failure));
    ::unlink(temporary.c_str());
  }
  return ok;
}
