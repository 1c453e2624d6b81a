#include "document/MQArithmeticDecoder.h"

#include <cstring>

#include "document/Memory.h"
#include "document/Stream.h"

// Qe, next state after an MPS, next state after an LPS, MPS switch. State 46
// is the fixed state whose next states are itself.
const MQProbabilityState kMQProbabilityStates[47] = {
    {0x56010000U, 1, 1, 1},   {0x34010000U, 2, 6, 0},   {0x18010000U, 3, 9, 0},   {0x0AC10000U, 4, 12, 0},
    {0x05210000U, 5, 29, 0},  {0x02210000U, 38, 33, 0}, {0x56010000U, 7, 6, 1},   {0x54010000U, 8, 14, 0},
    {0x48010000U, 9, 14, 0},  {0x38010000U, 10, 14, 0}, {0x30010000U, 11, 17, 0}, {0x24010000U, 12, 18, 0},
    {0x1C010000U, 13, 20, 0}, {0x16010000U, 29, 21, 0}, {0x56010000U, 15, 14, 1}, {0x54010000U, 16, 14, 0},
    {0x51010000U, 17, 15, 0}, {0x48010000U, 18, 16, 0}, {0x38010000U, 19, 17, 0}, {0x34010000U, 20, 18, 0},
    {0x30010000U, 21, 19, 0}, {0x28010000U, 22, 19, 0}, {0x24010000U, 23, 20, 0}, {0x22010000U, 24, 21, 0},
    {0x1C010000U, 25, 22, 0}, {0x18010000U, 26, 23, 0}, {0x16010000U, 27, 24, 0}, {0x14010000U, 28, 25, 0},
    {0x12010000U, 29, 26, 0}, {0x11010000U, 30, 27, 0}, {0x0AC10000U, 31, 28, 0}, {0x09C10000U, 32, 29, 0},
    {0x08A10000U, 33, 30, 0}, {0x05210000U, 34, 31, 0}, {0x04410000U, 35, 32, 0}, {0x02A10000U, 36, 33, 0},
    {0x02210000U, 37, 34, 0}, {0x01410000U, 38, 35, 0}, {0x01110000U, 39, 36, 0}, {0x00850000U, 40, 37, 0},
    {0x00490000U, 41, 38, 0}, {0x00250000U, 42, 39, 0}, {0x00150000U, 43, 40, 0}, {0x00090000U, 44, 41, 0},
    {0x00050000U, 45, 42, 0}, {0x00010000U, 45, 43, 0}, {0x56010000U, 46, 46, 0},
};

MQDecoderStats::MQDecoderStats(int contextCount) : contextCount(contextCount) {
  states = static_cast<unsigned char*>(allocBlock(contextCount > 0 ? contextCount : 1));
  clear();
}

MQDecoderStats::~MQDecoderStats() { freeBlock(states); }

void MQDecoderStats::clear() {
  if (contextCount > 0) std::memset(states, 0, static_cast<size_t>(contextCount));
}

MQDecoderStats* MQDecoderStats::duplicate() const {
  MQDecoderStats* copy = new MQDecoderStats(contextCount);
  if (contextCount > 0) std::memcpy(copy->states, states, static_cast<size_t>(contextCount));
  return copy;
}

void MQDecoderStats::assign(const MQDecoderStats* other) {
  int n = other->contextCount < contextCount ? other->contextCount : contextCount;
  if (n > 0) std::memcpy(states, other->states, static_cast<size_t>(n));
}

void MQDecoderStats::setState(int context, int stateIndex, int mps) {
  states[context] = static_cast<unsigned char>((stateIndex << 1) + mps);
}

MQArithmeticDecoder::MQArithmeticDecoder()
    : byte0(0), byte1(0), code(0), interval(0), count(0), prev(1), source(nullptr), remaining(0), limited(false), pastEnd(0) {}

MQArithmeticDecoder::~MQArithmeticDecoder() { finish(); }

void MQArithmeticDecoder::setSource(Stream* stream) {
  source = stream;
  pastEnd = 0;
  limited = false;
  remaining = 0;
}

void MQArithmeticDecoder::setSource(Stream* stream, int dataLength) {
  source = stream;
  pastEnd = 0;
  limited = true;
  remaining = dataLength;
}

