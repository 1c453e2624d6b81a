// Forms seen through as a whole: a transparency group drawn at a fill
// opacity below 1, or a form drawn through an ExtGState's soft mask, is laid
// over the page once, as one picture of its own colours and opacity, and
// none of its paints is a shape of the page. The shape below it keeps its
// record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTestKit.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"

using namespace devtest;

namespace {

// A green left half (a shape of the page), then the form over the whole
// page through the ExtGState /T: a red page-size fill and a blue square
// from 50 to 150 points, which the form shows over the red, not through it.
const char* kPage = "0 1 0 rg 0 0 100 200 re f q /T gs /G Do Q";
std::string groupForm() {
  return streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                      "1 0 0 rg 0 0 200 200 re f 0 0 1 rg 50 50 100 100 re f");
}
std::string maskForm(const std::string& content, const std::string& resources = "<< >>") {
  return streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> /Resources " +
                          resources,
                      content);
}
std::string resourcesWith(const std::string& state) {
  return "<< /XObject << /G 5 0 R >> /ExtGState << /T " + state + " >> >>";
}

// The record's own colour and opacity at raster pixel (x, y), "r,g,b,a";
// empty outside it.
std::string ownAt(const CapturedImage& image, int x, int y) {
  int col = x - image.x - image.sampleLeft, row = y - image.y - image.sampleTop;
  if (image.sampleColumns <= 0 || col < 0 || row < 0 || col >= image.sampleColumns) return "";
  size_t i = (static_cast<size_t>(row) * image.sampleColumns + col) * 4;
  if (i + 4 > image.ownRgba.size()) return "";
  const unsigned char* p = image.ownRgba.data() + i;
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

bool near(const std::string& got, const std::string& want, int slack) {
  int g[4] = {0, 0, 0, 0}, w[4] = {0, 0, 0, 0};
  int n = std::sscanf(got.c_str(), "%d,%d,%d,%d", &g[0], &g[1], &g[2], &g[3]);
  if (n != std::sscanf(want.c_str(), "%d,%d,%d,%d", &w[0], &w[1], &w[2], &w[3]) || n < 3) return false;
  for (int i = 0; i < n; ++i)
    if (std::abs(g[i] - w[i]) > slack) return false;
  return true;
}

struct SeeThroughCase {
  const char* name;
  const char* state;  // the ExtGState /T
  std::vector<std::string> (*objects)();  // objects 6 on
};

const SeeThroughCase kSeeThroughCases[] = {
    {"group at half opacity", "<< /ca 0.5 /CA 0.5 >>", [] { return std::vector<std::string>{}; }},
    {"luminosity of a mid grey", "<< /SMask << /S /Luminosity /G 6 0 R >> >>",
     [] { return std::vector<std::string>{maskForm("0.5 g 0 0 200 200 re f")}; }},
    {"luminosity of the backdrop", "<< /SMask << /S /Luminosity /G 6 0 R /BC [0.5] >> >>",
     [] { return std::vector<std::string>{maskForm("")}; }},
    {"coverage of a half-opaque fill", "<< /SMask << /S /Alpha /G 6 0 R >> >>",
     [] {
       return std::vector<std::string>{maskForm("/A gs 0 g 0 0 200 200 re f", "<< /ExtGState << /A << /ca 0.5 >> >> >>")};
     }},
};

class SeeThroughForms : public testing::TestWithParam<SeeThroughCase> {};

TEST_P(SeeThroughForms, LaidOverThePageAsOnePictureOfItsOwn) {
  const SeeThroughCase& c = GetParam();
  ScopedSettings settings;
  std::vector<std::string> extra = {groupForm()};
  for (const std::string& o : c.objects()) extra.push_back(o);
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  Rendered r = renderOne(dev.get(), kPage, resourcesWith(c.state), extra);
  ASSERT_EQ(r.width, 200);
  // The blue square at half strength over white and over green: the red
  // below it inside the form does not show through.
  EXPECT_TRUE(nearRgb(dev.get(), 120, 100, "128,128,255")) << rgbAt(dev.get(), 120, 100);
  EXPECT_TRUE(nearRgb(dev.get(), 75, 100, "0,128,128")) << rgbAt(dev.get(), 75, 100);
  EXPECT_TRUE(nearRgb(dev.get(), 170, 10, "255,128,128")) << rgbAt(dev.get(), 170, 10);
  // The green half is the page's one shape; the form is one record with
  // its own colours at half opacity.
  ASSERT_EQ(settings->capturedShapes.size(), 1u);
  EXPECT_EQ(settings->capturedShapes[0].green, 255);
  ASSERT_EQ(settings->capturedImages.size(), 1u);
  const CapturedImage& form = settings->capturedImages[0];
  EXPECT_GT(form.sequence, settings->capturedShapes[0].sequence);
  EXPECT_TRUE(near(ownAt(form, 120, 100), "0,0,255,128", 2)) << ownAt(form, 120, 100);
  EXPECT_TRUE(near(ownAt(form, 10, 10), "255,0,0,128", 2)) << ownAt(form, 10, 10);
  // Its own colours, a pixel each, and not the page under it again.
  EXPECT_TRUE(form.showsOwnColours);
  EXPECT_EQ(form.ownRgba.size(), static_cast<size_t>(form.width) * form.height * 4);
  EXPECT_TRUE(form.samples.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SeeThroughForms, testing::ValuesIn(kSeeThroughCases), caseName<SeeThroughCase>);

// Past the page's busy count the page becomes one picture of its raster:
// the records let their own colours go (those held before the count was
// passed too), yet still count as pictures of their own, so each later
// form's record keeps the box it has on a quieter page.
TEST(SeeThroughForms, OwnColoursLetGoPastTheBusyCount) {
  const size_t savedLimit = engineLimits.editablePageMaxImages;
  engineLimits.editablePageMaxImages = 2;
  for (int forms : {2, 4}) {
    ScopedSettings settings;
    std::string page;
    for (int i = 0; i < forms; ++i) page += "q /T gs /G Do Q ";
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), page.c_str(), resourcesWith("<< /ca 0.5 >>"), {groupForm()});
    ASSERT_EQ(settings->capturedImages.size(), static_cast<size_t>(forms));
    const CapturedImage& first = settings->capturedImages[0];
    for (const CapturedImage& form : settings->capturedImages) {
      EXPECT_TRUE(form.showsOwnColours);
      EXPECT_EQ(form.ownRgba.empty(), forms > 2) << forms;
      EXPECT_EQ(form.x, first.x);
      EXPECT_EQ(form.y, first.y);
      EXPECT_EQ(form.width, first.width);
      EXPECT_EQ(form.height, first.height);
    }
  }
  engineLimits.editablePageMaxImages = savedLimit;
}

