// The adaptive binary arithmetic decoder shared by the JBIG2 and JPEG 2000
// decoders (the MQ coder), with the integer and symbol-ID procedures of
// JBIG2 built on it.
//
// MQDecoderStats is a table of adaptive context states; one decoder object
// serves any number of tables, the caller choosing the table and the context
// for each decision.
#pragma once

class Stream;

class MQDecoderStats {
 public:
  // A table of contextCount zeroed states (probability index 0, MPS 0).
  explicit MQDecoderStats(int contextCount);
  ~MQDecoderStats();
  MQDecoderStats(const MQDecoderStats&) = delete;
  MQDecoderStats& operator=(const MQDecoderStats&) = delete;

  void clear();
  // A new table of the same size and states, owned by the caller.
  MQDecoderStats* duplicate() const;
  // Copies other's states; both tables have the same size.
  void assign(const MQDecoderStats* other);
  void setState(int context, int stateIndex, int mps);

  int size() const { return contextCount; }
  // (probability index << 1) | MPS of a context.
  int stateAt(int context) const { return states[context]; }

 private:
  friend class MQArithmeticDecoder;

  int contextCount;
  unsigned char* states;
};

// One row of the probability estimation table: Qe shifted left by 16 bits to
// line up with the interval register, the next states after an MPS and an
// LPS, and whether an LPS flips the MPS.
struct MQProbabilityState {
  unsigned int qe;
  unsigned char nextMps;
  unsigned char nextLps;
  unsigned char switchMps;
};

extern const MQProbabilityState kMQProbabilityStates[47];

class MQArithmeticDecoder {
 public:
  MQArithmeticDecoder();
  ~MQArithmeticDecoder();
  MQArithmeticDecoder(const MQArithmeticDecoder&) = delete;
  MQArithmeticDecoder& operator=(const MQArithmeticDecoder&) = delete;

  // The coded bytes come from stream (not owned): without limit, or limited
  // to dataLength bytes, after which the decoder sees 0xFF bytes.
  void setSource(Stream* stream);
  void setSource(Stream* stream, int dataLength);

  // Starts decoding at the source's current byte.
  void begin();
  // Goes on with a following run of dataLength bytes of a limited source,
  // keeping the registers.
  void continueWith(int dataLength);
  // Reads and drops what is left of a limited source's data.
  void finish();

  // One decision in the given context of stats; adapts that context.
  // The state byte is written before the registers: no byte store stands
  // between one decision's registers and the next, so that a loop of
  // decisions can keep them in machine registers.
  int decodeDecision(unsigned int context, MQDecoderStats* stats) {
    unsigned char* cx = stats->states + context;
    unsigned int state = *cx;
    int mps = static_cast<int>(state & 1);
    const MQProbabilityState& p = kMQProbabilityStates[state >> 1];
    unsigned int qe = p.qe;
    unsigned int a = interval - qe;
    unsigned int c = code;
    int bit;
    unsigned int next;
    if (c < a) {
      if (a & 0x80000000U) {
        interval = a;
        return mps;
      }
      if (a < qe) {
        bit = 1 - mps;
        next = (static_cast<unsigned int>(p.nextLps) << 1) | static_cast<unsigned int>(mps ^ p.switchMps);
      } else {
        bit = mps;
        next = (static_cast<unsigned int>(p.nextMps) << 1) | static_cast<unsigned int>(mps);
      }
    } else {
      c -= a;
      if (a < qe) {
        bit = mps;
        next = (static_cast<unsigned int>(p.nextMps) << 1) | static_cast<unsigned int>(mps);
      } else {
        bit = 1 - mps;
        next = (static_cast<unsigned int>(p.nextLps) << 1) | static_cast<unsigned int>(mps ^ p.switchMps);
      }
      a = qe;
    }
    *cx = static_cast<unsigned char>(next);
    interval = a;
    code = c;
    renormalize();
    return bit;
  }

  // Eight decisions in one context, most significant bit first.
  int decodeOctet(unsigned int context, MQDecoderStats* stats);
  // The integer procedure over a table of 512 contexts: false for the
  // out-of-band value (value left untouched), true with a value otherwise.
  bool decodeInteger(int* value, MQDecoderStats* stats);
  // The symbol-ID procedure: a number below 2^codeLength, from a table of at
  // least 2^codeLength contexts.
  unsigned int decodeSymbolId(unsigned int codeLength, MQDecoderStats* stats);

  // Bytes fed to the code register since setSource() or begin() that did
  // not come from the data: 0xFF bytes past its end, or 1-bits fed at a
  // marker. A caller whose loop counts come from the data uses it to stop
  // once the data is used up.
  unsigned int bytesPastEnd() const { return pastEnd; }

 private:
  int readByte();
  int endByte();
  void takeInByte();
  void renormalize() {
    do {
      if (count == 0) takeInByte();
      interval <<= 1;
      code <<= 1;
      --count;
    } while (!(interval & 0x80000000U));
  }
  int integerBit(MQDecoderStats* stats);

  unsigned int byte0;
  unsigned int byte1;
  unsigned int code;
  unsigned int interval;
  int count;
  unsigned int prev;
  Stream* source;
  int remaining;
  bool limited;
  unsigned int pastEnd;
};
