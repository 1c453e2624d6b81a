/*
 * Implements the out-of-line parts of PdfObject together with the reference-counted PdfArray and
 * PdfDict. The make operations set the kind and payload, copyTo deepens a bitwise copy, and
 * releaseOwned undoes exactly what copyTo added. Shared payloads are containers and streams,
 * counted through incRef/decRef; owned payloads are strings, names and commands. Command text for
 * known keywords points into a compile-time table instead of being copied. The containers take
 * over added objects by value and grow by doubling, and a dictionary switches from scanning to a
 * lazily built hash index once it is large.
 */
#include "document/PdfObject.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "document/Memory.h"
#include "document/Stream.h"
#include "document/XrefTable.h"

namespace {

// Indexed by PdfObjectKind, so the order must match the enum values 0 to 13.
const char* const kTypeNames[] = {"boolean", "integer", "real", "string", "name", "null", "array",
                                  "dictionary", "stream", "ref", "cmd", "error", "eof", "none"};

}  // namespace

// The name text is duplicated, so the caller keeps and frees its own copy.
PdfObject* PdfObject::makeName(const char* name) {
  kind = objName;
  u.name = duplicateCString(name);
  return this;
}

namespace {

// The commands whose text is shared. Entries are fixed-size rows of one
// array, so a pointer into it tells a shared text from an owned one.
constexpr int kKeywordSize = 10;
// Each row is 10 bytes, which fits the longest entry, "startxref" (9 characters plus NUL). A
// longer keyword would need kKeywordSize raised.
constexpr char kKeywords[][kKeywordSize] = {
    "\"", "'", "B", "B*", "BDC", "BI", "BMC", "BT", "BX", "CS", "DP", "Do", "EI", "EMC", "ET", "EX", "F",
    "G", "ID", "J", "K", "M", "MP", "Q", "RG", "S", "SC", "SCN", "T*", "TD", "TJ", "TL", "Tc", "Td",
    "Tf", "Tj", "Tm", "Tr", "Ts", "Tw", "Tz", "W", "W*", "b", "b*", "c", "cm", "cs", "d", "d0", "d1",
    "f", "f*", "g", "gs", "h", "i", "j", "k", "l", "m", "n", "q", "re", "rg", "ri", "s", "sc", "scn",
    "sh", "v", "w", "y", "R", "[", "]", "<<", ">>", "obj", "endobj", "stream", "endstream", "xref",
    "trailer", "startxref"};
constexpr int kKeywordCount = static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]);

// Compares addresses against the bounds of the whole keyword array. An owned copy from
// duplicateCString lies outside those bounds, so copyTo and releaseOwned duplicate or free it, and
// leave shared text alone.
bool isSharedKeyword(const char* text) {
  auto p = reinterpret_cast<uintptr_t>(text);
  auto first = reinterpret_cast<uintptr_t>(&kKeywords[0][0]);
  return p >= first && p < first + sizeof kKeywords;
}

// Starts from the length, then folds in each byte as h * 31 + byte. For "q" (byte 113, length 1)
// this gives 1 * 31 + 113 = 144, so the probe starts at slot 144.
constexpr unsigned keywordHash(const char* text, int length) {
  unsigned h = static_cast<unsigned>(length);
  for (int i = 0; i < length; ++i) h = h * 31 + static_cast<unsigned char>(text[i]);
  return h;
}

