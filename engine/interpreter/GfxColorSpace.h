// Colour spaces: one factory turns a colour-space name or array into an
// object that converts its colours to grey, RGB and CMYK (16.16 fixed point,
// every result clipped to 0..65536), and tells its component count, the
// default decode ranges of image samples and its initial colour.
//
// The caller of the factory owns the result; a space owns every space and
// function inside it, and clone() copies all of them. Only what a tint
// transform gave for the tints already seen is shared by a Separation or
// DeviceN space and its clones, which run the same function: the objects of
// one interpreter, used by its thread alone.
#pragma once

#include <memory>

#include "interpreter/GfxColor.h"

class ByteString;
class Function;
class PdfArray;
class PdfObject;
class TintResults;
class XrefTable;

enum GfxColorSpaceKind {
  csDeviceGray = 0,
  csCalGray = 1,
  csDeviceRGB = 2,
  csCalRGB = 3,
  csDeviceCMYK = 4,
  csLab = 5,
  csICCBased = 6,
  csIndexed = 7,
  csSeparation = 8,
  csDeviceN = 9,
  csPattern = 10
};

// The kind names in kind order.
const int kGfxColorSpaceKindCount = 11;
extern const char* const gfxColorSpaceKindNames[kGfxColorSpaceKindCount];

// Nesting of colour spaces inside colour spaces (base, alternate and
// underlying spaces); a deeper nesting is a failed read.
const int kMaxColorSpaceDepth = 16;

class GfxColorSpace {
 public:
  GfxColorSpace() {}
  virtual ~GfxColorSpace() {}
  GfxColorSpace(const GfxColorSpace&) = delete;
  GfxColorSpace& operator=(const GfxColorSpace&) = delete;

  // Reads a resolved colour-space name or array; null (after a message)
  // when it cannot be read.
  static GfxColorSpace* fromObject(const PdfObject* value);

  virtual GfxColorSpace* clone() const = 0;
  virtual GfxColorSpaceKind kind() const = 0;
  virtual void toGray(const GfxComponents* colour, GfxCompValue* gray) const = 0;
  virtual void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const = 0;
  virtual void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const = 0;
  // n pixels of 8-bit samples (componentCount() bytes each) to packed
  // 0x00RRGGBB values, or to grey bytes.
  virtual void bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const;
  virtual void bytesToGrayBytes(const unsigned char* in, unsigned char* out, int n) const;
  virtual int componentCount() const = 0;
  // The decode ranges of an image without a Decode array: low and range per
  // component (base: 0 and 1). Both arrays have room for 32 values.
  virtual void defaultDecodeRanges(double* low, double* range, int maxImagePixel) const;
  // The colour a space starts with when "cs" or "CS" selects it: every
  // component 0 (base), black for DeviceCMYK, full tint for Separation and
  // DeviceN; all 32 components are written.
  virtual void defaultColor(GfxComponents* colour) const;

 protected:
  // The state of one fromObject call: the nesting depth and the spaces
  // being read (by array and by object number), so that a space that
  // contains itself is refused instead of read without end.
  struct ReadContext {
    int depth = 0;
    const PdfArray* arrays[kMaxColorSpaceDepth];
    int refCount = 0;
    int refs[kMaxColorSpaceDepth];
  };
  static GfxColorSpace* read(const PdfObject* value, ReadContext* ctx);
  // Reads a space nested in another one: raw is the element or entry as
  // stored (possibly a reference), resolved through table.
  static GfxColorSpace* readNested(const PdfObject* raw, XrefTable* table, ReadContext* ctx);
  static GfxColorSpace* readElement(const PdfArray* array, int i, ReadContext* ctx);
};

