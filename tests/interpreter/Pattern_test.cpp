// Patterns: which objects the factory accepts, the tiling pattern's entries
// with their defaults and messages, refused steps, shading patterns,
// clones, and the patterns of a PDF made by cairo.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ObjectBuilder.h"
#include "TestFiles.h"
#include "interpreter/GfxPattern.h"
#include "interpreter/GfxShading.h"

using namespace testobj;

namespace {

// Patterns from the factory are owned here, so each test frees them when they leave scope.
typedef std::unique_ptr<GfxPattern> PatternPtr;

struct ParsedPattern {
  PatternPtr pattern;
  std::string err;
};

// Captures standard error around the factory call, so that each test can compare the exact
// messages printed while parsing, or their absence.
ParsedPattern parsePattern(const Obj& value) {
  testing::internal::CaptureStderr();
  GfxPattern* pattern = GfxPattern::fromObject(value.get());
  return {PatternPtr(pattern), testing::internal::GetCapturedStderr()};
}

// Gives null both for a null pattern and for a shading pattern, so callers assert on the result
// before using it.
const GfxTilingPattern* asTiling(const PatternPtr& p) { return dynamic_cast<const GfxTilingPattern*>(p.get()); }

// Copies n doubles from an accessor's array into a vector, so a whole box or matrix compares in
// one EXPECT_EQ.
std::vector<double> values(const double* v, int n) { return std::vector<double>(v, v + n); }

// Builds a valid type 1 pattern: constant paint, tiling type 2, a 10 x 20 box with matching steps
// and resources holding only ProcSet. A case overrides one entry by passing it in extra.
Obj tilingDict(std::initializer_list<std::pair<const char*, Obj>> extra) {
  Obj d = dict({{"PatternType", num(1)}, {"PaintType", num(1)}, {"TilingType", num(2)},
                {"BBox", nums({0, 0, 10, 20})}, {"XStep", num(10)}, {"YStep", num(20)},
                {"Resources", dict({{"ProcSet", arr({name("PDF")})}})}});
  // Extra entries go first, so that the dictionary finds them before the
  // defaults above.
  Obj out = dict(extra);
  // Each default entry is appended after the extras, so a key given in extra appears twice and the
  // test relies on the lookup returning the earlier one.
  PdfDict* base = d.get()->getDict();
  for (int i = 0; i < base->count(); ++i) {
    PdfObject v;
    base->rawValueAt(i, &v);
    out.get()->getDict()->add(duplicateCString(base->keyAt(i)), &v);
  }
  return out;
}

// An axial shading in DeviceGray from (0, 0) to (1, 0) with a linear exponential function, used
// wherever a shading that parses is needed.
Obj gradient() {
  return dict({{"ShadingType", num(2)}, {"ColorSpace", name("DeviceGray")}, {"Coords", nums({0, 0, 1, 0})},
               {"Function", dict({{"FunctionType", num(2)}, {"Domain", nums({0, 1})}, {"N", num(1)}})}});
}

// Type 1 must be a stream and type 2 a dictionary, PatternType must be an integer, and a refusal
// prints nothing unless the shading itself fails to parse.
TEST(Pattern, WhatTheFactoryAccepts) {
  struct {
    const char* label;
    Obj value;
    int type;  // 0: no pattern
    const char* err;
  } cases[] = {
      {"tiling stream", stream(tilingDict({}), "0 0 10 20 re f"), 1, ""},
      {"tiling written as a dictionary", tilingDict({}), 0, ""},
      {"shading pattern", dict({{"PatternType", num(2)}, {"Shading", gradient()}}), 2, ""},
      {"shading pattern written as a stream", stream(dict({{"PatternType", num(2)}, {"Shading", gradient()}}), ""),
       0, ""},
      {"type 3", stream(tilingDict({{"PatternType", num(3)}}), ""), 0, ""},
      {"type as a real", stream(tilingDict({{"PatternType", real(1.0)}}), ""), 0, ""},
      {"no type", dict({{"Shading", gradient()}}), 0, ""},
      {"a name", name("P0"), 0, ""},
      {"shading pattern with a bad shading", dict({{"PatternType", num(2)}, {"Shading", dict({})}}), 0,
       "Error: Invalid ShadingType in shading dictionary\n"},
      {"shading pattern without a shading", dict({{"PatternType", num(2)}}), 0, ""},
  };
  for (const auto& c : cases) {
    ParsedPattern p = parsePattern(c.value);
    if (c.type == 0) {
      EXPECT_EQ(p.pattern, nullptr) << c.label;
    } else {
      ASSERT_NE(p.pattern, nullptr) << c.label;
      EXPECT_EQ(p.pattern->patternType(), c.type) << c.label;
    }
    EXPECT_EQ(p.err, c.err) << c.label;
  }
  // The typed constructors also refuse the wrong kind of object directly: a dictionary for a
  // tiling pattern, a stream for a shading pattern.
  EXPECT_EQ(GfxTilingPattern::fromStream(tilingDict({}).get()), nullptr);
  EXPECT_EQ(GfxShadingPattern::fromDict(stream(dict({{"Shading", gradient()}}), "").get()), nullptr);
}

// Each case replaces one key of the default dictionary; Matrix defaults to the identity. A missing
// or non-integer PaintType or TilingType falls back to 1 with a message, while PaintType 3 is kept
// unchecked. A non-number inside BBox or Matrix reads as 1, a BBox of the wrong length becomes [0
// 0 1 1] with a message, a Matrix of five numbers is ignored silently, and huge values are clamped
// to plus or minus 1e30.
TEST(Pattern, TilingEntriesAndDefaults) {
  struct {
    const char* label;
    Obj entry;  // replaces the key below
    const char* key;
    const char* err;
    int paint, tilingType;
    std::vector<double> bbox;
    double xStep, yStep;
    std::vector<double> matrix;
  } cases[] = {
      {"all given", nums({1, 0, 0, 2, 3, 4}), "Matrix", "", 1, 2, {0, 0, 10, 20}, 10, 20, {1, 0, 0, 2, 3, 4}},
      {"PaintType 3 is kept", num(3), "PaintType", "", 3, 2, {0, 0, 10, 20}, 10, 20, {1, 0, 0, 1, 0, 0}},
      {"PaintType missing", null(), "PaintType", "Error: Invalid or missing PaintType in pattern\n", 1, 2,
       {0, 0, 10, 20}, 10, 20, {1, 0, 0, 1, 0, 0}},
      {"TilingType a name", name("T"), "TilingType", "Error: Invalid or missing TilingType in pattern\n", 1, 1,
       {0, 0, 10, 20}, 10, 20, {1, 0, 0, 1, 0, 0}},
      {"BBox with a name", arr({num(0), num(0), name("W"), num(10)}), "BBox", "", 1, 2, {0, 0, 1, 10}, 10, 20,
       {1, 0, 0, 1, 0, 0}},
      {"BBox of 3", nums({0, 0, 10}), "BBox", "Error: Invalid or missing BBox in pattern\n", 1, 2, {0, 0, 1, 1},
       10, 20, {1, 0, 0, 1, 0, 0}},
      {"XStep real", real(2.5), "XStep", "", 1, 2, {0, 0, 10, 20}, 2.5, 20, {1, 0, 0, 1, 0, 0}},
      {"negative YStep", num(-4), "YStep", "", 1, 2, {0, 0, 10, 20}, 10, -4, {1, 0, 0, 1, 0, 0}},
      {"Matrix of 5", nums({2, 0, 0, 2, 1}), "Matrix", "", 1, 2, {0, 0, 10, 20}, 10, 20, {1, 0, 0, 1, 0, 0}},
      {"Matrix with a name", arr({num(2), num(0), num(0), name("x"), num(5), num(6)}), "Matrix", "", 1, 2,
       {0, 0, 10, 20}, 10, 20, {2, 0, 0, 1, 5, 6}},
      {"huge numbers are held to 1e30", nums({1e300, 0, 0, -1e300, 0, 0}), "Matrix", "", 1, 2, {0, 0, 10, 20}, 10,
       20, {1e30, 0, 0, -1e30, 0, 0}},
  };
  for (const auto& c : cases) {
    ParsedPattern p = parsePattern(stream(tilingDict({{c.key, c.entry}}), "q Q"));
    const GfxTilingPattern* t = asTiling(p.pattern);
    ASSERT_NE(t, nullptr) << c.label;
    EXPECT_EQ(p.err, c.err) << c.label;
    EXPECT_EQ(t->patternType(), 1);
    EXPECT_EQ(t->paintType(), c.paint) << c.label;
    EXPECT_EQ(t->tilingType(), c.tilingType) << c.label;
    EXPECT_EQ(values(t->bbox(), 4), c.bbox) << c.label;
    EXPECT_EQ(t->xStep(), c.xStep) << c.label;
    EXPECT_EQ(t->yStep(), c.yStep) << c.label;
    EXPECT_EQ(values(t->matrix(), 6), c.matrix) << c.label;
    // Every case keeps the default Resources dictionary, so a resource dictionary is always
    // expected here.
    ASSERT_NE(t->resourceDict(), nullptr) << c.label;
    EXPECT_TRUE(t->contents()->isStream());
  }

  // Resources that are not a dictionary still give a pattern, but with a message and no resource
  // dictionary.
  ParsedPattern p = parsePattern(stream(tilingDict({{"Resources", num(1)}}), ""));
  ASSERT_NE(p.pattern, nullptr);
  EXPECT_EQ(p.err, "Error: Invalid or missing Resources in pattern\n");
  EXPECT_EQ(asTiling(p.pattern)->resourceDict(), nullptr);
}

// The cell lattice divides by the steps: missing, zero or vanishing steps
// give no pattern (the fill paints nothing), with a message; no step is
// guessed.
TEST(Pattern, MissingZeroOrTinyStepsAreRefused) {
  struct {
    const char* key;
    Obj step;
    const char* err;
  } cases[] = {
      {"XStep", num(0), "Error: XStep (0) in pattern is zero or too small: the pattern paints nothing\n"},
      {"XStep", real(-1e-9), "Error: XStep (-1e-09) in pattern is zero or too small: the pattern paints nothing\n"},
      {"YStep", real(1e-300), "Error: YStep (1e-300) in pattern is zero or too small: the pattern paints nothing\n"},
      {"YStep", real(-0.0), "Error: YStep (-0) in pattern is zero or too small: the pattern paints nothing\n"},
      {"XStep", name("A"), "Error: Invalid or missing XStep in pattern: the pattern paints nothing\n"},
      {"YStep", null(), "Error: Invalid or missing YStep in pattern: the pattern paints nothing\n"},
  };
  // Each refusal returns no pattern and prints the step with its sign and exponent as given, -0
  // included.
  for (const auto& c : cases) {
    ParsedPattern p = parsePattern(stream(tilingDict({{c.key, c.step}}), ""));
    EXPECT_EQ(p.pattern, nullptr) << c.key;
    EXPECT_EQ(p.err, c.err) << c.key;
  }
  // A step of 1e-6 is accepted, so the cutoff lies between 1e-9 and 1e-6 in magnitude.
  ParsedPattern p = parsePattern(stream(tilingDict({{"XStep", real(1e-6)}}), ""));
  EXPECT_NE(p.pattern, nullptr);
}

TEST(Pattern, ClonesShareTheCellButNotTheirLife) {
  Obj s = stream(tilingDict({{"Matrix", nums({1, 0, 0, 1, 7, 8})}}), "0 0 5 5 re f");
  PatternPtr first(GfxPattern::fromObject(s.get()));
  ASSERT_NE(first, nullptr);
  // Dropping the builder's object leaves the pattern's reference as the only one, so what the copy
  // reads later must be kept alive by the pattern objects themselves.
  s = null();  // the pattern holds the only reference now
  PatternPtr copy(first->clone());
  const GfxTilingPattern* a = asTiling(first);
  const GfxTilingPattern* b = asTiling(copy);
  ASSERT_NE(b, nullptr);
  // A tiling clone shares the same content stream and resource dictionary rather than copies.
  EXPECT_EQ(a->contents()->getStream(), b->contents()->getStream());
  EXPECT_EQ(a->resourceDict(), b->resourceDict());
  // After the original is destroyed, the copy still answers for its matrix, step, resources and
  // content bytes.
  first.reset();
  EXPECT_EQ(values(b->matrix(), 6), (std::vector<double>{1, 0, 0, 1, 7, 8}));
  EXPECT_EQ(b->xStep(), 10);
  ASSERT_NE(b->resourceDict(), nullptr);
  EXPECT_EQ(b->resourceDict()->count(), 1);
  Stream* str = b->contents()->getStream();
  // The stream is reset before reading and closed after; readChar gives a negative value at the
  // end.
  str->reset();
  std::string text;
  for (int c; (c = str->readChar()) >= 0;) text.push_back(static_cast<char>(c));
  str->close();
  EXPECT_EQ(text, "0 0 5 5 re f");

  // A shading pattern clone gets its own shading: the pointers differ, and the copy's shading
  // stays usable once the original is gone.
  PatternPtr sp(GfxPattern::fromObject(
      dict({{"PatternType", num(2)}, {"Shading", gradient()}, {"Matrix", nums({2, 0, 0, 2, 0, 0})}}).get()));
  ASSERT_NE(sp, nullptr);
  PatternPtr spCopy(sp->clone());
  const GfxShading* original = dynamic_cast<GfxShadingPattern*>(sp.get())->shading();
  auto* c = dynamic_cast<GfxShadingPattern*>(spCopy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->shading(), original);
  sp.reset();
  EXPECT_EQ(c->shading()->shadingType(), 2);
  EXPECT_EQ(values(c->matrix(), 6), (std::vector<double>{2, 0, 0, 2, 0, 0}));
}

// --- Patterns of a PDF made by cairo ------------------------------------------

std::vector<double> numbersFrom(const std::vector<std::string>& words, size_t from, size_t n) {
  std::vector<double> v;
  for (size_t i = from; i < from + n; ++i) v.push_back(std::stod(words[i]));
  return v;
}

// Each manifest line is a record of space-separated words. Blank lines and unknown record kinds
// are skipped. Each record names a NAME.dict file, parsed as object text, and for tiling a
// NAME.bin file holding the content.
TEST(PatternFixtures, CairoPatterns) {
  std::string dir = TEST_DATA_DIR "/shading/";
  std::ifstream in(dir + "manifest.txt");
  std::string line;
  int tilings = 0, shadingPatterns = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string x; ls >> x;) w.push_back(x);
    if (w.empty()) continue;
    if (w[0] == "tiling") {
      // tiling NAME PAINT TILING BBOX*4 XSTEP YSTEP MATRIX*6
      Obj d = parseText(readFile(dir + w[1] + ".dict"));
      ParsedPattern p = parsePattern(stream(d, readFile(dir + w[1] + ".bin")));
      const GfxTilingPattern* t = asTiling(p.pattern);
      ASSERT_NE(t, nullptr) << w[1];
      EXPECT_EQ(p.err, "") << w[1];
      EXPECT_EQ(t->paintType(), std::stoi(w[2])) << w[1];
      EXPECT_EQ(t->tilingType(), std::stoi(w[3])) << w[1];
      EXPECT_EQ(values(t->bbox(), 4), numbersFrom(w, 4, 4)) << w[1];
      EXPECT_EQ(t->xStep(), std::stod(w[8])) << w[1];
      EXPECT_EQ(t->yStep(), std::stod(w[9])) << w[1];
      EXPECT_EQ(values(t->matrix(), 6), numbersFrom(w, 10, 6)) << w[1];
      ASSERT_NE(t->resourceDict(), nullptr) << w[1];
      PdfObject xobj;
      // The cairo tilings are expected to reach their drawing through an XObject dictionary in
      // their resources.
      EXPECT_TRUE(t->resourceDict()->lookup("XObject", &xobj)->isDict()) << w[1];
      xobj.release();
      ++tilings;
    } else if (w[0] == "pattern") {
      // pattern NAME SHADINGTYPE MATRIX*6; the shading comes from the mesh
      // fixture of the same pattern.
      Obj d = parseText(readFile(dir + w[1] + ".dict"));
      Obj sh = stream(parseText(readFile(dir + "cairo_mesh.dict")), readFile(dir + "cairo_mesh.bin"));
      // The mesh stream is moved out of its holder and added as the Shading entry, replacing the
      // need for a reference.
      PdfObject payload = sh.take();
      d.get()->getDict()->add(duplicateCString("Shading"), &payload);
      ParsedPattern p = parsePattern(d);
      auto* s = dynamic_cast<GfxShadingPattern*>(p.pattern.get());
      ASSERT_NE(s, nullptr) << w[1] << p.err;
      EXPECT_EQ(p.err, "");
      EXPECT_EQ(s->shading()->shadingType(), std::stoi(w[2]));
      EXPECT_EQ(values(s->matrix(), 6), numbersFrom(w, 3, 6));
      auto* mesh = dynamic_cast<const GfxPatchMeshShading*>(s->shading());
      ASSERT_NE(mesh, nullptr);
      // The patch count is taken before the original is destroyed, so the clone can be checked to
      // hold the same mesh.
      int count = mesh->patchCount();
      EXPECT_GT(count, 0);
      PatternPtr copy(p.pattern->clone());
      p.pattern.reset();
      auto* copied = dynamic_cast<const GfxPatchMeshShading*>(dynamic_cast<GfxShadingPattern*>(copy.get())->shading());
      ASSERT_NE(copied, nullptr);
      EXPECT_EQ(copied->patchCount(), count);
      ++shadingPatterns;
    }
  }
  // If the manifest cannot be opened the loop reads nothing, and these counts make the test fail
  // instead of passing empty.
  EXPECT_EQ(tilings, 2);
  EXPECT_EQ(shadingPatterns, 1);
}

}  // namespace
