// Images, masks, page rasters and fonts through the rasterizing device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "DeviceTestKit.h"
#include "document/Limits.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"

using namespace devtest;

namespace {

// An 8 x 8 RGB image: left half red, right half blue.
std::string rgbImage(const std::string& extraEntries) {
  // The image data is 8 rows of 8 pixels, 3 bytes each (192 bytes). Columns 0 to 3 are red
  // (255,0,0) and columns 4 to 7 are blue (0,0,255).
  std::string data;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) data += x < 4 ? std::string("\xff\x00\x00", 3) : std::string("\x00\x00\xff", 3);
  // extraEntries is appended to the image dictionary, so a case can add /SMask or /Mask without
  // another builder.
  return streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 " + extraEntries, data);
}

// An 8 x 8 grey mask: top half 255, bottom half 0.
std::string greyMask(bool stencil) {
  std::string data;
  // The stencil form is one byte per row: eight pixels at one bit each fill exactly one byte, so
  // 0xff masks a whole row.
  if (stencil) {
    // One bit per pixel: 1 (masked out) in the top half.
    for (int y = 0; y < 8; ++y) data += y < 4 ? '\xff' : '\0';
    return streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true", data);
  }
  // The soft form is 8 bytes per row. 255 in the top four rows keeps the image there, and 0 below
  // clears it.
  for (int y = 0; y < 8; ++y) data += std::string(8, y < 4 ? '\xff' : '\0');
  return streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8", data);
}

struct ImageCase {
  const char* name;
  std::string imageEntries;  // object 5 is the image, 6 its mask
  // When set, the mask is pushed as the second extra object, after the image, so it becomes object
  // 6.
  bool withMask;
  bool stencilMask;
  // Device pixels (72 dpi, image at 40..120 x 40..120 of a 200-point page).
  std::string topLeft, bottomLeft, bottomRight;
};

// In "colour key", the array gives a 0..0, 0..0, 255..255 range per component. Only the blue
// pixels (0,0,255) fall in all three ranges, so the right half goes to paper white. The red left
// half stays.
const ImageCase kImageCases[] = {
    {"plain", "", false, false, "255,0,0", "255,0,0", "0,0,255"},
    {"soft mask", "/SMask 6 0 R", true, false, "255,0,0", "255,255,255", "255,255,255"},
    {"stencil mask stream", "/Mask 6 0 R", true, true, "255,255,255", "255,0,0", "0,0,255"},
    {"colour key", "/Mask [0 0 0 0 255 255]", false, false, "255,0,0", "255,0,0", "255,255,255"},
};

class ImageKinds : public testing::TestWithParam<ImageCase> {};

