// Paint that shows what lies below it otherwise than by covering it: a fill
// or a shading in another blend mode over earlier paint, and translucent
// paint in a knockout group. The raster draws it as the page does: over
// bare paper a blended paint blends with nothing and shows as it is, over
// paint of the paper's colour it blends with that paint. A blended fill
// keeps its shape: over earlier paint of one colour in the colour the page
// shows there, otherwise in its own colour with a picture of the page over
// the pixels the blend changes. A shading blended with earlier paint, and
// translucent paint in a knockout group, are the raster's area they paint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceTestKit.h"
#include "fonts/EngineSettings.h"

using namespace devtest;

namespace {

const char* kStates = "<< /ExtGState << /M << /BM /Multiply >> /S << /BM /Screen >> /H << /ca 0.5 >> >> >>";

struct BlendCase {
  const char* name;
  const char* content;
  // The raster's colour at page pixels, "x,y=r,g,b" separated by ";".
  const char* probes;
  size_t shapes;       // the shapes recorded
  const char* colour;  // the last shape's colour
  size_t images;       // image records
  bool part;           // the last of them a picture of the page over the last shape
};

const BlendCase kBlendCases[] = {
    // The red box multiplies the grey panel: the box takes the colour the
    // page shows.
    {"multiply over a panel", "0.5 g 0 0 200 200 re f /M gs 1 0 0 rg 50 50 100 100 re f", "100,100=127,0,0", 2,
     "127,0,0", 0, false},
    // Over bare paper the box shows as it is.
    {"multiply over paper", "/M gs 1 0 0 rg 50 50 100 100 re f", "100,100=255,0,0", 1, "255,0,0", 0, false},
    {"screen over paper", "/S gs 0 0 1 rg 50 50 100 100 re f", "100,100=0,0,255", 1, "0,0,255", 0, false},
    // Over a white fill it blends with the white paint.
    {"multiply over white paint", "1 g 0 0 200 200 re f /M gs 1 0 0 rg 50 50 100 100 re f", "100,100=255,0,0", 2,
     "255,0,0", 0, false},
    {"screen over white paint", "1 g 0 0 200 200 re f /S gs 0 0 1 rg 50 50 100 100 re f", "100,100=255,255,255", 2,
     "255,255,255", 0, false},
    // A white image is paint too.
    {"screen over a white image",
     "q 200 0 0 200 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xff EI Q /S gs 0 0 1 rg 50 50 100 100 re f",
     "100,100=255,255,255", 1, "255,255,255", 1, false},
    // A translucent blended box over the panel: one colour too.
    {"translucent multiply over a panel", "0.5 g 0 0 200 200 re f /M gs /H gs 1 0 0 rg 50 50 100 100 re f",
     "100,100=127,63,63", 2, "127,63,63", 0, false},
    // Part over the panel, part over paper: its own colour over the paper,
    // a picture of the page over the panel.
    {"screen part over a panel", "0.5 g 0 0 100 200 re f /S gs 0 0 1 rg 50 50 100 100 re f",
     "75,100=127,127,255;125,100=0,0,255", 2, "0,0,255", 1, true},
};

void expectProbes(const SplashOutputDev* dev, const char* probes) {
  std::stringstream list(probes);
  std::string probe;
  while (std::getline(list, probe, ';')) {
    int x = 0, y = 0, want[3] = {0, 0, 0};
    ASSERT_EQ(5, std::sscanf(probe.c_str(), "%d,%d=%d,%d,%d", &x, &y, &want[0], &want[1], &want[2]));
    unsigned char got[4] = {0, 0, 0, 0};
    pixel(dev, x, y, got);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(want[k], got[k], 2) << probe << ": " << rgbAt(dev, x, y);
  }
}

class BlendedPaint : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendedPaint, KeepsItsShapeAndAPictureWhereTheBlendShows) {
  const BlendCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), c.content, kStates);
  expectProbes(dev.get(), c.probes);
  ASSERT_EQ(settings->capturedShapes.size(), c.shapes);
  const CapturedShape& shape = settings->capturedShapes.back();
  int want[3] = {0, 0, 0};
  ASSERT_EQ(3, std::sscanf(c.colour, "%d,%d,%d", &want[0], &want[1], &want[2]));
  EXPECT_NEAR(want[0], shape.red, 2);
  EXPECT_NEAR(want[1], shape.green, 2);
  EXPECT_NEAR(want[2], shape.blue, 2);
  ASSERT_EQ(settings->capturedImages.size(), c.images);
  if (c.part) {
    // Over the panel's part of the box only, laid over the box's shape.
    const CapturedImage& part = settings->capturedImages.back();
    EXPECT_NEAR(part.x, 50, 1);
    EXPECT_NEAR(part.x + part.width, 101, 1);
    EXPECT_NEAR(part.height, 100, 2);
    EXPECT_EQ(part.sequence, shape.sequence + 1);
    ASSERT_EQ(part.ownRgba.size(), static_cast<size_t>(part.width) * part.height * 4);
    EXPECT_EQ(part.ownRgba[3], 255);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlendedPaint, testing::ValuesIn(kBlendCases), caseName<BlendCase>);

