/*
 * Parses a CFF font program held in memory. parseFont reads the header and then the Name, Top
 * DICT, String and Global Subr INDEXes, each starting where the previous one's data ends. It then
 * reads the top dict, the font and private dicts, the CharStrings INDEX, FDSelect, charset and
 * encoding. The steps share the parsed top dict and glyphCount, and the encoding reads names
 * through the charset, so the order matters. The factories keep a parser only when every step
 * succeeds. Each read reports failure through an ok flag that every step checks before going on.
 */
#include "fonts/FoFiType1C.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "document/ByteString.h"
#include "document/Memory.h"
#include "fonts/EncodingTables.h"
#include "SaturatingCast.h"

namespace {

// Saturates instead of wrapping: 3000000000 gives INT_MAX and -3000000000 gives INT_MIN.
int clampToInt(int64_t v) {
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// The numbers that came before one DICT operator, in order. readDict drops any beyond
// kMaxOperands, so count never exceeds the array.
struct Operands {
  CffToken tokens[FoFiType1C::kMaxOperands];
  int count;
  double num(int i) const { return tokens[i].number; }
  int integer(int i) const { return saturatingTruncate(tokens[i].number); }
};

// A delta list of integers: value k is the sum of operands 0..k, each taken
// as an integer first.
int deltaIntList(const Operands& ops, int* out, int limit) {
  // At most limit entries are written. Operands 10, 5 and -3 give 10, 15 and 12. The running sum
  // is 64-bit, so a total past int range is clamped per entry rather than wrapped.
  int n = ops.count < limit ? ops.count : limit;
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += ops.integer(i);
    out[i] = clampToInt(sum);
  }
  return n;
}

// The real-valued form of the same delta decoding, without clamping; the StemSnap lists use it.
int deltaRealList(const Operands& ops, double* out, int limit) {
  int n = ops.count < limit ? ops.count : limit;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += ops.num(i);
    out[i] = sum;
  }
  return n;
}

}  // namespace

// The bytes stay the caller's. A font that fails to parse is deleted here, so a non-null result
// always has its tables read.
FoFiType1C* FoFiType1C::fromBuffer(const unsigned char* bytes, int length) {
  FoFiType1C* font = new FoFiType1C(bytes, length, false);
  if (!font->parseFont()) {
    delete font;
    return nullptr;
  }
  return font;
}

FoFiType1C* FoFiType1C::fromFile(const char* path) {
  int length;
  unsigned char* bytes = readWholeFile(path, &length);
  if (!bytes) {
    return nullptr;
  }
  FoFiType1C* font = new FoFiType1C(bytes, length, true);
  if (!font->parseFont()) {
    delete font;
    return nullptr;
  }
  return font;
}

FoFiType1C::FoFiType1C(const unsigned char* bytes, int length, bool owns)
    : FoFiBase(bytes, length, owns),
      name(nullptr),
      encodingNames(nullptr),
      ownsEncoding(false),
      nameIdx{},
      topDictIdx{},
      stringIdx{},
      gsubrIdx{},
      charStringsIdx{},
      privateDicts(nullptr),
      privateDictTotal(0),
      glyphCount(0),
      fdSelect(nullptr),
      charset(nullptr),
      ownsCharset(false),
      gsubrBias(0) {}

// Only an encoding array and a charset this parser allocated are freed; the shared predefined
// tables are left alone.
FoFiType1C::~FoFiType1C() {
  delete name;
  if (ownsEncoding) {
    for (int i = 0; i < 256; ++i) {
      freeBlock(const_cast<char*>(encodingNames[i]));
    }
    freeBlock(encodingNames);
  }
  delete[] privateDicts;
  freeBlock(fdSelect);
  if (ownsCharset) {
    freeBlock(const_cast<uint16_t*>(charset));
  }
}

const char* FoFiType1C::fontName() const {
  return name ? name->cString() : nullptr;
}

