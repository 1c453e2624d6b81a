/*
 * Implements StringHash as an array of singly linked chains, each new entry pushed at the head of
 * its bucket's chain. Pointer and integer values share one intptr_t field, so the paired calls
 * differ only in casts. The C-string lookups hash and compare bytes the same way as the ByteString
 * ones, so for keys without a zero byte both reach the same entry. The table starts with 7 buckets
 * and grows to 2n+1 buckets once the entry count reaches the bucket count. Iteration walks the
 * buckets in order through a heap-allocated cursor that next frees at the end.
 */
#include "document/StringHash.h"

#include "document/ByteString.h"
#include "document/Memory.h"

struct StringHashEntry {
  ByteString* key;
  intptr_t value;  // a pointer or an int, as the caller stored it
  StringHashEntry* next;
};

struct StringHashIterator {
  int bucket;
  StringHashEntry* entry;
};

// The bucket array is allocated without contents, so each chain head is set to null here.
StringHash::StringHash(bool ownsKeysA) : ownsKeys(ownsKeysA), size(7), entryCount(0) {
  buckets = static_cast<StringHashEntry**>(allocArray(size, sizeof(StringHashEntry*)));
  for (int i = 0; i < size; ++i) buckets[i] = nullptr;
}

StringHash::~StringHash() {
  for (int i = 0; i < size; ++i) {
    StringHashEntry* e = buckets[i];
    while (e) {
      StringHashEntry* next = e->next;
      // Keys are deleted only when the table owns them; values are never touched.
      if (ownsKeys) delete e->key;
      delete e;
      e = next;
    }
  }
  freeBlock(buckets);
}

unsigned StringHash::hash(const ByteString* key) const {
  uint32_t h = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key->cString());
  // Each step multiplies by 17 and adds the byte, then the result is reduced modulo the bucket
  // count: "ab" gives 97*17+98 = 1747, and 1747 % 7 = 4.
  for (int i = 0; i < key->length(); ++i) h = h * 17 + p[i];
  return h % static_cast<uint32_t>(size);
}

unsigned StringHash::hash(const char* key) const {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) h = h * 17 + *p;
  return h % static_cast<uint32_t>(size);
}

// Sizes go 7, 15, 31, 63. Every entry is rehashed because the modulus changes, and pushing entries
// onto chain heads reverses their order within a chain.
void StringHash::expand() {
  int oldSize = size;
  StringHashEntry** old = buckets;
  size = 2 * size + 1;
  buckets = static_cast<StringHashEntry**>(allocArray(size, sizeof(StringHashEntry*)));
  for (int i = 0; i < size; ++i) buckets[i] = nullptr;
  for (int i = 0; i < oldSize; ++i) {
    StringHashEntry* e = old[i];
    while (e) {
      StringHashEntry* next = e->next;
      unsigned h = hash(e->key);
      e->next = buckets[h];
      buckets[h] = e;
      e = next;
    }
  }
  freeBlock(old);
}

void StringHash::add(ByteString* key, intptr_t v) {
  // Growth happens before the insert, which keeps about one entry per bucket. add does not look
  // for the key, so adding an existing key creates a second entry.
  if (entryCount >= size) expand();
  unsigned h = hash(key);
  StringHashEntry* e = new StringHashEntry{key, v, buckets[h]};
  buckets[h] = e;
  ++entryCount;
}

void StringHash::addPointer(ByteString* key, void* value) { add(key, reinterpret_cast<intptr_t>(value)); }

void StringHash::addInteger(ByteString* key, int value) { add(key, value); }

// The caller gives up key either way: it is stored when new, and deleted when the entry already
// exists.
void StringHash::replacePointer(ByteString* key, void* value) {
  unsigned h;
  if (StringHashEntry* e = find(key, &h)) {
    e->value = reinterpret_cast<intptr_t>(value);
    delete key;
  } else {
    addPointer(key, value);
  }
}

void StringHash::replaceInteger(ByteString* key, int value) {
  unsigned h;
  if (StringHashEntry* e = find(key, &h)) {
    e->value = value;
    delete key;
  } else {
    addInteger(key, value);
  }
}

