// The work files on a disk with little room. The work file of object
// streams only spares decoding streams again, so a conversion never fails
// for it: the streams are then read from the PDF file itself. A text-only
// conversion whose package finds no room says so, not that pictures could
// not be written: it makes none.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "AppTestSupport.h"
#include "KVPdf/ExportWord.h"
#include "MissingTool.h"
#include "TestLimits.h"
#include "TestPdf.h"

namespace {

// A small disk of its own at folder/disk, made by mounting one, which only
// the superuser may do; unmounted with the object.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  SmallDisk(const TempFolder& folder, const char* size) : path(folder / "disk") {
    mounted = ::mkdir(path.c_str(), 0700) == 0 && ::geteuid() == 0 &&
              ::mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

}  // namespace

TEST(ObjectStreamWork, AWorkDiskOfOneMegabyteStillConverts) {
  TempFolder folder;
  SmallDisk small(folder, "1m");
  if (!small.mounted) SKIP_OR_FAIL_FOR_MISSING("a small work disk cannot be mounted here (the superuser may)");
  std::string disk = small.path;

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

TEST(ObjectStreamWork, TextOnlyOnAFullWorkDiskFailsForItsPackageNotForPictures) {
  TempFolder folder;
  SmallDisk small(folder, "256k");
  if (!small.mounted) SKIP_OR_FAIL_FOR_MISSING("a small work disk cannot be mounted here (the superuser may)");
  // 300 pages of 600 short lines each: their slides fill the disk while
  // the package is written, page after page.
  std::string lines;
  for (int i = 0; i < 600; ++i) {
    lines += "BT /F1 6 Tf " + std::to_string(20 + i % 5 * 110) + " " + std::to_string(780 - i / 5 * 6) +
             " Td (word" + std::to_string(i) + " another third) Tj ET\n";
  }
  const int pages = 300;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " +
                      std::to_string(4 + pages) + " 0 R >>");
  }
  objects.push_back("<< /Length " + std::to_string(lines.size()) + " >>\nstream\n" + lines + "\nendstream");
  std::string pdf = folder / "wordy.pdf";
  writeFile(pdf, makePdf(objects));
  EnvironmentValue cacheHome("XDG_CACHE_HOME", small.path);

  EXP_WORD_PARAM param;
  param.srcPath = pdf;
  param.dstPath = folder / "wordy.pptx";
  param.mode = 0;
  ExportStatus status;
  EXPECT_EQ(DllExportWord(param, nullptr, &status), exportPackageFailed) << status.failure;
  EXPECT_EQ(status.pictureError, 0);
  EXPECT_NE(status.failure.find("no space left"), std::string::npos) << status.failure;
}
