// The colour spaces that map their components onto another space: Indexed
// (a lookup table), Separation and DeviceN (a tint transform) and Pattern.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "interpreter/Function.h"
#include "interpreter/GfxColorSpace.h"

namespace {

// Pixels converted per step by the Indexed byte conversion, whose gathered
// base samples live on the stack.
const int kIndexedChunk = 64;

// Reads the tint transform in element i; null when the function factory
// failed (it has reported why).
Function* readTintTransform(const PdfArray* array, int i) {
  PdfObject value;
  array->getResolved(i, &value);
  Function* func = Function::fromObject(&value);
  value.release();
  return func;
}

// Evaluates a tint transform on the tints of colour (nTints of them) and
// gives the alternate-space colour: every one of the 32 components, those
// the function does not write left at 0.
void tintsToAlternate(const Function* func, const GfxComponents* colour, int nTints, GfxComponents* altColour) {
  double in[kGfxMaxComponents] = {0};
  double out[kGfxMaxComponents] = {0};
  for (int i = 0; i < nTints; ++i) in[i] = compToDouble(colour->c[i]);
  func->evaluate(in, out);
  for (int i = 0; i < kGfxMaxComponents; ++i) altColour->c[i] = doubleToComp(out[i]);
}

// Results kept per tint-transform cache; past this many it starts over, so
// that a space painted with endless distinct tints holds little.
const size_t kTintResultsKept = 1024;

}  // namespace

// What a tint transform gave for the tints already seen, by their exact
// values, and the alternate space's conversions of it as they are asked
// for: a shading paints the same tints again at each use, and a run of a
// calculator function (or the blend of a CMYK colour into RGB) costs far
// more than a lookup. An open-addressed table of indices into the kept
// tints and results, at most half full.
class TintResults {
 public:
  void toGray(const Function* func, const GfxColorSpace* alt, const GfxComponents* colour, int nTints,
              GfxCompValue* gray) {
    Kept& k = find(func, colour, nTints);
    if (!(k.converted & keptGray)) alt->toGray(&k.alternate, &k.gray);
    k.converted |= keptGray;
    *gray = k.gray;
  }

  void toRgb(const Function* func, const GfxColorSpace* alt, const GfxComponents* colour, int nTints,
             GfxRgbValue* rgb) {
    Kept& k = find(func, colour, nTints);
    if (!(k.converted & keptRgb)) alt->toRgb(&k.alternate, &k.rgb);
    k.converted |= keptRgb;
    *rgb = k.rgb;
  }

  void toCmyk(const Function* func, const GfxColorSpace* alt, const GfxComponents* colour, int nTints,
              GfxCmykValue* cmyk) {
    Kept& k = find(func, colour, nTints);
    if (!(k.converted & keptCmyk)) alt->toCmyk(&k.alternate, &k.cmyk);
    k.converted |= keptCmyk;
    *cmyk = k.cmyk;
  }

 private:
  enum { keptGray = 1, keptRgb = 2, keptCmyk = 4 };

  struct Kept {
    GfxComponents alternate;
    int converted;  // the kept* conversions done
    GfxCompValue gray;
    GfxRgbValue rgb;
    GfxCmykValue cmyk;
  };

  static size_t hashOf(const GfxCompValue* tints, size_t width) {
    unsigned long long h = 0x9e3779b97f4a7c15ULL;
    for (size_t i = 0; i < width; ++i) h = (h ^ static_cast<unsigned>(tints[i])) * 0xff51afd7ed558ccdULL;
    return static_cast<size_t>(h ^ (h >> 29));
  }

  // The kept result for the tints, the transform run for new ones. The
  // reference holds until the next call.
  Kept& find(const Function* func, const GfxComponents* colour, int nTints) {
    const GfxCompValue* tints = colour->c;
    const size_t width = static_cast<size_t>(nTints);
    if (!slots.empty()) {
      const size_t mask = slots.size() - 1;
      for (size_t i = hashOf(tints, width) & mask; slots[i] >= 0; i = (i + 1) & mask) {
        const size_t at = static_cast<size_t>(slots[i]);
        if (std::equal(tints, tints + width, keys.begin() + static_cast<std::ptrdiff_t>(at * width))) return kept[at];
      }
    }
    if (kept.size() >= kTintResultsKept) {
      kept.clear();
      keys.clear();
      std::fill(slots.begin(), slots.end(), -1);
    }
    Kept k;
    tintsToAlternate(func, colour, nTints, &k.alternate);
    k.converted = 0;
    keys.insert(keys.end(), tints, tints + width);
    kept.push_back(k);
    if (slots.size() < 2 * kept.size()) {
      slots.assign(std::max<size_t>(64, 2 * slots.size()), -1);
      for (size_t at = 0; at < kept.size(); ++at) place(at, width);
    } else {
      place(kept.size() - 1, width);
    }
    return kept.back();
  }

