// A tiling cell drawn once and copied to its tiles, against the same page
// drawn tile by tile. A copy lands on whole pixels, so its paint may sit up
// to half a pixel from where a drawing of that tile puts it: the tolerance
// held is that every differing pixel is one of the other page's 3 x 3
// neighbourhood (its channels within that neighbourhood's range, give or
// take 2, one way or the other; 8 for an image shrunk to a fraction of
// its size, whose pixels average different samples at each shift), and
// that no seam opens: a pixel the tile-by-tile page paints is
// never left unpainted, and none outside it is painted. Where the step is a
// whole number of pixels, the copies are the very pixels of the tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTestKit.h"
#include "fonts/EngineSettings.h"
#include "MissingTool.h"
#include "RasterTestUtil.h"
#include "raster/SplashRaster.h"

using namespace devtest;

namespace {

// Draws every tiling pattern tile by tile, as a device that keeps no cell
// bitmap does.
class TileByTileDevice : public SplashOutputDev {
 public:
  TileByTileDevice() : SplashOutputDev(colorModeRGB8, 1, false, kPageWhite, true, true) {}
  bool beginTilingCell(GfxDrawState*, const double*, const double*) override { return false; }
  static constexpr unsigned char kPageWhite[4] = {255, 255, 255, 0};
};

// Counts the pattern fills set down from one drawing of their cell.
class CellCountingDevice : public SplashOutputDev {
 public:
  CellCountingDevice() : SplashOutputDev(colorModeRGB8, 1, false, TileByTileDevice::kPageWhite, true, true) {}
  int copyTilingCell(GfxDrawState* state, double xStep, double yStep, int nx, int ny) override {
    int copied = SplashOutputDev::copyTilingCell(state, xStep, yStep, nx, ny);
    if (copied != tilingCellNotCopied) ++cellsCopied;
    return copied;
  }
  int cellsCopied = 0;
};

// The page's records in one line each: shapes with their paint, clip and
// points, rules, and image boxes with their sample counts.
std::vector<std::string> pageRecords(const EngineSettings& s) {
  std::vector<std::string> out;
  char line[512];
  for (const CapturedShape& c : s.capturedShapes) {
    std::snprintf(line, sizeof line, "shape %d %d %d %d %d %d %d %g %g %g %g %zu", c.sequence, c.paintKind,
                  c.fromShading, c.red, c.green, c.blue, c.clipped, c.clipLeft, c.clipTop, c.clipRight,
                  c.clipBottom, c.points.size());
    out.push_back(line);
  }
  for (const CapturedRule& r : s.capturedRules) {
    std::snprintf(line, sizeof line, "rule %g %g %g %g %d %d %d %d", r.x, r.y, r.width, r.height, r.kind,
                  r.fillRed, r.fillGreen, r.fillBlue);
    out.push_back(line);
  }
  for (const auto* list : {&s.capturedImages, &s.capturedSmallImages})
    for (const CapturedImage& i : *list) {
      std::snprintf(line, sizeof line, "image %d %d %d %d %d %d %zu %zu", i.kind, i.x, i.y, i.width, i.height,
                    i.sequence, i.drawnPixels.size(), i.samples.size());
      out.push_back(line);
    }
  return out;
}

struct PageDiff {
  int differing = 0;
  int unexplained = 0;  // not within the reference's 3 x 3 neighbourhood
  int gaps = 0;         // the page shows through where the tiles left no white near
};

bool isWhite(const unsigned char* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// slack: how far a channel may lie beyond the neighbourhood's range.
PageDiff comparePages(const SplashRaster& copied, const SplashRaster& tiled, int slack = 2) {
  PageDiff d;
  const int w = tiled.width(), h = tiled.height();
  auto at = [](const SplashRaster& r, int x, int y) { return r.data() + y * r.rowStride() + 3 * x; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* a = at(copied, x, y);
      const unsigned char* b = at(tiled, x, y);
      if (std::equal(a, a + 3, b)) continue;
      ++d.differing;
      bool whiteNear = false;
      for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
          whiteNear = whiteNear || isWhite(at(tiled, nx, ny));
      if (isWhite(a) && !whiteNear) ++d.gaps;
      // Within one pixel either way: the copy's pixel among the tiles'
      // neighbours, or the tiles' among the copy's (at a clip's edge the
      // tiles' neighbour may be clipped away).
      auto within = [&](const unsigned char* p, const SplashRaster& other) {
        for (int c = 0; c < 3; ++c) {
          int lo = 255, hi = 0;
          for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
            for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
              lo = std::min<int>(lo, at(other, nx, ny)[c]);
              hi = std::max<int>(hi, at(other, nx, ny)[c]);
            }
          if (p[c] < lo - slack || p[c] > hi + slack) return false;
        }
        return true;
      };
      bool explained = within(a, tiled) || within(b, copied);
      if (!explained) ++d.unexplained;
    }
  return d;
}

class TilingPages : public testing::Test {
 protected:
  static std::string dir;
  static std::vector<std::string> files;
  static void SetUpTestSuite() {
    dir = rastertest::tempPath("tilingpages");
    std::string command = "mkdir -p '" + dir + "' && /usr/bin/python3 " + std::string(TEST_SCRIPTS_DIR) +
                          "/../rasterdevice/make_tiling_pages.py '" + dir + "'";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream in(dir + "/manifest.txt");
    std::string name;
    while (in >> name) files.push_back(name);
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};
std::string TilingPages::dir;
std::vector<std::string> TilingPages::files;

struct Drawn {
  std::unique_ptr<SplashRaster> copied, tiled;
  std::vector<std::string> copiedRecords, tiledRecords;
  int cellsCopied = 0;
};

Drawn drawBothWays(PdfDocument* doc, double dpi, bool capture = false) {
  Drawn out;
  EngineSettings* settings = globalSettings();
  CellCountingDevice once;
  once.captureShapes = capture ? 1 : 0;
  once.beginDocument(doc->table());
  settings->clearPageCaptures();
  render(doc, &once, 1, dpi);
  out.cellsCopied = once.cellsCopied;
  out.copiedRecords = pageRecords(*settings);
  out.copied.reset(once.detachRaster());
  TileByTileDevice tiles;
  tiles.captureShapes = capture ? 1 : 0;
  tiles.beginDocument(doc->table());
  settings->clearPageCaptures();
  render(doc, &tiles, 1, dpi);
  out.tiledRecords = pageRecords(*settings);
  out.tiled.reset(tiles.detachRaster());
  settings->clearPageCaptures();
  return out;
}

TEST_F(TilingPages, CellDrawnOnceMatchesTheTilesWithinAPixel) {
  if (files.empty()) SKIP_OR_FAIL_FOR_MISSING("pycairo is missing");
  for (const std::string& name : files) {
    for (double dpi : {72.0, 100.0, 144.0, 150.0}) {
      SCOPED_TRACE(name + " at " + std::to_string(dpi) + " dpi");
      ScopedSettings settings;
      std::unique_ptr<PdfDocument> doc(interpkit::openFile(dir + "/" + name));
      ASSERT_TRUE(doc->isOk());
      Drawn d = drawBothWays(doc.get(), dpi);
      ASSERT_EQ(d.copied->width(), d.tiled->width());
      ASSERT_EQ(d.copied->height(), d.tiled->height());
      // A turned cell is a different bitmap at each tile: it is drawn
      // tile by tile, pixel for pixel as before.
      const bool rotated = name == "rotated.pdf";
      EXPECT_EQ(d.cellsCopied, rotated ? 0 : 1);
      // A shrunk image's pixels average its samples anew at each shift:
      // their colours move by a fraction of a step between samples.
      PageDiff diff = comparePages(*d.copied, *d.tiled, name == "shrunk.pdf" ? 8 : 2);
      EXPECT_EQ(diff.unexplained, 0) << "differing " << diff.differing;
      EXPECT_EQ(diff.gaps, 0) << "differing " << diff.differing;
      if (rotated) {
        EXPECT_EQ(diff.differing, 0);
      }
      // Steps of whole pixels put every copy where its tile lies.
      const bool wholeSteps = dpi == 72.0 && (name == "image-1.pdf" || name == "vector.pdf");
      if (wholeSteps) {
        EXPECT_EQ(diff.differing, 0);
      }
    }
  }
}

TEST_F(TilingPages, CapturingDeviceRecordsEachTileAsBefore) {
  // The shapes and images of each tile are recorded as when the tiles are
  // drawn one by one; only the pixels come from the copies.
  if (files.empty()) SKIP_OR_FAIL_FOR_MISSING("pycairo is missing");
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    ScopedSettings settings;
    std::unique_ptr<PdfDocument> doc(interpkit::openFile(dir + "/" + name));
    ASSERT_TRUE(doc->isOk());
    Drawn d = drawBothWays(doc.get(), 100, true);
    EXPECT_EQ(d.cellsCopied, name == "rotated.pdf" ? 0 : 1);
    EXPECT_FALSE(d.tiledRecords.empty());
    EXPECT_EQ(d.copiedRecords, d.tiledRecords);
    PageDiff diff = comparePages(*d.copied, *d.tiled, name == "shrunk.pdf" ? 8 : 2);
    EXPECT_EQ(diff.unexplained, 0);
    EXPECT_EQ(diff.gaps, 0);
  }
}

// Hand-made patterns: the uncoloured cell is copied in the fill colour;
// cells whose paint mixes with what lies under it, or that draw what the
// page's clip box cuts, are drawn tile by tile.
struct CellCase {
  const char* name;
  const char* cell;
  int paintType;
  const char* fill;  // the page's content before "re f"
  const char* cellResources;
  bool copied;
};

class HandMadeCells : public testing::TestWithParam<CellCase> {};

TEST_P(HandMadeCells, CopiedOnlyWhenACopyIsTheTile) {
  const CellCase& c = GetParam();
  std::string patternObject =
      streamObject("/PatternType 1 /PaintType " + std::to_string(c.paintType) +
                       " /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1.3 0 0 1.3 2.2 3.7] "
                       "/Resources " + std::string(c.cellResources),
                   c.cell);
  std::string resources =
      "<< /Pattern << /P 5 0 R >> /ExtGState << /Half << /ca 0.5 >> >> /ColorSpace << /PC [/Pattern /DeviceRGB] >> >>";
  std::string content = std::string(c.fill) + " 10 10 170 170 re f";
  PdfDocument* doc = openBytes(onePagePdf(content, resources, {patternObject}));
  std::unique_ptr<PdfDocument> owned(doc);
  ASSERT_TRUE(doc->isOk());
  ScopedSettings settings;
  for (double dpi : {72.0, 100.0}) {
    for (bool capture : {false, true}) {
    SCOPED_TRACE(std::to_string(dpi) + (capture ? " capturing" : ""));
    Drawn d = drawBothWays(doc, dpi, capture);
    EXPECT_EQ(d.cellsCopied, c.copied ? 1 : 0);
    EXPECT_EQ(d.copiedRecords, d.tiledRecords);
    PageDiff diff = comparePages(*d.copied, *d.tiled);
    EXPECT_EQ(diff.unexplained, 0);
    EXPECT_EQ(diff.gaps, 0);
    if (!c.copied) {
      EXPECT_EQ(diff.differing, 0);
    }
    }
  }
}

const CellCase kCellCases[] = {
    {"coloured squares", "0 0 1 rg 1 1 4 4 re f 1 0 0 rg 5 5 5 5 re f", 1, "/Pattern cs /P scn", "<< >>", true},
    {"uncoloured cell in the fill colour", "1 1 6 6 re f 0 0 m 10 10 l 2 w S", 2,
     "/PC cs 0.2 0.6 0.1 /P scn", "<< >>", true},
    {"cell painting at half opacity", "/Half gs 0 0 1 rg 1 1 8 8 re f", 1, "/Pattern cs /P scn",
     "<< /ExtGState << /Half << /ca 0.5 >> >> >>", false},
    {"pattern filled at half opacity", "0 0 1 rg 1 1 8 8 re f", 1, "/Half gs /Pattern cs /P scn", "<< >>", false},
    {"cell drawing a shading", "/S sh", 1, "/Pattern cs /P scn",
     "<< /Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Function << /FunctionType 2 "
     "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>",
     false},
    {"cell clipped inside", "0 0 1 rg 2 2 5 5 re W n 0 0 10 10 re f", 1, "/Pattern cs /P scn", "<< >>", true},
};

INSTANTIATE_TEST_SUITE_P(Cells, HandMadeCells, testing::ValuesIn(kCellCases), caseName<CellCase>);

}  // namespace
