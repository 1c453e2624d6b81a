#include "KVPdf/graphics/PictureCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "FileOperations.h"
#include "document/Limits.h"
#include "KVPdf/graphics/PngEncoder.h"
#include "raster/RasterTypes.h"
#include "raster/SplashDrawState.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"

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

constexpr int kS = PictureCanvas::kSamples;
static_assert(kS == 4, "a row of a pixel's samples is counted as four bytes");

// The most samples the scratch raster holds (at least one row of pixels
// samples): a taller shape is drawn in bands of rows.
const long long kBandSamples = 1LL << 22;

// The scratch raster of the last canvas drawn on this thread, kept for the
// next one: a page of a thousand small pictures makes one.
thread_local std::unique_ptr<SplashRaster> spareScratch;

// The pixels of the last canvas of up to kSparePixels pixels on this
// thread, whose memory the next canvas takes.
const size_t kSparePixels = 1u << 18;
thread_local std::vector<uint32_t> sparePixels;

// The runs of samples a fill or stroke covers in a band, as the
// rasterizer hands them over: sample row, first and last sample column.
struct SampleRun {
  int y, x0, x1;
};

struct SampleRuns {
  std::vector<SampleRun>* runs = nullptr;
  bool ordered = true;  // rows never go back
};

void addSampleRun(void* context, int y, int x0, int x1) {
  SampleRuns* collected = static_cast<SampleRuns*>(context);
  std::vector<SampleRun>& runs = *collected->runs;
  if (!runs.empty() && y < runs.back().y) collected->ordered = false;
  runs.push_back({y, x0, x1});
}

// The runs of the band being drawn on this thread, and the samples each
// pixel of one pixel row got (a bit a sample, row by row of the pixel),
// all zero between rows.
thread_local std::vector<SampleRun> bandRuns;
thread_local std::vector<uint16_t> rowSampleBits;
// The pixel columns of one pixel row that runs reached.
thread_local std::vector<std::pair<int, int>> rowReach;

// The bits of samples lo..hi (0..kS-1) of sample row sy of a pixel.
inline uint16_t sampleBits(int sy, int lo, int hi) {
  return static_cast<uint16_t>(((1u << (hi - lo + 1)) - 1) << lo << (sy * 4));
}

inline unsigned countBits(uint16_t bits) {
  unsigned v = bits;
  v = v - ((v >> 1) & 0x5555u);
  v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
  v = (v + (v >> 4)) & 0x0f0fu;
  return (v + (v >> 8)) & 0x1fu;
}

// x / 255, rounded, for x up to 255 * 255.
inline unsigned div255(unsigned x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// The colour (premultiplied by alpha) put over a pixel with the share
// coverage / 255 of it covered.
struct Ink {
  unsigned red, green, blue, alpha;  // premultiplied, 0-255
};

inline Ink inkCovering(const Ink& ink, unsigned coverage) {
  return {div255(ink.red * coverage), div255(ink.green * coverage), div255(ink.blue * coverage),
          div255(ink.alpha * coverage)};
}

// The ink of a share of a pixel (see inkCovering) over the pixel.
inline uint32_t over(uint32_t dst, const Ink& share) {
  const unsigned a = share.alpha;
  if (a == 0) return dst;
  const unsigned r = share.red, g = share.green, b = share.blue;
  unsigned keep = 255 - a;
  unsigned da = dst >> 24, dr = (dst >> 16) & 0xff, dg = (dst >> 8) & 0xff, db = dst & 0xff;
  return (a + div255(da * keep)) << 24 | (r + div255(dr * keep)) << 16 | (g + div255(dg * keep)) << 8 |
         (b + div255(db * keep));
}

// The first sample whose centre lies at or past pixel coordinate v.
long long firstSampleFrom(double v) { return static_cast<long long>(std::ceil(v * kS - 0.5)); }

}  // namespace

