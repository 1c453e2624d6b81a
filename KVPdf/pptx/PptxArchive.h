// The .pptx archive, built part by part and published at its destination
// without ever replacing a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Every part goes into a spool file as it comes: parts given as text are
// deflated through one deflate stream reset from part to part (from a few
// megabytes into a part on, with a faster matcher), pictures
// (compressed already) are stored as they are. Only a few dozen bytes a
// part stay in memory: where its bytes lie in the spool, its sizes, CRC and
// name. Publishing copies the spooled bytes into a ZIP archive, entries in
// byte-wise order of their names; a part added again under a name replaces
// the earlier one. Sizes, offsets and entry counts past what the plain
// headers hold take zip64 records; a name outside ASCII is marked as UTF-8.
class PackageArchive {
 public:
  // spoolPath: a new file in a work folder of this process; removed with
  // the object.
  explicit PackageArchive(const std::string& spoolPath);
  // The same over a descriptor already open for reading and writing (taken
  // over), such as a device that refuses writes; spoolPath names it in
  // messages.
  PackageArchive(const std::string& spoolPath, int spoolDescriptor);
  ~PackageArchive();
  PackageArchive(const PackageArchive&) = delete;
  PackageArchive& operator=(const PackageArchive&) = delete;

  // False, with a reported error, when the spool cannot be made.
  bool isReady() const { return spool >= 0; }

  // False, with a reported error, when the spool cannot be written.
  bool addPart(const std::string& name, const std::string& bytes);
  // The same part given in pieces as they are made, so that a large part
  // never lies in memory whole: beginPart, any number of appendToPart, then
  // endPart, which records it. The archive's bytes are those of addPart with
  // the pieces joined. One part at a time; nothing else is added meanwhile.
  // After a failure the remaining pieces are ignored and endPart gives
  // false; a part that was begun is not recorded until endPart succeeds.
  void beginPart(const std::string& name);
  bool appendToPart(const char* data, size_t size);
  bool endPart();
  // Why the spool could not be written (such as "no space left on the
  // device of the folder '...'"); empty while nothing failed.
  const std::string& failure() const { return failureText; }
  // The error number of the spool write that failed; 0 while none did.
  int failureError() const { return failureNumber; }

  // A part stored as it is (a picture), written into the spool at once;
  // the caller need not keep its bytes. Its number (counted over every
  // part added, from 0) goes to number when given. False, with a reported
  // error, when the spool cannot take it.
  bool addStoredPart(const std::string& name, const char* data, size_t size, size_t* number = nullptr);
  // Whether part number holds exactly bytes, read back from the spool: a
  // repeat of a picture is told from one that merely shares its hash.
  bool partHolds(size_t number, const std::string& bytes);

  // Writes the archive into a new file in destination's folder, then moves
  // it onto destination, or onto "(1)", "(2)" ... when that name is taken
  // (PublishPolicy::kNumberedNeverReplace). True with the name written in
  // written; false with a reported error, and the temporary file removed,
  // on any failure. Nothing that exists is replaced, a folder no more than
  // a file.
  bool publish(const std::string& destination, std::string& written);

  // Sizes and offsets at or past limit take zip64 fields (normally those
  // past 32 bits): a test sees the zip64 records without gigabytes of
  // data.
  void setZip64LimitForTesting(uint64_t limit) { zip64Limit = limit; }
  // A part is deflated with a faster matcher once it passes this many
  // bytes (normally a few megabytes): lowered, a test sees the change
  // without megabytes of data.
  void setFastDeflateFromForTesting(uint64_t bytes) { fastDeflateFrom = bytes; }

  // 40 bytes a part: a package of a hundred thousand pictures keeps 4 MB
  // of them, and their names.
  struct Entry {
    uint64_t offset = 0;      // where its bytes begin in the spool
    uint64_t compressed = 0;  // how many there are
    uint64_t size = 0;        // its own size
    uint32_t crc = 0;
    uint32_t nameAt = 0;      // its name in the name pool
    uint16_t nameLength = 0;
    bool deflated = false;
  };

 private:
  bool flushSpool();
  bool writeArchive(int fd);
  bool deflatePiece(const char* data, size_t size, bool last);
  bool deflateFaster();
  // Runs deflate with flush until it has given all it has for now into the
  // pending bytes; deflate's last result.
  int deflateInto(int flush);
  // Says that the open part cannot be compressed; false.
  bool compressionFailed();
  // Appends bytes to the spool; false, with the failure noted, when the
  // spool refuses them.
  bool spoolBytes(const char* data, size_t size);
  // Reads size bytes at offset of the spool, wherever they lie (its file or
  // the pending bytes).
  bool readSpool(uint64_t offset, char* out, size_t size);
  // False, with the failure noted, when the name pool is full.
  bool recordEntry(const std::string& name, Entry entry);
  std::string nameOf(const Entry& entry) const { return namePool.substr(entry.nameAt, entry.nameLength); }

  // The part being added, between beginPart and endPart.
  std::string partName;
  Entry partEntry;
  bool partOpen = false;
  bool partFailed = false;
  bool partFast = false;  // past fastDeflateFrom, deflated faster

  std::string spoolPath;
  int spool = -1;
  uint64_t spoolSize = 0;     // bytes written to the spool file and pending
  std::string pending;        // spooled bytes not yet written
  struct Deflater;
  Deflater* deflater = nullptr;
  // In the order they came; a deque grows without copying what it holds.
  std::deque<Entry> entries;
  std::string namePool;        // their names, one after another
  uint64_t zip64Limit = 0xffffffffULL;
  uint64_t fastDeflateFrom;
  std::string failureText;
  int failureNumber = 0;
};
