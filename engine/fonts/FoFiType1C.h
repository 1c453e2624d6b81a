// A font program in the Compact Font Format, as PDF embeds it for Type1C
// and CIDFontType0C fonts. Everything the engine asks of it (the name, the
// built-in encoding, the charset, the top and private dicts) is read once,
// when the parser is built; a program it cannot read gives no parser.
// Every position computed from the program's offsets is checked in 64 bits
// before any byte is read.
#pragma once

#include <cstdint>

#include "fonts/FoFiBase.h"
#include "fonts/PsText.h"

class ByteString;
class EexecWriter;
struct CharstringConversion;

const int kCffStandardStringCount = 391;
const int kCffIsoAdobeCharsetSize = 229;
const int kCffExpertCharsetSize = 166;
const int kCffExpertSubsetCharsetSize = 87;
// The standard strings of SIDs 0-390 and the predefined charsets 0, 1 and 2
// as SIDs, glyph 0 (.notdef) first.
extern const char* const cffStandardStrings[kCffStandardStringCount];
extern const uint16_t cffIsoAdobeCharset[kCffIsoAdobeCharsetSize];
extern const uint16_t cffExpertCharset[kCffExpertCharsetSize];
extern const uint16_t cffExpertSubsetCharset[kCffExpertSubsetCharsetSize];

// An INDEX: item k runs from dataStart + offset k to dataStart + offset k+1
// (offsets count from 1), all inside the program.
struct CffIndex {
  int pos;
  int count;
  int offsetSize;
  int dataStart;
  int dataEnd;
};

struct CffIndexItem {
  int pos;
  int length;
};

struct CffToken {
  bool isNumber;
  bool isReal;
  double number;
  int op;  // one-byte operators as the byte, 12 x as 3072 + x
};

struct CffTopDict {
  int firstOperator = -1;
  int versionSid = 0;
  int noticeSid = 0;
  int copyrightSid = 0;
  int fullNameSid = 0;
  int familyNameSid = 0;
  int weightSid = 0;
  int isFixedPitch = 0;
  double italicAngle = 0;
  double underlinePosition = -100;
  double underlineThickness = 50;
  int paintType = 0;
  int charstringType = 2;
  double fontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  bool hasFontMatrix = false;
  int uniqueId = 0;
  double fontBBox[4] = {0, 0, 0, 0};
  double strokeWidth = 0;
  int charsetOffset = 0;
  int encodingOffset = 0;
  int charStringsOffset = 0;
  int privateSize = 0;
  int privateOffset = 0;
  int registrySid = 0;
  int orderingSid = 0;
  int supplement = 0;
  int fdArrayOffset = 0;
  int fdSelectOffset = 0;
};

struct CffPrivateDict {
  double fontMatrix[6] = {0, 0, 0, 0, 0, 0};
  bool hasFontMatrix = false;
  int blueValues[14] = {};
  int blueValueCount = 0;
  int otherBlues[10] = {};
  int otherBlueCount = 0;
  int familyBlues[14] = {};
  int familyBlueCount = 0;
  int familyOtherBlues[10] = {};
  int familyOtherBlueCount = 0;
  double blueScale = 0.039625;
  int blueShift = 7;
  int blueFuzz = 1;
  double stdHW = 0;
  bool hasStdHW = false;
  double stdVW = 0;
  bool hasStdVW = false;
  double stemSnapH[12] = {};
  int stemSnapHCount = 0;
  double stemSnapV[12] = {};
  int stemSnapVCount = 0;
  bool forceBold = false;
  bool hasForceBold = false;
  double forceBoldThreshold = 0;
  int languageGroup = 0;
  double expansionFactor = 0.06;
  int initialRandomSeed = 0;
  int subrsPos = 0;  // absolute; 0 when the dict names no Subrs
  double defaultWidthX = 0;
  bool defaultWidthXIsReal = false;
  double nominalWidthX = 0;
  bool nominalWidthXIsReal = false;
};

class FoFiType1C : public FoFiBase {
 public:
  // A parser over bytes that stay the caller's (they must outlive it), or
  // null when the program cannot be read.
  static FoFiType1C* fromBuffer(const unsigned char* bytes, int length);
  // A parser owning the bytes of the file, or null.
  static FoFiType1C* fromFile(const char* path);
  ~FoFiType1C() override;

  // The first font's name; owned by the parser.
  const char* fontName() const;
  // The 256 glyph names of the built-in encoding (null where a code has
  // none); null for CID-keyed and synthetic fonts.
  const char* const* encoding() const { return encodingNames; }
  // For a CID-keyed font a new array (freed with freeBlock) of the glyph of
  // each CID up to the largest in the charset; null and 0 for other fonts.
  uint16_t* cidToGlyphMap(int* count) const;

  bool isCidKeyed() const { return top.firstOperator == kOpROS; }
  const CffTopDict& topDict() const { return top; }
  int privateDictCount() const { return privateDictTotal; }
  const CffPrivateDict& privateDict(int i) const { return privateDicts[i]; }
  int glyphs() const { return glyphCount; }
  // The glyph's SID (its CID in a CID-keyed font); g below glyphs().
  int charsetValue(int g) const { return charset[g]; }
  // The font dict of the glyph; always below privateDictCount().
  int fontDictOf(int g) const { return fdSelect ? fdSelect[g] : 0; }
  int globalSubrBias() const { return gsubrBias; }
  const CffIndex& charStringsIndex() const { return charStringsIdx; }
  const CffIndex& globalSubrIndex() const { return gsubrIdx; }

  // The text of a SID (NUL-terminated, at most 255 bytes) in buf; empty and
  // *ok cleared when the String INDEX has no such item.
  const char* sidString(int sid, char buf[256], bool* ok) const;
  // Reads the INDEX at pos; clears *ok when it is malformed.
  void readIndex(int64_t pos, CffIndex* index, bool* ok) const;
  // Locates item i of an INDEX; clears *ok when it lies outside it.
  void readIndexItem(const CffIndex& index, int i, CffIndexItem* item, bool* ok) const;
  // Reads the number or operator at pos into *token and returns the
  // position after it; DICT or charstring encoding. Clears *ok (and gives a
  // zero number) when the bytes run out.
  int64_t readToken(int64_t pos, bool charstring, CffToken* token, bool* ok) const;

  // PostScript forms of the font, for the PostScript device; names and
  // strings are written escaped (psNameText, psStringText). Type 2
  // charstrings become Type 1 ones with every subroutine expanded in place.
  //
  // A Type 1 font named psName (null keeps the font's own name), with
  // replacementEncoding (256 names, null where a code has none) instead of
  // the font's own when given; hex writes the encrypted part as hex lines.
  void writeType1(const char* psName, const char* const* replacementEncoding, bool hex, FoFiOutputFn out,
                  void* stream) const;
  // A CIDFont of type 0 named psName.
  void writeCidType0(const char* psName, FoFiOutputFn out, void* stream) const;
  // A Type 0 font named psName over Type 1 fonts of 256 CIDs each, named
  // psName followed by "_%02x" of the block.
  void writeType0(const char* psName, FoFiOutputFn out, void* stream) const;
  // The CID of each glyph when the font is written as a CID font: its
  // charset value in a CID-keyed font, its index in any other (whose
  // charset holds SIDs).
  int cidOfGlyph(int g) const { return isCidKeyed() ? charset[g] : g; }

  static constexpr int kOpROS = 3072 + 30;
  static constexpr int kOpSyntheticBase = 3072 + 20;
  // Operands one DICT operator may take; numbers beyond are dropped.
  static constexpr int kMaxOperands = 48;
  // Font dicts a CID-keyed font may use: its FD select bytes name no more.
  static constexpr int kMaxFontDicts = 256;

 private:
  FoFiType1C(const unsigned char* bytes, int length, bool owns);
  bool parseFont();
  void parseTopDict(const CffIndexItem& item);
  bool parseFontDict(const CffIndexItem& item, CffPrivateDict* pd);
  void parsePrivateDict(int64_t offset, int64_t size, CffPrivateDict* pd);
  bool parseFdSelect();
  bool parseCharset();
  bool parseEncoding();
  // Reads the DICT between pos and end, calling apply for each operator
  // with its operands; stops at the end, at a failed read, or when apply
  // returns false. Clears *ok only through apply.
  template <class Apply>
  void readDict(int64_t pos, int64_t end, Apply apply) const;
  void setEncodingName(int code, int sid, bool* ok);

  // Writing.
  // CIDs 0 .. count - 1 to glyphs (-1 without one), in a new block.
  int* buildCidMap(int* count) const;
  void writePrivateEntries(const CffPrivateDict& pd, EexecWriter* eexec, PsProgramWriter* clear) const;
  void writeEexecOpening(EexecWriter& eexec) const;
  void writeEexecClosing(EexecWriter& eexec, bool hex, FoFiOutputFn out, void* stream) const;
  // Appends the Type 1 form of glyph g (filler bytes first, not yet
  // encrypted) to buf with the glyph's private dict pd and subroutines.
  void convertGlyph(int g, const CffPrivateDict& pd, std::string* buf, CharstringConversion* conv) const;
  void convertCharstring(int64_t pos, int length, std::string* buf, const CffIndex* subrs, int subrBias,
                         const CffPrivateDict& pd, int depth, CharstringConversion* conv) const;
  void emitType1Glyph(EexecWriter& eexec, const char* glyphName, int g, const CffPrivateDict& pd,
                      CharstringConversion* conv) const;

  ByteString* name;
  const char** encodingNames;  // a shared table, or owned with its names
  bool ownsEncoding;
  CffIndex nameIdx;
  CffIndex topDictIdx;
  CffIndex stringIdx;
  CffIndex gsubrIdx;
  CffIndex charStringsIdx;
  CffTopDict top;
  CffPrivateDict* privateDicts;
  int privateDictTotal;
  int glyphCount;
  uint8_t* fdSelect;          // one font dict per glyph; CID-keyed fonts only
  const uint16_t* charset;    // one value per glyph
  bool ownsCharset;
  int gsubrBias;
};