// The record stacked over a blended shape takes the number after the
// shape's, and the paint recorded next the one after that.
TEST(BlendedPaintOrder, PictureStacksBetweenItsShapeAndTheNextPaint) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), "0.5 g 0 0 100 200 re f /S gs 0 0 1 rg 50 50 100 100 re f /N gs 0 1 0 rg 10 10 20 20 re f",
            "<< /ExtGState << /S << /BM /Screen >> /N << /BM /Normal >> >> >>");
  ASSERT_EQ(settings->capturedShapes.size(), 3u);
  ASSERT_EQ(settings->capturedImages.size(), 1u);
  EXPECT_EQ(settings->capturedShapes[1].sequence + 1, settings->capturedImages[0].sequence);
  EXPECT_EQ(settings->capturedImages[0].sequence + 1, settings->capturedShapes[2].sequence);
}

// A yellow triangle in Difference: in the page's content over bare paper
// it blends with nothing and stays yellow; as a Caret annotation's
// appearance it is laid over the page as composed, and blends with the
// white paper into blue (as MuPDF draws both), unless an isolated group
// holds it.
TEST(BlendedAnnotation, BlendsWithThePaperThePageLeftBare) {
  const std::string triangle = "/D gs 1 1 0 rg 0 0 m 50 100 l 100 0 l h f";
  const std::string states = "<< /ExtGState << /D << /BM /Difference >> >> >>";
  const struct {
    const char* name;
    std::string content, pageEntries;
    std::vector<std::string> objects;
    const char* colour;
  } cases[] = {
      {"page content", "q 1 0 0 1 50 50 cm " + triangle + " Q", "", {}, "255,255,0"},
      {"annotation", "", "/Annots [5 0 R]",
       {"<< /Type /Annot /Subtype /Caret /Rect [50 50 150 150] /C [0 0 1] /F 4 /AP << /N 6 0 R >> >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + states, triangle)},
       "0,0,255"},
      // In an isolated group the paint blends with the group's empty
      // backdrop, not with the page: yellow, the appearance's own group or
      // one it draws.
      {"annotation, isolated group", "", "/Annots [5 0 R]",
       {"<< /Type /Annot /Subtype /Caret /Rect [50 50 150 150] /C [0 0 1] /F 4 /AP << /N 6 0 R >> >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /I true >> "
                     "/Resources " +
                         states,
                     triangle)},
       "255,255,0"},
      {"annotation, nested isolated group", "", "/Annots [5 0 R]",
       {"<< /Type /Annot /Subtype /Caret /Rect [50 50 150 150] /C [0 0 1] /F 4 /AP << /N 6 0 R >> >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /I 7 0 R >> >>",
                     "/I Do"),
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /I true >> "
                     "/Resources " +
                         states,
                     triangle)},
       "255,255,0"},
      // A group that is not isolated blends with the page below it.
      {"annotation, group not isolated", "", "/Annots [5 0 R]",
       {"<< /Type /Annot /Subtype /Caret /Rect [50 50 150 150] /C [0 0 1] /F 4 /AP << /N 6 0 R >> >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
                     "/Resources " +
                         states,
                     triangle)},
       "0,0,255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), c.content, states, c.objects, 72, c.pageEntries);
    // The triangle's middle (page y 80 is raster row 120).
    EXPECT_TRUE(nearRgb(dev.get(), 100, 120, c.colour)) << rgbAt(dev.get(), 100, 120);
    ASSERT_EQ(settings->capturedShapes.size(), 1u);
    const CapturedShape& shape = settings->capturedShapes[0];
    int want[3] = {0, 0, 0};
    ASSERT_EQ(3, std::sscanf(c.colour, "%d,%d,%d", &want[0], &want[1], &want[2]));
    EXPECT_NEAR(want[0], shape.red, 2);
    EXPECT_NEAR(want[1], shape.green, 2);
    EXPECT_NEAR(want[2], shape.blue, 2);
  }
}

