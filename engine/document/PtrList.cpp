/*
 * Keeps a growable array of untyped pointers that grows before an append or insert would overflow
 * it and may shrink after every removal. With growthStep 0, capacity doubles when full and halves
 * when at least half is free; a positive growthStep grows and shrinks by that many slots. Callers
 * must keep indexes within 0..count() (insertAt) or 0..count()-1 (at, removeAt).
 */
#include "document/PtrList.h"

#include <cstdlib>
#include <cstring>

#include "document/Memory.h"

PtrList::PtrList() : PtrList(8) {}

PtrList::PtrList(int capacity) : slots(nullptr), cap(capacity < 1 ? 1 : capacity), n(0), growthStep(0) {
  slots = static_cast<void**>(allocArray(cap, sizeof(void*)));
}

PtrList::~PtrList() { freeBlock(slots); }

void PtrList::grow() {
  cap = growthStep > 0 ? cap + growthStep : 2 * cap;
  slots = static_cast<void**>(reallocArray(slots, cap, sizeof(void*)));
}

void PtrList::shrink() {
  int step = growthStep > 0 ? growthStep : cap / 2;
  // Shrinks only when the free slots cover a whole step and capacity stays at least 1: cap 8, n 4,
  // step 4 gives cap 4, while cap 1 gives step 0 and nothing changes.
  if (step > 0 && cap - n >= step && cap - step > 0) {
    cap -= step;
    slots = static_cast<void**>(reallocArray(slots, cap, sizeof(void*)));
  }
}

void PtrList::append(void* p) {
  if (n >= cap) grow();
  slots[n++] = p;
}

void PtrList::appendList(const PtrList* other) {
  while (n + other->n > cap) grow();
  for (int i = 0; i < other->n; ++i) slots[n++] = other->slots[i];
}

void PtrList::insertAt(int i, void* p) {
  if (n >= cap) grow();
  if (i < n) std::memmove(slots + i + 1, slots + i, (n - i) * sizeof(void*));
  slots[i] = p;
  ++n;
}

void* PtrList::removeAt(int i) {
  void* p = slots[i];
  if (i < n - 1) std::memmove(slots + i, slots + i + 1, (n - i - 1) * sizeof(void*));
  --n;
  shrink();
  return p;
}

void PtrList::sort(int (*cmp)(const void*, const void*)) {
  if (n > 1) std::qsort(slots, n, sizeof(void*), cmp);
}
