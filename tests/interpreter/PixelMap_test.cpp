// Image pixel maps: decoded table entries, Indexed and Separation tables
// against the spaces' own conversions, 1- to 16-bit samples, invalid maps,
// copies and the line converters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ColourTestKit.h"
#include "ObjectBuilder.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxImagePixelMap.h"

using namespace testobj;

namespace {

using colourkit::kOne;

// Parses a colour space from a PDF object and fails the test if none comes back or if anything
// reached standard error. The captured text is attached to the failure so the parser's own message
// shows.
GfxColorSpace* space(const Obj& value) {
  testing::internal::CaptureStderr();
  GfxColorSpace* s = GfxColorSpace::fromObject(value.get());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(s, nullptr) << err;
  EXPECT_EQ(err, "");
  return s;
}

typedef std::unique_ptr<GfxImagePixelMap> MapPtr;

// Hands the Decode object and the freshly parsed space to the map's constructor. A null Decode
// object gives the space's default ranges: in Getters, a Lab map built with null() reports a
// lightness range topping at 100.
MapPtr makeMap(int bits, const Obj& decode, const Obj& spaceObj) {
  return MapPtr(new GfxImagePixelMap(bits, decode.get(), space(spaceObj)));
}

using colourkit::exponential;

// A DeviceRGB palette with highest index 1. The cases below expect index 0 to convert to full red
// and index 1 to full green. They also expect any larger index to read as 1.
Obj rgbPalette() { return arr({name("Indexed"), name("DeviceRGB"), num(1), str("\xff\0\0\0\xff\0", 6)}); }

// One row of DecodedPixels: the raw sample bytes of a single pixel and the 16.16 RGB and gray
// values it must convert to.
struct PixelCase {
  const char* label;
  int bits;
  Obj decode;
  Obj space;
  std::vector<unsigned char> samples;
  GfxRgbValue rgb;
  GfxCompValue gray;
};

// Worked values for the cases below. An 8-bit 128 is 128/255 of full scale, 32896. A 2-bit 1 and a
// 4-bit 5 are both a third, 21845. Sample 255 under Decode [0.2 0.4] lands on 0.4, which is 26214.
// A 16-bit Separation byte of 64 reads as 64/255, which is 16448.
TEST(PixelMap, DecodedPixels) {
  PixelCase cases[] = {
      {"gray 8 white", 8, null(), name("G"), {255}, {kOne, kOne, kOne}, kOne},
      {"gray 8 mid", 8, null(), name("G"), {128}, {32896, 32896, 32896}, 32896},
      {"gray 8 black", 8, null(), name("G"), {0}, {0, 0, 0}, 0},
      {"gray 1 decode [1 0], 0", 1, nums({1, 0}), name("G"), {0}, {kOne, kOne, kOne}, kOne},
      {"gray 1 decode [1 0], 1", 1, nums({1, 0}), name("G"), {1}, {0, 0, 0}, 0},
      {"gray 2 one third", 2, null(), name("G"), {1}, {21845, 21845, 21845}, 21845},
      {"gray 2 byte above max reads as max", 2, null(), name("G"), {7}, {kOne, kOne, kOne}, kOne},
      {"gray 4", 4, null(), name("G"), {5}, {21845, 21845, 21845}, 21845},
      {"gray 8 decode [0.2 0.4]", 8, nums({0.2, 0.4}), name("G"), {255}, {26214, 26214, 26214}, 26214},
      {"rgb 8 decode inverts red", 8, nums({1, 0, 0, 1, 0, 1}), name("RGB"), {0, 255, 128}, {kOne, kOne, 32896},
       61946},
      {"cmyk 8 black", 8, null(), name("CMYK"), {0, 0, 0, 255}, {8998, 7969, 8224}, 0},
      {"indexed 0", 8, null(), rgbPalette(), {0}, {kOne, 0, 0}, 19661},
      {"indexed 1", 8, null(), rgbPalette(), {1}, {0, kOne, 0}, 38666},
      {"indexed 2 clamps to 1", 8, null(), rgbPalette(), {2}, {0, kOne, 0}, 38666},
      {"indexed 255 clamps to 1", 8, null(), rgbPalette(), {255}, {0, kOne, 0}, 38666},
      {"indexed 1 bit", 1, null(), rgbPalette(), {1}, {0, kOne, 0}, 38666},
      {"indexed decode [1 0]", 1, nums({1, 0}), rgbPalette(), {1}, {kOne, 0, 0}, 19661},
      {"separation 8 over cmyk", 8, null(),
       arr({name("Separation"), name("S"), name("CMYK"), exponential({0, 0, 0, 0}, {0, 0, 0, 1})}), {255},
       {8998, 7969, 8224}, 0},
      {"separation 8 over rgb, decode [1 0]", 8, nums({1, 0}),
       arr({name("Separation"), name("S"), name("RGB"), exponential({1, 1, 1}, {0, 0.5, 1})}), {255},
       {kOne, kOne, kOne}, kOne},
      // 16 bits: each byte is the high byte of its sample.
      {"rgb 16", 16, null(), name("RGB"), {255, 128, 0}, {kOne, 32896, 0}, 39069},
      {"gray 16 decode [0 2]", 16, nums({0, 2}), name("G"), {128}, {kOne, kOne, kOne}, kOne},
      {"gray 16 decode [1 0]", 16, nums({1, 0}), name("G"), {255}, {0, 0, 0}, 0},
      {"separation 16", 16, null(),
       arr({name("Separation"), name("S"), name("G"), exponential({0}, {1})}), {64}, {16448, 16448, 16448}, 16448},
  };
  // Each case builds its own map, so a failure carries the label of the case that produced it.
  for (auto& c : cases) {
    MapPtr map = makeMap(c.bits, c.decode, c.space);
    // An invalid map would make the conversions below meaningless, so the case stops here.
    ASSERT_TRUE(map->isValid()) << c.label;
    GfxRgbValue rgb;
    GfxCompValue gray;
    map->pixelToRgb(c.samples.data(), &rgb);
    map->pixelToGray(c.samples.data(), &gray);
    EXPECT_EQ(rgb.r, c.rgb.r) << c.label;
    EXPECT_EQ(rgb.g, c.rgb.g) << c.label;
    EXPECT_EQ(rgb.b, c.rgb.b) << c.label;
    EXPECT_EQ(gray, c.gray) << c.label;
  }
}

// The components are the samples after Decode and before any palette or tint lookup. An Indexed
// sample stays an index, so 7 gives 7.0, which is 458752 in 16.16. Lab bytes 255, 0, 255 give 100,
// -100, 100. A byte b in a 16-bit map reads as b/255 of its range, so 128 under Decode [0 2] gives
// 256/255, which is 65793. A range of 1e300 saturates at kGfxCompLimit.
TEST(PixelMap, ComponentsAreTheDecodedSamples) {
  struct {
    const char* label;
    int bits;
    Obj decode;
    Obj space;
    std::vector<unsigned char> samples;
    std::vector<GfxCompValue> expected;
  } cases[] = {
      {"indexed sample 7", 8, null(), arr({name("Indexed"), name("G"), num(9), str("0123456789")}), {7}, {458752}},
      {"indexed 4 bit, max 15", 4, null(), arr({name("Indexed"), name("G"), num(1), str("01")}), {15}, {15 * kOne}},
      {"separation tint", 8, null(), arr({name("Separation"), name("S"), name("G"), name("Identity")}), {255}, {kOne}},
      {"gray 16 decode [0 2]", 16, nums({0, 2}), name("G"), {128}, {65793}},
      {"rgb 16 full", 16, null(), name("RGB"), {255, 0, 1}, {kOne, 0, 257}},
      {"lab 8", 8, null(), arr({name("Lab"), dict({})}), {255, 0, 255}, {100 * kOne, -100 * kOne, 100 * kOne}},
      {"decode beyond the limit saturates", 8, nums({0, 1e300}), name("G"), {255}, {kGfxCompLimit}},
  };
  for (auto& c : cases) {
    MapPtr map = makeMap(c.bits, c.decode, c.space);
    ASSERT_TRUE(map->isValid()) << c.label;
    GfxComponents out;
    map->pixelToComponents(c.samples.data(), &out);
    // Only as many components as the space has are compared.
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out.c[i], c.expected[i]) << c.label << " " << i;
    // The slot right after the space's last component is expected to read 0, so no stale value is
    // left past the space's own count.
    EXPECT_EQ(out.c[c.expected.size()], 0) << c.label;
  }
}

