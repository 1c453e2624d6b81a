// One picture placed on a page-model page.
#pragma once

#include <memory>
#include <string>

class KVPdfImage {
 public:
  KVPdfImage() = default;
  KVPdfImage(const KVPdfImage&) = default;
  KVPdfImage& operator=(const KVPdfImage&) = default;
  virtual ~KVPdfImage();

  double x = 0, y = 0, width = 0, height = 0;  // box in page points, origin top-left
  int key = 0;       // capture sequence number; equal keys on a page are duplicates
  // The whole raster of a page too busy for pictures of its own: it shows
  // every paint of the page, the lines written over it too.
  bool wholePageRaster = false;
  // The picture's encoded bytes (PNG or JPEG) when it is held in memory,
  // shared by the pictures that show it; null when it lies in a file.
  std::shared_ptr<const std::string> bytes;
  // The absolute path of the picture's file; with bytes, only the
  // picture's name (no folder), which names no file.
  std::string path;
};
