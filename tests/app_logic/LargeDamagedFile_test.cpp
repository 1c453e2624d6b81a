// A large file without a usable cross-reference table (a header and 4 GB
// of zeros): opening it scans the whole file to rebuild the table. Its
// check ends when its row is removed or the window goes, Convert is offered
// for the rows already checked meanwhile, Cancel ends its conversion, and
// Pages… does not read it again. Nor does the password sheet's OK on the
// calling thread.
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <memory>

#include "LogicTestSupport.h"

namespace {

// A header and size bytes of zeros, sparse: nothing is written but the
// header.
std::string damagedFile(const TempFolder& folder, const std::string& name, long long size) {
  std::string path = folder / name;
  writeFile(path, "%PDF-1.4\n");
  EXPECT_EQ(::truncate(path.c_str(), size), 0);
  return path;
}

std::string hugeDamagedFile(const TempFolder& folder) { return damagedFile(folder, "huge.pdf", 4LL << 30); }

// The bytes the calling thread has read from files so far.
long long bytesReadByThisThread() {
  std::string io = readFile("/proc/thread-self/io");
  size_t at = io.find("rchar:");
  return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 6);
}

// checkFile on every file, noting when the check of the huge one began
// and what it gave.
struct WatchedProbe {
  std::shared_ptr<std::atomic<bool>> hugeBegun = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> hugeEnded = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::string> hugeNote = std::make_shared<std::string>();

  FileProbe probe() {
    auto begun = hugeBegun;
    auto ended = hugeEnded;
    auto note = hugeNote;
    return [begun, ended, note](const std::string& path) {
      bool huge = path.size() >= 8 && path.compare(path.size() - 8, 8, "huge.pdf") == 0;
      if (huge) begun->store(true);
      FileCheck result = checkFile(path);
      if (huge) {
        *note = result.note;
        ended->store(true);
      }
      return result;
    };
  }
};

}  // namespace

TEST_F(LogicTest, TheCheckOfARemovedRowEnds) {
  std::string huge = hugeDamagedFile(inputs);
  WatchedProbe watched;
  make(convertWithDriver, watched.probe());
  controller->dropFiles({files->four, huge});
  // Convert is offered as soon as the first row is checked, while the
  // huge file still is.
  ASSERT_TRUE(drainUntil([&] { return !controller->row(0).checking && watched.hugeBegun->load(); }));
  controller->mainThreadQueue().drain();
  EXPECT_TRUE(controller->row(1).checking);
  EXPECT_EQ(view.buttonState().substr(0, 1), "C");
  controller->removeRows({1});
  ASSERT_TRUE(drainUntil([&] { return watched.hugeEnded->load(); }));
  EXPECT_EQ(*watched.hugeNote, "its check was stopped");
  EXPECT_EQ(controller->rowCount(), 1);
}

TEST_F(LogicTest, TheCheckUnderWayEndsWithTheWindow) {
  std::string huge = hugeDamagedFile(inputs);
  WatchedProbe watched;
  make(convertWithDriver, watched.probe());
  controller->dropFiles({huge});
  ASSERT_TRUE(drainUntil([&] { return watched.hugeBegun->load(); }));
  controller->stop();
  EXPECT_TRUE(watched.hugeEnded->load());
  EXPECT_EQ(*watched.hugeNote, "its check was stopped");
}

TEST_F(LogicTest, CancelEndsTheConversionOfAHugeDamagedFile) {
  std::string huge = hugeDamagedFile(inputs);
  // The check is taken as good, so that the run opens the file itself.
  auto begun = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<ConversionResult>();
  make(
      [begun, result](const EXP_WORD_PARAM& param, const ExportProgress& progress) {
        begun->store(true);
        *result = convertWithDriver(param, progress);
        return *result;
      },
      [](const std::string&) {
        FileCheck good;
        good.pageCount = 1;
        return good;
      });
  dropChecked({huge});
  controller->convert();
  controller->outputFolderChosen(true, out.path());
  ASSERT_TRUE(drainUntil([&] { return begun->load(); }));
  controller->cancel();
  ASSERT_TRUE(drainUntil([&] { return !controller->running(); }));
  EXPECT_EQ(result->outcome, exportFinished);
  EXPECT_TRUE(result->status.cancelled);
  EXPECT_EQ(progressColumn(), std::vector<std::string>{"cancel"});
  EXPECT_TRUE(folderNames(out.path()).empty());
}

// Pages… on a damaged row says what its check found, without reading the
// file again on the calling (main) thread: a large one takes seconds.
TEST_F(LogicTest, PagesOfADamagedRowAreNotReadAgain) {
  const long long kSize = 64LL << 20;
  std::string damaged = damagedFile(inputs, "damaged.pdf", kSize);
  make();
  dropChecked({damaged});
  FileRow row = controller->row(0);
  ASSERT_EQ(row.pageCount, -1);
  ASSERT_FALSE(row.note.empty());
  long long before = bytesReadByThisThread();
  ASSERT_GE(before, 0);
  EXPECT_FALSE(controller->cellClicked(0, "set"));
  EXPECT_LT(bytesReadByThisThread() - before, kSize / 64);
  EXPECT_EQ(view.notices, std::vector<std::string>{"The pages of 'damaged.pdf' cannot be chosen | " + row.reason});
  EXPECT_FALSE(view.rangeSheetOpen);
}

// The password sheet's OK on a large locked file (its own bytes, then 2 GB
// of zeros: opening it scans them all, for many seconds) tries the
// passwords apart: the calling (main) thread reads nothing of it and goes
// on at once, the sheet saying so. Cancel ends the try and leaves the row
// locked; a file added then is checked.
TEST_F(LogicTest, PasswordsOfALargeLockedFileAreTriedApart) {
  std::string big = inputs / "big-locked.pdf";
  writeFile(big, readFile(files->locked));
  ASSERT_EQ(::truncate(big.c_str(), 2LL << 30), 0);
  // Its check is taken as what it finds, without the scan.
  make(convertWithDriver, [big](const std::string& path) {
    if (path != big) return checkFile(path);
    FileCheck locked;
    locked.encrypt = "1";
    return locked;
  });
  dropChecked({big});
  ASSERT_EQ(controller->row(0).encrypt, "1");
  ASSERT_TRUE(controller->cellClicked(0, "p"));
  long long before = bytesReadByThisThread();
  ASSERT_GE(before, 0);
  controller->passwordSheetOk("", LogicFiles::kUser);
  EXPECT_LT(bytesReadByThisThread() - before, 1 << 20);
  EXPECT_TRUE(controller->tryingPasswords());
  EXPECT_TRUE(view.passwordSheetOpen);
  EXPECT_EQ(view.passwordMessage, "");

  controller->passwordSheetCancel();
  EXPECT_FALSE(controller->tryingPasswords());
  EXPECT_FALSE(view.passwordSheetOpen);
  dropChecked({files->four});
  EXPECT_EQ(controller->row(0).encrypt, "1");
  EXPECT_EQ(controller->row(0).icon, "/lock.ico");
  EXPECT_EQ(controller->row(1).pageCount, 4);
}
