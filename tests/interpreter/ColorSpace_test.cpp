// Colour spaces: the factory and its messages, the conversions of every
// space, default colours and decode ranges, byte operations, nesting bounds
// and a bounded mutation run over hand-built spaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ColourTestKit.h"
#include "ObjectBuilder.h"
#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "interpreter/Function.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxImagePixelMap.h"

using namespace testobj;

namespace {

// Owns each space the factory returns, so every early return or failed assertion in a test still
// deletes it.
typedef std::unique_ptr<GfxColorSpace> SpacePtr;

// Pairs a parsed space with everything the factory wrote to standard error while parsing. Tests
// compare that text exactly, including the order in which nested messages appear.
struct Parsed {
  SpacePtr space;
  std::string err;
};

// Captures stderr only around the single factory call. The raw pointer is wrapped at once, so a
// null result becomes an empty SpacePtr that the cases test against nullptr.
Parsed parse(const Obj& value) {
  testing::internal::CaptureStderr();
  GfxColorSpace* space = GfxColorSpace::fromObject(value.get());
  return {SpacePtr(space), testing::internal::GetCapturedStderr()};
}

// A space that must parse without a message.
SpacePtr good(const Obj& value) {
  // Both checks are non-fatal, so the caller still gets the pointer, even a null one. Callers that
  // dereference it check it themselves with ASSERT_NE first.
  Parsed p = parse(value);
  EXPECT_NE(p.space, nullptr) << p.err;
  EXPECT_EQ(p.err, "");
  return std::move(p.space);
}

// Zero-initialises every component and fills the given values from index 0. Any component left out
// stays 0, which several expected conversions rely on. For example, colour({32768}) gives a grey
// of one half and all other components zero.
GfxComponents colour(std::initializer_list<GfxCompValue> values) {
  GfxComponents c = {};
  int i = 0;
  for (GfxCompValue v : values) c.c[i++] = v;
  return c;
}

// Function builders.
using colourkit::exponential;

// A type 4 (calculator) function stream: the given Domain and Range arrays and the PostScript
// program text as its body.
Obj calculator(Obj domain, Obj range, const std::string& program) {
  return stream(dict({{"FunctionType", num(4)}, {"Domain", domain}, {"Range", range}}), program);
}

// A stream whose body is no ICC profile. The cases below expect the space to parse from N and
// Alternate alone, so only the dictionary entries decide the result.
Obj iccStream(std::initializer_list<std::pair<const char*, Obj>> entries) {
  return stream(dict(entries), "not a profile");
}

// --- The saturating conversion ---------------------------------------------

TEST(GfxColor, DoubleToCompSaturates) {
  // Components are fixed point with 65536 as one. Doubles are scaled, truncated toward zero, and
  // saturated at plus or minus kGfxCompLimit, and NaN gives 0. 16384 × 65536 = 2^30 already
  // saturates, while 255 × 65536 = 16711680 does not.
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    double in;
    GfxCompValue out;
  } cases[] = {
      {0, 0},
      {1, 65536},
      {0.5, 32768},
      {-0.5, -32768},
      {1.0 / 65536 * 0.999, 0},  // truncated toward zero
      {-1.0 / 65536 * 0.999, 0},
      {100, 6553600},
      {255, 16711680},
      {16384, kGfxCompLimit},
      {-16384, -kGfxCompLimit},
      {1e300, kGfxCompLimit},
      {-1e300, -kGfxCompLimit},
      {inf, kGfxCompLimit},
      {-inf, -kGfxCompLimit},
      {std::nan(""), 0},
  };
  // Each case's input value is streamed into the failure message, so a wrong conversion names the
  // value that caused it.
  for (const auto& c : cases) EXPECT_EQ(doubleToComp(c.in), c.out) << c.in;
  // clipComp clamps to the range from 0 to one (65536), so -5 becomes 0 and 70000 becomes 65536.
  EXPECT_EQ(clipComp(-5), 0);
  EXPECT_EQ(clipComp(70000), 65536);
  // compToByte clamps as well, so the saturated limits give 255 and 0.
  EXPECT_EQ(compToByte(65536), 255);
  EXPECT_EQ(compToByte(kGfxCompLimit), 255);
  EXPECT_EQ(compToByte(-kGfxCompLimit), 0);
  // 32768 × 255 / 65536 is 127.5, and the expected 128 shows the half is rounded up rather than
  // truncated.
  EXPECT_EQ(compToByte(32768), 128);
}

// --- The factory ------------------------------------------------------------

struct FactoryCase {
  // The case name, repeated in every failure message so that a row of the table can be found.
  const char* label;
  Obj value;
  // A kind below zero means the factory must return null. The component count is then not checked.
  int kind;  // -1: no space
  int components;
  // The exact stderr text expected, with the innermost failure first when a nested space is bad.
  const char* err;
};

