// A test-side MQ arithmetic encoder (the software-convention encoder of the
// JBIG2 and JPEG 2000 standards, Annex E / Annex C), used to make coded data
// for the decoder tests and benchmarks. It keeps its own copy of the
// probability table, written out independently of the decoder's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testmq {

struct QeRow {
  unsigned qe;
  int nmps, nlps, sw;
};

inline const QeRow* qeTable() {
  static const QeRow t[47] = {
      {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
      {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
      {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
      {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
      {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
      {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
      {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
      {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
      {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
      {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
  };
  return t;
}

// Context states: index and MPS per context.
struct Contexts {
  std::vector<uint8_t> index, mps;
  explicit Contexts(size_t n = 0) : index(n, 0), mps(n, 0) {}
  void reset(size_t n) {
    index.assign(n, 0);
    mps.assign(n, 0);
  }
};

class Encoder {
 public:
  Encoder() { start(); }

  void start() {
    out.clear();
    a = 0x8000;
    c = 0;
    ct = 12;
    b = -1;  // no byte yet: the byte before the first
  }

  void encode(int d, size_t cx, Contexts& s) {
    const QeRow* t = qeTable();
    int i = s.index[cx];
    unsigned qe = t[i].qe;
    if (d == s.mps[cx]) {
      a -= qe;
      if ((a & 0x8000) == 0) {
        if (a < qe)
          a = qe;
        else
          c += qe;
        s.index[cx] = static_cast<uint8_t>(t[i].nmps);
        renorm();
      } else {
        c += qe;
      }
    } else {
      a -= qe;
      if (a < qe)
        c += qe;
      else
        a = qe;
      if (t[i].sw) s.mps[cx] ^= 1;
      s.index[cx] = static_cast<uint8_t>(t[i].nlps);
      renorm();
    }
  }

  // Ends the coded data with the 0xFF 0xAC marker; returns the bytes.
  std::string flush() {
    unsigned tempc = c + a;
    c |= 0xFFFF;
    if (c >= tempc) c -= 0x8000;
    c <<= ct;
    byteOut();
    c <<= ct;
    byteOut();
    if (b >= 0) emit();
    if (out.empty() || static_cast<uint8_t>(out.back()) != 0xFF) out += '\xFF';
    out += '\xAC';
    return out;
  }

 private:
  void renorm() {
    do {
      a <<= 1;
      c <<= 1;
      if (--ct == 0) byteOut();
    } while ((a & 0x8000) == 0);
  }
  void emit() {
    if (b >= 0) out += static_cast<char>(b);
  }
  void byteOut() {
    if (b == 0xFF) {
      emit();
      b = static_cast<int>(c >> 20);
      c &= 0xFFFFF;
      ct = 7;
    } else if (c < 0x8000000) {
      emit();
      b = static_cast<int>(c >> 19);
      c &= 0x7FFFF;
      ct = 8;
    } else {
      ++b;
      if (b == 0xFF) {
        c &= 0x7FFFFFF;
        emit();
        b = static_cast<int>(c >> 20);
        c &= 0xFFFFF;
        ct = 7;
      } else {
        emit();
        // b is a byte: the carry was added to the byte before.
        b = static_cast<int>((c >> 19) & 0xFF);
        c &= 0x7FFFF;
        ct = 8;
      }
    }
  }

  std::string out;
  unsigned a, c;
  int ct;
  int b;
};

// The integer procedure's encoder over 512 contexts; oob codes the
// out-of-band value.
inline void encodeInteger(Encoder& e, Contexts& s, long long v, bool oob = false) {
  unsigned prev = 1;
  auto bit = [&](int d) {
    e.encode(d, prev, s);
    prev = prev < 256 ? ((prev << 1) | d) : ((((prev << 1) | d) & 511) | 256);
  };
  int sign = 0;
  unsigned long long mag = 0;
  if (oob) {
    sign = 1;
    mag = 0;
  } else if (v < 0) {
    sign = 1;
    mag = static_cast<unsigned long long>(-v);
  } else {
    mag = static_cast<unsigned long long>(v);
  }
  bit(sign);
  static const struct {
    int prefixOnes, bits;
    unsigned long long low;
  } ranges[6] = {{0, 2, 0}, {1, 4, 4}, {2, 6, 20}, {3, 8, 84}, {4, 12, 340}, {5, 32, 4436}};
  int r = 0;
  while (r < 5 && mag >= ranges[r + 1].low) ++r;
  for (int i = 0; i < ranges[r].prefixOnes; ++i) bit(1);
  if (r < 5) bit(0);
  unsigned long long rest = mag - ranges[r].low;
  for (int i = ranges[r].bits - 1; i >= 0; --i) bit(static_cast<int>((rest >> i) & 1));
}

inline void encodeSymbolId(Encoder& e, Contexts& s, unsigned id, int codeLength) {
  unsigned prev = 1;
  for (int i = codeLength - 1; i >= 0; --i) {
    int d = static_cast<int>((id >> i) & 1);
    e.encode(d, prev, s);
    prev = (prev << 1) | d;
  }
}

}  // namespace testmq
