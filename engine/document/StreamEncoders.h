// Encoders that turn a stream's bytes into forms a PostScript program reads
// back: a length cap, hexadecimal text, base-85 text and run-length data.
// Each reads its source like any stream; an encoder deletes its source only
// when the source is itself an encoder, so the stream under a stack of
// encoders stays with the caller.
#pragma once

#include "document/Stream.h"

// What every encoder shares: it deletes its source only when the source is
// itself an encoder, and has no filter of its own for a PostScript program.
class StreamEncoder : public FilterStream {
 public:
  ~StreamEncoder() override;

  int kind() const override { return strWeird; }
  ByteString* psFilter(int psLevel, const char* indent) override { return nullptr; }
  bool isEncoder() const override { return true; }

 protected:
  explicit StreamEncoder(Stream* source) : FilterStream(source) {}
};

// An encoder that makes its output a few bytes at a time in a buffer of its
// own: fillBuffer points bufPtr and bufEnd at the next bytes.
class BufferedEncoder : public StreamEncoder {
 public:
  // Starts the source again with an empty buffer; an encoder with state of
  // its own clears it as well.
  void reset() override;
  int readChar() override { return (bufPtr >= bufEnd && !fillBuffer()) ? -1 : (*bufPtr++ & 0xff); }
  int peekChar() override { return (bufPtr >= bufEnd && !fillBuffer()) ? -1 : (*bufPtr & 0xff); }

 protected:
  explicit BufferedEncoder(Stream* source) : StreamEncoder(source) {}
  // False when no output is left.
  virtual bool fillBuffer() = 0;

  unsigned char* bufPtr = nullptr;
  unsigned char* bufEnd = nullptr;
  bool eof = false;
};

class FixedLengthEncoder : public StreamEncoder {
 public:
  // A negative length passes the whole source.
  FixedLengthEncoder(Stream* source, int length);

  void reset() override;
  int readChar() override;
  int peekChar() override;
  bool isBinary(bool last = true) override;

 private:
  int length;
  int count;
};

class ASCIIHexEncoder : public BufferedEncoder {
 public:
  explicit ASCIIHexEncoder(Stream* source);

  void reset() override;
  bool isBinary(bool last = true) override { return false; }

 private:
  bool fillBuffer() override;

  unsigned char buf[4];
  int lineLength;
};

class ASCII85Encoder : public BufferedEncoder {
 public:
  explicit ASCII85Encoder(Stream* source);

  void reset() override;
  bool isBinary(bool last = true) override { return false; }

 private:
  bool fillBuffer() override;
  void put(char c);

  unsigned char buf[8];
  int lineLength;
};

class RunLengthEncoder : public BufferedEncoder {
 public:
  explicit RunLengthEncoder(Stream* source);

  void reset() override;
  bool isBinary(bool last = true) override { return true; }

 private:
  bool fillBuffer() override;
  // The next input byte: one kept from the previous run, else the source's.
  int nextInput();

  // One run: a length byte and up to 128 bytes.
  unsigned char buf[129];
  // Bytes read past the end of the last run, which start the next one.
  unsigned char kept[2];
  int keptCount;
  int keptIndex;
};
