/*
 * Implements the shared reading helpers of Stream, the streams over stored bytes (a memory buffer,
 * the document file, another stream's data) and the building of a decoder chain from a stream
 * dictionary. A BaseStream reads raw bytes and, after enableDecryption(), runs them through a
 * per-object decryptor that reset() rewinds. MemStream instead decrypts its whole buffer at once
 * and drops the decryptor. FileStreams made by makeSubStream() share one FILE and each keeps its
 * own position, seeking before a read unless this thread's previous read ended at the same place.
 * applyFilters() wraps a stored stream in decoders, so reading the returned stream pulls bytes
 * through every filter down to the base.
 */
#include "document/Stream.h"

#include <algorithm>
#include <cstring>

#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "document/StreamDecryptor.h"

namespace {

// The largest offset a stream works with; start + length never passes it.
const FileOffset kMaxOffset = 0x7fffffffffffffffLL;

}  // namespace

// Streams that don't override this report the call and give -1, the end-of-data value.
int Stream::getRawChar() {
  reportError(-1, "Internal: called getRawChar() on non-predictor stream");
  return -1;
}

// Falls back to byte-by-byte readChar(), so a short count means the data ended; a negative n skips
// the loop and returns 0.
int Stream::readBytes(unsigned char* buffer, int n) {
  for (int i = 0; i < n; ++i) {
    int c = readChar();
    if (c < 0) return i;
    buffer[i] = static_cast<unsigned char>(c);
  }
  return n < 0 ? 0 : n;
}

// Null only when the stream is already at its end; otherwise a line stops at LF, CR or CR LF (the
// pair is consumed as one end of line), and the terminator is not stored. At most size - 1 bytes
// go in, so size must be at least 1 and a longer line is split: with size 4 and "abcdef\n" the
// call gives "abc" and the next continues at "d".
char* Stream::readLine(char* buffer, int size) {
  if (peekChar() == -1) return nullptr;
  int i = 0;
  while (i < size - 1) {
    int c = readChar();
    if (c == -1 || c == '\n') break;
    if (c == '\r') {
      if (peekChar() == '\n') readChar();
      break;
    }
    buffer[i++] = static_cast<char>(c);
  }
  buffer[i] = '\0';
  return buffer;
}

// ---------------------------------------------------------------------------

BaseStream::BaseStream(PdfObject* dictObjA) : decryptor(nullptr) { dictObj = *dictObjA; }

// ---------------------------------------------------------------------------

MemStream::MemStream(const char* buffer, FileOffset startA, FileOffset lengthA, PdfObject* dictObjA)
    : BaseStream(dictObjA), buf(buffer), start(startA), length(lengthA), ownsBuffer(false) {
  // Negative bounds become zero, so end and cur never lie before buf + start.
  if (start < 0) start = 0;
  if (length < 0) length = 0;
  end = buf + start + length;
  cur = buf + start;
}

// A caller's buffer is freed only after setOwnsBuffer(true), or after enableDecryption() replaced
// it with its own copy.
MemStream::~MemStream() {
  if (ownsBuffer) freeBlock(const_cast<char*>(buf));
}

// After enableDecryption() the decryptor is gone, so resetDecryptor() does nothing and the plain
// bytes are just reread.
void MemStream::reset() {
  cur = buf + start;
  resetDecryptor();
}

// Copies straight from the buffer: count is the smaller of n and the bytes left, and 0 for n <= 0.
// E.g. 10 left and n = 64 copies 10 and leaves cur at end.
int MemStream::readBytes(unsigned char* buffer, int n) {
  FileOffset left = end - cur;
  int count = n <= 0 ? 0 : (left < n ? static_cast<int>(left) : n);
  if (count > 0) {
    std::memcpy(buffer, cur, static_cast<size_t>(count));
    cur += count;
  }
  return count;
}

void MemStream::setPos(FileOffset pos, int direction) {
  // Clamped to the stream's range; pos is compared before any arithmetic so
  // that no value of it can overflow.
  FileOffset target;
  // Forward: pos is an offset from buf, kept within [start, start + length]; with start 100 and
  // length 50, pos 20 gives 100 and pos 170 gives 150.
  if (direction >= 0) {
    target = pos < start ? start : (pos > start + length ? start + length : pos);
  } else {
    // Backward: pos counts back from the end of the range; 0 or less means the end, pos 10 gives
    // 140, and pos 60 stops at start 100.
    target = pos <= 0 ? start + length : (pos >= length ? start : start + length - pos);
  }
  cur = buf + target;
}

