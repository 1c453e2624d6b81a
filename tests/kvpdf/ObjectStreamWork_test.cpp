// The work file of object streams on a disk with little room: it only
// spares decoding streams again, so a conversion never fails for it. The
// streams are then read from the PDF file itself.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "AppTestSupport.h"
#include "KVPdf/ExportWord.h"
#include "TestLimits.h"

TEST(ObjectStreamWork, AWorkDiskOfOneMegabyteStillConverts) {
  TempFolder folder;
  std::string disk = folder / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
  // A small disk of its own is made by mounting one, which only the
  // superuser may do.
  if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "a small work disk cannot be mounted here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  // 240 pages whose dictionaries (16 KB each) lie in three object streams
  // of 1.3 MB decoded each, while the cache keeps 1 MB: pages read in
  // order push streams out of the cache, into the work file.
  std::string pdf = folder / "streams.pdf";
  std::string command = "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" + std::string(TEST_SCRIPTS_DIR) +
                        "/../../bench'); import objstm_bench as b; open('" + pdf +
                        "', 'wb').write(b.page_objstm_pdf(240, 3, 16384))\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  LimitsGuard limits;
  engineLimits.objectStreamCacheMaxBytes = 1 << 20;
  EnvironmentValue cacheHome("XDG_CACHE_HOME", disk);

  EXP_WORD_PARAM param;
  param.srcPath = pdf;
  param.dstPath = folder / "streams.pptx";
  param.mode = 0;
  ExportStatus status;
  ASSERT_EQ(DllExportWord(param, nullptr, &status), exportFinished) << status.failure << status.pictureFolder;
  std::vector<std::vector<std::string>> slides = slideWords(param.dstPath);
  ASSERT_EQ(slides.size(), 240u);
  EXPECT_EQ(slides.back(), (std::vector<std::string>{"Page", "240", "of", "many"}));
}
