// PNG encoding of 8-bit RGB, RGBA and indexed pictures over zlib: an IHDR
// chunk, an indexed picture's palette (PLTE, and tRNS for its translucent
// colours), a white background (bKGD) chunk for RGB and RGBA or a
// resolution (pHYs) chunk, the deflated rows in IDAT chunks, IEND. No
// interlacing, no colour-space chunks. The deflate level and strategy, the
// row filters and the IDAT size are the caller's; the pictures of the
// conversion use kPicturePngEncoding.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StopCheck.h"

// Row filters by their PNG filter type, and the adaptive choice per row
// (the filter whose output has the least sum of bytes taken as signed,
// the usual heuristic of PNG writers).
enum PngRowFilter {
  pngFilterNone = 0,
  pngFilterSub = 1,
  pngFilterUp = 2,
  pngFilterAverage = 3,
  pngFilterPaeth = 4,
  pngFilterAdaptive = 5
};

// The bit of a filter in PngEncoding::adaptiveFilters.
constexpr unsigned pngFilterBit(PngRowFilter filter) { return 1u << filter; }

struct PngEncoding {
  int level;            // zlib level 0-9
  PngRowFilter filter;
  // The filters the adaptive choice tries, in the order of their types
  // (a tie goes to the first), as pngFilterBit values; 0 for all five.
  unsigned adaptiveFilters = 0;
  // zlib's strategy for filtered data instead of its default one.
  bool filteredStrategy = false;
  // Deflated bytes per IDAT chunk (the last one holds what is left).
  unsigned idatBytes = 64 * 1024;
  // When above 0, a pHYs chunk of this many pixels per metre both ways
  // takes the white background chunk's place.
  unsigned pixelsPerMetre = 0;
  // Fitted to the picture: the deflate window no larger than a small
  // picture's filtered rows need, with the zlib header naming the smallest
  // window that holds them; the adaptive choice keeps to the None filter
  // on a picture one pixel wide and drops the filters that look at the
  // row above on a picture one row tall.
  bool fitToPicture = false;
  // The deflate stream sized to a small picture: its window, hash table
  // and symbol buffer (zlib's memory level) no larger than the filtered
  // rows need, in steps of powers of two. Readying the stream for a
  // picture of a few hundred bytes then clears a few KiB of hash table,
  // not 64 KiB; the rows still go in one block and every distance in them
  // can be matched, so the size hardly moves. Pictures past 16 KiB of rows
  // keep the full stream.
  bool fitStreamToPicture = false;
};

// What the pictures of the conversion are written with. Measured on the
// pictures of chart, gradient and photo pages (bench/png_bench.cpp), level
// 1 with the Up filter encodes 4 to 9 times faster than level 6 with
// adaptive filters; photos grow by about a fifth, charts shrink a little.
// Other filters at level 1 are slower or larger; levels 2 and 3 cost 20 %
// and 100 % more time for 5 % and 10 % fewer bytes.
// The stream is fitted to each picture: a page of a thousand small shape
// pictures spent a fifth of its encoding clearing full-size hash tables.
// A picture of few colours may be given as palette indices instead
// (PngEncoder::encodeIndexed): shape pictures, a few flat paints at 17
// levels of coverage, then give deflate a quarter of the bytes.
extern const PngEncoding kPicturePngEncoding;

// Fills row y (0 is the top) with width * channels bytes: red, green, blue
// and, for four channels, alpha (not premultiplied).
using PngRowFiller = std::function<void(int y, unsigned char* row)>;

// The rows of a picture of width palette indices a row, held in indices
// (which must outlive the filler).
PngRowFiller indexedPngRows(const std::vector<unsigned char>& indices, int width);

// Encodes width x height pixels of channels bytes, given a row at a time,
// into out as a PNG file; false when it cannot, or once stop (when given,
// asked between rows) answers true.
using PngBytesEncoder = std::function<bool(int width, int height, int channels, const PngRowFiller& fill,
                                           const StopCheck& stop, std::string& out)>;

// Rows encoded between two looks at a stop request.
const int kPngRowsPerStopLook = 32;

// Encodes a width x height picture of 3 (RGB) or 4 (RGBA) channels into
// out, asking fill for each row from the top. False, with out cleared, when
// a side is below 1, the channels are neither 3 nor 4, a row is too long
// for zlib's 32-bit counts, memory runs out or zlib fails. stop, when
// given, is asked before the first row and every kPngRowsPerStopLook rows
// after; once it answers true the encoding ends there, false.
bool encodePng(int width, int height, int channels, const PngRowFiller& fill, const PngEncoding& encoding,
               std::string& out, const StopCheck& stop = nullptr);

// The same encoding with the compression state and row buffers kept from
// one picture to the next, for a caller that encodes many pictures: each
// picture's bytes are those encodePng gives it, but a page of a thousand
// small pictures builds (and frees) a deflate stream per size step, not a
// thousand. One object serves one thread.
class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // As encodePng.
  bool encode(int width, int height, int channels, const PngRowFiller& fill, const PngEncoding& encoding,
              std::string& out, const StopCheck& stop = nullptr);

  // An indexed picture: fill gives each row as width palette indices, one
  // byte each, and palette holds 1 to 256 colours as 0xAABBGGRR (red in the
  // low byte, alpha not premultiplied). Written with a PLTE chunk, the
  // translucent colours' alphas in a tRNS chunk, no background chunk (it
  // would have to be one of the colours), the None filter (neighbouring
  // indices are not close in value as colours are) and deflate matching
  // runs alone (a palette picture's rows are runs of one index: on shape
  // pictures that took a quarter less time than zlib's search and gave
  // fewer bytes). False, as encode, and for a palette of no colour or of
  // more than 256.
  bool encodeIndexed(int width, int height, const std::vector<uint32_t>& palette, const PngRowFiller& fill,
                     const PngEncoding& encoding, std::string& out, const StopCheck& stop = nullptr);

 private:
  // Encodes rows of channels bytes a pixel, or of one palette index a
  // pixel when palette is given; the arguments are known to be sound.
  bool encodeRows(int width, int height, int channels, const std::vector<uint32_t>* palette,
                  const PngRowFiller& fill, const PngEncoding& encoding, std::string& out,
                  const StopCheck& stop);

  struct State;
  std::unique_ptr<State> state;
};
