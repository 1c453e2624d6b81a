// Maps a Unicode value to the bytes of an output text encoding: built-in
// range tables (Latin1, ASCII7, Symbol, ZapfDingbats), encoder functions
// (UTF-8, UCS-2), or a "unicodeMap" file named by the configuration.
#pragma once

#include <cstdint>

#include "fonts/RecentMaps.h"

class ByteString;
class TextFileSource;

// Values first..last are written as code + (value - first) in byteCount
// bytes (1 to 4), most significant first.
struct UnicodeOutputRange {
  uint32_t first;
  uint32_t last;
  uint32_t code;
  uint32_t byteCount;
};

// A single value whose output is longer than 4 bytes.
struct UnicodeOutputExtra {
  uint32_t unicode;
  unsigned char bytes[16];
  int byteCount;
};

// Writes the bytes of one value into the buffer and returns their number, or
// 0 when the value has no output or the buffer is too small.
typedef int (*UnicodeEncoderFunction)(uint32_t unicode, unsigned char* buffer, int size);

class UnicodeOutputMap {
 public:
  enum Kind { fromFile = 0, rangeTable = 1, encoderFunction = 2 };

  // Over a constant range table sorted by first value (not copied).
  UnicodeOutputMap(const char* encodingName, bool unicodeOut, const UnicodeOutputRange* ranges,
                   int rangeCount);
  UnicodeOutputMap(const char* encodingName, bool unicodeOut, UnicodeEncoderFunction encoder);
  UnicodeOutputMap(const UnicodeOutputMap&) = delete;
  UnicodeOutputMap& operator=(const UnicodeOutputMap&) = delete;

  // Reads the unicodeMap file that the configuration registered for the
  // encoding; null (and a message) when there is none.
  static UnicodeOutputMap* readMapFile(const ByteString* encodingName, TextFileSource* files);

  void addRef() { ++refCount; }
  void release();

  const ByteString* encodingName() const { return name; }
  bool isUnicodeOut() const { return unicodeOut; }
  Kind kind() const { return mapKind; }

  // Number of bytes written for the value, 0 when it has no output. The
  // first min(size, 8) bytes of the buffer are cleared first; nothing is
  // ever written at or past size.
  int encode(uint32_t unicode, unsigned char* buffer, int size) const;

 private:
  explicit UnicodeOutputMap(const ByteString* encodingName);
  ~UnicodeOutputMap();
  void appendRange(const UnicodeOutputRange& range);
  void appendExtra(const UnicodeOutputExtra& extra);

  ByteString* name;
  Kind mapKind;
  bool unicodeOut;
  const UnicodeOutputRange* ranges = nullptr;
  UnicodeOutputRange* ownedRanges = nullptr;  // kind fromFile: the same as ranges
  int rangeCount = 0;
  int rangeCapacity = 0;
  UnicodeEncoderFunction encoder = nullptr;
  UnicodeOutputExtra* extras = nullptr;
  int extraCount = 0;
  int extraCapacity = 0;
  int refCount = 1;
};

// The four most recently used maps loaded from unicodeMap files.
class UnicodeOutputMapCache {
 public:
  UnicodeOutputMapCache() = default;
  UnicodeOutputMapCache(const UnicodeOutputMapCache&) = delete;
  UnicodeOutputMapCache& operator=(const UnicodeOutputMapCache&) = delete;

  // The map of the encoding with one more reference for the caller, loading
  // it through the files when it is not cached; null when it cannot be had.
  UnicodeOutputMap* acquire(const ByteString* encodingName, TextFileSource* files);

  static constexpr int kSlots = 4;

 private:
  RecentMaps<UnicodeOutputMap, kSlots> slots;
};

// The encoders of the resident Unicode maps. UTF-8 writes U+FFFD in place of
// a surrogate code point, so its output is always well-formed.
int utf8Encoder(uint32_t unicode, unsigned char* buffer, int size);
int ucs2Encoder(uint32_t unicode, unsigned char* buffer, int size);

// The six maps that the settings keep resident: "Latin1", "ASCII7",
// "Symbol", "ZapfDingbats", "UTF-8" and "UCS-2". Each call makes a new map
// (reference count 1) that the caller releases.
const int kResidentUnicodeMapCount = 6;
UnicodeOutputMap* newResidentUnicodeMap(int index);

extern const UnicodeOutputRange latin1OutputRanges[];
extern const int latin1OutputRangeCount;
extern const UnicodeOutputRange ascii7OutputRanges[];
extern const int ascii7OutputRangeCount;
extern const UnicodeOutputRange symbolOutputRanges[];
extern const int symbolOutputRangeCount;
extern const UnicodeOutputRange zapfDingbatsOutputRanges[];
extern const int zapfDingbatsOutputRangeCount;