// The tables fold the palette and the tint transform in: every sample
// value must convert as the space itself converts the decoded sample.
TEST(PixelMap, TablesAgreeWithTheSpace) {
  Obj labPalette = arr({name("Indexed"), arr({name("Lab"), dict({})}), num(3), str("\xff\x80\x80\0\0\0\x80\xff\0\x40\x20\xc0", 12)});
  Obj cmykPalette = arr({name("Indexed"), name("CMYK"), num(2), str("\xff\0\0\0\0\xff\0\0\x20\x40\x60\x80", 12)});
  Obj sepCmyk = arr({name("Separation"), name("S"), name("CMYK"), exponential({0, 0, 0, 0}, {0.2, 0.4, 0.6, 0.8})});
  // For a tint t the calculator leaves t·t, 1 − t and 0.5 on the stack: the three RGB outputs the
  // Range entry declares.
  Obj sepCalc = arr({name("Separation"), name("S"), name("RGB"),
                     stream(dict({{"FunctionType", num(4)}, {"Domain", nums({0, 1})}, {"Range", nums({0, 1, 0, 1, 0, 1})}}),
                            "{ dup dup mul exch 1 exch sub 0.5 }")});
  // The function pushes two zeros above its two inputs A and B, giving the four outputs the CMYK
  // alternate needs.
  Obj devn = arr({name("DeviceN"), arr({name("A"), name("B")}), name("CMYK"),
                  stream(dict({{"FunctionType", num(4)}, {"Domain", nums({0, 1, 0, 1})},
                               {"Range", nums({0, 1, 0, 1, 0, 1, 0, 1})}}),
                         "{ 0 0 }")});
  struct {
    const char* label;
    Obj space;
    int bits;
    Obj decode;
    int tolerance;  // the direct path rounds each tint to 16.16 first
  } cases[] = {
      {"indexed over lab", labPalette, 8, null(), 0},
      {"indexed over cmyk 2 bit", cmykPalette, 2, null(), 0},
      {"indexed decode [3 0]", cmykPalette, 2, nums({3, 0}), 0},
      {"separation exponential", sepCmyk, 8, null(), 2},
      {"separation calculator 4 bit", sepCalc, 4, null(), 2},
      {"separation 16 bit", sepCmyk, 16, null(), 2},
      {"devicen", devn, 8, null(), 0},
      {"cmyk", name("CMYK"), 8, null(), 0},
  };
  for (auto& c : cases) {
    MapPtr map = makeMap(c.bits, c.decode, c.space);
    ASSERT_TRUE(map->isValid()) << c.label;
    const GfxColorSpace* s = map->colorSpace();
    // Every byte value 0-255 is tried. Component i is offset by 77·i so that the components of one
    // pixel differ.
    for (int v = 0; v < 256; ++v) {
      unsigned char samples[kGfxMaxComponents];
      for (int i = 0; i < kGfxMaxComponents; ++i) samples[i] = static_cast<unsigned char>((v + 77 * i) & 0xff);
      if (c.bits < 8) {
        // Below 8 bits each sample is masked to its width, so a 2-bit map sees v & 3.
        for (int i = 0; i < kGfxMaxComponents; ++i) samples[i] &= (1 << c.bits) - 1;
      }
      GfxComponents decoded;
      // The decoded components feed the direct path, so both paths start from the same numbers.
      map->pixelToComponents(samples, &decoded);
      GfxRgbValue viaMap, direct;
      GfxCompValue grayMap, grayDirect;
      GfxCmykValue cmykMap, cmykDirect;
      map->pixelToRgb(samples, &viaMap);
      map->pixelToGray(samples, &grayMap);
      map->pixelToCmyk(samples, &cmykMap);
      // The direct path asks the space itself to convert the decoded components. The map's table
      // results must agree with it within the case's tolerance.
      s->toRgb(&decoded, &direct);
      s->toGray(&decoded, &grayDirect);
      s->toCmyk(&decoded, &cmykDirect);
      std::string where = std::string(c.label) + " sample " + std::to_string(v);
      EXPECT_LE(std::abs(viaMap.r - direct.r), c.tolerance) << where;
      EXPECT_LE(std::abs(viaMap.g - direct.g), c.tolerance) << where;
      EXPECT_LE(std::abs(viaMap.b - direct.b), c.tolerance) << where;
      EXPECT_LE(std::abs(grayMap - grayDirect), c.tolerance) << where;
      EXPECT_LE(std::abs(cmykMap.c - cmykDirect.c), c.tolerance) << where;
      EXPECT_LE(std::abs(cmykMap.k - cmykDirect.k), c.tolerance) << where;
    }
  }
}