TEST_P(ImageKinds, DrawAndCaptureWhateverTheMask) {
  const ImageCase& c = GetParam();
  // Each case is rendered with capture off and then on. The pixels must match both times, and only
  // the capturing pass may record the image.
  for (int capture = 0; capture <= 1; ++capture) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice(capture));
    std::vector<std::string> extra = {rgbImage(c.imageEntries)};
    if (c.withMask) extra.push_back(greyMask(c.stencilMask));
    // The cm maps the unit square to x 40..120 and page y 80..160. On a 200-point page at 72 dpi
    // that is device rows 200-160 = 40 to 200-80 = 120. The image's first row lands at the top, so
    // (50,50) is the top-left quarter, (50,110) the bottom-left and (110,110) the bottom-right.
    Rendered r = renderOne(dev.get(), "q 80 0 0 80 40 80 cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>", extra);
    EXPECT_TRUE(nearRgb(dev.get(), 50, 50, c.topLeft)) << rgbAt(dev.get(), 50, 50) << capture << r.errors;
    EXPECT_TRUE(nearRgb(dev.get(), 50, 110, c.bottomLeft)) << rgbAt(dev.get(), 50, 110) << capture;
    EXPECT_TRUE(nearRgb(dev.get(), 110, 110, c.bottomRight)) << rgbAt(dev.get(), 110, 110) << capture;
    EXPECT_EQ(dev->paintedSomething, 1);
    // ASSERT rather than EXPECT, so capturedImages[0] below is never read from an empty list.
    ASSERT_EQ(settings->capturedImages.size(), capture ? 1u : 0u);
    if (capture) {
      const CapturedImage& im = settings->capturedImages[0];
      EXPECT_EQ(im.x, 40);
      EXPECT_EQ(im.y, 40);
      EXPECT_NEAR(im.width, 79, 1);
      EXPECT_NEAR(im.height, 79, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageKinds, testing::ValuesIn(kImageCases), caseName<ImageCase>);

// With /IM true and the default decoding, a 0 bit paints in the current colour, so eight zero
// bytes paint the whole 8 x 8 stencil green. The red box after EI checks that parsing resumes
// after the inline data.
TEST(Images, InlineStencilMasksDrawAndTheStreamGoesOn) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice(false));
  std::string content = "0 1 0 rg q 80 0 0 80 40 80 cm BI /IM true /W 8 /H 8 /BPC 1 ID " + std::string(8, '\0') +
                        " EI Q 1 0 0 rg 150 10 20 20 re f";
  renderOne(dev.get(), content);
  EXPECT_EQ(rgbAt(dev.get(), 80, 80), "0,255,0");
  // The box at 150..170 x and page y 10..30 covers device rows 170..190, so (160,180) lies inside
  // it.
  EXPECT_EQ(rgbAt(dev.get(), 160, 180), "255,0,0");
}

TEST(Pages, RasterIsReusedForPagesOfOneSize) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  // A 200-point page at 72 dpi gives a 200 x 200 raster.
  renderOne(dev.get(), "0 g 10 10 50 50 re f");
  const SplashRaster* first = dev->raster();
  renderOne(dev.get(), "");
  // Same page size, so the same raster object is expected. It must be cleared to white, because
  // the blank page leaves no non-white pixel.
  EXPECT_EQ(dev->raster(), first);
  EXPECT_EQ(countNotWhite(dev.get()), 0);
  // At 100 dpi, 200 points is 277.8 pixels, which comes out as a width of 278.
  renderOne(dev.get(), "", "<< >>", {}, 100);
  EXPECT_EQ(dev->getRasterWidth(), 278);
}

TEST(Pages, DetachedRasterIsNeverDrawnAgain) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), "0 g 10 10 50 50 re f");
  // The caller now owns the raster. The device's next page must draw into a fresh one.
  std::unique_ptr<SplashRaster> taken(dev->detachRaster());
  int before = 0;
  for (int y = 0; y < taken->height(); ++y)
    for (int x = 0; x < taken->width(); ++x) {
      unsigned char c[4];
      taken->readPixel(x, y, c);
      before += c[0] == 0;
    }
  // After the detach the device reports a width of 1 until it renders again.
  EXPECT_EQ(dev->getRasterWidth(), 1);
  // Setting a colour between pages must not reach the detached raster.
  dev->setFillRgb(255, 0, 0);
  EXPECT_EQ(before, 51 * 51);  // whole pixels, edges included
  renderOne(dev.get(), "0 0 1 rg 0 0 200 200 re f");
  EXPECT_EQ(rgbAt(dev.get(), 100, 100), "0,0,255");
  unsigned char c[4];
  // (100,100) was outside the black box (device rows 140..190). It must still be white, not the
  // blue of the later page.
  taken->readPixel(100, 100, c);
  EXPECT_EQ(c[2], 255);
  EXPECT_EQ(c[0], 255);
}

