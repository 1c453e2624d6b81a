// What a test does when a tool, oracle or machine fact it needs is missing:
// on a developer's machine it skips, naming what is missing; under CI=true
// (set by .ci/run) it fails, since there a missing tool means the machine
// was not set up as scripts/install-deps.sh --test sets it up, and a skip
// would hide a regression. The script tests (tests/scripts) do the same.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

inline bool underCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace testsupport

// Ends the running test for want of `why` (a message stream expression):
// a failure under CI=true, a skip elsewhere.
#define SKIP_OR_FAIL_FOR_MISSING(why)                                      \
  do {                                                                     \
    if (testsupport::underCi()) {                                          \
      GTEST_FAIL() << why << " (a missing tool fails the test under CI)"; \
    } else {                                                               \
      GTEST_SKIP() << why;                                                 \
    }                                                                      \
  } while (0)
