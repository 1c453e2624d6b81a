// The command-line host: options, page ranges, password files, the
// destination's name, SIGINT, and the program's exit statuses and messages.
#include "app/CommandLineHost.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "AppTestSupport.h"
#include "KVPdf/ExportWord.h"
#include "app/logic/PageRanges.h"
#include "gtest/gtest.h"

namespace {

// How a run starts: the program itself, or runHost in a forked copy of
// this test process (the same code as the program's main(), without a new
// program's sanitizer start-up; for the many short runs).
enum class Start { program, forkedHost };

// Where a run's standard output goes: a file that wait() reads, nowhere
// (closed), the device that is always full, or a pipe nobody reads.
enum class Output { file, closed, full, brokenPipe };

// Starts pdf2pptx with args in folder, standard input from /dev/null (so no
// terminal to prompt on) or, when pipedInput is given, from a pipe that
// holds it; wait() collects what it printed.
class HostRun {
 public:
  HostRun(const std::vector<std::string>& args, const std::string& folder, Start start = Start::program,
          const char* pipedInput = nullptr, Output output = Output::file, Output error = Output::file) {
    int inputPipe[2] = {-1, -1};
    if (pipedInput) {
      EXPECT_EQ(pipe(inputPipe), 0);
      // Small enough for the pipe's buffer: written before the program starts.
      EXPECT_EQ(write(inputPipe[1], pipedInput, strlen(pipedInput)), static_cast<ssize_t>(strlen(pipedInput)));
      close(inputPipe[1]);
    }
    std::vector<std::string> copies = {PDF2PPTX_PATH};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // A forked copy would print what this process still holds in its buffers.
    fflush(stdout);
    fflush(stderr);
    pid = fork();
    if (pid == 0) {
      int in = pipedInput ? inputPipe[0] : open("/dev/null", O_RDONLY);
      int out = output == Output::full ? open("/dev/full", O_WRONLY)
                                       : open(outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      close(out);
      if (output == Output::closed) close(1);
      int unread[2];
      if (output == Output::brokenPipe) {
        if (pipe(unread) != 0) _exit(126);
        close(unread[0]);
        dup2(unread[1], 1);
        close(unread[1]);
      }
      if (error == Output::brokenPipe) {
        if (pipe(unread) != 0) _exit(126);
        close(unread[0]);
        dup2(unread[1], 2);
        close(unread[1]);
      }
      if (start == Start::program) {
        execv(argv[0], argv.data());
        _exit(127);
      }
      int status = runHost(static_cast<int>(copies.size()), argv.data());
      fflush(stdout);
      fflush(stderr);
      _exit(status);
    }
    if (pipedInput) close(inputPipe[0]);
  }
  pid_t processId() const { return pid; }
  ProgramRun wait() {
    ProgramRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit = WEXITSTATUS(status);
    pid = -1;
    run.out = readFile(outPath());
    run.err = readFile(errPath());
    return run;
  }

 private:
  std::string outPath() const { return logs / "out"; }
  std::string errPath() const { return logs / "err"; }

  TempFolder logs;
  pid_t pid = -1;
};

ProgramRun runProgram(const std::vector<std::string>& args, const std::string& folder, Start start = Start::program,
                      const char* pipedInput = nullptr, Output output = Output::file, Output error = Output::file) {
  return HostRun(args, folder, start, pipedInput, output, error).wait();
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
  ASSERT_TRUE(parse({"in.pdf", "-o", "out.pptx", "--pages", "1-3,5", "--text-only", "--password-file", "pw",
                     "--verbose"},
                    o, error))
      << error;
  EXPECT_TRUE(o.verbose);
  EXPECT_EQ(o.input, "in.pdf");
  EXPECT_EQ(o.output, "out.pptx");
  EXPECT_EQ(o.pages, "1-3,5");
  EXPECT_EQ(o.passwordFile, "pw");
  EXPECT_TRUE(o.textOnly);

  ASSERT_TRUE(parse({"--", "-odd name.pdf"}, o, error)) << error;
  EXPECT_EQ(o.input, "-odd name.pdf");
  EXPECT_FALSE(o.textOnly);
  EXPECT_FALSE(o.verbose);
  ASSERT_TRUE(parse({"--help"}, o, error));
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(parse({"--version"}, o, error));
  EXPECT_TRUE(o.version);

  // A long option's value after "=", which may hold "=" itself.
  ASSERT_TRUE(parse({"--pages=2-3", "--password-file=a=b", "in.pdf", "-o", "x=y.pptx"}, o, error)) << error;
  EXPECT_EQ(o.pages, "2-3");
  EXPECT_EQ(o.passwordFile, "a=b");
  EXPECT_EQ(o.output, "x=y.pptx");
  EXPECT_EQ(o.input, "in.pdf");
}

TEST(HostOptions, RefusesWhatItCannotUse) {
  const std::initializer_list<const char*> refused[] = {
      {},
      {"a.pdf", "b.pdf"},
      {"a.pdf", "-o"},
      {"a.pdf", "--pages", ""},
      {"a.pdf", "--quiet"},
      {"a.pdf", "--password", "secret"},
      {"a.pdf", "--password=secret"},
      {"a.pdf", "-o", "-"},
      {"a.pdf", "-o=x.pptx"},
      {"a.pdf", "--pages="},
      {"a.pdf", "--verbose=yes"},
      {"a.pdf", "--text-only="},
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

// The name asked for, taken or not: the number is added when the package
// is published.
TEST(PackageDestination, TitleAndFolder) {
  TempFolder folder;
  EXPECT_EQ(packageDestination("some/where/report.v2.pdf", folder / "x.pptx"), folder / "x.pptx");
  writeFile(folder / "x.pptx", "1");
  EXPECT_EQ(packageDestination("report.pdf", folder / "x.pptx"), folder / "x.pptx");
  // A folder takes the input's title.
  EXPECT_EQ(packageDestination("some/where/report.v2.pdf", folder.path()), folder / "report.v2.pptx");
  EXPECT_EQ(packageDestination("report.pdf", folder.path() + "/new/"), folder / "new/report.pptx");
  // Without -o: the current folder.
  EXPECT_EQ(packageDestination("/a/b/report.pdf", ""), "report.pptx");
}

// What cannot be a PDF file is named for what it is, before any opening;
// what may be one (the engine finds a header up to byte 1018) passes.
TEST(InputProblem, NamesWhatIsNotAPdfFile) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  writeFile(folder / "empty.pdf", "");
  writeFile(folder / "notes.txt", "hello\n");
  writeFile(folder / "garbage-first.pdf", std::string(1018, 'x') + "%PDF-1.4\n");
  writeFile(folder / "header-too-late.pdf", std::string(1019, 'x') + "%PDF-1.4\n");
  writeFile(folder / "short.pdf", "%PDF-");
  struct Case {
    std::string path;
    const char* message;  // "" for a file that may be a PDF
  } cases[] = {
      {folder.path(), "is a folder, not a PDF file"},
      {folder / "fifo", "is a pipe, which cannot be read twice"},
      {"/dev/null", "is a device, which cannot be read twice"},
      {folder / "empty.pdf", "is an empty file, not a PDF file"},
      {folder / "notes.txt", "is not a PDF file: it has no \"%PDF-\" header"},
      {folder / "header-too-late.pdf", "is not a PDF file"},
      {folder / "file/under.pdf", "cannot open"},
      {folder / "garbage-first.pdf", ""},
      {folder / "short.pdf", ""},
      {appFixture("three-pages.pdf"), ""},
      // Left to the document, which tries the name in other cases too.
      {folder / "missing.pdf", ""},
  };
  writeFile(folder / "file", "x");
  for (const Case& c : cases) {
    std::string problem = inputProblem(c.path);
    if (*c.message) {
      EXPECT_NE(problem.find(c.message), std::string::npos) << c.path << ": " << problem;
      EXPECT_NE(problem.find("'" + c.path + "'"), std::string::npos) << problem;
    } else {
      EXPECT_EQ(problem, "") << c.path;
    }
  }
}

extern "C" void markSignal(int) {}

TEST(CancelOnInterrupt, EachStopSignalSetsTheCancelFlagAndTheOldHandlerReturns) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    struct sigaction mine, seen;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_handler = markSignal;
    sigemptyset(&mine.sa_mask);
    struct sigaction original;
    ASSERT_EQ(sigaction(signal, &mine, &original), 0);
    conversionCancelFlag().store(false);
    {
      CancelOnInterrupt cancel;
      raise(signal);
      EXPECT_TRUE(conversionCancelFlag().load());
      // A second stop while the first is handled sets the flag again; it
      // must not kill the process before it has cleaned up.
      conversionCancelFlag().store(false);
      raise(signal);
      EXPECT_TRUE(conversionCancelFlag().load());
    }
    conversionCancelFlag().store(false);
    ASSERT_EQ(sigaction(signal, nullptr, &seen), 0);
    EXPECT_EQ(seen.sa_handler, markSignal);
    sigaction(signal, &original, nullptr);
  }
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

// The program: for each failure a message naming it, its exit status, no
// diagnostics of the engine unless --verbose asks for them, and nothing in
// the folder it would have written to. The encrypted files are made here by
// qpdf: AES-128 with a user password, AES-256 without one.
TEST(Pdf2pptx, FailuresAndTheirStatuses) {
  CacheFolder cache;
  TempFolder folder;
  writeFile(folder / "damaged.pdf", "%PDF-1.4\nno objects, no table, no trailer\n%%EOF\n");
  writeFile(folder / "wrong", "nothing\nnothing\n");
  writeFile(folder / "right", "\nuser\n");
  writeFile(folder / "empty.pdf", "");
  writeFile(folder / "notes.txt", "not a PDF file at all\n");
  writeFile(folder / "blocker", "a file");
  writeFile(folder / "nopages.pdf",
            makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
  std::string longName(256 - 5, 'n');
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((folder / "taken").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((folder / "taken/three-pages.pptx").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(makeAesPdf(folder / "aes128.pdf", 128, "user"));
  ASSERT_TRUE(makeAesPdf(folder / "aes256.pdf", 256, ""));
  std::string rc4 = docFixture("rc4-40.pdf");
  std::string three = appFixture("three-pages.pdf");
  std::string outFolder = folder / "out";
  ASSERT_EQ(::mkdir(outFolder.c_str(), 0700), 0);
  const char* aes128 = "'aes128.pdf' is encrypted with AES, which this program does not support";
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* message;
    std::string output = "";          // -o; "" for the empty out folder
    const char* input = nullptr;      // standard input from a pipe holding this
    bool engineLines = false;         // the engine's "Error: " lines shown
  } cases[] = {
      {argvOf({"missing.pdf"}), hostOpenFailed, "cannot open 'missing.pdf': no such file"},
      {argvOf({"damaged.pdf"}), hostOpenFailed, "'damaged.pdf' is damaged beyond repair"},
      {argvOf({rc4.c_str()}), hostOpenFailed, "is encrypted and the password does not open it"},
      {argvOf({rc4.c_str(), "--password-file", "wrong"}), hostOpenFailed, "--password-file FILE"},
      {argvOf({three.c_str(), "--pages", "2-4"}), hostUsage, "--pages '2-4': pages 1-3 only"},
      {argvOf({three.c_str(), "--pages=0"}), hostUsage, "--pages '0': pages 1-3 only"},
      {argvOf({three.c_str(), "--pages=3-1"}), hostUsage, "--pages '3-1': 3-1 runs backwards"},
      {argvOf({three.c_str(), "--pages", "1,x"}), hostUsage, "--pages '1,x': not a page list (such as 1-3,5)"},
      {argvOf({three.c_str()}), hostUsage, "a package cannot be written to standard output (-o -)", "-"},
      {argvOf({three.c_str()}), hostWriteFailed,
       "cannot write the package to '/dev/null': it is a device, and a package is written only to a file of its "
       "own; nothing was converted",
       "/dev/null"},
      {argvOf({three.c_str()}), hostWriteFailed,
       "cannot write the package to '/dev/stdout': it is this program's standard output", "/dev/stdout"},
      {argvOf({three.c_str()}), hostWriteFailed, "cannot write the package to 'fifo': it is a pipe", "fifo"},
      {argvOf({three.c_str()}), hostWriteFailed,
       "cannot write the package to 'taken/three-pages.pptx': it is a folder", "taken/"},
      {argvOf({"nopages.pdf", "--pages", "1"}), hostOpenFailed, "'nopages.pdf' has no pages"},
      {argvOf({"aes128.pdf"}), hostAesEncrypted, aes128},
      {argvOf({"aes128.pdf", "--password-file", "right"}), hostAesEncrypted, aes128},
      {argvOf({"aes128.pdf", "--verbose"}), hostAesEncrypted, aes128, "", nullptr, true},
      {argvOf({"aes256.pdf"}), hostAesEncrypted,
       "'aes256.pdf' is encrypted with AES, which this program does not support"},
      {argvOf({"sub"}), hostOpenFailed, "'sub' is a folder, not a PDF file"},
      {argvOf({"empty.pdf"}), hostOpenFailed, "'empty.pdf' is an empty file, not a PDF file"},
      {argvOf({"notes.txt"}), hostOpenFailed, "'notes.txt' is not a PDF file: it has no \"%PDF-\" header"},
      {argvOf({"/dev/stdin"}), hostOpenFailed, "'/dev/stdin' is a pipe, which cannot be read twice", "",
       "%PDF-1.4\n"},
      {argvOf({three.c_str()}), hostWriteFailed,
       "cannot write into the folder 'blocker/': Not a directory; nothing was converted", "blocker/out.pptx"},
      {argvOf({three.c_str()}), hostWriteFailed, "cannot write into the folder '/proc/': ", "/proc/out.pptx"},
      {argvOf({"nopages.pdf"}), hostOpenFailed, "'nopages.pdf' has no pages"},
      {argvOf({three.c_str()}), hostWriteFailed,
       "its name is longer than the 255 bytes a file name can have; nothing was converted",
       outFolder + "/" + longName + ".pptx"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-o");
    args.push_back(c.output.empty() ? outFolder + "/" : c.output);
    ProgramRun run = runProgram(args, folder.path(), Start::forkedHost, c.input);
    SCOPED_TRACE(args[0] + "\n" + run.err);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_NE(run.err.find(c.message), std::string::npos);
    EXPECT_EQ(run.err.find("Error: ") != std::string::npos, c.engineLines);
    EXPECT_TRUE(percentLines(run.err).empty());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folderNames(outFolder), std::vector<std::string>{});
  }
  EXPECT_EQ(readFile(folder / "blocker"), "a file");
  // No numbered file beside a name that is not a file.
  for (const char* beside : {"/dev/null(1)", "/dev/stdout(1)", "fifo(1)", "taken/three-pages(1).pptx"}) {
    std::string path = beside[0] == '/' ? std::string(beside) : folder / beside;
    EXPECT_FALSE(fileExists(path)) << path;
  }
  EXPECT_EQ(folderNames(folder / "taken/three-pages.pptx"), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

// Pages whose content is gone from the file. A file cut short after its
// page dictionaries (their content streams, font, cross-reference table and
// trailer gone) has no page left to show: it fails as damaged and nothing
// is written, as does a page list of lost pages only. Where only some pages
// lost their content, the file converts and those pages are named; a page
// that has no content of its own is an empty page, not a lost one.
TEST(Pdf2pptx, PagesWhoseContentIsGoneAreNamed) {
  CacheFolder cache;
  TempFolder folder;
  auto page = [](const std::string& contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >>" +
           contents + " >>";
  };
  auto stream = [](const std::string& text) {
    std::string content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  };
  std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  std::string tree = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
  std::string whole = makePdf({catalog, tree, page(" /Contents 6 0 R"), page(" /Contents 8 0 R"),
                               page(" /Contents [9 0 R 10 0 R]"), stream("first"), font, stream("second"),
                               stream("third"), stream("fourth")});
  writeFile(folder / "cut.pdf", whole.substr(0, whole.find("6 0 obj")));
  // Gone from a file whose table had to be rebuilt: in a table read whole,
  // an object past its end is null, and its page an empty one.
  auto rebuilt = [](std::string pdf) { return pdf.replace(pdf.rfind("startxref"), 9, "startxxxx"); };
  writeFile(folder / "one-gone.pdf", rebuilt(makePdf({catalog, tree, page(" /Contents 6 0 R"),
                                                      page(" /Contents 11 0 R"), page(" /Contents [12 0 R 8 0 R]"),
                                                      stream("first"), font, stream("third")})));
  writeFile(folder / "two-gone.pdf", rebuilt(makePdf({catalog, tree, page(" /Contents 11 0 R"),
                                                      page(" /Contents 6 0 R"), page(" /Contents [12 0 R 13 0 R]"),
                                                      stream("second"), font})));
  writeFile(folder / "blank.pdf", makePdf({catalog, tree, page(""), page(" /Contents []"), page(" /Contents 6 0 R"),
                                           stream("third"), font}));
  writeFile(folder / "none-own.pdf", makePdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page("")}));
  std::string outFolder = folder / "out";
  ASSERT_EQ(::mkdir(outFolder.c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* message;  // "" for none
  } cases[] = {
      {argvOf({"cut.pdf"}), hostOpenFailed, "pdf2pptx: 'cut.pdf' is damaged beyond repair\n"},
      {argvOf({"cut.pdf", "--text-only"}), hostOpenFailed, "pdf2pptx: 'cut.pdf' is damaged beyond repair\n"},
      {argvOf({"one-gone.pdf", "--pages", "2"}), hostOpenFailed,
       "pdf2pptx: 'one-gone.pdf' is damaged beyond repair\n"},
      {argvOf({"one-gone.pdf"}), hostOk,
       "pdf2pptx: the content of page 2 cannot be read (the file is cut short or damaged): it is converted blank\n"},
      {argvOf({"two-gone.pdf", "--text-only"}), hostOk,
       "pdf2pptx: the content of pages 1, 3 cannot be read (the file is cut short or damaged): they are converted "
       "blank\n"},
      {argvOf({"blank.pdf"}), hostOk, ""},
      {argvOf({"none-own.pdf"}), hostOk, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-o");
    args.push_back(outFolder + "/");
    ProgramRun run = runProgram(args, folder.path(), Start::forkedHost);
    SCOPED_TRACE(args[0] + (args.size() > 3 ? " " + args[1] + " " + args[2] : "") + "\n" + run.err);
    EXPECT_EQ(run.exit, c.exit);
    std::string said;
    for (const std::string& line : splitAt(run.err, '\n')) {
      if (line.compare(0, 9, "pdf2pptx:") == 0) said += line + "\n";
    }
    EXPECT_EQ(said, c.message);
    std::vector<std::string> written = folderNames(outFolder);
    EXPECT_EQ(written.size(), c.exit == hostOk ? 1u : 0u);
    if (c.exit == hostOk && written.size() == 1) {
      EXPECT_EQ(slideWords(outFolder + "/" + written[0]).size(), args[0] == "none-own.pdf" ? 1u : 3u);
    }
    for (const std::string& name : written) std::remove((outFolder + "/" + name).c_str());
  }
  EXPECT_TRUE(cache.leftovers().empty());
}

// Standard output closed, full or a pipe nobody reads: the package is
// written and kept, the program names it on standard error and ends with
// its own status, as --version does when it cannot print.
TEST(Pdf2pptx, StandardOutputThatCannotBeWritten) {
  CacheFolder cache;
  TempFolder folder;
  std::string three = appFixture("three-pages.pdf");
  struct Case {
    Output output;
    const char* why;
  } cases[] = {
      {Output::closed, "it is closed"},
      {Output::full, "No space left on device"},
      {Output::brokenPipe, "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ProgramRun run = runProgram(argvOf({three.c_str(), "-o", "out.pptx"}), folder.path(), Start::program, nullptr,
                                c.output);
    EXPECT_EQ(run.exit, hostOutputFailed) << run.err;
    EXPECT_NE(run.err.find(std::string("the package was written as 'out.pptx', but its path cannot be printed on "
                                       "standard output: ") +
                           c.why),
              std::string::npos)
        << run.err;
    std::string output;
    EXPECT_EQ(checkPackage(folder / "out.pptx", 3, output), 0) << output;
    // Nothing the conversion opened took the place of the output.
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"out.pptx"});
    ::unlink((folder / "out.pptx").c_str());

    run = runProgram(argvOf({"--version"}), folder.path(), Start::program, nullptr, c.output);
    EXPECT_EQ(run.exit, hostOutputFailed);
    EXPECT_NE(run.err.find(std::string("cannot print on standard output: ") + c.why), std::string::npos) << run.err;
  }
  EXPECT_TRUE(cache.leftovers().empty());
}

// Standard error a pipe whose reader has gone (`pdf2pptx IN.pdf 2>&1 |
// head -1` once head has its line): the progress and the messages that
// cannot be written are dropped, and the conversion writes its package,
// cleans up and ends with its status, not killed by SIGPIPE; status 8
// when standard output, the same pipe, cannot take the package's path.
TEST(Pdf2pptx, StandardErrorThatCannotBeWritten) {
  CacheFolder cache;
  TempFolder folder;
  std::string three = appFixture("three-pages.pdf");
  std::string missingFont = appFixture("fonts-missing-tag.pdf");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    Output output;
    int exit;
    int slides;
  } cases[] = {
      {"progress", {three, "-o", "out.pptx"}, Output::file, hostOk, 3},
      {"engine messages", {missingFont, "--verbose", "-o", "out.pptx"}, Output::file, hostOk, 2},
      {"path too", {three, "-o", "out.pptx"}, Output::brokenPipe, hostOutputFailed, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProgramRun run = runProgram(c.args, folder.path(), Start::program, nullptr, c.output, Output::brokenPipe);
    EXPECT_EQ(run.exit, c.exit);
    if (c.output == Output::file) {
      EXPECT_EQ(run.out, "out.pptx\n");
    }
    std::string output;
    EXPECT_EQ(checkPackage(folder / "out.pptx", c.slides, output), 0) << output;
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"out.pptx"});
    ::unlink((folder / "out.pptx").c_str());
  }

  // The pipeline itself: however soon head ends, the package is written
  // and the program ends by itself.
  std::string script = "'" + std::string(PDF2PPTX_PATH) + "' '" + three +
                       "' -o out.pptx 2>&1 | head -1 >/dev/null; echo \\${PIPESTATUS[0]} > status";
  ASSERT_EQ(std::system(("cd '" + folder.path() + "' && bash -c \"" + script + "\"").c_str()), 0);
  std::string exitStatus = readFile(folder / "status");
  EXPECT_TRUE(exitStatus == "0\n" || exitStatus == "8\n") << exitStatus;
  std::string output;
  EXPECT_EQ(checkPackage(folder / "out.pptx", 3, output), 0) << output;
  EXPECT_TRUE(cache.leftovers().empty());
}

// One password in the password file, on either line, opens an RC4 file
// (128 bits, made by qpdf) whichever kind it is.
TEST(Pdf2pptx, OnePasswordOnEitherLine) {
  CacheFolder cache;
  TempFolder folder;
  ASSERT_EQ(runTool({"qpdf", "--allow-weak-crypto", "--encrypt", "user-pw", "owner-pw", "128", "--use-aes=n", "--",
                     appFixture("three-pages.pdf"), folder / "locked.pdf"}),
            0);
  struct Case {
    const char* file;
    int exit;
  } cases[] = {
      {"user-pw\n", hostOk},          {"user-pw", hostOk},       {"owner-pw\n", hostOk},
      {"\nowner-pw\n", hostOk},      {"\nuser-pw\n", hostOk}, {"wrong\nuser-pw\n", hostOk},
      {"wrong\n", hostOpenFailed},   {"", hostOpenFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(folder / "pw", c.file);
    ProgramRun run = runProgram(argvOf({"locked.pdf", "--password-file", "pw", "-o", "out.pptx"}), folder.path(),
                                Start::forkedHost);
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exit, c.exit);
    if (c.exit == hostOk) {
      EXPECT_EQ(run.out, "out.pptx\n");
      std::string output;
      EXPECT_EQ(checkPackage(folder / "out.pptx", 3, output), 0) << output;
    } else {
      EXPECT_NE(run.err.find("'locked.pdf' is encrypted and the password does not open it"), std::string::npos);
      EXPECT_FALSE(fileExists(folder / "out.pptx"));
    }
    ::unlink((folder / "out.pptx").c_str());
  }
  EXPECT_TRUE(cache.leftovers().empty());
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

// SIGINT, SIGTERM or SIGHUP while the program converts: it stops after the
// page at hand, says so, and writes nothing.
TEST(Pdf2pptx, StopSignalsStopTheConversion) {
  CacheFolder cache;
  TempFolder folder;
  writeManyPagePdf(folder / "long.pdf", 400);
  std::string outFolder = folder / "out";
  ASSERT_EQ(::mkdir(outFolder.c_str(), 0700), 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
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
    // Stop once the first percentage has come.
    std::string err;
    char buffer[256];
    bool sent = false;
    ssize_t n;
    while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0) {
      err.append(buffer, static_cast<size_t>(n));
      if (!sent && err.find("%\n") != std::string::npos) {
        kill(pid, signal);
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
}

// Two stop signals a millisecond apart while a slow page is converted:
// the engine stops inside the page, the process exits as cancelled and
// leaves no work folder and no package.
TEST(Pdf2pptx, TwoStopsInsideASlowPageLeaveNothing) {
  CacheFolder cache;
  TempFolder folder;
  // One page that draws a form of a thousand fills ten thousand times.
  std::string form;
  for (int k = 0; k < 1000; ++k) form += std::to_string(k % 50 * 10) + " " + std::to_string(k / 50 * 10) + " 5 5 re f\n";
  std::string content;
  for (int k = 0; k < 10000; ++k) content += "/Fm Do\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Fm 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Length " + std::to_string(form.size()) +
          " >>\nstream\n" + form + "\nendstream"};
  writeFile(folder / "slow.pdf", makePdf(objects));
  std::string outFolder = folder / "out";
  ASSERT_EQ(::mkdir(outFolder.c_str(), 0700), 0);
  HostRun host(argvOf({"slow.pdf", "-o", (outFolder + "/").c_str()}), folder.path());
  // Once the conversion has its work folder it is inside the page.
  for (int k = 0; k < 600 && cache.leftovers().empty(); ++k) usleep(50 * 1000);
  usleep(200 * 1000);
  ProgramRun run;
  {
    pid_t pid = host.processId();
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    usleep(1000);
    kill(pid, SIGTERM);
    run = host.wait();
  }
  SCOPED_TRACE(run.err);
  EXPECT_EQ(run.exit, hostCancelled);
  EXPECT_NE(run.err.find("cancelled: nothing was written"), std::string::npos);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(folderNames(outFolder), std::vector<std::string>{});
  EXPECT_TRUE(cache.leftovers().empty());
}

// Each stop signal while the graphics pass of a heavy page writes its
// pictures (thousands of curved shapes of their own colours, each its own
// picture): the process exits as cancelled without finishing the page and
// leaves no work folder, no picture and no package.
TEST(Pdf2pptx, StopSignalsInsideThePicturesOfAPageLeaveNothing) {
  std::string content;
  for (int k = 0; k < 3000; ++k) {
    double x = 20 + k % 60 * 19, y = 20 + k / 60 * 15, r = 4 + k % 5;
    char shape[256];
    std::snprintf(shape, sizeof shape,
                  "%.3f %.3f %.3f rg %.1f %.1f m %.1f %.1f %.1f %.1f %.1f %.1f c %.1f %.1f %.1f %.1f %.1f %.1f c f\n",
                  k % 7 / 7.0, k % 11 / 11.0, k % 13 / 13.0, x - r, y, x - r, y + r, x + r, y + r, x + r, y, x + r,
                  y - r, x - r, y - r, x - r, y);
    content += shape;
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1200 800] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    CacheFolder cache;
    TempFolder folder;
    writeFile(folder / "heavy.pdf", makePdf(objects));
    std::string outFolder = folder / "out";
    ASSERT_EQ(::mkdir(outFolder.c_str(), 0700), 0);
    HostRun host(argvOf({"heavy.pdf", "-o", (outFolder + "/").c_str()}), folder.path());
    // The picture steps of the page have made their folder: the graphics
    // pass is making the page's pictures (held in memory, no file).
    for (int k = 0; k < 1200 && !cache.pictureStepsBegun(); ++k) usleep(25 * 1000);
    ASSERT_TRUE(cache.pictureStepsBegun());
    ProgramRun run;
    {
      pid_t pid = host.processId();
      ASSERT_GT(pid, 0);
      kill(pid, signal);
      run = host.wait();
    }
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exit, hostCancelled);
    EXPECT_NE(run.err.find("cancelled: nothing was written"), std::string::npos);
    // The stopped page was not finished: no slide, no percentage for it.
    EXPECT_TRUE(percentLines(run.err).empty());
    EXPECT_EQ(folderNames(outFolder), std::vector<std::string>{});
    EXPECT_TRUE(cache.leftovers().empty());
  }
}

// Destination names of 245 and 255 bytes (the most a name can hold) are
// written, and a taken 255-byte name gets its "(1)" by a shorter stem; the
// path printed on standard output keeps a newline escaped.
TEST(Pdf2pptx, LongestNamesAndNewlinesInNames) {
  CacheFolder cache;
  TempFolder folder;
  writeManyPagePdf(folder / "one.pdf", 1);
  struct Case {
    std::string name;  // as given with -o
    std::vector<std::string> written;  // by the first and the second run
  };
  std::string n245(245 - 5, 'a'), n255(255 - 5, 'b');
  // A three-byte character across the cut keeps the stem valid UTF-8.
  std::string cjk = std::string(247 - 5, 'c') + "\xe6\x97\xa5\xe6\x97\xa5";
  Case cases[] = {
      {n245 + ".pptx", {n245 + ".pptx", n245 + "(1).pptx"}},
      {n255 + ".pptx", {n255 + ".pptx", n255.substr(0, 250 - 3) + "(1).pptx"}},
      {cjk + ".pptx", {cjk + ".pptx", std::string(247 - 5, 'c') + "\xe6\x97\xa5(1).pptx"}},
  };
  for (const Case& c : cases) {
    for (const std::string& expected : c.written) {
      ProgramRun run = runProgram(argvOf({"one.pdf", "-o", c.name.c_str()}), folder.path(), Start::forkedHost);
      SCOPED_TRACE(run.err);
      EXPECT_EQ(run.exit, hostOk);
      EXPECT_LE(expected.size(), 255u);
      EXPECT_EQ(run.out, expected + "\n");
      EXPECT_TRUE(fileExists(folder / expected));
    }
  }
  ProgramRun run = runProgram(argvOf({"one.pdf", "-o", "two\nlines.pptx"}), folder.path(), Start::forkedHost);
  EXPECT_EQ(run.exit, hostOk) << run.err;
  EXPECT_EQ(run.out, "two\\nlines.pptx\n");
  EXPECT_TRUE(fileExists(folder / "two\nlines.pptx"));
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST(EscapedPathLine, ControlBytesAndBackslashesAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain/name.pptx", "plain/name.pptx"},
      {"a\nb", "a\\nb"},
      {"tab\there\r", "tab\\there\\r"},
      {"esc\x1b[31m", "esc\\x1b[31m"},
      {"back\\slash", "back\\\\slash"},
      {"\xe6\x97\xa5", "\xe6\x97\xa5"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedPathLine(c.first), c.second) << c.first;
}

// Runs the host with a pseudo-terminal as its standard input, output and
// error; once it asks for a password, types typed. Gives the exit status
// and everything the terminal showed.
ProgramRun runOnTerminal(const std::vector<std::string>& args, const std::string& folder, const std::string& typed) {
  std::vector<std::string> copies = {PDF2PPTX_PATH};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  ProgramRun run;
  int terminal = -1;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    int status = runHost(static_cast<int>(copies.size()), argv.data());
    fflush(stdout);
    fflush(stderr);
    _exit(status);
  }
  if (pid < 0) return run;
  bool answered = false;
  for (;;) {
    struct pollfd ready = {terminal, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buffer[512];
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the program has closed the terminal
    run.out.append(buffer, static_cast<size_t>(n));
    if (!answered && run.out.find("Password for") != std::string::npos) {
      answered = true;
      if (!typed.empty()) {
        EXPECT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
      }
    }
  }
  close(terminal);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit = WEXITSTATUS(status);
  return run;
}

// How many times the race below is run: $LUMO_RACE_REPEATS when set (20
// for the full check), else 3. Each conversion costs most of a second of
// processor time under the sanitizers, and the folder's tests must stay
// short.
int raceRepeats() {
  const char* value = ::getenv("LUMO_RACE_REPEATS");
  int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : 3;
}

// Conversions that publish to one name at about the same moment, again and
// again: two started together, and a long one started before a short one
// (which finishes first, so the long one finds its name taken). Both
// packages are written and valid, each with its own document's slides, and
// each process prints the path of its own; the one that did not get the
// -o name says so.
TEST(Pdf2pptx, ConversionsToOneNameGiveTwoPackages) {
  CacheFolder cache;
  TempFolder folder;
  writeManyPagePdf(folder / "one.pdf", 1);
  writeManyPagePdf(folder / "two.pdf", 2);
  writeManyPagePdf(folder / "long.pdf", 12);
  struct Pair {
    std::string first, second;
    int firstSlides, secondSlides;
  } pairs[] = {
      {folder / "two.pdf", folder / "one.pdf", 2, 1},
      {folder / "long.pdf", folder / "one.pdf", 12, 1},
  };
  const int repeats = raceRepeats();
  // Pairs run a few at a time, each pair to a name of its own.
  const int kPairsAtOnce = 5;
  std::vector<std::string> packages;
  std::map<std::string, int> expectedSlides;
  int targets = 0;
  for (const Pair& pair : pairs) {
    for (int done = 0; done < repeats; done += kPairsAtOnce) {
      int waveSize = std::min(kPairsAtOnce, repeats - done);
      std::vector<std::string> waveTargets;
      std::vector<std::unique_ptr<HostRun>> started;
      for (int k = 0; k < waveSize; ++k) {
        std::string target = folder / ("deck" + std::to_string(targets++) + ".pptx");
        waveTargets.push_back(target);
        started.emplace_back(new HostRun({pair.first, "-o", target}, folder.path(), Start::forkedHost));
        started.emplace_back(new HostRun({pair.second, "-o", target}, folder.path(), Start::forkedHost));
      }
      for (int k = 0; k < waveSize; ++k) {
        const std::string& target = waveTargets[k];
        ProgramRun runs[] = {started[2 * k]->wait(), started[2 * k + 1]->wait()};
        int slides[] = {pair.firstSlides, pair.secondSlides};
        std::set<std::string> printed;
        for (int r = 0; r < 2; ++r) {
          SCOPED_TRACE(runs[r].err);
          ASSERT_EQ(runs[r].exit, hostOk);
          ASSERT_FALSE(runs[r].out.empty());
          std::string path = runs[r].out.substr(0, runs[r].out.size() - 1);
          printed.insert(path);
          packages.push_back(path);
          expectedSlides[path] = slides[r];
          bool renamed = runs[r].err.find("'" + target + "' exists already: the package was written as '" + path +
                                          "'") != std::string::npos;
          EXPECT_EQ(renamed, path != target);
        }
        EXPECT_EQ(printed.size(), 2u);
        EXPECT_EQ(printed.count(target), 1u);
      }
    }
  }
  std::string problems;
  std::map<std::string, int> slides = checkPackages(packages, problems);
  EXPECT_EQ(slides, expectedSlides) << problems;
  EXPECT_TRUE(cache.leftovers().empty());
}

// On a terminal: an RC4 file's password is asked and opens it, and the
// progress is one line rewritten in place; an AES file is never asked a
// password, with the user password or without one.
TEST(Pdf2pptx, OnATerminal) {
  CacheFolder cache;
  TempFolder folder;
  ASSERT_TRUE(makeAesPdf(folder / "aes128.pdf", 128, "user"));
  ASSERT_TRUE(makeAesPdf(folder / "aes256.pdf", 256, ""));
  std::string rc4 = docFixture("rc4-40.pdf");
  struct Case {
    std::string input;
    const char* typed;
    int exit;
    const char* shown;
  } cases[] = {
      {rc4, "user\n", hostOk, "\r22%\r45%\r67%\r90%\r100%\r\n"},
      {rc4, "wrong\n", hostOpenFailed, "is encrypted and the password does not open it"},
      {folder / "aes128.pdf", "", hostAesEncrypted, "is encrypted with AES, which this program does not support"},
      {folder / "aes256.pdf", "", hostAesEncrypted, "is encrypted with AES, which this program does not support"},
  };
  for (const Case& c : cases) {
    ProgramRun run = runOnTerminal({c.input, "-o", folder / "out.pptx"}, folder.path(), c.typed);
    SCOPED_TRACE(c.input + "\n" + run.out);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_NE(run.out.find(c.shown), std::string::npos);
    EXPECT_EQ(run.out.find("Password for") != std::string::npos, *c.typed != '\0');
    EXPECT_EQ(run.out.find("Error"), std::string::npos);
    // The password is never echoed.
    EXPECT_EQ(run.out.find("user"), std::string::npos);
    std::string output;
    if (c.exit == hostOk) {
      EXPECT_EQ(checkPackage(folder / "out.pptx", 4, output), 0) << output;
    }
    ::unlink((folder / "out.pptx").c_str());
  }
  EXPECT_TRUE(cache.leftovers().empty());
}

TEST(Pdf2pptx, HelpAndVersionGoToStandardOutput) {
  TempFolder folder;
  ProgramRun run = runProgram(argvOf({"--help"}), folder.path());
  EXPECT_EQ(run.exit, 0);
  EXPECT_NE(run.out.find("usage: pdf2pptx INPUT.pdf"), std::string::npos);
  run = runProgram(argvOf({"--version"}), folder.path());
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(::testing::internal::RE::FullMatch(run.out, "pdf2pptx [0-9]+\\.[0-9]+\\.[0-9]+\n")) << run.out;
  EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{});
}

}  // namespace