// A page whose raster cannot be had draws and records nothing, says so
// once, and the next page works.
TEST(Pages, HugePageIsSkippedAndTheNextOneWorks) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string content;
  for (int i = 0; i < 50; ++i) content += "10 10 100 100 re f ";
  // Makes the document directly, without renderOne's isOk check. 14400 points at 100 dpi would be
  // 20000 pixels a side.
  PdfDocument* doc = openBytes(makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /Contents 4 0 R >>",
                                        streamObject("", content)}));
  dev->beginDocument(doc->table());
  Rendered r;
  r.errors = render(doc, dev.get(), 1, 100);
  delete doc;
  EXPECT_FALSE(dev->pageUsable());
  // Fifty fills, yet exactly one line of error.
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
  EXPECT_TRUE(settings->capturedRules.empty());
  EXPECT_TRUE(settings->capturedShapes.empty());
  // The next page's capture checks start from empty lists.
  settings->clearPageCaptures();
  renderOne(dev.get(), "0 g 10 10 50 50 re f");
  EXPECT_TRUE(dev->pageUsable());
  EXPECT_EQ(rgbAt(dev.get(), 20, 180), "0,0,0");
  // The 50-point black box is recorded as a single rule.
  EXPECT_EQ(settings->capturedRules.size(), 1u);
}

TEST(Paints, InvertedColoursAndEightBitFills) {
  unsigned char black[4] = {0, 0, 0, 0};
  // Black paper with the third argument set. A white fill (1 g) then reads back as 0,0,0 at
  // (20,180), inside the box.
  SplashOutputDev dev(colorModeRGB8, 1, true, black, true, true);
  ScopedSettings settings;
  renderOne(&dev, "1 g 10 10 50 50 re f");
  EXPECT_EQ(rgbAt(&dev, 20, 180), "0,0,0");
  SplashOutputDev grey(colorModeMono8, 1, false, black, true, true);
  grey.setFillRgb(255, 0, 0);
  unsigned char c[4];
  grey.raster()->readPixel(0, 0, c);
  // The pattern for these values must give the grey byte 76, the same byte the Modes test expects
  // for red in mono8.
  std::unique_ptr<SplashPattern> p(grey.paintForColor(19595, 65536, 0, 0));
  p->colorAt(0, 0, c);
  EXPECT_EQ(c[0], 76);
}

TEST(Paints, DashesOfMoreThanTwentyEntriesUseTheFirstTwenty) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string dash = "[";
  // Twenty entries of 5, then five of 0.001. Only the first twenty count, leaving a plain 5 on, 5
  // off pattern from x = 10.
  for (int i = 0; i < 25; ++i) dash += i < 20 ? "5 " : "0.001 ";
  renderOne(dev.get(), "0 g 2 w " + dash + "] 0 d 10 100 m 190 100 l S");
  // 5 on, 5 off: the first dash ends before x = 15.
  EXPECT_EQ(rgbAt(dev.get(), 12, 100), "0,0,0");
  EXPECT_EQ(rgbAt(dev.get(), 18, 100), "255,255,255");
}

// A font without a display font is reported once per document, not at
// every page or font change.
TEST(Fonts, MissingDisplayFontIsReportedOnce) {
  ScopedSettings settings;
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const int pages = 50;
  // Objects 1 and 2 are the catalog and the page tree, 3 the font, 4..53 the fifty content
  // streams, and 54..103 the pages.
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + pages + 1 + i) + " 0 R ";
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFont-Regular >>");  // 3
  for (int i = 0; i < pages; ++i)
    bodies.push_back(streamObject("", "BT /F 12 Tf 10 10 Td (a) Tj /F 14 Tf (b) Tj ET"));  // 4..
  bodies.push_back("");
  bodies.pop_back();
  for (int i = 0; i < pages; ++i)
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Resources << /Font << /F 3 0 R >> >> "
                     "/Contents " + std::to_string(4 + i) + " 0 R >>");
  // Kids were numbered from pages + 4.
  bodies[1] = "<< /Type /Pages /Kids [";
  // Page i is object 4 + 50 + i, after the fifty content streams.
  for (int i = 0; i < pages; ++i) bodies[1] += std::to_string(4 + pages + i) + " 0 R ";
  bodies[1] += "] /Count " + std::to_string(pages) + " >>";
  PdfDocument* doc = openBytes(makePdf(bodies));
  ASSERT_TRUE(doc->isOk());
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  // beginDocument is called once for all fifty pages. The once-only report belongs to that
  // document run.
  dev->beginDocument(doc->table());
  std::string errors;
  // Each page selects /F twice (12 and 14 point): one hundred font changes across the pages, yet
  // one line of error is expected.
  for (int p = 1; p <= pages; ++p) errors += render(doc, dev.get(), p);
  delete doc;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("Couldn't find a font for 'NoSuchFont-Regular'"), std::string::npos) << errors;
}