// Works only for CID-keyed fonts, where the charset holds each glyph's CID. The map has one entry
// per CID up to the highest one, and unused CIDs map to glyph 0. For example, charset {0, 5, 3}
// gives 6 entries, with map[5] = 1 and map[3] = 2. When two glyphs share a CID, the later glyph
// wins.
uint16_t* FoFiType1C::cidToGlyphMap(int* count) const {
  if (!isCidKeyed()) {
    *count = 0;
    return nullptr;
  }
  int n = 0;
  for (int g = 0; g < glyphCount; ++g) {
    if (charset[g] > n) {
      n = charset[g];
    }
  }
  ++n;
  uint16_t* map = static_cast<uint16_t*>(allocArray(n, sizeof(uint16_t)));
  std::memset(map, 0, n * sizeof(uint16_t));
  for (int g = 0; g < glyphCount; ++g) {
    map[charset[g]] = static_cast<uint16_t>(g);
  }
  *count = n;
  return map;
}

// ------------------------------------------------------------------ INDEX

void FoFiType1C::readIndex(int64_t pos, CffIndex* index, bool* ok) const {
  *index = CffIndex{};
  // A count of zero means the INDEX is only its 2-byte count, so its data starts and ends right
  // after, where the next INDEX begins.
  bool readOk = true;
  int count = readU16BE(pos, &readOk);
  if (!readOk) {
    *ok = false;
    return;
  }
  index->pos = static_cast<int>(pos);
  index->count = count;
  if (count == 0) {
    index->offsetSize = 0;
    index->dataStart = index->dataEnd = static_cast<int>(pos + 2);
    return;
  }
  int offsetSize = readU8(pos + 2, &readOk);
  if (!readOk || offsetSize < 1 || offsetSize > 4) {
    *ok = false;
    return;
  }
  // Offsets are 1-based from the byte before the data, so dataStart is that byte. For pos 4, count
  // 2 and offsetSize 1, the offsets sit at 7, 8 and 9, dataStart is 9, and an offset of 1 points
  // at byte 10.
  int64_t dataStart = pos + 3 + (static_cast<int64_t>(count) + 1) * offsetSize - 1;
  if (dataStart < 0 || dataStart >= length) {
    *ok = false;
    return;
  }
  // The last of the count + 1 offsets gives the end of all item data.
  int64_t dataEnd =
      dataStart + readUVarBE(pos + 3 + static_cast<int64_t>(count) * offsetSize, offsetSize, &readOk);
  if (!readOk || dataEnd < dataStart || dataEnd > length) {
    *ok = false;
    return;
  }
  index->offsetSize = offsetSize;
  index->dataStart = static_cast<int>(dataStart);
  index->dataEnd = static_cast<int>(dataEnd);
}

void FoFiType1C::readIndexItem(const CffIndex& index, int i, CffIndexItem* item, bool* ok) const {
  item->pos = item->length = 0;
  if (i < 0 || i >= index.count) {
    *ok = false;
    return;
  }
  bool readOk = true;
  // Item i lies between offset entries i and i + 1. An empty item is accepted. An offset of 0, or
  // any offset outside the data, fails the read.
  int64_t at = static_cast<int64_t>(index.pos) + 3 + static_cast<int64_t>(i) * index.offsetSize;
  int64_t p0 = index.dataStart + static_cast<int64_t>(readUVarBE(at, index.offsetSize, &readOk));
  int64_t p1 = index.dataStart +
               static_cast<int64_t>(readUVarBE(at + index.offsetSize, index.offsetSize, &readOk));
  if (!readOk || p0 < index.dataStart || p0 > index.dataEnd || p1 <= index.dataStart ||
      p1 > index.dataEnd || p0 > p1) {
    *ok = false;
    return;
  }
  item->pos = static_cast<int>(p0);
  item->length = static_cast<int>(p1 - p0);
}

// ----------------------------------------------------------------- tokens

