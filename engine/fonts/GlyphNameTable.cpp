/*
 * Stores names in slots chosen by hashName modulo the slot count, with linear probing. Once the
 * count reaches half the slots, add grows the table to 2·size+1, so an empty slot always remains
 * and every probe loop stops there.
 */
#include "fonts/GlyphNameTable.h"

#include <cstring>

#include "document/Memory.h"

GlyphNameTable::GlyphNameTable() : GlyphNameTable(0) {}

GlyphNameTable::GlyphNameTable(int expected) : size(31), count(0) {
  // Growth doubles and adds one from 31; the first such size that keeps the
  // table at most half full.
  while (expected >= size / 2 && size < (1 << 28)) size = 2 * size + 1;
  slots = static_cast<Slot*>(allocArray(size, sizeof(Slot)));
  for (int i = 0; i < size; ++i) {
    slots[i].name = nullptr;
    slots[i].code = 0;
  }
}

GlyphNameTable::~GlyphNameTable() {
  for (int i = 0; i < size; ++i) {
    freeBlock(slots[i].name);
  }
  freeBlock(slots);
}

unsigned GlyphNameTable::hashName(const char* name) {
  unsigned h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    // Wraps modulo 2^32; for example "ab" gives 17·97+98 = 1747, which is slot 11 of 31.
    h = 17 * h + *p;
  }
  return h;
}

void GlyphNameTable::grow() {
  Slot* old = slots;
  int oldSize = size;
  size = 2 * oldSize + 1;
  slots = static_cast<Slot*>(allocArray(size, sizeof(Slot)));
  for (int i = 0; i < size; ++i) {
    slots[i].name = nullptr;
    slots[i].code = 0;
  }
  for (int i = 0; i < oldSize; ++i) {
    if (!old[i].name) {
      continue;
    }
    int h = static_cast<int>(hashName(old[i].name) % static_cast<unsigned>(size));
    while (slots[h].name) {
      h = (h + 1) % size;
    }
    // The slot is copied whole, so the name keeps its buffer and only the old array is freed.
    slots[h] = old[i];
  }
  freeBlock(old);
}

void GlyphNameTable::add(const char* name, int code) {
  if (count >= size / 2) {
    grow();
  }
  int h = static_cast<int>(hashName(name) % static_cast<unsigned>(size));
  while (slots[h].name && strcmp(slots[h].name, name) != 0) {
    h = (h + 1) % size;
  }
  if (!slots[h].name) {
    slots[h].name = duplicateCString(name);
  }
  slots[h].code = code;
  // Counted even when only the code changed, so repeated adds of one name still lead to growth.
  ++count;
}

int GlyphNameTable::lookup(const char* name) const {
  int code = 0;
  return find(name, &code) ? code : 0;
}

bool GlyphNameTable::find(const char* name, int* code) const {
  int h = static_cast<int>(hashName(name) % static_cast<unsigned>(size));
  while (slots[h].name) {
    if (strcmp(slots[h].name, name) == 0) {
      *code = slots[h].code;
      return true;
    }
    h = (h + 1) % size;
  }
  return false;
}
