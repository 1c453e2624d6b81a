// The PostScript device over the 1000-page report of the conversion
// benchmark (BenchDocument.h), at level 2 into a callback that counts the
// bytes, timed in a child process beside `mutool convert -F svg` (a vector
// writer) on the same file: counters "pages_per_s", "peak_rss_mb",
// "mb_written" and "time_ratio" (our time over mutool's).
#include <benchmark/benchmark.h>

#include "BenchDocument.h"
#include "devices/PSOutputDev.h"
#include "fonts/EngineSettings.h"

namespace {

using namespace benchdoc;

void countBytes(void* target, const char* data, int length) { *static_cast<long long*>(target) += length; }

void BM_PostScriptLevel2(benchmark::State& state) {
  static const std::string path = documentPath();
  int pages = path.empty() ? 0 : pageCount(path);
  if (pages == 0) {
    state.SkipWithError("no document (set CONVERSION_BENCH_PDF, or install python3-reportlab)");
    return;
  }
  double seconds = 0, peak = 0;
  long long written = 0;
  for (auto _ : state) {
    ChildRun run = inChild([&] {
      EngineSettings* settings = new EngineSettings("");
      setGlobalSettings(settings);
      PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
      long long bytes = 0;
      {
        PSOutputDev dev(countBytes, &bytes, doc.table(), doc.catalog(), 1, doc.pageCount(), psModePS);
        for (int p = 1; p <= doc.pageCount(); ++p) doc.renderPage(&dev, p, 72, 72, 0, false, true, false);
        dev.close();
      }
      std::FILE* out = std::fopen(tempPath("psdevice_bench.count").c_str(), "w");
      if (out) {
        std::fprintf(out, "%lld\n", bytes);
        std::fclose(out);
      }
      return bytes > 0;
    });
    if (!run.ok) {
      state.SkipWithError("the PostScript output failed");
      return;
    }
    seconds += run.seconds;
    if (run.peakMb > peak) peak = run.peakMb;
  }
  std::FILE* in = std::fopen(tempPath("psdevice_bench.count").c_str(), "r");
  if (in) {
    if (std::fscanf(in, "%lld", &written) != 1) written = 0;
    std::fclose(in);
  }
  state.counters["pages"] = pages;
  state.counters["pages_per_s"] = pages * static_cast<double>(state.iterations()) / seconds;
  state.counters["peak_rss_mb"] = peak;
  state.counters["mb_written"] = written / 1048576.0;

  static const ChildRun mutool = inChild([] {
    std::FILE* null = std::freopen("/dev/null", "w", stderr);
    (void)null;
    std::string out = tempPath("psdevice_bench-%d.svg");
    ::execlp("mutool", "mutool", "convert", "-F", "svg", "-o", out.c_str(), path.c_str(),
             static_cast<char*>(nullptr));
    return false;
  });
  for (int p = 1; p <= pages; ++p) ::unlink(tempPath(("psdevice_bench-" + std::to_string(p) + ".svg").c_str()).c_str());
  if (mutool.ok && mutool.seconds > 0) {
    state.counters["mutool_pages_per_s"] = pages / mutool.seconds;
    state.counters["time_ratio"] = (seconds / state.iterations()) / mutool.seconds;
  }
}

}  // namespace

BENCHMARK(BM_PostScriptLevel2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
