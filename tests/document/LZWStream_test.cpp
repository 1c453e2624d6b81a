// The LZW decoder against files written by libtiff and by a reference
// encoder (both checked by MuPDF when the fixtures were made), and on
// hand-made code sequences for the width switches and the error paths.
#include <algorithm>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "document/LZWStream.h"

using namespace decodertest;

namespace {

// Packs codes of the given widths, most significant bit first.
class CodeWriter {
 public:
  void put(int code, int width) {
    acc = (acc << width) | static_cast<unsigned>(code);
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  std::string finish() {
    if (bits) out.push_back(static_cast<char>((acc << (8 - bits)) & 0xff));
    bits = 0;
    return out;
  }

 private:
  unsigned long long acc = 0;
  int bits = 0;
  std::string out;
};

std::string decodeLzw(const std::string& in, int earlyChange = 1, int predictor = 1, int columns = 1, int colors = 1,
                   int bits = 8, std::string* errors = nullptr) {
  LZWStream s(memStream(in), predictor, columns, colors, bits, earlyChange);
  std::string out;
  std::string err = captureErrors([&] { out = readAll(&s); });
  // A second pass must give the same bytes.
  std::string again;
  captureErrors([&] { again = readAll(&s); });
  EXPECT_EQ(again, out);
  if (errors) *errors = err;
  return out;
}

// Writes codes with the widths the decoder reads them at: a model of the
// decoder's own next-code count and width.
class CodeModel {
 public:
  explicit CodeModel(int earlyChange) : ec(earlyChange) {}
  void clear() {
    w.put(256, width);
    width = 9;
    next = 258;
    first = true;
  }
  void put(int code) {
    w.put(code, width);
    if (first) {
      first = false;
      return;
    }
    ++next;
    if (next + ec == 512) width = 10;
    if (next + ec == 1024) width = 11;
    if (next + ec == 2048) width = 12;
  }
  // Single-byte codes; gives the bytes they stand for.
  std::string putBytes(int n) {
    std::string plain;
    for (int i = 0; i < n; ++i) {
      int code = (i * 7) & 0xff;
      put(code);
      plain.push_back(static_cast<char>(code));
    }
    return plain;
  }
  std::string finish() {
    w.put(257, width);
    return w.finish();
  }

