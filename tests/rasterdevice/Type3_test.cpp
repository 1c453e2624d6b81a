// Type 3 glyphs through the rasterizing device: run as graphics, cached per
// font and matrix, painted in the text's colour, never captured.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceTestKit.h"
#include "devices/raster/Type3GlyphCache.h"

using namespace devtest;

namespace {

// Counts the glyph procedures the interpreter runs.
class CountingDevice : public SplashOutputDev {
 public:
  CountingDevice() : SplashOutputDev(colorModeRGB8, 1, false, kWhite, true, true) { captureShapes = 1; }
  void endType3Glyph(GfxDrawState* state) override {
    ++procedures;
    SplashOutputDev::endType3Glyph(state);
  }
  int procedures = 0;
  static constexpr unsigned char kWhite[4] = {255, 255, 255, 0};
};

const char* kSquare = "1000 0 0 0 1000 1000 d1 100 100 800 800 re f";

std::string repeated(int n) {
  std::string s = "BT /T 20 Tf 10 170 Td 0.4 Tc (";
  for (int i = 0; i < n; ++i) s += "a";
  return s + ") Tj ET";
}

TEST(Type3Glyphs, RepeatedGlyphRunsItsProcedureOnceAndCapturesNothing) {
  ScopedSettings settings;
  CountingDevice dev;
  Rendered r = renderOne(&dev, "1 0 0 rg " + repeated(100) + " BT /T 40 Tf 10 20 Td (a) Tj ET",
                         "<< /Font << /T 5 0 R >> >>", {type3Font(6), streamObject("", kSquare)}, 100);
  EXPECT_EQ(dev.procedures, 2) << r.errors;  // once per size
  EXPECT_TRUE(settings->capturedShapes.empty());
  EXPECT_TRUE(settings->capturedRules.empty());
  EXPECT_EQ(settings->captureBusy, 0);
  // The glyphs are painted in the text's colour.
  EXPECT_TRUE(isColour(&dev, 20, 30, 255, 0, 0));
  EXPECT_GT(countNotWhite(&dev), 8 * 300);
}

// Cached and uncached glyphs look alike: a font with an invented id (a
// direct dictionary) is not cached.
TEST(Type3Glyphs, CachedAndUncachedGlyphsPaintTheSamePixels) {
  ScopedSettings settings;
  CountingDevice cached, uncached;
  renderOne(&cached, "0 0 1 rg " + repeated(10), "<< /Font << /T 5 0 R >> >>",
            {type3Font(6), streamObject("", kSquare)}, 100);
  renderOne(&uncached, "0 0 1 rg " + repeated(10), "<< /Font << /T " + type3Font(5) + " >> >>",
            {streamObject("", kSquare)}, 100);
  EXPECT_EQ(cached.procedures, 1);
  EXPECT_EQ(uncached.procedures, 10);
  auto uncachedPixel = [&](int x, int y) {
    std::vector<int> c(3);
    unsigned char p[4];
    pixel(&uncached, x, y, p);
    for (int i = 0; i < 3; ++i) c[i] = p[i];
    return c;
  };
  int differing = 0;
  for (int y = 0; y < cached.getRasterHeight(); ++y)
    for (int x = 0; x < cached.getRasterWidth(); ++x)
      if (!isColour(&cached, x, y, uncachedPixel(x, y)[0], uncachedPixel(x, y)[1], uncachedPixel(x, y)[2]))
        ++differing;
  // Whole-pixel edges may move by one pixel between the two ways.
  EXPECT_LT(differing, 10 * 4 * 25);
  EXPECT_GT(countNotWhite(&cached), 10 * 150);
}

TEST(Type3Glyphs, NinthFontAndMatrixEvictsTheLeastRecentlyUsedCache) {
  ScopedSettings settings;
  CountingDevice dev;
  std::string content;
  for (int size = 10; size <= 18; ++size) content += "BT /T " + std::to_string(size) + " Tf 10 100 Td (a) Tj ET ";
  // Size 10 was the least recently used: it runs again; 18 is still cached.
  content += "BT /T 18 Tf 10 100 Td (a) Tj ET BT /T 10 Tf 10 100 Td (a) Tj ET";
  renderOne(&dev, content, "<< /Font << /T 5 0 R >> >>", {type3Font(6), streamObject("", kSquare)});
  EXPECT_EQ(dev.procedures, 10);
}

// Colour operators inside a "d1" glyph are ignored; a "d1" outside a glyph
// or a second one in a glyph changes nothing.
TEST(Type3Glyphs, D1GlyphsKeepTheTextColour) {
  ScopedSettings settings;
  CountingDevice dev;
  Rendered r = renderOne(&dev, "1000 0 0 0 10 10 d1 0 1 0 rg BT /T 40 Tf 10 20 Td (a) Tj ET 20 150 20 20 re f",
                         "<< /Font << /T 5 0 R >> >>",
                         {type3Font(6), streamObject("", "1000 0 0 0 1000 1000 d1 0 g 1000 0 0 0 1 1 d1 "
                                                         "100 100 800 800 re f")},
                         72);
  EXPECT_TRUE(isColour(&dev, 30, 160, 0, 255, 0)) << r.errors;
  EXPECT_TRUE(isColour(&dev, 30, 40, 0, 255, 0));
  EXPECT_EQ(rgbAt(&dev, 5, 5), "255,255,255");
}

// A "d0" glyph draws itself, colours included, and is not cached.
TEST(Type3Glyphs, D0GlyphsRunEveryTime) {
  ScopedSettings settings;
  CountingDevice dev;
  renderOne(&dev, repeated(3), "<< /Font << /T 5 0 R >> >>",
            {type3Font(6), streamObject("", "1000 0 d0 0 0 1 rg 100 100 800 800 re f")});
  EXPECT_EQ(dev.procedures, 3);
  EXPECT_EQ(rgbAt(&dev, 15, 22), "0,0,255");
}

// A "d1" box beyond the font's box draws the glyph uncached, with a message.
TEST(Type3Glyphs, BadGlyphBoxDrawsUncached) {
  ScopedSettings settings;
  CountingDevice dev;
  Rendered r = renderOne(&dev, "1 0 0 rg " + repeated(2), "<< /Font << /T 5 0 R >> >>",
                         {type3Font(6, "[0 0 100 100]"),
                          streamObject("", "1000 0 0 0 1000 1000 d1 100 100 800 800 re f")});
  EXPECT_EQ(dev.procedures, 2);
  EXPECT_NE(r.errors.find("Bad bounding box in Type 3 glyph"), std::string::npos) << r.errors;
  EXPECT_TRUE(isColour(&dev, 15, 22, 255, 0, 0));
}

// Image-mask glyphs (bitmap fonts) draw, and record nothing.
TEST(Type3Glyphs, BitmapGlyphsRecordNothing) {
  ScopedSettings settings;
  CountingDevice dev;
  renderOne(&dev, "0 0 1 rg " + repeated(20), "<< /Font << /T 5 0 R >> >>",
            {type3Font(6), streamObject("", "1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm BI /IM true /W 8 "
                                            "/H 8 /BPC 1 ID " + std::string(8, '\0') + " EI Q")},
            100);
  EXPECT_TRUE(settings->capturedImages.empty());
  EXPECT_EQ(settings->captureSequence, 0);
  EXPECT_GT(countNotWhite(&dev), 20 * 200);
  EXPECT_EQ(dev.paintedSomething, 0);
}

// A glyph drawn in its own colours (d0) that shows a photo and a blue bar
// below it: the photo is a picture of the page, and so is the bar beside
// it (the glyph's text is unseen where it shows a picture): an image
// record of the page's area holds the bar's pixels. A glyph of paths only
// records nothing.
TEST(Type3Glyphs, GlyphShowingAPictureKeepsItsPathsBesideIt) {
  const std::string photo = "q 800 0 0 500 100 400 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
                            "ff8000 00c040 2020ff e0e020> EI Q ";
  const std::string bar = "0 0 1 rg 100 100 800 200 re f";
  for (const bool withPhoto : {true, false}) {
    SCOPED_TRACE(withPhoto ? "photo and bar" : "bar alone");
    ScopedSettings settings;
    CountingDevice dev;
    renderOne(&dev, "BT /T 100 Tf 50 50 Td (a) Tj ET", "<< /Font << /T 5 0 R >> >>",
              {type3Font(6), streamObject("", "1000 0 d0 " + (withPhoto ? photo : "") + bar)});
    // The bar: page x 60-140, y 60-80, raster rows 120-140.
    EXPECT_TRUE(isColour(&dev, 100, 130, 0, 0, 255)) << rgbAt(&dev, 100, 130);
    bool barHeld = false;
    for (const CapturedImage& im : settings->capturedImages)
      barHeld = barHeld || (im.x <= 61 && im.x + im.width >= 139 && im.y <= 121 && im.y + im.height >= 139);
    EXPECT_EQ(barHeld, withPhoto);
    EXPECT_EQ(settings->capturedImages.size(), withPhoto ? 2u : 0u);
  }
}

// The same glyph, and a bitmap glyph (d1), shown invisibly (render mode 3,
// or 7, which only clips): nothing of it is painted or recorded, neither
// the photo nor the bar.
TEST(Type3Glyphs, InvisibleGlyphsPaintNothing) {
  const std::string photo = "q 800 0 0 500 100 400 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
                            "ff8000 00c040 2020ff e0e020> EI Q ";
  const std::string bar = "0 0 1 rg 100 100 800 200 re f";
  const struct {
    const char* name;
    std::string procedure;
  } glyphs[] = {{"photo and bar", "1000 0 d0 " + photo + bar},
                {"bitmap", "1000 0 0 0 1000 1000 d1 " + bar}};
  for (const auto& glyph : glyphs) {
    for (const int mode : {3, 7}) {
      SCOPED_TRACE(std::string(glyph.name) + ", mode " + std::to_string(mode));
      ScopedSettings settings;
      CountingDevice dev;
      renderOne(&dev, "BT " + std::to_string(mode) + " Tr /T 100 Tf 50 50 Td (a) Tj ET",
                "<< /Font << /T 5 0 R >> >>", {type3Font(6), streamObject("", glyph.procedure)});
      EXPECT_TRUE(isColour(&dev, 100, 130, 255, 255, 255)) << rgbAt(&dev, 100, 130);
      EXPECT_TRUE(isColour(&dev, 100, 85, 255, 255, 255)) << rgbAt(&dev, 100, 85);
      EXPECT_TRUE(settings->capturedImages.empty());
      EXPECT_TRUE(settings->capturedShapes.empty());
    }
  }
}

// The font's box decides the cache cell: a zero box gets a guessed cell of
// about 30 x 45 pixels (a small glyph caches, a large one draws uncached
// with a message), a huge box makes no cache at all.
TEST(Type3Glyphs, FontBoxDecidesTheCacheCell) {
  struct Case {
    const char* bbox;
    const char* glyph;
    int procedures;
    bool badBox;
  } cases[] = {
      {"[0 0 0 0]", "1000 0 0 0 1000 1000 d1 100 100 800 800 re f", 1, false},
      {"[0 0 0 0]", "1000 0 0 0 3000 3000 d1 100 100 2800 2800 re f", 4, true},
      {"[-100000 -100000 100000 100000]", kSquare, 4, false},
  };
  for (const Case& c : cases) {
    ScopedSettings settings;
    CountingDevice dev;
    Rendered r = renderOne(&dev, "BT /T 20 Tf 10 100 Td (aaaa) Tj ET", "<< /Font << /T 5 0 R >> >>",
                           {type3Font(6, c.bbox), streamObject("", c.glyph)});
    EXPECT_EQ(dev.procedures, c.procedures) << c.bbox << " " << c.glyph;
    EXPECT_EQ(r.errors.find("Bad bounding box") != std::string::npos, c.badBox) << r.errors;
    EXPECT_GT(countNotWhite(&dev), 4 * 150);
  }
}

// Two pages whose inline fonts share one invented id each show their own
// glyphs.
TEST(Type3Glyphs, InventedIdsDoNotShareGlyphs) {
  ScopedSettings settings;
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /T " + type3Font(7) +
          " >> >> /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /T " + type3Font(8) +
          " >> >> /Contents 6 0 R >>",
      streamObject("", "BT /T 50 Tf 10 10 Td (a) Tj ET"),
      streamObject("", "BT /T 50 Tf 10 10 Td (a) Tj ET"),
      streamObject("", "1000 0 0 0 1000 1000 d1 0 0 500 1000 re f"),
      streamObject("", "1000 0 0 0 1000 1000 d1 500 0 500 1000 re f"),
  };
  PdfDocument* doc = openBytes(makePdf(bodies));
  CountingDevice dev;
  dev.beginDocument(doc->table());
  render(doc, &dev, 1);
  EXPECT_TRUE(isColour(&dev, 20, 70, 0, 0, 0));
  EXPECT_EQ(rgbAt(&dev, 50, 70), "255,255,255");
  render(doc, &dev, 2);
  EXPECT_EQ(rgbAt(&dev, 20, 70), "255,255,255");
  EXPECT_TRUE(isColour(&dev, 50, 70, 0, 0, 0));
  delete doc;
}

