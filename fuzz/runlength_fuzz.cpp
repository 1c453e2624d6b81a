// The RunLength decoder over arbitrary data.
#include "DecoderFuzzSupport.h"
#include "document/RunLengthStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::run(new RunLengthStream(fuzzsupport::memStream(data, size)));
  return 0;
}
