// Shadings: the factory and its messages, the common entries, colour
// evaluation of types 1-3, the mesh readers (bit layout, widths, edge
// flags, lattices, patch placement, functions, bounds), shadings read from
// PDFs made by reportlab, cairo and by hand, and a bounded mutation run over
// mesh data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ColourTestKit.h"
#include "ObjectBuilder.h"
#include "TestFiles.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "interpreter/Function.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxShading.h"

using namespace testobj;

namespace {

// Owns each shading a test builds; GfxShading is deleted through this pointer.
typedef std::unique_ptr<GfxShading> ShadingPtr;

// A parse result together with everything the parser wrote to standard error.
struct ParsedShading {
  ShadingPtr shading;
  std::string err;
};

// Captures standard error around the factory call. A refused shading comes back null, and its
// messages are kept for comparison.
ParsedShading parseShading(const Obj& value) {
  testing::internal::CaptureStderr();
  GfxShading* shading = GfxShading::fromObject(value.get());
  return {ShadingPtr(shading), testing::internal::GetCapturedStderr()};
}

// A shading that must parse without a message.
ShadingPtr goodShading(const Obj& value) {
  // The message check comes second, so a refused shading reports its message as the reason.
  ParsedShading p = parseShading(value);
  EXPECT_NE(p.shading, nullptr) << p.err;
  EXPECT_EQ(p.err, "");
  return std::move(p.shading);
}

typedef std::vector<std::pair<std::string, Obj>> Entries;

// Builds a dictionary keeping the given order. Each value is copied first, so take() hands over
// the copy's payload and leaves the caller's entries intact.
Obj dictOf(const Entries& entries) {
  PdfObject d;
  d.makeDict(nullptr);
  for (const auto& e : entries) {
    Obj copy(e.second);
    PdfObject payload = copy.take();
    d.getDict()->add(duplicateCString(e.first.c_str()), &payload);
  }
  return Obj::adopt(&d);
}

using colourkit::exponential;

// An axial shading along x from 0 to 100. The function and space vary per test.
Obj axial(Obj function, Obj colourSpace = name("DeviceRGB")) {
  return dict({{"ShadingType", num(2)},
               {"ColorSpace", colourSpace},
               {"Coords", nums({0, 0, 100, 0})},
               {"Function", function}});
}

// Packs items most significant bit first.
class BitPacker {
 public:
  // Writes the low `bits` bits of value, highest first. A new zero byte is appended whenever the
  // position reaches a byte boundary. For example, put(5, 3) from the start gives the byte 0xa0.
  void put(unsigned long long value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (pos % 8 == 0) bytes.push_back('\0');
      if ((value >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> (pos % 8)));
      ++pos;
    }
  }
  // Rounds the position up to the next multiple of 8, so the next put starts a fresh byte. A
  // position of 26 becomes 32, and a position already on a boundary stays.
  void align() { pos = (pos + 7) & ~7; }
  const std::string& data() const { return bytes; }

 private:
  std::string bytes;
  int pos = 0;
};

// The entries of a dictionary, in order.
Entries entriesOf(const Obj& d) {
  Entries e;
  const PdfDict* dict = d.get()->getDict();
  for (int i = 0; i < dict->count(); ++i) {
    PdfObject v;
    dict->rawValueAt(i, &v);
    e.push_back({dict->keyAt(i), Obj::adopt(&v)});
  }
  return e;
}

// Replaces a key in place, keeping its position, or appends it when absent.
void setEntry(Entries* e, const std::string& key, Obj value) {
  for (auto& x : *e) {
    if (x.first == key) {
      x.second = value;
      return;
    }
  }
  e->push_back({key, value});
}

// A mesh dictionary with the common widths; extra entries replace or add.
Obj meshDict(int type, Entries extra) {
  Entries e = {{"ShadingType", num(type)}, {"ColorSpace", name("DeviceGray")}, {"BitsPerCoordinate", num(8)},
               {"BitsPerComponent", num(8)}};
  if (type == 5) {
    e.push_back({"VerticesPerRow", num(2)});
  } else {
    e.push_back({"BitsPerFlag", num(8)});
  }
  e.push_back({"Decode", nums({0, 255, 0, 255, 0, 255})});
  // Extras go through setEntry, so a key that is already present is replaced rather than
  // duplicated.
  for (auto& x : extra) setEntry(&e, x.first, x.second);
  return dictOf(e);
}

// Type 4 (or 5, without flags) vertices of 8-bit items: flag, x, y, grey.
std::string vertices8(const std::vector<std::vector<int>>& items) {
  std::string s;
  for (const auto& v : items) {
    for (int x : v) s.push_back(static_cast<char>(x));
  }
  return s;
}

// The vertex indices of every triangle in mesh order: the form the expectations compare against.
std::vector<std::vector<int>> triangleList(const GfxGouraudTriangleShading* s) {
  std::vector<std::vector<int>> out;
  for (int i = 0; i < s->triangleCount(); ++i) {
    int a, b, c;
    s->triangleVertices(i, &a, &b, &c);
    out.push_back({a, b, c});
  }
  return out;
}

// Null when the shading is not a triangle mesh, which the tests check with ASSERT_NE.
const GfxGouraudTriangleShading* asTriangles(const ShadingPtr& s) {
  return dynamic_cast<const GfxGouraudTriangleShading*>(s.get());
}

const GfxPatchMeshShading* asPatches(const ShadingPtr& s) {
  return dynamic_cast<const GfxPatchMeshShading*>(s.get());
}

// Sets one engine limit for the life of the object.
class LimitOverride {
 public:
  LimitOverride(int* field, int value) : field(field), saved(*field) { *field = value; }
  ~LimitOverride() { *field = saved; }

 private:
  int* field;
  int saved;
};

// --- The factory and the common entries ------------------------------------

struct ShadingFactoryCase {
  const char* label;
  Obj value;
  const char* err;  // the whole of standard error
};

// arr33 holds 33 functions, one more than the 32 that FunctionOutputsStayInsideTheColour accepts.
TEST(Shading, FactoryRefusalsAndMessages) {
  Obj arr33 = arr({});
  for (int i = 0; i < 33; ++i) {
    PdfObject f = exponential({0}, {1}).take();
    arr33.get()->getArray()->add(&f);
  }
  // A non-dictionary is refused without a message. Mesh types given as plain dictionaries are
  // refused because they carry no data stream.
  ShadingFactoryCase cases[] = {
      {"not a dictionary", num(3), ""},
      {"type 8", dict({{"ShadingType", num(8)}}), "Error: Unimplemented shading type 8\n"},
      {"type 0", dict({{"ShadingType", num(0)}}), "Error: Unimplemented shading type 0\n"},
      {"type as a real", dict({{"ShadingType", real(2.0)}}), "Error: Invalid ShadingType in shading dictionary\n"},
      {"no type", dict({}), "Error: Invalid ShadingType in shading dictionary\n"},
      {"type 4 as a dictionary", meshDict(4, {}), "Error: Invalid Type 4 shading object\n"},
      {"type 5 as a dictionary", meshDict(5, {}), "Error: Invalid Type 5 shading object\n"},
      {"type 6 as a dictionary", meshDict(6, {}), "Error: Invalid Type 6 shading object\n"},
      {"type 7 as a dictionary", meshDict(7, {}), "Error: Invalid Type 7 shading object\n"},
      {"axial Coords of 5",
       dict({{"ShadingType", num(2)}, {"ColorSpace", name("DeviceGray")}, {"Coords", nums({0, 0, 1, 1, 1})},
             {"Function", exponential({0}, {1})}}),
       "Error: Missing or invalid Coords in shading dictionary\n"},
      {"radial Coords of 4",
       dict({{"ShadingType", num(3)}, {"ColorSpace", name("DeviceGray")}, {"Coords", nums({0, 0, 1, 1})},
             {"Function", exponential({0}, {1})}}),
       "Error: Missing or invalid Coords in shading dictionary\n"},
      {"axial Coords with a name",
       dict({{"ShadingType", num(2)}, {"ColorSpace", name("DeviceGray")},
             {"Coords", arr({num(0), num(0), name("X"), num(1)})}, {"Function", exponential({0}, {1})}}),
       "Error: Missing or invalid Coords in shading dictionary\n"},
      {"33 functions", axial(arr33), "Error: Invalid Function array in shading dictionary\n"},
      {"no function", dict({{"ShadingType", num(2)}, {"ColorSpace", name("DeviceRGB")},
                            {"Coords", nums({0, 0, 1, 1})}}),
       "Error: Expected function dictionary or stream\n"},
      {"function-based without function", dict({{"ShadingType", num(1)}, {"ColorSpace", name("DeviceRGB")}}),
       "Error: Expected function dictionary or stream\n"},
      {"bad function in an array", axial(arr({exponential({0}, {1}), num(4)})),
       "Error: Expected function dictionary or stream\n"},
      {"bad colour space", axial(exponential({0}, {1}), name("Nope")),
       "Error: Bad color space 'Nope'\nError: Bad color space in shading dictionary\n"},
      {"no colour space", dict({{"ShadingType", num(2)}, {"Coords", nums({0, 0, 1, 1})},
                                {"Function", exponential({0}, {1})}}),
       "Error: Bad color space - expected name or array\nError: Bad color space in shading dictionary\n"},
      {"mesh without BitsPerCoordinate", stream(meshDict(4, {{"BitsPerCoordinate", name("X")}}), ""),
       "Error: Missing or invalid BitsPerCoordinate in shading dictionary\n"},
      {"mesh with a bad colour space", stream(meshDict(5, {{"ColorSpace", num(1)}}), ""),
       "Error: Bad color space - expected name or array\nError: Bad color space in shading dictionary\n"},
  };
  // Each case must be refused, and standard error must match its expected text exactly, including
  // when nothing is written.
  for (const auto& c : cases) {
    ParsedShading p = parseShading(c.value);
    EXPECT_EQ(p.shading, nullptr) << c.label;
    EXPECT_EQ(p.err, c.err) << c.label;
  }
}

