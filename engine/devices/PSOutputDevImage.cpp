// The PostScript device's colour and images: colour spaces and colours at
// each level, the registry of process and spot colours for the trailer,
// and the image paths of level 1, level 1 separation and levels 2 and 3.
#include <climits>
#include <cmath>
#include <cstring>

#include "devices/PSOutputDev.h"
#include "document/ErrorReport.h"
#include "document/ImageSampleReader.h"
#include "document/StreamEncoders.h"
#include "fonts/EngineSettings.h"
#include "interpreter/Function.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxImagePixelMap.h"

namespace {

// Converts the samples of a DeviceN picture into its alternate space, one
// byte per alternate component, through the space's tint function.
class DeviceNRecoder : public StreamEncoder {
 public:
  // Takes the tint function and the alternate component count from the map's space. Size is capped
  // at 32, the length of buf, so each pixel yields at most 32 bytes.
  DeviceNRecoder(Stream* source, int widthA, int heightA, GfxImagePixelMap* mapA)
      : StreamEncoder(source), width(widthA), height(heightA), map(mapA) {
    const GfxDeviceNColorSpace* space = static_cast<const GfxDeviceNColorSpace*>(map->colorSpace());
    func = space->tintTransform();
    size = space->alternateSpace()->componentCount();
    if (size > 32) size = 32;
  }
  // Kept out of the callers: inlined, it lets the optimiser guess this class
  // behind every encoder pointer of the file and warn about bounds it never
  // reaches.
  __attribute__((noinline)) ~DeviceNRecoder() override { delete reader; }

  // Each reset builds a fresh sample reader, so pixels restart from the first. Setting index to
  // size marks the buffer empty, which makes the first readChar or peekChar call refill.
  void reset() override {
    delete reader;
    reader = new ImageSampleReader(source, width, map->componentCount(), map->bitsPerComponent());
    reader->reset();
    pixel = 0;
    index = size;
  }
  // Hands out the current pixel's alternate bytes one by one and refills a pixel at a time.
  // Returns -1 before any reset (reader null) and once all width*height pixels are used.
  int readChar() override { return (index >= size && !refill()) ? -1 : buf[index++]; }
  int peekChar() override { return (index >= size && !refill()) ? -1 : buf[index]; }
  bool isBinary(bool last = true) override { return true; }

 private:
  // Reads one pixel, turns its samples into components, runs them through the tint function and
  // rounds each output to a byte. An output of 0.5 gives 0.5*255+0.5 = 128.0, so byte 128. Outputs
  // below 0 or above 1 clamp to 0 and 255.
  bool refill() {
    // The pixel count is compared in 64 bits, so width*height cannot overflow int.
    if (!reader || static_cast<long long>(pixel) >= static_cast<long long>(width) * height) return false;
    unsigned char samples[ImageSampleReader::kMaxComponents];
    reader->readPixel(samples);
    ++pixel;
    GfxComponents comps;
    map->pixelToComponents(samples, &comps);
    double in[kGfxMaxComponents], out[kGfxMaxComponents];
    for (int i = 0; i < map->componentCount() && i < kGfxMaxComponents; ++i) in[i] = compToDouble(comps.c[i]);
    // Outputs start at zero, so with no tint function, or outputs it leaves unset, the bytes are
    // 0.
    for (int i = 0; i < kGfxMaxComponents; ++i) out[i] = 0;
    if (func) func->evaluate(in, out);
    for (int i = 0; i < size; ++i) {
      double v = out[i] * 255 + 0.5;
      buf[i] = v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
    }
    index = 0;
    return true;
  }

  int width, height;
  GfxImagePixelMap* map;
  const Function* func = nullptr;
  ImageSampleReader* reader = nullptr;
  // One pixel's alternate bytes; index is the next one to hand out and equals size when the buffer
  // is empty.
  int buf[32];
  // Pixels read since the last reset, counted against width*height.
  long long pixel = 0;
  int index = 32;
  int size = 0;
};

// Component value as a double, the form in which every colour number here is written out.
double toNumber(GfxCompValue v) { return compToDouble(v); }

}  // namespace

// ---------------------------------------------------------------------------
// Colour

void PSOutputDev::noteProcessColor(double c, double m, double y, double k) {
  // Bits 1, 2, 4 and 8 mark cyan, magenta, yellow and black as used with a positive amount; OR-ing
  // keeps bits set earlier.
  if (c > 0) processColorMask |= 1;
  if (m > 0) processColorMask |= 2;
  if (y > 0) processColorMask |= 4;
  if (k > 0) processColorMask |= 8;
}

// Registers a Separation colorant once by name, with the CMYK of its full tint (component one). A
// name already in the list returns early, so the first CMYK recorded for a name is kept.
void PSOutputDev::noteCustomColor(const GfxColorSpace* space) {
  const GfxSeparationColorSpace* sep = static_cast<const GfxSeparationColorSpace*>(space);
  const ByteString* name = sep->colorantName();
  std::string text(name->cString(), name->length());
  for (const PsCustomColor& cc : customColors) {
    if (cc.name == text) return;
  }
  GfxComponents full;
  full.c[0] = kGfxCompOne;
  GfxCmykValue cmyk;
  sep->toCmyk(&full, &cmyk);
  PsCustomColor cc = {toNumber(cmyk.c), toNumber(cmyk.m), toNumber(cmyk.y), toNumber(cmyk.k), text};
  // New colours go to the front, so the list runs from newest to oldest.
  customColors.insert(customColors.begin(), cc);
}