BaseStream* MemStream::makeSubStream(FileOffset subStart, bool limited, FileOffset subLength, PdfObject* dictObjA) {
  // The new range is clamped to this stream's data.
  if (subStart < start) subStart = start;
  if (subStart > start + length) subStart = start + length;
  FileOffset available = start + length - subStart;
  // A given length is honoured only when limited and it fits in what remains; otherwise the
  // substream runs to this stream's end. E.g. start 0, length 100, subStart 40: subLength 30 gives
  // 30, subLength 80 gives 60. The substream shares buf without owning it.
  FileOffset newLength = (limited && subLength >= 0 && subLength <= available) ? subLength : available;
  return new MemStream(buf, subStart, newLength, dictObjA);
}

// The range's end stays put, so length shrinks as start grows; delta is capped at length and never
// takes start below 0. E.g. start 10, length 20: delta 25 becomes 20 (start 30, length 0), delta
// -15 becomes -10 (start 0, length 30).
void MemStream::moveStart(FileOffset delta) {
  if (delta > length) delta = length;
  if (start + delta < 0) delta = -start;
  start += delta;
  length -= delta;
  cur = buf + start;
}

// ---------------------------------------------------------------------------

void FilterStream::setPos(FileOffset pos, int direction) {
  // Decoded data has no offsets to seek to, so the call is reported and ignored.
  reportError(-1, "Internal: called setPos() on FilterStream");
}

// The EOFStream owns the chain it stands in for, as each decoder owns its source.
EOFStream::~EOFStream() { delete source; }

// ---------------------------------------------------------------------------

BaseStream::~BaseStream() {
  delete decryptor;
  dictObj.release();
}

void BaseStream::enableDecryption(const unsigned char* fileKey, int keyLength, int objNum, int objGen) {
  // Any earlier decryptor is replaced, so a second call restarts with the new object's key instead
  // of stacking two.
  delete decryptor;
  decryptor = new StreamDecryptor(fileKey, keyLength, objNum, objGen);
}

void BaseStream::resetDecryptor() {
  if (decryptor) decryptor->reset();
}

void MemStream::enableDecryption(const unsigned char* fileKey, int keyLength, int objNum, int objGen) {
  BaseStream::enableDecryption(fileKey, keyLength, objNum, objGen);
  // Decrypt the whole buffer once instead of byte by byte while reading.
  FileOffset offset = cur - (buf + start);
  // At least one byte is allocated, so an empty stream still gets a buffer it owns and frees.
  char* plain = static_cast<char*>(allocBlock(static_cast<int>(length > 0 ? length : 1)));
  // The keystream starts at the range's first byte, whatever the current position.
  decryptor->reset();
  for (FileOffset i = 0; i < length; ++i) {
    plain[i] = static_cast<char>(decryptor->decryptByte(static_cast<unsigned char>(buf[start + i])));
  }
  if (ownsBuffer) freeBlock(const_cast<char*>(buf));
  buf = plain;
  ownsBuffer = true;
  // The new buffer holds only the range, so start becomes 0 and position() now counts from the
  // range's first byte.
  start = 0;
  end = buf + length;
  cur = buf + offset;
  // The bytes are plain now; without a decryptor, reset() leaves them alone.
  delete decryptor;
  decryptor = nullptr;
}

// ---------------------------------------------------------------------------

FileStream::FileStream(FILE* fileA, FileOffset startA, bool limitedA, FileOffset lengthA, PdfObject* dictObjA)
    : BaseStream(dictObjA),
      file(fileA),
      start(startA < 0 ? 0 : startA),
      limited(limitedA),
      length(lengthA < 0 ? 0 : lengthA),
      bufPtr(buf),
      bufEnd(buf),
      bufPos(start),
      savePos(0),
      saved(false) {
  // start + length is computed on every refill: keep it representable.
  if (length > kMaxOffset - start) length = kMaxOffset - start;
}

FileStream::~FileStream() { close(); }

void FileStream::reset() {
  // Remembers where the shared FILE stood so close() can put it back; emptying the buffer and
  // restarting the keystream make the next read begin decrypted at the range's first byte.
  savePos = ftello(file);
  saved = true;
  bufPtr = bufEnd = buf;
  bufPos = start;
  resetDecryptor();
}

// Only the first close() after a reset() seeks back; lastFile is cleared because the FILE no
// longer stands where this thread last read.
void FileStream::close() {
  if (saved) {
    fseeko(file, savePos, SEEK_SET);
    lastFile = nullptr;
    saved = false;
  }
}

