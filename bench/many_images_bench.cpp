// One page that draws many distinct image objects, each once, from 12,500
// to 100,000 of them: the time must grow linearly with their number (the
// reported complexity is O(N)). Each image is looked up by name in the
// page's resources, which is where a per-image scan would cost the square.
// The interpreter alone, then the conversion's graphics pass: the raster
// pass with capture on and the page analysis, which joins the tiny images
// into one picture.
//
// The generated document is left in $TMPDIR or /tmp as
// many_images_<N>.pdf, for comparison with `mutool draw -o /dev/null` on it.
//
// Then whole conversions of 40 and 160 pages of 1,000 distinct small
// shapes (make_small_pictures_bench_pdfs.py), each shape a picture of its
// own: the peak resident memory of the converting process and its CPU
// seconds a page, which must not grow with the pages (each picture goes
// into the package's archive as its slide is written; what stays of it is
// a few dozen bytes of index). Measured with the Release program
// (/usr/bin/time, shared machine): before, pictures held in a process-wide
// store by path until the package was finished, 86 and 243 MB, 0.095 and
// 0.20 CPU s a page; after, 18 and 38 MB (about 165 bytes a further
// picture), 0.068 and 0.066 s a page, the packages alike entry for entry.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KVPdf/ExportWord.h"
#include "KVPdf/GraphicsPass.h"
#include "BenchDocument.h"
#include "TestPdf.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"
#include "document/Stream.h"
#include "interpreter/OutputDev.h"
#include "model/KVPdf.h"

namespace {

// Objects: catalog, pages, page, content, then one 1 x 1 grey image per
// square of 1.5 points.
std::string manyImagesDocument(int count) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string resources;
  std::string content;
  char buffer[96];
  for (int k = 0; k < count; ++k) {
    std::snprintf(buffer, sizeof buffer, "/I%d %d 0 R ", k, 5 + k);
    resources += buffer;
    std::snprintf(buffer, sizeof buffer, "q 1.5 0 0 1.5 %.1f %.1f cm /I%d Do Q\n", (k % 400) * 1.5,
                  (k / 400) * 1.5, k);
    content += buffer;
  }
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 " + std::to_string((count / 400 + 1) * 1.5) +
                    "] /Resources << /XObject << " + resources + ">> >> /Contents 4 0 R >>");
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  for (int k = 0; k < count; ++k) {
    objects.push_back("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                      "/ColorSpace /DeviceGray /Length 1 >>\nstream\n" +
                      std::string(1, static_cast<char>(k & 255)) + "\nendstream");
  }
  return makePdf(objects);
}

void writeManyImagesDocument(int count, const std::string& path) {
  std::string bytes = manyImagesDocument(count);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// Takes every image's samples and draws nothing.
class ImageReadingDevice : public OutputDev {
 public:
  long long images = 0;
  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return true; }
  bool runsType3GlyphProcs() override { return false; }
  void drawPicture(GfxDrawState*, PdfObject*, Stream* str, int, int, GfxImagePixelMap*, int*, bool) override {
    ++images;
    str->reset();
    str->readChar();
    str->close();
  }
};

// 12,500 to 100,000 images, doubling: the time should double with them.
void imageCounts(benchmark::internal::Benchmark* b) {
  for (int count = 12500; count <= 100000; count *= 2) b->Arg(count);
  b->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_ManyDistinctImages(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  std::string path = benchdoc::tempPath("many_images_" + std::to_string(count) + ".pdf");
  writeManyImagesDocument(count, path);
  benchdoc::QuietDocument opened(path);
  PdfDocument* doc = opened.doc;
  if (!doc->isOk()) {
    state.SkipWithError("document does not open");
  } else {
    ImageReadingDevice device;
    for (auto _ : state) doc->renderPage(&device, 1, 72, 72, 0, false, true, false);
    state.counters["images"] = static_cast<double>(device.images) / static_cast<double>(state.iterations());
  }
  state.SetComplexityN(count);
}
BENCHMARK(BM_ManyDistinctImages)->Apply(imageCounts);

void BM_ManyDistinctImagesGraphicsPass(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  std::string path = benchdoc::tempPath("many_images_" + std::to_string(count) + ".pdf");
  writeManyImagesDocument(count, path);
  std::string pictures = benchdoc::tempPath("many_images_pictures_" + std::to_string(count));
  benchdoc::QuietDocument opened(path);
  PdfDocument* doc = opened.doc;
  if (!doc->isOk()) {
    state.SkipWithError("document does not open");
  } else {
    long long pictureCount = 0;
    for (auto _ : state) {
      KVPdf model;
      auto* page = new KVPdfPage;
      page->width = 600;
      page->height = (count / 400 + 1) * 1.5;
      page->owner = &model;
      model.pages.push_back(page);
      GraphicsPass pass(pictures);
      pass.convertPage(doc, 1, &model, 0);
      pictureCount += static_cast<long long>(page->images.size());
    }
    state.counters["pictures"] = static_cast<double>(pictureCount) / static_cast<double>(state.iterations());
  }
  state.SetComplexityN(count);
  std::error_code ignored;
  std::filesystem::remove_all(pictures, ignored);
}
BENCHMARK(BM_ManyDistinctImagesGraphicsPass)->Apply(imageCounts);

// pictures1000x<pages>.pdf, made by the script when missing; empty when it
// cannot be made.
std::string smallPicturesDocument(int pages) {
  std::string folder = benchdoc::tempPath("small_pictures_bench");
  std::string path = folder + "/pictures1000x" + std::to_string(pages) + ".pdf";
  if (!benchdoc::exists(path)) {
    std::string cmd = "/usr/bin/python3 '" ENGINE_BENCH_SOURCE_DIR "/make_small_pictures_bench_pdfs.py' '" + folder +
                      "'";
    if (std::system(cmd.c_str()) != 0) return "";
  }
  return path;
}

void BM_PagesOfDistinctPicturesToPackage(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  std::string path = smallPicturesDocument(pages);
  if (path.empty()) {
    state.SkipWithError("the document cannot be made (python3)");
    return;
  }
  std::string destination = benchdoc::tempPath("small_pictures_bench.pptx");
  double cpu = 0, peak = 0;
  for (auto _ : state) {
    ::unlink(destination.c_str());
    // In a child of its own: its peak resident set is the conversion's.
    pid_t pid = ::fork();
    if (pid < 0) {
      state.SkipWithError("fork failed");
      return;
    }
    if (pid == 0) {
      EXP_WORD_PARAM param;
      param.srcPath = path;
      param.dstPath = destination;
      param.mode = 1;
      ExportStatus status;
      ::_exit(DllExportWord(param, [](int) {}, &status) == exportFinished && !status.cancelled ? 0 : 1);
    }
    int exit = 0;
    struct rusage usage;
    if (::wait4(pid, &exit, 0, &usage) != pid || !WIFEXITED(exit) || WEXITSTATUS(exit) != 0) {
      state.SkipWithError("the conversion failed");
      return;
    }
    cpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    if (usage.ru_maxrss / 1024.0 > peak) peak = usage.ru_maxrss / 1024.0;
  }
  ::unlink(destination.c_str());
  state.counters["peak_MB"] = peak;
  state.counters["cpu_s_a_page"] = cpu / static_cast<double>(state.iterations()) / pages;
}
BENCHMARK(BM_PagesOfDistinctPicturesToPackage)->Arg(40)->Arg(160)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
