// A chained hash table keyed by ByteString whose values are pointers or
// ints. Keys are stored as given (not copied); values are never owned.
#pragma once

#include <cstdint>

class ByteString;

// Defined only in the source file, so callers handle iterators only through pointers.
struct StringHashEntry;
struct StringHashIterator;

class StringHash {
 public:
  // With ownsKeys, a key is deleted when its entry is removed or the table is destroyed.
  explicit StringHash(bool ownsKeys = false);
  ~StringHash();
  StringHash(const StringHash&) = delete;
  StringHash& operator=(const StringHash&) = delete;

  int count() const { return entryCount; }
  int bucketCount() const { return size; }

  // The key's bytes choose its bucket, so a stored key must stay alive and unchanged while it is
  // in the table.
  void addPointer(ByteString* key, void* value);
  void addInteger(ByteString* key, int value);
  void replacePointer(ByteString* key, void* value);
  void replaceInteger(ByteString* key, int value);
  // Every find and remove call returns 0 or null for a missing key.
  void* findPointer(const ByteString* key) const;
  int findInteger(const ByteString* key) const;
  void* findPointerByCString(const char* key) const;
  int findIntegerByCString(const char* key) const;
  void* removePointer(const ByteString* key);
  int removeInteger(const ByteString* key);
  void* removePointerByCString(const char* key);
  int removeIntegerByCString(const char* key);

  // Call startIteration, then nextPointer or nextInteger until it returns false. endIteration is
  // needed only to free the cursor when stopping early.
  void startIteration(StringHashIterator** iter) const;
  bool nextPointer(StringHashIterator** iter, ByteString** key, void** value) const;
  bool nextInteger(StringHashIterator** iter, ByteString** key, int* value) const;
  void endIteration(StringHashIterator** iter) const;

 private:
  void add(ByteString* key, intptr_t v);
  StringHashEntry* find(const ByteString* key, unsigned* bucket) const;
  StringHashEntry* find(const char* key, unsigned* bucket) const;
  intptr_t removeEntry(StringHashEntry* e, unsigned bucket);
  bool next(StringHashIterator** iter, ByteString** key, intptr_t* v) const;
  unsigned hash(const ByteString* key) const;
  unsigned hash(const char* key) const;
  void expand();

  bool ownsKeys;
  int size;
  int entryCount;
  StringHashEntry** buckets;

  friend struct StringHashEntry;
};