size_t FileStream::readAt(unsigned char* out, FileOffset want) {
  if (limited) {
    // A limited stream reads nothing at or past start + length and trims want to what is left:
    // start 0, length 1000, bufPos 900 and want 256 read 100.
    if (bufPos >= start + length) return 0;
    if (start + length - bufPos < want) want = start + length - bufPos;
  }
  // Every read starts at this stream's own position: the FILE is shared
  // by all streams of the document, and another stream may have moved it.
  // The seek is skipped when this thread's last read of the file ended
  // exactly there, which is the common case of one sequential pass.
  if (lastFile != file || lastPos != bufPos) {
    if (fseeko(file, bufPos, SEEK_SET) != 0) {
      lastFile = nullptr;
      return 0;
    }
  }
  size_t n = std::fread(out, 1, static_cast<size_t>(want), file);
  // A read of zero bytes (end of file or error) leaves the position unknown, so the next read
  // seeks again.
  lastFile = n > 0 ? file : nullptr;
  lastPos = bufPos + static_cast<FileOffset>(n);
  // Bytes are decrypted as they arrive, so the keystream advances with every byte read since
  // reset().
  if (decryptor && n > 0) decryptor->decryptBytes(out, static_cast<int>(n));
  return n;
}

bool FileStream::refill() {
  // bufPos moves past the consumed buffer before it is emptied, so it always stays the file offset
  // of buf[0]; false at the end of the range or file.
  bufPos += bufEnd - buf;
  bufPtr = bufEnd = buf;
  size_t n = readAt(buf, static_cast<FileOffset>(sizeof buf));
  bufEnd = buf + n;
  return n > 0;
}

int FileStream::readBytes(unsigned char* out, int n) {
  int done = 0;
  while (done < n) {
    if (bufPtr < bufEnd) {
      int take = static_cast<int>(std::min<FileOffset>(bufEnd - bufPtr, n - done));
      std::memcpy(out + done, bufPtr, static_cast<size_t>(take));
      bufPtr += take;
      done += take;
    } else if (n - done >= static_cast<int>(sizeof buf)) {
      // The buffer is used up: bufPos moves past it to where the read starts.
      bufPos += bufEnd - buf;
      bufPtr = bufEnd = buf;
      // A remainder of at least a whole buffer bypasses buf and is read straight into out; bufPos
      // then moves past it with the buffer still empty.
      size_t got = readAt(out + done, n - done);
      if (got == 0) break;
      bufPos += static_cast<FileOffset>(got);
      done += static_cast<int>(got);
    } else if (!refill()) {
      break;
    }
  }
  return done;
}

int FileStream::readChar() {
  if (bufPtr >= bufEnd && !refill()) return -1;
  // The buffer is unsigned, so bytes come back as 0..255 and never collide with -1.
  return *bufPtr++;
}

int FileStream::peekChar() {
  if (bufPtr >= bufEnd && !refill()) return -1;
  return *bufPtr;
}

FileOffset FileStream::fileSize() {
  // Measures the shared FILE by seeking to its end and back to where it stood; a failed ftello
  // yields 0.
  FileOffset here = ftello(file);
  fseeko(file, 0, SEEK_END);
  FileOffset size = ftello(file);
  fseeko(file, here, SEEK_SET);
  return size < 0 ? 0 : size;
}

// thread_local gives each thread its own record, so only this thread's own reads can let a seek be
// skipped.
thread_local FILE* FileStream::lastFile = nullptr;
thread_local FileOffset FileStream::lastPos = 0;

void FileStream::setPos(FileOffset pos, int direction) {
  // Offsets are absolute in the file and clamped to its size, not to the stream's range. Forward:
  // pos 5000 in a 4000-byte file gives 4000. Backward counts from the end: pos 100 gives 3900, pos
  // past the size gives 0, a negative pos gives the end.
  FileOffset size = fileSize();
  FileOffset target;
  if (direction >= 0) {
    target = pos < 0 ? 0 : (pos > size ? size : pos);
  } else {
    target = pos > size ? 0 : (pos < 0 ? size : size - pos);
  }
  bufPos = target;
  // The emptied buffer makes the next read refill from the new bufPos.
  bufPtr = bufEnd = buf;
}

BaseStream* FileStream::makeSubStream(FileOffset subStart, bool subLimited, FileOffset subLength, PdfObject* dictObjA) {
  // The substream shares the FILE; its constructor clamps start and length.
  return new FileStream(file, subStart, subLimited, subLength, dictObjA);
}