// A mask drawn through a mask: the soft mask's group paints a black
// shading through a soft mask of its own, the luminosity of a mid grey, so
// the form is seen at half its coverage, not whole. (The paint through the
// inner mask is rounded once more: a few steps of slack.)
TEST(SeeThroughMasks, MaskDrawnThroughAMaskOfItsOwn) {
  ScopedSettings settings;
  std::string state = "<< /SMask << /S /Alpha /G 6 0 R >> >>";
  std::string inner = maskForm("/L gs /K sh",
                               "<< /ExtGState << /L << /SMask << /S /Luminosity /G 7 0 R >> >> >> /Shading << /K << "
                               "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Extend [true true] "
                               "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> >> >> >>");
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), kPage, resourcesWith(state), {groupForm(), inner, maskForm("0.5 g 0 0 200 200 re f")});
  unsigned char c[4] = {0, 0, 0, 0};
  pixel(dev.get(), 120, 100, c);
  EXPECT_NEAR(128, c[0], 4) << rgbAt(dev.get(), 120, 100);
  EXPECT_NEAR(255, c[2], 1) << rgbAt(dev.get(), 120, 100);
  ASSERT_EQ(settings->capturedImages.size(), 1u);
  EXPECT_TRUE(near(ownAt(settings->capturedImages[0], 120, 100), "0,0,255,128", 4))
      << ownAt(settings->capturedImages[0], 120, 100);
}

