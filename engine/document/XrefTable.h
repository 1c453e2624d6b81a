// The cross-reference table: maps object numbers to where the objects are
// stored, loads them on demand, and rebuilds itself by scanning the file
// when the file's own cross-reference data cannot be read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/FileKeywords.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "StopCheck.h"

enum XrefEntryKind { xrefEntryFree = 0, xrefEntryUncompressed = 1, xrefEntryCompressed = 2 };

struct XrefEntry {
  // Uncompressed: byte offset from the header. Compressed: number of the
  // object stream that holds the object.
  uint32_t offset;
  // Uncompressed or free: generation. Compressed: index in the object stream.
  int gen;
  XrefEntryKind kind;
};

// Object numbers are bounded by the format's limit before anything is
// allocated for them.
const int kMaxObjectNumber = 8388607;

class CompressedObjectStream;

// What a higher layer builds from one document's objects and keeps for the
// document's lifetime (the fonts its pages load): the table owns it and
// deletes it first, while the objects it was built from still resolve.
class XrefAttachment {
 public:
  virtual ~XrefAttachment() = default;
};

class XrefTable {
 public:
  // stop, when given, is asked while the whole file is scanned (a table
  // rebuilt, the keywords of a file whose stream lengths are wrong): a
  // true ends the scan, and a table being rebuilt then fails. It must stay
  // callable for the table's life.
  explicit XrefTable(BaseStream* stream, StopCheck stop = nullptr);
  ~XrefTable();
  XrefTable(const XrefTable&) = delete;
  XrefTable& operator=(const XrefTable&) = delete;

  bool isOk() const { return ok; }
  // The table was rebuilt by a scan of the file: its own could not be read.
  bool wasRebuilt() const { return rebuilt; }
  // A scan of the file was ended by the stop check.
  bool wasStopped() const { return stopped; }
  int errorCode() const { return errCode; }
  PdfObject* trailer() { return &trailerDict; }
  int rootNumber() const { return rootNum; }
  int rootGeneration() const { return rootGen; }
  int objectCount() const { return entryCount; }
  // Objects parsed out of object streams so far (each is parsed when it is
  // first asked for, and again only after its stream left the cache).
  long long compressedObjectsParsed() const { return compressedParsed; }
  void noteCompressedObjectParsed() { ++compressedParsed; }
  // Decoding passes over object streams so far: one for each object stream
  // parsed, and, when no work file could be made for a stream too large to
  // keep whole, one for each object read from it.
  long long objectStreamsDecoded() const { return objStreamsDecoded; }
  void noteObjectStreamDecoded() { ++objStreamsDecoded; }
  const XrefEntry* entry(int num) const { return num >= 0 && num < entryCount ? &entries[num] : nullptr; }
  bool isEncrypted() const { return encrypted; }

  // The object (num, gen); null when it is missing or cannot be read. An
  // entry whose offset does not lead to the object's header is looked for
  // again among the headers a scan of the file finds, before it counts as
  // missing.
  PdfObject* loadObject(int num, int gen, PdfObject* out);
  // True when (num, gen) loads as null because the object cannot be read;
  // false when it loads, is written as null, or is null by the format's
  // rule: a free entry, a number past the table or another generation, in
  // a table that was read whole. A rebuilt table promises only what it
  // found, so there every object that does not load is lost.
  bool objectLost(int num, int gen);

  // encryptMetadata false: the file's Metadata streams are stored in clear
  // text and are read without the key.
  void setEncryption(int permissionFlags, bool ownerPasswordOk, const unsigned char* fileKey, int keyLength,
                     int encryptionVersion, bool encryptMetadata = true);
  bool mayPrint(bool ignoreOwnerPassword = false) const;
  bool mayChange(bool ignoreOwnerPassword = false) const;
  bool mayCopy(bool ignoreOwnerPassword = false) const;
  bool mayAddNotes(bool ignoreOwnerPassword = false) const;

  PdfObject* docInfo(PdfObject* out);
  PdfObject* docInfoRaw(PdfObject* out);

  // Where the data of a stream of the file that starts at start ends when
  // its Length does not say (see FileKeywords::streamEnd), from one scan of
  // the whole file made on the first call.
  FileOffset streamEnd(FileOffset start, bool* keyword);

  // The fonts loaded for this document's pages (engine/fonts), or null
  // before the first; setFontCache takes over the cache.
  XrefAttachment* fontCache() const { return fonts; }
  void setFontCache(XrefAttachment* cache);

