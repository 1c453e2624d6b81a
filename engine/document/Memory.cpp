/*
 * Wraps malloc, realloc and free so that the engine never sees a failed allocation: an exhausted
 * allocator or an impossible size ends the process with a message. Sizes of zero or less give
 * null, and array sizes are checked before multiplying so the int product cannot overflow.
 */
#include "document/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void dieWith(const char* message) {
  std::fputs(message, stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

void* allocBlock(int size) {
  if (size <= 0) return nullptr;
  void* p = std::malloc(static_cast<size_t>(size));
  if (!p) dieWith("Out of memory\n");
  return p;
}

void* reallocBlock(void* block, int size) {
  if (size <= 0) {
    std::free(block);
    return nullptr;
  }
  void* p = block ? std::realloc(block, static_cast<size_t>(size)) : std::malloc(static_cast<size_t>(size));
  if (!p) dieWith("Out of memory\n");
  return p;
}

void* allocArray(int count, int elementSize) {
  if (count == 0) return nullptr;
  // Strict bound keeps count * elementSize below 2147483647; with elementSize 8, count must be
  // under 268435455, so at most 2147483632 bytes.
  if (count < 0 || elementSize <= 0 || count >= 2147483647 / elementSize) {
    dieWith("Bogus memory allocation size\n");
  }
  return allocBlock(count * elementSize);
}

void* reallocArray(void* block, int count, int elementSize) {
  if (count == 0) {
    std::free(block);
    return nullptr;
  }
  if (count < 0 || elementSize <= 0 || count >= 2147483647 / elementSize) {
    dieWith("Bogus memory allocation size\n");
  }
  return reallocBlock(block, count * elementSize);
}

void freeBlock(void* block) { std::free(block); }

char* duplicateCString(const char* text) {
  size_t n = std::strlen(text);
  // n + 1 must still fit an int for allocBlock.
  if (n >= 2147483647u) dieWith("Bogus memory allocation size\n");
  char* p = static_cast<char*>(allocBlock(static_cast<int>(n) + 1));
  std::memcpy(p, text, n + 1);
  return p;
}
