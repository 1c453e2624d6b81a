// A stop request for the tests of stops inside a step: it answers true from
// its firstTrue-th question on (never when firstTrue is 0) and counts the
// questions, so a test can tell that the step looked and when it ended.
#pragma once

#include "StopCheck.h"

struct CountingStop {
  int firstTrue = 0;
  int asked = 0;
  // The request; the CountingStop must outlive it.
  StopCheck check() {
    return [this] { return ++asked >= firstTrue && firstTrue > 0; };
  }
};
