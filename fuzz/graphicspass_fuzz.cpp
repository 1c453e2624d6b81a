// The graphics pass of a conversion on a document from memory: a few pages
// through the text device, then each through the rasterizing device with
// capture on and the page analysis (vector paths, pictures, de-duplication,
// hyperlink pieces, tables), pictures written into a temporary folder that
// is emptied after every input. After each page the capture state must be
// empty again, and every picture of the model must be held as bytes or be
// a file of the folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "DocumentFuzzSupport.h"
#include "KVPdf/GraphicsPass.h"
#include "text/TextOutputDev.h"
#include "fonts/EngineSettings.h"
#include "model/KVPdf.h"

namespace {

const int kMaxPages = 3;

void discardText(void*, const char*, int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzzsupport::processFolder("graphicspass-fuzz");
  if (folder.empty()) return 0;
  EngineSettings* settings = fuzzsupport::installBoundedSettings();
  settings->suppressTextFile = 1;
  settings->setTextEncoding("UTF-8");
  PdfDocument* doc = fuzzsupport::openDocument(data, size);
  if (!doc) return 0;
  std::string pictures = folder + "/tmpimg";
  if (doc->isOk()) {
    TextOutputDev text(discardText, nullptr, true, false);
    GraphicsPass pass(pictures);
    int pages = doc->pageCount() < kMaxPages ? doc->pageCount() : kMaxPages;
    for (int n = 1; n <= pages; ++n) {
      size_t before = text.pageModel.pages.size();
      doc->renderPage(&text, n, 72, 72, 0, false, true, true);
      if (text.pageModel.pages.size() != before + 1) continue;
      pass.convertPage(doc, n, &text.pageModel, static_cast<int>(before));
      if (!settings->capturedShapes.empty() || !settings->capturedImages.empty() ||
          !settings->capturedSmallImages.empty() ||
          !settings->capturedRules.empty() || settings->captureSequence != 0 || settings->captureBusy != 0 ||
          pass.pictureFolder().hasPageRasterPng())
        __builtin_trap();
    }
    for (const KVPdfPage* page : text.pageModel.pages)
      for (const KVPdfImage* image : page->images)
        if (!image->bytes &&
            (image->path.compare(0, pictures.size(), pictures) != 0 || !std::filesystem::exists(image->path)))
          __builtin_trap();
  }
  delete doc;
  setGlobalSettings(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(pictures, ignored);
  return 0;
}