// Writes the space as a PostScript colour-space operand. withTransform appends a procedure after
// it, empty except for DeviceN's tint function. noteColours records the plates or spot colours the
// space can use. Nested bases and alternates are written with both flags false, except ICCBased
// and DeviceN, which pass noteColours on.
void PSOutputDev::emitColorSpace(const GfxColorSpace* space, bool withTransform, bool noteColours) {
  // The end of a CIE-based dictionary: its white and black points.
  auto endCie = [&](const double* wp, const double* bp) {
    // Closes the CIE dictionary and the array around it, adding the empty procedure when a
    // transform is asked for.
    emitFormatted(" /WhitePoint [%g %g %g]\n", wp[0], wp[1], wp[2]);
    emitFormatted(" /BlackPoint [%g %g %g]\n", bp[0], bp[1], bp[2]);
    emitText(">>]");
    if (withTransform) emitText(" {}");
  };
  switch (space->kind()) {
    case csDeviceGray:
      emitText("/DeviceGray");
      if (withTransform) emitText(" {}");
      if (noteColours) processColorMask |= 8;
      break;
    case csCalGray: {
      const GfxCalGrayColorSpace* s = static_cast<const GfxCalGrayColorSpace*>(space);
      const double* wp = s->whitePoint();
      const double* bp = s->blackPoint();
      emitText("[/CIEBasedA <<\n");
      // The gamma becomes the DecodeA exponent, and the white point becomes MatrixA, scaling A
      // into the three components.
      emitFormatted(" /DecodeA {%g exp} bind\n", s->gammaValue());
      emitFormatted(" /MatrixA [%g %g %g]\n", wp[0], wp[1], wp[2]);
      endCie(wp, bp);
      if (noteColours) processColorMask |= 8;
      break;
    }
    case csDeviceRGB:
    case csDeviceCMYK:
      emitText(space->kind() == csDeviceRGB ? "/DeviceRGB" : "/DeviceCMYK");
      if (withTransform) emitText(" {}");
      // RGB and CMYK can reach every plate, so all four bits are set.
      if (noteColours) processColorMask |= 15;
      break;
    case csCalRGB: {
      const GfxCalRGBColorSpace* s = static_cast<const GfxCalRGBColorSpace*>(space);
      const double* g = s->gammaValues();
      const double* m = s->matrixValues();
      const double* wp = s->whitePoint();
      const double* bp = s->blackPoint();
      emitText("[/CIEBasedABC <<\n");
      emitFormatted(" /DecodeABC [{%g exp} bind {%g exp} bind {%g exp} bind]\n", g[0], g[1], g[2]);
      emitFormatted(" /MatrixABC [%g %g %g %g %g %g %g %g %g]\n", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
                    m[8]);
      endCie(wp, bp);
      if (noteColours) processColorMask |= 15;
      break;
    }
    // Lab is written as CIEBasedABC. DecodeABC gives (L+16)/116, a/500 and b/200, and MatrixABC
    // forms L'+a', L' and L'-b'. DecodeLMN then undoes the CIE cube-root curve and scales by the
    // white point.
    case csLab: {
      const GfxLabColorSpace* s = static_cast<const GfxLabColorSpace*>(space);
      const double* wp = s->whitePoint();
      const double* bp = s->blackPoint();
      emitText("[/CIEBasedABC <<\n");
      emitFormatted(" /RangeABC [0 100 %g %g %g %g]\n", s->aMinimum(), s->aMaximum(), s->bMinimum(),
                    s->bMaximum());
      emitText(" /DecodeABC [{16 add 116 div} bind {500 div} bind {200 div} bind]\n");
      emitText(" /MatrixABC [1 1 1 1 0 0 0 0 -1]\n");
      emitText(" /DecodeLMN\n");
      for (int i = 0; i < 3; ++i) {
        // Each of the three procedures cubes values at or above 6/29, uses (v - 4/29) * 108/841
        // below that, then multiplies by its white-point component. The first opens the array and
        // the last closes it.
        emitText(i == 0 ? "   [{dup 6 29 div ge {dup dup mul mul}\n" : "    {dup 6 29 div ge {dup dup mul mul}\n");
        emitFormatted("     {4 29 div sub 108 841 div mul } ifelse %g mul} bind%s\n", wp[i], i == 2 ? "]" : "");
      }
      endCie(wp, bp);
      if (noteColours) processColorMask |= 15;
      break;
    }
    case csICCBased:
      // An ICC-based space is written as its alternate space, with the caller's flags.
      emitColorSpace(static_cast<const GfxICCBasedColorSpace*>(space)->alternateSpace(), withTransform, noteColours);
      break;
    // Writes the base space, the highest index and the lookup table as one hex string. A DeviceN
    // base is written as its bare alternate space, because withTransform is false, so such table
    // entries are pushed through the tint function into alternate bytes.
    case csIndexed: {
      const GfxIndexedColorSpace* s = static_cast<const GfxIndexedColorSpace*>(space);
      const GfxColorSpace* base = s->baseSpace();
      int n = base->componentCount();
      int hival = s->highestIndex();
      const unsigned char* lookup = s->lookupTable();
      emitText("[/Indexed ");
      emitColorSpace(base, false, false);
      emitFormatted(" %d <\n", hival);
      const GfxDeviceNColorSpace* devN =
          base->kind() == csDeviceN ? static_cast<const GfxDeviceNColorSpace*>(base) : nullptr;
      // Eight entries go to a line: with hival 20 the lines hold entries 0-7, 8-15 and 16-20.
      for (int i = 0; i <= hival; i += 8) {
        emitText("  ");
        for (int j = i; j < i + 8 && j <= hival; ++j) {
          if (devN) {
            double in[kGfxMaxComponents], out[kGfxMaxComponents];
            for (int k = 0; k < kGfxMaxComponents; ++k) in[k] = out[k] = 0;
            // Table bytes become tint inputs in 0..1; inputs past the base's component count stay
            // 0.
            for (int k = 0; k < n && k < kGfxMaxComponents; ++k) in[k] = lookup[j * n + k] / 255.0;
            if (devN->tintTransform()) devN->tintTransform()->evaluate(in, out);
            int altN = devN->alternateSpace()->componentCount();
            for (int k = 0; k < altN && k < kGfxMaxComponents; ++k) {
              double v = out[k] * 255 + 0.5;
              emitFormatted("%02x", v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)));
            }
          } else {
            for (int k = 0; k < n; ++k) emitFormatted("%02x", lookup[j * n + k]);
          }
          // Every entry's CMYK is recorded, so all plates the palette can reach are marked,
          // whether or not an entry is drawn.
          if (noteColours) {
            GfxComponents c;
            // Index j is passed as the component value j times one unit, which the indexed space
            // resolves through its table.
            c.c[0] = j * kGfxCompOne;
            GfxCmykValue cmyk;
            s->toCmyk(&c, &cmyk);
            noteProcessColor(toNumber(cmyk.c), toNumber(cmyk.m), toNumber(cmyk.y), toNumber(cmyk.k));
          }
        }
        emitText("\n");
      }
      emitText(">]");
      if (withTransform) emitText(" {}");
      break;
    }
    // The colorant name, the alternate space and the tint function (or an empty procedure) form
    // the Separation array. Only this outer space registers the colorant, since the alternate is
    // written with noteColours false.
    case csSeparation: {
      const GfxSeparationColorSpace* s = static_cast<const GfxSeparationColorSpace*>(space);
      emitText("[/Separation /");
      emitName(s->colorantName()->cString());
      emitText(" ");
      emitColorSpace(s->alternateSpace(), false, false);
      emitText("\n");
      if (s->tintTransform()) {
        emitFunction(s->tintTransform());
      } else {
        emitText("{}\n");
      }
      emitText("]");
      if (withTransform) emitText(" {}");
      if (noteColours) noteCustomColor(space);
      break;
    }
    // DeviceN is written as its alternate space. When a transform is asked for, the tint function
    // takes the place of the empty procedure.
    case csDeviceN: {
      const GfxDeviceNColorSpace* s = static_cast<const GfxDeviceNColorSpace*>(space);
      emitColorSpace(s->alternateSpace(), false, noteColours);
      if (withTransform) {
        emitText(" ");
        if (s->tintTransform()) {
          emitFunction(s->tintTransform());
        } else {
          emitText("{}\n");
        }
      }
      break;
    }
    default:
      break;
  }
}

void PSOutputDev::changeFillColorSpace(GfxDrawState* state) {
  // Colour spaces are set only at levels 2 and 4, and pattern spaces are skipped here; other
  // levels write gray or CMYK values directly in emitColor.
  if ((languageLevel == 2 || languageLevel == 4) && state->fillColorSpace()->kind() != csPattern) {
    emitColorSpace(state->fillColorSpace(), true, false);
    emitText(" cs\n");
  }
}

void PSOutputDev::changeStrokeColorSpace(GfxDrawState* state) {
  if ((languageLevel == 2 || languageLevel == 4) && state->strokeColorSpace()->kind() != csPattern) {
    emitColorSpace(state->strokeColorSpace(), true, false);
    emitText(" CS\n");
  }
}

// Level 0 writes gray with g/G. Levels 2 and 4 write the raw components for sc/SC against the
// space set by changeFillColorSpace or changeStrokeColorSpace. All other levels write CMYK with
// k/K, or at levels 3 and 5 a spot colour for a Separation space.
void PSOutputDev::emitColor(GfxDrawState* state, bool fill) {
  const GfxColorSpace* space = fill ? state->fillColorSpace() : state->strokeColorSpace();
  const GfxComponents* colour = fill ? state->fillColor() : state->strokeColor();
  switch (languageLevel) {
    case 0: {
      GfxCompValue gray;
      space->toGray(colour, &gray);
      emitFormatted(fill ? "%g g\n" : "%g G\n", toNumber(gray));
      break;
    }
    case 2:
    case 4: {
      // A pattern space writes no colour here.
      if (space->kind() == csPattern) break;
      emitText("[");
      // At most kGfxMaxComponents components are written, even if the space reports more.
      for (int i = 0; i < space->componentCount() && i < kGfxMaxComponents; ++i) {
        emitFormatted(i == 0 ? "%g" : " %g", toNumber(colour->c[i]));
      }
      emitText(fill ? "] sc\n" : "] SC\n");
      break;
    }
    default: {
      // The operands are the tint, the CMYK of the full tint and the colorant name, and the
      // colorant is registered for the trailer.
      if ((languageLevel == 3 || languageLevel == 5) && space->kind() == csSeparation) {
        GfxComponents full;
        full.c[0] = kGfxCompOne;
        GfxCmykValue cmyk;
        space->toCmyk(&full, &cmyk);
        emitFormatted("%g %g %g %g %g ", toNumber(colour->c[0]), toNumber(cmyk.c), toNumber(cmyk.m),
                      toNumber(cmyk.y), toNumber(cmyk.k));
        const ByteString* name = static_cast<const GfxSeparationColorSpace*>(space)->colorantName();
        emitString(name->cString(), name->length());
        emitText(fill ? " ck\n" : " CK\n");
        noteCustomColor(space);
      } else {
        GfxCmykValue cmyk;
        space->toCmyk(colour, &cmyk);
        double c = toNumber(cmyk.c), m = toNumber(cmyk.m), y = toNumber(cmyk.y), k = toNumber(cmyk.k);
        emitFormatted(fill ? "%g %g %g %g k\n" : "%g %g %g %g K\n", c, m, y, k);
        // Only positive amounts mark plates, so 0 0 0 1 marks only the black bit.
        noteProcessColor(c, m, y, k);
      }
      break;
    }
  }
}

