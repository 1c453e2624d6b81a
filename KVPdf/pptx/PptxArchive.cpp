#include "KVPdf/pptx/PptxArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "FileOperations.h"
#include "PublishFile.h"
#include "QHStringFunctions.h"
#include "document/ErrorReport.h"

namespace {

// Measured on the slides of a 1,100-page report (2,234 parts, 35 MB of
// XML): levels 1, 3, 6 and 9 pack them into 2.81, 2.73, 2.51 and 2.44 MB;
// 6 costs about a tenth less than 9 and keeps within 3 % of its size.
const int kDeflateLevel = 6;
// A part past this many bytes (a slide of tens of thousands of shapes) is
// deflated on from there with the faster matcher of level 3: on a 65 MB
// slide of 65,000 lines level 6 took 60 % of the whole conversion's
// instructions, level 3 about half as many, for a package of 1.9 MB
// instead of 1.2. Parts of ordinary pages never get this far and keep
// their bytes.
const uint64_t kFastDeflateFrom = 4u << 20;
const int kFastDeflateLevel = 3;
// Spooled bytes are written to the spool in pieces of about this size.
const size_t kSpoolPiece = 1 << 18;

// Entries carry a fixed time, 2000-01-01 00:00 in the DOS form of the
// headers, so that the same model gives the same archive wherever it is
// made.
const uint16_t kDosTime = 0;
const uint16_t kDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
// A regular file readable by all, made on Unix by version 4.5 of the format.
const uint32_t kEntryAttributes = 0100644u << 16;
const uint16_t kMadeBy = (3 << 8) | 45;
// The compression methods.
const uint16_t kStored = 0;
const uint16_t kDeflated = 8;
// General purpose flag: the name is UTF-8.
const uint16_t kUtf8Name = 1 << 11;
// A field of the plain headers that says "in the zip64 extra field".
const uint32_t kInZip64 = 0xffffffffu;
const uint16_t kZip64ExtraTag = 0x0001;

// The archive's bytes in order, gathered about a megabyte at a time.
struct ArchiveOut {
  static constexpr size_t kPiece = 1 << 20;
  int fd;
  uint64_t flushed = 0;  // bytes in the file
  std::string pending;   // the bytes after them
  int error = 0;

  uint64_t at() const { return flushed + pending.size(); }

  bool flush() {
    if (error != 0) return false;
    errno = 0;
    if (!writeAllToDescriptor(fd, pending.data(), pending.size())) {
      error = errno != 0 ? errno : EIO;
      return false;
    }
    flushed += pending.size();
    pending.clear();
    return true;
  }
  // After bytes were put into pending.
  bool settle() { return pending.size() < kPiece || flush(); }
};

void putLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xff));
}

bool isAsciiName(const std::string& name) {
  for (unsigned char c : name)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

// One deflate stream for every part: reset between parts, never rebuilt.
struct PackageArchive::Deflater {
  z_stream stream;
  bool ok = false;
  Deflater() {
    std::memset(&stream, 0, sizeof stream);
    ok = deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ok) deflateEnd(&stream);
  }
};

