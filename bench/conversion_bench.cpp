// Whole conversions, as the program runs them. BM_TextConversion: a
// 1000-page document into a .pptx package in text-only mode (settings, text
// pass with links, package writing), timed and with its peak memory, beside
// `mutool draw -F stext` on the same file. BM_GraphicsConversion: the same
// document and an img2pdf photo book in mode 1 (below).
//
// The document is a report laid out by reportlab (headings, paragraphs with
// links, a ruled table on every page), written once by
// bench/make_conversion_bench_pdf.py into $TMPDIR or /tmp as
// conversion_bench.pdf. A real file can be measured instead: set
// CONVERSION_BENCH_PDF to its path.
//
// Each run happens in a child process, so that its peak resident memory is
// its own: counters "pages_per_s" and "peak_rss_mb" for the conversion,
// "mutool_pages_per_s" and "mutool_peak_rss_mb" for mutool, and
// "time_ratio" (our time over mutool's) and "memory_ratio" (our peak over
// mutool's).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchDocument.h"
#include "KVPdf/ExportWord.h"
#include "document/PdfDocument.h"

namespace {

using namespace benchdoc;

void BM_TextConversion(benchmark::State& state) {
  static const std::string path = documentPath();
  int pages = path.empty() ? 0 : pageCount(path);
  if (pages == 0) {
    state.SkipWithError("no document (set CONVERSION_BENCH_PDF, or install python3-reportlab)");
    return;
  }
  std::string destination = tempPath("conversion_bench.pptx");
  double seconds = 0, peak = 0;
  for (auto _ : state) {
    ::unlink(destination.c_str());
    ChildRun run = inChild([&] {
      EXP_WORD_PARAM param;
      param.srcPath = path;
      param.dstPath = destination;
      param.mode = 0;
      ExportStatus status;
      return DllExportWord(param, [](int) {}, &status) == exportFinished && !status.cancelled;
    });
    if (!run.ok) {
      state.SkipWithError("the conversion failed");
      return;
    }
    seconds += run.seconds;
    if (run.peakMb > peak) peak = run.peakMb;
  }
  ::unlink(destination.c_str());
  double pps = pages * static_cast<double>(state.iterations()) / seconds;
  state.counters["pages"] = pages;
  state.counters["pages_per_s"] = pps;
  state.counters["peak_rss_mb"] = peak;

  static const ChildRun mutool = inChild([] {
    std::FILE* null = std::freopen("/dev/null", "w", stderr);
    (void)null;
    ::execlp("mutool", "mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", path.c_str(),
             static_cast<char*>(nullptr));
    return false;
  });
  if (mutool.ok && mutool.seconds > 0) {
    state.counters["mutool_pages_per_s"] = pages / mutool.seconds;
    state.counters["mutool_peak_rss_mb"] = mutool.peakMb;
    state.counters["time_ratio"] = (seconds / state.iterations()) / mutool.seconds;
    state.counters["memory_ratio"] = mutool.peakMb > 0 ? peak / mutool.peakMb : 0;
  }
}

BENCHMARK(BM_TextConversion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The bytes under a folder, every file counted.
long long folderBytes(const std::string& folder) {
  std::error_code error;
  long long total = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      auto n = it->file_size(sizeError);
      if (!sizeError) total += static_cast<long long>(n);
    }
  }
  return total;
}

std::string freshFolder(const char* name) {
  std::string folder = tempPath(name);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

// The photo book of the rasterizing device's benchmark (20 pages of
// img2pdf photographs), written once into $TMPDIR/rasterdevice_bench.
std::string photoBookPath() {
  std::string dir = tempPath("rasterdevice_bench");
  std::string path = dir + "/photos.pdf";
  if (!exists(path)) {
    std::string cmd = "/usr/bin/python3 '" ENGINE_BENCH_SOURCE_DIR "/make_rasterdevice_bench_pdfs.py' '" + dir +
                      "' '" ENGINE_BENCH_SOURCE_DIR "/../tests/data/app/cjk-fallback.pdf'";
    if (std::system(cmd.c_str()) != 0) return "";
  }
  return path;
}

// A mode-1 conversion (text pass, raster pass at 100 dpi, page analysis,
// package with its pictures) beside mutool rendering every page at 100 dpi
// into PNG files and extracting its text, run one after the other on the
// same file. Counters as in BM_TextConversion, and "work_folder_peak_mb",
// the largest size of the conversion's work folder (pictures, page rasters)
// seen after a page, beside "mutool_png_mb", the PNG files mutool wrote.
void BM_GraphicsConversion(benchmark::State& state, bool photos) {
  static const std::string report = documentPath();
  static const std::string book = photoBookPath();
  const std::string& path = photos ? book : report;
  int pages = path.empty() ? 0 : pageCount(path);
  if (pages == 0) {
    state.SkipWithError("no document (install python3-reportlab and python3-img2pdf)");
    return;
  }
  std::string destination = tempPath("conversion_bench_graphics.pptx");
  std::string cache = freshFolder("conversion_bench_cache");
  std::string workPeakFile = tempPath("conversion_bench_work_peak");
  double seconds = 0, peak = 0;
  long long workPeak = 0;
  for (auto _ : state) {
    ::unlink(destination.c_str());
    ChildRun run = inChild([&] {
      // The work folders go under a cache folder of this run alone.
      ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
      long long largest = 0;
      EXP_WORD_PARAM param;
      param.srcPath = path;
      param.dstPath = destination;
      param.mode = 1;
      ExportStatus status;
      bool ok = DllExportWord(
                    param,
                    [&](int) {
                      long long now = folderBytes(cache);
                      if (now > largest) largest = now;
                    },
                    &status) == exportFinished &&
                !status.cancelled;
      std::FILE* f = std::fopen(workPeakFile.c_str(), "w");
      if (f) {
        std::fprintf(f, "%lld\n", largest);
        std::fclose(f);
      }
      return ok;
    });
    if (!run.ok) {
      state.SkipWithError("the conversion failed");
      return;
    }
    seconds += run.seconds;
    if (run.peakMb > peak) peak = run.peakMb;
    std::FILE* f = std::fopen(workPeakFile.c_str(), "r");
    long long largest = 0;
    if (f) {
      if (std::fscanf(f, "%lld", &largest) != 1) largest = 0;
      std::fclose(f);
    }
    if (largest > workPeak) workPeak = largest;
  }
  ::unlink(destination.c_str());
  ::unlink(workPeakFile.c_str());
  state.counters["pages"] = pages;
  state.counters["pages_per_s"] = pages * static_cast<double>(state.iterations()) / seconds;
  state.counters["peak_rss_mb"] = peak;
  state.counters["work_folder_peak_mb"] = workPeak / 1048576.0;

  std::string pngs = freshFolder("conversion_bench_mutool_png");
  ChildRun draw = inChild([&] {
    std::FILE* null = std::freopen("/dev/null", "w", stderr);
    (void)null;
    std::string pattern = pngs + "/p%d.png";
    ::execlp("mutool", "mutool", "draw", "-q", "-A", "0", "-r", "100", "-o", pattern.c_str(), path.c_str(),
             static_cast<char*>(nullptr));
    return false;
  });
  ChildRun text = inChild([&] {
    std::FILE* null = std::freopen("/dev/null", "w", stderr);
    (void)null;
    ::execlp("mutool", "mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", path.c_str(),
             static_cast<char*>(nullptr));
    return false;
  });
  double pngMb = folderBytes(pngs) / 1048576.0;
  std::error_code ignored;
  std::filesystem::remove_all(pngs, ignored);
  std::filesystem::remove_all(cache, ignored);
  if (draw.ok && text.ok && draw.seconds + text.seconds > 0) {
    double mutoolSeconds = draw.seconds + text.seconds;
    double mutoolPeak = draw.peakMb > text.peakMb ? draw.peakMb : text.peakMb;
    state.counters["mutool_pages_per_s"] = pages / mutoolSeconds;
    state.counters["mutool_peak_rss_mb"] = mutoolPeak;
    state.counters["mutool_png_mb"] = pngMb;
    state.counters["time_ratio"] = (seconds / state.iterations()) / mutoolSeconds;
    state.counters["memory_ratio"] = mutoolPeak > 0 ? peak / mutoolPeak : 0;
  }
}

BENCHMARK_CAPTURE(BM_GraphicsConversion, report, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_GraphicsConversion, photos, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