// Every case must be refused by isValid. The pixel and line calls below must still run, and a copy
// must stay invalid.
TEST(PixelMap, InvalidMaps) {
  struct {
    const char* label;
    int bits;
    Obj decode;
    Obj space;
  } cases[] = {
      {"decode [0 1 0 1] for gray", 8, nums({0, 1, 0, 1}), name("G")},
      {"decode a number", 8, num(1), name("G")},
      {"decode a name", 8, name("Decode"), name("G")},
      {"decode with a name", 8, arr({num(0), name("x")}), name("G")},
      {"decode too short for rgb", 8, nums({0, 1, 0, 1}), name("RGB")},
      {"bits 0", 0, null(), name("G")},
      {"bits -1", -1, null(), name("G")},
      {"bits 12", 12, null(), name("G")},
      {"bits 32", 32, null(), name("G")},
      {"bits 17", 17, null(), rgbPalette()},
  };
  for (auto& c : cases) {
    MapPtr map = makeMap(c.bits, c.decode, c.space);
    EXPECT_FALSE(map->isValid()) << c.label;
    // An invalid map still answers without touching tables it never built.
    unsigned char samples[kGfxMaxComponents] = {255, 255, 255};
    GfxRgbValue rgb;
    GfxComponents comps;
    map->pixelToRgb(samples, &rgb);
    map->pixelToComponents(samples, &comps);
    unsigned packed[2];
    map->lineToPackedRgb(samples, packed, 2);
    // The first packed pixel of an invalid map is expected to be 0.
    EXPECT_EQ(packed[0], 0u) << c.label;
    MapPtr copy(new GfxImagePixelMap(*map));
    EXPECT_FALSE(copy->isValid()) << c.label;
  }
  // An odd-length Decode array counts whole pairs.
  EXPECT_TRUE(makeMap(8, nums({0, 1, 5}), name("G"))->isValid());
}

