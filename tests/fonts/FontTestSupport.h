// Helpers of the font tests: engine settings over the text-encoding bundle
// made at build time, stream bodies of PDF files built in memory around font
// dictionaries (with TestPdf.h), and captured messages.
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
#include "TestPdf.h"
#include "TestText.h"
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

// A stream object body with the bytes as its data.
inline std::string streamBody(const std::string& data, const std::string& extraDict = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + extraDict + " >>\nstream\n" + data +
         "\nendstream";
}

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
    return errorMessages(text);
  }
  ~ErrorCapture() {
    if (!done) testing::internal::GetCapturedStderr();
  }

 private:
  std::string text;
  bool done = false;
};

}  // namespace fonttest
