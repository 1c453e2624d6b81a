/*
 * Turns image samples into colours. The constructor reads the bit depth and the Decode array, or
 * the space's default ranges. buildTables then precomputes, for every sample byte, the decoded
 * value of each component in full precision and as a byte. For Indexed and Separation images the
 * tables hold the base or alternate space's colour instead, so lookups and line conversions work
 * in that second space. Per-pixel calls go through lookUp; whole-line calls go through
 * convertLine, which remaps bytes through byteTable and hands the line to a colour space's byte
 * converter. An object whose ok flag is false has no tables, and its lookups give the all-zero
 * colour.
 */
#include "interpreter/GfxImagePixelMap.h"

#include <cstring>

#include "document/Memory.h"
#include "document/PdfObject.h"
#include "interpreter/Function.h"
#include "interpreter/GfxColorSpace.h"

namespace {

// Pixels converted per step by the line converters of a map with a second
// space, whose gathered samples live on the stack.
const int kLineChunk = 64;

// v * 255 as a byte: truncated (rounded when round is set) and clamped.
unsigned char toByte(double v, bool round) {
  // Example: 0.5 gives 127.5, truncated to 127, or with round set 128.0, so 128.
  double x = v * 255 + (round ? 0.5 : 0);
  if (!(x > 0)) return 0;  // NaN included
  if (x >= 255) return 255;
  return static_cast<unsigned char>(x);
}

// The space whose colours an Indexed or Separation image's tables hold.
const GfxColorSpace* secondSpaceOf(const GfxColorSpace* space) {
  // Both casts rest on kind(), so the kind and the class must agree.
  if (space->kind() == csIndexed) return static_cast<const GfxIndexedColorSpace*>(space)->baseSpace();
  if (space->kind() == csSeparation) return static_cast<const GfxSeparationColorSpace*>(space)->alternateSpace();
  return nullptr;
}

}  // namespace

GfxImagePixelMap::GfxImagePixelMap(int bitsA, const PdfObject* decode, GfxColorSpace* spaceA)
    : space(spaceA),
      bits(bitsA),
      maxValue(0),
      nComps(0),
      secondSpace(nullptr),
      nSecondComps(0),
      byteTable(nullptr),
      bytesUnchanged(false),
      rgbSamples(false),
      componentsFitBytes(true),
      ok(true) {
  std::memset(tables, 0, sizeof tables);
  std::memset(decodeLowValues, 0, sizeof decodeLowValues);
  std::memset(decodeRange, 0, sizeof decodeRange);
  // Wider samples would make tables of 2^bits entries that the one-byte
  // samples cannot address.
  if ((bits < 1 || bits > 8) && bits != 16) {
    ok = false;
    return;
  }
  // 8 bits gives 255 and 16 bits gives 65535.
  maxValue = (1 << bits) - 1;
  if (decode && decode->isArray()) {
    // An odd trailing entry is dropped by the halving; 7 entries count as 3 pairs.
    nComps = decode->arrayCount() / 2;
    // A Decode array whose pairs do not match the space's component count fails the whole map.
    if (nComps != space->componentCount()) {
      ok = false;
      return;
    }
    for (int i = 0; i < nComps && ok; ++i) {
      PdfObject lo, hi;
      decode->arrayGet(2 * i, &lo);
      decode->arrayGet(2 * i + 1, &hi);
      if (lo.isNumber() && hi.isNumber()) {
        decodeLowValues[i] = lo.number();
        decodeRange[i] = hi.number() - lo.number();
      } else {
        ok = false;
      }
      lo.release();
      hi.release();
    }
    if (!ok) return;
  } else if (!decode || decode->isNull() || decode->isNone()) {
    nComps = space->componentCount();
    space->defaultDecodeRanges(decodeLowValues, decodeRange, maxValue);
  } else {
    ok = false;
    return;
  }
  // Reached only when ok is still true, so a failed map never has tables.
  buildTables();
}

