/*
 * Builds Unicode output maps in three ways and encodes values through them. A file map is read
 * line by line into a growing range array, plus a list of single values whose output is longer
 * than four bytes; a resident map either borrows a constant range table or calls an encoder
 * function. encode picks its path by kind: the encoder first, otherwise a binary search over the
 * ranges and then a scan of the extras. The cache shares maps by reference count, so each caller
 * releases what it is given.
 */
#include "fonts/UnicodeOutputMap.h"

#include <cstdio>
#include <cstring>

#include "CharDigits.h"
#include "TextLines.h"
#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/FileSystem.h"
#include "document/Memory.h"
#include "fonts/TextFileSource.h"

// A file map starts empty with kind fromFile; readMapFile fills its ranges and extras.
UnicodeOutputMap::UnicodeOutputMap(const ByteString* encodingName)
    : name(encodingName->clone()), mapKind(fromFile), unicodeOut(false) {}

UnicodeOutputMap::UnicodeOutputMap(const char* encodingName, bool unicodeOut,
                                   const UnicodeOutputRange* ranges, int rangeCount)
    : name(new ByteString(encodingName)),
      mapKind(rangeTable),
      unicodeOut(unicodeOut),
      ranges(ranges),
      rangeCount(rangeCount) {}

UnicodeOutputMap::UnicodeOutputMap(const char* encodingName, bool unicodeOut,
                                   UnicodeEncoderFunction encoder)
    : name(new ByteString(encodingName)),
      mapKind(encoderFunction),
      unicodeOut(unicodeOut),
      encoder(encoder) {}

// ownedRanges and extras stay null for resident maps; a borrowed range table is never freed here.
UnicodeOutputMap::~UnicodeOutputMap() {
  delete name;
  freeBlock(ownedRanges);
  freeBlock(extras);
}

// The destructor is private, so outside code ends a map only through this call, when the last
// reference goes.
void UnicodeOutputMap::release() {
  if (--refCount == 0) {
    delete this;
  }
}

// Capacity doubles from 8 (8, 16, 32...), and ranges is pointed at the reallocated block because
// encode reads through ranges.
void UnicodeOutputMap::appendRange(const UnicodeOutputRange& range) {
  if (rangeCount == rangeCapacity) {
    rangeCapacity = rangeCapacity ? 2 * rangeCapacity : 8;
    ownedRanges = static_cast<UnicodeOutputRange*>(
        reallocArray(ownedRanges, rangeCapacity, sizeof(UnicodeOutputRange)));
    ranges = ownedRanges;
  }
  ownedRanges[rangeCount++] = range;
}

void UnicodeOutputMap::appendExtra(const UnicodeOutputExtra& extra) {
  if (extraCount == extraCapacity) {
    extraCapacity += 16;
    extras = static_cast<UnicodeOutputExtra*>(
        reallocArray(extras, extraCapacity, sizeof(UnicodeOutputExtra)));
  }
  extras[extraCount++] = extra;
}

UnicodeOutputMap* UnicodeOutputMap::readMapFile(const ByteString* encodingName,
                                                TextFileSource* files) {
  FILE* f = files ? files->openUnicodeMapFile(encodingName) : nullptr;
  if (!f) {
    reportError(-1, "Couldn't find unicodeMap file for the '%s' encoding",
                encodingName->cString());
    return nullptr;
  }
  UnicodeOutputMap* map = new UnicodeOutputMap(encodingName);
  char line[256];
  int lineNumber = 1;
  for (; readTextLine(line, sizeof(line), f); ++lineNumber) {
    // Tokens past the third are ignored.
    char* tokens[3];
    // A line is "first code" or "first last code", so the code is always the last token stored.
    int n = splitTokens(line, tokens, 3);
    if (n < 2) {
      reportError(-1, "Bad line (%d) in unicodeMap file for the '%s' encoding", lineNumber,
                  encodingName->cString());
      continue;
    }
    const char* codeToken = tokens[n - 1];
    // There are two hex digits per output byte: "00A9" gives byteCount 2, and a 10-digit code
    // gives 5 and goes to the extras.
    int byteCount = static_cast<int>(strlen(codeToken)) / 2;
    uint32_t first = 0;
    uint32_t last = 0;
    parseHex(tokens[0], &first);
    if (n == 3) {
      parseHex(tokens[1], &last);
    } else {
      last = first;
    }
    // Example: "0041 007A 41" maps U+0041..U+007A to 0x41.. in one byte.
    if (byteCount <= 4) {
      UnicodeOutputRange range;
      range.first = first;
      range.last = last;
      parseHex(codeToken, &range.code);
      range.byteCount = static_cast<uint32_t>(byteCount);
      map->appendRange(range);
    } else if (n == 2) {
      UnicodeOutputExtra extra;
      memset(&extra, 0, sizeof(extra));
      extra.unicode = first;
      // At most 16 bytes are kept, and a non-hex digit counts as 0 instead of ending the code.
      int stored = byteCount < 16 ? byteCount : 16;
      for (int i = 0; i < stored; ++i) {
        int hi = hexDigitValue(codeToken[2 * i]);
        int lo = hexDigitValue(codeToken[2 * i + 1]);
        extra.bytes[i] = static_cast<unsigned char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
      }
      extra.byteCount = stored;
      map->appendExtra(extra);
    } else {
      reportError(-1, "Bad line (%d) in unicodeMap file for the '%s' encoding", lineNumber,
                  encodingName->cString());
    }
  }
  fclose(f);
  return map;
}

