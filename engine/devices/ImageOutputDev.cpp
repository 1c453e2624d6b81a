/*
 * Each image the interpreter hands over is written to a numbered file under the caller's root, and
 * the format is chosen per image. drawStencilMask and drawPicture first turn away empty sizes and
 * invalid pixel maps. They then use the stored JPEG bytes when keepJpegData allows it, and
 * otherwise decode the samples through writePbm or writePpm. Every writer opens its file with
 * openNext, which advances imageCounter and fills pathBuffer, and ends with finishFile, which
 * reports on pathBuffer, so the two must pair for one file at a time. When writePbm or writePpm
 * cannot open its file, the base class handles the image instead.
 */
#include "devices/ImageOutputDev.h"

#include <vector>

#include "document/ErrorReport.h"
#include "document/ImageSampleReader.h"
#include "document/Stream.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxImagePixelMap.h"

ImageOutputDev::ImageOutputDev(const char* root, bool keepJpegData)
    : fileNameRoot(root ? root : ""), keepJpegData(keepJpegData), imageCounter(0), ready(true) {
  // Room for the root plus the "-NNN." suffix and a short extension, so the per-file assignments
  // in openNext seldom reallocate.
  pathBuffer.reserve(fileNameRoot.size() + 20);
}

ImageOutputDev::~ImageOutputDev() {}

FILE* ImageOutputDev::openNext(const char* extension) {
  char number[32];
  // %03d pads to at least three digits: counter 7 gives "-007." and 1234 gives "-1234.", so names
  // stay distinct past 999.
  std::snprintf(number, sizeof(number), "-%03d.", imageCounter);
  ++imageCounter;
  pathBuffer = fileNameRoot;
  pathBuffer += number;
  pathBuffer += extension;
  FILE* f = std::fopen(pathBuffer.c_str(), "wb");
  if (!f) reportError(-1, "Couldn't open image file '%s'", pathBuffer.c_str());
  return f;
}

void ImageOutputDev::finishFile(FILE* f, bool writeOk) {
  // ferror also catches a failed write buffered earlier, and fclose can fail while flushing the
  // last buffer; either turns a good result into a reported one.
  if (std::ferror(f)) writeOk = false;
  if (std::fclose(f) != 0) writeOk = false;
  if (!writeOk) reportError(-1, "Couldn't write image file '%s'", pathBuffer.c_str());
}

void ImageOutputDev::writeStoredJpeg(Stream* str) {
  FILE* f = openNext("jpg");
  if (!f) return;
  // The cast holds because isStoredJpeg checked for a FilterStream; the stream beneath the DCT
  // decoder yields the undecoded JPEG bytes.
  Stream* stored = static_cast<FilterStream*>(str)->nextStream();
  stored->reset();
  bool ok = true;
  unsigned char buf[4096];
  size_t n = 0;
  // Bytes are gathered 4096 at a time; after one failed fwrite the later writes are skipped by the
  // && but the stream is still read to its end.
  for (int c; (c = stored->readChar()) != -1;) {
    buf[n++] = static_cast<unsigned char>(c);
    if (n == sizeof(buf)) {
      ok = ok && std::fwrite(buf, 1, n, f) == n;
      n = 0;
    }
  }
  // Writes the partial last block; with n 0 fwrite writes nothing and returns 0, which still
  // equals n.
  ok = ok && std::fwrite(buf, 1, n, f) == n;
  stored->close();
  finishFile(f, ok);
}

