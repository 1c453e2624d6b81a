// The DCT decoder over arbitrary data, with the whole-frame buffers and the
// decoded bytes held to sizes a fuzzer can afford.
#include "DecoderFuzzSupport.h"
#include "document/DCTStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DCTStream* s = new DCTStream(fuzzsupport::memStream(data, size));
  s->setFrameBufferLimit(4 << 20);
  s->setDecodedBytesBudget(4 << 20);
  fuzzsupport::run(s);
  return 0;
}
