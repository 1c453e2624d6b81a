#include "KVPdf/pptx/PptxArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

#include "FileOperations.h"
#include "PublishFile.h"
#include "QHStringFunctions.h"
#include "SameBytes.h"
#include "document/ErrorReport.h"

namespace {

// Entries carry a fixed time so that the same model gives the same archive.
const time_t kEntryTime = 946684800;  // 2000-01-01
// Measured on the slides of a 1,100-page report (2,234 parts, 35 MB of
// XML): levels 1, 3, 6 and 9 pack them into 2.81, 2.73, 2.51 and 2.44 MB;
// 6 costs about a tenth less than 9 and keeps within 3 % of its size.
const int kDeflateLevel = 6;
// Deflated bytes are written to the spool in pieces of about this size.
const size_t kSpoolPiece = 1 << 18;

// A spooled part as a source of deflated bytes that libzip copies into the
// archive as they are: the stat gives the method, sizes and CRC, so nothing
// is inflated or deflated again. Or a picture held in memory, stored as it
// is: read where it lies, as a buffer source would give it, with fewer
// allocations (a package of ten thousand small pictures adds one per
// picture).
struct SpoolSource {
  int fd;
  const PackageArchive::Entry* entry;  // the archive's, while it is written
  uint64_t at = 0;
  zip_error_t error;
};

zip_int64_t spoolSourceCall(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<SpoolSource*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (source->entry->held) {
        const std::string& held = *source->entry->held;
        uint64_t left = held.size() - source->at;
        size_t n = static_cast<size_t>(length < left ? length : left);
        if (n > 0) std::memcpy(data, held.data() + source->at, n);
        source->at += n;
        return static_cast<zip_int64_t>(n);
      }
      uint64_t left = source->entry->deflated - source->at;
      size_t n = static_cast<size_t>(length < left ? length : left);
      size_t got = 0;
      while (got < n) {
        ssize_t r = ::pread(source->fd, static_cast<char*>(data) + got, n - got,
                            static_cast<off_t>(source->entry->offset + source->at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          zip_error_set(&source->error, ZIP_ER_READ, r < 0 ? errno : EIO);
          return -1;
        }
        got += static_cast<size_t>(r);
      }
      source->at += got;
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      if (source->entry->held) {
        // What a buffer source tells of its bytes.
        st->valid = ZIP_STAT_MTIME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD;
        st->size = st->comp_size = source->entry->held->size();
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = kEntryTime;
        return sizeof(*st);
      }
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
      st->size = source->entry->size;
      st->comp_size = source->entry->deflated;
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = source->entry->crc;
      st->mtime = kEntryTime;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The archive's own file, a descriptor opened by the caller, as the source
// libzip writes into: the archive goes straight into the file that is
// published, with no temporary file of libzip's own beside it. libzip
// writes an entry's header, its data and the header again in small
// pieces; they gather in memory and reach the file about a megabyte at a
// time (a package of a thousand small pictures made several thousand
// writes to the file, a tenth of its conversion).
struct FileSink {
  int fd;
  zip_uint64_t at = 0;      // the write position
  zip_uint64_t length = 0;  // the bytes written so far
  zip_error_t error;
  std::string pending;          // bytes not yet in the file
  zip_uint64_t pendingAt = 0;   // where they go

  // Puts the pending bytes into the file; false, with the error set, when
  // it refuses them.
  bool flush() {
    size_t done = 0;
    while (done < pending.size()) {
      ssize_t w = ::pwrite(fd, pending.data() + done, pending.size() - done, static_cast<off_t>(pendingAt + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        zip_error_set(&error, ZIP_ER_WRITE, w < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<size_t>(w);
    }
    pending.clear();
    return true;
  }

  // Writes size bytes at the write position: into the pending bytes when
  // they reach it (a header written again lies within them), else after
  // the pending bytes went to the file.
  bool write(const char* data, size_t size) {
    if (pending.empty() || at < pendingAt || at > pendingAt + pending.size()) {
      if (!flush()) return false;
      pendingAt = at;
    }
    size_t offset = static_cast<size_t>(at - pendingAt);
    if (offset + size > pending.size()) pending.resize(offset + size);
    std::memcpy(&pending[offset], data, size);
    at += size;
    if (at > length) length = at;
    return pending.size() < kSinkPiece || flush();
  }

  static constexpr size_t kSinkPiece = 1 << 20;
};

zip_int64_t fileSinkCall(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* sink = static_cast<FileSink*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_REMOVE:
      return 0;
    case ZIP_SOURCE_COMMIT_WRITE:
      return sink->flush() ? 0 : -1;
    case ZIP_SOURCE_READ:
      // The archive is made new: there is nothing to read.
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      sink->at = sink->length = 0;
      sink->pending.clear();
      if (::ftruncate(sink->fd, 0) != 0) return -1;
      return 0;
    case ZIP_SOURCE_WRITE:
      if (!sink->write(static_cast<const char*>(data), static_cast<size_t>(length))) return -1;
      return static_cast<zip_int64_t>(length);
    case ZIP_SOURCE_SEEK_WRITE:
    case ZIP_SOURCE_SEEK: {
      zip_int64_t to = zip_source_seek_compute_offset(sink->at, sink->length, data, length, &sink->error);
      if (to < 0) return -1;
      sink->at = static_cast<zip_uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(sink->at);
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = sink->length;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&sink->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&sink->error);
      delete sink;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
          ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
          ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
          ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&sink->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The mode of a picture's work file (written with 0666 less the umask):
// what the archive records for a picture stored from its file, and so for
// one held in memory in its place, so that the archive does not depend on
// where the picture lay. The umask is read from the process's status, not
// set and set back, which would race with other threads.
mode_t workFileMode() {
  mode_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      unsigned value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value) & 0777;
        break;
      }
    }
    std::fclose(status);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

// The archive's bytes in order, gathered about a megabyte at a time; a
// header whose sizes are known only after its data is mended where it
// lies, in the file or still in memory.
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

  bool patch(uint64_t offset, const char* data, size_t size) {
    size_t inFile = offset >= flushed ? 0 : static_cast<size_t>(std::min<uint64_t>(size, flushed - offset));
    for (size_t done = 0; done < inFile;) {
      ssize_t w = ::pwrite(fd, data + done, inFile - done, static_cast<off_t>(offset + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = w < 0 ? errno : EIO;
        return false;
      }
      done += static_cast<size_t>(w);
    }
    if (inFile < size)
      std::memcpy(&pending[static_cast<size_t>(offset + inFile - flushed)], data + inFile, size - inFile);
    return true;
  }
};

void putLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xff));
}

// The entries' time in the DOS form of the headers, in local time, as libzip
// gives it.
void dosTimeOf(time_t t, uint16_t& time, uint16_t& date) {
  struct tm local;
  if (!::localtime_r(&t, &local)) {
    date = (1 << 5) + 1;
    time = 0;
    return;
  }
  if (local.tm_year < 80) local.tm_year = 80;
  date = static_cast<uint16_t>(((local.tm_year + 1900 - 1980) << 9) + ((local.tm_mon + 1) << 5) + local.tm_mday);
  time = static_cast<uint16_t>((local.tm_hour << 11) + (local.tm_min << 5) + (local.tm_sec >> 1));
}

// A name the plain headers carry as it is: printable ASCII, which no
// encoding flag or extra field marks, and not a folder's (whose entry
// libzip marks as needing version 2.0).
bool isPlainEntryName(const std::string& name) {
  if (name.empty() || name.size() > 0xffff || name.back() == '/') return false;
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7e) return false;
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

PackageArchive::PackageArchive(const std::string& path) : spoolPath(path), deflater(new Deflater) {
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
    : spoolPath(path), spool(descriptor), deflater(new Deflater) {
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
    reportError(-1, "Cannot write the package spool '%s': %s", spoolPath.c_str(), failureText.c_str());
  }
  pending.clear();
  return ok;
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
  partOpen = true;
  partFailed = spool < 0;
  deflateReset(&deflater->stream);
}

// Deflates one piece of the open part into the pending bytes; last finishes
// the part's deflate stream. The output does not depend on how the part is
// cut into pieces: without a flush, deflate waits for input it has not seen
// before it decides anything.
bool PackageArchive::deflatePiece(const char* data, size_t size, bool last) {
  z_stream& z = deflater->stream;
  // zlib counts in 32 bits: a long piece goes in in slices.
  const size_t kSlice = 1u << 30;
  unsigned char out[1 << 16];
  size_t fed = 0;
  int result = Z_OK;
  do {
    size_t slice = size - fed < kSlice ? size - fed : kSlice;
    partEntry.crc = static_cast<uint32_t>(
        crc32(partEntry.crc, reinterpret_cast<const Bytef*>(data + fed), static_cast<uInt>(slice)));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + fed));
    z.avail_in = static_cast<uInt>(slice);
    fed += slice;
    int flush = last && fed == size ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      result = deflate(&z, flush);
      size_t made = sizeof out - z.avail_out;
      pending.append(reinterpret_cast<char*>(out), made);
      spoolSize += made;
    } while (z.avail_out == 0 || (flush == Z_FINISH && result == Z_OK));
  } while (fed < size);
  partEntry.size += size;
  bool ok = last ? result == Z_STREAM_END : result == Z_OK || result == Z_BUF_ERROR;
  if (!ok) {
    failureText = "the part '" + partName + "' cannot be compressed";
    reportError(-1, "Cannot compress the package part '%s'", partName.c_str());
  }
  return ok;
}

