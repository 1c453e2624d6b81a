/*
 * Checks ImageSampleReader, which unpacks rows of packed image samples from a Stream into one byte
 * per sample. The tests pack known values with packRows, read them back through readRow and
 * readPixel after reset, and compare. Samples past the end of the data, or read where the source
 * gave -1, must come back with all bits set. Invalid or overflowing sizes must make isOk false,
 * leave the source unread, and still yield all-set samples. GapStream supplies a source that gives
 * a single -1 in the middle of its data.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestStreams.h"
#include "document/ImageSampleReader.h"
#include "document/Stream.h"

namespace {

// Packs samples of `bits` bits, most significant bit first, each row
// starting on a byte boundary. 16-bit samples are written as the given value
// in the high byte and `low` bytes below it.
std::string packRows(const std::vector<std::vector<int>>& rows, int bits, std::mt19937* rng) {
  std::string out;
  for (const std::vector<int>& row : rows) {
    // 16-bit samples take two bytes each, but only the high byte is ever compared, so the random
    // low byte checks that the reader keeps just the high byte.
    if (bits == 16) {
      for (int v : row) {
        out.push_back(static_cast<char>(v));
        out.push_back(static_cast<char>((*rng)()));
      }
      continue;
    }
    // Each row rounds up to whole bytes: 13 one-bit samples take (13+7)/8 = 2 bytes, and the 3
    // spare bits stay zero.
    std::string bytes((row.size() * bits + 7) / 8, '\0');
    for (size_t k = 0; k < row.size(); ++k) {
      for (int b = 0; b < bits; ++b) {
        if ((row[k] >> (bits - 1 - b)) & 1) {
          size_t bit = k * bits + b;
          // Sample k's bit b is stream bit k*bits+b, counted from the most significant bit of byte
          // bit/8.
          bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | (0x80 >> (bit % 8)));
        }
      }
    }
    out += bytes;
  }
  return out;
}

struct Shape {
  int width, components, bits;
};

class SampleShapes : public testing::TestWithParam<Shape> {};

TEST_P(SampleShapes, UnpacksRowsAndPixelsThenAllBitsSetPastTheEnd) {
  const Shape s = GetParam();
  // The seed comes from the shape, so each shape always gets the same data and a failure can be
  // reproduced.
  std::mt19937 rng(s.width * 131 + s.components * 17 + s.bits);
  int maxValue = s.bits == 16 ? 255 : (1 << s.bits) - 1;
  int valuesPerRow = s.width * s.components;
  const int height = 4;
  std::vector<std::vector<int>> rows(height, std::vector<int>(valuesPerRow));
  for (auto& row : rows) {
    for (int& v : row) v = static_cast<int>(rng() % (maxValue + 1));
  }
  // The last row is cut after its first byte: its other samples read as
  // if every missing byte were 255.
  std::string data = packRows(rows, s.bits, &rng);
  int rowLength = s.bits == 16 ? valuesPerRow * 2 : (valuesPerRow * s.bits + 7) / 8;
  // Keeps only the first byte of the last row. For Shape{3,1,1}, rowLength is 1, so nothing is
  // removed.
  data.resize(data.size() - rowLength + 1);
  int allSet = s.bits == 16 ? 255 : (1 << s.bits) - 1;
  std::vector<int>& last = rows[height - 1];
  if (s.bits == 16) {
    // The kept byte is the high byte of sample 0, so only that sample keeps its packed value.
    for (int k = 1; k < valuesPerRow; ++k) last[k] = allSet;
  } else {
    // For Shape{13,1,1}, the kept byte supplies samples 0–7, and the 0xff fill turns samples 8–12
    // into 1.
    std::string bytes = data.substr(data.size() - 1) + std::string(rowLength - 1, '\xff');
    for (int k = 0; k < valuesPerRow; ++k) {
      int v = 0;
      for (int b = 0; b < s.bits; ++b) {
        int bit = k * s.bits + b;
        v = (v << 1) | ((static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1);
      }
      last[k] = v;
    }
  }
  // Then one row wholly past the end.
  rows.push_back(std::vector<int>(valuesPerRow, allSet));

  {
    Stream* str = memStream(data);
    ImageSampleReader reader(str, s.width, s.components, s.bits);
    ASSERT_TRUE(reader.isOk());
    reader.reset();
    for (size_t r = 0; r < rows.size(); ++r) {
      unsigned char* got = reader.readRow();
      for (int k = 0; k < valuesPerRow; ++k) ASSERT_EQ(got[k], rows[r][k]) << "row " << r << " sample " << k;
    }
    delete str;
  }
  {
    // A fresh reader on a fresh stream reads the same data pixel by pixel, including the row past
    // the end.
    Stream* str = memStream(data);
    ImageSampleReader reader(str, s.width, s.components, s.bits);
    reader.reset();
    std::vector<unsigned char> pixel(s.components);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (int x = 0; x < s.width; ++x) {
        ASSERT_TRUE(reader.readPixel(pixel.data()));
        for (int c = 0; c < s.components; ++c) {
          ASSERT_EQ(pixel[c], rows[r][x * s.components + c]) << "row " << r << " pixel " << x << " component " << c;
        }
      }
    }
    delete str;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, SampleShapes,
                         testing::Values(Shape{3, 1, 1}, Shape{13, 1, 1}, Shape{8, 1, 1}, Shape{5, 3, 1},
                                         Shape{7, 1, 2}, Shape{5, 3, 2}, Shape{9, 1, 4}, Shape{3, 3, 4},
                                         Shape{6, 4, 4}, Shape{5, 1, 8}, Shape{4, 3, 8}, Shape{5, 1, 16},
                                         Shape{3, 3, 16}, Shape{7, 2, 3}, Shape{5, 1, 5}));

TEST(ImageSampleReader, OneBitWidthThreeTakesOneBytePerRow) {
  // Bytes 101xxxxx, 011xxxxx: the spare bits of each byte are not samples.
  std::string data("\xbf\x60", 2);
  Stream* str = memStream(data);
  ImageSampleReader reader(str, 3, 1, 1);
  reader.reset();
  const unsigned char expected[3][3] = {{1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (const auto& row : expected) {
    unsigned char* got = reader.readRow();
    EXPECT_EQ(0, std::memcmp(got, row, 3));
  }
  delete str;
}

TEST(ImageSampleReader, ResetRestartsTheSource) {
  std::string data("\x01\x02\x03\x04", 4);
  Stream* str = memStream(data);
  ImageSampleReader reader(str, 2, 1, 8);
  reader.reset();
  reader.readRow();
  // A second reset rewinds the source, so the next row again starts with bytes 1 and 2.
  reader.reset();
  unsigned char* row = reader.readRow();
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[1], 2);
  delete str;
}

TEST(ImageSampleReader, InvalidSizesAllocateNothingAndReadAllBitsSet) {
  struct Case {
    int width, components, bits;
  };
  // The cases cover non-positive sizes, unsupported depths and products beyond int, for example
  // INT_MAX samples of 8 bits.
  const Case cases[] = {
      {0, 1, 8},         {-5, 1, 8},     {4, 0, 8},       {4, -1, 8},      {4, 33, 8},
      {4, 1, 0},         {4, 1, 9},      {4, 1, 12},      {4, 1, 17},      {4, 1, 32},
      {INT_MAX, 1, 8},   {INT_MAX / 2, 3, 8}, {INT_MAX / 32 + 1, 32, 1}, {INT_MAX - 7, 1, 1},
  };
  for (const Case& c : cases) {
    std::string data("\x00\x00\x00\x00", 4);
    Stream* str = memStream(data);
    ImageSampleReader reader(str, c.width, c.components, c.bits);
    EXPECT_FALSE(reader.isOk()) << c.width << " x " << c.components << " x " << c.bits;
    reader.reset();
    unsigned char* row = reader.readRow();
    ASSERT_NE(row, nullptr);
    // Even for refused sizes, the row buffer holds at least kMaxComponents all-set entries.
    for (int k = 0; k < ImageSampleReader::kMaxComponents; ++k) EXPECT_EQ(row[k], 255);
    // The one extra byte catches any write past the clamped component count.
    unsigned char pixel[ImageSampleReader::kMaxComponents + 1];
    std::memset(pixel, 0, sizeof pixel);
    EXPECT_TRUE(reader.readPixel(pixel));
    // The component count is clamped to 0..kMaxComponents: 33 writes kMaxComponents values, while
    // 0 and -1 write none.
    int written = c.components < 0 ? 0 : (c.components > ImageSampleReader::kMaxComponents ? ImageSampleReader::kMaxComponents : c.components);
    for (int k = 0; k < written; ++k) EXPECT_EQ(pixel[k], 255);
    EXPECT_EQ(pixel[written], 0) << "wrote past the pixel";
    // The source was never read.
    EXPECT_EQ(str->position(), 0);
    delete str;
  }
}

}  // namespace

namespace {

// A source that gives -1 once, in the middle of its data, and then goes on.
class GapStream : public MemStream {
 public:
  GapStream(const std::string& bytes, int gapAt)
      : MemStream(bytes.data(), 0, static_cast<FileOffset>(bytes.size()), nullDict()), gapAt(gapAt) {}
  // Every call is counted, the gap included, and the gap consumes no byte. With gapAt 2, the calls
  // give 1, 2, -1, 3, and so on.
  int readChar() override { return delivered++ == gapAt ? -1 : MemStream::readChar(); }
  // Bulk reads use the Stream base version instead of MemStream's.
  int readBytes(unsigned char* buffer, int n) override { return Stream::readBytes(buffer, n); }

 private:
  static PdfObject* nullDict() {
    // A single shared object serves every GapStream and is set to null on each call.
    static PdfObject none;
    none.makeNull();
    return &none;
  }
  int gapAt;
  int delivered = 0;
};

TEST(ImageSampleReader, EightBitRowsReadOnPastAGapInTheSource) {
  // The gap reads as 255 and the bytes after it follow, as they did when
  // each sample was read on its own.
  std::string data("\x01\x02\x03\x04\x05\x06", 6);
  GapStream str(data, 2);
  ImageSampleReader reader(&str, 4, 1, 8);
  reader.reset();
  // Six bytes plus a gap fill seven samples, and the eighth sample is past the end, so it reads
  // 255.
  const unsigned char expected[2][4] = {{1, 2, 255, 3}, {4, 5, 6, 255}};
  for (const auto& row : expected) {
    unsigned char* got = reader.readRow();
    EXPECT_EQ(0, std::memcmp(got, row, 4));
  }
}

}  // namespace