TEST(PixelMap, Getters) {
  // Decode pairs are read per component, so [1 0] inverts component 0: low reads 1 and high reads
  // 0.
  MapPtr map = makeMap(4, nums({1, 0, 0.25, 0.75, 0, 1}), name("RGB"));
  ASSERT_TRUE(map->isValid());
  EXPECT_EQ(map->bitsPerComponent(), 4);
  EXPECT_EQ(map->componentCount(), 3);
  EXPECT_EQ(map->colorSpace()->kind(), csDeviceRGB);
  EXPECT_EQ(map->decodeLow(0), 1);
  EXPECT_EQ(map->decodeHigh(0), 0);
  EXPECT_EQ(map->decodeLow(1), 0.25);
  EXPECT_EQ(map->decodeHigh(1), 0.75);
  // Without a Decode, Lab takes its ranges from the space: lightness 0 to 100, and a and b from
  // Range.
  MapPtr lab = makeMap(8, null(), arr({name("Lab"), dict({{"Range", nums({-20, 30, -40, 50})}})}));
  EXPECT_EQ(lab->decodeLow(1), -20);
  EXPECT_EQ(lab->decodeHigh(2), 50);
  EXPECT_EQ(lab->decodeHigh(0), 100);
  // An Indexed map's default Decode ends at 2^bits − 1, which is 15 for 4 bits.
  MapPtr idx = makeMap(4, null(), rgbPalette());
  EXPECT_EQ(idx->decodeHigh(0), 15);
}

