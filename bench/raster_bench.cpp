// Fill and stroke throughput of the rasterizer: a letter page at 100 dpi
// (850 × 1100 RGB pixels) painted with 10,000 paths, in paths per second.
// Image drawing: a 3000 × 2000 photo-like image drawn over the page, and
// 400 small images scaled up, in ms; and the memory that capturing 200
// full-page images holds (counters peak_rss_growth_mb and held_pixels).
// With RASTER_BENCH_PDF_DIR set, the same pages are also written as PDF
// files (fill.pdf, stroke-*.pdf, photo.pdf, small-images.pdf; image samples
// uncompressed) so that another renderer can be timed on the identical
// drawing at 100 dpi.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CaptureSinks.h"
#include "TestPdf.h"
#include "document/CaptureRecords.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"

namespace {

const int kRasterW = 850, kRasterH = 1100, kPaths = 10000;

// One path of the page: kind 0 rectangle, 1 polygon, 2 curved blob; its
// points in pixels, colour and line width.
struct BenchPath {
  int kind;
  std::vector<double> pts;
  unsigned char rgb[3];
  double width;
};

const std::vector<BenchPath>& pagePaths() {
  static std::vector<BenchPath> paths;
  if (!paths.empty()) return paths;
  std::mt19937 rng(12345);
  auto uni = [&](double lo, double hi) {
    return lo + (hi - lo) * (rng() / static_cast<double>(rng.max()));
  };
  for (int i = 0; i < kPaths; ++i) {
    BenchPath p;
    p.kind = i % 3;
    double cx = uni(0, kRasterW), cy = uni(0, kRasterH), r = uni(3, 40);
    if (p.kind == 0) {
      double box[4] = {cx - r, cy - r * 0.6, cx + r, cy + r * 0.6};
      for (double v : box) p.pts.push_back(v);
    } else if (p.kind == 1) {
      int n = 3 + static_cast<int>(rng() % 5);
      for (int k = 0; k < n; ++k) {
        p.pts.push_back(cx + uni(-r, r));
        p.pts.push_back(cy + uni(-r, r));
      }
    } else {
      // A closed shape of two cubic curves.
      double blob[12] = {cx - r, cy, cx - r, cy - r, cx + r, cy - r, cx + r, cy,
                         cx + r, cy + r, cx - r, cy + r};
      for (double v : blob) p.pts.push_back(v);
    }
    p.rgb[0] = rng() & 255;
    p.rgb[1] = rng() & 255;
    p.rgb[2] = rng() & 255;
    p.width = uni(1.5, 4);
    paths.push_back(p);
  }
  return paths;
}

void buildPath(const BenchPath& p, SplashVecPath* out) {
  const std::vector<double>& v = p.pts;
  if (p.kind == 0) {
    out->startSubpath(v[0], v[1]);
    out->addLine(v[2], v[1]);
    out->addLine(v[2], v[3]);
    out->addLine(v[0], v[3]);
  } else if (p.kind == 1) {
    out->startSubpath(v[0], v[1]);
    for (size_t k = 2; k < v.size(); k += 2) out->addLine(v[k], v[k + 1]);
  } else {
    out->startSubpath(v[0], v[1]);
    out->addCurve(v[2], v[3], v[4], v[5], v[6], v[7]);
    out->addCurve(v[8], v[9], v[10], v[11], v[0], v[1]);
  }
  out->closeSubpath();
}

enum Mode { modeFill, modeStrokeThin, modeStrokeThick, modeStrokeDashed };

void paintPage(benchmark::State& state, Mode mode) {
  const std::vector<BenchPath>& paths = pagePaths();
  std::vector<SplashVecPath*> built;
  for (const BenchPath& p : paths) {
    SplashVecPath* vp = new SplashVecPath();
    buildPath(p, vp);
    built.push_back(vp);
  }
  SplashRaster raster(kRasterW, kRasterH, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  unsigned char white[4] = {255, 255, 255, 0};
  double dash[2] = {6, 3};
  for (auto _ : state) {
    rz.clear(white);
    for (size_t i = 0; i < built.size(); ++i) {
      unsigned char c[4] = {paths[i].rgb[0], paths[i].rgb[1], paths[i].rgb[2], 0};
      if (mode == modeFill) {
        rz.setFillPaint(new SplashSolidColor(c));
        rz.fillPath(built[i], false);
      } else {
        rz.setStrokePaint(new SplashSolidColor(c));
        rz.setLineWidth(mode == modeStrokeThin ? 1 : paths[i].width);
        rz.setLineDash(mode == modeStrokeDashed ? dash : nullptr, mode == modeStrokeDashed ? 2 : 0, 0);
        rz.strokePath(built[i]);
      }
    }
    benchmark::DoNotOptimize(raster.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(built.size()));
  for (SplashVecPath* vp : built) delete vp;
}

void BM_FillPage(benchmark::State& s) { paintPage(s, modeFill); }
void BM_StrokePageThin(benchmark::State& s) { paintPage(s, modeStrokeThin); }
void BM_StrokePageThick(benchmark::State& s) { paintPage(s, modeStrokeThick); }
void BM_StrokePageDashed(benchmark::State& s) { paintPage(s, modeStrokeDashed); }

BENCHMARK(BM_FillPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokePageThin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokePageThick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokePageDashed)->Unit(benchmark::kMillisecond);

// The page as PDF content: points are pixels × 0.72, y flipped.
void writePdf(const std::string& path, Mode mode) {
  std::string content = "0.72 0 0 -0.72 0 792 cm\n";
  if (mode == modeStrokeDashed) content += "[6 3] 0 d\n";
  char buf[160];
  for (const BenchPath& p : pagePaths()) {
    std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f %s %.3f w\n", p.rgb[0] / 255.0,
                  p.rgb[1] / 255.0, p.rgb[2] / 255.0, mode == modeFill ? "rg" : "RG",
                  mode == modeStrokeThin ? 1.0 : p.width);
    content += buf;
    const std::vector<double>& v = p.pts;
    if (p.kind == 0) {
      std::snprintf(buf, sizeof buf, "%.3f %.3f m %.3f %.3f l %.3f %.3f l %.3f %.3f l h\n", v[0],
                    v[1], v[2], v[1], v[2], v[3], v[0], v[3]);
      content += buf;
    } else if (p.kind == 1) {
      for (size_t k = 0; k < v.size(); k += 2) {
        std::snprintf(buf, sizeof buf, "%.3f %.3f %s\n", v[k], v[k + 1], k == 0 ? "m" : "l");
        content += buf;
      }
      content += "h\n";
    } else {
      std::snprintf(buf, sizeof buf, "%.3f %.3f m %.3f %.3f %.3f %.3f %.3f %.3f c\n", v[0], v[1],
                    v[2], v[3], v[4], v[5], v[6], v[7]);
      content += buf;
      std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f %.3f %.3f c h\n", v[8], v[9], v[10],
                    v[11], v[0], v[1]);
      content += buf;
    }
    content += mode == modeFill ? "f\n" : "S\n";
  }
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
  std::string pdf = makePdf(objs);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(pdf.data(), 1, pdf.size(), f);
  std::fclose(f);
}

//------------------------------------------------------------------------
// Images
//------------------------------------------------------------------------

// An RGB image of smooth gradients with fine texture, deterministic.
std::vector<unsigned char> photoLike(int w, int h, unsigned seed) {
  std::vector<unsigned char> img(static_cast<size_t>(w) * h * 3);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &img[(static_cast<size_t>(y) * w + x) * 3];
      int noise = static_cast<int>(rng() % 24);
      p[0] = static_cast<unsigned char>((x * 200 / w + noise) & 255);
      p[1] = static_cast<unsigned char>((y * 180 / h + (x ^ y) % 40) & 255);
      p[2] = static_cast<unsigned char>((255 - (x + y) * 120 / (w + h)) - noise / 2);
    }
  return img;
}