int UnicodeOutputMap::encode(uint32_t unicode, unsigned char* buffer, int size) const {
  if (size <= 0) {
    return 0;
  }
  // Up to 8 bytes are cleared before any path writes, so bytes past the returned count within that
  // span read as zero.
  memset(buffer, 0, size < 8 ? size : 8);
  if (mapKind == encoderFunction) {
    return encoder(unicode, buffer, size);
  }
  // Values below the first range skip the search. Otherwise a ends as the last range whose first
  // is at or below the value, and that range holds the value only if the value is also at or below
  // its last.
  if (rangeCount > 0 && unicode >= ranges[0].first) {
    int a = 0;
    int b = rangeCount;
    while (b - a > 1) {
      int m = (a + b) / 2;
      if (unicode >= ranges[m].first) {
        a = m;
      } else {
        b = m;
      }
    }
    if (unicode <= ranges[a].last) {
      int n = static_cast<int>(ranges[a].byteCount);
      if (n > size) {
        return 0;
      }
      // Example: for range 0x80..0xFF with code 0x8E80 in 2 bytes, U+0085 gives 0x8E85, written as
      // 0x8E and then 0x85.
      uint32_t code = ranges[a].code + (unicode - ranges[a].first);
      for (int i = n - 1; i >= 0; --i) {
        buffer[i] = static_cast<unsigned char>(code & 0xFF);
        code >>= 8;
      }
      return n;
    }
  }
  // Extras are scanned in file order, and the first entry with the value wins.
  for (int i = 0; i < extraCount; ++i) {
    if (extras[i].unicode == unicode) {
      if (extras[i].byteCount > size) {
        return 0;
      }
      memcpy(buffer, extras[i].bytes, extras[i].byteCount);
      return extras[i].byteCount;
    }
  }
  return 0;
}

UnicodeOutputMap* UnicodeOutputMapCache::acquire(const ByteString* encodingName,
                                                 TextFileSource* files) {
  // Cached maps are matched by encoding name only.
  UnicodeOutputMap* cached =
      slots.find([&](UnicodeOutputMap* map) { return map->encodingName()->compare(encodingName) == 0; });
  if (cached) {
    return cached;
  }
  UnicodeOutputMap* map = UnicodeOutputMap::readMapFile(encodingName, files);
  if (!map) {
    return nullptr;
  }
  // add takes its own reference for the slot, so the reference from readMapFile passes to the
  // caller; when all four slots are full, the least recently used map is released.
  return slots.add(map);
}

// Example: U+00E9 is below 0x800, so it becomes 0xC3 0xA9.
int utf8Encoder(uint32_t unicode, unsigned char* buffer, int size) {
  // A lone surrogate has no well-formed UTF-8 form: it stands for a
  // character that could not be decoded.
  if (unicode >= 0xD800 && unicode <= 0xDFFF) {
    unicode = 0xFFFD;
  }
  if (unicode < 0x80) {
    if (size < 1) {
      return 0;
    }
    buffer[0] = static_cast<unsigned char>(unicode);
    return 1;
  }
  if (unicode < 0x800) {
    if (size < 2) {
      return 0;
    }
    buffer[0] = static_cast<unsigned char>(0xC0 | (unicode >> 6));
    buffer[1] = static_cast<unsigned char>(0x80 | (unicode & 0x3F));
    return 2;
  }
  if (unicode < 0x10000) {
    if (size < 3) {
      return 0;
    }
    buffer[0] = static_cast<unsigned char>(0xE0 | (unicode >> 12));
    buffer[1] = static_cast<unsigned char>(0x80 | ((unicode >> 6) & 0x3F));
    buffer[2] = static_cast<unsigned char>(0x80 | (unicode & 0x3F));
    return 3;
  }
  if (unicode <= 0x10FFFF) {
    if (size < 4) {
      return 0;
    }
    buffer[0] = static_cast<unsigned char>(0xF0 | (unicode >> 18));
    buffer[1] = static_cast<unsigned char>(0x80 | ((unicode >> 12) & 0x3F));
    buffer[2] = static_cast<unsigned char>(0x80 | ((unicode >> 6) & 0x3F));
    buffer[3] = static_cast<unsigned char>(0x80 | (unicode & 0x3F));
    return 4;
  }
  return 0;
}

int ucs2Encoder(uint32_t unicode, unsigned char* buffer, int size) {
  // Only values up to U+FFFF fit two bytes; for example, U+20AC becomes 0x20 then 0xAC.
  if (unicode > 0xFFFF || size < 2) {
    return 0;
  }
  buffer[0] = static_cast<unsigned char>(unicode >> 8);
  buffer[1] = static_cast<unsigned char>(unicode & 0xFF);
  return 2;
}

// Indexes outside 0..5 give null; only the UTF-8 and UCS-2 maps are marked unicodeOut.
UnicodeOutputMap* newResidentUnicodeMap(int index) {
  switch (index) {
    case 0:
      return new UnicodeOutputMap("Latin1", false, latin1OutputRanges, latin1OutputRangeCount);
    case 1:
      return new UnicodeOutputMap("ASCII7", false, ascii7OutputRanges, ascii7OutputRangeCount);
    case 2:
      return new UnicodeOutputMap("Symbol", false, symbolOutputRanges, symbolOutputRangeCount);
    case 3:
      return new UnicodeOutputMap("ZapfDingbats", false, zapfDingbatsOutputRanges,
                                  zapfDingbatsOutputRangeCount);
    case 4:
      return new UnicodeOutputMap("UTF-8", true, utf8Encoder);
    case 5:
      return new UnicodeOutputMap("UCS-2", true, ucs2Encoder);
    default:
      return nullptr;
  }
}
