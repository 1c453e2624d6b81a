// Table detection of one page, from its captured rules and text lines:
//
//   BM_TablesLongTable      the first page of a 60-row table printed by
//                           Chromium (tests/data/tables/html-long.pdf), its
//                           rules as the capture records them;
//   BM_TablesCrossingRules  3,000 thin rules crossing each other, which
//                           the work budget stops.
//
// The counter "ms_per_page" is the detection's time; "mutool_ms" is that of
// `mutool draw -F stext -o /dev/null` on the same page (timed once, when
// mutool is installed), the anchor: structured text of one page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchDocument.h"
#include "text/TextOutputDev.h"
#include "TestPdf.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"
#include "model/KVPdf.h"
#include "KVPdf/tables/TableDetector.h"

namespace {

std::string dataPath(const char* name) {
  return std::string(ENGINE_BENCH_SOURCE_DIR) + "/../tests/data/tables/" + name;
}

// Milliseconds of mutool's structured text of page 1 of the file, the best
// of three runs; 0 when mutool cannot be run.
double mutoolMs(const std::string& path) {
  std::string cmd = "mutool draw -q -F stext -o /dev/null '" + path + "' 1 >/dev/null 2>&1";
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (best == 0 || ms < best) best = ms;
  }
  return best;
}

// The rules of page 1 of a fixture's ".rules" file.
std::vector<CapturedRule> readRules(const std::string& path) {
  std::vector<CapturedRule> rules;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string op, hex;
    s >> op;
    if (op == "page") {
      int page = 0;
      s >> page;
      if (page > 1) break;
      continue;
    }
    CapturedRule r;
    r.kind = op == "r" ? capturedRuleLine : op == "b" ? capturedRuleStrokedBox : capturedRuleFilledBox;
    s >> r.x >> r.y >> r.width >> r.height >> hex;
    rules.push_back(r);
  }
  return rules;
}

// The text lines of page 1 of the document, through the text device.
std::vector<KVPdfText> textLines(const std::string& path) {
  std::vector<KVPdfText> lines;
  EngineSettings* settings = new EngineSettings("/dev/null");
  setGlobalSettings(settings);
  settings->setErrQuiet(1);
  settings->setTextEncoding("UTF-8");
  settings->suppressTextFile = 1;
  PdfDocument* doc = new PdfDocument(new ByteString(path.c_str()), nullptr, nullptr);
  if (doc->isOk()) {
    TextOutputDev dev("unused.txt", true, false, false);
    doc->renderPage(&dev, 1, 72, 72, 0, false, true, true);
    for (const KVPdfText* t : dev.pageModel.pages.back()->texts) lines.push_back(*t);
  }
  delete doc;
  setGlobalSettings(nullptr);
  delete settings;
  return lines;
}

// Detects the tables of fresh copies of the page, once per iteration.
void runDetection(benchmark::State& state, const std::vector<CapturedRule>& rules,
                  const std::vector<KVPdfText>& lines, double mutool) {
  double ms = 0;
  size_t tables = 0, cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    KVPdf model;
    KVPdfPage* page = new KVPdfPage();
    model.pages.push_back(page);
    for (const KVPdfText& t : lines) page->texts.push_back(new KVPdfText(t));
    std::vector<CapturedRule> copy = rules;
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    detectTables(copy, page);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    tables = page->tables.size();
    cells = 0;
    for (const TableRecord& t : page->tables) cells += t.cells.size();
  }
  state.counters["ms_per_page"] = state.iterations() ? ms / static_cast<double>(state.iterations()) : 0;
  state.counters["tables"] = static_cast<double>(tables);
  state.counters["cells"] = static_cast<double>(cells);
  if (mutool > 0) state.counters["mutool_ms"] = mutool;
}

void BM_TablesLongTable(benchmark::State& state) {
  static const std::string pdf = dataPath("html-long.pdf");
  static const std::vector<CapturedRule> rules = readRules(dataPath("html-long.rules"));
  static const std::vector<KVPdfText> lines = textLines(pdf);
  static const double mutool = mutoolMs(pdf);
  if (rules.empty()) {
    state.SkipWithError("no rules: tests/data/tables/html-long.rules is missing");
    return;
  }
  runDetection(state, rules, lines, mutool);
}
BENCHMARK(BM_TablesLongTable)->Unit(benchmark::kMillisecond);

// 1,500 horizontal and 1,500 vertical thin rules over a letter page, and
// the same page as a PDF of filled rectangles for mutool.
void BM_TablesCrossingRules(benchmark::State& state) {
  static std::vector<CapturedRule> rules;
  static double mutool = 0;
  if (rules.empty()) {
    std::string content;
    char buf[128];
    for (int i = 0; i < 1500; ++i) {
      CapturedRule h;
      h.kind = capturedRuleLine;
      h.x = 20, h.y = 20 + i * 0.5, h.width = 570, h.height = 0.5;
      rules.push_back(h);
      CapturedRule v;
      v.kind = capturedRuleLine;
      v.x = 20 + i * 0.38, v.y = 20, v.width = 0.5, v.height = 750;
      rules.push_back(v);
      std::snprintf(buf, sizeof buf, "20 %.2f 570 -0.5 re f %.2f 772 0.5 -750 re f\n", 772 - i * 0.5, 20 + i * 0.38);
      content += buf;
    }
    std::string pdf = makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                               "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                   "\nendstream"});
    std::string path = benchdoc::tempPath("tables_bench_rules.pdf");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(pdf.data(), 1, pdf.size(), f);
      std::fclose(f);
      mutool = mutoolMs(path);
    }
  }
  // One message per iteration would flood the output.
  setErrorsQuiet(true);
  runDetection(state, rules, {}, mutool);
}
BENCHMARK(BM_TablesCrossingRules)->Unit(benchmark::kMillisecond);

}  // namespace
