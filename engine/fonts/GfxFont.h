// The fonts of a page: one GfxFont per font resource, built from its font
// dictionary. A font turns the bytes of a text string into character codes,
// Unicode text and glyph advances, and carries what the devices need to draw
// or describe its glyphs (kind, names, descriptor flags, matrix, box,
// ascent and descent, the embedded or external font program).
//
// Gfx8BitFont covers the simple fonts (one byte per code: Type 1, Type 1C,
// TrueType, Type 3 and fonts of unknown subtype); GfxCIDFont the composite
// (Type 0) fonts whose codes pass through a CMap to CIDs. Fonts are made by
// GfxFontTable (GfxFontTable.h) and are immutable once built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/ByteString.h"
#include "document/PdfObject.h"

class CMyMap;
class CodeToUnicodeMap;
class FoFiTrueType;
class XrefTable;

// Kinds 5 to 7 are composite (GfxCIDFont), the others simple (Gfx8BitFont).
enum class GfxFontKind {
  unknown = 0,
  type1 = 1,        // "Type1", "MMType1"
  type1C = 2,       // "Type1C", or Type 1 with a Type1C font file
  type3 = 3,        // "Type3"
  trueType = 4,     // "TrueType"
  cidType0 = 5,     // descendant "CIDFontType0"
  cidType0C = 6,    // descendant "CIDFontType0" with a CIDFontType0C file
  cidTrueType = 7   // descendant "CIDFontType2"
};

// Font-descriptor flag bits.
const int kFontFlagFixedWidth = 1 << 0;
const int kFontFlagSerif = 1 << 1;
const int kFontFlagSymbolic = 1 << 2;
const int kFontFlagItalic = 1 << 6;
const int kFontFlagBold = 1 << 18;

class GfxFont {
 public:
  // The font of one font dictionary, never null: the caller tests isOk()
  // and deletes a font that is not ok.
  static GfxFont* fromFontDict(XrefTable* table, const char* tag, PdfRef id, PdfDict* fontDict);

  virtual ~GfxFont();
  GfxFont(const GfxFont&) = delete;
  GfxFont& operator=(const GfxFont&) = delete;

  virtual bool isComposite() const { return false; }
  // 0 horizontal, 1 vertical.
  virtual int writingMode() const { return 0; }

  // Decodes the character at the start of the bytes (length >= 1): its code,
  // up to unicodeCapacity Unicode values and their count, the advance (dx,
  // dy) and the offset of the glyph origin from the pen (originX, originY,
  // non-zero only in vertical writing), all in text space units per unit of
  // font size. Returns the number of bytes the character takes (at least 1).
  virtual int decodeNextChar(const char* bytes, int length, unsigned int* code, uint32_t* unicode,
                             int unicodeCapacity, int* unicodeCount, double* dx, double* dy,
                             double* originX, double* originY) = 0;

  // The font program of the embedded font-file stream, in a new buffer that
  // the caller frees with freeBlock; null when there is none, it is empty or
  // it is too large. A reference that leads to no stream is dropped, so the
  // font counts as not embedded afterwards.
  unsigned char* readEmbeddedFontFile(XrefTable* table, int* length);
  // The whole external font file in a new buffer (freeBlock), or null when
  // it cannot be read whole or is too large.
  unsigned char* readExternalFontFile(int* length);

  // True when the resource name equals the tag (byte comparison).
  bool matches(const char* resourceName) const;

