// A TrueType font program ("glyf" outlines) held in memory: its table
// directory, cmap subtables and post-table glyph names, read once when the
// parser is built. Every read is bounded by the bytes the parser has.
#pragma once

#include <cstdint>

#include "fonts/FoFiBase.h"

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

 private:
  FoFiTrueType(const unsigned char* bytes, int length, bool owns);
  void parse();
  void readPostTable();
  bool readPostFormat2(int64_t tablePos);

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