// A Type 3 font whose glyphs run with their own resources.
std::string withResources(const std::string& font, const std::string& resources) {
  return font.substr(0, font.size() - 2) + "/Resources " + resources + " >>";
}

// Glyphs that show other Type 3 glyphs while they are drawn into their own
// cache: the outer glyph's cache must outlive every inner glyph, however
// many sizes the inner glyphs need and however deep they nest. The outer
// glyph (font O, 100 points at 20 20) fills its upper right quarter; what
// it shows lies in its lower left quarter.
TEST(Type3Glyphs, GlyphsShowingType3TextKeepTheirCache) {
  struct Case {
    const char* name;
    std::string inner;          // shown by the outer glyph, before its fill
    bool ownFont;               // the glyph shows font O itself
    std::vector<std::pair<int, int>> painted;  // device pixels of inner glyphs
  } cases[] = {
      // Font I at 9 and 20 sizes (10 to 11.9 points, at 5 5 in the outer
      // glyph): one cache per size, more than the device keeps.
      {"other font at 9 sizes", "", false, {{30, 170}}},
      {"other font at 20 sizes", "", false, {{30, 170}}},
      // Font O at half the size, nested until the interpreter's bound: one
      // more open glyph than there are caches.
      {"own font at half size", "BT /O 500 Tf 0 0 Td (a) Tj ET", true, {{57, 143}, {38, 162}, {29, 171}}},
      // Font O at the very same matrix: the inner glyph is the outer one,
      // whose cached image is not complete yet.
      {"own font at the same size", "BT /O 1000 Tf 0 0 Td (a) Tj ET", true, {{95, 105}}},
  };
  for (int sizes : {9, 20}) {
    std::string& inner = cases[sizes == 9 ? 0 : 1].inner;
    for (int k = 0; k < sizes; ++k) inner += "BT /I " + std::to_string(100 + k) + " Tf 50 50 Td (a) Tj ET ";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSettings settings;
    CountingDevice dev;
    std::string outer = "1000 0 0 0 1000 1000 d1 " + c.inner + " 500 500 500 500 re f";
    std::string fonts = c.ownFont ? "<< /Font << /O 5 0 R >> >>" : "<< /Font << /I 7 0 R >> >>";
    // Twice, so that the second glyph is drawn from the caches left behind.
    Rendered r = renderOne(&dev, "0 0 1 rg BT /O 100 Tf 20 20 Td (a) Tj ET BT /O 100 Tf 20 20 Td (a) Tj ET",
                           "<< /Font << /O 5 0 R >> >>",
                           {withResources(type3Font(6), fonts), streamObject("", outer), type3Font(8),
                            streamObject("", kSquare)});
    EXPECT_TRUE(isColour(&dev, 95, 105, 0, 0, 255)) << rgbAt(&dev, 95, 105) << r.errors;
    // Small glyphs cover their pixels by a little less than the whole.
    for (const auto& p : c.painted) {
      unsigned char rgb[4];
      pixel(&dev, p.first, p.second, rgb);
      EXPECT_TRUE(rgb[0] < 40 && rgb[1] < 40 && rgb[2] > 215)
          << p.first << "," << p.second << " " << rgbAt(&dev, p.first, p.second);
    }
    EXPECT_EQ(rgbAt(&dev, 95, 170), "255,255,255");
    EXPECT_EQ(rgbAt(&dev, 150, 50), "255,255,255");
  }
}