// A composite font drawn with a TrueType display font needs the Unicode
// values of its CIDs: without them (no ToUnicode, no CID-to-Unicode map of
// its collection) the device says so; with a ToUnicode map it does not.
TEST(Fonts, CompositeFontOnTrueTypeDisplayFontWithoutUnicodeIsReported) {
  // The settings line sends the Adobe-Identity collection to a TrueType display font.
  ScopedSettings settings("displayCIDFontTT Adobe-Identity /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n");
  const std::string message = "Couldn't find a mapping to Unicode for font 'NoMapCID'";
  // The map sends code 0041 to U+0041.
  const std::string toUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                "1 beginbfchar <0041> <0041> endbfchar endcmap end end";
  for (bool withUnicode : {false, true}) {
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /NoMapCID /Encoding /Identity-H "
                       "/DescendantFonts [6 0 R]" + std::string(withUnicode ? " /ToUnicode 7 0 R" : "") + " >>";
    // The Type 0 font is object 5, its descendant 6 and the ToUnicode stream 7. The stream exists
    // in both passes but is referenced only when withUnicode is set.
    Rendered r = renderOne(dev.get(), "BT /F 12 Tf 10 10 Td <0041> Tj ET", "<< /Font << /F 5 0 R >> >>",
                           {font,
                            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NoMapCID "
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>",
                            streamObject("", toUnicode)});
    EXPECT_EQ(!withUnicode, r.errors.find(message) != std::string::npos) << withUnicode << ": " << r.errors;
    // In both passes the device also reports that it could not create a font for NoMapCID.
    EXPECT_NE(std::string::npos, r.errors.find("Couldn't create a font for 'NoMapCID'")) << r.errors;
  }
}

}  // namespace

namespace {

// Fills and pictures in the other raster modes: bytes in the mode's order,
// grey by the luminance rule, one-bit pages through the halftone screen.
TEST(Modes, FillsAndPicturesInEachMode) {
  struct Case {
    int mode;
    // mono8 stores the single grey byte 76, BGR8 reverses the bytes, and mono1's first byte is
    // checked against 0.
    std::vector<int> red;  // stored bytes of a red pixel
  } cases[] = {{colorModeMono8, {76}}, {colorModeBGR8, {0, 0, 255}}, {colorModeRGB8, {255, 0, 0}},
               {colorModeMono1, {0}}};
  for (const Case& c : cases) {
    ScopedSettings settings;
    unsigned char white[4] = {255, 255, 255, 255};
    SplashOutputDev dev(c.mode, 1, false, white, true, true);
    dev.captureShapes = 1;
    std::string data;
    // 64 pixels of 3 bytes: an 8 x 8 all-red image.
    for (int i = 0; i < 64; ++i) data += std::string("\xff\x00\x00", 3);
    // The box covers device x 10..60, rows 140..190. The image covers x 100..150, rows 50..100.
    renderOne(&dev, "1 0 0 rg 10 10 50 50 re f q 50 0 0 50 100 100 cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>",
              {streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8", data)});
    for (int at : {0, 1}) {
      // Preset to 9, so a byte the read leaves unwritten would show up as wrong.
      unsigned char px[4] = {9, 9, 9, 9};
      dev.raster()->readPixel(at ? 120 : 30, at ? 80 : 170, px);
      // The colour space and the image line conversions round grey apart.
      for (size_t i = 0; i < c.red.size(); ++i) EXPECT_NEAR(px[i], c.red[i], 1) << c.mode << " at " << at;
    }
    // In every mode, capture records the one image and the box as one rule.
    EXPECT_EQ(settings->capturedImages.size(), 1u) << c.mode;
    EXPECT_EQ(settings->capturedRules.size(), 1u) << c.mode;
  }
}

}  // namespace
