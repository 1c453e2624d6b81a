// PNG writing of the conversion's pictures: our encoder at deflate levels
// and row filters side by side with cairo's writer (which wrote the
// pictures before, and stays the reference here), in ms for the whole set
// of pictures, with "png_bytes" the total size of the files. The pictures
// are the PNG files of the folder ENGINE_BENCH_PICTURES when it is set (for
// instance the media of packages converted from chart, gradient and photo
// pages), else three made here: a photo-like picture, a chart of
// translucent discs and bars on a transparent bitmap, and a gradient.
// PictureCanvas's cut-out of a page raster (the copy before every picture
// of an image) is measured beside it, and its drawing of a chart of curved
// shapes beside cairo's drawing of the same (cairo drew the pictures
// before the engine's rasterizer did).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KVPdf/graphics/PictureCanvas.h"
#include "KVPdf/graphics/PngEncoder.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

namespace {

struct Picture {
  int width, height;
  bool opaque;                       // written as RGB
  std::vector<uint32_t> premultiplied;  // cairo's ARGB32
};

// The picture of an image surface, which it destroys.
Picture takeSurface(cairo_surface_t* s) {
  cairo_surface_flush(s);
  Picture p;
  p.width = cairo_image_surface_get_width(s);
  p.height = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  bool rgb24 = cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24;
  p.premultiplied.resize(static_cast<size_t>(p.width) * p.height);
  uint32_t all = 0xff000000u;
  for (int y = 0; y < p.height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<long long>(y) * stride);
    for (int x = 0; x < p.width; ++x) {
      uint32_t v = rgb24 ? row[x] | 0xff000000u : row[x];
      p.premultiplied[static_cast<size_t>(y) * p.width + x] = v;
      all &= v;
    }
  }
  p.opaque = all == 0xff000000u;
  cairo_surface_destroy(s);
  return p;
}

cairo_surface_t* toSurface(const Picture& p) {
  cairo_surface_t* s = cairo_image_surface_create(p.opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, p.width,
                                                  p.height);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < p.height; ++y)
    std::copy(p.premultiplied.begin() + static_cast<long long>(y) * p.width,
              p.premultiplied.begin() + static_cast<long long>(y + 1) * p.width,
              reinterpret_cast<uint32_t*>(data + static_cast<long long>(y) * stride));
  cairo_surface_mark_dirty(s);
  return s;
}

Picture madePhoto() {
  const int w = 480, h = 360;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<long long>(y) * stride);
    for (int x = 0; x < w; ++x) {
      // Smooth shapes of light with sensor grain over them.
      double v = 0.5 + 0.25 * std::sin(x * 0.031 + std::cos(y * 0.017) * 3) + 0.2 * std::cos(y * 0.043 - x * 0.011);
      int grain = static_cast<int>(rng() % 13) - 6;
      auto ch = [&](double k) {
        int c = static_cast<int>(v * k * 255) + grain;
        return static_cast<uint32_t>(c < 0 ? 0 : (c > 255 ? 255 : c));
      };
      row[x] = 0xff000000u | ch(1.0) << 16 | ch(0.8) << 8 | ch(0.6);
    }
  }
  cairo_surface_mark_dirty(s);
  return takeSurface(s);
}

Picture madeChart() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 500, 400);
  cairo_t* cr = cairo_create(s);
  std::mt19937 rng(11);
  for (int i = 0; i < 12; ++i) {
    cairo_set_source_rgba(cr, (rng() % 256) / 255.0, (rng() % 256) / 255.0, (rng() % 256) / 255.0, 1);
    cairo_rectangle(cr, 20 + i * 38, 380 - (rng() % 300), 30, 400);
    cairo_fill(cr);
  }
  for (int i = 0; i < 60; ++i) {
    cairo_set_source_rgba(cr, (rng() % 256) / 255.0, (rng() % 256) / 255.0, (rng() % 256) / 255.0, 0.6);
    cairo_arc(cr, rng() % 500, rng() % 400, 4 + rng() % 20, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  return takeSurface(s);
}

Picture madeGradient() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 600, 240);
  cairo_t* cr = cairo_create(s);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 600, 240);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.1, 0.2, 0.8);
  cairo_pattern_add_color_stop_rgb(g, 0.5, 0.9, 0.9, 0.2);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.8, 0.1, 0.1);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_destroy(cr);
  return takeSurface(s);
}

const std::vector<Picture>& pictures() {
  static std::vector<Picture> set;
  if (!set.empty()) return set;
  const char* folder = std::getenv("ENGINE_BENCH_PICTURES");
  if (folder && *folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".png") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
      cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
        set.push_back(takeSurface(s));
      else
        cairo_surface_destroy(s);
    }
  }
  if (set.empty()) set = {madePhoto(), madeChart(), madeGradient()};
  return set;
}

