// Delivers the rows of an image stream unpacked to one byte per sample.
#pragma once

class Stream;

class ImageSampleReader {
 public:
  ImageSampleReader(Stream* source, int width, int components, int bits);
  ~ImageSampleReader();
  ImageSampleReader(const ImageSampleReader&) = delete;
  ImageSampleReader& operator=(const ImageSampleReader&) = delete;

  // False when width, components or bits are out of range: nothing was
  // allocated and every row reads as all bits set.
  bool isOk() const { return row != nullptr; }
  void reset();
  bool readPixel(unsigned char* out);
  unsigned char* readRow();

 private:
  Stream* source;
  int width;
  int components;
  int bits;
  int valuesPerRow;
  unsigned char* row;
  int index;
};