// The bucket is reported through bucket so that removeEntry can walk the same chain without
// hashing again.
StringHashEntry* StringHash::find(const ByteString* key, unsigned* bucket) const {
  *bucket = hash(key);
  for (StringHashEntry* e = buckets[*bucket]; e; e = e->next) {
    if (e->key->compare(key) == 0) return e;
  }
  return nullptr;
}

StringHashEntry* StringHash::find(const char* key, unsigned* bucket) const {
  *bucket = hash(key);
  for (StringHashEntry* e = buckets[*bucket]; e; e = e->next) {
    if (e->key->compareCString(key) == 0) return e;
  }
  return nullptr;
}

void* StringHash::findPointer(const ByteString* key) const {
  unsigned h;
  StringHashEntry* e = find(key, &h);
  return e ? reinterpret_cast<void*>(e->value) : nullptr;
}

int StringHash::findInteger(const ByteString* key) const {
  unsigned h;
  StringHashEntry* e = find(key, &h);
  // A missing key gives 0, the same result as a stored 0; the pointer lookups likewise give null.
  return e ? static_cast<int>(e->value) : 0;
}

void* StringHash::findPointerByCString(const char* key) const {
  unsigned h;
  StringHashEntry* e = find(key, &h);
  return e ? reinterpret_cast<void*>(e->value) : nullptr;
}

int StringHash::findIntegerByCString(const char* key) const {
  unsigned h;
  StringHashEntry* e = find(key, &h);
  return e ? static_cast<int>(e->value) : 0;
}

// Walks the links from the bucket head to e, which must be in that chain, as find ensures. A null
// e, meaning the key was not found, returns 0 and changes nothing.
intptr_t StringHash::removeEntry(StringHashEntry* e, unsigned bucket) {
  if (!e) return 0;
  StringHashEntry** link = &buckets[bucket];
  while (*link != e) link = &(*link)->next;
  *link = e->next;
  intptr_t value = e->value;
  if (ownsKeys) delete e->key;
  delete e;
  --entryCount;
  return value;
}

void* StringHash::removePointer(const ByteString* key) {
  unsigned h;
  StringHashEntry* e = find(key, &h);
  return reinterpret_cast<void*>(removeEntry(e, h));
}

int StringHash::removeInteger(const ByteString* key) {
  unsigned h;
  StringHashEntry* e = find(key, &h);
  return static_cast<int>(removeEntry(e, h));
}

void* StringHash::removePointerByCString(const char* key) {
  unsigned h;
  StringHashEntry* e = find(key, &h);
  return reinterpret_cast<void*>(removeEntry(e, h));
}

int StringHash::removeIntegerByCString(const char* key) {
  unsigned h;
  StringHashEntry* e = find(key, &h);
  return static_cast<int>(removeEntry(e, h));
}

void StringHash::startIteration(StringHashIterator** iter) const {
  *iter = new StringHashIterator{-1, nullptr};
}

// The cursor starts at bucket -1 with no entry. Each call moves to the next entry in the chain, or
// on to the next non-empty bucket. At the end the cursor is deleted and set to null, so later
// calls return false.
bool StringHash::next(StringHashIterator** iter, ByteString** key, intptr_t* v) const {
  if (!*iter) return false;
  if ((*iter)->entry) (*iter)->entry = (*iter)->entry->next;
  while (!(*iter)->entry) {
    if (++(*iter)->bucket >= size) {
      delete *iter;
      *iter = nullptr;
      return false;
    }
    (*iter)->entry = buckets[(*iter)->bucket];
  }
  *key = (*iter)->entry->key;
  *v = (*iter)->entry->value;
  return true;
}

bool StringHash::nextPointer(StringHashIterator** iter, ByteString** key, void** value) const {
  intptr_t v;
  if (!next(iter, key, &v)) return false;
  *value = reinterpret_cast<void*>(v);
  return true;
}

bool StringHash::nextInteger(StringHashIterator** iter, ByteString** key, int* value) const {
  intptr_t v;
  if (!next(iter, key, &v)) return false;
  *value = static_cast<int>(v);
  return true;
}

void StringHash::endIteration(StringHashIterator** iter) const {
  // Deleting a cursor that next has already set to null does nothing, so calling this after the
  // end is harmless.
  delete *iter;
  *iter = nullptr;
}