// The rows of a picture as the encoder takes them: RGB, or RGBA with the
// premultiplied colour undone as PictureCanvas does.
PngRowFiller rowsOf(const Picture& p) {
  return [&p](int y, unsigned char* out) {
    const uint32_t* row = p.premultiplied.data() + static_cast<size_t>(y) * p.width;
    for (int x = 0; x < p.width; ++x) {
      uint32_t v = row[x];
      unsigned a = v >> 24;
      if (p.opaque) {
        *out++ = static_cast<unsigned char>(v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
        continue;
      }
      for (int i = 0; i < 3; ++i) {
        unsigned c = (v >> (16 - 8 * i)) & 0xff;
        *out++ = static_cast<unsigned char>(a == 0 ? 0 : (c * 255 + a / 2) / a);
      }
      *out++ = static_cast<unsigned char>(a);
    }
  };
}

void setCounters(benchmark::State& state, size_t bytes) {
  size_t pixels = 0;
  for (const Picture& p : pictures()) pixels += static_cast<size_t>(p.width) * p.height;
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["pictures"] = static_cast<double>(pictures().size());
  state.counters["mpixels"] = pixels / 1.0e6;
}

cairo_status_t countCairoBytes(void* closure, const unsigned char*, unsigned int length) {
  *static_cast<size_t*>(closure) += length;
  return CAIRO_STATUS_SUCCESS;
}

void BM_PngCairo(benchmark::State& state) {
  std::vector<cairo_surface_t*> surfaces;
  for (const Picture& p : pictures()) surfaces.push_back(toSurface(p));
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (cairo_surface_t* s : surfaces) cairo_surface_write_to_png_stream(s, countCairoBytes, &bytes);
  }
  for (cairo_surface_t* s : surfaces) cairo_surface_destroy(s);
  setCounters(state, bytes);
}
BENCHMARK(BM_PngCairo)->Unit(benchmark::kMillisecond);

// Arguments: deflate level, row filter (0 none, 1 sub, 2 up, 4 Paeth, 5
// adaptive).
void BM_PngEncode(benchmark::State& state) {
  PngEncoding encoding{static_cast<int>(state.range(0)), static_cast<PngRowFilter>(state.range(1))};
  size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    bytes = 0;
    for (const Picture& p : pictures()) {
      encodePng(p.width, p.height, p.opaque ? 3 : 4, rowsOf(p), encoding, out);
      bytes += out.size();
    }
  }
  setCounters(state, bytes);
}
BENCHMARK(BM_PngEncode)
    ->ArgsProduct({{1, 2, 3, 6}, {pngFilterNone, pngFilterSub, pngFilterUp, pngFilterPaeth, pngFilterAdaptive}})
    ->Unit(benchmark::kMillisecond);