GfxImagePixelMap::GfxImagePixelMap(const GfxImagePixelMap& other)
    : space(other.space->clone()),
      bits(other.bits),
      maxValue(other.maxValue),
      nComps(other.nComps),
      secondSpace(nullptr),
      nSecondComps(other.nSecondComps),
      byteTable(nullptr),
      bytesUnchanged(other.bytesUnchanged),
      rgbSamples(other.rgbSamples),
      componentsFitBytes(other.componentsFitBytes),
      ok(other.ok) {
  // Found again from the clone rather than taken from other, so the pointer belongs to the space
  // this object deletes.
  if (other.secondSpace) secondSpace = secondSpaceOf(space);
  std::memcpy(decodeLowValues, other.decodeLowValues, sizeof decodeLowValues);
  std::memcpy(decodeRange, other.decodeRange, sizeof decodeRange);
  for (int k = 0; k < kGfxMaxComponents; ++k) {
    tables[k] = nullptr;
    if (other.tables[k]) {
      tables[k] = static_cast<GfxCompValue*>(allocArray(kTableSize, sizeof(GfxCompValue)));
      std::memcpy(tables[k], other.tables[k], kTableSize * sizeof(GfxCompValue));
    }
  }
  // The byte table is copied too: the copy's line converters need it.
  if (other.byteTable) {
    // The same size buildTables allocated: one row per table entry, with one byte per component of
    // the table's space.
    int count = secondSpace ? nSecondComps : nComps;
    int size = kTableSize * (count > 0 ? count : 1);
    byteTable = static_cast<unsigned char*>(allocBlock(size));
    std::memcpy(byteTable, other.byteTable, size);
  }
}

GfxImagePixelMap::~GfxImagePixelMap() {
  delete space;
  for (int k = 0; k < kGfxMaxComponents; ++k) freeBlock(tables[k]);
  freeBlock(byteTable);
}

double GfxImagePixelMap::sampleValue(int i) const {
  // Samples are held as bytes, so 16-bit ones are widened back: 255 * 257 = 65535, which is
  // maxValue at that depth.
  if (bits == 16) return i * 257;
  // Below 8 bits, a byte above the largest sample clamps. Example: at 1 bit, 5 reads as 1.
  return i > maxValue ? maxValue : i;
}

