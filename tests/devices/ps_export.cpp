// Test driver of the PostScript device: writes pages of a PDF file as
// PostScript, EPS or a form, through the device's file, command, standard
// output or callback sink.
//
//   ps-export [-cfg FILE] [-eps|-form] [-f N] [-l N] [-pagesonly] [-callback]
//             [-area LLX LLY URX URY] in.pdf OUT
//
// OUT is a file, "-" or "|command words". With -callback the bytes go
// through a write callback into the file OUT. An EPS file or a form holds
// one page: page -f (1 when not given); when the caller named no single
// page of a document of several pages, a message says which page was
// written. The exit status is 0 when the device was ready and every byte
// arrived, 1 otherwise, 2 for a bad command line or a configuration with a
// refused line (which is reported), so that nothing is written on settings
// other than the ones asked for.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/PSOutputDev.h"
#include "document/ByteString.h"
#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"

namespace {

void writeToFile(void* target, const char* data, int length) {
  std::fwrite(data, 1, static_cast<size_t>(length), static_cast<FILE*>(target));
}

}  // namespace

int main(int argc, char** argv) {
  const char* config = "";
  int mode = psModePS;
  int first = 1, last = 0;
  bool firstNamed = false;
  bool pagesOnly = false, callback = false;
  int area[4] = {0, 0, 0, 0};
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
    if (!std::strcmp(argv[i], "-cfg") && i + 1 < argc) {
      config = argv[++i];
    } else if (!std::strcmp(argv[i], "-eps")) {
      mode = psModeEPS;
    } else if (!std::strcmp(argv[i], "-form")) {
      mode = psModeForm;
    } else if (!std::strcmp(argv[i], "-f") && i + 1 < argc) {
      first = std::atoi(argv[++i]);
      firstNamed = true;
    } else if (!std::strcmp(argv[i], "-l") && i + 1 < argc) {
      last = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-pagesonly")) {
      pagesOnly = true;
    } else if (!std::strcmp(argv[i], "-callback")) {
      callback = true;
    } else if (!std::strcmp(argv[i], "-area") && i + 4 < argc) {
      for (int k = 0; k < 4; ++k) area[k] = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "ps-export: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: ps-export [options] in.pdf OUT\n");
    return 2;
  }
  EngineSettings* settings = new EngineSettings(config);
  if (settings->refusedCommands() > 0) {
    std::fprintf(stderr, "ps-export: the configuration has %d refused line(s); nothing written\n",
                 settings->refusedCommands());
    delete settings;
    return 2;
  }
  setGlobalSettings(settings);
  PdfDocument* doc = new PdfDocument(new ByteString(argv[i]), nullptr, nullptr);
  int status = 1;
  if (doc->isOk()) {
    bool lastNamed = last >= 1;
    if (last < 1 || last > doc->pageCount()) last = doc->pageCount();
    if (mode != psModePS) {
      bool onePageNamed = lastNamed ? last <= first : firstNamed;
      if (!onePageNamed && last > first) {
        std::fprintf(stderr, "ps-export: %s holds one page: page %d of %d is written\n",
                     mode == psModeEPS ? "an EPS file" : "a form", first, doc->pageCount());
      }
      last = first;
    }
    FILE* target = nullptr;
    PSOutputDev* dev;
    if (callback) {
      target = std::fopen(argv[i + 1], "wb");
      dev = new PSOutputDev(writeToFile, target, doc->table(), doc->catalog(), first, last, mode, area[0], area[1],
                            area[2], area[3], pagesOnly);
    } else {
      dev = new PSOutputDev(argv[i + 1], doc->table(), doc->catalog(), first, last, mode, area[0], area[1],
                            area[2], area[3], pagesOnly);
    }
    if (dev->isReady()) {
      for (int page = first; page <= last; ++page) {
        doc->renderPage(dev, page, 72, 72, 0, false, true, false);
      }
      status = dev->close() ? 0 : 1;
    }
    delete dev;
    if (target && std::fclose(target) != 0) status = 1;
  } else {
    std::fprintf(stderr, "ps-export: cannot open %s\n", argv[i]);
  }
  delete doc;
  setGlobalSettings(nullptr);
  delete settings;
  return status;
}
