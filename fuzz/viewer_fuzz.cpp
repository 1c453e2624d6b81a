// Opens the input as a document in the viewer core (a host that paints
// nowhere) and drives it the way a user would: pages shown at a zoom and
// rotation taken from the input's last bytes, single and continuous, with
// scrolling, a selection, a search, the text of a box and a zoom to a box.
#include <cstdint>
#include <cstring>

#include "DocumentFuzzSupport.h"
#include "document/ByteString.h"
#include "devices/viewer/PDFCore.h"

namespace {

class QuietCore : public PDFCore {
 public:
  QuietCore() : PDFCore(3, 1, false, kWhite) { setViewSize(200, 150); }
  void setBusy(bool) override {}
  void paintRect(PDFCoreTile*, int, int, int, int, int, int) override {}
  void scrollbarsChanged() override {}
  static constexpr unsigned char kWhite[4] = {255, 255, 255, 255};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::installBoundedSettings();
  setErrorsQuiet(true);
  if (size > (1u << 24)) return 0;
  uint8_t knobs[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < size; ++i) knobs[i] = data[size - 1 - i];
  PdfDocument* doc = fuzzsupport::openDocument(data, size);
  if (!doc) return 0;
  QuietCore core;
  if (core.adoptDocument(doc) != 0) return 0;
  int pages = doc->pageCount();
  if (pages < 1) return 0;
  double zoom = knobs[0] % 5 == 0 ? PDFCore::kZoomFitPage : knobs[0] % 5 == 1 ? PDFCore::kZoomFitWidth
                                                                              : 10 + knobs[0] % 150;
  int rotation = 90 * (knobs[1] % 4);
  int page = 1 + knobs[2] % (pages < 3 ? pages : 3);
  core.showPage(page, zoom, rotation, true, true);
  core.scrollDownBy(knobs[3] % 8);
  core.select(page, 10, 10, 60 + knobs[3], 50);
  core.findBytes("e", false, false, false, false);
  core.findBytes("the", false, true, knobs[3] & 1, true);
  delete core.textInBox(page, 0, 0, 300, 300);
  core.linkAt(page, 50, 50);
  core.setContinuous(true);
  core.scrollToPoint(0, 1LL << 40);
  core.zoomToBox(page, 0, 0, 100 + knobs[1], 100);
  core.historyBack();
  return 0;
}
