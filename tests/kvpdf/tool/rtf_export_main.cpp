// rtf-export [--mode N] INPUT.pdf OUTPUT.rtf: a PDF converted by the
// driver's own passes and written as one RTF document in place of the
// package. "--mode 1" runs the graphics pass too, so pictures, drawings and
// tables exist while the document is written. A test tool, built with the
// tests and never installed.
#include <cstdio>
#include <cstring>

#include "KVPdf/ExportWord.h"
#include "model/KVPdf.h"
#include "rtf/RtfExport.h"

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
  int outcome = exportWordWithWriter(param, nullptr, &status, [](KVPdf& model, const std::string& destination) {
    model.outputPath = destination;
    return exportRtf(model) == 0;
  });
  if (outcome != exportFinished) {
    std::fprintf(stderr, "rtf-export: conversion failed (%d)\n", outcome);
    return 1;
  }
  return 0;
}
