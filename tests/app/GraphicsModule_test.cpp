// The program's graphics module: pdf2pptx loads the graphics pass, and the
// drawing and image libraries under it, only for a conversion with
// graphics, from the one path fixed relative to the program's own file;
// without it a conversion with graphics stops with the reason, and a
// text-only one still runs.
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

TEST(GraphicsModule, OnlyAConversionWithGraphicsLoadsItAndTheDrawingLibraries) {
  CacheFolder cache;
  TempFolder work;
  ProgramRun text = runIn(PDF2PPTX_PATH, {SAMPLE_PDF, "--text-only", "-o", "text.pptx"}, work.path(),
                          {"LD_DEBUG=files"});
  ASSERT_EQ(text.exit, 0) << text.err;
  for (const char* library : {"lumo2pptx-graphics.so", "libcairo.so", "libfreeimage.so", "libX11.so"})
    EXPECT_FALSE(loaded(text, library)) << library << " loaded by a text-only conversion";
  EXPECT_FALSE(holdsFreeform(work / "text.pptx"));

  ProgramRun graphics =
      runIn(PDF2PPTX_PATH, {SAMPLE_PDF, "-o", "graphics.pptx"}, work.path(), {"LD_DEBUG=files"});
  ASSERT_EQ(graphics.exit, 0) << graphics.err;
  for (const char* library : {"lumo2pptx-graphics.so", "libcairo.so", "libfreeimage.so"})
    EXPECT_TRUE(loaded(graphics, library)) << library << " not loaded by a conversion with graphics";
  // The module's pass ran: the sample's rules are freeform shapes.
  EXPECT_TRUE(holdsFreeform(work / "graphics.pptx"));
}

// A copy of the program in bin/ of a scratch tree finds the module only in
// the folder fixed relative to bin/: never in the working folder or on
// LD_LIBRARY_PATH, where whoever supplies the input could put one.
TEST(GraphicsModule, IsFoundBesideTheProgramOnly) {
  CacheFolder cache;
  TempFolder tree;
  fs::path program = fs::path(PDF2PPTX_PATH);
  fs::path module = fs::path(GRAPHICS_MODULE_PATH);
  fs::path relative = fs::relative(module, program.parent_path());
  fs::create_directories(fs::path(tree.path()) / "bin");
  fs::path copy = fs::path(tree.path()) / "bin" / "pdf2pptx";
  fs::copy_file(program, copy);
  // Decoys: the module where the path taken from the working folder, the
  // working folder itself and the library path would find it.
  fs::path work = fs::path(tree.path()) / "input" / "work";
  fs::path fromWork = (work / relative).lexically_normal();
  fs::create_directories(fromWork.parent_path());
  fs::create_directories(work);
  fs::copy_file(module, fromWork);
  fs::copy_file(module, work / module.filename());
  std::vector<std::string> decoyPath = {"LD_LIBRARY_PATH=" + work.string()};

  ProgramRun missing = runIn(copy, {SAMPLE_PDF, "-o", "out.pptx"}, work, decoyPath);
  EXPECT_EQ(missing.exit, 4);
  EXPECT_NE(missing.err.find("graphics module"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find((copy.parent_path() / relative).string()), std::string::npos) << missing.err;
  EXPECT_FALSE(fileExists(work / "out.pptx"));

  // A text-only conversion needs no module.
  ProgramRun text = runIn(copy, {SAMPLE_PDF, "--text-only", "-o", "text.pptx"}, work, decoyPath);
  EXPECT_EQ(text.exit, 0) << text.err;
  EXPECT_TRUE(fileExists(work / "text.pptx"));

  // Where the build put it relative to the program, it is found.
  fs::path placed = copy.parent_path() / relative;
  fs::create_directories(placed.parent_path());
  fs::copy_file(module, placed);
  ProgramRun found = runIn(copy, {SAMPLE_PDF, "-o", "out.pptx"}, work);
  EXPECT_EQ(found.exit, 0) << found.err;
  EXPECT_TRUE(holdsFreeform(work / "out.pptx"));
}

// A module that is there but cannot be loaded (damaged) stops the
// conversion the same way, naming the dynamic loader's reason.
TEST(GraphicsModule, ThatCannotBeLoadedStopsTheConversionWithTheReason) {
  CacheFolder cache;
  TempFolder tree;
  fs::path program = fs::path(PDF2PPTX_PATH);
  fs::path relative = fs::relative(fs::path(GRAPHICS_MODULE_PATH), program.parent_path());
  fs::create_directories(fs::path(tree.path()) / "bin");
  fs::path copy = fs::path(tree.path()) / "bin" / "pdf2pptx";
  fs::copy_file(program, copy);
  fs::path placed = copy.parent_path() / relative;
  fs::create_directories(placed.parent_path());
  std::string junk;
  while (junk.size() < 4096) junk += "not a shared object ";
  writeFile(placed.string(), junk);

  ProgramRun run = runIn(copy, {SAMPLE_PDF, "-o", "out.pptx"}, tree.path());
  EXPECT_EQ(run.exit, 4);
  EXPECT_NE(run.err.find("graphics module"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("invalid ELF header"), std::string::npos) << run.err;
  EXPECT_FALSE(fileExists(tree / "out.pptx"));
}

}  // namespace