TEST(ColorSpace, FactoryKindsAndMessages) {
  Obj expFn = exponential({0}, {1}, 1);
  Obj rgbFn = exponential({0, 0, 0}, {1, 1, 1}, 1);
  // Five bytes, one short of the six that two RGB entries need ((hival 1 + 1) × 3 components).
  std::string short6("\xff\x00\x00\x00\xff", 5);
  std::vector<Obj> fortyNames;
  // An array of 40 names, more than the 32-component cap. The DeviceN row expects it to be
  // accepted with 32 components and a message.
  Obj names40 = nums({});
  {
    PdfObject* a = names40.get();
    for (int i = 0; i < 40; ++i) {
      // The names are C0 to C39, all distinct. take() yields the bare object that add() puts into
      // the array.
      PdfObject n = name(("C" + std::to_string(i)).c_str()).take();
      a->getArray()->add(&n);
    }
  }
  // The names of the error rows follow the rules the factory must keep. Indexed hival must lie
  // from 0 to 255, so 256 entries at most. The lookup table needs (hival + 1) × the base's
  // component count bytes: hival 3 over grey needs 4 bytes, so "abc" is short. An ICC N of 2 is
  // refused, while 40 is cut to 32. A bad ICC alternate with a valid N falls back to the default
  // alternate and still parses.
  FactoryCase cases[] = {
      {"G", name("G"), csDeviceGray, 1, ""},
      {"DeviceGray", name("DeviceGray"), csDeviceGray, 1, ""},
      {"RGB", name("RGB"), csDeviceRGB, 3, ""},
      {"DeviceRGB", name("DeviceRGB"), csDeviceRGB, 3, ""},
      {"CMYK", name("CMYK"), csDeviceCMYK, 4, ""},
      {"Pattern name", name("Pattern"), csPattern, 0, ""},
      {"[/CMYK]", arr({name("CMYK")}), csDeviceCMYK, 4, ""},
      {"[/G 1 2] ignores the rest", arr({name("G"), num(1), num(2)}), csDeviceGray, 1, ""},
      {"Lab name alone", name("Lab"), -1, 0, "Error: Bad color space 'Lab'\n"},
      {"lower-case name", name("devicegray"), -1, 0, "Error: Bad color space 'devicegray'\n"},
      {"number", num(5), -1, 0, "Error: Bad color space - expected name or array\n"},
      {"dictionary", dict({}), -1, 0, "Error: Bad color space - expected name or array\n"},
      {"[/Foo]", arr({name("Foo")}), -1, 0, "Error: Bad color space\n"},
      {"[]", arr({}), -1, 0, "Error: Bad color space\n"},
      {"[5]", arr({num(5)}), -1, 0, "Error: Bad color space\n"},
      {"CalGray", arr({name("CalGray"), dict({})}), csCalGray, 1, ""},
      {"CalGray no dict", arr({name("CalGray"), num(5)}), -1, 0, "Error: Bad CalGray color space\n"},
      {"CalRGB", arr({name("CalRGB"), dict({})}), csCalRGB, 3, ""},
      {"CalRGB no dict", arr({name("CalRGB")}), -1, 0, "Error: Bad CalRGB color space\n"},
      {"Lab", arr({name("Lab"), dict({})}), csLab, 3, ""},
      {"Lab no dict", arr({name("Lab"), name("x")}), -1, 0, "Error: Bad Lab color space\n"},
      {"ICC no stream", arr({name("ICCBased"), dict({{"N", num(3)}})}), -1, 0,
       "Error: Bad ICCBased color space (stream)\n"},
      {"ICC N real", arr({name("ICCBased"), iccStream({{"N", real(3.0)}})}), -1, 0,
       "Error: Bad ICCBased color space (N)\n"},
      {"ICC N 0", arr({name("ICCBased"), iccStream({{"N", num(0)}})}), -1, 0,
       "Error: Bad ICCBased color space (N)\n"},
      {"ICC N -3", arr({name("ICCBased"), iccStream({{"N", num(-3)}})}), -1, 0,
       "Error: Bad ICCBased color space (N)\n"},
      {"ICC N 3", arr({name("ICCBased"), iccStream({{"N", num(3)}})}), csICCBased, 3, ""},
      {"ICC N 1", arr({name("ICCBased"), iccStream({{"N", num(1)}})}), csICCBased, 1, ""},
      {"ICC N 2", arr({name("ICCBased"), iccStream({{"N", num(2)}})}), -1, 0,
       "Error: Bad ICCBased color space - invalid N\n"},
      {"ICC N 40", arr({name("ICCBased"), iccStream({{"N", num(40)}, {"Alternate", name("DeviceRGB")}})}), csICCBased,
       32, "Error: ICCBased color space with too many (40 > 32) components\n"},
      {"ICC bad alternate falls back", arr({name("ICCBased"), iccStream({{"N", num(4)}, {"Alternate", name("Foo")}})}),
       csICCBased, 4, "Error: Bad color space 'Foo'\n"},
      {"ICC bad alternate, N 2",
       arr({name("ICCBased"), iccStream({{"N", num(2)}, {"Alternate", arr({name("Foo")})}})}), -1, 0,
       "Error: Bad color space\nError: Bad ICCBased color space - invalid N\n"},
      {"Indexed", arr({name("Indexed"), name("DeviceRGB"), num(1), str("\xff\0\0\0\xff\0", 6)}), csIndexed, 1, ""},
      {"I", arr({name("I"), name("G"), num(0), str("a")}), csIndexed, 1, ""},
      {"Indexed 3 elements", arr({name("Indexed"), name("DeviceRGB"), num(1)}), -1, 0,
       "Error: Bad Indexed color space\n"},
      {"Indexed bad base", arr({name("Indexed"), name("Foo"), num(1), str("ab")}), -1, 0,
       "Error: Bad color space 'Foo'\nError: Bad Indexed color space (base color space)\n"},
      {"Indexed hival real", arr({name("Indexed"), name("G"), real(1.0), str("ab")}), -1, 0,
       "Error: Bad Indexed color space (hival)\n"},
      {"Indexed hival 256", arr({name("Indexed"), name("G"), num(256), str(std::string(257, 'a'))}), -1, 0,
       "Error: Bad Indexed color space (invalid indexHigh value)\n"},
      {"Indexed hival -1", arr({name("Indexed"), name("G"), num(-1), str("")}), -1, 0,
       "Error: Bad Indexed color space (invalid indexHigh value)\n"},
      {"Indexed hival 255", arr({name("Indexed"), name("G"), num(255), str(std::string(256, 'a'))}), csIndexed, 1,
       ""},
      {"Indexed string one short", arr({name("Indexed"), name("DeviceRGB"), num(1), str(short6)}), -1, 0,
       "Error: Bad Indexed color space (lookup table string too short)\n"},
      {"Indexed (abc) for 4 grey entries", arr({name("Indexed"), name("DeviceGray"), num(3), str("abc")}), -1, 0,
       "Error: Bad Indexed color space (lookup table string too short)\n"},
      {"Indexed longer string", arr({name("Indexed"), name("DeviceGray"), num(1), str("abcdef")}), csIndexed, 1, ""},
      {"Indexed stream", arr({name("Indexed"), name("DeviceGray"), num(3), stream(dict({}), "abcd")}), csIndexed, 1,
       ""},
      {"Indexed stream short", arr({name("Indexed"), name("DeviceGray"), num(3), stream(dict({}), "abc")}), -1, 0,
       "Error: Bad Indexed color space (lookup table stream too short)\n"},
      {"Indexed lookup number", arr({name("Indexed"), name("DeviceGray"), num(0), num(7)}), -1, 0,
       "Error: Bad Indexed color space (lookup table)\n"},
      {"Separation", arr({name("Separation"), name("Spot"), name("DeviceGray"), expFn}), csSeparation, 1, ""},
      {"Separation Identity", arr({name("Separation"), name("All"), name("DeviceGray"), name("Identity")}),
       csSeparation, 1, ""},
      {"Separation 3 elements", arr({name("Separation"), name("Spot"), name("DeviceCMYK")}), -1, 0,
       "Error: Bad Separation color space\n"},
      {"Separation name number", arr({name("Separation"), num(5), name("DeviceGray"), expFn}), -1, 0,
       "Error: Bad Separation color space (name)\n"},
      {"Separation bad alternate", arr({name("Separation"), name("S"), name("Foo"), expFn}), -1, 0,
       "Error: Bad color space 'Foo'\nError: Bad Separation color space (alternate color space)\n"},
      {"Separation bad function", arr({name("Separation"), name("S"), name("DeviceGray"), name("Foo")}), -1, 0,
       "Error: Expected function dictionary or stream\n"},
      {"DeviceN", arr({name("DeviceN"), arr({name("A"), name("B")}), name("DeviceRGB"), rgbFn}), csDeviceN, 2, ""},
      {"DeviceN with attributes",
       arr({name("DeviceN"), arr({name("A"), name("B")}), name("DeviceRGB"), rgbFn, dict({})}), csDeviceN, 2, ""},
      {"DeviceN no names", arr({name("DeviceN"), arr({}), name("DeviceRGB"), rgbFn}), csDeviceN, 0, ""},
      {"DeviceN 3 elements", arr({name("DeviceN"), arr({name("A")}), name("DeviceRGB")}), -1, 0,
       "Error: Bad DeviceN color space\n"},
      {"DeviceN 6 elements", arr({name("DeviceN"), arr({name("A")}), name("G"), expFn, dict({}), num(1)}), -1, 0,
       "Error: Bad DeviceN color space\n"},
      {"DeviceN name for names", arr({name("DeviceN"), name("A"), name("DeviceRGB"), rgbFn}), -1, 0,
       "Error: Bad DeviceN color space (names)\n"},
      {"DeviceN number in names", arr({name("DeviceN"), arr({name("A"), num(5)}), name("DeviceRGB"), rgbFn}), -1, 0,
       "Error: Bad DeviceN color space (names)\n"},
      {"DeviceN 40 names", arr({name("DeviceN"), names40, name("DeviceRGB"), rgbFn}), csDeviceN, 32,
       "Error: DeviceN color space with too many (40 > 32) components\n"},
      {"DeviceN bad alternate", arr({name("DeviceN"), arr({name("A")}), name("Foo"), expFn}), -1, 0,
       "Error: Bad color space 'Foo'\nError: Bad DeviceN color space (alternate color space)\n"},
      {"DeviceN bad function", arr({name("DeviceN"), arr({name("A")}), name("G"), dict({{"FunctionType", num(7)}})}),
       -1, 0, "Error: Unimplemented function type (7)\n"},
      {"[/Pattern]", arr({name("Pattern")}), csPattern, 0, ""},
      {"[/Pattern /DeviceRGB]", arr({name("Pattern"), name("DeviceRGB")}), csPattern, 0, ""},
      {"[/Pattern /DeviceRGB 1]", arr({name("Pattern"), name("DeviceRGB"), num(1)}), -1, 0,
       "Error: Bad Pattern color space\n"},
      {"Pattern bad underlying", arr({name("Pattern"), name("Foo")}), -1, 0,
       "Error: Bad color space 'Foo'\nError: Bad Pattern color space (underlying color space)\n"},
  };
  // Cases that expect no space stop after the message check. The ASSERT on the others stops the
  // test before a null space is dereferenced.
  for (auto& c : cases) {
    Parsed p = parse(c.value);
    EXPECT_EQ(p.err, c.err) << c.label;
    if (c.kind < 0) {
      EXPECT_EQ(p.space, nullptr) << c.label;
      continue;
    }
    ASSERT_NE(p.space, nullptr) << c.label;
    EXPECT_EQ(p.space->kind(), c.kind) << c.label;
    EXPECT_EQ(p.space->componentCount(), c.components) << c.label;
  }
}

