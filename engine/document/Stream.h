// The stream framework: every byte read from a PDF file, and every byte of
// decoded data, passes through a Stream that is reset and then read one byte
// at a time with one byte of look-ahead (or, by a reader that scans bytes in
// place, one run of already decoded bytes at a time).
//
// Streams are reference counted: a PdfObject of kind stream holds one
// reference. A chain of decoders is owned from the outside in: each decoder
// deletes its source when it is deleted.
#pragma once

#include <cstdio>

#include "document/PdfObject.h"

class BaseStream;
class StreamDecryptor;

// Byte offsets in a file or a stored stream.
typedef long long FileOffset;

enum StreamKind {
  strFile = 0,
  strASCIIHex = 1,
  strASCII85 = 2,
  strLZW = 3,
  strRunLength = 4,
  strCCITTFax = 5,
  strDCT = 6,
  strFlate = 7,
  strJBIG2 = 8,
  strJPX = 9,
  strWeird = 10  // memory, EOF and encoder streams
};

// Colour mode reported by an image stream.
enum StreamColourMode { streamCSNone = 0, streamCSDeviceGray = 1, streamCSDeviceRGB = 2, streamCSDeviceCMYK = 3 };

class Stream {
 public:
  Stream() : refCount(1) {}
  virtual ~Stream() {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int incRef() { return ++refCount; }
  int decRef() { return --refCount; }

  virtual int kind() const = 0;
  virtual void reset() = 0;
  virtual void close() {}
  virtual int readChar() = 0;
  virtual int peekChar() = 0;
  virtual int getRawChar();
  virtual char* readLine(char* buffer, int size);
  // Up to n bytes into buffer, as readChar() calls would give them, until
  // one gives -1 (the end of the data); the count of bytes read.
  virtual int readBytes(unsigned char* buffer, int n);
  // The bytes that readChar() would give next and that are already decoded
  // in the stream's own buffer: their start, their count in *n (0 while
  // nothing is decoded yet; peekChar() decodes more). Nothing is consumed.
  // Null for a stream that keeps no such buffer; it never has one later.
  // A reader may scan them in place, and then passes over what it used
  // with skipReady() before the stream is read in any other way.
  virtual const unsigned char* readyBytes(int* n) {
    *n = 0;
    return nullptr;
  }
  // Consumes n bytes of those readyBytes() gave (more is clamped).
  virtual void skipReady(int n) {}
  virtual FileOffset position() = 0;
  virtual void setPos(FileOffset pos, int direction = 0) = 0;
  // New text with the PostScript filter expression that re-creates this
  // stream's decoding; an empty text when none is needed, none when the
  // decoding cannot be expressed.
  virtual ByteString* psFilter(int psLevel, const char* indent) { return new ByteString(); }
  virtual bool isBinary(bool last = true) { return last; }
  virtual BaseStream* baseStream() = 0;
  virtual PdfDict* dict() = 0;
  virtual bool isEncoder() const { return false; }
  virtual void imageParams(int* bitsPerComponent, StreamColourMode* mode) {}

  // Wraps this stored stream in the decoders its dictionary names.
  Stream* applyFilters(PdfObject* dictObj);
  static Stream* createDecoder(const char* name, Stream* source, PdfObject* params);

 private:
  int refCount;
};

// A stream over stored bytes: a file, a memory buffer, or the data embedded
// in another stream.
class BaseStream : public Stream {
 public:
  explicit BaseStream(PdfObject* dictObj);
  ~BaseStream() override;

  BaseStream* baseStream() override { return this; }
  PdfDict* dict() override { return dictObj.isDict() ? dictObj.getDict() : nullptr; }

  virtual BaseStream* makeSubStream(FileOffset start, bool limited, FileOffset length, PdfObject* dictObj) = 0;
  virtual FileOffset getStart() = 0;
  virtual void moveStart(FileOffset delta) = 0;
  virtual void enableDecryption(const unsigned char* fileKey, int keyLength, int objNum, int objGen);

 protected:
  void resetDecryptor();

  StreamDecryptor* decryptor;
  PdfObject dictObj;
};

// A stream over a range of the document's file. All FileStreams of a
// document share one FILE; each keeps its own read position, so reading
// passes of different streams may interleave safely.
class FileStream : public BaseStream {
 public:
  FileStream(FILE* file, FileOffset start, bool limited, FileOffset length, PdfObject* dictObj);
  ~FileStream() override;

  int kind() const override { return strFile; }
  void reset() override;
  void close() override;
  int readChar() override;
  int peekChar() override;
  // Image rows and other long runs: what the buffer holds is copied, and
  // the rest is read from the file straight into the caller's buffer.
  int readBytes(unsigned char* buffer, int n) override;
  const unsigned char* readyBytes(int* n) override {
    *n = static_cast<int>(bufEnd - bufPtr);
    return bufPtr;
  }
  void skipReady(int n) override { bufPtr += n < bufEnd - bufPtr ? (n > 0 ? n : 0) : bufEnd - bufPtr; }
  FileOffset position() override { return bufPos + (bufPtr - buf); }
  void setPos(FileOffset pos, int direction = 0) override;
  BaseStream* makeSubStream(FileOffset start, bool limited, FileOffset length, PdfObject* dictObj) override;
  FileOffset getStart() override { return start; }
  void moveStart(FileOffset delta) override;

