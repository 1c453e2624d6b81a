/*
 * Checks the Unicode output maps, which turn a code point into the bytes of an output encoding:
 * the resident maps, the UTF-8 and UCS-2 encoders, maps read from unicodeMap files, their cache
 * and the plain-file-name check. StringFiles serves file text from memory and counts each
 * successful open, so the cache test can tell a reuse from a reload. encodeBytes wraps encode
 * calls and checks which buffer bytes were cleared and which were left alone. Resident builds one
 * map per resident index and releases each one when it is destroyed.
 */
#include "fonts/UnicodeOutputMap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "document/ByteString.h"
#include "fonts/TextFileSource.h"

namespace {

// Serves unicodeMap files from strings and counts the opens.
class StringFiles : public TextFileSource {
 public:
  // Maps an encoding name to its file text; a name absent here acts as a missing file.
  std::map<std::string, std::string> files;
  // Counts only opens that found a file; the cache test compares it before and after acquire calls
  // to see whether a map was read again.
  int opens = 0;

  // Looks the name up by its C string; an unknown name gives nullptr, which readMapFile reports as
  // a file it couldn't find.
  FILE* openUnicodeMapFile(const ByteString* encodingName) override {
    auto it = files.find(encodingName->cString());
    if (it == files.end()) {
      return nullptr;
    }
    ++opens;
    // fmemopen reads the map entry's own storage, so the entry must not change or go away while
    // the stream is open.
    return fmemopen(const_cast<char*>(it->second.data()), it->second.size(), "r");
  }
  FILE* openCMapFile(const ByteString*, const ByteString*) override { return nullptr; }
  FILE* openToUnicodeFile(const ByteString*) override { return nullptr; }
};

// Encodes u into a buffer of the given size and returns the bytes written; the tests pass sizes
// from 0 to 8, and the 16-byte array leaves room to see any write past them.
std::vector<int> encodeBytes(const UnicodeOutputMap* map, uint32_t u, int size = 8) {
  unsigned char buffer[16];
  // 0xEE marks untouched bytes, so a cleared byte (0) and an unwritten one can be told apart.
  memset(buffer, 0xEE, sizeof(buffer));
  int n = map->encode(u, buffer, size);
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(buffer[i]);
  }
  // Cleared up to the eighth byte (or the size), untouched beyond.
  for (int i = n; i < 16; ++i) {
    // Example: size 3 and n 0 expect bytes 0 to 2 cleared and bytes 3 to 15 still 0xEE; size 8 and
    // n 1 expect bytes 1 to 7 cleared.
    EXPECT_EQ(i < size && i < 8 ? 0 : 0xEE, buffer[i]) << "byte " << i << " of U+" << std::hex << u;
  }
  return out;
}

// Holds every resident map at once; maps[i] is what newResidentUnicodeMap(i) returned.
struct Resident {
  UnicodeOutputMap* maps[kResidentUnicodeMapCount];
  Resident() {
    for (int i = 0; i < kResidentUnicodeMapCount; ++i) {
      maps[i] = newResidentUnicodeMap(i);
    }
  }
  ~Resident() {
    for (UnicodeOutputMap* m : maps) {
      // Gives back the reference that each newResidentUnicodeMap call handed out.
      m->release();
    }
  }
  // Searches by encoding name and returns nullptr when no resident map has it, which the tests
  // assert against.
  UnicodeOutputMap* named(const char* name) {
    for (UnicodeOutputMap* m : maps) {
      // compareCString returns 0 on a match.
      if (m->encodingName()->compareCString(name) == 0) {
        return m;
      }
    }
    return nullptr;
  }
};

using Bytes = std::vector<int>;