  void place(size_t at, size_t width) {
    const size_t mask = slots.size() - 1;
    size_t i = hashOf(&keys[at * width], width) & mask;
    while (slots[i] >= 0) i = (i + 1) & mask;
    slots[i] = static_cast<int>(at);
  }

  std::vector<int> slots;  // -1 empty, else an index of kept
  std::vector<GfxCompValue> keys;  // width tints for each of kept
  std::vector<Kept> kept;
};

// ---------------------------------------------------------------------------
// Indexed

GfxIndexedColorSpace::GfxIndexedColorSpace(GfxColorSpace* baseA, int hivalA, unsigned char* lookupA)
    : base(baseA), hival(hivalA), lookup(lookupA) {}

GfxIndexedColorSpace::~GfxIndexedColorSpace() {
  delete base;
  freeBlock(lookup);
}

GfxIndexedColorSpace* GfxIndexedColorSpace::fromArray(const PdfArray* array, ReadContext* ctx) {
  if (array->count() != 4) {
    reportError(-1, "Bad Indexed color space");
    return nullptr;
  }
  GfxColorSpace* base = readElement(array, 1, ctx);
  if (!base) {
    reportError(-1, "Bad Indexed color space (base color space)");
    return nullptr;
  }
  PdfObject obj;
  array->getResolved(2, &obj);
  if (!obj.isInt()) {
    reportError(-1, "Bad Indexed color space (hival)");
    obj.release();
    delete base;
    return nullptr;
  }
  int hival = obj.getInt();
  obj.release();
  if (hival < 0 || hival > 255) {
    reportError(-1, "Bad Indexed color space (invalid indexHigh value)");
    delete base;
    return nullptr;
  }
  // At most 256 entries of at most 32 bytes.
  int size = (hival + 1) * base->componentCount();
  unsigned char* lookup = static_cast<unsigned char*>(allocBlock(size > 0 ? size : 1));
  std::memset(lookup, 0, size > 0 ? size : 1);
  array->getResolved(3, &obj);
  const char* failure = nullptr;
  if (obj.isString()) {
    if (obj.getString()->length() < size) {
      failure = "Bad Indexed color space (lookup table string too short)";
    } else {
      std::memcpy(lookup, obj.getString()->cString(), size);
    }
  } else if (obj.isStream()) {
    obj.streamReset();
    for (int i = 0; i < size && !failure; ++i) {
      int c = obj.streamReadChar();
      if (c < 0) {
        failure = "Bad Indexed color space (lookup table stream too short)";
      } else {
        lookup[i] = static_cast<unsigned char>(c);
      }
    }
    // Closed on both paths: a file-backed stream left open would hold the
    // document's file position.
    obj.streamClose();
  } else {
    failure = "Bad Indexed color space (lookup table)";
  }
  obj.release();
  if (failure) {
    reportError(-1, "%s", failure);
    freeBlock(lookup);
    delete base;
    return nullptr;
  }
  return new GfxIndexedColorSpace(base, hival, lookup);
}

GfxColorSpace* GfxIndexedColorSpace::clone() const {
  int size = (hival + 1) * base->componentCount();
  unsigned char* copy = static_cast<unsigned char*>(allocBlock(size > 0 ? size : 1));
  std::memcpy(copy, lookup, size > 0 ? size : 1);
  return new GfxIndexedColorSpace(base->clone(), hival, copy);
}

GfxComponents* GfxIndexedColorSpace::indexToBase(const GfxComponents* colour, GfxComponents* baseColour) const {
  double low[kGfxMaxComponents], range[kGfxMaxComponents];
  int n = base->componentCount();
  base->defaultDecodeRanges(low, range, hival);
  // The index rounds to the nearest entry: c0 / 65536 lies within +-32768,
  // so the conversion is safe before the clamp.
  int index = static_cast<int>(compToDouble(colour->c[0]) + 0.5);
  if (index < 0) index = 0;
  if (index > hival) index = hival;
  std::memset(baseColour, 0, sizeof *baseColour);
  for (int j = 0; j < n; ++j) {
    baseColour->c[j] = doubleToComp((lookup[index * n + j] / 255.0) * range[j] + low[j]);
  }
  return baseColour;
}

void GfxIndexedColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const {
  GfxComponents baseColour;
  base->toGray(indexToBase(colour, &baseColour), gray);
}

void GfxIndexedColorSpace::toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const {
  GfxComponents baseColour;
  base->toRgb(indexToBase(colour, &baseColour), rgb);
}

void GfxIndexedColorSpace::toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const {
  GfxComponents baseColour;
  base->toCmyk(indexToBase(colour, &baseColour), cmyk);
}

void GfxIndexedColorSpace::bytesToPackedRgb(const unsigned char* in, unsigned* out, int n) const {
  // Each byte is an index: its lookup bytes are gathered and the base
  // converts them, a chunk of pixels at a time.
  unsigned char gathered[kIndexedChunk * kGfxMaxComponents];
  int nBase = base->componentCount();
  for (int done = 0; done < n;) {
    int chunk = n - done < kIndexedChunk ? n - done : kIndexedChunk;
    for (int i = 0; i < chunk; ++i) {
      int index = in[done + i] > hival ? hival : in[done + i];
      std::memcpy(gathered + i * nBase, lookup + index * nBase, nBase);
    }
    base->bytesToPackedRgb(gathered, out + done, chunk);
    done += chunk;
  }
}

void GfxIndexedColorSpace::defaultDecodeRanges(double* low, double* range, int maxImagePixel) const {
  low[0] = 0;
  range[0] = maxImagePixel;
}

// ---------------------------------------------------------------------------
// Separation

GfxSeparationColorSpace::GfxSeparationColorSpace(ByteString* nameA, GfxColorSpace* alternate, Function* tintTransform)
    : name(nameA), alt(alternate), func(tintTransform), tints(std::make_shared<TintResults>()) {}

GfxSeparationColorSpace::~GfxSeparationColorSpace() {
  delete name;
  delete alt;
  delete func;
}

GfxSeparationColorSpace* GfxSeparationColorSpace::fromArray(const PdfArray* array, ReadContext* ctx) {
  if (array->count() != 4) {
    reportError(-1, "Bad Separation color space");
    return nullptr;
  }
  PdfObject obj;
  array->getResolved(1, &obj);
  if (!obj.isName()) {
    reportError(-1, "Bad Separation color space (name)");
    obj.release();
    return nullptr;
  }
  ByteString* name = new ByteString(obj.getName());
  obj.release();
  GfxColorSpace* alt = readElement(array, 2, ctx);
  if (!alt) {
    reportError(-1, "Bad Separation color space (alternate color space)");
    delete name;
    return nullptr;
  }
  Function* func = readTintTransform(array, 3);
  if (!func) {
    delete alt;
    delete name;
    return nullptr;
  }
  return new GfxSeparationColorSpace(name, alt, func);
}

GfxColorSpace* GfxSeparationColorSpace::clone() const {
  GfxSeparationColorSpace* copy = new GfxSeparationColorSpace(name->clone(), alt->clone(), func->clone());
  copy->tints = tints;
  return copy;
}

void GfxSeparationColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const {
  tints->toGray(func, alt, colour, 1, gray);
}

void GfxSeparationColorSpace::toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const {
  tints->toRgb(func, alt, colour, 1, rgb);
}

void GfxSeparationColorSpace::toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const {
  tints->toCmyk(func, alt, colour, 1, cmyk);
}

void GfxSeparationColorSpace::defaultColor(GfxComponents* colour) const {
  std::memset(colour, 0, sizeof *colour);
  colour->c[0] = kGfxCompOne;
}

// ---------------------------------------------------------------------------
// DeviceN

GfxDeviceNColorSpace::GfxDeviceNColorSpace(int nCompsA, ByteString** namesA, GfxColorSpace* alternate,
                                           Function* tintTransform)
    : nComps(nCompsA), names(namesA), alt(alternate), func(tintTransform), tints(std::make_shared<TintResults>()) {}

GfxDeviceNColorSpace::~GfxDeviceNColorSpace() {
  for (int i = 0; i < nComps; ++i) delete names[i];
  freeBlock(names);
  delete alt;
  delete func;
}

