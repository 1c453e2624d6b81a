#include "document/XrefTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "CharDigits.h"
#include "FileOperations.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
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

}  // namespace

XrefTable::XrefTable(BaseStream* stream)
    : str(stream),
      start(stream->getStart()),
      entries(nullptr),
      entryCount(0),
      rootNum(-1),
      rootGen(-1),
      ok(true),
      errCode(0),
      lastStartXref(0),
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
      } else {
        freeBlock(entries);
        entries = readEntries;
        entryCount = readCount;
        streamEnds.clear();
        // Object streams parsed while rebuilding followed the rebuilt entries.
        dropObjectStreams();
      }
    }
  }
  if (rebuild) {
    ok = reconstruct();
    if (!ok) {
      errCode = 3;
      return;
    }
  }
  if (trailerDict.isDict()) trailerDict.getDict()->setTable(this);
}

XrefTable::~XrefTable() {
  delete fonts;
  freeBlock(entries);
  trailerDict.release();
  dropObjectStreams();
  if (spillFile) std::fclose(spillFile);
}

void XrefTable::setFontCache(XrefAttachment* cache) {
  if (cache == fonts) return;
  delete fonts;
  fonts = cache;
}

void XrefTable::dropObjectStreams() {
  objStreams.clear();
  objStreamBytes = 0;
  // What the spill file holds of them is not read again.
  spilled.clear();
  spilledBytes = 0;
}

