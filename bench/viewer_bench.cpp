// The viewer core: the tiles of a Letter page at 125 percent (one tile of
// 765 x 990 at 90 dpi, its links and its text), beside `mutool draw -A 0
// -r 90` of the same page; and a search that finds nothing in a 1000-page
// document, beside `mutool draw -F stext -o /dev/null` of the document.
// Counters: "time_ratio" is our time over mutool's. The documents are
// written once by bench/make_viewer_bench_pdfs.py into $TMPDIR or /tmp.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "fonts/EngineSettings.h"
#include "devices/viewer/PDFCore.h"
#include "BenchDocument.h"

using benchdoc::timeOf;

namespace {

std::string viewerBenchDir() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/viewer_bench";
}

bool ensureViewerDocuments() {
  static const bool ok = [] {
    struct stat st;
    std::string dir = viewerBenchDir();
    if (::stat((dir + "/long.pdf").c_str(), &st) == 0) return true;
    std::string cmd = "/usr/bin/python3 '" ENGINE_BENCH_SOURCE_DIR "/make_viewer_bench_pdfs.py' '" + dir + "'";
    return std::system(cmd.c_str()) == 0;
  }();
  return ok;
}

// A host that paints nowhere.
class QuietCore : public PDFCore {
 public:
  QuietCore() : PDFCore(3, 1, false, kWhite) { setViewSize(800, 600); }
  void setBusy(bool) override {}
  void paintRect(PDFCoreTile*, int, int, int, int, int, int) override {}
  void scrollbarsChanged() override {}
  static constexpr unsigned char kWhite[4] = {255, 255, 255, 255};
};

double mutoolSeconds(const std::string& args, int runs) {
  return timeOf([&] {
           for (int i = 0; i < runs; ++i) {
             std::string cmd = "mutool draw -q " + args + " 2>/dev/null";
             if (std::system(cmd.c_str()) != 0) return;
           }
         }) /
         runs;
}

// Installs quiet UTF-8 settings and opens the document at path in a core
// made under them (its view follows the settings); null, with the
// benchmark skipped and the settings uninstalled, when the documents cannot
// be made or this one cannot be opened.
std::unique_ptr<QuietCore> openViewerDocument(benchmark::State& state, EngineSettings& settings,
                                              const std::string& path) {
  if (!ensureViewerDocuments()) {
    state.SkipWithError("no documents (reportlab, pikepdf and qpdf are needed)");
    return nullptr;
  }
  setGlobalSettings(&settings);
  settings.setTextEncoding("UTF-8");
  setErrorsQuiet(true);
  std::unique_ptr<QuietCore> core(new QuietCore());
  ByteString file(path.c_str());
  if (core->openFile(&file, nullptr, nullptr) != 0) {
    state.SkipWithError("cannot open the document");
    setGlobalSettings(nullptr);
    return nullptr;
  }
  return core;
}

void BM_ViewerTilesAt125Percent(benchmark::State& state) {
  EngineSettings settings("/dev/null");
  std::string path = viewerBenchDir() + "/noshow.pdf";
  std::unique_ptr<QuietCore> core = openViewerDocument(state, settings, path);
  if (!core) return;
  double seconds = 0;
  for (auto _ : state) {
    seconds += timeOf([&] { core->relayout(1, 0, 0, 125, 0, true, false); });
  }
  setGlobalSettings(nullptr);
  double ours = seconds / state.iterations();
  double theirs = mutoolSeconds("-A 0 -r 90 -F pnm -o /dev/null '" + path + "' 1", 5);
  state.counters["ms_per_page"] = ours * 1000;
  state.counters["mutool_ms_per_page"] = theirs * 1000;
  state.counters["time_ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_ViewerTilesAt125Percent)->Unit(benchmark::kMillisecond);

void BM_ViewerSearchFindsNothingIn1000Pages(benchmark::State& state) {
  EngineSettings settings("/dev/null");
  std::string path = viewerBenchDir() + "/long.pdf";
  std::unique_ptr<QuietCore> core = openViewerDocument(state, settings, path);
  if (!core) return;
  core->showPage(1, 100, 0, true, false);
  double seconds = 0;
  for (auto _ : state) {
    seconds += timeOf([&] { benchmark::DoNotOptimize(core->findBytes("no such words", false, false, false, false)); });
  }
  setGlobalSettings(nullptr);
  double ours = seconds / state.iterations();
  double theirs = mutoolSeconds("-F stext -o /dev/null '" + path + "'", 1);
  state.counters["s_per_search"] = ours;
  state.counters["mutool_stext_s"] = theirs;
  state.counters["time_ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_ViewerSearchFindsNothingIn1000Pages)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