// The Background is not clipped: -0.1 gives -6553. The BBox is kept as written, even with its
// corners in reverse order.
TEST(Shading, CommonEntries) {
  // Background of the right length, BBox stored as written.
  Obj d = dict({{"ShadingType", num(2)}, {"ColorSpace", name("DeviceRGB")}, {"Coords", nums({0, 0, 1, 0})},
                {"Function", exponential({0, 0, 0}, {1, 1, 1})}, {"Background", nums({1, 0.5, -0.1})},
                {"BBox", nums({10, 10, 0, 0})}});
  ShadingPtr s = goodShading(d);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->shadingType(), 2);
  EXPECT_EQ(s->colorSpace()->kind(), csDeviceRGB);
  EXPECT_TRUE(s->hasBackground());
  EXPECT_EQ(s->background()->c[0], 65536);
  EXPECT_EQ(s->background()->c[1], 32768);
  EXPECT_EQ(s->background()->c[2], -6553);
  EXPECT_TRUE(s->hasBox());
  double box[4];
  s->box(&box[0], &box[1], &box[2], &box[3]);
  EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{10, 10, 0, 0}));

  // Reported, ignored, and the shading is still built.
  struct {
    const char* label;
    Obj background;
    Obj bbox;
    const char* err;
  } cases[] = {
      {"short background", nums({1, 0}), null(), "Error: Bad Background in shading dictionary\n"},
      {"background with a name", arr({num(1), num(0), name("X")}), null(),
       "Error: Bad Background in shading dictionary\n"},
      {"BBox of 3", null(), nums({0, 0, 1}), "Error: Bad BBox in shading dictionary\n"},
      {"BBox of 4 with a string", null(), arr({num(0), num(0), num(1), str("x")}),
       "Error: Bad BBox in shading dictionary\n"},
      {"background not an array", num(1), num(2), ""},
  };
  // Each case is still built, but the bad entry is dropped. An absent background then reads 0 in
  // its first component.
  for (const auto& c : cases) {
    Obj v = dict({{"ShadingType", num(2)}, {"ColorSpace", name("DeviceRGB")}, {"Coords", nums({0, 0, 1, 0})},
                  {"Function", exponential({0}, {1})}, {"Background", c.background}, {"BBox", c.bbox}});
    ParsedShading p = parseShading(v);
    ASSERT_NE(p.shading, nullptr) << c.label;
    EXPECT_EQ(p.err, c.err) << c.label;
    EXPECT_FALSE(p.shading->hasBackground()) << c.label;
    EXPECT_FALSE(p.shading->hasBox()) << c.label;
    EXPECT_EQ(p.shading->background()->c[0], 0) << c.label;
  }
}

