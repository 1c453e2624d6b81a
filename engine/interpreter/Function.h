// PDF functions: m inputs to n outputs. Sampled (type 0), exponential (2),
// stitching (3), PostScript calculator (4) and the identity.
//
// Evaluation contract: `in` holds at least the input count of values and
// `out` has room for 32 values.
#pragma once

class ByteString;
class PdfDict;
class PdfObject;
class Stream;

const int kFunctionMaxInputs = 8;
const int kFunctionMaxOutputs = 32;

class Function {
 public:
  Function();
  virtual ~Function();
  Function(const Function&) = default;
  Function& operator=(const Function&) = delete;

  // Reads a function dictionary or stream, or the name Identity; null (after
  // a message) when it cannot be read.
  static Function* fromObject(const PdfObject* value);

  bool readDomainAndRange(const PdfDict* dict);

  virtual Function* clone() const = 0;
  virtual int kind() const = 0;
  virtual void evaluate(const double* in, double* out) const = 0;
  virtual bool isValid() const = 0;

  int inputCount() const { return m; }
  int outputCount() const { return n; }
  double domainMin(int i) const { return domain[i][0]; }
  double domainMax(int i) const { return domain[i][1]; }
  double rangeMin(int i) const { return range[i][0]; }
  double rangeMax(int i) const { return range[i][1]; }
  bool hasRangeArray() const { return hasRange; }

 protected:
  // The shared reader state of one fromObject call: it bounds the nesting
  // depth, refuses a function that contains itself, and caps the number of
  // functions read, so that no file can make the factory recurse without
  // end or blow up through shared sub-functions.
  struct ReadContext;
  static Function* read(const PdfObject* value, ReadContext* ctx);

  // Replaces NaN by 0 and infinities by large finite values so that clipping
  // and the fixed-point colour conversions get numbers.
  static double clean(double v);

  int m;
  int n;
  double domain[kFunctionMaxInputs][2];
  double range[kFunctionMaxOutputs][2];
  bool hasRange;

  friend class StitchingFunction;
};

class IdentityFunction : public Function {
 public:
  IdentityFunction();
  Function* clone() const override { return new IdentityFunction(); }
  int kind() const override { return -1; }
  void evaluate(const double* in, double* out) const override;
  bool isValid() const override { return true; }
};

class SampledFunction : public Function {
 public:
  SampledFunction(const PdfObject* funcObj, const PdfDict* dict);
  SampledFunction(const SampledFunction& other);
  ~SampledFunction() override;
  Function* clone() const override { return new SampledFunction(*this); }
  int kind() const override { return 0; }
  void evaluate(const double* in, double* out) const override;
  bool isValid() const override { return ok; }

  int sampleSize(int i) const { return sampleCount[i]; }
  double encodeMin(int i) const { return encode[i][0]; }
  double encodeMax(int i) const { return encode[i][1]; }
  double decodeMin(int i) const { return decode[i][0]; }
  double decodeMax(int i) const { return decode[i][1]; }
  const double* sampleValues() const { return samples; }
  int totalSamples() const { return nSamples; }

 private:
  int sampleCount[kFunctionMaxInputs];
  double encode[kFunctionMaxInputs][2];
  double decode[kFunctionMaxOutputs][2];
  double inputMul[kFunctionMaxInputs];
  int idxMul[kFunctionMaxInputs];
  double* samples;
  int nSamples;
  bool ok;
};

class ExponentialFunction : public Function {
 public:
  explicit ExponentialFunction(const PdfDict* dict);
  Function* clone() const override { return new ExponentialFunction(*this); }
  int kind() const override { return 2; }
  void evaluate(const double* in, double* out) const override;
  bool isValid() const override { return ok; }

  const double* c0Values() const { return c0; }
  const double* c1Values() const { return c1; }
  double exponent() const { return e; }

 private:
  double c0[kFunctionMaxOutputs];
  double c1[kFunctionMaxOutputs];
  double e;
  bool ok;
};

class StitchingFunction : public Function {
 public:
  StitchingFunction(const PdfDict* dict, ReadContext* ctx);
  StitchingFunction(const StitchingFunction& other);
  ~StitchingFunction() override;
  Function* clone() const override { return new StitchingFunction(*this); }
  int kind() const override { return 3; }
  void evaluate(const double* in, double* out) const override;
  bool isValid() const override { return ok; }

  int functionCount() const { return k; }
  const Function* subFunction(int i) const { return funcs[i]; }
  const double* boundsValues() const { return bounds; }
  const double* encodeValues() const { return encode; }

 private:
  int k;
  Function** funcs;
  double* bounds;
  double* encode;
  bool ok;
};

// One entry of the calculator's code or operand stack.
struct CalcEntry {
  int kind;  // 0 bool, 1 integer, 2 real, 3 operator, 4 block
  union {
    bool b;
    int i;
    double r;
    int op;
    int blk;
  };
};

struct CalcStack;

class PostScriptFunction : public Function {
 public:
  PostScriptFunction(const PdfObject* funcObj, const PdfDict* dict);
  PostScriptFunction(const PostScriptFunction& other);
  ~PostScriptFunction() override;
  Function* clone() const override { return new PostScriptFunction(*this); }
  int kind() const override { return 4; }
  void evaluate(const double* in, double* out) const override;
  bool isValid() const override { return ok; }

  const ByteString* codeText() const { return codeString; }

 private:
  ByteString* nextToken(Stream* str);
  bool parseBlock(Stream* str, int* codePtr, int depth);
  void reserveCode(int index);
  void run(CalcStack* stack, int codePtr, int depth) const;

  CalcEntry* code;
  int codeSize;
  ByteString* codeString;
  bool ok;
};
