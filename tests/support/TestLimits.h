// Engine bounds in tests.
#pragma once

#include "document/Limits.h"

// Restores the engine's bounds after a test lowered them.
class LimitsGuard {
 public:
  LimitsGuard() : saved(engineLimits) {}
  ~LimitsGuard() { engineLimits = saved; }
  LimitsGuard(const LimitsGuard&) = delete;
  LimitsGuard& operator=(const LimitsGuard&) = delete;

 private:
  Limits saved;
};
