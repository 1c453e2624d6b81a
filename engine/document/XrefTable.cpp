#include "document/XrefTable.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "CharDigits.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "document/ObjectStreams.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"

namespace {

const uint32_t kUnsetOffset = 0xffffffffu;

bool isUnset(const XrefEntry& e) { return e.kind == xrefEntryFree && e.offset == kUnsetOffset; }

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An offset written as a number: integers, and the whole numbers above the
// int range that large files need.
bool offsetOf(const PdfObject& obj, FileOffset* out) {
  if (obj.isInt() && obj.getInt() >= 0) {
    *out = obj.getInt();
    return true;
  }
  if (obj.isReal() && obj.getReal() >= 0 && obj.getReal() < 4294967296.0 &&
      obj.getReal() == static_cast<double>(static_cast<long long>(obj.getReal()))) {
    *out = static_cast<FileOffset>(obj.getReal());
    return true;
  }
  return false;
}

// Marks the objects being loaded for the duration of one load.
class LoadGuard {
 public:
  LoadGuard(std::vector<int>& loading, int num) : loading(loading) { loading.push_back(num); }
  ~LoadGuard() { loading.pop_back(); }

 private:
  std::vector<int>& loading;
};

const int kMaxLoadDepth = 64;

// The bytes of an object that a rebuild reads for the Length of a stream:
// its header, white space and a number.
const FileOffset kLengthObjectBytes = 256;

// Grows a table rebuilt from headers to the next multiple of 256 above
// num, new entries unset; false when num is past the format's limit.
bool growByPages(XrefEntry** array, int* count, long long num) {
  if (num < *count) return true;
  if (num > kMaxObjectNumber) return false;
  int newSize = static_cast<int>((num + 256) & ~255LL);
  *array = static_cast<XrefEntry*>(reallocArray(*array, newSize, sizeof(XrefEntry)));
  for (int i = *count; i < newSize; ++i) (*array)[i] = XrefEntry{kUnsetOffset, 0, xrefEntryFree};
  *count = newSize;
  return true;
}

}  // namespace

XrefTable::XrefTable(BaseStream* stream, StopCheck stop)
    : str(stream),
      start(stream->getStart()),
      entries(nullptr),
      entryCount(0),
      rootNum(-1),
      rootGen(-1),
      ok(true),
      errCode(0),
      lastStartXref(0),
      stopCheck(std::move(stop)),
      objStreamBytes(0),
      fonts(nullptr),
      encrypted(false),
      encryptMeta(true),
      encryptNum(-1),
      encryptGen(-1),
      permFlags(0xfffc),
      ownerPwOk(false),
      keyLength(0),
      encVersion(0) {
  trailerDict.makeNone();
  std::memset(fileKey, 0, sizeof fileKey);
  keywords.onHeader([this](const FileKeywords::Header& h) { takeHeader(h); });
  keywords.onLengthObject([this](long long num, long long gen) { return scannedInteger(num, gen); });

  FileOffset offset = findStartXref();
  bool rebuild = offset == 0;
  if (!rebuild) {
    bool hasNext = true;
    while (ok && hasNext) {
      FileOffset next = 0;
      hasNext = false;
      if (!readSection(offset, &next, &hasNext, true)) ok = false;
      if (hasNext && alreadyRead(next)) hasNext = false;
      offset = next;
    }
    if (!ok) rebuild = true;
  }
  if (!rebuild) {
    PdfObject root;
    root.makeNone();
    if (trailerDict.isDict() && trailerDict.dictLookupRaw("Root", &root)->isRef()) {
      rootNum = root.getRefNum();
      rootGen = root.getRefGen();
    } else {
      rebuild = true;
    }
    root.release();
  }
  if (!rebuild) {
    // Offsets that point a little off (bytes lost before the objects, a
    // writer's miscount) leave a readable table whose objects do not load.
    // The catalog is the first object anyone needs: when it does not load,
    // try the rebuild, and keep the table as read if that finds nothing.
    PdfObject catalog;
    bool rootLoads = loadObject(rootNum, rootGen, &catalog)->isDict();
    catalog.release();
    if (!rootLoads) {
      dropObjectStreams();
      XrefEntry* readEntries = entries;
      int readCount = entryCount;
      entries = nullptr;
      entryCount = 0;
      if (reconstruct()) {
        freeBlock(readEntries);
        rebuilt = true;
      } else {
        freeBlock(entries);
        entries = readEntries;
        entryCount = readCount;
        // Object streams parsed while rebuilding followed the rebuilt entries.
        dropObjectStreams();
      }
    }
  }
  if (rebuild) {
    ok = reconstruct();
    rebuilt = true;
    if (!ok) {
      errCode = 3;
      return;
    }
  }
  if (trailerDict.isDict()) trailerDict.getDict()->setTable(this);
  repairs = true;
}

