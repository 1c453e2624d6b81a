// Synthetic capture lists through page analysis: vector paths, shape groups
// drawn as pictures, cut-outs, filled shapes, busy pages and
// de-duplication, with the pictures written into a temporary folder. The
// input is a little program:
//
//   0 kind shading r g b w    start a shape (paint kind, fromShading, colour,
//                             line width); bits 3-5 of the 0 pick its fill
//                             and stroke opacity (0: opaque)
//   1 k x0 y0 x1 y1           a straight segment of the shape (segment kind
//                             k: 0, or -1 unset, or 1 without curve points)
//   2 x0 y0 ... x3 y3         a curved segment of the shape
//   3 n i...                  an index set of n (0-15) 1-based positions
//   4 x y w h                 a captured image (raster pixels)
//   5 n                       repeat the last shape n times (up to 1100
//                             shapes when it is a straight stroke, else 300)
//   6 n                       repeat the last segment n times (up to 600
//                             in the shape; 5,000 segments and 100
//                             curved ones in all, a curve of a wide pen
//                             counting as several)
//   7                         the captures passed their budget
//
// The first bytes choose the page size (up to 127 x 127 points) and the
// capture scale. A coordinate is one byte that picks a special value (NaN,
// infinities, huge, tiny) or a byte-sized number, or, after the byte 0xFF,
// a whole double from the next eight bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "DocumentFuzzSupport.h"
#include "FuzzByteReader.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "KVPdf/graphics/PagePictures.h"
#include "KVPdf/graphics/PageRasterSource.h"
#include "KVPdf/graphics/PictureFolder.h"
#include "KVPdf/graphics/ShapeGroups.h"
#include "model/KVPdf.h"
#include "raster/RasterTypes.h"
#include "raster/SplashRaster.h"