  CodeWriter w;
  int ec;
  int width = 9;
  int next = 258;
  bool first = true;
};

}  // namespace

TEST(LZWStream, DecodesFilesOfIndependentEncoders) {
  std::string raw = fixture("lzw/grey.raw");
  struct {
    const char* file;
    int earlyChange;
  } cases[] = {{"lzw/grey.lzw", 1}, {"lzw/grey-ec1.lzw", 1}, {"lzw/grey-ec0.lzw", 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string err;
    expectSameBytes(decodeLzw(fixture(c.file), c.earlyChange, 1, 1, 1, 8, &err), raw);
    EXPECT_EQ(err, "");
  }
  // The wrong early change cannot decode these files.
  EXPECT_TRUE(decodeLzw(fixture("lzw/grey-ec0.lzw"), 1) != raw);
}

TEST(LZWStream, DecodesTiffPredictorThroughTheRowPredictor) {
  std::string raw = fixture("lzw/rgb-pred2.raw");
  expectSameBytes(decodeLzw(fixture("lzw/rgb-pred2.lzw"), 1, 2, 40, 3, 8), raw);
  // Without the predictor the differences come out as they are.
  EXPECT_TRUE(decodeLzw(fixture("lzw/rgb-pred2.lzw")) != raw);
  // Invalid predictor parameters drop the predictor without a message.
  std::string err;
  expectSameBytes(decodeLzw(fixture("lzw/grey.lzw"), 1, 12, 0, 1, 8, &err), fixture("lzw/grey.raw"));
  EXPECT_EQ(err, "");
}

TEST(LZWStream, CodeWidthGrowsAtTheEarlyChangePoints) {
  for (int ec : {0, 1}) {
    for (int n : {253, 254, 255, 256, 766, 767, 1790, 1791, 3000}) {
      SCOPED_TRACE(std::to_string(n) + " codes, early change " + std::to_string(ec));
      CodeModel m(ec);
      m.clear();
      std::string plain = m.putBytes(n);
      std::string err;
      expectSameBytes(decodeLzw(m.finish(), ec, 1, 1, 1, 8, &err), plain);
      EXPECT_EQ(err, "");
    }
  }
  // The switch to 10 bits comes right after the code that made next code
  // 511 (early change 1) or 512 (early change 0): the 254th or 255th code.
  CodeModel m1(1);
  m1.clear();
  m1.putBytes(253);
  EXPECT_EQ(m1.width, 9);
  m1.putBytes(1);
  EXPECT_EQ(m1.width, 10);
  CodeModel m0(0);
  m0.clear();
  m0.putBytes(254);
  EXPECT_EQ(m0.width, 9);
  m0.putBytes(1);
  EXPECT_EQ(m0.width, 10);
  // A file written with the other early change goes wrong at that point.
  CodeModel wrong(0);
  wrong.clear();
  std::string plain = wrong.putBytes(300);
  std::string got = decodeLzw(wrong.finish(), 1);
  expectSameBytes(got.substr(0, 254), plain.substr(0, 254));
  EXPECT_TRUE(got != plain);
}

TEST(LZWStream, RepeatedSequencesUseTheDictionary) {
  // "abababa": a, b, 258 (ab), 260 (aba: the entry being made).
  CodeWriter w;
  w.put(256, 9);
  w.put('a', 9);
  w.put('b', 9);
  w.put(258, 9);
  w.put(260, 9);
  w.put(257, 9);
  EXPECT_EQ(decodeLzw(w.finish()), "abababa");
}

TEST(LZWStream, FullTableWithoutClearCodeGoesOnWithAFreshTable) {
  CodeModel m(1);
  m.clear();
  // 3840 codes make next code 4097; the next code should have been a clear.
  std::string plain = m.putBytes(3840);
  ASSERT_EQ(m.next, 4097);
  ASSERT_EQ(m.width, 12);
  m.w.put('x', 12);
  plain.push_back('x');
  m.w.put('y', 9);  // a fresh table reads 9-bit codes again
  plain.push_back('y');
  m.w.put(257, 9);
  std::string err;
  expectSameBytes(decodeLzw(m.w.finish(), 1, 1, 1, 1, 8, &err), plain);
  EXPECT_EQ(countOf(err, "Bad LZW stream - expected clear-table code"), 1) << err;
}

TEST(LZWStream, ErrorsAndEndsOfData) {
  struct {
    const char* name;
    std::vector<std::pair<int, int>> codes;  // code, width
    std::string output;
    const char* message;
  } cases[] = {
      {"clear then end", {{256, 9}, {257, 9}}, "", nullptr},
      {"no clear at the start", {{'h', 9}, {'i', 9}, {257, 9}}, "hi", nullptr},
      {"several clears", {{256, 9}, {256, 9}, {'a', 9}, {256, 9}, {'b', 9}, {257, 9}}, "ab", nullptr},
      {"self-reference after a clear", {{256, 9}, {258, 9}, {'a', 9}}, "", "Bad LZW stream - unexpected code"},
      {"self-reference after a later clear",
       {{256, 9}, {'a', 9}, {'b', 9}, {256, 9}, {258, 9}},
       "ab",
       "Bad LZW stream - unexpected code"},
      {"code beyond the next entry", {{256, 9}, {'a', 9}, {'b', 9}, {300, 9}, {'c', 9}}, "ab",
       "Bad LZW stream - unexpected code"},
      {"data ends inside a code", {{256, 9}, {'a', 9}, {'b', 9}}, "ab", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodeWriter w;
    for (auto& cw : c.codes) w.put(cw.first, cw.second);
    std::string err;
    EXPECT_EQ(decodeLzw(w.finish(), 1, 1, 1, 1, 8, &err), c.output);
    if (c.message) {
      EXPECT_EQ(countOf(err, c.message), 1) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(LZWStream, ExtremeEarlyChangeValuesStaySafe) {
  // No width switch ever happens; the table fills, and decoding goes on.
  for (int ec : {2147483647, -2147483647 - 1, 5000}) {
    std::string in = fixture("lzw/grey.lzw");
    std::string err;
    decodeLzw(in, ec, 1, 1, 1, 8, &err);
  }
}

TEST(LZWStream, StopsAtTheDecodedBytesBudget) {
  std::string in = fixture("lzw/grey.lzw");
  LZWStream s(memStream(in), 1, 1, 1, 8, 1);
  s.setDecodedBytesBudget(1000);
  std::string out;
  std::string err = captureErrors([&] { out = readAll(&s); });
  EXPECT_LE(out.size(), 1000u);
  expectSameBytes(out, fixture("lzw/grey.raw").substr(0, out.size()));
  EXPECT_NE(err.find("LZW stream exceeds the decoded-bytes limit (1000)"), std::string::npos);
}

TEST(LZWStream, PsFilterAndFlags) {
  std::string in;
  struct {
    int ec;
    int predictor;
    const char* text;
  } cases[] = {{0, 1, "<< /EarlyChange 0 >> /LZWDecode filter\n"},
               {1, 1, "<< >> /LZWDecode filter\n"},
               {1, 12, nullptr}};
  for (auto& c : cases) {
    LZWStream s(memStream(in), c.predictor, 4, 1, 8, c.ec);
    EXPECT_EQ(s.psFilter(1, ""), nullptr);
    ByteString* ps = s.psFilter(2, "");
    if (c.text) {
      ASSERT_NE(ps, nullptr);
      EXPECT_STREQ(ps->cString(), c.text);
    } else {
      EXPECT_EQ(ps, nullptr);
    }
    delete ps;
    EXPECT_TRUE(s.isBinary(false));
    EXPECT_EQ(s.kind(), strLZW);
  }
}
