// Interpreting every page of a document into a device that draws nothing.
//
// The generated document (left in $TMPDIR or /tmp as interpreter_bench.pdf,
// for comparison with `mutool draw -F stext -o /dev/null` on it) has 200
// pages of vector drawing: filled and stroked rectangles and curves in
// several colour spaces, saves, transforms, dashes, an image and a form per
// page. A real file can be measured too: set INTERP_BENCH_PDF to its path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDocument.h"
#include "TestPdf.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"
#include "interpreter/OutputDev.h"

namespace {

const int kDrawingPages = 200;

std::string drawingPageContent(int page) {
  std::string s;
  char buf[256];
  for (int i = 0; i < 150; ++i) {
    double x = (i * 37 + page * 11) % 500 + 20;
    double y = (i * 53 + page * 7) % 700 + 20;
    std::snprintf(buf, sizeof buf,
                  "q %.2f %.2f %.2f rg %.1f %.1f 40 25 re f 0.5 G 1.5 w [3 2] 0 d %.1f %.1f m %.1f %.1f "
                  "%.1f %.1f %.1f %.1f c S Q\n",
                  (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0, x, y, x, y, x + 30, y + 40, x + 60, y - 10, x + 80,
                  y + 20);
    s += buf;
    if (i % 10 == 0) {
      std::snprintf(buf, sizeof buf, "q 1 0 0 1 %.1f %.1f cm 0 0.2 0.4 0 k 0 0 m 10 0 l 10 10 l h B Q\n", x, y);
      s += buf;
    }
  }
  s += "q 100 0 0 80 300 300 cm /Im Do Q /Fm Do\n";
  return s;
}

std::string buildDrawingDocument() {
  int first = 6;  // objects 1-5: catalog, pages, image, form, (unused)
  std::vector<std::string> objs(first + 2 * kDrawingPages);
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string image(64 * 48 * 3, '\x7f');
  objs[3] = "<< /Type /XObject /Subtype /Image /Width 64 /Height 48 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
            "/Length " + std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream";
  std::string form = "0 0 1 rg 0 0 50 50 re f 1 0 0 RG 0 0 m 50 50 l S";
  objs[4] = "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Length " + std::to_string(form.size()) +
            " >>\nstream\n" + form + "\nendstream";
  objs[5] = "null";
  std::string kids;
  for (int p = 0; p < kDrawingPages; ++p) {
    int page = first + 2 * p;
    kids += std::to_string(page) + " 0 R ";
    objs[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                 " 0 R /Resources << /XObject << /Im 3 0 R /Fm 4 0 R >> >> >>";
    std::string data = drawingPageContent(p);
    objs[page + 1] = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "endstream";
  }
  objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kDrawingPages) + " >>";

  // objs[0] stands for the free entry 0; objects are numbered from 1.
  return makePdf(std::vector<std::string>(objs.begin() + 1, objs.end()));
}

// Draws nothing; reads each path's points so that the work is not skipped.
class NullDevice : public OutputDev {
 public:
  double sum = 0;
  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return true; }
  bool runsType3GlyphProcs() override { return false; }
  void strokePathCaptured(GfxDrawState* s, CapturedShape* shape) override { walk(s); }
  void fillPathCaptured(GfxDrawState* s, CapturedShape* shape) override { walk(s); }
  void fillPathEvenOddCaptured(GfxDrawState* s, CapturedShape* shape) override { walk(s); }

 private:
  void walk(GfxDrawState* s) {
    GfxPathSet* p = s->path();
    for (int i = 0; i < p->partCount(); ++i) sum += p->part(i)->x(0);
  }
};

void interpretAll(benchmark::State& state, const std::string& path) {
  benchdoc::QuietDocument opened(path);
  PdfDocument* doc = opened.doc;
  if (!doc->isOk()) {
    state.SkipWithError("document does not open");
  } else {
    NullDevice dev;
    for (auto _ : state) {
      for (int p = 1; p <= doc->pageCount(); ++p) doc->renderPage(&dev, p, 72, 72, 0, false, true, false);
      benchmark::DoNotOptimize(dev.sum);
    }
    state.counters["pages"] = doc->pageCount();
  }
}

void BM_InterpretGeneratedDocument(benchmark::State& state) {
  std::string path = benchdoc::tempPath("interpreter_bench.pdf");
  static bool written = false;
  if (!written) {
    std::string bytes = buildDrawingDocument();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    written = true;
  }
  interpretAll(state, path);
}
BENCHMARK(BM_InterpretGeneratedDocument)->Unit(benchmark::kMillisecond);

void BM_InterpretGivenDocument(benchmark::State& state) {
  const char* path = std::getenv("INTERP_BENCH_PDF");
  if (!path || !*path) {
    state.SkipWithError("INTERP_BENCH_PDF not set");
    return;
  }
  interpretAll(state, path);
}
BENCHMARK(BM_InterpretGivenDocument)->Unit(benchmark::kMillisecond);

}  // namespace
