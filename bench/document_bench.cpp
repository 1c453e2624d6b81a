// Opening a 1000-page document and walking it whole: every page's
// attributes, every object loaded, every stream read to its end. Two
// layouts of the same document are generated: a classic table, and a
// cross-reference stream with the dictionaries in object streams.
//
// The files are left in $TMPDIR (or /tmp) as document_bench_classic.pdf and
// document_bench_objstm.pdf, for comparison with `qpdf --check` on them.
//
// Then page 1 of a 2,415-page file of object streams (reportlab and qpdf,
// the manual of bench/make_reuse_bench_pdfs.py, left as objstm_manual.pdf),
// each page with a link and an outline entry, spread over 73 object
// streams: the document
// opened and page 1 read into the text device, beside MuPDF's
// `mutool draw -F stext -o /dev/null objstm_manual.pdf 1`, with the object
// streams decoded before page 1 and for it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDocument.h"
#include "TestPdf.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"
#include "document/XrefTable.h"
#include "text/TextOutputDev.h"

namespace {

const int kTreePages = 1000;
const int kPagesPerNode = 50;

// The objects of the document: 1 catalog, 2 root node, 3 font, then per
// node of 50 pages: the node, and per page the page and its contents.
std::vector<std::string> documentObjects() {
  int nodes = kTreePages / kPagesPerNode;
  std::vector<std::string> objs(4 + nodes + 2 * kTreePages);
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string kids;
  int next = 4;
  for (int n = 0; n < nodes; ++n) {
    int node = next++;
    kids += std::to_string(node) + " 0 R ";
    std::string pageKids;
    for (int p = 0; p < kPagesPerNode; ++p) {
      int page = next++;
      int contents = next++;
      int number = n * kPagesPerNode + p + 1;
      pageKids += std::to_string(page) + " 0 R ";
      objs[page] = "<< /Type /Page /Parent " + std::to_string(node) + " 0 R /Contents " + std::to_string(contents) +
                   " 0 R /Resources << /Font << /F1 3 0 R >> /ProcSet [/PDF /Text] >> /Annots [] >>";
      std::string data = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(number) + " of the benchmark) Tj ET\n" +
                         "0 0 1 rg 72 72 468 " + std::to_string(number % 500 + 10) + " re f\n";
      objs[contents] = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "endstream";
    }
    objs[node] = "<< /Type /Pages /Parent 2 0 R /Count " + std::to_string(kPagesPerNode) + " /Kids [" + pageKids +
                 "] /MediaBox [0 0 612 792] /Rotate 0 >>";
  }
  objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kTreePages) + " >>";
  objs[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  return objs;
}

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string classicFile() {
  std::vector<std::string> objs = documentObjects();
  // objs[0] stands for the free entry 0; objects are numbered from 1.
  return makePdf(std::vector<std::string>(objs.begin() + 1, objs.end()), "<< /Size %SIZE% /Root 1 0 R >>",
                 "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
}

// Dictionaries go into object streams of 100 objects each (unfiltered, so
// that the layout alone is measured); streams stay in the file.
std::string objStmFile() {
  std::vector<std::string> objs = documentObjects();
  struct Entry {
    int kind;
    size_t field2;
    int field3;
  };
  std::vector<Entry> entries(objs.size(), Entry{0, 0, 0});
  std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
  std::vector<int> pending;
  int nextNumber = static_cast<int>(objs.size());
  auto flush = [&]() {
    if (pending.empty()) return;
    std::string head, data;
    int strNum = nextNumber++;
    for (size_t i = 0; i < pending.size(); ++i) {
      head += std::to_string(pending[i]) + " " + std::to_string(data.size()) + " ";
      data += objs[pending[i]] + "\n";
      entries[pending[i]] = Entry{2, static_cast<size_t>(strNum), static_cast<int>(i)};
    }
    entries.push_back(Entry{1, out.size(), 0});
    out += std::to_string(strNum) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(pending.size()) + " /First " +
           std::to_string(head.size()) + " /Length " + std::to_string(head.size() + data.size()) + " >>\nstream\n" +
           head + data + "\nendstream\nendobj\n";
    pending.clear();
  };
  for (size_t i = 1; i < objs.size(); ++i) {
    if (objs[i].find("stream\n") != std::string::npos) {
      entries[i] = Entry{1, out.size(), 0};
      out += std::to_string(i) + " 0 obj\n" + objs[i] + "\nendobj\n";
    } else {
      pending.push_back(static_cast<int>(i));
      if (pending.size() == 100) flush();
    }
  }
  flush();
  int xrefNum = nextNumber++;
  entries.push_back(Entry{1, out.size(), 0});
  std::string rows;
  for (const Entry& e : entries) {
    rows += static_cast<char>(e.kind);
    for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((e.field2 >> s) & 0xff);
    rows += static_cast<char>((e.field3 >> 8) & 0xff);
    rows += static_cast<char>(e.field3 & 0xff);
  }
  size_t xref = out.size();
  out += std::to_string(xrefNum) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(entries.size()) +
         " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void openAndWalk(benchmark::State& state, const std::string& path) {
  setErrorsQuiet(true);
  long long objects = 0;
  for (auto _ : state) {
    PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
    if (!doc.isOk() || doc.pageCount() != kTreePages) {
      state.SkipWithError("the generated file did not open");
      break;
    }
    double sum = 0;
    for (int n = 1; n <= doc.pageCount(); ++n) {
      PdfPage* page = doc.catalog()->page(n);
      sum += page->mediaBox()->x2 + page->cropBox()->y2 + page->rotation();
    }
    XrefTable* xref = doc.table();
    for (int num = 0; num < xref->objectCount(); ++num) {
      const XrefEntry* e = xref->entry(num);
      PdfObject o;
      xref->loadObject(num, e->kind == xrefEntryUncompressed ? e->gen : 0, &o);
      if (o.isStream()) {
        o.streamReset();
        while (o.streamReadChar() != -1) {
        }
        o.streamClose();
      }
      if (!o.isNull()) ++objects;
      o.release();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["objects"] = benchmark::Counter(static_cast<double>(objects) / state.iterations());
  setErrorsQuiet(false);
}

void BM_OpenAndWalkClassic(benchmark::State& state) {
  static const std::string path = [] {
    std::string p = benchdoc::tempPath("document_bench_classic.pdf");
    writeFile(p, classicFile());
    return p;
  }();
  openAndWalk(state, path);
}
BENCHMARK(BM_OpenAndWalkClassic)->Unit(benchmark::kMillisecond);

void BM_OpenAndWalkObjectStreams(benchmark::State& state) {
  static const std::string path = [] {
    std::string p = benchdoc::tempPath("document_bench_objstm.pdf");
    writeFile(p, objStmFile());
    return p;
  }();
  openAndWalk(state, path);
}
BENCHMARK(BM_OpenAndWalkObjectStreams)->Unit(benchmark::kMillisecond);

// MuPDF's best wall time of three for stext of page 1 of path; 0 without it.
double mutoolPageOneSeconds(const std::string& path) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    benchdoc::ChildRun r = benchdoc::inChild([&path] {
      std::FILE* out = std::freopen("/dev/null", "w", stdout);
      std::FILE* err = std::freopen("/dev/null", "w", stderr);
      (void)out;
      (void)err;
      const char* argv[] = {"mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", path.c_str(), "1", nullptr};
      ::execvp("mutool", const_cast<char* const*>(argv));
      return false;
    });
    if (!r.ok) return 0;
    if (run == 0 || r.seconds < best) best = r.seconds;
  }
  return best;
}

void BM_OpenObjectStreamsPageOne(benchmark::State& state) {
  static const std::string path = [] {
    std::string p = benchdoc::tempPath("objstm_manual.pdf");
    if (benchdoc::exists(p)) return p;
    std::string cmd = "/usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); "
                      "import make_reuse_bench_pdfs as m; m.manual(sys.argv[2])' '" ENGINE_BENCH_SOURCE_DIR "' '" +
                      p + "'";
    return std::system(cmd.c_str()) == 0 ? p : std::string();
  }();
  // Quiet settings for the run; the documents measured are opened below.
  benchdoc::QuietDocument quiet(path);
  if (path.empty() || !quiet.doc->isOk()) {
    state.SkipWithError("no input (reportlab and qpdf are needed)");
    return;
  }
  double seconds = 0;
  long long atOpen = 0, forPageOne = 0;
  int pages = 0;
  for (auto _ : state) {
    seconds += benchdoc::timeOf([&] {
      PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
      if (!doc.isOk()) return;
      pages = doc.pageCount();
      atOpen = doc.table()->objectStreamsDecoded();
      TextOutputDev dev("unused.txt", true, false, false);
      doc.renderPage(&dev, 1, 72, 72, 0, false, true, true);
      forPageOne = doc.table()->objectStreamsDecoded() - atOpen;
    });
  }
  if (pages != quiet.doc->pageCount()) state.SkipWithError("the generated file did not open with its pages");
  state.counters["objstms_before_page1"] = static_cast<double>(atOpen);
  state.counters["objstms_for_page1"] = static_cast<double>(forPageOne);
  double theirs = mutoolPageOneSeconds(path);
  if (theirs > 0) {
    state.counters["mutool_ms"] = theirs * 1000;
    state.counters["time_ratio"] = seconds / state.iterations() / theirs;
  }
}
BENCHMARK(BM_OpenObjectStreamsPageOne)->Unit(benchmark::kMillisecond);

}  // namespace