namespace {

const double kExtraNumbers[] = {-1e9};
double plainNumber(uint8_t b) { return (b - 40) * 1.5; }
const fuzzsupport::FuzzNumberCoding kNumbers = {kExtraNumbers, 1, plainNumber};

EngineSettings* settingsOnce() {
  static EngineSettings* settings = [] {
    EngineSettings* s = new EngineSettings("/dev/null");
    s->setErrQuiet(1);
    return s;
  }();
  return settings;
}

const double kScales[] = {0.72, 0.0, -0.72, 5.0, 0.1, NAN, 1.0, 0.36};

// What a curved segment of the shape takes of the curve budget: a stroke's
// outline has edges along both sides of every flattened piece, and a pen
// as wide as the page makes every row of the picture cross all of them (a
// 240-pt pen on 540 curves took a minute under the fuzzing build's
// instrumentation). Widths past the largest page count as that.
size_t curveCost(const CapturedShape& s) {
  double w = std::isfinite(s.lineWidth) && s.lineWidth > 0 ? std::min(s.lineWidth, 128.0) : 1.0;
  return 1 + static_cast<size_t>(w / 4);
}
const double kOpacities[] = {1.0, 0.3, 0.5, 0.0, NAN, 1.5, -0.2, 0.999};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096 || fuzzsupport::processFolder("graphics-fuzz").empty()) return 0;
  engineLimits.pictureMaxPixels = 1 << 16;
  EngineSettings* settings = settingsOnce();
  settings->clearPageCaptures();
  fuzzsupport::FuzzByteReader in(data, size, kNumbers);
  KVPdf model;
  auto* page = new KVPdfPage;
  page->width = in.byte() & 127;
  page->height = in.byte() & 127;
  model.pages.push_back(page);
  settings->captureScale = kScales[in.byte() & 7];
  double scale = settings->captureScale >= 0.1 && std::isfinite(settings->captureScale) ? settings->captureScale
                                                                                           : 0.72;
  SplashRaster raster(static_cast<int>(page->width / scale) + 1, static_cast<int>(page->height / scale) + 1, 4,
                      colorModeRGB8, true);
  if (raster.isOk()) std::memset(raster.data(), 0x5a, static_cast<size_t>(raster.rowStride()) * raster.height());
  bool overBudget = false;

  std::vector<CapturedShape>& shapes = settings->capturedShapes;
  // Segments of all shapes together: enough for busy pages and 500-segment
  // fills, few enough to keep every input quick.
  const size_t kMaxPoints = 5000;
  // Curved segments of all shapes together: a stroke is drawn a polygon per
  // flattened piece, and 5,000 stroked curves took 16 s under the fuzzing
  // build's instrumentation; 500 copies of one long curve, which every row
  // of the picture crosses, still took 4 s.
  const size_t kMaxCurves = 100;
  size_t points = 0, curves = 0;
  while (in.more()) {
    switch (in.byte() & 7) {
      case 0: {
        CapturedShape s;
        s.fillAlpha = s.strokeAlpha = kOpacities[(data[in.position() - 1] >> 3) & 7];
        s.paintKind = static_cast<int>(in.byte() % 9) - 1;
        s.fromShading = static_cast<int>(in.byte() % 6) - 1;
        s.red = in.byte(), s.green = in.byte(), s.blue = in.byte();
        s.lineWidth = in.number();
        s.sequence = settings->captureSequence++;
        shapes.push_back(s);
        break;
      }
      case 1:
      case 2: {
        if (shapes.empty()) break;
        ShapePoint p;
        if ((data[in.position() - 1] & 7) == 2) {
          p.segmentKind = 1;
          p.curveX0 = in.number(), p.curveY0 = in.number(), p.curveX1 = in.number(), p.curveY1 = in.number();
          p.curveX2 = in.number(), p.curveY2 = in.number(), p.curveX3 = in.number(), p.curveY3 = in.number();
        } else {
          p.segmentKind = static_cast<int>(in.byte() % 3) - 1;
          p.lineX0 = in.number(), p.lineY0 = in.number(), p.lineX1 = in.number(), p.lineY1 = in.number();
        }
        p.red = in.byte();
        if (p.segmentKind == 1 && curves + curveCost(shapes.back()) > kMaxCurves) break;
        if (p.segmentKind == 1) curves += curveCost(shapes.back());
        shapes.back().points.push_back(p);
        ++points;
        break;
      }
      case 3: {
        if (shapes.empty()) break;
        std::set<int> set;
        int n = in.byte() & 15;
        for (int i = 0; i < n; ++i) set.insert(in.integer());
        shapes.back().subpathIndexSets.push_back(std::vector<int>(set.begin(), set.end()));
        break;
      }
      case 4: {
        CapturedImage image;
        image.kind = 1;
        image.x = in.integer(), image.y = in.integer(), image.width = in.integer(), image.height = in.integer();
        image.sequence = settings->captureSequence++;
        // Boxes under 4 pixels across are the small images that the capture
        // keeps apart, for regions of them.
        if (image.width < 4 || image.height < 4) {
          if (settings->capturedSmallImages.size() < 2000) settings->capturedSmallImages.push_back(image);
        } else if (settings->capturedImages.size() < 200) {
          settings->capturedImages.push_back(image);
        }
        break;
      }
      case 5: {
        if (shapes.empty()) break;
        int n = in.byte() * 5;
        CapturedShape copy = shapes.back();
        // Straight strokes (freeform paths, never drawn) may fill a busy
        // page; drawn shapes stop at 300, which keeps every input quick.
        bool straightStroke = copy.paintKind <= 1 && copy.fromShading <= 0;
        size_t copyCurves = 0;
        for (const ShapePoint& p : copy.points) {
          straightStroke = straightStroke && p.segmentKind == 0;
          if (p.segmentKind == 1) copyCurves += curveCost(copy);
        }
        size_t cap = straightStroke ? 1100 : 300;
        for (int i = 0; i < n && shapes.size() < cap && points + copy.points.size() <= kMaxPoints &&
                        curves + copyCurves <= kMaxCurves;
             ++i) {
          points += copy.points.size();
          curves += copyCurves;
          copy.sequence = settings->captureSequence++;
          shapes.push_back(copy);
        }
        break;
      }
      case 6: {
        if (shapes.empty() || shapes.back().points.empty()) break;
        int n = in.byte() * 3;
        ShapePoint p = shapes.back().points.back();
        const size_t curved = p.segmentKind == 1 ? curveCost(shapes.back()) : 0;
        for (int i = 0; i < n && shapes.back().points.size() < 600 && points < kMaxPoints && curves + curved <= kMaxCurves;
             ++i, ++points, curves += curved)
          shapes.back().points.push_back(p);
        break;
      }
      default:
        overBudget = true;
        break;
    }
  }

  FixedPageRaster source(&raster, overBudget);
  PictureFolder folder(fuzzsupport::processFolder("graphics-fuzz") + "/tmpimg");
  PageContext context(*settings, &model, 0, &source, &folder);
  if (vectorStepRuns(*settings)) extractPageVectors(context);
  extractPagePictures(context);
  dedupePageImages(&model, 0, folder.pageRasterPngPath);
  int lastKey = -2147483647 - 1;
  for (const KVPdfImage* picture : page->images) {
    struct stat st;
    // Every picture is a file that was written, placed in ascending key order.
    if (::stat(picture->path.c_str(), &st) != 0 || st.st_size == 0) __builtin_trap();
    if (picture->key < lastKey) __builtin_trap();
    lastKey = picture->key;
  }
  folder.endPage();
  settings->clearPageCaptures();
  std::error_code ignored;
  std::filesystem::remove_all(folder.path(), ignored);
  return 0;
}
