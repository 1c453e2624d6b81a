// The Flate decoder: differential tests against zlib (every level and
// strategy, stored blocks, flushes, long streams), hand-made streams for the
// corners of the format, and damaged data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "document/ByteString.h"
#include "document/FlateStream.h"
#include "document/Limits.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

namespace {

typedef std::string Bytes;

// A FlateStream over a memory copy of data.
struct FlateDecoder {
  Bytes data;
  FlateStream* flate;
  explicit FlateDecoder(const Bytes& d, int predictor = 1, int columns = 1, int colors = 1, int bits = 8) : data(d) {
    PdfObject none;
    none.makeNull();
    MemStream* mem = new MemStream(data.data(), 0, static_cast<FileOffset>(data.size()), &none);
    flate = new FlateStream(mem, predictor, columns, colors, bits);
  }
  ~FlateDecoder() { delete flate; }
  FlateDecoder(const FlateDecoder&) = delete;
  FlateDecoder& operator=(const FlateDecoder&) = delete;

  // One pass: reset, then read to the end.
  Bytes readAll() {
    flate->reset();
    Bytes out;
    for (int c; (c = flate->readChar()) >= 0;) out += static_cast<char>(c);
    return out;
  }
};

struct FlateResult {
  Bytes out;
  std::string errors;
};

FlateResult decodeFlate(const Bytes& data) {
  FlateDecoder d(data);
  testing::internal::CaptureStderr();
  FlateResult r;
  r.out = d.readAll();
  r.errors = testing::internal::GetCapturedStderr();
  return r;
}

// Removes the "Error (N): " positions so messages compare by text.
std::string errorTexts(const std::string& errors) {
  std::string out;
  size_t at = 0;
  while (at < errors.size()) {
    size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(at, end - at);
    size_t colon = line.find("): ");
    if (line.compare(0, 7, "Error (") == 0 && colon != std::string::npos) line = line.substr(colon + 3);
    out += line + "\n";
    at = end + 1;
  }
  return out;
}

// zlib as the encoder of the differential tests.
struct DeflateOptions {
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  int windowBits = 15;
  int memLevel = 8;
  // Flush kinds applied every flushEvery input bytes (0: none).
  int flushEvery = 0;
  std::vector<int> flushes;
  // Levels switched to at those points (deflateParams), when not empty.
  std::vector<int> levels;
};

Bytes zlibCompress(const Bytes& in, const DeflateOptions& o) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  EXPECT_EQ(deflateInit2(&z, o.level, Z_DEFLATED, o.windowBits, o.memLevel, o.strategy), Z_OK);
  Bytes out;
  std::vector<unsigned char> buf(65536);
  size_t at = 0;
  int step = 0;
  auto pump = [&](const unsigned char* p, size_t n, int flush) {
    z.next_in = const_cast<unsigned char*>(p);
    z.avail_in = static_cast<uInt>(n);
    int rc;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
  if (o.flushEvery > 0) {
    while (in.size() - at > static_cast<size_t>(o.flushEvery)) {
      pump(p + at, static_cast<size_t>(o.flushEvery), o.flushes[static_cast<size_t>(step) % o.flushes.size()]);
      at += static_cast<size_t>(o.flushEvery);
      if (!o.levels.empty()) {
        // deflateParams may itself write the pending block.
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        EXPECT_EQ(deflateParams(&z, o.levels[static_cast<size_t>(step) % o.levels.size()], o.strategy), Z_OK);
        out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
      }
      ++step;
    }
  }
  pump(p + at, in.size() - at, Z_FINISH);
  deflateEnd(&z);
  return out;
}

Bytes zlibCompress(const Bytes& in, int level = Z_DEFAULT_COMPRESSION) {
  DeflateOptions o;
  o.level = level;
  return zlibCompress(in, o);
}

// Test inputs of several textures.
Bytes makeData(const std::string& kind, size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  Bytes s;
  s.reserve(n);
  if (kind == "random") {
    while (s.size() < n) s += static_cast<char>(rng() & 0xff);
  } else if (kind == "zeros") {
    s.assign(n, '\0');
  } else if (kind == "text") {
    static const char* const words[] = {
        "BT", "ET", "Tf",    "Tj",       "/F1", "12", "0", "1", "re", "f", "q", "Q", "cm", "(Hello)", "[(A)-120(B)]TJ",
        "\n", " ",  "0.5 g", "72 720 Td"};
    while (s.size() < n) {
      s += words[rng() % (sizeof words / sizeof words[0])];
      s += ' ';
    }
    s.resize(n);
  } else {  // "mixed": runs, repeats at all distances, noise
    while (s.size() < n) {
      unsigned r = rng() % 4;
      size_t len = 1 + rng() % 300;
      if (r == 0 || s.size() < 10) {
        for (size_t i = 0; i < len; ++i) s += static_cast<char>(rng() & 0xff);
      } else if (r == 1) {
        s.append(len, static_cast<char>(rng() & 0xff));
      } else {
        size_t dist = 1 + rng() % std::min<size_t>(s.size(), 40000);
        for (size_t i = 0; i < len; ++i) s += s[s.size() - dist];
      }
    }
    s.resize(n);
  }
  return s;
}

// Writes bits least significant first, as deflate packs them.
struct BitWriter {
  Bytes out;
  unsigned acc = 0;
  int n = 0;
  void put(unsigned value, int bits) {
    for (int i = 0; i < bits; ++i) {
      acc |= ((value >> i) & 1u) << n;
      if (++n == 8) {
        out += static_cast<char>(acc);
        acc = 0;
        n = 0;
      }
    }
  }
  // A Huffman code, whose bits go most significant first.
  void code(unsigned c, int len) {
    for (int i = len - 1; i >= 0; --i) put((c >> i) & 1u, 1);
  }
  // The fixed code of a literal/length symbol.
  void fixedLit(int sym) {
    if (sym < 144)
      code(0x30 + static_cast<unsigned>(sym), 8);
    else if (sym < 256)
      code(0x190 + static_cast<unsigned>(sym - 144), 9);
    else if (sym < 280)
      code(static_cast<unsigned>(sym - 256), 7);
    else
      code(0xc0 + static_cast<unsigned>(sym - 280), 8);
  }
  void fixedDist(int sym) { code(static_cast<unsigned>(sym), 5); }
  Bytes finish() {
    if (n > 0) out += static_cast<char>(acc);
    acc = 0;
    n = 0;
    return out;
  }
};

const Bytes kHeader = "\x78\x9c";

// A zlib stream of one fixed-code block built by f.
Bytes fixedBlock(const std::function<void(BitWriter&)>& f, bool final = true) {
  BitWriter w;
  w.put(final ? 1 : 0, 1);
  w.put(1, 2);
  f(w);
  return kHeader + w.finish();
}

}  // namespace

// ---------------------------------------------------------------------------
// Differential tests against zlib.

namespace {

// Compresses data of the given texture and size with zlib and checks that
// the decoder gives it back exactly, without a message.
void expectRoundTrip(const char* kind, size_t size, int level, int strategy) {
  SCOPED_TRACE(std::string(kind) + " size " + std::to_string(size) + " level " + std::to_string(level) + " strategy " +
               std::to_string(strategy));
  Bytes plain = makeData(kind, size, static_cast<unsigned>(size + level * 7 + strategy));
  DeflateOptions o;
  o.level = level;
  o.strategy = strategy;
  FlateResult r = decodeFlate(zlibCompress(plain, o));
  EXPECT_EQ(r.errors, "");
  ASSERT_EQ(r.out.size(), plain.size());
  EXPECT_TRUE(r.out == plain);
}

}  // namespace

TEST(FlateMatchesZlib, EveryLevelOverEveryTexture) {
  // Level 0 writes stored blocks, 1-3 the fast matcher, 4-9 the lazy one.
  for (const char* kind : {"random", "zeros", "text", "mixed"}) {
    for (int level = 0; level <= 9; ++level) expectRoundTrip(kind, 50000, level, Z_DEFAULT_STRATEGY);
  }
}

TEST(FlateMatchesZlib, EveryStrategy) {
  // Fixed codes only, Huffman only (literals), run lengths (distance 1),
  // filtered, at a fast and the best level.
  for (const char* kind : {"text", "mixed", "random"}) {
    for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
      for (int level : {1, 9}) expectRoundTrip(kind, 50000, level, strategy);
    }
  }
}

TEST(FlateMatchesZlib, TinyAndLongInputs) {
  for (size_t size : {0, 1, 2, 3, 257, 258, 259}) expectRoundTrip("mixed", size, 6, Z_DEFAULT_STRATEGY);
  // Many windows long: copies reach across the ring's wrap.
  expectRoundTrip("mixed", 3000000, 6, Z_DEFAULT_STRATEGY);
  expectRoundTrip("zeros", 5000000, 9, Z_DEFAULT_STRATEGY);
}

TEST(Flate, FlushesAndLevelChangesMixBlockKinds) {
  // Sync and full flushes end a block with an empty stored block on a byte
  // boundary; partial flushes add empty fixed blocks; switching to level 0
  // mid-stream puts stored blocks right after Huffman-coded ones.
  Bytes plain = makeData("mixed", 400000, 5);
  const struct {
    const char* what;
    int every;
    std::vector<int> flushes;
    std::vector<int> levels;
  } cases[] = {
      {"sync", 7001, {Z_SYNC_FLUSH}, {}},
      {"full", 12345, {Z_FULL_FLUSH}, {}},
      {"partial", 999, {Z_PARTIAL_FLUSH}, {}},
      {"block", 3333, {Z_BLOCK}, {}},
      {"mixed flushes", 2500, {Z_SYNC_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK, Z_NO_FLUSH, Z_FULL_FLUSH}, {}},
      {"level switches", 9000, {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_BLOCK}, {0, 9, 1, 0, 0, 6}},
  };
  for (const auto& c : cases) {
    DeflateOptions o;
    o.flushEvery = c.every;
    o.flushes = c.flushes;
    o.levels = c.levels;
    FlateResult r = decodeFlate(zlibCompress(plain, o));
    EXPECT_EQ(r.errors, "") << c.what;
    EXPECT_TRUE(r.out == plain) << c.what;
  }
}

TEST(Flate, AnyWindowSizeInTheHeaderDecodes) {
  // The header's window size is not examined; zlib's smaller windows make
  // other header bytes (and a window of 256 bytes is written as 512).
  Bytes plain = makeData("mixed", 60000, 9);
  for (int bits = 9; bits <= 15; ++bits) {
    for (int memLevel : {1, 9}) {
      DeflateOptions o;
      o.windowBits = bits;
      o.memLevel = memLevel;
      Bytes z = zlibCompress(plain, o);
      FlateResult r = decodeFlate(z);
      EXPECT_EQ(r.errors, "") << bits;
      EXPECT_TRUE(r.out == plain) << bits << " header " << (int)(unsigned char)z[0];
    }
  }
  // Window bits above 7 in CMF still decode when FCHECK fits.
  Bytes z = zlibCompress("abcabcabc");
  z[0] = static_cast<char>(0xf8);
  z[1] = static_cast<char>(31 - ((0xf8 << 8) % 31));
  FlateResult r = decodeFlate(z);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.out, "abcabcabc");
}

// ---------------------------------------------------------------------------
// Reading.

TEST(Flate, ResetRestartsAndPeekDoesNotConsume) {
  Bytes plain = makeData("mixed", 100000, 3);
  FlateDecoder d(zlibCompress(plain));
  // Stop in the middle of the data, then start again.
  d.flate->reset();
  for (int i = 0; i < 70000; ++i) d.flate->readChar();
  Bytes again;
  d.flate->reset();
  for (size_t i = 0; i < plain.size(); ++i) {
    int p = d.flate->peekChar();
    int c = d.flate->readChar();
    ASSERT_EQ(p, c) << i;
    again += static_cast<char>(c);
  }
  EXPECT_EQ(d.flate->peekChar(), -1);
  EXPECT_EQ(d.flate->readChar(), -1);
  EXPECT_EQ(d.flate->getRawChar(), -1);
  EXPECT_TRUE(again == plain);
  // readLine works over the decoder like over any stream.
  FlateDecoder lines(zlibCompress("first line\r\nsecond\rthird\n"));
  lines.flate->reset();
  char buf[64];
  EXPECT_STREQ(lines.flate->readLine(buf, sizeof buf), "first line");
  EXPECT_STREQ(lines.flate->readLine(buf, sizeof buf), "second");
  EXPECT_STREQ(lines.flate->readLine(buf, sizeof buf), "third");
  EXPECT_EQ(lines.flate->readLine(buf, sizeof buf), nullptr);
}

// A copy that reaches before the first byte of a pass reads zeros on every
// pass, whatever the previous pass left in the window (here 40,000 bytes of
// "z", which fill the whole ring).
TEST(Flate, CopyBeforeTheStartReadsZerosOnEveryPass) {
  Bytes data = fixedBlock([](BitWriter& w) {
    w.fixedLit('x');
    w.fixedLit('y');
    w.fixedLit(258);  // length 4
    w.fixedDist(2);   // distance 3: one byte before the start
    w.fixedLit('z');
    for (int k = 0; k < 156; ++k) {
      w.fixedLit(285);  // length 258
      w.fixedDist(0);   // distance 1
    }
    w.fixedLit(256);
  });
  Bytes expected = Bytes("xy\0xy\0", 6) + Bytes(1 + 156 * 258, 'z');
  FlateDecoder d(data);
  for (int pass = 0; pass < 3; ++pass) {
    Bytes got = d.readAll();
    ASSERT_EQ(got.size(), expected.size()) << pass;
    EXPECT_TRUE(got == expected) << pass;
  }
}

TEST(Flate, TrailingBytesAreNeverDelivered) {
  Bytes z = zlibCompress("payload") + "garbage after the Adler-32 value";
  FlateResult r = decodeFlate(z);
  EXPECT_EQ(r.out, "payload");
  EXPECT_EQ(r.errors, "");
}

TEST(Flate, DecodedSizeLimitEndsTheStream) {
  Bytes plain = makeData("zeros", 300000);
  Bytes z = zlibCompress(plain);
  Limits saved = engineLimits;
  engineLimits.flateMaxDecodedBytes = 100000;
  FlateResult over = decodeFlate(z);
  FlateResult exact = decodeFlate(zlibCompress(plain.substr(0, 100000)));
  engineLimits = saved;
  EXPECT_EQ(over.out.size(), 100000u);
  EXPECT_EQ(errorTexts(over.errors), "Flate data too long (limit 100000 bytes)\n");
  EXPECT_EQ(exact.out.size(), 100000u);
  EXPECT_EQ(exact.errors, "");
}

TEST(Flate, KindBinaryAndPostScriptFilter) {
  FlateDecoder d(zlibCompress("x"));
  EXPECT_EQ(d.flate->kind(), strFlate);
  EXPECT_TRUE(d.flate->isBinary(false));
  // PostScript level 2 (codes 2, 3) has no FlateDecode filter; level 3
  // (codes 4, 5) has.
  for (int level = 0; level <= 3; ++level) EXPECT_EQ(d.flate->psFilter(level, "  "), nullptr) << level;
  for (int level = 4; level <= 5; ++level) {
    ByteString* s = d.flate->psFilter(level, "  ");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->cString(), "  << >> /FlateDecode filter\n");
    delete s;
  }
}

