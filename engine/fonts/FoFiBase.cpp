/*
 * Holds one font program's bytes and reads big-endian integers from them with bounds checks. A
 * clamped length and a movable start define the view that every reader checks, while the original
 * allocation is kept for freeing. Every reader goes through checkRegion, so any read outside the
 * view clears the shared ok flag and yields 0.
 */
#include "fonts/FoFiBase.h"

#include <climits>
#include <cstdio>

#include "document/Memory.h"

FoFiBase::FoFiBase(const unsigned char* bytes, int lengthA, bool owns)
    : fileBytes(bytes), length(lengthA < 0 ? 0 : lengthA), ownsBytes(owns), allocation(bytes) {}

FoFiBase::~FoFiBase() {
  if (ownsBytes) {
    // The allocation is freed, not fileBytes, because skipLeadingBytes may have moved fileBytes
    // past the start of the block.
    freeBlock(const_cast<unsigned char*>(allocation));
  }
}

void FoFiBase::skipLeadingBytes(int n) {
  // Clamping keeps length from going negative: skipping 5 bytes of a 3-byte view leaves an empty
  // view.
  if (n > length) {
    n = length;
  }
  fileBytes += n;
  length -= n;
}

unsigned char* FoFiBase::readWholeFile(const char* path, int* lengthOut) {
  *lengthOut = 0;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    return nullptr;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    size = std::ftell(f);
  }
  // The parsers address bytes with ints; a file that does not fit is no
  // font program they can read.
  if (size < 0 || size >= INT_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  int n = static_cast<int>(size);
  // An empty file still gets a one-byte block, so success (non-null, length 0) stays distinct from
  // failure.
  unsigned char* buf = static_cast<unsigned char*>(allocBlock(n > 0 ? n : 1));
  if (n > 0 && std::fread(buf, 1, n, f) != static_cast<size_t>(n)) {
    freeBlock(buf);
    std::fclose(f);
    return nullptr;
  }
  std::fclose(f);
  *lengthOut = n;
  return buf;
}

bool FoFiBase::checkRegion(int64_t pos, int64_t size) const {
  // Comparing pos with length - size instead of adding pos + size cannot overflow, whatever values
  // come from the font.
  return pos >= 0 && size >= 0 && size <= length && pos <= length - size;
}

int FoFiBase::readS8(int64_t pos, bool* ok) const {
  int x = readU8(pos, ok);
  // Two's complement: 0xFF gives -1, 0x7F stays 127, and a failed read gives 0.
  return x >= 0x80 ? x - 0x100 : x;
}

int FoFiBase::readU8(int64_t pos, bool* ok) const {
  if (!checkRegion(pos, 1)) {
    *ok = false;
    return 0;
  }
  return fileBytes[pos];
}

int FoFiBase::readS16BE(int64_t pos, bool* ok) const {
  int x = readU16BE(pos, ok);
  return x >= 0x8000 ? x - 0x10000 : x;
}

int FoFiBase::readU16BE(int64_t pos, bool* ok) const {
  if (!checkRegion(pos, 2)) {
    *ok = false;
    return 0;
  }
  return (fileBytes[pos] << 8) | fileBytes[pos + 1];
}

int FoFiBase::readS32BE(int64_t pos, bool* ok) const {
  uint32_t x = readU32BE(pos, ok);
  return x >= 0x80000000u ? static_cast<int>(static_cast<int64_t>(x) - 0x100000000LL)
                          : static_cast<int>(x);
}

uint32_t FoFiBase::readU32BE(int64_t pos, bool* ok) const {
  return readUVarBE(pos, 4, ok);
}

uint32_t FoFiBase::readUVarBE(int64_t pos, int size, bool* ok) const {
  if (size < 1 || size > 4 || !checkRegion(pos, size)) {
    *ok = false;
    return 0;
  }
  uint32_t x = 0;
  for (int i = 0; i < size; ++i) {
    x = (x << 8) | fileBytes[pos + i];
  }
  return x;
}