void rasterRowToArgb(const unsigned char* row, int mode, int x, int count, uint32_t* out) {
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

PictureCanvas::PictureCanvas(int width, int height, bool opaqueA)
    : clip{0, 0, static_cast<double>(width), static_cast<double>(height)}, w(width), h(height), opaque(opaqueA) {}

PictureCanvas::~PictureCanvas() {
  rasterizer.reset();
  if (scratch) spareScratch = std::move(scratch);
  if (pixels.capacity() <= kSparePixels) pixels.swap(sparePixels);
}

bool PictureCanvas::allocate() {
  try {
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (count <= sparePixels.capacity()) pixels.swap(sparePixels);
    pixels.assign(count, 0u);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::unique_ptr<PictureCanvas> PictureCanvas::create(int width, int height, long long maxPixels) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  if (static_cast<long long>(width) * height > maxPixels) return nullptr;
  std::unique_ptr<PictureCanvas> canvas(new PictureCanvas(width, height, false));
  if (!canvas->allocate()) return nullptr;
  return canvas;
}

std::unique_ptr<PictureCanvas> PictureCanvas::cutOut(const SplashRaster& raster, int x, int y, int width,
                                                     int height) {
  if (!raster.isOk() || !raster.data() || componentsForMode(raster.mode()) == 0) return nullptr;
  if (width < 1 || height < 1 || x < 0 || y < 0 || x > raster.width() - width ||
      y > raster.height() - height || width > kMaxSide || height > kMaxSide)
    return nullptr;
  std::unique_ptr<PictureCanvas> canvas(new PictureCanvas(width, height, true));
  if (!canvas->allocate()) return nullptr;
  for (int j = 0; j < height; ++j) {
    const unsigned char* row = raster.data() + static_cast<long long>(y + j) * raster.rowStride();
    rasterRowToArgb(row, raster.mode(), x, width, canvas->pixels.data() + static_cast<size_t>(j) * width);
  }
  return canvas;
}

void PictureCanvas::setAntialias(bool on) { antialias = on; }

void PictureCanvas::beginPath() { path.clear(); }

void PictureCanvas::moveTo(double x, double y) {
  path.push_back({PathStep::move, {clampCoord(x), 0, 0}, {clampCoord(y), 0, 0}});
}

void PictureCanvas::lineTo(double x, double y) {
  path.push_back({PathStep::line, {clampCoord(x), 0, 0}, {clampCoord(y), 0, 0}});
}

void PictureCanvas::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  path.push_back({PathStep::curve,
                  {clampCoord(x1), clampCoord(x2), clampCoord(x3)},
                  {clampCoord(y1), clampCoord(y2), clampCoord(y3)}});
}

void PictureCanvas::closePath() { path.push_back({PathStep::close, {0, 0, 0}, {0, 0, 0}}); }

void PictureCanvas::samplePath(SplashVecPath* out, double sx, double sy) const {
  auto X = [sx](double v) { return v * kS - sx; };
  auto Y = [sy](double v) { return v * kS - sy; };
  // A move only takes effect with the segment after it, so that a move
  // after a move replaces it; a line or curve without a current point
  // starts where it begins; after a close, the next segment starts a new
  // subpath at the closed one's start.
  bool pending = false, open = false;
  double px = 0, py = 0, startX = 0, startY = 0;
  auto begin = [&](double x, double y) {
    if (pending) {
      out->startSubpath(X(px), Y(py));
      startX = px;
      startY = py;
    } else if (!open) {
      out->startSubpath(X(x), Y(y));
      startX = x;
      startY = y;
    }
    pending = false;
    open = true;
  };
  for (const PathStep& step : path) {
    switch (step.kind) {
      case PathStep::move:
        pending = true;
        open = false;
        px = step.x[0];
        py = step.y[0];
        break;
      case PathStep::line:
        begin(step.x[0], step.y[0]);
        out->addLine(X(step.x[0]), Y(step.y[0]));
        break;
      case PathStep::curve:
        begin(step.x[0], step.y[0]);
        out->addCurve(X(step.x[0]), Y(step.y[0]), X(step.x[1]), Y(step.y[1]), X(step.x[2]), Y(step.y[2]));
        break;
      case PathStep::close:
        if (open) {
          out->closeSubpath();
          open = false;
          pending = true;
          px = startX;
          py = startY;
        }
        break;
    }
  }
}

void PictureCanvas::paint(bool stroking, bool evenOdd, double lineWidth, PictureLineCap cap, int red, int green,
                          int blue, double alpha) {
  // A fill or stroke uses the path up, whatever it paints.
  std::vector<PathStep> steps;
  steps.swap(path);
  double a = opacity(alpha);
  if (steps.empty() || a <= 0 || (stroking && !(lineWidth > 0))) return;
  // The pixels the shape can reach: its points' box (a stroke's widened by
  // the longest miter), within the bitmap and the clip.
  double bx0 = steps[0].x[0], by0 = steps[0].y[0], bx1 = bx0, by1 = by0;
  for (const PathStep& step : steps) {
    int n = step.kind == PathStep::curve ? 3 : step.kind == PathStep::close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      bx0 = std::min(bx0, step.x[i]);
      bx1 = std::max(bx1, step.x[i]);
      by0 = std::min(by0, step.y[i]);
      by1 = std::max(by1, step.y[i]);
    }
  }
  // Through a pen, the stroke is built in the pen's space and mapped back
  // (a pen without an inverse strokes nothing).
  double pen[6] = {1, 0, 0, 1, 0, 0};
  const bool throughPen = stroking && strokePen;
  double penReach = 1;
  if (throughPen) {
    for (int i = 0; i < 4; ++i) pen[i] = strokePen[i];
    const double det = pen[0] * pen[3] - pen[1] * pen[2];
    if (!(std::fabs(det) > 0) || !std::isfinite(det) || !std::isfinite(1 / det)) return;
    // No stretch of the pen exceeds the root of its squares' sum.
    penReach = std::sqrt(pen[0] * pen[0] + pen[1] * pen[1] + pen[2] * pen[2] + pen[3] * pen[3]);
    if (!std::isfinite(penReach)) return;
  }
  if (stroking) {
    double reach = 5 * lineWidth * penReach + 1;
    bx0 -= reach;
    by0 -= reach;
    bx1 += reach;
    by1 += reach;
  }
  bx0 = std::max({bx0, clip.x0, 0.0});
  by0 = std::max({by0, clip.y0, 0.0});
  bx1 = std::min({bx1, clip.x1, static_cast<double>(w)});
  by1 = std::min({by1, clip.y1, static_cast<double>(h)});
  if (!(bx1 > bx0) || !(by1 > by0)) return;
  const int rx0 = static_cast<int>(std::floor(bx0)), ry0 = static_cast<int>(std::floor(by0));
  const int rx1 = static_cast<int>(std::ceil(bx1)), ry1 = static_cast<int>(std::ceil(by1));
  // The clip's samples, from the region's first sample.
  const long long sampleWidth = static_cast<long long>(rx1 - rx0) * kS;
  const long long cx0 = std::max(firstSampleFrom(clip.x0) - static_cast<long long>(rx0) * kS, 0LL);
  const long long cx1 = std::min(firstSampleFrom(clip.x1) - static_cast<long long>(rx0) * kS, sampleWidth);
  const long long cy0 = firstSampleFrom(clip.y0) - static_cast<long long>(ry0) * kS;
  const long long cy1 = firstSampleFrom(clip.y1) - static_cast<long long>(ry0) * kS;
  if (cx1 <= cx0 || cy1 <= cy0) return;
  // The shape's samples are drawn a band of rows at a time into the
  // scratch raster, the region's left edge at its first column.
  if (!scratch) {
    const long long rowSamples = static_cast<long long>(w) * kS * kS;
    scratchRows = static_cast<int>(std::max(1LL, std::min<long long>(h, kBandSamples / rowSamples)));
    // A spare at least as wide and tall serves: drawing keeps to the
    // region's samples and clears them after.
    if (spareScratch && spareScratch->width() >= w * kS && spareScratch->height() >= scratchRows * kS) {
      scratch = std::move(spareScratch);
    } else {
      std::unique_ptr<SplashRaster> made(new SplashRaster(w * kS, scratchRows * kS, 1, colorModeMono8, true));
      if (!made->isOk()) return;
      scratch = std::move(made);
    }
    rasterizer.reset(new SplashRasterizer(scratch.get()));
    const unsigned char on[4] = {255, 255, 255, 255};
    rasterizer->setFillPaint(new SplashSolidColor(on));
    rasterizer->setStrokePaint(new SplashSolidColor(on));
    rasterizer->setLineJoin(lineJoinMiter);
    rasterizer->setMiterLimit(10.0);
  }
  const int bandRows = scratchRows;
  path.swap(steps);
  SplashVecPath samples;
  samplePath(&samples, static_cast<double>(rx0) * kS, static_cast<double>(ry0) * kS);
  path.clear();
  if (samples.count() == 0) return;
  // Each band moves the samples up by its rows: in the pen's space, that
  // move through the pen's inverse.
  double bandStepX = 0, bandStepY = -static_cast<double>(bandRows) * kS;
  if (throughPen) {
    const double det = pen[0] * pen[3] - pen[1] * pen[2];
    const double inverse[6] = {pen[3] / det, -pen[1] / det, -pen[2] / det, pen[0] / det, 0, 0};
    samples.transform(inverse);
    bandStepX = inverse[2] * bandStepY;
    bandStepY = inverse[3] * bandStepY;
  }

  rasterizer->setLineWidth(lineWidth * kS);
  setSampleDash(samples, stroking);
  rasterizer->setLineCap(cap == pictureCapRound ? lineCapRound : cap == pictureCapSquare ? lineCapProjecting : lineCapButt);

  Ink ink;
  ink.alpha = static_cast<unsigned>(std::lround(a * 255));
  ink.red = static_cast<unsigned>(std::lround(component(red) * a * 255));
  ink.green = static_cast<unsigned>(std::lround(component(green) * a * 255));
  ink.blue = static_cast<unsigned>(std::lround(component(blue) * a * 255));
  // An opaque paint covering a pixel whole replaces it.
  const uint32_t solid = 0xff000000u | ink.red << 16 | ink.green << 8 | ink.blue;
  // Without antialiasing a pixel is painted whole when the sample that ends
  // at its centre is: a shape whose edge runs through the centre paints the
  // pixel on one side of it only.
  const uint16_t centre = sampleBits(kS / 2 - 1, kS / 2 - 1, kS / 2 - 1);
  constexpr uint16_t kAllSamples = 0xffff;
  // The ink of each count of a pixel's samples covered (a pixel painted
  // whole without antialiasing takes the last), worked out once a paint.
  Ink inkByCount[kS * kS + 1];
  for (unsigned count = 0; count <= kS * kS; ++count)
    inkByCount[count] = inkCovering(ink, (count * 255 + kS * kS / 2) / (kS * kS));
  const int regionWidth = rx1 - rx0;
  if (rowSampleBits.size() < static_cast<size_t>(regionWidth)) rowSampleBits.resize(static_cast<size_t>(regionWidth), 0);
  uint16_t* bits = rowSampleBits.data();
  // The pixels of one pixel row the runs reached, composited over the
  // bitmap and their sample bits cleared: only the pixels a run covers in
  // part or whole are read or written.
  auto paintRow = [&](int pixelRow) {
    if (!std::is_sorted(rowReach.begin(), rowReach.end())) std::sort(rowReach.begin(), rowReach.end());
    uint32_t* out = pixels.data() + static_cast<size_t>(pixelRow) * w + rx0;
    int done = -1;
    for (const std::pair<int, int>& reach : rowReach) {
      for (int px = std::max(reach.first, done + 1); px <= reach.second; ++px) {
        const uint16_t got = bits[px];
        if (got == 0) continue;
        bits[px] = 0;
        // Most pixels a run reaches lie inside the shape, all their
        // samples covered: painted whole whether antialiased or not.
        if (got == kAllSamples && ink.alpha == 255) {
          out[px] = solid;
          continue;
        }
        unsigned count;
        if (antialias) {
          count = countBits(got);
          if (count == kS * kS && ink.alpha == 255) {
            out[px] = solid;
            continue;
          }
        } else {
          if (!(got & centre)) continue;
          count = kS * kS;
          if (ink.alpha == 255) {
            out[px] = solid;
            continue;
          }
        }
        out[px] = over(out[px], inkByCount[count]);
      }
      done = std::max(done, reach.second);
    }
    rowReach.clear();
  };

  for (int bandTop = ry0; bandTop < ry1; bandTop += bandRows) {
    const long long top = static_cast<long long>(bandTop - ry0) * kS;
    const int rows = std::min(bandRows, ry1 - bandTop);
    if (bandTop > ry0) samples.translate(bandStepX, bandStepY);
    long long y0 = std::max(cy0 - top, 0LL), y1 = std::min(cy1 - top, static_cast<long long>(rows) * kS);
    if (y1 <= y0) continue;
    rasterizer->resetClipRect(static_cast<double>(cx0), static_cast<double>(y0), cx1 - 0.5, y1 - 0.5);
    bandRuns.clear();
    SampleRuns collected;
    collected.runs = &bandRuns;
    if (throughPen) {
      rasterizer->strokeSpansThrough(&samples, pen, addSampleRun, &collected);
    } else if (stroking) {
      rasterizer->strokeSpans(&samples, addSampleRun, &collected);
    } else {
      rasterizer->fillSpans(&samples, evenOdd, addSampleRun, &collected);
    }
    if (bandRuns.empty()) continue;
    if (!collected.ordered) {
      std::stable_sort(bandRuns.begin(), bandRuns.end(),
                       [](const SampleRun& p, const SampleRun& q) { return p.y < q.y; });
    }
    int pixelRow = -1;
    for (const SampleRun& run : bandRuns) {
      // Runs stay within the band and the region (the clip rectangle).
      if (run.y < 0 || run.y >= rows * kS || run.x0 < 0 || run.x1 >= regionWidth * kS || run.x1 < run.x0) continue;
      const int py = run.y / kS;
      if (py != pixelRow) {
        if (pixelRow >= 0) paintRow(bandTop + pixelRow);
        pixelRow = py;
      }
      const int sy = run.y % kS;
      const int first = run.x0 / kS, last = run.x1 / kS;
      if (first == last) {
        bits[first] |= sampleBits(sy, run.x0 % kS, run.x1 % kS);
      } else {
        bits[first] |= sampleBits(sy, run.x0 % kS, kS - 1);
        const uint16_t whole = sampleBits(sy, 0, kS - 1);
        for (int px = first + 1; px < last; ++px) bits[px] |= whole;
        bits[last] |= sampleBits(sy, 0, run.x1 % kS);
      }
      // The sample rows of a pixel row mostly reach the same pixels: a run
      // that meets the last reach widens it.
      if (!rowReach.empty() && first <= rowReach.back().second + 1 && last + 1 >= rowReach.back().first) {
        rowReach.back().first = std::min(rowReach.back().first, first);
        rowReach.back().second = std::max(rowReach.back().second, last);
      } else {
        rowReach.push_back({first, last});
      }
    }
    if (pixelRow >= 0) paintRow(bandTop + pixelRow);
  }
}