  bool isOk() const { return ok; }
  // Says, once, what replaced the parts its dictionary lacks or names
  // wrong (kept from when it was built): called where its text is first
  // shown, so that a page that only lists the font names nothing.
  void reportReplacements();
  const std::vector<std::string>& replacements() const { return replacementNotes; }
  const ByteString* tag() const { return fontTag; }
  PdfRef id() const { return fontId; }
  // The BaseFont name; for a simple font the standard font's name when the
  // written name is one of its aliases. Null when the dictionary has none.
  const ByteString* name() const { return fontName; }
  const ByteString* nameAsWritten() const { return writtenName; }
  GfxFontKind kind() const { return fontKind; }
  int flags() const { return fontFlags; }
  bool isFixedWidth() const { return (fontFlags & kFontFlagFixedWidth) != 0; }
  bool isSerif() const { return (fontFlags & kFontFlagSerif) != 0; }
  bool isSymbolic() const { return (fontFlags & kFontFlagSymbolic) != 0; }
  bool isItalic() const { return (fontFlags & kFontFlagItalic) != 0; }
  bool isBold() const { return (fontFlags & kFontFlagBold) != 0; }
  // The descriptor's FontName, or the name found inside the font program.
  const ByteString* embeddedName() const { return embeddedFontName; }
  // Number and generation -1 when the font has no embedded program.
  PdfRef embeddedFileRef() const { return embeddedRef; }
  const ByteString* externalFile() const { return externalPath; }
  const double* fontMatrix() const { return matrix; }
  const double* bbox() const { return box; }
  double missingWidth() const { return missingW; }
  // Ascent and descent in text-space units (descent negative), from the
  // descriptor unless it spans less than half an em, which reads as a
  // descriptor in the wrong units: then the standard metrics of the font
  // (its built-in ones, else 0.95 and -0.35). Every writer that sizes lines
  // of text reads them here.
  double ascent() const { return fontAscent; }
  double descent() const { return fontDescent; }

  // The most bytes of a font program, embedded or external, that a font
  // reads: large CJK programs stay well below it.
  static constexpr int kMaxFontFileBytes = 64 * 1024 * 1024;
  // The most bytes of a ToUnicode stream that a font reads.
  static constexpr int kMaxToUnicodeBytes = 64 * 1024 * 1024;

 protected:
  // Takes over the name.
  GfxFont(const char* tag, PdfRef id, ByteString* name);

  void readFontDescriptor(XrefTable* table, PdfDict* fontDict);
  void findExternalFontFile();
  // The font dictionary's ToUnicode CMap, merged into existing when given
  // (which is then returned), else a new map; null without a ToUnicode
  // stream. The stream's text is appended to text when given.
  CodeToUnicodeMap* readToUnicodeCMap(PdfDict* fontDict, int codeBits, CodeToUnicodeMap* existing,
                                      ByteString* text = nullptr);
  // Keeps a message for reportReplacements.
  void noteReplacement(const char* format, ...) __attribute__((format(printf, 2, 3)));

  ByteString* fontTag;
  PdfRef fontId;
  ByteString* fontName;
  ByteString* writtenName;  // may be the same object as fontName
  GfxFontKind fontKind;
  int fontFlags;
  ByteString* embeddedFontName;
  PdfRef embeddedRef;
  ByteString* externalPath;
  double matrix[6];
  double box[4];
  double missingW;
  double fontAscent;
  double fontDescent;
  bool ok;
  std::vector<std::string> replacementNotes;
  bool replacementsReported = false;
};

struct BuiltinFontMetrics;

class Gfx8BitFont : public GfxFont {
 public:
  Gfx8BitFont(XrefTable* table, const char* tag, PdfRef id, ByteString* name, GfxFontKind kind,
              PdfDict* fontDict);
  ~Gfx8BitFont() override;

  int decodeNextChar(const char* bytes, int length, unsigned int* code, uint32_t* unicode,
                     int unicodeCapacity, int* unicodeCount, double* dx, double* dy,
                     double* originX, double* originY) override;

  // The map of the 256 codes to Unicode with one more reference: the caller
  // releases it.
  CodeToUnicodeMap* unicodeMap();
  // A new table of the glyph index of each of the 256 codes in the parsed
  // TrueType program of this font (freeBlock).
  unsigned short* buildCodeToGlyphMap(const FoFiTrueType* file) const;

  // The 256 glyph names of the final encoding, null where a code has none.
  const char* const* glyphNames() const { return names; }
  const double* widths() const { return codeWidths; }
  double width(int code) const { return codeWidths[code & 0xff]; }
  bool hasEncoding() const { return hasEnc; }
  bool usesMacRomanEncoding() const { return usesMacRomanEnc; }

