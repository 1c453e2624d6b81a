// Byte strings, pointer lists, string hashes, the memory layer and error
// reporting.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "document/PtrList.h"
#include "document/StringHash.h"

namespace {

// Uses the length as well as cString so that embedded NULs are kept.
std::string str(const ByteString& s) { return std::string(s.cString(), s.length()); }

// The cases show room for the length plus a trailing NUL, rounded up to a multiple of 8 below 256
// and of 256 above: 8 gives 16, 248 gives 256, 256 gives 512, and 1000 gives 1024.
TEST(ByteString, BufferSizeClasses) {
  const int cases[][2] = {{0, 8},     {7, 8},     {8, 16},    {255, 256}, {256, 512},
                          {511, 512}, {512, 768}, {767, 768}, {248, 256}, {1000, 1024}};
  for (auto& c : cases) EXPECT_EQ(ByteString::bufferSize(c[0]), c[1]) << "length " << c[0];
}

TEST(ByteString, EmbeddedNulsKeepLengthAndTrailingNul) {
  // The explicit length keeps all five bytes, and a NUL is still stored after the last one.
  ByteString s("a\0b\0c", 5);
  EXPECT_EQ(s.length(), 5);
  EXPECT_EQ(s.cString()[5], '\0');
  EXPECT_EQ(str(s), std::string("a\0b\0c", 5));
  ByteString copy(s);
  EXPECT_EQ(copy.compare(&s), 0);
}

TEST(ByteString, GrowsAcrossSizeClassesByteByByte) {
  ByteString s;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    char c = static_cast<char>('a' + i % 26);
    s.appendChar(c);
    expected += c;
    // The trailing NUL must be in place after every append, not only at size-class boundaries.
    ASSERT_EQ(s.cString()[s.length()], '\0');
  }
  EXPECT_EQ(str(s), expected);
  // Shrinking keeps the buffer; growing again from the new length works.
  s.erase(10, 1990);
  EXPECT_EQ(str(s), expected.substr(0, 10));
  s.appendCString("0123456789012345678901234567890123456789");
  EXPECT_EQ(s.length(), 50);
  // clear returns the string, so calls chain.
  s.clear()->appendBytes("xy", 2);
  EXPECT_EQ(str(s), "xy");
}

TEST(ByteString, LongStringsGrowInLinearTime) {
  // Byte-by-byte appends to a string of many megabytes: with fixed 256-byte
  // steps this would copy the string tens of thousands of times.
  ByteString s;
  // n is 4194304, and charAt(n-1) checks the low byte of the last index.
  const int n = 4 << 20;
  for (int i = 0; i < n; ++i) s.appendChar(static_cast<char>(i));
  ASSERT_EQ(s.length(), n);
  EXPECT_EQ(s.charAt(n - 1), static_cast<char>(n - 1));
  EXPECT_EQ(s.cString()[n], '\0');
}

TEST(ByteString, InsertAndErase) {
  struct Case {
    const char* start;
    int at, n;
    const char* after;
  } erases[] = {{"abcdef", 2, 100, "ab"}, {"abcdef", 1, 0, "abcdef"}, {"abcdef", 0, 6, ""},
                {"abcdef", 1, 2, "adef"}, {"abcdef", 5, -3, "abcdef"}};
  // The cases show that erase clamps a count running past the end, and that a zero or negative
  // count leaves the string unchanged.
  for (auto& c : erases) {
    ByteString s(c.start);
    s.erase(c.at, c.n);
    EXPECT_EQ(str(s), c.after) << c.start << " erase " << c.at << "," << c.n;
  }
  ByteString s("ace");
  // The three inserts give "abce", then "abcde", then "abcdef".
  s.insertChar(1, 'b')->insertCString(3, "d")->insertChar(5, 'f');
  EXPECT_EQ(str(s), "abcdef");
  ByteString tail("XYZ");
  // Under C++17 sequencing, the object expression including insertString is evaluated before
  // s.length(). So the two bytes go at position 9, after "XYZabcdef".
  s.insertString(0, &tail)->insertBytes(s.length(), "\0!", 2);
  EXPECT_EQ(str(s), std::string("XYZabcdef\0!", 11));
  // A long insert into a short string crosses several size classes.
  std::string big(700, 'q');
  ByteString t("ab");
  t.insertCString(1, big.c_str());
  EXPECT_EQ(str(t), "a" + big + "b");
}