bool ImageOutputDev::writePbm(Stream* str, int width, int height, unsigned char flip) {
  FILE* f = openNext("pbm");
  if (!f) return false;
  // "P4" is the binary PBM header: packed rows, eight pixels to a byte, most significant bit
  // first.
  bool ok = std::fprintf(f, "P4\n%d %d\n", width, height) > 0;
  // 64 bits: a picture of 2^31 - 1 rows of 2^31 - 1 pixels still counts.
  long long rowBytes = (static_cast<long long>(width) + 7) / 8;
  // Rows are padded to whole bytes: width 10 gives rowBytes 2, so height 3 gives count 6.
  long long count = rowBytes * height;
  std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
  str->reset();
  bool ended = false;
  // Stops after the first failed row write; the stream and file are still closed below.
  for (long long done = 0; done < count && ok; done += rowBytes) {
    for (long long i = 0; i < rowBytes; ++i) {
      int c = ended ? -1 : str->readChar();
      if (c == -1) {
        // Data that ends early still fills the file to its stated size.
        ended = true;
        // Each missing byte becomes 0xff and is not passed through flip; readChar is not called
        // again once the stream has ended.
        row[static_cast<size_t>(i)] = 0xff;
      } else {
        // flip 0xff inverts every bit of the byte, flip 0 keeps it.
        row[static_cast<size_t>(i)] = static_cast<unsigned char>(c ^ flip);
      }
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  str->close();
  finishFile(f, ok);
  // True even after a failed write, which finishFile has already reported; false only when no file
  // was opened.
  return true;
}

bool ImageOutputDev::writePpm(Stream* str, int width, int height, GfxImagePixelMap* map) {
  FILE* f = openNext("ppm");
  if (!f) return false;
  // "P6" is binary RGB with a maximum sample value of 255.
  bool ok = std::fprintf(f, "P6\n%d %d\n255\n", width, height) > 0;
  // The reader unpacks rows of width pixels, each of componentCount samples at bitsPerComponent
  // bits.
  ImageSampleReader reader(str, width, map->componentCount(), map->bitsPerComponent());
  std::vector<unsigned char> out(static_cast<size_t>(width) * 3);
  reader.reset();
  for (int y = 0; y < height && ok; ++y) {
    // When the reader is not usable, every pixel keeps rgb 0,0,0, so the file still holds all
    // height rows.
    unsigned char* samples = reader.isOk() ? reader.readRow() : nullptr;
    unsigned char* p = out.data();
    for (int x = 0; x < width; ++x) {
      GfxRgbValue rgb = {0, 0, 0};
      // Each clipped component v becomes (v * 255 + 32768) / 65536, rounded down: 65536 gives 255
      // and 32768 gives 128.
      if (samples) map->pixelToRgb(samples + static_cast<size_t>(x) * map->componentCount(), &rgb);
      *p++ = static_cast<unsigned char>((static_cast<long long>(clipComp(rgb.r)) * 255 + 32768) / 65536);
      *p++ = static_cast<unsigned char>((static_cast<long long>(clipComp(rgb.g)) * 255 + 32768) / 65536);
      *p++ = static_cast<unsigned char>((static_cast<long long>(clipComp(rgb.b)) * 255 + 32768) / 65536);
    }
    ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  }
  str->close();
  finishFile(f, ok);
  return true;
}

bool ImageOutputDev::isStoredJpeg(Stream* str) {
  // Both tests are needed: writeStoredJpeg casts to FilterStream, so the kind alone is not enough.
  return str->kind() == strDCT && dynamic_cast<FilterStream*>(str) != nullptr;
}

bool ImageOutputDev::storedJpegIsFaithful(GfxImagePixelMap* map) {
  const GfxColorSpace* space = map->colorSpace();
  // Only three-component pictures qualify; Lab data would not show the same colours when the JPEG
  // is read as RGB.
  if (map->componentCount() != 3 || !space || space->kind() == csLab) return false;
  double low[kGfxMaxComponents], range[kGfxMaxComponents];
  // The maximum sample value for this depth, e.g. 255 for 8 bits, gives the space's default Decode
  // range.
  space->defaultDecodeRanges(low, range, (1 << map->bitsPerComponent()) - 1);
  for (int i = 0; i < 3; ++i) {
    // Any Decode other than the default changes the colours drawn, so the raw JPEG would not match
    // and the samples are decoded instead.
    if (map->decodeLow(i) != low[i] || map->decodeHigh(i) != low[i] + range[i]) return false;
  }
  return true;
}

void ImageOutputDev::drawStencilMask(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                     bool invert, bool inlineImage) {
  // Zero or negative sizes write no file and go straight to the base class.
  if (width <= 0 || height <= 0) {
    OutputDev::drawStencilMask(state, ref, str, width, height, invert, inlineImage);
    return;
  }
  // Inline images never take the JPEG path, even with keepJpegData.
  if (keepJpegData && isStoredJpeg(str) && !inlineImage) {
    writeStoredJpeg(str);
    return;
  }
  // Inline data that no file took is still skipped, so that the content
  // after it parses.
  if (!writePbm(str, width, height, 0)) OutputDev::drawStencilMask(state, ref, str, width, height, invert, inlineImage);
}

void ImageOutputDev::drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                 GfxImagePixelMap* map, int* maskColors, bool inlineImage) {
  // An absent or invalid map reaches neither a file nor the base class.
  if (width <= 0 || height <= 0 || !map || !map->isValid()) {
    if (map && map->isValid()) OutputDev::drawPicture(state, ref, str, width, height, map, maskColors, inlineImage);
    return;
  }
  if (keepJpegData && isStoredJpeg(str) && !inlineImage && storedJpegIsFaithful(map)) {
    writeStoredJpeg(str);
    return;
  }
  if (map->componentCount() == 1 && map->bitsPerComponent() == 1) {
    // A PBM marks black with 1: keep the bits when sample 1 is black, flip
    // them when sample 0 is, and write any other pair of colours in full.
    unsigned char zero = 0, one = 1;
    // Mapping samples 0 and 1 gives the only two colours a one-bit, one-component picture can
    // show.
    GfxRgbValue c0, c1;
    map->pixelToRgb(&zero, &c0);
    map->pixelToRgb(&one, &c1);
    auto isBlack = [](const GfxRgbValue& c) {
      // Colours are compared after conversion to bytes, so only an exact 0 or 255 in each channel
      // counts.
      return compToByte(c.r) == 0 && compToByte(c.g) == 0 && compToByte(c.b) == 0;
    };
    auto isWhite = [](const GfxRgbValue& c) {
      return compToByte(c.r) == 255 && compToByte(c.g) == 255 && compToByte(c.b) == 255;
    };
    bool written = true;
    // Sample 0 black with 1 white: the bits are inverted, since a PBM marks black with 1.
    if (isBlack(c0) && isWhite(c1)) {
      written = writePbm(str, width, height, 0xff);
    } else if (isWhite(c0) && isBlack(c1)) {
      written = writePbm(str, width, height, 0);
    } else {
      // Any other pair, e.g. red and white, is decoded in full through the map as a PPM.
      written = writePpm(str, width, height, map);
    }
    if (!written) OutputDev::drawPicture(state, ref, str, width, height, map, maskColors, inlineImage);
    return;
  }
  if (!writePpm(str, width, height, map)) OutputDev::drawPicture(state, ref, str, width, height, map, maskColors, inlineImage);
}