// A one-element Extend, a one-number Domain and an Extend of numbers each fall back to Domain 0 to
// 1 with no extension.
TEST(Shading, DefaultsOfDomainMatrixAndExtend) {
  struct {
    const char* label;
    Obj domain;
    Obj extend;
    double t0, t1;
    bool e0, e1;
  } cases[] = {
      {"given", nums({2, 5}), arr({Obj::adopt(PdfObject().makeBool(true)), Obj::adopt(PdfObject().makeBool(false))}),
       2, 5, true, false},
      {"one-element extend", nums({0, 1}), arr({Obj::adopt(PdfObject().makeBool(true))}), 0, 1, false, false},
      {"short domain", nums({3}), null(), 0, 1, false, false},
      {"extend of numbers", null(), nums({1, 1}), 0, 1, false, false},
  };
  for (const auto& c : cases) {
    // A radial shading keeps all six Coords as written.
    ShadingPtr s = goodShading(dict({{"ShadingType", num(3)}, {"ColorSpace", name("DeviceGray")},
                              {"Coords", nums({1, 2, 3, 4, 5, 6})}, {"Function", exponential({0}, {1})},
                              {"Domain", c.domain}, {"Extend", c.extend}}));
    ASSERT_NE(s, nullptr) << c.label;
    auto* r = dynamic_cast<GfxRadialShading*>(s.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->domainStart(), c.t0) << c.label;
    EXPECT_EQ(r->domainEnd(), c.t1) << c.label;
    EXPECT_EQ(r->extendStart(), c.e0) << c.label;
    EXPECT_EQ(r->extendEnd(), c.e1) << c.label;
    double v[6];
    r->coords(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(std::vector<double>(v, v + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  }

  // Type 1: Domain [xmin xmax ymin ymax], Matrix of exactly 6.
  ShadingPtr f = goodShading(dict({{"ShadingType", num(1)}, {"ColorSpace", name("DeviceGray")},
                            {"Domain", nums({0, 2, 0, 1})}, {"Matrix", nums({2, 0, 0, 2, 5, 6})},
                            {"Function", dict({{"FunctionType", num(2)}, {"Domain", nums({0, 2})},
                                               {"C0", nums({0})}, {"C1", nums({1})}, {"N", num(1)}})}}));
  auto* fs = dynamic_cast<GfxFunctionShading*>(f.get());
  ASSERT_NE(fs, nullptr);
  double x0, y0, x1, y1;
  fs->domain(&x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 1);
  EXPECT_EQ(std::vector<double>(fs->matrix(), fs->matrix() + 6), (std::vector<double>{2, 0, 0, 2, 5, 6}));
  GfxComponents c;
  // The type 2 function has no Range, so x 1.5 gives 0 + 1.5·(1 − 0) = 1.5, which is 98304 in
  // 16.16.
  fs->colorAt(1.5, 0.25, &c);  // the function reads x only
  EXPECT_EQ(c.c[0], 98304);

  // A Domain of three numbers and a Matrix of five are replaced by the defaults: the unit square
  // and the identity.
  ShadingPtr g = goodShading(dict({{"ShadingType", num(1)}, {"ColorSpace", name("DeviceGray")},
                            {"Domain", nums({0, 2, 0})}, {"Matrix", nums({2, 0, 0, 2, 5})},
                            {"Function", exponential({0}, {1})}}));
  auto* gs = dynamic_cast<GfxFunctionShading*>(g.get());
  gs->domain(&x0, &y0, &x1, &y1);
  EXPECT_EQ(std::vector<double>({x0, x1, y0, y1}), (std::vector<double>{0, 1, 0, 1}));
  EXPECT_EQ(std::vector<double>(gs->matrix(), gs->matrix() + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));
}

// Numbers that overflowed to infinity in the file (or NaN from a builder)
// become finite values, and huge ones are held to 1e30.
TEST(Shading, NonFiniteNumbersAreCleaned) {
  // Infinity and -1e300 are held to ±1e30, and NaN becomes 0. A Domain of NaN and infinity becomes
  // 0 to 1e30.
  const double inf = std::numeric_limits<double>::infinity();
  ShadingPtr s = goodShading(dict({{"ShadingType", num(2)}, {"ColorSpace", name("DeviceGray")},
                            {"Coords", arr({real(inf), real(-1e300), real(std::nan("")), num(1)})},
                            {"Domain", arr({real(std::nan("")), real(inf)})}, {"Function", exponential({0}, {1})}}));
  auto* a = dynamic_cast<GfxAxialShading*>(s.get());
  double v[4];
  a->coords(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1e30, -1e30, 0, 1}));
  EXPECT_EQ(a->domainStart(), 0);
  EXPECT_EQ(a->domainEnd(), 1e30);
}

// --- Colour evaluation -------------------------------------------------------

TEST(Shading, ColoursFromOneOrSeveralFunctions) {
  // Three one-output functions in an array must give the same colour as one three-output function.
  ShadingPtr three = goodShading(axial(arr({exponential({0}, {1}), exponential({1}, {0}), exponential({0.2}, {0.2})})));
  ShadingPtr one = goodShading(axial(exponential({0, 1, 0.2}, {1, 0, 0.2})));
  ASSERT_NE(three, nullptr);
  ASSERT_NE(one, nullptr);
  auto* a = dynamic_cast<GfxAxialShading*>(three.get());
  auto* b = dynamic_cast<GfxAxialShading*>(one.get());
  EXPECT_EQ(a->functionCount(), 3);
  EXPECT_EQ(b->functionCount(), 1);
  for (double t : {0.0, 0.25, 0.5, 1.0}) {
    GfxComponents ca, cb;
    a->colorAt(t, &ca);
    b->colorAt(t, &cb);
    EXPECT_EQ(ca.c[0], doubleToComp(t)) << t;
    EXPECT_EQ(ca.c[1], doubleToComp(1 - t)) << t;
    EXPECT_EQ(ca.c[2], doubleToComp(0.2)) << t;
    // memcmp compares the whole structure, including the components past the third.
    EXPECT_EQ(std::memcmp(&ca, &cb, sizeof ca), 0) << t;
    for (int k = 3; k < kGfxMaxComponents; ++k) EXPECT_EQ(ca.c[k], 0);
  }

  // Values are not clipped: 0.5 gives 32768, -0.1 gives -6553.
  ShadingPtr g = goodShading(axial(exponential({0.5}, {-0.1}), name("DeviceGray")));
  auto* ga = dynamic_cast<GfxAxialShading*>(g.get());
  GfxComponents c;
  ga->colorAt(0, &c);
  EXPECT_EQ(c.c[0], 32768);
  ga->colorAt(1, &c);
  EXPECT_EQ(c.c[0], -6553);

  // No functions: every component 0.
  ShadingPtr none = goodShading(axial(arr({})));
  auto* na = dynamic_cast<GfxAxialShading*>(none.get());
  EXPECT_EQ(na->functionCount(), 0);
  na->colorAt(0.7, &c);
  for (int k = 0; k < kGfxMaxComponents; ++k) EXPECT_EQ(c.c[k], 0);
}

// A later function overwrites what an earlier one wrote, and outputs that
// would land past the 32nd component are dropped: an identity function (32
// outputs) in the last of 32 places writes only component 31.
TEST(Shading, FunctionOutputsStayInsideTheColour) {
  // Function i writes from component i on. The first function writes c0 and c1, the second
  // overwrites c1 with 0.9, and the identity writes c2 with t, which is 0.75.
  ShadingPtr s =
      goodShading(axial(arr({exponential({0.1, 0.2}, {0.1, 0.2}), exponential({0.9}, {0.9}), name("Identity")})));
  ASSERT_NE(s, nullptr);
  GfxComponents c;
  dynamic_cast<GfxAxialShading*>(s.get())->colorAt(0.75, &c);
  EXPECT_EQ(c.c[0], doubleToComp(0.1));
  EXPECT_EQ(c.c[1], doubleToComp(0.9));  // the second function wrote over the first
  EXPECT_EQ(c.c[2], doubleToComp(0.75));  // the identity's first output
  for (int k = 3; k < kGfxMaxComponents; ++k) EXPECT_EQ(c.c[k], 0) << k;

  Obj many = arr({});
  // 31 constant functions put i/100 into component i; the identity in place 31 writes t, which is
  // 0.5 and gives 32768.
  for (int i = 0; i < 31; ++i) {
    PdfObject f = exponential({i / 100.0}, {i / 100.0}).take();
    many.get()->getArray()->add(&f);
  }
  PdfObject id = name("Identity").take();
  many.get()->getArray()->add(&id);
  ShadingPtr s32 = goodShading(axial(many));
  ASSERT_NE(s32, nullptr);
  EXPECT_EQ(s32->functionCount(), 32);
  dynamic_cast<GfxAxialShading*>(s32.get())->colorAt(0.5, &c);
  for (int k = 0; k < 31; ++k) EXPECT_EQ(c.c[k], doubleToComp(k / 100.0)) << k;
  EXPECT_EQ(c.c[31], 32768);
}

// The source's colours at t = 0, 0.5 and 1 are captured before it is destroyed. The clone must
// reproduce them byte for byte.
TEST(Shading, CloneIsIndependent) {
  Obj d = dict({{"ShadingType", num(2)}, {"ColorSpace", name("DeviceRGB")}, {"Coords", nums({1, 2, 3, 4})},
                {"Domain", nums({0.5, 2})}, {"Extend", arr({Obj::adopt(PdfObject().makeBool(true)),
                                                           Obj::adopt(PdfObject().makeBool(true))})},
                {"Function", arr({exponential({0}, {1}), exponential({1}, {0}), exponential({0}, {0.5})})},
                {"Background", nums({0.1, 0.2, 0.3})}, {"BBox", nums({0, 0, 5, 5})}});
  ShadingPtr src = goodShading(d);
  ShadingPtr copy(src->clone());
  GfxComponents before[3];
  for (int i = 0; i < 3; ++i) dynamic_cast<GfxAxialShading*>(src.get())->colorAt(i / 2.0, &before[i]);
  src.reset();
  auto* a = dynamic_cast<GfxAxialShading*>(copy.get());
  ASSERT_NE(a, nullptr);
  double v[4];
  a->coords(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(a->domainStart(), 0.5);
  EXPECT_EQ(a->domainEnd(), 2);
  EXPECT_TRUE(a->extendStart());
  EXPECT_TRUE(a->extendEnd());
  EXPECT_TRUE(a->hasBackground());
  EXPECT_EQ(a->background()->c[2], doubleToComp(0.3));
  EXPECT_TRUE(a->hasBox());
  EXPECT_EQ(a->colorSpace()->kind(), csDeviceRGB);
  for (int i = 0; i < 3; ++i) {
    GfxComponents c;
    a->colorAt(i / 2.0, &c);
    EXPECT_EQ(std::memcmp(&c, &before[i], sizeof c), 0) << i;
  }
}

// --- Mesh readers: layout and widths ------------------------------------------

// BitsPerFlag 2 with 8-bit coordinates and component make a
// 26-bit vertex; the last 6 bits of the fourth byte are padding.
TEST(MeshShading, VerticesStartOnAByte) {
  std::string data("\x6a\xf3\x7b\xff"   // flag 1, x 0xAB, y 0xCD, grey 0xEF, padding all ones
                   "\x00\x40\x20\x10"   // flag 0, x 1, y 0, grey 128, padding 010000
                   "\xc0\x00\x00\x00",  // flag 3, zeros
                   12);
  ShadingPtr s = goodShading(stream(meshDict(4, {{"BitsPerFlag", num(2)}}), data));
  auto* t = asTriangles(s);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->vertexCount(), 3);
  EXPECT_EQ(t->vertex(0)->x, 171);
  EXPECT_EQ(t->vertex(0)->y, 205);
  EXPECT_EQ(t->vertex(0)->colour.c[0], 239 * 65536);
  EXPECT_EQ(t->vertex(1)->x, 1);
  EXPECT_EQ(t->vertex(1)->y, 0);
  EXPECT_EQ(t->vertex(1)->colour.c[0], 128 * 65536);
  EXPECT_EQ(t->vertex(2)->x, 0);
  // A gray mesh sets only component 0; the other components must stay 0.
  for (int k = 1; k < kGfxMaxComponents; ++k) EXPECT_EQ(t->vertex(0)->colour.c[k], 0);
  EXPECT_EQ(triangleList(t), (std::vector<std::vector<int>>{{0, 1, 2}}));
}

// Every allowed width decodes the largest raw value to the top of its
// Decode range and 0 to the bottom; any other width is refused.
TEST(MeshShading, ItemWidths) {
  const int coordinateWidths[] = {1, 2, 4, 8, 12, 16, 24, 32};
  const int componentWidths[] = {1, 2, 4, 8, 12, 16};
  for (int bc : coordinateWidths) {
    for (int bk : componentWidths) {
      BitPacker p;
      // Three vertices, each with an 8-bit flag. Vertex 1 holds the maximum x, vertex 2 the
      // maximum y and vertex 0 the maximum component. Each vertex is padded to a byte.
      for (int v = 0; v < 3; ++v) {
        p.put(0, 8);
        p.put(v == 1 ? (1ULL << bc) - 1 : 0, bc);
        p.put(v == 2 ? (1ULL << bc) - 1 : 0, bc);
        p.put(v == 0 ? (1ULL << bk) - 1 : 0, bk);
        p.align();
      }
      ShadingPtr s = goodShading(stream(meshDict(4, {{"BitsPerCoordinate", num(bc)},
                                              {"BitsPerComponent", num(bk)},
                                              {"Decode", nums({-10, 30, 5, 7, 0.25, 0.75})}}),
                                 p.data()));
      auto* t = asTriangles(s);
      ASSERT_NE(t, nullptr) << bc << " " << bk;
      ASSERT_EQ(t->vertexCount(), 3) << bc << " " << bk;
      EXPECT_EQ(t->vertex(0)->x, -10);
      EXPECT_EQ(t->vertex(0)->y, 5);
      EXPECT_EQ(t->vertex(0)->colour.c[0], 49152) << bc << " " << bk;
      EXPECT_EQ(t->vertex(1)->x, 30) << bc;
      EXPECT_EQ(t->vertex(1)->colour.c[0], 16384);
      EXPECT_EQ(t->vertex(2)->y, 7) << bc;
    }
  }
  // Flags 0, 0, 0, 1 at every allowed flag width give one triangle and then one strip
  // continuation.
  for (int bf : {2, 4, 8}) {
    BitPacker p;
    for (int v = 0; v < 4; ++v) {
      p.put(v == 3 ? 1 : 0, bf);
      p.put(v, 8);
      p.put(v, 8);
      p.put(v, 8);
      p.align();
    }
    ShadingPtr s = goodShading(stream(meshDict(4, {{"BitsPerFlag", num(bf)}}), p.data()));
    ASSERT_NE(s, nullptr) << bf;
    EXPECT_EQ(triangleList(asTriangles(s)), (std::vector<std::vector<int>>{{0, 1, 2}, {1, 2, 3}})) << bf;
  }

  struct {
    const char* key;
    Obj value;
    const char* err;
  } refused[] = {
      {"BitsPerCoordinate", num(0), "Error: Missing or invalid BitsPerCoordinate in shading dictionary\n"},
      {"BitsPerCoordinate", num(3), "Error: Missing or invalid BitsPerCoordinate in shading dictionary\n"},
      {"BitsPerCoordinate", num(33), "Error: Missing or invalid BitsPerCoordinate in shading dictionary\n"},
      {"BitsPerCoordinate", num(64), "Error: Missing or invalid BitsPerCoordinate in shading dictionary\n"},
      {"BitsPerCoordinate", num(-8), "Error: Missing or invalid BitsPerCoordinate in shading dictionary\n"},
      {"BitsPerCoordinate", real(8.0), "Error: Missing or invalid BitsPerCoordinate in shading dictionary\n"},
      {"BitsPerComponent", num(32), "Error: Missing or invalid BitsPerComponent in shading dictionary\n"},
      {"BitsPerComponent", num(24), "Error: Missing or invalid BitsPerComponent in shading dictionary\n"},
      {"BitsPerComponent", null(), "Error: Missing or invalid BitsPerComponent in shading dictionary\n"},
      {"BitsPerFlag", num(1), "Error: Missing or invalid BitsPerFlag in shading dictionary\n"},
      {"BitsPerFlag", num(16), "Error: Missing or invalid BitsPerFlag in shading dictionary\n"},
      {"BitsPerFlag", num(32), "Error: Missing or invalid BitsPerFlag in shading dictionary\n"},
      {"Decode", nums({0, 1, 0, 1, 0}), "Error: Missing or invalid Decode array in shading dictionary\n"},
      {"Decode", arr({num(0), num(1), num(0), num(1), num(0), name("X")}),
       "Error: Missing or invalid Decode array in shading dictionary\n"},
      {"Decode", null(), "Error: Missing or invalid Decode array in shading dictionary\n"},
      {"Function", arr({num(1)}), "Error: Expected function dictionary or stream\n"},
  };
  // Each refused entry is tried on types 4, 6 and 7 over 64 zero bytes. The failure then comes
  // from the dictionary, not from missing data.
  for (int type : {4, 6, 7}) {
    for (const auto& c : refused) {
      ParsedShading p = parseShading(stream(meshDict(type, {{c.key, c.value}}), std::string(64, '\0')));
      EXPECT_EQ(p.shading, nullptr) << type << " " << c.key;
      EXPECT_EQ(p.err, c.err) << type << " " << c.key;
    }
  }
  // Type 5 needs VerticesPerRow instead of a flag width.
  ParsedShading p = parseShading(stream(meshDict(5, {{"VerticesPerRow", name("X")}}), ""));
  EXPECT_EQ(p.shading, nullptr);
  EXPECT_EQ(p.err, "Error: Missing or invalid VerticesPerRow in shading dictionary\n");
  // Type 5 never reads BitsPerFlag, so a width refused elsewhere is accepted here.
  p = parseShading(stream(meshDict(5, {{"BitsPerFlag", num(3)}}), ""));
  EXPECT_NE(p.shading, nullptr) << "type 5 reads no flags";
}

// Each Decode pair after the x and y pairs adds one component; a lone trailing number adds none.
TEST(MeshShading, DecodeComponentCount) {
  struct {
    std::vector<double> decode;
    int components;
  } cases[] = {
      {{0, 255, 0, 255, 0, 1}, 1},
      {{0, 255, 0, 255, 0, 1, 7}, 1},  // an odd last element is ignored
      {{0, 255, 0, 255, 0, 1, 0, 1}, 2},
  };
  for (const auto& c : cases) {
    Obj decode = arr({});
    for (double v : c.decode) {
      PdfObject x = num(v).take();
      decode.get()->getArray()->add(&x);
    }
    // One vertex of a flag, x, y and two component bytes.
    ShadingPtr s = goodShading(stream(meshDict(4, {{"Decode", decode}}), std::string("\0\1\2\xff\xff", 5)));
    auto* t = asTriangles(s);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->vertexCount(), 1) << c.components;
    EXPECT_EQ(t->vertex(0)->colour.c[0], 65536);
    EXPECT_EQ(t->vertex(0)->colour.c[1], c.components == 2 ? 65536 : 0);
  }
  // 40 pairs give 32 components, the rest unread.
  Obj decode = nums({0, 255, 0, 255});
  for (int i = 0; i < 40; ++i) {
    PdfObject lo = num(0).take(), hi = num(i + 1).take();
    decode.get()->getArray()->add(&lo);
    decode.get()->getArray()->add(&hi);
  }
  // Component k has Decode 0 to k + 1, so 0xff gives (k + 1)·65536. Only 32 components are read,
  // so each vertex takes 34 bytes and the data holds exactly two.
  std::string v(2, '\0');  // type 5: x, y, then the components
  v += std::string(32, '\xff');
  v += std::string(2, '\0');
  v += std::string(32, '\0');
  ShadingPtr s = goodShading(stream(meshDict(5, {{"Decode", decode}, {"ColorSpace", name("DeviceGray")}}), v));
  auto* t = asTriangles(s);
  ASSERT_EQ(t->vertexCount(), 2);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(t->vertex(0)->colour.c[k], (k + 1) * 65536) << k;
}