TEST(ColorSpace, ReadersKeepTheirFields) {
  // Each reader is parsed through good(), then cast to its concrete class by the kind the factory
  // is known to give for that array, so that its stored fields can be read.
  SpacePtr calGray = good(arr({name("CalGray"), dict({{"WhitePoint", nums({0.9505, 1, 1.089})},
                                                       {"BlackPoint", nums({0.1, 0.2})},  // wrong length: kept
                                                       {"Gamma", num(2.2)}})}));
  // The white point of three numbers is stored as given. The black point of two numbers is
  // ignored, so its first coordinate keeps the default 0.
  auto* cg = static_cast<GfxCalGrayColorSpace*>(calGray.get());
  EXPECT_DOUBLE_EQ(cg->whitePoint()[0], 0.9505);
  EXPECT_DOUBLE_EQ(cg->whitePoint()[2], 1.089);
  EXPECT_DOUBLE_EQ(cg->blackPoint()[0], 0);
  EXPECT_DOUBLE_EQ(cg->gammaValue(), 2.2);

  // A white point of only two numbers is ignored as well, leaving the default white with a first
  // coordinate of 1.
  SpacePtr calGray2 = good(arr({name("CalGray"), dict({{"WhitePoint", nums({0.5, 0.5})}})}));
  EXPECT_DOUBLE_EQ(static_cast<GfxCalGrayColorSpace*>(calGray2.get())->whitePoint()[0], 1);
  // A point with a name in it is malformed as a whole and keeps the default.
  SpacePtr calGray3 = good(arr({name("CalGray"), dict({{"WhitePoint", arr({num(0.5), name("x"), num(0.5)})}})}));
  // Same default as above: one non-number element makes the whole array fall back.
  EXPECT_DOUBLE_EQ(static_cast<GfxCalGrayColorSpace*>(calGray3.get())->whitePoint()[0], 1);

  SpacePtr calRgb = good(arr({name("CalRGB"), dict({{"Gamma", nums({1.8, 1.8, 1.8})},
                                                     {"Matrix", nums({0.4, 0.2, 0.02, 0.4, 0.7, 0.1, 0.2, 0.1, 0.9})}})}));
  // Gamma and Matrix are kept element by element. With no WhitePoint given, the default with Y 1
  // remains.
  auto* cr = static_cast<GfxCalRGBColorSpace*>(calRgb.get());
  EXPECT_DOUBLE_EQ(cr->gammaValues()[1], 1.8);
  EXPECT_DOUBLE_EQ(cr->matrixValues()[8], 0.9);
  EXPECT_DOUBLE_EQ(cr->whitePoint()[1], 1);

  SpacePtr lab = good(arr({name("Lab"), dict({{"Range", nums({-50, 60, -70, 80})}})}));
  // The Range array's four numbers are read in order as a minimum, a maximum, b minimum and b
  // maximum.
  auto* lb = static_cast<GfxLabColorSpace*>(lab.get());
  EXPECT_EQ(lb->aMinimum(), -50);
  EXPECT_EQ(lb->aMaximum(), 60);
  EXPECT_EQ(lb->bMinimum(), -70);
  EXPECT_EQ(lb->bMaximum(), 80);

  SpacePtr sep = good(arr({name("Separation"), name("PANTONE 123"), name("DeviceCMYK"),
                           exponential({0, 0, 0, 0}, {0, 0, 0, 1}, 1)}));
  // The colorant name keeps its space. The tint transform is the exponential function, whose kind
  // is its FunctionType, 2.
  auto* sp = static_cast<GfxSeparationColorSpace*>(sep.get());
  EXPECT_STREQ(sp->colorantName()->cString(), "PANTONE 123");
  EXPECT_EQ(sp->alternateSpace()->kind(), csDeviceCMYK);
  EXPECT_EQ(sp->tintTransform()->kind(), 2);

  SpacePtr devn = good(arr({name("DeviceN"), arr({name("Cyan"), name("Spot")}), name("DeviceCMYK"),
                            calculator(nums({0, 1, 0, 1}), nums({0, 1, 0, 1, 0, 1, 0, 1}), "{0 0}")}));
  // Colorant names are kept in array order. The calculator transform reports kind 4.
  auto* dn = static_cast<GfxDeviceNColorSpace*>(devn.get());
  EXPECT_STREQ(dn->colorantName(0)->cString(), "Cyan");
  EXPECT_STREQ(dn->colorantName(1)->cString(), "Spot");
  EXPECT_EQ(dn->tintTransform()->kind(), 4);

  SpacePtr pat = good(arr({name("Pattern"), name("DeviceRGB")}));
  // Only the array form has an underlying space. The bare name Pattern leaves it null, as the
  // check below confirms.
  ASSERT_NE(static_cast<GfxPatternColorSpace*>(pat.get())->underlyingSpace(), nullptr);
  EXPECT_EQ(static_cast<GfxPatternColorSpace*>(pat.get())->underlyingSpace()->kind(), csDeviceRGB);
  SpacePtr pat2 = good(name("Pattern"));
  EXPECT_EQ(static_cast<GfxPatternColorSpace*>(pat2.get())->underlyingSpace(), nullptr);

  SpacePtr idx = good(arr({name("Indexed"), name("DeviceRGB"), num(1), stream(dict({}), "\x01\x02\x03\x04\x05\x06")}));
  // A lookup table given as a stream is read whole: byte 5 is the sixth byte, 6.
  auto* ix = static_cast<GfxIndexedColorSpace*>(idx.get());
  EXPECT_EQ(ix->highestIndex(), 1);
  EXPECT_EQ(ix->lookupTable()[5], 6);
  EXPECT_EQ(ix->baseSpace()->kind(), csDeviceRGB);

  SpacePtr icc = good(arr({name("ICCBased"), iccStream({{"N", num(3)}})}));
  // Without an Alternate, the ICC alternate follows N: 3 gives DeviceRGB and 4 gives DeviceCMYK.
  // An explicit Lab alternate is kept.
  EXPECT_EQ(static_cast<GfxICCBasedColorSpace*>(icc.get())->alternateSpace()->kind(), csDeviceRGB);
  SpacePtr icc4 = good(arr({name("ICCBased"), iccStream({{"N", num(4)}})}));
  EXPECT_EQ(static_cast<GfxICCBasedColorSpace*>(icc4.get())->alternateSpace()->kind(), csDeviceCMYK);
  SpacePtr iccLab = good(arr({name("ICCBased"), iccStream({{"N", num(3)}, {"Alternate", arr({name("Lab"), dict({})})}})}));
  EXPECT_EQ(static_cast<GfxICCBasedColorSpace*>(iccLab.get())->alternateSpace()->kind(), csLab);

  // The kind-name table is indexed by kind, and Pattern is the last kind.
  EXPECT_STREQ(gfxColorSpaceKindNames[csDeviceN], "DeviceN");
  EXPECT_STREQ(gfxColorSpaceKindNames[kGfxColorSpaceKindCount - 1], "Pattern");
}

// --- Conversions --------------------------------------------------------------

struct ConversionCase {
  // One row of expected results: a space, the components given to it, and what toGray, toRgb and
  // toCmyk must write.
  const char* label;
  Obj space;
  GfxComponents in;
  GfxCompValue gray;
  GfxRgbValue rgb;
  GfxCmykValue cmyk;
};

// Outputs start at -1, so a conversion that leaves a field unwritten fails. The clone is then
// converted after its source is destroyed, which catches a clone that still uses the source's
// storage.
void expectConversions(ConversionCase& c) {
  SpacePtr space = good(c.space);
  ASSERT_NE(space, nullptr) << c.label;
  GfxCompValue gray = -1;
  GfxRgbValue rgb = {-1, -1, -1};
  GfxCmykValue cmyk = {-1, -1, -1, -1};
  space->toGray(&c.in, &gray);
  space->toRgb(&c.in, &rgb);
  space->toCmyk(&c.in, &cmyk);
  EXPECT_EQ(gray, c.gray) << c.label;
  EXPECT_EQ(rgb.r, c.rgb.r) << c.label;
  EXPECT_EQ(rgb.g, c.rgb.g) << c.label;
  EXPECT_EQ(rgb.b, c.rgb.b) << c.label;
  EXPECT_EQ(cmyk.c, c.cmyk.c) << c.label;
  EXPECT_EQ(cmyk.m, c.cmyk.m) << c.label;
  EXPECT_EQ(cmyk.y, c.cmyk.y) << c.label;
  EXPECT_EQ(cmyk.k, c.cmyk.k) << c.label;
  // The clone converts alike and outlives its source.
  std::unique_ptr<GfxColorSpace> copy(space->clone());
  space.reset();
  GfxRgbValue rgb2;
  copy->toRgb(&c.in, &rgb2);
  EXPECT_EQ(rgb2.r, c.rgb.r) << c.label << " (clone)";
  EXPECT_EQ(rgb2.g, c.rgb.g) << c.label << " (clone)";
  EXPECT_EQ(rgb2.b, c.rgb.b) << c.label << " (clone)";
}

using colourkit::kOne;

