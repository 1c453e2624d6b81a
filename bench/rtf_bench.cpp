// The RTF document of one large page: lines of two words scattered over
// seven columns, as a dense table-like page gives them, from 12,500 to
// 100,000 lines. A steady "items_per_second" (lines) across the counts is the
// near-linear growth that the writer's column finder and run builder keep.
#include <benchmark/benchmark.h>

#include <string>

#include "model/KVPdf.h"
#include "rtf/RtfDocument.h"
#include "rtf/RtfExport.h"
#include "../tests/rtf/RtfModelKit.h"

namespace {

void BM_RtfLargePage(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  KVPdf model;
  KVPdfPage* page = rtfkit::page(model);
  for (int i = 0; i < lines; ++i) {
    double y = (i % 600) * 1.3;
    page->texts.push_back(rtfkit::line(model, U"x y", 20 + (i % 7) * 80, y, 90 + (i % 7) * 80, y + 1));
  }
  size_t bytes = 0;
  for (auto _ : state) {
    RtfDocument d;
    buildRtfDocument(model, d);
    bytes = d.toRtf().size();
  }
  state.counters["lines"] = lines;
  state.counters["rtf_mb"] = bytes / 1e6;
  state.SetItemsProcessed(static_cast<int64_t>(lines) * state.iterations());
}

BENCHMARK(BM_RtfLargePage)->RangeMultiplier(2)->Range(12500, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