XrefTable::~XrefTable() {
  delete fonts;
  freeBlock(entries);
  freeBlock(scannedHeaders);
  trailerDict.release();
  dropObjectStreams();
  if (spillFile) std::fclose(spillFile);
}

void XrefTable::setFontCache(XrefAttachment* cache) {
  if (cache == fonts) return;
  delete fonts;
  fonts = cache;
}

bool XrefTable::alreadyRead(FileOffset offset) {
  return sectionsRead.count(offset) != 0;
}

FileOffset XrefTable::findStartXref() {
  char buf[1025];
  str->setPos(1024, -1);
  int n = 0;
  for (int c; n < 1024 && (c = str->readChar()) != -1; ++n) buf[n] = static_cast<char>(c);
  buf[n] = '\0';
  for (int i = n - 9; i >= 0; --i) {
    if (std::strncmp(buf + i, "startxref", 9) != 0) continue;
    int p = i + 9;
    while (p < n && isSpace(static_cast<unsigned char>(buf[p]))) ++p;
    FileOffset v = 0;
    for (int digits = 0; p < n && digits < 10 && isDecimalDigit(buf[p]); ++p, ++digits) v = v * 10 + (buf[p] - '0');
    lastStartXref = v;
    return v;
  }
  return 0;
}

bool XrefTable::growEntries(long long needed) {
  if (needed <= entryCount) return true;
  if (needed > kMaxObjectNumber + 1LL) return false;
  long long size = entryCount == 0 ? 1024 : entryCount;
  while (size < needed) size *= 2;
  if (size > kMaxObjectNumber + 1LL) size = kMaxObjectNumber + 1LL;
  entries = static_cast<XrefEntry*>(reallocArray(entries, static_cast<int>(size), sizeof(XrefEntry)));
  for (long long i = entryCount; i < size; ++i) entries[i] = XrefEntry{kUnsetOffset, 0, xrefEntryFree};
  entryCount = static_cast<int>(size);
  return true;
}

bool XrefTable::readSection(FileOffset offset, FileOffset* next, bool* hasNext, bool followPrev) {
  sectionsRead.insert(offset);
  *hasNext = false;
  PdfObject none;
  none.makeNull();
  BaseStream* sub = str->makeSubStream(start + offset, false, 0, &none);
  if (!sub) return false;
  PdfParser parser(nullptr, new PdfLexer(nullptr, sub));
  PdfObject obj;
  parser.readObject(&obj);
  bool result = false;
  if (obj.isCmd("xref")) {
    result = readClassicTable(&parser, next, hasNext);
  } else if (obj.isInt()) {
    PdfObject gen, cmd, streamObj;
    parser.readObject(&gen);
    parser.readObject(&cmd);
    parser.readObject(&streamObj);
    if (gen.isInt() && cmd.isCmd("obj") && streamObj.isStream()) {
      result = readCrossRefStream(&streamObj, next, hasNext);
    }
    gen.release();
    cmd.release();
    streamObj.release();
  }
  obj.release();
  if (!followPrev) *hasNext = false;
  return result;
}