bool PackageArchive::appendToPart(const char* data, size_t size) {
  if (!partOpen || partFailed) return false;
  if (size == 0) return true;
  if (!deflatePiece(data, size, false) || (pending.size() >= kSpoolPiece && !flushSpool())) partFailed = true;
  return !partFailed;
}

bool PackageArchive::endPart() {
  if (!partOpen) return false;
  partOpen = false;
  if (partFailed || !deflatePiece("", 0, true)) return false;
  partEntry.deflated = spoolSize - partEntry.offset;
  entries[partName] = partEntry;
  return pending.size() < kSpoolPiece || flushSpool();
}

void PackageArchive::addStoredFile(const std::string& name, const std::string& path) {
  addStoredFile(name, path, heldFile(path));
}

void PackageArchive::addStoredFile(const std::string& name, const std::string& path,
                                   std::shared_ptr<const std::string> held) {
  Entry entry;
  // Held bytes are read where they lie: the path is kept only for a file.
  if (!held) entry.path = path;
  entry.held = std::move(held);
  entries[name] = std::move(entry);
}

// The archive as libzip writes it for these entries, without its per-entry
// sources, directory entries and header buffers: a package of ten thousand
// small pictures spent a twentieth of its conversion there.
PackageArchive::PlainArchive PackageArchive::writePlainArchive(int fd) {
  // Sizes and offsets stay below the values that would call for zip64
  // fields in the entries' headers.
  const uint64_t kPlainLimit = 0xffffffffULL;
  for (const auto& named : entries)
    if (!isPlainEntryName(named.first)) return PlainArchive::kTooLarge;
  uint16_t dosTime, dosDate;
  dosTimeOf(kEntryTime, dosTime, dosDate);
  const uint32_t heldAttributes = static_cast<uint32_t>(S_IFREG | workFileMode()) << 16;
  // What libzip gives an entry that says nothing of its mode, made on Unix
  // by version 6.3.
  const uint32_t kDefaultAttributes = 0100666u << 16;
  const uint16_t kMadeBy = (3 << 8) | 63;
  struct Central {
    const std::string* name;
    uint16_t version;
    uint16_t method;
    uint32_t crc;
    uint64_t compressed;
    uint64_t size;
    uint64_t offset;
    uint32_t attributes;
  };
  std::vector<Central> directory;
  directory.reserve(entries.size());
  ArchiveOut out;
  out.fd = fd;
  std::string header;
  auto putLocalHeader = [&](const Central& c) {
    header.clear();
    putLittleEndian(header, 0x04034b50, 4);
    putLittleEndian(header, c.version, 2);
    putLittleEndian(header, 0, 2);
    putLittleEndian(header, c.method, 2);
    putLittleEndian(header, dosTime, 2);
    putLittleEndian(header, dosDate, 2);
    putLittleEndian(header, c.crc, 4);
    putLittleEndian(header, c.compressed, 4);
    putLittleEndian(header, c.size, 4);
    putLittleEndian(header, c.name->size(), 2);
    putLittleEndian(header, 0, 2);
    header += *c.name;
    out.pending += header;
  };
  auto fail = [&](int error) {
    errno = error != 0 ? error : EIO;
    reportError(-1, "Cannot write the package archive: %s", std::strerror(errno));
    return PlainArchive::kFailed;
  };
  for (const auto& named : entries) {
    const Entry& entry = named.second;
    Central c{&named.first, 10, ZIP_CM_STORE, 0, 0, 0, out.at(), kDefaultAttributes};
    if (entry.held) {
      const std::string& bytes = *entry.held;
      c.attributes = heldAttributes;
      c.size = c.compressed = bytes.size();
      if (c.offset + 30 + c.name->size() + c.size >= kPlainLimit) return PlainArchive::kTooLarge;
      c.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
      putLocalHeader(c);
      out.pending += bytes;
      if (!out.settle()) return fail(out.error);
    } else if (entry.path.empty()) {
      c.version = 20;
      c.method = ZIP_CM_DEFLATE;
      c.crc = entry.crc;
      c.size = entry.size;
      c.compressed = entry.deflated;
      if (c.size >= kPlainLimit || c.offset + 30 + c.name->size() + c.compressed >= kPlainLimit)
        return PlainArchive::kTooLarge;
      putLocalHeader(c);
      // The part's deflated bytes, from the spool into the archive as they
      // are.
      for (uint64_t done = 0; done < entry.deflated;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(entry.deflated - done, ArchiveOut::kPiece));
        size_t at = out.pending.size();
        out.pending.resize(at + n);
        ssize_t r = ::pread(spool, &out.pending[at], n, static_cast<off_t>(entry.offset + done));
        if (r < 0 && errno == EINTR) r = 0;
        else if (r <= 0) return fail(r < 0 ? errno : EIO);
        out.pending.resize(at + static_cast<size_t>(r));
        done += static_cast<uint64_t>(r);
        if (!out.settle()) return fail(out.error);
      }
    } else {
      // A picture in its file: its mode as the file has it, its sizes and
      // CRC known once it is read, and then mended into its header.
      int in = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st;
      if (in < 0 || ::fstat(in, &st) != 0) {
        int error = errno;
        if (in >= 0) ::close(in);
        reportError(-1, "Cannot add '%s' to the package archive: %s", named.first.c_str(), std::strerror(error));
        errno = error;
        return PlainArchive::kFailed;
      }
      c.attributes = (static_cast<uint32_t>(st.st_mode) << 16) | ((st.st_mode & S_IWUSR) ? 0 : 1);
      if (c.offset + 30 + c.name->size() + static_cast<uint64_t>(st.st_size) >= kPlainLimit) {
        ::close(in);
        return PlainArchive::kTooLarge;
      }
      putLocalHeader(c);
      uLong crc = crc32(0L, nullptr, 0);
      int error = 0;
      for (;;) {
        size_t at = out.pending.size();
        out.pending.resize(at + (1 << 16));
        ssize_t r = ::read(in, &out.pending[at], 1 << 16);
        if (r < 0 && errno == EINTR) {
          out.pending.resize(at);
          continue;
        }
        if (r < 0) error = errno;
        out.pending.resize(at + static_cast<size_t>(r > 0 ? r : 0));
        if (r <= 0) break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(&out.pending[at]), static_cast<uInt>(r));
        c.size += static_cast<uint64_t>(r);
        if (c.offset + 30 + c.name->size() + c.size >= kPlainLimit) {
          ::close(in);
          return PlainArchive::kTooLarge;
        }
        if (!out.settle()) {
          error = out.error;
          break;
        }
      }
      ::close(in);
      if (error != 0) return fail(error);
      c.compressed = c.size;
      c.crc = static_cast<uint32_t>(crc);
      std::string sizes;
      putLittleEndian(sizes, c.crc, 4);
      putLittleEndian(sizes, c.compressed, 4);
      putLittleEndian(sizes, c.size, 4);
      if (!out.patch(c.offset + 14, sizes.data(), sizes.size())) return fail(out.error);
    }
    directory.push_back(c);
  }
  const uint64_t directoryOffset = out.at();
  for (const Central& c : directory) {
    putLittleEndian(out.pending, 0x02014b50, 4);
    putLittleEndian(out.pending, kMadeBy, 2);
    putLittleEndian(out.pending, c.version, 2);
    putLittleEndian(out.pending, 0, 2);
    putLittleEndian(out.pending, c.method, 2);
    putLittleEndian(out.pending, dosTime, 2);
    putLittleEndian(out.pending, dosDate, 2);
    putLittleEndian(out.pending, c.crc, 4);
    putLittleEndian(out.pending, c.compressed, 4);
    putLittleEndian(out.pending, c.size, 4);
    putLittleEndian(out.pending, c.name->size(), 2);
    putLittleEndian(out.pending, 0, 6);  // extra field and comment lengths, first disk
    putLittleEndian(out.pending, 0, 2);  // internal attributes
    putLittleEndian(out.pending, c.attributes, 4);
    putLittleEndian(out.pending, c.offset, 4);
    out.pending += *c.name;
    if (!out.settle()) return fail(out.error);
  }
  const uint64_t directorySize = out.at() - directoryOffset;
  if (out.at() >= kPlainLimit) return PlainArchive::kTooLarge;
  const uint64_t count = directory.size();
  // The entries on this disk and in all, the directory's size and offset,
  // in fields of the given widths.
  auto putDirectoryTotals = [&](uint64_t entryCount, int countBytes, int placeBytes) {
    putLittleEndian(out.pending, entryCount, countBytes);
    putLittleEndian(out.pending, entryCount, countBytes);
    putLittleEndian(out.pending, directorySize, placeBytes);
    putLittleEndian(out.pending, directoryOffset, placeBytes);
  };
  if (count > 0xffff) {
    // More entries than the end record counts (a hundred pages of a
    // thousand pictures): a zip64 end record and its locator say how many,
    // made by and needing version 4.5, and the end record says 0xffff.
    const uint64_t zip64End = out.at();
    putLittleEndian(out.pending, 0x06064b50, 4);
    putLittleEndian(out.pending, 44, 8);  // the record's size after this field
    putLittleEndian(out.pending, 45, 2);
    putLittleEndian(out.pending, 45, 2);
    putLittleEndian(out.pending, 0, 8);  // this disk, the directory's disk
    putDirectoryTotals(count, 8, 8);
    putLittleEndian(out.pending, 0x07064b50, 4);
    putLittleEndian(out.pending, 0, 4);  // the record's disk
    putLittleEndian(out.pending, zip64End, 8);
    putLittleEndian(out.pending, 1, 4);  // disks in all
  }
  const uint64_t endCount = count > 0xffff ? 0xffff : count;
  putLittleEndian(out.pending, 0x06054b50, 4);
  putLittleEndian(out.pending, 0, 4);  // this disk, the directory's disk
  putDirectoryTotals(endCount, 2, 4);
  putLittleEndian(out.pending, 0, 2);  // comment length
  if (!out.flush()) return fail(out.error);
  return PlainArchive::kWritten;
}

