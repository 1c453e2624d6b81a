#include "document/ImageSampleReader.h"

#include <climits>
#include <cstring>

#include "document/Memory.h"
#include "document/Stream.h"

ImageSampleReader::ImageSampleReader(Stream* sourceA, int widthA, int componentsA, int bitsA)
    : source(sourceA), width(widthA), components(componentsA), bits(bitsA), valuesPerRow(0), row(nullptr), index(0) {
  std::memset(invalidRow, 0xff, sizeof invalidRow);
  bool bitsOk = (bits >= 1 && bits <= 8) || bits == 16;
  // The 1-bit row is rounded up to a multiple of 8 entries: keep that within
  // an int as well.
  if (!bitsOk || components < 1 || components > kMaxComponents || width < 1 ||
      width > (INT_MAX - 8) / components) {
    return;
  }
  valuesPerRow = width * components;
  int size = bits == 1 ? (valuesPerRow + 7) & ~7 : valuesPerRow;
  row = static_cast<unsigned char*>(allocBlock(size));
  // The first pixel reads a row.
  index = valuesPerRow;
}

ImageSampleReader::~ImageSampleReader() { freeBlock(row); }

void ImageSampleReader::reset() { source->reset(); }

bool ImageSampleReader::readPixel(unsigned char* out) {
  if (!row) {
    if (components > 0) std::memset(out, 0xff, static_cast<size_t>(components > kMaxComponents ? kMaxComponents : components));
    return true;
  }
  if (index >= valuesPerRow) {
    readRow();
    index = 0;
  }
  std::memcpy(out, row + index, static_cast<size_t>(components));
  index += components;
  return true;
}

unsigned char* ImageSampleReader::readRow() {
  if (!row) {
    // The caller may have written into the last one.
    std::memset(invalidRow, 0xff, sizeof invalidRow);
    return invalidRow;
  }
  // Past the end of the data the source gives -1, read as the byte 255.
  switch (bits) {
    case 8: {
      // A short count means the data ended there; byte by byte after it,
      // as a source may give more after a bad stretch.
      int got = source->readBytes(row, valuesPerRow);
      if (got < valuesPerRow) {
        row[got] = 0xff;
        for (int i = got + 1; i < valuesPerRow; ++i) row[i] = static_cast<unsigned char>(source->readChar());
      }
      break;
    }
    case 1:
      for (int i = 0; i < valuesPerRow; i += 8) {
        int c = source->readChar() & 0xff;
        for (int j = 0; j < 8; ++j) row[i + j] = static_cast<unsigned char>((c >> (7 - j)) & 1);
      }
      break;
    case 16:
      // One byte per sample: the high byte; the low byte is skipped.
      for (int i = 0; i < valuesPerRow; ++i) {
        row[i] = static_cast<unsigned char>(source->readChar());
        source->readChar();
      }
      break;
    default: {
      unsigned int held = 0;
      int heldBits = 0;
      unsigned int mask = (1u << bits) - 1;
      for (int i = 0; i < valuesPerRow; ++i) {
        if (heldBits < bits) {
          held = (held << 8) | static_cast<unsigned int>(source->readChar() & 0xff);
          heldBits += 8;
        }
        row[i] = static_cast<unsigned char>((held >> (heldBits - bits)) & mask);
        heldBits -= bits;
        held &= (1u << heldBits) - 1;
      }
      break;
    }
  }
  return row;
}