GfxDeviceNColorSpace* GfxDeviceNColorSpace::fromArray(const PdfArray* array, ReadContext* ctx) {
  if (array->count() != 4 && array->count() != 5) {
    reportError(-1, "Bad DeviceN color space");
    return nullptr;
  }
  PdfObject obj;
  array->getResolved(1, &obj);
  if (!obj.isArray()) {
    reportError(-1, "Bad DeviceN color space (names)");
    obj.release();
    return nullptr;
  }
  int n = obj.arrayCount();
  if (n > kGfxMaxComponents) {
    reportError(-1, "DeviceN color space with too many (%d > %d) components", n, kGfxMaxComponents);
    n = kGfxMaxComponents;
  }
  ByteString** names = static_cast<ByteString**>(allocArray(n > 0 ? n : 1, sizeof(ByteString*)));
  for (int i = 0; i < n; ++i) {
    PdfObject nameObj;
    obj.arrayGet(i, &nameObj);
    if (!nameObj.isName()) {
      reportError(-1, "Bad DeviceN color space (names)");
      nameObj.release();
      obj.release();
      for (int j = 0; j < i; ++j) delete names[j];
      freeBlock(names);
      return nullptr;
    }
    names[i] = new ByteString(nameObj.getName());
    nameObj.release();
  }
  obj.release();
  GfxColorSpace* alt = readElement(array, 2, ctx);
  Function* func = nullptr;
  if (!alt) {
    reportError(-1, "Bad DeviceN color space (alternate color space)");
  } else {
    func = readTintTransform(array, 3);
  }
  if (!func) {
    delete alt;
    for (int i = 0; i < n; ++i) delete names[i];
    freeBlock(names);
    return nullptr;
  }
  return new GfxDeviceNColorSpace(n, names, alt, func);
}

GfxColorSpace* GfxDeviceNColorSpace::clone() const {
  ByteString** copy = static_cast<ByteString**>(allocArray(nComps > 0 ? nComps : 1, sizeof(ByteString*)));
  for (int i = 0; i < nComps; ++i) copy[i] = names[i]->clone();
  GfxDeviceNColorSpace* space = new GfxDeviceNColorSpace(nComps, copy, alt->clone(), func->clone());
  space->tints = tints;
  return space;
}

void GfxDeviceNColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const {
  tints->toGray(func, alt, colour, nComps, gray);
}

void GfxDeviceNColorSpace::toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const {
  tints->toRgb(func, alt, colour, nComps, rgb);
}

void GfxDeviceNColorSpace::toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const {
  tints->toCmyk(func, alt, colour, nComps, cmyk);
}

void GfxDeviceNColorSpace::defaultColor(GfxComponents* colour) const {
  std::memset(colour, 0, sizeof *colour);
  for (int i = 0; i < nComps; ++i) colour->c[i] = kGfxCompOne;
}

// ---------------------------------------------------------------------------
// Pattern

GfxPatternColorSpace::GfxPatternColorSpace(GfxColorSpace* underA) : under(underA) {}

GfxPatternColorSpace::~GfxPatternColorSpace() { delete under; }

GfxPatternColorSpace* GfxPatternColorSpace::fromArray(const PdfArray* array, ReadContext* ctx) {
  if (array->count() == 1) return new GfxPatternColorSpace(nullptr);
  if (array->count() != 2) {
    reportError(-1, "Bad Pattern color space");
    return nullptr;
  }
  GfxColorSpace* under = readElement(array, 1, ctx);
  if (!under) {
    reportError(-1, "Bad Pattern color space (underlying color space)");
    return nullptr;
  }
  return new GfxPatternColorSpace(under);
}

GfxColorSpace* GfxPatternColorSpace::clone() const {
  return new GfxPatternColorSpace(under ? under->clone() : nullptr);
}

void GfxPatternColorSpace::toGray(const GfxComponents* colour, GfxCompValue* gray) const { *gray = 0; }

void GfxPatternColorSpace::toRgb(const GfxComponents* colour, GfxRgbValue* rgb) const {
  rgb->r = rgb->g = rgb->b = 0;
}

void GfxPatternColorSpace::toCmyk(const GfxComponents* colour, GfxCmykValue* cmyk) const {
  cmyk->c = cmyk->m = cmyk->y = 0;
  cmyk->k = kGfxCompOne;
}