// White laid on the left half of the page by a tiling pattern of white
// cells (copied as a bitmap), or by a white fill through a soft mask that
// shows the left half only, then a box in Difference over both halves:
// over the white paint it blends with it, over the paper beside it it
// keeps its colour.
struct WhitePaintCase {
  const char* name;
  const char* white;                 // the content laying the white
  std::vector<std::string> objects;  // objects 5 on
};

const WhitePaintCase kWhitePaintCases[] = {
    {"tiling pattern", "/Pattern cs /P scn 0 0 100 200 re f",
     {streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                   "/Resources << >>",
                   "1 g 0 0 20 20 re f")}},
    {"fill through a soft mask", "q /M gs 1 g 0 0 200 200 re f Q",
     {streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                   "0 g 0 0 200 200 re f 1 g 0 0 100 200 re f")}},
};

class BlendedOverWhitePaint : public testing::TestWithParam<WhitePaintCase> {};

TEST_P(BlendedOverWhitePaint, BlendsWithItWhereItLies) {
  const WhitePaintCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), std::string(c.white) + " /D gs 0.2 0.6 0.9 rg 50 50 100 100 re f",
            "<< /ExtGState << /D << /BM /Difference >> /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> "
            "/Pattern << /P 5 0 R >> >>",
            c.objects);
  expectProbes(dev.get(), "75,100=204,102,26;125,100=51,153,229");
}

INSTANTIATE_TEST_SUITE_P(Cases, BlendedOverWhitePaint, testing::ValuesIn(kWhitePaintCases),
                         caseName<WhitePaintCase>);

// Resources of a white-to-black axial shading /S across x 20-180 and a
// state /B of the blend mode given.
std::string shadingResources(const std::string& mode) {
  return "<< /ExtGState << /B << /BM /" + mode +
         " >> >> /Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Function << "
         "/FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] /N 1 >> >> >> >>";
}

// An axial shading in Multiply over the grey panel is blended once at each
// pixel: its bands, which share edge pixels, do not stripe the page by
// blending twice there. It is recorded as its clip's area.
TEST(BlendedShading, BlendsOnceAndIsRecordedAsItsArea) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), "0.5 g 0 0 200 200 re f q 20 20 160 160 re W n /B gs /S sh Q", shadingResources("Multiply"));
  unsigned char left[4], right[4];
  for (int x = 22; x < 178; ++x) {
    pixel(dev.get(), x, 100, left);
    pixel(dev.get(), x + 1, 100, right);
    ASSERT_LE(std::abs(left[0] - right[0]), 4) << "at x " << x << ": " << rgbAt(dev.get(), x, 100) << " then "
                                                << rgbAt(dev.get(), x + 1, 100);
  }
  pixel(dev.get(), 100, 100, left);
  EXPECT_NEAR(64, left[0], 4);
  EXPECT_EQ(settings->capturedShapes.size(), 1u);
  ASSERT_EQ(settings->capturedImages.size(), 1u);
  EXPECT_NEAR(settings->capturedImages[0].x, 20, 1);
  EXPECT_NEAR(settings->capturedImages[0].width, 160, 2);
}

// A box filled through a shading pattern in Multiply over the grey panel is
// the raster's area it paints, not a shape of the fill (nor its rules),
// past the editable page's shape count too, where one-colour blended fills
// skip finding where their blend shows.
TEST(BlendedShading, PatternFillIsRecordedAsItsAreaPastTheShapeCount) {
  const size_t savedLimit = engineLimits.editablePageMaxShapes;
  const std::string resources =
      "<< /ExtGState << /B << /BM /Multiply >> >> /Pattern << /P << /PatternType 2 /Shading << /ShadingType 2 "
      "/ColorSpace /DeviceRGB /Coords [20 0 180 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
      "/C1 [0 0 0] /N 1 >> >> >> >> >>";
  for (const size_t limit : {savedLimit, size_t{0}}) {
    SCOPED_TRACE(limit);
    engineLimits.editablePageMaxShapes = limit;
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), "0.5 g 0 0 200 200 re f /B gs /Pattern cs /P scn 50 50 100 100 re f", resources);
    unsigned char c[4];
    pixel(dev.get(), 100, 100, c);
    EXPECT_NEAR(64, c[0], 4) << rgbAt(dev.get(), 100, 100);
    EXPECT_EQ(settings->capturedShapes.size(), 1u);
    ASSERT_EQ(settings->capturedImages.size(), 1u);
    EXPECT_NEAR(settings->capturedImages[0].x, 50, 1);
    EXPECT_NEAR(settings->capturedImages[0].width, 100, 2);
  }
  engineLimits.editablePageMaxShapes = savedLimit;
}