// --- Triangle meshes ----------------------------------------------------------

TEST(MeshShading, FreeFormEdgeFlags) {
  struct {
    const char* label;
    std::vector<int> flags;
    std::vector<std::vector<int>> triangles;
  } cases[] = {
      {"strip with restart", {0, 0, 0, 1, 2, 0, 0}, {{0, 1, 2}, {1, 2, 3}, {1, 3, 4}}},
      {"second and third flags ignored", {0, 2, 1}, {{0, 1, 2}}},
      {"flag 3 acts as flag 2", {0, 0, 0, 3}, {{0, 1, 2}, {0, 2, 3}}},
      {"flags above 3 act as flag 2", {0, 0, 0, 1, 200}, {{0, 1, 2}, {1, 2, 3}, {1, 3, 4}}},
      {"a lone pair", {0, 0}, {}},
      {"restart then a new triangle", {0, 0, 0, 0, 1, 1, 1}, {{0, 1, 2}, {3, 4, 5}, {4, 5, 6}}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<int>> items;
    // Each vertex's x is its own index, so vertex order is visible in the data.
    for (size_t i = 0; i < c.flags.size(); ++i) items.push_back({c.flags[i], static_cast<int>(i), 0, 0});
    ShadingPtr s = goodShading(stream(meshDict(4, {}), vertices8(items)));
    auto* t = asTriangles(s);
    ASSERT_NE(t, nullptr) << c.label;
    EXPECT_EQ(t->vertexCount(), static_cast<int>(c.flags.size())) << c.label;
    EXPECT_EQ(triangleList(t), c.triangles) << c.label;
  }
}

// "cut after x" holds two whole 4-byte vertices and two bytes of a third. "cut inside the flag's
// byte" holds one vertex and a lone flag. A type 5 vertex is 3 bytes, so 5 bytes hold one.
TEST(MeshShading, ShortDataKeepsWhatIsComplete) {
  struct {
    const char* label;
    int type;
    std::string data;
    int vertices;
  } cases[] = {
      {"empty", 4, "", 0},
      {"cut after x", 4, std::string("\0\1\1\1\0\2\1\1\0\3", 10), 2},
      {"cut inside the flag's byte", 4, std::string("\0\1\1\1\0", 5), 1},
      {"type 5 cut after y", 5, std::string("\1\1\1\2\2", 5), 1},
  };
  for (const auto& c : cases) {
    ShadingPtr s = goodShading(stream(meshDict(c.type, {}), c.data));
    auto* t = asTriangles(s);
    ASSERT_NE(t, nullptr) << c.label;
    EXPECT_EQ(t->vertexCount(), c.vertices) << c.label;
  }
}

// With k vertices per row, each cell between rows gives {i, i+1, i+k} and {i+1, i+k, i+k+1}. With
// k = 3 and 7 vertices, vertex 6 is a partial row and is left out. Fewer than two per row, or
// fewer than two rows, gives no triangles.
TEST(MeshShading, Lattice) {
  struct {
    const char* label;
    int perRow;
    int vertices;
    std::vector<std::vector<int>> triangles;
  } cases[] = {
      {"two rows of 3 and a partial row", 3, 7, {{0, 1, 3}, {1, 3, 4}, {1, 2, 4}, {2, 4, 5}}},
      {"fewer vertices than a row", 3, 2, {}},
      {"one row", 3, 3, {}},
      {"empty", 3, 0, {}},
      {"one per row", 1, 5, {}},
      {"zero per row", 0, 5, {}},
      {"negative per row", -4, 5, {}},
      {"three rows of 2", 2, 6, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<int>> items;
    for (int i = 0; i < c.vertices; ++i) items.push_back({i, i, i});
    ShadingPtr s = goodShading(stream(meshDict(5, {{"VerticesPerRow", num(c.perRow)}}), vertices8(items)));
    auto* t = asTriangles(s);
    ASSERT_NE(t, nullptr) << c.label;
    EXPECT_EQ(t->vertexCount(), c.vertices) << c.label;
    EXPECT_EQ(triangleList(t), c.triangles) << c.label;
  }
}

// With a Function, component 0 holds the parameter and the corners come out
// through the functions; components beyond the outputs are 0.
TEST(MeshShading, TriangleColoursThroughFunctions) {
  // The last Decode pair is 0 to 1, so the grey byte 51 becomes the parameter 0.2, stored as
  // 13107. The function maps t to (1 − t, 0, t).
  std::vector<std::vector<int>> items = {{0, 0, 0, 0}, {0, 10, 0, 51}, {0, 0, 10, 255}};
  Obj d = meshDict(4, {{"ColorSpace", name("DeviceRGB")}, {"Decode", nums({0, 255, 0, 255, 0, 1})},
                       {"Function", exponential({1, 0, 0}, {0, 0, 1})}});
  ShadingPtr s = goodShading(stream(d, vertices8(items)));
  auto* t = asTriangles(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->functionCount(), 1);
  EXPECT_EQ(t->vertex(1)->colour.c[0], 13107);  // the stored parameter 0.2
  double x[3], y[3];
  GfxComponents c[3];
  t->triangle(0, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
  EXPECT_EQ(x[1], 10);
  EXPECT_EQ(y[2], 10);
  EXPECT_EQ(c[0].c[0], 65536);
  EXPECT_EQ(c[0].c[2], 0);
  EXPECT_EQ(c[1].c[0], doubleToComp(1 - 13107 / 65536.0));
  EXPECT_EQ(c[1].c[2], doubleToComp(13107 / 65536.0));
  EXPECT_EQ(c[2].c[0], 0);
  EXPECT_EQ(c[2].c[2], 65536);
  for (int k = 3; k < kGfxMaxComponents; ++k) EXPECT_EQ(c[1].c[k], 0);

  // Without functions the stored colours come back.
  ShadingPtr plain = goodShading(stream(meshDict(4, {}), vertices8(items)));
  asTriangles(plain)->triangle(0, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
  EXPECT_EQ(c[1].c[0], 51 * 65536);
  EXPECT_EQ(c[2].c[0], 255 * 65536);
}

// All flags are 1, and the first three are ignored, so 20 kept vertices form a strip of 18
// triangles. The 21st vertex triggers the message, and the mesh stops at the limit.
TEST(MeshShading, VertexBudget) {
  LimitOverride limit(&engineLimits.meshMaxVertices, 20);
  std::vector<std::vector<int>> items;
  for (int i = 0; i < 25; ++i) items.push_back({1, i, i, i});
  ParsedShading p = parseShading(stream(meshDict(4, {}), vertices8(items)));
  ASSERT_NE(p.shading, nullptr);
  EXPECT_EQ(p.err, "Error: Too many vertices in shading mesh (limit 20)\n");
  auto* t = asTriangles(p.shading);
  EXPECT_EQ(t->vertexCount(), 20);
  EXPECT_EQ(t->triangleCount(), 18);
  // Exactly at the budget: no message.
  items.resize(20);
  for (auto& v : items) v.erase(v.begin());  // type 5 has no flags
  // Five rows of four: four row pairs, each with three cells of two triangles, give 24 triangles.
  p = parseShading(stream(meshDict(5, {{"VerticesPerRow", num(4)}}), vertices8(items)));
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(asTriangles(p.shading)->vertexCount(), 20);
  EXPECT_EQ(asTriangles(p.shading)->triangleCount(), 24);
}

TEST(MeshShading, DecodeBoundsBeyondTheDoubleRangeStayFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  // The x range -1e308 to infinity is held to ±1e30. The y range starts at NaN, which becomes 0,
  // so raw 255 still reaches the top, 1. The component range ±infinity sends raw 0 to
  // -kGfxCompLimit.
  Obj d = meshDict(4, {{"Decode", arr({real(-1e308), real(inf), real(std::nan("")), num(1), real(-inf), real(inf)})}});
  ShadingPtr s = goodShading(stream(d, vertices8({{0, 255, 255, 128}, {0, 0, 0, 0}})));
  auto* t = asTriangles(s);
  ASSERT_EQ(t->vertexCount(), 2);
  EXPECT_EQ(t->vertex(0)->x, 1e30);
  EXPECT_EQ(t->vertex(0)->y, 1);
  EXPECT_EQ(t->vertex(1)->x, -1e30);
  EXPECT_EQ(t->vertex(1)->colour.c[0], -kGfxCompLimit);
  EXPECT_TRUE(std::isfinite(t->vertex(0)->x));
}

// --- Patch meshes ---------------------------------------------------------------

// Writes patches with 16-bit coordinates and 8-bit grey items over an
// identity Decode, so raw values are the numbers.
struct PatchWriter {
  BitPacker p;
  void patch(int flag, const std::vector<std::pair<int, int>>& points, const std::vector<int>& greys) {
    p.put(flag, 8);
    for (const auto& pt : points) {
      p.put(pt.first, 16);
      p.put(pt.second, 16);
    }
    for (int g : greys) p.put(g, 8);
    p.align();
  }
};

// The extras are appended after the base Decode. meshDict then applies them in order, so a
// caller's Decode replaces the base one.
Obj patchDict(int type, Entries extra = {}) {
  Entries e = {{"BitsPerCoordinate", num(16)}, {"Decode", nums({0, 65535, 0, 65535, 0, 255})}};
  for (auto& x : extra) e.push_back(x);
  return meshDict(type, e);
}

// The positions of the points of a patch in reading order.
const int kOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                           {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};

TEST(MeshShading, CoonsInteriorOfASquare) {
  // Boundary of the square (0,0)-(300,300), in thirds.
  std::vector<std::pair<int, int>> pts = {{0, 0},     {0, 100},   {0, 200},   {0, 300},  {100, 300}, {200, 300},
                                          {300, 300}, {300, 200}, {300, 100}, {300, 0}, {200, 0},   {100, 0}};
  PatchWriter w;
  // The four greys go to corners [0][0], [0][1], [1][1] and [1][0] in that order.
  w.patch(0, pts, {10, 20, 30, 40});
  ShadingPtr s = goodShading(stream(patchDict(6), w.p.data()));
  auto* m = asPatches(s);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->patchCount(), 1);
  const ShadingPatch* p = m->patch(0);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(p->x[kOrder[i][0]][kOrder[i][1]], pts[i].first) << i;
    EXPECT_EQ(p->y[kOrder[i][0]][kOrder[i][1]], pts[i].second) << i;
  }
  // A type 6 patch over a square with its edges in thirds must get interior points on the same
  // grid, 100 and 200, to within rounding.
  EXPECT_NEAR(p->x[1][1], 100, 1e-9);
  EXPECT_NEAR(p->y[1][1], 100, 1e-9);
  EXPECT_NEAR(p->x[1][2], 100, 1e-9);
  EXPECT_NEAR(p->y[1][2], 200, 1e-9);
  EXPECT_NEAR(p->x[2][1], 200, 1e-9);
  EXPECT_NEAR(p->y[2][1], 100, 1e-9);
  EXPECT_NEAR(p->x[2][2], 200, 1e-9);
  EXPECT_NEAR(p->y[2][2], 200, 1e-9);
  EXPECT_EQ(p->colour[0][0].c[0], 10 * 65536);
  EXPECT_EQ(p->colour[0][1].c[0], 20 * 65536);
  EXPECT_EQ(p->colour[1][1].c[0], 30 * 65536);
  EXPECT_EQ(p->colour[1][0].c[0], 40 * 65536);
}

// Flags 1, 2 and 3 take the shared edge and two corner colours from the
// previous patch, for both patch types.
TEST(MeshShading, SharedEdges) {
  struct {
    int flag;
    int edge[4][2];     // positions in the previous patch of the new row [0][0..3]
    int colours[2][2];  // corners of the previous patch giving colour [0][0] and [0][1]
  } table[] = {
      {1, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}, {{0, 1}, {1, 1}}},
      {2, {{3, 3}, {3, 2}, {3, 1}, {3, 0}}, {{1, 1}, {1, 0}}},
      {3, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}, {{1, 0}, {0, 0}}},
  };
  for (int type : {6, 7}) {
    for (const auto& row : table) {
      // After flag 0 a patch reads every point. After a non-zero flag it reads four fewer points,
      // since its first edge is taken from the previous patch.
      int nFirst = type == 6 ? 12 : 16;
      int nNext = type == 6 ? 8 : 12;
      std::vector<std::pair<int, int>> first, next;
      // The points are numbered so that each position in the previous patch is unique and
      // traceable.
      for (int i = 0; i < nFirst; ++i) first.push_back({i + 1, 100 + i});
      for (int i = 0; i < nNext; ++i) next.push_back({500 + i, 600 + i});
      PatchWriter w;
      w.patch(0, first, {1, 2, 3, 4});
      // The two greys of a continuing patch fill [1][1] and then [1][0].
      w.patch(row.flag, next, {7, 8});
      ShadingPtr s = goodShading(stream(patchDict(type), w.p.data()));
      auto* m = asPatches(s);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(m->patchCount(), 2) << type << " flag " << row.flag;
      const ShadingPatch* a = m->patch(0);
      const ShadingPatch* b = m->patch(1);
      for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(b->x[0][j], a->x[row.edge[j][0]][row.edge[j][1]]) << type << " flag " << row.flag << " " << j;
        EXPECT_EQ(b->y[0][j], a->y[row.edge[j][0]][row.edge[j][1]]) << type << " flag " << row.flag << " " << j;
      }
      for (int i = 0; i < nNext; ++i) {
        // The new points fill reading positions from 4 on, after the shared edge.
        EXPECT_EQ(b->x[kOrder[4 + i][0]][kOrder[4 + i][1]], 500 + i) << type << " flag " << row.flag << " " << i;
        EXPECT_EQ(b->y[kOrder[4 + i][0]][kOrder[4 + i][1]], 600 + i);
      }
      EXPECT_EQ(b->colour[0][0].c[0], a->colour[row.colours[0][0]][row.colours[0][1]].c[0]);
      EXPECT_EQ(b->colour[0][1].c[0], a->colour[row.colours[1][0]][row.colours[1][1]].c[0]);
      EXPECT_EQ(b->colour[1][1].c[0], 7 * 65536);
      EXPECT_EQ(b->colour[1][0].c[0], 8 * 65536);
    }
  }
}