bool XrefTable::readClassicTable(PdfParser* parser, FileOffset* next, bool* hasNext) {
  PdfObject obj;
  parser->readObject(&obj);
  for (;;) {
    if (obj.isInt()) {
      int first = obj.getInt();
      obj.release();
      parser->readObject(&obj);
      if (!obj.isInt()) break;
      int count = obj.getInt();
      obj.release();
      if (first < 0 || count < 0 || static_cast<long long>(first) + count > kMaxObjectNumber + 1LL) return false;
      if (!growEntries(static_cast<long long>(first) + count)) return false;
      for (int i = first; i < first + count; ++i) {
        PdfObject off, gen, type;
        parser->readObject(&off);
        parser->readObject(&gen);
        parser->readObject(&type);
        FileOffset offset;
        bool good = offsetOf(off, &offset) && offset < kUnsetOffset && gen.isInt() &&
                    (type.isCmd("n") || type.isCmd("f"));
        XrefEntry e{good ? static_cast<uint32_t>(offset) : 0, gen.isInt() ? gen.getInt() : 0,
                    type.isCmd("n") ? xrefEntryUncompressed : xrefEntryFree};
        off.release();
        gen.release();
        type.release();
        if (!good) return false;
        bool stored = isUnset(entries[i]);
        if (stored) entries[i] = e;
        // A table whose first subsection claims to start at object 1 with
        // the free head of the list really starts at object 0. Only an entry
        // this subsection stored moves: slot 1 may hold a newer section's
        // object 1.
        if (i == 1 && first == 1 && stored && e.kind == xrefEntryFree && e.offset == 0 && e.gen == 65535) {
          if (isUnset(entries[0])) entries[0] = entries[1];
          entries[1] = XrefEntry{kUnsetOffset, 0, xrefEntryFree};
          first = 0;
          i = 0;
        }
      }
      parser->readObject(&obj);
    } else if (obj.isCmd("trailer")) {
      obj.release();
      parser->readObject(&obj);
      if (!obj.isDict()) {
        obj.release();
        return false;
      }
      PdfObject prev;
      obj.dictLookupRaw("Prev", &prev);
      FileOffset prevOffset;
      if (offsetOf(prev, &prevOffset)) {
        *next = prevOffset;
        *hasNext = true;
      } else if (prev.isRef() && prev.getRefNum() >= 0) {
        *next = prev.getRefNum();
        *hasNext = true;
      }
      prev.release();
      if (!trailerDict.isDict()) obj.copyTo(&trailerDict);
      PdfObject xrefStm;
      obj.dictLookup("XRefStm", &xrefStm);
      bool good = true;
      FileOffset stmOffset;
      if (offsetOf(xrefStm, &stmOffset) && !alreadyRead(stmOffset)) {
        FileOffset ignoredNext;
        bool ignoredHasNext;
        good = readSection(stmOffset, &ignoredNext, &ignoredHasNext, false);
      }
      xrefStm.release();
      obj.release();
      return good;
    } else {
      break;
    }
  }
  obj.release();
  return false;
}

bool XrefTable::readCrossRefStream(PdfObject* streamObj, FileOffset* next, bool* hasNext) {
  PdfDict* dict = streamObj->streamDict();
  if (!dict) return false;
  PdfObject obj;
  dict->lookupRaw("Size", &obj);
  if (!obj.isInt() || obj.getInt() < 0 || obj.getInt() > kMaxObjectNumber + 1) {
    obj.release();
    return false;
  }
  int size = obj.getInt();
  obj.release();
  if (size > entryCount) {
    entries = static_cast<XrefEntry*>(reallocArray(entries, size, sizeof(XrefEntry)));
    for (int i = entryCount; i < size; ++i) entries[i] = XrefEntry{kUnsetOffset, 0, xrefEntryFree};
    entryCount = size;
  }

  int widths[3];
  dict->lookupRaw("W", &obj);
  if (!obj.isArray() || obj.arrayCount() < 3) {
    obj.release();
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    PdfObject w;
    obj.arrayGet(i, &w);
    bool good = w.isInt() && w.getInt() >= 0 && w.getInt() <= 4;
    widths[i] = good ? w.getInt() : 0;
    w.release();
    if (!good) {
      obj.release();
      return false;
    }
  }
  obj.release();

  Stream* s = streamObj->getStream();
  s->reset();
  bool good = true;
  PdfObject index;
  dict->lookupRaw("Index", &index);
  if (index.isArray()) {
    for (int i = 0; good && i + 1 < index.arrayCount(); i += 2) {
      PdfObject a, b;
      index.arrayGet(i, &a);
      index.arrayGet(i + 1, &b);
      good = a.isInt() && a.getInt() >= 0 && b.isInt() && b.getInt() >= 0 &&
             readCrossRefStreamPart(s, a.getInt(), b.getInt(), widths);
      a.release();
      b.release();
    }
  } else {
    good = readCrossRefStreamPart(s, 0, size, widths);
  }
  index.release();
  s->close();
  if (!good) return false;

  dict->lookupRaw("Prev", &obj);
  FileOffset prevOffset;
  if (offsetOf(obj, &prevOffset)) {
    *next = prevOffset;
    *hasNext = true;
  }
  obj.release();
  if (!trailerDict.isDict()) trailerDict.makeDictFrom(dict);
  return true;
}

