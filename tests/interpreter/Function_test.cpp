// Functions: factory errors, sampled, exponential, stitching, calculator.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "interpreter/Function.h"

namespace {

// Small builders for function dictionaries and streams.
class FunctionDict {
 public:
  // Starts as an empty dictionary; each builder adds one entry and returns *this, so the tests
  // chain calls such as num(...).arr(...).stream(...).
  FunctionDict() { o.makeDict(nullptr); }
  ~FunctionDict() { o.release(); }
  // Whole values below 1e9 in magnitude are stored as integers and the rest as reals, so 2 becomes
  // int 2 and 0.5 becomes real 0.5. The bound keeps static_cast<int> inside int's range.
  FunctionDict& num(const char* key, double v) {
    PdfObject x;
    if (v == std::floor(v) && std::fabs(v) < 1e9) {
      x.makeInt(static_cast<int>(v));
    } else {
      x.makeReal(v);
    }
    o.getDict()->add(duplicateCString(key), &x);
    return *this;
  }
  // Each element is chosen as num does: {0, 0.5} adds int 0, then real 0.5. The single x is reset
  // by makeInt or makeReal on every pass.
  FunctionDict& arr(const char* key, std::initializer_list<double> vs) {
    PdfObject a, x;
    a.makeArray(nullptr);
    for (double v : vs) {
      if (v == std::floor(v) && std::fabs(v) < 1e9) {
        x.makeInt(static_cast<int>(v));
      } else {
        x.makeReal(v);
      }
      a.getArray()->add(&x);
    }
    o.getDict()->add(duplicateCString(key), &a);
    return *this;
  }
  FunctionDict& name(const char* key, const char* v) {
    PdfObject x;
    x.makeName(v);
    o.getDict()->add(duplicateCString(key), &x);
    return *this;
  }
  // Takes an object the caller has already built, such as the Functions array of a stitching
  // function.
  FunctionDict& add(const char* key, PdfObject* v) {
    o.getDict()->add(duplicateCString(key), v);
    return *this;
  }
  // Turns the dictionary into a stream object over data.
  FunctionDict& stream(const std::string& bytes) {
    // The bytes are kept in the member first, so the MemStream reads from storage that lives as
    // long as this builder, not from the caller's argument.
    data = bytes;
    // dict takes o's current dictionary before makeStream overwrites o. Without this step the
    // stream would have no dictionary, and every key set so far would be lost.
    PdfObject dict = o;
    // The stream spans offset 0 to data.size(), so stream("") gives an empty stream.
    o.makeStream(new MemStream(data.data(), 0, static_cast<FileOffset>(data.size()), &dict));
    return *this;
  }
  // The pointer is into this builder and is valid only while the builder lives.
  PdfObject* get() { return &o; }

