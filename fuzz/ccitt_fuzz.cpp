// The CCITT fax decoder. The first four bytes choose the parameters: K
// (bits 0-1: -1, 0, 1, 4), EndOfLine, EncodedByteAlign, EndOfBlock,
// BlackIs1 (bits 2-5); columns 1-4096 from bytes 1-2; rows 0-255 from
// byte 3.
#include "DecoderFuzzSupport.h"
#include "document/CCITTFaxStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const int ks[4] = {-1, 0, 1, 4};
  int p = data[0];
  int columns = ((data[1] | data[2] << 8) & 4095) + 1;
  CCITTFaxStream* s = new CCITTFaxStream(fuzzsupport::memStream(data + 4, size - 4), ks[p & 3], p & 4, p & 8,
                                         columns, data[3], p & 16, p & 32);
  fuzzsupport::run(s);
  return 0;
}