int64_t FoFiType1C::readToken(int64_t pos, bool charstring, CffToken* token, bool* ok) const {
  // The token defaults to the number 0. The return value is the position just past the token, even
  // when the read fails.
  token->isNumber = true;
  token->isReal = false;
  token->number = 0;
  token->op = 0;
  bool readOk = true;
  int b = readU8(pos++, &readOk);
  if (!readOk) {
    *ok = false;
    return pos;
  }
  // Byte 28 is a 16-bit integer. Bytes 29 and 30 are numbers only in DICTs, and 255 is a 16.16
  // fixed number only in charstrings; in the other context they fall through to operators.
  if (b == 28) {
    token->number = readS16BE(pos, &readOk);
    pos += 2;
  } else if (b == 29 && !charstring) {
    token->number = readS32BE(pos, &readOk);
    pos += 4;
  } else if (b == 30 && !charstring) {
    // A real number in nibbles, high nibble first, ended by nibble 15.
    static const char* const nibbleText[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                              "8", "9", ".", "e", "e-", " ", "-", ""};
    // At most 64 characters are kept, and any nibbles beyond that are consumed but dropped. Bytes
    // 0x2a 0x5f give nibbles 2, a, 5, f, which is the text "2.5".
    char buf[65];
    int n = 0;
    bool done = false;
    while (!done) {
      int byte = readU8(pos++, &readOk);
      if (!readOk) {
        break;
      }
      // A nibble of 15 stops both the inner loop and the outer one, so a terminator in the high
      // nibble ignores the low one.
      for (int nibble : {byte >> 4, byte & 0x0f}) {
        if (nibble == 15) {
          done = true;
          break;
        }
        for (const char* t = nibbleText[nibble]; *t && n < 64; ++t) {
          buf[n++] = *t;
        }
      }
    }
    buf[n] = '\0';
    token->number = std::strtod(buf, nullptr);
    token->isReal = true;
  } else if (b >= 32 && b <= 246) {
    // One-byte numbers run from -107 (byte 32) to 107 (byte 246).
    token->number = b - 139;
  } else if (b >= 247 && b <= 250) {
    // Bytes 247 0 give 108, and bytes 250 255 give 3*256 + 255 + 108 = 1131.
    token->number = (b - 247) * 256 + readU8(pos++, &readOk) + 108;
  } else if (b >= 251 && b <= 254) {
    token->number = -(b - 251) * 256 - readU8(pos++, &readOk) - 108;
  } else if (b == 255 && charstring) {
    token->number = readS32BE(pos, &readOk) / 65536.0;
    token->isReal = true;
    pos += 4;
  } else if (b == 12) {
    token->isNumber = false;
    // Escaped operators are numbered 3072 plus the second byte, which is 12 * 256 + b.
    token->op = 3072 + readU8(pos++, &readOk);
  } else {
    token->isNumber = false;
    token->op = b;
  }
  // The number is cleared so a failed read never leaves a partial value in the token.
  if (!readOk) {
    *ok = false;
    token->number = 0;
  }
  return pos;
}

// Numbers collect as operands until an operator comes. apply sees the operator and its operands,
// then the operands are cleared. The walk stops early when apply returns false or a token cannot
// be read, and callers are not told about a failed read.
template <class Apply>
void FoFiType1C::readDict(int64_t pos, int64_t end, Apply apply) const {
  Operands ops;
  ops.count = 0;
  bool readOk = true;
  while (pos < end) {
    CffToken token;
    pos = readToken(pos, false, &token, &readOk);
    if (!readOk) {
      return;
    }
    if (token.isNumber) {
      if (ops.count < kMaxOperands) {
        ops.tokens[ops.count++] = token;
      }
      continue;
    }
    if (!apply(token.op, ops)) {
      return;
    }
    ops.count = 0;
  }
}

// ------------------------------------------------------------------ dicts

