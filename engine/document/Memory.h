// The engine's memory layer. Allocation never returns failure to its
// caller: an exhausted allocator or an impossible size ends the process with
// a fixed message, so engine code never tests allocation results. Sizes that
// come from a file must therefore be bounded by the caller before they get
// here (see Limits.h): a hostile file must give an error, never an exit.
#pragma once

#include <cstddef>

void* allocBlock(int size);
void* reallocBlock(void* block, int size);
void* allocArray(int count, int elementSize);
void* reallocArray(void* block, int count, int elementSize);
void freeBlock(void* block);
char* duplicateCString(const char* text);

// True when count elements of elementSize bytes fit the memory layer's int
// sizes; the check that input-driven callers make before allocArray.
inline bool arraySizeFits(long long count, long long elementSize) {
  return count >= 0 && elementSize > 0 && count < 2147483647LL / elementSize;
}
