// A growable string of bytes that may hold NUL bytes and always keeps a NUL
// after its last byte. Buffers grow in size classes (8-byte steps below 256
// bytes, 256-byte steps above) so that byte-at-a-time appends stay cheap.
#pragma once

class ByteString {
 public:
  ByteString();
  explicit ByteString(const char* text);
  ByteString(const char* bytes, int n);
  ByteString(const ByteString& other, int start, int n);
  ByteString(const ByteString& other);
  ByteString(const ByteString& a, const ByteString& b);
  ~ByteString();
  ByteString& operator=(const ByteString&) = delete;

  static ByteString* fromInteger(int value);
  ByteString* clone() const { return new ByteString(*this); }

  // Size of the buffer that holds a string of this length with its NUL.
  static int bufferSize(int length);

  int length() const { return len; }
  const char* cString() const { return bytes; }
  char* data() { return bytes; }
  char charAt(int i) const { return bytes[i]; }
  void setCharAt(int i, char c) { bytes[i] = c; }

  ByteString* clear();
  ByteString* appendChar(char c);
  ByteString* appendString(const ByteString* other);
  ByteString* appendCString(const char* text);
  ByteString* appendBytes(const char* data, int n);
  ByteString* insertChar(int i, char c);
  ByteString* insertString(int i, const ByteString* other);
  ByteString* insertCString(int i, const char* text);
  ByteString* insertBytes(int i, const char* data, int n);
  ByteString* erase(int i, int n);
  ByteString* toUpperCase();
  ByteString* toLowerCase();

  // Bytes compare as signed 8-bit values.
  int compare(const ByteString* other) const;
  int comparePrefix(const ByteString* other, int n) const;
  int compareCString(const char* text) const;
  int compareCStringPrefix(const char* text, int n) const;

 private:
  // Makes room for newLength bytes (plus the NUL), replacing the buffer when
  // the size class changes. Ends the process when the length overflows.
  void resize(int newLength);
  static int checkedSum(int a, int b);

  int len;
  int cap;  // bytes allocated for the buffer
  char* bytes;
};
