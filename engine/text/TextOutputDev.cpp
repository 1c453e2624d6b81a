#include "text/TextOutputDev.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "text/TextPage.h"
#include "text/TextWord.h"
#include "document/ErrorReport.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxPath.h"
#include "document/GfxBlendKind.h"
#include "model/KVPdfPage.h"
#include "model/Utf8Text.h"
#include "SaturatingCast.h"

namespace {

bool textFileSuppressed() {
  EngineSettings* s = globalSettings();
  return s && s->suppressTextFile != 0;
}

// Paint that hides what lies under it: full opacity, normal blending, no
// soft mask, and a clip that is all of its box (within a clip of another
// shape, or through a mask, the part of the paint's box that shows is not
// known), not inside a group that is itself laid down otherwise.
bool paintsOpaquely(const GfxDrawState* state) {
  return state->fillsOpaquely() && state->clipIsItsBox() && !state->inSeeThroughGroup();
}

// The device box of a subpath that is an upright rectangle (four corners,
// the fifth back at the first, no curves); false for any other shape.
bool uprightRectangle(const GfxDrawState* state, const GfxPathPart* part, double box[4]) {
  int n = part->pointCount();
  if (n < 4 || n > 5) return false;
  double xs[5], ys[5];
  for (int i = 0; i < n; ++i) {
    if (part->isCurvePoint(i)) return false;
    state->toDevice(part->x(i), part->y(i), &xs[i], &ys[i]);
  }
  const double e = 0.01;
  if (n == 5 && (std::fabs(xs[4] - xs[0]) > e || std::fabs(ys[4] - ys[0]) > e)) return false;
  return OutputDev::uprightDeviceBox(xs, ys, box);
}

// The part of box that the state's clip leaves visible.
void clipToState(const GfxDrawState* state, double box[4]) {
  box[0] = std::max(box[0], state->clipXMin());
  box[1] = std::max(box[1], state->clipYMin());
  box[2] = std::min(box[2], state->clipXMax());
  box[3] = std::min(box[3], state->clipYMax());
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

void TextOutputDev::setStopCheck(StopCheck check) {
  if (collector) collector->setStopCheck(std::move(check));
}

bool TextOutputDev::pageStopped() const { return collector && collector->pageStopped(); }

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
  if (collector->page) collector->page->rulesOverCovers = collector->takeMarksOverCovers();
  if (buildsModel) buildPageModel(collector, textStream, textStream ? writeText : nullptr, physicalLayout);
  if (collector->pageStopped()) {
    // Stopped while its lines became the model's: the layout goes as well.
    collector->discardLayout();
  } else if (collector->droppedControlChars > 0) {
    pageModel.controlTextPages.push_back(pageNumber);
  }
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

void TextOutputDev::setType3GlyphXObjects(PdfDict* xObjects) {
  if (collector) collector->type3GlyphXObjects = xObjects;
}

void TextOutputDev::noteOpaqueRectangles(GfxDrawState* state, bool evenOdd) {
  if (!collector || !paintsOpaquely(state)) return;
  const GfxPathSet* path = state->path();
  // Even-odd filling of several rectangles leaves holes where they meet.
  if (evenOdd && path->partCount() != 1) return;
  for (int i = 0; i < path->partCount(); ++i) {
    double box[4];
    if (!uprightRectangle(state, path->part(i), box)) continue;
    clipToState(state, box);
    collector->notePaintedArea(box[0], box[1], box[2], box[3]);
  }
}

void TextOutputDev::coverBox(GfxDrawState* state, double xMin, double yMin, double xMax, double yMax) {
  if (!collector || !paintsOpaquely(state)) return;
  double box[4] = {xMin, yMin, xMax, yMax};
  clipToState(state, box);
  collector->notePaintedArea(box[0], box[1], box[2], box[3]);
}

void TextOutputDev::notePathMark(GfxDrawState* state) {
  if (!collector || !collector->acceptsMarks()) return;
  const GfxPathSet* path = state->path();
  double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < path->partCount(); ++i) {
    const GfxPathPart* part = path->part(i);
    for (int j = 0; j < part->pointCount(); ++j) {
      double x, y;
      state->toDevice(part->x(j), part->y(j), &x, &y);
      box[0] = std::fmin(box[0], x), box[1] = std::fmin(box[1], y);
      box[2] = std::fmax(box[2], x), box[3] = std::fmax(box[3], y);
    }
  }
  if (box[2] >= box[0] && box[3] >= box[1]) collector->notePaintedMark(box[0], box[1], box[2], box[3]);
}

void TextOutputDev::strokePathCaptured(GfxDrawState* state, CapturedShape* shape) { notePathMark(state); }

void TextOutputDev::fillPathCaptured(GfxDrawState* state, CapturedShape* shape) {
  notePathMark(state);
  noteOpaqueRectangles(state, false);
}

void TextOutputDev::fillPathEvenOddCaptured(GfxDrawState* state, CapturedShape* shape) {
  notePathMark(state);
  noteOpaqueRectangles(state, true);
}

void TextOutputDev::drawPicture(GfxDrawState* state, PdfObject* ref, Stream* str, int width, int height,
                                GfxImagePixelMap* map, int* maskColors, bool inlineImage) {
  OutputDev::drawPicture(state, ref, str, width, height, map, maskColors, inlineImage);
  // An image fills the unit square of user space; only an upright one, and
  // one without colour-key masking, is known to hide all of its box.
  if (!collector || maskColors || !paintsOpaquely(state)) return;
  const double* m = state->transform();
  const double e = 1e-6 * (std::fabs(m[0]) + std::fabs(m[1]) + std::fabs(m[2]) + std::fabs(m[3]));
  bool upright = (std::fabs(m[1]) <= e && std::fabs(m[2]) <= e) || (std::fabs(m[0]) <= e && std::fabs(m[3]) <= e);
  if (!upright) return;
  double xs[2], ys[2];
  state->toDevice(0, 0, &xs[0], &ys[0]);
  state->toDevice(1, 1, &xs[1], &ys[1]);
  double box[4] = {std::min(xs[0], xs[1]), std::min(ys[0], ys[1]), std::max(xs[0], xs[1]), std::max(ys[0], ys[1])};
  clipToState(state, box);
  collector->notePaintedArea(box[0], box[1], box[2], box[3]);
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
