/*
 * Reads whole regular files and hashes bytes a word at a time. SameBytesIndex::match probes its
 * table for earlier files of equal hash and size, rereads each to compare bytes, and records a
 * file matching none, which enterLastSeen enters at the slot where the probe stopped.
 */
#include "SameBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    // One more read giving 0 proves the end; a file grown since fstat fails here.
    ok = got == bytes.size() && ::read(fd, &more, 1) == 0;
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

uint64_t mixHashBytes(uint64_t h, const unsigned char* data, size_t size) {
  const uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  if (size > i) std::memcpy(&tail, data + i, size - i);
  // The tail's byte count in the top byte keeps apart tails whose words are equal: for 10 bytes
  // one word is mixed and the tail carries 2 << 56.
  h = (h ^ tail ^ (static_cast<uint64_t>(size - i) << 56)) * kMul;
  return h ^ (h >> 29);
}

uint64_t bytesHash(const std::string& bytes) {
  // Bytewise FNV costs a multiply per byte in one chain; mixing a word at
  // a time takes an eighth of that.
  return mixHashBytes(14695981039346656037ULL ^ bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size());
}

namespace {

// Whether the earlier file at path holds bytes.
bool fileHasBytes(const std::string& path, const std::string& bytes) {
  std::string earlier;
  return readFileBytes(path, earlier) && earlier == bytes;
}

}  // namespace

std::string SameBytesIndex::match(const std::string& key, const std::string& path, const std::string& bytes) {
  const uint64_t h = bytesHash(bytes);
  const size_t mask = slots.size() - 1;
  size_t at = 0;
  if (!slots.empty()) {
    // Linear probing until a free slot, where at is left for enterLastSeen; with an empty table at
    // stays 0 and entering builds the table anyway.
    for (at = static_cast<size_t>(h) & mask; slots[at] != 0; at = (at + 1) & mask) {
      const Seen& earlier = seen[slots[at] - 1];
      if (earlier.hash != h || earlier.size != bytes.size()) continue;
      if (fileHasBytes(earlier.pathIsKey ? earlier.key : earlier.path, bytes)) return earlier.key;
    }
  }
  const bool pathIsKey = path == key;
  seen.push_back(Seen{h, bytes.size(), key, pathIsKey ? std::string() : path, pathIsKey});
  enterLastSeen(slots, seen, at);
  return std::string();
}
