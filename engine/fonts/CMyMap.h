// A CMap of a composite font: turns the bytes of a text string into CIDs
// through a tree of 256-way nodes, one level per code byte. Read from the
// CMap files of a character collection, or an identity map for "Identity",
// "Identity-H" and "Identity-V". Shared through a cache of four maps.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/RecentMaps.h"

class ByteString;
class CMapTokenizer;
class CMyMapCache;
class TextFileSource;

struct CMyMapNodeArray;

// A leaf holds a CID (0 when the code is not assigned); a branch has
// children.
struct CMyMapNode {
  uint32_t cid;
  CMyMapNodeArray* children;
};

// 256 nodes. Arrays are shared between branches whose subtrees are equal
// (the code spaces make many alike) and between a map and the maps that use
// it; one is copied before it is changed while others use it.
struct CMyMapNodeArray {
  int users;
  CMyMapNode nodes[256];
};

class CMyMap {
 public:
  // The map of that name, read from the collection's CMap folders; null (and
  // a message) when it cannot be found. Called by CMyMapCache::acquire.
  static CMyMap* load(CMyMapCache* cache, const ByteString* collection,
                      const ByteString* cMapName, TextFileSource* files);
  // A map read from CMap text of a document (a font's embedded CMap
  // stream), after the map usedName names when given (the stream's
  // "UseCMap"); its "usecmap" names are found through the cache. The map is
  // the caller's alone: its name may be any map's. Null when the text
  // assigns no code at all, so that the caller can read the codes another
  // way.
  static CMyMap* fromText(CMyMapCache* cache, const ByteString* collection, const ByteString* cMapName,
                          const char* text, int length, const ByteString* usedName, TextFileSource* files);
  // An identity map of the collection (two bytes per code, CID = code),
  // made whatever the CMap folders hold.
  static CMyMap* identity(const ByteString* collection, int wMode);
  // A map that reads codes of the lengths the code space ranges of a
  // font's ToUnicode CMap text give, CID = code; the caller's alone. Null
  // when the text has no code space.
  static CMyMap* fromCodeSpace(const ByteString* collection, const ByteString* cMapName, int wMode,
                               const char* text, int length);
  CMyMap(const CMyMap&) = delete;
  CMyMap& operator=(const CMyMap&) = delete;

  void addRef() { ++refCount; }
  void release();

  const ByteString* collection() const { return collectionName; }
  const ByteString* mapName() const { return name; }
  int writingMode() const { return wMode; }
  // For a map its maker alone holds (CMyMap::fromText): the writing mode
  // its stream's dictionary gives.
  void setWritingMode(int mode) { wMode = mode; }
  bool isIdentity() const { return codeTree == nullptr; }
  // What a map made for a name the CMap folders lack knows of the codes.
  enum class StandIn {
    none,       // read as written (a file, a document's text, the identity)
    byName,     // the name says how the codes are written (Shift-JIS, UTF-16, UTF-8)
    asciiBytes  // the name says nothing: ASCII bytes are one-byte codes, others two
  };
  StandIn standIn() const { return standInKind; }
  bool matches(const ByteString* collection, const ByteString* cMapName) const;
  int nodeArrayCount() const { return nodeArrays; }

  // The CID of the code at the start of the bytes and the number of bytes
  // it takes (length must be at least 1).
  uint32_t lookupCid(const unsigned char* bytes, int length, int* used) const;

  // Most node arrays one map may make (16 MiB); the largest Adobe CMap
  // needs under a thousand.
  static constexpr int kMaxNodeArrays = 4096;
  // Most runs of a last byte that one range spanning higher bytes may
  // assign: all of a two-byte code space.
  static constexpr uint32_t kMaxRangePrefixes = 256;
  // Most codes one map assigns through such ranges: sixteen two-byte code
  // spaces.
  static constexpr uint64_t kMaxSpannedCodes = 16 * 65536;
  // Most maps one "usecmap" chain may load at once.
  static constexpr int kMaxUseDepth = 8;

