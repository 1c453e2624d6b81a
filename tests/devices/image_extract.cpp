// Test driver of the image-extraction device: writes every image of every
// page of a PDF file as ROOT-NNN.jpg/.pbm/.ppm.
//
//   image-extract [-j] INPUT ROOT
//
// -j keeps the stored data of DCT-encoded RGB pictures as JPEG files. The
// exit status is 0 when the document opened, 1 otherwise.
#include <cstdio>
#include <cstring>

#include "devices/ImageOutputDev.h"
#include "document/ByteString.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"

int main(int argc, char** argv) {
  bool keepJpeg = false;
  int i = 1;
  if (i < argc && !std::strcmp(argv[i], "-j")) {
    keepJpeg = true;
    ++i;
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: image-extract [-j] INPUT ROOT\n");
    return 2;
  }
  EngineSettings* settings = new EngineSettings("");
  setGlobalSettings(settings);
  PdfDocument* doc = new PdfDocument(new ByteString(argv[i]), nullptr, nullptr);
  int status = 1;
  if (doc->isOk()) {
    ImageOutputDev* dev = new ImageOutputDev(argv[i + 1], keepJpeg);
    doc->renderPages(dev, 1, doc->pageCount(), 72, 72, 0, false, true, false);
    delete dev;
    status = 0;
  }
  delete doc;
  setGlobalSettings(nullptr);
  delete settings;
  return status;
}
