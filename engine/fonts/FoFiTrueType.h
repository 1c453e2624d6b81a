// A TrueType font program ("glyf" outlines) held in memory: its table
// directory, cmap subtables and post-table glyph names, read once when the
// parser is built. Every read is bounded by the bytes the parser has.
#pragma once

#include <cstdint>

#include "fonts/FoFiBase.h"
#include "fonts/PsText.h"

class StringHash;

struct TrueTypeTableEntry {
  uint32_t tag;  // four characters, big-endian
  uint32_t checksum;
  int offset;    // from the start of the file; offset + length <= file length
  int writtenOffset;
  int length;
};

struct TrueTypeCmapEntry {
  int platform;
  int encoding;
  int offset;  // absolute position of the subtable
  int length;  // the subtable's own length field
  int format;
};

class FoFiTrueType : public FoFiBase {
 public:
  // A parsed font over bytes that stay the caller's and must outlive it;
  // null when the bytes are no TrueType font the parser can read.
  static FoFiTrueType* fromBuffer(const unsigned char* bytes, int length);
  // A parsed font owning the bytes of the file; null when the file cannot be
  // read or parsed.
  static FoFiTrueType* fromFile(const char* path);
  ~FoFiTrueType() override;

  int cmapCount() const { return cmapEntryCount; }
  int cmapPlatform(int i) const;
  int cmapEncoding(int i) const;
  // Index of the first subtable with these ids, or -1.
  int findCmap(int platform, int encoding) const;
  // Glyph of the code in subtable i (formats 0, 4 and 6), 0 when absent.
  int glyphForCode(int i, int code) const;
  // Glyph named so by the post table, 0 when unknown or without names.
  int glyphForName(const char* name) const;
  // From the OS/2 fsType: 2 editable, 1 print and preview, 0 restricted,
  // 3 installable; 4 without a readable OS/2 table.
  int embeddingRights() const;

  int glyphs() const { return glyphCount; }
  int indexToLocFormat() const { return locaFormat; }
  const int* boundingBox() const { return bbox; }
  int tableCount() const { return tableEntryCount; }
  const TrueTypeTableEntry* table(int i) const { return &tables[i]; }
  // Index of the first table with the tag, or -1.
  int findTable(const char* tag) const;

  // PostScript forms of the font, for the PostScript device. Names are
  // written escaped (psNameText). A Type 42 font of 256 codes: glyphNames
  // (256 entries, null where a code has none) or null for names "cXX",
  // codeToGlyph the glyph of each code.
  void writeType42(const char* psName, const char* const* glyphNames, const unsigned short* codeToGlyph,
                   FoFiOutputFn out, void* stream) const;
  // A CIDFont of type 2; cidMap (cidCount entries, at most kMaxCids used)
  // gives the glyph of each CID, null for the identity. vertical adds
  // "vhea" and "vmtx" tables when the font has none.
  void writeCidType2(const char* psName, const unsigned short* cidMap, int cidCount, bool vertical,
                     FoFiOutputFn out, void* stream) const;
  // A Type 0 font over Type 42 fonts of 256 CIDs each, sharing one sfnts
  // array named psName followed by "_sfnts".
  void writeType0(const char* psName, const unsigned short* cidMap, int cidCount, bool vertical,
                  FoFiOutputFn out, void* stream) const;
  // The TrueType table checksum: the bytes as big-endian 32-bit words, the
  // last one padded with zeros, summed modulo 2^32.
  static uint32_t tableChecksum(const unsigned char* data, int64_t length);

  // CIDs a written CID font covers: one per 16-bit value.
  static constexpr int kMaxCids = 65536;

 private:
  FoFiTrueType(const unsigned char* bytes, int length, bool owns);
  void parse();
  void readPostTable();
  bool readPostFormat2(int64_t tablePos);
  void writeSfnts(const char* arrayName, bool vertical, FoFiOutputFn out, void* stream) const;
  void writeFontBBoxLine(FoFiOutputFn out, void* stream) const;

  TrueTypeTableEntry* tables;
  int tableEntryCount;
  TrueTypeCmapEntry* cmaps;
  int cmapEntryCount;
  int glyphCount;
  int locaFormat;
  int bbox[4];
  StringHash* nameToGlyph;
  bool parsedOk;
};