struct ImageFeed {
  const unsigned char* data;
  size_t rowBytes;
  int row;
};

void feedRow(void* d, unsigned char* out) {
  ImageFeed* f = static_cast<ImageFeed*>(d);
  std::memcpy(out, f->data + f->rowBytes * f->row++, f->rowBytes);
}

// One placed image of the benchmark pages: device matrix in pixels.
struct PlacedImage {
  const std::vector<unsigned char>* samples;
  int w, h;
  double m[6];
};

const int kPhotoW = 3000, kPhotoH = 2000;

const std::vector<unsigned char>& photo() {
  static std::vector<unsigned char> img = photoLike(kPhotoW, kPhotoH, 7);
  return img;
}

std::vector<PlacedImage> photoPage() {
  return {{&photo(), kPhotoW, kPhotoH, {810, 0, 0, 540, 20.3, 40.6}}};
}

const std::vector<std::vector<unsigned char>>& smallImages() {
  static std::vector<std::vector<unsigned char>> imgs;
  if (imgs.empty())
    for (int i = 0; i < 8; ++i) imgs.push_back(photoLike(16 + 4 * i, 12 + 2 * i, 100 + i));
  return imgs;
}

// 400 images of 16..44 pixels scaled up to about 40 × 50, in a grid.
std::vector<PlacedImage> smallImagesPage() {
  std::vector<PlacedImage> out;
  for (int i = 0; i < 400; ++i) {
    const std::vector<unsigned char>& img = smallImages()[i % 8];
    int w = 16 + 4 * (i % 8), h = 12 + 2 * (i % 8);
    double x = (i % 20) * 42.3 + 2, y = (i / 20) * 54.7 + 3;
    out.push_back({&img, w, h, {40.5, 0, 0, 51.2, x, y}});
  }
  return out;
}

