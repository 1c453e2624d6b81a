// pdf2pptx as people leave it running: stop signals ignored from the start
// (nohup, a shell's background job), a cache folder that takes no work
// folder, a stop inside a page of tiny pattern tiles, and a destination
// whose folders cannot be made.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "MissingTool.h"
#include "app/CommandLineHost.h"
#include "gtest/gtest.h"

namespace {

// pdf2pptx started with args in folder (see StartedProgram).
class LeftRun : public StartedProgram {
 public:
  LeftRun(const std::vector<std::string>& args, const std::string& folder, const std::function<bool()>& setup)
      : StartedProgram(PDF2PPTX_PATH, args, folder, setup) {}
};

// A stop signal that was ignored when the program started (nohup, a
// background job of a shell) stays ignored: raised once the work folder is
// made, it stops nothing and the package is written. The same signal not
// ignored stops the run, so the raise is seen to come.
TEST(Pdf2pptxLeftRunning, StopSignalsIgnoredAtTheStartStayIgnored) {
  struct Case {
    int signal;
    bool ignoredAtStart;
    int exit;
  } cases[] = {
      {SIGHUP, true, hostOk},
      {SIGINT, true, hostOk},
      {SIGTERM, true, hostOk},
      {SIGHUP, false, hostCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignoredAtStart ? ", ignored at the start" : ""));
    CacheFolder cache;
    TempFolder folder;
    writeManyPagePdf(folder / "two.pdf", 2);
    LeftRun host({"two.pdf", "-o", "two.pptx"}, folder.path(), [&c] {
      if (c.ignoredAtStart) {
        for (int signal : {SIGHUP, SIGINT, SIGTERM}) ::signal(signal, SIG_IGN);
      }
      return raiseAfterCall(RAISE_AFTER_CALL_PATH, "mkdtemp", c.signal);
    });
    ProgramRun run = host.wait();
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exit, c.exit);
    std::string output;
    if (c.exit == hostOk) {
      EXPECT_EQ(run.out, "two.pptx\n");
      EXPECT_EQ(checkPackage(folder / "two.pptx", 2, output), 0) << output;
    } else {
      EXPECT_NE(run.err.find("cancelled: nothing was written"), std::string::npos);
      EXPECT_FALSE(fileExists(folder / "two.pptx"));
    }
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

// The program's folder in the cache exists, but no work folder can be made
// in it (here it is mounted read-only; another user's folder is the same to
// mkdir): the work folders go to the temporary folder, as when the cache
// folder cannot be made at all, and the package is written.
TEST(Pdf2pptxLeftRunning, CacheFolderThatTakesNoWorkFolderGivesWayToTheTemporaryFolder) {
  CacheFolder cache;
  TempFolder folder, temporary;
  writeManyPagePdf(folder / "two.pdf", 2);
  std::string own = std::string(::getenv("XDG_CACHE_HOME")) + "/lumo2pptx";
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  std::string temporaryPath = temporary.path();
  LeftRun host({"two.pdf", "-o", "two.pptx"}, folder.path(), [&own, &temporaryPath] {
    return enterOwnMountNamespace() && ::mount(own.c_str(), own.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, own.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
           ::setenv("TMPDIR", temporaryPath.c_str(), 1) == 0;
  });
  ProgramRun run = host.wait();
  if (run.exit == kChildSetupFailed) SKIP_OR_FAIL_FOR_MISSING("a folder cannot be mounted read-only here, not even in a user namespace");
  SCOPED_TRACE(run.err);
  EXPECT_EQ(run.exit, hostOk);
  EXPECT_EQ(run.out, "two.pptx\n");
  std::string output;
  EXPECT_EQ(checkPackage(folder / "two.pptx", 2, output), 0) << output;
  // The work folders went to the temporary folder and are gone from it.
  EXPECT_EQ(folderNames(temporaryPath), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

// A page whose fills are tiled with a tiny cell: each fill draws the
// tiling's whole budget of cells, a few operators each, and on a huge page
// the page raster is cleared and filled whole. A stop while the page is
// converted ends the program as a stop: status 130, nothing written, no
// work folder left. (How soon it ends is measured by bench/stop_bench.py.)
TEST(Pdf2pptxLeftRunning, StopInsideTinyPatternTilesLeavesNothing) {
  auto tinyCellPage = [](int fills, int side) {
    std::string cell = "0 0 0.01 0.01 re f";
    std::string content;
    for (int k = 0; k < fills; ++k) content += "/Pattern cs /P0 scn 0 0 " + std::to_string(side) + " " + std::to_string(side) + " re f\n";
    std::string box = "[0 0 " + std::to_string(side) + " " + std::to_string(side) + "]";
    return makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox " + box +
                        " /Resources << /Pattern << /P0 5 0 R >> >> /Contents 4 0 R >>",
                    "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                    "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.01 0.01] /XStep 0.01 /YStep 0.01 "
                    "/Resources << >> /Length " + std::to_string(cell.size()) + " >>\nstream\n" + cell +
                        "\nendstream"});
  };
  struct Case {
    const char* name;
    int fills;
    int side;
  } cases[] = {
      {"twenty fills on a letter-sized page", 20, 612},
      {"one fill over a large page", 1, 7200},
      {"one fill over a huge page", 1, 14400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFolder cache;
    TempFolder folder;
    writeFile(folder / "tiles.pdf", tinyCellPage(c.fills, c.side));
    LeftRun host({"tiles.pdf", "-o", "tiles.pptx"}, folder.path(), nullptr);
    // Once the work folder is there and a moment has passed, the program
    // is inside the page.
    for (int k = 0; k < 3000 && cache.leftovers().empty(); ++k) ::usleep(10 * 1000);
    ASSERT_FALSE(cache.leftovers().empty());
    ::usleep(300 * 1000);
    ::kill(host.processId(), SIGINT);
    ProgramRun run = host.wait();
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exit, hostCancelled);
    EXPECT_FALSE(fileExists(folder / "tiles.pptx"));
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

// A destination whose folders cannot all be made stops with its reason and
// leaves none of the folders it made on the way.
TEST(Pdf2pptxLeftRunning, DestinationThatCannotBeMadeLeavesNoFolder) {
  std::string level(250, 'd');
  std::string deep = "made";
  while (deep.size() < 5000) deep += "/" + level;
  struct Case {
    const char* name;
    std::string output;
  } cases[] = {
      {"a path of 5,000 bytes", deep + "/deck.pptx"},
      {"a folder name longer than a name can be, two levels down", "made/then/" + std::string(300, 'n') + "/deck.pptx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFolder cache;
    TempFolder folder;
    writeManyPagePdf(folder / "two.pdf", 2);
    ProgramRun run = LeftRun({"two.pdf", "-o", c.output}, folder.path(), nullptr).wait();
    SCOPED_TRACE(run.err.substr(0, 400));
    EXPECT_EQ(run.exit, hostWriteFailed);
    EXPECT_NE(run.err.find("cannot write into the folder"), std::string::npos);
    EXPECT_NE(run.err.find("nothing was converted"), std::string::npos);
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"two.pdf"});
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

}  // namespace
