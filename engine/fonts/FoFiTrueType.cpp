/*
 * Parses a TrueType font, or the first font of a TrueType collection, held in memory, and writes
 * it out as PostScript Type 42, CIDFontType 2 or Type 0 programs. fromBuffer and fromFile
 * construct the object, whose constructor runs parse. parse checks the table directory, the
 * required tables and every loca entry, reads the cmap records, the bounding box and the loca
 * format, and only then sets parsedOk and reads the post glyph names. An object whose parse failed
 * is deleted rather than returned. The lookups read the bytes on demand, and the three writers
 * share writeSfnts, which rebuilds head, loca and glyf so that the emitted data agrees with
 * itself.
 */
#include "fonts/FoFiTrueType.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "document/ByteString.h"
#include "document/Memory.h"
#include "document/StringHash.h"
#include "fonts/EncodingTables.h"

namespace {

// Packs a four-character tag into the big-endian 32-bit form tags take in the table directory, so
// tags compare as integers.
constexpr uint32_t tagOf(const char* t) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(t[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(t[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(t[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(t[3]));
}

}  // namespace

FoFiTrueType* FoFiTrueType::fromBuffer(const unsigned char* bytes, int length) {
  // Not owned: the bytes stay the caller's to keep alive and free.
  FoFiTrueType* font = new FoFiTrueType(bytes, length, false);
  if (!font->parsedOk) {
    delete font;
    return nullptr;
  }
  return font;
}

FoFiTrueType* FoFiTrueType::fromFile(const char* path) {
  int length;
  unsigned char* bytes = readWholeFile(path, &length);
  if (!bytes) {
    return nullptr;
  }
  FoFiTrueType* font = new FoFiTrueType(bytes, length, true);
  if (!font->parsedOk) {
    delete font;
    return nullptr;
  }
  return font;
}

FoFiTrueType::FoFiTrueType(const unsigned char* bytes, int length, bool owns)
    : FoFiBase(bytes, length, owns),
      tables(nullptr),
      tableEntryCount(0),
      cmaps(nullptr),
      cmapEntryCount(0),
      glyphCount(0),
      locaFormat(0),
      bbox{0, 0, 0, 0},
      nameToGlyph(nullptr),
      parsedOk(false) {
  // parse leaves parsedOk false on any failure, and both factories check it, so only fully parsed
  // fonts reach callers.
  parse();
}

FoFiTrueType::~FoFiTrueType() {
  freeBlock(tables);
  freeBlock(cmaps);
  delete nameToGlyph;
}

int FoFiTrueType::findTable(const char* tag) const {
  uint32_t t = tagOf(tag);
  for (int i = 0; i < tableEntryCount; ++i) {
    if (tables[i].tag == t) {
      return i;
    }
  }
  return -1;
}

void FoFiTrueType::parse() {
  bool ok = true;
  int64_t start = 0;
  // A collection begins with ttcf, and byte 12 holds the offset of the first font's table
  // directory; only that font is read.
  if (readU32BE(0, &ok) == tagOf("ttcf")) {
    start = readU32BE(12, &ok);
  }
  // The table count sits 4 bytes into the directory, and its 16-byte records start at byte 12.
  int count = readU16BE(start + 4, &ok);
  // The records must all be there before room is made for them.
  if (!ok || !checkRegion(start + 12, static_cast<int64_t>(count) * 16)) {
    return;
  }
  // At least one entry is allocated, so an empty directory still gets a block; such a font then
  // fails the required-table check below.
  tables = static_cast<TrueTypeTableEntry*>(allocArray(count > 0 ? count : 1,
                                                       sizeof(TrueTypeTableEntry)));
  tableEntryCount = count;
  for (int i = 0; i < count; ++i) {
    int64_t pos = start + 12 + static_cast<int64_t>(i) * 16;
    TrueTypeTableEntry& t = tables[i];
    t.tag = readU32BE(pos, &ok);
    t.checksum = readU32BE(pos + 4, &ok);
    uint32_t offset = readU32BE(pos + 8, &ok);
    uint32_t size = readU32BE(pos + 12, &ok);
    // Offset and length are unsigned 32-bit values: their sum is compared
    // in 64 bits, so no pair of them can wrap around into the file.
    if (!ok || !checkRegion(offset, size)) {
      return;
    }
    t.offset = static_cast<int>(offset);
    t.length = static_cast<int>(size);
    t.writtenOffset = 0;
  }

  int head = findTable("head");
  int loca = findTable("loca");
  int maxp = findTable("maxp");
  // Any of these six tables missing leaves parsedOk false; cmap, post and OS/2 are optional.
  if (head < 0 || findTable("hhea") < 0 || loca < 0 || maxp < 0 || findTable("glyf") < 0 ||
      findTable("hmtx") < 0) {
    return;
  }

  int cmap = findTable("cmap");
  if (cmap >= 0) {
    int64_t cmapPos = tables[cmap].offset;
    // The cmap header holds a version and a subtable count; 8-byte records (platform, encoding,
    // 32-bit offset from the start of cmap) follow from byte 4.
    int n = readU16BE(cmapPos + 2, &ok);
    if (!ok || !checkRegion(cmapPos + 4, static_cast<int64_t>(n) * 8)) {
      return;
    }
    cmaps = static_cast<TrueTypeCmapEntry*>(allocArray(n > 0 ? n : 1, sizeof(TrueTypeCmapEntry)));
    for (int i = 0; i < n; ++i) {
      int64_t rec = cmapPos + 4 + static_cast<int64_t>(i) * 8;
      TrueTypeCmapEntry& c = cmaps[i];
      c.platform = readU16BE(rec, &ok);
      c.encoding = readU16BE(rec + 2, &ok);
      // Each subtable's format and length are read at its own offset, and a header outside the
      // file stops the parse.
      int64_t offset = cmapPos + readU32BE(rec + 4, &ok);
      c.format = readU16BE(offset, &ok);
      c.length = readU16BE(offset + 2, &ok);
      if (!ok) {
        return;
      }
      c.offset = static_cast<int>(offset);  // inside the file: the reads passed
      cmapEntryCount = i + 1;
    }
  }

  // numGlyphs is at maxp byte 4; head holds xMin, yMin, xMax and yMax from byte 36 and
  // indexToLocFormat at byte 50.
  glyphCount = readU16BE(tables[maxp].offset + 4, &ok);
  int64_t headPos = tables[head].offset;
  for (int i = 0; i < 4; ++i) {
    bbox[i] = readS16BE(headPos + 36 + 2 * i, &ok);
  }
  locaFormat = readS16BE(headPos + 50, &ok);
  if (!ok) {
    return;
  }

  const TrueTypeTableEntry& l = tables[loca];
  // Long loca stores 32-bit byte offsets and short loca 16-bit halved ones, glyphCount + 1 entries
  // in all; for example, 100 glyphs in short form need 202 bytes.
  int entrySize = locaFormat ? 4 : 2;
  if (static_cast<int64_t>(l.length) < (static_cast<int64_t>(glyphCount) + 1) * entrySize) {
    return;
  }
  // Each stored entry value must not exceed the file length, or the font is refused.
  for (int i = 0; i <= glyphCount; ++i) {
    int64_t pos = l.offset + static_cast<int64_t>(i) * entrySize;
    int64_t value = locaFormat ? static_cast<int64_t>(readU32BE(pos, &ok)) : readU16BE(pos, &ok);
    if (!ok || value > length) {
      return;
    }
  }

  parsedOk = true;
  // A failure among the post names leaves nameToGlyph null but keeps parsedOk.
  readPostTable();
}

int FoFiTrueType::cmapPlatform(int i) const {
  return i >= 0 && i < cmapEntryCount ? cmaps[i].platform : 0;
}

int FoFiTrueType::cmapEncoding(int i) const {
  return i >= 0 && i < cmapEntryCount ? cmaps[i].encoding : 0;
}

int FoFiTrueType::findCmap(int platform, int encoding) const {
  for (int i = 0; i < cmapEntryCount; ++i) {
    if (cmaps[i].platform == platform && cmaps[i].encoding == encoding) {
      return i;
    }
  }
  return -1;
}

// Maps code c to a glyph through cmap subtable i, reading the subtable on each call. Formats 0, 4
// and 6 are understood; any other format, a bad index or an unreadable entry gives glyph 0.
int FoFiTrueType::glyphForCode(int i, int c) const {
  if (i < 0 || i >= cmapEntryCount) {
    return 0;
  }
  bool ok = true;
  const int64_t pos = cmaps[i].offset;
  const int64_t code = c;
  switch (cmaps[i].format) {
    case 0: {
      // Format 0 is a byte array after a 6-byte header, so it covers codes 0 to length - 7.
      if (code < 0 || code >= static_cast<int64_t>(cmaps[i].length) - 6) {
        return 0;
      }
      int g = readU8(pos + 6 + code, &ok);
      return ok ? g : 0;
    }
    case 4: {
      // Format 4 keeps 2 × segCount at byte 6. The endCode array starts at byte 14, then startCode
      // follows after a two-byte pad, then idDelta and idRangeOffset, each 2 × segCount bytes.
      int64_t segCount = readU16BE(pos + 6, &ok) / 2;
      if (!ok || segCount == 0) {
        return 0;
      }
      // A code past the last segment's end lies in no segment.
      if (code > readU16BE(pos + 14 + 2 * (segCount - 1), &ok) || !ok) {
        return 0;
      }
      // Binary search for the first segment whose end code is at least code: a stays below that
      // segment and b at or above it, so the loop ends with b on it.
      int64_t a = -1;
      int64_t b = segCount - 1;
      while (b - a > 1 && ok) {
        int64_t m = (a + b) / 2;
        if (readU16BE(pos + 14 + 2 * m, &ok) < code) {
          a = m;
        } else {
          b = m;
        }
      }
      int64_t segStart = readU16BE(pos + 16 + 2 * segCount + 2 * b, &ok);
      int delta = readU16BE(pos + 16 + 4 * segCount + 2 * b, &ok);
      int64_t rangePos = pos + 16 + 6 * segCount + 2 * b;
      int rangeOffset = readU16BE(rangePos, &ok);
      // The found segment may start after code, which then falls in a gap between segments.
      if (!ok || code < segStart) {
        return 0;
      }
      if (rangeOffset == 0) {
        // idDelta is added modulo 65536: code 0x41 with delta 0xFFE3 gives glyph 0x24.
        return static_cast<int>((code + delta) & 0xffff);
      }
      // A non-zero idRangeOffset is a byte distance from its own slot into the glyph array: with
      // segStart 0x20 and code 0x22, the glyph is read at rangePos + rangeOffset + 4.
      int g = readU16BE(rangePos + rangeOffset + 2 * (code - segStart), &ok);
      if (!ok) {
        return 0;
      }
      // A 0 read from the array stays glyph 0; any other value gets idDelta added modulo 65536.
      return g != 0 ? (g + delta) & 0xffff : 0;
    }
    case 6: {
      // Format 6 maps entryCount codes from firstCode on through a 16-bit array at byte 10; with
      // firstCode 32, code 40 is read at byte 26.
      int64_t first = readU16BE(pos + 6, &ok);
      int64_t n = readU16BE(pos + 8, &ok);
      if (!ok || code < first || code >= first + n) {
        return 0;
      }
      int g = readU16BE(pos + 10 + 2 * (code - first), &ok);
      return ok ? g : 0;
    }
    default:
      return 0;
  }
}

int FoFiTrueType::glyphForName(const char* name) const {
  if (!nameToGlyph) {
    return 0;
  }
  return nameToGlyph->findIntegerByCString(name);
}

// Grades the OS/2 fsType bits, testing them in this order: no table or an unreadable field gives
// 4, bit 0x0008 gives 2, bit 0x0004 gives 1, bit 0x0002 gives 0, and anything else gives 3. So
// fsType 0x000A gives 2.
int FoFiTrueType::embeddingRights() const {
  int os2 = findTable("OS/2");
  if (os2 < 0) {
    return 4;
  }
  bool ok = true;
  int fsType = readU16BE(tables[os2].offset + 8, &ok);
  if (!ok) {
    return 4;
  }
  if (fsType & 0x0008) {
    return 2;
  }
  if (fsType & 0x0004) {
    return 1;
  }
  if (fsType & 0x0002) {
    return 0;
  }
  return 3;
}

void FoFiTrueType::readPostTable() {
  int post = findTable("post");
  if (post < 0) {
    return;
  }
  bool ok = true;
  const int64_t tablePos = tables[post].offset;
  // The post version is a 16.16 number: 0x00010000 is 1, 0x00020000 is 2 and 0x00028000 is 2.5.
  uint32_t format = readU32BE(tablePos, &ok);
  if (!ok) {
    return;
  }
  nameToGlyph = new StringHash(true);
  if (format == 0x00010000) {
    // Version 1 gives glyph i the i-th standard Macintosh name, for all kMacGlyphCount of them.
    for (int i = 0; i < kMacGlyphCount; ++i) {
      nameToGlyph->replaceInteger(new ByteString(macGlyphNames[i]), i);
    }
  } else if (format == 0x00020000) {
    ok = readPostFormat2(tablePos);
  } else if (format == 0x00028000) {
    // Each glyph's name is the standard one at its own index plus a signed
    // byte offset.
    int n = readU16BE(tablePos + 32, &ok);
    // Counts above maxp's glyph count are clamped, so no name points at a glyph the font lacks.
    if (n > glyphCount) {
      n = glyphCount;
    }
    for (int i = 0; i < n && ok; ++i) {
      // A byte of 0xFE at glyph 5 gives standard name 3; offsets landing outside the standard list
      // are skipped, not refused.
      int j = i + readS8(tablePos + 34 + i, &ok);
      if (ok && j >= 0 && j < kMacGlyphCount) {
        nameToGlyph->replaceInteger(new ByteString(macGlyphNames[j]), i);
      }
    }
  } else {
    ok = false;
  }
  // A failed read discards every name collected so far, so lookups never see a partial map.
  if (!ok) {
    delete nameToGlyph;
    nameToGlyph = nullptr;
  }
}

bool FoFiTrueType::readPostFormat2(int64_t tablePos) {
  bool ok = true;
  // Version 2 has a count at byte 32 and a 16-bit name index per glyph from byte 34, followed by
  // Pascal strings (a length byte, then the characters) for indices from kMacGlyphCount on.
  int n = readU16BE(tablePos + 32, &ok);
  if (!ok) {
    return false;
  }
  if (n > glyphCount) {
    n = glyphCount;
  }
  // The positions of the strings are found once, as far as the glyphs ask
  // for them: every lookup is then direct, and the table is read in time
  // linear in its size whatever order the glyphs name their strings in.
  const int64_t stringsPos = tablePos + 34 + 2 * static_cast<int64_t>(n);
  int* starts = nullptr;
  int known = 0;
  int capacity = 0;
  int64_t nextPos = stringsPos;
  bool exhausted = false;
  for (int i = 0; i < n; ++i) {
    // An index below kMacGlyphCount names a standard glyph; index kMacGlyphCount + 2 names the
    // third Pascal string.
    int j = readU16BE(tablePos + 34 + 2 * static_cast<int64_t>(i), &ok);
    if (!ok) {
      break;
    }
    if (j < kMacGlyphCount) {
      nameToGlyph->replaceInteger(new ByteString(macGlyphNames[j]), i);
      continue;
    }
    int k = j - kMacGlyphCount;
    // Strings are walked forward only as far as the highest index requested so far; starts keeps
    // every offset seen, so requests for earlier strings need no walk.
    while (known <= k && !exhausted) {
      bool lenOk = true;
      int len = readU8(nextPos, &lenOk);
      // A length byte outside the file, or a string running past its end, stops the walk for good.
      if (!lenOk || !checkRegion(nextPos + 1, len)) {
        exhausted = true;
        break;
      }
      if (known == capacity) {
        capacity = capacity ? 2 * capacity : 64;
        starts = static_cast<int*>(reallocArray(starts, capacity, sizeof(int)));
      }
      starts[known++] = static_cast<int>(nextPos);
      nextPos += 1 + len;
    }
    // An index beyond the strings found fails the table, so readPostTable drops every name.
    if (k >= known) {
      // The string does not fit the file: the names are not to be trusted.
      ok = false;
      break;
    }
    int pos = starts[k];
    nameToGlyph->replaceInteger(
        new ByteString(reinterpret_cast<const char*>(fileBytes + pos + 1), fileBytes[pos]), i);
  }
  freeBlock(starts);
  return ok;
}

// ------------------------------------------------------------ PostScript

namespace {

struct Type42Table {
  const char* tag;
  bool required;
};

// The tables a Type 42 font carries, in the order they are written.
const Type42Table kType42Tables[] = {{"cvt ", true}, {"fpgm", true}, {"glyf", true}, {"head", true},
                                     {"hhea", true}, {"hmtx", true}, {"loca", true}, {"maxp", true},
                                     {"prep", true}, {"vhea", false}, {"vmtx", false}};
// This count must equal the number of kType42Tables entries, because it sizes the parts and
// directory arrays.
const int kType42TableCount = 11;
// Only the 54-byte fixed part of head is copied, so that its checksum adjustment can be rewritten.
const int kHeadCopyBytes = 54;
// Bytes of one string of an sfnts array: below the 65535 a string may
// hold, a multiple of 32 (one line) and of 4.
const int kSfntsStringBytes = 65504;

void putU16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

void putU32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// One string (or several, 65504 bytes each) of an sfnts array: upper-case
// hex, 32 bytes a line, padded with zeros to a multiple of 4, and one more
// zero byte that the Type 42 format asks for.
void writeHexString(const unsigned char* data, int64_t n, PsProgramWriter& w) {
  static const char kHex[] = "0123456789ABCDEF";
  // Bytes go out 32 per line, and a long table may come out as several strings.
  w.put("<");
  char line[65];
  for (int64_t i = 0; i < n; i += 32) {
    int k = 0;
    for (int64_t j = i; j < i + 32 && j < n; ++j) {
      line[k++] = kHex[data[j] >> 4];
      line[k++] = kHex[data[j] & 15];
    }
    w.bytes(line, k);
    // i is a multiple of 32, so this holds on the line that completes each 65504-byte string, for
    // example i = 65472.
    if (i % kSfntsStringBytes == kSfntsStringBytes - 32) {
      w.put(">\n<");
    } else if (i + 32 < n) {
      w.put("\n");
    }
  }
  // For example, 6 bytes gain 0000 to reach 8, then the extra 00 follows.
  for (int64_t i = n; i % 4 != 0; ++i) w.put("00");
  w.put("00>\n");
}

struct SfntsPart {
  uint32_t tag;
  uint32_t checksum;
  int64_t offset;
  int64_t length;
  const unsigned char* data;  // null for "glyf", which is written per glyph
};

}  // namespace

// Sums the data as big-endian 32-bit words with wrap-around, padding a short tail with zeros:
// bytes 00 00 00 01 02 sum to 0x02000001.
uint32_t FoFiTrueType::tableChecksum(const unsigned char* data, int64_t n) {
  uint32_t sum = 0;
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    sum += (static_cast<uint32_t>(data[i]) << 24) | (static_cast<uint32_t>(data[i + 1]) << 16) |
           (static_cast<uint32_t>(data[i + 2]) << 8) | data[i + 3];
  }
  if (i < n) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word = (word << 8) | (i + k < n ? data[i + k] : 0);
    sum += word;
  }
  return sum;
}

void FoFiTrueType::writeFontBBoxLine(FoFiOutputFn out, void* stream) const {
  PsProgramWriter w(out, stream);
  w.format("/FontBBox [%d %d %d %d] def\n", bbox[0], bbox[1], bbox[2], bbox[3]);
}

void FoFiTrueType::writeSfnts(const char* arrayName, bool vertical, FoFiOutputFn out, void* stream) const {
  PsProgramWriter w(out, stream);
  bool ok = true;
  int head = findTable("head");
  // Without a readable head nothing at all is written, not even the array name.
  if (head < 0 || !checkRegion(tables[head].offset, kHeadCopyBytes)) return;
  unsigned char headCopy[kHeadCopyBytes];
  std::memcpy(headCopy, fileBytes + tables[head].offset, kHeadCopyBytes);
  // checkSumAdjustment at head byte 8 must be zero while checksums are taken; it is filled in at
  // the end.
  putU32(headCopy + 8, 0);
  // unitsPerEm is at head byte 18; it also becomes the advance in the made vertical tables.
  int unitsPerEm = readU16BE(tables[head].offset + 18, &ok);

  // The glyphs in file order give their lengths; a glyph whose bytes do
  // not lie in the file has none, so later glyphs keep their places.
  const int loca = findTable("loca");
  const int glyf = findTable("glyf");
  const int n = glyphCount;
  struct LocaEntry {
    int index;
    int64_t offset;
    int64_t length;
  };
  LocaEntry* entries = static_cast<LocaEntry*>(allocArray(n + 1, sizeof(LocaEntry)));
  for (int i = 0; i <= n; ++i) {
    // Short entries are doubled to byte offsets, and an unreadable entry counts as offset 0.
    int64_t pos = tables[loca].offset + static_cast<int64_t>(i) * (locaFormat ? 4 : 2);
    bool entryOk = true;
    int64_t v = locaFormat ? static_cast<int64_t>(readU32BE(pos, &entryOk)) : 2 * readU16BE(pos, &entryOk);
    entries[i] = {i, entryOk ? v : 0, 0};
  }
  // Sorting by offset gives each glyph's length as the gap to the next offset even when loca is
  // out of glyph order. Ties keep glyph order, so an empty glyph sharing an offset gets length 0.
  std::sort(entries, entries + n + 1, [](const LocaEntry& a, const LocaEntry& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
  });
  for (int i = 0; i < n; ++i) {
    // Offsets 0, 10, 10 and 24 for glyphs 0 to 2 and the end give lengths 10, 0 and 14.
    int64_t len = entries[i + 1].offset - entries[i].offset;
    if (!checkRegion(static_cast<int64_t>(tables[glyf].offset) + entries[i].offset, len)) len = 0;
    entries[i].length = len;
  }
  // The entry with the largest offset has nothing after it, so its length is 0.
  entries[n].length = 0;
  std::sort(entries, entries + n + 1, [](const LocaEntry& a, const LocaEntry& b) { return a.index < b.index; });
  const int locaBytes = (n + 1) * (locaFormat ? 4 : 2);
  unsigned char* newLoca = static_cast<unsigned char*>(allocBlock(locaBytes));
  int64_t glyfLength = 0;
  uint32_t glyfChecksum = 0;
  // The rebuilt loca packs glyphs in index order, each padded to 4 bytes, so lengths 10, 0 and 14
  // give offsets 0, 12, 12 and 28; short form stores those halved.
  for (int i = 0; i <= n; ++i) {
    if (locaFormat) {
      putU32(newLoca + 4 * i, static_cast<uint32_t>(glyfLength));
    } else {
      putU16(newLoca + 2 * i, static_cast<uint32_t>(glyfLength / 2));
    }
    if (i < n) {
      // Each glyph starts on a 4-byte boundary, so these per-glyph sums equal the checksum of the
      // padded glyf table.
      glyfChecksum += tableChecksum(fileBytes + tables[glyf].offset + entries[i].offset, entries[i].length);
      glyfLength += (entries[i].length + 3) & ~static_cast<int64_t>(3);
    }
  }

  // The made vertical tables: one advance, the em height, for every glyph.
  unsigned char vhea[36] = {};
  // vhea version 1.0, with advanceHeightMax (byte 10) set to the em and numOfLongVerMetrics (byte
  // 34) set to 1, so the single vmtx advance serves every glyph.
  putU32(vhea, 0x00010000);
  putU16(vhea + 10, unitsPerEm);
  putU16(vhea + 18, 1);
  putU16(vhea + 34, 1);
  const int64_t vmtxBytes = 4 * static_cast<int64_t>(n);
  unsigned char* vmtx = nullptr;

  SfntsPart parts[kType42TableCount];
  int count = 0;
  for (const Type42Table& t : kType42Tables) {
    int idx = findTable(t.tag);
    // vhea and vmtx are written when the font has them; when it lacks them, they are made up only
    // for vertical output.
    if (!t.required && idx < 0 && !vertical) continue;
    SfntsPart& p = parts[count++];
    p.tag = tagOf(t.tag);
    p.data = nullptr;
    if (p.tag == tagOf("head")) {
      p.data = headCopy;
      p.length = kHeadCopyBytes;
    } else if (p.tag == tagOf("loca")) {
      p.data = newLoca;
      p.length = locaBytes;
    } else if (p.tag == tagOf("glyf")) {
      p.length = glyfLength;
    } else if (idx >= 0) {
      p.data = fileBytes + tables[idx].offset;
      p.length = tables[idx].length;
    } else if (p.tag == tagOf("vhea")) {
      p.data = vhea;
      p.length = sizeof vhea;
    } else if (p.tag == tagOf("vmtx")) {
      vmtx = static_cast<unsigned char*>(allocBlock(vmtxBytes > 0 ? vmtxBytes : 1));
      std::memset(vmtx, 0, vmtxBytes > 0 ? vmtxBytes : 1);
      if (n > 0) putU16(vmtx, unitsPerEm);
      p.data = vmtx;
      p.length = vmtxBytes;
    } else {
      p.length = 0;  // a required table the font lacks
    }
    // glyf has no contiguous data, so the per-glyph sum from above stands in for it.
    p.checksum = p.data ? tableChecksum(p.data, p.length) : p.tag == tagOf("glyf") ? glyfChecksum : 0;
  }
  // Table data starts after the 12-byte header and one 16-byte record per part, with each table
  // 4-byte aligned to match the padding writeHexString adds.
  const int directoryBytes = 12 + 16 * count;
  int64_t offset = directoryBytes;
  for (int i = 0; i < count; ++i) {
    parts[i].offset = offset;
    offset += (parts[i].length + 3) & ~static_cast<int64_t>(3);
  }
  unsigned char directory[12 + 16 * kType42TableCount];
  putU32(directory, 0x00010000);
  putU16(directory + 4, count);
  // With the 9 to 11 parts written, searchRange 128 and entrySelector 3 hold; rangeShift is 16 ×
  // count - 128, for example 48 for 11 parts.
  putU16(directory + 6, 128);
  putU16(directory + 8, 3);
  putU16(directory + 10, (16 * count - 128) & 0xff);
  for (int i = 0; i < count; ++i) {
    unsigned char* r = directory + 12 + 16 * i;
    putU32(r, parts[i].tag);
    putU32(r + 4, parts[i].checksum);
    putU32(r + 8, static_cast<uint32_t>(parts[i].offset));
    putU32(r + 12, static_cast<uint32_t>(parts[i].length));
  }
  uint32_t total = tableChecksum(directory, directoryBytes);
  for (int i = 0; i < count; ++i) total += parts[i].checksum;
  // The font total is the directory checksum plus every table's checksum, with head's taken while
  // its adjustment was zero; the adjustment makes the whole font sum to 0xB1B0AFBA.
  putU32(headCopy + 8, 0xB1B0AFBAu - total);

  w.put("/");
  w.put(arrayName ? psNameText(arrayName) : std::string("sfnts"));
  w.put(" [\n");
  // The directory comes first, then the tables in kType42Tables order, one string per table and
  // one per non-empty glyph, so no glyph is split across strings.
  writeHexString(directory, directoryBytes, w);
  for (int i = 0; i < count; ++i) {
    const SfntsPart& p = parts[i];
    if (p.tag == tagOf("glyf")) {
      for (int g = 0; g < n; ++g) {
        if (entries[g].length > 0) {
          writeHexString(fileBytes + tables[glyf].offset + entries[g].offset, entries[g].length, w);
        }
      }
    } else if (p.length > 0) {
      writeHexString(p.data, p.length, w);
    }
  }
  w.put("] def\n");
  freeBlock(entries);
  freeBlock(newLoca);
  freeBlock(vmtx);
}

void FoFiTrueType::writeType42(const char* psName, const char* const* glyphNames,
                               const unsigned short* codeToGlyph, FoFiOutputFn out, void* stream) const {
  PsProgramWriter w(out, stream);
  bool ok = true;
  // The header carries the sfnt version as a 16.16 number, so 0x00010000 prints as 1.
  w.format("%%!PS-TrueTypeFont-%g\n", readS32BE(0, &ok) / 65536.0);
  w.put("10 dict begin\n/FontName ");
  w.name(psName);
  w.put(" def\n/FontType 42 def\n/FontMatrix [1 0 0 1 0 0] def\n");
  writeFontBBoxLine(out, stream);
  w.put("/PaintType 0 def\n");
  w.put("/Encoding 256 array\n");
  char hexName[8];
  // Without glyph names, each code is named c plus two hex digits (code 65 is c41); a null or
  // empty name becomes .notdef.
  auto nameOf = [&](int code) -> const char* {
    if (!glyphNames) {
      std::snprintf(hexName, sizeof hexName, "c%02x", code);
      return hexName;
    }
    return glyphNames[code] && glyphNames[code][0] ? glyphNames[code] : ".notdef";
  };
  for (int code = 0; code < 256; ++code) {
    w.format("dup %d ", code);
    w.name(nameOf(code));
    w.put(" put\n");
  }
  w.put("readonly def\n");
  // Every code's glyph comes from the code-to-glyph table, which the
  // caller builds from the cmap or, without one, from the post names.
  w.put("/CharStrings 256 dict dup begin\n/.notdef 0 def\n");
  // Codes run from 255 down, so when two codes share a name, the lower code's def comes last.
  // Glyph 0 and indices past the font are left out.
  for (int code = 255; code >= 0; --code) {
    const char* name = nameOf(code);
    int g = codeToGlyph[code];
    if (std::strcmp(name, ".notdef") != 0 && g > 0 && g < glyphCount) {
      w.name(name);
      w.format(" %d def\n", g);
    }
  }
  w.put("end readonly def\n");
  writeSfnts(nullptr, false, out, stream);
  w.put("FontName currentdict end definefont pop\n");
}

void FoFiTrueType::writeCidType2(const char* psName, const unsigned short* cidMap, int cidCount, bool vertical,
                                 FoFiOutputFn out, void* stream) const {
  PsProgramWriter w(out, stream);
  bool ok = true;
  // cidCount is clamped to 0 to kMaxCids before anything is written.
  if (cidCount > kMaxCids) cidCount = kMaxCids;
  if (cidCount < 0) cidCount = 0;
  w.format("%%!PS-TrueTypeFont-%g\n", readS32BE(0, &ok) / 65536.0);
  w.put("20 dict begin\n/CIDFontName ");
  w.name(psName);
  w.put(" def\n/CIDFontType 2 def\n/FontType 42 def\n/CIDSystemInfo 3 dict dup begin\n");
  w.put("  /Registry (Adobe) def\n  /Ordering (Identity) def\n  /Supplement 0 def\n  end def\n");
  w.put("/GDBytes 2 def\n");
  // The map gives each CID its glyph as two big-endian bytes, written 16 CIDs to a line.
  if (cidMap) {
    w.format("/CIDCount %d def\n", cidCount);
    // One string holds at most 32767 entries of two bytes.
    const int chunk = 32752;
    // From 32768 CIDs up, the map is an array of strings of 32752 CIDs each (a multiple of 16, so
    // no line straddles two strings); below that it is one string.
    bool chunked = cidCount >= 32768;
    w.put(chunked ? "/CIDMap [" : "/CIDMap <\n");
    for (int start = 0; start < cidCount; start += chunk) {
      int end = chunked && start + chunk < cidCount ? start + chunk : cidCount;
      if (chunked) w.put("<\n");
      for (int i = start; i < end; i += 16) {
        w.put("  ");
        for (int j = i; j < i + 16 && j < end; ++j) w.format("%02x%02x", cidMap[j] >> 8, cidMap[j] & 0xff);
        w.put("\n");
      }
      if (chunked) w.put("  >");
      if (!chunked) break;
    }
    w.put(chunked ? "\n] def\n" : "> def\n");
  } else {
    // Without a map, the PostScript loop builds an identity CIDMap, storing each CID i as glyph i
    // in bytes 2i and 2i + 1.
    int g = glyphCount;
    w.format("/CIDCount %d def\n", g);
    if (g < 32768) {
      w.format("/CIDMap %d string\n  0 1 %d {\n", 2 * g, g - 1);
      w.put("    2 copy dup 2 mul exch -8 bitshift put\n");
      w.put("    1 index exch dup 2 mul 1 add exch 255 and put\n  } for\ndef\n");
    } else {
      // For 32768 glyphs or more, the identity map is split into strings of 32767 CIDs, each
      // adding its start s to the stored values.
      w.put("/CIDMap [\n");
      for (int s = 0; s < g; s += 32767) {
        int size = g - s < 32767 ? g - s : 32767;
        w.format("  %d string 0 1 %d {\n", 2 * size, size - 1);
        w.format("    2 copy dup 2 mul exch %d add -8 bitshift put\n", s);
        w.format("    1 index exch dup 2 mul 1 add exch %d add 255 and put\n  } for\n", s);
      }
      w.put("] def\n");
    }
  }
  w.put("/FontMatrix [1 0 0 1 0 0] def\n");
  writeFontBBoxLine(out, stream);
  w.put("/PaintType 0 def\n/Encoding [] readonly def\n/CharStrings 1 dict dup begin\n");
  w.put("  /.notdef 0 def\n  end readonly def\n");
  writeSfnts(nullptr, vertical, out, stream);
  w.put("CIDFontName currentdict end /CIDFont defineresource pop\n");
}

void FoFiTrueType::writeType0(const char* psName, const unsigned short* cidMap, int cidCount, bool vertical,
                              FoFiOutputFn out, void* stream) const {
  PsProgramWriter w(out, stream);
  std::string base(psName);
  // The sfnts array is defined once, as psName_sfnts, and every descendant font refers to it.
  writeSfnts((base + "_sfnts").c_str(), vertical, out, stream);
  int n = cidMap ? cidCount : glyphCount;
  if (n > kMaxCids) n = kMaxCids;
  if (n < 0) n = 0;
  char suffix[16];
  // One Type 42 font is written per 256 CIDs, named by block number in hex: 600 CIDs give _00, _01
  // and _02, the last holding 88.
  for (int s = 0; s < n; s += 256) {
    std::snprintf(suffix, sizeof suffix, "_%02x", s / 256);
    w.put("10 dict begin\n/FontName ");
    w.name((base + suffix).c_str());
    w.put(" def\n/FontType 42 def\n/FontMatrix [1 0 0 1 0 0] def\n");
    writeFontBBoxLine(out, stream);
    w.put("/PaintType 0 def\n/sfnts ");
    w.put(psNameText((base + "_sfnts").c_str()));
    w.put(" def\n/Encoding 256 array\n");
    for (int j = 0; j < 256 && s + j < n; ++j) w.format("dup %d /c%02x put\n", j, j);
    w.put("readonly def\n/CharStrings 257 dict dup begin\n/.notdef 0 def\n");
    // Code j of block s draws glyph cidMap[s + j], or glyph s + j when there is no map.
    for (int j = 0; j < 256 && s + j < n; ++j) w.format("/c%02x %d def\n", j, cidMap ? cidMap[s + j] : s + j);
    w.put("end readonly def\nFontName currentdict end definefont pop\n");
  }
  w.put("16 dict begin\n/FontName ");
  w.name(psName);
  // FMapType 2 splits each two-byte code into a font number and a code within that font; Encoding
  // lists the block numbers in order, so font number k selects FDepVector entry k.
  w.put(" def\n/FontType 0 def\n/FontMatrix [1 0 0 1 0 0] def\n/FMapType 2 def\n/Encoding [\n");
  for (int s = 0; s < n; s += 256) w.format("%d\n", s / 256);
  w.put("] def\n/FDepVector [\n");
  for (int s = 0; s < n; s += 256) {
    std::snprintf(suffix, sizeof suffix, "_%02x", s / 256);
    w.name((base + suffix).c_str());
    w.put(" findfont\n");
  }
  w.put("] def\nFontName currentdict end definefont pop\n");
}
