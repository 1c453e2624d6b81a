// The RTF document of one large page: lines of two words scattered over
// seven columns, as a dense table-like page gives them, from 12,500 to
// 100,000 lines. A steady "items_per_second" (lines) across the counts is the
// near-linear growth that the writer's column finder and run builder keep.
//
// BM_RtfMemoryPerPage: the peak memory that each page of a long document
// adds, with the whole model held until one write at the end (0) against
// each page written to the spool and released as soon as it is complete
// (1), as the driver now does. Each document is made and written in a child
// process of its own, at 250 and at 2,000 manual-like pages (45 lines of
// nine words); "kb_per_page" is the growth of the peak between the two over
// the 1,750 pages between them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchDocument.h"

#include "model/KVPdf.h"
#include "rtf/RtfDocument.h"
#include "rtf/RtfExport.h"
#include "RtfModelKit.h"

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

// One page of a manual: 45 lines of nine words, in colours that change
// from line to line.
void addManualPage(KVPdf& model, int n) {
  KVPdfPage* page = rtfkit::page(model);
  for (int i = 0; i < 45; ++i) {
    double y = 40 + i * 16;
    page->texts.push_back(rtfkit::line(model, U"the quick brown fox jumps over the lazy dog", 60, y, 550, y + 11,
                                       ((n + i) % 16) * 0x0F0F01));
  }
}

// Peak resident megabytes of a child that writes a document of pages.
double peakOfDocument(int pages, bool streamed, const std::string& target) {
  benchdoc::ChildRun run = benchdoc::inChild([&] {
    KVPdf model;
    if (!streamed) {
      for (int n = 0; n < pages; ++n) addManualPage(model, n);
      model.outputPath = target;
      return exportRtf(model) == 0;
    }
    RtfStreamWriter writer(target + ".spool");
    for (int n = 0; n < pages; ++n) {
      addManualPage(model, n);
      size_t index = static_cast<size_t>(n);
      if (!writer.addPage(model, index)) return false;
      rtfkit::releasePage(model, index);
    }
    return writer.finish(model, target);
  });
  return run.ok ? run.peakMb : -1;
}

void BM_RtfMemoryPerPage(benchmark::State& state) {
  bool streamed = state.range(0) == 1;
  std::string target = benchdoc::tempPath("rtf_bench_pages.rtf");
  const int kFew = 250, kMany = 2000;
  double few = 0, many = 0;
  for (auto _ : state) {
    few = peakOfDocument(kFew, streamed, target);
    many = peakOfDocument(kMany, streamed, target);
  }
  std::remove(target.c_str());
  if (few < 0 || many < 0) {
    state.SkipWithError("the document could not be written");
    return;
  }
  state.counters["peak_mb_250"] = few;
  state.counters["peak_mb_2000"] = many;
  state.counters["kb_per_page"] = (many - few) * 1024 / (kMany - kFew);
}

BENCHMARK(BM_RtfMemoryPerPage)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
