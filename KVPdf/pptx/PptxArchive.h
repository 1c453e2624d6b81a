// The .pptx archive, built part by part and published at its destination
// without ever replacing a file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Parts given as bytes are deflated as they come, through one deflate stream
// reset from part to part, into a spool file, so that only their sizes stay
// in memory; pictures, compressed already, are stored from where they lie
// when the archive is written: their files, or the bytes held in memory for
// them (holdFileBytes). Entries go into the archive in byte-wise
// order of their names; a part added again under a name replaces the
// earlier one.
class PackageArchive {
 public:
  // spoolPath: a new file in a work folder of this process; removed with
  // the object.
  explicit PackageArchive(const std::string& spoolPath);
  // The same over a descriptor already open for writing (taken over), such
  // as a device that refuses writes; spoolPath names it in messages.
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
  // A picture stored as it is: the file at path, or the bytes held for it,
  // which the archive keeps from here on.
  void addStoredFile(const std::string& name, const std::string& path);
  // The same when the bytes held for path were looked up already: held, or
  // the file at path when null.
  void addStoredFile(const std::string& name, const std::string& path, std::shared_ptr<const std::string> held);

  // Writes the archive into a new file in destination's folder, then moves
  // it onto destination, or onto "(1)", "(2)" ... when that name is taken
  // (PublishPolicy::kNumberedNeverReplace). True with the name written in
  // written; false with a reported error, and the temporary file removed,
  // on any failure. Nothing that exists is replaced, a folder no more than
  // a file.
  bool publish(const std::string& destination, std::string& written);

  struct Entry {
    std::string path;          // a stored file; empty for a spooled part or held bytes
    std::shared_ptr<const std::string> held;  // a stored file's bytes held in memory
    uint64_t offset = 0;       // a spooled part: where its deflated bytes begin
    uint64_t deflated = 0;     // and how many there are
    uint64_t size = 0;         // its own size
    uint32_t crc = 0;
  };

 private:
  bool flushSpool();
  bool writeArchive(int fd);
  // The archive without zip64 fields in its entries' headers (only more
  // than 65,535 entries add a zip64 end record): kTooLarge, with nothing
  // decided, when a size or an offset does not fit them, or a name is not
  // plain ASCII.
  enum class PlainArchive { kWritten, kFailed, kTooLarge };
  PlainArchive writePlainArchive(int fd);
  bool writeArchiveThroughLibzip(int fd);
  bool deflatePiece(const char* data, size_t size, bool last);

  // The part being added, between beginPart and endPart.
  std::string partName;
  Entry partEntry;
  bool partOpen = false;
  bool partFailed = false;

  std::string spoolPath;
  int spool = -1;
  uint64_t spoolSize = 0;     // bytes written to the spool file and pending
  std::string pending;        // deflated bytes not yet written
  struct Deflater;
  Deflater* deflater = nullptr;
  std::map<std::string, Entry> entries;
  std::string failureText;
};