void FoFiType1C::parseTopDict(const CffIndexItem& item) {
  CffTopDict& t = top;
  // Fields the dict does not set keep their CffTopDict defaults. firstOperator records the first
  // operator seen, which parseFont uses to tell ROS and SyntheticBase fonts.
  readDict(item.pos, static_cast<int64_t>(item.pos) + item.length, [&t](int op, const Operands& o) {
    if (t.firstOperator < 0) {
      t.firstOperator = op;
    }
    // An operator given fewer operands than it takes changes nothing.
    auto has = [&o](int n) { return o.count >= n; };
    switch (op) {
      case 0: if (has(1)) t.versionSid = o.integer(0); break;
      case 1: if (has(1)) t.noticeSid = o.integer(0); break;
      case 2: if (has(1)) t.fullNameSid = o.integer(0); break;
      case 3: if (has(1)) t.familyNameSid = o.integer(0); break;
      case 4: if (has(1)) t.weightSid = o.integer(0); break;
      case 5:
        if (has(4)) {
          for (int i = 0; i < 4; ++i) t.fontBBox[i] = o.num(i);
        }
        break;
      case 13: if (has(1)) t.uniqueId = o.integer(0); break;
      case 15: if (has(1)) t.charsetOffset = o.integer(0); break;
      case 16: if (has(1)) t.encodingOffset = o.integer(0); break;
      case 17: if (has(1)) t.charStringsOffset = o.integer(0); break;
      case 18:
        if (has(2)) {
          t.privateSize = o.integer(0);
          t.privateOffset = o.integer(1);
        }
        break;
      case 3072 + 0: if (has(1)) t.copyrightSid = o.integer(0); break;
      case 3072 + 1: if (has(1)) t.isFixedPitch = o.integer(0); break;
      case 3072 + 2: if (has(1)) t.italicAngle = o.num(0); break;
      case 3072 + 3: if (has(1)) t.underlinePosition = o.num(0); break;
      case 3072 + 4: if (has(1)) t.underlineThickness = o.num(0); break;
      case 3072 + 5: if (has(1)) t.paintType = o.integer(0); break;
      case 3072 + 6: if (has(1)) t.charstringType = o.integer(0); break;
      case 3072 + 7:
        if (has(6)) {
          for (int i = 0; i < 6; ++i) t.fontMatrix[i] = o.num(i);
          t.hasFontMatrix = true;
        }
        break;
      case 3072 + 8: if (has(1)) t.strokeWidth = o.num(0); break;
      case kOpROS:
        if (has(3)) {
          t.registrySid = o.integer(0);
          t.orderingSid = o.integer(1);
          t.supplement = o.integer(2);
        }
        break;
      case 3072 + 36: if (has(1)) t.fdArrayOffset = o.integer(0); break;
      case 3072 + 37: if (has(1)) t.fdSelectOffset = o.integer(0); break;
      default: break;
    }
    return true;
  });
}

void FoFiType1C::parsePrivateDict(int64_t offset, int64_t size, CffPrivateDict* pd) {
  *pd = CffPrivateDict();
  if (offset == 0 || size == 0) {
    return;
  }
  readDict(offset, offset + size, [pd, offset](int op, const Operands& o) {
    auto has = [&o](int n) { return o.count >= n; };
    switch (op) {
      // The blue lists are delta-coded and capped at 14 or 10 values. Extra operands are ignored.
      case 6: pd->blueValueCount = deltaIntList(o, pd->blueValues, 14); break;
      case 7: pd->otherBlueCount = deltaIntList(o, pd->otherBlues, 10); break;
      case 8: pd->familyBlueCount = deltaIntList(o, pd->familyBlues, 14); break;
      case 9: pd->familyOtherBlueCount = deltaIntList(o, pd->familyOtherBlues, 10); break;
      case 10:
        if (has(1)) {
          pd->stdHW = o.num(0);
          pd->hasStdHW = true;
        }
        break;
      case 11:
        if (has(1)) {
          pd->stdVW = o.num(0);
          pd->hasStdVW = true;
        }
        break;
      case 19:
        if (has(1)) {
          // Subroutines outside the program are the same as none.
          int64_t subrs = offset + o.integer(0);
          pd->subrsPos = subrs > 0 && subrs <= INT_MAX ? static_cast<int>(subrs) : 0;
        }
        break;
      case 20:
        if (has(1)) {
          pd->defaultWidthX = o.num(0);
          pd->defaultWidthXIsReal = o.tokens[0].isReal;
        }
        break;
      case 21:
        if (has(1)) {
          pd->nominalWidthX = o.num(0);
          pd->nominalWidthXIsReal = o.tokens[0].isReal;
        }
        break;
      case 3072 + 9: if (has(1)) pd->blueScale = o.num(0); break;
      case 3072 + 10: if (has(1)) pd->blueShift = o.integer(0); break;
      case 3072 + 11: if (has(1)) pd->blueFuzz = o.integer(0); break;
      case 3072 + 12: pd->stemSnapHCount = deltaRealList(o, pd->stemSnapH, 12); break;
      case 3072 + 13: pd->stemSnapVCount = deltaRealList(o, pd->stemSnapV, 12); break;
      case 3072 + 14:
        if (has(1)) {
          pd->forceBold = o.num(0) != 0;
          pd->hasForceBold = true;
        }
        break;
      case 3072 + 15: if (has(1)) pd->forceBoldThreshold = o.num(0); break;
      case 3072 + 17: if (has(1)) pd->languageGroup = o.integer(0); break;
      case 3072 + 18: if (has(1)) pd->expansionFactor = o.num(0); break;
      case 3072 + 19: if (has(1)) pd->initialRandomSeed = o.integer(0); break;
      default: break;
    }
    return true;
  });
}

