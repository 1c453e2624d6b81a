// Helpers of the picture tests: engine settings with capture lists, a page
// model, a temporary picture folder, capture builders, and PNG probes read
// back with PIL (tests/scripts/png_probe.py).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "document/CaptureRecords.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/PageRasterSource.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "KVPdf/graphics/ShapeGroups.h"
#include "model/KVPdf.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

namespace graphics_test {

// A fresh folder under /tmp, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/graphics-test-XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// Settings without a configuration file, a model with one page of the
// given size in points, a picture folder and an RGB raster of the page at
// 100 dpi filled with a pattern (so that every cut-out has distinct pixels).
struct PageFixture {
  explicit PageFixture(double pageWidth = 200, double pageHeight = 100)
      : settings("/nonexistent/graphics-test-config"), folder(temp.path + "/tmpimg") {
    auto* page = new KVPdfPage;
    page->width = pageWidth;
    page->height = pageHeight;
    page->owner = &model;
    model.pages.push_back(page);
    settings.captureScale = 0.72;
    int w = static_cast<int>(std::ceil(pageWidth / 0.72)), h = static_cast<int>(std::ceil(pageHeight / 0.72));
    raster = std::make_unique<SplashRaster>(w, h, 4, colorModeRGB8, true);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned char* p = raster->data() + static_cast<long long>(y) * raster->rowStride() + 3 * x;
        p[0] = static_cast<unsigned char>(x * 7);
        p[1] = static_cast<unsigned char>(y * 5);
        p[2] = static_cast<unsigned char>((x + y) * 3);
      }
    source = std::make_unique<FixedPageRaster>(raster.get());
  }

  KVPdfPage* page() { return model.pages[0]; }
  std::vector<KVPdfImage*>& images() { return model.pages[0]->images; }

  TempFolder temp;
  EngineSettings settings;
  KVPdf model;
  PictureFolder folder;
  std::unique_ptr<SplashRaster> raster;
  std::unique_ptr<FixedPageRaster> source;
};

// The vector step, or the picture step, of the page at pageIndex of the
// model alone, with a context of its own (the pass hands one context to
// both).
inline void runPageVectors(EngineSettings& settings, KVPdf* model, int pageIndex, const PageRasterSource* source,
                           PictureFolder* folder) {
  PageContext context(settings, model, pageIndex, source, folder);
  extractPageVectors(context);
}
inline void runPagePictures(EngineSettings& settings, KVPdf* model, int pageIndex, const PageRasterSource* source,
                            PictureFolder* folder) {
  PageContext context(settings, model, pageIndex, source, folder);
  extractPagePictures(context);
}

// Capture builders. Colours are 0-255.
inline ShapePoint line(double x0, double y0, double x1, double y1, int r = 0, int g = 0, int b = 0) {
  ShapePoint p;
  p.lineX0 = x0, p.lineY0 = y0, p.lineX1 = x1, p.lineY1 = y1;
  p.red = r, p.green = g, p.blue = b;
  p.segmentKind = 0;
  return p;
}

inline ShapePoint curve(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
  ShapePoint p;
  p.curveX0 = x0, p.curveY0 = y0, p.curveX1 = x1, p.curveY1 = y1;
  p.curveX2 = x2, p.curveY2 = y2, p.curveX3 = x3, p.curveY3 = y3;
  p.segmentKind = 1;
  return p;
}

inline CapturedShape shape(int paintKind, std::vector<ShapePoint> points, int r = 0, int g = 0, int b = 0,
                           int fromShading = 0) {
  CapturedShape s;
  s.paintKind = paintKind;
  s.red = r, s.green = g, s.blue = b;
  s.fromShading = fromShading;
  s.points = std::move(points);
  return s;
}

// The closed polygon through the corners, one straight segment per side.
inline std::vector<ShapePoint> polygon(const std::vector<std::pair<double, double>>& corners) {
  std::vector<ShapePoint> out;
  for (size_t i = 0; i < corners.size(); ++i) {
    const auto& a = corners[i];
    const auto& b = corners[(i + 1) % corners.size()];
    out.push_back(line(a.first, a.second, b.first, b.second));
  }
  return out;
}

