// One picture placed on a page-model page.
#pragma once

#include <string>

class KVPdfImage {
 public:
  KVPdfImage() = default;
  KVPdfImage(const KVPdfImage&) = default;
  KVPdfImage& operator=(const KVPdfImage&) = default;
  virtual ~KVPdfImage();

  double x = 0, y = 0, width = 0, height = 0;  // box in page points, origin top-left
  int key = 0;       // capture sequence number; equal keys on a page are duplicates
  std::string path;  // absolute path of the picture's file
};