void PictureCanvas::fill(int red, int green, int blue, PictureFillRule rule, double alpha) {
  paint(false, rule == pictureFillEvenOdd, 0, pictureCapButt, red, green, blue, alpha);
}

void PictureCanvas::stroke(int red, int green, int blue, double lineWidth, double alpha, PictureLineCap cap,
                           const std::vector<double>* dash, double dashPhase, const double* pen) {
  if (std::isnan(lineWidth) || lineWidth < 0) lineWidth = 0;
  if (lineWidth > kMaxCoord) lineWidth = kMaxCoord;
  if (dash) {
    strokeDash = *dash;
    strokeDashPhase = dashPhase;
  }
  strokePen = pen;
  paint(true, false, lineWidth, cap, red, green, blue, alpha);
  strokeDash.clear();
  strokeDashPhase = 0;
  strokePen = nullptr;
}

void PictureCanvas::setSampleDash(const SplashVecPath& samples, bool stroking) {
  rasterizer->setLineDash(nullptr, 0, 0);
  if (!stroking || strokeDash.empty()) return;
  // In samples; a length below one sample is one, as the page's raster
  // takes a length below one pixel.
  std::vector<double> lengths;
  double period = 0;
  for (double v : strokeDash) {
    if (!(v >= 0) || !std::isfinite(v)) return;
    lengths.push_back(std::max(v * kS, 1.0));
    period += lengths.back();
  }
  double phase = strokeDashPhase * kS;
  if (!std::isfinite(phase) || !std::isfinite(period)) return;
  // Pieces the pattern cuts: the path's length (control polygons included,
  // an upper bound) over the period, times the pattern's entries.
  double length = 0;
  const PathPoint* pts = samples.points();
  const unsigned char* flags = samples.flags();
  for (int i = 1; i < samples.count(); ++i) {
    if (flags[i] & pathFirst) continue;
    length += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  }
  double pieces = length / period * static_cast<double>(lengths.size());
  if (!(pieces <= engineLimits.strokeMaxDashPieces)) return;
  rasterizer->setLineDash(lengths.data(), static_cast<int>(lengths.size()), phase);
}