// Reads one FDArray entry, taking only FontMatrix and Private from it. Reading stops at Private,
// so operators after it are ignored. A Private with fewer than two operands fails the whole font.
// A font dict without Private gets a default private dict.
bool FoFiType1C::parseFontDict(const CffIndexItem& item, CffPrivateDict* pd) {
  double matrix[6];
  bool hasMatrix = false;
  bool bad = false;
  int64_t privateSize = 0;
  int64_t privateOffset = 0;
  readDict(item.pos, static_cast<int64_t>(item.pos) + item.length, [&](int op, const Operands& o) {
    if (op == 3072 + 7 && o.count >= 6) {
      for (int i = 0; i < 6; ++i) matrix[i] = o.num(i);
      hasMatrix = true;
    } else if (op == 18) {
      if (o.count < 2) {
        bad = true;
      } else {
        privateSize = o.integer(0);
        privateOffset = o.integer(1);
      }
      return false;
    }
    return true;
  });
  if (bad) {
    return false;
  }
  parsePrivateDict(privateOffset, privateSize, pd);
  if (hasMatrix) {
    std::memcpy(pd->fontMatrix, matrix, sizeof matrix);
    pd->hasFontMatrix = true;
  }
  return true;
}

// ------------------------------------------------------------------- font

bool FoFiType1C::parseFont() {
  bool ok = true;
  // Some producers put one byte before the header.
  if (length > 0 && fileBytes[0] != 1) {
    skipLeadingBytes(1);
  }
  // The header size byte gives where the Name INDEX starts.
  int headerSize = readU8(2, &ok);
  if (!ok) {
    return false;
  }
  readIndex(headerSize, &nameIdx, &ok);
  if (ok) readIndex(nameIdx.dataEnd, &topDictIdx, &ok);
  if (ok) readIndex(topDictIdx.dataEnd, &stringIdx, &ok);
  if (ok) readIndex(stringIdx.dataEnd, &gsubrIdx, &ok);
  if (!ok) {
    return false;
  }
  // Fewer than 1240 global subroutines give bias 107, fewer than 33900 give 1131, and more give
  // 32768; 500 subroutines, for example, give 107.
  gsubrBias = gsubrIdx.count < 1240 ? 107 : gsubrIdx.count < 33900 ? 1131 : 32768;

  CffIndexItem item;
  readIndexItem(nameIdx, 0, &item, &ok);
  // The first Name INDEX entry is the font name, and an empty one rejects the font.
  if (!ok || item.length == 0) {
    return false;
  }
  name = new ByteString(reinterpret_cast<const char*>(fileBytes + item.pos), item.length);

  readIndexItem(topDictIdx, 0, &item, &ok);
  if (!ok) {
    return false;
  }
  parseTopDict(item);

  if (isCidKeyed() && top.fdArrayOffset != 0) {
    CffIndex fdIdx;
    readIndex(top.fdArrayOffset, &fdIdx, &ok);
    if (!ok) {
      return false;
    }
    // At most kMaxFontDicts font dicts are read. At least one private dict is always allocated, so
    // FDSelect entry 0 always has a dict to use.
    int n = fdIdx.count < kMaxFontDicts ? fdIdx.count : kMaxFontDicts;
    privateDictTotal = n > 0 ? n : 1;
    privateDicts = new CffPrivateDict[privateDictTotal];
    for (int i = 0; i < n; ++i) {
      readIndexItem(fdIdx, i, &item, &ok);
      if (!ok || !parseFontDict(item, &privateDicts[i])) {
        return false;
      }
    }
  } else {
    privateDictTotal = 1;
    privateDicts = new CffPrivateDict[1];
    // A CID-keyed font without an FDArray keeps one default private dict.
    if (!isCidKeyed()) {
      parsePrivateDict(top.privateOffset, top.privateSize, &privateDicts[0]);
    }
  }

  // CharStrings are required, because their count is the glyph count used by FDSelect, the charset
  // and the encoding.
  if (top.charStringsOffset <= 0) {
    return false;
  }
  readIndex(top.charStringsOffset, &charStringsIdx, &ok);
  if (!ok) {
    return false;
  }
  glyphCount = charStringsIdx.count;

  // FDSelect needs glyphCount and privateDictTotal, and the encoding reads glyph names through the
  // charset, so these steps come in this order.
  if (isCidKeyed() && !parseFdSelect()) {
    return false;
  }
  if (!parseCharset()) {
    return false;
  }
  // Only fonts whose top dict starts with neither ROS nor SyntheticBase read an encoding; the
  // others keep encodingNames null.
  if (top.firstOperator != kOpROS && top.firstOperator != kOpSyntheticBase && !parseEncoding()) {
    return false;
  }
  return true;
}