 private:
  FileOffset findStartXref();
  bool readSection(FileOffset offset, FileOffset* next, bool* hasNext, bool followPrev);
  bool readClassicTable(class PdfParser* parser, FileOffset* next, bool* hasNext);
  bool readCrossRefStream(PdfObject* streamObj, FileOffset* next, bool* hasNext);
  bool readCrossRefStreamPart(Stream* str, int first, int count, const int* widths);
  bool growEntries(long long needed);
  // Scans the file for its keywords unless that was done; false when the
  // stop check ended the scan.
  bool scanKeywords();
  // Loads the uncompressed object (num, gen) whose header stands at
  // offset (from the file's start); *found false when no such header is
  // there.
  PdfObject* loadAt(FileOffset offset, int num, int gen, PdfObject* out, bool* found);
  PdfObject* fetch(int num, int gen, PdfObject* out, bool* lost);
  bool reconstruct();
  bool growRebuiltEntries(long long num);
  // Where the scan of the file met a header: into scannedHeaders.
  void takeHeader(const FileKeywords::Header& h);
  // The value of the integer object num gen at the header the scan met for
  // it so far, or -1.
  long long scannedInteger(long long num, long long gen);
  // Where the last header of num with the highest generation stands (the
  // object a rebuilt table would take); false when there is none.
  bool scannedHeader(int num, FileOffset* at, int* gen) const;
  // A rebuilt table's root when the scan found no trailer: a cross-reference
  // stream's dictionary, else the catalog found by its type among the
  // objects of typed (those whose first lines name such a type).
  bool findRootWithoutTrailer(const std::vector<int>& typed);
  bool alreadyRead(FileOffset offset);
  bool permits(int bit, bool ignoreOwnerPassword) const;
  // The parsed object stream, from the cache or parsed now and cached.
  // Shared: a load nested in parsing one of its objects may push it out of
  // the cache.
  std::shared_ptr<CompressedObjectStream> objectStream(int objStreamNum);
  // Drops the least recently used streams past the cache's bounds, never
  // the one in front; each whose decoded data was kept whole goes on, read
  // from the spill file (see spill).
  void trimObjectStreams();
  void dropObjectStreams();
  // Writes the data of an object stream pushed out of the cache to the
  // spill file, and keeps a stream that reads it from there; nothing when
  // the data was not kept whole or cannot be written.
  void spill(const std::shared_ptr<CompressedObjectStream>& old);
  struct SpilledStream;
  // Puts stream into where, dropping the least recently used ones while
  // their costs in bytes pass bound.
  void park(std::unordered_map<int, SpilledStream>& where, long long& bytes,
            const std::shared_ptr<CompressedObjectStream>& stream, long long bound);
  // Where bytes were written at the end of the spill file; -1 when they
  // could not be (no work file, a full disk, the file's bound reached).
  long long appendToSpillFile(const std::vector<char>& bytes);

  BaseStream* str;
  FileOffset start;
  XrefEntry* entries;
  int entryCount;
  int rootNum;
  int rootGen;
  bool ok;
  int errCode;
  PdfObject trailerDict;
  FileOffset lastStartXref;
  StopCheck stopCheck;
  bool rebuilt = false;
  // Entries that point off are looked for again only once the table is
  // made: while it is read, a root that does not load asks for the rebuild.
  bool repairs = false;
  bool stopped = false;
  FileKeywords keywords;
  // The headers the scan found, as the entries of a rebuilt table: the
  // table itself when it is rebuilt, else what mends entries that point
  // off. Headers whose numbers are past the format's limits are counted.
  XrefEntry* scannedHeaders = nullptr;
  int scannedCount = 0;
  // Beside them, the value of each object that is a count written out
  // (-1: another object, or one the scan could not read so).
  std::vector<int32_t> scannedIntegers;
  long long badHeaders = 0;
  // Offsets of the sections read, so that a chain of Prev and XRefStm
  // entries reads each once however long it is.
  std::unordered_set<FileOffset> sectionsRead;
  // Parsed object streams, most recently used first, within
  // engineLimits.objectStreamCacheMaxStreams and ...MaxBytes: the objects
  // of a page are spread over several object streams, and parsing one again
  // for every object costs more than everything else a page needs.
  std::vector<std::shared_ptr<CompressedObjectStream>> objStreams;
  long long objStreamBytes;
  // Object streams pushed out of the cache whose decoded data went to the
  // spill file: their objects are read from there, and the streams are
  // never decoded again, however the pages alternate between streams that
  // cannot all be kept. Only their headers stay in memory, within the
  // cache's byte bound (the least recently used go first); the file, one
  // for the document, within 16 times that bound.
  struct SpilledStream {
    std::shared_ptr<CompressedObjectStream> stream;
    long long lastUse;
  };
  std::unordered_map<int, SpilledStream> spilled;
  long long spilledBytes = 0;
  // Object streams pushed out of the cache that the spill file had no room
  // for (a full work disk): kept whole in memory instead, within
  // engineLimits.objectStreamHeldMaxBytes.
  std::unordered_map<int, SpilledStream> held;
  long long heldBytes = 0;
  long long spillUses = 0;
  FILE* spillFile = nullptr;
  long long spillSize = 0;
  bool spillFailed = false;
  long long compressedParsed = 0;
  long long objStreamsDecoded = 0;
  XrefAttachment* fonts;
  // Objects being loaded right now: a load that comes back to one of them
  // (a Length that refers to its own stream, an object stream inside
  // itself) gives null instead of recursing.
  std::vector<int> loading;

  bool encrypted;
  bool encryptMeta;
  // The encryption dictionary's object, which is read without the key.
  int encryptNum;
  int encryptGen;
  int permFlags;
  bool ownerPwOk;
  unsigned char fileKey[16];
  int keyLength;
  int encVersion;
};