// A Type 3 glyph that sets its own colour cannot be cached as a mask.
void PSOutputDev::changeFillColor(GfxDrawState* state) {
  glyphCacheable = false;
  emitColor(state, true);
}
void PSOutputDev::changeStrokeColor(GfxDrawState* state) {
  glyphCacheable = false;
  emitColor(state, false);
}

void PSOutputDev::changeFillOverprint(GfxDrawState* state) {
  // Overprint is written only from level 2 up.
  if (languageLevel >= 2) emitFormatted("%s op\n", state->fillOverprint() ? "true" : "false");
}

void PSOutputDev::changeStrokeOverprint(GfxDrawState* state) {
  if (languageLevel >= 2) emitFormatted("%s OP\n", state->strokeOverprint() ? "true" : "false");
}

// ---------------------------------------------------------------------------
// Images

namespace {

// Bytes of a width x height image of the given bits per pixel, rows padded
// to whole bytes; -1 when it does not fit 63 bits.
long long imageByteCount(int width, int height, long long bitsPerPixel) {
  // Negative inputs give -1. Example: width 10 at 1 bit per pixel is 10 bits, rounded up to 2
  // bytes a row, so height 5 gives 10 bytes; height 0 gives 0.
  if (width < 0 || height < 0 || bitsPerPixel < 0) return -1;
  long long rowBits = static_cast<long long>(width) * bitsPerPixel;
  long long row = (rowBits + 7) / 8;
  // Checking before the multiplication keeps row*height within LLONG_MAX.
  if (height != 0 && row > LLONG_MAX / height) return -1;
  return row * height;
}

}  // namespace

void PSOutputDev::drawStencilMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                  bool invert, bool inlineImage) {
  noteGlyphPaint(state, 0, 0, 1, 1, 0);  // the image fills the unit square
  // A stencil mask is one bit per pixel. Levels 2 and up use the dictionary path with no map or
  // mask; lower levels use the level-1 hex path.
  long long length = imageByteCount(width, height, 1);
  if (languageLevel >= 2) {
    emitImageLevel2(str, nullptr, invert, inlineImage, width, height, length, nullptr, nullptr, 0, 0, false);
  } else {
    emitImageLevel1(str, nullptr, invert, inlineImage, width, height, length);
  }
}

void PSOutputDev::drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                              GfxImagePixelMap* map, int* maskColors, bool inlineImage) {
  glyphCacheable = false;  // a picture in a Type 3 glyph keeps its colours
  // Bits per pixel are computed in 64 bits before imageByteCount checks the size.
  long long length =
      imageByteCount(width, height, static_cast<long long>(map->componentCount()) * map->bitsPerComponent());
  // At level 1, an in-place picture is written as gray, and otherwise as four CMYK planes for
  // pdfIm1Sep. Levels below 1 go through emitImageLevel1, which writes gray.
  if (languageLevel >= 2) {
    emitImageLevel2(str, map, false, inlineImage, width, height, length, maskColors, nullptr, 0, 0, false);
  } else if (languageLevel == 1) {
    if (imageInPlace()) {
      emitGrayImageLevel1(str, map, width, height, true);
    } else {
      emitImageLevel1Sep(str, map, width, height);
    }
  } else {
    emitImageLevel1(str, map, false, inlineImage, width, height, length);
  }
}

