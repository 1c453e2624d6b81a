#include "document/ObjectStreams.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "FileOperations.h"
#include "document/Limits.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "document/Stream.h"
#include "document/XrefTable.h"

void XrefTable::dropObjectStreams() {
  objStreams.clear();
  objStreamBytes = 0;
  // What the spill file holds of them is not read again.
  spilled.clear();
  spilledBytes = 0;
  held.clear();
  heldBytes = 0;
}

std::shared_ptr<CompressedObjectStream> XrefTable::objectStream(int objStreamNum) {
  for (size_t i = 0; i < objStreams.size(); ++i) {
    if (objStreams[i]->number() != objStreamNum) continue;
    std::shared_ptr<CompressedObjectStream> found = objStreams[i];
    objStreams.erase(objStreams.begin() + static_cast<long>(i));
    objStreams.insert(objStreams.begin(), found);
    return found;
  }
  for (auto* where : {&spilled, &held}) {
    auto parked = where->find(objStreamNum);
    if (parked != where->end()) {
      parked->second.lastUse = ++spillUses;
      return parked->second.stream;
    }
  }
  std::shared_ptr<CompressedObjectStream> fresh = std::make_shared<CompressedObjectStream>(this, objStreamNum);
  // Reading may have loaded objects of this very stream (a Length inside
  // it): that nested, empty read gives way to this one.
  for (size_t i = 0; i < objStreams.size(); ++i) {
    if (objStreams[i]->number() != objStreamNum) continue;
    objStreamBytes -= objStreams[i]->cost();
    objStreams.erase(objStreams.begin() + static_cast<long>(i));
    break;
  }
  objStreams.insert(objStreams.begin(), fresh);
  objStreamBytes += fresh->cost();
  trimObjectStreams();
  return fresh;
}

void XrefTable::trimObjectStreams() {
  while (objStreams.size() > 1 &&
         (static_cast<long long>(objStreams.size()) > engineLimits.objectStreamCacheMaxStreams ||
          objStreamBytes > engineLimits.objectStreamCacheMaxBytes)) {
    std::shared_ptr<CompressedObjectStream> old = objStreams.back();
    objStreamBytes -= old->cost();
    objStreams.pop_back();
    spill(old);
  }
}

namespace {

const int kObjectStreamChunk = 1 << 16;
// The largest object of a work file that is read into memory to be lexed.
const long long kSpooledObjectInMemory = 1 << 18;

// The objects of an object stream are read through an embedded stream: no
// stream can be made over what it reads, which goes with the object stream
// (a stream object inside one is an error). Its bytes reach the lexer in
// runs, not one call per byte.
EmbedStream* objectSource(Stream* source, bool limited, FileOffset length) {
  PdfObject none;
  none.makeNull();
  EmbedStream* embed = new EmbedStream(source, &none, limited, length);
  embed->passRuns();
  return embed;
}

// Reads N header pairs (object number, offset) from source; false when the
// header is broken. N only bounds the reading: the data decides how much
// is allocated.
bool readObjectStreamHeader(XrefTable* table, Stream* source, int n, std::vector<int>* nums,
                            std::vector<int>* offsets) {
  // An embedded stream, as the objects' own: nothing read from it may make a
  // stream over the data, which goes with this object.
  PdfParser parser(table, new PdfLexer(table, objectSource(source, false, 0)));
  bool good = true;
  for (int i = 0; i < n && good; ++i) {
    PdfObject a, b;
    parser.readObject(&a);
    parser.readObject(&b);
    good = a.isInt() && b.isInt() && a.getInt() >= 0 && b.getInt() >= 0 && (i == 0 || b.getInt() >= offsets->back());
    if (good) {
      nums->push_back(a.getInt());
      offsets->push_back(b.getInt());
    }
    a.release();
    b.release();
  }
  return good;
}

// A new work file for the decoded data of one object stream, open for
// reading and writing; null when none can be made. Its name is removed at
// once: the file goes with its last descriptor, however the process ends.
FILE* openObjectStreamSpool() {
  std::string pattern = getWorkDirectory() + "/objstm-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  ::unlink(name.data());
  FILE* file = ::fdopen(fd, "w+b");
  if (!file) ::close(fd);
  return file;
}

// True when bytes more can go into file and leave its disk the room the
// conversion's own files need (engineLimits.objectStreamWorkReserveBytes):
// a work file of object streams is a help, never worth a failed
// conversion.
bool workFileHasRoom(FILE* file, long long bytes) {
  struct statvfs disk;
  if (::fstatvfs(fileno(file), &disk) != 0) return false;
  const long long reserve = std::max<long long>(engineLimits.objectStreamWorkReserveBytes, 0);
  const unsigned long long available = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
  return available >= static_cast<unsigned long long>(reserve) &&
         available - static_cast<unsigned long long>(reserve) >= static_cast<unsigned long long>(bytes);
}

// Reads and drops count bytes of source; false when it ends first.
bool skipBytes(Stream* source, long long count, std::vector<unsigned char>& scratch) {
  scratch.resize(kObjectStreamChunk);
  while (count > 0) {
    int want = static_cast<int>(std::min<long long>(count, kObjectStreamChunk));
    int got = source->readBytes(scratch.data(), want);
    if (got <= 0) return false;
    count -= got;
  }
  return true;
}

}  // namespace