 private:
  PdfObject o;
  std::string data;
};

// Pairs the function returned by fromObject, which is null on failure, with everything written to
// stderr during that call.
struct Captured {
  Function* f;
  std::string err;
};

// Captures stderr around the factory call so the tests can compare exact error text. The tests
// delete the returned function themselves.
Captured make(FunctionDict& obj) {
  testing::internal::CaptureStderr();
  Function* f = Function::fromObject(obj.get());
  return {f, testing::internal::GetCapturedStderr()};
}

// Both arrays hold 32 values, the output limit the factory enforces, so no function can run past
// them. Only input 0 is set and the rest are zero; the value at index out is returned.
double eval1(const Function* f, double x, int out = 0) {
  double in[32] = {x}, o[32] = {0};
  f->evaluate(in, o);
  return o[out];
}

// Each dictionary below breaks one rule of the factory. fromObject must return null and print
// exactly the listed message, with nothing else on stderr.
TEST(Function, FactoryErrors) {
  PdfObject foo;
  foo.makeName("Foo");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Function::fromObject(&foo), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Expected function dictionary or stream\n");
  // The Name object is released by hand because it is not wrapped in a FunctionDict.
  foo.release();

  FunctionDict noType;
  noType.arr("Domain", {0, 1});
  FunctionDict type1;
  type1.num("FunctionType", 1).arr("Domain", {0, 1});
  FunctionDict wideDomain;
  // Eighteen Domain values are nine input intervals, one more than the eight allowed.
  wideDomain.num("FunctionType", 2).arr("Domain", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1});
  FunctionDict noRange0;
  noRange0.num("FunctionType", 0).arr("Domain", {0, 1}).arr("Size", {2}).num("BitsPerSample", 8).stream("\x00\xff");
  FunctionDict notStream0;
  notStream0.num("FunctionType", 0).arr("Domain", {0, 1}).arr("Range", {0, 1}).arr("Size", {2});
  FunctionDict size0;
  // A zero entry in Size is refused even though BitsPerSample and the stream are valid.
  size0.num("FunctionType", 0).arr("Domain", {0, 1}).arr("Range", {0, 1}).arr("Size", {0}).num("BitsPerSample", 8)
      .stream("");
  FunctionDict bits3;
  // Three is not among the widths SampledBitWidths accepts (1, 2, 4, 8, 12, 16, 24, 32).
  bits3.num("FunctionType", 0).arr("Domain", {0, 1}).arr("Range", {0, 1}).arr("Size", {2}).num("BitsPerSample", 3)
      .stream("\xff");
  FunctionDict hugeTable;
  // 100000 cubed is 1e15 samples, refused before any data is read; the stream is empty anyway.
  hugeTable.num("FunctionType", 0).arr("Domain", {0, 1, 0, 1, 0, 1}).arr("Range", {0, 1})
      .arr("Size", {100000, 100000, 100000}).num("BitsPerSample", 8).stream("");
  FunctionDict c0Wrong;
  // Range gives two outputs while C0 is absent; the factory reports this as a wrong-length C0.
  c0Wrong.num("FunctionType", 2).arr("Domain", {0, 1}).arr("Range", {0, 1, 0, 1}).num("N", 1);
  FunctionDict noN;
  noN.num("FunctionType", 2).arr("Domain", {0, 1});
  FunctionDict badBounds;
  {
    // One sub-function needs no Bounds entries, so the single Bounds value 0.5 is the error; the
    // Encode pair {0, 1} fits one function.
    PdfObject funcs, sub;
    funcs.makeArray(nullptr);
    funcs.getArray()->add(sub.makeName("Identity"));
    badBounds.num("FunctionType", 3).arr("Domain", {0, 1}).add("Functions", &funcs).arr("Bounds", {0.5})
        .arr("Encode", {0, 1});
  }
  struct {
    FunctionDict* obj;
    const char* message;
  } cases[] = {
      {&noType, "Error: Function type is missing or wrong type\n"},
      {&type1, "Error: Unimplemented function type (1)\n"},
      {&wideDomain, "Error: Functions with more than 8 inputs are unsupported\n"},
      {&noRange0, "Error: Type 0 function is missing range\n"},
      {&notStream0, "Error: Type 0 function isn't a stream\n"},
      {&size0, "Error: Illegal value in function size array\n"},
      {&bits3, "Error: Function has missing or invalid BitsPerSample\n"},
      {&hugeTable, "Error: Sampled function table is too large\n"},
      {&c0Wrong, "Error: Function's C0 array is wrong length\n"},
      {&noN, "Error: Function has missing or invalid N\n"},
      {&badBounds, "Error: Missing or invalid 'Bounds' entry in stitching function\n"},
  };
  // Every case must fail and print only its one message.
  for (auto& c : cases) {
    Captured r = make(*c.obj);
    EXPECT_EQ(r.f, nullptr) << c.message;
    EXPECT_EQ(r.err, c.message);
  }
}

// The name Identity gives a function of kind -1 that copies all 32 slots; the inputs here are 0,
// 0.5, ... 15.5.
TEST(Function, IdentityCopiesEveryValue) {
  PdfObject name;
  name.makeName("Identity");
  Function* f = Function::fromObject(&name);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind(), -1);
  double in[32], out[32];
  for (int i = 0; i < 32; ++i) in[i] = i * 0.5;
  f->evaluate(in, out);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], in[i]);
  delete f;
  name.release();
}