namespace {

// The rectangle (x, y, width, height) with its corners in order.
void orderedRect(double x, double y, double width, double height, double* x0, double* y0, double* x1,
                 double* y1) {
  x = clampCoord(x);
  y = clampCoord(y);
  width = clampCoord(width);
  height = clampCoord(height);
  *x0 = std::min(x, x + width);
  *x1 = std::max(x, x + width);
  *y0 = std::min(y, y + height);
  *y1 = std::max(y, y + height);
}

}  // namespace

void PictureCanvas::clipToRect(double x, double y, double width, double height) {
  path.clear();
  double x0, y0, x1, y1;
  orderedRect(x, y, width, height, &x0, &y0, &x1, &y1);
  clip.x0 = std::max(clip.x0, x0);
  clip.y0 = std::max(clip.y0, y0);
  clip.x1 = std::min(clip.x1, x1);
  clip.y1 = std::min(clip.y1, y1);
}

void PictureCanvas::resetClip() { clip = {0, 0, static_cast<double>(w), static_cast<double>(h)}; }

void PictureCanvas::clearRect(double x, double y, double width, double height) {
  path.clear();
  double x0, y0, x1, y1;
  orderedRect(x, y, width, height, &x0, &y0, &x1, &y1);
  x0 = std::max(x0, 0.0);
  y0 = std::max(y0, 0.0);
  x1 = std::min(x1, static_cast<double>(w));
  y1 = std::min(y1, static_cast<double>(h));
  if (x1 <= x0 || y1 <= y0) return;
  // Each pixel keeps the share of it the rectangle leaves uncovered.
  const int ix0 = static_cast<int>(std::floor(x0)), ix1 = static_cast<int>(std::ceil(x1));
  const int iy0 = static_cast<int>(std::floor(y0)), iy1 = static_cast<int>(std::ceil(y1));
  for (int py = iy0; py < iy1; ++py) {
    double coverY = std::min(py + 1.0, y1) - std::max(static_cast<double>(py), y0);
    uint32_t* row = pixels.data() + static_cast<size_t>(py) * w;
    for (int px = ix0; px < ix1; ++px) {
      double coverX = std::min(px + 1.0, x1) - std::max(static_cast<double>(px), x0);
      unsigned keep = 255 - static_cast<unsigned>(std::lround(coverX * coverY * 255));
      if (keep == 0 && !opaque) {
        row[px] = 0;
        continue;
      }
      uint32_t p = row[px];
      unsigned pa = opaque ? 255 : div255((p >> 24) * keep);
      row[px] = pa << 24 | div255(((p >> 16) & 0xff) * keep) << 16 | div255(((p >> 8) & 0xff) * keep) << 8 |
                div255((p & 0xff) * keep);
    }
  }
}

