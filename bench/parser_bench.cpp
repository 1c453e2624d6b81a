// Lexing and parsing throughput over two generated inputs: a large page
// content stream (operators, numbers, strings, TJ arrays, an inline image)
// and a large file of objects (page and font dictionaries, arrays, and
// streams with direct Lengths whose data the parser jumps over).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "TestStreams.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "document/Stream.h"

namespace {

// 8 MiB; each generator appends whole blocks until the text reaches at least this size, so each
// input ends a little past it.
const size_t kTargetBytes = 8 << 20;

// Built once and shared by the lexing and parsing benchmarks, so both work on the same bytes.
const std::string& contentStream() {
  static const std::string text = [] {
    std::string s;
    char line[512];
    for (int i = 0; s.size() < kTargetBytes; ++i) {
      // Each block mixes escaped parentheses, a hex string inside a TJ array, a comment line (the
      // %% prints one %), names and integer and decimal operands, varied by i so the numbers and
      // names differ from block to block.
      std::snprintf(line, sizeof line,
                    "q 0.%03d 0 0 0.5 %d.25 %d cm 0.2 0.4 0.6 rg %d %d 100 50 re f Q\n"
                    "BT /F%d 12 Tf 72 %d.5 Td (Line %d with \\(escaped\\) text) Tj "
                    "[(A) -120 (WAVE) 33.5 <48656c6c6f>] TJ ET\n"
                    "%% a comment line\n"
                    "/GS%d gs 1 J 0.75 w %d %d m %d %d l S\n",
                    i % 1000, i % 600, i % 800, i % 500, i % 700, i % 9, i % 792, i, i % 4, i % 300, i % 400,
                    i % 300 + 50, i % 400 + 10);
      s += line;
    }
    return s;
  }();
  return text;
}

// Objects come in threes: a page at number i, its font at i + 1 and its content stream at i + 2,
// the numbers the page dictionary refers to.
const std::string& objectFile() {
  static const std::string text = [] {
    std::string s = "%PDF-1.5\n";
    char buf[1024];
    std::string data;
    while (data.size() < 300) data += "0 0 m 10.5 10 l S\n";
    // i steps by 3 so each block's three object numbers follow the previous block's.
    for (int i = 1; s.size() < kTargetBytes; i += 3) {
      std::snprintf(buf, sizeof buf,
                    "%d 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0.0 0.0 612.0 792.0]"
                    " /Resources << /Font << /F1 %d 0 R >> /ProcSet [/PDF /Text] >> /Contents %d 0 R"
                    " /Annots [%d 0 R %d 0 R] /Rotate 0 >>\nendobj\n"
                    "%d 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica#2DBold /Encoding /WinAnsiEncoding"
                    " /Widths [278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278] /FirstChar 32"
                    " /Info (Font number %d, a literal string) >>\nendobj\n"
                    "%d 0 obj\n<< /Length %zu >>\nstream\n",
                    i, i + 1, i + 2, i + 1, i + 2, i + 1, i, i + 2, data.size());
      // The /Length is data.size(), exactly the bytes appended next, so the direct length matches
      // the stream data.
      s += buf;
      s += data;
      s += "\nendstream\nendobj\n";
    }
    return s;
  }();
  return text;
}

// Reads tokens until the lexer gives EOF; each token is released before the next is read, so a
// token's memory is not held across the rest of the pass.
void lexAll(PdfLexer& lexer) {
  for (;;) {
    PdfObject t;
    lexer.readToken(&t);
    // The EOF test is taken before release, so it does not depend on the released object.
    bool end = t.isEOF();
    t.release();
    if (end) return;
  }
}

// The same loop over whole objects, so arrays, dictionaries and streams are built from the tokens.
void parseAll(PdfParser& parser) {
  for (;;) {
    PdfObject obj;
    parser.readObject(&obj);
    bool end = obj.isEOF();
    obj.release();
    if (end) return;
  }
}

void BM_LexContentStream(benchmark::State& state) {
  const std::string& text = contentStream();
  for (auto _ : state) {
    PdfLexer lexer(nullptr, memStream(text));
    lexAll(lexer);
  }
  // Bytes per second: the text length times the iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LexContentStream)->Unit(benchmark::kMillisecond);

void BM_ParseContentStream(benchmark::State& state) {
  const std::string& text = contentStream();
  for (auto _ : state) {
    // Same text as BM_LexContentStream, so the difference between the two is the cost of building
    // objects on top of the tokens.
    PdfParser parser(nullptr, new PdfLexer(nullptr, memStream(text)));
    parseAll(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseContentStream)->Unit(benchmark::kMillisecond);

void BM_LexObjectFile(benchmark::State& state) {
  const std::string& text = objectFile();
  for (auto _ : state) {
    PdfLexer lexer(nullptr, memStream(text));
    lexAll(lexer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LexObjectFile)->Unit(benchmark::kMillisecond);

void BM_ParseObjectFile(benchmark::State& state) {
  const std::string& text = objectFile();
  for (auto _ : state) {
    PdfParser parser(nullptr, new PdfLexer(nullptr, memStream(text)));
    parseAll(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseObjectFile)->Unit(benchmark::kMillisecond);

// The same objects read through a FileStream over a temporary file, as the
// document reads them.
void BM_ParseObjectFileFromFile(benchmark::State& state) {
  const std::string& text = objectFile();
  // tmpfile gives a file that is removed when it is closed; it is written once, before the timed
  // loop.
  FILE* f = std::tmpfile();
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  // Flushes the buffered bytes into the file before FileStream reads it.
  std::fflush(f);
  for (auto _ : state) {
    PdfObject null;
    null.makeNull();
    PdfParser parser(nullptr, new PdfLexer(nullptr, new FileStream(f, 0, false, 0, &null)));
    parseAll(parser);
  }
  // Closing the file also deletes it.
  std::fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseObjectFileFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
