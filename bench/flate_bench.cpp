// Flate decode throughput against zlib's inflate on the same data. Compare
// the bytes/second of each FlateDecode/<data> with ZlibInflate/<data>.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "document/FlateStream.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

namespace {

// Content-stream-like text, and a mix of runs, repeats and noise like image
// and font data.
std::string makeData(int kind, size_t n) {
  // The fixed seed makes each kind produce the same bytes on every run, so FlateDecode and
  // ZlibInflate decode identical input.
  std::mt19937 rng(42);
  std::string s;
  s.reserve(n);
  if (kind == 0) {
    static const char* const words[] = {"BT",        "ET", "/F1 12 Tf", "(Hello, world) Tj", "72 720 Td",
                                        "0 0 1 rg",  "q",  "Q",         "1 0 0 1 50 50 cm",  "100 200 m",
                                        "300 400 l", "S",  "\n"};
    while (s.size() < n) {
      // Each of the 13 words is equally likely; rng() % 5 is zero one time in five, so about a
      // fifth of the separators are newlines.
      s += words[rng() % 13];
      s += (rng() % 5) ? ' ' : '\n';
    }
  } else {
    while (s.size() < n) {
      unsigned r = rng() % 4;
      size_t len = 1 + rng() % 200;
      // Noise is forced while fewer than 10 bytes exist, so the copy branch always has history to
      // reach back into.
      if (r == 0 || s.size() < 10) {
        for (size_t i = 0; i < len; ++i) s += static_cast<char>(rng() & 0xff);
      } else if (r == 1) {
        s.append(len, static_cast<char>(rng() & 0xff));
      } else {
        // The distance stays within 30000 bytes, inside deflate's 32 KiB window; copying byte by
        // byte lets len exceed dist, e.g. dist 3 and len 9 repeat the last 3 bytes three times.
        size_t dist = 1 + rng() % std::min<size_t>(s.size(), 30000);
        for (size_t i = 0; i < len; ++i) s += s[s.size() - dist];
      }
    }
  }
  // The last append can overshoot n by up to one word or 200 bytes, so the result is cut to
  // exactly n.
  s.resize(n);
  return s;
}

struct DataSet {
  std::string plain;
  std::string compressed;
};

const DataSet& dataSet(int kind) {
  // Built on first use and kept for the process, one per kind; kind must be 0 or 1.
  static DataSet sets[2];
  DataSet& d = sets[kind];
  if (d.plain.empty()) {
    d.plain = makeData(kind, 8 << 20);
    // 8 << 20 is 8 MiB of plain data; compressBound sizes the buffer for any result, and compress2
    // writes the real size back into len, which the second resize keeps.
    uLongf len = compressBound(static_cast<uLong>(d.plain.size()));
    d.compressed.resize(len);
    compress2(reinterpret_cast<Bytef*>(&d.compressed[0]), &len, reinterpret_cast<const Bytef*>(d.plain.data()),
              static_cast<uLong>(d.plain.size()), 6);
    d.compressed.resize(len);
  }
  return d;
}

void FlateDecode(benchmark::State& state) {
  const DataSet& d = dataSet(static_cast<int>(state.range(0)));
  PdfObject none;
  none.makeNull();
  MemStream* mem = new MemStream(d.compressed.data(), 0, static_cast<FileOffset>(d.compressed.size()), &none);
  FlateStream flate(mem, 1, 1, 1, 8);
  for (auto _ : state) {
    // The stream is built once outside the loop; reset rewinds it so every iteration decodes from
    // the start.
    flate.reset();
    unsigned sum = 0;
    size_t n = 0;
    for (int c; (c = flate.readChar()) >= 0; ++n) sum += static_cast<unsigned>(c);
    benchmark::DoNotOptimize(sum);
    if (n != d.plain.size()) state.SkipWithError("wrong length");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.plain.size()));
}

void ZlibInflate(benchmark::State& state) {
  const DataSet& d = dataSet(static_cast<int>(state.range(0)));
  std::vector<unsigned char> out(d.plain.size());
  for (auto _ : state) {
    // uncompress overwrites len with the output size, so it is set back to the buffer size before
    // each call.
    uLongf len = static_cast<uLongf>(out.size());
    uncompress(out.data(), &len, reinterpret_cast<const Bytef*>(d.compressed.data()),
               static_cast<uLong>(d.compressed.size()));
    // The same per-byte consumption as the decoder's reader.
    unsigned sum = 0;
    for (uLongf i = 0; i < len; ++i) sum += out[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.plain.size()));
}

}  // namespace

// Argument: 0 content-stream text, 1 mixed binary data.
BENCHMARK(FlateDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
