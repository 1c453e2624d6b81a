// File helpers shared by the tests (and the benchmarks that read the same
// inputs).
#pragma once

#include <cstdio>
#include <string>

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}
