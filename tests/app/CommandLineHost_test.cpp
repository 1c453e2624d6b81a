// The command-line host: options, page ranges, password files, the
// destination's name, SIGINT, and the program's exit statuses and messages.
#include "app/CommandLineHost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "AppTestSupport.h"
#include "KVPdf/ExportWord.h"
#include "gtest/gtest.h"

namespace {

struct ProgramRun {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs pdf2pptx with args in folder, standard input from /dev/null (so no
// terminal to prompt on), and collects what it prints.
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& folder) {
  TempFolder logs;
  std::string outPath = logs / "out", errPath = logs / "err";
  std::vector<char*> argv;
  std::string program = PDF2PPTX_PATH;
  argv.push_back(&program[0]);
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  ProgramRun run;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit = WEXITSTATUS(status);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

std::vector<std::string> argvOf(std::initializer_list<const char*> args) { return {args.begin(), args.end()}; }

bool parse(std::initializer_list<const char*> args, HostOptions& options, std::string& error) {
  std::vector<std::string> copies = {"pdf2pptx"};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return parseHostOptions(static_cast<int>(copies.size()), argv.data(), options, error);
}

TEST(HostOptions, ReadsEveryOption) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parse({"in.pdf", "-o", "out.pptx", "--pages", "1-3,5", "--text-only", "--password-file", "pw"}, o,
                    error))
      << error;
  EXPECT_EQ(o.input, "in.pdf");
  EXPECT_EQ(o.output, "out.pptx");
  EXPECT_EQ(o.pages, "1-3,5");
  EXPECT_EQ(o.passwordFile, "pw");
  EXPECT_TRUE(o.textOnly);

  ASSERT_TRUE(parse({"--", "-odd name.pdf"}, o, error)) << error;
  EXPECT_EQ(o.input, "-odd name.pdf");
  EXPECT_FALSE(o.textOnly);
  ASSERT_TRUE(parse({"--help"}, o, error));
  EXPECT_TRUE(o.help);
}

TEST(HostOptions, RefusesWhatItCannotUse) {
  const std::initializer_list<const char*> refused[] = {
      {},
      {"a.pdf", "b.pdf"},
      {"a.pdf", "-o"},
      {"a.pdf", "--pages", ""},
      {"a.pdf", "--verbose"},
      {"a.pdf", "--password", "secret"},
      {"a.pdf", "--password=secret"},
  };
  for (const auto& args : refused) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(parse(args, o, error)) << (args.size() ? *args.begin() : "(none)");
    EXPECT_FALSE(error.empty());
  }
}