void PictureCanvas::keepWithin(const PictureCanvas& mask) {
  if (opaque || mask.w != w || mask.h != h || mask.pixels.size() != pixels.size()) return;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const unsigned keep = mask.pixels[i] >> 24;
    if (keep == 255) continue;
    const uint32_t p = pixels[i];
    pixels[i] = div255((p >> 24) * keep) << 24 | div255(((p >> 16) & 0xff) * keep) << 16 |
                div255(((p >> 8) & 0xff) * keep) << 8 | div255((p & 0xff) * keep);
  }
}

void PictureCanvas::drawOver(const PictureCanvas& layer) {
  if (layer.w != w || layer.h != h || layer.pixels.size() != pixels.size()) return;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t top = layer.pixels[i];
    const unsigned topAlpha = top >> 24;
    if (topAlpha == 0) continue;
    if (topAlpha == 255) {
      pixels[i] = top;
      continue;
    }
    pixels[i] = over(pixels[i], Ink{(top >> 16) & 0xff, (top >> 8) & 0xff, top & 0xff, topAlpha});
  }
}

bool PictureCanvas::isBlank() const {
  if (opaque) return false;
  for (uint32_t p : pixels)
    if (p >> 24) return false;
  return true;
}

int PictureCanvas::pngChannels() const {
  if (pixels.empty()) return 0;
  // A bitmap without a translucent pixel is written as RGB, as it always
  // was: smaller, and the same picture.
  if (opaque) return 3;
  uint32_t all = 0xff000000u;
  for (size_t i = 0; i < pixels.size() && all == 0xff000000u; ++i) all &= pixels[i];
  return all == 0xff000000u ? 3 : 4;
}

