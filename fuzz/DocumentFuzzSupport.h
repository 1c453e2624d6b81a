// Shared by the fuzz targets that open a whole document or run content: the
// input as a document over a private copy of its bytes, and the settings
// they run under.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "model/HyperlinkSegments.h"
#include "text/TextOutputDev.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/Memory.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "fonts/EngineSettings.h"
#include "model/KVPdf.h"

namespace fuzzsupport {

// A folder of this process alone under /tmp ("/tmp/<prefix>-XXXXXX"), made
// on the first call and removed with everything in it when the process
// exits; empty when it cannot be made. One folder per process.
inline const std::string& processFolder(const char* prefix) {
  static std::string path;
  if (path.empty()) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(&pattern[0])) {
      path = pattern;
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      });
    }
  }
  return path;
}

// Silences the engine's messages and opens the input as a document; null
// for an input over 16 MiB, which the targets skip.
inline PdfDocument* openDocument(const uint8_t* data, size_t size) {
  setErrorsQuiet(true);
  if (size > (1u << 24)) return nullptr;
  char* buf = static_cast<char*>(allocBlock(static_cast<int>(size) + 1));
  if (size) std::memcpy(buf, data, size);
  PdfObject none;
  none.makeNull();
  MemStream* str = new MemStream(buf, 0, static_cast<FileOffset>(size), &none);
  str->setOwnsBuffer(true);
  return new PdfDocument(str, nullptr, nullptr);
}

// Quiet settings without a configuration file, built once and installed for
// the calling thread, with smaller bounds on images, forms, tiles, patterns,
// Type 3 glyphs and dashes: they keep every input fast, and it is their handling
// that matters.
inline EngineSettings* installBoundedSettings() {
  static EngineSettings* settings = [] {
    engineLimits.imageMaxPixels = 1 << 20;
    engineLimits.formMaxDraws = 256;
    engineLimits.tilingMaxCells = 256;
    engineLimits.patternMaxNesting = 4;
    engineLimits.type3MaxNesting = 4;
    engineLimits.type3MaxNestedGlyphs = 256;
    engineLimits.strokeMaxDashPieces = 1 << 12;
    EngineSettings* s = new EngineSettings("/dev/null");
    s->setErrQuiet(1);
    return s;
  }();
  setGlobalSettings(settings);
  return settings;
}

inline void discardText(void*, const char*, int) {}

// A text conversion of the input: the bounded settings with UTF-8 text and
// no text file, then the first `maxPages` pages through the text device,
// each with its links. `check` gets the page model when the document
// opened; the target traps in it on what must not be.
template <typename Check>
void convertTextPages(const uint8_t* data, size_t size, int maxPages, Check check) {
  EngineSettings* settings = installBoundedSettings();
  settings->suppressTextFile = 1;
  settings->setTextEncoding("UTF-8");
  PdfDocument* doc = openDocument(data, size);
  if (!doc) return;
  if (doc->isOk()) {
    TextOutputDev device(discardText, nullptr, true, false);
    int pages = doc->pageCount() < maxPages ? doc->pageCount() : maxPages;
    for (int n = 1; n <= pages; ++n) {
      doc->renderPage(&device, n, 72, 72, 0, false, true, true);
      int index = static_cast<int>(device.pageModel.pages.size()) - 1;
      if (index >= 0) attachPageHyperlinks(&device.pageModel, index);
    }
    check(device.pageModel);
  }
  delete doc;
  setGlobalSettings(nullptr);
}

}  // namespace fuzzsupport
