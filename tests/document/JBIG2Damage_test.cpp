// The JBIG2 decoder on damaged and hostile data: truncated and bit-flipped
// fixtures, sizes and counts from 4-byte fields far beyond the data, MMR
// codes that would move backwards, and the bitmap and Huffman building
// blocks against naive references.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "document/ErrorReport.h"
#include "document/JBIG2Stream.h"
#include "document/Limits.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "JBIG2TestUtil.h"

namespace {

using namespace jbig2test;

// Lowers the decoder's bounds for a test and restores them after.
class SmallLimits {
 public:
  explicit SmallLimits(long long pixels) : saved(engineLimits) { engineLimits.jbig2MaxPixels = pixels; }
  ~SmallLimits() { engineLimits = saved; }

 private:
  Limits saved;
};

std::vector<std::string> fixtures() {
  std::vector<std::string> names;
  std::string dir = std::string(TEST_DATA_DIR) + "/jbig2";
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".jb2") == 0 && n.find(".globals.") == std::string::npos) {
      names.push_back(dir + "/" + n.substr(0, n.size() - 4));
    }
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Decodes twice; damaged data too decodes the same way every time, and
// never delivers more than its page.
void decodeDamaged(const std::string& page, const std::string* globals) {
  Decoder d(page, globals);
  Result a = d.run();
  Result b = d.run();
  ASSERT_EQ(a.bytes, b.bytes);
  long long pageBytes = static_cast<long long>((a.width + 7) / 8) * a.height;
  ASSERT_LE(static_cast<long long>(a.bytes.size()), pageBytes);
}

TEST(JBIG2Damage, TruncatedFixturesFinish) {
  SmallLimits limits(1 << 17);
  for (const std::string& base : fixtures()) {
    SCOPED_TRACE(base);
    std::string page = readFile(base + ".jb2");
    std::string globals = readFile(base + ".globals.jb2");
    for (int k = 1; k < 10; ++k) {
      std::string cut = page.substr(0, page.size() * k / 10);
      decodeDamaged(cut, globals.empty() ? nullptr : &globals);
      if (!globals.empty()) {
        std::string cutGlobals = globals.substr(0, globals.size() * k / 10);
        decodeDamaged(page, &cutGlobals);
      }
    }
  }
}

TEST(JBIG2Damage, BitFlippedFixturesFinish) {
  SmallLimits limits(1 << 17);
  std::mt19937 rng(12345);
  for (const std::string& base : fixtures()) {
    SCOPED_TRACE(base);
    std::string page = readFile(base + ".jb2");
    std::string globals = readFile(base + ".globals.jb2");
    for (int trial = 0; trial < 12; ++trial) {
      std::string flipped = page;
      int flips = 1 + trial % 4;
      for (int i = 0; i < flips; ++i) {
        size_t at = rng() % flipped.size();
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (rng() % 8)));
      }
      decodeDamaged(flipped, globals.empty() ? nullptr : &globals);
    }
  }
}

// ---------------------------------------------------------------------------
// Hostile sizes and counts: each case is refused (or stops at the end of
// its data) with its message, before anything of that size is made.

struct HostileCase {
  const char* name;
  std::string data;
  const char* message;  // expected among the messages
};

std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.name; }