// Two 8-bit samples, 0 and 255, map to outputs 0 and 1, so input 0.25 interpolates to 0.25. Inputs
// outside Domain are clipped first: 2 acts as 1, and -1 as 0.
TEST(Function, SampledOneInput) {
  FunctionDict o;
  o.num("FunctionType", 0).arr("Domain", {0, 1}).arr("Range", {0, 1}).arr("Size", {2}).num("BitsPerSample", 8)
      .stream(std::string("\x00\xff", 2));
  Captured r = make(o);
  ASSERT_NE(r.f, nullptr) << r.err;
  EXPECT_DOUBLE_EQ(eval1(r.f, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(eval1(r.f, 1), 1);
  EXPECT_DOUBLE_EQ(eval1(r.f, 2), 1);
  EXPECT_DOUBLE_EQ(eval1(r.f, -1), 0);
  // The clone is evaluated after the original is deleted, so it must not depend on the original's
  // storage.
  Function* copy = r.f->clone();
  delete r.f;
  EXPECT_DOUBLE_EQ(eval1(copy, 0.5), 0.5);
  delete copy;
}

TEST(Function, SampledBitWidths) {
  // Two samples per table, first 0 and second all ones, at every width: the
  // midpoint is 0.5 whatever the width.
  struct Case {
    int bits;
    std::string data;
  } cases[] = {{1, "\x40"}, {2, "\x30"}, {4, "\x0f"}, {8, std::string("\x00\xff", 2)},
               {12, std::string("\x00\x0f\xff", 3)}, {16, std::string("\x00\x00\xff\xff", 4)},
               {24, std::string("\x00\x00\x00\xff\xff\xff", 6)}, {32, std::string("\x00\x00\x00\x00\xff\xff\xff\xff", 8)}};
  // Each data string holds two samples of c.bits bits, rounded up to whole bytes. For 12 bits that
  // is 24 bits, which is 3 bytes.
  for (auto& c : cases) {
    FunctionDict o;
    o.num("FunctionType", 0).arr("Domain", {0, 1}).arr("Range", {0, 1}).arr("Size", {2}).num("BitsPerSample", c.bits)
        .stream(c.data);
    Captured r = make(o);
    ASSERT_NE(r.f, nullptr) << c.bits << r.err;
    EXPECT_DOUBLE_EQ(eval1(r.f, 0), 0) << c.bits;
    EXPECT_DOUBLE_EQ(eval1(r.f, 1), 1) << c.bits;
    EXPECT_DOUBLE_EQ(eval1(r.f, 0.5), 0.5) << c.bits;
    delete r.f;
  }
}

// Samples are ordered with the first input varying fastest. At (0.5, 0.5) each output averages its
// four corners: red (0+255+0+255)/4/255 = 0.5, green 0.5, blue 255/4/255 = 0.25.
TEST(Function, SampledTwoInputsThreeOutputsAndShortData) {
  // A 2x2 grid of RGB samples: bilinear interpolation per output.
  std::string data = std::string("\x00\x00\x00" "\xff\x00\x00" "\x00\xff\x00" "\xff\xff\xff", 12);
  FunctionDict o;
  o.num("FunctionType", 0).arr("Domain", {0, 1, 0, 1}).arr("Range", {0, 1, 0, 1, 0, 1}).arr("Size", {2, 2})
      .num("BitsPerSample", 8).stream(data);
  Captured r = make(o);
  ASSERT_NE(r.f, nullptr) << r.err;
  double in[32] = {0.5, 0.5}, out[32];
  r.f->evaluate(in, out);
  EXPECT_DOUBLE_EQ(out[0], 0.5);
  EXPECT_DOUBLE_EQ(out[1], 0.5);
  EXPECT_DOUBLE_EQ(out[2], 0.25);
  // (1, 0) selects the second sample alone, giving red 1 and green 0.
  in[0] = 1;
  in[1] = 0;
  r.f->evaluate(in, out);
  EXPECT_DOUBLE_EQ(out[0], 1);
  EXPECT_DOUBLE_EQ(out[1], 0);
  delete r.f;

  // A table longer than its data reads zeros past the end; an empty Domain
  // interval keeps the position inside the table.
  FunctionDict s;
  // Size 4 with one data byte reads zeros for samples 1 to 3. Domain [1, 1] has zero width, so
  // mapping an input onto the table would divide by zero; the test only requires a finite result.
  s.num("FunctionType", 0).arr("Domain", {1, 1}).arr("Range", {0, 1}).arr("Size", {4}).num("BitsPerSample", 8)
      .stream("\xff");
  r = make(s);
  ASSERT_NE(r.f, nullptr) << r.err;
  EXPECT_DOUBLE_EQ(eval1(r.f, 1), 1);
  EXPECT_TRUE(std::isfinite(eval1(r.f, 0.3)));
  delete r.f;
}

// C0 = 0, C1 = 1 and N = 2 give y = x squared: 0.5 gives 0.25. Input 2 is clipped to Domain end 1
// and gives 1.
TEST(Function, Exponential) {
  FunctionDict o;
  o.num("FunctionType", 2).arr("Domain", {0, 1}).arr("C0", {0}).arr("C1", {1}).num("N", 2);
  Captured r = make(o);
  ASSERT_NE(r.f, nullptr) << r.err;
  EXPECT_DOUBLE_EQ(eval1(r.f, 0.5), 0.25);
  EXPECT_DOUBLE_EQ(eval1(r.f, 2), 1);
  delete r.f;

  // Negative exponents at 0 and negative bases give no number: outputs stay
  // finite and inside the range.
  FunctionDict neg;
  // With N = -0.5, x = 0 gives an infinite power and x = -0.5 a non-number. Both must come out
  // inside Range [0, 1].
  neg.num("FunctionType", 2).arr("Domain", {-1, 1}).arr("Range", {0, 1}).num("N", -0.5);
  r = make(neg);
  ASSERT_NE(r.f, nullptr) << r.err;
  for (double x : {0.0, -0.5}) {
    double v = eval1(r.f, x);
    EXPECT_TRUE(v >= 0 && v <= 1) << x << " gives " << v;
  }
  delete r.f;

  FunctionDict tooMany;
  // Thirty-three C0 entries mean 33 outputs, one more than the 32 allowed.
  tooMany.num("FunctionType", 2).arr("Domain", {0, 1}).num("N", 1)
      .arr("C0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  r = make(tooMany);
  EXPECT_EQ(r.f, nullptr);
  EXPECT_EQ(r.err, "Error: Functions with more than 32 outputs are unsupported\n");
}

TEST(Function, StitchingPicksTheSubFunction) {
  // Two exponential sub-functions whose outputs tell them apart: f0(t) = t,
  // f1(t) = 10 + t.
  PdfObject funcs, sub;
  funcs.makeArray(nullptr);
  // This first sub-function has no C0 or C1, so the defaults 0 and 1 make f0(t) = t.
  sub.makeDict(nullptr);
  {
    PdfObject v, a;
    sub.getDict()->add(duplicateCString("FunctionType"), v.makeInt(2));
    a.makeArray(nullptr);
    a.getArray()->add(v.makeInt(0));
    a.getArray()->add(v.makeInt(1));
    sub.getDict()->add(duplicateCString("Domain"), &a);
    sub.getDict()->add(duplicateCString("N"), v.makeInt(1));
  }
  funcs.getArray()->add(&sub);
  // sub is made a fresh dictionary for f1 after f0 has been added to the array.
  sub.makeDict(nullptr);
  {
    PdfObject v, a, c0, c1;
    sub.getDict()->add(duplicateCString("FunctionType"), v.makeInt(2));
    a.makeArray(nullptr);
    a.getArray()->add(v.makeInt(0));
    a.getArray()->add(v.makeInt(1));
    sub.getDict()->add(duplicateCString("Domain"), &a);
    c0.makeArray(nullptr);
    c0.getArray()->add(v.makeInt(10));
    c1.makeArray(nullptr);
    c1.getArray()->add(v.makeInt(11));
    sub.getDict()->add(duplicateCString("C0"), &c0);
    sub.getDict()->add(duplicateCString("C1"), &c1);
    sub.getDict()->add(duplicateCString("N"), v.makeInt(1));
  }
  funcs.getArray()->add(&sub);
  FunctionDict o;
  o.num("FunctionType", 3).arr("Domain", {0, 1}).add("Functions", &funcs).arr("Bounds", {0.5})
      .arr("Encode", {0, 1, 0, 1});
  Captured r = make(o);
  ASSERT_NE(r.f, nullptr) << r.err;
  EXPECT_DOUBLE_EQ(eval1(r.f, 0.25), 0.5);
  EXPECT_DOUBLE_EQ(eval1(r.f, 0.5), 10);
  EXPECT_DOUBLE_EQ(eval1(r.f, 1), 11);
  Function* copy = r.f->clone();
  delete r.f;
  EXPECT_DOUBLE_EQ(eval1(copy, 0.75), 10.5);
  delete copy;
}

// ---------------------------------------------------------------------------
// The calculator.

struct CalcResult {
  Function* f;
  std::string err;
};

// Builds a Type 4 function with Domain [0, 1] per input and Range [lo, hi] per output. The default
// ±3e9 is wide enough that integer results such as -2147483648 pass unclipped.
CalcResult calc(const std::string& program, int inputs, int outputs, double lo = -3e9, double hi = 3e9) {
  FunctionDict o;
  o.num("FunctionType", 4);
  PdfObject d, r, v;
  d.makeArray(nullptr);
  for (int i = 0; i < inputs; ++i) {
    d.getArray()->add(v.makeInt(0));
    d.getArray()->add(v.makeInt(1));
  }
  r.makeArray(nullptr);
  for (int i = 0; i < outputs; ++i) {
    r.getArray()->add(v.makeReal(lo));
    r.getArray()->add(v.makeReal(hi));
  }
  // The program text itself is the stream data.
  o.add("Domain", &d).add("Range", &r).stream(program);
  testing::internal::CaptureStderr();
  Function* f = Function::fromObject(o.get());
  return {f, testing::internal::GetCapturedStderr()};
}

// Every program runs on input 0.75, and the output is the top of the stack. atan takes dy then dx
// and returns degrees in [0, 360). round takes halves upward, so -2.5 gives -2. Integer add and
// idiv wrap at 32 bits, while cvi clamps to 2147483647. roll counts modulo the element count, so
// -4 on three values acts as -1.
TEST(PostScriptFunction, Operators) {
  struct Case {
    const char* program;
    double expected;
  } cases[] = {
      {"{ 2 mul }", 1.5},  // input 0.75
      {"{ dup mul }", 0.5625},
      {"{ 0.5 gt { 1 } { 0 } ifelse }", 1},
      {"{ pop 90 sin }", 1},
      {"{ pop 0 cos }", 1},
      {"{ pop 1 0 atan }", 90},
      {"{ pop 0 -1 atan }", 180},
      {"{ pop -1 0 atan }", 270},
      {"{ pop 0 0 atan }", 0},
      {"{ pop 8 -2 bitshift }", 2},
      {"{ pop 1 3 bitshift }", 8},
      {"{ pop 1 32 bitshift }", 0},
      {"{ pop -1 -40 bitshift }", 0},
      {"{ pop 7 3 idiv }", 2},
      {"{ pop -7 3 mod }", -1},
      {"{ pop 7 0 idiv }", 0},
      {"{ pop -2147483648 -1 idiv }", -2147483648.0},
      {"{ pop 2.5 round }", 3},
      {"{ pop -2.5 round }", -2},
      {"{ pop -2.5 truncate }", -2},
      {"{ pop -2.5 floor }", -3},
      {"{ pop -2.5 ceiling }", -2},
      {"{ pop -3 abs }", 3},
      {"{ pop -3.5 abs }", 3.5},
      {"{ pop 2 3 add }", 5},
      {"{ pop 2147483647 1 add }", -2147483648.0},
      {"{ pop 2 3 sub }", -1},
      {"{ pop 6 7 and }", 6},
      {"{ pop 6 1 or }", 7},
      {"{ pop 6 3 xor }", 5},
      {"{ pop 0 not }", -1},
      {"{ pop true not { 1 } { 2 } ifelse }", 2},
      {"{ pop true false xor { 1 } { 2 } ifelse }", 1},
      {"{ pop 3.7 cvi }", 3},
      {"{ pop 3000000000.0 cvi }", 2147483647},
      {"{ pop 3 cvr 2 div }", 1.5},
      {"{ pop 1 2 eq { 1 } { 0 } ifelse }", 0},
      {"{ pop 1 1.0 eq { 1 } { 0 } ifelse }", 1},
      {"{ pop 1 2 ne { 1 } { 0 } ifelse }", 1},
      {"{ pop 2 1 ge { 1 } { 0 } ifelse }", 1},
      {"{ pop 2 2 lt { 1 } { 0 } ifelse }", 0},
      {"{ pop 2 2.5 le { 1 } { 0 } ifelse }", 1},
      {"{ pop 1 2 exch sub }", 1},
      {"{ pop 2 10 exp }", 1024},
      {"{ pop 100 log }", 2},
      {"{ pop 1 ln }", 0},
      {"{ pop 16 sqrt }", 4},
      {"{ pop 5 neg }", -5},
      {"{ pop 1 2 3 1 index add add }", 7},
      {"{ pop 1 2 2 copy add add add }", 6},
      {"{ pop 1 2 3 3 1 roll }", 2},
      {"{ pop 1 2 3 3 -1 roll }", 1},
      {"{ pop 1 2 3 3 1 roll pop }", 1},
      {"{ pop 1 2 3 3 -1 roll pop }", 3},
      {"{ pop 1 2 3 3 -4 roll }", 1},
      {"{ pop .5 }", 0.5},
      {"{ pop -.5 }", -0.5},
      {"{ pop 1.5.2 }", 1.5},
      {"{ dup 0.5 lt { pop 7 } if }", 0.75},  // if not taken: the input stays
      {"{ 1 gt { 7 } if 9 }", 9},
  };
  // Each program must parse and leave the expected top value.
  for (auto& c : cases) {
    CalcResult r = calc(c.program, 1, 1);
    ASSERT_NE(r.f, nullptr) << c.program << ": " << r.err;
    EXPECT_DOUBLE_EQ(eval1(r.f, 0.75), c.expected) << c.program;
    delete r.f;
  }
}

TEST(PostScriptFunction, ParseErrors) {
  struct Case {
    const char* program;
    const char* message;
  } cases[] = {
      {"{ 1 { 2 } 3 }", "Error: Expected if/ifelse operator in PostScript function\n"},
      {"{ true { 1 } { 2 } if }", "Error: Got 'if' operator with two blocks in PostScript function\n"},
      {"{ true { 1 } ifelse }", "Error: Got 'ifelse' operator with one blocks in PostScript function\n"},
      {"{ foo }", "Error: Unknown operator 'foo' in PostScript function\n"},
      // No exponent notation: "1e3" is the number 1, then the word e3.
      {"{ 1e3 }", "Error: Unknown operator 'e3' in PostScript function\n"},
      {"{ 1 2 add", "Error: Unexpected end of PostScript function stream\n"},
      {"1 { }", "Error: Expected '{' at start of PostScript function\n"},
      {"", "Error: Expected '{' at start of PostScript function\n"},
  };
  // A rejected program gives null and exactly one error line.
  for (auto& c : cases) {
    CalcResult r = calc(c.program, 1, 1);
    EXPECT_EQ(r.f, nullptr) << c.program;
    EXPECT_EQ(r.err, c.message) << c.program;
  }
  // Deep nesting is refused, not recursed into without end.
  std::string deep = "{ ";
  // Five thousand unclosed "true {" levels; only the refusal is checked, not its message.
  for (int i = 0; i < 5000; ++i) deep += "true { ";
  CalcResult r = calc(deep, 1, 1);
  EXPECT_EQ(r.f, nullptr);
}

TEST(PostScriptFunction, StackErrorsAndClipping) {
  // pop removes the only input, so reading the output underflows. The result is 0 with one error
  // line.
  CalcResult r = calc("{ pop }", 1, 1);
  ASSERT_NE(r.f, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(eval1(r.f, 0.5), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Stack underflow in PostScript function\n");
  delete r.f;

  std::string many = "{";
  // With the input, 106 values are pushed. The input and 99 numbers fit, and each of the six extra
  // numbers prints its own overflow message; the top stays 1.
  for (int i = 0; i < 105; ++i) many += " 1";
  many += " }";
  r = calc(many, 1, 1);
  ASSERT_NE(r.f, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(eval1(r.f, 0.5), 1);
  std::string err = testing::internal::GetCapturedStderr();
  size_t count = 0;
  for (size_t p = 0; (p = err.find("Stack overflow", p)) != std::string::npos; ++p) ++count;
  EXPECT_EQ(count, 6u) << "the input and 99 numbers fit; six numbers are dropped";
  delete r.f;

  // Range [0, 1] clips the 5 to 1.
  r = calc("{ pop 5 }", 1, 1, 0, 1);
  ASSERT_NE(r.f, nullptr);
  EXPECT_EQ(eval1(r.f, 0.5), 1);
  delete r.f;

  // Non-numbers are cleaned before the range clip.
  r = calc("{ pop -1 sqrt }", 1, 1, 0, 1);
  ASSERT_NE(r.f, nullptr);
  EXPECT_EQ(eval1(r.f, 0.5), 0);
  delete r.f;
  r = calc("{ pop 1 0 div }", 1, 1, 0, 1);
  ASSERT_NE(r.f, nullptr);
  EXPECT_EQ(eval1(r.f, 0.5), 1);
  delete r.f;

  // Type mismatches yield 0 and the run goes on.
  r = calc("{ pop true 1 add }", 1, 1);
  ASSERT_NE(r.f, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(eval1(r.f, 0.5), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Type mismatch"), std::string::npos);
  delete r.f;
}

// 3 × 2 + 1 = 7. Both the code and its source text must survive deletion of the original.
TEST(PostScriptFunction, CloneKeepsCodeAndText) {
  CalcResult r = calc("{ 3 mul 1 add }", 1, 1);
  ASSERT_NE(r.f, nullptr);
  Function* copy = r.f->clone();
  EXPECT_STREQ(static_cast<PostScriptFunction*>(r.f)->codeText()->cString(), "{ 3 mul 1 add }");
  delete r.f;
  EXPECT_DOUBLE_EQ(eval1(copy, 2), 7);
  EXPECT_STREQ(static_cast<PostScriptFunction*>(copy)->codeText()->cString(), "{ 3 mul 1 add }");
  delete copy;
}

// Each pass wraps the previous function as the only entry of a new stitching function. One
// function needs an empty Bounds and one Encode pair, so every level is valid except for its
// depth.
TEST(Function, DeepNestingIsRefused) {
  // Stitching functions nested deeper than the bound: a function that
  // refers to itself looks the same to the reader.
  PdfObject cur;
  cur.makeName("Identity");
  for (int depth = 0; depth < 40; ++depth) {
    PdfObject funcs, d, b, e, v;
    funcs.makeArray(nullptr);
    // cur goes into the array before cur is remade as the wrapping dictionary, so each level holds
    // the one below it.
    funcs.getArray()->add(&cur);
    cur.makeDict(nullptr);
    cur.getDict()->add(duplicateCString("FunctionType"), v.makeInt(3));
    d.makeArray(nullptr);
    d.getArray()->add(v.makeInt(0));
    d.getArray()->add(v.makeInt(1));
    cur.getDict()->add(duplicateCString("Domain"), &d);
    cur.getDict()->add(duplicateCString("Functions"), &funcs);
    b.makeArray(nullptr);
    cur.getDict()->add(duplicateCString("Bounds"), &b);
    e.makeArray(nullptr);
    e.getArray()->add(v.makeInt(0));
    e.getArray()->add(v.makeInt(1));
    cur.getDict()->add(duplicateCString("Encode"), &e);
  }
  testing::internal::CaptureStderr();
  // Forty levels must be refused with a "nested too deeply" message rather than built.
  Function* f = Function::fromObject(&cur);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f, nullptr);
  EXPECT_NE(err.find("nested too deeply"), std::string::npos);
  cur.release();
}

}  // namespace
