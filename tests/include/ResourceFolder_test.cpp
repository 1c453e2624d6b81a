// Finding the data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "ResourceFolder.h"

namespace {

TEST(ResourceFolder, EnvironmentOverridesThenBuildTree) {
  const char* old = std::getenv(kDataFolderVariable);
  std::string saved = old ? old : "";
  setenv(kDataFolderVariable, "/some/where", 1);
  EXPECT_EQ(applicationDataFolder(), "/some/where");
  setenv(kDataFolderVariable, "", 1);
  std::string found = applicationDataFolder();
  EXPECT_FALSE(found.empty());
  // The test program is not installed, so the build tree's folder is used,
  // and the build has generated the bundle there.
  struct stat st;
  EXPECT_EQ(stat((found + "/textencode.bundle/charset.config").c_str(), &st), 0) << found;
  if (old) {
    setenv(kDataFolderVariable, saved.c_str(), 1);
  } else {
    unsetenv(kDataFolderVariable);
  }
}

}  // namespace
