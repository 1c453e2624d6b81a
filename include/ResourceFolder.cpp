/*
 * Finds the data folder at run time: the environment override, else an installed share folder
 * beside the executable, else the build-tree path.
 */
#include "ResourceFolder.h"

#include <cstdlib>
#include <unistd.h>

#include "FileOperations.h"

const char* const kDataFolderVariable = "LUMO2PPTX_DATA_DIR";

std::string executableFolder() {
  std::string buf(4096, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", &buf[0], buf.size());
    if (n < 0) return "";
    // readlink neither terminates nor reports truncation, so only a shorter result is whole; a
    // full buffer doubles and reads again.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  size_t slash = buf.rfind('/');
  return slash == std::string::npos ? "" : buf.substr(0, slash);
}

std::string applicationDataFolder() {
  const char* env = std::getenv(kDataFolderVariable);
  if (env && *env) return env;
  std::string exeDir = executableFolder();
  if (!exeDir.empty()) {
    std::string installed = exeDir + "/../share/lumo2pptx";
    if (isFolder(installed)) return installed;
  }
  return LUMO_BUILD_DATA_DIR;
}