void PSOutputDev::drawPictureWithStencil(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                         GfxImagePixelMap* map, Stream* mask, int maskWidth, int maskHeight,
                                         bool maskInvert) {
  glyphCacheable = false;  // a picture in a Type 3 glyph keeps its colours
  long long length =
      imageByteCount(width, height, static_cast<long long>(map->componentCount()) * map->bitsPerComponent());
  // The stencil mask is honoured only from level 2 up, as a clip. Lower levels draw the whole
  // picture with the same choices as drawPicture.
  if (languageLevel >= 2) {
    emitImageLevel2(str, map, false, false, width, height, length, nullptr, mask, maskWidth, maskHeight,
                    maskInvert);
  } else if (languageLevel == 1 && !imageInPlace()) {
    emitImageLevel1Sep(str, map, width, height);
  } else if (languageLevel == 1) {
    emitGrayImageLevel1(str, map, width, height, true);
  } else {
    emitImageLevel1(str, map, false, false, width, height, length);
  }
}

// Writes hex bytes 32 to a line, with a line feed after a partial line.
namespace {
// Collects the hex digits of one line and writes them through the device at 32 bytes (64 digits),
// or on flush. A flush with nothing pending writes nothing.
class HexLineWriter {
 public:
  explicit HexLineWriter(PSOutputDev* devA) : dev(devA) {}
  void put(int byte) {
    static const char* const kHex = "0123456789abcdef";
    line += kHex[(byte >> 4) & 15];
    line += kHex[byte & 15];
    if (++count == 32) flush();
  }
  void flush() {
    if (count > 0) {
      line += '\n';
      dev->emitBytes(line.data(), static_cast<int>(line.size()));
    }
    line.clear();
    count = 0;
  }

 private:
  PSOutputDev* dev;
  std::string line;
  int count = 0;
};
}  // namespace

// A level-1 picture as gray bytes: after "pdfIm1" as hex lines that the
// procedure reads from the file, or (inside a pattern cell or a form, where
// the file is not where the data is when the cell runs) as an array of one
// string per row read through "pdfIm1a".
void PSOutputDev::emitGrayImageLevel1(Stream* str, GfxImagePixelMap* map, int width, int height, bool asArray) {
  // Each pixel's gray is rounded from a 0..65536 component to a byte by (v*255 + 32768)/65536. For
  // v = 32768 that gives 128.
  ImageSampleReader reader(str, width, map->componentCount(), map->bitsPerComponent());
  // If the reader cannot be set up, nothing is written, not even the operator line.
  if (!reader.isOk()) return;
  reader.reset();
  // The matrix [w 0 0 -h 0 h] maps the unit square onto the image with its first row at the top.
  if (!asArray) emitFormatted("%d %d 8 [%d 0 0 %d 0 %d] pdfIm1\n", width, height, width, -height, height);
  if (asArray) emitText("[");
  HexLineWriter hex(this);
  for (int y = 0; y < height; ++y) {
    if (asArray) emitText("<");
    for (int x = 0; x < width; ++x) {
      unsigned char samples[ImageSampleReader::kMaxComponents];
      reader.readPixel(samples);
      GfxCompValue gray;
      map->pixelToGray(samples, &gray);
      hex.put((clipComp(gray) * 255 + 32768) / 65536);
    }
    // In array mode each row is its own string, so the row's partial hex line is flushed before
    // the closing bracket.
    if (asArray) {
      hex.flush();
      emitText(">\n");
    }
  }
  hex.flush();
  str->close();
  if (asArray) {
    // The array and the start index 0 are left as operands for pdfIm1a.
    emitText("]\n0\n");
    emitFormatted("%d %d 8 [%d 0 0 %d 0 %d] pdfIm1a\n", width, height, width, -height, height);
  }
}

void PSOutputDev::emitImageLevel1(Stream* str, GfxImagePixelMap* map, bool invert, bool inlineImage, int width,
                                  int height, long long length) {
  // Without a map the data is a 1-bit mask. Inside a glyph, tile or form it is written as an array
  // of hex strings before pdfImM1a; otherwise it follows pdfImM1 as hex lines.
  if (!map) {
    if (inGlyphOrTile || outputMode == psModeForm) {
      // The mask's bytes in place, as an array of hex strings.
      emitImageArray(str, length, true);
      emitFormatted("%d %d %s [%d 0 0 %d 0 %d] pdfImM1a\n", width, height, invert ? "true" : "false", width,
                    -height, height);
      return;
    }
    emitFormatted("%d %d %s [%d 0 0 %d 0 %d] pdfImM1\n", width, height, invert ? "true" : "false", width, -height,
                  height);
    str->reset();
    HexLineWriter hex(this);
    // Rows are padded to whole bytes, so width 10 takes 2 bytes a row. Bytes past the stream's end
    // are written as 0, so the procedure still receives every row.
    int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y) {
      for (int i = 0; i < rowBytes; ++i) {
        int c = str->readChar();
        hex.put(c < 0 ? 0 : c);
      }
    }
    hex.flush();
    str->close();
    return;
  }
  // A picture becomes gray, in place as an array when imageInPlace holds.
  emitGrayImageLevel1(str, map, width, height, imageInPlace());
}

