// A text conversion of a document from memory written as RTF: every page
// (up to a few) through the text device with its links, the link pieces of
// its lines, then the whole RTF document. Whatever the file holds, the
// document must be 7-bit ASCII with balanced groups, and a second export
// must give the same bytes.
#include <cstdint>
#include <string>

#include "DocumentFuzzSupport.h"
#include "KVPdf/HyperlinkSegments.h"
#include "KVPdf/TextOutputDev.h"
#include "fonts/EngineSettings.h"
#include "model/KVPdf.h"
#include "rtf/RtfDocument.h"
#include "rtf/RtfExport.h"

namespace {

const int kMaxPages = 8;

void discardText(void*, const char*, int) {}

bool balancedAscii(const std::string& rtf) {
  long depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rtf[i]);
    if (c > 127) return false;
    if (c == '\\') {
      ++i;
      if (i < rtf.size() && static_cast<unsigned char>(rtf[i]) > 127) return false;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

std::string documentText(const KVPdf& model) {
  RtfDocument document;
  buildRtfDocument(model, document);
  return document.toRtf();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EngineSettings* settings = fuzzsupport::installBoundedSettings();
  settings->suppressTextFile = 1;
  settings->setTextEncoding("UTF-8");
  PdfDocument* doc = fuzzsupport::openDocument(data, size);
  if (!doc) return 0;
  if (doc->isOk()) {
    TextOutputDev device(discardText, nullptr, true, false);
    int pages = doc->pageCount() < kMaxPages ? doc->pageCount() : kMaxPages;
    for (int n = 1; n <= pages; ++n) {
      doc->renderPage(&device, n, 72, 72, 0, false, true, true, nullptr, nullptr);
      int index = static_cast<int>(device.pageModel.pages.size()) - 1;
      if (index >= 0) attachPageHyperlinks(&device.pageModel, index);
    }
    std::string first = documentText(device.pageModel);
    if (!balancedAscii(first)) __builtin_trap();
    if (documentText(device.pageModel) != first) __builtin_trap();
  }
  delete doc;
  setGlobalSettings(nullptr);
  return 0;
}
