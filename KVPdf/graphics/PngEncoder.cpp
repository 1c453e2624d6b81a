#include "KVPdf/graphics/PngEncoder.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

const PngEncoding kPicturePngEncoding = {1, pngFilterUp, 0, false, 64 * 1024, 0, false, true};

namespace {

void appendBigEndian(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
               static_cast<char>(v)};
  out.append(b, 4);
}

void appendChunk(std::string& out, const char* type, const unsigned char* data, size_t n) {
  appendBigEndian(out, static_cast<uint32_t>(n));
  out.append(type, 4);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
  if (n > 0) {
    out.append(reinterpret_cast<const char*>(data), n);
    crc = crc32(crc, data, static_cast<uInt>(n));
  }
  appendBigEndian(out, static_cast<uint32_t>(crc));
}

unsigned char paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  return static_cast<unsigned char>(pb <= pc ? b : c);
}

// Writes the filter type and the row filtered by it into out (1 + n
// bytes); prev is the unfiltered row above (zeros for the first row), bpp
// the bytes per pixel.
void filterRow(int type, const unsigned char* row, const unsigned char* prev, size_t n, size_t bpp,
               unsigned char* out) {
  out[0] = static_cast<unsigned char>(type);
  unsigned char* o = out + 1;
  switch (type) {
    case pngFilterNone:
      std::memcpy(o, row, n);
      break;
    case pngFilterSub:
      for (size_t i = 0; i < bpp; ++i) o[i] = row[i];
      for (size_t i = bpp; i < n; ++i) o[i] = static_cast<unsigned char>(row[i] - row[i - bpp]);
      break;
    case pngFilterUp:
      for (size_t i = 0; i < n; ++i) o[i] = static_cast<unsigned char>(row[i] - prev[i]);
      break;
    case pngFilterAverage:
      for (size_t i = 0; i < bpp; ++i) o[i] = static_cast<unsigned char>(row[i] - (prev[i] >> 1));
      for (size_t i = bpp; i < n; ++i)
        o[i] = static_cast<unsigned char>(row[i] - ((row[i - bpp] + prev[i]) >> 1));
      break;
    default:  // Paeth
      for (size_t i = 0; i < bpp; ++i) o[i] = static_cast<unsigned char>(row[i] - paeth(0, prev[i], 0));
      for (size_t i = bpp; i < n; ++i)
        o[i] = static_cast<unsigned char>(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
      break;
  }
}

// The sum of the filtered bytes taken as signed values' magnitudes.
unsigned long long signedSum(const unsigned char* filtered, size_t n) {
  unsigned long long sum = 0;
  for (size_t i = 0; i < n; ++i) sum += filtered[i] < 128 ? filtered[i] : 256 - filtered[i];
  return sum;
}

// The filtered rows' bytes a zlib stream of a fitted window is sized to:
// 0 past 15-bit sides, where the window stays whole.
size_t fittedDataSize(size_t rowBytes, int height) {
  if (rowBytes >= 32768 || height >= 32768) return 0;
  return (rowBytes + 1) * static_cast<size_t>(height);
}

// The deflate window's bits for data of the given size: the smallest
// window that, with the 262 bytes deflate looks ahead, still sees all of
// it; the whole window past 16 KiB.
int fittedWindowBits(size_t dataSize) {
  int bits = 15;
  if (dataSize == 0 || dataSize > 16384) return bits;
  unsigned half = 1u << (bits - 1);
  while (dataSize + 262 <= half) {
    half >>= 1;
    --bits;
  }
  return bits;
}

// Rewrites a zlib header (its first two bytes) to name the smallest window
// that holds dataSize bytes: an inflater needs no more, and deflate's
// lookahead had made it ask for up to twice that.
void fitZlibHeader(unsigned char* header, size_t dataSize) {
  if (dataSize == 0 || dataSize > 16384) return;
  unsigned cmf = header[0];
  if ((cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70) return;
  unsigned info = cmf >> 4;
  unsigned half = 1u << (info + 7);
  if (dataSize > half) return;
  do {
    half >>= 1;
    --info;
  } while (info > 0 && dataSize <= half);
  cmf = (info << 4) | 8;
  header[0] = static_cast<unsigned char>(cmf);
  // The check bits make the header a multiple of 31; level and dictionary
  // bits stay.
  unsigned flg = header[1] & 0xe0u;
  flg += 0x1f - ((cmf << 8) + flg) % 0x1f;
  header[1] = static_cast<unsigned char>(flg);
}

// The window and memory level of a deflate stream fitted to dataSize bytes
// of filtered rows, or the full ones for a picture too large to fit. One
// memory level for each power of two of the size, each with one window: the
// symbol buffer (2^(memLevel + 6) symbols) holds all the rows' symbols, so
// that they make one block as in a full stream, the hash table has twice as
// many heads as there are bytes, and the window reaches back over all of
// the rows beside deflate's 262 bytes of lookahead.
void fittedStream(size_t dataSize, int& windowBits, int& memLevel) {
  windowBits = 15;
  memLevel = 8;
  if (dataSize == 0 || dataSize > 16384) return;
  int bits = 0;
  while ((size_t{1} << bits) <= dataSize) ++bits;  // 2^(bits-1) <= dataSize < 2^bits
  memLevel = bits - 6 < 1 ? 1 : (bits - 6 > 8 ? 8 : bits - 6);
  // The largest size of the step with the lookahead.
  const size_t reach = (size_t{1} << bits) - 1 + 262;
  windowBits = 9;
  while (windowBits < 15 && (size_t{1} << windowBits) < reach) ++windowBits;
}

// A zlib stream and the settings it was built with.
struct DeflateStream {
  z_stream z{};
  bool ok = false;
  int level = -1, windowBits = 0, memLevel = 0, strategy = 0;

  DeflateStream() = default;
  ~DeflateStream() { close(); }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  void close() {
    if (ok) deflateEnd(&z);
    ok = false;
  }

  // Readies the stream for a picture: reset when it was built with these
  // settings (deflateReset leaves it as a fresh one, so the bytes are the
  // same), built anew otherwise. False when zlib cannot start it.
  bool ready(int wantLevel, int wantWindowBits, int wantMemLevel, int wantStrategy) {
    if (ok && level == wantLevel && windowBits == wantWindowBits && memLevel == wantMemLevel &&
        strategy == wantStrategy) {
      if (deflateReset(&z) == Z_OK) return true;
    }
    close();
    z = z_stream();
    z.zalloc = Z_NULL;
    z.zfree = Z_NULL;
    z.opaque = Z_NULL;
    ok = deflateInit2(&z, wantLevel, Z_DEFLATED, wantWindowBits, wantMemLevel, wantStrategy) == Z_OK;
    if (!ok) return false;
    level = wantLevel;
    windowBits = wantWindowBits;
    memLevel = wantMemLevel;
    strategy = wantStrategy;
    return true;
  }
};

// The deflate streams of an encoder, kept from picture to picture: one for
// each memory level of a fitted stream, and one for the other settings,
// which a picture of other settings builds anew. A full stream takes about
// 256 KB, and freeing it hands that back to the system at the top of the
// heap: once per picture on a page of a thousand small pictures, before
// streams were kept; the fitted ones together take less than another.
class Deflater {
 public:
  // Readies a stream for a new picture. fittedSize: the data size the
  // window was fitted to for the zlib header (0 when it was not), so that
  // the first chunk's header can name it; fitStream: the stream's sizes
  // are those of fittedStream. False when zlib cannot start a stream.
  bool start(int level, int windowBits, int strategy, size_t chunkBytes, size_t fittedSize, bool fitStream,
             size_t dataSize) {
    int memLevel = 8;
    DeflateStream* use = &streams[kFittedSlots];
    if (fitStream) {
      fittedStream(dataSize, windowBits, memLevel);
      use = &streams[memLevel - 1];
    }
    current = nullptr;
    if (!use->ready(level, windowBits, memLevel, strategy)) return false;
    current = &use->z;
    buffer.resize(chunkBytes);
    current->next_out = nullptr;
    current->avail_out = 0;
    used = 0;
    fitted = fittedSize;
    emitted = false;
    return true;
  }

  // Deflates n bytes (flushing the stream when finish is set), putting
  // every full buffer of output into an IDAT chunk of out.
  bool add(const unsigned char* data, size_t n, bool finish, std::string& out) {
    z_stream& stream = *current;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(n);
    for (;;) {
      if (stream.avail_out == 0) {
        if (used > 0) emit(out);
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        used = 0;
      }
      uInt before = stream.avail_out;
      int r = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
      used += before - stream.avail_out;
      if (r == Z_STREAM_END) {
        if (used > 0) emit(out);
        used = 0;
        return true;
      }
      if (!finish && stream.avail_in == 0) return true;
      // No progress although there was room for output.
      if (r != Z_OK && (r != Z_BUF_ERROR || stream.avail_out != 0)) return false;
    }
  }

 private:
  void emit(std::string& out) {
    if (!emitted && used >= 2) fitZlibHeader(buffer.data(), fitted);
    emitted = true;
    appendChunk(out, "IDAT", buffer.data(), used);
  }

  // Memory levels 1 to 8 of fitted streams, then the other settings'.
  static const int kFittedSlots = 8;
  DeflateStream streams[kFittedSlots + 1];
  z_stream* current = nullptr;
  std::vector<unsigned char> buffer;
  size_t used = 0;
  size_t fitted = 0;
  bool emitted = false;
};

// The filters the adaptive choice tries on a picture of these sides.
unsigned adaptiveFiltersFor(const PngEncoding& encoding, int width, int height) {
  const unsigned all = pngFilterBit(pngFilterNone) | pngFilterBit(pngFilterSub) | pngFilterBit(pngFilterUp) |
                       pngFilterBit(pngFilterAverage) | pngFilterBit(pngFilterPaeth);
  unsigned filters = encoding.adaptiveFilters == 0 ? all : (encoding.adaptiveFilters & all);
  if (encoding.fitToPicture) {
    if (height == 1)
      filters &= ~(pngFilterBit(pngFilterUp) | pngFilterBit(pngFilterAverage) | pngFilterBit(pngFilterPaeth));
    if (width == 1)
      filters &= ~(pngFilterBit(pngFilterSub) | pngFilterBit(pngFilterAverage) | pngFilterBit(pngFilterPaeth));
  }
  return filters == 0 ? pngFilterBit(pngFilterNone) : filters;
}

}  // namespace

struct PngEncoder::State {
  Deflater deflater;
  // The rows (the one above, then the one filled), a filtered row, the
  // best filtered row of the adaptive choice, and the filtered rows that
  // wait for deflate.
  std::vector<unsigned char> rows, filtered, best, staged;
};

namespace {

// Filtered rows of one filter handed to deflate at once (or one row, when
// longer): a call per row of a small picture cost more than its matching.
const size_t kStagedBytes = 32 * 1024;

}  // namespace

PngEncoder::PngEncoder() = default;
PngEncoder::~PngEncoder() = default;

bool PngEncoder::encode(int width, int height, int channels, const PngRowFiller& fill, const PngEncoding& encoding,
                        std::string& out, const StopCheck& stop) {
  out.clear();
  if (width < 1 || height < 1 || (channels != 3 && channels != 4)) return false;
  // A row and its filtered form go to zlib in one call, whose count is 32
  // bits wide.
  if (static_cast<size_t>(width) > (std::numeric_limits<uInt>::max() - 1) / static_cast<size_t>(channels))
    return false;
  return encodeRows(width, height, channels, nullptr, fill, encoding, out, stop);
}

bool PngEncoder::encodeIndexed(int width, int height, const std::vector<uint32_t>& palette, const PngRowFiller& fill,
                               const PngEncoding& encoding, std::string& out, const StopCheck& stop) {
  out.clear();
  if (width < 1 || height < 1 || palette.empty() || palette.size() > 256) return false;
  if (static_cast<size_t>(width) > std::numeric_limits<uInt>::max() - 1) return false;
  return encodeRows(width, height, 1, &palette, fill, encoding, out, stop);
}

bool PngEncoder::encodeRows(int width, int height, int channels, const std::vector<uint32_t>* palette,
                            const PngRowFiller& fill, const PngEncoding& encoding, std::string& out,
                            const StopCheck& stop) {
  const size_t bpp = static_cast<size_t>(channels);
  const size_t n = static_cast<size_t>(width) * bpp;
  int level = encoding.level < 0 ? 0 : (encoding.level > 9 ? 9 : encoding.level);
  const size_t chunkBytes = encoding.idatBytes < 256 ? 256 : encoding.idatBytes;
  const PngRowFilter filter = palette ? pngFilterNone : encoding.filter;
  const unsigned filters = adaptiveFiltersFor(encoding, width, height);
  const size_t fitted = encoding.fitToPicture ? fittedDataSize(n, height) : 0;
  try {
    if (!state) state.reset(new State);
    // The row above the first is zeros.
    std::vector<unsigned char>& rows = state->rows;
    std::vector<unsigned char>& filtered = state->filtered;
    std::vector<unsigned char>& best = state->best;
    rows.assign(2 * n, 0);
    if (filter == pngFilterAdaptive) {
      filtered.resize(n + 1);
      best.resize(n + 1);
    }
    std::vector<unsigned char>& staged = state->staged;
    staged.resize(filter == pngFilterAdaptive ? 0 : (n + 1 > kStagedBytes ? n + 1 : kStagedBytes));
    size_t waiting = 0;
    Deflater* deflater = &state->deflater;
    const int strategy = palette ? Z_RLE : (encoding.filteredStrategy ? Z_FILTERED : Z_DEFAULT_STRATEGY);
    if (!deflater->start(level, fittedWindowBits(fitted), strategy, chunkBytes, fitted,
                         encoding.fitStreamToPicture, fittedDataSize(n, height)))
      return false;

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.append(reinterpret_cast<const char*>(kSignature), 8);
    unsigned char header[13];
    const uint32_t sides[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < 4; ++i) header[4 * s + i] = static_cast<unsigned char>(sides[s] >> (24 - 8 * i));
    header[8] = 8;  // bits per channel (or per palette index)
    header[9] = palette ? 3 : (channels == 4 ? 6 : 2);  // colour type: indexed, RGBA or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
    appendChunk(out, "IHDR", header, sizeof header);
    if (palette) {
      std::vector<unsigned char> entries, alphas;
      for (uint32_t colour : *palette) {
        for (int shift = 0; shift <= 16; shift += 8) entries.push_back(static_cast<unsigned char>(colour >> shift));
        alphas.push_back(static_cast<unsigned char>(colour >> 24));
      }
      appendChunk(out, "PLTE", entries.data(), entries.size());
      // Entries past the last translucent one are opaque without a word.
      while (!alphas.empty() && alphas.back() == 255) alphas.pop_back();
      if (!alphas.empty()) appendChunk(out, "tRNS", alphas.data(), alphas.size());
    }
    if (encoding.pixelsPerMetre > 0) {
      unsigned char phys[9];
      for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 4; ++i) phys[4 * s + i] = static_cast<unsigned char>(encoding.pixelsPerMetre >> (24 - 8 * i));
      phys[8] = 1;  // the unit is the metre
      appendChunk(out, "pHYs", phys, sizeof phys);
    } else if (!palette) {
      // (An indexed picture's background would have to be one of its
      // colours: it gets none.)
      const unsigned char white[6] = {0, 255, 0, 255, 0, 255};
      appendChunk(out, "bKGD", white, sizeof white);
    }

    unsigned char* prev = rows.data();
    unsigned char* row = rows.data() + n;
    for (int y = 0; y < height; ++y) {
      if (y % kPngRowsPerStopLook == 0 && stop.ask()) {
        out.clear();
        return false;
      }
      fill(y, row);
      if (waiting > 0 && waiting + n + 1 > staged.size()) {
        if (!deflater->add(staged.data(), waiting, false, out)) {
          out.clear();
          return false;
        }
        waiting = 0;
      }
      if (filter == pngFilterAdaptive) {
        unsigned long long bestSum = std::numeric_limits<unsigned long long>::max();
        for (int type = pngFilterNone; type <= pngFilterPaeth; ++type) {
          if (!(filters & pngFilterBit(static_cast<PngRowFilter>(type)))) continue;
          filterRow(type, row, prev, n, bpp, filtered.data());
          unsigned long long sum = signedSum(filtered.data() + 1, n);
          if (sum < bestSum) {
            bestSum = sum;
            best.swap(filtered);
          }
        }
        // The adaptive choice is the page raster's, whose rows are long:
        // each goes to deflate as it is chosen, not copied.
        if (!deflater->add(best.data(), n + 1, false, out)) {
          out.clear();
          return false;
        }
      } else {
        filterRow(filter, row, prev, n, bpp, staged.data() + waiting);
        waiting += n + 1;
      }
      std::swap(prev, row);
    }
    if (!deflater->add(staged.data(), waiting, true, out)) {
      out.clear();
      return false;
    }
    appendChunk(out, "IEND", nullptr, 0);
    return true;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

PngRowFiller indexedPngRows(const std::vector<unsigned char>& indices, int width) {
  const unsigned char* data = indices.data();
  const size_t n = static_cast<size_t>(width);
  return [data, n](int y, unsigned char* row) { std::memcpy(row, data + n * static_cast<size_t>(y), n); };
}

bool encodePng(int width, int height, int channels, const PngRowFiller& fill, const PngEncoding& encoding,
               std::string& out, const StopCheck& stop) {
  PngEncoder encoder;
  return encoder.encode(width, height, channels, fill, encoding, out, stop);
}
