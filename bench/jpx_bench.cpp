// JPEG 2000 decode throughput against the reference decoder. The files are
// made on first use with opj_compress (1024 x 1024 pictures: lossless RGB,
// irreversible RGB, layered and tiled RGB, lossless 16-bit gray). Compare
// the time of JpxDecode/<file> with OpjDecompress/<file>, which runs
// opj_decompress single-threaded as a process on the same file (its time
// includes starting the process and writing a raw output file, about a
// millisecond or two).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "document/ErrorReport.h"
#include "document/JPXStream.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

namespace {

// Width and height in pixels of both generated pictures.
const int kSize = 1024;

// One encoded test file: name is the file stem and the benchmark suffix, source picks which
// generated picture opj_compress reads, and options go onto its command line as they stand.
struct BenchFile {
  const char* name;
  const char* source;  // "rgb" or "gray16"
  const char* options;
};

// Each entry's position is the index given in the BENCHMARK_CAPTURE lines and the index into
// Corpus::data, so the order must stay in step with both.
const BenchFile kFiles[] = {
    {"rgb8_lossless", "rgb", ""},
    {"rgb8_irreversible", "rgb", "-I -r 10"},
    {"rgb8_layers_tiles", "rgb", "-r 40,10,1 -t 256,256"},
    {"gray16_lossless", "gray16", ""},
};

// dir is the temporary folder holding the pictures and encoded files; ok turns false when any
// encoding fails; data holds the encoded bytes in kFiles order.
struct Corpus {
  std::string dir;
  bool ok = false;
  std::vector<std::string> data;
};

// A photograph-like picture: smooth gradients, edges and some noise.
void writePicture(const std::string& path, int comps, int maxval) {
  // A fixed seed makes the picture, and so the encoded files, the same on every run.
  std::mt19937 rng(7);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  // P6 is binary RGB and P5 binary gray; a maxval above 255 makes each sample two bytes, written
  // high byte first below.
  std::fprintf(f, "%s\n%d %d\n%d\n", comps == 3 ? "P6" : "P5", kSize, kSize, maxval);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      for (int c = 0; c < comps; ++c) {
        // A ramp repeating every 700 steps whose slope grows with the component; for x = 100, y =
        // 50, c = 0: (100 + 100) % 700 = 200, so v = 0.5 + 0.25 * 200 / 700, about 0.571.
        double v = 0.5 + 0.25 * ((x * (c + 1) + y * 2) % 700) / 700.0;
        // Blocks of 128 by 96 pixels, in rotation over the components, are darkened to 60% to give
        // hard edges.
        if ((x / 128 + y / 96) % 3 == c) v *= 0.6;
        // Noise from -32/1024 to 31/1024, about 3% of full scale either way.
        v += (static_cast<int>(rng() % 64) - 32) / 1024.0;
        int s = static_cast<int>(v * maxval);
        s = s < 0 ? 0 : (s > maxval ? maxval : s);
        if (maxval > 255) std::fputc(s >> 8, f);
        std::fputc(s & 0xff, f);
      }
    }
  }
  std::fclose(f);
}

std::string readFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Built once, on the first call from any benchmark, before its timed loop. ok is set only after
// the folder is made and the pictures written, and any failing opj_compress clears it; a failed
// encode still pushes an entry, so data keeps the kFiles indexing.
const Corpus& corpus() {
  static Corpus c = [] {
    Corpus k;
    char dirTemplate[] = "/tmp/jpx_bench_XXXXXX";
    // mkdtemp fills in the XXXXXX in place; on failure the corpus is returned with ok false and no
    // data.
    if (!mkdtemp(dirTemplate)) return k;
    k.dir = dirTemplate;
    writePicture(k.dir + "/rgb.ppm", 3, 255);
    writePicture(k.dir + "/gray16.pgm", 1, 65535);
    k.ok = true;
    for (const BenchFile& f : kFiles) {
      std::string src = k.dir + (std::string(f.source) == "rgb" ? "/rgb.ppm" : "/gray16.pgm");
      std::string out = k.dir + "/" + f.name + ".j2k";
      std::string cmd = "opj_compress -i " + src + " -o " + out + " " + f.options + " >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) k.ok = false;
      k.data.push_back(readFile(out));
    }
    return k;
  }();
  return c;
}

// Each iteration builds, resets, drains and deletes the stream, so the timing covers the whole
// decode; bytes sums the output bytes of every iteration for the bytes-per-second rate.
void JpxDecode(benchmark::State& state, int index) {
  const Corpus& c = corpus();
  if (!c.ok) {
    state.SkipWithError("opj_compress is not installed");
    return;
  }
  const std::string& data = c.data[index];
  setErrorsQuiet(true);
  long long bytes = 0;
  for (auto _ : state) {
    PdfObject none;
    none.makeNull();
    JPXStream* s = new JPXStream(new MemStream(data.data(), 0, static_cast<FileOffset>(data.size()), &none));
    s->reset();
    long long n = 0;
    while (s->readChar() >= 0) ++n;
    bytes += n;
    delete s;
  }
  // Error reports are turned back on for whatever runs next in the process.
  setErrorsQuiet(false);
  state.SetBytesProcessed(bytes);
}

// Times a whole opj_decompress process per iteration, startup included, and reports no byte count,
// so only the times compare; each run overwrites the same out.raw.
void OpjDecompress(benchmark::State& state, int index) {
  const Corpus& c = corpus();
  if (!c.ok) {
    state.SkipWithError("opj_compress is not installed");
    return;
  }
  std::string in = c.dir + "/" + kFiles[index].name + ".j2k";
  std::string cmd = "opj_decompress -quiet -threads 1 -i " + in + " -o " + c.dir + "/out.raw >/dev/null 2>&1";
  for (auto _ : state) {
    // One failed run ends the benchmark, so a broken decoder is never reported as a time.
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("opj_decompress failed");
      return;
    }
  }
}

// Each pair decodes the same kFiles entry, chosen by the captured index.
BENCHMARK_CAPTURE(JpxDecode, rgb8_lossless, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpjDecompress, rgb8_lossless, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JpxDecode, rgb8_irreversible, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpjDecompress, rgb8_irreversible, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JpxDecode, rgb8_layers_tiles, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpjDecompress, rgb8_layers_tiles, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(JpxDecode, gray16_lossless, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpjDecompress, gray16_lossless, 3)->Unit(benchmark::kMillisecond);

}  // namespace