// Open addressing over the keywords: slot holds the row number plus one.
struct KeywordTable {
  // The static_assert keeps fewer than half of the 256 slots used, so every probe sequence reaches
  // an empty slot and stops.
  static const unsigned kSlots = 256;
  // Zero marks an empty slot, which is why rows are stored plus one; one byte per slot limits the
  // table to 254 keywords.
  unsigned char slot[kSlots] = {};
  unsigned char length[kKeywordCount] = {};
  // Built at compile time: commands may be made before any dynamic
  // initialisation has run.
  constexpr KeywordTable() {
    static_assert(kKeywordCount < 255 && kKeywordCount * 2 < static_cast<int>(kSlots), "keyword table too small");
    for (int k = 0; k < kKeywordCount; ++k) {
      int n = 0;
      while (kKeywords[k][n]) ++n;
      length[k] = static_cast<unsigned char>(n);
      unsigned i = keywordHash(kKeywords[k], n) % kSlots;
      while (slot[i]) i = (i + 1) % kSlots;
      slot[i] = static_cast<unsigned char>(k + 1);
    }
  }
  const char* find(const char* text, int n) const {
    // Text of 10 bytes or more cannot equal any row, so no hashing is done.
    if (n >= kKeywordSize) return nullptr;
    for (unsigned i = keywordHash(text, n) % kSlots; slot[i]; i = (i + 1) % kSlots) {
      int k = slot[i] - 1;
      // The length is checked first, so "B" does not match "BT". memcmp reads only n bytes, so the
      // text need not end with a NUL here.
      if (length[k] == n && std::memcmp(kKeywords[k], text, static_cast<size_t>(n)) == 0) return kKeywords[k];
    }
    return nullptr;
  }
};

// constexpr makes the table constant-initialised, ready before any dynamic initialiser runs.
constexpr KeywordTable keywordTable;

}  // namespace

// The length is used only for the lookup. An unknown command is copied by duplicateCString from
// cmd itself. The const_cast is needed because shared rows are never freed or written:
// releaseOwned skips them.
PdfObject* PdfObject::makeCmd(const char* cmd, int length) {
  kind = objCmd;
  const char* shared = keywordTable.find(cmd, length);
  u.cmd = shared ? const_cast<char*>(shared) : duplicateCString(cmd);
  return this;
}

// The new container starts with a count of 1, held by this object.
PdfObject* PdfObject::makeArray(XrefTable* table) {
  kind = objArray;
  u.array = new PdfArray(table);
  return this;
}

PdfObject* PdfObject::makeDict(XrefTable* table) {
  kind = objDict;
  u.dict = new PdfDict(table);
  return this;
}

// Shares an existing dictionary; the added count is what this object's release later drops.
PdfObject* PdfObject::makeDictFrom(PdfDict* dict) {
  kind = objDict;
  u.dict = dict;
  dict->incRef();
  return this;
}

// Starts from a bitwise copy, then gives the copy its own strings, names and non-shared commands.
// Containers and streams are shared by raising their count. Each copy therefore needs its own
// release.
PdfObject* PdfObject::copyTo(PdfObject* out) const {
  *out = *this;
  switch (kind) {
    case objString:
      out->u.string = u.string->clone();
      break;
    case objName:
      out->u.name = duplicateCString(u.name);
      break;
    case objCmd:
      if (!isSharedKeyword(u.cmd)) out->u.cmd = duplicateCString(u.cmd);
      break;
    case objArray:
      u.array->incRef();
      break;
    case objDict:
      u.dict->incRef();
      break;
    case objStream:
      u.stream->incRef();
      break;
    default:
      break;
  }
  return out;
}

// Only a reference with a table is loaded; a reference with a null table comes back as a copied
// reference.
PdfObject* PdfObject::resolve(XrefTable* table, PdfObject* out) const {
  if (kind == objRef && table) return table->loadObject(u.ref.num, u.ref.gen, out);
  return copyTo(out);
}

// Mirrors copyTo. It is reached only from release, for the kinds in kOwningKinds.
void PdfObject::releaseOwned() {
  switch (kind) {
    case objString:
      delete u.string;
      break;
    case objName:
      freeBlock(u.name);
      break;
    case objCmd:
      if (!isSharedKeyword(u.cmd)) freeBlock(u.cmd);
      break;
    case objArray:
      // The holder whose decRef reaches zero deletes the container.
      if (u.array->decRef() == 0) delete u.array;
      break;
    case objDict:
      if (u.dict->decRef() == 0) delete u.dict;
      break;
    case objStream:
      if (u.stream->decRef() == 0) delete u.stream;
      break;
    default:
      break;
  }
}

