// Work a page repeats, and work done before the first page, each beside
// MuPDF on the same file (inputs written once by
// bench/make_reuse_bench_pdfs.py into $TMPDIR/reuse_bench or /tmp/...):
//
// BM_TiledImagesRaster   tiles.pdf (four tiling patterns over JPEG images)
//                        through the rasterizing device at 100 dpi, beside
//                        `mutool draw -r 100`;
// BM_TiledPaperText      paper.pdf (text over a tiling-pattern background)
//                        through the text device, beside `mutool draw -F
//                        stext`;
// BM_OpenManualPageOne   manual.pdf (2415 pages in object streams) opened and
//                        its page 1 read as text: counter
//                        "objects_parsed_before_page1" (objects parsed out of
//                        object streams), beside `mutool draw -F stext f 1`;
// BM_OnePageTextProcess  the converter's own process (app/pdf2pptx
//                        --text-only) on onepage.pdf, start-up included,
//                        beside `mutool draw -F stext`.
// BM_TiledImagesProcess  the converter's own process (app/pdf2pptx, both
//                        modes: arg 0 the whole conversion, arg 1
//                        --text-only) on tiles.pdf, start-up included,
//                        beside `mutool draw -r 100` to a PNG file plus
//                        `mutool draw -F stext` of the same page (both
//                        processes), and beside the same two with the
//                        raster drawn to /dev/null ("mutool_pnm_ms").
// Counters "time_ratio" are our time over MuPDF's (its process start-up
// included, as ours is in the process benchmarks only).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchDocument.h"
#include "devices/raster/SplashOutputDev.h"
#include "document/PdfDocument.h"
#include "document/XrefTable.h"
#include "raster/RasterTypes.h"
#include "text/TextOutputDev.h"

namespace {

using namespace benchdoc;

std::string reuseInput(const char* name) {
  static const bool made = [] {
    if (exists(tempPath("reuse_bench/manual.pdf"))) return true;
    std::string cmd =
        "/usr/bin/python3 '" ENGINE_BENCH_SOURCE_DIR "/make_reuse_bench_pdfs.py' '" + tempPath("reuse_bench") + "'";
    return std::system(cmd.c_str()) == 0;
  }();
  return made ? tempPath(std::string("reuse_bench/") + name) : "";
}

// MuPDF's wall time for its command line (stdout and stderr to /dev/null).
double mutoolBestSeconds(std::initializer_list<const char*> args) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    ChildRun r = inChild([&args] {
      std::FILE* out = std::freopen("/dev/null", "w", stdout);
      std::FILE* err = std::freopen("/dev/null", "w", stderr);
      (void)out;
      (void)err;
      std::vector<const char*> argv = {"mutool"};
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back(nullptr);
      ::execvp("mutool", const_cast<char* const*>(argv.data()));
      return false;
    });
    if (!r.ok) return 0;
    if (run == 0 || r.seconds < best) best = r.seconds;
  }
  return best;
}

void compareWith(benchmark::State& state, double ours, double theirs) {
  if (theirs <= 0) return;
  state.counters["mutool_ms"] = theirs * 1000;
  state.counters["time_ratio"] = ours / theirs;
}

void BM_TiledImagesRaster(benchmark::State& state) {
  std::string path = reuseInput("tiles.pdf");
  QuietDocument q(path);
  if (path.empty() || !q.doc->isOk()) {
    state.SkipWithError("no input (pycairo, PIL, reportlab and qpdf are needed)");
    return;
  }
  unsigned char white[4] = {255, 255, 255, 0};
  double seconds = 0;
  for (auto _ : state) {
    seconds += timeOf([&] {
      SplashOutputDev dev(colorModeRGB8, 1, false, white, true, true);
      dev.captureShapes = 1;
      dev.beginDocument(q.doc->table());
      q.doc->renderPage(&dev, 1, 100, 100, 0, false, true, false);
      q.settings->clearPageCaptures();
    });
  }
  compareWith(state, seconds / state.iterations(), mutoolBestSeconds({"draw", "-q", "-r", "100", "-F", "pnm", "-o",
                                                                   "/dev/null", path.c_str()}));
}

void BM_TiledPaperText(benchmark::State& state) {
  std::string path = reuseInput("paper.pdf");
  QuietDocument q(path);
  if (path.empty() || !q.doc->isOk()) {
    state.SkipWithError("no input (pycairo, PIL, reportlab and qpdf are needed)");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    seconds += timeOf([&] {
      TextOutputDev dev("unused.txt", true, false, false);
      q.doc->renderPage(&dev, 1, 72, 72, 0, false, true, true);
    });
  }
  compareWith(state, seconds / state.iterations(),
              mutoolBestSeconds({"draw", "-q", "-F", "stext", "-o", "/dev/null", path.c_str()}));
}

