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

const PngEncoding kPicturePngEncoding = {1, pngFilterUp};

namespace {

// Bytes of deflated data per IDAT chunk.
const size_t kChunkData = 64 * 1024;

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

class Deflater {
 public:
  explicit Deflater(int level) {
    stream.zalloc = Z_NULL;
    stream.zfree = Z_NULL;
    stream.opaque = Z_NULL;
    ok = deflateInit(&stream, level) == Z_OK;
  }
  ~Deflater() {
    if (ok) deflateEnd(&stream);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ready() const { return ok; }

  // Deflates n bytes (flushing the stream when finish is set), putting
  // every full buffer of output into an IDAT chunk of out.
  bool add(const unsigned char* data, size_t n, bool finish, std::string& out) {
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(n);
    for (;;) {
      if (stream.avail_out == 0) {
        if (used > 0) appendChunk(out, "IDAT", buffer, used);
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        used = 0;
      }
      uInt before = stream.avail_out;
      int r = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
      used += before - stream.avail_out;
      if (r == Z_STREAM_END) {
        if (used > 0) appendChunk(out, "IDAT", buffer, used);
        used = 0;
        return true;
      }
      if (!finish && stream.avail_in == 0) return true;
      // No progress although there was room for output.
      if (r != Z_OK && (r != Z_BUF_ERROR || stream.avail_out != 0)) return false;
    }
  }

 private:
  z_stream stream{};
  bool ok = false;
  unsigned char buffer[kChunkData];
  size_t used = 0;
};

}  // namespace

bool encodePng(int width, int height, int channels, const PngRowFiller& fill, const PngEncoding& encoding,
               std::string& out) {
  out.clear();
  if (width < 1 || height < 1 || (channels != 3 && channels != 4)) return false;
  const size_t bpp = static_cast<size_t>(channels);
  // A row and its filtered form go to zlib in one call, whose count is 32
  // bits wide.
  if (static_cast<size_t>(width) > (std::numeric_limits<uInt>::max() - 1) / bpp) return false;
  const size_t n = static_cast<size_t>(width) * bpp;
  int level = encoding.level < 0 ? 0 : (encoding.level > 9 ? 9 : encoding.level);
  try {
    std::vector<unsigned char> rows(2 * n, 0), filtered(n + 1), best;
    if (encoding.filter == pngFilterAdaptive) best.resize(n + 1);
    std::unique_ptr<Deflater> deflater(new Deflater(level));
    if (!deflater->ready()) return false;

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.append(reinterpret_cast<const char*>(kSignature), 8);
    unsigned char header[13];
    const uint32_t sides[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < 4; ++i) header[4 * s + i] = static_cast<unsigned char>(sides[s] >> (24 - 8 * i));
    header[8] = 8;                          // bits per channel
    header[9] = channels == 4 ? 6 : 2;      // colour type: RGBA or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
    appendChunk(out, "IHDR", header, sizeof header);
    const unsigned char white[6] = {0, 255, 0, 255, 0, 255};
    appendChunk(out, "bKGD", white, sizeof white);

    unsigned char* prev = rows.data();
    unsigned char* row = rows.data() + n;
    for (int y = 0; y < height; ++y) {
      fill(y, row);
      const unsigned char* chosen = filtered.data();
      if (encoding.filter == pngFilterAdaptive) {
        unsigned long long bestSum = std::numeric_limits<unsigned long long>::max();
        for (int type = pngFilterNone; type <= pngFilterPaeth; ++type) {
          filterRow(type, row, prev, n, bpp, filtered.data());
          unsigned long long sum = signedSum(filtered.data() + 1, n);
          if (sum < bestSum) {
            bestSum = sum;
            best.swap(filtered);
          }
        }
        chosen = best.data();
      } else {
        filterRow(encoding.filter, row, prev, n, bpp, filtered.data());
      }
      if (!deflater->add(chosen, n + 1, false, out)) {
        out.clear();
        return false;
      }
      std::swap(prev, row);
    }
    if (!deflater->add(nullptr, 0, true, out)) {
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