// Paints through one mask, which is drawn for each paint's box until it has
// been drawn over a share of the page and then once over the whole page and
// kept, show as the same paints each through a mask of its own (the same
// form in another object), drawn for its box alone: pixel for pixel.
TEST(SeeThroughMasks, OneMaskKeptShowsAsAMaskPerPaint) {
  const std::string ramp =
      maskForm("/K sh",
               "<< /Shading << /K << /ShadingType 3 /ColorSpace /DeviceGray /Coords [90 110 10 90 110 120] "
               "/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.1] /N 1 >> >> >> >>");
  const int paints = 40;
  std::vector<std::string> shown[2];
  for (int own = 0; own < 2; ++own) {
    ScopedSettings settings;
    std::string content, states;
    std::vector<std::string> masks;
    for (int i = 0; i < paints; ++i) {
      const int mask = own ? i : 0;
      if (own || i == 0) {
        states += "/T" + std::to_string(i) + " << /SMask << /S /Luminosity /G " + std::to_string(5 + i) + " 0 R >> >> ";
        masks.push_back(ramp);
      }
      content += "q /T" + std::to_string(mask) + " gs " + (i % 3 == 0 ? "0" : i % 3 == 1 ? "0.4" : "0.8") + " 0.5 1 rg " +
                 std::to_string(7 + (i * 37) % 160) + " " + std::to_string(5 + (i * 53) % 170) + " 27 21 re f Q ";
    }
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    renderOne(dev.get(), content, "<< /ExtGState << " + states + ">> >>", masks);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) shown[own].push_back(rgbAt(dev.get(), x, y));
    EXPECT_EQ(settings->capturedImages.size(), static_cast<size_t>(paints));
  }
  size_t differ = 0;
  for (size_t i = 0; i < shown[0].size(); ++i) differ += shown[0][i] != shown[1][i] ? 1 : 0;
  EXPECT_EQ(differ, 0u);
}

// A mask that draws the masked form through itself ends: the form being
// drawn is not drawn again inside its mask.
TEST(SeeThroughFormsHostile, MaskThatDrawsTheFormItMasksEnds) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string state = "<< /SMask << /S /Luminosity /G 6 0 R >> >>";
  renderOne(dev.get(), kPage, resourcesWith(state),
            {groupForm(), maskForm("/T gs /G Do 0.5 g 0 0 200 200 re f", resourcesWith(state))});
  EXPECT_TRUE(nearRgb(dev.get(), 120, 100, "128,128,255")) << rgbAt(dev.get(), 120, 100);
}

// A form that is its own mask shows nothing: its mask stays the black
// backdrop.
TEST(SeeThroughFormsHostile, FormThatIsItsOwnMaskShowsNothing) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), kPage, resourcesWith("<< /SMask << /S /Luminosity /G 5 0 R >> >>"), {groupForm()});
  EXPECT_TRUE(nearRgb(dev.get(), 120, 100, "255,255,255")) << rgbAt(dev.get(), 120, 100);
  EXPECT_TRUE(settings->capturedImages.empty());
}

// Hundreds of page-size forms: past a few pages' pixels the rest are drawn
// paint by paint, so the work stays bounded; the page still shows them.
TEST(SeeThroughFormsHostile, ManyPageSizeFormsStayWithinTheBudget) {
  ScopedSettings settings;
  std::string content;
  for (int i = 0; i < 300; ++i) content += "q /T gs /G Do Q ";
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  renderOne(dev.get(), content, resourcesWith("<< /ca 0.5 >>"), {groupForm()});
  size_t whole = 0;
  for (const CapturedImage& image : settings->capturedImages) whole += image.ownRgba.empty() ? 0 : 1;
  EXPECT_GT(whole, 0u);
  EXPECT_LE(whole, static_cast<size_t>(engineLimits.seeThroughMaxPagesPerPage));
  EXPECT_FALSE(nearRgb(dev.get(), 120, 100, "255,255,255"));
}

}  // namespace

