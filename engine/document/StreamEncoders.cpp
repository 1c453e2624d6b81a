/*
 * Implements the encoders: a length cap that passes source bytes through, and three buffered
 * encoders. Each buffered encoder's fillBuffer writes one small group of output into buf per call,
 * and BufferedEncoder::readChar drains it. Hex writes two digits per byte and closes with '>'.
 * Base-85 turns four bytes into five characters, or 'z' for four zero bytes, and closes with '~>'.
 * Run-length writes runs of equal bytes or literal stretches, and carries up to two bytes read
 * ahead into the next call through kept. Each reset restarts the source and clears the encoder's
 * own counters.
 */
#include "document/StreamEncoders.h"

StreamEncoder::~StreamEncoder() {
  if (source->isEncoder()) delete source;
}

void BufferedEncoder::reset() {
  source->reset();
  // Null pointers make the next readChar or peekChar call fillBuffer at once.
  bufPtr = bufEnd = nullptr;
  eof = false;
}

// ---------------------------------------------------------------------------

FixedLengthEncoder::FixedLengthEncoder(Stream* sourceA, int lengthA)
    : StreamEncoder(sourceA), length(lengthA), count(0) {}

void FixedLengthEncoder::reset() {
  source->reset();
  count = 0;
}

// Only bytes actually handed out are counted, so peeking then reading the same byte uses up one
// unit of the limit.
int FixedLengthEncoder::readChar() {
  if (length >= 0) {
    // Without a limit nothing is counted (the count could overflow).
    if (count >= length) return -1;
    ++count;
  }
  return source->readChar();
}

// Checks the same limit as readChar but counts nothing, so peekChar may be called any number of
// times.
int FixedLengthEncoder::peekChar() {
  if (length >= 0 && count >= length) return -1;
  return source->peekChar();
}

bool FixedLengthEncoder::isBinary(bool last) { return source->isBinary(true); }

// ---------------------------------------------------------------------------

ASCIIHexEncoder::ASCIIHexEncoder(Stream* sourceA) : BufferedEncoder(sourceA), lineLength(0) {}

void ASCIIHexEncoder::reset() {
  BufferedEncoder::reset();
  lineLength = 0;
}

// At most three bytes land in buf (a newline and two digits), within its four; for example, byte
// 0xA7 gives 'a' then '7'.
bool ASCIIHexEncoder::fillBuffer() {
  static const char digits[] = "0123456789abcdef";
  if (eof) return false;
  bufPtr = bufEnd = buf;
  int c = source->readChar();
  if (c == -1) {
    *bufEnd++ = '>';
    eof = true;
    return true;
  }
  // The newline goes before the 33rd pair on a line, so each full line holds 64 digits.
  if (lineLength >= 64) {
    *bufEnd++ = '\n';
    lineLength = 0;
  }
  *bufEnd++ = digits[(c >> 4) & 0x0f];
  *bufEnd++ = digits[c & 0x0f];
  lineLength += 2;
  return true;
}

// ---------------------------------------------------------------------------

ASCII85Encoder::ASCII85Encoder(Stream* sourceA) : BufferedEncoder(sourceA), lineLength(0) {}

void ASCII85Encoder::reset() {
  BufferedEncoder::reset();
  lineLength = 0;
}

// Every 65th character is followed by a newline. A five-character group, one newline and the two
// end bytes make eight bytes at most, which fits buf.
void ASCII85Encoder::put(char c) {
  *bufEnd++ = c;
  if (++lineLength == 65) {
    *bufEnd++ = '\n';
    lineLength = 0;
  }
}

bool ASCII85Encoder::fillBuffer() {
  if (eof) return false;
  unsigned int t = 0;
  int n = 0;
  for (; n < 4; ++n) {
    int c = source->readChar();
    if (c == -1) break;
    // Bytes are packed high byte first: 01 02 03 04 gives t = 0x01020304.
    t = (t << 8) | static_cast<unsigned int>(c);
  }
  bufPtr = bufEnd = buf;
  if (n > 0) {
    // Only a full group of four zero bytes becomes 'z'; a short zero group at the end is written
    // as digits.
    if (n == 4 && t == 0) {
      put('z');
    } else {
      // A short last group is padded with zero bytes and only n+1 digits are written, so two input
      // bytes give three characters.
      if (n < 4) t <<= 8 * (4 - n);
      char digits[5];
      // Digits fill from the end: t % 85 gives the fifth character, and each division moves one
      // place left.
      for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<char>('!' + t % 85);
        t /= 85;
      }
      for (int i = 0; i <= n; ++i) put(digits[i]);
    }
  }
  // Fewer than four bytes means the source ended, so the end marker follows the last group in the
  // same buffer and eof blocks later calls.
  if (n < 4) {
    *bufEnd++ = '~';
    *bufEnd++ = '>';
    eof = true;
  }
  return bufPtr < bufEnd;
}

// ---------------------------------------------------------------------------

RunLengthEncoder::RunLengthEncoder(Stream* sourceA) : BufferedEncoder(sourceA), keptCount(0), keptIndex(0) {}

void RunLengthEncoder::reset() {
  BufferedEncoder::reset();
  keptCount = keptIndex = 0;
}

int RunLengthEncoder::nextInput() {
  if (keptIndex < keptCount) return kept[keptIndex++];
  return source->readChar();
}

bool RunLengthEncoder::fillBuffer() {
  if (eof) return false;
  bufPtr = bufEnd = buf;
  int c1 = nextInput();
  // An empty remainder ends the output with no further bytes.
  if (c1 == -1) {
    eof = true;
    return false;
  }
  int c2 = nextInput();
  if (c2 == -1) {
    eof = true;
    buf[0] = 0;
    buf[1] = static_cast<unsigned char>(c1);
    bufEnd = buf + 2;
    return true;
  }
  // Both kept bytes (at most two) have been used by now.
  keptCount = keptIndex = 0;
  // Counts up to 128 equal bytes and keeps the first different byte for the next call. The length
  // byte is 257-n, so three equal bytes give 254 and 128 give 129.
  if (c1 == c2) {
    int n = 2;
    while (n < 128) {
      int c = source->readChar();
      if (c == -1) {
        eof = true;
        break;
      }
      if (c != c1) {
        kept[0] = static_cast<unsigned char>(c);
        keptCount = 1;
        break;
      }
      ++n;
    }
    buf[0] = static_cast<unsigned char>(257 - n);
    buf[1] = static_cast<unsigned char>(c1);
    bufEnd = buf + 2;
    return true;
  }
  // buf[0] is left free for the length byte. Reading stops at 128 bytes, at the end of input, or
  // once the last two bytes are equal.
  unsigned char* lit = buf + 1;
  int n = 0;
  lit[n++] = static_cast<unsigned char>(c1);
  lit[n++] = static_cast<unsigned char>(c2);
  bool pair = false;
  while (n < 128) {
    int c = source->readChar();
    if (c == -1) {
      eof = true;
      break;
    }
    lit[n++] = static_cast<unsigned char>(c);
    if (lit[n - 1] == lit[n - 2]) {
      pair = true;
      break;
    }
  }
  if (pair) {
    // The two equal bytes start the next (repeat) run.
    n -= 2;
    kept[0] = kept[1] = lit[n];
    keptCount = 2;
  }
  // The length byte is the literal count minus one: two bytes give 1, and 128 give 127.
  buf[0] = static_cast<unsigned char>(n - 1);
  bufEnd = lit + n;
  return true;
}
