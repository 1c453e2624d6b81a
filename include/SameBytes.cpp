#include "SameBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

// The held files of the process: one conversion at a time holds them, and
// the graphics pass, which writes them, and the package
// writer, which reads them, meet here.
struct HeldFiles {
  std::mutex lock;
  int takers = 0;
  size_t fileBytes = 0;
  size_t totalBytes = 0;
  size_t heldBytes = 0;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> files;
};

HeldFiles& heldFiles() {
  static HeldFiles* held = new HeldFiles;  // never destroyed: asked until the process ends
  return *held;
}

}  // namespace

void beginHoldingFiles(size_t fileBytes, size_t totalBytes) {
  HeldFiles& held = heldFiles();
  std::lock_guard<std::mutex> guard(held.lock);
  if (held.takers++ == 0) {
    held.fileBytes = fileBytes;
    held.totalBytes = totalBytes;
  }
}

void endHoldingFiles() {
  HeldFiles& held = heldFiles();
  std::lock_guard<std::mutex> guard(held.lock);
  if (held.takers == 0 || --held.takers > 0) return;
  held.files.clear();
  held.heldBytes = 0;
}

bool holdFileBytes(const std::string& path, const std::string& bytes) {
  HeldFiles& held = heldFiles();
  std::lock_guard<std::mutex> guard(held.lock);
  if (held.takers == 0 || bytes.size() > held.fileBytes) return false;
  auto found = held.files.find(path);
  size_t replaced = found == held.files.end() ? 0 : found->second->size();
  if (held.heldBytes - replaced + bytes.size() > held.totalBytes) return false;
  held.heldBytes = held.heldBytes - replaced + bytes.size();
  held.files[path] = std::make_shared<const std::string>(bytes);
  return true;
}

std::shared_ptr<const std::string> heldFile(const std::string& path) {
  HeldFiles& held = heldFiles();
  std::lock_guard<std::mutex> guard(held.lock);
  if (held.files.empty()) return nullptr;
  auto found = held.files.find(path);
  return found == held.files.end() ? nullptr : found->second;
}

bool dropHeldFile(const std::string& path) {
  HeldFiles& held = heldFiles();
  std::lock_guard<std::mutex> guard(held.lock);
  auto found = held.files.find(path);
  if (found == held.files.end()) return false;
  held.heldBytes -= found->second->size();
  held.files.erase(found);
  return true;
}

void heldFilesTotal(size_t& count, size_t& bytes) {
  HeldFiles& held = heldFiles();
  std::lock_guard<std::mutex> guard(held.lock);
  count = held.files.size();
  bytes = held.heldBytes;
}

bool readFileBytes(const std::string& path, std::string& bytes) {
  if (std::shared_ptr<const std::string> held = heldFile(path)) {
    bytes = *held;
    return true;
  }
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t r = ::read(fd, &bytes[got], bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    // A file that changed size while read is not taken.
    char more;
    ok = got == bytes.size() && ::read(fd, &more, 1) == 0;
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

uint64_t bytesHash(const std::string& bytes) {
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string SameBytesIndex::match(const std::string& key, const std::string& path, const std::string& bytes) {
  uint64_t h = bytesHash(bytes);
  auto range = byHash.equal_range(h);
  std::string earlier;
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.size != bytes.size()) continue;
    if (readFileBytes(it->second.path, earlier) && earlier == bytes) return it->second.key;
  }
  byHash.emplace(h, Seen{key, path, bytes.size()});
  return std::string();
}