TEST(ColorSpace, DeviceAndCieConversions) {
  // The D65 white point, used where a Lab row needs an explicit white.
  Obj d65 = nums({0.9505, 1, 1.089});
  // Grey from DeviceRGB uses the weights 0.3, 0.59 and 0.11, rounded: red gives 0.3 × 65536 =
  // 19660.8, which becomes 19661. CalRGB uses 0.299, 0.587 and 0.114: red gives 19595, and green
  // plus blue gives 0.701 × 65536, which becomes 45941. CMYK to grey is one minus 0.3 c + 0.59 m +
  // 0.11 y + k on unclipped values: 65536 - 0.59 × 70000 = 24236. Out-of-range RGB also gives grey
  // kOne, not the 45875 its clipped values would give. Every Pattern row converts to black.
  ConversionCase cases[] = {
      {"gray 0.5", name("G"), colour({32768}), 32768, {32768, 32768, 32768}, {0, 0, 0, 32768}},
      {"gray -5", name("G"), colour({-5}), 0, {0, 0, 0}, {0, 0, 0, kOne}},
      {"gray 70000", name("G"), colour({70000}), kOne, {kOne, kOne, kOne}, {0, 0, 0, 0}},
      {"gray most negative", name("G"), colour({-2147483647 - 1}), 0, {0, 0, 0}, {0, 0, 0, kOne}},
      {"CalGray like gray", arr({name("CalGray"), dict({{"Gamma", num(2.2)}})}), colour({16384}), 16384,
       {16384, 16384, 16384}, {0, 0, 0, 49152}},
      {"rgb red", name("RGB"), colour({kOne, 0, 0}), 19661, {kOne, 0, 0}, {0, kOne, kOne, 0}},
      {"rgb orange", name("RGB"), colour({kOne, 32768, 0}), 38994, {kOne, 32768, 0}, {0, 32768, kOne, 0}},
      {"rgb black", name("RGB"), colour({0, 0, 0}), 0, {0, 0, 0}, {0, 0, 0, kOne}},
      {"rgb white", name("RGB"), colour({kOne, kOne, kOne}), kOne, {kOne, kOne, kOne}, {0, 0, 0, 0}},
      {"rgb out of range", name("RGB"), colour({-100, 90000, 2147483647}), kOne, {0, kOne, kOne}, {kOne, 0, 0, 0}},
      {"CalRGB red", arr({name("CalRGB"), dict({})}), colour({kOne, 0, 0}), 19595, {kOne, 0, 0}, {0, kOne, kOne, 0}},
      {"CalRGB grey weights", arr({name("CalRGB"), dict({})}), colour({0, kOne, kOne}), 45941, {0, kOne, kOne},
       {kOne, 0, 0, 0}},
      {"cmyk white", name("CMYK"), colour({0, 0, 0, 0}), kOne, {kOne, kOne, kOne}, {0, 0, 0, 0}},
      {"cmyk black", name("CMYK"), colour({0, 0, 0, kOne}), 0, {8998, 7969, 8224}, {0, 0, 0, kOne}},
      {"cmyk cyan", name("CMYK"), colour({kOne, 0, 0, 0}), 45875, {0, 44459, 61426}, {kOne, 0, 0, 0}},
      {"cmyk middle", name("CMYK"), colour({32768, 32768, 32768, 32768}), 0, {19532, 16995, 16431},
       {32768, 32768, 32768, 32768}},
      {"cmyk out of range", name("CMYK"), colour({-1, 70000, 0, 0}), 24236, {60321, 0, 33965}, {0, kOne, 0, 0}},
      {"Lab black", arr({name("Lab"), dict({{"WhitePoint", d65}})}), colour({0, 0, 0}), 0, {0, 0, 0},
       {0, 0, 0, kOne}},
      {"Lab black, other white", arr({name("Lab"), dict({{"WhitePoint", nums({0.3, 0.7, 2})}})}), colour({0, 0, 0}),
       0, {0, 0, 0}, {0, 0, 0, kOne}},
      {"Lab white", arr({name("Lab"), dict({{"WhitePoint", d65}})}), colour({100 * kOne, 0, 0}), kOne,
       {kOne, kOne, kOne}, {0, 0, 0, 0}},
      {"Lab 50 20 -30", arr({name("Lab"), dict({{"WhitePoint", d65}})}), colour({50 * kOne, 20 * kOne, -30 * kOne}),
       28843, {30080, 25743, 41560}, {11480, 15817, 0, 23976}},
      {"Lab 75 -40 60", arr({name("Lab"), dict({})}), colour({75 * kOne, -40 * kOne, 60 * kOne}), 41776,
       {34515, 50878, 13950}, {16363, 0, 36928, 14658}},
      {"Lab dark, linear segment", arr({name("Lab"), dict({{"WhitePoint", d65}})}), colour({5 * kOne, 0, 0}), 4875,
       {4875, 4875, 4875}, {0, 0, 0, 60661}},
      {"ICC N 3 as RGB", arr({name("ICCBased"), iccStream({{"N", num(3)}})}), colour({kOne, 0, 0}), 19661,
       {kOne, 0, 0}, {0, kOne, kOne, 0}},
      {"ICC N 1 as gray", arr({name("ICCBased"), iccStream({{"N", num(1)}})}), colour({32768}), 32768,
       {32768, 32768, 32768}, {0, 0, 0, 32768}},
      {"ICC over CalRGB", arr({name("ICCBased"), iccStream({{"N", num(3)}, {"Alternate", arr({name("CalRGB"), dict({})})}})}),
       colour({kOne, 0, 0}), 19595, {kOne, 0, 0}, {0, kOne, kOne, 0}},
      {"Pattern", name("Pattern"), colour({kOne, kOne, kOne}), 0, {0, 0, 0}, {0, 0, 0, kOne}},
      {"Pattern over RGB", arr({name("Pattern"), name("RGB")}), colour({kOne}), 0, {0, 0, 0}, {0, 0, 0, kOne}},
  };
  // Each row goes through the same checks, clone included.
  for (auto& c : cases) expectConversions(c);
}

// The 16 corners of the CMYK cube go to the RGB values of the conversion
// table, each scaled by 65536 and truncated.
TEST(ColorSpace, CmykCornerTable) {
  // The corner number's bit 3 is C and bit 0 is K. So 0x8 is pure cyan and 0x1 pure black, the
  // same RGB as the "cmyk cyan" and "cmyk black" rows above.
  struct {
    int corner;  // bits C M Y K
    GfxRgbValue rgb;
  } corners[] = {
      {0x0, {65536, 65536, 65536}}, {0x1, {8998, 7969, 8224}},   {0x2, {65536, 62193, 0}},
      {0x3, {7195, 6684, 0}},       {0x4, {60653, 0, 35979}},    {0x5, {9253, 0, 0}},
      {0x6, {60909, 7195, 9253}},   {0x7, {8735, 0, 0}},         {0x8, {0, 44459, 61426}},
      {0x9, {0, 3853, 9253}},       {0xa, {0, 42663, 20558}},    {0xb, {0, 4882, 0}},
      {0xc, {11822, 12596, 37519}}, {0xd, {0, 0, 511}},          {0xe, {13880, 13887, 14647}},
      {0xf, {0, 0, 0}},
  };
  SpacePtr cmyk = good(name("DeviceCMYK"));
  for (const auto& c : corners) {
    GfxComponents in = {};
    // For i = 0 the shift is 3, so the first component, C, takes the highest bit.
    for (int i = 0; i < 4; ++i) in.c[i] = (c.corner >> (3 - i)) & 1 ? kOne : 0;
    GfxRgbValue rgb;
    cmyk->toRgb(&in, &rgb);
    EXPECT_EQ(rgb.r, c.rgb.r) << "corner " << c.corner;
    EXPECT_EQ(rgb.g, c.rgb.g) << "corner " << c.corner;
    EXPECT_EQ(rgb.b, c.rgb.b) << "corner " << c.corner;
  }
}

TEST(ColorSpace, LabWithDegenerateWhitePointStaysInRange) {
  // A white point on which a scale factor divides by zero.
  SpacePtr lab = good(arr({name("Lab"), dict({{"WhitePoint", nums({0, 0, 0})}})}));
  // A zero white point divides by zero, and a white of plus or minus 1e308 drives the scale
  // factors to huge or infinite values. Every output must still be clamped into the range from 0
  // to kOne.
  SpacePtr lab2 = good(arr({name("Lab"), dict({{"WhitePoint", nums({1e308, -1e308, 1e308})}})}));
  for (GfxColorSpace* s : {lab.get(), lab2.get()}) {
    // L runs over normal values and both saturation limits, with b fixed at the negative limit.
    for (GfxCompValue l : {0, 50 * kOne, 100 * kOne, -kGfxCompLimit, kGfxCompLimit}) {
      GfxComponents in = colour({l, 20 * kOne, -kGfxCompLimit});
      GfxRgbValue rgb;
      GfxCompValue gray;
      s->toRgb(&in, &rgb);
      s->toGray(&in, &gray);
      for (GfxCompValue v : {rgb.r, rgb.g, rgb.b, gray}) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, kOne);
      }
    }
  }
}

TEST(ColorSpace, IndexedLookups) {
  // Two palette entries: index 0 is red and index 1 is green. The component is rounded to the
  // nearest index, then clamped to the range from 0 to hival.
  SpacePtr idx = good(arr({name("Indexed"), name("DeviceRGB"), num(1), str("\xff\0\0\0\xff\0", 6)}));
  struct {
    GfxCompValue in;
    GfxRgbValue rgb;
  } cases[] = {
      {0, {kOne, 0, 0}},
      {kOne, {0, kOne, 0}},
      {32767, {kOne, 0, 0}},   // 0.49999 rounds to 0
      {32768, {0, kOne, 0}},   // 0.5 rounds to 1
      {104857, {0, kOne, 0}},  // 1.6 rounds to 2, clamped to 1
      {-kOne, {kOne, 0, 0}},   // negative: 0
      {-2147483647 - 1, {kOne, 0, 0}},
      {2147483647, {0, kOne, 0}},
  };
  for (const auto& c : cases) {
    GfxComponents in = colour({c.in});
    GfxRgbValue rgb;
    idx->toRgb(&in, &rgb);
    EXPECT_EQ(rgb.r, c.rgb.r) << c.in;
    EXPECT_EQ(rgb.g, c.rgb.g) << c.in;
    EXPECT_EQ(rgb.b, c.rgb.b) << c.in;
  }
  GfxComponents in = colour({0});
  GfxCompValue gray;
  GfxCmykValue cmyk;
  idx->toGray(&in, &gray);
  idx->toCmyk(&in, &cmyk);
  // The grey and CMYK of index 0 are those of red in DeviceRGB: 0.3 × 65536 becomes 19661, and
  // magenta is full.
  EXPECT_EQ(gray, 19661);
  EXPECT_EQ(cmyk.m, kOne);

  // Over Lab each lookup byte is scaled over Lab's decode ranges: 255 in L
  // is 100, 0 in a is the a minimum, 255 in b the b maximum.
  SpacePtr overLab = good(arr({name("Indexed"), arr({name("Lab"), dict({{"Range", nums({-50, 50, -20, 80})}})}),
                               num(0), str("\xff\0\xff", 3)}));
  // Lookup bytes over Lab are scaled onto each decode range. L = 255/255 × 100, a = -50 + 0/255 ×
  // 100, and b = -20 + 255/255 × 100 = 80.
  GfxComponents base;
  static_cast<GfxIndexedColorSpace*>(overLab.get())->indexToBase(&in, &base);
  EXPECT_EQ(base.c[0], 100 * kOne);
  EXPECT_EQ(base.c[1], -50 * kOne);
  EXPECT_EQ(base.c[2], 80 * kOne);

  // A palette over a four-component ICC space with a grey alternate.
  SpacePtr overIcc = good(arr({name("Indexed"), arr({name("ICCBased"), iccStream({{"N", num(4)}, {"Alternate", name("G")}})}),
                               num(0), str("\x80\0\0\0", 4)}));
  // The first of the four lookup bytes, 0x80, gives the component 128/255. The grey alternate
  // turns that into 128/255 × 65536 = 32896.25, which becomes 32896.
  overIcc->toGray(&in, &gray);
  EXPECT_EQ(gray, 32896);  // 128 / 255
}

