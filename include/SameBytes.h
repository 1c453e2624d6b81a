// Files told apart by their bytes: a hash picks the candidates, a comparison
// of the bytes decides, so two files that merely share a hash are never
// taken for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The bytes of the regular file at path; false when it cannot be read
// whole.
bool readFileBytes(const std::string& path, std::string& bytes);

// Mixes size bytes into the running 64-bit hash h, eight bytes at a time
// (bytewise FNV would cost more than the comparison it saves on a row of a
// page raster), and gives the new hash.
uint64_t mixHashBytes(uint64_t h, const unsigned char* data, size_t size);
// A 64-bit hash of bytes (mixHashBytes).
uint64_t bytesHash(const std::string& bytes);

// The files seen so far, each distinct content once. Only hashes and paths
// are kept; an earlier file is read again when a new one shares its hash and
// size.
// Enters the last of seen (each with its hash) into an open-addressed table
// of their numbers plus one (0: a free slot) whose size is a power of two:
// at is the free slot where the lookup of its hash ended. Past half full,
// the table grows to twice the entries at least and every entry goes into
// its slot anew.
template <class Entries>
void enterLastSeen(std::vector<uint32_t>& slots, const Entries& seen, size_t at) {
  if (seen.size() * 2 > slots.size()) {
    size_t size = slots.empty() ? 64 : slots.size();
    while (size < seen.size() * 2) size *= 2;
    slots.assign(size, 0);
    size_t mask = size - 1;
    for (size_t k = 0; k < seen.size(); ++k) {
      size_t slot = static_cast<size_t>(seen[k].hash) & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = static_cast<uint32_t>(k + 1);
    }
  } else {
    slots[at] = static_cast<uint32_t>(seen.size());
  }
}

class SameBytesIndex {
 public:
  // The key of an earlier file whose bytes equal bytes, or "" after
  // recording key (the file at path) as a new content.
  std::string match(const std::string& key, const std::string& path, const std::string& bytes);

 private:
  struct Seen {
    uint64_t hash;
    size_t size;
    std::string key;
    std::string path;  // left empty when it is the key
    bool pathIsKey;
  };
  // A page of a thousand small pictures matches each of them here: an
  // open-addressed table of the seen files' numbers (plus one; 0 is a free
  // slot) finds them by hash, without a node allocated or a chain walked
  // per file. The seen files are never moved as more come.
  std::deque<Seen> seen;
  std::vector<uint32_t> slots;  // a power of two, at most half full
};
