// Encoders that turn a stream's bytes into forms a PostScript program reads
// back: a length cap, hexadecimal text, base-85 text and run-length data.
// Each reads its source like any stream; an encoder deletes its source only
// when the source is itself an encoder, so the stream under a stack of
// encoders stays with the caller.
#pragma once

#include "document/Stream.h"

class FixedLengthEncoder : public FilterStream {
 public:
  // A negative length passes the whole source.
  FixedLengthEncoder(Stream* source, int length);
  ~FixedLengthEncoder() override;

  int kind() const override { return strWeird; }
  void reset() override;
  int readChar() override;
  int peekChar() override;
  ByteString* psFilter(int psLevel, const char* indent) override { return nullptr; }
  bool isBinary(bool last = true) override;
  bool isEncoder() const override { return true; }

 private:
  int length;
  int count;
};

class ASCIIHexEncoder : public FilterStream {
 public:
  explicit ASCIIHexEncoder(Stream* source);
  ~ASCIIHexEncoder() override;

  int kind() const override { return strWeird; }
  void reset() override;
  int readChar() override { return (bufPtr >= bufEnd && !fillBuffer()) ? -1 : (*bufPtr++ & 0xff); }
  int peekChar() override { return (bufPtr >= bufEnd && !fillBuffer()) ? -1 : (*bufPtr & 0xff); }
  ByteString* psFilter(int psLevel, const char* indent) override { return nullptr; }
  bool isBinary(bool last = true) override { return false; }
  bool isEncoder() const override { return true; }

 private:
  bool fillBuffer();

  char buf[4];
  char* bufPtr;
  char* bufEnd;
  int lineLength;
  bool eof;
};

class ASCII85Encoder : public FilterStream {
 public:
  explicit ASCII85Encoder(Stream* source);
  ~ASCII85Encoder() override;

  int kind() const override { return strWeird; }
  void reset() override;
  int readChar() override { return (bufPtr >= bufEnd && !fillBuffer()) ? -1 : (*bufPtr++ & 0xff); }
  int peekChar() override { return (bufPtr >= bufEnd && !fillBuffer()) ? -1 : (*bufPtr & 0xff); }
  ByteString* psFilter(int psLevel, const char* indent) override { return nullptr; }
  bool isBinary(bool last = true) override { return false; }
  bool isEncoder() const override { return true; }

 private:
  bool fillBuffer();
  void put(char c);

  char buf[8];
  char* bufPtr;
  char* bufEnd;
  int lineLength;
  bool eof;
};

class RunLengthEncoder : public FilterStream {
 public:
  explicit RunLengthEncoder(Stream* source);
  ~RunLengthEncoder() override;

  int kind() const override { return strWeird; }
  void reset() override;
  int readChar() override { return (bufPtr >= bufEnd && !fillBuffer()) ? -1 : (*bufPtr++ & 0xff); }
  int peekChar() override { return (bufPtr >= bufEnd && !fillBuffer()) ? -1 : (*bufPtr & 0xff); }
  ByteString* psFilter(int psLevel, const char* indent) override { return nullptr; }
  bool isBinary(bool last = true) override { return true; }
  bool isEncoder() const override { return true; }

 private:
  bool fillBuffer();
  // The next input byte: one kept from the previous run, else the source's.
  int nextInput();

  // One run: a length byte and up to 128 bytes.
  unsigned char buf[129];
  unsigned char* bufPtr;
  unsigned char* bufEnd;
  // Bytes read past the end of the last run, which start the next one.
  unsigned char kept[2];
  int keptCount;
  int keptIndex;
  bool eof;
};
