// Throughput of the CCITT fax, LZW and DCT decoders, in decoded bytes per
// second, on the inputs written by bench/make_decoder_bench_inputs.py (in
// $DECODER_BENCH_DIR, default /tmp/decoder-bench). The DCT figures come with
// djpeg on the same files for comparison (its time includes starting the
// process and writing to /dev/null; compare CPU times with perf stat when
// the machine is busy).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestFiles.h"
#include "TestStreams.h"
#include "document/CCITTFaxStream.h"
#include "document/DCTStream.h"
#include "document/ErrorReport.h"
#include "document/LZWStream.h"
#include "document/Stream.h"

namespace {

std::string inputPath(const char* name) {
  const char* dir = std::getenv("DECODER_BENCH_DIR");
  return std::string(dir ? dir : "/tmp/decoder-bench") + "/" + name;
}

// Decodes the stream to its end once per iteration.
void decodeLoop(benchmark::State& state, Stream* s, size_t inputSize) {
  long long bytes = 0;
  for (auto _ : state) {
    s->reset();
    long long n = 0;
    while (s->readChar() != -1) ++n;
    s->close();
    bytes += n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(bytes);
  state.counters["input_bytes"] = static_cast<double>(inputSize);
  delete s;
}

#define LOAD_OR_SKIP(var, name)                                                     \
  std::string var = readFile(inputPath(name));                                      \
  if (var.empty()) {                                                                \
    state.SkipWithError("missing input: run bench/make_decoder_bench_inputs.py");    \
    return;                                                                         \
  }

void BM_CCITT_G4(benchmark::State& state) {
  setErrorsQuiet(true);
  LOAD_OR_SKIP(data, "page.g4");
  decodeLoop(state, new CCITTFaxStream(memStream(data), -1, false, false, 2480, 3508, true, false), data.size());
}

void BM_CCITT_G3_2D(benchmark::State& state) {
  setErrorsQuiet(true);
  LOAD_OR_SKIP(data, "page.g3");
  decodeLoop(state, new CCITTFaxStream(memStream(data), 1, false, false, 2480, 3508, true, false), data.size());
}

void BM_LZW(benchmark::State& state) {
  setErrorsQuiet(true);
  LOAD_OR_SKIP(data, "page.lzw");
  decodeLoop(state, new LZWStream(memStream(data), 1, 1, 1, 8, 1), data.size());
}

void BM_DCT(benchmark::State& state, const char* name) {
  setErrorsQuiet(true);
  LOAD_OR_SKIP(data, name);
  decodeLoop(state, new DCTStream(memStream(data)), data.size());
}

// The same decoding read through the decoder's own type, so that readChar
// is inlined: the decoder's cost without the per-byte virtual call that
// every reader through Stream pays.
void BM_DCTDirect(benchmark::State& state, const char* name) {
  setErrorsQuiet(true);
  LOAD_OR_SKIP(data, name);
  DCTStream s(memStream(data));
  long long bytes = 0;
  for (auto _ : state) {
    s.reset();
    long long n = 0;
    while (s.readChar() != -1) ++n;
    bytes += n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(bytes);
}

void BM_Djpeg(benchmark::State& state, const char* name) {
  std::string path = inputPath(name);
  if (readFile(path).empty()) {
    state.SkipWithError("missing input: run bench/make_decoder_bench_inputs.py");
    return;
  }
  std::string cmd = "djpeg -dct int -nosmooth -outfile /dev/null " + path;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("djpeg failed (libjpeg-turbo-progs)");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * 2048 * 1536 * 3);
}

}  // namespace

BENCHMARK(BM_CCITT_G4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCITT_G3_2D)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LZW)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DCT, baseline, "photo.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DCTDirect, baseline, "photo.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Djpeg, baseline, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DCT, progressive, "photo-progressive.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DCTDirect, progressive, "photo-progressive.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Djpeg, progressive, "photo-progressive.jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
