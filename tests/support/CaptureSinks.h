// Capture sinks for tests, fuzzers and benchmarks that run the interpreter or
// the raster core without the rasterizing device: they number the records in
// paint order as the device does.
#pragma once

#include <cstddef>
#include <utility>

#include "ImageListSink.h"
#include "document/CaptureRecords.h"
#include "fonts/EngineSettings.h"

// Appends shapes to the installed engine settings; images are dropped.
struct SettingsShapeSink : CaptureSink {
  void appendShape(CapturedShape&& shape) override {
    EngineSettings* settings = globalSettings();
    settings->capturedShapes.push_back(std::move(shape));
    settings->capturedShapes.back().sequence = settings->captureSequence++;
  }
  void appendImage(CapturedImage&&) override {}
  size_t imageCount() const override { return 0; }
};
