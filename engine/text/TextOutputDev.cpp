#include "text/TextOutputDev.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "text/TextPage.h"
#include "text/TextWord.h"
#include "document/ErrorReport.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxDrawState.h"
#include "model/KVPdfPage.h"
#include "model/Utf8Text.h"
#include "SaturatingCast.h"

namespace {

bool textFileSuppressed() {
  EngineSettings* s = globalSettings();
  return s && s->suppressTextFile != 0;
}

}  // namespace

TextOutputDev::TextOutputDev(const char* fileName, bool physicalLayout, bool rawOrder, bool append)
    : lastWidth(0),
      lastHeight(0),
      pageNumber(0),
      writeText(nullptr),
      textStream(nullptr),
      closeStream(false),
      buildsModel(fileName != nullptr),
      collector(nullptr),
      physicalLayout(physicalLayout),
      ready(true) {
  captureShapes = 0;
  if (fileName) {
    if (std::strcmp(fileName, "-") == 0) {
      textStream = stdout;
      writeText = &TextOutputDev::writeUtf16Text;
    } else if (!textFileSuppressed()) {
      // While the settings suppress the text file nothing is written into
      // it, so it is not made at all: an empty file must never stand where
      // the converter's package will go, nor replace a file already there.
      FILE* f = std::fopen(fileName, append ? "ab" : "wb");
      if (!f) {
        reportError(-1, "Couldn't open text file '%s'", fileName);
        ready = false;
        return;
      }
      textStream = f;
      closeStream = true;
      writeText = &TextOutputDev::writeUtf16Text;
    }
    pageModel.textFileName = fileName;
  }
  collector = new TextPageCollector(rawOrder);
}

TextOutputDev::TextOutputDev(TextOutputFunction function, void* stream, bool physicalLayout, bool rawOrder)
    : lastWidth(0),
      lastHeight(0),
      pageNumber(0),
      writeText(function),
      textStream(stream),
      closeStream(false),
      buildsModel(true),
      collector(new TextPageCollector(rawOrder)),
      physicalLayout(physicalLayout),
      ready(true) {
  captureShapes = 0;
}

TextOutputDev::~TextOutputDev() {
  if (closeStream) std::fclose(static_cast<FILE*>(textStream));
  delete collector;
}

void TextOutputDev::setOutputBase(const char* path) { pageModel.outputPath = path ? path : ""; }

void TextOutputDev::setModelOption(int option) { pageModel.modelOption = option; }

void TextOutputDev::beginPage(int pageNum, GfxDrawState* state) {
  if (!collector) return;
  KVPdfPage* page = new KVPdfPage();
  page->owner = &pageModel;
  pageModel.pages.push_back(page);
  collector->page = page;
  collector->resetPage();
  pageNumber = pageNum;
  if (state) {
    collector->setPageSize(clampTextCoord(state->pageWidth()), clampTextCoord(state->pageHeight()));
  } else {
    collector->setPageSize(0, 0);
  }
}

void TextOutputDev::finishPage() {
  if (!collector) return;
  collector->closeWord();
  collector->buildLayout();
  if (buildsModel) buildPageModel(collector, textStream, textStream ? writeText : nullptr, physicalLayout);
  if (collector->droppedControlChars > 0) pageModel.controlTextPages.push_back(pageNumber);
  lastWidth = saturatingTruncate(collector->pageWidth);
  lastHeight = saturatingTruncate(collector->pageHeight);
}

void TextOutputDev::changeFont(GfxDrawState* state) {
  if (collector) collector->selectFont(state);
}

void TextOutputDev::drawGlyph(GfxDrawState* state, double x, double y, double dx, double dy, double originX,
                              double originY, unsigned code, int nBytes, unsigned* unicode, int unicodeLen) {
  if (collector) collector->collectChar(state, x, y, dx, dy, code, nBytes, unicode, unicodeLen);
}

void TextOutputDev::writeUtf16Text(void* stream, const char* bytes, int n) {
  if (textFileSuppressed() || !stream || n < 0) return;
  // Each byte of UTF-8 gives at most one UTF-16 unit (four bytes give a
  // surrogate pair), so 2n + 2 bytes hold the mark and the text.
  size_t size = 2 * static_cast<size_t>(n) + 2;
  std::vector<unsigned char> buf(size, 0);
  size_t pos = 0;
  auto put = [&](uint16_t unit) {
    std::memcpy(&buf[pos], &unit, 2);
    pos += 2;
  };
  // The byte-order mark comes with the first character, as iconv writes it.
  if (n > 0) put(0xFEFF);
  for (char32_t c : utf8ToWide(bytes, static_cast<size_t>(n))) {
    if (c >= 0x10000) {
      c -= 0x10000;
      put(static_cast<uint16_t>(0xD800 | (c >> 10)));
      put(static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      put(static_cast<uint16_t>(c));
    }
  }
  std::fwrite(buf.data(), 1, size, static_cast<FILE*>(stream));
}
