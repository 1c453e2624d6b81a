// Page analysis of a chart page: 1,000 curved shapes (discs of many colours,
// most of them overlapping into groups) and 50 images on a letter page at
// 100 dpi, turned into shape pictures, image cut-outs and de-duplicated
// pictures, in ms per page. Beside it, `mutool draw -A 0 -r 100 -o page.png`
// of a PDF with the same drawing, timed the same way; "time_ratio" is our
// analysis time over mutool's (which renders the page as well, so the ratio
// shows what the analysis adds to a rendered page relative to a rendering).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TestPdf.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/PageRasterSource.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "KVPdf/graphics/ShapeGroups.h"
#include "model/KVPdf.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

namespace {

const double kPageW = 612, kPageH = 792;
const int kShapes = 1000, kImages = 50;

// Centres and radii are in points with y growing downward from the page's top-left; chartPdf flips
// y, fillCaptures does not.
struct Disc {
  double cx, cy, r;  // points, y down
  int rgb[3];
};
struct Box {
  double x, y, w, h;  // points, y down
};

struct Chart {
  std::vector<Disc> discs;
  std::vector<Box> images;
};

const Chart& chart() {
  static Chart c;
  if (!c.discs.empty()) return c;
  // The fixed seed and the static cache give chartPdf and fillCaptures the same chart on every
  // call.
  std::mt19937 rng(2024);
  // rng() / rng.max() lies in [0, 1], so uni returns values from lo to hi inclusive.
  auto uni = [&](double lo, double hi) { return lo + (hi - lo) * (rng() / static_cast<double>(rng.max())); };
  for (int i = 0; i < kShapes; ++i) {
    // Clusters of discs, like the markers and pies of a chart.
    int cluster = i / 20;
    // Twenty discs per cluster give 50 clusters in a 7-column grid: cluster 49 sits at column 0,
    // row 7, centred at (60, 725), and discs of radius up to 12 within 25 points of it stay on the
    // 612 by 792 page.
    double ccx = 60 + (cluster % 7) * 80, ccy = 60 + (cluster / 7) * 95;
    c.discs.push_back({ccx + uni(-25, 25), ccy + uni(-25, 25), uni(3, 12),
                       {static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)}});
  }
  for (int i = 0; i < kImages; ++i) c.images.push_back({uni(10, 540), uni(10, 730), 60, 45});
  return c;
}

// Control-point offset, as a fraction of the radius, for drawing a quarter circle as one cubic
// Bezier curve; each disc is four such curves.
const double kK = 0.5523;

// The chart as a PDF page; y is turned upward.
std::string chartPdf() {
  const Chart& c = chart();
  std::string content;
  char buf[512];
  for (const Disc& d : c.discs) {
    // Flipped y: a disc centred 100 points from the top is drawn at y 692 in PDF space.
    double x = d.cx, y = kPageH - d.cy, r = d.r, k = kK * r;
    std::snprintf(buf, sizeof buf,
                  "%.3f %.3f %.3f rg %.3f %.3f m %.3f %.3f %.3f %.3f %.3f %.3f c %.3f %.3f %.3f %.3f %.3f %.3f c "
                  "%.3f %.3f %.3f %.3f %.3f %.3f c %.3f %.3f %.3f %.3f %.3f %.3f c f\n",
                  d.rgb[0] / 255.0, d.rgb[1] / 255.0, d.rgb[2] / 255.0, x + r, y, x + r, y + k, x + k, y + r, x,
                  y + r, x - k, y + r, x - r, y + k, x - r, y, x - r, y - k, x - k, y - r, x, y - r, x + k, y - r,
                  x + r, y - k, x + r, y);
    content += buf;
  }
  std::string resources = "<< /XObject << ";
  for (int i = 0; i < kImages; ++i) {
    const Box& b = c.images[i];
    // The cm scales the unit image square to w by h and moves its lower-left corner there; a box
    // with y 10 and height 45 lands at 792 - 10 - 45 = 737.
    std::snprintf(buf, sizeof buf, "q %.3f 0 0 %.3f %.3f %.3f cm /Im%d Do Q\n", b.w, b.h, b.x, kPageH - b.y - b.h, i);
    content += buf;
    // Bodies 1 to 4 are catalog, page tree, page and content, so image i is object 5 + i.
    resources += "/Im" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
  }
  resources += ">> >>";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources " + resources + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  for (int i = 0; i < kImages; ++i) {
    std::string pixels(64 * 48 * 3, '\0');
    // 31 is odd, so i * 31 differs modulo 256 for all 50 images and no two images have the same
    // pixels.
    for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<char>((p * 7 + i * 31) & 255);
    bodies.push_back("<< /Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8 /Length " + std::to_string(pixels.size()) + " >>\nstream\n" + pixels +
                     "\nendstream");
  }
  return makePdf(bodies);
}