// The tints of reportlab's spot colours, read from a PDF that reportlab
// made: each spot is a Separation over DeviceCMYK with a calculator tint
// transform, and the tint t must give t times the spot's CMYK.
TEST(ColorSpace, ReportlabSeparationTints) {
  // Each data line holds a spot name, a tint, the expected C, M, Y and K as fractions, and the
  // rest of the line as the calculator program. Blank lines and lines starting with '#' are
  // skipped.
  std::ifstream in(TEST_DATA_DIR "/colorspace/reportlab_separation.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int spots = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string spot;
    double tint, c, m, y, k;
    fields >> spot >> tint >> c >> m >> y >> k;
    std::string program;
    // std::ws drops the spaces before the program, so the whole remainder, braces included,
    // becomes the function body.
    std::getline(fields >> std::ws, program);
    SpacePtr sep = good(arr({name("Separation"), name(spot.c_str()), name("DeviceCMYK"),
                             calculator(nums({0, 1}), nums({0, 1, 0, 1, 0, 1, 0, 1}), program)}));
    ASSERT_NE(sep, nullptr) << line;
    GfxComponents tints = colour({doubleToComp(tint)});
    GfxCmykValue cmyk;
    sep->toCmyk(&tints, &cmyk);
    // A tolerance of two units out of 65536 covers the rounding between the calculator's doubles
    // and the fixed-point result.
    EXPECT_NEAR(cmyk.c, c * kOne, 2) << spot;
    EXPECT_NEAR(cmyk.m, m * kOne, 2) << spot;
    EXPECT_NEAR(cmyk.y, y * kOne, 2) << spot;
    EXPECT_NEAR(cmyk.k, k * kOne, 2) << spot;
    ++spots;
  }
  // The data file holds exactly three spots. A file that reads fewer fails here, even if every
  // line that was read passed.
  EXPECT_EQ(spots, 3);
}

TEST(ColorSpace, SeparationAndDeviceNTints) {
  // Type 2: tint t to CMYK (0, 0, 0, t).
  Obj sepCmyk = arr({name("Separation"), name("Spot"), name("DeviceCMYK"), exponential({0, 0, 0, 0}, {0, 0, 0, 1}, 1)});
  // Type 4: tint t to RGB (1 - t, 1 - t / 2, 1).
  Obj sepRgb = arr({name("Separation"), name("Spot"), name("DeviceRGB"),
                    calculator(nums({0, 1}), nums({0, 1, 0, 1, 0, 1}), "{ dup 1 exch sub exch 0.5 mul 1 exch sub 1 }")});
  // A transform with fewer outputs than the alternate: RGB (t, 0, 0).
  Obj sepShort = arr({name("Separation"), name("Red"), name("DeviceRGB"), exponential({0}, {1}, 1)});
  // Type 2 with N 2 over grey: 1 - t^2 (C0 1, C1 0).
  Obj sepSquare = arr({name("Separation"), name("Spot"), name("G"), exponential({1}, {0}, 2)});
  // Two tints straight into the first two CMYK components.
  Obj devnCmyk = arr({name("DeviceN"), arr({name("Cyan"), name("Magenta")}), name("DeviceCMYK"),
                      calculator(nums({0, 1, 0, 1}), nums({0, 1, 0, 1, 0, 1, 0, 1}), "{ 0 0 }")});
  // Three tints summed into one grey.
  Obj devnGray = arr({name("DeviceN"), arr({name("A"), name("B"), name("C")}), name("DeviceGray"),
                      calculator(nums({0, 1, 0, 1, 0, 1}), nums({0, 1}), "{ add add 3 div }")});
  // A tint transform whose outputs are out of range and unclipped: the
  // identity function over RGB.
  Obj devnIdentity = arr({name("DeviceN"), arr({name("R"), name("G"), name("B")}), name("RGB"), name("Identity")});
  // Tint to RGB goes through the CMYK corner table, interpolated and truncated: tint 0.5 gives
  // (65536 + 8998) / 2 = 37267, and (65536 + 7969) / 2 = 36752.5 becomes 36752. Tint 3 is clipped
  // to the domain top, 1. A transform with one output leaves the other RGB inputs 0, so (0.5, 0,
  // 0) gives grey 9830 and CMYK (0, 0.5, 0.5, 0.5) after the common black is removed. The identity
  // transform's out-of-range outputs weigh into grey unclipped: 0.6 - 0.59 + 0.055 = 0.065, which
  // becomes 4260.
  ConversionCase cases[] = {
      {"sep cmyk 0.5", sepCmyk, colour({32768}), 32768, {37267, 36752, 36880}, {0, 0, 0, 32768}},
      {"sep cmyk 0", sepCmyk, colour({0}), kOne, {kOne, kOne, kOne}, {0, 0, 0, 0}},
      {"sep cmyk 1", sepCmyk, colour({kOne}), 0, {8998, 7969, 8224}, {0, 0, 0, kOne}},
      {"sep cmyk beyond domain", sepCmyk, colour({3 * kOne}), 0, {8998, 7969, 8224}, {0, 0, 0, kOne}},
      {"sep rgb 0.25", sepRgb, colour({16384}), 55788, {49152, 57344, kOne}, {16384, 8192, 0, 0}},
      {"sep rgb 1", sepRgb, colour({kOne}), 26542, {0, 32768, kOne}, {kOne, 32768, 0, 0}},
      {"sep short 0.5", sepShort, colour({32768}), 9830, {32768, 0, 0}, {0, 32768, 32768, 32768}},
      {"sep square 0.5", sepSquare, colour({32768}), 49152, {49152, 49152, 49152}, {0, 0, 0, 16384}},
      {"devn cmyk", devnCmyk, colour({16384, 32768}), 41288, {48798, 31707, 50436}, {16384, 32768, 0, 0}},
      {"devn gray", devnGray, colour({kOne, 32768, 0}), 32768, {32768, 32768, 32768}, {0, 0, 0, 32768}},
      {"devn identity out of range", devnIdentity, colour({2 * kOne, -kOne, 32768}), 4260, {kOne, 0, 32768},
       {0, kOne, 32768, 0}},
  };
  // The same checks as the device rows, each space's clone included.
  for (auto& c : cases) expectConversions(c);
}

