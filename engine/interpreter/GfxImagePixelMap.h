// Turns an image's samples into colours. Every possible sample value of
// every component is decoded once, when the map is built; for Indexed and
// Separation images the tables already hold the colour in the base or
// alternate space, so a pixel costs one look-up per component and one
// conversion, with no palette or tint-function work.
//
// Samples come one byte per component, as the image sample reader delivers
// them. Images of 1 to 8 bits per component deliver the sample itself; a
// 16-bit image delivers the high byte of each sample, which the map reads as
// the 16-bit value byte * 257 (0 stays 0, 255 becomes 65535).
#pragma once

#include "interpreter/GfxColor.h"

class GfxColorSpace;
class PdfObject;

class GfxImagePixelMap {
 public:
  // Takes ownership of space. decode is the image's Decode entry: null (or
  // a null pointer) for the space's default ranges. Not ok for bits other
  // than 1-8 and 16, or a Decode entry that is not an array of two numbers
  // per component of the space.
  GfxImagePixelMap(int bits, const PdfObject* decode, GfxColorSpace* space);
  GfxImagePixelMap(const GfxImagePixelMap& other);
  ~GfxImagePixelMap();
  GfxImagePixelMap& operator=(const GfxImagePixelMap&) = delete;

  bool isValid() const { return ok; }

  const GfxColorSpace* colorSpace() const { return space; }
  int bitsPerComponent() const { return bits; }
  int componentCount() const { return nComps; }
  double decodeLow(int i) const { return decodeLowValues[i]; }
  double decodeHigh(int i) const { return decodeLowValues[i] + decodeRange[i]; }

  // One pixel's samples (componentCount() bytes) to a colour.
  void pixelToGray(const unsigned char* samples, GfxCompValue* gray) const;
  void pixelToRgb(const unsigned char* samples, GfxRgbValue* rgb) const;
  void pixelToCmyk(const unsigned char* samples, GfxCmykValue* cmyk) const;
  // The decoded samples themselves (indices for Indexed, tints for
  // Separation), without the tables.
  void pixelToComponents(const unsigned char* samples, GfxComponents* out) const;

  // n pixels to grey bytes or packed 0x00RRGGBB values. Without a second
  // space the samples are rewritten in place.
  void lineToGrayBytes(unsigned char* samples, unsigned char* out, int n) const;
  void lineToPackedRgb(unsigned char* samples, unsigned* out, int n) const;
  // Whether every pixel's RGB colour is its three sample bytes as they come
  // (8-bit RGB samples with the default ranges): lineToPackedRgb then only
  // packs them, and a caller may take the bytes themselves.
  bool rgbIsSamples() const { return rgbSamples; }

 private:
  // Every table has one entry per byte value, so that no sample byte can
  // index past it; entries above the largest sample repeat the largest.
  static const int kTableSize = 256;

  void buildTables();
  // The sample value that byte i stands for.
  double sampleValue(int i) const;
  // The colour of one pixel in the space the conversions use.
  const GfxColorSpace* lookUp(const unsigned char* samples, GfxComponents* colour) const;
  // n pixels through one of the colour space's line conversions.
  template <class Out>
  void convertLine(unsigned char* samples, Out* out, int n,
                   void (GfxColorSpace::*convert)(const unsigned char*, Out*, int) const) const;

  GfxColorSpace* space;
  int bits;
  int maxValue;  // 2^bits - 1, the largest sample
  int nComps;
  const GfxColorSpace* secondSpace;  // borrowed from space
  int nSecondComps;
  GfxCompValue* tables[kGfxMaxComponents];
  unsigned char* byteTable;
  // Whether the byte table gives every byte back unchanged (8-bit samples
  // with the space's own ranges): the line converters then skip it.
  bool bytesUnchanged;
  bool rgbSamples;
  // Whether a byte can hold every component of the space the conversions
  // use (its ranges lie within 0-1). Lab's lightness runs to 100 and its
  // a and b below 0: its pixels are converted from the tables instead.
  bool componentsFitBytes;
  double decodeLowValues[kGfxMaxComponents];
  double decodeRange[kGfxMaxComponents];
  bool ok;
};
