// rtf-export [--mode N] INPUT.pdf OUTPUT.rtf: a PDF converted by the
// driver's own passes and written as one RTF document in place of the
// package, each page as soon as it is finished. "--mode 1" runs the
// graphics pass too, so pictures, drawings and tables exist while their
// page is written. A test tool, built with the
// tests and never installed.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "KVPdf/ExportWord.h"
#include "app/logic/ConversionMessages.h"
#include "app/logic/StopSignals.h"
#include "model/KVPdf.h"
#include "rtf/RtfExport.h"

namespace {

// The stream writer fed by the driver: its spool lives in the conversion's
// work folder. Why the document could not be put in place goes to problem.
PageStreamWriter rtfPageStream(std::unique_ptr<RtfStreamWriter>& rtf, std::string& problem) {
  PageStreamWriter writer;
  writer.begin = [&rtf](const std::string& workFolder) {
    rtf.reset(new RtfStreamWriter(workFolder + "/pages.rtf"));
    return true;
  };
  writer.addPage = [&rtf](const KVPdf& model, size_t index) { return rtf->addPage(model, index); };
  writer.finish = [&rtf, &problem](const KVPdf& model, const std::string& destination) {
    bool written = rtf->finish(model, destination, &problem);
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
  // A device, a pipe, a socket or a folder is never replaced by the
  // document: refused before anything is converted.
  std::string problem = rtfDestinationProblem(argv[2]);
  if (!problem.empty()) {
    std::fprintf(stderr, "rtf-export: %s; nothing was converted\n", problem.c_str());
    return 1;
  }
  // An interrupt or termination asks the conversion to stop, so that the
  // driver ends it and removes its work folder; one ignored at the start
  // (nohup) stays ignored.
  CancelOnInterrupt stopOnSignals;
  EXP_WORD_PARAM param;
  param.srcPath = argv[1];
  param.dstPath = argv[2];
  param.mode = mode;
  ExportStatus status;
  std::unique_ptr<RtfStreamWriter> rtf;
  std::string finishProblem;
  int outcome = exportWordWithStreamWriter(param, nullptr, &status, rtfPageStream(rtf, finishProblem));
  // The driver's own word on a stop: a signal that came once the document
  // was in place stops nothing, and the document stays.
  if (outcome == exportFinished && status.cancelled) {
    blockStopSignals();
    std::fprintf(stderr, "rtf-export: %s\n", outcomeMessage(outcome, status, param.srcPath, param.dstPath).c_str());
    return 1;
  }
  if (outcome != exportFinished) {
    std::string message = outcome == exportPackageFailed && !finishProblem.empty()
                              ? finishProblem + "; nothing was written"
                              : outcomeMessage(outcome, status, param.srcPath, param.dstPath);
    std::fprintf(stderr, "rtf-export: %s\n", message.c_str());
    return 1;
  }
  if (conversionCancelFlag().load()) {
    std::fprintf(stderr, "rtf-export: the stop came once the document was in place: %s\n",
                 outcomeMessage(outcome, status, param.srcPath, param.dstPath).c_str());
  }
  return 0;
}
