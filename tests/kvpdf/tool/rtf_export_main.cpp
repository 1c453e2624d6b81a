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

#include "FileOperations.h"
#include "KVPdf/ExportWord.h"
#include "app/logic/ConversionMessages.h"
#include "app/logic/StopSignals.h"
#include "model/KVPdf.h"
#include "rtf/RtfExport.h"

namespace {

// Why destination must not take the document because it is the input
// itself (the same file, through a hard or symbolic link too); "" when it
// is another file. The input is never replaced by what is made of it.
std::string inputAsOutputProblem(const std::string& input, const std::string& destination) {
  if (!isSameFile(input, destination)) return "";
  return "cannot write the RTF document to \"" + destination + "\": it is the input file \"" + input +
         "\", which is never replaced";
}

// The stream writer fed by the driver: its spool lives in the conversion's
// work folder. Why the document could not be put in place goes to problem:
// a full disk under the spool is the program's work folder's, not the
// destination's; a destination that has become the input is refused as it
// is before the conversion.
PageStreamWriter rtfPageStream(std::unique_ptr<RtfStreamWriter>& rtf, const std::string& input,
                               std::string& problem) {
  PageStreamWriter writer;
  writer.begin = [&rtf](const std::string& workFolder) {
    rtf.reset(new RtfStreamWriter(workFolder + "/pages.rtf"));
    return true;
  };
  auto workFolderFull = [&rtf, &problem] {
    if (!isDiskFullError(rtf->spoolError())) return;
    problem = "the " + diskFullText(getWorkDirectory(), true);
  };
  writer.addPage = [&rtf, workFolderFull](const KVPdf& model, size_t index) {
    bool added = rtf->addPage(model, index);
    if (!added) workFolderFull();
    return added;
  };
  writer.finish = [&rtf, &problem, &input, workFolderFull](const KVPdf& model, const std::string& destination) {
    problem = inputAsOutputProblem(input, destination);
    bool written = problem.empty() && rtf->finish(model, destination, &problem);
    if (!written && problem.empty()) workFolderFull();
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
  // document, nor the input itself: refused before anything is converted.
  std::string problem = rtfDestinationProblem(argv[2]);
  if (problem.empty()) problem = inputAsOutputProblem(argv[1], argv[2]);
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
  int outcome = exportWordWithStreamWriter(param, nullptr, &status, rtfPageStream(rtf, param.srcPath, finishProblem));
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
  std::string lost = lostContentMessage(status.lostContentPages);
  if (!lost.empty()) std::fprintf(stderr, "rtf-export: %s\n", lost.c_str());
  if (conversionCancelFlag().load()) {
    std::fprintf(stderr, "rtf-export: the stop came once the document was in place: %s\n",
                 outcomeMessage(outcome, status, param.srcPath, param.dstPath).c_str());
  }
  return 0;
}