long long XrefTable::appendToSpillFile(const std::vector<char>& bytes) {
  const long long bound = std::max<long long>(engineLimits.objectStreamCacheMaxBytes, 0);
  const long long cap = bound > std::numeric_limits<long long>::max() / 16 ? std::numeric_limits<long long>::max()
                                                                            : 16 * bound;
  if (spillFailed || static_cast<long long>(bytes.size()) > cap - spillSize) return -1;
  if (!spillFile) {
    spillFile = openObjectStreamSpool();
    if (!spillFile) {
      spillFailed = true;
      return -1;
    }
  }
  // The streams reading the file keep their own positions in it, and may
  // be in the middle of a read (this runs inside a load): the file's
  // position is put back where it was.
  const off_t here = ftello(spillFile);
  bool written = workFileHasRoom(spillFile, static_cast<long long>(bytes.size())) &&
                 fseeko(spillFile, static_cast<off_t>(spillSize), SEEK_SET) == 0 &&
                 std::fwrite(bytes.data(), 1, bytes.size(), spillFile) == bytes.size() && std::fflush(spillFile) == 0;
  if (!written) {
    // A full disk: the streams pushed out are dropped from now on, as when
    // there is no work file, and what was written of these bytes goes.
    std::fflush(spillFile);
    if (::ftruncate(fileno(spillFile), static_cast<off_t>(spillSize)) != 0) {
      // The file keeps its tail; nothing reads it.
    }
  }
  fseeko(spillFile, here < 0 ? 0 : here, SEEK_SET);
  if (!written) {
    spillFailed = true;
    return -1;
  }
  const long long at = spillSize;
  spillSize += static_cast<long long>(bytes.size());
  return at;
}

void XrefTable::spill(const std::shared_ptr<CompressedObjectStream>& old) {
  const std::vector<char>* bytes = old->keptData();
  if (!bytes) return;
  const long long at = appendToSpillFile(*bytes);
  if (at < 0) {
    // No room for it on the work disk: decoding it again for each page
    // that asks costs more than anything else the pages need, so it stays
    // in memory within a bound of its own.
    park(held, heldBytes, old, engineLimits.objectStreamHeldMaxBytes);
    return;
  }
  park(spilled, spilledBytes, std::make_shared<CompressedObjectStream>(*old, spillFile, at),
       engineLimits.objectStreamCacheMaxBytes);
}

