#include "fonts/FoFiTrueType.h"

#include "document/ByteString.h"
#include "document/Memory.h"
#include "document/StringHash.h"
#include "fonts/EncodingTables.h"

namespace {

constexpr uint32_t tagOf(const char* t) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(t[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(t[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(t[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(t[3]));
}

}  // namespace

FoFiTrueType* FoFiTrueType::fromBuffer(const unsigned char* bytes, int length) {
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
  if (readU32BE(0, &ok) == tagOf("ttcf")) {
    start = readU32BE(12, &ok);
  }
  int count = readU16BE(start + 4, &ok);
  // The records must all be there before room is made for them.
  if (!ok || !checkRegion(start + 12, static_cast<int64_t>(count) * 16)) {
    return;
  }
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
  if (head < 0 || findTable("hhea") < 0 || loca < 0 || maxp < 0 || findTable("glyf") < 0 ||
      findTable("hmtx") < 0) {
    return;
  }

  int cmap = findTable("cmap");
  if (cmap >= 0) {
    int64_t cmapPos = tables[cmap].offset;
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
  int entrySize = locaFormat ? 4 : 2;
  if (static_cast<int64_t>(l.length) < (static_cast<int64_t>(glyphCount) + 1) * entrySize) {
    return;
  }
  for (int i = 0; i <= glyphCount; ++i) {
    int64_t pos = l.offset + static_cast<int64_t>(i) * entrySize;
    int64_t value = locaFormat ? static_cast<int64_t>(readU32BE(pos, &ok)) : readU16BE(pos, &ok);
    if (!ok || value > length) {
      return;
    }
  }

  parsedOk = true;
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

int FoFiTrueType::glyphForCode(int i, int c) const {
  if (i < 0 || i >= cmapEntryCount) {
    return 0;
  }
  bool ok = true;
  const int64_t pos = cmaps[i].offset;
  const int64_t code = c;
  switch (cmaps[i].format) {
    case 0: {
      if (code < 0 || code >= static_cast<int64_t>(cmaps[i].length) - 6) {
        return 0;
      }
      int g = readU8(pos + 6 + code, &ok);
      return ok ? g : 0;
    }
    case 4: {
      int64_t segCount = readU16BE(pos + 6, &ok) / 2;
      if (!ok || segCount == 0) {
        return 0;
      }
      if (code > readU16BE(pos + 14 + 2 * (segCount - 1), &ok) || !ok) {
        return 0;
      }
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
      if (!ok || code < segStart) {
        return 0;
      }
      if (rangeOffset == 0) {
        return static_cast<int>((code + delta) & 0xffff);
      }
      int g = readU16BE(rangePos + rangeOffset + 2 * (code - segStart), &ok);
      if (!ok) {
        return 0;
      }
      return g != 0 ? (g + delta) & 0xffff : 0;
    }
    case 6: {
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
  uint32_t format = readU32BE(tablePos, &ok);
  if (!ok) {
    return;
  }
  nameToGlyph = new StringHash(true);
  if (format == 0x00010000) {
    for (int i = 0; i < kMacGlyphCount; ++i) {
      nameToGlyph->replaceInteger(new ByteString(macGlyphNames[i]), i);
    }
  } else if (format == 0x00020000) {
    ok = readPostFormat2(tablePos);
  } else if (format == 0x00028000) {
    // Each glyph's name is the standard one at its own index plus a signed
    // byte offset.
    int n = readU16BE(tablePos + 32, &ok);
    if (n > glyphCount) {
      n = glyphCount;
    }
    for (int i = 0; i < n && ok; ++i) {
      int j = i + readS8(tablePos + 34 + i, &ok);
      if (ok && j >= 0 && j < kMacGlyphCount) {
        nameToGlyph->replaceInteger(new ByteString(macGlyphNames[j]), i);
      }
    }
  } else {
    ok = false;
  }
  if (!ok) {
    delete nameToGlyph;
    nameToGlyph = nullptr;
  }
}

bool FoFiTrueType::readPostFormat2(int64_t tablePos) {
  bool ok = true;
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
    int j = readU16BE(tablePos + 34 + 2 * static_cast<int64_t>(i), &ok);
    if (!ok) {
      break;
    }
    if (j < kMacGlyphCount) {
      nameToGlyph->replaceInteger(new ByteString(macGlyphNames[j]), i);
      continue;
    }
    int k = j - kMacGlyphCount;
    while (known <= k && !exhausted) {
      bool lenOk = true;
      int len = readU8(nextPos, &lenOk);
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
