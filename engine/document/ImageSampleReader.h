// Delivers the rows of an image stream unpacked to one byte per sample.
#pragma once

class Stream;

class ImageSampleReader {
 public:
  // Bits per component 1-8 or 16 (16-bit samples deliver their high byte),
  // 1-32 components per pixel.
  ImageSampleReader(Stream* source, int width, int components, int bits);
  ~ImageSampleReader();
  ImageSampleReader(const ImageSampleReader&) = delete;
  ImageSampleReader& operator=(const ImageSampleReader&) = delete;

  // False when width, components or bits are out of range: nothing was
  // allocated, the source is never read, and readRow() and readPixel() give
  // samples with all bits set (255) -- readRow() only kMaxComponents of
  // them, so callers check isOk() before reading whole rows.
  bool isOk() const { return row != nullptr; }
  void reset();
  bool readPixel(unsigned char* out);
  unsigned char* readRow();

  static constexpr int kMaxComponents = 32;

 private:
  Stream* source;
  int width;
  int components;
  int bits;
  int valuesPerRow;
  unsigned char* row;
  int index;
  unsigned char invalidRow[kMaxComponents];
};