void XrefTable::park(std::unordered_map<int, SpilledStream>& where, long long& bytes,
                     const std::shared_ptr<CompressedObjectStream>& stream, long long bound) {
  SpilledStream& entry = where[stream->number()];
  if (entry.stream) bytes -= entry.stream->cost();
  entry = SpilledStream{stream, ++spillUses};
  bytes += stream->cost();
  bound = std::max<long long>(bound, 0);
  while (bytes > bound && !where.empty()) {
    auto oldest = where.begin();
    for (auto it = where.begin(); it != where.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    bytes -= oldest->second.stream->cost();
    where.erase(oldest);
  }
}

CompressedObjectStream::CompressedObjectStream(const CompressedObjectStream& kept, FILE* file, long long at)
    : table(kept.table),
      objStrNum(kept.objStrNum),
      count(kept.count),
      parsed(0),
      costBytes(0),
      objs(nullptr),
      objNums(nullptr),
      streamed(true),
      spool(file),
      spoolSize(static_cast<long long>(kept.data.size())),
      spilledCopy(true) {
  passing.makeNone();
  objs = new PdfObject[count];
  objNums = new int[count];
  starts.resize(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    objs[i].makeNone();
    objNums[i] = kept.objNums[i];
  }
  for (int i = 0; i <= count; ++i) starts[i] = at + kept.starts[i];
  parsing.assign(static_cast<size_t>(count), false);
  ends.assign(static_cast<size_t>(count), -1);
  costBytes = static_cast<long long>(count) *
              static_cast<long long>(sizeof(PdfObject) + sizeof(int) + 2 * sizeof(long long) + 1);
}

CompressedObjectStream::CompressedObjectStream(XrefTable* tableA, int objStreamNum)
    : table(tableA), objStrNum(objStreamNum), count(0), parsed(0), costBytes(0), objs(nullptr), objNums(nullptr) {
  passing.makeNone();
  PdfObject objStr;
  if (!table->loadObject(objStrNum, 0, &objStr)->isStream()) {
    objStr.release();
    return;
  }
  PdfObject nObj, firstObj;
  PdfDict* dict = objStr.streamDict();
  dict->lookup("N", &nObj);
  dict->lookup("First", &firstObj);
  bool good = nObj.isInt() && nObj.getInt() > 0 && firstObj.isInt() && firstObj.getInt() >= 0;
  int n = good ? nObj.getInt() : 0;
  int first = good ? firstObj.getInt() : 0;
  nObj.release();
  firstObj.release();
  // Each header pair takes at least four bytes ("1 0 "), so N is bounded by
  // the header's size as well as by the object-number limit.
  if (!good || n > kMaxObjectNumber || static_cast<long long>(n) > (static_cast<long long>(first) + 1) / 4) {
    objStr.release();
    return;
  }
  table->noteObjectStreamDecoded();

  // The decoded data is kept whole when it fits in the cache's byte bound.
  // A larger stream is decoded once into a work file, from which each
  // object is read by its offset. Without a work file it keeps only its
  // header, and each object is read by decoding the stream again up to it,
  // so that no object is lost to the bound.
  const long long maxData = std::max<long long>(engineLimits.objectStreamCacheMaxBytes, 0);
  Stream* source = objStr.getStream();
  objStr.streamReset();
  {
    // The decoded bytes are gathered in pieces until they are known to fit
    // (then copied once into the data kept) or to pass the bound (then
    // written to the work file): no buffer grows, copying itself, up to
    // the bound.
    std::vector<std::unique_ptr<unsigned char[]>> pieces;
    std::vector<size_t> pieceSizes;
    long long gathered = 0;
    auto keepPieces = [&]() {
      data.reserve(static_cast<size_t>(gathered));
      for (size_t i = 0; i < pieces.size(); ++i) data.insert(data.end(), pieces[i].get(), pieces[i].get() + pieceSizes[i]);
      pieces.clear();
      pieceSizes.clear();
    };
    std::unique_ptr<unsigned char[]> chunk;
    for (;;) {
      if (!chunk) chunk.reset(new unsigned char[kObjectStreamChunk]);
      int got = source->readBytes(chunk.get(), kObjectStreamChunk);
      if (got <= 0) break;
      if (!spool && gathered + got > maxData) {
        streamed = true;
        spool = openObjectStreamSpool();
        if (spool && !workFileHasRoom(spool, gathered + got)) closeSpool();
        for (size_t i = 0; spool && i < pieces.size(); ++i) {
          if (std::fwrite(pieces[i].get(), 1, pieceSizes[i], spool) != pieceSizes[i]) closeSpool();
        }
        if (!spool) {
          // What fits of the header and the first objects is kept.
          keepPieces();
          break;
        }
        spoolSize = gathered;
        pieces.clear();
        pieceSizes.clear();
      }
      if (spool) {
        if (!workFileHasRoom(spool, got) ||
            std::fwrite(chunk.get(), 1, static_cast<size_t>(got), spool) != static_cast<size_t>(got) ||
            std::fflush(spool) != 0) {
          // A full disk: the objects are read by decoding again instead.
          closeSpool();
          break;
        }
        spoolSize += got;
        continue;
      }
      pieces.push_back(std::move(chunk));
      pieceSizes.push_back(static_cast<size_t>(got));
      gathered += got;
    }
    if (!streamed) keepPieces();
  }
  std::vector<int> nums, offsets;
  if (spool) {
    PdfObject none;
    none.makeNull();
    FileStream header(spool, 0, true, std::min<long long>(first, spoolSize), &none);
    header.reset();
    good = readObjectStreamHeader(table, &header, n, &nums, &offsets);
    header.close();
  } else if (!streamed || first <= static_cast<long long>(data.size())) {
    PdfObject none;
    none.makeNull();
    MemStream header(data.data(), 0, std::min<long long>(first, static_cast<long long>(data.size())), &none);
    good = readObjectStreamHeader(table, &header, n, &nums, &offsets);
  } else {
    // A header larger than the bound is read from the stream itself.
    objStr.streamClose();
    objStr.streamReset();
    PdfObject none;
    none.makeNull();
    EmbedStream header(source, &none, true, first);
    header.passRuns();
    good = readObjectStreamHeader(table, &header, n, &nums, &offsets);
  }
  objStr.streamClose();
  objStr.release();
  if (streamed || !good) {
    data.clear();
    data.shrink_to_fit();
  }
  if (!good) {
    closeSpool();
    return;
  }
  // A streamed object runs to the next one's start, the last to the end of
  // the data, whose size is not known without decoding it all.
  const long long size = spool      ? spoolSize
                         : streamed ? std::numeric_limits<long long>::max()
                                    : static_cast<long long>(data.size());
  count = n;
  objs = new PdfObject[n];
  objNums = new int[n];
  starts.resize(static_cast<size_t>(n) + 1);
  parsing.assign(static_cast<size_t>(n), false);
  for (int i = 0; i < n; ++i) {
    objs[i].makeNone();
    objNums[i] = nums[i];
    starts[i] = std::min<long long>(static_cast<long long>(first) + offsets[i], size);
  }
  // The last object runs to the end of the data.
  starts[n] = size;
  if (spool) ends.assign(static_cast<size_t>(n), -1);
  costBytes = static_cast<long long>(n) *
              static_cast<long long>(sizeof(PdfObject) + sizeof(int) + (spool ? 2 : 1) * sizeof(long long));
  if (!streamed) costBytes += size;
}

CompressedObjectStream::~CompressedObjectStream() {
  closeSpool();
  passing.release();
  for (int i = 0; i < count; ++i) objs[i].release();
  delete[] objs;
  delete[] objNums;
}

void CompressedObjectStream::closeSpool() {
  if (spool && !spilledCopy) std::fclose(spool);
  spool = nullptr;
  spoolSize = 0;
}

long long CompressedObjectStream::spooledEnd(int index) {
  if (ends[index] >= 0) return ends[index];
  // The white space that pads an object to the next one ends it as well as
  // the end of its bytes does: reading stops there instead of lexing all of
  // it (megabytes, in some files) each time the object is read.
  const long long begin = starts[index];
  long long end = starts[index + 1];
  // The tail is read back from the end in windows that start small and
  // grow: most objects end within a few bytes of the next one, and reading
  // all of an object to find that costs as much as lexing it.
  long long window = 256;
  std::unique_ptr<unsigned char[]> block;
  long long blockSize = 0;
  while (end > begin) {
    const long long from = std::max(begin, end - window);
    const size_t want = static_cast<size_t>(end - from);
    if (static_cast<long long>(want) > blockSize) {
      block.reset(new unsigned char[want]);
      blockSize = static_cast<long long>(want);
    }
    if (::pread(fileno(spool), block.get(), want, static_cast<off_t>(from)) != static_cast<ssize_t>(want)) break;
    size_t k = want;
    while (k > 0 && PdfLexer::isWhiteSpace(block[k - 1])) --k;
    end = from + static_cast<long long>(k);
    if (k > 0) break;
    window = std::min<long long>(2 * window, kObjectStreamChunk);
  }
  ends[index] = end;
  return end;
}

long long CompressedObjectStream::parseSpooled(int index, PdfObject* out) {
  // A Length inside the object may load other objects of this stream, or
  // this one: that nested parse finds it in progress and gives nothing.
  parsing[index] = true;
  PdfObject none;
  none.makeNull();
  const long long length = spooledEnd(index) - starts[index];
  // An object of ordinary size is read in one piece and lexed in memory;
  // a larger one (padding, a huge array) through the file, a buffer's
  // worth at a time, so that nested reads hold little memory each.
  std::unique_ptr<char[]> bytes(length > 0 && length <= kSpooledObjectInMemory ? new char[length] : nullptr);
  if (bytes && ::pread(fileno(spool), bytes.get(), static_cast<size_t>(length), static_cast<off_t>(starts[index])) ==
                   static_cast<ssize_t>(length)) {
    MemStream source(bytes.get(), 0, length, &none);
    PdfParser parser(table, new PdfLexer(table, objectSource(&source, false, 0)));
    parser.readObject(out);
  } else {
    FileStream* source = new FileStream(spool, starts[index], true, length, &none);
    source->reset();
    PdfParser parser(table, new PdfLexer(table, objectSource(source, false, 0)));
    parser.readObject(out);
    source->close();
    delete source;
  }
  parsing[index] = false;
  return length;
}

void CompressedObjectStream::streamPass(const std::function<bool(int)>& wanted,
                                        const std::function<bool(int, PdfObject*, long long)>& take) {
  // Given a kind before anything may skip the load: a stream whose header
  // did not parse holds no objects, and releases it all the same.
  PdfObject objStr;
  objStr.makeNone();
  if (count == 0 || !table->loadObject(objStrNum, 0, &objStr)->isStream()) {
    objStr.release();
    return;
  }
  table->noteObjectStreamDecoded();
  Stream* source = objStr.getStream();
  objStr.streamReset();
  std::vector<unsigned char> scratch;
  long long at = 0;
  bool more = true;
  for (int i = 0; i < count && more; ++i) {
    if (parsing[i] || !wanted(i)) continue;
    if (!skipBytes(source, starts[i] - at, scratch)) break;
    at = starts[i];
    bool limited = i + 1 < count;
    long long length = limited ? starts[i + 1] - starts[i] : 0;
    PdfObject none, obj;
    none.makeNull();
    // A Length inside the object may load other objects of this stream, or
    // this one: that nested parse finds it in progress and gives nothing.
    parsing[i] = true;
    long long consumed;
    {
      EmbedStream* embed = objectSource(source, limited, length);
      PdfParser parser(table, new PdfLexer(table, embed));
      parser.readObject(&obj);
      consumed = embed->bytesRead();
    }
    parsing[i] = false;
    at += consumed;
    more = take(i, &obj, consumed);
  }
  objStr.streamClose();
  objStr.release();
}

long long CompressedObjectStream::parseStreamed(int index, PdfObject* out) {
  // The pass that reads object index also reads the objects it passes and
  // those after it, while what they cost fits in what the stream may keep:
  // the objects of one page are read together, not one pass each.
  const long long bound = std::max<long long>(engineLimits.objectStreamCacheMaxBytes, 0);
  long long targetConsumed = 0;
  bool done = false;
  out->makeNull();
  streamPass(
      [&](int i) {
        if (i == index) return true;
        return objs[i].isNone() && i + 1 < count && costBytes + (starts[i + 1] - starts[i]) <= bound;
      },
      [&](int i, PdfObject* obj, long long consumed) {
        if (i == index) {
          *out = *obj;
          targetConsumed = consumed;
          done = true;
          return costBytes < bound;
        }
        if (objs[i].isNone() && costBytes + consumed <= bound) {
          objs[i] = *obj;
          costBytes += consumed;
          ++parsed;
          table->noteCompressedObjectParsed();
          return true;
        }
        obj->release();
        return !done;
      });
  return targetConsumed;
}

const PdfObject* CompressedObjectStream::objectAt(int index) {
  if (!objs[index].isNone() || parsing[index]) return &objs[index];
  PdfObject obj;
  long long consumed = 0;
  if (spool) {
    consumed = parseSpooled(index, &obj);
  } else if (streamed) {
    consumed = parseStreamed(index, &obj);
    // A load nested in that pass may have read and kept it already.
    if (!objs[index].isNone()) {
      obj.release();
      return &objs[index];
    }
  } else {
    // A Length inside the object may load other objects of this stream, or
    // this one: that nested parse finds it in progress and gives nothing.
    parsing[index] = true;
    PdfObject none;
    none.makeNull();
    MemStream source(data.data(), starts[index], starts[index + 1] - starts[index], &none);
    PdfParser parser(table, new PdfLexer(table, objectSource(&source, false, 0)));
    parser.readObject(&obj);
    parsing[index] = false;
  }
  ++parsed;
  table->noteCompressedObjectParsed();
  if (streamed) {
    // A streamed object is kept while what the stream keeps stays within
    // the cache's bound (its cost, the bytes read for it); past that it is
    // handed out and read again when asked for again.
    if (spilledCopy || costBytes + consumed > std::max<long long>(engineLimits.objectStreamCacheMaxBytes, 0)) {
      passing.release();
      passing = obj;
      return &passing;
    }
    costBytes += consumed;
  }
  objs[index] = obj;
  return &objs[index];
}

std::vector<int> CompressedObjectStream::indicesOfType(const char* type) {
  std::vector<int> found;
  if (spool) {
    for (int i = 0; i < count; ++i) {
      if (parsing[i]) continue;
      PdfObject obj;
      if (!objs[i].isNone()) {
        objs[i].copyTo(&obj);
      } else {
        parseSpooled(i, &obj);
      }
      if (obj.isDict() && obj.getDict()->hasType(type)) found.push_back(i);
      obj.release();
    }
    return found;
  }
  if (!streamed) {
    for (int i = 0; i < count; ++i) {
      const PdfObject* obj = objectAt(i);
      if (obj->isDict() && obj->getDict()->hasType(type)) found.push_back(i);
    }
    return found;
  }
  // One pass over the stream, object after object, rather than one pass
  // for each.
  streamPass([](int) { return true; },
             [&](int i, PdfObject* obj, long long) {
               if (obj->isDict() && obj->getDict()->hasType(type)) found.push_back(i);
               obj->release();
               return true;
             });
  return found;
}

PdfObject* CompressedObjectStream::getObject(int index, int objNum, PdfObject* out) {
  if (index < 0 || index >= count || objNums[index] != objNum) return out->makeNull();
  const PdfObject* obj = objectAt(index);
  // None: asked for again while it is being parsed.
  if (obj->isNone()) return out->makeNull();
  return obj->copyTo(out);
}
