// Helpers shared by the decoder and encoder tests: fixture files, captured
// messages, byte comparisons (memory streams and reading them come from
// TestStreams.h).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "TestFiles.h"
#include "TestStreams.h"
#include "document/Stream.h"

namespace decodertest {

inline std::string dataPath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/decoders/" + name; }

// Reads a fixture of tests/data/decoders; fails the test when it is missing.
inline std::string fixture(const std::string& name) {
  std::string bytes = readFile(dataPath(name));
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
  return bytes;
}

// Runs fn with the standard error stream captured and gives what it wrote.
template <typename F>
std::string captureErrors(F fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// One byte per value of the list.
inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

inline int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// Compares long byte strings without printing them whole.
inline void expectSameBytes(const std::string& got, const std::string& want) {
  EXPECT_EQ(got.size(), want.size());
  size_t n = got.size() < want.size() ? got.size() : want.size();
  for (size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "first difference at byte " << i;
      return;
    }
  }
}

}  // namespace decodertest