TEST(PixelMap, LineConverters) {
  MapPtr gray = makeMap(8, null(), name("G"));
  std::vector<unsigned char> line = {0, 128, 255};
  unsigned packed[3];
  // Packed RGB holds red in bits 16-23, green in bits 8-15 and blue in bits 0-7, so gray 128 gives
  // 0x808080.
  gray->lineToPackedRgb(line.data(), packed, 3);
  EXPECT_EQ(packed[0], 0u);
  EXPECT_EQ(packed[1], 0x808080u);
  EXPECT_EQ(packed[2], 0xffffffu);

  // One bit per sample under Decode [1 0]: sample 0 becomes white (255) and sample 1 becomes
  // black.
  MapPtr inverted = makeMap(1, nums({1, 0}), name("G"));
  line = {0, 1};
  unsigned char grays[2];
  inverted->lineToGrayBytes(line.data(), grays, 2);
  EXPECT_EQ(grays[0], 255);
  EXPECT_EQ(grays[1], 0);

  // A palette image wider than one chunk of the gathering buffer.
  MapPtr idx = makeMap(8, null(), rgbPalette());
  // 300 pixels alternating between index 0 and index 1, so the expectations alternate between red
  // and green along the whole line.
  std::vector<unsigned char> indices(300);
  for (int i = 0; i < 300; ++i) indices[i] = static_cast<unsigned char>(i % 2 ? 1 : 0);
  std::vector<unsigned> out(300);
  idx->lineToPackedRgb(indices.data(), out.data(), 300);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(out[i], i % 2 ? 0x00ff00u : 0xff0000u) << i;
  std::vector<unsigned char> idxGrays(300);
  idx->lineToGrayBytes(indices.data(), idxGrays.data(), 300);
  EXPECT_EQ(idxGrays[0], 76);  // red
  EXPECT_EQ(idxGrays[1], 149);  // green

  // The tint transform runs from gray 1 at tint 0 to gray 0 at full tint. Byte 0 therefore gives
  // white and byte 255 gives black.
  MapPtr sep = makeMap(8, null(), arr({name("Separation"), name("S"), name("G"), exponential({1}, {0})}));
  line = {0, 255};
  sep->lineToGrayBytes(line.data(), grays, 2);
  EXPECT_EQ(grays[0], 255);
  EXPECT_EQ(grays[1], 0);

  // An ICC space of three components whose alternate has four: the line
  // must be read three bytes per pixel (the buffer is exactly that long).
  MapPtr icc = makeMap(8, null(),
                       arr({name("ICCBased"), stream(dict({{"N", num(3)}, {"Alternate", name("CMYK")}}), "")}));
  ASSERT_TRUE(icc->isValid());
  // Exactly six bytes on the heap, two pixels of three. A read of a fourth byte per pixel would
  // leave the allocation.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[6]{0, 0, 0, 255, 255, 255});
  icc->lineToPackedRgb(exact.get(), packed, 2);
  EXPECT_EQ(packed[0], 0xffffffu);
  GfxRgbValue rgb;
  const unsigned char pixel[3] = {0, 0, 0};
  icc->pixelToRgb(pixel, &rgb);  // the fourth component (k) reads as 0
  EXPECT_EQ(rgb.r, kOne);
}

