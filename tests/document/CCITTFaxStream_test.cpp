// The CCITT fax decoder against files written by libtiff (checked by MuPDF
// when they were made) and the test files of golang.org/x/image/ccitt, and
// on hand-made code sequences for the edge cases and damaged data.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "document/CCITTFaxStream.h"
#include "document/CCITTFaxTables.h"

using namespace decodertest;

namespace {

struct Params {
  int k = 0;
  bool endOfLine = false;
  bool byteAlign = false;
  int columns = 1728;
  int rows = 0;
  bool endOfBlock = true;
  bool blackIs1 = false;
};

CCITTFaxStream* make(const std::string& data, const Params& p) {
  return new CCITTFaxStream(memStream(data), p.k, p.endOfLine, p.byteAlign, p.columns, p.rows, p.endOfBlock,
                            p.blackIs1);
}

std::string decodeFax(const std::string& data, const Params& p, std::string* errors = nullptr) {
  std::string out;
  std::string err = captureErrors([&] {
    CCITTFaxStream* s = make(data, p);
    out = readAll(s);
    delete s;
  });
  if (errors) *errors = err;
  return out;
}

// Rows equal but for the spare bits after each row's last pixel; compares
// the first `rows` rows of want.
::testing::AssertionResult sameRows(const std::string& got, const std::string& want, int columns, int rows) {
  int rb = (columns + 7) / 8;
  if (static_cast<int>(got.size()) != rb * rows) {
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << rb * rows;
  }
  int mask = columns % 8 ? (0xff << (8 - columns % 8)) & 0xff : 0xff;
  for (int y = 0; y < rows; ++y) {
    for (int i = 0; i < rb; ++i) {
      int m = i == rb - 1 ? mask : 0xff;
      int a = static_cast<unsigned char>(got[y * rb + i]) & m;
      int b = static_cast<unsigned char>(want[y * rb + i]) & m;
      if (a != b) return ::testing::AssertionFailure() << "row " << y << " differs at byte " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string inverted(std::string s) {
  for (char& c : s) c = static_cast<char>(~c);
  return s;
}

// ---------------------------------------------------------------------------
// Hand-made code sequences, as strings of '0' and '1'.

std::string codeBits(const CcittCode& c) {
  std::string s;
  for (int i = c.length - 1; i >= 0; --i) s.push_back((c.bits >> i) & 1 ? '1' : '0');
  return s;
}

template <size_t N>
std::string runCode(const CcittCode (&table)[N], int run) {
  std::string s;
  while (run >= 64) {
    int part = run > 2560 ? 2560 : run / 64 * 64;
    for (const CcittCode& c : table) {
      if (c.value == part) s += codeBits(c);
    }
    run -= part;
  }
  for (const CcittCode& c : table) {
    if (c.value == run) return s + codeBits(c);
  }
  return s;
}

std::string white(int run) { return runCode(kCcittWhiteCodes, run); }
std::string black(int run) { return runCode(kCcittBlackCodes, run); }

const std::string kEOL = "000000000001";
const std::string kPass = "0001", kHoriz = "001", kV0 = "1", kVR1 = "011", kVL1 = "010", kVL2 = "000010";

std::string pack(const std::string& bits) {
  std::string out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    int b = 0;
    for (size_t j = 0; j < 8; ++j) b = (b << 1) | (i + j < bits.size() && bits[i + j] == '1');
    out.push_back(static_cast<char>(b));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(CCITTFaxStream, DecodesFilesOfIndependentEncoders) {
  std::ifstream cases(dataPath("ccitt/cases.txt"));
  ASSERT_TRUE(cases.good());
  std::string line;
  int files = 0;
  while (std::getline(cases, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string file, expectedFile, flag;
    int k, eol, align, columns, rows, eob, black;
    in >> file >> k >> eol >> align >> columns >> rows >> eob >> black >> expectedFile >> flag;
    bool truncated = flag == "truncated";
    std::string data = fixture(file);
    std::string expected = fixture("ccitt/" + expectedFile);
    ++files;
    // Every file decodes the same with or without EndOfLine (the data has no
    // damage to resynchronise on) and, knowing its rows, without EndOfBlock.
    for (int variant = 0; variant < 4; ++variant) {
      Params p;
      p.k = k;
      p.byteAlign = align;
      p.columns = columns;
      p.rows = rows;
      p.endOfLine = variant & 1;
      p.endOfBlock = !(variant & 2);
      p.blackIs1 = black;
      SCOPED_TRACE(file + " variant " + std::to_string(variant));
      std::string err;
      std::string got = decodeFax(data, p, &err);
      if (truncated) {
        // These files lose their end-of-block code, and one of them gains
        // a few bits that decode as one more row: the image rows come out
        // whole.
        int rb = (columns + 7) / 8;
        ASSERT_EQ(got.size() % rb, 0u);
        int whole = static_cast<int>(got.size()) / rb;
        EXPECT_GE(whole, rows);
        EXPECT_TRUE(sameRows(got.substr(0, rb * rows), expected, columns, rows));
        continue;
      }
      EXPECT_TRUE(sameRows(got, expected, columns, rows));
      EXPECT_EQ(err, "");
      // Flipping BlackIs1 inverts every pixel; the spare bits are 0 for
      // white = 1 and 1 for black = 1.
      p.blackIs1 = !p.blackIs1;
      std::string flipped = decodeFax(data, p);
      EXPECT_TRUE(sameRows(flipped, inverted(expected), columns, rows));
      int rb = (columns + 7) / 8;
      if (columns % 8 && flipped.size() >= static_cast<size_t>(rb)) {
        int spare = (1 << (8 - columns % 8)) - 1;
        int last = static_cast<unsigned char>(flipped[rb - 1]) & spare;
        EXPECT_EQ(last, p.blackIs1 ? spare : 0);
      }
    }
  }
  EXPECT_EQ(files, 22);
}

TEST(CCITTFaxStream, SimpleRowsAndParameters) {
  struct {
    const char* name;
    Params p;
    std::string bits;
    std::string output;
  } cases[] = {
      {"white rows of 8", {0, false, false, 8, 0, true, false}, white(8) + white(8), bytes({0xff, 0xff})},
      {"white rows of 8, BlackIs1", {0, false, false, 8, 0, true, true}, white(8) + white(8), bytes({0, 0})},
      {"columns 10, spare bits 0", {0, false, false, 10, 0, true, false}, white(3) + black(7),
       bytes({0xe0, 0x00})},
      {"columns 10, spare bits 1 with BlackIs1", {0, false, false, 10, 0, true, true}, white(3) + black(7),
       bytes({0x1f, 0xff})},
      {"row starting black", {0, false, false, 16, 0, true, false}, white(0) + black(4) + white(12),
       bytes({0x0f, 0xff})},
      {"zero columns is one column", {0, false, false, 0, 0, true, false}, white(1) + white(0) + black(1),
       bytes({0x80, 0x00})},
      {"negative columns is one column", {0, false, false, -5, 0, true, false}, white(1), bytes({0x80})},
      {"summed make-up codes", {0, false, false, 2576, 0, true, false}, white(2570) /* make-up 2560, terminating 10 */ + black(6),
       std::string(321, '\xff') + bytes({0xc0})},
      {"leading EOL is skipped", {0, false, false, 8, 0, true, false}, "0000" + kEOL + white(8),
       bytes({0xff})},
      {"mixed rows by tag bits 1, 0, 1", {1, false, false, 8, 0, true, false},
       kEOL + "1" + white(2) + black(6) + kEOL + "0" + kV0 + kV0 + kEOL + "1" + white(8),
       bytes({0xc0, 0xc0, 0xff})},
      {"pass and vertical modes", {-1, false, false, 16, 0, true, false},
       // row 1: white 4, black 4, white 8; row 2: black at 5..7 by VR1, VL1.
       kHoriz + white(4) + black(4) + kV0 + kVR1 + kVL1 + kV0 +
           // row 3: pass over the black run, then the row stays white.
           kPass + kV0,
       bytes({0xf0, 0xff, 0xf9, 0xff, 0xff, 0xff})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    std::string got = decodeFax(pack(c.bits), c.p, &err);
    EXPECT_EQ(got.size(), c.output.size());
    expectSameBytes(got, c.output);
    EXPECT_EQ(err, "");
  }
}

TEST(CCITTFaxStream, EndsOfImageReadNoFurther) {
  // Pure two-dimensional rows and EOFB: the bytes after it stay unread.
  Params g4{-1, false, false, 8, 0, true, false};
  std::string data = pack(kV0 + kV0 + kEOL + kEOL) + "trailing bytes";
  CCITTFaxStream* s = make(data, g4);
  EXPECT_EQ(readAll(s), bytes({0xff, 0xff}));
  EXPECT_LE(s->position(), 5);  // the EOFB ends in byte 4
  delete s;

  // Rows given and no end-of-block code: nothing after the second row's
  // last code is read.
  Params rows2{0, false, false, 8, 2, false, false};
  std::string two = pack(white(8) + white(8));  // 10 bits: 2 bytes
  data = two + std::string(4, '\0');
  s = make(data, rows2);
  EXPECT_EQ(readAll(s, 2), bytes({0xff, 0xff}));
  EXPECT_EQ(s->peekChar(), -1);
  EXPECT_EQ(s->position(), 2);
  delete s;

  // RTC after one-dimensional rows ends the image; a short RTC is reported
  // once per missing end-of-line code.
  Params g3{0, false, false, 8, 0, true, false};
  std::string err;
  EXPECT_EQ(decodeFax(pack(white(8) + kEOL + kEOL + kEOL + kEOL + kEOL + kEOL + white(8)), g3, &err), bytes({0xff}));
  EXPECT_EQ(err, "");
  EXPECT_EQ(decodeFax(pack(white(8) + kEOL + kEOL + kEOL + "1111111111111111111111111"), g3, &err), bytes({0xff}));
  EXPECT_EQ(countOf(err, "Bad RTC code in CCITTFax stream"), 3) << err;
}

TEST(CCITTFaxStream, PeekAndRead) {
  Params p{0, false, false, 16, 0, true, false};
  std::string data = pack(white(3) + black(13));
  CCITTFaxStream* s = make(data, p);
  s->reset();
  EXPECT_EQ(s->peekChar(), 0xe0);
  EXPECT_EQ(s->peekChar(), 0xe0);
  EXPECT_EQ(s->readChar(), 0xe0);
  EXPECT_EQ(s->readChar(), 0x00);
  EXPECT_EQ(s->readChar(), -1);
  EXPECT_EQ(s->peekChar(), -1);
  // A second pass decodes again from the start.
  EXPECT_EQ(readAll(s), bytes({0xe0, 0x00}));
  delete s;
}

TEST(CCITTFaxStream, DamagedRows) {
  struct {
    const char* name;
    Params p;
    std::string bits;
    std::string output;  // the first bytes delivered
    const char* message;
    int count;
  } cases[] = {
      {"one-dimensional row too long is cut", {0, false, false, 8, 0, true, false},
       white(5) + black(7) + kEOL + white(8), bytes({0xf8, 0xff}), "CCITTFax row is wrong length (12)", 1},
      {"bad white code: a bit dropped, decoding goes on", {0, false, false, 8, 0, true, false},
       "000000001" + white(7) + black(1), "", "Bad white code (", -1},
      {"bad two-dimensional code ends the image", {-1, false, false, 8, 0, true, false},
       kV0 + "0000001" + "11111111", bytes({0xff}), "Bad two dim code (0001) in CCITTFax stream", 1},
      // An end-of-line code inside a row ends that row, which is completed
      // to columns with the colour after its last change; the next row is
      // decoded from right after the code.
      {"end-of-line inside a one-dimensional row", {0, true, false, 16, 0, true, false},
       white(4) + black(2) + kEOL + white(16) + kEOL + white(2) + black(14),
       bytes({0xf3, 0xff, 0xff, 0xff, 0xc0, 0x00}), "CCITTFax row is wrong length (6)", 1},
      {"end-of-line where a mode code belongs", {1, true, false, 16, 0, true, false},
       kEOL + "0" + kHoriz + white(4) + black(2) + kEOL + "1" + white(16), bytes({0xf3, 0xff, 0xff, 0xff}),
       "CCITTFax row is wrong length (6)", 1},
      // A damaged row that no end-of-line code follows: with EndOfLine the
      // decoder skips to the next end-of-line code.
      {"resynchronisation", {0, true, false, 8, 0, true, false},
       white(6) + black(9) + "1011010110" + kEOL + white(8), bytes({0xfc, 0xff}),
       "CCITTFax row is wrong length (15)", 1},
      // Alternating runs of 0 and 1 pixels record more changes than a row
      // can hold: the row stops at that limit.
      {"too many changes", {-1, false, false, 4, 0, true, false},
       kHoriz + white(0) + black(1) + kHoriz + white(0) + black(1) + kHoriz + white(0) + black(1) + kHoriz +
           white(0) + black(1) + kHoriz + white(0) + black(1) + kHoriz + white(0) + black(1),
       bytes({0x00}), "CCITTFax row is wrong length (2)", -1},
      // A vertical-left code that would put the first change before 0
      // changes nothing.
      {"vertical left before the row start", {-1, false, false, 8, 0, true, false},
       kHoriz + white(0) + black(1) + kV0 + kVL2 + kV0 + kV0 + kV0, bytes({0x7f, 0x7f}), nullptr, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    std::string got = decodeFax(pack(c.bits), c.p, &err);
    EXPECT_EQ(got.substr(0, c.output.size()), c.output);
    EXPECT_EQ(got.size() % ((c.p.columns + 7) / 8), 0u);
    if (c.message && c.count < 0) {
      EXPECT_GE(countOf(err, c.message), 1) << err;
    } else if (c.message) {
      EXPECT_EQ(countOf(err, c.message), c.count) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(CCITTFaxStream, RefusesRowsWiderThanTheLimit) {
  Params p{-1, false, false, 1000001, 0, true, false};
  std::string data = pack(kV0);
  std::string err;
  EXPECT_EQ(decodeFax(data, p, &err), "");
  EXPECT_NE(err.find("CCITTFax stream has too many columns (1000001)"), std::string::npos) << err;
  // The limit itself is accepted: one white row of 125000 bytes.
  p.columns = 1000000;
  std::string row = decodeFax(data, p, &err);
  EXPECT_EQ(row.size(), 125000u);
  EXPECT_EQ(row.find_first_not_of('\xff'), std::string::npos);
}

TEST(CCITTFaxStream, StopsAtTheDecodedBytesBudget) {
  // One bit per row of 1000 white pixels.
  Params p{-1, false, false, 8000, 0, true, false};
  std::string data(2000, '\xff');
  CCITTFaxStream* s = make(data, p);
  s->setDecodedBytesBudget(50000);
  std::string out;
  std::string err = captureErrors([&] { out = readAll(s); });
  delete s;
  EXPECT_LE(out.size(), 50000u);
  EXPECT_GE(out.size(), 49000u);
  EXPECT_NE(err.find("CCITTFax stream exceeds the decoded-bytes limit (50000)"), std::string::npos);
}

TEST(CCITTFaxStream, PsFilterAndFlags) {
  std::string none;
  struct {
    Params p;
    const char* text;
  } cases[] = {
      {{-1, false, false, 1728, 0, true, false}, "<< /K -1 /Columns 1728 >> /CCITTFaxDecode filter\n"},
      {{2, true, true, -3, 7, false, true},
       "<< /K 2 /EndOfLine true /EncodedByteAlign true /Columns 1 /Rows 7 /EndOfBlock false /BlackIs1 true >> "
       "/CCITTFaxDecode filter\n"},
  };
  for (auto& c : cases) {
    CCITTFaxStream* s = make(none, c.p);
    EXPECT_EQ(s->psFilter(1, ""), nullptr);
    ByteString* ps = s->psFilter(2, "");
    ASSERT_NE(ps, nullptr);
    EXPECT_STREQ(ps->cString(), c.text);
    delete ps;
    EXPECT_TRUE(s->isBinary(false));
    EXPECT_EQ(s->kind(), strCCITTFax);
    delete s;
  }
}
