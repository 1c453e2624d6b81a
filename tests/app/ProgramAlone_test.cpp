// The program is one file: pdf2pptx copied, moved or linked to elsewhere
// converts with graphics as the built one does, and a text-only conversion
// loads no drawing or image library.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;

// Runs program with args in folder, with the extra environment settings
// ("NAME=value"); its exit status and standard error.
ProgramRun runIn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                 const std::vector<std::string>& environment = {}) {
  TempFolder logs;
  std::string errPath = logs / "err";
  std::vector<std::string> copies = {program};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> settings = environment;
  pid_t pid = fork();
  if (pid == 0) {
    for (std::string& s : settings) ::putenv(&s[0]);
    int in = open("/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit = WEXITSTATUS(status);
  run.err = readFile(errPath);
  return run;
}

// Whether a slide of the package holds a freeform shape, which only the
// graphics pass makes.
bool holdsFreeform(const std::string& package) {
  ZipEntries entries = readZip(package);
  for (const auto& entry : entries.bytes)
    if (entry.first.rfind("ppt/slides/slide", 0) == 0 && entry.second.find("<a:custGeom") != std::string::npos)
      return true;
  return false;
}

// Whether the dynamic loader opened the library, as LD_DEBUG=files lists
// what it opens ("file=NAME" or "file=PATH" on a line of its own).
bool loaded(const ProgramRun& run, const std::string& library) {
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    size_t file = line.find("file=");
    if (file != std::string::npos && line.find(library, file) != std::string::npos) return true;
  }
  return false;
}

// The program wherever it lies converts the sample with graphics into the
// very package the built program writes: nothing but its data folder (found
// as the built program finds it) lives beside the program's file.
TEST(ProgramAlone, ConvertsWithGraphicsWhereverItLies) {
  CacheFolder cache;
  TempFolder work;
  ProgramRun built = runIn(PDF2PPTX_PATH, {SAMPLE_PDF, "-o", "built.pptx"}, work.path());
  ASSERT_EQ(built.exit, 0) << built.err;
  ASSERT_TRUE(holdsFreeform(work / "built.pptx"));
  const std::string expected = readFile(work / "built.pptx");

  enum Placing { copied, moved, linked };
  struct Case {
    const char* name;
    Placing placing;
  } cases[] = {{"copied alone", copied}, {"moved", moved}, {"symlinked", linked}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder scratch;
    fs::path program = fs::path(scratch.path()) / "pdf2pptx";
    if (c.placing == linked) {
      fs::create_symlink(PDF2PPTX_PATH, program);
    } else {
      fs::copy_file(PDF2PPTX_PATH, program);
      if (c.placing == moved) {
        fs::path elsewhere = fs::path(scratch.path()) / "elsewhere" / "renamed";
        fs::create_directories(elsewhere.parent_path());
        fs::rename(program, elsewhere);
        program = elsewhere;
      }
    }
    ProgramRun run = runIn(program, {SAMPLE_PDF, "-o", "out.pptx"}, scratch.path());
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_TRUE(readFile(scratch / "out.pptx") == expected);
  }
}

// A text-only conversion maps no drawing or image library; neither kind
// is mapped by the program at all, which draws its pictures with the
// engine's rasterizer and writes its PNG files with its own encoder.
TEST(ProgramAlone, LoadsNoDrawingOrImageLibrary) {
  CacheFolder cache;
  TempFolder work;
  ProgramRun text = runIn(PDF2PPTX_PATH, {SAMPLE_PDF, "--text-only", "-o", "text.pptx"}, work.path(),
                          {"LD_DEBUG=files"});
  ASSERT_EQ(text.exit, 0) << text.err;
  EXPECT_FALSE(holdsFreeform(work / "text.pptx"));
  ProgramRun graphics =
      runIn(PDF2PPTX_PATH, {SAMPLE_PDF, "-o", "graphics.pptx"}, work.path(), {"LD_DEBUG=files"});
  ASSERT_EQ(graphics.exit, 0) << graphics.err;
  EXPECT_TRUE(holdsFreeform(work / "graphics.pptx"));
  for (const ProgramRun* run : {&text, &graphics})
    for (const char* library : {"libcairo.so", "libfreeimage.so", "libpng", "libX11.so", "libpixman"})
      EXPECT_FALSE(loaded(*run, library)) << library << " loaded";
}

}  // namespace