void drawPage(SplashRasterizer* rz, const std::vector<PlacedImage>& page,
              const ImageCaptureTarget* capture) {
  for (const PlacedImage& p : page) {
    ImageFeed feed{p.samples->data(), static_cast<size_t>(p.w) * 3, 0};
    rz->drawImage(feedRow, &feed, colorModeRGB8, p.w, p.h, p.m, capture);
  }
}

// Draws the page with its images captured; the pixels the records hold.
long long drawCaptured(SplashRasterizer* rz, const std::vector<PlacedImage>& page) {
  ImageListSink sink;
  long long pixels = 0;
  ImageCaptureTarget capture;
  capture.sink = &sink;
  capture.pixelCount = &pixels;
  drawPage(rz, page, &capture);
  return pixels;
}

void imagePage(benchmark::State& state, const std::vector<PlacedImage>& page) {
  SplashRaster raster(kRasterW, kRasterH, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  unsigned char white[4] = {255, 255, 255, 0};
  for (auto _ : state) {
    rz.clear(white);
    drawPage(&rz, page, nullptr);
    benchmark::DoNotOptimize(raster.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(page.size()));
}

void BM_DrawPhoto(benchmark::State& s) { imagePage(s, photoPage()); }
void BM_DrawSmallImagesScaledUp(benchmark::State& s) { imagePage(s, smallImagesPage()); }
BENCHMARK(BM_DrawPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSmallImagesScaledUp)->Unit(benchmark::kMillisecond);

// A hostile path on the page: from a NaN point through an infinite one and
// back by a curve, filled, stroked a trillion pixels wide with round joins
// (each join a circle far larger than the page), then dashed in pieces of
// 1/64 pixel, thin and 3 pixels wide.
void BM_HostileHugeStroke(benchmark::State& state) {
  SplashRaster raster(kRasterW, kRasterH, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  SplashVecPath p;
  p.startSubpath(NAN, 3);
  p.addLine(1e300, -INFINITY);
  p.addCurve(10, -500, 60, 500, 20, 30);
  p.closeSubpath();
  double dash[2] = {1.0 / 64, 1.0 / 64};
  for (auto _ : state) {
    rz.setFlatness(2);
    rz.setLineJoin(lineJoinRound);
    rz.setLineDash(nullptr, 0, 0);
    rz.fillPath(&p, true);
    rz.setLineWidth(1e12);
    rz.strokePath(&p);
    rz.setLineDash(dash, 2, 0);
    rz.setLineWidth(1);
    rz.strokePath(&p);
    rz.setLineWidth(3);
    rz.strokePath(&p);
    benchmark::DoNotOptimize(raster.data());
  }
}
BENCHMARK(BM_HostileHugeStroke)->Unit(benchmark::kMillisecond);

// A pen far wider than a small raster (a picture's band of samples)
// stroking 100 copies of one long curve: the outline runs beside the
// raster almost everywhere, and is filled once for the runs it covers.
void BM_WidePenBesideSmallRaster(benchmark::State& state) {
  SplashRaster raster(400, 400, 1, colorModeMono8, true);
  SplashRasterizer rz(&raster);
  SplashVecPath p;
  for (int i = 0; i < 100; ++i) {
    p.startSubpath(240, 360);
    p.addCurve(60, -216, 600, 600, 12, -228);
  }
  long long runs = 0;
  auto count = [](void* context, int, int, int) { ++*static_cast<long long*>(context); };
  for (auto _ : state) {
    rz.setLineWidth(960);
    rz.strokeSpans(&p, count, &runs);
  }
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_WidePenBesideSmallRaster)->Unit(benchmark::kMillisecond);

long peakRssKb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Two hundred full-page images captured on one page: the records past the
// pixel budget keep only their boxes.
void BM_CaptureFullPageImages(benchmark::State& state) {
  SplashRaster raster(kRasterW, kRasterH, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  unsigned char px[3] = {90, 120, 150};
  std::vector<unsigned char> one(px, px + 3);
  std::vector<PlacedImage> page(200, PlacedImage{&one, 1, 1, {kRasterW, 0, 0, kRasterH, 0, 0}});
  long before = peakRssKb();
  long long held = 0;
  for (auto _ : state) {
    held = drawCaptured(&rz, page);
  }
  state.counters["held_pixels"] = static_cast<double>(held);
  state.counters["peak_rss_growth_mb"] = (peakRssKb() - before) / 1024.0;
}
BENCHMARK(BM_CaptureFullPageImages)->Unit(benchmark::kMillisecond);

// The photo page with its image captured: the time over BM_DrawPhoto is the
// copy of the image's 810 x 540 raster pixels into the capture record.
void BM_CapturePhoto(benchmark::State& state) {
  SplashRaster raster(kRasterW, kRasterH, 1, colorModeRGB8, true);
  SplashRasterizer rz(&raster);
  unsigned char white[4] = {255, 255, 255, 0};
  std::vector<PlacedImage> page = photoPage();
  for (auto _ : state) {
    rz.clear(white);
    benchmark::DoNotOptimize(drawCaptured(&rz, page));
  }
}
BENCHMARK(BM_CapturePhoto)->Unit(benchmark::kMillisecond);

// A page of images as PDF: each image an uncompressed RGB XObject placed by
// its device matrix (y flipped to the page, the unit square flipped so that
// source row 0 lies at v = 0).
void writeImagePdf(const std::string& path, const std::vector<PlacedImage>& page) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "", ""};
  std::string content, xobjects;
  std::map<const std::vector<unsigned char>*, int> objectOf;
  char buf[256];
  for (size_t i = 0; i < page.size(); ++i) {
    const PlacedImage& p = page[i];
    if (!objectOf.count(p.samples)) {
      objectOf[p.samples] = static_cast<int>(objs.size()) + 1;
      std::snprintf(buf, sizeof buf,
                    "<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace "
                    "/DeviceRGB /BitsPerComponent 8 /Interpolate false /Length %zu >>\nstream\n",
                    p.w, p.h, p.samples->size());
      objs.push_back(buf + std::string(p.samples->begin(), p.samples->end()) + "\nendstream");
      xobjects += "/Im" + std::to_string(objectOf[p.samples]) + " " +
                  std::to_string(objectOf[p.samples]) + " 0 R ";
    }
    std::snprintf(buf, sizeof buf,
                  "q 0.72 0 0 -0.72 0 792 cm %.4f %.4f %.4f %.4f %.4f %.4f cm 1 0 0 -1 0 1 cm "
                  "/Im%d Do Q\n",
                  p.m[0], p.m[1], p.m[2], p.m[3], p.m[4], p.m[5], objectOf[p.samples]);
    content += buf;
  }
  objs[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /XObject << " + xobjects + ">> >> >>";
  objs[3] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "endstream";
  std::string pdf = makePdf(objs);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(pdf.data(), 1, pdf.size(), f);
  std::fclose(f);
}

struct PdfWriter {
  PdfWriter() {
    const char* dir = std::getenv("RASTER_BENCH_PDF_DIR");
    if (!dir || !*dir) return;
    writePdf(std::string(dir) + "/fill.pdf", modeFill);
    writePdf(std::string(dir) + "/stroke-thin.pdf", modeStrokeThin);
    writePdf(std::string(dir) + "/stroke-thick.pdf", modeStrokeThick);
    writePdf(std::string(dir) + "/stroke-dashed.pdf", modeStrokeDashed);
    writeImagePdf(std::string(dir) + "/photo.pdf", photoPage());
    writeImagePdf(std::string(dir) + "/small-images.pdf", smallImagesPage());
  }
} pdfWriter;

}  // namespace