// Spaces whose components do not fit a byte (Lab's lightness runs to 100,
// its a and b below 0; a palette or a tint over Lab): a line converts each
// pixel as the pixel conversions do, never through bytes clipped to 0-1
// (which made every Lab image black).
TEST(PixelMap, LinesOfSpacesBeyondBytes) {
  // A Lab space with an explicit white point, shared by the Lab, Decode and ICC cases.
  Obj lab = arr({name("Lab"), dict({{"WhitePoint", nums({0.9505, 1, 1.089})}})});
  struct Case {
    const char* label;
    Obj space;
    Obj decode;
    int components;
  } cases[] = {
      {"Lab", lab, null(), 3},
      {"Lab with a Decode", lab, nums({0, 100, -100, 100, -100, 100}), 3},
      {"ICC over Lab", arr({name("ICCBased"), stream(dict({{"N", num(3)}, {"Alternate", lab}}), "")}), null(), 3},
      {"palette of Lab", arr({name("Indexed"), lab, num(1), str("\x80\x20\xe0\xc0\xa0\x40", 6)}), null(), 1},
      {"tint over Lab", arr({name("Separation"), name("S"), lab, exponential({50, -60, 70}, {90, 40, -30})}), null(),
       1},
  };
  for (const Case& c : cases) {
    MapPtr map = makeMap(8, c.decode, c.space);
    ASSERT_TRUE(map->isValid()) << c.label;
    const int n = 4;
    std::vector<unsigned char> samples;
    // % binds before +, so the samples run from 20 to 249 and differ from pixel to pixel.
    for (int i = 0; i < n * c.components; ++i) samples.push_back(static_cast<unsigned char>(20 + 61 * i % 230));
    // Single-component spaces take indices or tints 0, 1, 128 and 255 instead.
    if (c.components == 1) samples = {0, 1, 128, 255};
    // Each converter is given its own fresh copy of the same samples.
    std::vector<unsigned char> line = samples;
    unsigned packed[n];
    map->lineToPackedRgb(line.data(), packed, n);
    line = samples;
    unsigned char grays[n];
    map->lineToGrayBytes(line.data(), grays, n);
    bool coloured = false;
    for (int i = 0; i < n; ++i) {
      GfxRgbValue rgb;
      map->pixelToRgb(&samples[static_cast<size_t>(i * c.components)], &rgb);
      // The expectation converts one pixel at a time and packs its bytes as red, green, blue from
      // high to low.
      unsigned want = static_cast<unsigned>(compToByte(rgb.r)) << 16 | static_cast<unsigned>(compToByte(rgb.g)) << 8 |
                      static_cast<unsigned>(compToByte(rgb.b));
      EXPECT_EQ(packed[i], want) << c.label << " pixel " << i;
      GfxCompValue gray;
      map->pixelToGray(&samples[static_cast<size_t>(i * c.components)], &gray);
      EXPECT_EQ(grays[i], compToByte(gray)) << c.label << " pixel " << i;
      // At least one pixel must be neither black nor white. Otherwise a line that clipped Lab to
      // bytes and went black or white would pass.
      coloured = coloured || (packed[i] != 0 && packed[i] != 0xffffffu);
    }
    EXPECT_TRUE(coloured) << c.label;
  }
}

