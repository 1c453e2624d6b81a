// What one page's interpreter keeps so that repeated drawing does not repeat
// reading: the parsed objects of a tiling cell's content, run once per tile,
// the decoded samples of an image drawn more than once, the XObjects fetched
// through references, and the pixel maps of images.
//
// Every store is bounded in memory. Past a bound the interpreter falls back
// to reading (or building) again, which gives the same drawing.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "document/PdfObject.h"
#include "document/Stream.h"

class GfxImagePixelMap;
class XrefTable;

// What one page may keep: parsed cells, and decoded image samples.
const long long kKeptCellBytes = 32LL << 20;
const long long kKeptImageBytes = 64LL << 20;
const long long kKeptObjectBytes = 16LL << 20;
const int kKeptObjects = 4096;
const int kKeptPixelMaps = 256;

// The objects of a content stream in order, with the parser's position after
// each one (what error messages report).
class ParsedContents {
 public:
  ParsedContents() = default;
  ~ParsedContents();
  ParsedContents(const ParsedContents&) = delete;
  ParsedContents& operator=(const ParsedContents&) = delete;

  // Reads all of contents (a stream or an array of streams). Null when it
  // holds an inline image (its data is read by the image operator, not the
  // parser) or when its objects would take more than maxBytes.
  static ParsedContents* read(XrefTable* table, const PdfObject* contents, long long maxBytes);

  size_t size() const { return objects.size(); }
  const PdfObject& object(size_t i) const { return objects[i]; }
  FileOffset positionAfter(size_t i) const { return positions[i]; }
  // Memory the objects take, roughly.
  long long cost() const { return bytes; }

 private:
  std::vector<PdfObject> objects;
  std::vector<FileOffset> positions;
  long long bytes = 0;
};

// Parsed tiling cells of a page, found by where their stream starts in the
// document (one stream per start).
class ParsedContentsCache {
 public:
  explicit ParsedContentsCache(long long maxBytes) : maxBytes(maxBytes) {}

  // The parsed contents of a stream, read on its first use; null when the
  // stream cannot be kept (the caller reads it as it runs).
  std::shared_ptr<const ParsedContents> find(XrefTable* table, const PdfObject* contents);
  long long bytesKept() const { return used; }

 private:
  struct Entry {
    FileOffset start;
    std::shared_ptr<const ParsedContents> parsed;  // null: not keepable
  };
  std::vector<Entry> entries;  // most recently used first
  long long maxBytes;
  long long used = 0;
};

// Decoded samples of images drawn through a reference, for devices that read
// an image's samples and nothing else of its stream.
class DecodedImageCache {
 public:
  explicit DecodedImageCache(long long maxBytes) : maxBytes(maxBytes) {}

  // A stream over the first `bytes` decoded bytes of image (num, gen), whose
  // stream is str. Null on the image's first use (it is drawn from str, with
  // no extra cost for images drawn once) and when the samples do not fit the
  // bound. The caller deletes the result.
  Stream* samples(int num, int gen, Stream* str, long long bytes);
  long long bytesKept() const { return used; }
  // How many times an image's samples were decoded into the cache.
  int decodes() const { return decodeCount; }

 private:
  struct Entry {
    int uses = 0;
    bool kept = false;
    long long requested = 0;  // the byte count asked for when kept
    std::vector<char> data;
  };
  std::map<std::pair<int, int>, Entry> entries;
  long long maxBytes;
  long long used = 0;
  int decodeCount = 0;
};

// Objects fetched through references, for objects that a page draws again
// and again (the XObjects of a tiling cell are named once per tile). An
// object is the same whichever draw fetches it: kept objects are shared, so
// a stream is read by one draw at a time (a form cannot be drawn inside
// itself). Null objects are not kept.
class FetchedObjectCache {
 public:
  FetchedObjectCache(int maxObjects, long long maxBytes) : maxObjects(maxObjects), maxBytes(maxBytes) {}
  ~FetchedObjectCache();
  FetchedObjectCache(const FetchedObjectCache&) = delete;
  FetchedObjectCache& operator=(const FetchedObjectCache&) = delete;

  // The object the reference ref (of table) stands for; any other object
  // is copied as it is.
  void fetch(XrefTable* table, const PdfObject& ref, PdfObject* out);
  // dict[key], references resolved through the cache.
  void lookUp(const PdfDict* dict, const char* key, PdfObject* out);
  int objectsKept() const { return static_cast<int>(entries.size()); }
  int fetches() const { return fetchCount; }

 private:
  std::map<std::pair<int, int>, PdfObject> entries;
  int maxObjects;
  long long maxBytes;
  long long used = 0;
  int fetchCount = 0;
};

// Pixel maps of images drawn through a reference, built once each. Only a
// map that follows from the image alone is kept: one whose colour space
// comes from a resource name may differ with the resources in force, and is
// built on every draw.
class PixelMapCache {
 public:
  explicit PixelMapCache(int maxMaps) : maxMaps(maxMaps) {}
  ~PixelMapCache();
  PixelMapCache(const PixelMapCache&) = delete;
  PixelMapCache& operator=(const PixelMapCache&) = delete;

  // The kept map of image (num, gen), or null.
  GfxImagePixelMap* find(int num, int gen) const;
  // Keeps map for image (num, gen) and owns it from then on; false (the
  // caller keeps it) when the cache is full.
  bool keep(int num, int gen, GfxImagePixelMap* map);
  int mapsKept() const { return static_cast<int>(maps.size()); }

 private:
  std::map<std::pair<int, int>, GfxImagePixelMap*> maps;
  int maxMaps;
};