namespace {

// Fills and strokes through a graphics state's soft mask (the luminosity of
// a mid grey) are laid over the page the same way: one record of their own
// colours at the mask's opacity, and no shape. A fill and stroke by one
// operator are one paint: the stroke hides the fill below it.
struct MaskedPathCase {
  const char* name;
  const char* paint;
  int x, y;          // a raster pixel
  const char* want;  // its colour over the white page
  const char* own;   // the record's own colour and opacity there
};

const MaskedPathCase kMaskedPathCases[] = {
    {"fill", "0 0 1 rg 0 0 200 200 re f", 120, 100, "128,128,255", "0,0,255,128"},
    {"even-odd fill", "0 0 1 rg 0 0 200 200 re 50 50 100 100 re f*", 120, 20, "128,128,255", "0,0,255,128"},
    {"stroke", "0 0 1 RG 40 w 0 100 m 200 100 l S", 120, 100, "128,128,255", "0,0,255,128"},
    // The pen's reach is bounded by the clip's box.
    {"stroke of a huge miter limit", "0 0 1 RG 100000000000000000000000000000000000000000 M 40 w 0 100 m 200 100 l S",
     120, 100, "128,128,255", "0,0,255,128"},
    {"stroke of a fill and stroke", "0 0 1 rg 1 0 0 RG 40 w 20 20 160 160 re B", 120, 20, "255,128,128",
     "255,0,0,128"},
    {"fill of a fill and stroke", "0 0 1 rg 1 0 0 RG 40 w 20 20 160 160 re B", 120, 100, "128,128,255",
     "0,0,255,128"},
};

class MaskedPaths : public testing::TestWithParam<MaskedPathCase> {};

TEST_P(MaskedPaths, LaidOverThePageAsOnePictureOfItsOwn) {
  const MaskedPathCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string resources = "<< /ExtGState << /T << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>";
  renderOne(dev.get(), std::string("0 1 0 rg 0 0 100 200 re f q /T gs ") + c.paint + " Q", resources,
            {maskForm("0.5 g 0 0 200 200 re f")});
  EXPECT_TRUE(nearRgb(dev.get(), c.x, c.y, c.want)) << c.name << ": " << rgbAt(dev.get(), c.x, c.y);
  ASSERT_EQ(settings->capturedShapes.size(), 1u) << c.name;
  EXPECT_EQ(settings->capturedShapes[0].green, 255) << c.name;
  ASSERT_EQ(settings->capturedImages.size(), 1u) << c.name;
  EXPECT_TRUE(near(ownAt(settings->capturedImages[0], c.x, c.y), c.own, 2))
      << c.name << ": " << ownAt(settings->capturedImages[0], c.x, c.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaskedPaths, testing::ValuesIn(kMaskedPathCases), caseName<MaskedPathCase>);

// A mask that hides nothing of the paint (a white page's luminosity, an
// opaque page's coverage, white wherever the paint lies) leaves it as no
// mask would: a fill and a stroke are drawn and recorded as shapes, and no
// picture is taken of them. A mask opaque only over part of the paint's box
// still masks it.
struct TrivialMaskCase {
  const char* name;
  const char* mask;     // the state's soft mask
  const char* content;  // the mask form's content
  size_t shapes, images;
};

const TrivialMaskCase kTrivialMaskCases[] = {
    {"white luminosity", "<< /S /Luminosity /G 5 0 R >>", "1 g 0 0 200 200 re f", 3, 0},
    {"opaque coverage", "<< /S /Alpha /G 5 0 R >>", "0 g 0 0 200 200 re f", 3, 0},
    {"white over half the paint", "<< /S /Luminosity /G 5 0 R >>", "1 g 0 0 100 200 re f", 1, 2},
    // White wherever the paint lies, though not over all the box a miter
    // join could reach.
    {"white rectangle round the paint", "<< /S /Luminosity /G 5 0 R >>", "1 g 10 10 180 180 re f", 3, 0},
};

class TrivialMasks : public testing::TestWithParam<TrivialMaskCase> {};

TEST_P(TrivialMasks, LeaveShapesShapes) {
  const TrivialMaskCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string resources = std::string("<< /ExtGState << /T << /SMask ") + c.mask + " >> >> >>";
  renderOne(dev.get(), "0 1 0 rg 0 0 100 200 re f q /T gs 0 0 1 rg 20 20 160 100 re f 1 0 0 RG 4 w 20 180 m 180 150 l S Q",
            resources, {maskForm(c.content)});
  EXPECT_TRUE(nearRgb(dev.get(), 60, 120, "0,0,255")) << rgbAt(dev.get(), 60, 120);
  EXPECT_EQ(settings->capturedShapes.size(), c.shapes);
  EXPECT_EQ(settings->capturedImages.size(), c.images);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrivialMasks, testing::ValuesIn(kTrivialMaskCases), caseName<TrivialMaskCase>);

// A shading painted through a graphics state's soft mask is laid over the
// page the same way: one record of its own colours at the mask's opacity.
TEST(SeeThroughPaints, ShadingThroughASoftMask) {
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string resources =
      "<< /Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >> >> >> "
      "/ExtGState << /T << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>";
  renderOne(dev.get(), "0 1 0 rg 0 0 100 200 re f q /T gs /S sh Q", resources,
            {maskForm("0.5 g 0 0 200 200 re f")});
  EXPECT_TRUE(nearRgb(dev.get(), 120, 100, "128,128,255")) << rgbAt(dev.get(), 120, 100);
  EXPECT_TRUE(nearRgb(dev.get(), 75, 100, "0,128,128")) << rgbAt(dev.get(), 75, 100);
  ASSERT_EQ(settings->capturedImages.size(), 1u);
  EXPECT_TRUE(near(ownAt(settings->capturedImages[0], 120, 100), "0,0,255,128", 2))
      << ownAt(settings->capturedImages[0], 120, 100);
}

// A soft mask's transfer function maps each mask value before the paint
// goes through it, whatever the paint: a fill, a shading and an image
// through the luminosity of a quarter grey (or the coverage of a fill at a
// quarter opacity) show at the opacity the function gives a quarter.
struct TransferCase {
  const char* name;
  const char* mask;  // the soft mask dictionary; its group is object 5
  int opacity;       // the paint's opacity, 0-255
};

const TransferCase kTransferCases[] = {
    {"no transfer function", "<< /S /Luminosity /G 5 0 R >>", 64},
    {"the identity", "<< /S /Luminosity /G 5 0 R /TR /Identity >>", 64},
    {"an inverting exponential",
     "<< /S /Luminosity /G 5 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>", 191},
    {"a square", "<< /S /Luminosity /G 5 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >> >>", 16},
    {"an inverting calculator", "<< /S /Luminosity /G 5 0 R /TR 6 0 R >>", 191},
    {"inverting samples", "<< /S /Luminosity /G 5 0 R /TR 9 0 R >>", 191},
    {"an inverted coverage",
     "<< /S /Alpha /G 7 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>", 191},
    // A function of the wrong shape is left out: the mask is as it is.
    {"a function of two inputs",
     "<< /S /Luminosity /G 5 0 R /TR << /FunctionType 2 /Domain [0 1 0 1] /C0 [1] /C1 [0] /N 1 >> >>", 64},
};

class Transfers : public testing::TestWithParam<TransferCase> {};

TEST_P(Transfers, MapTheMaskOfEveryPaint) {
  const TransferCase& c = GetParam();
  const char* paints[] = {"0 0 1 rg 0 0 200 200 re f", "/S sh", "200 0 0 200 0 0 cm /I Do"};
  for (const char* paint : paints) {
    ScopedSettings settings;
    std::unique_ptr<SplashOutputDev> dev(makeDevice());
    std::string resources =
        "<< /Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Extend [true true] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >> >> >> "
        "/XObject << /I 8 0 R >> /ExtGState << /T << /SMask " +
        std::string(c.mask) + " >> >> >>";
    renderOne(dev.get(), std::string("q /T gs ") + paint + " Q", resources,
              {maskForm("0.25 g 0 0 200 200 re f"),
               streamObject("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{1 exch sub}"),
               maskForm("/A gs 0 g 0 0 200 200 re f", "<< /ExtGState << /A << /ca 0.25 >> >> >>"),
               streamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8",
                            std::string("\x00\x00\xff", 3)),
               streamObject("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8",
                            std::string("\xff\x00", 2))});
    const std::string want = "0,0,255," + std::to_string(c.opacity);
    ASSERT_EQ(settings->capturedImages.size(), 1u) << c.name << ", " << paint;
    EXPECT_TRUE(near(ownAt(settings->capturedImages[0], 120, 100), want, 2))
        << c.name << ", " << paint << ": " << ownAt(settings->capturedImages[0], 120, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Transfers, testing::ValuesIn(kTransferCases), caseName<TransferCase>);

}  // namespace

namespace {

// An image with a soft mask of its own is drawn through that mask, not
// through the graphics state's: here the state's mask is the luminosity of
// a group that paints nothing (it would hide everything), and the image's
// own mask shows its left column and hides its right one. Set around a
// form that is no transparency group, the state's mask is each paint's own
// and the image's replaces it; around a transparency group it masks the
// group as a whole, which then shows nothing.
struct OwnMaskCase {
  const char* name;
  const char* content;  // the page's
  bool formIsGroup;     // form 8 is a transparency group
  bool shown;
};

const OwnMaskCase kOwnMaskCases[] = {
    {"image on the page", "q /T gs 100 0 0 100 50 50 cm /I Do Q", false, true},
    {"image in a form without a group", "q /T gs /F Do Q", false, true},
    {"image in a transparency group", "q /T gs /F Do Q", true, false},
};

class OwnMasks : public testing::TestWithParam<OwnMaskCase> {};

TEST_P(OwnMasks, ImageWithItsOwnMaskIgnoresTheStateMask) {
  const OwnMaskCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string image = streamObject(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/SMask 6 0 R /Filter /ASCIIHexDecode",
      "FF0000 FF0000 FF0000 FF0000>");
  std::string own = streamObject(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /ASCIIHexDecode",
      "FF00 FF00>");
  std::string form = streamObject(std::string("/Type /XObject /Subtype /Form /BBox [0 0 200 200] ") +
                                      (c.formIsGroup ? "/Group << /S /Transparency >> " : "") +
                                      "/Resources << /XObject << /I 5 0 R >> >>",
                                  "q 100 0 0 100 50 50 cm /I Do Q");
  std::string resources =
      "<< /XObject << /I 5 0 R /F 8 0 R >> /ExtGState << /T << /SMask << /S /Luminosity /G 7 0 R >> >> >> >>";
  renderOne(dev.get(), c.content, resources, {image, own, maskForm("q Q"), form});
  EXPECT_EQ(c.shown, nearRgb(dev.get(), 75, 100, "255,0,0")) << c.name << ": " << rgbAt(dev.get(), 75, 100);
  EXPECT_TRUE(nearRgb(dev.get(), 125, 100, "255,255,255")) << c.name << ": " << rgbAt(dev.get(), 125, 100);
  EXPECT_EQ(c.shown ? 1u : 0u, settings->capturedImages.size()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnMasks, testing::ValuesIn(kOwnMaskCases), caseName<OwnMaskCase>);

// A soft mask whose group shows text in a font program (which the raster
// does not draw) is drawn without it; when nothing else of it shows, it
// cannot be known, and the paint it masks is laid down as if unmasked
// rather than lost. Text shown invisibly (mode 3) draws nothing in any
// renderer: that mask stays empty and hides the paint.
struct TextMaskCase {
  const char* name;
  const char* mask;     // the soft mask dictionary, its group object 6
  const char* letters;  // what the group shows
  bool shown;           // the shading shows where no letter is
};

const TextMaskCase kTextMaskCases[] = {
    {"coverage of letters", "<< /S /Alpha /G 6 0 R >>", "BT /F 60 Tf 0 g 10 80 Td (MASK) Tj ET", true},
    {"luminosity of white letters", "<< /S /Luminosity /G 6 0 R >>", "BT /F 60 Tf 1 g 10 80 Td (MASK) Tj ET",
     true},
    {"letters in an inner form", "<< /S /Alpha /G 6 0 R >>", "/L Do", true},
    {"invisible letters", "<< /S /Alpha /G 6 0 R >>", "BT 3 Tr /F 60 Tf 0 g 10 80 Td (MASK) Tj ET", false},
    // A box above the letters is drawn: the mask is known there, and
    // hides the paint below the letters.
    {"letters beside a box", "<< /S /Alpha /G 6 0 R >>", "0 g 0 150 200 50 re f BT /F 60 Tf 0 g 10 80 Td (MASK) Tj ET",
     false},
    {"letters beside a white box", "<< /S /Luminosity /G 6 0 R >>",
     "1 g 0 150 200 50 re f BT /F 60 Tf 1 g 10 80 Td (MASK) Tj ET", false},
    // A black box on the black backdrop leaves the mask as bare as no box.
    {"letters on black", "<< /S /Luminosity /G 6 0 R >>", "0 g 0 0 200 200 re f BT /F 60 Tf 1 g 10 80 Td (MASK) Tj ET",
     true},
};

class TextMasks : public testing::TestWithParam<TextMaskCase> {};

TEST_P(TextMasks, PaintThroughUndrawnLettersIsNotLost) {
  const TextMaskCase& c = GetParam();
  ScopedSettings settings;
  std::unique_ptr<SplashOutputDev> dev(makeDevice());
  std::string font = "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >> ";
  std::string group = maskForm(c.letters, font + "/XObject << /L 7 0 R >> >>");
  std::string inner = maskForm("BT /F 60 Tf 0 g 10 80 Td (MASK) Tj ET", font + ">>");
  std::string resources =
      "<< /Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >> >> >> "
      "/ExtGState << /T << /SMask " + std::string(c.mask) + " >> >> >>";
  renderOne(dev.get(), "q /T gs 20 20 160 160 re W n /S sh Q", resources, {"null", group, inner});
  // Below the letters' baseline, where no glyph lies.
  EXPECT_EQ(c.shown, nearRgb(dev.get(), 100, 170, "0,0,255")) << c.name << ": " << rgbAt(dev.get(), 100, 170);
  if (!c.shown) {
    EXPECT_TRUE(nearRgb(dev.get(), 100, 170, "255,255,255")) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextMasks, testing::ValuesIn(kTextMaskCases), caseName<TextMaskCase>);

}  // namespace
