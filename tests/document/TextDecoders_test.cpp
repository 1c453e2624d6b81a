// The ASCIIHex, ASCII85 and RunLength decoders over tables of short inputs.
#include <string>

#include "DecoderTestSupport.h"
#include "document/ASCII85Stream.h"
#include "document/ASCIIHexStream.h"
#include "document/RunLengthStream.h"

using namespace decodertest;

namespace {

// One row of a decoder table: the encoded input, the exact bytes expected out, and a fragment that
// must appear in the captured error output.
struct DecodeCase {
  const char* name;
  std::string input;
  std::string output;
  const char* message;  // expected on the error stream, or nullptr for none
};

// Each row gets a fresh decoder built by make around an in-memory stream of the input. The row is
// read to the end twice, and the decoder is deleted afterwards.
void runCases(const std::vector<DecodeCase>& cases, Stream* (*make)(Stream*)) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* s = make(memStream(c.input));
    std::string out;
    std::string err = captureErrors([&] { out = readAll(s); });
    EXPECT_EQ(out, c.output);
    // Messages are matched as substrings, so other output may surround them. A null message
    // demands no error output at all.
    if (c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    // A second pass gives the same bytes.
    std::string again = captureErrors([&] { out = readAll(s); });
    // Errors from the second pass are captured but not compared.
    EXPECT_EQ(out, c.output);
    delete s;
  }
}

}  // namespace

// A lone final digit is taken as the high nibble, so "4>" gives 0x40. An illegal character counts
// as a zero digit and is reported by its hex code: "4G>" gives 0x40 and "x1>" gives 0x01. Bytes
// after '>' are ignored, and input that simply stops decodes as if '>' followed.
TEST(ASCIIHexStream, DecodesTableOfCases) {
  std::vector<DecodeCase> cases = {
      {"spaces and both cases", "48 65 6C6c 6F>", "Hello", nullptr},
      {"spaces inside a pair", "4\n8\t6\r5\f\v6 c>", "Hel", nullptr},
      {"final odd digit", "4>", "\x40", nullptr},
      {"illegal second digit", "4G>", "\x40", "Illegal character <47> in ASCIIHex stream"},
      {"illegal first digit", "x1>", "\x01", "Illegal character <78> in ASCIIHex stream"},
      {"empty", ">", "", nullptr},
      {"data after the end marker", "41>42", "A", nullptr},
      {"no end marker", "4142", "AB", nullptr},
      {"no end marker after odd digit", "414", "A@", nullptr},
      {"all bytes", "00ff7F80", bytes({0, 255, 127, 128}), nullptr},
  };
  runCases(cases, [](Stream* src) -> Stream* { return new ASCIIHexStream(src); });
}

// peekChar returns the next decoded byte without moving past it. Both peekChar and readChar give
// -1 at the end.
TEST(ASCIIHexStream, PeekDoesNotConsume) {
  std::string in = "4142>";
  ASCIIHexStream s(memStream(in));
  s.reset();
  EXPECT_EQ(s.peekChar(), 0x41);
  EXPECT_EQ(s.peekChar(), 0x41);
  EXPECT_EQ(s.readChar(), 0x41);
  EXPECT_EQ(s.readChar(), 0x42);
  EXPECT_EQ(s.readChar(), -1);
  EXPECT_EQ(s.peekChar(), -1);
}

