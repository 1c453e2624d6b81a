// rtf-export [--mode N] INPUT.pdf OUTPUT.rtf: a PDF converted by the
// driver's own passes and written as one RTF document in place of the
// package, each page as soon as it is finished. "--mode 1" runs the
// graphics pass too, so pictures, drawings and tables exist while their
// page is written. A test tool, built with the
// tests and never installed.
#include <cstdio>
#include <cstring>
#include <memory>

#include "KVPdf/ExportWord.h"
#include "model/KVPdf.h"
#include "rtf/RtfExport.h"

namespace {

// The stream writer fed by the driver: its spool lives in the conversion's
// work folder.
PageStreamWriter rtfPageStream(std::unique_ptr<RtfStreamWriter>& rtf) {
  PageStreamWriter writer;
  writer.begin = [&rtf](const std::string& workFolder) {
    rtf.reset(new RtfStreamWriter(workFolder + "/pages.rtf"));
    return true;
  };
  writer.addPage = [&rtf](const KVPdf& model, size_t index) { return rtf->addPage(model, index); };
  writer.finish = [&rtf](const KVPdf& model, const std::string& destination) {
    bool written = rtf->finish(model, destination);
    rtf.reset();
    return written;
  };
  return writer;
}

}  // namespace

int main(int argc, char** argv) {
  int mode = 0;
  if (argc == 5 && std::strcmp(argv[1], "--mode") == 0 &&
      (std::strcmp(argv[2], "0") == 0 || std::strcmp(argv[2], "1") == 0)) {
    mode = argv[2][0] - '0';
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: rtf-export [--mode 0|1] INPUT.pdf OUTPUT.rtf\n");
    return 2;
  }
  EXP_WORD_PARAM param;
  param.srcPath = argv[1];
  param.dstPath = argv[2];
  param.mode = mode;
  ExportStatus status;
  std::unique_ptr<RtfStreamWriter> rtf;
  int outcome = exportWordWithStreamWriter(param, nullptr, &status, rtfPageStream(rtf));
  if (outcome != exportFinished) {
    std::fprintf(stderr, "rtf-export: conversion failed (%d)\n", outcome);
    return 1;
  }
  return 0;
}
