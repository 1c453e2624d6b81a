// Doubles from files turned into ints: truncated toward zero, saturated at
// the ends of the range, 0 for NaN; never an undefined conversion.
#include "SaturatingCast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(SaturatingCast, TruncatesSaturatesAndZeroesNaN) {
  const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  struct Case {
    double value;
    int expected;
  } cases[] = {
      {1234.9, 1234},         {-1234.9, -1234},       {0.99, 0},
      {-0.99, 0},             {2147483646.9, kMax - 1}, {2147483647.0, kMax},
      {-2147483648.0, kMin},  {-2147483647.9, kMin + 1}, {1e300, kMax},
      {-1e300, kMin},         {HUGE_VAL, kMax},       {-HUGE_VAL, kMin},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(saturatingTruncate(c.value), c.expected) << c.value;
}

}  // namespace
