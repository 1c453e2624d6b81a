// rtf-export INPUT.pdf OUTPUT.rtf: a PDF converted by the driver's own
// passes and written as one RTF document in place of the package. A test
// tool, built with the tests and never installed.
#include <cstdio>

#include "KVPdf/ExportWord.h"
#include "model/KVPdf.h"
#include "rtf/RtfExport.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rtf-export INPUT.pdf OUTPUT.rtf\n");
    return 2;
  }
  EXP_WORD_PARAM param;
  param.srcPath = argv[1];
  param.dstPath = argv[2];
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
