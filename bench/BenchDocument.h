// What the whole-document benchmarks share: the 1000-page reportlab report
// (bench/make_conversion_bench_pdf.py, written once into $TMPDIR or /tmp as
// conversion_bench.pdf, or the file CONVERSION_BENCH_PDF names) and runs in
// a child process with their wall time and peak resident memory.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/PdfDocument.h"
#include "fonts/EngineSettings.h"

namespace benchdoc {

inline std::string tempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

// Wall seconds that work takes.
template <class Work>
double timeOf(Work work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A byte counter for the writers' output functions: target is a long long.
inline void countBytes(void* target, const char* data, int length) { *static_cast<long long*>(target) += length; }

inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The generated document named file (made with the script's extra
// arguments), or the file CONVERSION_BENCH_PDF names.
inline std::string documentPath(const char* file = "conversion_bench.pdf", const char* scriptArgs = "") {
  const char* given = std::getenv("CONVERSION_BENCH_PDF");
  if (given && *given) return given;
  std::string path = tempPath(file);
  if (!exists(path)) {
    std::string cmd = "/usr/bin/python3 '" ENGINE_BENCH_SOURCE_DIR "/make_conversion_bench_pdf.py' '" + path + "' " +
                      scriptArgs;
    if (std::system(cmd.c_str()) != 0) return "";
  }
  return path;
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  double peakMb = 0;
};

// Runs work() in a child process; its wall time and peak resident memory.
template <class Work>
ChildRun inChild(Work work) {
  ChildRun run;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage;
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.peakMb = usage.ru_maxrss / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

inline int pageCount(const std::string& path) {
  PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
  return doc.isOk() ? doc.pageCount() : 0;
}

// Quiet engine settings made global and a document opened on them, for as
// long as a benchmark runs; both are released at its end.
struct QuietDocument {
  explicit QuietDocument(const std::string& path) : settings(new EngineSettings("/nonexistent/lumorc")) {
    setGlobalSettings(settings);
    settings->setErrQuiet(1);
    doc = new PdfDocument(new ByteString(path.c_str()), nullptr, nullptr);
  }
  ~QuietDocument() {
    delete doc;
    setGlobalSettings(nullptr);
    delete settings;
  }
  QuietDocument(const QuietDocument&) = delete;
  QuietDocument& operator=(const QuietDocument&) = delete;

  EngineSettings* settings;
  PdfDocument* doc = nullptr;
};

}  // namespace benchdoc