void BM_OpenManualPageOne(benchmark::State& state) {
  std::string path = reuseInput("manual.pdf");
  if (path.empty()) {
    state.SkipWithError("no input (pycairo, PIL, reportlab and qpdf are needed)");
    return;
  }
  EngineSettings settings("/nonexistent/lumorc");
  settings.setErrQuiet(1);
  setGlobalSettings(&settings);
  double seconds = 0;
  long long parsedBeforePageOne = 0;
  for (auto _ : state) {
    seconds += timeOf([&] {
      PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
      if (!doc.isOk()) return;
      parsedBeforePageOne = doc.table()->compressedObjectsParsed();
      TextOutputDev dev("unused.txt", true, false, false);
      doc.renderPage(&dev, 1, 72, 72, 0, false, true, true);
    });
  }
  setGlobalSettings(nullptr);
  state.counters["objects_parsed_before_page1"] = static_cast<double>(parsedBeforePageOne);
  compareWith(state, seconds / state.iterations(),
              mutoolBestSeconds({"draw", "-q", "-F", "stext", "-o", "/dev/null", path.c_str(), "1"}));
}

// The converter's process on path, best of `runs` (arguments after the
// input and the output); 0 when it fails.
double converterBestSeconds(const std::string& path, const std::vector<std::string>& args, int runs) {
  const std::string converter = ENGINE_BENCH_BINARY_DIR "/../app/pdf2pptx";
  if (!exists(converter)) return 0;
  std::string destination = tempPath("reuse_bench_process.pptx");
  double best = 0;
  for (int run = 0; run < runs; ++run) {
    ::unlink(destination.c_str());
    ChildRun r = inChild([&] {
      std::FILE* out = std::freopen("/dev/null", "w", stdout);
      std::FILE* err = std::freopen("/dev/null", "w", stderr);
      (void)out;
      (void)err;
      std::vector<const char*> argv = {converter.c_str(), path.c_str(), "-o", destination.c_str()};
      for (const std::string& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      ::execv(converter.c_str(), const_cast<char* const*>(argv.data()));
      return false;
    });
    if (!r.ok) return 0;
    if (run == 0 || r.seconds < best) best = r.seconds;
  }
  ::unlink(destination.c_str());
  return best;
}

void BM_OnePageTextProcess(benchmark::State& state) {
  std::string path = reuseInput("onepage.pdf");
  if (path.empty()) {
    state.SkipWithError("no input (pycairo, PIL, reportlab and qpdf are needed)");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    double run = converterBestSeconds(path, {"--text-only"}, 1);
    if (run <= 0) {
      state.SkipWithError("app/pdf2pptx is not built or the conversion failed");
      return;
    }
    seconds += run;
  }
  compareWith(state, seconds / state.iterations(),
              mutoolBestSeconds({"draw", "-q", "-F", "stext", "-o", "/dev/null", path.c_str()}));
}

void BM_TiledImagesProcess(benchmark::State& state) {
  std::string path = reuseInput("tiles.pdf");
  if (path.empty()) {
    state.SkipWithError("no input (pycairo, PIL, reportlab and qpdf are needed)");
    return;
  }
  std::vector<std::string> args;
  if (state.range(0) == 1) args.push_back("--text-only");
  std::string png = tempPath("reuse_bench_tiles.png");
  double seconds = 0, theirs = 0, theirsPnm = 0;
  // Ours and theirs interleaved, so that a busy machine weighs on both;
  // each the best of three runs, as MuPDF's are.
  for (auto _ : state) {
    double ours = converterBestSeconds(path, args, 3);
    if (ours <= 0) {
      state.SkipWithError("app/pdf2pptx is not built or the conversion failed");
      return;
    }
    seconds += ours;
    state.SetIterationTime(ours);
    double text = mutoolBestSeconds({"draw", "-q", "-F", "stext", "-o", "/dev/null", path.c_str()});
    theirs += text + mutoolBestSeconds({"draw", "-q", "-r", "100", "-o", png.c_str(), path.c_str()});
    theirsPnm += text + mutoolBestSeconds({"draw", "-q", "-r", "100", "-F", "pnm", "-o", "/dev/null", path.c_str()});
  }
  ::unlink(png.c_str());
  double n = static_cast<double>(state.iterations());
  compareWith(state, seconds / n, theirs / n);
  if (theirsPnm > 0) state.counters["mutool_pnm_ms"] = theirsPnm / n * 1000;
}

BENCHMARK(BM_TiledImagesRaster)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TiledPaperText)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenManualPageOne)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OnePageTextProcess)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TiledImagesProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace
