#include "KVPdf/graphics/PictureCanvas.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>

#include "FileOperations.h"
#include "KVPdf/graphics/PngEncoder.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

namespace {

double clampCoord(double v) {
  if (std::isnan(v)) return 0.0;
  if (v > PictureCanvas::kMaxCoord) return PictureCanvas::kMaxCoord;
  if (v < -PictureCanvas::kMaxCoord) return -PictureCanvas::kMaxCoord;
  return v;
}

double component(int c) {
  if (c < 0) c = 0;
  if (c > 255) c = 255;
  return c / 255.0;
}

double opacity(double alpha) {
  if (!(alpha > 0)) return 0.0;
  return alpha > 1 ? 1.0 : alpha;
}

}  // namespace

void rasterRowToCairo(const unsigned char* row, int mode, int x, int count, uint32_t* out) {
  auto pack = [](unsigned r, unsigned g, unsigned b) { return 0xff000000u | r << 16 | g << 8 | b; };
  const int end = x + count;
  switch (mode) {
    case colorModeMono1:
      for (; x < end; ++x) *out++ = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xffffffffu : 0xff000000u;
      break;
    case colorModeMono8:
      for (const unsigned char* p = row + x; x < end; ++x, ++p) *out++ = pack(p[0], p[0], p[0]);
      break;
    case colorModeAlphaMono8:
      for (const unsigned char* p = row + 2 * x; x < end; ++x, p += 2) *out++ = pack(p[1], p[1], p[1]);
      break;
    case colorModeRGB8:
      for (const unsigned char* p = row + 3 * x; x < end; ++x, p += 3) *out++ = pack(p[0], p[1], p[2]);
      break;
    case colorModeBGR8:
      for (const unsigned char* p = row + 3 * x; x < end; ++x, p += 3) *out++ = pack(p[2], p[1], p[0]);
      break;
    case colorModeARGB8:
      for (const unsigned char* p = row + 4 * x; x < end; ++x, p += 4) *out++ = pack(p[1], p[2], p[3]);
      break;
    default:  // colorModeBGRA8
      for (const unsigned char* p = row + 4 * x; x < end; ++x, p += 4) *out++ = pack(p[2], p[1], p[0]);
      break;
  }
}

