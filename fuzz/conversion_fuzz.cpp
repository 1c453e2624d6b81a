// A whole text conversion of a document from memory: every page (up to a
// few) through the text device with its links, the link pieces of its
// lines, then the slide and presentation parts of the package. Whatever
// the file holds, each part must be text that XML 1.0 can carry: valid
// UTF-8 without the control characters it forbids.
#include <cstdint>
#include <string>

#include "DocumentFuzzSupport.h"
#include "KVPdf/pptx/PptxPackage.h"
#include "KVPdf/pptx/PptxSlideWriter.h"
#include "model/KVPdf.h"

namespace {

const int kMaxPages = 8;

// Well-formed UTF-8 with no code point that XML 1.0 forbids.
bool isXmlText(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || c > 0xF4 || i + extra >= s.size()) return false;
    unsigned cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static const unsigned minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::convertTextPages(data, size, kMaxPages, [](const KVPdf& model) {
    int pictureNumber = 1;
    PackageMedia media;
    for (KVPdfPage* page : model.pages) {
      std::string slide, relationships;
      buildSlideParts(*page, media, pictureNumber, slide, relationships);
      if (!isXmlText(slide) || !isXmlText(relationships)) __builtin_trap();
    }
    if (!isXmlText(presentationXml(model))) __builtin_trap();
  });
  return 0;
}
