// Helpers of the JBIG2 tests: running a JBIG2Stream over bytes in memory,
// reading the oracle's PBM pages, comparing pixels, and writing segment
// headers for hand-made hostile data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "TestFiles.h"

#include "document/JBIG2Stream.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

namespace jbig2test {

using ::readFile;

// A P4 page: 1 bits are black.
struct Pbm {
  int width = 0;
  int height = 0;
  std::string rows;
};

inline Pbm readPbm(const std::string& path) {
  Pbm p;
  std::string data = readFile(path);
  if (data.compare(0, 2, "P4") != 0) return p;
  std::istringstream in(data.substr(2));
  in >> p.width >> p.height;
  size_t pos = 2 + static_cast<size_t>(in.tellg()) + 1;
  p.rows = data.substr(pos);
  return p;
}

// Removes the "Error (N): " prefixes; one message per line.
inline std::string messages(const std::string& captured) {
  std::string out;
  size_t at = 0;
  while (at < captured.size()) {
    size_t nl = captured.find('\n', at);
    if (nl == std::string::npos) nl = captured.size();
    std::string line = captured.substr(at, nl - at);
    size_t colon = line.find(": ");
    if (line.rfind("Error", 0) == 0 && colon != std::string::npos) line = line.substr(colon + 2);
    out += line + "\n";
    at = nl + 1;
  }
  return out;
}

struct Result {
  int width = 0;
  int height = 0;
  std::string bytes;  // as delivered: 1 bits are white
  std::string errors;
};

// A JBIG2Stream over copies of the page data and the global data.
class Decoder {
 public:
  Decoder(const std::string& pageData, const std::string* globalData, PdfObject* dictObj = nullptr)
      : page(pageData) {
    PdfObject none;
    none.makeNull();
    MemStream* mem = new MemStream(page.data(), 0, static_cast<FileOffset>(page.size()), dictObj ? dictObj : &none);
    PdfObject g;
    g.makeNull();
    if (globalData) {
      globals = *globalData;
      g.makeStream(new MemStream(globals.data(), 0, static_cast<FileOffset>(globals.size()), &none));
    }
    testing::internal::CaptureStderr();
    stream = new JBIG2Stream(mem, &g);
    constructionErrors = messages(testing::internal::GetCapturedStderr());
    g.release();
  }
  ~Decoder() { delete stream; }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  Result run() {
    Result r;
    testing::internal::CaptureStderr();
    stream->reset();
    for (int c; (c = stream->readChar()) >= 0;) r.bytes += static_cast<char>(c);
    r.errors = constructionErrors + messages(testing::internal::GetCapturedStderr());
    constructionErrors.clear();
    if (stream->page()) {
      r.width = stream->page()->width();
      r.height = stream->page()->height();
    }
    return r;
  }

  JBIG2Stream* stream;

 private:
  std::string page;
  std::string globals;
  std::string constructionErrors;
};

// "" when the delivered page has the oracle's pixels, else the first
// differing pixels.
inline std::string diffPixels(const Result& r, const Pbm& p) {
  int rowBytes = (p.width + 7) / 8;
  if (r.bytes.size() != static_cast<size_t>(rowBytes) * p.height) {
    return "size " + std::to_string(r.bytes.size()) + " vs " + std::to_string(rowBytes * p.height);
  }
  std::string out;
  int shown = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      int i = y * rowBytes + x / 8;
      int got = ((static_cast<unsigned char>(r.bytes[i]) ^ 0xFF) >> (7 - x % 8)) & 1;
      int want = (static_cast<unsigned char>(p.rows[i]) >> (7 - x % 8)) & 1;
      if (got != want && shown++ < 8) out += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    }
  }
  if (shown > 8) out += "... " + std::to_string(shown) + " pixels";
  return out;
}

// Segment headers for hand-made data.
inline std::string u32(uint32_t v) {
  std::string s(4, '\0');
  s[0] = static_cast<char>(v >> 24);
  s[1] = static_cast<char>(v >> 16);
  s[2] = static_cast<char>(v >> 8);
  s[3] = static_cast<char>(v);
  return s;
}
inline std::string u16(uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; }
inline std::string u8(uint32_t v) { return std::string(1, static_cast<char>(v)); }

// A segment with a short-form header (up to four referred-to segments,
// page association 1) and the given data, whose length field may be set
// apart from the data's real length.
inline std::string segment(uint32_t num, int type, const std::string& data, std::initializer_list<uint32_t> refs = {},
                           int64_t lengthField = -1) {
  std::string s = u32(num) + u8(static_cast<uint32_t>(type)) + u8(static_cast<uint32_t>(refs.size()) << 5);
  for (uint32_t r : refs) s += num <= 256 ? u8(r) : num <= 65536 ? u16(r) : u32(r);
  s += u8(1);
  s += u32(lengthField >= 0 ? static_cast<uint32_t>(lengthField) : static_cast<uint32_t>(data.size()));
  return s + data;
}

inline std::string pageInfo(uint32_t w, uint32_t h, int defaultPixel = 0, int stripeHeight = -1) {
  uint32_t striping = stripeHeight >= 0 ? (0x8000u | static_cast<uint32_t>(stripeHeight)) : 0;
  return u32(w) + u32(h) + u32(0) + u32(0) + u8(static_cast<uint32_t>(defaultPixel) << 2) + u16(striping);
}

inline std::string regionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, int op = 0) {
  return u32(w) + u32(h) + u32(x) + u32(y) + u8(static_cast<uint32_t>(op));
}

}  // namespace jbig2test
