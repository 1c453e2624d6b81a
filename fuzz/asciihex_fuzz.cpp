// The ASCIIHex decoder over arbitrary text.
#include "DecoderFuzzSupport.h"
#include "document/ASCIIHexStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::run(new ASCIIHexStream(fuzzsupport::memStream(data, size)));
  return 0;
}
