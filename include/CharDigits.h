// Digits of text formats: the value of one hexadecimal digit and the test
// for a decimal one, as PDF, CMap and configuration files write them.
#pragma once

// 0-15 for 0-9, A-F and a-f; -1 for any other byte.
inline int hexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }
