// The MQ arithmetic decoder: round trips through an independent test-side
// encoder (every state of the probability table visited), the end-of-data
// and marker rules, limited sources, and the integer and symbol-ID
// procedures. The table itself is also proven against jbig2dec by the JBIG2
// region tests.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MQEncoder.h"
#include "document/MQArithmeticDecoder.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

namespace {

// A memory stream over a copy of the data that counts the bytes read.
struct Source {
  std::string data;
  MemStream* stream;
  explicit Source(const std::string& d) : data(d) {
    PdfObject none;
    none.makeNull();
    stream = new MemStream(data.data(), 0, static_cast<FileOffset>(data.size()), &none);
    stream->reset();
  }
  ~Source() { delete stream; }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  long long consumed() { return stream->position(); }
};

struct Decision {
  int bit;
  unsigned cx;
};

std::vector<Decision> randomDecisions(unsigned seed, int n, int contexts, double skew) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Decision> d(static_cast<size_t>(n));
  for (auto& x : d) {
    x.cx = static_cast<unsigned>(rng() % static_cast<unsigned>(contexts));
    // Each context leans its own way, so states move both up and down.
    double p = (x.cx & 1) ? skew : 1 - skew;
    x.bit = u(rng) < p ? 1 : 0;
  }
  return d;
}

std::string encode(const std::vector<Decision>& ds, int contexts) {
  testmq::Encoder e;
  testmq::Contexts s(static_cast<size_t>(contexts));
  for (const auto& d : ds) e.encode(d.bit, d.cx, s);
  return e.flush();
}

TEST(MQArithmeticDecoder, RoundTripsThroughAnIndependentEncoder) {
  struct Case {
    int n, contexts;
    double skew;
  } cases[] = {{1, 1, 0.5}, {100, 1, 0.02}, {20000, 16, 0.5}, {20000, 16, 0.97}, {50000, 512, 0.9}, {20000, 3, 0.999}};
  unsigned seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<Decision> ds = randomDecisions(seed++, c.n, c.contexts, c.skew);
    Source src(encode(ds, c.contexts));
    MQDecoderStats stats(c.contexts);
    MQArithmeticDecoder dec;
    dec.setSource(src.stream);
    dec.begin();
    int mismatches = 0;
    for (const auto& d : ds) mismatches += dec.decodeDecision(d.cx, &stats) != d.bit;
    EXPECT_EQ(mismatches, 0);
  }
}

// Contexts of many different leanings, each starting at state 0, walk the
// whole table: the fast-attack states of the start, the slow ones of long
// runs and the LPS transitions back.
TEST(MQArithmeticDecoder, VisitsEveryProbabilityState) {
  const int contexts = 64;
  std::vector<Decision> ds;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 60000; ++i) {
    unsigned cx = static_cast<unsigned>(rng() % contexts);
    double p = (cx + 0.5) / contexts;
    p = p * p * p;  // many contexts with a rare LPS, a few near even
    ds.push_back({u(rng) < p ? 1 : 0, cx});
  }
  Source src(encode(ds, contexts));
  MQDecoderStats stats(contexts);
  MQArithmeticDecoder dec;
  dec.setSource(src.stream);
  dec.begin();
  std::vector<bool> seen(47, false);
  int mismatches = 0;
  for (const auto& d : ds) {
    seen[static_cast<size_t>(stats.stateAt(static_cast<int>(d.cx)) >> 1)] = true;
    mismatches += dec.decodeDecision(d.cx, &stats) != d.bit;
  }
  EXPECT_EQ(mismatches, 0);
  // State 46 is reached only through setState.
  for (int i = 0; i < 46; ++i) EXPECT_TRUE(seen[static_cast<size_t>(i)]) << i;
}

TEST(MQArithmeticDecoder, TableRowsHoldTheirInvariants) {
  const testmq::QeRow* t = testmq::qeTable();
  for (int i = 0; i < 47; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kMQProbabilityStates[i].qe, t[i].qe << 16);
    EXPECT_EQ(kMQProbabilityStates[i].nextMps, t[i].nmps);
    EXPECT_EQ(kMQProbabilityStates[i].nextLps, t[i].nlps);
    EXPECT_EQ(kMQProbabilityStates[i].switchMps, t[i].sw);
  }
  EXPECT_EQ(kMQProbabilityStates[46].nextMps, 46);
  EXPECT_EQ(kMQProbabilityStates[46].nextLps, 46);
}

// State 46 keeps Qe 0x5601 and never moves: the decoder uses it for
// uniform, non-adapting decisions.
TEST(MQArithmeticDecoder, FixedStateNeverAdapts) {
  MQDecoderStats stats(2);
  stats.setState(1, 46, 0);
  EXPECT_EQ(stats.stateAt(1), 92);
  Source src(std::string("\x12\x34\x56\x78\x9a\xbc\xde\xf0", 8));
  MQArithmeticDecoder dec;
  dec.setSource(src.stream);
  dec.begin();
  for (int i = 0; i < 64; ++i) {
    dec.decodeDecision(1, &stats);
    ASSERT_EQ(stats.stateAt(1) >> 1, 46);
  }
}

// Data that ends early decodes as if 0xFF bytes followed; a limited source
// never reads past its length, and finish() consumes exactly what is left.
TEST(MQArithmeticDecoder, EndOfDataReadsAsFFBytes) {
  std::vector<Decision> ds = randomDecisions(11, 3000, 8, 0.8);
  std::string coded = encode(ds, 8);
  std::string cut = coded.substr(0, coded.size() / 2);

  auto decodeAll = [&](const std::string& data, bool limitedSource, int limit, long long* consumed) {
    Source src(data + "TAIL");
    MQDecoderStats stats(8);
    MQArithmeticDecoder dec;
    if (limitedSource)
      dec.setSource(src.stream, limit);
    else
      dec.setSource(src.stream);
    dec.begin();
    std::vector<int> bits;
    for (size_t i = 0; i < ds.size(); ++i) bits.push_back(dec.decodeDecision(ds[i].cx, &stats));
    dec.finish();
    *consumed = src.consumed();
    return bits;
  };
  long long consumed = 0;
  std::string padded = cut + std::string(coded.size(), '\xFF');
  std::vector<int> expect = decodeAll(padded, true, static_cast<int>(padded.size()), &consumed);
  EXPECT_EQ(consumed, static_cast<long long>(padded.size()));
  std::vector<int> limitedBits = decodeAll(cut, true, static_cast<int>(cut.size()), &consumed);
  EXPECT_EQ(limitedBits, expect);
  EXPECT_EQ(consumed, static_cast<long long>(cut.size()));

  // Unlimited over a stream that really ends: same bits.
  Source src(cut);
  MQDecoderStats stats(8);
  MQArithmeticDecoder dec;
  dec.setSource(src.stream);
  dec.begin();
  std::vector<int> endBits;
  for (size_t i = 0; i < ds.size(); ++i) endBits.push_back(dec.decodeDecision(ds[i].cx, &stats));
  EXPECT_EQ(endBits, expect);
}

// 0xFF followed by a byte above 0x8F is a marker: the decoder stops there
// and feeds 1-bits, exactly as it does at the end of the data.
TEST(MQArithmeticDecoder, MarkerIsNeverConsumed) {
  std::vector<Decision> ds = randomDecisions(5, 2000, 4, 0.7);
  std::string coded = encode(ds, 4);
  size_t cut = coded.size() / 3;
  std::string withMarker = coded.substr(0, cut) + "\xFF\x90" + std::string(50, '\x00');
  std::string atEnd = coded.substr(0, cut);
  auto run = [&](const std::string& data, long long* pos) {
    Source src(data);
    MQDecoderStats stats(4);
    MQArithmeticDecoder dec;
    dec.setSource(src.stream);
    dec.begin();
    std::vector<int> bits;
    for (const auto& d : ds) bits.push_back(dec.decodeDecision(d.cx, &stats));
    *pos = src.consumed();
    return bits;
  };
  long long p1 = 0, p2 = 0;
  EXPECT_EQ(run(withMarker, &p1), run(atEnd, &p2));
  // Byte 0 is the 0xFF, byte 1 the marker byte: nothing after it is read.
  EXPECT_EQ(p1, static_cast<long long>(cut + 2));
}

// begin() takes in three bytes. A first piece of two or three bytes ends
// within that look-ahead; continueWith() then fetches the look-ahead bytes
// that came from past its end, so the pieces decode like one run. A piece of
// one byte has already put a 0xFF into the code register; the join still
// neither loses nor doubles a byte.
TEST(MQArithmeticDecoder, ContinueWithJoinsPieces) {
  std::vector<Decision> ds = randomDecisions(9, 4000, 8, 0.85);
  std::string coded = encode(ds, 8);
  for (int split : {1, 2, 3}) {
    SCOPED_TRACE(split);
    Source src(coded);
    MQDecoderStats stats(8);
    MQArithmeticDecoder dec;
    dec.setSource(src.stream, split);
    dec.begin();
    dec.continueWith(static_cast<int>(coded.size()) - split);
    if (split > 1) {
      int mismatches = 0;
      for (const auto& d : ds) mismatches += dec.decodeDecision(d.cx, &stats) != d.bit;
      EXPECT_EQ(mismatches, 0);
    }
    dec.finish();
    EXPECT_EQ(src.consumed(), static_cast<long long>(coded.size()));
  }
}