inline std::vector<ShapePoint> rect(double x, double y, double w, double h) {
  return polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

// A circle of four cubic curves, clockwise on the page when clockwise is
// set (y down), else counter-clockwise.
inline std::vector<ShapePoint> circle(double cx, double cy, double r, bool clockwise = true) {
  const double k = 0.5523 * r;
  std::vector<ShapePoint> out = {
      curve(cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r),
      curve(cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy),
      curve(cx - r, cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r),
      curve(cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy),
  };
  if (clockwise) return out;
  std::vector<ShapePoint> reversed;
  for (auto it = out.rbegin(); it != out.rend(); ++it)
    reversed.push_back(curve(it->curveX3, it->curveY3, it->curveX2, it->curveY2, it->curveX1, it->curveY1,
                             it->curveX0, it->curveY0));
  return reversed;
}

// Appends shapes to the settings with consecutive sequence numbers.
inline void addShapes(EngineSettings* settings, std::vector<CapturedShape> shapes) {
  for (CapturedShape& s : shapes) {
    s.sequence = settings->captureSequence++;
    settings->capturedShapes.push_back(std::move(s));
  }
}

// Appends an image record to list, numbered as the capture numbers it.
inline void addImageTo(EngineSettings* settings, std::vector<CapturedImage>* list, int x, int y, int width,
                       int height) {
  CapturedImage image;
  image.kind = 1;
  image.x = x, image.y = y, image.width = width, image.height = height;
  image.sequence = settings->captureSequence++;
  list->push_back(image);
}

inline void addImage(EngineSettings* settings, int x, int y, int width, int height) {
  addImageTo(settings, &settings->capturedImages, x, y, width, height);
}

// An image drawn too small for a record of its own (under 4 pixels across).
inline void addSmallImage(EngineSettings* settings, int x, int y, int width, int height) {
  addImageTo(settings, &settings->capturedSmallImages, x, y, width, height);
}

inline std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What PIL reads from a PNG file.
struct PngProbe {
  bool ok = false;
  int width = 0, height = 0;
  std::string mode;
  std::vector<int> alphas;
  std::map<std::pair<int, int>, std::vector<int>> pixels;  // (x, y) -> r, g, b, a
  std::vector<std::vector<int>> rows;                      // with dump: r, g, b (and a) per pixel

  std::vector<int> at(int x, int y) const {
    auto it = pixels.find({x, y});
    return it == pixels.end() ? std::vector<int>() : it->second;
  }
  int alphaAt(int x, int y) const {
    std::vector<int> p = at(x, y);
    return p.size() == 4 ? p[3] : -1;
  }
};

inline PngProbe probePng(const std::string& path, const std::vector<std::pair<int, int>>& points = {},
                         bool dump = false, bool dumpAlpha = false) {
  std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR + "/png_probe.py '" + path + "'";
  if (dump) command += dumpAlpha ? " --dump-rgba" : " --dump";
  for (const auto& p : points) command += " " + std::to_string(p.first) + "," + std::to_string(p.second);
  PngProbe probe;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return probe;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  probe.ok = pclose(pipe) == 0;
  std::istringstream lines(out);
  std::string lineText;
  while (std::getline(lines, lineText)) {
    std::istringstream in(lineText);
    std::string tag;
    in >> tag;
    if (tag == "size") {
      in >> probe.width >> probe.height >> probe.mode;
    } else if (tag == "alphas") {
      int a;
      while (in >> a) probe.alphas.push_back(a);
    } else if (tag == "pixel") {
      int x, y, v;
      in >> x >> y;
      std::vector<int> values;
      while (in >> v) values.push_back(v);
      probe.pixels[{x, y}] = values;
    } else if (tag == "row") {
      std::vector<int> values;
      int v;
      while (in >> v) values.push_back(v);
      probe.rows.push_back(values);
    }
  }
  return probe;
}

}  // namespace graphics_test