 private:
  CMyMap(const ByteString* collection, const ByteString* cMapName, bool identity, int wMode);
  ~CMyMap();

  // A map for a name the CMap folders lack, made from a map of the
  // collection by what the name says of its codes; null when none fits.
  static CMyMap* substitute(CMyMapCache* cache, const ByteString* collection, const ByteString* cMapName,
                            TextFileSource* files);
  // The codes of a map of UTF-16 codes, written as UTF-8.
  void addUtf8Codes(const CMyMap* from);
  // Bytes below 0x80 as one-byte codes of those characters (their CIDs in
  // a map of UTF-16 codes), others as two-byte codes, CID = code.
  void addAsciiCodes(const CMyMap* from);
  void parse(CMapTokenizer* tokenizer, CMyMapCache* cache, TextFileSource* files);
  // Whether some code has a CID or longer codes: a map that assigns
  // nothing tells nothing about the codes.
  bool assignsCodes() const;
  // The codes of a code space range, CID = code.
  void addCodesAsCids(uint32_t low, uint32_t high, int nBytes);
  // Sorts and merges the ranges addCodesAsCids kept, for inCodeRanges.
  void sortCodeRanges();
  // Whether a code of that many bytes lies in a range addCodesAsCids kept.
  bool inCodeRanges(uint32_t code, int nBytes) const;
  void useMap(CMyMapCache* cache, const char* usedName, TextFileSource* files);
  void copyTree(CMyMapNodeArray* dest, const CMyMapNodeArray* src);
  void addCodeSpace(CMyMapNodeArray* nodes, uint32_t low, uint32_t high, int nBytes);
  void addCids(uint32_t low, uint32_t high, int nBytes, uint32_t firstCid);
  // The codes low..high, which differ in their last byte only; the range
  // they come from is named in a message. False when the code space has no
  // branch for them.
  bool addCidRun(uint32_t low, uint32_t high, int nBytes, uint32_t firstCid, uint32_t rangeLow, uint32_t rangeHigh);
  CMyMapNodeArray* newNodeArray();
  bool makeUnique(CMyMapNode* branch);
  static void releaseNodes(CMyMapNodeArray* nodes);

  ByteString* collectionName;
  ByteString* name;
  int wMode;
  CMyMapNodeArray* codeTree;  // null for an identity map
  int nodeArrays;             // made by this map
  bool reportedTooLarge;
  uint64_t spannedCodes;  // codes assigned by ranges across higher bytes
  StandIn standInKind;
  // Parsing gives each code of the code space ranges itself as its CID
  // (CMyMap::fromCodeSpace).
  bool codeSpaceCids;
  // The code space ranges whose codes are their own CIDs, by length, then
  // by first code; looked up where a leaf has no CID of its own.
  struct CodeRange {
    uint32_t low;
    uint32_t high;
    int nBytes;
  };
  std::vector<CodeRange> codeRanges;
  int refCount;
};

class CMyMapCache {
 public:
  CMyMapCache();
  CMyMapCache(const CMyMapCache&) = delete;
  CMyMapCache& operator=(const CMyMapCache&) = delete;

  // The map with one more reference for the caller, loading it when it is
  // not cached; null when it cannot be had. A map that is still being loaded
  // (a "usecmap" loop) cannot be had.
  CMyMap* acquire(const ByteString* collection, const ByteString* cMapName,
                  TextFileSource* files);

  static constexpr int kSlots = 4;

 private:
  friend class CMyMap;
  // A map is being read as the source of another's substitute
  // (CMyMap::substitute).
  bool readingSource;
  RecentMaps<CMyMap, kSlots> slots;
  // The names of the maps being loaded, innermost last.
  const ByteString* loading[CMyMap::kMaxUseDepth];
  int loadingDepth;
};