  // Type 3 fonts: the CharProcs dictionary, or null.
  PdfDict* glyphProcedures() const { return charProcs.isDict() ? charProcs.getDict() : nullptr; }
  // The glyph procedure of the code (references resolved) in out, or null.
  PdfObject* glyphProcedure(int code, PdfObject* out) const;
  // Type 3 fonts: the Resources dictionary, or null.
  PdfDict* type3Resources() const { return resources.isDict() ? resources.getDict() : nullptr; }

 private:
  void buildEncoding(XrefTable* table, PdfDict* fontDict, const BuiltinFontMetrics* builtin);
  void buildUnicodeMap(PdfDict* fontDict);
  void buildWidths(PdfDict* fontDict, const BuiltinFontMetrics* builtin);
  void setName(int code, const char* name, bool owned);

  const char* names[256];
  bool ownsName[256];
  CodeToUnicodeMap* toUnicode;
  bool hasEnc;
  bool usesMacRomanEnc;
  double codeWidths[256];
  PdfObject charProcs;
  PdfObject resources;
};

struct CidWidthException {
  uint32_t first;
  uint32_t last;
  double width;
};

struct CidVerticalException {
  uint32_t first;
  uint32_t last;
  double height;
  double originX;
  double originY;
};

class GfxCIDFont : public GfxFont {
 public:
  GfxCIDFont(XrefTable* table, const char* tag, PdfRef id, ByteString* name, PdfDict* fontDict);
  ~GfxCIDFont() override;

  bool isComposite() const override { return true; }
  int writingMode() const override;

  int decodeNextChar(const char* bytes, int length, unsigned int* code, uint32_t* unicode,
                     int unicodeCapacity, int* unicodeCount, double* dx, double* dy,
                     double* originX, double* originY) override;

  // The map of CIDs to Unicode with one more reference (the caller
  // releases it), or null.
  CodeToUnicodeMap* unicodeMap();
  // The CMap's character collection ("Registry-Ordering"), owned by the
  // CMap; null without a CMap.
  const ByteString* collectionName() const;
  // The glyph index of each CID of a CID TrueType font, or null for the
  // identity.
  const unsigned short* cidToGlyph() const { return cidToGid; }
  int cidToGlyphLength() const { return cidToGidLength; }

  double defaultWidth() const { return defWidth; }
  double defaultHeight() const { return defHeight; }
  double defaultOriginY() const { return defOriginY; }
  int widthExceptionCount() const { return widthCount; }
  const CidWidthException* widthExceptions() const { return widthExcs; }
  int verticalExceptionCount() const { return verticalCount; }
  const CidVerticalException* verticalExceptions() const { return verticalExcs; }

  // The most entries a CIDToGIDMap stream gives: one per 16-bit CID.
  static constexpr int kMaxCidToGlyphEntries = 65536;
  // The most width (W) or vertical metric (W2) entries a font keeps: twice
  // one per 16-bit CID.
  static constexpr int kMaxMetricEntries = 131072;
  // The most bytes of an embedded CMap stream a font reads: the largest
  // CMaps of the character collections are a few hundred kilobytes.
  static constexpr int kMaxEmbeddedCMapBytes = 8 * 1024 * 1024;

 private:
  bool build(XrefTable* table, PdfDict* fontDict);
  // The CMap of an embedded CMap stream, or null (with a message) when it
  // maps no code.
  CMyMap* readEmbeddedCMap(PdfObject* stream, const ByteString* collection);
  void readCidToGlyphMap(PdfDict* descendant);
  void readWidths(PdfDict* descendant);
  void readVerticalMetrics(PdfDict* descendant);
  void addWidth(uint32_t first, uint32_t last, double width);
  void addVertical(uint32_t first, uint32_t last, double height, double vx, double vy);

  CMyMap* cMap;
  CodeToUnicodeMap* toUnicode;
  double defWidth;
  double defHeight;
  double defOriginY;
  CidWidthException* widthExcs;
  int widthCount;
  int widthCapacity;
  CidVerticalException* verticalExcs;
  int verticalCount;
  int verticalCapacity;
  unsigned short* cidToGid;
  int cidToGidLength;
  // The ToUnicode map is looked up by the code's bytes, not its CID.
  bool unicodeByCode;
  // ToUnicode names the identity over an identity CMap: a code's bytes are
  // its Unicode value.
  bool unicodeIsCode;
};
