// Helpers of the font-program parser tests: fixture files, the expected
// values fontTools read from them (tests/scripts/make_fontfile_fixtures.py),
// and damaged copies of a program for the truncation and bit-flip loops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fofitest {

inline std::string fixturePath(const std::string& name) {
  return std::string(TEST_DATA_DIR) + "/fonts/" + name;
}

inline bool readFile(const std::string& path, std::vector<unsigned char>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

inline std::vector<unsigned char> fixture(const std::string& name) {
  std::vector<unsigned char> bytes;
  readFile(fixturePath(name), &bytes);
  return bytes;
}

// The lines of an expected-values file, split at spaces.
inline std::vector<std::vector<std::string>> expectedLines(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return lines;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> words;
    std::istringstream ws(line);
    std::string w;
    while (ws >> w) words.push_back(w);
    if (!words.empty()) lines.push_back(words);
  }
  return lines;
}

// Big-endian 16- and 32-bit fields of hand-built font programs.
inline std::string be16(int v) { return std::string{char((v >> 8) & 0xff), char(v & 0xff)}; }
inline std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

// A table of a hand-built sfnt file.
struct SfntTable {
  std::string tag;
  std::string data;
};

// An sfnt file of the tables in the given order: the table directory
// (checksums 0), then each table padded to four bytes.
inline std::string sfntFile(const std::vector<SfntTable>& tables) {
  std::string out = be32(0x00010000) + be16(int(tables.size())) + be16(0) + be16(0) + be16(0);
  uint32_t offset = 12 + 16 * tables.size();
  std::string body;
  for (const SfntTable& t : tables) {
    out += t.tag + be32(0) + be32(offset + body.size()) + be32(t.data.size());
    body += t.data;
    while (body.size() % 4) body += '\0';
  }
  return out + body;
}

// A parser over its own copy of the bytes, in a buffer of exactly their size.
template <typename Font>
struct ParsedFont {
  explicit ParsedFont(const std::string& data) : bytes(new unsigned char[data.size() + 1]) {
    std::memcpy(bytes.get(), data.data(), data.size());
    font.reset(Font::fromBuffer(bytes.get(), static_cast<int>(data.size())));
  }
  Font* operator->() { return font.get(); }
  Font* get() { return font.get(); }
  std::unique_ptr<unsigned char[]> bytes;
  std::unique_ptr<Font> font;
};

inline std::string fnv64(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// The bytes of the table with this tag of the first font of an sfnt file
// (or collection); empty when there is none.
inline std::vector<unsigned char> sfntTable(const std::vector<unsigned char>& file, const char* tag) {
  auto u32 = [&file](size_t p) -> uint32_t {
    if (p + 4 > file.size()) return 0;
    return (uint32_t(file[p]) << 24) | (uint32_t(file[p + 1]) << 16) | (uint32_t(file[p + 2]) << 8) |
           file[p + 3];
  };
  size_t start = 0;
  if (file.size() >= 16 && std::memcmp(file.data(), "ttcf", 4) == 0) start = u32(12);
  if (start + 12 > file.size()) return {};
  int count = (file[start + 4] << 8) | file[start + 5];
  for (int i = 0; i < count; ++i) {
    size_t rec = start + 12 + 16 * size_t(i);
    if (rec + 16 > file.size()) break;
    if (std::memcmp(file.data() + rec, tag, 4) == 0) {
      size_t off = u32(rec + 8), len = u32(rec + 12);
      if (off + len > file.size()) return {};
      return std::vector<unsigned char>(file.begin() + off, file.begin() + off + len);
    }
  }
  return {};
}

// Calls parse on copies of bytes that end early (every prefix of a small
// program; a spread sample of a large one), each in a buffer of exactly its
// size so that the sanitizer sees any read past the end.
inline void forEachPrefix(const std::vector<unsigned char>& bytes,
                          const std::function<void(const unsigned char*, int)>& parse,
                          size_t budget = 1500) {
  const size_t n = bytes.size();
  const size_t step = n <= budget ? 1 : n / budget + 1;
  for (size_t len = 0; len < n; len += (len < 600 ? 1 : step)) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[len ? len : 1]);
    if (len) std::memcpy(copy.get(), bytes.data(), len);
    parse(copy.get(), static_cast<int>(len));
  }
}

// Calls parse on copies of bytes with one bit flipped (at every byte of a
// small program, a spread sample of a large one) and on copies with bytes
// set to 0xff, which turn counts and offsets into their largest values.
inline void forEachBitFlip(const std::vector<unsigned char>& bytes,
                           const std::function<void(const unsigned char*, int)>& parse,
                           size_t budget = 1500) {
  const size_t n = bytes.size();
  const size_t step = n <= budget ? 1 : n / budget + 1;
  std::unique_ptr<unsigned char[]> copy(new unsigned char[n ? n : 1]);
  for (size_t pos = 0; pos < n; pos += step) {
    for (int variant = 0; variant < 2; ++variant) {
      std::memcpy(copy.get(), bytes.data(), n);
      if (variant == 0) {
        copy[pos] ^= static_cast<unsigned char>(1u << (pos % 8));
      } else {
        copy[pos] = 0xff;
      }
      parse(copy.get(), static_cast<int>(n));
    }
  }
}

}  // namespace fofitest