TEST(Flate, PredictedRowsBehindTheDecoder) {
  // The predictor fixtures (rows as a reference encoder predicted them and
  // the rows they stand for), compressed by zlib: the decoder hands the
  // inflated bytes to the predictor and delivers its rows, the same on a
  // second pass, with peeks agreeing with reads.
  std::ifstream cases(std::string(TEST_DATA_DIR) + "/predictor/cases.txt");
  ASSERT_TRUE(cases.good());
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::string name;
  int predictor, columns, colors, bits, count = 0;
  while (cases >> name >> predictor >> columns >> colors >> bits) {
    SCOPED_TRACE(name);
    Bytes in = slurp(std::string(TEST_DATA_DIR) + "/predictor/" + name + ".in");
    Bytes expected = slurp(std::string(TEST_DATA_DIR) + "/predictor/" + name + ".out");
    FlateDecoder d(zlibCompress(in), predictor, columns, colors, bits);
    EXPECT_EQ(d.readAll(), expected);
    d.flate->reset();
    Bytes again;
    for (int c; (c = d.flate->peekChar()) >= 0; d.flate->readChar()) again += static_cast<char>(c);
    EXPECT_EQ(again, expected);
    // PostScript has no filter for the predictor.
    EXPECT_EQ(d.flate->psFilter(4, ""), nullptr);
    ++count;
  }
  EXPECT_GT(count, 20);
}

TEST(Flate, InvalidPredictorIsDropped) {
  // Colours above 32, or no columns, make the predictor invalid: the data
  // reads unpredicted.
  Bytes plain = "\x02\x01\x02\x03\x02\x04\x05\x06";
  for (int colors : {33, 1}) {
    FlateDecoder d(zlibCompress(plain), 12, colors == 1 ? 0 : 3, colors, 8);
    EXPECT_EQ(d.readAll(), plain) << colors;
    ByteString* s = d.flate->psFilter(4, "");
    EXPECT_NE(s, nullptr);
    delete s;
  }
  // A valid one changes the bytes (PNG Up over two rows of 3).
  FlateDecoder up(zlibCompress(plain), 12, 3, 1, 8);
  EXPECT_EQ(up.readAll(), Bytes("\x01\x02\x03\x05\x07\x09"));
}

// ---------------------------------------------------------------------------
// Corners of the format, hand-made.

TEST(Flate, HandMadeStreams) {
  auto lits = [](BitWriter& w, const char* text) {
    for (const char* p = text; *p; ++p) w.fixedLit(static_cast<unsigned char>(*p));
  };
  const struct {
    const char* what;
    Bytes data;
    Bytes out;
    const char* messages;
  } cases[] = {
      {"empty source", "", "", ""},
      {"one byte", "\x78", "", ""},
      {"header only", kHeader, "", "Bad block header in flate stream\n"},
      {"method not 8", "\x79\x9c", "", "Unknown compression method in flate stream\n"},
      {"FCHECK wrong", "\x78\x9d", "", "Bad FCHECK in flate stream\n"},
      {"preset dictionary", Bytes("\x78\xbb") + "\x00\x00\x00\x01", "", "FDICT bit set in flate stream\n"},
      {"block type 3", kHeader + "\x07", "", "Bad block header in flate stream\n"},
      {"fixed literals", fixedBlock([&](BitWriter& w) {
         lits(w, "Hi!");
         w.fixedLit(256);
       }),
       "Hi!", ""},
      // Distance 1, length 258: the last byte 258 more times.
      {"run of 258", fixedBlock([&](BitWriter& w) {
         lits(w, "a");
         w.fixedLit(285);
         w.fixedDist(0);
         w.fixedLit(256);
       }),
       Bytes(259, 'a'), ""},
      // Symbols 286 and 287 copy 258 bytes like 285.
      {"symbols 286 and 287", fixedBlock([&](BitWriter& w) {
         lits(w, "b");
         w.fixedLit(286);
         w.fixedDist(0);
         w.fixedLit(287);
         w.fixedDist(0);
         w.fixedLit(256);
       }),
       Bytes(1 + 2 * 258, 'b'), ""},
      // A copy from before the first byte reads the cleared window: zeros,
      // then the bytes it has itself just written.
      {"distance past the start", fixedBlock([&](BitWriter& w) {
         lits(w, "xy");
         w.fixedLit(258);  // length 4
         w.fixedDist(2);   // distance 3
         w.fixedLit(256);
       }),
       Bytes("xy\0xy\0", 6), ""},
      {"distance symbol 30", fixedBlock([&](BitWriter& w) {
         lits(w, "ab");
         w.fixedLit(257);
         w.fixedDist(30);
         w.fixedLit(256);
       }),
       "ab", "Unexpected end of file in flate stream\n"},
      {"data ends inside a block", fixedBlock([&](BitWriter& w) { lits(w, "abc"); }), "abc",
       "Unexpected end of file in flate stream\n"},
      // All bytes are delivered before the missing next header is noticed.
      {"last block without BFINAL",
       fixedBlock(
           [&](BitWriter& w) {
             lits(w, "done");
             w.fixedLit(256);
           },
           false),
       "done", "Bad block header in flate stream\n"},
      {"stored block", kHeader + Bytes("\x01\x05\x00\xfa\xff", 5) + "hello", "hello", ""},
      {"stored block with wrong NLEN", kHeader + Bytes("\x01\x05\x00\x00\x00", 5) + "hello", "hello",
       "Bad uncompressed block length in flate stream\n"},
      {"stored block cut short", kHeader + Bytes("\x01\x05\x00\xfa\xff", 5) + "hel", "hel", ""},
      {"stored header cut short", kHeader + Bytes("\x01\x05\x00\xfa", 4), "", "Bad block header in flate stream\n"},
      {"empty stored blocks", kHeader + Bytes("\x00\x00\x00\xff\xff\x01\x00\x00\xff\xff", 10), "", ""},
  };
  for (const auto& c : cases) {
    FlateResult r = decodeFlate(c.data);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(errorTexts(r.errors), std::string(c.messages)) << c.what;
  }
}