// A patch with nothing to share an edge with, or a flag above 3, is read
// and skipped; a patch cut short ends the mesh.
TEST(MeshShading, PatchesThatCannotBePlaced) {
  std::vector<std::pair<int, int>> twelve(12, {1, 1}), sixteen(16, {2, 2});
  PatchWriter w;
  // Flag 1 with no previous patch: it is read to its full size and then skipped, so the data after
  // it stays aligned.
  w.patch(1, std::vector<std::pair<int, int>>(12, {9, 9}), {1, 1});  // no previous patch
  w.patch(0, sixteen, {1, 2, 3, 4});
  w.patch(4, twelve, {5, 6});    // flag 4
  w.patch(255, twelve, {5, 6});  // flag 255
  // Shares with the flag-0 patch, since the skipped patches leave that one as the previous patch.
  // With flag 2 its [0][0] colour comes from that patch's [1][1], which is 3.
  w.patch(2, twelve, {7, 8});    // shares with the flag-0 patch
  std::string full = w.p.data();
  ShadingPtr s = goodShading(stream(patchDict(7), full));
  auto* m = asPatches(s);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->patchCount(), 2);
  EXPECT_EQ(m->patch(0)->x[0][0], 2);
  EXPECT_EQ(m->patch(1)->colour[0][0].c[0], 3 * 65536);
  EXPECT_EQ(m->patch(1)->colour[1][1].c[0], 7 * 65536);

  // The last patch loses its final byte: it is dropped.
  ShadingPtr cut = goodShading(stream(patchDict(7), full.substr(0, full.size() - 1)));
  EXPECT_EQ(asPatches(cut)->patchCount(), 1);
}

