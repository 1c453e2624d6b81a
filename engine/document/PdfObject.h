// Every value read from a PDF file: a small tagged value passed by copy,
// filled through out-parameters and released explicitly. Arrays,
// dictionaries and streams are reference counted and shared between copies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "document/ByteString.h"

class XrefTable;
class PdfArray;
class PdfDict;
class Stream;

enum PdfObjectKind {
  objBool = 0,
  objInt = 1,
  objReal = 2,
  objString = 3,
  objName = 4,
  objNull = 5,
  objArray = 6,
  objDict = 7,
  objStream = 8,
  objRef = 9,
  objCmd = 10,
  objError = 11,
  objEOF = 12,
  objNone = 13
};

struct PdfRef {
  int num;
  int gen;
};

// One key per object number and generation, for sets of references seen.
inline uint64_t pdfRefKey(PdfRef ref) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(ref.num)) << 32) | static_cast<uint32_t>(ref.gen);
}

// No constructor or destructor on purpose: a fresh object is made none (or
// filled by a make operation) and released by its owner.
class PdfObject {
 public:
  PdfObject* makeNone() { kind = objNone; return this; }
  PdfObject* makeBool(bool b) { kind = objBool; u.boolVal = b; return this; }
  PdfObject* makeInt(int i) { kind = objInt; u.intVal = i; return this; }
  PdfObject* makeReal(double r) { kind = objReal; u.realVal = r; return this; }
  PdfObject* makeString(ByteString* s) { kind = objString; u.string = s; return this; }
  PdfObject* makeName(const char* name);
  PdfObject* makeNull() { kind = objNull; return this; }
  PdfObject* makeArray(XrefTable* table);
  PdfObject* makeDict(XrefTable* table);
  PdfObject* makeDictFrom(PdfDict* dict);
  PdfObject* makeStream(Stream* stream) { kind = objStream; u.stream = stream; return this; }
  PdfObject* makeRef(int num, int gen) { kind = objRef; u.ref.num = num; u.ref.gen = gen; return this; }
  // The text of a known keyword (every content operator, the words of the
  // file syntax) is shared, not copied: a content stream makes one command
  // per operator. Any other command owns a copy.
  PdfObject* makeCmd(const char* cmd) { return makeCmd(cmd, static_cast<int>(std::strlen(cmd))); }
  PdfObject* makeCmd(const char* cmd, int length);
  PdfObject* makeError() { kind = objError; return this; }
  PdfObject* makeEOF() { kind = objEOF; return this; }

  PdfObject* copyTo(PdfObject* out) const;
  PdfObject* resolve(XrefTable* table, PdfObject* out) const;
  // Inline for the kinds that own nothing (numbers, the look-ahead moved
  // out): a content stream releases every operand and operator it reads.
  void release() {
    if ((1u << kind) & kOwningKinds) releaseOwned();
    kind = objNone;
  }

  PdfObjectKind getKind() const { return kind; }
  const char* typeName() const;
  void print(FILE* f) const;
  static void checkAllocations() {}

  bool isBool() const { return kind == objBool; }
  bool isInt() const { return kind == objInt; }
  bool isReal() const { return kind == objReal; }
  bool isNumber() const { return kind == objInt || kind == objReal; }
  bool isString() const { return kind == objString; }
  bool isName() const { return kind == objName; }
  bool isNull() const { return kind == objNull; }
  bool isArray() const { return kind == objArray; }
  bool isDict() const { return kind == objDict; }
  bool isStream() const { return kind == objStream; }
  bool isRef() const { return kind == objRef; }
  bool isCmd() const { return kind == objCmd; }
  bool isError() const { return kind == objError; }
  bool isEOF() const { return kind == objEOF; }
  bool isNone() const { return kind == objNone; }
  bool isName(const char* text) const;
  bool isCmd(const char* text) const;
  bool isDict(const char* type) const;

  bool getBool() const { return u.boolVal; }
  int getInt() const { return u.intVal; }
  double getReal() const { return u.realVal; }
  double number() const { return kind == objInt ? static_cast<double>(u.intVal) : u.realVal; }
  ByteString* getString() const { return u.string; }
  const char* getName() const { return u.name; }
  PdfArray* getArray() const { return u.array; }
  PdfDict* getDict() const { return u.dict; }
  Stream* getStream() const { return u.stream; }
  PdfRef getRef() const { return u.ref; }
  int getRefNum() const { return u.ref.num; }
  int getRefGen() const { return u.ref.gen; }
  const char* getCmd() const { return u.cmd; }

  // Array and dictionary conveniences.
  int arrayCount() const;
  PdfObject* arrayGet(int i, PdfObject* out) const;
  PdfObject* arrayGetRaw(int i, PdfObject* out) const;
  PdfObject* dictLookup(const char* key, PdfObject* out) const;
  PdfObject* dictLookupRaw(const char* key, PdfObject* out) const;

  // Stream conveniences.
  void streamReset();
  void streamClose();
  int streamReadChar();
  int streamPeekChar();
  long long streamPosition();
  void streamSetPos(long long pos, int direction = 0);
  PdfDict* streamDict();

 private:
  static constexpr unsigned kOwningKinds = (1u << objString) | (1u << objName) | (1u << objArray) |
                                           (1u << objDict) | (1u << objStream) | (1u << objCmd);
  void releaseOwned();

  PdfObjectKind kind;
  union {
    bool boolVal;
    int intVal;
    double realVal;
    ByteString* string;
    char* name;
    PdfArray* array;
    PdfDict* dict;
    Stream* stream;
    PdfRef ref;
    char* cmd;
  } u;
};

class PdfArray {
 public:
  explicit PdfArray(XrefTable* table);
  ~PdfArray();
  PdfArray(const PdfArray&) = delete;
  PdfArray& operator=(const PdfArray&) = delete;

  int incRef() { return ++refCount; }
  int decRef() { return --refCount; }

  int count() const { return length; }
  void add(PdfObject* obj);
  PdfObject* getResolved(int i, PdfObject* out) const;
  PdfObject* getRaw(int i, PdfObject* out) const;
  XrefTable* table() const { return xref; }

 private:
  XrefTable* xref;
  PdfObject* elements;
  int capacity;
  int length;
  int refCount;
};

class PdfDict {
 public:
  explicit PdfDict(XrefTable* table);
  ~PdfDict();
  PdfDict(const PdfDict&) = delete;
  PdfDict& operator=(const PdfDict&) = delete;

  int incRef() { return ++refCount; }
  int decRef() { return --refCount; }

  int count() const { return length; }
  void setTable(XrefTable* table) { xref = table; }
  XrefTable* table() const { return xref; }
  // Takes over the key (memory-layer text) and the value's payload.
  void add(char* key, PdfObject* value);
  PdfObject* lookup(const char* key, PdfObject* out) const;
  PdfObject* lookupRaw(const char* key, PdfObject* out) const;
  bool hasType(const char* type) const;
  const char* keyAt(int i) const;
  PdfObject* valueAt(int i, PdfObject* out) const;
  PdfObject* rawValueAt(int i, PdfObject* out) const;

 private:
  struct Entry {
    char* key;
    PdfObject value;
  };
  const Entry* find(const char* key) const;

  XrefTable* xref;
  Entry* entries;
  int capacity;
  int length;
  int refCount;
  // Position of the first entry of each key, made by the first lookup in a
  // large dictionary: a page's resources can hold 100,000 images, each
  // looked up once, and a scan per lookup would cost their square.
  struct KeyIndex;
  mutable KeyIndex* index;
};
