// A text conversion of a document from memory written as RTF: every page
// (up to a few) through the text device with its links, the link pieces of
// its lines, then the whole RTF document. Whatever the file holds, the
// document must be 7-bit ASCII with balanced groups, and a second export
// must give the same bytes.
#include <cstdint>
#include <string>

#include "DocumentFuzzSupport.h"
#include "model/KVPdf.h"
#include "rtf/RtfDocument.h"
#include "rtf/RtfExport.h"

namespace {

const int kMaxPages = 8;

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
  fuzzsupport::convertTextPages(data, size, kMaxPages, [](const KVPdf& model) {
    std::string first = documentText(model);
    if (!balancedAscii(first)) __builtin_trap();
    if (documentText(model) != first) __builtin_trap();
  });
  return 0;
}
