// The PostScript font writers on whole installed fonts, each write in a
// child process (BenchDocument.h) into a callback that counts the bytes:
// the full NotoSansCJK compact font as a CIDFontType 0 font (skipped
// without fonts-noto-cjk), DejaVuSans as a Type 42 font, Droid Sans
// Fallback as a CIDFontType 2 font, and Nimbus Sans as a Type 1 font.
// Counters: "mb_per_s" (font program bytes read per second), "peak_rss_mb"
// and "mb_written".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchDocument.h"
#include "document/Memory.h"
#include "fonts/FoFiBase.h"
#include "fonts/FoFiTrueType.h"
#include "fonts/FoFiType1C.h"

namespace {

using namespace benchdoc;

// Reads the whole file through FoFiBase::readWholeFile, copies the bytes into a string and frees
// the block; a file that can't be read gives an empty string, which runWriter reports as a font
// not installed.
std::string readAll(const char* path) {
  int n = 0;
  unsigned char* bytes = FoFiBase::readWholeFile(path, &n);
  if (!bytes) return std::string();
  std::string out(reinterpret_cast<const char*>(bytes), n);
  freeBlock(bytes);
  return out;
}

// Reads the big-endian 32-bit value at byte offset at; the caller must make sure that bytes at to
// at + 3 exist.
uint32_t be32At(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) | static_cast<unsigned char>(s[at + 3]);
}

// The "CFF " table of an OpenType font or of the first font of a
// collection; empty when there is none.
std::string cffTable(const std::string& file) {
  // Sixteen bytes are needed because a collection header keeps its first font's offset at byte 12.
  // For a font directory at start, the table count sits at start + 4 and the 16-byte records begin
  // at start + 12; for example, record 2 is at start + 44.
  if (file.size() < 16) return std::string();
  size_t start = file.compare(0, 4, "ttcf") == 0 ? be32At(file, 12) : 0;
  if (start + 12 > file.size()) return std::string();
  int count = (static_cast<unsigned char>(file[start + 4]) << 8) | static_cast<unsigned char>(file[start + 5]);
  for (int i = 0; i < count; ++i) {
    size_t rec = start + 12 + 16 * static_cast<size_t>(i);
    if (rec + 16 > file.size()) break;
    if (file.compare(rec, 4, "CFF ") == 0) {
      size_t offset = be32At(file, rec + 8), length = be32At(file, rec + 12);
      // A "CFF " record whose table would run past the end of the file is passed over, and the
      // search goes on with the next record.
      if (offset + length <= file.size()) return file.substr(offset, length);
    }
  }
  return std::string();
}

enum Kind { kCidType0, kType42, kCidType2, kType1 };

void runWriter(benchmark::State& state, const char* path, Kind kind) {
  std::string file = readAll(path);
  // For the CFF-based kinds only the "CFF " table is kept and handed to the writer, so "mb_per_s"
  // counts that table's size, not the whole file's.
  if (kind == kCidType0 || kind == kType1) file = cffTable(file);
  if (file.empty()) {
    state.SkipWithError((std::string("font not installed: ") + path).c_str());
    return;
  }
  double seconds = 0, peak = 0;
  long long written = 0;
  for (auto _ : state) {
    // The bytes are counted inside the child process, so the count comes back through this
    // temporary file and is read after each run.
    std::string countPath = tempPath("psfonts_bench.count");
    ChildRun run = inChild([&] {
      long long bytes = 0;
      const unsigned char* data = reinterpret_cast<const unsigned char*>(file.data());
      int n = static_cast<int>(file.size());
      if (kind == kCidType0 || kind == kType1) {
        FoFiType1C* font = FoFiType1C::fromBuffer(data, n);
        if (!font) return false;
        if (kind == kCidType0) {
          font->writeCidType0("Bench", countBytes, &bytes);
        } else {
          font->writeType1(nullptr, nullptr, true, countBytes, &bytes);
        }
        delete font;
      } else {
        FoFiTrueType* font = FoFiTrueType::fromBuffer(data, n);
        if (!font) return false;
        if (kind == kType42) {
          unsigned short codes[256];
          // Builds the 256-entry code-to-glyph array that writeType42 takes, asking the font with
          // glyphForCode and 0 as its first argument.
          for (int c = 0; c < 256; ++c) codes[c] = static_cast<unsigned short>(font->glyphForCode(0, c));
          font->writeType42("Bench", nullptr, codes, countBytes, &bytes);
        } else {
          font->writeCidType2("Bench", nullptr, 0, true, countBytes, &bytes);
        }
        delete font;
      }
      std::FILE* out = std::fopen(countPath.c_str(), "w");
      if (out) {
        std::fprintf(out, "%lld\n", bytes);
        std::fclose(out);
      }
      return true;
    });
    if (!run.ok) {
      state.SkipWithError("the writer failed");
      return;
    }
    seconds += run.seconds;
    // Keeps the largest peak over all runs.
    peak = run.peakMb > peak ? run.peakMb : peak;
    std::FILE* in = std::fopen(countPath.c_str(), "r");
    if (in) {
      // If the file can't be opened, written keeps the previous run's value; if it holds no
      // number, written becomes 0.
      if (std::fscanf(in, "%lld", &written) != 1) written = 0;
      std::fclose(in);
    }
  }
  double mb = file.size() / 1e6;
  // The bytes handed to the writer, over the total seconds of all runs; for example, a 16 MB table
  // written 2 times in 4 s gives 8. When no time was measured, the counter is 0.
  state.counters["mb_per_s"] = seconds > 0 ? mb * state.iterations() / seconds : 0;
  state.counters["peak_rss_mb"] = peak;
  state.counters["mb_written"] = written / 1e6;
}

void BM_NotoSansCJKAsCidType0(benchmark::State& state) {
  runWriter(state, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", kCidType0);
}
void BM_DejaVuSansAsType42(benchmark::State& state) {
  runWriter(state, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", kType42);
}
void BM_DroidSansFallbackAsCidType2(benchmark::State& state) {
  runWriter(state, "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", kCidType2);
}
void BM_NimbusSansAsType1(benchmark::State& state) {
  runWriter(state, "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", kType1);
}

// Wall-clock time is used because the writing happens in child processes, and that time includes
// each child's whole run.
BENCHMARK(BM_NotoSansCJKAsCidType0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DejaVuSansAsType42)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DroidSansFallbackAsCidType2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NimbusSansAsType1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