bool FoFiType1C::parseFdSelect() {
  // Every glyph starts on font dict 0. An FDSelect offset of 0, or a format other than 0 and 3,
  // leaves it so.
  fdSelect = static_cast<uint8_t*>(allocBlock(glyphCount > 0 ? glyphCount : 1));
  std::memset(fdSelect, 0, glyphCount > 0 ? glyphCount : 1);
  if (top.fdSelectOffset == 0) {
    return true;
  }
  bool ok = true;
  const int64_t pos = top.fdSelectOffset;
  int format = readU8(pos, &ok);
  if (!ok) {
    return false;
  }
  if (format == 0) {
    if (!checkRegion(pos + 1, glyphCount)) {
      return false;
    }
    std::memcpy(fdSelect, fileBytes + pos + 1, glyphCount);
  } else if (format == 3) {
    // Each format 3 range gives a font dict and the first glyph of the next range. With first 0
    // and a range (1, 10), glyphs 0 to 9 use dict 1.
    int ranges = readU16BE(pos + 1, &ok);
    int first = readU16BE(pos + 3, &ok);
    int64_t p = pos + 5;
    for (int r = 0; r < ranges && ok; ++r, p += 3) {
      int fd = readU8(p, &ok);
      int next = readU16BE(p + 1, &ok);
      // Ranges must not go backward or past glyphCount, which keeps the fill inside fdSelect.
      if (!ok || next < first || next > glyphCount) {
        return false;
      }
      std::memset(fdSelect + first, fd, next - first);
      first = next;
    }
    if (!ok) {
      return false;
    }
  }
  // A glyph that names a font dict the font does not have is drawn with
  // the first one.
  for (int g = 0; g < glyphCount; ++g) {
    if (fdSelect[g] >= privateDictTotal) {
      fdSelect[g] = 0;
    }
  }
  return true;
}

bool FoFiType1C::parseCharset() {
  int offset = top.charsetOffset;
  // Offsets 0, 1 and 2 name predefined charsets rather than file positions. A predefined table is
  // shared when it covers every glyph, and copied otherwise.
  if (offset >= 0 && offset <= 2) {
    static const uint16_t* const tables[3] = {cffIsoAdobeCharset, cffExpertCharset,
                                             cffExpertSubsetCharset};
    static const int sizes[3] = {kCffIsoAdobeCharsetSize, kCffExpertCharsetSize,
                                 kCffExpertSubsetCharsetSize};
    if (glyphCount <= sizes[offset]) {
      charset = tables[offset];
      return true;
    }
    // More glyphs than the predefined charset names: the rest get SID 0.
    uint16_t* own = static_cast<uint16_t*>(allocArray(glyphCount, sizeof(uint16_t)));
    std::memset(own, 0, glyphCount * sizeof(uint16_t));
    std::memcpy(own, tables[offset], sizes[offset] * sizeof(uint16_t));
    charset = own;
    ownsCharset = true;
    return true;
  }

  // Glyph 0 keeps SID or CID 0 from the zero fill, since each format lists glyphs from 1 on. An
  // unknown format leaves every glyph at 0 and still succeeds.
  int n = glyphCount > 0 ? glyphCount : 1;
  uint16_t* own = static_cast<uint16_t*>(allocArray(n, sizeof(uint16_t)));
  std::memset(own, 0, n * sizeof(uint16_t));
  charset = own;
  ownsCharset = true;
  bool ok = true;
  int64_t pos = offset;
  int format = readU8(pos++, &ok);
  if (format == 0) {
    for (int g = 1; g < glyphCount && ok; ++g, pos += 2) {
      own[g] = static_cast<uint16_t>(readU16BE(pos, &ok));
    }
  } else if (format == 1 || format == 2) {
    // A format 1 range with first SID 100 and a count of 2 more gives glyphs 100, 101 and 102.
    // Format 2 differs only in its 16-bit count.
    for (int g = 1; g < glyphCount && ok;) {
      int sid = readU16BE(pos, &ok);
      int more = format == 1 ? readU8(pos + 2, &ok) : readU16BE(pos + 2, &ok);
      pos += format == 1 ? 3 : 4;
      for (int k = 0; k <= more && g < glyphCount && ok; ++k) {
        own[g++] = static_cast<uint16_t>(sid + k);
      }
    }
  }
  return ok;
}