TEST(PasswordFile, OwnerThenUser) {
  TempFolder folder;
  struct Case {
    const char* bytes;
    const char* owner;
    const char* user;
  } cases[] = {
      {"own\nusr\n", "own", "usr"},   {"own\r\nusr\r\n", "own", "usr"}, {"\nusr", "", "usr"},
      {"only owner", "only owner", ""}, {"", "", ""},                   {" sp ace \n\t\n", " sp ace ", "\t"},
  };
  for (const Case& c : cases) {
    writeFile(folder / "pw", c.bytes);
    std::string owner = "x", user = "x", error;
    ASSERT_TRUE(readPasswordFile(folder / "pw", owner, user, error)) << error;
    EXPECT_EQ(owner, c.owner);
    EXPECT_EQ(user, c.user);
  }
  std::string owner, user, error;
  EXPECT_FALSE(readPasswordFile(folder / "missing", owner, user, error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST(PackageDestination, TitleFolderAndFreeNumbers) {
  TempFolder folder;
  EXPECT_EQ(packageDestination("some/where/report.v2.pdf", folder / "x.pptx"), folder / "x.pptx");
  writeFile(folder / "x.pptx", "1");
  EXPECT_EQ(packageDestination("report.pdf", folder / "x.pptx"), folder / "x(1).pptx");
  writeFile(folder / "x(1).pptx", "2");
  EXPECT_EQ(packageDestination("report.pdf", folder / "x.pptx"), folder / "x(2).pptx");
  // A folder takes the input's title.
  EXPECT_EQ(packageDestination("some/where/report.v2.pdf", folder.path()), folder / "report.v2.pptx");
  EXPECT_EQ(packageDestination("report.pdf", folder.path() + "/new/"), folder / "new/report.pptx");
  // Without -o: the current folder.
  EXPECT_EQ(packageDestination("/a/b/report.pdf", ""), "report.pptx");
}

extern "C" void markSignal(int) {}

TEST(CancelOnInterrupt, SigintSetsTheCancelFlagAndTheOldHandlerReturns) {
  struct sigaction mine, seen;
  std::memset(&mine, 0, sizeof mine);
  mine.sa_handler = markSignal;
  sigemptyset(&mine.sa_mask);
  struct sigaction original;
  ASSERT_EQ(sigaction(SIGINT, &mine, &original), 0);
  conversionCancelFlag().store(false);
  {
    CancelOnInterrupt cancel;
    raise(SIGINT);
    EXPECT_TRUE(conversionCancelFlag().load());
  }
  conversionCancelFlag().store(false);
  ASSERT_EQ(sigaction(SIGINT, nullptr, &seen), 0);
  EXPECT_EQ(seen.sa_handler, markSignal);
  sigaction(SIGINT, &original, nullptr);
}

// The program: for each failure a message naming it, its exit status, and
// nothing in the folder it would have written to.
TEST(Pdf2pptx, FailuresAndTheirStatuses) {
  CacheFolder cache;
  TempFolder folder;
  writeFile(folder / "damaged.pdf", "%PDF-1.4\nno objects, no table, no trailer\n%%EOF\n");
  writeFile(folder / "wrong", "nothing\nnothing\n");
  std::string rc4 = docFixture("rc4-40.pdf");
  std::string three = appFixture("three-pages.pdf");
  std::string outFolder = folder / "out";
  ASSERT_EQ(::mkdir(outFolder.c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* message;
  } cases[] = {
      {argvOf({"missing.pdf"}), hostOpenFailed, "cannot open 'missing.pdf': no such file"},
      {argvOf({"damaged.pdf"}), hostOpenFailed, "'damaged.pdf' is damaged beyond repair"},
      {argvOf({rc4.c_str()}), hostOpenFailed, "is encrypted and the password does not open it"},
      {argvOf({rc4.c_str(), "--password-file", "wrong"}), hostOpenFailed, "--password-file FILE"},
      {argvOf({three.c_str(), "--pages", "2-4"}), hostUsage, "'2-4' is not a page list for a document of 3 pages"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-o");
    args.push_back(outFolder + "/");
    ProgramRun run = runProgram(args, folder.path());
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_NE(run.err.find(c.message), std::string::npos);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folderNames(outFolder), std::vector<std::string>{});
  }
  EXPECT_TRUE(cache.leftovers().empty());
}

// The lines of text that are percentages, in order.
std::vector<std::string> percentLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '%') lines.push_back(line);
  }
  return lines;
}

TEST(Pdf2pptx, ConvertsTheSampleBesideAnEarlierPackage) {
  CacheFolder cache;
  TempFolder folder;
  for (const char* expected : {"sample.pptx", "sample(1).pptx"}) {
    ProgramRun run = runProgram(argvOf({SAMPLE_PDF}), folder.path());
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exit, hostOk);
    EXPECT_EQ(run.out, std::string(expected) + "\n");
    EXPECT_EQ(percentLines(run.err), (std::vector<std::string>{"45%", "90%", "100%"}));
    std::string output;
    EXPECT_EQ(checkPackage(folder / expected, 2, output), 0) << output;
  }
  EXPECT_TRUE(cache.leftovers().empty());
}

// SIGINT while the program converts: it stops after the page at hand,
// says so, and writes nothing.
TEST(Pdf2pptx, InterruptStopsTheConversion) {
  CacheFolder cache;
  TempFolder folder;
  writeManyPagePdf(folder / "long.pdf", 400);
  std::string outFolder = folder / "out";
  ASSERT_EQ(::mkdir(outFolder.c_str(), 0700), 0);
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  std::string program = PDF2PPTX_PATH, input = folder / "long.pdf", o = "-o", target = outFolder + "/";
  char* argv[] = {&program[0], &input[0], &o[0], &target[0], nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(in, 1);
    dup2(errPipe[1], 2);
    close(errPipe[0]);
    execv(argv[0], argv);
    _exit(127);
  }
  close(errPipe[1]);
  // Interrupt once the first percentage has come.
  std::string err;
  char buffer[256];
  bool sent = false;
  ssize_t n;
  while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0) {
    err.append(buffer, static_cast<size_t>(n));
    if (!sent && err.find("%\n") != std::string::npos) {
      kill(pid, SIGINT);
      sent = true;
    }
  }
  close(errPipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), hostCancelled) << err;
  EXPECT_NE(err.find("cancelled: nothing was written"), std::string::npos) << err;
  EXPECT_LT(percentLines(err).size(), 400u);
  EXPECT_EQ(folderNames(outFolder), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST(Pdf2pptx, HelpGoesToStandardOutput) {
  TempFolder folder;
  ProgramRun run = runProgram(argvOf({"--help"}), folder.path());
  EXPECT_EQ(run.exit, 0);
  EXPECT_NE(run.out.find("usage: pdf2pptx INPUT.pdf"), std::string::npos);
}

}  // namespace