TEST(ColorSpace, DefaultColorsAndDecodeRanges) {
  // A valid tint transform for the Separation and DeviceN rows. Their defaults are expected at
  // full tint.
  Obj fn = exponential({0}, {1}, 1);
  struct {
    const char* label;
    Obj space;
    std::vector<GfxCompValue> initial;  // the rest must be 0
    // Decode ranges for image samples of at most 15. Only Indexed depends on it, with range 15.
    std::vector<double> low, range;     // with maxImagePixel 15
  } cases[] = {
      {"gray", name("G"), {0}, {0}, {1}},
      {"rgb", name("RGB"), {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
      {"cmyk", name("CMYK"), {0, 0, 0, kOne}, {0, 0, 0, 0}, {1, 1, 1, 1}},
      {"CalRGB", arr({name("CalRGB"), dict({})}), {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
      {"Lab", arr({name("Lab"), dict({})}), {0, 0, 0}, {0, -100, -100}, {100, 200, 200}},
      {"Lab range without 0", arr({name("Lab"), dict({{"Range", nums({10, 20, -30, -5})}})}),
       {0, 10 * kOne, -5 * kOne}, {0, 10, -30}, {100, 10, 25}},
      {"ICC over Lab", arr({name("ICCBased"), iccStream({{"N", num(3)}, {"Alternate", arr({name("Lab"), dict({})})}})}),
       {0, 0, 0}, {0, -100, -100}, {100, 200, 200}},
      {"ICC N 4", arr({name("ICCBased"), iccStream({{"N", num(4)}})}), {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}},
      {"Indexed", arr({name("Indexed"), name("G"), num(1), str("ab")}), {0}, {0}, {15}},
      {"Separation", arr({name("Separation"), name("S"), name("G"), fn}), {kOne}, {0}, {1}},
      {"DeviceN", arr({name("DeviceN"), arr({name("A"), name("B"), name("C")}), name("G"), fn}),
       {kOne, kOne, kOne}, {0, 0, 0}, {1, 1, 1}},
      {"Pattern", name("Pattern"), {}, {}, {}},
  };
  for (auto& c : cases) {
    SpacePtr space = good(c.space);
    ASSERT_NE(space, nullptr) << c.label;
    GfxComponents initial;
    // Filled with a byte pattern so that any component the space does not set shows up, since all
    // of them past its own count must be written as 0.
    std::memset(&initial, 0x5a, sizeof initial);
    space->defaultColor(&initial);
    for (int i = 0; i < kGfxMaxComponents; ++i) {
      // Lab's default a and b lie inside its Range: [10, 20] gives a = 10, and [-30, -5] gives b =
      // -5. CMYK defaults to black, Separation and DeviceN to full tint, and Pattern sets none of
      // its own.
      GfxCompValue expected = i < static_cast<int>(c.initial.size()) ? c.initial[i] : 0;
      EXPECT_EQ(initial.c[i], expected) << c.label << " component " << i;
    }
    double low[kGfxMaxComponents], range[kGfxMaxComponents];
    // Lab's decode low and range come from its Range: a gets a low of 10 and a range of 20 - 10,
    // and b gets -30 and 25.
    space->defaultDecodeRanges(low, range, 15);
    // The expected vectors must have exactly as many entries as the space has components, so the
    // test cannot pass by checking too few of them.
    ASSERT_EQ(static_cast<int>(c.low.size()), space->componentCount()) << c.label;
    for (size_t i = 0; i < c.low.size(); ++i) {
      EXPECT_EQ(low[i], c.low[i]) << c.label << " low " << i;
      EXPECT_EQ(range[i], c.range[i]) << c.label << " range " << i;
    }
  }
}

TEST(ColorSpace, ByteOperations) {
  SpacePtr gray = good(name("G"));
  SpacePtr rgb = good(name("RGB"));
  SpacePtr cmyk = good(name("CMYK"));
  SpacePtr lab = good(arr({name("Lab"), dict({})}));
  // Palette entry 0 is red and entry 1 is 0x0080ff.
  SpacePtr idx = good(arr({name("Indexed"), name("DeviceRGB"), num(1), str("\xff\0\0\0\x80\xff", 6)}));
  SpacePtr icc = good(arr({name("ICCBased"), iccStream({{"N", num(3)}})}));

  const unsigned char grayIn[] = {0, 128, 255};
  unsigned packed[4];
  unsigned char bytes[4];
  // Grey bytes go to packed 0xRRGGBB, with each byte repeated in all three channels.
  gray->bytesToPackedRgb(grayIn, packed, 3);
  EXPECT_EQ(packed[1], 0x808080u);
  EXPECT_EQ(packed[2], 0xffffffu);
  gray->bytesToGrayBytes(grayIn, bytes, 3);
  EXPECT_EQ(bytes[1], 128);

  const unsigned char rgbIn[] = {255, 0, 0, 10, 20, 30};
  rgb->bytesToPackedRgb(rgbIn, packed, 2);
  EXPECT_EQ(packed[0], 0xff0000u);
  EXPECT_EQ(packed[1], 0x0a141eu);
  rgb->bytesToGrayBytes(rgbIn, bytes, 2);
  EXPECT_EQ(bytes[0], 76);  // 19595 * 255 >> 16
  // ICC with N 3 and no alternate packs bytes as DeviceRGB does.
  icc->bytesToPackedRgb(rgbIn, packed, 2);
  EXPECT_EQ(packed[1], 0x0a141eu);

  // Generic: each byte is scaled by 256, so 255 is 65280.
  const unsigned char cmykIn[] = {0, 0, 0, 0, 255, 0, 0, 0};
  // The generic path scales each byte by 256. The second pixel's C = 65280 gives grey 65536 - 0.3
  // × 65280 = 45952, then 45952 × 255 / 65536 = 178.8, which becomes 179.
  cmyk->bytesToGrayBytes(cmykIn, bytes, 2);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 179);
  cmyk->bytesToPackedRgb(cmykIn, packed, 2);
  EXPECT_EQ(packed[0], 0xffffffu);
  const unsigned char labIn[] = {0, 0, 0};
  // Lab bytes of 0 give L = 0, which packs to black.
  lab->bytesToPackedRgb(labIn, packed, 1);
  EXPECT_EQ(packed[0], 0u);

  // Indexed: each byte is an index, clamped to hival.
  std::vector<unsigned char> idxIn(200);
  // Index 250 is past hival 1, so it is clamped to entry 1. The expectations show every third
  // pixel red and the others 0x0080ff. The 200 pixels cover a long run as well as a short one.
  for (int i = 0; i < 200; ++i) idxIn[i] = static_cast<unsigned char>(i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 250));
  std::vector<unsigned> idxOut(200);
  idx->bytesToPackedRgb(idxIn.data(), idxOut.data(), 200);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(idxOut[i], i % 3 == 0 ? 0xff0000u : 0x0080ffu) << i;
}

// --- Nesting ------------------------------------------------------------------

TEST(ColorSpace, NestingIsBounded) {
  // [/Pattern [/Pattern ... /DeviceRGB]]: the nesting bound is reached.
  auto nested = [](int depth) {
    // Each loop turn wraps the previous space in one more [/Pattern ...] array, so depth counts
    // the Pattern levels over DeviceRGB.
    Obj space = name("DeviceRGB");
    for (int i = 0; i < depth; ++i) space = arr({name("Pattern"), space});
    return space;
  };
  // The deepest nesting allowed still parses without a message. One level more fails as a whole.
  EXPECT_NE(good(nested(kMaxColorSpaceDepth)), nullptr);
  Parsed deep = parse(nested(kMaxColorSpaceDepth + 1));
  EXPECT_EQ(deep.space, nullptr);
  std::string expected = "Error: Color space nested too deeply\n";
  // After the depth message, each enclosing Pattern level that unwinds adds its own message. That
  // is kMaxColorSpaceDepth of them.
  for (int i = 0; i < kMaxColorSpaceDepth; ++i) expected += "Error: Bad Pattern color space (underlying color space)\n";
  EXPECT_EQ(deep.err, expected);

  // An Indexed space whose base is the space itself.
  Obj self = arr({name("Indexed")});
  // The array's second element is a copy of the array object itself, so the Indexed base refers to
  // the space being parsed. hival 0 and a three-byte table make every other part valid, so only
  // the self-reference fails.
  PdfArray* a = self.get()->getArray();
  {
    PdfObject me;
    self.get()->copyTo(&me);
    a->add(&me);
    PdfObject hival = num(0).take();
    a->add(&hival);
    PdfObject lookup = str("abc").take();
    a->add(&lookup);
  }
  Parsed cycle = parse(self);
  EXPECT_EQ(cycle.space, nullptr);
  // The self-reference is reported, then the Indexed space fails for its base. The decRef that
  // follows removes the array's reference to itself, which would otherwise keep it alive after its
  // holder is released.
  EXPECT_EQ(cycle.err, "Error: Color space refers to itself\nError: Bad Indexed color space (base color space)\n");
  // The array holds a reference to itself: drop that one so that releasing
  // the holder frees it.
  a->decRef();

  // The same space met twice side by side is no cycle.
  Obj rgb = arr({name("ICCBased"), iccStream({{"N", num(3)}})});
  // rgb appears inside a deeper Pattern of the same expression. This must parse, so that only a
  // space containing itself counts as a cycle.
  EXPECT_NE(good(arr({name("Pattern"), arr({name("Pattern"), rgb})})), nullptr);
}

// --- Bounded mutation -----------------------------------------------------------

// Builds random colour-space objects from pieces that readers meet in
// files, good and bad, and runs every operation on what parses.
class SpaceMutator {
 public:
  // A fixed seed repeats the same sequence of objects on every run.
  explicit SpaceMutator(unsigned seed) : rng(seed) {}

  Obj space(int depth) {
    static const char* const names[] = {"DeviceGray", "G", "DeviceRGB", "RGB", "DeviceCMYK", "CMYK", "Pattern",
                                        "Lab", "CalRGB", "Indexed", "Foo"};
    // Past depth 4 only a name or a number is chosen, which ends the recursion. The default case
    // takes the ninth choice, Pattern.
    switch (pick(depth > 4 ? 2 : 9)) {
      case 0:
        // "Foo" and the bare names of spaces that need arrays (Lab, CalRGB, Indexed) exercise the
        // name-error path.
        return name(names[pick(11)]);
      case 1:
        return number();
      case 2:
        // BlackPoint has 2 or 3 numbers, so both the ignored and the accepted length occur.
        return arr({name(pick(2) ? "CalGray" : "CalRGB"), dict({{"WhitePoint", numbers(3)}, {"Gamma", number()},
                                                                {"Matrix", numbers(9)}, {"BlackPoint", numbers(2 + pick(2))}})});
      case 3:
        return arr({name("Lab"), dict({{"WhitePoint", numbers(3)}, {"Range", numbers(3 + pick(2))}})});
      case 4: {
        // N is usually an integer from -1 to 4, otherwise a number from the list. One in three has
        // a null Alternate.
        Obj d = dict({{"N", pick(4) ? num(static_cast<int>(pick(6)) - 1) : number()}, {"Alternate", pick(3) ? space(depth + 1) : null()}});
        // One in eight ICC entries is a bare dictionary instead of a stream.
        return arr({name("ICCBased"), pick(8) ? stream(d, "x") : d});
      }
      case 5: {
        // hival is usually 0 to 5. One in eight is drawn from -20 to 279, outside the allowed
        // range on both sides.
        int hival = pick(8) ? static_cast<int>(pick(6)) : static_cast<int>(pick(300)) - 20;
        // Usually 40 bytes for each entry, which is enough for any base of up to 32 components.
        // Otherwise 0 to 9 bytes, which is often too short. A negative hival always takes the
        // short length.
        int length = pick(8) && hival >= 0 ? 40 * (hival + 1) : static_cast<int>(pick(10));
        std::string lookup(length, '\0');
        for (char& ch : lookup) ch = static_cast<char>(pick(256));
        Obj table = pick(2) ? str(lookup) : stream(dict({}), lookup);
        return arr({name(pick(2) ? "Indexed" : "I"), space(depth + 1), pick(8) ? num(hival) : number(), table});
      }
      case 6:
        return arr({name("Separation"), pick(8) ? name("Spot") : number(), space(depth + 1), function()});
      case 7: {
        Obj names = nums({});
        // Usually 0 to 4 colorants, sometimes up to 39, past the 32 cap. One name in sixteen is
        // replaced by a number.
        int n = pick(8) ? pick(5) : pick(40);
        for (int i = 0; i < n; ++i) {
          PdfObject v = (pick(16) ? name("N") : number()).take();
          names.get()->getArray()->add(&v);
        }
        // With or without the attributes dictionary, giving the four- and five-element forms.
        return pick(2) ? arr({name("DeviceN"), names, space(depth + 1), function()})
                       : arr({name("DeviceN"), names, space(depth + 1), function(), dict({})});
      }
      default:
        return pick(2) ? arr({name("Pattern"), space(depth + 1)}) : arr({name("Pattern")});
    }
  }

  // The result lies from 0 to n - 1. n must not be 0, which every call here keeps.
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng() % n); }

  Obj number() {
    // Values include the extremes 1e300 and -1e300, 0.5 and 3.5 for non-integers, and 32 and 33 at
    // the component cap.
    static const double values[] = {0, 1, -1, 0.5, 2, 255, 256, -100, 1e300, -1e300, 3.5, 32, 33, 7};
    return num(values[pick(14)]);
  }

  Obj numbers(int n) {
    Obj a = nums({});
    for (int i = 0; i < n; ++i) {
      // One element in twelve is a name, which makes the whole array malformed.
      PdfObject v = (pick(12) ? number() : name("x")).take();
      a.get()->getArray()->add(&v);
    }
    return a;
  }

  Obj function() {
    switch (pick(5)) {
      case 0:
        return name("Identity");
      case 1:
        return dict({{"FunctionType", num(2)}, {"Domain", nums({0, 1})}, {"C0", numbers(pick(5))},
                     {"C1", numbers(pick(5))}, {"N", number()}});
      case 2: {
        // Programs that leave too few or too many outputs, or that divide by zero, take ln, take
        // sqrt of -1, or produce huge values.
        static const char* const programs[] = {"{ }", "{ dup dup }", "{ 0 div }", "{ ln }", "{ pop 1 2 3 4 }",
                                               "{ dup mul 1 exch sub }", "{ -1 sqrt }", "{ 1e30 mul dup }"};
        return stream(dict({{"FunctionType", num(4)}, {"Domain", numbers(2 * (1 + pick(3)))},
                            {"Range", numbers(2 * pick(5))}}),
                      programs[pick(8)]);
      }
      case 3: {
        // 0 to 15 sample bytes, which is often fewer than Size and Range require.
        std::string samples(pick(16), '\0');
        for (char& ch : samples) ch = static_cast<char>(pick(256));
        return stream(dict({{"FunctionType", num(0)}, {"Domain", numbers(2)}, {"Range", numbers(2 * (1 + pick(4)))},
                            {"Size", nums({static_cast<double>(1 + pick(3))})}, {"BitsPerSample", num(8)}}),
                      samples);
      }
      default:
        return number();
    }
  }

  GfxComponents colourValues() {
    // Values include 0, one, just below zero, just above one, both int extremes, and ±100 and 255
    // for Lab-sized ranges.
    static const GfxCompValue values[] = {0, 65536, 32768, -1, 70000, -2147483647 - 1, 2147483647, 255 * 65536,
                                          100 * 65536, -100 * 65536};
    GfxComponents c;
    // Every one of kGfxMaxComponents components gets a value, not just the space's count, so a
    // conversion that reads past its count still sees defined data.
    for (int i = 0; i < kGfxMaxComponents; ++i) c.c[i] = values[pick(10)];
    return c;
  }

 private:
  std::mt19937 rng;
};

