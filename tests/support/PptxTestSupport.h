// Helpers of the presentation writer's tests: temporary folders, a tiny PNG,
// searching the written XML, reading a package back, and the package check
// script.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "KVPdf/pptx/PptxFiles.h"
#include "TestFiles.h"
#include "gtest/gtest.h"

// A fresh folder, removed with everything in it at the end of the scope.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "kvpdfXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~TempFolder() {
    if (!path_.empty()) removeTree(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// How often what stands in text, overlapping matches counted.
inline int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A 2 x 2 RGB PNG, its image data in one stored deflate block.
inline std::string tinyPng() {
  auto crc32 = [](const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
  };
  auto be32 = [](uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
  };
  auto chunk = [&](const char* type, const std::string& body) {
    std::string typed = std::string(type) + body;
    return be32(static_cast<uint32_t>(body.size())) + typed + be32(crc32(typed));
  };
  std::string raw;
  const unsigned char rows[2][6] = {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255}};
  for (const auto& row : rows) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(row), 6);
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  std::string zlib = "\x78\x01";
  zlib += '\x01';
  zlib += static_cast<char>(raw.size() & 0xFF);
  zlib += static_cast<char>(raw.size() >> 8);
  zlib += static_cast<char>(~raw.size() & 0xFF);
  zlib += static_cast<char>((~raw.size() >> 8) & 0xFF);
  zlib += raw + be32(b << 16 | a);
  std::string ihdr = be32(2) + be32(2) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) +
         chunk("IEND", "");
}

// The entries of a ZIP archive by name, in archive order.
struct ZipEntries {
  bool ok = false;
  std::vector<std::string> names;
  std::map<std::string, std::string> bytes;
};

inline ZipEntries readZip(const std::string& path) {
  ZipEntries out;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) return out;
  zip_int64_t n = zip_get_num_entries(archive, 0);
  out.ok = true;
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    zip_stat_t st;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name || !file || zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      if (file) zip_fclose(file);
      out.ok = false;
      break;
    }
    std::string data(static_cast<size_t>(st.size), '\0');
    if (st.size > 0 && zip_fread(file, &data[0], st.size) != static_cast<zip_int64_t>(st.size))
      out.ok = false;
    zip_fclose(file);
    out.names.push_back(name);
    out.bytes[name] = data;
  }
  zip_close(archive);
  return out;
}

// Runs one of the test scripts with Debian's interpreter; returns its exit
// status and fills output with what it printed on either stream.
inline int runTestScript(const std::string& name, const std::vector<std::string>& args, std::string& output) {
  std::string script = std::string(TEST_SCRIPTS_DIR) + "/" + name;
  std::vector<std::string> words = {"python3", script};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv("/usr/bin/python3", argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  output.clear();
  char buffer[4096];
  ssize_t r;
  while ((r = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(r));
  close(pipeFds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the package check script on a package; returns its exit status and
// fills output with what it printed.
inline int checkPackage(const std::string& package, int expectedSlides, std::string& output) {
  return runTestScript("check_pptx.py", {package, "--expect-slides", std::to_string(expectedSlides)}, output);
}
