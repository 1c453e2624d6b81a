#include "SameBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool readFileBytes(const std::string& path, std::string& bytes) {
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
