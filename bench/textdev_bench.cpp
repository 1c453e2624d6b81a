// The text pass of the converter: every page of a document rendered at 72
// dpi into the text device, which builds the page model's lines.
//
// The generated document (left in $TMPDIR or /tmp as textdev_bench.pdf) has
// 1000 pages of text: a heading and two columns of paragraphs in three
// standard fonts, with kerned TJ arrays, a rotated margin note and a few
// coloured words, as a typesetting program writes them. A real file can be
// measured instead: set TEXTDEV_BENCH_PDF to its path.
//
// The counter "mutool_ratio" is this pass's pages per second over those of
// `mutool draw -F stext -o /dev/null` on the same file (timed once, when
// mutool is installed): above 1 the text device is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDocument.h"
#include "TallTextPages.h"
#include "TestPdf.h"
#include "text/TextOutputDev.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"

namespace {

const int kTextPages = 1000;

const char* const kWords[] = {"text",   "device",  "collects", "glyphs", "into",  "words,",  "lines",
                              "and",    "blocks;", "the",      "page",   "model", "carries", "their",
                              "fonts,", "sizes",   "colours",  "for",    "each",  "slide."};

std::string textPageContent(int page) {
  std::string s = "BT /F2 18 Tf 72 740 Td (Chapter " + std::to_string(page) + ": a page of text) Tj ET\n";
  char buf[256];
  int w = page;
  for (int col = 0; col < 2; ++col) {
    double x = col == 0 ? 72 : 320;
    s += "BT /F1 10 Tf 12 TL " + std::to_string(x) + " 700 Td\n";
    for (int line = 0; line < 50; ++line) {
      std::string tj = "[";
      for (int k = 0; k < 7; ++k) {
        const char* word = kWords[(w++ * 7) % 20];
        tj += std::string("(") + word + " )";
        if (k % 3 == 1) tj += " -20 ";
      }
      tj += "] TJ T*\n";
      if (line % 17 == 5) s += "0.8 0 0 rg /F3 10 Tf ";
      s += tj;
      if (line % 17 == 5) s += "0 g /F1 10 Tf ";
    }
    s += "ET\n";
  }
  std::snprintf(buf, sizeof buf, "BT /F3 8 Tf 0 1 -1 0 40 300 Tm (Margin note on page %d) Tj ET\n", page);
  s += buf;
  return s;
}

std::string buildTextDocument() {
  std::vector<std::string> objs(3 + 2 * kTextPages + 1);
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string kids;
  for (int p = 0; p < kTextPages; ++p) kids += std::to_string(3 + 2 * p) + " 0 R ";
  objs[2] = "<< /Type /Pages /Count " + std::to_string(kTextPages) + " /Kids [" + kids + "] >>";
  const std::string fonts =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"
      " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"
      " /F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier-Oblique >> >> >>";
  for (int p = 0; p < kTextPages; ++p) {
    int page = 3 + 2 * p;
    objs[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + fonts + " /Contents " +
                 std::to_string(page + 1) + " 0 R >>";
    std::string content = textPageContent(p + 1);
    objs[page + 1] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  // objs[0] stands for the free entry 0; objects are numbered from 1.
  return makePdf(std::vector<std::string>(objs.begin() + 1, objs.end()));
}

std::string documentPath() {
  const char* given = std::getenv("TEXTDEV_BENCH_PDF");
  if (given && *given) return given;
  std::string path = benchdoc::tempPath("textdev_bench.pdf");
  std::string bytes = buildTextDocument();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// Pages per second of mutool's structured-text output on the file; 0 when
// mutool cannot be run.
double mutoolPagesPerSecond(const std::string& path, int pages) {
  std::string cmd = "mutool draw -q -F stext -o /dev/null '" + path + "' >/dev/null 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (rc != 0 || seconds <= 0) return 0;
  return pages / seconds;
}

void BM_TextPass(benchmark::State& state) {
  static const std::string path = documentPath();
  EngineSettings* settings = new EngineSettings("/dev/null");
  setGlobalSettings(settings);
  settings->setErrQuiet(1);
  settings->setTextEncoding("UTF-8");
  settings->suppressTextFile = 1;
  PdfDocument* doc = new PdfDocument(new ByteString(path.c_str()), nullptr, nullptr);
  if (!doc->isOk()) {
    state.SkipWithError("the document does not open");
    delete doc;
    setGlobalSettings(nullptr);
    delete settings;
    return;
  }
  int pages = doc->pageCount();
  size_t lines = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    TextOutputDev dev("unused.txt", true, false, false);
    for (int p = 1; p <= pages; ++p) doc->renderPage(&dev, p, 72, 72, 0, false, true, true);
    lines = 0;
    for (KVPdfPage* page : dev.pageModel.pages) lines += page->texts.size();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  double pps = seconds > 0 ? pages * static_cast<double>(state.iterations()) / seconds : 0;
  state.counters["pages_per_s"] = pps;
  state.counters["lines"] = static_cast<double>(lines);
  static const double mutool = mutoolPagesPerSecond(path, pages);
  if (mutool > 0) {
    state.counters["mutool_pages_per_s"] = mutool;
    state.counters["mutool_ratio"] = pps / mutool;
  }
  delete doc;
  setGlobalSettings(nullptr);
  delete settings;
}

BENCHMARK(BM_TextPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// How soon a stop lands while the text device finishes a page of 10,000
// table rows, 200,000 points tall (the page's drawing is done; its 40,000
// words are being laid out and made into the page model's lines). The stop
// request answers true once the argument's milliseconds have passed since
// its first question, which comes as the page's finishing begins.
// Counters: finish_ms, the time from that first question to the end of the
// page (all of the finishing when the request never answers true, the
// argument -1); longest_gap_ms, the longest time between two questions
// (or from the last one to the page's end); teardown_ms, the device's
// destruction with its page;
// stop_ms, the time from the answer true to the device's return and
// destruction: what a stop waits for. Before the device looked
// at the request, a stop waited for all of finish_ms and the teardown.
void BM_StopWhileFinishingPage(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  static const std::string bytes = tallpages::tallTable(10000);
  EngineSettings* settings = new EngineSettings("/dev/null");
  setGlobalSettings(settings);
  settings->setErrQuiet(1);
  settings->setTextEncoding("UTF-8");
  settings->suppressTextFile = 1;
  PdfDocument* doc = openBytes(bytes);
  const long long delayMs = state.range(0);
  double finishMs = 0, stopMs = 0, teardownMs = 0, longestGap = 0;
  for (auto _ : state) {
    clock::time_point first, last, stoppedAt;
    bool asked = false, stopped = false;
    auto* dev = new TextOutputDev("unused.txt", true, false, false);
    dev->setStopCheck([&] {
      clock::time_point now = clock::now();
      if (!asked) first = last = now;
      asked = true;
      longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      if (delayMs >= 0 && now - first >= std::chrono::milliseconds(delayMs)) {
        stoppedAt = now;
        stopped = true;
      }
      return stopped;
    });
    doc->renderPage(dev, 1, 72, 72, 0, false, true, true);
    clock::time_point finished = clock::now();
    if (!stopped) longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(finished - last).count());
    delete dev;
    clock::time_point gone = clock::now();
    finishMs += std::chrono::duration<double, std::milli>(finished - first).count();
    teardownMs += std::chrono::duration<double, std::milli>(gone - finished).count();
    if (stopped) stopMs += std::chrono::duration<double, std::milli>(gone - stoppedAt).count();
  }
  state.counters["finish_ms"] = finishMs / state.iterations();
  state.counters["teardown_ms"] = teardownMs / state.iterations();
  state.counters["longest_gap_ms"] = longestGap;
  if (delayMs >= 0) state.counters["stop_ms"] = stopMs / state.iterations();
  delete doc;
  setGlobalSettings(nullptr);
  delete settings;
}

BENCHMARK(BM_StopWhileFinishingPage)->Arg(-1)->Arg(0)->Arg(100)->Arg(200)->Arg(400)->Arg(600)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