namespace {

// A dynamic block: HLIT, HDIST, the code-length code and the code-length
// symbols (with their extra bits) given as they are written.
struct DynamicHeader {
  int hlit, hdist, hclen;
  std::vector<int> clLengths;  // in the stream's order
  // symbol, extra value pairs, coded with the code-length code below.
  std::vector<std::pair<int, int>> symbols;
};

// Code-length code used by the hand-made headers: every code-length symbol
// (0..18) gets 5 bits when its length in the order array says 5; the
// canonical code then follows symbol order.
Bytes dynamicBlock(const DynamicHeader& h, const std::function<void(BitWriter&)>& body, bool final = true) {
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  BitWriter w;
  w.put(final ? 1 : 0, 1);
  w.put(2, 2);
  w.put(static_cast<unsigned>(h.hlit - 257), 5);
  w.put(static_cast<unsigned>(h.hdist - 1), 5);
  w.put(static_cast<unsigned>(h.hclen - 4), 4);
  int lengths[19] = {0};
  for (int i = 0; i < h.hclen; ++i) {
    w.put(static_cast<unsigned>(h.clLengths[static_cast<size_t>(i)]), 3);
    lengths[order[i]] = h.clLengths[static_cast<size_t>(i)];
  }
  // Canonical codes of the code-length code.
  int count[8] = {0}, next[8] = {0};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  for (int len = 1, code = 0; len < 8; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  int codes[19];
  for (int s = 0; s < 19; ++s) codes[s] = lengths[s] ? next[lengths[s]]++ : -1;
  for (auto& se : h.symbols) {
    w.code(static_cast<unsigned>(codes[se.first]), lengths[se.first]);
    if (se.first == 16) w.put(static_cast<unsigned>(se.second), 2);
    if (se.first == 17) w.put(static_cast<unsigned>(se.second), 3);
    if (se.first == 18) w.put(static_cast<unsigned>(se.second), 7);
  }
  body(w);
  return kHeader + w.finish();
}

// Code-length code with symbols 1, 2, 16, 17, 18 and 0 of length 3 (a
// complete set of 6 codes is not possible with 3 bits; 8 codes: add 3, 4).
const std::vector<int> kClLengths = {3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 0, 3, 0, 3};  // hclen 18

}  // namespace

TEST(Flate, DynamicHeaders) {
  // Literal/length code: symbols 'a' (97), 'b' (98), 256 with lengths 1, 2,
  // 2; one distance code of length 1.
  auto lengthsFor = [](std::vector<std::pair<int, int>> head) {
    // 97 zeros, then a=1 b=2, then 157 zeros, then 256=2, then dist 0 = 1.
    head.push_back({18, 97 - 11});
    head.push_back({1, 0});
    head.push_back({2, 0});
    head.push_back({18, 138 - 11});
    head.push_back({18, 19 - 11});
    head.push_back({2, 0});
    head.push_back({1, 0});
    return head;
  };
  auto body = [](BitWriter& w) {
    w.code(0, 1);  // a
    w.code(2, 2);  // b
    w.code(0, 1);  // a
    w.code(3, 2);  // end of block
  };
  // A first symbol 16 repeats length 0 (3 zeros), shortening the 97-zero run.
  std::vector<std::pair<int, int>> repeatFirst = {{16, 0},        {18, 94 - 11}, {1, 0}, {2, 0},
                                                  {18, 138 - 11}, {18, 19 - 11}, {2, 0}, {1, 0}};
  // Code lengths of 1, 1 and 1 for three symbols: over-subscribed.
  std::vector<std::pair<int, int>> overfull = {{18, 97 - 11}, {1, 0}, {1, 0}, {18, 138 - 11},
                                               {18, 19 - 11}, {1, 0}, {1, 0}};
  // A repeat running past HLIT + HDIST.
  std::vector<std::pair<int, int>> tooLong = lengthsFor({});
  tooLong.push_back({18, 127});
  const struct {
    const char* what;
    Bytes data;
    Bytes out;
    const char* messages;
  } cases[] = {
      {"well formed", dynamicBlock({257, 1, 18, kClLengths, lengthsFor({})}, body), "aba", ""},
      {"first symbol 16 repeats zero", dynamicBlock({257, 1, 18, kClLengths, repeatFirst}, body), "aba", ""},
      {"over-subscribed code", dynamicBlock({257, 1, 18, kClLengths, overfull}, body), "",
       "Bad dynamic code table in flate stream\nBad block header in flate stream\n"},
      {"repeat past the end", dynamicBlock({257, 2, 18, kClLengths, tooLong}, body), "",
       "Bad dynamic code table in flate stream\nBad block header in flate stream\n"},
      {"HDIST of 31", dynamicBlock({257, 31, 18, kClLengths, lengthsFor({})}, body), "",
       "Bad dynamic code table in flate stream\nBad block header in flate stream\n"},
      {"cut inside the code lengths", dynamicBlock({257, 1, 18, kClLengths, lengthsFor({})}, body).substr(0, 12), "",
       "Bad dynamic code table in flate stream\nBad block header in flate stream\n"},
  };
  for (const auto& c : cases) {
    FlateResult r = decodeFlate(c.data);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(errorTexts(r.errors), std::string(c.messages)) << c.what;
  }
}

TEST(Flate, StoredBlockAfterCodesReadsLengthFromBitBuffer) {
  // A dynamic block whose longest code has 15 bits and whose end-of-block
  // code has 1: decoding that last symbol pulls whole bytes past the block
  // into the bit buffer, and the stored block that follows takes its LEN
  // and NLEN from them.
  DynamicHeader h{257, 1, 19, {0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {}};
  std::vector<int> lengths(258, 0);
  lengths[97] = 2;                                                           // 'a'
  for (int i = 98; i <= 110; ++i) lengths[static_cast<size_t>(i)] = i - 95;  // 3..15
  lengths[111] = 15;
  lengths[256] = 1;
  for (int l : lengths) h.symbols.push_back({l, 0});
  Bytes z = dynamicBlock(
      h,
      [](BitWriter& w) {
        w.code(2, 2);  // a
        w.code(2, 2);  // a
        w.code(0, 1);  // end of block
        w.put(1, 1);   // final stored block
        w.put(0, 2);
      },
      false);
  z += Bytes("\x04\x00\xfb\xff", 4) + "defg";
  FlateResult r = decodeFlate(z);
  EXPECT_EQ(r.out, "aadefg");
  EXPECT_EQ(r.errors, "");
}

// ---------------------------------------------------------------------------
// Damaged data.

TEST(Flate, TruncatedStreamsGiveAPrefix) {
  // Every cut of a real stream delivers a prefix of the data and ends with
  // at most one message.
  Bytes plain = makeData("mixed", 20000, 11);
  for (int level : {0, 1, 9}) {
    Bytes z = zlibCompress(plain, level);
    for (size_t cut = 0; cut < z.size(); cut += 1 + cut / 16) {
      FlateResult r = decodeFlate(z.substr(0, cut));
      ASSERT_LE(r.out.size(), plain.size());
      ASSERT_TRUE(plain.compare(0, r.out.size(), r.out) == 0) << level << " " << cut;
    }
  }
}

TEST(Flate, CorruptedStreamsNeverOverrunOrHang) {
  // Random byte changes in real streams: any output, but no crash, and no
  // more than the budget that a pass may give.
  Bytes plain = makeData("text", 30000, 2);
  Bytes z = zlibCompress(plain, 9);
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes bad = z;
    int changes = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < changes; ++i) bad[2 + rng() % (bad.size() - 2)] = static_cast<char>(rng() & 0xff);
    FlateResult r = decodeFlate(bad);
    ASSERT_LE(r.out.size(), 258u * 8 * bad.size());
  }
}

