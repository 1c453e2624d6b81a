// Storing the pictures of a page, in ms per picture:
// - the whole-page picture of a busy page (a letter page at 150 dpi, a
//   drawing-like raster) encoded from memory, beside the way through a PPM
//   file that FreeImage read back and saved as PNG (the reference);
// - a repeated picture (a 300 x 120 logo on every page): stored through
//   PictureFolder, which recognises its pixels, beside encoding, writing,
//   reading back and comparing the file each time (the reference).
#include <benchmark/benchmark.h>
#include <FreeImage.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "FileOperations.h"
#include "KVPdf/graphics/PageRasterSource.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "KVPdf/graphics/PngEncoder.h"
#include "FreeImagePng.h"
#include "KVPdf/graphics/RasterPng.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"
#include "SameBytes.h"

namespace {

class StoreBenchRaster : public PageRasterSource {
 public:
  explicit StoreBenchRaster(const SplashRaster* r) : raster(r) {}
  const SplashRaster* pageRaster() const override { return raster; }
  bool capturesOverBudget() const override { return false; }

 private:
  const SplashRaster* raster;
};

// White paper with bands of colour and thin lines, as a drawing page.
std::unique_ptr<SplashRaster> drawingPage(int w = 1275, int h = 1650) {
  auto r = std::make_unique<SplashRaster>(w, h, 4, colorModeRGB8, true);
  for (int y = 0; y < h; ++y) {
    unsigned char* row = r->data() + static_cast<long long>(y) * r->rowStride();
    std::memset(row, 255, static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
      if ((x / 40 + y / 60) % 5 == 0 || x % 97 == 0 || y % 131 == 0) {
        row[3 * x] = static_cast<unsigned char>(x / 5);
        row[3 * x + 1] = static_cast<unsigned char>(y / 7);
        row[3 * x + 2] = 128;
      }
    }
  }
  return r;
}

// Smooth colour with a little noise everywhere, as a scanned photo: every
// row's filters are tried in full, and deflate finds few long matches.
std::unique_ptr<SplashRaster> noisyPhotoRaster(int w, int h) {
  auto r = std::make_unique<SplashRaster>(w, h, 4, colorModeRGB8, true);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    unsigned char* row = r->data() + static_cast<long long>(y) * r->rowStride();
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int noise = static_cast<int>(seed >> 29) - 4;
      row[3 * x] = static_cast<unsigned char>((x / 22 + noise) & 0xff);
      row[3 * x + 1] = static_cast<unsigned char>((y / 22 + noise) & 0xff);
      row[3 * x + 2] = static_cast<unsigned char>(((x + y) / 44 + noise) & 0xff);
    }
  }
  return r;
}

std::string benchFolder() {
  char name[] = "/tmp/picture-store-bench-XXXXXX";
  return mkdtemp(name) ? std::string(name) : std::string("/tmp");
}

void BM_PageRasterFromMemory(benchmark::State& state) {
  auto raster = drawingPage();
  StoreBenchRaster source(raster.get());
  std::string dir = benchFolder();
  int page = 0;
  for (auto _ : state) {
    // A new folder's memory of pixels each time: every page is new.
    PictureFolder folder(dir);
    writePageRasterPng(&source, &folder, "_PageImg_", page);
    state.PauseTiming();
    ::unlink(folder.pageRasterPngPath.c_str());
    state.ResumeTiming();
    ++page;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PageRasterFromMemory)->Unit(benchmark::kMillisecond);

void BM_PageRasterThroughPpmFile(benchmark::State& state) {
  auto raster = drawingPage();
  std::string dir = benchFolder();
  std::string ppm = dir + "/page.ppm", png = dir + "/page.png";
  for (auto _ : state) {
    raster->writePnm(ppm.c_str());
    FIBITMAP* bitmap = FreeImage_Load(FIF_PPM, ppm.c_str(), 0);
    FreeImage_Save(FIF_PNG, bitmap, png.c_str(), 0);
    FreeImage_Unload(bitmap);
    ::unlink(ppm.c_str());
    ::unlink(png.c_str());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PageRasterThroughPpmFile)->Unit(benchmark::kMillisecond);

// The largest page raster (5,600 pixels square, the largest slide at 100
// dpi) as a PNG: with the first argument 0 through FreeImage, which nothing
// can stop once it compresses; with 1 a row at a time by our own encoder
// (rows compressed as the page raster is), whose stop request never stops it; with 2 the same,
// stopped a quarter of a second in. The second argument: 0 a drawing page,
// 1 a photo. stop_ms: the time from the request's answer true to the
// encoder's return.
void BM_LargestPageRasterPng(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  static const std::unique_ptr<SplashRaster> drawing = drawingPage(5600, 5600);
  static const std::unique_ptr<SplashRaster> photo = noisyPhotoRaster(5600, 5600);
  const SplashRaster* raster = state.range(1) == 0 ? drawing.get() : photo.get();
  const int mode = static_cast<int>(state.range(0));
  double stopMs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    PngRowFiller rows = rasterPngRows(*raster);
    if (mode == 0) {
      encodePngWithFreeImage(raster->width(), raster->height(), 3, rows, out);
    } else {
      clock::time_point start = clock::now(), stoppedAt;
      bool stopped = false;
      auto stop = [&] {
        if (mode == 2 && !stopped && clock::now() - start >= std::chrono::milliseconds(250)) {
          stopped = true;
          stoppedAt = clock::now();
        }
        return stopped;
      };
      encodeRasterPng(raster->width(), raster->height(), 3, rows, stop, out);
      if (stopped) stopMs += std::chrono::duration<double, std::milli>(clock::now() - stoppedAt).count();
    }
    bytes = out.size();
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  if (mode == 2) state.counters["stop_ms"] = stopMs / state.iterations();
}
BENCHMARK(BM_LargestPageRasterPng)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

PngRowFiller logoRows() {
  return [](int y, unsigned char* row) {
    for (int x = 0; x < 300; ++x) {
      row[3 * x] = static_cast<unsigned char>(x * 3 + y);
      row[3 * x + 1] = static_cast<unsigned char>(y * 2);
      row[3 * x + 2] = static_cast<unsigned char>((x ^ y) & 0xff);
    }
  };
}

void BM_RepeatedLogoStored(benchmark::State& state) {
  std::string dir = benchFolder();
  PictureFolder folder(dir);
  folder.storePicture("Logo_", -1, 300, 120, 3, logoRows());
  for (auto _ : state) benchmark::DoNotOptimize(folder.storePicture("Logo_", -1, 300, 120, 3, logoRows()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RepeatedLogoStored)->Unit(benchmark::kMillisecond);

void BM_RepeatedLogoWrittenAndCompared(benchmark::State& state) {
  std::string dir = benchFolder();
  PictureFolder folder(dir);
  std::string bytes;
  encodePng(300, 120, 3, logoRows(), kPicturePngEncoding, bytes);
  writeFileBytes(dir + "/first.png", bytes);
  folder.keepOnce(dir + "/first.png");
  for (auto _ : state) {
    std::string path = folder.freePath("Logo_", -1, ".png");
    encodePng(300, 120, 3, logoRows(), kPicturePngEncoding, bytes);
    writeFileBytes(path, bytes);
    benchmark::DoNotOptimize(folder.keepOnce(path));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RepeatedLogoWrittenAndCompared)->Unit(benchmark::kMillisecond);

}  // namespace