bool PackageArchive::writeArchive(int fd) {
  PlainArchive plain = writePlainArchive(fd);
  if (plain != PlainArchive::kTooLarge) return plain == PlainArchive::kWritten;
  // Past what the plain format holds: libzip writes the archive anew, with
  // the zip64 records it needs.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    reportError(-1, "Cannot write the package archive: %s", std::strerror(errno));
    return false;
  }
  return writeArchiveThroughLibzip(fd);
}

bool PackageArchive::writeArchiveThroughLibzip(int fd) {
  zip_error_t error;
  zip_error_init(&error);
  auto* sink = new FileSink{fd, 0, 0, {}, {}, 0};
  zip_error_init(&sink->error);
  zip_source_t* file = zip_source_function_create(fileSinkCall, sink, &error);
  zip_t* archive = file ? zip_open_from_source(file, ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) {
    reportError(-1, "Cannot create the package archive: %s", zip_error_strerror(&error));
    zip_error_fini(&error);
    if (file) {
      zip_source_free(file);
    } else {
      zip_error_fini(&sink->error);
      delete sink;
    }
    return false;
  }
  zip_error_fini(&error);
  const zip_uint32_t heldAttributes = static_cast<zip_uint32_t>(S_IFREG | workFileMode()) << 16;
  for (const auto& named : entries) {
    const std::string& name = named.first;
    const Entry& entry = named.second;
    zip_source_t* source = nullptr;
    if (entry.path.empty() || entry.held) {
      auto* spooled = new SpoolSource{spool, &entry, 0, {}};
      zip_error_init(&spooled->error);
      source = zip_source_function(archive, spoolSourceCall, spooled);
      if (!source) {
        zip_error_fini(&spooled->error);
        delete spooled;
      }
    } else {
      source = zip_source_file(archive, entry.path.c_str(), 0, -1);
    }
    zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      reportError(-1, "Cannot add '%s' to the package archive: %s", name.c_str(), zip_strerror(archive));
      zip_discard(archive);
      return false;
    }
    zip_uint64_t added = static_cast<zip_uint64_t>(index);
    zip_file_set_mtime(archive, added, kEntryTime, 0);
    // Pictures are compressed already.
    if (!entry.path.empty() || entry.held) zip_set_file_compression(archive, added, ZIP_CM_STORE, 0);
    if (entry.held) zip_file_set_external_attributes(archive, added, 0, ZIP_OPSYS_UNIX, heldAttributes);
  }
  if (zip_close(archive) != 0) {
    reportError(-1, "Cannot write the package archive: %s", zip_strerror(archive));
    zip_discard(archive);
    return false;
  }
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