bool PictureCanvas::pngPalette(std::vector<uint32_t>* palette, std::vector<unsigned char>* indices) const {
  palette->clear();
  indices->resize(pixels.size());
  // Colours by their premultiplied pixel, open addressing at most half
  // full; a slot holds its colour's index + 1.
  const unsigned kSlots = 512;
  uint32_t keys[kSlots];
  uint16_t slots[kSlots] = {};
  const uint32_t forceOpaque = opaque ? 0xff000000u : 0;
  const uint32_t* px = pixels.data();
  const size_t count = pixels.size();
  unsigned char* out = indices->data();
  // Shapes lie in long runs of one colour: a colour is looked up once a run.
  for (size_t i = 0; i < count;) {
    const uint32_t key = px[i] | forceOpaque;
    unsigned at = (key * 0x9e3779b1u) >> 23;
    while (slots[at] != 0 && keys[at] != key) at = (at + 1) & (kSlots - 1);
    if (slots[at] == 0) {
      if (palette->size() == 256) return false;
      // Premultiplied channels back to plain colour, rounded, as pngRows
      // gives them.
      const unsigned a = key >> 24;
      uint32_t colour = 0;
      if (a != 0) {
        colour = a << 24;
        for (int c = 0; c < 3; ++c) {
          unsigned v = (key >> (16 - 8 * c)) & 0xff;
          colour |= (a == 255 ? v : (v * 255 + a / 2) / a) << (8 * c);
        }
      }
      palette->push_back(colour);
      keys[at] = key;
      slots[at] = static_cast<uint16_t>(palette->size());
    }
    const unsigned char index = static_cast<unsigned char>(slots[at] - 1);
    out[i++] = index;
    while (i < count && (px[i] | forceOpaque) == key) out[i++] = index;
  }
  return !palette->empty();
}