PackageArchive::PackageArchive(const std::string& path)
    : spoolPath(path), deflater(new Deflater), fastDeflateFrom(kFastDeflateFrom) {
  spool = ::open(spoolPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (spool < 0)
    reportError(-1, "Cannot make the package spool '%s': %s", spoolPath.c_str(), std::strerror(errno));
  else if (!deflater->ok) {
    reportError(-1, "Cannot start the package compression");
    ::close(spool);
    ::unlink(spoolPath.c_str());
    spool = -1;
  }
}

PackageArchive::PackageArchive(const std::string& path, int descriptor)
    : spoolPath(path), spool(descriptor), deflater(new Deflater), fastDeflateFrom(kFastDeflateFrom) {
  if (spool >= 0 && !deflater->ok) {
    reportError(-1, "Cannot start the package compression");
    ::close(spool);
    ::unlink(spoolPath.c_str());
    spool = -1;
  }
}

PackageArchive::~PackageArchive() {
  if (spool >= 0) {
    ::close(spool);
    ::unlink(spoolPath.c_str());
  }
  delete deflater;
}

bool PackageArchive::flushSpool() {
  if (pending.empty()) return true;
  bool ok = writeAllToDescriptor(spool, pending.data(), pending.size());
  if (!ok) {
    int error = errno;
    std::unique_ptr<char[]> folder(GetDirFromFullPath(spoolPath.c_str()));
    failureText = writeFailureText(error, folder[0] ? folder.get() : ".");
    if (failureNumber == 0) failureNumber = error != 0 ? error : EIO;
    reportError(-1, "Cannot write the package spool '%s': %s", spoolPath.c_str(), failureText.c_str());
  }
  pending.clear();
  return ok;
}

bool PackageArchive::spoolBytes(const char* data, size_t size) {
  if (pending.size() + size >= kSpoolPiece && !flushSpool()) return false;
  if (size >= kSpoolPiece) {
    // A large picture goes to the file from where it lies.
    if (!writeAllToDescriptor(spool, data, size)) {
      int error = errno;
      std::unique_ptr<char[]> folder(GetDirFromFullPath(spoolPath.c_str()));
      failureText = writeFailureText(error, folder[0] ? folder.get() : ".");
      if (failureNumber == 0) failureNumber = error != 0 ? error : EIO;
    if (failureNumber == 0) failureNumber = error != 0 ? error : EIO;
      reportError(-1, "Cannot write the package spool '%s': %s", spoolPath.c_str(), failureText.c_str());
      return false;
    }
  } else {
    pending.append(data, size);
  }
  spoolSize += size;
  return true;
}

bool PackageArchive::readSpool(uint64_t offset, char* out, size_t size) {
  const uint64_t pendingAt = spoolSize - pending.size();
  size_t inFile = offset >= pendingAt ? 0 : static_cast<size_t>(std::min<uint64_t>(size, pendingAt - offset));
  for (size_t got = 0; got < inFile;) {
    ssize_t r = ::pread(spool, out + got, inFile - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  if (inFile < size) {
    uint64_t from = offset + inFile - pendingAt;
    if (from + (size - inFile) > pending.size()) return false;
    std::memcpy(out + inFile, pending.data() + from, size - inFile);
  }
  return true;
}

bool PackageArchive::recordEntry(const std::string& name, Entry entry) {
  // Names are at most 0xffff bytes (checked as the part began); the pool
  // is counted in 32 bits, which millions of parts do not fill.
  if (namePool.size() > 0xffffffffu - name.size()) {
    failureText = "too many parts";
    reportError(-1, "Cannot add '%s' to the package: too many parts", name.c_str());
    return false;
  }
  entry.nameAt = static_cast<uint32_t>(namePool.size());
  entry.nameLength = static_cast<uint16_t>(name.size());
  namePool += name;
  entries.push_back(entry);
  return true;
}

bool PackageArchive::addPart(const std::string& name, const std::string& bytes) {
  beginPart(name);
  appendToPart(bytes.data(), bytes.size());
  return endPart();
}

void PackageArchive::beginPart(const std::string& name) {
  partName = name;
  partEntry = Entry();
  partEntry.offset = spoolSize;
  partEntry.crc = static_cast<uint32_t>(crc32(0L, nullptr, 0));
  partEntry.deflated = true;
  partOpen = true;
  // A name the headers cannot carry is refused with the part.
  partFailed = spool < 0 || name.empty() || name.size() > 0xffff;
  deflateReset(&deflater->stream);
  // The reset keeps the level the last part ended with; freshly reset, the
  // stream takes the change without writing anything.
  if (partFast && deflateParams(&deflater->stream, kDeflateLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    failureText = "the part '" + name + "' cannot be compressed";
    reportError(-1, "Cannot compress the package part '%s'", name.c_str());
    partFailed = true;
  }
  partFast = false;
}

// Deflates one piece of the open part into the pending bytes; last finishes
// the part's deflate stream. The output does not depend on how the part is
// cut into pieces: without a flush, deflate waits for input it has not seen
// before it decides anything.
bool PackageArchive::deflatePiece(const char* data, size_t size, bool last) {
  z_stream& z = deflater->stream;
  // zlib counts in 32 bits: a long piece goes in in slices.
  const size_t kSlice = 1u << 30;
  size_t fed = 0;
  int result = Z_OK;
  do {
    size_t slice = size - fed < kSlice ? size - fed : kSlice;
    partEntry.crc = static_cast<uint32_t>(
        crc32(partEntry.crc, reinterpret_cast<const Bytef*>(data + fed), static_cast<uInt>(slice)));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + fed));
    z.avail_in = static_cast<uInt>(slice);
    fed += slice;
    result = deflateInto(last && fed == size ? Z_FINISH : Z_NO_FLUSH);
  } while (fed < size);
  partEntry.size += size;
  bool ok = last ? result == Z_STREAM_END : result == Z_OK || result == Z_BUF_ERROR;
  return ok || compressionFailed();
}

int PackageArchive::deflateInto(int flush) {
  z_stream& z = deflater->stream;
  unsigned char out[1 << 16];
  int result;
  do {
    z.next_out = out;
    z.avail_out = sizeof out;
    result = deflate(&z, flush);
    size_t made = sizeof out - z.avail_out;
    pending.append(reinterpret_cast<char*>(out), made);
    spoolSize += made;
    // Until deflate leaves room in its output; a finish also until the
    // stream ends, a block's end only while deflate says it went well.
  } while (flush == Z_BLOCK ? result == Z_OK && z.avail_out == 0
                            : z.avail_out == 0 || (flush == Z_FINISH && result == Z_OK));
  return result;
}

bool PackageArchive::compressionFailed() {
  failureText = "the part '" + partName + "' cannot be compressed";
  reportError(-1, "Cannot compress the package part '%s'", partName.c_str());
  return false;
}

// Ends the deflate block of what the part gave so far and goes on with the
// faster matcher. The change happens at the same byte of the part however
// it is cut into pieces, so the output still depends on the bytes alone.
bool PackageArchive::deflateFaster() {
  z_stream& z = deflater->stream;
  unsigned char out[1 << 16];
  z.avail_in = 0;
  // The block is ended first, with all the room it needs: deflateParams
  // would not change the level if the block did not fit its output.
  int result = deflateInto(Z_BLOCK);
  z.next_out = out;
  z.avail_out = sizeof out;
  if (result == Z_OK || result == Z_BUF_ERROR) result = deflateParams(&z, kFastDeflateLevel, Z_DEFAULT_STRATEGY);
  size_t made = sizeof out - z.avail_out;
  pending.append(reinterpret_cast<char*>(out), made);
  spoolSize += made;
  if (result != Z_OK) return compressionFailed();
  partFast = true;
  return true;
}

bool PackageArchive::appendToPart(const char* data, size_t size) {
  if (!partOpen || partFailed) return false;
  if (size == 0) return true;
  bool ok = true;
  const uint64_t left = fastDeflateFrom - std::min(fastDeflateFrom, partEntry.size);
  if (!partFast && size > left) {
    // The part passes the mark within this piece: the bytes up to it at
    // the usual level, the rest faster.
    const size_t before = static_cast<size_t>(left);
    ok = (before == 0 || deflatePiece(data, before, false)) && deflateFaster();
    data += before;
    size -= before;
  }
  if (!ok || !deflatePiece(data, size, false) || (pending.size() >= kSpoolPiece && !flushSpool()))
    partFailed = true;
  return !partFailed;
}

bool PackageArchive::endPart() {
  if (!partOpen) return false;
  partOpen = false;
  if (partFailed || !deflatePiece("", 0, true)) return false;
  partEntry.compressed = spoolSize - partEntry.offset;
  if (!recordEntry(partName, partEntry)) return false;
  return pending.size() < kSpoolPiece || flushSpool();
}

bool PackageArchive::addStoredPart(const std::string& name, const char* data, size_t size, size_t* number) {
  if (spool < 0 || partOpen || name.empty() || name.size() > 0xffff) return false;
  Entry entry;
  entry.offset = spoolSize;
  entry.size = entry.compressed = size;
  // zlib counts in 32 bits: a long picture is summed in slices.
  uLong crc = crc32(0L, nullptr, 0);
  for (size_t done = 0; done < size;) {
    size_t slice = std::min<size_t>(size - done, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data + done), static_cast<uInt>(slice));
    done += slice;
  }
  entry.crc = static_cast<uint32_t>(crc);
  if (!spoolBytes(data, size)) return false;
  if (number) *number = entries.size();
  return recordEntry(name, entry);
}

bool PackageArchive::partHolds(size_t number, const std::string& bytes) {
  if (number >= entries.size()) return false;
  const Entry& entry = entries[number];
  if (entry.deflated || entry.size != bytes.size()) return false;
  // Read back in pieces, so that a large picture takes no second copy.
  char piece[1 << 15];
  for (size_t done = 0; done < bytes.size();) {
    size_t n = std::min(sizeof piece, bytes.size() - done);
    if (!readSpool(entry.offset + done, piece, n) || std::memcmp(piece, bytes.data() + done, n) != 0) return false;
    done += n;
  }
  return true;
}

// The archive: each entry's local header and its spooled bytes as they are,
// the central directory, and the end records. A value that does not fit its
// field of the plain headers (at or past zip64Limit) is given in a zip64
// extra field, and the field says 0xffffffff.
bool PackageArchive::writeArchive(int fd) {
  // The entries in byte-wise order of their names; of parts added under
  // one name, the last.
  std::vector<uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  auto nameLess = [this](uint32_t a, uint32_t b) {
    const Entry& x = entries[a];
    const Entry& y = entries[b];
    int c = namePool.compare(x.nameAt, x.nameLength, namePool, y.nameAt, y.nameLength);
    return c < 0 || (c == 0 && a < b);
  };
  std::sort(order.begin(), order.end(), nameLess);
  auto sameName = [this](uint32_t a, uint32_t b) {
    const Entry& x = entries[a];
    const Entry& y = entries[b];
    return namePool.compare(x.nameAt, x.nameLength, namePool, y.nameAt, y.nameLength) == 0;
  };
  std::vector<uint32_t> kept;
  kept.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k)
    if (k + 1 == order.size() || !sameName(order[k], order[k + 1])) kept.push_back(order[k]);
  std::vector<uint32_t>().swap(order);

  ArchiveOut out;
  out.fd = fd;
  auto fail = [&](int error) {
    errno = error != 0 ? error : EIO;
    reportError(-1, "Cannot write the package archive: %s", std::strerror(errno));
    return false;
  };
  std::vector<uint64_t> localOffsets;
  localOffsets.reserve(kept.size());
  for (uint32_t k : kept) {
    const Entry& entry = entries[k];
    const bool utf8 = !isAsciiName(nameOf(entry));
    const bool large = entry.size >= zip64Limit || entry.compressed >= zip64Limit;
    localOffsets.push_back(out.at());
    std::string& o = out.pending;
    putLittleEndian(o, 0x04034b50, 4);
    putLittleEndian(o, large ? 45 : entry.deflated ? 20 : 10, 2);
    putLittleEndian(o, utf8 ? kUtf8Name : 0, 2);
    putLittleEndian(o, entry.deflated ? kDeflated : kStored, 2);
    putLittleEndian(o, kDosTime, 2);
    putLittleEndian(o, kDosDate, 2);
    putLittleEndian(o, entry.crc, 4);
    // A local header's zip64 field gives both sizes.
    putLittleEndian(o, large ? kInZip64 : entry.compressed, 4);
    putLittleEndian(o, large ? kInZip64 : entry.size, 4);
    putLittleEndian(o, entry.nameLength, 2);
    putLittleEndian(o, large ? 20 : 0, 2);
    o.append(namePool, entry.nameAt, entry.nameLength);
    if (large) {
      putLittleEndian(o, kZip64ExtraTag, 2);
      putLittleEndian(o, 16, 2);
      putLittleEndian(o, entry.size, 8);
      putLittleEndian(o, entry.compressed, 8);
    }
    // The part's spooled bytes into the archive as they are.
    for (uint64_t done = 0; done < entry.compressed;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(entry.compressed - done, ArchiveOut::kPiece));
      size_t at = out.pending.size();
      out.pending.resize(at + n);
      if (!readSpool(entry.offset + done, &out.pending[at], n)) return fail(errno);
      done += n;
      if (!out.settle()) return fail(out.error);
    }
    if (!out.settle()) return fail(out.error);
  }
  const uint64_t directoryOffset = out.at();
  for (size_t i = 0; i < kept.size(); ++i) {
    const Entry& entry = entries[kept[i]];
    const bool utf8 = !isAsciiName(nameOf(entry));
    const uint64_t offset = localOffsets[i];
    // Only the values that do not fit go into the zip64 field, in this
    // order.
    std::string extra;
    if (entry.size >= zip64Limit) putLittleEndian(extra, entry.size, 8);
    if (entry.compressed >= zip64Limit) putLittleEndian(extra, entry.compressed, 8);
    if (offset >= zip64Limit) putLittleEndian(extra, offset, 8);
    const bool zip64 = !extra.empty();
    std::string& o = out.pending;
    putLittleEndian(o, 0x02014b50, 4);
    putLittleEndian(o, kMadeBy, 2);
    putLittleEndian(o, zip64 ? 45 : entry.deflated ? 20 : 10, 2);
    putLittleEndian(o, utf8 ? kUtf8Name : 0, 2);
    putLittleEndian(o, entry.deflated ? kDeflated : kStored, 2);
    putLittleEndian(o, kDosTime, 2);
    putLittleEndian(o, kDosDate, 2);
    putLittleEndian(o, entry.crc, 4);
    putLittleEndian(o, entry.compressed >= zip64Limit ? kInZip64 : entry.compressed, 4);
    putLittleEndian(o, entry.size >= zip64Limit ? kInZip64 : entry.size, 4);
    putLittleEndian(o, entry.nameLength, 2);
    putLittleEndian(o, zip64 ? extra.size() + 4 : 0, 2);
    putLittleEndian(o, 0, 4);  // comment length, first disk
    putLittleEndian(o, 0, 2);  // internal attributes
    putLittleEndian(o, kEntryAttributes, 4);
    putLittleEndian(o, offset >= zip64Limit ? kInZip64 : offset, 4);
    o.append(namePool, entry.nameAt, entry.nameLength);
    if (zip64) {
      putLittleEndian(o, kZip64ExtraTag, 2);
      putLittleEndian(o, extra.size(), 2);
      o += extra;
    }
    if (!out.settle()) return fail(out.error);
  }
  const uint64_t directorySize = out.at() - directoryOffset;
  const uint64_t count = kept.size();
  // The end record counts entries in 16 bits: from 0xffff on it says
  // 0xffff and the zip64 end record gives the count.
  const bool countTooLarge = count >= 0xffff;
  const bool placeTooLarge = directorySize >= zip64Limit || directoryOffset >= zip64Limit;
  if (countTooLarge || placeTooLarge) {
    const uint64_t zip64End = out.at();
    std::string& o = out.pending;
    putLittleEndian(o, 0x06064b50, 4);
    putLittleEndian(o, 44, 8);  // the record's size after this field
    putLittleEndian(o, kMadeBy, 2);
    putLittleEndian(o, 45, 2);
    putLittleEndian(o, 0, 8);  // this disk, the directory's disk
    putLittleEndian(o, count, 8);
    putLittleEndian(o, count, 8);
    putLittleEndian(o, directorySize, 8);
    putLittleEndian(o, directoryOffset, 8);
    putLittleEndian(o, 0x07064b50, 4);
    putLittleEndian(o, 0, 4);  // the record's disk
    putLittleEndian(o, zip64End, 8);
    putLittleEndian(o, 1, 4);  // disks in all
  }
  const uint64_t endCount = countTooLarge ? 0xffff : count;
  std::string& o = out.pending;
  putLittleEndian(o, 0x06054b50, 4);
  putLittleEndian(o, 0, 4);  // this disk, the directory's disk
  putLittleEndian(o, endCount, 2);
  putLittleEndian(o, endCount, 2);
  putLittleEndian(o, directorySize >= zip64Limit ? kInZip64 : directorySize, 4);
  putLittleEndian(o, directoryOffset >= zip64Limit ? kInZip64 : directoryOffset, 4);
  putLittleEndian(o, 0, 2);  // comment length
  if (!out.flush()) return fail(out.error);
  return true;
}

bool PackageArchive::publish(const std::string& destination, std::string& written) {
  written.clear();
  if (spool < 0 || !flushSpool()) return false;
  int failure = 0;
  PublishStep step = writeFileWholeToDescriptor(
      destination, PublishPolicy::kNumberedNeverReplace, [this](int fd) { return writeArchive(fd); }, written,
      failure);
  if (step == PublishStep::kDone) return true;
  std::unique_ptr<char[]> folder(GetDirFromFullPath(destination.c_str()));
  std::string why = writeFailureText(failure, folder[0] ? folder.get() : ".");
  if (step == PublishStep::kCreate) {
    reportError(-1, "Cannot create a file beside '%s': %s", destination.c_str(), why.c_str());
  } else {
    reportError(-1, "Cannot write the package '%s': %s", destination.c_str(), why.c_str());
  }
  return false;
}