// A way being drawn into is neither found nor handed out again; released,
// it holds the glyph or nothing.
TEST(Type3Glyphs, CacheWaysTakenUntilReleased) {
  const double m[4] = {10, 0, 0, -10};
  std::unique_ptr<Type3GlyphCache> cache(Type3GlyphCache::make(PdfRef{5, 0}, m, 0, -10, 40, 40, true));
  ASSERT_TRUE(cache);
  // Codes 0, 1, 2 ... share one set of this cell size.
  std::vector<unsigned char*> taken;
  for (unsigned code = 0; code < Type3GlyphCache::kWays; ++code) {
    taken.push_back(cache->claim(code));
    ASSERT_TRUE(taken.back());
    EXPECT_FALSE(cache->find(code));
  }
  EXPECT_FALSE(cache->claim(99));
  EXPECT_FALSE(cache->claim(0));
  cache->release(taken[3], true);
  cache->release(taken[5], false);
  EXPECT_EQ(cache->find(3), taken[3]);
  EXPECT_FALSE(cache->find(5));
  // The two ways given back are free again, the less recently used first
  // (3 was just found).
  EXPECT_EQ(cache->claim(42), taken[5]);
  EXPECT_EQ(cache->claim(43), taken[3]);
  EXPECT_FALSE(cache->claim(44));
  EXPECT_FALSE(cache->find(3));
  for (unsigned char* slot : taken) cache->release(slot, true);
  EXPECT_EQ(cache->find(42), taken[5]);
  EXPECT_TRUE(cache->claim(44));
}

}  // namespace
