// The facts that the built-in text tables must agree with, read from the
// Debian packages by tests/scripts/dump_text_sources.py once per test run.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

struct SourceFact {
  std::string kind;
  std::vector<std::string> fields;
};

inline const std::vector<SourceFact>& sourceFacts() {
  static std::vector<SourceFact> facts = [] {
    std::vector<SourceFact> all;
    std::string command =
        std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR + "/dump_text_sources.py";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      return all;
    }
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
      text.append(chunk, n);
    }
    if (pclose(pipe) != 0) {
      all.clear();
      return all;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      SourceFact fact;
      words >> fact.kind;
      std::string w;
      while (words >> w) {
        fact.fields.push_back(w);
      }
      all.push_back(fact);
    }
    return all;
  }();
  return facts;
}

// The facts of one kind; empty (and a failed expectation in the caller) when
// the sources could not be read.
inline std::vector<const SourceFact*> sourceFactsOf(const std::string& kind) {
  std::vector<const SourceFact*> out;
  for (const SourceFact& f : sourceFacts()) {
    if (f.kind == kind) {
      out.push_back(&f);
    }
  }
  return out;
}