// A page of a thousand small shape pictures, as a page of curved shapes
// each in its own colour gives: discs of 4 to 80 pixels across on
// transparent bitmaps, a third of them translucent, encoded one after the
// other through one kept encoder with the conversion's encoding; with the
// argument 0 its deflate stream stays full-size (a 64 KiB hash table
// cleared for every picture), with 1 it is fitted to each picture.
void BM_SmallShapePictures(benchmark::State& state) {
  static const std::vector<Picture> shapes = [] {
    std::vector<Picture> made;
    std::mt19937 rng(5);
    for (int i = 0; i < 1000; ++i) {
      int side = 4 + static_cast<int>(rng() % 77);
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
      cairo_t* cr = cairo_create(s);
      cairo_set_source_rgba(cr, (rng() % 256) / 255.0, (rng() % 256) / 255.0, (rng() % 256) / 255.0,
                            i % 3 == 0 ? 0.5 : 1.0);
      cairo_arc(cr, side / 2.0, side / 2.0, side / 2.0 - 0.5, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_destroy(cr);
      made.push_back(takeSurface(s));
    }
    return made;
  }();
  PngEncoding encoding = kPicturePngEncoding;
  encoding.fitStreamToPicture = state.range(0) == 1;
  PngEncoder encoder;
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Picture& p : shapes) {
      encoder.encode(p.width, p.height, 4, rowsOf(p), encoding, out);
      bytes += out.size();
    }
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["pictures"] = static_cast<double>(shapes.size());
}
BENCHMARK(BM_SmallShapePictures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The encoding the conversion uses, through PictureCanvas: a cut-out of a
// page raster holding the photo-like picture, written to a file.
void BM_PictureCanvasWritePng(benchmark::State& state) {
  static const Picture p = madePhoto();
  SplashRaster raster(p.width, p.height, 1, colorModeRGB8, true);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      uint32_t v = p.premultiplied[static_cast<size_t>(y) * p.width + x];
      unsigned char* o = raster.data() + static_cast<long long>(y) * raster.rowStride() + 3 * x;
      o[0] = static_cast<unsigned char>(v >> 16);
      o[1] = static_cast<unsigned char>(v >> 8);
      o[2] = static_cast<unsigned char>(v);
    }
  std::string path = std::filesystem::temp_directory_path() / "png_bench_picture.png";
  for (auto _ : state) {
    std::unique_ptr<PictureCanvas> cut = PictureCanvas::cutOut(raster, 0, 0, p.width, p.height);
    cut->writePng(path);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_PictureCanvasWritePng)->Unit(benchmark::kMillisecond);

// The cut-out copy alone: a letter page at 100 dpi, in the modes of the
// conversion's raster (RGB) and of others.
void BM_PictureCanvasCutOut(benchmark::State& state) {
  int mode = static_cast<int>(state.range(0));
  SplashRaster raster(850, 1100, 1, mode, true);
  std::mt19937 rng(3);
  for (int y = 0; y < raster.height(); ++y)
    for (int i = 0; i < raster.rowStride(); ++i)
      raster.data()[static_cast<long long>(y) * raster.rowStride() + i] = static_cast<unsigned char>(rng());
  for (auto _ : state) {
    std::unique_ptr<PictureCanvas> cut = PictureCanvas::cutOut(raster, 10, 10, 800, 1000);
    benchmark::DoNotOptimize(cut.get());
  }
  state.SetItemsProcessed(state.iterations() * 800 * 1000);
}
BENCHMARK(BM_PictureCanvasCutOut)->Arg(colorModeRGB8)->Arg(colorModeBGRA8)->Arg(colorModeMono1)->Unit(benchmark::kMillisecond);

// A chart picture of 600 x 400 pixels: 40 translucent discs filled, 40
// curves stroked 1 to 6 pixels wide, and a ring filled even-odd; with the
// argument 0 by PictureCanvas, 1 by cairo.
void BM_ChartDrawing(benchmark::State& state) {
  const bool byCairo = state.range(0) == 1;
  const double k = 0.5522847498;
  for (auto _ : state) {
    std::mt19937 rng(7);
    auto unit = [&rng] { return (rng() % 1000) / 1000.0; };
    std::unique_ptr<PictureCanvas> canvas;
    cairo_surface_t* s = nullptr;
    cairo_t* cr = nullptr;
    if (byCairo) {
      s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 400);
      cr = cairo_create(s);
    } else {
      canvas = PictureCanvas::create(600, 400, 1 << 24);
    }
    auto moveTo = [&](double x, double y) { byCairo ? cairo_move_to(cr, x, y) : canvas->moveTo(x, y); };
    auto curveTo = [&](double a, double b, double c, double d, double e, double f) {
      byCairo ? cairo_curve_to(cr, a, b, c, d, e, f) : canvas->curveTo(a, b, c, d, e, f);
    };
    auto disc = [&](double cx, double cy, double r) {
      moveTo(cx + r, cy);
      curveTo(cx + r, cy + k * r, cx + k * r, cy + r, cx, cy + r);
      curveTo(cx - k * r, cy + r, cx - r, cy + k * r, cx - r, cy);
      curveTo(cx - r, cy - k * r, cx - k * r, cy - r, cx, cy - r);
      curveTo(cx + k * r, cy - r, cx + r, cy - k * r, cx + r, cy);
    };
    for (int i = 0; i < 40; ++i) {
      disc(600 * unit(), 400 * unit(), 10 + 60 * unit());
      double r = unit(), g = unit(), b = unit();
      if (byCairo) {
        cairo_set_source_rgba(cr, r, g, b, 0.6);
        cairo_fill(cr);
      } else {
        canvas->closePath();
        canvas->fill(static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255),
                     pictureFillNonZero, 0.6);
      }
    }
    for (int i = 0; i < 40; ++i) {
      moveTo(600 * unit(), 400 * unit());
      curveTo(600 * unit(), 400 * unit(), 600 * unit(), 400 * unit(), 600 * unit(), 400 * unit());
      double width = 1 + 5 * unit();
      if (byCairo) {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
      } else {
        canvas->stroke(0, 0, 0, width);
      }
    }
    disc(300, 200, 150);
    disc(300, 200, 80);
    if (byCairo) {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_fill(cr);
      cairo_surface_flush(s);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
      cairo_destroy(cr);
      cairo_surface_destroy(s);
    } else {
      canvas->fill(20, 120, 60, pictureFillEvenOdd);
      benchmark::DoNotOptimize(canvas.get());
    }
  }
}
BENCHMARK(BM_ChartDrawing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