TEST(MeshShading, PatchColoursThroughFunctions) {
  std::vector<std::pair<int, int>> pts(12, {0, 0});
  PatchWriter w;
  w.patch(0, pts, {0, 51, 204, 255});
  // Decode 0 to 1 on the colour makes 51 the parameter 0.2. The two functions give 1 − t and t,
  // written to components 0 and 1.
  Obj d = patchDict(6, {{"ColorSpace", name("DeviceRGB")}, {"Decode", nums({0, 65535, 0, 65535, 0, 1})},
                        {"Function", arr({exponential({1}, {0}), exponential({0}, {1})})}});
  ShadingPtr s = goodShading(stream(d, w.p.data()));
  auto* m = asPatches(s);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->functionCount(), 2);
  const ShadingPatch* p = m->patch(0);
  EXPECT_EQ(p->colour[0][1].c[0], 13107);  // the parameter 0.2 is what is stored
  GfxComponents c;
  m->resolveColor(&p->colour[0][1], &c);
  EXPECT_EQ(c.c[0], doubleToComp(1 - 13107 / 65536.0));
  EXPECT_EQ(c.c[1], doubleToComp(13107 / 65536.0));
  EXPECT_EQ(c.c[2], 0);
  // At t = 0.5 both functions give half, 32768.
  m->colorAt(0.5, &c);
  EXPECT_EQ(c.c[0], 32768);
  EXPECT_EQ(c.c[1], 32768);

  // Without functions the stored colour is the colour.
  Obj plainDict = patchDict(6);
  ShadingPtr plain = goodShading(stream(plainDict, w.p.data()));
  asPatches(plain)->resolveColor(&asPatches(plain)->patch(0)->colour[1][1], &c);
  EXPECT_EQ(c.c[0], 204 * 65536);
}