bool XrefTable::readCrossRefStreamPart(Stream* s, int first, int count, const int* widths) {
  if (static_cast<long long>(first) + count > kMaxObjectNumber + 1LL) return false;
  if (!growEntries(static_cast<long long>(first) + count)) return false;
  for (int i = first; i < first + count; ++i) {
    uint32_t fields[3];
    for (int f = 0; f < 3; ++f) {
      uint32_t v = (f == 0 && widths[0] == 0) ? 1 : 0;
      for (int k = 0; k < widths[f]; ++k) {
        int c = s->readChar();
        if (c == -1) return false;
        v = (v << 8) | static_cast<uint32_t>(c);
      }
      fields[f] = v;
    }
    if (!isUnset(entries[i])) continue;
    if (fields[0] > 2) return false;
    entries[i].offset = fields[1];
    entries[i].gen = static_cast<int>(fields[2]);
    entries[i].kind = static_cast<XrefEntryKind>(fields[0]);
  }
  return true;
}

bool XrefTable::growRebuiltEntries(long long num) {
  if (growByPages(&entries, &entryCount, num)) return true;
  reportError(-1, "Bad object number");
  return false;
}

void XrefTable::takeHeader(const FileKeywords::Header& h) {
  if (h.num <= 0) return;
  if (h.gen > 0x7fffffff || !growByPages(&scannedHeaders, &scannedCount, h.num)) {
    ++badHeaders;
    return;
  }
  // An entry holds offsets below 4 GB only.
  if (h.at < start || h.at - start >= static_cast<FileOffset>(kUnsetOffset)) return;
  XrefEntry& e = scannedHeaders[h.num];
  if (e.kind == xrefEntryFree || h.gen >= e.gen) {
    e.offset = static_cast<uint32_t>(h.at - start);
    e.gen = static_cast<int>(h.gen);
    e.kind = xrefEntryUncompressed;
    // A stream's Length that names this object takes its value from here,
    // without reading the object again for each stream.
    if (h.num < static_cast<long long>(scannedIntegers.size())) {
      scannedIntegers[h.num] = static_cast<int32_t>(h.integer);
    } else if (h.integer >= 0) {
      scannedIntegers.resize(scannedCount, -1);
      scannedIntegers[h.num] = static_cast<int32_t>(h.integer);
    }
  }
}

long long XrefTable::scannedInteger(long long num, long long gen) {
  if (num <= 0 || num >= scannedCount || gen > 0x7fffffff) return -1;
  const XrefEntry& e = scannedHeaders[num];
  if (e.kind != xrefEntryUncompressed || e.gen != gen) return -1;
  if (num < static_cast<long long>(scannedIntegers.size()) && scannedIntegers[num] >= 0) return scannedIntegers[num];
  PdfObject none;
  none.makeNull();
  // A number written out takes a few bytes: only those are read, however
  // large the object there is, and however many streams name it.
  BaseStream* sub = str->makeSubStream(start + e.offset, true, kLengthObjectBytes, &none);
  if (!sub) return -1;
  // No table: the object is a number written out, or it is no use here.
  PdfParser parser(nullptr, new PdfLexer(nullptr, sub));
  PdfObject value;
  int readNum = 0, readGen = 0;
  const bool good = parser.readIndirectObject(&value, &readNum, &readGen) && readNum == num && readGen == gen &&
                    value.isInt() && value.getInt() >= 0;
  const long long result = good ? value.getInt() : -1;
  value.release();
  return result;
}

bool XrefTable::scanKeywords() {
  if (keywords.scanned()) return true;
  if (!keywords.scan(str, stopCheck)) stopped = true;
  return !stopped;
}