std::string page100() { return segment(0, 48, pageInfo(100, 40)); }

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> v;
  v.push_back({"huge_page", segment(0, 48, pageInfo(0xFFFFFFF0u, 0xFFFFFFF0u)), "JBIG2 bitmap too large"});
  v.push_back({"huge_striped_page", segment(0, 48, pageInfo(0x7FFFFFFFu, 0xFFFFFFFFu, 0, 0x7FFF)),
               "JBIG2 bitmap too large"});
  v.push_back({"huge_generic_region",
               page100() + segment(1, 38, regionInfo(0x7FFFFFFFu, 0x7FFFFFFFu, 0, 0) + u8(0) + std::string(8, '\0')),
               "JBIG2 bitmap too large"});
  // A region of 512 x 512 twelve times over: each fits, together they
  // pass the budget of one decoding (eight times the largest bitmap).
  {
    std::string s = page100();
    for (int i = 1; i <= 12; ++i) {
      s += segment(static_cast<uint32_t>(i), 36, regionInfo(512, 512, 0, 0) + u8(0) + std::string(8, '\0'));
    }
    v.push_back({"many_regions", s, "JBIG2 stream exceeds its decoding budget"});
  }
  v.push_back({"huge_symbol_count",
               page100() + segment(1, 0, u16(0) + std::string(8, '\0') + u32(0) + u32(0xFFFFFFFFu)),
               "JBIG2 stream exceeds its decoding budget"});
  v.push_back({"export_count_beyond_symbols",
               page100() + segment(1, 0, u16(0) + std::string(8, '\0') + u32(5) + u32(2)),
               "Bad export count in JBIG2 symbol dictionary"});
  // Symbols that the data cannot hold: decoding stops where the data ends.
  v.push_back({"symbols_past_the_data",
               page100() + segment(1, 0, u16(0) + std::string(8, '\0') + u32(1000) + u32(1000) + "\x12\x34"),
               "Unexpected EOF in JBIG2 stream"});
  v.push_back({"instances_past_the_data",
               page100() + segment(1, 0, u16(0) + std::string(8, '\0') + u32(0) + u32(0)) +
                   segment(2, 6, regionInfo(50, 20, 0, 0) + u16(0) + u32(0xFFFFFFFFu) + "\x55\x66", {1}),
               "Unexpected EOF in JBIG2 stream"});
  v.push_back({"huge_pattern_count", page100() + segment(1, 16, u8(0) + u8(8) + u8(8) + u32(0xFFFFFFFEu)),
               "JBIG2 bitmap too large"});
  v.push_back({"zero_pattern_size", page100() + segment(1, 16, u8(0) + u8(0) + u8(8) + u32(3)),
               "Bad pattern size in JBIG2 pattern dictionary"});
  {
    std::string patterns = segment(1, 16, u8(0) + u8(2) + u8(2) + u32(1) + std::string(4, '\0'));
    std::string grid = u8(0) + u32(0x4000) + u32(0x4000) + u32(0) + u32(0) + u16(512) + u16(0);
    v.push_back({"huge_grid", page100() + patterns + segment(2, 22, regionInfo(50, 20, 0, 0) + grid, {1}),
                 "JBIG2 bitmap too large"});
    std::string bad = u8(0) + u32(0x7FFFFFFFu) + u32(2) + u32(0) + u32(0) + u16(512) + u16(0);
    v.push_back({"overflowing_grid", page100() + patterns + segment(2, 22, regionInfo(50, 20, 0, 0) + bad, {1}),
                 "Bad grid size in JBIG2 halftone segment"});
    v.push_back({"halftone_two_refs",
                 page100() + patterns + segment(2, 16, u8(0) + u8(2) + u8(2) + u32(1) + std::string(4, '\0')) +
                     segment(3, 22, regionInfo(50, 20, 0, 0) + grid, {1, 2}),
                 "Bad symbol dictionary reference in JBIG2 halftone segment"});
  }
  // A code table whose lines would run on for 2^32 values.
  v.push_back({"endless_code_table",
               page100() + segment(1, 53, u8(0x00) + u32(0x80000000u) + u32(0x7FFFFFFFu) + std::string(40, '\x11')),
               "Unexpected EOF in JBIG2 stream"});
  v.push_back({"code_table_range_beyond_32_bits",
               page100() + segment(1, 53, u8(0x7E) + u32(0) + u32(100) + std::string(8, '\xFF')),
               "Bad code table in JBIG2 stream"});
  // 2^29 - 1 referred-to segments announced, a few bytes there.
  v.push_back({"huge_reference_count", page100() + u32(5) + u8(6) + u32(0xFFFFFFFFu) + std::string(20, '\x01'),
               "Unexpected EOF in JBIG2 stream"});
  v.push_back({"refinement_two_refs",
               page100() + segment(3, 42, regionInfo(10, 10, 0, 0) + u8(1) + std::string(4, '\0'), {1, 2}),
               "Bad reference in JBIG2 generic refinement segment"});
  v.push_back({"refinement_missing_bitmap",
               page100() + segment(3, 42, regionInfo(10, 10, 0, 0) + u8(1) + std::string(4, '\0'), {2}),
               "Bad bitmap reference in JBIG2 generic refinement segment"});
  v.push_back({"region_before_page",
               segment(1, 38, regionInfo(10, 10, 0, 0) + u8(0) + std::string(12, '\0')) + page100(),
               "Missing page information in JBIG2 stream"});
  v.push_back({"end_of_page_and_file_types", page100() + segment(1, 49, "") + segment(2, 51, "xyz"),
               "Unknown segment type in JBIG2 stream"});
  return v;
}