PictureCanvas::PictureCanvas(cairo_surface_t* surfaceA, int width, int height, bool opaqueA)
    : surface(surfaceA), cr(cairo_create(surfaceA)), w(width), h(height), opaque(opaqueA) {
  // cairo's defaults are butt caps, miter joins and a miter limit of 10;
  // they are set here so that nothing depends on them.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10.0);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

PictureCanvas::~PictureCanvas() {
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

std::unique_ptr<PictureCanvas> PictureCanvas::create(int width, int height, long long maxPixels) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  if (static_cast<long long>(width) * height > maxPixels) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  std::unique_ptr<PictureCanvas> canvas(new PictureCanvas(s, width, height, false));
  if (cairo_status(canvas->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  return canvas;
}

std::unique_ptr<PictureCanvas> PictureCanvas::cutOut(const SplashRaster& raster, int x, int y, int width,
                                                     int height) {
  if (!raster.isOk() || !raster.data() || componentsForMode(raster.mode()) == 0) return nullptr;
  if (width < 1 || height < 1 || x < 0 || y < 0 || x > raster.width() - width ||
      y > raster.height() - height || width > kMaxSide || height > kMaxSide)
    return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* out = cairo_image_surface_get_data(s);
  int outStride = cairo_image_surface_get_stride(s);
  for (int j = 0; j < height; ++j) {
    const unsigned char* row = raster.data() + static_cast<long long>(y + j) * raster.rowStride();
    rasterRowToCairo(row, raster.mode(), x, width,
                     reinterpret_cast<uint32_t*>(out + static_cast<long long>(j) * outStride));
  }
  cairo_surface_mark_dirty(s);
  std::unique_ptr<PictureCanvas> canvas(new PictureCanvas(s, width, height, true));
  if (cairo_status(canvas->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  return canvas;
}

void PictureCanvas::setAntialias(bool on) {
  cairo_set_antialias(cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void PictureCanvas::beginPath() { cairo_new_path(cr); }

void PictureCanvas::moveTo(double x, double y) { cairo_move_to(cr, clampCoord(x), clampCoord(y)); }

void PictureCanvas::lineTo(double x, double y) { cairo_line_to(cr, clampCoord(x), clampCoord(y)); }

void PictureCanvas::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  cairo_curve_to(cr, clampCoord(x1), clampCoord(y1), clampCoord(x2), clampCoord(y2), clampCoord(x3),
                 clampCoord(y3));
}

void PictureCanvas::closePath() { cairo_close_path(cr); }

void PictureCanvas::fill(int red, int green, int blue, PictureFillRule rule, double alpha) {
  cairo_set_source_rgba(cr, component(red), component(green), component(blue), opacity(alpha));
  cairo_set_fill_rule(cr, rule == pictureFillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
}

void PictureCanvas::stroke(int red, int green, int blue, double lineWidth, double alpha) {
  cairo_set_source_rgba(cr, component(red), component(green), component(blue), opacity(alpha));
  if (std::isnan(lineWidth) || lineWidth < 0) lineWidth = 0;
  if (lineWidth > kMaxCoord) lineWidth = kMaxCoord;
  cairo_set_line_width(cr, lineWidth);
  cairo_stroke(cr);
}

void PictureCanvas::clipToRect(double x, double y, double width, double height) {
  cairo_new_path(cr);
  cairo_rectangle(cr, clampCoord(x), clampCoord(y), clampCoord(width), clampCoord(height));
  cairo_clip(cr);
}

void PictureCanvas::resetClip() { cairo_reset_clip(cr); }

void PictureCanvas::clearRect(double x, double y, double width, double height) {
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, clampCoord(x), clampCoord(y), clampCoord(width), clampCoord(height));
  cairo_fill(cr);
  cairo_restore(cr);
}

bool PictureCanvas::isBlank() const {
  if (opaque) return false;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<long long>(y) * stride);
    for (int x = 0; x < w; ++x)
      if (row[x] >> 24) return false;
  }
  return true;
}

int PictureCanvas::pngChannels() const {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const long long stride = cairo_image_surface_get_stride(surface);
  if (!data) return 0;
  // A bitmap without a translucent pixel is written as RGB, as it always
  // was: smaller, and the same picture.
  if (opaque) return 3;
  uint32_t all = 0xff000000u;
  for (int y = 0; y < h && all == 0xff000000u; ++y) {
    const uint32_t* p = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) all &= p[x];
  }
  return all == 0xff000000u ? 3 : 4;
}

PngRowFiller PictureCanvas::pngRows(int channels) const {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const long long stride = cairo_image_surface_get_stride(surface);
  const int width = w;
  auto rowAt = [data, stride](int y) { return reinterpret_cast<const uint32_t*>(data + y * stride); };
  if (channels == 3) {
    return [rowAt, width](int y, unsigned char* out) {
      const uint32_t* p = rowAt(y);
      for (int x = 0; x < width; ++x, out += 3) {
        out[0] = static_cast<unsigned char>(p[x] >> 16);
        out[1] = static_cast<unsigned char>(p[x] >> 8);
        out[2] = static_cast<unsigned char>(p[x]);
      }
    };
  }
  return [rowAt, width](int y, unsigned char* out) {
    const uint32_t* p = rowAt(y);
    for (int x = 0; x < width; ++x, out += 4) {
      unsigned a = p[x] >> 24;
      if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      // Premultiplied channels back to plain colour, rounded.
      for (int i = 0; i < 3; ++i) {
        unsigned c = (p[x] >> (16 - 8 * i)) & 0xff;
        out[i] = static_cast<unsigned char>(a == 255 ? c : (c * 255 + a / 2) / a);
      }
      out[3] = static_cast<unsigned char>(a);
    }
  };
}

bool PictureCanvas::writePng(const std::string& path) const {
  int channels = pngChannels();
  if (channels == 0) return false;
  std::string bytes;
  return encodePng(w, h, channels, pngRows(channels), kPicturePngEncoding, bytes) && writeFileBytes(path, bytes);
}

void PictureCanvas::readPixel(int x, int y, unsigned char rgba[4]) const {
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  uint32_t p = reinterpret_cast<const uint32_t*>(data + static_cast<long long>(y) * stride)[x];
  unsigned a = opaque ? 255 : (p >> 24) & 0xff;
  rgba[3] = static_cast<unsigned char>(a);
  if (a == 0) return;
  // Premultiplied channels back to plain colour, rounded.
  for (int i = 0; i < 3; ++i) {
    unsigned c = (p >> (16 - 8 * i)) & 0xff;
    rgba[i] = static_cast<unsigned char>((c * 255 + a / 2) / a);
  }
}