void GfxImagePixelMap::buildTables() {
  secondSpace = secondSpaceOf(space);
  int count = nComps;
  if (secondSpace) {
    nSecondComps = secondSpace->componentCount();
    count = nSecondComps;
  }
  for (int k = 0; k < count; ++k) {
    tables[k] = static_cast<GfxCompValue*>(allocArray(kTableSize, sizeof(GfxCompValue)));
  }
  // Interleaved by sample value: entry i's bytes for components 0 to count - 1 sit at i * count.
  // At least one row's worth is kept even when count is 0.
  byteTable = static_cast<unsigned char*>(allocBlock(kTableSize * (count > 0 ? count : 1)));
  std::memset(byteTable, 0, kTableSize * (count > 0 ? count : 1));

  if (space->kind() == csIndexed) {
    // The tables hold the palette colour of each sample value.
    const GfxIndexedColorSpace* indexed = static_cast<const GfxIndexedColorSpace*>(space);
    int hival = indexed->highestIndex();
    const unsigned char* lookup = indexed->lookupTable();
    double baseLow[kGfxMaxComponents], baseRange[kGfxMaxComponents];
    secondSpace->defaultDecodeRanges(baseLow, baseRange, hival);
    for (int i = 0; i < kTableSize; ++i) {
      // The 0.5 rounds to the nearest palette index. Example: Decode [0 255] at 8 bits maps sample
      // 7 to 7.5, which becomes index 7.
      double x = (decodeRange[0] * sampleValue(i)) / maxValue + decodeLowValues[0] + 0.5;
      // NaN and negatives become index 0, and anything past the last palette entry becomes the
      // last.
      int j = !(x > 0) ? 0 : (x >= hival ? hival : static_cast<int>(x));
      for (int k = 0; k < count; ++k) {
        // Each palette entry holds count bytes, and each byte is scaled into the base space's
        // default range for its component.
        double v = (lookup[j * count + k] / 255.0) * baseRange[k] + baseLow[k];
        tables[k][i] = doubleToComp(v);
        byteTable[i * count + k] = toByte(v, false);
      }
    }
  } else if (space->kind() == csSeparation) {
    // The tables hold the alternate-space colour of each tint; the tint
    // transform runs once per sample value.
    const Function* func = static_cast<const GfxSeparationColorSpace*>(space)->tintTransform();
    // The tint transform runs once for each of the table's entries instead of once per pixel.
    for (int i = 0; i < kTableSize; ++i) {
      // Both arrays start at zero, so unused inputs and outputs hold 0.
      double in[kGfxMaxComponents] = {0};
      double out[kGfxMaxComponents] = {0};
      in[0] = (decodeRange[0] * sampleValue(i)) / maxValue + decodeLowValues[0];
      func->evaluate(in, out);
      for (int k = 0; k < count; ++k) {
        tables[k][i] = doubleToComp(out[k]);
        byteTable[i * count + k] = toByte(out[k], false);
      }
    }
  } else {
    for (int k = 0; k < count; ++k) {
      for (int i = 0; i < kTableSize; ++i) {
        double v = (sampleValue(i) * decodeRange[k]) / maxValue + decodeLowValues[k];
        tables[k][i] = doubleToComp(v);
        byteTable[i * count + k] = toByte(v, true);
      }
    }
    // True only when every byte equals its own index. Example: 8 bits with range [0, 1] gives
    // toByte(i / 255, true) = i, so convertLine can skip the remap. The other branches leave the
    // flag false.
    bytesUnchanged = true;
    for (int i = 0; i < kTableSize && bytesUnchanged; ++i)
      for (int k = 0; k < count && bytesUnchanged; ++k) bytesUnchanged = byteTable[i * count + k] == i;
  }
  // The spaces whose byte conversion packs three bytes as they are.
  const GfxColorSpace* converter = space;
  // An ICCBased space whose alternate has as many components is judged by that alternate.
  if (space->kind() == csICCBased) {
    const GfxColorSpace* alt = static_cast<const GfxICCBasedColorSpace*>(space)->alternateSpace();
    if (alt && alt->componentCount() == nComps) converter = alt;
  }
  rgbSamples = bytesUnchanged && nComps == 3 && converter->kind() == csDeviceRGB;
  const GfxColorSpace* colours = secondSpace ? secondSpace : space;
  double low[kGfxMaxComponents], range[kGfxMaxComponents];
  colours->defaultDecodeRanges(low, range, 255);
  // Starts true and only narrows: if any component's default range reaches below 0 or above 1, the
  // line converters go pixel by pixel through the full-precision tables instead of bytes.
  for (int k = 0; k < count; ++k) componentsFitBytes = componentsFitBytes && low[k] >= 0 && low[k] + range[k] <= 1;
}

const GfxColorSpace* GfxImagePixelMap::lookUp(const unsigned char* samples, GfxComponents* colour) const {
  std::memset(colour, 0, sizeof *colour);
  if (!ok) return space;  // no tables: every pixel is the zero colour
  if (secondSpace) {
    // A second-space image has one sample per pixel, an index or a tint, so only samples[0] is
    // read.
    for (int k = 0; k < nSecondComps; ++k) colour->c[k] = tables[k][samples[0]];
    return secondSpace;
  }
  for (int k = 0; k < nComps; ++k) colour->c[k] = tables[k][samples[k]];
  return space;
}