// Replaces any earlier name for the code. When the SID cannot be read, the name becomes an empty
// string and ok is cleared.
void FoFiType1C::setEncodingName(int code, int sid, bool* ok) {
  char buf[256];
  const char* text = sidString(sid, buf, ok);
  freeBlock(const_cast<char*>(encodingNames[code]));
  encodingNames[code] = duplicateCString(text);
}

bool FoFiType1C::parseEncoding() {
  // Offsets 0 and 1 choose the shared standard and expert encodings, which are never freed. Any
  // other offset fills an owned array of 256 names.
  if (top.encodingOffset == 0) {
    encodingNames = const_cast<const char**>(standardEncodingNames);
    return true;
  }
  if (top.encodingOffset == 1) {
    encodingNames = const_cast<const char**>(expertEncodingNames);
    return true;
  }
  encodingNames = static_cast<const char**>(allocArray(256, sizeof(char*)));
  for (int i = 0; i < 256; ++i) {
    encodingNames[i] = nullptr;
  }
  ownsEncoding = true;

  bool ok = true;
  int64_t pos = top.encodingOffset;
  int format = readU8(pos++, &ok);
  if (!ok) {
    return false;
  }
  // The high bit of the format byte says supplements follow the main table.
  bool supplements = (format & 0x80) != 0;
  if ((format & 0x7f) == 0) {
    int n = readU8(pos++, &ok);
    // The k-th code listed belongs to glyph k, and glyph 0 gets no code. Codes for glyphs past
    // glyphCount are still read but not used.
    for (int k = 1; k <= n && ok; ++k) {
      int code = readU8(pos++, &ok);
      if (ok && k < glyphCount) {
        setEncodingName(code, charset[k], &ok);
      }
    }
  } else if ((format & 0x7f) == 1) {
    int ranges = readU8(pos++, &ok);
    int g = 1;
    for (int r = 0; r < ranges && ok; ++r, pos += 2) {
      int code = readU8(pos, &ok);
      int more = readU8(pos + 1, &ok);
      // A range gives consecutive codes to consecutive glyphs: code 65 with 2 more gives glyphs 1,
      // 2 and 3 codes 65, 66 and 67. Codes past 255 are skipped.
      for (int k = 0; k <= more && g < glyphCount && ok; ++k, ++code, ++g) {
        if (code <= 255) {
          setEncodingName(code, charset[g], &ok);
        }
      }
    }
  } else {
    // The layout of other formats is unknown, so are their supplements.
    supplements = false;
  }
  // Each supplement maps a code straight to the name of a SID, replacing any name the main table
  // gave that code.
  if (supplements && ok) {
    int n = readU8(pos++, &ok);
    for (int k = 0; k < n && ok; ++k, pos += 3) {
      int code = readU8(pos, &ok);
      int sid = readU16BE(pos + 1, &ok);
      if (ok) {
        setEncodingName(code, sid, &ok);
      }
    }
  }
  return ok;
}

// SIDs below kCffStandardStringCount are built-in strings. Higher ones index the String INDEX at
// sid minus that count. The copy is cut to 255 bytes, and a failure returns an empty buf and
// clears ok.
const char* FoFiType1C::sidString(int sid, char buf[256], bool* ok) const {
  buf[0] = '\0';
  if (sid >= 0 && sid < kCffStandardStringCount) {
    return cffStandardStrings[sid];
  }
  CffIndexItem item;
  bool itemOk = true;
  readIndexItem(stringIdx, sid - kCffStandardStringCount, &item, &itemOk);
  if (sid < 0 || !itemOk) {
    *ok = false;
    return buf;
  }
  int n = item.length < 255 ? item.length : 255;
  std::memcpy(buf, fileBytes + item.pos, n);
  buf[n] = '\0';
  return buf;
}