const char* PdfObject::typeName() const {
  // The range check covers kind values outside the enum.
  return kind >= objBool && kind <= objNone ? kTypeNames[kind] : "unknown";
}

bool PdfObject::isName(const char* text) const { return kind == objName && std::strcmp(u.name, text) == 0; }

bool PdfObject::isCmd(const char* text) const { return kind == objCmd && std::strcmp(u.cmd, text) == 0; }

// The /Type entry is compared unresolved, so a /Type given as a reference does not match.
bool PdfObject::isDict(const char* type) const { return kind == objDict && u.dict->hasType(type); }

// String bytes are written raw between parentheses, without escaping. Array and dictionary members
// are printed unresolved, so references show as "n g R" and no object is loaded.
void PdfObject::print(FILE* f) const {
  switch (kind) {
    case objBool:
      std::fprintf(f, "%s", u.boolVal ? "true" : "false");
      break;
    case objInt:
      std::fprintf(f, "%d", u.intVal);
      break;
    case objReal:
      std::fprintf(f, "%g", u.realVal);
      break;
    case objString:
      std::fputc('(', f);
      std::fwrite(u.string->cString(), 1, u.string->length(), f);
      std::fputc(')', f);
      break;
    case objName:
      std::fprintf(f, "/%s", u.name);
      break;
    case objNull:
      std::fprintf(f, "null");
      break;
    case objArray: {
      std::fputc('[', f);
      for (int i = 0; i < u.array->count(); ++i) {
        if (i > 0) std::fputc(' ', f);
        PdfObject e;
        u.array->getRaw(i, &e);
        e.print(f);
        // Releasing each copy balances the count that getRaw added.
        e.release();
      }
      std::fputc(']', f);
      break;
    }
    case objDict: {
      std::fprintf(f, "<<");
      for (int i = 0; i < u.dict->count(); ++i) {
        std::fprintf(f, " /%s ", u.dict->keyAt(i));
        PdfObject v;
        u.dict->rawValueAt(i, &v);
        v.print(f);
        v.release();
      }
      std::fprintf(f, " >>");
      break;
    }
    case objStream:
      std::fprintf(f, "<stream>");
      break;
    case objRef:
      std::fprintf(f, "%d %d R", u.ref.num, u.ref.gen);
      break;
    case objCmd:
      std::fprintf(f, "%s", u.cmd);
      break;
    case objError:
      std::fprintf(f, "<error>");
      break;
    case objEOF:
      std::fprintf(f, "<EOF>");
      break;
    case objNone:
      std::fprintf(f, "<none>");
      break;
  }
}

// These forward without checking the kind, so the caller must know this object is an array or a
// dictionary.
int PdfObject::arrayCount() const { return u.array->count(); }
PdfObject* PdfObject::arrayGet(int i, PdfObject* out) const { return u.array->getResolved(i, out); }
PdfObject* PdfObject::arrayGetRaw(int i, PdfObject* out) const { return u.array->getRaw(i, out); }
PdfObject* PdfObject::dictLookup(const char* key, PdfObject* out) const { return u.dict->lookup(key, out); }
PdfObject* PdfObject::dictLookupRaw(const char* key, PdfObject* out) const { return u.dict->lookupRaw(key, out); }

// These assume the object is a stream.
void PdfObject::streamReset() { u.stream->reset(); }
void PdfObject::streamClose() { u.stream->close(); }
int PdfObject::streamReadChar() { return u.stream->readChar(); }
int PdfObject::streamPeekChar() { return u.stream->peekChar(); }
FileOffset PdfObject::streamPosition() { return u.stream->position(); }
void PdfObject::streamSetPos(FileOffset pos, int direction) { u.stream->setPos(pos, direction); }
PdfDict* PdfObject::streamDict() { return u.stream->dict(); }

// ---------------------------------------------------------------------------

PdfArray::PdfArray(XrefTable* table) : xref(table), elements(nullptr), capacity(0), length(0), refCount(1) {}