// A shading in Difference half over the grey panel, half over paper: over
// the paper it shows its own colours, as blended with nothing.
TEST(BlendedShading, KeepsItsColoursOverPaper) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), "0.5 g 0 0 100 200 re f q 20 20 160 160 re W n /B gs /S sh Q", shadingResources("Difference"));
  unsigned char c[4];
  pixel(dev.get(), 60, 100, c);
  EXPECT_NEAR(64, c[0], 4) << rgbAt(dev.get(), 60, 100);
  pixel(dev.get(), 150, 100, c);
  EXPECT_NEAR(48, c[0], 4) << rgbAt(dev.get(), 150, 100);
}

// Paint whose pixels the raster knows only as it draws them, in a blend
// mode: an image, a stencil mask, a triangle mesh. Over bare paper it
// blends with nothing and shows its own colours; over a dark grey panel
// (0.2) it blends with the panel, a mesh's triangles once each on their
// common edge too.
struct DrawnBlendCase {
  const char* name;
  const char* content;
  const char* probes;  // as BlendCase's
};

const char* kDrawnBlendStates =
    "<< /ExtGState << /S << /BM /Screen >> /D << /BM /Difference >> >> /Shading << /M 5 0 R >> >>";
// Two triangles of one blue over x and y 50-150.
const char* kBlueMesh = "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                        "/BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1] /Filter /ASCIIHexDecode";
const char* kBlueMeshData = "00 32 32 0000ff 00 96 32 0000ff 00 96 96 0000ff "
                            "00 32 32 0000ff 00 96 96 0000ff 00 32 96 0000ff>";

const DrawnBlendCase kDrawnBlendCases[] = {
    {"screen image over paper", "/S gs q 100 0 0 100 50 50 cm BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID 0000ff> EI Q",
     "100,100=0,0,255"},
    {"difference image part over a panel",
     "0.2 g 0 0 100 200 re f /D gs q 100 0 0 100 50 50 cm BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID 0000ff> EI Q",
     "75,100=51,51,204;125,100=0,0,255"},
    {"difference stencil part over a panel",
     "0.2 g 0 0 100 200 re f /D gs 0 0 1 rg q 100 0 0 100 50 50 cm BI /W 1 /H 1 /IM true /BPC 1 /F /AHx ID 00> EI Q",
     "75,100=51,51,204;125,100=0,0,255"},
    {"difference mesh part over a panel", "0.2 g 0 0 100 200 re f /D gs /M sh",
     "75,100=51,51,204;75,125=51,51,204;74,125=51,51,204;75,124=51,51,204;125,100=0,0,255"},
};

class BlendedDrawnPaint : public testing::TestWithParam<DrawnBlendCase> {};

TEST_P(BlendedDrawnPaint, KeepsItsColoursOverPaper) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), GetParam().content, kDrawnBlendStates, {streamObject(kBlueMesh, kBlueMeshData)});
  expectProbes(dev.get(), GetParam().probes);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlendedDrawnPaint, testing::ValuesIn(kDrawnBlendCases), caseName<DrawnBlendCase>);

struct KnockoutCase {
  const char* name;
  const char* group;    // the form's Group entries
  const char* overlap;  // the raster where the two fills overlap
  size_t shapes;
  size_t images;
};

// A red fill and a blue fill at half opacity over white, overlapping at
// x 80-120: in a knockout group the blue one is laid over the white there,
// not over the red, and it is recorded as its area; in a plain group it
// tints the red.
const KnockoutCase kKnockoutCases[] = {
    {"knockout group", "/S /Transparency /K true", "128,128,255", 1, 1},
    {"plain group", "/S /Transparency", "127,63,190", 2, 0},
};

class KnockoutGroups : public testing::TestWithParam<KnockoutCase> {};

