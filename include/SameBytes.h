// Files told apart by their bytes: a hash picks the candidates, a comparison
// of the bytes decides, so two files that merely share a hash are never
// taken for one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// The bytes of the regular file at path; false when it cannot be read whole.
bool readFileBytes(const std::string& path, std::string& bytes);

// A 64-bit FNV-1a hash of bytes.
uint64_t bytesHash(const std::string& bytes);

// The files seen so far, each distinct content once. Only hashes and paths
// are kept; an earlier file is read again when a new one shares its hash.
class SameBytesIndex {
 public:
  // The key of an earlier file whose bytes equal bytes, or "" after
  // recording key (the file at path) as a new content.
  std::string match(const std::string& key, const std::string& path, const std::string& bytes);

 private:
  struct Seen {
    std::string key;
    std::string path;
    size_t size;
  };
  std::unordered_multimap<uint64_t, Seen> byHash;
};