bool XrefTable::reconstruct() {
  freeBlock(entries);
  entries = nullptr;
  entryCount = 0;
  dropObjectStreams();
  bool foundRoot = false;
  reportError(0, "PDF file is damaged - attempting to reconstruct xref table...");
  // A stop during the scan leaves no table: the file is not read further.
  if (!scanKeywords()) return false;
  for (FileOffset at : keywords.trailers()) {
    PdfObject none;
    none.makeNull();
    BaseStream* sub = str->makeSubStream(at, false, 0, &none);
    if (!sub) continue;
    PdfParser parser(nullptr, new PdfLexer(nullptr, sub));
    PdfObject obj, root;
    root.makeNone();
    parser.readObject(&obj);
    if (obj.isDict() && obj.dictLookupRaw("Root", &root)->isRef()) {
      rootNum = root.getRefNum();
      rootGen = root.getRefGen();
      trailerDict.release();
      obj.copyTo(&trailerDict);
      foundRoot = true;
    }
    root.release();
    obj.release();
  }
  for (long long i = 0; i < badHeaders; ++i) reportError(-1, "Bad object number");
  // The headers the scan found, the last of each number with the highest
  // generation, are the table.
  entries = scannedHeaders;
  entryCount = scannedCount;
  scannedHeaders = nullptr;
  scannedCount = 0;
  std::vector<int32_t>().swap(scannedIntegers);
  // Objects after whose headers an object stream, a cross-reference stream
  // or the catalog is named: read once the scan is done.
  std::vector<int> typed;
  for (long long num : keywords.typedHeaders()) {
    if (num > 0 && num <= kMaxObjectNumber) typed.push_back(static_cast<int>(num));
  }
  if (!foundRoot) foundRoot = findRootWithoutTrailer(typed);
  if (!foundRoot) {
    reportError(-1, "Couldn't find trailer dictionary");
    // A table read whole and kept mends its entries from them.
    scannedHeaders = entries;
    scannedCount = entryCount;
    entries = nullptr;
    entryCount = 0;
    return false;
  }
  return true;
}

bool XrefTable::findRootWithoutTrailer(const std::vector<int>& typed) {
  // The objects of the object streams the scan found join the table, so
  // that a file whose cross-reference stream was lost still reaches them;
  // an object whose own header the scan found keeps that definition.
  // Newest first: the cross-reference stream and the catalog written last
  // win.
  FileOffset xrefStreamAt = 0, catalogAt = 0;
  int catalogNum = -1, catalogGen = 0;
  PdfObject xrefDict;
  xrefDict.makeNone();
  std::vector<int> objStreamNums;
  for (int num : typed) {
    if (num >= entryCount || entries[num].kind != xrefEntryUncompressed) continue;
    FileOffset at = entries[num].offset;
    PdfObject obj, root;
    root.makeNone();
    loadObject(num, entries[num].gen, &obj);
    PdfDict* dict = obj.isStream() ? obj.streamDict() : (obj.isDict() ? obj.getDict() : nullptr);
    if (dict && obj.isStream() && dict->hasType("ObjStm")) {
      objStreamNums.push_back(num);
    } else if (dict && obj.isStream() && dict->hasType("XRef") && dict->lookupRaw("Root", &root)->isRef() &&
               (!xrefDict.isDict() || at >= xrefStreamAt)) {
      xrefDict.release();
      xrefDict.makeDictFrom(dict);
      xrefStreamAt = at;
    } else if (dict && obj.isDict() && dict->hasType("Catalog") && (catalogNum < 0 || at >= catalogAt)) {
      catalogNum = num;
      catalogGen = entries[num].gen;
      catalogAt = at;
    }
    root.release();
    obj.release();
  }
  for (int objStreamNum : objStreamNums) {
    std::shared_ptr<CompressedObjectStream> objStm = objectStream(objStreamNum);
    for (int i = 0; i < objStm->objectCount(); ++i) {
      int num = objStm->objectNumberAt(i);
      if (num <= 0 || num == objStreamNum || !growRebuiltEntries(num)) continue;
      XrefEntry& e = entries[num];
      if (e.kind == xrefEntryUncompressed) continue;
      e = XrefEntry{static_cast<uint32_t>(objStreamNum), i, xrefEntryCompressed};
    }
  }
  bool found = false;
  PdfObject root;
  root.makeNone();
  bool xrefRootLoads = false;
  if (xrefDict.isDict() && xrefDict.dictLookupRaw("Root", &root)->isRef()) {
    PdfObject catalog;
    xrefRootLoads = loadObject(root.getRefNum(), root.getRefGen(), &catalog)->isDict();
    catalog.release();
  }
  if (xrefRootLoads) {
    // A cross-reference stream's dictionary is the trailer of its section.
    rootNum = root.getRefNum();
    rootGen = root.getRefGen();
    trailerDict.release();
    xrefDict.copyTo(&trailerDict);
    found = true;
  } else {
    if (catalogNum < 0) {
      // The catalog inside an object stream: the last one of the newest.
      for (auto it = objStreamNums.rbegin(); catalogNum < 0 && it != objStreamNums.rend(); ++it) {
        std::shared_ptr<CompressedObjectStream> objStm = objectStream(*it);
        std::vector<int> catalogs = objStm->indicesOfType("Catalog");
        for (auto at = catalogs.rbegin(); catalogNum < 0 && at != catalogs.rend(); ++at) {
          int num = objStm->objectNumberAt(*at);
          if (num > 0 && num < entryCount && entries[num].kind == xrefEntryCompressed &&
              entries[num].offset == static_cast<uint32_t>(*it)) {
            catalogNum = num;
            catalogGen = 0;
          }
        }
      }
    }
    if (catalogNum > 0) {
      // No trailer at all: one that names the catalog stands in for it.
      rootNum = catalogNum;
      rootGen = catalogGen;
      trailerDict.release();
      trailerDict.makeDict(this);
      PdfObject ref;
      ref.makeRef(catalogNum, catalogGen);
      trailerDict.getDict()->add(duplicateCString("Root"), &ref);
      found = true;
    }
  }
  root.release();
  xrefDict.release();
  return found;
}