TEST_P(KnockoutGroups, LayEachPaintOverTheGroupsBackdrop) {
  const KnockoutCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string form = streamObject(std::string("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << ") +
                                      c.group + " >> /Resources << /ExtGState << /H << /ca 0.5 >> >> >>",
                                  "/H gs 1 0 0 rg 0 50 120 100 re f 0 0 1 rg 80 50 120 100 re f");
  renderOne(dev.get(), "/G Do", "<< /XObject << /G 5 0 R >> >>", {form});
  unsigned char got[4] = {0, 0, 0, 0};
  int w[3] = {0, 0, 0};
  ASSERT_EQ(3, std::sscanf(c.overlap, "%d,%d,%d", &w[0], &w[1], &w[2]));
  pixel(dev.get(), 100, 100, got);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[k], got[k], 2) << rgbAt(dev.get(), 100, 100);
  // The red fill alone is as drawn in either group.
  EXPECT_TRUE(nearRgb(dev.get(), 40, 100, "255,127,127")) << rgbAt(dev.get(), 40, 100);
  EXPECT_EQ(settings->capturedShapes.size(), c.shapes);
  EXPECT_EQ(settings->capturedImages.size(), c.images);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnockoutGroups, testing::ValuesIn(kKnockoutCases), caseName<KnockoutCase>);

// A form of the page's size, a knockout transparency group, of the
// content and resource entries given.
std::string knockoutForm(const std::string& content, const std::string& resources = "") {
  return streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /K true >> "
                      "/Resources << " + resources + " >>",
                      content);
}

// Type 3 text at half opacity in a knockout group, over a red fill at half
// opacity: its glyph, drawn from the glyph cache (d1) or run on the page
// each time (d0), is laid over the white there, not over the red.
struct GlyphKnockoutCase {
  const char* name;
  const char* procedure;
};

const GlyphKnockoutCase kGlyphKnockoutCases[] = {
    {"cached glyph", "1000 0 0 0 1000 1000 d1 100 100 700 700 re f"},
    {"glyph run on the page", "1000 0 d0 100 100 700 700 re f"},
};

class KnockoutGroupGlyphs : public testing::TestWithParam<GlyphKnockoutCase> {};

TEST_P(KnockoutGroupGlyphs, KnockOutThePaintBelowThem) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string form = knockoutForm("/H gs 1 0 0 rg 0 50 120 100 re f 0 0 1 rg BT /T 100 Tf 80 50 Td (a) Tj ET",
                                  "/ExtGState << /H << /ca 0.5 >> >> /Font << /T 6 0 R >>");
  renderOne(dev.get(), "/G Do", "<< /XObject << /G 5 0 R >> >>",
            {form, type3Font(7), streamObject("", GetParam().procedure)});
  // Where the glyph lies over the red fill, and over nothing else.
  EXPECT_TRUE(nearRgb(dev.get(), 105, 100, "128,128,255")) << rgbAt(dev.get(), 105, 100);
  EXPECT_TRUE(nearRgb(dev.get(), 140, 100, "128,128,255")) << rgbAt(dev.get(), 140, 100);
  EXPECT_TRUE(nearRgb(dev.get(), 40, 100, "255,127,127")) << rgbAt(dev.get(), 40, 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnockoutGroupGlyphs, testing::ValuesIn(kGlyphKnockoutCases),
                         caseName<GlyphKnockoutCase>);

// In a knockout group, a red fill at half opacity over x 0-120, then a
// blue paint at half opacity over x 80-200, y 50-100 of the page (its
// lower half): a knockout group of a fill, alone or in a plain group, or
// an image with a mask of its own (of eight rows, so that the rows drawn
// between its halves lie away from the pixels looked at) that hides its
// upper half. Where the blue paint lies over the red it
// is laid over the white below the group; above it, the red shows as
// drawn.
struct KnockoutPaintCase {
  const char* name;
  const char* paint;                 // the blue paint, in the group
  std::vector<std::string> objects;  // objects 6 and 7
};

const char kBlue[] = "\x00\x00\xff";

std::string blueSamples(int count) {
  std::string samples;
  for (int i = 0; i < count; ++i) samples.append(kBlue, 3);
  return samples;
}

