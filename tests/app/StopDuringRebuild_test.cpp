// A stop while the table of a large damaged file is rebuilt: a header and
// 4 GB of zeros has no table, so opening it scans the whole file. SIGTERM,
// SIGINT and SIGHUP end that scan: status 130, nothing written.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AppTestSupport.h"
#include "KVPdf/ExportWord.h"
#include "app/CommandLineHost.h"
#include "gtest/gtest.h"

namespace {

// Whether the process has the file open: it opens its input only after its
// stop handlers are in place, so from then on a signal is a stop request,
// however slowly a loaded machine got it there.
bool hasFileOpen(pid_t pid, const std::string& file) {
  char resolved[PATH_MAX];
  if (!::realpath(file.c_str(), resolved)) return false;
  std::string path = resolved;
  std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& name : folderNames(fdFolder)) {
    char target[PATH_MAX];
    ssize_t length = ::readlink((fdFolder + "/" + name).c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == path) return true;
  }
  return false;
}

}  // namespace

TEST(StopDuringRebuild, ASignalEndsTheScanOfAHugeDamagedFile) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    CacheFolder cache;
    TempFolder folder;
    std::string input = folder / "huge.pdf";
    writeFile(input, "%PDF-1.4\n");
    ASSERT_EQ(::truncate(input.c_str(), 4LL << 30), 0);
    std::string outFolder = folder / "out";
    ASSERT_EQ(::mkdir(outFolder.c_str(), 0700), 0);
    std::string errors = folder / "errors.txt";
    std::string outArg = outFolder + "/";
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      FILE* err = std::freopen(errors.c_str(), "w", stderr);
      if (!err || !std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout)) _exit(126);
      execl(PDF2PPTX_PATH, PDF2PPTX_PATH, input.c_str(), "-o", outArg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Once the input is open the program is in the scan, which takes
    // seconds; a little more puts the signal well inside it.
    for (int waited = 0; waited < 60000 && !hasFileOpen(pid, input); waited += 10) usleep(10 * 1000);
    usleep(200 * 1000);
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string said = readFile(errors);
    SCOPED_TRACE(said);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), hostCancelled);
    EXPECT_NE(said.find("cancelled: nothing was written"), std::string::npos);
    EXPECT_EQ(folderNames(outFolder), std::vector<std::string>{});
    EXPECT_TRUE(cache.leftovers().empty());
  }
}