PdfObject* XrefTable::loadObject(int num, int gen, PdfObject* out) { return fetch(num, gen, out, nullptr); }

bool XrefTable::objectLost(int num, int gen) {
  PdfObject obj;
  bool lost = false;
  fetch(num, gen, &obj, &lost);
  obj.release();
  return lost;
}

PdfObject* XrefTable::loadAt(FileOffset offset, int num, int gen, PdfObject* out, bool* found) {
  *found = false;
  PdfObject none;
  none.makeNull();
  BaseStream* sub = str->makeSubStream(start + offset, false, 0, &none);
  if (!sub) return out->makeNull();
  PdfParser parser(this, new PdfLexer(this, sub));
  parser.readsFile();
  PdfObject n, g, cmd;
  parser.readObject(&n);
  parser.readObject(&g);
  parser.readObject(&cmd);
  bool good = n.isInt() && n.getInt() == num && g.isInt() && g.getInt() == gen && cmd.isCmd("obj");
  n.release();
  g.release();
  cmd.release();
  if (!good) return out->makeNull();
  *found = true;
  // The encryption dictionary is never encrypted.
  bool useKey = encrypted && !(num == encryptNum && gen == encryptGen);
  if (!useKey) return parser.readObject(out);
  parser.readObject(out, fileKey, keyLength, num, gen);
  // Neither are cross-reference streams, nor Metadata streams when the
  // file says so: read those again without the key.
  PdfDict* dict = out->isStream() ? out->streamDict() : nullptr;
  if (dict && (dict->hasType("XRef") || (!encryptMeta && dict->hasType("Metadata")))) {
    out->release();
    BaseStream* again = str->makeSubStream(start + offset, false, 0, &none);
    if (!again) return out->makeNull();
    PdfParser plain(this, new PdfLexer(this, again));
    plain.readsFile();
    for (int i = 0; i < 3; ++i) {
      plain.readObject(&n);
      n.release();
    }
    plain.readObject(out);
  }
  return out;
}

