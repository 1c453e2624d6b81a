// Common base of the font-program parsers: the bytes of one font program
// held in memory, and big-endian readers that never read outside them.
//
// Every reader takes a position (64-bit, so that an offset read from the
// font plus a length never wraps) and an ok flag. When the bytes it needs do
// not all lie inside the program, it clears the flag and gives 0; it never
// sets the flag, so one flag collects the outcome of many reads.
#pragma once

#include <cstdint>

class FoFiBase {
 public:
  virtual ~FoFiBase();
  FoFiBase(const FoFiBase&) = delete;
  FoFiBase& operator=(const FoFiBase&) = delete;

  // The whole file at path in a new buffer (freed with freeBlock), its size
  // in *length; null when the file cannot be opened, its size cannot be
  // found or does not fit an int, or fewer bytes than that arrive.
  static unsigned char* readWholeFile(const char* path, int* length);

  int readS8(int64_t pos, bool* ok) const;
  int readU8(int64_t pos, bool* ok) const;
  int readS16BE(int64_t pos, bool* ok) const;
  int readU16BE(int64_t pos, bool* ok) const;
  int readS32BE(int64_t pos, bool* ok) const;
  uint32_t readU32BE(int64_t pos, bool* ok) const;
  // size bytes (1 to 4), most significant first.
  uint32_t readUVarBE(int64_t pos, int size, bool* ok) const;
  // True when pos and size are both non-negative and pos + size <= length.
  bool checkRegion(int64_t pos, int64_t size) const;

  const unsigned char* bytes() const { return fileBytes; }
  int byteCount() const { return length; }

 protected:
  // The parser reads bytes[0 .. length - 1]; it frees them with freeBlock
  // when owns is true.
  FoFiBase(const unsigned char* bytes, int length, bool owns);

  // Drops the first n bytes from the view (a leading byte that some
  // producers put before a font program); the allocation is kept for freeing.
  void skipLeadingBytes(int n);

  const unsigned char* fileBytes;
  int length;
  bool ownsBytes;

 private:
  const unsigned char* allocation;
};