TEST(MeshShading, PatchBudget) {
  LimitOverride limit(&engineLimits.meshMaxPatches, 3);
  std::vector<std::pair<int, int>> pts(12, {0, 0});
  PatchWriter w;
  // Patches skipped for lack of a previous patch still count toward the limit. Of five placed
  // patches only two fit under a limit of 3, and the message reports the limit.
  w.patch(1, std::vector<std::pair<int, int>>(8, {0, 0}), {0, 0});  // skipped, but counted as read
  for (int i = 0; i < 5; ++i) w.patch(0, pts, {i, i, i, i});
  ParsedShading p = parseShading(stream(patchDict(6), w.p.data()));
  ASSERT_NE(p.shading, nullptr);
  EXPECT_EQ(p.err, "Error: Too many patches in shading mesh (limit 3)\n");
  EXPECT_EQ(asPatches(p.shading)->patchCount(), 2);
}

TEST(MeshShading, ClonesCopyTheArrays) {
  std::vector<std::vector<int>> items;
  // Every third vertex restarts with flag 0 and the rest continue with flag 1, giving a mix of new
  // triangles and strips.
  for (int i = 0; i < 40; ++i) items.push_back({i % 3 == 0 ? 0 : 1, i, 2 * i, 3 * i});
  ShadingPtr tri = goodShading(stream(meshDict(4, {{"Function", exponential({0}, {1})},
                                            {"Decode", nums({0, 255, 0, 255, 0, 1})}}),
                               vertices8(items)));
  std::vector<std::vector<int>> before = triangleList(asTriangles(tri));
  GfxComponents c0[3];
  double x[3], y[3];
  // The colours of triangle 5 pass through the function. The clone must give the same bytes after
  // the source is gone.
  asTriangles(tri)->triangle(5, &x[0], &y[0], &c0[0], &x[1], &y[1], &c0[1], &x[2], &y[2], &c0[2]);
  ShadingPtr copy(tri->clone());
  tri.reset();
  auto* t = asTriangles(copy);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->vertexCount(), 40);
  EXPECT_EQ(triangleList(t), before);
  GfxComponents c1[3];
  t->triangle(5, &x[0], &y[0], &c1[0], &x[1], &y[1], &c1[1], &x[2], &y[2], &c1[2]);
  EXPECT_EQ(std::memcmp(c0, c1, sizeof c0), 0);

  PatchWriter w;
  // After the first patch, flags cycle through 1, 2, 3, each reading eight points and two greys.
  for (int i = 0; i < 20; ++i) w.patch(i == 0 ? 0 : 1 + i % 3, std::vector<std::pair<int, int>>(i == 0 ? 12 : 8, {i, i}),
                                       i == 0 ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{i, i});
  ShadingPtr mesh = goodShading(stream(patchDict(6), w.p.data()));
  // patch(0) + 20 treats the patches as one contiguous array, copied here before the source is
  // destroyed.
  std::vector<ShadingPatch> saved(asPatches(mesh)->patch(0), asPatches(mesh)->patch(0) + 20);
  ShadingPtr meshCopy(mesh->clone());
  mesh.reset();
  ASSERT_EQ(asPatches(meshCopy)->patchCount(), 20);
  EXPECT_EQ(std::memcmp(asPatches(meshCopy)->patch(0), saved.data(), 20 * sizeof(ShadingPatch)), 0);
}

TEST(MeshBitReader, ReadsAcrossBytesAndStopsAtTheEnd) {
  Obj s = stream(dict({}), std::string("\xa5\x0f\xff\x01", 4));
  MeshBitReader r(s.get()->getStream());
  unsigned v;
  // 0xa5 is 10100101, so the first three bits are 101, which is 5.
  ASSERT_TRUE(r.readBits(3, &v));
  EXPECT_EQ(v, 5u);  // 101
  // The next seven bits are the remaining 00101 and the first 00 of 0x0f.
  ASSERT_TRUE(r.readBits(7, &v));
  EXPECT_EQ(v, 0x14u);  // 0 0101 00
  // Skips the six bits left of the second byte, so the next read starts at 0xff.
  r.alignToByte();
  ASSERT_TRUE(r.readBits(16, &v));
  EXPECT_EQ(v, 0xff01u);
  // Reads past the end fail, as do widths of 0 and 33.
  EXPECT_FALSE(r.readBits(1, &v));
  EXPECT_FALSE(r.readBits(0, &v));
  EXPECT_FALSE(r.readBits(33, &v));

  Obj s32 = stream(dict({}), std::string("\xff\xff\xff\xff\x80", 5));
  MeshBitReader r32(s32.get()->getStream());
  // A full 32-bit item reads; one bit then remains in the last byte.
  ASSERT_TRUE(r32.readBits(32, &v));
  EXPECT_EQ(v, 0xffffffffu);
  ASSERT_TRUE(r32.readBits(1, &v));
  EXPECT_EQ(v, 1u);
  EXPECT_FALSE(r32.readBits(8, &v));  // 7 bits left: the item fails
}

// --- Shadings from real PDFs ----------------------------------------------------

// The shading or pattern NAME of the fixtures: a stream when NAME.bin exists.
Obj fixture(const std::string& name) {
  std::string dir = TEST_DATA_DIR "/shading/";
  Obj d = parseText(readFile(dir + name + ".dict"));
  EXPECT_TRUE(d.get()->isDict()) << name;
  std::ifstream bin(dir + name + ".bin", std::ios::binary);
  if (!bin) return d;
  return stream(d, readFile(dir + name + ".bin"));
}

// One whitespace-split line per entry; blank lines and those beginning with '#' are skipped.
std::vector<std::vector<std::string>> manifest() {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(TEST_DATA_DIR "/shading/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::vector<std::string> words;
    std::string w;
    while (ls >> w) words.push_back(w);
    lines.push_back(words);
  }
  return lines;
}

// Expected colour values (doubles) against 16.16 components, within the
// precision of the fixed-point conversion.
void expectColour(const GfxComponents& got, const std::vector<std::string>& words, size_t from,
                  const std::string& where) {
  for (size_t k = from; k < words.size(); ++k) {
    double want = std::stod(words[k]);
    EXPECT_NEAR(got.c[k - from] / 65536.0, want, 2.0 / 65536) << where << " component " << k - from;
  }
}