PdfObject* XrefTable::fetch(int num, int gen, PdfObject* out, bool* lost) {
  bool ignored = false;
  if (!lost) lost = &ignored;
  *lost = false;
  if (num < 0) return out->makeNull();
  // What the format reads as null; in a rebuilt table, what the scan did
  // not find.
  const bool nullByFormat = !rebuilt;
  if (num >= entryCount) {
    *lost = !nullByFormat;
    return out->makeNull();
  }
  if (std::find(loading.begin(), loading.end(), num) != loading.end() ||
      static_cast<int>(loading.size()) >= kMaxLoadDepth) {
    return out->makeNull();
  }
  LoadGuard guard(loading, num);
  const XrefEntry e = entries[num];
  if (e.kind == xrefEntryUncompressed) {
    if (e.gen != gen) {
      *lost = !nullByFormat;
      return out->makeNull();
    }
    bool found = false;
    loadAt(e.offset, num, gen, out, &found);
    if (found) return out;
    // The entry points a little off (a writer's miscount, a byte lost or
    // added): the object is looked for where a rebuilt table would find it.
    FileOffset at;
    int headerGen;
    if (!rebuilt && repairs && scanKeywords() && scannedHeader(num, &at, &headerGen) && headerGen == gen &&
        at - start != static_cast<FileOffset>(e.offset) && at >= start && at - start < kUnsetOffset) {
      out->release();
      loadAt(at - start, num, gen, out, &found);
      if (found) {
        entries[num].offset = static_cast<uint32_t>(at - start);
        return out;
      }
    }
    *lost = true;
    return out;
  }
  if (e.kind == xrefEntryCompressed) {
    if (gen != 0) {
      *lost = !nullByFormat;
      return out->makeNull();
    }
    int objStrNum = static_cast<int>(e.offset);
    if (e.offset > static_cast<uint32_t>(kMaxObjectNumber)) {
      *lost = true;
      return out->makeNull();
    }
    std::shared_ptr<CompressedObjectStream> objStm = objectStream(objStrNum);
    long long before = objStm->cost();
    objStm->getObject(e.gen, num, out);
    // Null from the stream is the object itself only when the stream
    // holds it.
    if (out->isNull()) {
      *lost = e.gen < 0 || e.gen >= objStm->objectCount() || objStm->objectNumberAt(e.gen) != num;
    }
    // A stream read piece by piece grows as it keeps the objects it read.
    if (objStm->cost() != before && std::find(objStreams.begin(), objStreams.end(), objStm) != objStreams.end()) {
      objStreamBytes += objStm->cost() - before;
      trimObjectStreams();
    }
    return out;
  }
  // A free entry; an entry no section gave, in a rebuilt table.
  *lost = !nullByFormat;
  return out->makeNull();
}

void XrefTable::setEncryption(int permissionFlags, bool ownerPasswordOk, const unsigned char* key, int length,
                              int encryptionVersion, bool encryptMetadata) {
  encrypted = true;
  permFlags = permissionFlags;
  ownerPwOk = ownerPasswordOk;
  encVersion = encryptionVersion;
  keyLength = length < 0 ? 0 : (length > 16 ? 16 : length);
  std::memcpy(fileKey, key, keyLength);
  encryptMeta = encryptMetadata;
  PdfObject ref;
  ref.makeNone();
  if (trailerDict.isDict() && trailerDict.dictLookupRaw("Encrypt", &ref)->isRef()) {
    encryptNum = ref.getRefNum();
    encryptGen = ref.getRefGen();
  }
  ref.release();
  // An object stream parsed before the key existed holds undecrypted data.
  dropObjectStreams();
}

bool XrefTable::permits(int bit, bool ignoreOwnerPassword) const {
  return (ownerPwOk && !ignoreOwnerPassword) || (permFlags & bit) != 0;
}

bool XrefTable::mayPrint(bool ignore) const { return permits(0x4, ignore); }
bool XrefTable::mayChange(bool ignore) const { return permits(0x8, ignore); }
bool XrefTable::mayCopy(bool ignore) const { return permits(0x10, ignore); }
bool XrefTable::mayAddNotes(bool ignore) const { return permits(0x20, ignore); }

PdfObject* XrefTable::docInfo(PdfObject* out) {
  if (!trailerDict.isDict()) return out->makeNull();
  return trailerDict.dictLookup("Info", out);
}

PdfObject* XrefTable::docInfoRaw(PdfObject* out) {
  if (!trailerDict.isDict()) return out->makeNull();
  return trailerDict.dictLookupRaw("Info", out);
}

bool XrefTable::scannedHeader(int num, FileOffset* at, int* gen) const {
  if (num < 0 || num >= scannedCount || scannedHeaders[num].kind != xrefEntryUncompressed) return false;
  *at = start + scannedHeaders[num].offset;
  *gen = scannedHeaders[num].gen;
  return true;
}

FileOffset XrefTable::streamEnd(FileOffset streamStart, bool* keyword) {
  scanKeywords();
  return keywords.streamEnd(streamStart, keyword);
}
