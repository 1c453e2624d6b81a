// JBIG2 decode throughput against jbig2dec on the same data: a 300 dpi
// text page (2550 x 3300) as one generic region, and as a symbol
// dictionary with a text region placing 7212 symbols
// (bench/data/jbig2/, made by tests/scripts/make_jbig2_bench_data.py).
// Compare JBIG2Decode/<page> with Jbig2dec/<page> (pixels per second).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "document/ErrorReport.h"
#include "document/JBIG2Stream.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

#ifdef ENGINE_BENCH_JBIG2DEC
#include <cstdint>
extern "C" {
#include <jbig2.h>
}
#endif

namespace {

// Pixels of one 2550 x 3300 page: each iteration counts as this many items, so items per second is
// page pixels decoded per second for either decoder.
const long long kPagePixels = 2550LL * 3300;

// Reads each page file once and keeps it for the process: which is 0 for the generic-region page
// and 1 for the text-region page, the same index both benchmarks take from their argument. A
// missing or unreadable file leaves the string empty, so the next call tries to read it again.
const std::string& pageData(int which) {
  static std::string data[2];
  if (data[which].empty()) {
    std::string path = std::string(ENGINE_BENCH_DATA_DIR) + (which == 0 ? "/jbig2/generic_page.jb2" : "/jbig2/text_page.jb2");
    std::ifstream f(path, std::ios::binary);
    data[which].assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return data[which];
}

void JBIG2Decode(benchmark::State& state) {
  const std::string& data = pageData(static_cast<int>(state.range(0)));
  if (data.empty()) {
    state.SkipWithError("no bench data");
    return;
  }
  // Silences the engine's error reports, so that printing them does not fall inside the timed
  // loop.
  setErrorsQuiet(true);
  long long black = 0;
  for (auto _ : state) {
    // The stream dictionary and the globals are both null, so no globals stream is given to the
    // decoder.
    PdfObject none, globals;
    none.makeNull();
    globals.makeNull();
    JBIG2Stream s(new MemStream(data.data(), 0, static_cast<FileOffset>(data.size()), &none), &globals);
    s.reset();
    black = 0;
    // Counts bytes of the decoded page that are not 0xFF, the same quantity Jbig2dec counts with
    // its != 0 test on jbig2dec's image.
    for (int c; (c = s.readChar()) >= 0;) black += c != 0xFF;
    benchmark::DoNotOptimize(black);
  }
  // Only the last iteration's count is kept; comparing it between JBIG2Decode and Jbig2dec on the
  // same page shows whether both decoders produced the same pixels.
  state.counters["bytes_with_black"] = static_cast<double>(black);
  state.SetItemsProcessed(state.iterations() * kPagePixels);
}
// Arg 0 is the generic-region page and arg 1 the text-region page, shown as text:0 and text:1.
BENCHMARK(JBIG2Decode)->Arg(0)->Arg(1)->ArgName("text")->Unit(benchmark::kMillisecond);

#ifdef ENGINE_BENCH_JBIG2DEC
// Message callback that drops every message, so jbig2dec prints nothing while it is timed.
void quiet(void*, const char*, Jbig2Severity, uint32_t) {}

void Jbig2dec(benchmark::State& state) {
  const std::string& data = pageData(static_cast<int>(state.range(0)));
  if (data.empty()) {
    state.SkipWithError("no bench data");
    return;
  }
  long long black = 0;
  for (auto _ : state) {
    // A new context each iteration, so setup and teardown are timed as they are for JBIG2Stream;
    // JBIG2_OPTIONS_EMBEDDED reads the data as a stream without a file header.
    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, quiet, nullptr);
    jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Completing the page lets jbig2_page_out return it even when the data have no end-of-page
    // segment.
    jbig2_complete_page(ctx);
    Jbig2Image* image = jbig2_page_out(ctx);
    black = 0;
    if (image) {
      // Read the page out as the stream reader does.
      for (uint32_t i = 0; i < image->stride * image->height; ++i) black += image->data[i] != 0;
      jbig2_release_page(ctx, image);
    }
    benchmark::DoNotOptimize(black);
    jbig2_ctx_free(ctx);
  }
  state.counters["bytes_with_black"] = static_cast<double>(black);
  state.SetItemsProcessed(state.iterations() * kPagePixels);
}
BENCHMARK(Jbig2dec)->Arg(0)->Arg(1)->ArgName("text")->Unit(benchmark::kMillisecond);
#endif

}  // namespace
