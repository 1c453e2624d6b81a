// The rtf-export tool says what it did, in pdf2pptx's words: a stop that
// comes once the document is in place keeps it and says it was written;
// stop signals ignored at the start stay ignored; a refused destination
// names its kind; the input is never replaced; an input changed while read
// says so; a full disk under the work folder is named as that.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "MissingTool.h"
#include "gtest/gtest.h"

namespace {

// rtf-export started with args in folder (see StartedProgram).
class RtfToolRun : public StartedProgram {
 public:
  RtfToolRun(const std::vector<std::string>& args, const std::string& folder, const std::function<bool()>& setup)
      : StartedProgram(RTF_EXPORT_PATH, args, folder, setup) {}
};

bool holdsRtf(const std::string& path) { return readFile(path).compare(0, 5, "{\\rtf") == 0; }

// A stop signal at three moments: once the document is in place (it stays,
// and the tool says it was written), once the work folder is made with the
// signal ignored from the start (nothing stops), and the same not ignored
// (stopped, nothing written: the raise is seen to come).
TEST(RtfExportTool, StopSignalsSayWhatWasWritten) {
  struct Case {
    const char* name;
    const char* call;
    const char* suffix;
    int signal;
    bool ignoredAtStart;
    int exit;
    bool written;
    const char* said;  // in the tool's message; "" when it says nothing
  } cases[] = {
      {"a stop once the document is in place", "rename", "two.rtf", SIGTERM, false, 0, true,
       "the stop came once the document was in place: wrote 'two.rtf'"},
      {"a hang-up ignored at the start", "mkdtemp", "", SIGHUP, true, 0, true, ""},
      {"an interrupt ignored at the start", "mkdtemp", "", SIGINT, true, 0, true, ""},
      {"a hang-up while converting", "mkdtemp", "", SIGHUP, false, 1, false, "cancelled: nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFolder cache;
    TempFolder folder;
    writeManyPagePdf(folder / "two.pdf", 2);
    ProgramRun run = RtfToolRun({"two.pdf", "two.rtf"}, folder.path(), [&c] {
                    if (c.ignoredAtStart) {
                      for (int signal : {SIGHUP, SIGINT, SIGTERM}) ::signal(signal, SIG_IGN);
                    }
                    return raiseAfterCall(RAISE_AFTER_CALL_PATH, c.call, c.signal, c.suffix);
                  }).wait();
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_EQ(holdsRtf(folder / "two.rtf"), c.written);
    if (*c.said) {
      EXPECT_EQ(run.err, "rtf-export: " + std::string(c.said) + "\n");
    } else {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

// A destination that is a link leading nowhere is refused by name before
// anything is converted, and the link stays as it was.
TEST(RtfExportTool, DanglingLinkIsRefusedByItsKind) {
  CacheFolder cache;
  TempFolder folder;
  writeManyPagePdf(folder / "two.pdf", 2);
  ASSERT_EQ(::symlink("nowhere/two.rtf", (folder / "link.rtf").c_str()), 0);
  ProgramRun run = RtfToolRun({"two.pdf", "link.rtf"}, folder.path(), nullptr).wait();
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("it is a dangling link"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("conversion failed"), std::string::npos) << run.err;
  char target[64] = {};
  EXPECT_GT(::readlink((folder / "link.rtf").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "nowhere/two.rtf");
  EXPECT_EQ(folderNames(folder.path()), (std::vector<std::string>{"link.rtf", "two.pdf"}));
  EXPECT_TRUE(cache.leftovers().empty());
}

// An output that is the input file, by its own name, another path to it,
// a hard link or a symbolic link to it, is refused before anything is
// converted: the PDF stays byte for byte and nothing else is made.
TEST(RtfExportTool, InputIsNeverTheOutput) {
  struct Case {
    const char* name;
    const char* output;
    const char* link;  // "hard", "symbolic" or "" for none
  } cases[] = {
      {"the input's own name", "one.pdf", ""},
      {"another path to it", "./one.pdf", ""},
      {"a hard link to it", "hard.pdf", "hard"},
      {"a symbolic link to it", "sym.pdf", "symbolic"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"0", "1"}) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + mode);
      CacheFolder cache;
      TempFolder folder;
      writeManyPagePdf(folder / "one.pdf", 2);
      std::string before = readFile(folder / "one.pdf");
      std::vector<std::string> names = {"one.pdf"};
      if (std::string(c.link) == "hard") {
        ASSERT_EQ(::link((folder / "one.pdf").c_str(), (folder / c.output).c_str()), 0);
      } else if (std::string(c.link) == "symbolic") {
        ASSERT_EQ(::symlink("one.pdf", (folder / c.output).c_str()), 0);
      }
      if (*c.link) names.push_back(c.output);
      std::sort(names.begin(), names.end());
      ProgramRun run = RtfToolRun({"--mode", mode, "one.pdf", c.output}, folder.path(), nullptr).wait();
      EXPECT_EQ(run.exit, 1);
      EXPECT_EQ(run.err, "rtf-export: cannot write the RTF document to \"" + std::string(c.output) +
                             "\": it is the input file \"one.pdf\", which is never replaced; nothing was converted\n");
      EXPECT_EQ(readFile(folder / "one.pdf"), before);
      EXPECT_EQ(folderNames(folder.path()), names);
      EXPECT_TRUE(cache.leftovers().empty());
    }
  }
}

// The work folder on a disk with no room for the spooled pages: the tool
// names the disk of the program's work folder, not the destination, which
// has room; nothing is written and no work folder stays.
TEST(RtfExportTool, FullWorkFolderIsNamedAsSuch) {
  CacheFolder cache;
  TempFolder folder;
  writeManyPagePdf(folder / "long.pdf", 3000);
  std::string cacheHome = ::getenv("XDG_CACHE_HOME");
  ProgramRun run = RtfToolRun({"long.pdf", "long.rtf"}, folder.path(), [&cacheHome] {
                     return enterOwnMountNamespace() &&
                            ::mount("tmpfs", cacheHome.c_str(), "tmpfs", 0, "size=64k") == 0;
                   }).wait();
  if (run.exit == kChildSetupFailed) SKIP_OR_FAIL_FOR_MISSING("a tmpfs cannot be mounted here, not even in a user namespace");
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, "rtf-export: the disk holding the program's work folder '" + cacheHome +
                         "/lumo2pptx' is full; nothing was written\n");
  EXPECT_EQ(folderNames(folder.path()), (std::vector<std::string>{"long.pdf"}));
}

// The input grows while the tool converts it (its pages are being spooled):
// the tool stops and says the file was written to, as pdf2pptx does, and
// writes nothing.
TEST(RtfExportTool, InputChangedWhileReadSaysSo) {
  CacheFolder cache;
  TempFolder folder;
  writeManyPagePdf(folder / "long.pdf", 3000);
  RtfToolRun tool({"long.pdf", "long.rtf"}, folder.path(), nullptr);
  // Pages are spooled in the work folder once the document is open.
  std::string spool;
  for (int k = 0; k < 3000 && spool.empty(); ++k) {
    for (const std::string& work : cache.leftovers()) {
      std::string path = std::string(::getenv("XDG_CACHE_HOME")) + "/lumo2pptx/" + work + "/pages.rtf";
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) spool = path;
    }
    if (spool.empty()) ::usleep(10 * 1000);
  }
  ASSERT_FALSE(spool.empty()) << "no page was spooled";
  int fd = ::open((folder / "long.pdf").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "\n%more\n", 7), 7);
  ::close(fd);
  ProgramRun run = tool.wait();
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err,
            "rtf-export: 'long.pdf' was written to while it was converted; the conversion stopped, nothing was "
            "written\n");
  EXPECT_FALSE(fileExists(folder / "long.rtf"));
  EXPECT_TRUE(cache.leftovers().empty());
}

}  // namespace
