/*
 * Tests the byte sources that sit under the decoders: memory ranges, file ranges that share one
 * FILE*, embedded streams read out of a parent, and the filter chain built from a stream
 * dictionary. Helpers build MemStream and FileStream objects over a null dictionary and over a
 * temporary file filled with a recognisable pattern. The tests reset a stream, read it with
 * readChar, peekChar, readBytes or readLine, and then check both the bytes and the reported
 * positions. Range tests pass extreme offsets to show that start, length and setPos are clamped
 * rather than overflowing. Several tests capture standard error to check the exact messages that
 * unsupported operations and bad filter entries produce.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestStreams.h"
#include "document/Memory.h"
#include "document/Stream.h"

namespace {

// Extreme offsets used to probe overflow in start + length and in setPos arithmetic.
const FileOffset kMaxOff = LLONG_MAX;
const FileOffset kMinOff = LLONG_MIN;

PdfObject nullObject() {
  PdfObject o;
  o.makeNull();
  return o;
}

// A MemStream over bytes from offset start for length bytes, with a null stream dictionary.
MemStream* memStreamAt(const std::string& bytes, FileOffset start, FileOffset length) {
  PdfObject none = nullObject();
  return new MemStream(bytes.data(), start, length, &none);
}

// The bytes of a test file: position i holds (i * 7 + 3) mod 251, so every
// offset can be recognised from its byte within a short run.
std::string patternBytes(int n) {
  std::string s(n, '\0');
  // For example, offset 0 holds 3, offset 1 holds 10, and offset 36 holds 255 mod 251 = 4.
  for (int i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) % 251);
  return s;
}

// A temporary file holding the pattern bytes.
class TempFile {
 public:
  // The data is written, flushed and rewound, so reads see it starting from offset 0.
  explicit TempFile(int size) : bytes(patternBytes(size)) {
    file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    std::rewind(file);
  }
  // A file from tmpfile is removed by the C library when it is closed.
  ~TempFile() { std::fclose(file); }
  FILE* file;
  // A copy of the pattern, used as the expected bytes.
  std::string bytes;
};

FileStream* fileStream(FILE* f, FileOffset start, bool limited, FileOffset length) {
  PdfObject none = nullObject();
  return new FileStream(f, start, limited, length, &none);
}

// ---------------------------------------------------------------------------
// MemStream

TEST(MemStream, ReadsItsRangeWithLookAhead) {
  std::string data = "0123456789";
  // The range is offsets 2 to 7 of the string, which reads as "23456".
  MemStream* s = memStreamAt(data, 2, 5);
  s->reset();
  EXPECT_EQ(s->kind(), strWeird);
  // Positions are absolute offsets into the buffer, not offsets within the range.
  EXPECT_EQ(s->position(), 2);
  EXPECT_EQ(s->peekChar(), '2');
  EXPECT_EQ(s->readChar(), '2');
  EXPECT_EQ(readToEnd(s), "3456");
  EXPECT_EQ(s->peekChar(), -1);
  EXPECT_EQ(s->position(), 7);
  // reset goes back to offset 2, so a second full read gives the same five bytes.
  s->reset();
  EXPECT_EQ(readToEnd(s), "23456");
  EXPECT_EQ(s->getStart(), 2);
  EXPECT_EQ(s->baseStream(), s);
  delete s;
}

TEST(MemStream, SetPosIsClampedToItsRange) {
  std::string data = "0123456789";
  // Direction 0 counts pos from the buffer start and -1 counts it back from the range end 7, and
  // the result is clamped to 2..7; for example {1, -1} gives 6, {6, -1} gives 1 and is raised to
  // 2, and {-4, -1} gives 11 and is lowered to 7.
  struct Case {
    FileOffset pos;
    int direction;
    FileOffset expected;  // position afterwards; the range is 2..7
  };
  const Case cases[] = {
      {4, 0, 4},      {0, 0, 2},       {2, 0, 2},      {7, 0, 7},  {9, 0, 7},      {-3, 0, 2},
      {kMaxOff, 0, 7}, {kMinOff, 0, 2}, {1, -1, 6},     {0, -1, 7}, {5, -1, 2},     {6, -1, 2},
      {100, -1, 2},   {-4, -1, 7},     {kMaxOff, -1, 2}, {kMinOff, -1, 7},
  };
  for (const Case& c : cases) {
    MemStream* s = memStreamAt(data, 2, 5);
    s->reset();
    s->setPos(c.pos, c.direction);
    EXPECT_EQ(s->position(), c.expected) << c.pos << " dir " << c.direction;
    // Position 7 is the end of the range, so the read there must give end of data.
    int want = c.expected < 7 ? data[c.expected] : -1;
    EXPECT_EQ(s->readChar(), want) << c.pos << " dir " << c.direction;
    delete s;
  }
}

TEST(MemStream, SubStreamsAreClampedToTheParent) {
  std::string data = "0123456789";
  struct Case {
    FileOffset start;
    bool limited;
    FileOffset length;
    const char* expected;  // parent range is 2..8 ("234567")
  };
  // A substream's range is cut to the parent's range 2..8: start 3 with length 6 would reach 9 and
  // stops at 8; start 0 is raised to 2; an unlimited or negative length runs to the parent's end;
  // kMaxOff values give empty or cut ranges without overflowing.
  const Case cases[] = {
      {3, true, 2, "34"},   {3, true, 5, "34567"}, {3, true, 6, "34567"}, {3, false, 1, "34567"},
      {3, true, 0, ""},     {8, true, 4, ""},      {20, true, 4, ""},     {0, true, 3, "234"},
      {-5, false, 0, "234567"}, {3, true, -1, "34567"}, {3, true, kMaxOff, "34567"}, {kMaxOff, true, kMaxOff, ""},
  };
  for (const Case& c : cases) {
    MemStream* parent = memStreamAt(data, 2, 6);
    PdfObject none = nullObject();
    BaseStream* sub = parent->makeSubStream(c.start, c.limited, c.length, &none);
    sub->reset();
    EXPECT_EQ(readToEnd(sub), c.expected) << c.start << " " << c.limited << " " << c.length;
    delete sub;
    // The substream is deleted before the parent it was made from.
    delete parent;
  }
}

TEST(MemStream, MoveStartShiftsStartAndShortensLength) {
  std::string data = "0123456789";
  MemStream* s = memStreamAt(data, 2, 6);
  // The start moves from 2 to 5 and the length drops from 6 to 3, so the same end, 8, is kept.
  s->moveStart(3);
  EXPECT_EQ(s->getStart(), 5);
  EXPECT_EQ(readToEnd(s), "567");
  // After moveStart, reset returns to the new start rather than to the old one.
  s->reset();
  EXPECT_EQ(readToEnd(s), "567");
  delete s;
}

TEST(MemStream, OwnedBufferIsFreed) {
  char* buf = static_cast<char*>(allocBlock(3));
  std::memcpy(buf, "abc", 3);
  PdfObject none = nullObject();
  MemStream* s = new MemStream(buf, 0, 3, &none);
  // With ownership handed over, the stream must free the allocBlock buffer when it is deleted.
  s->setOwnsBuffer(true);
  s->reset();
  EXPECT_EQ(readToEnd(s), "abc");
  delete s;  // LeakSanitizer reports the buffer if this does not free it
}

// ---------------------------------------------------------------------------
// readLine

TEST(ReadBytes, GivesWhatReadCharGivesInAnyChunks) {
  // A memory range (copied in blocks) and a decoder over it (byte by byte
  // through readChar): chunks of every size give the same bytes as readChar,
  // and a short count only at the end of the data.
  std::string bytes = patternBytes(300);
  // The hex text gives two lowercase digits per byte, and > marks the end of data.
  std::string hex;
  for (char c : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    hex += two;
  }
  hex += ">";
  // The chunk sizes run from single bytes to sizes at or above the 290-byte range and the 300-byte
  // decoder output, which then arrive in one read.
  for (int chunk : {1, 7, 64, 299, 300, 1000}) {
    SCOPED_TRACE(chunk);
    MemStream* range = memStreamAt(bytes, 5, 290);
    PdfObject none = nullObject();
    Stream* decoder = Stream::createDecoder("ASCIIHexDecode", memStream(hex), &none);  // owns its source
    for (Stream* str : {static_cast<Stream*>(range), decoder}) {
      // The readChar result serves as the expected bytes; reset then starts the stream over for
      // the chunked reads.
      std::string expected = readAll(str);
      str->reset();
      std::string got;
      std::vector<unsigned char> buf(static_cast<size_t>(chunk));
      for (;;) {
        int n = str->readBytes(buf.data(), chunk);
        ASSERT_GE(n, 0);
        got.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
        // A short count ends the loop; when the length is a multiple of chunk, a final read of 0
        // ends it.
        if (n < chunk) break;
      }
      EXPECT_EQ(got, expected);
      // Once at the end, readBytes keeps returning 0 and readChar returns -1.
      EXPECT_EQ(str->readBytes(buf.data(), chunk), 0);
      EXPECT_EQ(str->readChar(), -1);
    }
    delete decoder;
    delete range;
  }
}

TEST(ReadLine, SplitsOnLfCrAndCrLf) {
  // CR LF counts as one line end, so no empty line comes between ab and cd.
  std::string data("ab\r\ncd\rde\n", 10);
  MemStream* s = memStreamAt(data, 0, static_cast<FileOffset>(data.size()));
  s->reset();
  char buf[16];
  ASSERT_NE(s->readLine(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "ab");
  ASSERT_NE(s->readLine(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "cd");
  ASSERT_NE(s->readLine(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "de");
  // The final LF ends de and starts no new line, so the next call returns null.
  EXPECT_EQ(s->readLine(buf, sizeof buf), nullptr);
  delete s;
}

TEST(ReadLine, LongLinesAreCutAndContinueEmptyLinesAndLastLineWithoutEnd) {
  std::string data("abcdefg\n\n\rxy", 12);
  MemStream* s = memStreamAt(data, 0, static_cast<FileOffset>(data.size()));
  s->reset();
  char buf[4];
  // A 4-byte buffer holds 3 characters and the NUL, so abcdefg comes out in three pieces; LF then
  // CR are two separate ends, giving two empty lines, and xy is returned even though no line end
  // follows it.
  const char* expected[] = {"abc", "def", "g", "", "", "xy"};
  for (const char* line : expected) {
    ASSERT_NE(s->readLine(buf, sizeof buf), nullptr) << line;
    EXPECT_STREQ(buf, line);
  }
  EXPECT_EQ(s->readLine(buf, sizeof buf), nullptr);
  delete s;
}

// ---------------------------------------------------------------------------
// FileStream

TEST(FileStream, ReadsWholeFileAcrossRefills) {
  TempFile tf(1000);
  // An unlimited stream from offset 0 covers the whole file, so the length argument is not used.
  FileStream* s = fileStream(tf.file, 0, false, 0);
  s->reset();
  EXPECT_EQ(s->kind(), strFile);
  EXPECT_EQ(readToEnd(s), tf.bytes);
  EXPECT_EQ(s->position(), 1000);
  s->close();
  delete s;
}

TEST(FileStream, LimitedRanges) {
  TempFile tf(1000);
  struct Case {
    FileOffset start;
    bool limited;
    FileOffset length;
    FileOffset expectedStart, expectedLength;
  };
  // Start is clamped at 0 and length to what the file holds: 700 + 1000 is cut to 300, start 1000
  // or 5000 gives nothing, -20 is raised to 0 keeping length 30, and a negative length gives 0;
  // expectedStart is read only when expectedLength is non-zero.
  const Case cases[] = {
      {10, true, 300, 10, 300},   {0, true, 0, 0, 0},        {700, true, 1000, 700, 300},
      {999, true, 1, 999, 1},     {1000, true, 5, 1000, 0},  {5000, false, 0, 5000, 0},
      {256, true, 256, 256, 256}, {-20, true, 30, 0, 30},    {40, true, -10, 40, 0},
      {900, false, 0, 900, 100},  {3, true, kMaxOff, 3, 997}, {kMaxOff, true, kMaxOff, 0, 0},
  };
  for (const Case& c : cases) {
    FileStream* s = fileStream(tf.file, c.start, c.limited, c.length);
    s->reset();
    std::string want = c.expectedLength ? tf.bytes.substr(c.expectedStart, c.expectedLength) : "";
    // Before any read, peek shows the first byte of the range, or -1 when the range is empty.
    EXPECT_EQ(s->peekChar(), want.empty() ? -1 : static_cast<unsigned char>(want[0]));
    EXPECT_EQ(readToEnd(s), want) << c.start << " " << c.length;
    EXPECT_EQ(s->readChar(), -1);
    s->close();
    delete s;
  }
}

TEST(FileStream, ResetAndCloseRestoreTheFilePosition) {
  TempFile tf(600);
  // The file is left at 77 before the stream is used, so the test can check that the stream puts
  // it back.
  std::fseek(tf.file, 77, SEEK_SET);
  FileStream* s = fileStream(tf.file, 100, true, 400);
  s->reset();
  readToEnd(s);
  s->close();
  EXPECT_EQ(std::ftell(tf.file), 77);
  // Destruction closes a stream that is still open.
  s->reset();
  s->readChar();
  delete s;
  EXPECT_EQ(std::ftell(tf.file), 77);
}

TEST(FileStream, InterleavedPassesOverOneFileReadTheirOwnBytes) {
  TempFile tf(2000);
  FileStream* whole = fileStream(tf.file, 0, false, 0);
  PdfObject none1 = nullObject(), none2 = nullObject();
  // The two substreams overlap at 700..900 and share the one FILE*.
  BaseStream* a = whole->makeSubStream(0, true, 900, &none1);
  BaseStream* b = whole->makeSubStream(700, true, 1100, &none2);
  a->reset();
  b->reset();
  std::string gotA, gotB;
  // Alternate single bytes, and now and then a few from one side, so that
  // each stream refills while the other has moved the file.
  for (int i = 0; i < 1100; ++i) {
    // Every 37th round (30 rounds in all) a takes 5 bytes, which gives 1220 reads in total, more
    // than a's 900 bytes, while b reads its 1100 bytes exactly, one per round.
    int reps = (i % 37 == 0) ? 5 : 1;
    for (int r = 0; r < reps; ++r) {
      int c = a->readChar();
      if (c != -1) gotA.push_back(static_cast<char>(c));
    }
    int c = b->readChar();
    if (c != -1) gotB.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(gotA, tf.bytes.substr(0, 900));
  EXPECT_EQ(gotB, tf.bytes.substr(700, 1100));
  // The substreams are closed and deleted before the whole-file stream they were made from.
  b->close();
  a->close();
  delete a;
  delete b;
  delete whole;
}

TEST(FileStream, ReadBytesGivesWhatReadCharGivesAndKeepsThePosition) {
  // Runs shorter and longer than the stream's buffer, some starting inside
  // a buffer already filled by readChar, over a range that ends inside the
  // file and ones that run to its end, plain and decrypted; another stream
  // moves the file between the reads. A twin read by readChar alone gives
  // the bytes expected.
  TempFile tf(3000);
  // The same key and object number for twin and s, so both decrypt with one key stream.
  const unsigned char key[5] = {1, 2, 3, 4, 5};
  struct Case {
    FileOffset start;
    bool limited;
    FileOffset length;
  };
  // The whole file, a range ending inside it (123..2623), and a 100-byte range running to the end.
  const Case ranges[] = {{0, false, 0}, {123, true, 2500}, {2900, false, 0}};
  for (bool decrypted : {false, true}) {
    for (const Case& range : ranges) {
      for (int chunk : {1, 100, 255, 256, 257, 1000, 4000}) {
        SCOPED_TRACE(testing::Message() << decrypted << " " << range.start << " " << chunk);
        FileStream* twin = fileStream(tf.file, range.start, range.limited, range.length);
        FileStream* s = fileStream(tf.file, range.start, range.limited, range.length);
        FileStream* other = fileStream(tf.file, 0, false, 0);
        if (decrypted) {
          twin->enableDecryption(key, 5, 7, 0);
          s->enableDecryption(key, 5, 7, 0);
        }
        twin->reset();
        std::string want = readToEnd(twin);
        twin->close();
        // A limited range yields its length; an unlimited one yields the rest of the file from its
        // start.
        ASSERT_EQ(want.size(), range.limited ? static_cast<size_t>(range.length) : tf.bytes.size() - range.start);
        if (!decrypted) {
          ASSERT_EQ(want, tf.bytes.substr(range.start, want.size()));
        }
        s->reset();
        other->reset();
        std::string got;
        std::vector<unsigned char> buf(static_cast<size_t>(chunk));
        for (int round = 0;; ++round) {
          // Every third round, starting with round 1, reads one byte by readChar first, so the
          // next readBytes begins part way through a buffer.
          if (round % 3 == 1) {
            int c = s->readChar();
            if (c < 0) break;
            got.push_back(static_cast<char>(c));
          }
          // other moves the shared file between reads, so s must seek back on its own.
          other->readChar();
          int n = s->readBytes(buf.data(), chunk);
          ASSERT_GE(n, 0);
          got.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
          // After every read the position is the start plus the bytes taken so far.
          ASSERT_EQ(s->position(), range.start + static_cast<FileOffset>(got.size()));
          if (n < chunk) break;
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(s->readBytes(buf.data(), chunk), 0);
        EXPECT_EQ(s->readChar(), -1);
        other->close();
        s->close();
        delete other;
        delete s;
        delete twin;
      }
    }
  }
}

TEST(FileStream, SetPosIsClampedToTheFile) {
  TempFile tf(500);
  struct Case {
    FileOffset pos;
    int direction;
    FileOffset expected;
  };
  // The position is clamped to 0..500, the size of the file; direction -1 counts back from 500, so
  // {1, -1} gives 499 and {kMaxOff, -1} gives 0.
  const Case cases[] = {
      {0, 0, 0},       {123, 0, 123},    {499, 0, 499},     {500, 0, 500},      {800, 0, 500},
      {-5, 0, 0},      {kMaxOff, 0, 500}, {kMinOff, 0, 0},   {1, -1, 499},       {500, -1, 0},
      {1024, -1, 0},   {0, -1, 500},     {-5, -1, 500},     {kMaxOff, -1, 0},   {kMinOff, -1, 500},
  };
  for (const Case& c : cases) {
    // Start and limit are not consulted.
    FileStream* s = fileStream(tf.file, 100, true, 50);
    s->reset();
    s->setPos(c.pos, c.direction);
    EXPECT_EQ(s->position(), c.expected) << c.pos << " dir " << c.direction;
    int want = c.expected < 500 ? static_cast<unsigned char>(tf.bytes[c.expected]) : -1;
    if (c.expected >= 150) want = -1;  // past the limit of this stream
    EXPECT_EQ(s->readChar(), want) << c.pos << " dir " << c.direction;
    s->close();
    delete s;
  }
  // On an unlimited stream reading continues from there to the end.
  FileStream* s = fileStream(tf.file, 0, false, 0);
  s->reset();
  // 100 back from the end is 400, and this unlimited stream then reads the last 100 bytes.
  s->setPos(100, -1);
  EXPECT_EQ(readToEnd(s), tf.bytes.substr(400));
  s->close();
  delete s;
}

TEST(FileStream, MoveStart) {
  TempFile tf(300);
  FileStream* s = fileStream(tf.file, 10, true, 20);
  // The start moves from 10 to 15 while the 20-byte length is kept, as the read of bytes 15..35
  // shows.
  s->moveStart(5);
  EXPECT_EQ(s->getStart(), 15);
  s->reset();
  EXPECT_EQ(readToEnd(s), tf.bytes.substr(15, 20));
  // A large backward move stops the start at 0.
  s->moveStart(-100);
  EXPECT_EQ(s->getStart(), 0);
  s->moveStart(kMaxOff);
  // Two moves by kMaxOff do not wrap around; the stream then reads nothing at all.
  s->moveStart(kMaxOff);
  s->reset();
  EXPECT_EQ(s->readChar(), -1);
  s->close();
  delete s;
}

// ---------------------------------------------------------------------------
// EmbedStream

TEST(EmbedStream, LimitedStopsAtItsLengthUnlimitedReadsToTheEnd) {
  std::string data = "0123456789";
  MemStream* src = memStreamAt(data, 0, 10);
  src->reset();
  // The source now stands at '2', and the embedded stream begins from there.
  src->readChar();
  src->readChar();
  PdfObject none = nullObject();
  EmbedStream* limited = new EmbedStream(src, &none, true, 3);
  limited->reset();  // does not move the source
  EXPECT_EQ(limited->kind(), src->kind());
  EXPECT_EQ(limited->position(), 2);
  EXPECT_EQ(readToEnd(limited), "234");
  EXPECT_EQ(limited->peekChar(), -1);
  // The embedded stream took its three bytes from the source, which now stands at '5'.
  EXPECT_EQ(src->peekChar(), '5');
  limited->close();
  delete limited;

  PdfObject none2 = nullObject();
  EmbedStream* unlimited = new EmbedStream(src, &none2, false, 0);
  // Without reset, the unlimited stream reads on from wherever the source stands until the source
  // ends.
  EXPECT_EQ(readToEnd(unlimited), "56789");
  delete unlimited;

  PdfObject none3 = nullObject();
  src->reset();
  // A limited length of 0 reads nothing and leaves the source at '0'.
  EmbedStream* empty = new EmbedStream(src, &none3, true, 0);
  EXPECT_EQ(empty->readChar(), -1);
  EXPECT_EQ(src->peekChar(), '0');
  delete empty;
  // The source is still usable after the embedded streams have been deleted, and it is deleted
  // last.
  delete src;
}

TEST(EmbedStream, UnsupportedOperationsReportAndChangeNothing) {
  std::string data = "0123456789";
  MemStream* src = memStreamAt(data, 0, 10);
  src->reset();
  PdfObject none = nullObject();
  EmbedStream* s = new EmbedStream(src, &none, false, 0);
  testing::internal::CaptureStderr();
  s->setPos(5, 0);
  PdfObject none2 = nullObject();
  EXPECT_EQ(s->makeSubStream(0, false, 0, &none2), nullptr);
  // makeSubStream returned null, so nothing took over none2 and it is released here.
  none2.release();
  EXPECT_EQ(s->getStart(), 0);
  s->moveStart(3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Error: Internal: called setPos() on EmbedStream\n"
            "Error: Internal: called makeSubStream() on EmbedStream\n"
            "Error: Internal: called getStart() on EmbedStream\n"
            "Error: Internal: called moveStart() on EmbedStream\n");
  // None of the refused calls moved the source, so reading still starts at '0'.
  EXPECT_EQ(s->readChar(), '0');
  delete s;
  delete src;
}

// ---------------------------------------------------------------------------
// Base and filter defaults

TEST(StreamDefaults, UnsupportedOperationsReport) {
  std::string data = "abc";
  EOFStream* eof = new EOFStream(memStreamAt(data, 0, 3));
  testing::internal::CaptureStderr();
  eof->setPos(1, 0);
  // getRawChar is refused and returns -1, reported as an internal error.
  EXPECT_EQ(eof->getRawChar(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Error: Internal: called setPos() on FilterStream\n"
            "Error: Internal: called getRawChar() on non-predictor stream\n");
  EXPECT_EQ(eof->kind(), strWeird);
  EXPECT_EQ(eof->readChar(), -1);
  EXPECT_EQ(eof->peekChar(), -1);
  EXPECT_FALSE(eof->isBinary(true));
  EXPECT_EQ(eof->psFilter(2, ""), nullptr);
  // The filter's base stream is the memory stream directly under it.
  EXPECT_EQ(eof->baseStream(), eof->nextStream());
  delete eof;  // deletes the memory stream under it
}

// ---------------------------------------------------------------------------
// Filter construction

// A dictionary built from key / value pairs; values are given as small
// makers so that the same table can describe names, numbers and arrays.
struct Entry {
  const char* key;
  PdfObject value;
};

PdfObject makeName(const char* n) {
  PdfObject o;
  o.makeName(n);
  return o;
}

PdfObject makeInt(int i) {
  PdfObject o;
  o.makeInt(i);
  return o;
}

PdfObject makeArray(std::initializer_list<PdfObject> items) {
  PdfObject a;
  a.makeArray(nullptr);
  // Each item is copied into the loop variable, and its address is what the array receives.
  for (PdfObject item : items) a.getArray()->add(&item);
  return a;
}

PdfObject makeDict(std::initializer_list<Entry> entries) {
  PdfObject d;
  d.makeDict(nullptr);
  // Each key is duplicated before it is added, so the entries do not point at the literals in the
  // table.
  for (Entry e : entries) d.getDict()->add(duplicateCString(e.key), &e.value);
  return d;
}

struct FilterCase {
  const char* what;
  PdfObject (*dict)();
  const char* messages;  // what reportError writes
  bool same;             // the stored stream comes back undecoded
};

// An unknown name leaves a chain that reads as empty; a Filter that is neither a name nor an array
// is reported and the stored stream is used as is; in an array each element is tried in order, and
// every bad one is reported.
const FilterCase kFilterCases[] = {
    {"no filter", [] { return makeDict({{"Length", makeInt(3)}}); }, "", true},
    {"Filter name", [] { return makeDict({{"Filter", makeName("Foo")}}); }, "Error (4): Unknown filter 'Foo'\n", false},
    {"F when no Filter", [] { return makeDict({{"F", makeName("Bar")}}); }, "Error (4): Unknown filter 'Bar'\n", false},
    {"Filter wins over F",
     [] { return makeDict({{"F", makeName("Bar")}, {"Filter", makeName("Foo")}}); },
     "Error (4): Unknown filter 'Foo'\n", false},
    {"null Filter falls back to F",
     [] {
       PdfObject n;
       // A null Filter counts as absent, so the name under F is used.
       n.makeNull();
       return makeDict({{"Filter", n}, {"F", makeName("Bar")}});
     },
     "Error (4): Unknown filter 'Bar'\n", false},
    {"array with a bad element",
     [] { return makeDict({{"Filter", makeArray({makeName("Foo"), makeInt(5), makeName("Bar")})}}); },
     "Error (4): Unknown filter 'Foo'\nError (4): Bad filter name\nError (4): Unknown filter 'Bar'\n", false},
    {"array with parameters not an array",
     [] {
       // A dictionary as DecodeParms next to a Filter array adds no message of its own.
       return makeDict({{"Filter", makeArray({makeName("Foo")})},
                        {"DecodeParms", makeDict({{"Predictor", makeInt(12)}})}});
     },
     "Error (4): Unknown filter 'Foo'\n", false},
    {"array with DP", [] {
       // F and DP, the short forms of the keys, are accepted too.
       return makeDict({{"F", makeArray({makeName("Foo"), makeName("Baz")})},
                        {"DP", makeArray({makeDict({})})}});
     },
     "Error (4): Unknown filter 'Foo'\nError (4): Unknown filter 'Baz'\n", false},
    {"empty array", [] { return makeDict({{"Filter", makeArray({})}}); }, "", true},
    {"number", [] { return makeDict({{"Filter", makeInt(5)}}); }, "Error (4): Bad 'Filter' attribute in stream\n",
     true},
    {"number in F", [] { return makeDict({{"F", makeInt(5)}}); }, "Error (4): Bad 'Filter' attribute in stream\n",
     true},
};

TEST(ApplyFilters, BuildsTheChainTheDictionaryNames) {
  std::string data = "xxxxabc";
  for (const FilterCase& c : kFilterCases) {
    PdfObject dict = c.dict();
    PdfObject copy;
    // The stored stream gets its own copy of the dictionary, while the original goes to
    // applyFilters and is released afterwards.
    dict.copyTo(&copy);
    MemStream* stored = new MemStream(data.data(), 4, 3, &copy);
    testing::internal::CaptureStderr();
    Stream* str = stored->applyFilters(&dict);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.messages) << c.what;
    // The stored stream comes back itself only when no decoder was put on top of it.
    EXPECT_EQ(str == stored, c.same) << c.what;
    // Whatever chain was built, its base stream is the stored stream.
    EXPECT_EQ(str->baseStream(), stored) << c.what;
    str->reset();
    // Undecodable data reads as empty.
    EXPECT_EQ(readToEnd(str), c.same ? "abc" : "") << c.what;
    dict.release();
    delete str;  // the whole chain, down to and including the stored stream
  }
}

TEST(ApplyFilters, NotADictionaryMeansNoFilter) {
  std::string data = "abc";
  MemStream* stored = memStreamAt(data, 0, 3);
  PdfObject none = nullObject();
  testing::internal::CaptureStderr();
  // A null in place of the dictionary returns the stored stream unchanged, and nothing is
  // reported.
  Stream* str = stored->applyFilters(&none);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(str, stored);
  delete str;
}

}  // namespace