// Converts each row's pixels to CMYK and writes the row as four planes: all its cyan bytes, then
// magenta, yellow and black, each width bytes long. Each pixel marks the plates it uses.
void PSOutputDev::emitImageLevel1Sep(Stream* str, GfxImagePixelMap* map, int width, int height) {
  ImageSampleReader reader(str, width, map->componentCount(), map->bitsPerComponent());
  if (!reader.isOk()) return;
  reader.reset();
  emitFormatted("%d %d 8 [%d 0 0 %d 0 %d] pdfIm1Sep\n", width, height, width, -height, height);
  // One buffer of 4*width bytes is reused for every row; plane p of pixel x sits at p*width + x.
  std::vector<unsigned char> planes(static_cast<size_t>(width) * 4);
  HexLineWriter hex(this);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char samples[ImageSampleReader::kMaxComponents];
      reader.readPixel(samples);
      GfxCmykValue cmyk;
      map->pixelToCmyk(samples, &cmyk);
      GfxCompValue v[4] = {cmyk.c, cmyk.m, cmyk.y, cmyk.k};
      for (int p = 0; p < 4; ++p) planes[static_cast<size_t>(p) * width + x] = (clipComp(v[p]) * 255 + 32768) / 65536;
      noteProcessColor(toNumber(cmyk.c), toNumber(cmyk.m), toNumber(cmyk.y), toNumber(cmyk.k));
    }
    for (unsigned char b : planes) hex.put(b);
  }
  hex.flush();
  str->close();
}

// length bytes of the stream (all of it when negative) as an array of
// strings, through the device's own hex or base-85 encoder, followed by
// the start index 0.
void PSOutputDev::emitImageArray(Stream* str, long long length, bool hex) {
  // Lengths above INT_MAX are capped to the int that FixedLengthEncoder takes.
  if (length > INT_MAX) length = INT_MAX;
  FixedLengthEncoder* fixed = new FixedLengthEncoder(str, static_cast<int>(length));
  StreamEncoder* enc = hex ? static_cast<StreamEncoder*>(new ASCIIHexEncoder(fixed))
                           : static_cast<StreamEncoder*>(new ASCII85Encoder(fixed));
  enc->reset();
  const char* open = hex ? "<" : "<~";
  const char* close = hex ? ">" : "~>";
  char endMark = hex ? '>' : '~';
  std::string out = std::string("[") + open;
  int count = 0, group = 0;
  int c;
  // Line breaks from the encoder are dropped and its end mark stops the loop. The strings
  // therefore hold only data digits, and this code writes each string's closing mark itself.
  while ((c = enc->readChar()) != -1) {
    if (c == '\n' || c == '\r') continue;
    if (c == endMark) break;
    out += static_cast<char>(c);
    ++group;
    // A string is cut only between whole groups: two hex digits, five base-85 digits, or a lone z.
    // A string closes once it holds more than 240 digits.
    bool groupDone = hex ? group == 2 : (c == 'z' && group == 1) || group == 5;
    if (groupDone) {
      count += group;
      group = 0;
      if (count > 240) {
        out += close;
        out += '\n';
        out += open;
        count = 0;
      }
    }
    // Output goes out in pieces of a little over 4096 bytes, so the buffer stays small for large
    // images.
    if (out.size() > 4096) {
      emitBytes(out.data(), static_cast<int>(out.size()));
      out.clear();
    }
  }
  out += close;
  out += "]\n0\n";
  emitBytes(out.data(), static_cast<int>(out.size()));
  enc->close();
  delete enc;
}

// The rectangles (image pixels, y upward) that cover exactly the pixels
// that are not masked, then "pdfImClip": rows without a masked pixel merge
// into one rectangle, other rows give the runs between masked pixels.
template <class MaskedFn>
bool PSOutputDev::emitClipRectangles(ImageSampleReader* reader, int width, int height, MaskedFn masked) {
  // Example: width 4, height 3, only pixel 2 of row 1 masked. Reaching it writes 0 2 4 1 for row
  // 0, then 0 1 2 1 for its left run. The row's end writes 3 1 1 1, and the end of the image
  // writes 0 0 4 1 for row 2.
  reader->reset();
  std::string rects = "[\n";
  char line[96];
  int y0 = 0;
  for (int y = 0; y < height; ++y) {
    int x0 = 0;
    for (int x = 0; x < width; ++x) {
      unsigned char samples[ImageSampleReader::kMaxComponents];
      reader->readPixel(samples);
      if (!masked(samples)) continue;
      // The unmasked rows since the last masked pixel go out as one full-width rectangle. Image
      // row y sits at height-1-y, since rectangles count upward.
      if (y0 < y) {
        std::snprintf(line, sizeof line, "0 %d %d %d\n", height - y, width, y - y0);
        rects += line;
      }
      if (x0 < x) {
        std::snprintf(line, sizeof line, "%d %d %d 1\n", x0, height - 1 - y, x - x0);
        rects += line;
      }
      // A masked pixel ends both the current run and the pending block of whole rows.
      x0 = x + 1;
      y0 = y + 1;
    }
    // A row with no masked pixel leaves x0 at 0 and adds nothing here; it joins the pending
    // full-width block instead.
    if (0 < x0 && x0 < width) {
      std::snprintf(line, sizeof line, "%d %d %d 1\n", x0, height - 1 - y, width - x0);
      rects += line;
    }
    // Rectangles are written out once their text passes 64 KiB.
    if (rects.size() > 65536) {
      emitBytes(rects.data(), static_cast<int>(rects.size()));
      rects.clear();
    }
  }
  if (y0 < height) {
    std::snprintf(line, sizeof line, "0 0 %d %d\n", width, height - y0);
    rects += line;
  }
  emitBytes(rects.data(), static_cast<int>(rects.size()));
  emitFormatted("] %d %d pdfImClip\n", width, height);
  return true;
}

