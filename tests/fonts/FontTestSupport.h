// Helpers of the font tests: engine settings over the text-encoding bundle
// made at build time, and PDF files built in memory around font
// dictionaries.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ResourceFolder.h"
#include "TestFiles.h"
#include "TestStreams.h"
#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/Memory.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "fonts/EngineSettings.h"

namespace fonttest {

inline std::string bundleFolder() { return applicationDataFolder() + "/textencode.bundle"; }

// Settings as the conversion driver makes them: the bundle's configuration
// (plus extra configuration lines, written to a file beside it when given),
// the bundle path and UTF-8 text, installed on this thread. Deleting them
// uninstalls them.
inline EngineSettings* makeSettings(const std::string& extraConfig = "") {
  std::string config = bundleFolder() + "/charset.config";
  std::string extraPath;
  if (!extraConfig.empty()) {
    char name[] = "/tmp/fonttest-config-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    extraPath = name;
    std::string text = "include " + config + "\n" + extraConfig;
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
    config = extraPath;
  }
  EngineSettings* settings = new EngineSettings(config.c_str());
  if (!extraPath.empty()) {
    std::remove(extraPath.c_str());
  }
  settings->bundlePath.appendCString(bundleFolder().c_str())->appendCString("/");
  settings->setTextEncoding("UTF-8");
  setGlobalSettings(settings);
  return settings;
}

// Objects 1..n from their bodies ("N 0 obj" ... "endobj" is added) with a
// classic cross-reference table; object 1 is the catalog unless the caller
// gives another root.
inline std::string makePdf(const std::vector<std::string>& bodies, int root = 1) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t off : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root " + std::to_string(root) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A stream object body with the bytes as its data.
inline std::string streamBody(const std::string& data, const std::string& extraDict = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + extraDict + " >>\nstream\n" + data +
         "\nendstream";
}

// A document over a copy of the bytes.
inline PdfDocument* openPdf(const std::string& bytes) { return new PdfDocument(memStreamCopy(bytes), nullptr, nullptr); }

// Captures what reportError writes while it lives.
class ErrorCapture {
 public:
  ErrorCapture() { testing::internal::CaptureStderr(); }
  // The messages without their "Error: " heads, joined by "|".
  std::string messages() {
    if (!done) {
      text = testing::internal::GetCapturedStderr();
      done = true;
    }
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      std::string line = text.substr(at, nl - at);
      size_t colon = line.find(": ");
      if (line.rfind("Error", 0) == 0 && colon != std::string::npos) line = line.substr(colon + 2);
      out += (out.empty() ? "" : "|") + line;
      at = nl + 1;
    }
    return out;
  }
  ~ErrorCapture() {
    if (!done) testing::internal::GetCapturedStderr();
  }

 private:
  std::string text;
  bool done = false;
};

}  // namespace fonttest