PdfArray::~PdfArray() {
  // Each element drops its own share or owned payload.
  for (int i = 0; i < length; ++i) elements[i].release();
  freeBlock(elements);
}

// Takes over obj's payload by bitwise copy, so the caller must not release obj afterwards.
// Capacity grows 0, 8, 16, 32 and so on.
void PdfArray::add(PdfObject* obj) {
  if (length == capacity) {
    capacity = capacity == 0 ? 8 : 2 * capacity;
    elements = static_cast<PdfObject*>(reallocArray(elements, capacity, sizeof(PdfObject)));
  }
  elements[length++] = *obj;
}

PdfObject* PdfArray::getResolved(int i, PdfObject* out) const {
  // An index out of range yields null rather than failing.
  if (i < 0 || i >= length) return out->makeNull();
  return elements[i].resolve(xref, out);
}

PdfObject* PdfArray::getRaw(int i, PdfObject* out) const {
  if (i < 0 || i >= length) return out->makeNull();
  return elements[i].copyTo(out);
}

// ---------------------------------------------------------------------------

namespace {

// Dictionaries up to this size are scanned; an index pays only above it.
const int kDictScanLimit = 16;

}  // namespace

// The views point at the entries' own key text. That text keeps its address when reallocArray
// moves the entries, and is freed only in the destructor.
struct PdfDict::KeyIndex {
  std::unordered_map<std::string_view, int> first;
};

PdfDict::PdfDict(XrefTable* table)
    : xref(table), entries(nullptr), capacity(0), length(0), refCount(1), index(nullptr) {}

PdfDict::~PdfDict() {
  delete index;
  for (int i = 0; i < length; ++i) {
    freeBlock(entries[i].key);
    entries[i].value.release();
  }
  freeBlock(entries);
}

// Takes over the key and the value's payload. If an index exists, emplace keeps an earlier
// position for a repeated key, so the first entry wins just as with the scan.
void PdfDict::add(char* key, PdfObject* value) {
  if (length == capacity) {
    capacity = capacity == 0 ? 8 : 2 * capacity;
    entries = static_cast<Entry*>(reallocArray(entries, capacity, sizeof(Entry)));
  }
  entries[length].key = key;
  entries[length].value = *value;
  // The first entry of a key is the one found, as by the scan.
  if (index) index->first.emplace(std::string_view(key), length);
  ++length;
}

// With 16 or fewer entries, a linear scan returns the first match. Above that, the first lookup
// builds the index once, since find is const and the index is mutable. With 17 entries this costs
// 17 inserts, and later lookups are hashed.
const PdfDict::Entry* PdfDict::find(const char* key) const {
  if (length <= kDictScanLimit) {
    for (int i = 0; i < length; ++i) {
      if (std::strcmp(entries[i].key, key) == 0) return &entries[i];
    }
    return nullptr;
  }
  if (!index) {
    index = new KeyIndex;
    index->first.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) index->first.emplace(std::string_view(entries[i].key), i);
  }
  auto found = index->first.find(std::string_view(key));
  return found == index->first.end() ? nullptr : &entries[found->second];
}

PdfObject* PdfDict::lookup(const char* key, PdfObject* out) const {
  const Entry* e = find(key);
  // A missing key gives null; lookup resolves references, lookupRaw keeps them as references.
  return e ? e->value.resolve(xref, out) : out->makeNull();
}

PdfObject* PdfDict::lookupRaw(const char* key, PdfObject* out) const {
  const Entry* e = find(key);
  return e ? e->value.copyTo(out) : out->makeNull();
}

bool PdfDict::hasType(const char* type) const {
  const Entry* e = find("Type");
  return e && e->value.isName(type);
}

// No bounds check: i must lie in 0 to count() - 1.
const char* PdfDict::keyAt(int i) const { return entries[i].key; }
PdfObject* PdfDict::valueAt(int i, PdfObject* out) const { return entries[i].value.resolve(xref, out); }
PdfObject* PdfDict::rawValueAt(int i, PdfObject* out) const { return entries[i].value.copyTo(out); }