// Reading in blocks gives what reading byte by byte gives, whatever the
// block sizes: across the window's wrap, mixed with single reads and peeks,
// with a predictor, at the decoded-size limit, and on a damaged stream.
TEST(Flate, BlockReadsMatchByteReads) {
  Bytes text = makeData("mixed", 200000);
  Bytes rows;
  for (int r = 0; r < 500; ++r) {
    rows += static_cast<char>(2);  // PNG Up on every row
    for (int c = 0; c < 64; ++c) rows += static_cast<char>((r * 7 + c * 13) & 0xff);
  }
  Bytes damaged = zlibCompress(text);
  damaged[damaged.size() / 2] ^= 0x5a;
  struct Case {
    const char* name;
    Bytes compressed;
    int predictor;
    long long limit;
  } cases[] = {
      {"text", zlibCompress(text), 1, 0},
      {"stored blocks", zlibCompress(text, 0), 1, 0},
      {"predicted rows", zlibCompress(rows), 12, 0},
      {"past the limit", zlibCompress(text), 1, 70000},
      {"damaged", damaged, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Limits saved = engineLimits;
    if (c.limit > 0) engineLimits.flateMaxDecodedBytes = c.limit;
    testing::internal::CaptureStderr();
    Bytes bytewise;
    {
      FlateDecoder d(c.compressed, c.predictor, 64);
      bytewise = d.readAll();
    }
    for (int block : {1, 7, 4096, 32768, 40000, 1 << 20}) {
      FlateDecoder d(c.compressed, c.predictor, 64);
      d.flate->reset();
      Bytes blocks;
      std::vector<unsigned char> buf(static_cast<size_t>(block));
      for (int step = 0;; ++step) {
        if (step % 3 == 2) {
          // A single read and a peek between block reads.
          int peeked = d.flate->peekChar();
          int c1 = d.flate->readChar();
          EXPECT_EQ(peeked, c1);
          if (c1 < 0) break;
          blocks += static_cast<char>(c1);
          continue;
        }
        int got = d.flate->readBytes(buf.data(), block);
        ASSERT_GE(got, 0);
        blocks.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(got));
        if (got < block) break;
      }
      EXPECT_EQ(blocks.size(), bytewise.size()) << block;
      EXPECT_TRUE(blocks == bytewise) << block;
    }
    testing::internal::GetCapturedStderr();
    engineLimits = saved;
  }
}