PngRowFiller PictureCanvas::pngRows(int channels) const {
  const uint32_t* data = pixels.data();
  const int width = w;
  auto rowAt = [data, width](int y) { return data + static_cast<size_t>(y) * width; };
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
  std::string bytes;
  std::vector<uint32_t> palette;
  std::vector<unsigned char> indices;
  if (pngPalette(&palette, &indices)) {
    PngEncoder encoder;
    if (!encoder.encodeIndexed(w, h, palette, indexedPngRows(indices, w), kPicturePngEncoding, bytes)) return false;
  } else {
    int channels = pngChannels();
    if (channels == 0 || !encodePng(w, h, channels, pngRows(channels), kPicturePngEncoding, bytes)) return false;
  }
  return writeFileBytes(path, bytes);
}

void PictureCanvas::readPixel(int x, int y, unsigned char rgba[4]) const {
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  uint32_t p = pixels[static_cast<size_t>(y) * w + x];
  unsigned a = opaque ? 255 : (p >> 24) & 0xff;
  rgba[3] = static_cast<unsigned char>(a);
  if (a == 0) return;
  // Premultiplied channels back to plain colour, rounded.
  for (int i = 0; i < 3; ++i) {
    unsigned c = (p >> (16 - 8 * i)) & 0xff;
    rgba[i] = static_cast<unsigned char>((c * 255 + a / 2) / a);
  }
}