TEST(MQArithmeticDecoder, IntegersRoundTrip) {
  std::vector<long long> values = {0,   1,    -1,    2,     3,     4,      -4,    19,   20,   -20,
                                   83,  84,   339,   340,   -340,  4435,   4436,  -4436, 100000, -100000,
                                   2147483647LL, -2147483647LL};
  std::mt19937 rng(1);
  for (int i = 0; i < 300; ++i) values.push_back(static_cast<long long>(rng() % 10000) - 5000);
  testmq::Encoder e;
  testmq::Contexts s(512);
  for (size_t i = 0; i < values.size(); ++i) {
    testmq::encodeInteger(e, s, values[i]);
    if (i % 50 == 0) testmq::encodeInteger(e, s, 0, true);
  }
  Source src(e.flush());
  MQDecoderStats stats(512);
  MQArithmeticDecoder dec;
  dec.setSource(src.stream);
  dec.begin();
  for (size_t i = 0; i < values.size(); ++i) {
    int v = 12345;
    ASSERT_TRUE(dec.decodeInteger(&v, &stats)) << i;
    ASSERT_EQ(v, values[i]) << i;
    if (i % 50 == 0) {
      int untouched = 777;
      ASSERT_FALSE(dec.decodeInteger(&untouched, &stats));
      EXPECT_EQ(untouched, 777);
    }
  }
}

// The contexts of the integer procedure stay below 512 however many value
// bits follow: a table of exactly 512 contexts holds them (the sanitizers
// would catch a context past its end).
TEST(MQArithmeticDecoder, IntegerContextsSaturate) {
  Source src(std::string(64, '\x00'));
  MQDecoderStats stats(512);
  MQArithmeticDecoder dec;
  dec.setSource(src.stream);
  dec.begin();
  int v;
  for (int i = 0; i < 200; ++i) dec.decodeInteger(&v, &stats);
  SUCCEED();
}

TEST(MQArithmeticDecoder, SymbolIdsRoundTrip) {
  for (int len : {0, 1, 3, 9}) {
    SCOPED_TRACE(len);
    testmq::Encoder e;
    testmq::Contexts s(static_cast<size_t>(2) << len);
    std::mt19937 rng(static_cast<unsigned>(len));
    std::vector<unsigned> ids;
    for (int i = 0; i < 500; ++i) ids.push_back(static_cast<unsigned>(rng() % (1u << len)));
    for (unsigned id : ids) testmq::encodeSymbolId(e, s, id, len);
    Source src(e.flush());
    MQDecoderStats stats(1 << len);
    MQArithmeticDecoder dec;
    dec.setSource(src.stream);
    dec.begin();
    for (unsigned id : ids) ASSERT_EQ(dec.decodeSymbolId(static_cast<unsigned>(len), &stats), id);
  }
}

// Length 0 takes no decision: a decoder whose table could not hold even one
// context still returns 0 and leaves the table alone.
TEST(MQArithmeticDecoder, SymbolIdOfLengthZeroTakesNoDecision) {
  Source src(std::string("\x55\x66\x77", 3));
  MQDecoderStats stats(1);
  MQArithmeticDecoder dec;
  dec.setSource(src.stream);
  dec.begin();
  EXPECT_EQ(dec.decodeSymbolId(0, &stats), 0u);
  EXPECT_EQ(stats.stateAt(0), 0);
}

TEST(MQDecoderStats, CopiesAndClears) {
  MQDecoderStats a(8);
  a.setState(3, 10, 1);
  a.setState(7, 46, 0);
  MQDecoderStats* b = a.duplicate();
  EXPECT_EQ(b->size(), 8);
  EXPECT_EQ(b->stateAt(3), 21);
  EXPECT_EQ(b->stateAt(7), 92);
  MQDecoderStats c(8);
  c.assign(&a);
  EXPECT_EQ(c.stateAt(3), 21);
  a.clear();
  EXPECT_EQ(a.stateAt(3), 0);
  EXPECT_EQ(c.stateAt(3), 21);
  delete b;
}

}  // namespace