void exercise(const GfxColorSpace* space, SpaceMutator* mut) {
  // Each conversion must stay in the range from 0 to kOne whatever the inputs. A failed ASSERT
  // returns from exercise, and the caller then checks HasFatalFailure.
  for (int round = 0; round < 4; ++round) {
    GfxComponents c = mut->colourValues();
    GfxCompValue gray;
    GfxRgbValue rgb;
    GfxCmykValue cmyk;
    space->toGray(&c, &gray);
    space->toRgb(&c, &rgb);
    space->toCmyk(&c, &cmyk);
    for (GfxCompValue v : {gray, rgb.r, rgb.g, rgb.b, cmyk.c, cmyk.m, cmyk.y, cmyk.k}) {
      ASSERT_GE(v, 0);
      ASSERT_LE(v, kOne);
    }
  }
  GfxComponents initial;
  space->defaultColor(&initial);
  double low[kGfxMaxComponents], range[kGfxMaxComponents];
  // 255 is passed as the largest image sample for the default decode ranges.
  space->defaultDecodeRanges(low, range, 255);
  int n = space->componentCount();
  // The component count must lie in the range from 0 to kGfxMaxComponents, since buffers sized by
  // it follow.
  ASSERT_GE(n, 0);
  ASSERT_LE(n, kGfxMaxComponents);
  // Exactly n bytes per pixel, so that a read past them shows.
  std::vector<unsigned char> in(static_cast<size_t>(n) * 3 + 1);
  // in has one spare byte. exact copies only n × 3 of them into a heap block of that size, so a
  // conversion that reads a byte too far goes past the block.
  for (auto& b : in) b = static_cast<unsigned char>(mut->pick(256));
  std::unique_ptr<unsigned char[]> exact(new unsigned char[n * 3]);
  std::memcpy(exact.get(), in.data(), static_cast<size_t>(n) * 3);
  unsigned packed[3];
  unsigned char grays[3];
  space->bytesToPackedRgb(exact.get(), packed, 3);
  space->bytesToGrayBytes(exact.get(), grays, 3);

  static const int bitsChoices[] = {1, 2, 4, 8, 16, 0, 12, 32};
  // Bit depths include the invalid 0, 12 and 32 next to the usual ones.
  int bits = bitsChoices[mut->pick(8)];
  // Two maps in three get no Decode array. The rest get 2n numbers, or 2(n + 1) a third of the
  // time, a length that does not match.
  Obj decode = mut->pick(3) ? null() : mut->numbers(2 * (mut->pick(3) ? n : n + 1));
  GfxImagePixelMap map(bits, decode.get(), space->clone());
  // The copy is exercised too, so copying must keep a map that converts on its own.
  GfxImagePixelMap copy(map);
  for (const GfxImagePixelMap* m : {&map, &copy}) {
    unsigned char pixel[kGfxMaxComponents];
    for (auto& b : pixel) b = static_cast<unsigned char>(mut->pick(256));
    GfxCompValue gray;
    GfxRgbValue rgb;
    GfxCmykValue cmyk;
    GfxComponents comps;
    m->pixelToGray(pixel, &gray);
    m->pixelToRgb(pixel, &rgb);
    m->pixelToCmyk(pixel, &cmyk);
    m->pixelToComponents(pixel, &comps);
    // At least one byte per pixel, so a space of zero components still gets a buffer.
    int perPixel = m->componentCount() > 0 ? m->componentCount() : 1;
    std::unique_ptr<unsigned char[]> line(new unsigned char[perPixel * 3]);
    for (int i = 0; i < perPixel * 3; ++i) line[i] = static_cast<unsigned char>(mut->pick(256));
    m->lineToPackedRgb(line.get(), packed, 3);
    m->lineToGrayBytes(line.get(), grays, 3);
  }
}

// --- What a tint transform gave, kept ----------------------------------------

// A tint transform that counts its runs.
class CountedFunction : public Function {
 public:
  // The counter is shared, not owned, and the input and output counts are copied from the wrapped
  // function.
  CountedFunction(Function* innerA, int* runsA) : inner(innerA), runs(runsA) {
    m = inner->inputCount();
    n = inner->outputCount();
  }
  // Owns the wrapped function and deletes it with itself.
  ~CountedFunction() override { delete inner; }
  // A clone wraps a clone of the inner function but counts into the same int, so the runs of a
  // space and its clones add up together.
  Function* clone() const override { return new CountedFunction(inner->clone(), runs); }
  int kind() const override { return inner->kind(); }
  void evaluate(const double* in, double* out) const override {
    // Every evaluation is counted before it is delegated, so the count is exactly the number of
    // times the transform ran.
    ++*runs;
    inner->evaluate(in, out);
  }
  bool isValid() const override { return true; }

 private:
  Function* inner;
  int* runs;
};