TEST(ByteString, Comparisons) {
  ByteString abc("abc"), abcd("abcd"), a("a"), b("b"), empty, x("x");
  // A proper prefix compares less, and the results here are -1, 0 or 1.
  EXPECT_EQ(abc.compare(&abcd), -1);
  EXPECT_EQ(b.compare(&a), 1);
  ByteString high("\xE9");
  EXPECT_LT(high.compare(&a), 0) << "bytes compare as signed values";
  EXPECT_EQ(abc.comparePrefix(&abcd, 3), 0);
  // With a prefix length of 4, the missing fourth byte of "abc" makes it compare less.
  EXPECT_EQ(abc.comparePrefix(&abcd, 4), -1);
  EXPECT_EQ(empty.compareCString(""), 0);
  EXPECT_EQ(empty.compareCString("x"), -1);
  EXPECT_EQ(x.compareCString(""), 1);
  EXPECT_EQ(abc.compareCString("abd"), -1);
  EXPECT_EQ(abc.compareCStringPrefix("abz", 2), 0);
  EXPECT_LT(abc.compareCStringPrefix("abz", 3), 0);
}

// INT_MIN has no positive counterpart in int, so it is a case of its own. Each result is newly
// allocated and deleted here.
TEST(ByteString, FromInteger) {
  const std::pair<int, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-42, "-42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (auto& c : cases) {
    ByteString* s = ByteString::fromInteger(c.first);
    EXPECT_EQ(str(*s), c.second);
    delete s;
  }
}

// The byte 0xC9 is left as it is in both directions.
TEST(ByteString, CaseChangesOnlyAsciiLetters) {
  ByteString s("AbC\xC9z1");
  s.toLowerCase();
  EXPECT_EQ(str(s), "abc\xC9z1");
  s.toUpperCase();
  EXPECT_EQ(str(s), "ABC\xC9Z1");
}

TEST(ByteString, ConcatenationAndSubstring) {
  ByteString a("foo"), b("bar\0", 4);
  // The two-argument constructor joins a and b. The form (ab, 2, 3) takes three bytes from index
  // 2.
  ByteString ab(a, b);
  EXPECT_EQ(str(ab), std::string("foobar\0", 7));
  ByteString mid(ab, 2, 3);
  EXPECT_EQ(str(mid), "oba");
}

