// The stream encoders: whatever the input, each encoder's output decodes
// back to it through the matching decoder.
#include <string>

#include "DecoderFuzzSupport.h"
#include "document/ASCII85Stream.h"
#include "document/ASCIIHexStream.h"
#include "document/RunLengthStream.h"
#include "document/StreamEncoders.h"

namespace {

// Reads from a reset to the end of data with no limit, unlike drain, so the whole output is kept.
std::string readAll(Stream* s) {
  std::string out;
  s->reset();
  int c;
  while ((c = s->readChar()) != -1) out.push_back(static_cast<char>(c));
  return out;
}

// Encodes the input, decodes the encoded bytes through the matching decoder and traps unless the
// result equals the input byte for byte; empty input must round-trip to empty.
template <typename Encoder, typename Decoder>
void roundTrip(const uint8_t* data, size_t size) {
  MemStream* src = fuzzsupport::memStream(data, size);
  Encoder* enc = new Encoder(src);
  std::string encoded = readAll(enc);
  delete enc;
  delete src;
  // The decoder's source points into `encoded`, which stays alive until after dec is deleted.
  Decoder* dec = new Decoder(fuzzsupport::memStream(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()));
  std::string decoded = readAll(dec);
  delete dec;
  if (decoded != std::string(reinterpret_cast<const char*>(data), size)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setErrorsQuiet(true);
  // The three pairs run in turn over the same input, and the first mismatch traps.
  roundTrip<ASCIIHexEncoder, ASCIIHexStream>(data, size);
  roundTrip<ASCII85Encoder, ASCII85Stream>(data, size);
  roundTrip<RunLengthEncoder, RunLengthStream>(data, size);
  return 0;
}
