// The byte reader of the fuzz targets whose input is a little program: one
// byte at a time, and numbers coded in a byte so that a short input reaches
// the values that break geometry (NaN, infinities, -0, huge, tiny).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzsupport {

// How a target reads its numbers. Bytes 0xF0-0xF7 are NaN, infinity,
// -infinity, -0, 1e300, -1e300, 1e-300 and 1e9 for every target; from 0xF8
// on, `extra` lists the target's own special values; 0xFF is followed by
// a whole double in its next eight bytes; any other byte b is `plain(b)`.
// A target keeps its coding once its seed corpus exists: the seeds mean
// what they mean through it.
struct FuzzNumberCoding {
  const double* extra;
  size_t extraCount;
  double (*plain)(uint8_t);
};

class FuzzByteReader {
 public:
  FuzzByteReader(const uint8_t* d, size_t n, const FuzzNumberCoding& coding)
      : data(d), size(n), pos(0), coding(coding) {}
  bool more() const { return pos < size; }
  size_t position() const { return pos; }
  // Zero past the end, so a program cut short still runs to its end.
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  double number() {
    static const double common[8] = {NAN, INFINITY, -INFINITY, -0.0, 1e300, -1e300, 1e-300, 1e9};
    uint8_t b = byte();
    if (b == 0xFF) {
      double v = 0;
      uint8_t raw[8] = {};
      for (uint8_t& r : raw) r = byte();
      std::memcpy(&v, raw, sizeof v);
      return v;
    }
    if (b >= 0xF0 && b < 0xF8) return common[b - 0xF0];
    if (b >= 0xF8 && static_cast<size_t>(b - 0xF8) < coding.extraCount) return coding.extra[b - 0xF8];
    return coding.plain(b);
  }
  // An integer: the extremes of int and 2^30 from 0xF0-0xF2, else b - 40.
  int integer() {
    uint8_t b = byte();
    switch (b) {
      case 0xF0: return 2147483647;
      case 0xF1: return -2147483647 - 1;
      case 0xF2: return 1 << 30;
      default: return b - 40;
    }
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t pos;
  FuzzNumberCoding coding;
};

}  // namespace fuzzsupport