TEST(ShadingFixtures, ReadersAgreeWithTheSourcePdfs) {
  std::vector<std::vector<std::string>> lines = manifest();
  // The manifest must hold more than 50 lines, so a missing or empty file fails here.
  ASSERT_GT(lines.size(), 50u);
  std::map<std::string, ShadingPtr> shadings;
  // Parses each fixture at most once and keeps it in the map for the later lines that name it.
  auto get = [&](const std::string& name) -> GfxShading* {
    auto it = shadings.find(name);
    if (it != shadings.end()) return it->second.get();
    ShadingPtr s = goodShading(fixture(name));
    GfxShading* raw = s.get();
    shadings[name] = std::move(s);
    return raw;
  };
  std::map<std::string, int> seenTypes;
  int checks = 0;
  for (const auto& w : lines) {
    const std::string& kind = w[0];
    // These two kinds are skipped here.
    if (kind == "tiling" || kind == "pattern") continue;  // Pattern_test reads these
    GfxShading* s = get(w[1]);
    ASSERT_NE(s, nullptr) << w[1];
    std::string where = w[1] + " " + kind + (w.size() > 2 ? " " + w[2] : "");
    if (kind == "shading") {
      EXPECT_EQ(s->shadingType(), std::stoi(w[2])) << where;
      EXPECT_EQ(s->colorSpace()->componentCount(), std::stoi(w[3])) << where;
      seenTypes[w[2]]++;
    } else if (kind == "at") {
      GfxComponents c;
      if (auto* a = dynamic_cast<GfxAxialShading*>(s)) {
        a->colorAt(std::stod(w[2]), &c);
      } else {
        auto* r = dynamic_cast<GfxRadialShading*>(s);
        ASSERT_NE(r, nullptr) << where;
        r->colorAt(std::stod(w[2]), &c);
      }
      expectColour(c, w, 3, where);
    } else if (kind == "triangles") {
      auto* t = dynamic_cast<GfxGouraudTriangleShading*>(s);
      ASSERT_NE(t, nullptr) << where;
      EXPECT_EQ(t->shadingType(), std::stoi(w[2])) << where;
      EXPECT_EQ(t->vertexCount(), std::stoi(w[3])) << where;
      EXPECT_EQ(t->triangleCount(), std::stoi(w[4])) << where;
      seenTypes[w[2]]++;
    } else if (kind == "vertex") {
      // A vertex line gives index, x, y and then the expected colour, which is after the
      // functions.
      auto* t = dynamic_cast<GfxGouraudTriangleShading*>(s);
      int i = std::stoi(w[2]);
      ASSERT_LT(i, t->vertexCount()) << where;
      EXPECT_NEAR(t->vertex(i)->x, std::stod(w[3]), 1e-4) << where;
      EXPECT_NEAR(t->vertex(i)->y, std::stod(w[4]), 1e-4) << where;
      // The colour after the functions: find a triangle that uses the vertex.
      GfxComponents c;
      bool found = false;
      // The first triangle using the vertex supplies its colour, so the functions are applied as
      // in drawing.
      for (int k = 0; k < t->triangleCount() && !found; ++k) {
        int v[3];
        t->triangleVertices(k, &v[0], &v[1], &v[2]);
        for (int j = 0; j < 3 && !found; ++j) {
          if (v[j] != i) continue;
          double x[3], y[3];
          GfxComponents cs[3];
          t->triangle(k, &x[0], &y[0], &cs[0], &x[1], &y[1], &cs[1], &x[2], &y[2], &cs[2]);
          c = cs[j];
          found = true;
        }
      }
      if (!found) c = t->vertex(i)->colour;  // in no triangle, and these have no functions
      expectColour(c, w, 5, where);
    } else if (kind == "tri") {
      auto* t = dynamic_cast<GfxGouraudTriangleShading*>(s);
      int i = std::stoi(w[2]);
      ASSERT_LT(i, t->triangleCount()) << where;
      int v[3];
      t->triangleVertices(i, &v[0], &v[1], &v[2]);
      EXPECT_EQ(std::vector<int>(v, v + 3), (std::vector<int>{std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5])}))
          << where;
    } else if (kind == "patches") {
      auto* m = dynamic_cast<GfxPatchMeshShading*>(s);
      ASSERT_NE(m, nullptr) << where;
      EXPECT_EQ(m->shadingType(), std::stoi(w[2])) << where;
      EXPECT_EQ(m->patchCount(), std::stoi(w[3])) << where;
      seenTypes[w[2]]++;
    } else if (kind == "corner") {
      auto* m = dynamic_cast<GfxPatchMeshShading*>(s);
      int i = std::stoi(w[2]);
      ASSERT_LT(i, m->patchCount()) << where;
      GfxComponents c;
      // A corner line gives the patch index, the corner row and column, and then the resolved
      // colour.
      m->resolveColor(&m->patch(i)->colour[std::stoi(w[3])][std::stoi(w[4])], &c);
      expectColour(c, w, 5, where + " " + w[3] + w[4]);
    } else if (kind == "point") {
      auto* m = dynamic_cast<GfxPatchMeshShading*>(s);
      int i = std::stoi(w[2]);
      ASSERT_LT(i, m->patchCount()) << where;
      int r = std::stoi(w[3]), c = std::stoi(w[4]);
      EXPECT_NEAR(m->patch(i)->x[r][c], std::stod(w[5]), 1e-4) << where << " " << r << c;
      EXPECT_NEAR(m->patch(i)->y[r][c], std::stod(w[6]), 1e-4) << where << " " << r << c;
    } else {
      ADD_FAILURE() << "unknown manifest line " << kind;
    }
    ++checks;
  }
  // Every shading type but the function-based one comes from a real file.
  for (const char* t : {"2", "3", "4", "5", "6", "7"}) EXPECT_GT(seenTypes[t], 0) << "type " << t;
  EXPECT_GT(checks, 100);
}

// --- Bounded mutation of mesh data ----------------------------------------------

// Reads the mesh fixtures again and again with their data and dictionaries
// damaged at random (bytes flipped, cut, widths and Decode values changed),
// and walks every result; under the sanitizers nothing may go wrong.
TEST(MeshShading, MutatedMeshesReadSafely) {
  // Only mesh fixtures are mutated, so every round exercises a mesh reader.
  const char* names[] = {"hand_type4", "hand_type4_function", "hand_type5", "hand_type6", "cairo_mesh"};
  const char* widthKeys[] = {"BitsPerCoordinate", "BitsPerComponent", "BitsPerFlag", "VerticesPerRow"};
  // Widths from below 0 to 2^30, including values just outside the allowed sets.
  const int widths[] = {-1, 0, 1, 2, 3, 4, 8, 12, 16, 24, 31, 32, 33, 64, 1 << 30};
  // Limits high enough to hold the fixtures and low enough to bound the walk below.
  LimitOverride vertices(&engineLimits.meshMaxVertices, 4096);
  LimitOverride patches(&engineLimits.meshMaxPatches, 512);
  // A fixed seed makes every run take the same mutations.
  std::mt19937 rng(20240611);
  // The quiet setting is saved and switched on for the run, then restored at the end.
  bool quiet = errorsQuiet();
  setErrorsQuiet(true);
  int built = 0;
  for (const char* name : names) {
    std::string dir = TEST_DATA_DIR "/shading/";
    std::string dictText = readFile(dir + name + ".dict");
    std::string data = readFile(dir + name + ".bin");
    for (int round = 0; round < 300; ++round) {
      Entries entries = entriesOf(parseText(dictText));
      std::string bytes = data;
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        switch (rng() % 6) {
          case 0:
            if (!bytes.empty()) bytes[rng() % bytes.size()] = static_cast<char>(rng());
            break;
          case 1:
            // Truncates to any length from 0 to the full size.
            bytes.resize(rng() % (bytes.size() + 1));
            break;
          case 2:
            bytes += std::string(rng() % 64, static_cast<char>(rng()));
            break;
          case 3:
            setEntry(&entries, widthKeys[rng() % 4], num(widths[rng() % (sizeof widths / sizeof widths[0])]));
            break;
          case 4: {
            Obj decode = arr({});
            int n = static_cast<int>(rng() % 12);
            for (int i = 0; i < n; ++i) {
              double choices[] = {0, 1, -1, 1e300, -1e300, 255, 0.5};
              PdfObject v = real(choices[rng() % 7]).take();
              decode.get()->getArray()->add(&v);
            }
            setEntry(&entries, "Decode", decode);
            break;
          }
          case 5:
            // Types 0-8, so some rounds hit refused types and others switch between mesh readers.
            setEntry(&entries, "ShadingType", num(static_cast<int>(rng() % 9)));
            break;
        }
      }
      Obj d = dictOf(entries);
      ShadingPtr s(GfxShading::fromObject(stream(d, bytes).get()));
      if (!s) continue;
      ++built;
      // The walk uses the clone, which also exercises the clone of a damaged mesh.
      ShadingPtr copy(s->clone());
      GfxComponents c[3];
      double x[3], y[3];
      if (auto* t = dynamic_cast<GfxGouraudTriangleShading*>(copy.get())) {
        ASSERT_LE(t->vertexCount(), 4096);
        for (int i = 0; i < t->triangleCount(); ++i) {
          int v[3];
          t->triangleVertices(i, &v[0], &v[1], &v[2]);
          // Every triangle index must name a stored vertex.
          for (int j = 0; j < 3; ++j) ASSERT_TRUE(v[j] >= 0 && v[j] < t->vertexCount());
          t->triangle(i, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
          for (int j = 0; j < 3; ++j) ASSERT_TRUE(std::isfinite(x[j]) && std::isfinite(y[j]));
        }
      } else if (auto* m = dynamic_cast<GfxPatchMeshShading*>(copy.get())) {
        ASSERT_LE(m->patchCount(), 512);
        for (int i = 0; i < m->patchCount(); ++i) {
          const ShadingPatch* p = m->patch(i);
          for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(p->x[r][k]) && std::isfinite(p->y[r][k]));
          }
          m->resolveColor(&p->colour[1][1], &c[0]);
        }
      }
    }
  }
  setErrorsQuiet(quiet);
  // More than 100 of the 1500 rounds must produce a shading, so the walk covers built meshes and
  // not only refusals.
  EXPECT_GT(built, 100);
}

}  // namespace
