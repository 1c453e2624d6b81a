// Pages per second of the rasterizing device at the converter's 100 dpi with
// capture on, on real documents with their non-Type 3 text removed: a
// reportlab report, Chromium's CJK page (Type 3 fonts) and an img2pdf photo
// book, written once by bench/make_rasterdevice_bench_pdfs.py into $TMPDIR
// or /tmp. Beside each, `mutool draw -A 0 -r 100 -F pnm -o /dev/null` of
// the same file: counters "pages_per_s", "mutool_pages_per_s" and
// "time_ratio" (our time per page over mutool's).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "document/ErrorReport.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"
#include "raster/RasterTypes.h"
#include "devices/raster/SplashOutputDev.h"

namespace {

std::string benchDir() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/rasterdevice_bench";
}

bool ensureDocuments() {
  static const bool ok = [] {
    struct stat st;
    std::string dir = benchDir();
    if (::stat((dir + "/photos.pdf").c_str(), &st) == 0) return true;
    std::string cmd = "/usr/bin/python3 '" ENGINE_BENCH_SOURCE_DIR "/make_rasterdevice_bench_pdfs.py' '" + dir +
                      "' '" ENGINE_BENCH_SOURCE_DIR "/../tests/data/app/cjk-fallback.pdf'";
    return std::system(cmd.c_str()) == 0;
  }();
  return ok;
}

double secondsOf(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RenderDocument(benchmark::State& state, const char* name) {
  if (!ensureDocuments()) {
    state.SkipWithError("no documents (python3-reportlab, img2pdf and pikepdf are needed)");
    return;
  }
  std::string path = benchDir() + "/" + name;
  EngineSettings settings("/dev/null");
  setGlobalSettings(&settings);
  setErrorsQuiet(true);
  std::unique_ptr<PdfDocument> doc(new PdfDocument(new ByteString(path.c_str()), nullptr, nullptr));
  if (!doc->isOk()) {
    state.SkipWithError("cannot open the document");
    setGlobalSettings(nullptr);
    return;
  }
  const int pages = doc->pageCount();
  unsigned char white[4] = {255, 255, 255, 0};
  double seconds = 0;
  for (auto _ : state) {
    seconds += secondsOf([&] {
      SplashOutputDev dev(colorModeRGB8, 1, false, white, true, true);
      dev.captureShapes = 1;
      dev.beginDocument(doc->table());
      for (int p = 1; p <= pages; ++p) {
        doc->renderPage(&dev, p, 100, 100, 0, false, true, false);
        settings.clearPageCaptures();
      }
    });
  }
  setGlobalSettings(nullptr);
  double ours = seconds / state.iterations() / pages;
  state.counters["pages_per_s"] = 1.0 / ours;
  std::string cmd = "mutool draw -q -A 0 -r 100 -F pnm -o /dev/null '" + path + "' 2>/dev/null";
  double theirs = secondsOf([&] { (void)std::system(cmd.c_str()); }) / pages;
  if (theirs > 0) {
    state.counters["mutool_pages_per_s"] = 1.0 / theirs;
    state.counters["time_ratio"] = ours / theirs;
  }
}

BENCHMARK_CAPTURE(BM_RenderDocument, report, "report.pdf")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RenderDocument, chromium, "chromium.pdf")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RenderDocument, photos, "photos.pdf")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
