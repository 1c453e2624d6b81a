// Whole conversions, as the program runs them. BM_TextConversion: a
// 1000-page document into a .pptx package in text-only mode (settings, text
// pass with links, package writing), timed and with its peak memory, beside
// `mutool draw -F stext` on the same file. BM_GraphicsConversion: the same
// document and an img2pdf photo book in mode 1 (below), and generated
// reports of 1,000 and 5,000 pages with a chart and a photo on every tenth
// page. BM_OnePageConversion: the program on a one-page file, start-up
// included.
//
// The document is a report laid out by reportlab (headings, paragraphs with
// links, a ruled table on every page), written once by
// bench/make_conversion_bench_pdf.py into $TMPDIR or /tmp as
// conversion_bench.pdf. A real file can be measured instead: set
// CONVERSION_BENCH_PDF to its path. BM_TextConversionObjectStreams measures
// the same report at 2000 pages with its objects in compressed object
// streams (the script's --object-streams, through qpdf), written once as
// conversion_bench_objstm.pdf, as PDF 1.5 writers store documents.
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
#include "KVPdf/pptx/PptxPackage.h"
#include "ResourceFolder.h"
#include "document/PdfDocument.h"
#include "model/KVPdf.h"
#include "rtf/RtfExport.h"

namespace {

using namespace benchdoc;

void measureTextConversion(benchmark::State& state, const std::string& path) {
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

  const ChildRun mutool = inChild([&path] {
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

void BM_TextConversion(benchmark::State& state) {
  static const std::string path = documentPath();
  measureTextConversion(state, path);
}

void BM_TextConversionObjectStreams(benchmark::State& state) {
  static const std::string path = documentPath("conversion_bench_objstm.pdf", "2000 --object-streams");
  measureTextConversion(state, path);
}

BENCHMARK(BM_TextConversion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TextConversionObjectStreams)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The two writers of one converted model: exportRtf against the package
// writer, each run by the driver in place of its writer in a child process
// of its own. The writer alone is timed ("ms_per_page") and its growth of
// the peak resident memory over the converted model is "peak_growth_mb";
// "peak_rss_mb" is the whole child's.
struct WriterRun {
  double seconds = 0;
  double growthMb = 0;
};

void BM_ModelWriter(benchmark::State& state, bool rtf) {
  static const std::string path = documentPath();
  int pages = path.empty() ? 0 : pageCount(path);
  if (pages == 0) {
    state.SkipWithError("no document (set CONVERSION_BENCH_PDF, or install python3-reportlab)");
    return;
  }
  std::string destination = tempPath(rtf ? "conversion_bench.rtf" : "conversion_bench_writer.pptx");
  std::string report = tempPath("conversion_bench_writer.time");
  double seconds = 0, growth = 0, peak = 0;
  for (auto _ : state) {
    ::unlink(destination.c_str());
    ChildRun run = inChild([&] {
      EXP_WORD_PARAM param;
      param.srcPath = path;
      param.dstPath = destination;
      ExportStatus status;
      return exportWordWithWriter(param, nullptr, &status, [&](KVPdf& model, const std::string& target) {
               struct rusage before, after;
               ::getrusage(RUSAGE_SELF, &before);
               auto t0 = std::chrono::steady_clock::now();
               model.outputPath = target;
               bool ok = rtf ? exportRtf(model) == 0 : writePptxPackage(model, target, applicationDataFolder());
               WriterRun w;
               w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
               ::getrusage(RUSAGE_SELF, &after);
               w.growthMb = (after.ru_maxrss - before.ru_maxrss) / 1024.0;
               std::FILE* f = std::fopen(report.c_str(), "w");
               if (f) {
                 std::fprintf(f, "%.9f %.3f\n", w.seconds, w.growthMb);
                 std::fclose(f);
               }
               return ok;
             }) == exportFinished;
    });
    WriterRun w;
    std::FILE* f = std::fopen(report.c_str(), "r");
    bool read = f && std::fscanf(f, "%lf %lf", &w.seconds, &w.growthMb) == 2;
    if (f) std::fclose(f);
    if (!run.ok || !read) {
      state.SkipWithError("the conversion failed");
      return;
    }
    seconds += w.seconds;
    if (w.growthMb > growth) growth = w.growthMb;
    if (run.peakMb > peak) peak = run.peakMb;
  }
  ::unlink(destination.c_str());
  ::unlink(report.c_str());
  state.counters["pages"] = pages;
  state.counters["ms_per_page"] = seconds * 1000 / state.iterations() / pages;
  state.counters["peak_growth_mb"] = growth;
  state.counters["peak_rss_mb"] = peak;
}

BENCHMARK_CAPTURE(BM_ModelWriter, rtf, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ModelWriter, package, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
// The media parts of a package and how many distinct contents they hold,
// read by Python's zipfile.
void countMedia(const std::string& package, int& parts, int& distinct) {
  parts = distinct = -1;
  std::string cmd =
      "/usr/bin/python3 -c \"import sys, zipfile, hashlib; z = zipfile.ZipFile(sys.argv[1]); "
      "m = [n for n in z.namelist() if n.startswith('ppt/media/')]; "
      "print(len(m), len(set(hashlib.sha256(z.read(n)).hexdigest() for n in m)))\" '" +
      package + "'";
  std::FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return;
  if (std::fscanf(pipe, "%d %d", &parts, &distinct) != 2) parts = distinct = -1;
  ::pclose(pipe);
}

enum class GraphicsDocument { report, photos, charts1000, charts5000 };

std::string graphicsDocumentPath(GraphicsDocument which) {
  switch (which) {
    case GraphicsDocument::report:
      return documentPath();
    case GraphicsDocument::photos:
      return photoBookPath();
    case GraphicsDocument::charts1000:
      return documentPath("conversion_bench_charts1000.pdf", "1000 --graphics");
    case GraphicsDocument::charts5000:
      return documentPath("conversion_bench_charts5000.pdf", "5000 --graphics");
  }
  return "";
}

void BM_GraphicsConversion(benchmark::State& state, GraphicsDocument which) {
  const std::string path = graphicsDocumentPath(which);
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
  struct stat packageStat;
  double packageMb = ::stat(destination.c_str(), &packageStat) == 0 ? packageStat.st_size / 1048576.0 : 0;
  int mediaParts = 0, distinctMedia = 0;
  countMedia(destination, mediaParts, distinctMedia);
  ::unlink(destination.c_str());
  ::unlink(workPeakFile.c_str());
  state.counters["pages"] = pages;
  state.counters["pages_per_s"] = pages * static_cast<double>(state.iterations()) / seconds;
  state.counters["peak_rss_mb"] = peak;
  state.counters["work_folder_peak_mb"] = workPeak / 1048576.0;
  state.counters["package_mb"] = packageMb;
  state.counters["work_folder_ratio"] = packageMb > 0 ? workPeak / 1048576.0 / packageMb : 0;
  state.counters["media_parts"] = mediaParts;
  state.counters["distinct_media"] = distinctMedia;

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

BENCHMARK_CAPTURE(BM_GraphicsConversion, report, GraphicsDocument::report)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_GraphicsConversion, photos, GraphicsDocument::photos)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Text, a chart and a photo on every tenth page: memory, work folder and
// media against the page count.
BENCHMARK_CAPTURE(BM_GraphicsConversion, charts1000, GraphicsDocument::charts1000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_GraphicsConversion, charts5000, GraphicsDocument::charts5000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A one-page conversion, start-up included, beside mutool's text
// extraction of the same page: what a user waits for on a short file.
void BM_OnePageConversion(benchmark::State& state, int mode) {
  const std::string path = ENGINE_BENCH_SOURCE_DIR "/../tests/data/app/report.pdf";
  std::string destination = tempPath("conversion_bench_one.pptx");
  std::string cache = freshFolder("conversion_bench_one_cache");
  double best = 0, peak = 0;
  for (auto _ : state) {
    ::unlink(destination.c_str());
    // The whole program, as a user runs it.
    ChildRun run = inChild([&] {
      ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
      std::FILE* null = std::freopen("/dev/null", "w", stdout);
      (void)null;
      if (mode == 0)
        ::execl(ENGINE_BENCH_BINARY_DIR "/../app/pdf2pptx", "pdf2pptx", path.c_str(), "--text-only", "-o",
                destination.c_str(), static_cast<char*>(nullptr));
      else
        ::execl(ENGINE_BENCH_BINARY_DIR "/../app/pdf2pptx", "pdf2pptx", path.c_str(), "-o", destination.c_str(),
                static_cast<char*>(nullptr));
      return false;
    });
    if (!run.ok) {
      state.SkipWithError("the conversion failed (build app/pdf2pptx)");
      return;
    }
    if (best == 0 || run.seconds < best) best = run.seconds;
    if (run.peakMb > peak) peak = run.peakMb;
  }
  ::unlink(destination.c_str());
  double mutoolBest = 0;
  for (int k = 0; k < 5; ++k) {
    ChildRun text = inChild([&] {
      std::FILE* null = std::freopen("/dev/null", "w", stderr);
      (void)null;
      ::execlp("mutool", "mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", path.c_str(),
               static_cast<char*>(nullptr));
      return false;
    });
    if (text.ok && (mutoolBest == 0 || text.seconds < mutoolBest)) mutoolBest = text.seconds;
  }
  std::error_code ignored;
  std::filesystem::remove_all(cache, ignored);
  state.counters["best_s"] = best;
  state.counters["peak_rss_mb"] = peak;
  if (mutoolBest > 0) {
    state.counters["mutool_best_s"] = mutoolBest;
    state.counters["time_ratio"] = best / mutoolBest;
  }
}

BENCHMARK_CAPTURE(BM_OnePageConversion, text, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_OnePageConversion, graphics, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