const KnockoutPaintCase kKnockoutPaintCases[] = {
    {"knockout group in it", "/O gs /K Do",
     {knockoutForm("/H gs 0 0 1 rg 80 50 120 50 re f", "/ExtGState << /H << /ca 0.5 >> >>")}},
    // The plain group has not painted below the inner knockout group: the
    // inner group is laid over the white below the outer one.
    {"knockout group in a plain group in it", "/O gs /K Do",
     {streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
                   "/Resources << /XObject << /K 7 0 R >> >>",
                   "/K Do"),
      knockoutForm("/H gs 0 0 1 rg 80 50 120 50 re f", "/ExtGState << /H << /ca 0.5 >> >>")}},
    {"stencil masked image", "q 120 0 0 100 80 50 cm /I Do Q",
     {streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Mask 7 0 R",
                   std::string(kBlue, 3)),
      streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 8 /ImageMask true /BitsPerComponent 1",
                   std::string(4, '\x80') + std::string(4, '\x00'))}},
    {"soft masked image", "q 120 0 0 100 80 50 cm /I Do Q",
     {streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/SMask 7 0 R",
                   std::string(kBlue, 3)),
      streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
                   std::string(4, '\x00') + std::string(4, '\xff'))}},
    {"colour keyed image", "q 120 0 0 100 80 50 cm /I Do Q",
     {streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Mask [0 0 0 0 0 0]",
                   std::string(12, '\x00') + blueSamples(4))}},
};

class KnockoutPaints : public testing::TestWithParam<KnockoutPaintCase> {};

TEST_P(KnockoutPaints, LayOverTheBackdropWhereTheyPaint) {
  const KnockoutPaintCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string form = knockoutForm(std::string("/H gs 1 0 0 rg 0 50 120 100 re f ") + c.paint,
                                  "/ExtGState << /H << /ca 0.5 >> /O << /ca 1 >> >> /XObject << /K 6 0 R /I 6 0 R >>");
  std::vector<std::string> objects = {form};
  objects.insert(objects.end(), c.objects.begin(), c.objects.end());
  renderOne(dev.get(), "/G Do", "<< /XObject << /G 5 0 R >> >>", objects);
  // Where a mask hides the image, the raster's soft mask may still let a
  // level or two of it through.
  const struct {
    int x, y;
    int rgb[3];
  } probes[] = {{100, 125, {128, 128, 255}}, {160, 125, {128, 128, 255}}, {100, 60, {255, 127, 127}},
                {160, 60, {255, 255, 255}}};
  for (const auto& probe : probes) {
    unsigned char got[4] = {0, 0, 0, 0};
    pixel(dev.get(), probe.x, probe.y, got);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(probe.rgb[k], got[k], 3) << probe.x << "," << probe.y << ": " << rgbAt(dev.get(), probe.x, probe.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KnockoutPaints, testing::ValuesIn(kKnockoutPaintCases),
                         caseName<KnockoutPaintCase>);

// Opaque paint in a knockout group covers what is below it as in any
// group: its shapes are recorded as before.
TEST(KnockoutGroupsOpaque, KeepTheirShapes) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string form = knockoutForm("1 0 0 rg 0 50 120 100 re f 0 0 1 rg 80 50 120 100 re f");
  renderOne(dev.get(), "/G Do", "<< /XObject << /G 5 0 R >> >>", {form});
  EXPECT_TRUE(nearRgb(dev.get(), 100, 100, "0,0,255")) << rgbAt(dev.get(), 100, 100);
  EXPECT_EQ(settings->capturedShapes.size(), 2u);
  EXPECT_EQ(settings->capturedImages.size(), 0u);
}

// Knockout groups nested far past the backdrops' budget, each over a page
// of paint, draw and end.
TEST(KnockoutGroupsHostile, NestedPastTheBudgetEnd) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::vector<std::string> forms;
  for (int i = 0; i < 40; ++i) {
    std::string next = i + 1 < 40 ? "/G" + std::to_string(i + 1) + " Do " : "";
    forms.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                                 "/K true >> /Resources << /ExtGState << /H << /ca 0.5 >> >> /XObject << /G" +
                                     std::to_string(i + 1) + " " + std::to_string(i + 6) + " 0 R >> >>",
                                 "/H gs 0 0 1 rg 0 0 200 200 re f " + next));
  }
  Rendered r = renderOne(dev.get(), "/G0 Do", "<< /XObject << /G0 5 0 R >> >>", forms, 300);
  EXPECT_EQ(r.width, 833);
  // Each group's paint is the blue fill and the next group, which knocks
  // that fill out where it shows: whatever the depth drawn so, the page is
  // white tinted blue (the deeper, the paler).
  unsigned char c[4] = {0, 0, 0, 0};
  pixel(dev.get(), 400, 400, c);
  EXPECT_GE(c[2], 250);
  EXPECT_NEAR(c[0], c[1], 2);
  EXPECT_LT(c[0], 250);
}

}  // namespace