class JBIG2Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(JBIG2Hostile, RefusedWithItsMessage) {
  SmallLimits limits(1 << 18);
  const HostileCase& c = GetParam();
  Decoder d(c.data, nullptr);
  Result r = d.run();
  EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
  Result again = d.run();
  EXPECT_EQ(again.bytes, r.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, JBIG2Hostile, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& i) { return i.param.name; });

// Halftone grid positions from the largest origin and vector: computed in
// 64 bits, the patterns fall outside the region and nothing overflows.
TEST(JBIG2Hostile, GridArithmeticIn64Bits) {
  std::string patterns = segment(1, 16, u8(0) + u8(2) + u8(2) + u32(1) + std::string(4, '\0'));
  std::string grid = u8(8) + u32(3) + u32(3) + u32(0x7FFFFFFFu) + u32(0x80000000u) + u16(0xFFFF) + u16(0xFFFF);
  Decoder d(page100() + patterns + segment(2, 22, regionInfo(50, 20, 0, 0) + grid, {1}), nullptr);
  Result r = d.run();
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.bytes.size(), 13u * 40u);
}

// ---------------------------------------------------------------------------
// The page as delivered.

TEST(JBIG2Page, DeliversInvertedRowsWithPadding) {
  // 100 x 10, default pixel 0: 13 bytes a row, white delivered as 1 bits,
  // the four bits past the width too.
  Decoder d(segment(0, 48, pageInfo(100, 10)), nullptr);
  Result r = d.run();
  ASSERT_EQ(r.bytes.size(), 130u);
  EXPECT_EQ(r.bytes, std::string(130, '\xFF'));
  Decoder one(segment(0, 48, pageInfo(100, 10, 1)), nullptr);
  EXPECT_EQ(one.run().bytes, std::string(130, '\0'));
}

TEST(JBIG2Page, NoPageNoBytes) {
  for (const std::string& data : {std::string(), std::string("\x00\x00", 2), segment(1, 62, "ext")}) {
    Decoder d(data, nullptr);
    Result r = d.run();
    EXPECT_EQ(r.bytes, "");
    EXPECT_EQ(d.stream->readChar(), -1);
    EXPECT_EQ(d.stream->peekChar(), -1);
  }
}

// A striped page grows with its regions and never shrinks; its height
// ends at the lowest region (the end-of-stripe rows play no part).
TEST(JBIG2Page, StripedPageGrowsToItsLowestRegion) {
  std::string s = segment(0, 48, pageInfo(16, 0xFFFFFFFFu, 0, 4)) + segment(1, 38, regionInfo(8, 3, 0, 5) + u8(1)) +
                  segment(2, 50, u32(15)) + segment(3, 38, regionInfo(8, 2, 0, 1) + u8(1));
  Decoder d(s, nullptr);
  d.run();
  ASSERT_NE(d.stream->page(), nullptr);
  EXPECT_EQ(d.stream->page()->height(), 8);
  // A maximum stripe height of 0: the page starts without rows.
  Decoder empty(segment(0, 48, pageInfo(16, 0xFFFFFFFFu, 1, 0)) + segment(1, 38, regionInfo(8, 3, 0, 2) + u8(1)),
                nullptr);
  Result r = empty.run();
  ASSERT_NE(empty.stream->page(), nullptr);
  EXPECT_EQ(empty.stream->page()->height(), 5);
  // Default pixel 1 in the grown rows; the white MMR region ORed on top.
  EXPECT_EQ(r.bytes, std::string(10, '\0'));
}

