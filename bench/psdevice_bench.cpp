// The PostScript device over the 1000-page report of the conversion
// benchmark (BenchDocument.h), at level 2 into a callback that counts the
// bytes, timed in a child process beside `mutool convert -F svg` (a vector
// writer) on the same file: counters "pages_per_s", "peak_rss_mb",
// "mb_written" and "time_ratio" (our time over mutool's).
//
// BM_PostScriptFilledForm: a one-page filled form (400 fields with their
// appearance streams, bench/make_psform_bench_pdf.py), plain and with one
// resource dictionary shared by every appearance and listing 8 of them (the
// resources then recur at every level of the form graph), written as
// PostScript beside the same page's conversion to a slide (mode 1):
// counters "ms", "mb_written", "slide_ms" and "time_ratio" (PostScript time
// over the slide conversion's).
#include <benchmark/benchmark.h>

#include "BenchDocument.h"
#include "KVPdf/ExportWord.h"
#include "devices/PSOutputDev.h"
#include "fonts/EngineSettings.h"

namespace {

using namespace benchdoc;

// Writes every page of the file as PostScript into the byte counter, in a
// child process of its own; the count goes to the temporary file countFile.
ChildRun writePostScriptInChild(const std::string& path, const char* countFile) {
  return inChild([&] {
    EngineSettings* settings = new EngineSettings("");
    setGlobalSettings(settings);
    PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
    long long bytes = 0;
    {
      PSOutputDev dev(countBytes, &bytes, doc.table(), doc.catalog(), 1, doc.pageCount(), psModePS);
      for (int p = 1; p <= doc.pageCount(); ++p) doc.renderPage(&dev, p, 72, 72, 0, false, true, false);
      dev.close();
    }
    std::FILE* out = std::fopen(tempPath(countFile).c_str(), "w");
    if (out) {
      std::fprintf(out, "%lld\n", bytes);
      std::fclose(out);
    }
    return bytes > 0;
  });
}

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
    ChildRun run = writePostScriptInChild(path, "psdevice_bench.count");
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

// The filled form of the given shape, written once into $TMPDIR or /tmp.
std::string formPath(const char* file, const char* scriptArgs) {
  std::string path = tempPath(file);
  if (!exists(path)) {
    std::string cmd = "/usr/bin/python3 '" ENGINE_BENCH_SOURCE_DIR "/make_psform_bench_pdf.py' '" + path + "' " +
                      scriptArgs;
    if (std::system(cmd.c_str()) != 0) return "";
  }
  return path;
}

void BM_PostScriptFilledForm(benchmark::State& state, const char* file, const char* scriptArgs) {
  const std::string path = formPath(file, scriptArgs);
  if (path.empty() || pageCount(path) == 0) {
    state.SkipWithError("no form (install python3-reportlab and python3-pikepdf)");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    ChildRun run = writePostScriptInChild(path, "psdevice_bench_form.count");
    if (!run.ok) {
      state.SkipWithError("the PostScript output failed");
      return;
    }
    seconds += run.seconds;
  }
  long long written = 0;
  std::FILE* in = std::fopen(tempPath("psdevice_bench_form.count").c_str(), "r");
  if (in) {
    if (std::fscanf(in, "%lld", &written) != 1) written = 0;
    std::fclose(in);
  }
  double perRun = seconds / state.iterations();
  state.counters["ms"] = perRun * 1000;
  state.counters["mb_written"] = written / 1048576.0;

  // The same page converted to a slide with its graphics.
  std::string destination = tempPath("psdevice_bench_form.pptx");
  ::unlink(destination.c_str());
  ChildRun slide = inChild([&] {
    EXP_WORD_PARAM param;
    param.srcPath = path;
    param.dstPath = destination;
    param.mode = 1;
    ExportStatus status;
    return DllExportWord(param, [](int) {}, &status) == exportFinished && !status.cancelled;
  });
  ::unlink(destination.c_str());
  if (slide.ok && slide.seconds > 0) {
    state.counters["slide_ms"] = slide.seconds * 1000;
    state.counters["time_ratio"] = perRun / slide.seconds;
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_PostScriptFilledForm, plain, "psform_bench.pdf", "400")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PostScriptFilledForm, shared_resources, "psform_bench_shared.pdf", "400 --shared 8")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_PostScriptLevel2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
