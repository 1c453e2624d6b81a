// The row predictor against fixtures encoded by an independent reference
// encoder (tests/scripts/make_predictor_fixtures.py).
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestStreams.h"
#include "TestText.h"
#include "document/PredictorFilter.h"
#include "document/Stream.h"

namespace {

// Stands in for the LZW and Flate decoders: its "decoded" output is the
// bytes of a memory stream, served through getRawChar(), and its readChar()
// reads through a predictor as those decoders do.
class RawBytesDecoder : public FilterStream {
 public:
  RawBytesDecoder(Stream* source, int predictor, int columns, int colors, int bits)
      : FilterStream(source), predictorFilter(this, predictor, columns, colors, bits) {}
  ~RawBytesDecoder() override { delete source; }

  int kind() const override { return strWeird; }
  void reset() override {
    source->reset();
    predictorFilter.reset();
  }
  int getRawChar() override { return source->readChar(); }
  int readChar() override { return predictorFilter.readChar(); }
  int peekChar() override { return predictorFilter.peekChar(); }
  bool predictorValid() const { return predictorFilter.isValid(); }

 private:
  PredictorFilter predictorFilter;
};

std::string hexDiff(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  std::ostringstream os;
  os << "lengths " << got.size() << " and " << want.size() << ", first difference at byte " << i;
  return os.str();
}

struct FixtureCase {
  std::string name;
  int predictor, columns, colors, bits;
};

std::vector<FixtureCase> loadCases() {
  std::vector<FixtureCase> cases;
  std::ifstream in(std::string(TEST_DATA_DIR) + "/predictor/cases.txt");
  FixtureCase c;
  while (in >> c.name >> c.predictor >> c.columns >> c.colors >> c.bits) cases.push_back(c);
  return cases;
}

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class PredictorFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(PredictorFixture, DecodesExactly) {
  const FixtureCase& fc = GetParam();
  std::string dir = std::string(TEST_DATA_DIR) + "/predictor/";
  std::string encoded = readFile(dir + fc.name + ".in");
  std::string expected = readFile(dir + fc.name + ".out");
  ASSERT_FALSE(encoded.empty());
  ASSERT_FALSE(expected.empty());

  RawBytesDecoder dec(memStream(encoded), fc.predictor, fc.columns, fc.colors, fc.bits);
  ASSERT_TRUE(dec.predictorValid());
  dec.reset();
  std::string got = readToEnd(&dec);
  EXPECT_TRUE(got == expected) << hexDiff(got, expected);
  EXPECT_EQ(dec.readChar(), -1);
  EXPECT_EQ(dec.peekChar(), -1);

  // A second pass, started half-way through the first, delivers the same
  // bytes, and peekChar() always shows what readChar() gives next.
  dec.reset();
  for (size_t i = 0; i < expected.size() / 2; ++i) dec.readChar();
  dec.reset();
  std::string again;
  for (;;) {
    int peeked = dec.peekChar();
    int c = dec.readChar();
    ASSERT_EQ(peeked, c);
    if (c == -1) break;
    again.push_back(static_cast<char>(c));
  }
  EXPECT_TRUE(again == expected) << hexDiff(again, expected);
}

std::string caseName(const testing::TestParamInfo<FixtureCase>& info) { return testName(info.param.name); }

INSTANTIATE_TEST_SUITE_P(Fixtures, PredictorFixture, testing::ValuesIn(loadCases()), caseName);

TEST(PredictorFixtureSet, CoversEveryPredictorAndWidth) {
  // Guards against a missing or truncated cases file silently running
  // nothing.
  std::vector<FixtureCase> cases = loadCases();
  for (int predictor : {2, 10, 11, 12, 13, 14, 15}) {
    bool found = false;
    for (const FixtureCase& c : cases) found |= c.predictor == predictor;
    EXPECT_TRUE(found) << "predictor " << predictor;
  }
  for (int bits : {1, 2, 4, 8, 16}) {
    bool found = false;
    for (const FixtureCase& c : cases) found |= c.predictor == 2 && c.bits == bits;
    EXPECT_TRUE(found) << "TIFF predictor at " << bits << " bits";
  }
}

// Small rows worked out by hand, one per PNG filter type, including filter
// types outside 0-4, which copy the row.
TEST(PredictorRows, PngFilterTypesByHand) {
  struct Case {
    const char* what;
    std::string encoded;  // filter byte + 3 bytes, twice (columns 3, 1 grey byte)
    std::string decoded;
  };
  const Case cases[] = {
      {"none", std::string("\x00\x01\x02\x03\x00\x04\x05\x06", 8), std::string("\x01\x02\x03\x04\x05\x06", 6)},
      {"sub", std::string("\x01\x01\x01\x01\x01\xff\x01\x01", 8), std::string("\x01\x02\x03\xff\x00\x01", 6)},
      {"up", std::string("\x02\x10\x20\x30\x02\x01\xf0\x01", 8), std::string("\x10\x20\x30\x11\x10\x31", 6)},
      // Average: (left + up) / 2 rounded down.
      {"average", std::string("\x03\x10\x10\x10\x03\x00\x00\x00", 8),
       std::string("\x10\x18\x1c\x08\x10\x16", 6)},
      {"paeth", std::string("\x04\x0a\x05\x05\x04\x01\x01\x01", 8), std::string("\x0a\x0f\x14\x0b\x10\x15", 6)},
      {"type 7 copies", std::string("\x07\x09\x08\x07\x07\x01\x02\x03", 8),
       std::string("\x09\x08\x07\x01\x02\x03", 6)},
      {"type 255 copies", std::string("\xff\x09\x08\x07\x05\x01\x02\x03", 8),
       std::string("\x09\x08\x07\x01\x02\x03", 6)},
  };
  for (const Case& c : cases) {
    RawBytesDecoder dec(memStream(c.encoded), 15, 3, 1, 8);
    dec.reset();
    EXPECT_EQ(readToEnd(&dec), c.decoded) << c.what;
  }
}

TEST(PredictorRows, PredictorsBelowTenOtherThanTwoPassBytesThrough) {
  std::string data("\x05\x01\xff\x80\x00\x7f", 6);
  for (int predictor : {1, 3, 9}) {
    RawBytesDecoder dec(memStream(data), predictor, 2, 1, 8);
    dec.reset();
    EXPECT_EQ(readToEnd(&dec), data) << predictor;
  }
}

TEST(PredictorRows, EmptyDataEndsAtOnce) {
  for (int predictor : {2, 12}) {
    std::string empty;
    RawBytesDecoder dec(memStream(empty), predictor, 4, 1, 8);
    dec.reset();
    EXPECT_EQ(dec.peekChar(), -1);
    EXPECT_EQ(dec.readChar(), -1);
  }
}

TEST(PredictorValidity, Bounds) {
  struct Case {
    int columns, colors, bits;
    bool valid;
  };
  const Case cases[] = {
      {1, 1, 1, true},
      {5, 32, 16, true},
      {0, 1, 8, false},
      {-1, 1, 8, false},
      {1, 0, 8, false},
      {1, -3, 8, false},
      {1, 1, 0, false},
      {1, 1, -8, false},
      {1, 33, 8, false},
      {1, 1, 17, false},
      // columns must stay below 2147483647 / colors.
      {2147483647 / 3, 3, 8, false},
      {INT_MAX, 1, 1, false},
      // values per row must stay below 2147483640 / bits.
      {2147483640 / 16, 1, 16, false},
      {2147483640 / 8 / 2 + 1, 2, 8, false},
      {2147483640, 1, 1, false},
  };
  for (const Case& c : cases) {
    PredictorFilter filter(nullptr, 12, c.columns, c.colors, c.bits);
    EXPECT_EQ(filter.isValid(), c.valid) << c.columns << " x " << c.colors << " x " << c.bits;
    if (!c.valid) {
      // An invalid filter is never read by its decoder; if it were, it
      // would deliver nothing.
      EXPECT_EQ(filter.readChar(), -1);
      EXPECT_EQ(filter.peekChar(), -1);
    }
  }
}

}  // namespace
