// Helpers of the presentation writer's tests: those of every writer
// (WriterTestSupport.h), reading a package back, and the package check
// script.
#pragma once

#include <zip.h>

#include <map>
#include <string>
#include <vector>

#include "KVPdf/pptx/PptxFiles.h"
#include "WriterTestSupport.h"

// The entries of a ZIP archive by name, in archive order.
struct ZipEntries {
  bool ok = false;
  std::vector<std::string> names;
  std::map<std::string, std::string> bytes;
};

inline ZipEntries readZip(const std::string& path) {
  ZipEntries out;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) return out;
  zip_int64_t n = zip_get_num_entries(archive, 0);
  out.ok = true;
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    zip_stat_t st;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name || !file || zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      if (file) zip_fclose(file);
      out.ok = false;
      break;
    }
    std::string data(static_cast<size_t>(st.size), '\0');
    if (st.size > 0 && zip_fread(file, &data[0], st.size) != static_cast<zip_int64_t>(st.size))
      out.ok = false;
    zip_fclose(file);
    out.names.push_back(name);
    out.bytes[name] = data;
  }
  zip_close(archive);
  return out;
}

// Runs the package check script on a package; returns its exit status and
// fills output with what it printed.
inline int checkPackage(const std::string& package, int expectedSlides, std::string& output) {
  return runTestScript("check_pptx.py", {package, "--expect-slides", std::to_string(expectedSlides)}, output);
}