class GfxDeviceGrayColorSpace : public GfxColorSpace {
 public:
  GfxColorSpace* clone() const override { return new GfxDeviceGrayColorSpace(); }
  GfxColorSpaceKind kind() const override { return csDeviceGray; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;
  void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const override;
  void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const override;
  void bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const override;
  void bytesToGrayBytes(const unsigned char* in, unsigned char* out, int n) const override;
  int componentCount() const override { return 1; }
};

class GfxCalGrayColorSpace : public GfxDeviceGrayColorSpace {
 public:
  GfxCalGrayColorSpace();
  static GfxCalGrayColorSpace* fromArray(const PdfArray* array);
  GfxColorSpace* clone() const override;
  GfxColorSpaceKind kind() const override { return csCalGray; }

  const double* whitePoint() const { return white; }
  const double* blackPoint() const { return black; }
  double gammaValue() const { return gamma; }

 private:
  double white[3];
  double black[3];
  double gamma;
};

class GfxDeviceRGBColorSpace : public GfxColorSpace {
 public:
  GfxColorSpace* clone() const override { return new GfxDeviceRGBColorSpace(); }
  GfxColorSpaceKind kind() const override { return csDeviceRGB; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;
  void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const override;
  void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const override;
  void bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const override;
  void bytesToGrayBytes(const unsigned char* in, unsigned char* out, int n) const override;
  int componentCount() const override { return 3; }
};

class GfxCalRGBColorSpace : public GfxDeviceRGBColorSpace {
 public:
  GfxCalRGBColorSpace();
  static GfxCalRGBColorSpace* fromArray(const PdfArray* array);
  GfxColorSpace* clone() const override;
  GfxColorSpaceKind kind() const override { return csCalRGB; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;

  const double* whitePoint() const { return white; }
  const double* blackPoint() const { return black; }
  const double* gammaValues() const { return gamma; }
  const double* matrixValues() const { return matrix; }

 private:
  double white[3];
  double black[3];
  double gamma[3];
  double matrix[9];
};

class GfxDeviceCMYKColorSpace : public GfxColorSpace {
 public:
  GfxColorSpace* clone() const override { return new GfxDeviceCMYKColorSpace(); }
  GfxColorSpaceKind kind() const override { return csDeviceCMYK; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;
  void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const override;
  void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const override;
  int componentCount() const override { return 4; }
  void defaultColor(GfxComponents* colour) const override;
};

class GfxLabColorSpace : public GfxColorSpace {
 public:
  GfxLabColorSpace();
  static GfxLabColorSpace* fromArray(const PdfArray* array);
  GfxColorSpace* clone() const override;
  GfxColorSpaceKind kind() const override { return csLab; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;
  void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const override;
  void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const override;
  int componentCount() const override { return 3; }
  void defaultDecodeRanges(double* low, double* range, int maxImagePixel) const override;
  void defaultColor(GfxComponents* colour) const override;

  const double* whitePoint() const { return white; }
  const double* blackPoint() const { return black; }
  double aMinimum() const { return aMin; }
  double aMaximum() const { return aMax; }
  double bMinimum() const { return bMin; }
  double bMaximum() const { return bMax; }

 private:
  double white[3];
  double black[3];
  double aMin, aMax, bMin, bMax;
  double kr, kg, kb;
};

// The profile is never read: every conversion goes through the alternate.
class GfxICCBasedColorSpace : public GfxColorSpace {
 public:
  GfxICCBasedColorSpace(int n, GfxColorSpace* alternate);
  ~GfxICCBasedColorSpace() override;
  static GfxICCBasedColorSpace* fromArray(const PdfArray* array, ReadContext* ctx);
  GfxColorSpace* clone() const override;
  GfxColorSpaceKind kind() const override { return csICCBased; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;
  void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const override;
  void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const override;
  void bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const override;
  int componentCount() const override { return nComps; }
  void defaultDecodeRanges(double* low, double* range, int maxImagePixel) const override;

  const GfxColorSpace* alternateSpace() const { return alt; }

 private:
  int nComps;
  GfxColorSpace* alt;

  friend class GfxColorSpace;
};

class GfxIndexedColorSpace : public GfxColorSpace {
 public:
  // Takes the base space and the lookup table ((hival + 1) * base component
  // count bytes, memory layer).
  GfxIndexedColorSpace(GfxColorSpace* base, int hival, unsigned char* lookup);
  ~GfxIndexedColorSpace() override;
  static GfxIndexedColorSpace* fromArray(const PdfArray* array, ReadContext* ctx);
  GfxColorSpace* clone() const override;
  GfxColorSpaceKind kind() const override { return csIndexed; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;
  void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const override;
  void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const override;
  void bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const override;
  int componentCount() const override { return 1; }
  void defaultDecodeRanges(double* low, double* range, int maxImagePixel) const override;

  // The base-space colour of the index in colour component 0 (rounded and
  // clamped to 0..hival); returns baseColour.
  GfxComponents* indexToBase(const GfxComponents* colour, GfxComponents* baseColour) const;

  const GfxColorSpace* baseSpace() const { return base; }
  int highestIndex() const { return hival; }
  const unsigned char* lookupTable() const { return lookup; }

 private:
  GfxColorSpace* base;
  int hival;
  unsigned char* lookup;
};

class GfxSeparationColorSpace : public GfxColorSpace {
 public:
  // Takes the name, the alternate space and the tint transform.
  GfxSeparationColorSpace(ByteString* name, GfxColorSpace* alternate, Function* tintTransform);
  ~GfxSeparationColorSpace() override;
  static GfxSeparationColorSpace* fromArray(const PdfArray* array, ReadContext* ctx);
  GfxColorSpace* clone() const override;
  GfxColorSpaceKind kind() const override { return csSeparation; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;
  void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const override;
  void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const override;
  int componentCount() const override { return 1; }
  void defaultColor(GfxComponents* colour) const override;

  const ByteString* colorantName() const { return name; }
  const GfxColorSpace* alternateSpace() const { return alt; }
  const Function* tintTransform() const { return func; }

 private:
  ByteString* name;
  GfxColorSpace* alt;
  Function* func;
  std::shared_ptr<TintResults> tints;
};

class GfxDeviceNColorSpace : public GfxColorSpace {
 public:
  // Takes the names (nComps of them, memory-layer array), the alternate
  // space and the tint transform.
  GfxDeviceNColorSpace(int nComps, ByteString** names, GfxColorSpace* alternate, Function* tintTransform);
  ~GfxDeviceNColorSpace() override;
  static GfxDeviceNColorSpace* fromArray(const PdfArray* array, ReadContext* ctx);
  GfxColorSpace* clone() const override;
  GfxColorSpaceKind kind() const override { return csDeviceN; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;
  void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const override;
  void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const override;
  int componentCount() const override { return nComps; }
  void defaultColor(GfxComponents* colour) const override;

  const ByteString* colorantName(int i) const { return names[i]; }
  const GfxColorSpace* alternateSpace() const { return alt; }
  const Function* tintTransform() const { return func; }

 private:
  int nComps;
  ByteString** names;
  GfxColorSpace* alt;
  Function* func;
  std::shared_ptr<TintResults> tints;
};

// A pattern colour has no components of its own; every conversion gives
// black.
class GfxPatternColorSpace : public GfxColorSpace {
 public:
  // Takes the underlying space, which may be null.
  explicit GfxPatternColorSpace(GfxColorSpace* under);
  ~GfxPatternColorSpace() override;
  static GfxPatternColorSpace* fromArray(const PdfArray* array, ReadContext* ctx);
  GfxColorSpace* clone() const override;
  GfxColorSpaceKind kind() const override { return csPattern; }
  void toGray(const GfxComponents* colour, GfxCompValue* gray) const override;
  void toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const override;
  void toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const override;
  int componentCount() const override { return 0; }

  const GfxColorSpace* underlyingSpace() const { return under; }

 private:
  GfxColorSpace* under;
};