// A coder that runs past its data sees 0xFF bytes. The remaining length only
// needs to tell "one past the end" from "two or more past", so it stops
// falling at -3 and never wraps however long the decoding runs on.
int MQArithmeticDecoder::readByte() {
  if (limited) {
    if (remaining > -3) --remaining;
    if (remaining < 0) return endByte();
  }
  int c = source ? source->readChar() : -1;
  return c < 0 ? endByte() : c;
}

int MQArithmeticDecoder::endByte() {
  if (pastEnd < 0xFFFFFFFFU) ++pastEnd;
  return 0xFF;
}

void MQArithmeticDecoder::begin() {
  pastEnd = 0;
  byte0 = static_cast<unsigned int>(readByte());
  byte1 = static_cast<unsigned int>(readByte());
  code = (byte0 ^ 0xFF) << 16;
  takeInByte();
  code <<= 7;
  count -= 7;
  interval = 0x80000000U;
}

void MQArithmeticDecoder::takeInByte() {
  if (byte0 == 0xFF) {
    if (byte1 > 0x8F) {
      // A marker: feed 1-bits from here on without consuming it.
      count = 8;
      if (pastEnd < 0xFFFFFFFFU) ++pastEnd;
    } else {
      byte0 = byte1;
      byte1 = static_cast<unsigned int>(readByte());
      code = code + 0xFE00 - (byte0 << 9);
      count = 7;
    }
  } else {
    byte0 = byte1;
    byte1 = static_cast<unsigned int>(readByte());
    code = code + 0xFF00 - (byte0 << 8);
    count = 8;
  }
}

void MQArithmeticDecoder::continueWith(int dataLength) {
  int old = remaining;
  remaining = dataLength;
  if (old == -1) {
    byte1 = static_cast<unsigned int>(readByte());
  } else if (old <= -2) {
    byte0 = static_cast<unsigned int>(readByte());
    byte1 = static_cast<unsigned int>(readByte());
  }
}

void MQArithmeticDecoder::finish() {
  if (!limited) return;
  while (remaining > 0) {
    byte0 = byte1;
    byte1 = static_cast<unsigned int>(readByte());
  }
}

int MQArithmeticDecoder::decodeOctet(unsigned int context, MQDecoderStats* stats) {
  int value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 1) | decodeDecision(context, stats);
  return value;
}

// One decision of the integer procedure in context PREV, which then takes in
// the bit; past eight bits it keeps bit 8 set and its last eight bits.
int MQArithmeticDecoder::integerBit(MQDecoderStats* stats) {
  int bit = decodeDecision(prev, stats);
  if (prev < 256) {
    prev = (prev << 1) | static_cast<unsigned int>(bit);
  } else {
    prev = (((prev << 1) | static_cast<unsigned int>(bit)) & 511U) | 256U;
  }
  return bit;
}

bool MQArithmeticDecoder::decodeInteger(int* value, MQDecoderStats* stats) {
  prev = 1;
  int sign = integerBit(stats);
  int bits;
  unsigned int offset;
  if (!integerBit(stats)) {
    bits = 2;
    offset = 0;
  } else if (!integerBit(stats)) {
    bits = 4;
    offset = 4;
  } else if (!integerBit(stats)) {
    bits = 6;
    offset = 20;
  } else if (!integerBit(stats)) {
    bits = 8;
    offset = 84;
  } else if (!integerBit(stats)) {
    bits = 12;
    offset = 340;
  } else {
    bits = 32;
    offset = 4436;
  }
  unsigned int v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | static_cast<unsigned int>(integerBit(stats));
  v += offset;
  if (sign && v == 0) return false;
  // Two's complement wrap-around of the 32-bit range, without signed overflow.
  unsigned int u = sign ? 0U - v : v;
  *value = static_cast<int>(u);
  return true;
}

unsigned int MQArithmeticDecoder::decodeSymbolId(unsigned int codeLength, MQDecoderStats* stats) {
  // Code lengths above 31 cannot index a table; callers keep below that.
  if (codeLength > 31) codeLength = 31;
  unsigned int id = 1;
  for (unsigned int i = 0; i < codeLength; ++i) id = (id << 1) | static_cast<unsigned int>(decodeDecision(id, stats));
  return id - (1U << codeLength);
}
