/*
 * Reads PDF function objects into Function subclasses and evaluates them. read dispatches on
 * FunctionType to a constructor, which checks the dictionary and sets an ok flag; read deletes any
 * result that is not valid, so callers get a working function or null. One ReadContext is shared
 * by every read under a fromObject call. It limits nesting depth and the total number of functions
 * read, and stitching functions record the object numbers of referenced sub-functions on its path
 * so that cycles are refused. During evaluation, clip and clean keep values finite and inside the
 * intervals they index or report.
 */
#include "interpreter/Function.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

namespace {

// Nesting of functions inside functions, and functions read in one call.
const int kMaxFunctionDepth = 16;
// kMaxFunctionsPerRead also caps the length of one stitching function's Functions array.
const int kMaxFunctionsPerRead = 1024;
// The sample table of one sampled function, in values.
const long long kMaxSampledValues = 1 << 22;

// Fetches element i resolved. On a non-number it returns false and leaves *out unchanged.
bool numberAt(const PdfObject& array, int i, double* out) {
  PdfObject v;
  array.arrayGet(i, &v);
  bool good = v.isNumber();
  if (good) *out = v.number();
  v.release();
  return good;
}

double clip(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace

// A fresh one is made by each fromObject call and passed by pointer through read and the stitching
// constructor.
struct Function::ReadContext {
  int depth = 0;
  int functionsRead = 0;
  std::vector<int> path;  // object numbers of the functions being read
};

// Zeroed so that slots past m and n hold 0.
Function::Function() : m(0), n(0), hasRange(false) {
  std::memset(domain, 0, sizeof domain);
  std::memset(range, 0, sizeof range);
}

Function::~Function() {}

double Function::clean(double v) {
  // For example, a pow result that overflows to +inf becomes 1e30, which a range clip can then
  // bound.
  if (std::isnan(v)) return 0;
  if (std::isinf(v)) return v > 0 ? 1e30 : -1e30;
  return v;
}

Function* Function::fromObject(const PdfObject* value) {
  ReadContext ctx;
  return read(value, &ctx);
}

Function* Function::read(const PdfObject* value, ReadContext* ctx) {
  const PdfDict* dict;
  if (value->isStream()) {
    dict = value->getStream()->dict();
  } else if (value->isDict()) {
    dict = value->getDict();
  } else if (value->isName("Identity")) {
    return new IdentityFunction();
  } else {
    reportError(-1, "Expected function dictionary or stream");
    return nullptr;
  }
  // A stream without a dictionary is refused like any other non-function.
  if (!dict) {
    reportError(-1, "Expected function dictionary or stream");
    return nullptr;
  }
  // Checked before the type is read, so neither a deep chain nor a wide fan of shared
  // sub-functions is read past its limit.
  if (ctx->depth >= kMaxFunctionDepth || ctx->functionsRead >= kMaxFunctionsPerRead) {
    reportError(-1, "Functions nested too deeply");
    return nullptr;
  }
  PdfObject type;
  dict->lookup("FunctionType", &type);
  if (!type.isInt()) {
    reportError(-1, "Function type is missing or wrong type");
    type.release();
    return nullptr;
  }
  int t = type.getInt();
  type.release();
  // The count rises before construction, so sub-functions read by a stitching constructor count
  // too. Depth rises only around the constructor, so it measures the current nesting.
  ++ctx->functionsRead;
  ++ctx->depth;
  Function* f = nullptr;
  switch (t) {
    case 0:
      f = new SampledFunction(value, dict);
      break;
    case 2:
      f = new ExponentialFunction(dict);
      break;
    case 3:
      f = new StitchingFunction(dict, ctx);
      break;
    case 4:
      f = new PostScriptFunction(value, dict);
      break;
    default:
      reportError(-1, "Unimplemented function type (%d)", t);
      break;
  }
  --ctx->depth;
  // Constructors report their own errors and leave ok false; read discards such objects here.
  if (f && !f->isValid()) {
    delete f;
    f = nullptr;
  }
  return f;
}

bool Function::readDomainAndRange(const PdfDict* dict) {
  PdfObject arr;
  dict->lookup("Domain", &arr);
  if (!arr.isArray()) {
    reportError(-1, "Function is missing domain");
    arr.release();
    return false;
  }
  // An odd count is accepted, and the last element is ignored since m = count / 2; for example, 17
  // entries give m = 8.
  if (arr.arrayCount() > 2 * kFunctionMaxInputs + 1) {
    reportError(-1, "Functions with more than %d inputs are unsupported", kFunctionMaxInputs);
    arr.release();
    return false;
  }
  m = arr.arrayCount() / 2;
  for (int i = 0; i < m; ++i) {
    if (!numberAt(arr, 2 * i, &domain[i][0]) || !numberAt(arr, 2 * i + 1, &domain[i][1])) {
      reportError(-1, "Illegal value in function domain array");
      arr.release();
      return false;
    }
  }
  arr.release();
  // Range is optional here. Without it n stays 0, and each subclass sets its own output count.
  hasRange = false;
  n = 0;
  dict->lookup("Range", &arr);
  if (arr.isArray()) {
    hasRange = true;
    if (arr.arrayCount() > 2 * kFunctionMaxOutputs + 1) {
      reportError(-1, "Functions with more than %d outputs are unsupported", kFunctionMaxOutputs);
      arr.release();
      return false;
    }
    n = arr.arrayCount() / 2;
    for (int i = 0; i < n; ++i) {
      if (!numberAt(arr, 2 * i, &range[i][0]) || !numberAt(arr, 2 * i + 1, &range[i][1])) {
        reportError(-1, "Illegal value in function range array");
        arr.release();
        return false;
      }
    }
  }
  arr.release();
  return true;
}

// ---------------------------------------------------------------------------

IdentityFunction::IdentityFunction() {
  // m and n are set to the maximums, with domain [0, 1] for each input; evaluate copies every one
  // of the 32 values from in to out.
  m = kFunctionMaxInputs;
  n = kFunctionMaxOutputs;
  for (int i = 0; i < kFunctionMaxInputs; ++i) {
    domain[i][0] = 0;
    domain[i][1] = 1;
  }
}

void IdentityFunction::evaluate(const double* in, double* out) const {
  for (int i = 0; i < kFunctionMaxOutputs; ++i) out[i] = in[i];
}

// ---------------------------------------------------------------------------

SampledFunction::SampledFunction(const PdfObject* funcObj, const PdfDict* dict)
    : samples(nullptr), nSamples(0), ok(false) {
  std::memset(sampleCount, 0, sizeof sampleCount);
  std::memset(encode, 0, sizeof encode);
  std::memset(decode, 0, sizeof decode);
  std::memset(inputMul, 0, sizeof inputMul);
  std::memset(idxMul, 0, sizeof idxMul);
  if (!readDomainAndRange(dict)) return;
  if (!hasRange) {
    reportError(-1, "Type 0 function is missing range");
    return;
  }
  if (!funcObj->isStream()) {
    reportError(-1, "Type 0 function isn't a stream");
    return;
  }
  Stream* str = funcObj->getStream();

  PdfObject obj;
  dict->lookup("Size", &obj);
  if (!obj.isArray() || obj.arrayCount() != m) {
    reportError(-1, "Function has missing or invalid size array");
    obj.release();
    return;
  }
  // total starts at n and is multiplied by each size, checked after every step so it stays at or
  // below kMaxSampledValues; from that value an int size cannot overflow long long. For example, n
  // = 3 with Size [4 5] gives 60.
  long long total = n;
  for (int i = 0; i < m; ++i) {
    PdfObject v;
    obj.arrayGet(i, &v);
    if (!v.isInt() || v.getInt() < 1) {
      reportError(-1, "Illegal value in function size array");
      v.release();
      obj.release();
      return;
    }
    sampleCount[i] = v.getInt();
    v.release();
    total *= sampleCount[i];
    if (total > kMaxSampledValues) {
      reportError(-1, "Sampled function table is too large");
      obj.release();
      return;
    }
  }
  obj.release();
  // The output values of one grid point are adjacent, and the first input varies fastest. With n =
  // 3 and Size [4 5], idxMul is [3 12], so output j of point (i0, i1) is at j + 3*i0 + 12*i1.
  idxMul[0] = n;
  for (int i = 1; i < m; ++i) idxMul[i] = idxMul[i - 1] * sampleCount[i - 1];

  dict->lookup("BitsPerSample", &obj);
  if (!obj.isInt()) {
    reportError(-1, "Function has missing or invalid BitsPerSample");
    obj.release();
    return;
  }
  int bits = obj.getInt();
  obj.release();
  // Only these widths are accepted; even 32 bits plus a partial byte fits the 64-bit buffer below.
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 12 && bits != 16 && bits != 24 && bits != 32) {
    reportError(-1, "Function has missing or invalid BitsPerSample");
    return;
  }
  // Maps the largest code to 1; for example, 8 bits gives 1/255.
  double scale = 1.0 / (std::pow(2.0, bits) - 1.0);

  dict->lookup("Encode", &obj);
  if (obj.isArray() && obj.arrayCount() == 2 * m) {
    for (int i = 0; i < m; ++i) {
      if (!numberAt(obj, 2 * i, &encode[i][0]) || !numberAt(obj, 2 * i + 1, &encode[i][1])) {
        reportError(-1, "Illegal value in function encode array");
        obj.release();
        return;
      }
    }
  } else {
    // The default Encode spans the whole sample grid of each input.
    for (int i = 0; i < m; ++i) {
      encode[i][0] = 0;
      encode[i][1] = sampleCount[i] - 1;
    }
  }
  obj.release();
  for (int i = 0; i < m; ++i) {
    // This is the slope from Domain to Encode; for example, Domain [0 1] with Encode [0 4] gives
    // 4. An empty Domain interval divides by zero here, which evaluate handles.
    inputMul[i] = (encode[i][1] - encode[i][0]) / (domain[i][1] - domain[i][0]);
  }

  dict->lookup("Decode", &obj);
  if (obj.isArray() && obj.arrayCount() == 2 * n) {
    for (int i = 0; i < n; ++i) {
      if (!numberAt(obj, 2 * i, &decode[i][0]) || !numberAt(obj, 2 * i + 1, &decode[i][1])) {
        reportError(-1, "Illegal value in function decode array");
        obj.release();
        return;
      }
    }
  } else {
    // The default Decode is the Range.
    for (int i = 0; i < n; ++i) {
      decode[i][0] = range[i][0];
      decode[i][1] = range[i][1];
    }
  }
  obj.release();

  // Samples past the end of the data read as 0.
  nSamples = static_cast<int>(total);
  // Allocated with at least one slot, even for an empty table.
  samples = static_cast<double*>(allocArray(nSamples > 0 ? nSamples : 1, sizeof(double)));
  str->reset();
  unsigned long long buf = 0;
  int bufBits = 0;
  // Samples are packed across byte boundaries, most significant bit first. Bytes are shifted into
  // buf until it holds one sample's bits, which are then taken from the top.
  for (int i = 0; i < nSamples; ++i) {
    while (bufBits < bits) {
      int c = str->readChar();
      buf = (buf << 8) | static_cast<unsigned>(c < 0 ? 0 : c);
      bufBits += 8;
    }
    // With 12 bits, two bytes give bufBits 16; the top 12 bits form the sample, and 4 bits stay
    // for the next one.
    unsigned long long v = (buf >> (bufBits - bits)) & ((1ULL << bits) - 1);
    bufBits -= bits;
    // Stored normalized to [0, 1]; Decode is applied during evaluation.
    samples[i] = static_cast<double>(v) * scale;
  }
  str->close();
  ok = true;
}

SampledFunction::SampledFunction(const SampledFunction& other) : Function(other) {
  std::memcpy(sampleCount, other.sampleCount, sizeof sampleCount);
  std::memcpy(encode, other.encode, sizeof encode);
  std::memcpy(decode, other.decode, sizeof decode);
  std::memcpy(inputMul, other.inputMul, sizeof inputMul);
  std::memcpy(idxMul, other.idxMul, sizeof idxMul);
  nSamples = other.nSamples;
  ok = other.ok;
  // Each copy owns its own table, which its own destructor frees.
  samples = static_cast<double*>(allocArray(nSamples > 0 ? nSamples : 1, sizeof(double)));
  if (nSamples > 0) std::memcpy(samples, other.samples, nSamples * sizeof(double));
}

SampledFunction::~SampledFunction() { freeBlock(samples); }

void SampledFunction::evaluate(const double* in, double* out) const {
  int e[kFunctionMaxInputs][2];
  double f[kFunctionMaxInputs][2];
  for (int i = 0; i < m; ++i) {
    // Maps the input from Domain into sample-index space through Encode.
    double x = (in[i] - domain[i][0]) * inputMul[i] + encode[i][0];
    // An empty Domain interval gives no number: stay on the first sample.
    if (std::isnan(x)) x = 0;
    // With Domain [0 1], Encode [0 4] and Size 5, an input of 0.3 gives x = 1.2, so the lower
    // index is 1, the upper index is 2 and the weight of the upper one is 0.2.
    x = clip(x, 0, sampleCount[i] - 1);
    e[i][0] = static_cast<int>(x);
    // At the last sample both corners are the same point, so the weights do not change the result.
    e[i][1] = e[i][0] + 1 < sampleCount[i] ? e[i][0] + 1 : e[i][0];
    f[i][1] = x - e[i][0];
    f[i][0] = 1 - f[i][1];
  }
  double s[1 << kFunctionMaxInputs];
  for (int j = 0; j < n; ++j) {
    // Bit k of c picks the lower or upper index of input k, which gives the 2^m corners of the
    // cell around the point.
    for (int c = 0; c < (1 << m); ++c) {
      int idx = j;
      for (int k = 0; k < m; ++k) idx += idxMul[k] * e[k][(c >> k) & 1];
      s[c] = samples[idx];
    }
    // Each pass blends adjacent pairs along one input and halves the number of corners. For m = 2:
    // s0 = lerp(s0, s1) and s1 = lerp(s2, s3), then s0 = lerp(s0, s1).
    for (int k = 0, len = 1 << m; k < m; ++k, len >>= 1) {
      for (int c = 0; c < len; c += 2) s[c >> 1] = f[k][0] * s[c] + f[k][1] * s[c + 1];
    }
    // Maps the blended [0, 1] value onto the Decode interval, then clips it to Range.
    double v = clean(s[0] * (decode[j][1] - decode[j][0]) + decode[j][0]);
    out[j] = clip(v, range[j][0], range[j][1]);
  }
}

// ---------------------------------------------------------------------------

ExponentialFunction::ExponentialFunction(const PdfDict* dict) : e(0), ok(false) {
  std::memset(c0, 0, sizeof c0);
  std::memset(c1, 0, sizeof c1);
  if (!readDomainAndRange(dict)) return;
  // Only one input is accepted.
  if (m != 1) {
    reportError(-1, "Exponential function with more than one input");
    return;
  }
  PdfObject obj;
  dict->lookup("C0", &obj);
  if (obj.isArray()) {
    // With Range present, C0 must match its output count; without Range, the length of C0 sets n.
    if (hasRange && obj.arrayCount() != n) {
      reportError(-1, "Function's C0 array is wrong length");
      obj.release();
      return;
    }
    if (obj.arrayCount() > kFunctionMaxOutputs) {
      reportError(-1, "Functions with more than %d outputs are unsupported", kFunctionMaxOutputs);
      obj.release();
      return;
    }
    n = obj.arrayCount();
    for (int i = 0; i < n; ++i) {
      if (!numberAt(obj, i, &c0[i])) {
        reportError(-1, "Illegal value in function C0 array");
        obj.release();
        return;
      }
    }
  } else {
    // An absent C0 means [0] with a single output.
    if (hasRange && n != 1) {
      reportError(-1, "Function's C0 array is wrong length");
      obj.release();
      return;
    }
    n = 1;
    c0[0] = 0;
  }
  obj.release();
  dict->lookup("C1", &obj);
  if (obj.isArray()) {
    if (obj.arrayCount() != n) {
      reportError(-1, "Function's C1 array is wrong length");
      obj.release();
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (!numberAt(obj, i, &c1[i])) {
        reportError(-1, "Illegal value in function C1 array");
        obj.release();
        return;
      }
    }
  } else {
    // An absent C1 means [1], which is accepted only with a single output.
    if (n != 1) {
      reportError(-1, "Function's C1 array is wrong length");
      obj.release();
      return;
    }
    c1[0] = 1;
  }
  obj.release();
  dict->lookup("N", &obj);
  if (!obj.isNumber()) {
    reportError(-1, "Function has missing or invalid N");
    obj.release();
    return;
  }
  e = obj.number();
  obj.release();
  ok = true;
}

void ExponentialFunction::evaluate(const double* in, double* out) const {
  double x = clip(in[0], domain[0][0], domain[0][1]);
  // The common linear ramp skips pow, which gives x back exactly anyway.
  double p = e == 1 ? x : std::pow(x, e);
  for (int j = 0; j < n; ++j) {
    // Interpolates between C0 and C1 by p. For example, N = 2 and x = 0.5 give p = 0.25 and C0 +
    // 0.25 (C1 - C0). The result is clipped only when Range was given.
    double v = clean((c1[j] - c0[j]) * p + c0[j]);
    out[j] = hasRange ? clip(v, range[j][0], range[j][1]) : v;
  }
}

// ---------------------------------------------------------------------------

StitchingFunction::StitchingFunction(const PdfDict* dict, ReadContext* ctx)
    : k(0), funcs(nullptr), bounds(nullptr), encode(nullptr), ok(false) {
  if (!readDomainAndRange(dict)) return;
  if (m != 1) {
    reportError(-1, "Stitching function with more than one input");
    return;
  }
  PdfObject arr;
  dict->lookup("Functions", &arr);
  if (!arr.isArray()) {
    reportError(-1, "Missing 'Functions' entry in stitching function");
    arr.release();
    return;
  }
  if (arr.arrayCount() > kMaxFunctionsPerRead) {
    reportError(-1, "Functions nested too deeply");
    arr.release();
    return;
  }
  k = arr.arrayCount();
  // The arrays are zero-initialized with at least one slot, so the destructor can delete funcs
  // entries that were never read when construction stops early.
  funcs = new Function*[k > 0 ? k : 1]();
  bounds = new double[k + 1]();
  encode = new double[2 * k > 0 ? 2 * k : 1]();
  for (int i = 0; i < k; ++i) {
    PdfObject raw, sub;
    arr.arrayGetRaw(i, &raw);
    bool cycle = false;
    if (raw.isRef()) {
      // A reference already on the path is an ancestor of this function, so reading it again would
      // never end.
      for (int num : ctx->path) cycle = cycle || num == raw.getRefNum();
    }
    if (cycle) {
      reportError(-1, "Function refers to itself");
      raw.release();
      arr.release();
      return;
    }
    // Pushed before the read and popped after it, so the path holds only the ancestors of the
    // function being read.
    if (raw.isRef()) ctx->path.push_back(raw.getRefNum());
    arr.arrayGet(i, &sub);
    funcs[i] = read(&sub, ctx);
    if (raw.isRef()) ctx->path.pop_back();
    raw.release();
    sub.release();
    if (!funcs[i]) {
      arr.release();
      return;
    }
    // Every sub-function after the first must take one input and give as many outputs as the
    // first.
    if (i > 0 && (funcs[i]->inputCount() != 1 || funcs[i]->outputCount() != funcs[0]->outputCount())) {
      reportError(-1, "Incompatible subfunctions in stitching function");
      arr.release();
      return;
    }
  }
  arr.release();

  dict->lookup("Bounds", &arr);
  // Bounds has k - 1 entries; with the domain ends added on either side, bounds[0..k] splits the
  // domain into k intervals.
  if (!arr.isArray() || arr.arrayCount() != k - 1) {
    reportError(-1, "Missing or invalid 'Bounds' entry in stitching function");
    arr.release();
    return;
  }
  bounds[0] = domain[0][0];
  for (int i = 1; i < k; ++i) {
    if (!numberAt(arr, i - 1, &bounds[i])) {
      reportError(-1, "Invalid type in 'Bounds' array in stitching function");
      arr.release();
      return;
    }
  }
  bounds[k] = domain[0][1];
  arr.release();

  dict->lookup("Encode", &arr);
  if (!arr.isArray() || arr.arrayCount() != 2 * k) {
    reportError(-1, "Missing or invalid 'Encode' entry in stitching function");
    arr.release();
    return;
  }
  for (int i = 0; i < 2 * k; ++i) {
    if (!numberAt(arr, i, &encode[i])) {
      reportError(-1, "Invalid type in 'Encode' array in stitching function");
      arr.release();
      return;
    }
  }
  arr.release();
  // The outputs are those of the sub-functions.
  if (!hasRange && k > 0) n = funcs[0]->outputCount();
  ok = k > 0;
  if (k == 0) reportError(-1, "Missing 'Functions' entry in stitching function");
}

StitchingFunction::StitchingFunction(const StitchingFunction& other) : Function(other) {
  k = other.k;
  ok = other.ok;
  funcs = new Function*[k > 0 ? k : 1]();
  // Each sub-function is cloned, so the copy owns and deletes its own set.
  for (int i = 0; i < k; ++i) funcs[i] = other.funcs[i] ? other.funcs[i]->clone() : nullptr;
  bounds = new double[k + 1];
  std::memcpy(bounds, other.bounds, (k + 1) * sizeof(double));
  encode = new double[2 * k > 0 ? 2 * k : 1];
  std::memcpy(encode, other.encode, 2 * k * sizeof(double));
}

StitchingFunction::~StitchingFunction() {
  if (funcs) {
    for (int i = 0; i < k; ++i) delete funcs[i];
  }
  delete[] funcs;
  delete[] bounds;
  delete[] encode;
}

void StitchingFunction::evaluate(const double* in, double* out) const {
  double x = clip(in[0], domain[0][0], domain[0][1]);
  int i = 0;
  while (i < k - 1 && !(x < bounds[i + 1])) ++i;
  // Maps the chosen interval onto its Encode pair. For example, x = 0.75 in [0.5 1] with Encode [0
  // 1] for that interval gives t = 0.5.
  double t = (x - bounds[i]) / (bounds[i + 1] - bounds[i]) * (encode[2 * i + 1] - encode[2 * i]) + encode[2 * i];
  // A zero-width interval gives no number: take the start of its encoding.
  if (!std::isfinite(t)) t = encode[2 * i];
  // The first input is t and the rest are 0. The sub-function writes out directly, with no range
  // clip here.
  double sub[kFunctionMaxOutputs] = {t};
  funcs[i]->evaluate(sub, out);
}
