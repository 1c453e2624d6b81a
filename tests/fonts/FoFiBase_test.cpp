/*
 * Tests the byte readers of FoFiBase through a bare subclass over six fixed bytes. It checks
 * big-endian signed and unsigned reads inside the bytes, and reads outside them that must give 0
 * and clear the caller's flag. It also checks region tests with negative and overflowing
 * arguments, and readWholeFile on a written file, an empty file, a removed file and a directory.
 */
#include "fonts/FoFiBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "document/Memory.h"

namespace {

// FoFiBase has no public constructor: a bare subclass reads the bytes.
class Reader : public FoFiBase {
 public:
  Reader(const unsigned char* bytes, int length) : FoFiBase(bytes, length, false) {}
};

const unsigned char kBytes[] = {0x80, 0x01, 0xff, 0xfe, 0x12, 0x34};

TEST(FoFiBase, ReadersGiveBigEndianValuesInsideTheBytes) {
  Reader r(kBytes, sizeof kBytes);
  bool ok = true;
  EXPECT_EQ(0x80, r.readU8(0, &ok));
  // 0x80 read as signed is two's complement: 0x80 - 0x100 = -128.
  EXPECT_EQ(-128, r.readS8(0, &ok));
  EXPECT_EQ(0x8001, r.readU16BE(0, &ok));
  // 0x8001 - 0x10000 = -32767.
  EXPECT_EQ(-32767, r.readS16BE(0, &ok));
  EXPECT_EQ(0x8001fffeu, r.readU32BE(0, &ok));
  // Subtracting 2^32 from 0x8001fffe gives the negative value the signed 32-bit reader must
  // return.
  EXPECT_EQ(static_cast<int>(0x8001fffeu - 0x100000000LL), r.readS32BE(0, &ok));
  // Three bytes from position 1 are 01 ff fe, giving 0x01fffe.
  EXPECT_EQ(0x01fffeu, r.readUVarBE(1, 3, &ok));
  EXPECT_EQ(0x1234, r.readU16BE(4, &ok)) << "the last two bytes";
  // One flag is shared by every read above, so it stays true only if none of them fell outside.
  EXPECT_TRUE(ok);
}

TEST(FoFiBase, ReadersOutsideTheBytesClearTheFlagAndGiveZero) {
  Reader r(kBytes, sizeof kBytes);
  struct Case {
    const char* what;
    std::function<long long(bool*)> read;
  } cases[] = {
      {"U16 at length - 1", [&r](bool* ok) { return r.readU16BE(5, ok); }},
      {"U8 at length", [&r](bool* ok) { return r.readU8(6, ok); }},
      {"S8 before the start", [&r](bool* ok) { return r.readS8(-1, ok); }},
      {"U32 at length - 3", [&r](bool* ok) { return r.readU32BE(3, ok); }},
      {"S32 far beyond", [&r](bool* ok) { return r.readS32BE(1LL << 40, ok); }},
      {"UVar of size 0", [&r](bool* ok) { return r.readUVarBE(0, 0, ok); }},
      {"UVar of size 5", [&r](bool* ok) { return r.readUVarBE(0, 5, ok); }},
      {"UVar wrapping position", [&r](bool* ok) { return r.readUVarBE(INT64_MAX - 1, 4, ok); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a set flag, so every failing read is seen on its own.
    bool ok = true;
    EXPECT_EQ(0, c.read(&ok)) << c.what;
    EXPECT_FALSE(ok) << c.what;
  }
  // A good read never sets a cleared flag again.
  bool ok = false;
  EXPECT_EQ(0x80, r.readU8(0, &ok));
  EXPECT_FALSE(ok);
}

TEST(FoFiBase, CheckRegion) {
  Reader r(kBytes, sizeof kBytes);
  EXPECT_TRUE(r.checkRegion(0, 6));
  // An empty region ending exactly at the length still counts as inside.
  EXPECT_TRUE(r.checkRegion(6, 0));
  // 1 + 6 = 7 passes the length 6.
  EXPECT_FALSE(r.checkRegion(1, 6));
  EXPECT_FALSE(r.checkRegion(0, -1));
  EXPECT_FALSE(r.checkRegion(-1, 1));
  EXPECT_FALSE(r.checkRegion(INT64_MAX, 2)) << "no wrap-around";
  EXPECT_FALSE(r.checkRegion(2, INT64_MAX));
}

TEST(FoFiBase, ReadWholeFile) {
  // mkstemp replaces the trailing XXXXXX and creates the file.
  char path[] = "/tmp/fofibaseXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(6, write(fd, kBytes, 6));
  close(fd);
  int length = -1;
  unsigned char* bytes = FoFiBase::readWholeFile(path, &length);
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(6, length);
  EXPECT_EQ(0, memcmp(bytes, kBytes, 6));
  freeBlock(bytes);

  // Reopening with "wb" truncates the same file to zero bytes.
  FILE* f = std::fopen(path, "wb");
  std::fclose(f);
  bytes = FoFiBase::readWholeFile(path, &length);
  ASSERT_NE(nullptr, bytes) << "an empty file reads as zero bytes";
  EXPECT_EQ(0, length);
  freeBlock(bytes);
  unlink(path);

  // The file was unlinked just above, so this read fails.
  EXPECT_EQ(nullptr, FoFiBase::readWholeFile(path, &length));
  EXPECT_EQ(nullptr, FoFiBase::readWholeFile("/tmp", &length)) << "a folder is no file";
}

}  // namespace