// ---------------------------------------------------------------------------
// MMR codes that would move a0 backwards, or pile up changing elements:
// rows end, nothing outside the arrays is touched.

TEST(JBIG2MMR, BackwardsAndEndlessCodesEndTheRow) {
  // Repeated VL1 codes (010) stand still at the end of the row: without
  // the bound on the changing elements they would pile up for ever.
  std::string bits;
  for (int i = 0; i < 200; ++i) bits += "\x49\x24\x92";
  std::string data = regionInfo(16, 4, 0, 0) + u8(1) + bits;
  Decoder d(segment(0, 48, pageInfo(16, 4)) + segment(1, 38, data), nullptr);
  Result r = d.run();
  EXPECT_EQ(r.bytes.size(), 8u);
  // Vertical-left codes at the start of every row: a0 would go below 0.
  std::string left = regionInfo(16, 8, 0, 0) + u8(1) + std::string(64, '\x04');  // 0000010 0... VL2, bad codes
  Decoder d2(segment(0, 48, pageInfo(16, 8)) + segment(1, 38, left), nullptr);
  d2.run();
}

// ---------------------------------------------------------------------------
// Bitmap composition against the pixel rule.

JBIG2Bitmap* randomBitmap(std::mt19937& rng, int w, int h) {
  JBIG2Bitmap* b = new JBIG2Bitmap(0, w, h);
  if (rng() & 1) {
    b->fillOne();
  } else {
    b->fillZero();
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (rng() % 3 == 0) {
        if (b->pixelAt(x, y)) {
          b->bytes()[y * b->rowSize() + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
        } else {
          b->setPixel(x, y);
        }
      }
    }
  }
  return b;
}

TEST(JBIG2Bitmap, ComposeFollowsThePixelRule) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 600; ++trial) {
    int dw = 1 + static_cast<int>(rng() % 40), dh = 1 + static_cast<int>(rng() % 6);
    int sw = 1 + static_cast<int>(rng() % 40), sh = 1 + static_cast<int>(rng() % 6);
    JBIG2Bitmap* dst = randomBitmap(rng, dw, dh);
    JBIG2Bitmap* src = randomBitmap(rng, sw, sh);
    int x = static_cast<int>(rng() % 90) - 45, y = static_cast<int>(rng() % 12) - 6;
    int op = static_cast<int>(rng() % 6);
    JBIG2Bitmap* before = dst->duplicate();
    dst->compose(src, x, y, op);
    for (int j = 0; j < dh; ++j) {
      for (int i = 0; i < dw; ++i) {
        int d = before->pixelAt(i, j);
        int want = d;
        bool covered = i - x >= 0 && i - x < sw && j - y >= 0 && j - y < sh;
        if (covered) {
          int s = src->pixelAt(i - x, j - y);
          switch (op) {
            case 0: want = d | s; break;
            case 1: want = d & s; break;
            case 2: want = d ^ s; break;
            case 3: want = 1 - (d ^ s); break;
            case 4: want = s; break;
            default: break;
          }
        }
        ASSERT_EQ(dst->pixelAt(i, j), want) << "trial " << trial << " op " << op << " at " << i << "," << j;
      }
    }
    // Bits past the width stay as they were.
    for (int j = 0; j < dh; ++j) {
      unsigned char pad = static_cast<unsigned char>(0xFF >> (dw % 8 ? dw % 8 : 8));
      int last = j * dst->rowSize() + dst->rowSize() - 1;
      ASSERT_EQ(dst->bytes()[last] & pad, before->bytes()[last] & pad);
    }
    delete before;
    delete dst;
    delete src;
  }
}