TEST(UnicodeOutputMap, ResidentMaps) {
  Resident r;
  UnicodeOutputMap* latin1 = r.named("Latin1");
  UnicodeOutputMap* ascii = r.named("ASCII7");
  UnicodeOutputMap* symbol = r.named("Symbol");
  UnicodeOutputMap* dingbats = r.named("ZapfDingbats");
  UnicodeOutputMap* utf8 = r.named("UTF-8");
  UnicodeOutputMap* ucs2 = r.named("UCS-2");
  // Stops the test before the table below dereferences a map that was not found.
  ASSERT_TRUE(latin1 && ascii && symbol && dingbats && utf8 && ucs2);
  // Latin1 gives bytes of its own code, while UTF-8 and UCS-2 report Unicode output.
  EXPECT_FALSE(latin1->isUnicodeOut());
  EXPECT_TRUE(utf8->isUnicodeOut());
  EXPECT_TRUE(ucs2->isUnicodeOut());
  // Indexes run from 0 to kResidentUnicodeMapCount - 1; the count itself is out of range and gives
  // nullptr.
  EXPECT_EQ(nullptr, newResidentUnicodeMap(kResidentUnicodeMapCount));

  // Each row holds a map, a code point and the expected bytes; an empty list means the map has no
  // bytes for that code point. Some code points take several bytes, such as U+2026 as three 0x2E
  // in Latin1. UCS-2 has nothing for U+1F600, which lies above FFFF.
  struct {
    UnicodeOutputMap* map;
    uint32_t u;
    Bytes out;
  } cases[] = {
      {latin1, 0xE9, {0xE9}},
      {latin1, 0x152, {0x4F, 0x45}},
      {latin1, 0xAD, {}},
      {latin1, 0x20AC, {}},
      {latin1, 0xA0, {0x20}},
      {latin1, 0x2026, {0x2E, 0x2E, 0x2E}},
      {latin1, 0xF730, {0x30}},
      {latin1, 0xF739, {0x39}},
      {latin1, 0xF77A, {0x5A}},
      {latin1, 0xFB04, {0x66, 0x66, 0x6C}},
      {latin1, 0x09, {}},
      {latin1, 0x0D, {0x0D}},
      {ascii, 0x60, {}},
      {ascii, 0x5F, {0x5F}},
      {ascii, 0xD2, {0x4F}},
      {ascii, 0xF2, {0x6F}},
      {ascii, 0xC5, {0x41}},
      {ascii, 0xA9, {0x28, 0x63, 0x29}},
      {ascii, 0xE9, {0x65}},
      {ascii, 0xFE, {}},
      {symbol, 0x391, {0x41}},
      {symbol, 0x3B1, {0x61}},
      {symbol, 0x2200, {0x22}},
      {symbol, 0x2192, {0xAE}},
      {symbol, 0x2660, {0xAA}},
      {symbol, 0xF8FE, {0xFE}},
      {symbol, 0x41, {}},
      {dingbats, 0x2701, {0x21}},
      {dingbats, 0x2460, {0xAC}},
      {dingbats, 0x2776, {0xB6}},
      {dingbats, 0x20, {0x20}},
      {utf8, 0x20AC, {0xE2, 0x82, 0xAC}},
      {utf8, 0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
      {ucs2, 0x20AC, {0x20, 0xAC}},
      {ucs2, 0x1F600, {}},
  };
  for (const auto& c : cases) {
    // encodeBytes runs with its default size of 8, so every expected output fits.
    EXPECT_EQ(c.out, encodeBytes(c.map, c.u))
        << c.map->encodingName()->cString() << " U+" << std::hex << c.u;
  }
}

// The buffer size given is a hard limit: short buffers give 0 and are only
// cleared, never written past.
TEST(UnicodeOutputMap, NeverWritesPastTheBuffer) {
  Resident r;
  struct {
    const char* map;
    uint32_t u;
    // needed is the number of bytes the output takes; a buffer with fewer bytes than that must
    // give 0.
    int needed;
  } cases[] = {{"Latin1", 0x41, 1},  {"Latin1", 0x2026, 3}, {"ASCII7", 0xBC, 3},
               {"UTF-8", 0x41, 1},   {"UTF-8", 0xE9, 2},    {"UTF-8", 0x20AC, 3},
               {"UTF-8", 0x10000, 4}, {"UCS-2", 0x41, 2}};
  for (const auto& c : cases) {
    UnicodeOutputMap* map = r.named(c.map);
    // Sizes 0 through 8 try each case both with too little room and with enough, and encodeBytes
    // checks the clearing for each size.
    for (int size = 0; size <= 8; ++size) {
      Bytes out = encodeBytes(map, c.u, size);
      // Example: UTF-8 U+20AC needs 3 bytes, so sizes 0 to 2 expect 0 bytes and sizes 3 to 8
      // expect 3.
      EXPECT_EQ(size >= c.needed ? static_cast<size_t>(c.needed) : 0u, out.size())
          << c.map << " U+" << std::hex << c.u << " size " << std::dec << size;
    }
  }
}

// A strict UTF-8 decoder of one sequence: the code point, or -1 when the
// bytes are not a well-formed, shortest-form sequence of a scalar value.
long decodeStrict(const unsigned char* b, int n) {
  if (n == 1) {
    // A single byte is valid only as ASCII; an n of 0 falls through to the length check below and
    // gives -1.
    return b[0] < 0x80 ? b[0] : -1;
  }
  // Tables indexed by sequence length n: the lead byte's fixed high bits, the mask that selects
  // those bits, and the smallest code point that needs n bytes.
  static const unsigned char lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  static const unsigned char leadMask[5] = {0, 0, 0xE0, 0xF0, 0xF8};
  static const long minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (n < 2 || n > 4 || (b[0] & leadMask[n]) != lead[n]) {
    return -1;
  }
  // The mask is promoted to int, so & 0xFF drops its high bits. Example E2 82 AC: v starts at 2,
  // becomes 0x82 and then 0x20AC.
  long v = b[0] & ~leadMask[n] & 0xFF;
  for (int i = 1; i < n; ++i) {
    // Every continuation byte must have the form 10xxxxxx.
    if ((b[i] & 0xC0) != 0x80) {
      return -1;
    }
    v = (v << 6) | (b[i] & 0x3F);
  }
  // Refuses overlong forms (below the minimum for the length), values past U+10FFFF and
  // surrogates.
  if (v < minimum[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    return -1;
  }
  return v;
}

TEST(Utf8Encoder, WellFormedForEveryCodePoint) {
  unsigned char buffer[8];
  // Walks every code point, about 1.1 million calls; surrogates have no encoding of their own, so
  // U+FFFD is expected for them.
  for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
    int n = utf8Encoder(u, buffer, sizeof(buffer));
    long back = decodeStrict(buffer, n);
    uint32_t expected = (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;
    if (back != static_cast<long>(expected)) {
      ADD_FAILURE() << "U+" << std::hex << u << " gave " << n << " bytes decoding to " << back;
      // Stops at the first bad code point, so a broken encoder reports only once.
      break;
    }
  }
  // Beyond U+10FFFF no bytes are written.
  for (uint32_t u : {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(0, utf8Encoder(u, buffer, sizeof(buffer))) << std::hex << u;
  }
}

TEST(Utf8Encoder, RangeEdges) {
  // Covers both sides of each boundary between the one-, two-, three- and four-byte forms, plus
  // both ends of each surrogate half, which all give EF BF BD (U+FFFD).
  struct {
    uint32_t u;
    Bytes out;
  } cases[] = {
      {0x0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0xD7FF, {0xED, 0x9F, 0xBF}},
      {0xD800, {0xEF, 0xBF, 0xBD}},
      {0xDBFF, {0xEF, 0xBF, 0xBD}},
      {0xDC00, {0xEF, 0xBF, 0xBD}},
      {0xDFFF, {0xEF, 0xBF, 0xBD}},
      {0xE000, {0xEE, 0x80, 0x80}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
      {0x110000, {}},
  };
  for (const auto& c : cases) {
    unsigned char buffer[8] = {0};
    int n = utf8Encoder(c.u, buffer, sizeof(buffer));
    EXPECT_EQ(c.out, Bytes(buffer, buffer + n)) << std::hex << c.u;
  }
  unsigned char small[3];
  // U+20AC needs 3 bytes, so a 2-byte buffer gives 0.
  EXPECT_EQ(0, utf8Encoder(0x20AC, small, 2));
  EXPECT_EQ(3, utf8Encoder(0x20AC, small, 3));
  // A surrogate is written as U+FFFD, which also takes 3 bytes, so it fails in a 2-byte buffer
  // too.
  EXPECT_EQ(0, utf8Encoder(0xD800, small, 2));
}

TEST(Ucs2Encoder, Edges) {
  unsigned char buffer[4];
  // The output is two bytes, high byte first, so U+FFFF fits a 2-byte buffer exactly.
  EXPECT_EQ(2, ucs2Encoder(0xFFFF, buffer, 2));
  EXPECT_EQ(0xFF, buffer[0]);
  EXPECT_EQ(0xFF, buffer[1]);
  EXPECT_EQ(2, ucs2Encoder(0x0041, buffer, 4));
  EXPECT_EQ(0x00, buffer[0]);
  EXPECT_EQ(0x41, buffer[1]);
  // Code points above FFFF have no UCS-2 form, and a 1-byte buffer can't hold any code point.
  EXPECT_EQ(0, ucs2Encoder(0x10000, buffer, 4));
  EXPECT_EQ(0, ucs2Encoder(0x41, buffer, 1));
}

TEST(UnicodeOutputMapFile, ReadsRangesAndExtras) {
  StringFiles files;
  // The lines are, in order: one code; a range 0100 to 0200 starting at byte 80, ended by CR LF; a
  // two-byte value ended by a lone CR; a six-byte value; a twenty-byte value; a range whose value
  // takes five bytes; a line with no value; an empty line; and a value that is not hex.
  files.files["Test"] =
      "0041 41\n"
      "0100 0200 80\r\n"
      "20AC 0080\r"
      "2022 e280a2e280a2\n"
      "2023 00112233445566778899aabbccddeeff0102\n"
      "3000 3001 0102030405\n"
      "lonely\n"
      "\n"
      "4E00 zz\n";
  ByteString name("Test");
  // Errors go to standard error, and capturing them lets the test compare the messages.
  testing::internal::CaptureStderr();
  UnicodeOutputMap* map = UnicodeOutputMap::readMapFile(&name, &files);
  std::string messages = testing::internal::GetCapturedStderr();
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(UnicodeOutputMap::fromFile, map->kind());
  EXPECT_FALSE(map->isUnicodeOut());
  // Lines count from 1, and a lone CR also ends a line. The bad lines are therefore 6 (the range
  // with a five-byte value), 7 (lonely) and 8 (empty).
  EXPECT_EQ(
      "Error: Bad line (6) in unicodeMap file for the 'Test' encoding\n"
      "Error: Bad line (7) in unicodeMap file for the 'Test' encoding\n"
      "Error: Bad line (8) in unicodeMap file for the 'Test' encoding\n",
      messages);

  EXPECT_EQ(Bytes({0x41}), encodeBytes(map, 0x41));
  EXPECT_EQ(Bytes({0x80}), encodeBytes(map, 0x100));
  // Within a range the byte is the start byte plus the offset: U+017F gives 0x80 + 0x7F = 0xFF.
  EXPECT_EQ(Bytes({0xFF}), encodeBytes(map, 0x17F));
  // Codes above FF lose their high part in a one-byte range.
  EXPECT_EQ(Bytes({0x80}), encodeBytes(map, 0x200));
  // Four hex digits give a two-byte value, high byte first.
  EXPECT_EQ(Bytes({0x00, 0x80}), encodeBytes(map, 0x20AC));
  EXPECT_EQ(Bytes({0xE2, 0x80, 0xA2, 0xE2, 0x80, 0xA2}), encodeBytes(map, 0x2022));
  // At most 16 bytes are kept.
  Bytes sixteen = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  unsigned char big[32];
  memset(big, 0xEE, sizeof(big));
  // The line lists twenty bytes; only the first sixteen are kept, and a 16-byte buffer takes them
  // exactly.
  EXPECT_EQ(16, map->encode(0x2023, big, 16));
  EXPECT_EQ(sixteen, Bytes(big, big + 16));
  EXPECT_EQ(0xEE, big[16]);
  // A buffer one byte short gives 0, as with the resident maps.
  EXPECT_EQ(0, map->encode(0x2023, big, 15));
  EXPECT_EQ(Bytes(), encodeBytes(map, 0x3000));
  // "zz" is no number: the line maps U+4E00 to code 0 in one byte.
  EXPECT_EQ(Bytes({0x00}), encodeBytes(map, 0x4E00));
  // U+0040 is on no line, so it encodes to nothing.
  EXPECT_EQ(Bytes(), encodeBytes(map, 0x40));
  // readMapFile hands the caller a reference, which is given back here.
  map->release();
}

TEST(UnicodeOutputMapFile, MissingFile) {
  StringFiles files;
  ByteString name("Nothing");
  testing::internal::CaptureStderr();
  // With no file, readMapFile returns nullptr and writes one error line.
  EXPECT_EQ(nullptr, UnicodeOutputMap::readMapFile(&name, &files));
  EXPECT_EQ("Error: Couldn't find unicodeMap file for the 'Nothing' encoding\n",
            testing::internal::GetCapturedStderr());
}

TEST(UnicodeOutputMapCache, KeepsTheFourMostRecent) {
  StringFiles files;
  // Five encodings share the same one-line map, one more than the cache keeps.
  const char* names[] = {"E0", "E1", "E2", "E3", "E4"};
  for (const char* n : names) {
    files.files[n] = "0041 41\n";
  }
  UnicodeOutputMapCache cache;
  std::vector<UnicodeOutputMap*> held;
  for (const char* n : names) {
    ByteString name(n);
    UnicodeOutputMap* map = cache.acquire(&name, &files);
    ASSERT_NE(nullptr, map);
    held.push_back(map);
  }
  // Each first acquire misses the cache and opens its file.
  EXPECT_EQ(5, files.opens);
  // E1 to E4 are cached, E0 dropped out.
  for (int i : {1, 2, 3, 4, 1}) {
    ByteString name(names[i]);
    // A hit moves the map to the front, so after the order 1, 2, 3, 4, 1 the least recently used
    // map is E2.
    UnicodeOutputMap* map = cache.acquire(&name, &files);
    EXPECT_EQ(held[i], map) << names[i];
    // Each acquire hands out its own reference, so each one is released even though held keeps
    // another.
    map->release();
  }
  EXPECT_EQ(5, files.opens);
  ByteString e0("E0");
  // E0 was evicted, so acquiring it reads the file again.
  UnicodeOutputMap* again = cache.acquire(&e0, &files);
  EXPECT_EQ(6, files.opens);
  EXPECT_NE(nullptr, again);
  again->release();
  // E2 was the least recently used and dropped out for E0.
  ByteString e2("E2");
  UnicodeOutputMap* e2again = cache.acquire(&e2, &files);
  EXPECT_EQ(7, files.opens);
  e2again->release();
  // The maps held by the caller outlive their eviction from the cache.
  for (UnicodeOutputMap* m : held) {
    EXPECT_EQ(Bytes({0x41}), encodeBytes(m, 0x41));
    // Gives back the references taken in the first loop.
    m->release();
  }
  ByteString missing("Missing");
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, cache.acquire(&missing, &files));
  // Discards the error message about the missing file.
  testing::internal::GetCapturedStderr();
}

TEST(PlainFileName, RefusesPathsAndDotNames) {
  // Names that contain a dot next to other text are allowed. Refused are the empty name, a single
  // or double dot, separators of either kind, and an embedded NUL (the three bytes a, NUL, b).
  struct {
    ByteString name;
    bool plain;
  } cases[] = {
      {ByteString("UniJIS-UCS2-H"), true}, {ByteString("a.b"), true},
      {ByteString("..."), true},           {ByteString(""), false},
      {ByteString("."), false},            {ByteString(".."), false},
      {ByteString("../../etc/passwd"), false}, {ByteString("a/b"), false},
      {ByteString("a\\b"), false},         {ByteString("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.plain, isPlainFileName(&c.name)) << c.name.cString();
  }
  // A null name is refused too.
  EXPECT_FALSE(isPlainFileName(nullptr));
}

}  // namespace