std::shared_ptr<CompressedObjectStream> XrefTable::objectStream(int objStreamNum) {
  for (size_t i = 0; i < objStreams.size(); ++i) {
    if (objStreams[i]->number() != objStreamNum) continue;
    std::shared_ptr<CompressedObjectStream> found = objStreams[i];
    objStreams.erase(objStreams.begin() + static_cast<long>(i));
    objStreams.insert(objStreams.begin(), found);
    return found;
  }
  auto parked = spilled.find(objStreamNum);
  if (parked != spilled.end()) {
    parked->second.lastUse = ++spillUses;
    return parked->second.stream;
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
  if (num < entryCount) return true;
  if (num > kMaxObjectNumber) {
    reportError(-1, "Bad object number");
    return false;
  }
  int newSize = static_cast<int>((num + 256) & ~255LL);
  entries = static_cast<XrefEntry*>(reallocArray(entries, newSize, sizeof(XrefEntry)));
  for (int i = entryCount; i < newSize; ++i) entries[i] = XrefEntry{kUnsetOffset, 0, xrefEntryFree};
  entryCount = newSize;
  return true;
}

bool XrefTable::reconstruct() {
  freeBlock(entries);
  entries = nullptr;
  entryCount = 0;
  streamEnds.clear();
  dropObjectStreams();
  bool foundRoot = false;
  reportError(0, "PDF file is damaged - attempting to reconstruct xref table...");
  str->reset();
  char buf[256];
  // Objects whose first lines name an object stream, a cross-reference
  // stream or the catalog: read once the scan is done.
  std::vector<int> typed;
  long long lastHeader = 0;
  for (;;) {
    FileOffset pos = str->position();
    if (!str->readLine(buf, sizeof buf)) break;
    if (std::strncmp(buf, "trailer", 7) == 0) {
      PdfObject none;
      none.makeNull();
      BaseStream* sub = str->makeSubStream(pos + 7, false, 0, &none);
      if (sub) {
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
    } else if (isDecimalDigit(static_cast<unsigned char>(buf[0]))) {
      const char* p = buf;
      long long num = 0;
      while (isDecimalDigit(*p)) {
        if (num <= kMaxObjectNumber) num = num * 10 + (*p - '0');
        ++p;
      }
      if (!isSpace(*p)) continue;
      while (isSpace(*p)) ++p;
      if (!isDecimalDigit(*p)) continue;
      long long gen = 0;
      while (isDecimalDigit(*p)) {
        if (gen <= 0x7fffffff) gen = gen * 10 + (*p - '0');
        ++p;
      }
      if (!isSpace(*p)) continue;
      while (isSpace(*p)) ++p;
      if (std::strncmp(p, "obj", 3) != 0) continue;
      if (num <= 0) continue;
      if (gen > 0x7fffffff) {
        reportError(-1, "Bad object number");
        continue;
      }
      if (!growRebuiltEntries(num)) continue;
      XrefEntry& e = entries[num];
      if (e.kind == xrefEntryFree || gen >= e.gen) {
        e.offset = static_cast<uint32_t>(pos - start);
        e.gen = static_cast<int>(gen);
        e.kind = xrefEntryUncompressed;
      }
      lastHeader = num;
    } else if (std::strncmp(buf, "endstream", 9) == 0) {
      streamEnds.push_back(pos);
      continue;
    }
    if (lastHeader > 0 && (std::strstr(buf, "/ObjStm") || std::strstr(buf, "/XRef") || std::strstr(buf, "/Catalog")) &&
        (typed.empty() || typed.back() != lastHeader)) {
      typed.push_back(static_cast<int>(lastHeader));
    }
  }
  str->close();
  if (!foundRoot) foundRoot = findRootWithoutTrailer(typed);
  if (!foundRoot) {
    reportError(-1, "Couldn't find trailer dictionary");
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

PdfObject* XrefTable::loadObject(int num, int gen, PdfObject* out) {
  if (num < 0 || num >= entryCount) return out->makeNull();
  if (std::find(loading.begin(), loading.end(), num) != loading.end() ||
      static_cast<int>(loading.size()) >= kMaxLoadDepth) {
    return out->makeNull();
  }
  LoadGuard guard(loading, num);
  const XrefEntry e = entries[num];
  if (e.kind == xrefEntryUncompressed) {
    if (e.gen != gen) return out->makeNull();
    PdfObject none;
    none.makeNull();
    BaseStream* sub = str->makeSubStream(start + e.offset, false, 0, &none);
    if (!sub) return out->makeNull();
    PdfParser parser(this, new PdfLexer(this, sub));
    PdfObject n, g, cmd;
    parser.readObject(&n);
    parser.readObject(&g);
    parser.readObject(&cmd);
    bool good = n.isInt() && n.getInt() == num && g.isInt() && g.getInt() == gen && cmd.isCmd("obj");
    n.release();
    g.release();
    cmd.release();
    if (!good) return out->makeNull();
    // The encryption dictionary is never encrypted.
    bool useKey = encrypted && !(num == encryptNum && gen == encryptGen);
    if (!useKey) return parser.readObject(out);
    parser.readObject(out, fileKey, keyLength, num, gen);
    // Neither are cross-reference streams, nor Metadata streams when the
    // file says so: read those again without the key.
    PdfDict* dict = out->isStream() ? out->streamDict() : nullptr;
    if (dict && (dict->hasType("XRef") || (!encryptMeta && dict->hasType("Metadata")))) {
      out->release();
      BaseStream* again = str->makeSubStream(start + e.offset, false, 0, &none);
      if (!again) return out->makeNull();
      PdfParser plain(this, new PdfLexer(this, again));
      for (int i = 0; i < 3; ++i) {
        plain.readObject(&n);
        n.release();
      }
      plain.readObject(out);
    }
    return out;
  }
  if (e.kind == xrefEntryCompressed) {
    if (gen != 0) return out->makeNull();
    int objStrNum = static_cast<int>(e.offset);
    if (e.offset > static_cast<uint32_t>(kMaxObjectNumber)) return out->makeNull();
    std::shared_ptr<CompressedObjectStream> objStm = objectStream(objStrNum);
    long long before = objStm->cost();
    objStm->getObject(e.gen, num, out);
    // A stream read piece by piece grows as it keeps the objects it read.
    if (objStm->cost() != before && std::find(objStreams.begin(), objStreams.end(), objStm) != objStreams.end()) {
      objStreamBytes += objStm->cost() - before;
      trimObjectStreams();
    }
    return out;
  }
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

bool XrefTable::streamEnd(FileOffset streamStart, FileOffset* end) {
  if (streamEnds.empty() || streamEnds.back() < streamStart) return false;
  *end = *std::lower_bound(streamEnds.begin(), streamEnds.end(), streamStart);
  return true;
}

// ---------------------------------------------------------------------------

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
  bool written = fseeko(spillFile, static_cast<off_t>(spillSize), SEEK_SET) == 0 &&
                 std::fwrite(bytes.data(), 1, bytes.size(), spillFile) == bytes.size() && std::fflush(spillFile) == 0;
  fseeko(spillFile, here < 0 ? 0 : here, SEEK_SET);
  if (!written) {
    // A full disk: the streams pushed out are dropped from now on, as when
    // there is no work file.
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
  if (at < 0) return;
  std::shared_ptr<CompressedObjectStream> copy = std::make_shared<CompressedObjectStream>(*old, spillFile, at);
  SpilledStream& entry = spilled[old->number()];
  if (entry.stream) spilledBytes -= entry.stream->cost();
  entry = SpilledStream{copy, ++spillUses};
  spilledBytes += copy->cost();
  const long long bound = std::max<long long>(engineLimits.objectStreamCacheMaxBytes, 0);
  while (spilledBytes > bound && !spilled.empty()) {
    auto oldest = spilled.begin();
    for (auto it = spilled.begin(); it != spilled.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    spilledBytes -= oldest->second.stream->cost();
    spilled.erase(oldest);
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
        if (std::fwrite(chunk.get(), 1, static_cast<size_t>(got), spool) != static_cast<size_t>(got) ||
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
