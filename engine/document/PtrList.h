// A growable array of untyped pointers. The list owns its slots only; the
// items belong to the user.
#pragma once

class PtrList {
 public:
  PtrList();
  explicit PtrList(int capacity);
  ~PtrList();
  PtrList(const PtrList&) = delete;
  PtrList& operator=(const PtrList&) = delete;

  int count() const { return n; }
  int capacity() const { return cap; }
  void* at(int i) const { return slots[i]; }

  void append(void* p);
  void appendList(const PtrList* other);
  void insertAt(int i, void* p);
  void* removeAt(int i);
  void sort(int (*cmp)(const void* slotA, const void* slotB));

  // 0: double when full, halve when half empty; otherwise the step in slots.
  void setGrowthStep(int step) { growthStep = step; }

 private:
  void grow();
  void shrink();

  void** slots;
  int cap;
  int n;
  int growthStep;
};
