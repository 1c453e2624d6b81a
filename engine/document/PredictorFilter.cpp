#include "document/PredictorFilter.h"

#include <cstdlib>
#include <cstring>

#include "document/Memory.h"
#include "document/Stream.h"

namespace {

// 32 components of 16 bits.
const int kMaxPixelBytes = 64;

// Reads the sample of `bits` bits (1-16) that starts `bitPos` bits into
// data, most significant bit first. `size` is the number of bytes in data.
unsigned int getSample(const unsigned char* data, int size, long long bitPos, int bits) {
  int byte = static_cast<int>(bitPos >> 3);
  int shift = static_cast<int>(bitPos & 7);
  // A sample of at most 16 bits spans at most three bytes.
  unsigned int window = 0;
  for (int k = 0; k < 3; ++k) {
    window = (window << 8) | (byte + k < size ? data[byte + k] : 0u);
  }
  return (window >> (24 - shift - bits)) & ((1u << bits) - 1);
}

void putSample(unsigned char* data, int size, long long bitPos, int bits, unsigned int value) {
  int byte = static_cast<int>(bitPos >> 3);
  int shift = static_cast<int>(bitPos & 7);
  unsigned int mask = ((1u << bits) - 1) << (24 - shift - bits);
  unsigned int bitsIn = (value << (24 - shift - bits)) & mask;
  for (int k = 0; k < 3; ++k) {
    if (byte + k >= size) break;
    int s = 16 - 8 * k;
    unsigned char m = static_cast<unsigned char>(mask >> s);
    if (m == 0) continue;
    data[byte + k] = static_cast<unsigned char>((data[byte + k] & ~m) | ((bitsIn >> s) & m));
  }
}

}  // namespace

PredictorFilter::PredictorFilter(Stream* decoderA, int predictorA, int columnsA, int colorsA, int bitsA)
    : decoder(decoderA),
      predictor(predictorA),
      columns(columnsA),
      colors(colorsA),
      bits(bitsA),
      valuesPerRow(0),
      pixelBytes(0),
      rowBytes(0),
      row(nullptr),
      index(0),
      valid(false) {
  // These bounds keep every size of a row within a 32-bit int.
  if (columns <= 0 || colors <= 0 || bits <= 0 || colors > 32 || bits > 16) return;
  if (columns >= 2147483647 / colors) return;
  valuesPerRow = columns * colors;
  if (valuesPerRow >= 2147483640 / bits) return;
  pixelBytes = (colors * bits + 7) / 8;
  rowBytes = pixelBytes + (valuesPerRow * bits + 7) / 8;
  row = static_cast<unsigned char*>(allocBlock(rowBytes));
  valid = true;
  reset();
}

PredictorFilter::~PredictorFilter() { freeBlock(row); }

void PredictorFilter::reset() {
  if (!valid) return;
  std::memset(row, 0, static_cast<size_t>(rowBytes));
  index = rowBytes;
}

int PredictorFilter::readChar() {
  if (!valid) return -1;
  if (index >= rowBytes && !nextRow()) return -1;
  return row[index++];
}

int PredictorFilter::peekChar() {
  if (!valid) return -1;
  if (index >= rowBytes && !nextRow()) return -1;
  return row[index];
}

bool PredictorFilter::nextRow() {
  int method;
  if (predictor >= 10) {
    int filterByte = decoder->getRawChar();
    if (filterByte == -1) return false;
    method = filterByte + 10;
  } else {
    method = predictor;
  }

  // upLeft[j] holds the byte above position i - j; entry pixelBytes is the
  // up-left neighbour of the byte being decoded.
  unsigned char upLeft[kMaxPixelBytes + 1];
  std::memset(upLeft, 0, sizeof upLeft);
  for (int i = pixelBytes; i < rowBytes; ++i) {
    for (int j = pixelBytes; j > 0; --j) upLeft[j] = upLeft[j - 1];
    upLeft[0] = row[i];
    int c = decoder->getRawChar();
    if (c == -1) {
      // A row cut short is still delivered; its unread bytes keep the
      // previous row's values.
      if (i > pixelBytes) break;
      return false;
    }
    int left = row[i - pixelBytes];
    int up = row[i];
    int upLeftByte = upLeft[pixelBytes];
    int value;
    switch (method) {
      case 11:  // Sub
        value = left + c;
        break;
      case 12:  // Up
        value = up + c;
        break;
      case 13:  // Average
        value = ((left + up) >> 1) + c;
        break;
      case 14: {  // Paeth
        int p = left + up - upLeftByte;
        int pa = std::abs(p - left);
        int pb = std::abs(p - up);
        int pc = std::abs(p - upLeftByte);
        if (pa <= pb && pa <= pc) {
          value = left + c;
        } else if (pb <= pc) {
          value = up + c;
        } else {
          value = upLeftByte + c;
        }
        break;
      }
      default:  // None, unknown PNG filter types, predictors below 10
        value = c;
        break;
    }
    row[i] = static_cast<unsigned char>(value);
  }

  if (predictor == 2) {
    // Horizontal differencing: each sample adds the same component of the
    // previous pixel. Spare bits after the last sample are left alone.
    unsigned char* data = row + pixelBytes;
    int dataBytes = rowBytes - pixelBytes;
    if (bits == 8) {
      for (int i = colors; i < dataBytes; ++i) data[i] = static_cast<unsigned char>(data[i] + data[i - colors]);
    } else if (bits == 16) {
      for (int i = 2 * colors; i + 1 < dataBytes; i += 2) {
        unsigned int sum = ((data[i] << 8) | data[i + 1]) + ((data[i - 2 * colors] << 8) | data[i + 1 - 2 * colors]);
        data[i] = static_cast<unsigned char>(sum >> 8);
        data[i + 1] = static_cast<unsigned char>(sum);
      }
    } else {
      unsigned int mask = (1u << bits) - 1;
      for (int k = colors; k < valuesPerRow; ++k) {
        long long pos = static_cast<long long>(k) * bits;
        long long prevPos = pos - static_cast<long long>(colors) * bits;
        unsigned int sum = getSample(data, dataBytes, pos, bits) + getSample(data, dataBytes, prevPos, bits);
        putSample(data, dataBytes, pos, bits, sum & mask);
      }
    }
  }

  index = pixelBytes;
  return true;
}