 private:
  bool refill();
  // Reads up to want bytes at bufPos into out (the buffer being empty),
  // decrypted; the count read, 0 at the end of the range or the file.
  size_t readAt(unsigned char* out, FileOffset want);
  FileOffset fileSize();

  // Where this thread's last read of a document file left that file.
  static thread_local FILE* lastFile;
  static thread_local FileOffset lastPos;

  FILE* file;
  FileOffset start;
  bool limited;
  FileOffset length;
  unsigned char buf[256];
  unsigned char* bufPtr;
  unsigned char* bufEnd;
  FileOffset bufPos;
  FileOffset savePos;
  bool saved;
};

// A stream over a memory buffer; owns the buffer only when told to (or after
// decrypting it).
class MemStream : public BaseStream {
 public:
  MemStream(const char* buffer, FileOffset start, FileOffset length, PdfObject* dictObj);
  ~MemStream() override;

  int kind() const override { return strWeird; }
  void reset() override;
  int readChar() override { return cur < end ? (*cur++ & 0xff) : -1; }
  int peekChar() override { return cur < end ? (*cur & 0xff) : -1; }
  int readBytes(unsigned char* buffer, int n) override;
  // A stream longer than an int hands out its bytes in runs of INT_MAX.
  const unsigned char* readyBytes(int* n) override {
    FileOffset left = end - cur;
    *n = left < 0x7fffffff ? static_cast<int>(left) : 0x7fffffff;
    return reinterpret_cast<const unsigned char*>(cur);
  }
  void skipReady(int n) override { cur += n < end - cur ? (n > 0 ? n : 0) : end - cur; }
  FileOffset position() override { return cur - buf; }
  void setPos(FileOffset pos, int direction = 0) override;
  BaseStream* makeSubStream(FileOffset start, bool limited, FileOffset length, PdfObject* dictObj) override;
  FileOffset getStart() override { return start; }
  void moveStart(FileOffset delta) override;
  void enableDecryption(const unsigned char* fileKey, int keyLength, int objNum, int objGen) override;

  // The stream frees the buffer (memory layer) when it is deleted.
  void setOwnsBuffer(bool owns) { ownsBuffer = owns; }

 private:
  const char* buf;
  FileOffset start;
  FileOffset length;
  const char* end;
  const char* cur;
  bool ownsBuffer;
};

// The data that follows the current position of another stream: inline
// image data, the objects of a compressed object stream.
class EmbedStream : public BaseStream {
 public:
  EmbedStream(Stream* source, PdfObject* dictObj, bool limited, FileOffset length);
  ~EmbedStream() override;

  int kind() const override { return source->kind(); }
  void reset() override {}
  int readChar() override;
  int peekChar() override;
  FileOffset position() override { return source->position(); }
  void setPos(FileOffset pos, int direction = 0) override;
  BaseStream* makeSubStream(FileOffset start, bool limited, FileOffset length, PdfObject* dictObj) override;
  FileOffset getStart() override;
  void moveStart(FileOffset delta) override;

  // Bytes delivered so far (by readChar, and as runs passed over).
  FileOffset bytesRead() const { return delivered; }
  // Hands out the source's runs of decoded bytes (within the length, when
  // limited) to a reader that scans them in place: the lexer of the
  // objects of an object stream, which otherwise reads them a byte at a
  // time. Off by default: a decoder reading an inline image through the
  // stream may take bytes ahead of those it decodes.
  void passRuns() { runs = true; }
  const unsigned char* readyBytes(int* n) override;
  void skipReady(int n) override;

 private:
  Stream* source;
  bool limited;
  FileOffset remaining;
  FileOffset delivered = 0;
  bool runs = false;
};

// Base of the decoders and encoders: a stream over another stream.
class FilterStream : public Stream {
 public:
  explicit FilterStream(Stream* source) : source(source) {}
  ~FilterStream() override {}

  void close() override { source->close(); }
  FileOffset position() override { return source->position(); }
  void setPos(FileOffset pos, int direction = 0) override;
  BaseStream* baseStream() override { return source->baseStream(); }
  PdfDict* dict() override { return source->dict(); }
  Stream* nextStream() { return source; }

 protected:
  Stream* source;
};

// Stands in for data that cannot be decoded: reads as empty.
class EOFStream : public FilterStream {
 public:
  explicit EOFStream(Stream* source) : FilterStream(source) {}
  ~EOFStream() override;

  int kind() const override { return strWeird; }
  void reset() override {}
  int readChar() override { return -1; }
  int peekChar() override { return -1; }
  ByteString* psFilter(int psLevel, const char* indent) override { return nullptr; }
  bool isBinary(bool last = true) override { return false; }
};
