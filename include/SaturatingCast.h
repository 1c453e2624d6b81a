// Conversion of a double to int without undefined behaviour, for values
// that come from files: truncation toward zero, saturated at the ends of
// the int range, and 0 for NaN.
#pragma once

inline int saturatingTruncate(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}