// The captures the raster pass would record for the chart at 100 dpi.
void fillCaptures(EngineSettings* settings) {
  // Cleared first, so calling this once per iteration does not pile captures up.
  settings->clearPageCaptures();
  // 72 points per inch at 100 dpi: one pixel is 0.72 points.
  settings->captureScale = 0.72;
  const Chart& c = chart();
  for (const Disc& d : c.discs) {
    CapturedShape s;
    s.paintKind = shapePaintFill;
    s.fromShading = 0;
    s.red = d.rgb[0], s.green = d.rgb[1], s.blue = d.rgb[2];
    double x = d.cx, y = d.cy, r = d.r, k = kK * r;
    // Each row is one quarter arc: start point, two control points, end point, in the same y-down
    // points as the disc.
    const double pts[4][8] = {{x + r, y, x + r, y + k, x + k, y + r, x, y + r},
                              {x, y + r, x - k, y + r, x - r, y + k, x - r, y},
                              {x - r, y, x - r, y - k, x - k, y - r, x, y - r},
                              {x, y - r, x + k, y - r, x + r, y - k, x + r, y}};
    for (const auto& q : pts) {
      ShapePoint p;
      p.segmentKind = 1;
      p.curveX0 = q[0], p.curveY0 = q[1], p.curveX1 = q[2], p.curveY1 = q[3];
      p.curveX2 = q[4], p.curveY2 = q[5], p.curveX3 = q[6], p.curveY3 = q[7];
      s.points.push_back(p);
    }
    // One shared counter numbers the shapes and then the images in the order they are added.
    s.sequence = settings->captureSequence++;
    settings->capturedShapes.push_back(s);
  }
  for (const Box& b : c.images) {
    CapturedImage image;
    image.kind = 1;
    // Points become pixels: x 72 gives 100, and width 60 gives int(83.33) - 1 = 82.
    image.x = static_cast<int>(b.x / 0.72), image.y = static_cast<int>(b.y / 0.72);
    image.width = static_cast<int>(b.w / 0.72) - 1, image.height = static_cast<int>(b.h / 0.72) - 1;
    image.sequence = settings->captureSequence++;
    settings->capturedImages.push_back(image);
  }
}

double mutoolPageSeconds(const std::string& pdf, const std::string& png) {
  // The time includes starting the process and waiting for it, not only the render.
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    // Only stderr goes to /dev/null; if exec fails the child exits with 127 instead of returning
    // into the benchmark code.
    std::FILE* null = std::freopen("/dev/null", "w", stderr);
    (void)null;
    ::execlp("mutool", "mutool", "draw", "-q", "-A", "0", "-r", "100", "-o", png.c_str(), pdf.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // A wait failure, a signal or a nonzero exit gives 0, which callers read as no measurement.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ChartPageAnalysis(benchmark::State& state) {
  // mkdtemp replaces the XXXXXX in place, so name must be a writable array.
  char name[] = "/tmp/graphics-bench-XXXXXX";
  if (!mkdtemp(name)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string dir = name;
  EngineSettings settings("/dev/null");
  // 850 by 1100 pixels is a letter page at 100 dpi; the loop fills three bytes per pixel with (x ^
  // y) & 255, stepping rows by rowStride, so the raster is not uniform.
  SplashRaster raster(850, 1100, 4, colorModeRGB8, true);
  for (int y = 0; y < 1100; ++y)
    for (int x = 0; x < 850 * 3; ++x) raster.data()[static_cast<long long>(y) * raster.rowStride() + x] = (x ^ y) & 255;
  FixedPageRaster source(&raster);
  double seconds = 0;
  size_t pictures = 0;
  for (auto _ : state) {
    // Setup stays outside the measurement; analysis_ms also comes from its own clock around the
    // three analysis calls only.
    state.PauseTiming();
    fillCaptures(&settings);
    KVPdf model;
    auto* page = new KVPdfPage;
    page->width = kPageW;
    page->height = kPageH;
    model.pages.push_back(page);
    PictureFolder folder(dir + "/tmpimg");
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    PageContext context(settings, &model, 0, &source, &folder);
    extractPageVectors(context);
    extractPagePictures(context);
    dedupePageImages(&model, 0, folder.pageRasterPngPath);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    // Taken from the last iteration's page; the folder is then removed so the next iteration
    // starts with none.
    pictures = page->images.size();
    std::error_code ignored;
    std::filesystem::remove_all(dir + "/tmpimg", ignored);
    state.ResumeTiming();
  }
  // Mean analysis time per iteration: 0.2 seconds over 10 iterations gives 20 ms.
  double ms = 1000 * seconds / state.iterations();
  state.counters["analysis_ms"] = ms;
  state.counters["pictures"] = static_cast<double>(pictures);

  std::string pdf = dir + "/chart.pdf", png = dir + "/page.png";
  std::FILE* f = std::fopen(pdf.c_str(), "wb");
  std::string bytes = chartPdf();
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  double best = 0;
  // Best of five mutool runs, ignoring failed ones; best stays 0 if all fail and the mutool
  // counters are left out.
  for (int i = 0; i < 5; ++i) {
    double s = mutoolPageSeconds(pdf, png);
    if (s > 0 && (best == 0 || s < best)) best = s;
  }
  if (best > 0) {
    state.counters["mutool_ms"] = 1000 * best;
    // Both in ms: 20 ms of analysis against a 100 ms render gives 0.2.
    state.counters["time_ratio"] = ms / (1000 * best);
  }
  std::error_code ignored;
  // The chart PDF and page PNG go with the temporary folder.
  std::filesystem::remove_all(dir, ignored);
}

// Exactly 10 iterations, reported in wall-clock time.
BENCHMARK(BM_ChartPageAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
