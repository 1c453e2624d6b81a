// The ASCII85 decoder over arbitrary text.
#include "DecoderFuzzSupport.h"
#include "document/ASCII85Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::run(new ASCII85Stream(fuzzsupport::memStream(data, size)));
  return 0;
}