TEST(JBIG2Bitmap, ExtractAndGrow) {
  std::mt19937 rng(7);
  JBIG2Bitmap* b = randomBitmap(rng, 21, 9);
  JBIG2Bitmap* piece = b->extract(-3, 4, 30, 7);
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 30; ++i) ASSERT_EQ(piece->pixelAt(i, j), b->pixelAt(i - 3, j + 4));
  }
  b->growHeight(12, 1);
  EXPECT_EQ(b->height(), 12);
  EXPECT_EQ(b->pixelAt(20, 11), 1);
  b->growHeight(5, 0);
  EXPECT_EQ(b->height(), 12);
  delete piece;
  delete b;
  // Sizes beyond the storage limits leave a bitmap without storage that
  // every operation passes over.
  JBIG2Bitmap none(0, 0x7FFFFFF9, 2);
  EXPECT_FALSE(none.hasStorage());
  none.fillOne();
  EXPECT_EQ(none.pixelAt(0, 0), 0);
}

// ---------------------------------------------------------------------------
// Huffman tables and codes.

struct BitSource {
  std::string data;
  MemStream* stream;
  explicit BitSource(const std::string& d) : data(d) {
    PdfObject none;
    none.makeNull();
    stream = new MemStream(data.data(), 0, static_cast<FileOffset>(data.size()), &none);
    stream->reset();
  }
  ~BitSource() { delete stream; }
  BitSource(const BitSource&) = delete;
  BitSource& operator=(const BitSource&) = delete;
};

TEST(JBIG2Huffman, StandardTableCodesAreCanonical) {
  // Table B.8 as the standard prints it: 0-1 "00"+1 bit, OOB "01", 4-19
  // "100"+4 bits, -1 "1010", the upper range "111111111"+32 bits.
  BitSource src(std::string("\x2C\xAA", 2));  // 001 | 01 | 100 1010 | 1010
  JBIG2HuffmanReader r;
  r.setSource(src.stream);
  const JBIG2HuffmanLine* b8 = jbig2StandardTable(8);
  int v = 777;
  ASSERT_TRUE(r.decodeValue(&v, b8));
  EXPECT_EQ(v, 1);
  v = 777;
  EXPECT_FALSE(r.decodeValue(&v, b8));
  EXPECT_EQ(v, 777);
  ASSERT_TRUE(r.decodeValue(&v, b8));
  EXPECT_EQ(v, 4 + 0xA);
  ASSERT_TRUE(r.decodeValue(&v, b8));
  EXPECT_EQ(v, -1);
}

TEST(JBIG2Huffman, EndOfDataReadsOnes) {
  // Table B.1 at the end of the data: "111" is the upper range line, and
  // its 32 range bits are all 1 too.
  BitSource src("");
  JBIG2HuffmanReader r;
  r.setSource(src.stream);
  int v = 0;
  ASSERT_TRUE(r.decodeValue(&v, jbig2StandardTable(1)));
  EXPECT_EQ(static_cast<unsigned int>(v), 65808u + 0xFFFFFFFFu);
  EXPECT_GT(r.bytesPastEnd(), 0u);
}

TEST(JBIG2Huffman, AssignsCodesLikeTheStandard) {
  // HTLOW 0, HTHIGH 10, range length 2: lines at 0, 4, 8, then the lower
  // line at -1, the upper at 10 and the out-of-band line.
  JBIG2HuffmanLine t[7] = {{0, 3, 2, 0, 1},  {4, 3, 2, 0, 1},  {8, 2, 2, 0, 1}, {-1, 4, jbig2HuffmanLower, 0, 1},
                           {10, 4, 32, 0, 1}, {0, 0, jbig2HuffmanOOB, 0, 1}, {0, 0, jbig2HuffmanEnd, 0, 0}};
  JBIG2HuffmanReader::assignPrefixCodes(t, 6);
  // Lengths 2, 3, 3, 4, 4; the out-of-band line had no code and dropped out.
  EXPECT_EQ(t[0].value, 8);
  EXPECT_EQ(t[0].prefixCode, 0u);
  EXPECT_EQ(t[1].value, 0);
  EXPECT_EQ(t[1].prefixCode, 2u);
  EXPECT_EQ(t[2].prefixCode, 3u);
  EXPECT_EQ(t[3].prefixCode, 8u);
  EXPECT_EQ(t[4].prefixCode, 9u);
  EXPECT_EQ(t[5].rangeLength, jbig2HuffmanEnd);
}

}  // namespace