void FileStream::moveStart(FileOffset delta) {
  // Saturates instead of overflowing, keeping start within 0..kMaxOffset; unlike MemStream, length
  // is kept, so the end moves with the start, cut only so start + length still fits.
  if (delta < -start) {
    start = 0;
  } else if (delta > kMaxOffset - start) {
    start = kMaxOffset;
  } else {
    start += delta;
  }
  if (length > kMaxOffset - start) length = kMaxOffset - start;
  bufPtr = bufEnd = buf;
  bufPos = start;
}

// ---------------------------------------------------------------------------

EmbedStream::EmbedStream(Stream* sourceA, PdfObject* dictObjA, bool limitedA, FileOffset lengthA)
    : BaseStream(dictObjA), source(sourceA), limited(limitedA), remaining(lengthA) {}

EmbedStream::~EmbedStream() {}

int EmbedStream::readChar() {
  // When limited, remaining counts down per call and 0 reads as the end; delivered counts only
  // bytes the source actually gave.
  if (limited) {
    if (remaining <= 0) return -1;
    --remaining;
  }
  int c = source->readChar();
  if (c != -1) ++delivered;
  return c;
}

int EmbedStream::peekChar() {
  // Looks ahead without touching remaining or delivered.
  if (limited && remaining <= 0) return -1;
  return source->peekChar();
}

const unsigned char* EmbedStream::readyBytes(int* n) {
  *n = 0;
  // Null until passRuns(), which tells the reader to use readChar() instead. When limited a run is
  // cut to remaining: a 200-byte run with 50 left gives *n = 50.
  if (!runs) return nullptr;
  const unsigned char* p = source->readyBytes(n);
  if (!p) {
    *n = 0;
    return nullptr;
  }
  if (limited && *n > remaining) *n = static_cast<int>(remaining > 0 ? remaining : 0);
  return p;
}

void EmbedStream::skipReady(int n) {
  if (!runs || n <= 0) return;
  // Clamping to remaining keeps the source from skipping past this stream's length.
  if (limited && n > remaining) n = static_cast<int>(remaining > 0 ? remaining : 0);
  source->skipReady(n);
  if (limited) remaining -= n;
  delivered += n;
}

// This stream has no range of its own in stored data, so the range operations below are reported
// and do nothing; getStart() gives 0.
void EmbedStream::setPos(FileOffset pos, int direction) { reportError(-1, "Internal: called setPos() on EmbedStream"); }

BaseStream* EmbedStream::makeSubStream(FileOffset, bool, FileOffset, PdfObject*) {
  reportError(-1, "Internal: called makeSubStream() on EmbedStream");
  return nullptr;
}

FileOffset EmbedStream::getStart() {
  reportError(-1, "Internal: called getStart() on EmbedStream");
  return 0;
}

void EmbedStream::moveStart(FileOffset) { reportError(-1, "Internal: called moveStart() on EmbedStream"); }

// ---------------------------------------------------------------------------
// Filter construction.

Stream* Stream::applyFilters(PdfObject* dictObjA) {
  PdfObject filter, params;
  filter.makeNone();
  params.makeNone();
  // Without a dictionary filter and params stay none and the stream comes back unwrapped.
  if (dictObjA->isDict()) {
    dictObjA->dictLookup("Filter", &filter);
    // The abbreviated keys F and DP are looked up only when the full key's lookup gave null.
    if (filter.isNull()) {
      filter.release();
      dictObjA->dictLookup("F", &filter);
    }
    dictObjA->dictLookup("DecodeParms", &params);
    if (params.isNull()) {
      params.release();
      dictObjA->dictLookup("DP", &params);
    }
  }
  // Each decoder wraps the previous result, so the first filter named reads the stored bytes and
  // the stream returned is the last.
  Stream* str = this;
  if (filter.isName()) {
    str = createDecoder(filter.getName(), str, &params);
  } else if (filter.isArray()) {
    for (int i = 0; i < filter.arrayCount(); ++i) {
      PdfObject name, p;
      filter.arrayGet(i, &name);
      // Parameters pair with filters by index; when DecodeParms is not an array, each filter in
      // the array gets null parameters.
      if (params.isArray()) {
        params.arrayGet(i, &p);
      } else {
        p.makeNull();
      }
      if (name.isName()) {
        str = createDecoder(name.getName(), str, &p);
      } else {
        reportError(position(), "Bad filter name");
        // A non-name entry turns the chain so far into an EOFStream, so the result reads as empty
        // even as later filters wrap it.
        str = new EOFStream(str);
      }
      name.release();
      p.release();
    }
  } else if (!filter.isNull() && !filter.isNone()) {
    // Any other kind of Filter value is reported and the stream is returned without decoders.
    reportError(position(), "Bad 'Filter' attribute in stream");
  }
  filter.release();
  params.release();
  return str;
}
