// The LZW decoder, with and without a row predictor. The first two bytes
// choose the parameters: early change (bit 0), predictor (bits 1-3: none,
// TIFF 2, PNG 10-15), colours (bits 4-5), bits per component (bits 6-7:
// 1, 2, 8, 16); columns 1-256 from the second byte.
#include "DecoderFuzzSupport.h"
#include "document/LZWStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const int predictors[8] = {1, 2, 10, 11, 12, 13, 14, 15};
  static const int bits[4] = {1, 2, 8, 16};
  int p = data[0];
  LZWStream* s = new LZWStream(fuzzsupport::memStream(data + 2, size - 2), predictors[(p >> 1) & 7],
                               data[1] + 1, ((p >> 4) & 3) + 1, bits[(p >> 6) & 3], p & 1);
  fuzzsupport::run(s);
  return 0;
}