void GfxImagePixelMap::pixelToGray(const unsigned char* samples, GfxCompValue* gray) const {
  GfxComponents colour;
  // The colour is converted by whichever space lookUp says it is in.
  lookUp(samples, &colour)->toGray(&colour, gray);
}

void GfxImagePixelMap::pixelToRgb(const unsigned char* samples, GfxRgbValue* rgb) const {
  GfxComponents colour;
  lookUp(samples, &colour)->toRgb(&colour, rgb);
}

void GfxImagePixelMap::pixelToCmyk(const unsigned char* samples, GfxCmykValue* cmyk) const {
  GfxComponents colour;
  lookUp(samples, &colour)->toCmyk(&colour, cmyk);
}

void GfxImagePixelMap::pixelToComponents(const unsigned char* samples, GfxComponents* out) const {
  std::memset(out, 0, sizeof *out);
  if (!ok) return;
  for (int i = 0; i < nComps; ++i) {
    // Decodes straight from the samples without the tables, so an Indexed image yields its decoded
    // index, not a palette colour.
    out->c[i] = doubleToComp((sampleValue(samples[i]) * decodeRange[i]) / maxValue + decodeLowValues[i]);
  }
}

template <class Out>
void GfxImagePixelMap::convertLine(unsigned char* samples, Out* out, int n,
                                   void (GfxColorSpace::*convert)(const unsigned char*, Out*, int) const) const {
  if (!ok) {
    // A failed map writes n zeroed outputs.
    if (n > 0) std::memset(out, 0, static_cast<size_t>(n) * sizeof *out);
    return;
  }
  if (secondSpace) {
    // The table gives each pixel's colour in the second space, a chunk at
    // a time.
    unsigned char gathered[kLineChunk * kGfxMaxComponents];
    int m = nSecondComps;
    for (int done = 0; done < n;) {
      int chunk = n - done < kLineChunk ? n - done : kLineChunk;
      for (int i = 0; i < chunk; ++i) {
        for (int j = 0; j < m; ++j) gathered[i * m + j] = byteTable[samples[done + i] * m + j];
      }
      (secondSpace->*convert)(gathered, out + done, chunk);
      done += chunk;
    }
    return;
  }
  // Pixel by pixel, so that no sample pays for a division to find its
  // component.
  if (!bytesUnchanged) {
    // Remaps the caller's samples in place, so the buffer holds byte colours afterwards.
    unsigned char* s = samples;
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < nComps; ++c, ++s) *s = byteTable[*s * nComps + c];
  }
  (space->*convert)(samples, out, n);
}

void GfxImagePixelMap::lineToGrayBytes(unsigned char* samples, unsigned char* out, int n) const {
  if (!componentsFitBytes) {
    // A second-space image has one sample per pixel; any other has one per component.
    const int stride = secondSpace ? 1 : nComps;
    for (int i = 0; i < n; ++i) {
      GfxCompValue gray;
      pixelToGray(samples + static_cast<size_t>(i) * stride, &gray);
      out[i] = static_cast<unsigned char>(compToByte(gray));
    }
    return;
  }
  convertLine(samples, out, n, &GfxColorSpace::bytesToGrayBytes);
}

void GfxImagePixelMap::lineToPackedRgb(unsigned char* samples, unsigned* out, int n) const {
  if (!componentsFitBytes) {
    const int stride = secondSpace ? 1 : nComps;
    for (int i = 0; i < n; ++i) {
      GfxRgbValue rgb;
      pixelToRgb(samples + static_cast<size_t>(i) * stride, &rgb);
      // Packed as 0xRRGGBB. Example: red 255, green 128, blue 0 gives 0xFF8000.
      out[i] = static_cast<unsigned>(compToByte(rgb.r)) << 16 | static_cast<unsigned>(compToByte(rgb.g)) << 8 |
               static_cast<unsigned>(compToByte(rgb.b));
    }
    return;
  }
  convertLine(samples, out, n, &GfxColorSpace::bytesToPackedRgb);
}
