// Decoders chained from a stream dictionary: filter names and parameters as
// the dictionary gives them, with their abbreviations.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "TestStreams.h"

namespace {

// compress writes at most compressBound bytes and stores the real length in size, which the resize
// keeps.
std::string deflate(const std::string& in) {
  uLongf size = compressBound(in.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(in.data()), in.size());
  out.resize(size);
  return out;
}

PdfObject predictorParams(int predictor, int columns) {
  PdfObject d, v;
  d.makeDict(nullptr);
  d.getDict()->add(duplicateCString("Predictor"), v.makeInt(predictor));
  d.getDict()->add(duplicateCString("Columns"), v.makeInt(columns));
  return d;
}


// Flate with Predictor 12 and 3 columns undoes the Up prediction, so the output shows which
// parameter dictionary was used. It is "abcabc" when the Predictor 12 entry is taken and the raw
// predicted bytes when the Predictor 1 one is.
TEST(FilterChain, DecodeParmsWinsOverDPAndEitherIsUsedAlone) {
  // Two rows of three bytes, PNG "Up" predicted: the second row repeats the
  // first, so its differences are all zero.
  const std::string plain = "abcabc";
  // Each row is tag byte 2 (Up) and three data bytes; the second row's zeros added to the first
  // give "abc" again. The length 8 is passed because the text holds NUL bytes.
  const std::string predicted = std::string("\x02" "abc" "\x02\0\0\0", 8);
  const std::string data = deflate(predicted);
  struct Case {
    const char* filterKey;
    const char* paramsKey;        // carries Predictor 12
    const char* otherParamsKey;   // carries Predictor 1, or none
    std::string expected;
  } cases[] = {
      {"Filter", "DecodeParms", "DP", plain},
      {"Filter", "DP", nullptr, plain},
      {"F", "DecodeParms", nullptr, plain},
      {"Filter", "DP", "DecodeParms", predicted},  // DecodeParms (Predictor 1) wins
  };
  for (auto& c : cases) {
    PdfObject dict, v;
    dict.makeDict(nullptr);
    // "Fl" is the short name of FlateDecode, so both the "Filter"/"F" keys and the abbreviated
    // value are exercised.
    dict.getDict()->add(duplicateCString(c.filterKey), v.makeName("Fl"));
    PdfObject p = predictorParams(12, 3);
    dict.getDict()->add(duplicateCString(c.paramsKey), &p);
    if (c.otherParamsKey) {
      PdfObject q = predictorParams(1, 3);
      dict.getDict()->add(duplicateCString(c.otherParamsKey), &q);
    }
    PdfObject dictCopy;
    // The memory stream gets a copy of the dictionary while applyFilters reads the original, which
    // each case releases at its end.
    dict.copyTo(&dictCopy);
    Stream* base = new MemStream(data.data(), 0, static_cast<FileOffset>(data.size()), &dictCopy);
    Stream* decoded = base->applyFilters(&dict);
    EXPECT_EQ(readAll(decoded), c.expected) << c.filterKey << " " << c.paramsKey;
    delete decoded;
    dict.release();
  }
}

}  // namespace

namespace {

TEST(FilterChain, ChainsInOrderAndABadNameEmptiesTheRest) {
  // ASCIIHex over Flate: the hex text decodes to the deflated bytes.
  std::string deflated = deflate("hello, chain");
  std::string hex;
  // Each deflated byte becomes two lowercase hex digits, 0x78 as "78", and the closing ">" ends
  // the ASCIIHex data.
  for (unsigned char c : deflated) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  hex += ">";
  struct Case {
    std::initializer_list<const char*> filters;  // "5" stands for a number
    std::string expected;
    std::string message;
  } cases[] = {
      {{"AHx", "Fl"}, "hello, chain", ""},
      {{"ASCIIHexDecode", "FlateDecode"}, "hello, chain", ""},
      {{"AHx", "5", "Fl"}, "", "Bad filter name"},
      {{"AHx", "Foo"}, "", "Unknown filter 'Foo'"},
  };
  for (auto& c : cases) {
    PdfObject dict, arr, v;
    dict.makeDict(nullptr);
    arr.makeArray(nullptr);
    for (const char* f : c.filters) {
      if (std::string(f) == "5") {
        arr.getArray()->add(v.makeInt(5));
      } else {
        arr.getArray()->add(v.makeName(f));
      }
    }
    dict.getDict()->add(duplicateCString("Filter"), &arr);
    PdfObject dictCopy;
    dict.copyTo(&dictCopy);
    Stream* base = new MemStream(hex.data(), 0, static_cast<FileOffset>(hex.size()), &dictCopy);
    // Stderr is captured so that the message for a bad or unknown filter entry can be checked.
    testing::internal::CaptureStderr();
    Stream* decoded = base->applyFilters(&dict);
    std::string out = readAll(decoded);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.expected);
    if (c.message.empty()) {
      EXPECT_EQ(err, "");
    } else {
      // Both failing cases expect empty output, even though the valid "AHx" comes before the bad
      // entry.
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    delete decoded;
    dict.release();
  }
}

}  // namespace
