// The Unicode text of each character code of a font (a simple font's byte
// code or a composite font's CID). Built from a ToUnicode CMap, a character
// collection's cidToUnicode file, a unicodeToUnicode file, or 256 values
// found from glyph names. Reference counted: fonts share maps with the
// settings' caches.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class ByteString;
class CMapTokenizer;
class TextFileSource;

struct MultiUnicodeEntry {
  uint32_t code;
  uint32_t values[8];
  int count;  // 1 to 8
};

class CodeToUnicodeMap {
 public:
  // The cidToUnicode file at path (the settings join the bundle folder and
  // the configured name), one hexadecimal value per line for CIDs 0, 1, ...
  // Messages name the file by its configured name. Null when it does not open.
  static CodeToUnicodeMap* readCidToUnicodeFile(const ByteString* path,
                                                const ByteString* configuredName,
                                                const ByteString* collection);
  // A unicodeToUnicode file: lines of a code and 1 to 8 values. Null when it
  // does not open.
  static CodeToUnicodeMap* readUnicodeToUnicodeFile(const ByteString* path);
  static CodeToUnicodeMap* fromTable256(const uint32_t* values);
  // A ToUnicode CMap of a font with codes of codeWidth bits (8 or 16, or
  // kMixedCodeWidth for a font whose own CMap reads codes of one and of two
  // bytes); "usecmap" names are opened through files (which may be null).
  static CodeToUnicodeMap* fromToUnicodeCMap(const ByteString* text, int codeWidth,
                                             TextFileSource* files);
  CodeToUnicodeMap(const CodeToUnicodeMap&) = delete;
  CodeToUnicodeMap& operator=(const CodeToUnicodeMap&) = delete;

  // The code width of a ToUnicode CMap whose source codes are one or two
  // bytes each, as the font's embedded CMap gives them.
  static constexpr int kMixedCodeWidth = 0;

  // Parses a ToUnicode CMap into this map; its entries replace earlier ones.
  void mergeToUnicodeCMap(const ByteString* text, int codeWidth, TextFileSource* files);

  // A new map (reference count 1, same tag) with the same mappings: fonts
  // change a copy, never a map that a cache or another font shares.
  CodeToUnicodeMap* copy() const;

  void addRef() { ++refCount; }
  void release();

  const ByteString* tag() const { return mapTag; }
  uint32_t length() const { return tableLength; }

  // The values of the code (at most capacity of them), 0 when it has none.
  int lookup(uint32_t code, uint32_t* values, int capacity) const;
  // Maps the code (below length()) to n values, 1 to 8; replaces earlier
  // values of the code.
  void putMapping(uint32_t code, const uint32_t* values, int n);

  // Most "usecmap" files one ToUnicode CMap may read, nested.
  static constexpr int kMaxUseDepth = 8;
  // Most "usecmap" files one ToUnicode CMap may read in all; each is read
  // once.
  static constexpr int kMaxUseFiles = 64;
  // Most mappings one ToUnicode CMap may add, with those of its usecmap
  // files: far more than 16-bit codes need, few enough to parse quickly.
  static constexpr long kMaxToUnicodeMappings = 1L << 22;

 private:
  CodeToUnicodeMap(ByteString* tag, uint32_t length);
  ~CodeToUnicodeMap();

  // The "usecmap" files of one ToUnicode CMap: those being read, outermost
  // first, and all that were opened or looked for.
  struct UseCMapReading {
    std::string open[kMaxUseDepth];
    std::set<std::string> read;
  };
  void readCMapBody(CMapTokenizer* tokenizer, int codeWidth, TextFileSource* files,
                    UseCMapReading* reading, int depth);
  void useToUnicodeFile(const char* name, int codeWidth, TextFileSource* files,
                        UseCMapReading* reading, int depth);
  void addHexMapping(uint32_t code, const char* digits, int n, uint32_t offset);
  void growTable(uint32_t newLength);
  void setMulti(uint32_t code, const uint32_t* values, int n);

  ByteString* mapTag;
  uint32_t* table;
  int* multiIndex;  // per code: index into multi, -1 when none
  uint32_t tableLength;
  uint32_t tableCapacity;
  MultiUnicodeEntry* multi;
  int multiCount;
  int multiCapacity;
  long mappingBudget;  // left while a ToUnicode CMap is parsed
  int refCount;
};

// The most recently used maps by tag, most recent first.
class CodeToUnicodeMapCache {
 public:
  explicit CodeToUnicodeMapCache(int slotCount);
  ~CodeToUnicodeMapCache();
  CodeToUnicodeMapCache(const CodeToUnicodeMapCache&) = delete;
  CodeToUnicodeMapCache& operator=(const CodeToUnicodeMapCache&) = delete;

  // The map whose tag equals the name, with one more reference, or null.
  CodeToUnicodeMap* find(const ByteString* name);
  // Puts the map first (one more reference), dropping the least recent.
  void insert(CodeToUnicodeMap* map);

 private:
  CodeToUnicodeMap** slots;
  int slotCount;
};