// Capacity starts at 8 and doubles to 16 with the ninth item. It falls back to 8 once removals
// from the front bring the count down to 8, and the remaining items keep their order.
TEST(PtrList, GrowsAndShrinks) {
  PtrList list;
  std::vector<int> items(20);
  for (int i = 0; i < 8; ++i) list.append(&items[i]);
  EXPECT_EQ(list.capacity(), 8);
  list.append(&items[8]);
  EXPECT_EQ(list.capacity(), 16);
  for (int i = 9; i < 16; ++i) list.append(&items[i]);
  while (list.count() > 8) list.removeAt(0);
  EXPECT_EQ(list.capacity(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list.at(i), &items[8 + i]);
}

TEST(PtrList, InsertRemoveAppendListSort) {
  int v[5] = {3, 1, 4, 1, 5};
  PtrList list;
  list.append(&v[0]);
  list.append(&v[2]);
  // The inserts give [v0 v1 v2] and then [v4 v0 v1 v2].
  list.insertAt(1, &v[1]);
  list.insertAt(0, &v[4]);
  EXPECT_EQ(list.removeAt(2), &v[1]);  // [v4 v0 v1 v2] -> [v4 v0 v2]
  PtrList more;
  for (int i = 0; i < 20; ++i) more.append(&v[3]);
  list.appendList(&more);
  EXPECT_EQ(list.count(), 23);
  // The comparator gets pointers to the stored elements, so each is dereferenced twice to reach
  // the int.
  list.sort([](const void* a, const void* b) {
    int x = **static_cast<int* const*>(a), y = **static_cast<int* const*>(b);
    return x < y ? -1 : x > y;
  });
  int prev = -1;
  for (int i = 0; i < list.count(); ++i) {
    int cur = *static_cast<int*>(list.at(i));
    EXPECT_LE(prev, cur);
    prev = cur;
  }
}

TEST(StringHash, GrowsAndKeepsEveryEntry) {
  // Keys from fromInteger are handed to the table and never deleted by the test.
  StringHash hash(true);
  for (int i = 0; i < 7; ++i) hash.addInteger(ByteString::fromInteger(i), i * 10);
  EXPECT_EQ(hash.bucketCount(), 7);
  hash.addInteger(ByteString::fromInteger(7), 70);
  // The table grows when an entry would exceed the bucket count, taking n buckets to 2n+1: 7, 15,
  // 31, 63, 127, 255, 511. So 500 entries end at 511.
  EXPECT_EQ(hash.bucketCount(), 15);
  for (int i = 8; i < 500; ++i) hash.addInteger(ByteString::fromInteger(i), i * 10);
  EXPECT_EQ(hash.bucketCount(), 511);
  for (int i = 0; i < 500; ++i) {
    ByteString* key = ByteString::fromInteger(i);
    EXPECT_EQ(hash.findInteger(key), i * 10);
    EXPECT_EQ(hash.findIntegerByCString(key->cString()), i * 10);
    delete key;
  }
  // A missing key reads as 0.
  EXPECT_EQ(hash.findIntegerByCString("missing"), 0);
  // Removal returns the stored value, 250*10.
  EXPECT_EQ(hash.removeIntegerByCString("250"), 2500);
  EXPECT_EQ(hash.findIntegerByCString("250"), 0);
  EXPECT_EQ(hash.count(), 499);
}

TEST(StringHash, ReplaceDeletesThePassedKey) {
  StringHash hash(true);
  int a = 1, b = 2;
  hash.addPointer(new ByteString("k"), &a);
  hash.replacePointer(new ByteString("k"), &b);  // the new key object is deleted
  // With an unknown key, replacePointer adds an entry, so the count becomes 2.
  hash.replacePointer(new ByteString("other"), &a);
  EXPECT_EQ(hash.count(), 2);
  EXPECT_EQ(hash.findPointerByCString("k"), &b);
  ByteString k("k");
  EXPECT_EQ(hash.removePointer(&k), &b);
  // A second removal finds nothing and returns nullptr.
  EXPECT_EQ(hash.removePointer(&k), nullptr);
}

TEST(StringHash, IterationVisitsBucketsInOrderAndEnds) {
  // With false, the test keeps its own keys and deletes them at the end.
  StringHash hash(false);
  std::vector<ByteString*> keys;
  for (const char* k : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota"}) {
    keys.push_back(new ByteString(k));
    hash.addInteger(keys.back(), static_cast<int>(keys.size()));
  }
  // Order: bucket by bucket (h = h*17 + byte, mod 15 after growth).
  auto bucketOf = [](const ByteString* k) {
    uint32_t h = 0;
    for (int i = 0; i < k->length(); ++i) h = h * 17 + static_cast<unsigned char>(k->charAt(i));
    return h % 15;
  };
  StringHashIterator* it;
  // Nine keys pass the seven initial buckets, so the table has 15 buckets when it is iterated.
  hash.startIteration(&it);
  ByteString* key;
  int value, seen = 0;
  unsigned lastBucket = 0;
  while (hash.nextInteger(&it, &key, &value)) {
    unsigned bkt = bucketOf(key);
    ASSERT_GE(bkt, lastBucket);
    lastBucket = bkt;
    EXPECT_EQ(hash.findInteger(key), value);
    ++seen;
  }
  // nextInteger sets the iterator to nullptr when it returns false, and endIteration does the same
  // for an unfinished pass.
  EXPECT_EQ(it, nullptr);
  EXPECT_EQ(seen, 9);
  hash.startIteration(&it);
  hash.endIteration(&it);
  EXPECT_EQ(it, nullptr);
  for (ByteString* k : keys) delete k;
}

TEST(Memory, SizesAtTheEdges) {
  // Zero sizes give nullptr rather than a block, and reallocating to 0 frees p.
  EXPECT_EQ(allocArray(0, 4), nullptr);
  EXPECT_EQ(allocBlock(0), nullptr);
  void* p = reallocBlock(nullptr, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reallocBlock(p, 0), nullptr);
  EXPECT_TRUE(arraySizeFits(1000, 4));
  EXPECT_FALSE(arraySizeFits(-1, 4));
  // The product 2147483644 fits in an int, yet the size is refused.
  EXPECT_FALSE(arraySizeFits(INT_MAX / 4, 4));
  char* d = duplicateCString("text");
  EXPECT_STREQ(d, "text");
  freeBlock(d);
  freeBlock(nullptr);
}

TEST(MemoryDeathTest, ImpossibleSizesEndTheProcess) {
  // The anchored pattern requires the message to be exactly this line. A zero item size in
  // reallocArray is fatal, unlike a zero count in allocArray.
  EXPECT_EXIT(allocArray(-1, 4), testing::ExitedWithCode(1), "^Bogus memory allocation size\n$");
  EXPECT_EXIT(allocArray(INT_MAX / 8, 8), testing::ExitedWithCode(1), "Bogus memory allocation size");
  EXPECT_EXIT(reallocArray(nullptr, 3, 0), testing::ExitedWithCode(1), "Bogus memory allocation size");
}

TEST(ReportError, PositionFormsAndQuiet) {
  struct Case {
    long long pos;
    const char* expected;
  } cases[] = {{-1, "Error: bad thing 7\n"}, {12, "Error (12): bad thing 7\n"}, {0, "Error (0): bad thing 7\n"}};
  for (auto& c : cases) {
    testing::internal::CaptureStderr();
    reportError(c.pos, "bad thing %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
  setErrorsQuiet(true);
  testing::internal::CaptureStderr();
  reportError(3, "silent");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Quiet mode is process-wide, so it is switched back off for later tests.
  setErrorsQuiet(false);
}

}  // namespace
