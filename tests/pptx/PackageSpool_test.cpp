// The package spool on a device that refuses writes (/dev/full): the
// failure says why, with the spool's folder, wherever the spool is written.
#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "PptxTestSupport.h"
#include "KVPdf/pptx/PptxArchive.h"
#include "document/ErrorReport.h"
#include "gtest/gtest.h"

namespace {

// Bytes that deflate hardly shrinks.
std::string noise(size_t n) {
  std::mt19937 random(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xff);
  return s;
}

TEST(PackageSpool, FullDeviceSaysNoSpaceWithTheFolder) {
  struct Case {
    const char* name;
    size_t partBytes;  // a large part is written at once, a small one when published
    bool addFails;
  } cases[] = {{"large part", 1 << 20, true}, {"small part", 1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder work;
    std::string spool = work / "package.spool";
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PackageArchive archive(spool, fd);
    ASSERT_TRUE(archive.isReady());
    setErrorsQuiet(true);
    clearLastError();
    bool added = archive.addPart("ppt/slides/slide1.xml", noise(c.partBytes));
    std::string written;
    bool published = added && archive.publish(work / "out.pptx", written);
    setErrorsQuiet(false);
    EXPECT_EQ(added, !c.addFails);
    EXPECT_FALSE(published);
    const std::string reason = "no space left on the device of the folder '" + work.path() + "/'";
    EXPECT_EQ(archive.failure(), reason);
    EXPECT_EQ(std::string(lastErrorText()), "Cannot write the package spool '" + spool + "': " + reason);
    EXPECT_NE(::access((work / "out.pptx").c_str(), F_OK), 0);
  }
}

}  // namespace