// Five characters give four bytes, and a final group of k characters gives k-1. So "87cUR" gives
// "Hell", "DZ" gives "o", and a lone final "D" gives nothing. A 'z' stands for four zero bytes,
// and a missing or half end marker is not reported.
TEST(ASCII85Stream, DecodesTableOfCases) {
  std::vector<DecodeCase> cases = {
      {"final group of two", "87cURDZ~>", "Hello", nullptr},
      {"lone z", "z~>", std::string(4, '\0'), nullptr},
      {"empty", "~>", "", nullptr},
      {"cut off without end marker", "87cURDZ", "Hello", nullptr},
      {"tilde without >", "87cURDZ~", "Hello", nullptr},
      {"white space anywhere", " 8\n7c\tU\rR\fD Z\0~>", "Hello", nullptr},
      {"single final character gives nothing", "87cURD~>", "Hell", nullptr},
      {"maximum group", "s8W-!~>", bytes({255, 255, 255, 255}), nullptr},
      // Out-of-range digits are not checked: "uuuuu" overflows modulo 2^32.
      {"overflowing group", "uuuuu~>", bytes({0x08, 0x78, 0x0e, 0xc4}), nullptr},
      {"z between groups", "87cURz87cUR~>", std::string("Hell") + std::string(4, '\0') + "Hell", nullptr},
  };
  runCases(cases, [](Stream* src) -> Stream* { return new ASCII85Stream(src); });
}

// A length byte n below 128 copies the next n+1 bytes, and n above 128 repeats the next byte 257-n
// times: 0xfe gives three 'x' and 129 gives 128 'z'. A 128 byte ends the data, and input cut
// mid-run yields only what is present, with no error.
TEST(RunLengthStream, DecodesTableOfCases) {
  std::vector<DecodeCase> cases = {
      {"literal run", bytes({2, 'a', 'b', 'c', 128}), "abc", nullptr},
      {"repeat run", bytes({0xfe, 'x', 128}), "xxx", nullptr},
      {"128 ends the data", bytes({0, 'a', 128, 0, 'b'}), "a", nullptr},
      {"no end byte", bytes({0xff, 'q', 1, 'r', 's'}), "qqrs", nullptr},
      {"longest repeat", bytes({129, 'z'}), std::string(128, 'z'), nullptr},
      {"cut inside a literal run", bytes({5, 'a', 'b'}), "ab", nullptr},
      {"cut before a repeated byte", bytes({0, 'a', 0xf0}), "a", nullptr},
      {"empty", "", "", nullptr},
  };
  runCases(cases, [](Stream* src) -> Stream* { return new RunLengthStream(src); });
}

TEST(RunLengthStream, StopsAtTheDecodedBytesBudget) {
  // Each two input bytes give 128 output bytes.
  std::string in;
  for (int i = 0; i < 100; ++i) in += bytes({129, 'a'});
  RunLengthStream s(memStream(in));
  // The input would give 12800 bytes. Output may stop up to one 128-byte run short of the
  // 1000-byte budget, so only that range is checked.
  s.setDecodedBytesBudget(1000);
  std::string out;
  std::string err = captureErrors([&] { out = readAll(&s); });
  EXPECT_LE(out.size(), 1000u);
  EXPECT_GE(out.size(), 1000u - 128u);
  EXPECT_NE(err.find("RunLength stream exceeds the decoded-bytes limit (1000)"), std::string::npos);
}

TEST(TextDecoders, PsFilterAndBinaryFlags) {
  std::string in;
  ASCIIHexStream hex(memStream(in));
  ASCII85Stream a85(memStream(in));
  RunLengthStream rl(memStream(in));
  // At level 1 ASCIIHex yields no filter text. At level 2 each decoder gives its filter name after
  // the indent, and the caller deletes the result.
  EXPECT_EQ(hex.psFilter(1, "  "), nullptr);
  struct {
    Stream* s;
    const char* text;
  } rows[] = {{&hex, "  /ASCIIHexDecode filter\n"},
              {&a85, "  /ASCII85Decode filter\n"},
              {&rl, "  /RunLengthDecode filter\n"}};
  for (auto& r : rows) {
    ByteString* ps = r.s->psFilter(2, "  ");
    ASSERT_NE(ps, nullptr);
    EXPECT_STREQ(ps->cString(), r.text);
    delete ps;
  }
  EXPECT_FALSE(hex.isBinary());
  EXPECT_FALSE(a85.isBinary());
  EXPECT_TRUE(rl.isBinary());
  EXPECT_EQ(hex.kind(), strASCIIHex);
  EXPECT_EQ(a85.kind(), strASCII85);
  EXPECT_EQ(rl.kind(), strRunLength);
}