TEST(PixelMap, CopyOutlivesItsSource) {
  // The source is destroyed before the copy is used. The copy's palette and tint lookups must
  // therefore not depend on the source.
  MapPtr idx = makeMap(8, null(), rgbPalette());
  MapPtr copy(new GfxImagePixelMap(*idx));
  idx.reset();
  ASSERT_TRUE(copy->isValid());
  unsigned char sample = 1;
  GfxRgbValue rgb;
  copy->pixelToRgb(&sample, &rgb);
  EXPECT_EQ(rgb.g, kOne);
  unsigned packed;
  copy->lineToPackedRgb(&sample, &packed, 1);
  EXPECT_EQ(packed, 0x00ff00u);

  // Full tint reaches {1 0 1}, so byte 255 must come out with red and blue full and green 0.
  MapPtr sep = makeMap(8, null(), arr({name("Separation"), name("S"), name("RGB"), exponential({0, 0, 0}, {1, 0, 1})}));
  MapPtr sepCopy(new GfxImagePixelMap(*sep));
  sep.reset();
  unsigned char full = 255;
  sepCopy->pixelToRgb(&full, &rgb);
  EXPECT_EQ(rgb.r, kOne);
  EXPECT_EQ(rgb.g, 0);
  EXPECT_EQ(rgb.b, kOne);
}

}  // namespace

// Only 8- or 16-bit RGB with the default Decode, written out or not, and the ICC space of three
// over RGB are expected to report plain samples. Inverted or narrowed Decodes, 4 bits, gray, CMYK
// and palettes are not.
TEST(PixelMap, PlainRgbSamplesAreTheirOwnColour) {
  // Which maps say that a pixel's RGB is its sample bytes; for those, the
  // line converter and the pixel converter give exactly those bytes for
  // every byte value of every component.
  struct {
    const char* label;
    int bits;
    Obj decode;
    Obj space;
    bool plain;
  } cases[] = {
      {"RGB 8", 8, null(), name("RGB"), true},
      {"RGB 8, default decode written out", 8, nums({0, 1, 0, 1, 0, 1}), name("RGB"), true},
      {"RGB 8 inverted", 8, nums({1, 0, 1, 0, 1, 0}), name("RGB"), false},
      {"RGB 8 narrowed", 8, nums({0, 0.5, 0, 1, 0, 1}), name("RGB"), false},
      {"RGB 4", 4, null(), name("RGB"), false},
      {"RGB 16", 16, null(), name("RGB"), true},
      {"ICC of 3 over RGB", 8, null(), arr({name("ICCBased"), stream(dict({{"N", num(3)}, {"Alternate", name("RGB")}}), "")}),
       true},
      {"ICC of 3 over CMYK", 8, null(),
       arr({name("ICCBased"), stream(dict({{"N", num(3)}, {"Alternate", name("CMYK")}}), "")}), false},
      {"gray 8", 8, null(), name("G"), false},
      {"CMYK 8", 8, null(), name("CMYK"), false},
      {"palette", 8, null(), rgbPalette(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MapPtr map = makeMap(c.bits, c.decode, c.space);
    ASSERT_TRUE(map->isValid());
    EXPECT_EQ(map->rgbIsSamples(), c.plain);
    if (!c.plain) continue;
    const int n = map->componentCount();
    for (int k = 0; k < n; ++k) {
      // Every byte value in component k, the others at 77.
      std::vector<unsigned char> line(256 * n, 77);
      for (int i = 0; i < 256; ++i) line[i * n + k] = static_cast<unsigned char>(i);
      // The expectation is read from an untouched copy, not from the buffer handed to the
      // converter.
      std::vector<unsigned char> original = line;
      std::vector<unsigned> packed(256);
      map->lineToPackedRgb(line.data(), packed.data(), 256);
      for (int i = 0; i < 256; ++i) {
        // Every plain case has three components, so the expected pixel is read three bytes at a
        // time.
        unsigned expected =
            static_cast<unsigned>(original[i * 3]) << 16 | original[i * 3 + 1] << 8 | original[i * 3 + 2];
        ASSERT_EQ(packed[i], expected) << "component " << k << " byte " << i;
        GfxRgbValue rgb;
        map->pixelToRgb(&original[i * n], &rgb);
        unsigned fromPixel =
            static_cast<unsigned>(compToByte(rgb.r)) << 16 | compToByte(rgb.g) << 8 | compToByte(rgb.b);
        ASSERT_EQ(fromPixel, expected) << "component " << k << " byte " << i;
      }
    }
  }
}