// The parsed space again, its tint transform counted.
SpacePtr countedCopy(const GfxColorSpace* space, int* runs) {
  // Rebuilds the space from clones of its parts with the transform wrapped, so the test counts the
  // transform's runs without touching the parsed space. Any kind other than Separation is taken to
  // be DeviceN.
  if (space->kind() == csSeparation) {
    auto sep = static_cast<const GfxSeparationColorSpace*>(space);
    return SpacePtr(new GfxSeparationColorSpace(sep->colorantName()->clone(), sep->alternateSpace()->clone(),
                                                new CountedFunction(sep->tintTransform()->clone(), runs)));
  }
  auto devn = static_cast<const GfxDeviceNColorSpace*>(space);
  int n = devn->componentCount();
  // The names array is allocated with allocArray, one cloned name per colorant, and passed with
  // the count to the constructor.
  ByteString** names = static_cast<ByteString**>(allocArray(n, sizeof(ByteString*)));
  for (int i = 0; i < n; ++i) names[i] = devn->colorantName(i)->clone();
  return SpacePtr(new GfxDeviceNColorSpace(n, names, devn->alternateSpace()->clone(),
                                           new CountedFunction(devn->tintTransform()->clone(), runs)));
}

struct Conversions {
  GfxCompValue gray;
  GfxRgbValue rgb;
  GfxCmykValue cmyk;
};

Conversions convert(const GfxColorSpace* space, const GfxComponents& c) {
  Conversions out;
  space->toGray(&c, &out.gray);
  space->toRgb(&c, &out.rgb);
  space->toCmyk(&c, &out.cmyk);
  return out;
}

// The conversions by their definition: the tint transform run on the tints,
// its outputs converted in the alternate space.
Conversions uncached(const Function* func, const GfxColorSpace* alt, const GfxComponents& c, int nTints) {
  // Zero-filled, so the inputs past nTints and any outputs the function does not write are 0,
  // matching what colour() leaves in the unused components.
  double in[kGfxMaxComponents] = {0}, out[kGfxMaxComponents] = {0};
  for (int i = 0; i < nTints; ++i) in[i] = compToDouble(c.c[i]);
  func->evaluate(in, out);
  GfxComponents altColour = {};
  // Every output slot is converted, and the slots past the function's outputs are 0.
  for (int i = 0; i < kGfxMaxComponents; ++i) altColour.c[i] = doubleToComp(out[i]);
  return convert(alt, altColour);
}

void expectSame(const Conversions& a, const Conversions& b, const std::string& where) {
  EXPECT_EQ(a.gray, b.gray) << where;
  // Channels are compared together, so one failure reports the whole colour.
  EXPECT_TRUE(a.rgb.r == b.rgb.r && a.rgb.g == b.rgb.g && a.rgb.b == b.rgb.b) << where;
  EXPECT_TRUE(a.cmyk.c == b.cmyk.c && a.cmyk.m == b.cmyk.m && a.cmyk.y == b.cmyk.y && a.cmyk.k == b.cmyk.k)
      << where;
}

// A Separation or DeviceN space gives for every tint what its transform gives
// run afresh, however often and in whatever order the tints come, through
// the space and its clones alike (they share what the transform gave), and
// runs its transform once for each tint: tints that differ only in a later
// component are different tints, and a long run of new tints pushes out none
// of the results still given.
TEST(ColorSpace, TintTransformResultsKeptExactly) {
  struct Case {
    const char* label;
    Obj space;
  };
  // Tint t becomes CMYK (0.9t, 0.2t, 0.05t, 0.1t). Each "dup k mul exch" leaves one scaled copy
  // below t.
  const std::string toCmyk = "{ dup 0.9 mul exch dup 0.2 mul exch dup 0.05 mul exch 0.1 mul }";
  // The DeviceN of 2 program turns tints a and b into RGB (ab, b, 1 - a). The DeviceN of 3 program
  // gives 0.6(a + 0.25b + 0.125c).
  Case cases[] = {
      {"Separation, calculator to CMYK",
       arr({name("Separation"), name("Spot"), name("DeviceCMYK"), calculator(nums({0, 1}), nums({0, 1, 0, 1, 0, 1, 0, 1}),
                                                                            toCmyk)})},
      {"Separation, exponential to grey", arr({name("Separation"), name("Spot"), name("DeviceGray"),
                                               colourkit::exponential({0.2}, {0.9}, 2)})},
      {"DeviceN of 2, calculator to RGB",
       arr({name("DeviceN"), arr({name("A"), name("B")}), name("DeviceRGB"),
            calculator(nums({0, 1, 0, 1}), nums({0, 1, 0, 1, 0, 1}), "{ 2 copy mul 3 1 roll exch 1 exch sub }")})},
      {"DeviceN of 3, calculator to grey",
       arr({name("DeviceN"), arr({name("A"), name("B"), name("C")}), name("DeviceGray"),
            calculator(nums({0, 1, 0, 1, 0, 1}), nums({0, 1}), "{ 0.5 mul add 0.25 mul add 0.6 mul }")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpacePtr parsed = good(c.space);
    ASSERT_NE(parsed, nullptr);
    const int nTints = parsed->componentCount();
    // The reference results use the parsed space's own transform, which is never counted.
    const Function* func = parsed->kind() == csSeparation
                               ? static_cast<const GfxSeparationColorSpace*>(parsed.get())->tintTransform()
                               : static_cast<const GfxDeviceNColorSpace*>(parsed.get())->tintTransform();
    const GfxColorSpace* alt = parsed->kind() == csSeparation
                                   ? static_cast<const GfxSeparationColorSpace*>(parsed.get())->alternateSpace()
                                   : static_cast<const GfxDeviceNColorSpace*>(parsed.get())->alternateSpace();
    // Distinct tints: steps of the first component, and the same first
    // component with the later ones changed (each only by one unit, too).
    std::vector<GfxComponents> tints;
    // 41 steps of the first component, with the later components held at kOne/3 and 7.
    for (int k = 0; k <= 40; ++k) tints.push_back(colour({k * kGfxCompOne / 40, kGfxCompOne / 3, 7}));
    for (int later = 1; later < nTints; ++later) {
      for (GfxCompValue v : {0, 1, 2, 30000, kGfxCompOne}) {
        // The first component kOne/2 equals step k = 20 above. Only the later component tells
        // these tints apart. For a Separation nTints is 1, so none are added.
        GfxComponents t = colour({kGfxCompOne / 2, kGfxCompOne / 3, 7});
        t.c[later] = v;
        tints.push_back(t);
      }
    }
    std::vector<Conversions> expected;
    // The reference results are computed once, before any space conversion runs.
    for (const GfxComponents& t : tints) expected.push_back(uncached(func, alt, t, nTints));

    int runs = 0;
    SpacePtr space = countedCopy(parsed.get(), &runs);
    SpacePtr clone(space->clone());
    // Three passes, forward, backward and forward again, alternating between the space and its
    // clone. Tints seen before must come back unchanged whichever of the two converts them.
    for (int pass = 0; pass < 3; ++pass) {
      for (size_t i = 0; i < tints.size(); ++i) {
        size_t k = pass == 1 ? tints.size() - 1 - i : i;
        expectSame(convert(i % 2 ? clone.get() : space.get(), tints[k]), expected[k],
                   "pass " + std::to_string(pass) + ", tint " + std::to_string(k));
      }
    }
    // Each distinct tint ran the transform once over all three passes and both spaces. So results
    // are shared between clone and source and were never recomputed.
    EXPECT_EQ(runs, static_cast<int>(tints.size()));

    // Many more new tints than are kept, then the first ones again.
    for (int k = 0; k < 3000; ++k) {
      // The second component k differs for every new tint. The first, 37k mod 65536, also differs
      // for each k below 3000 because 37 is odd, so a Separation sees 3000 new tints too.
      GfxComponents t = colour({(k * 37) % kGfxCompOne, k, 7});
      expectSame(convert(space.get(), t), uncached(func, alt, t, nTints), "new tint " + std::to_string(k));
    }
    // The first tints must still convert exactly after the flood of new ones.
    for (size_t k = 0; k < tints.size(); ++k)
      expectSame(convert(clone.get(), tints[k]), expected[k], "again, tint " + std::to_string(k));
    // Stops after the first case that fails, so one fault does not repeat its messages for every
    // case.
    if (HasFailure()) return;
  }
}

TEST(ColorSpace, BoundedMutation) {
  // The fixed seed makes every run build the same 3000 objects, so a failure can be reproduced.
  SpaceMutator mut(20261214);
  // Messages from the many bad objects are silenced, and the previous setting is restored at the
  // end.
  bool quiet = errorsQuiet();
  setErrorsQuiet(true);
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    Obj value = mut.space(0);
    std::unique_ptr<GfxColorSpace> space(GfxColorSpace::fromObject(value.get()));
    if (!space) continue;
    ++parsed;
    // Only the clone is exercised, after its source is gone, so it must not depend on the source.
    std::unique_ptr<GfxColorSpace> copy(space->clone());
    space.reset();
    exercise(copy.get(), &mut);
    // An ASSERT failure inside exercise ends the run here rather than going on to further objects.
    if (HasFatalFailure()) break;
  }
  setErrorsQuiet(quiet);
  // More than 300 of the 3000 objects must parse, so the operations run on a real share of the
  // spaces.
  EXPECT_GT(parsed, 300);
}

}  // namespace