// Writes clip rectangles for any colour-key or stencil mask, then sets the colour space and writes
// the image dictionary. The data comes either before the dictionary as an in-place array or after
// pdfIm, pdfImM or pdfImSep as encoded text. A clip is closed with pdfImClipEnd.
void PSOutputDev::emitImageLevel2(Stream* str, GfxImagePixelMap* map, bool invert, bool inlineImage, int width,
                                  int height, long long length, int* maskColors, Stream* mask, int maskWidth,
                                  int maskHeight, bool maskInvert) {
  EngineSettings* settings = globalSettings();
  bool useHex = settings && settings->psASCIIHex();
  // A negative length means imageByteCount overflowed. An inline image must also fit the int that
  // FixedLengthEncoder takes.
  if (length < 0 || (inlineImage && length > INT_MAX)) {
    reportError(-1, "Image too large for PostScript output (%d x %d): skipped", width, height);
    if (inlineImage) OutputDev::skipImageData(str, width, height, map ? map->componentCount() * map->bitsPerComponent() : 1);
    return;
  }
  bool clip = false;
  // Colour-key masking: a pixel is masked when every component lies in its
  // range.
  if (map && maskColors && !inlineImage) {
    // maskColors holds a min/max pair per component, compared with the raw samples. With one
    // component and the pair 0 10, sample 5 is masked and sample 11 is not.
    int n = map->componentCount();
    ImageSampleReader reader(str, width, n, map->bitsPerComponent());
    if (reader.isOk()) {
      clip = emitClipRectangles(&reader, width, height, [&](const unsigned char* samples) {
        for (int i = 0; i < n; ++i) {
          if (samples[i] < maskColors[2 * i] || samples[i] > maskColors[2 * i + 1]) return false;
        }
        return true;
      });
    }
    // The stream has been read for the clip and is closed before the image data reads it again.
    str->close();
  } else if (mask) {
    // A stencil mask: a sample that differs from the mask's sense is masked.
    ImageSampleReader reader(mask, maskWidth, 1, 1);
    if (reader.isOk()) {
      // With maskInvert false a set sample is masked; with maskInvert true a clear one is.
      clip = emitClipRectangles(&reader, maskWidth, maskHeight,
                                [&](const unsigned char* samples) { return (samples[0] != 0) != maskInvert; });
    }
    mask->close();
  }

  const GfxColorSpace* space = map ? map->colorSpace() : nullptr;
  bool deviceN = space && space->kind() == csDeviceN;
  bool separation = space && space->kind() == csSeparation;
  if (map) {
    // noteColours is true here, so the image's plates and spot colours are recorded.
    emitColorSpace(space, false, true);
    emitText(" setcolorspace\n");
  }

  bool inPlace = imageInPlace();
  // In place, the data array must be on the stack before the dictionary, whose DataSource
  // procedure reads it.
  if (inPlace) {
    // The data in place as an array: a DeviceN picture in its alternate
    // space, everything else as stored after decoding.
    if (deviceN) {
      DeviceNRecoder* recoder = new DeviceNRecoder(str, width, height, map);
      int altN = static_cast<const GfxDeviceNColorSpace*>(space)->alternateSpace()->componentCount();
      // Deleted with the encoders of the array.
      emitImageArray(recoder, static_cast<long long>(width) * height * altN, useHex);
    } else {
      emitImageArray(str, length, useHex);
    }
  }

  emitText("<<\n  /ImageType 1\n");
  emitFormatted("  /Width %d\n", width);
  emitFormatted("  /Height %d\n", height);
  emitFormatted("  /ImageMatrix [%d 0 0 %d 0 %d]\n", width, -height, height);
  if (!map) {
    emitText("  /BitsPerComponent 1\n");
    // A mask decodes as [1 0] when inverted and [0 1] otherwise.
    emitFormatted("  /Decode [%d %d]\n", invert ? 1 : 0, invert ? 0 : 1);
  } else {
    // DeviceN data is recoded to 8-bit alternate components, so it is described as 8 bits with 0 1
    // per alternate component.
    emitFormatted("  /BitsPerComponent %d\n", deviceN ? 8 : map->bitsPerComponent());
    emitText("  /Decode [");
    // For pdfImSep at levels 3 and 5 the decode range is in raw sample units: at 4 bits n is 15,
    // so a decode of 0..1 becomes 0 15.
    if (separation && (languageLevel == 3 || languageLevel == 5) && !inPlace) {
      double n = static_cast<double>((1 << map->bitsPerComponent()) - 1);
      emitFormatted("%g %g", map->decodeLow(0) * n, map->decodeHigh(0) * n);
    } else if (deviceN) {
      int altN = static_cast<const GfxDeviceNColorSpace*>(space)->alternateSpace()->componentCount();
      for (int i = 0; i < altN; ++i) emitText(i == 0 ? "0 1" : " 0 1");
    } else {
      for (int i = 0; i < map->componentCount(); ++i) {
        emitFormatted(i == 0 ? "%g %g" : " %g %g", map->decodeLow(i), map->decodeHigh(i));
      }
    }
    emitText("]\n");
  }

  if (inPlace) {
    // The array and index are on the stack: 2 copy get fetches the current string, and the index
    // is advanced for the next call. pop pop removes both once the image is done.
    emitText("  /DataSource { 2 copy get exch 1 add exch }\n");
    emitText(">>\n");
    emitText(map ? "image\n" : "imagemask\n");
    emitText("pop pop\n");
  } else {
    emitText("  /DataSource currentfile\n");
    ByteString* filter = str->psFilter(languageLevel, "    ");
    // Compressed data is copied as stored from the base stream, with the filter text to decode it.
    // Inline images, DeviceN data and streams without a filter text are decoded and then
    // run-length encoded.
    bool compressed = filter && !inlineImage && !deviceN;
    // Stored data always passes through this device's own ASCII encoder,
    // so that nothing from the file reaches the output as text of its own.
    emitFormatted("    /ASCII%sDecode filter\n", useHex ? "Hex" : "85");
    if (compressed) {
      emitBytes(filter->cString(), filter->length());
    } else {
      emitText("    /RunLengthDecode filter\n");
    }
    delete filter;
    emitText(">>\n");

    // The chain built here runs source, then the fixed-length bound, then the DeviceN recoder,
    // then run-length, then the ASCII encoder. This matches the filters written above, read in
    // reverse.
    Stream* source = compressed ? static_cast<Stream*>(str->baseStream()) : str;
    Stream* fixed = nullptr;
    Stream* recoder = nullptr;
    Stream* data = source;
    // An inline image's decoded data is bounded to exactly length bytes.
    if (!compressed && inlineImage) {
      fixed = new FixedLengthEncoder(source, static_cast<int>(length));
      data = fixed;
    }
    if (deviceN) {
      recoder = new DeviceNRecoder(data, width, height, map);
      data = recoder;
    }
    Stream* runLength = nullptr;
    if (!compressed) {
      runLength = new RunLengthEncoder(data);
      data = runLength;
    }
    StreamEncoder* ascii = useHex ? static_cast<StreamEncoder*>(new ASCIIHexEncoder(data))
                                  : static_cast<StreamEncoder*>(new ASCII85Encoder(data));
    // At levels 3 and 5 a Separation image gets the full-tint CMYK and the colorant name as
    // operands of pdfImSep.
    if (separation && (languageLevel == 3 || languageLevel == 5)) {
      GfxComponents full;
      full.c[0] = kGfxCompOne;
      GfxCmykValue cmyk;
      space->toCmyk(&full, &cmyk);
      emitFormatted("%g %g %g %g ", toNumber(cmyk.c), toNumber(cmyk.m), toNumber(cmyk.y), toNumber(cmyk.k));
      const ByteString* name = static_cast<const GfxSeparationColorSpace*>(space)->colorantName();
      emitString(name->cString(), name->length());
      emitText(" pdfImSep\n");
    } else {
      emitText(map ? "pdfIm\n" : "pdfImM\n");
    }
    ascii->reset();
    char buf[4096];
    int n = 0;
    int c;
    // Base-85 digits include "%": a data line that starts "%%" would read
    // as a document comment, so such a line starts with a space, which the
    // decoder skips.
    bool lineStart = true;
    while ((c = ascii->readChar()) != -1) {
      if (lineStart && c == '%' && ascii->peekChar() == '%') buf[n++] = ' ';
      buf[n++] = static_cast<char>(c);
      lineStart = c == '\n';
      // One byte of buf is kept free, because a single character may add a leading space as well.
      if (n >= static_cast<int>(sizeof buf) - 1) {
        emitBytes(buf, n);
        n = 0;
      }
    }
    emitBytes(buf, n);
    // The end marker follows the data on a line of its own.
    emitText("\n%-EOD-\n");
    // Each encoder deletes the encoders under it (the recoder is one); the
    // stream stays with the interpreter.
    delete ascii;
    source->close();
  }
  // The clip set up before the image is closed only when rectangles were written.
  if (clip) emitText("pdfImClipEnd\n");
}
