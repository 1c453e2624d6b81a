// A capture sink for tests, fuzzers and benchmarks that run the raster core
// without the rasterizing device: it numbers the image records in paint
// order as the device does.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "document/CaptureRecords.h"

// Keeps image records in its own list; shapes are dropped.
struct ImageListSink : CaptureSink {
  std::vector<CapturedImage> images;
  int sequence = 0;
  void appendShape(CapturedShape&&) override {}
  void appendImage(CapturedImage&& image) override {
    image.sequence = sequence++;
    images.push_back(std::move(image));
  }
  size_t imageCount() const override { return images.size(); }
};
