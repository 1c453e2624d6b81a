#include "app/CommandLineHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "FileOperations.h"
#include "KVPdf/ExportWord.h"
#include "QHStringFunctions.h"
#include "app/logic/ConversionMessages.h"
#include "app/logic/EngineQuiet.h"
#include "app/logic/PageRanges.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"

const char* const kHostUsage =
    "usage: pdf2pptx INPUT.pdf [-o OUTPUT.pptx] [--pages LIST] [--text-only] [--password-file FILE] [--verbose]\n"
    "       pdf2pptx --help | --version\n"
    "  -o OUTPUT.pptx         where to write (default: the input's name with .pptx in the current\n"
    "                         folder); a folder takes the input's name; an existing file is never\n"
    "                         replaced: (1), (2) ... is added to the name. Only a file is written:\n"
    "                         not '-' (standard output), a device, a pipe or a socket\n"
    "  --pages LIST           pages and spans to convert, such as 1-3,5 (default: all)\n"
    "  --text-only            text and links only\n"
    "  --password-file FILE   the password on the first line (owner or user password: each line\n"
    "                         is tried as both), a second password on the second; without it an\n"
    "                         encrypted file's password is asked on the terminal\n"
    "  --verbose              show the PDF engine's own diagnostics too\n"
    "  --version              print the program's version\n"
    "  a long option takes its value after a space or after '=' (--pages=1-3)\n"
    "exit status: 0 written; 2 bad options, page list or password file; 3 not a PDF file, or it\n"
    "  does not open (missing, damaged beyond repair, no pages, wrong password), or it changed\n"
    "  while it was converted; 4 the work files cannot be made or written (a full disk); 5 the\n"
    "  package cannot be written (or the output is not a file); 6 the text-encoding data is\n"
    "  incomplete; 7 encrypted with AES, which is not supported; 8 standard output cannot be\n"
    "  written (a package written is kept and named on standard error); 130 stopped by Ctrl-C,\n"
    "  SIGTERM or SIGHUP\n";

#ifndef LUMO_VERSION
#define LUMO_VERSION "unknown"
#endif
const char* const kHostVersion = LUMO_VERSION;

namespace {

// The longest password file read; a password is at most 32 bytes.
const size_t kPasswordFileLimit = 4096;

std::string takeBuffer(char* text) {
  std::string s(text);
  delete[] text;
  return s;
}

bool isFolderPath(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The percentages on standard error: on a terminal one line rewritten in
// place, elsewhere (a pipe, a log file) one line each. Messages end the
// line in place first.
class ProgressLine {
 public:
  explicit ProgressLine(bool inPlace) : inPlace(inPlace) {}
  ~ProgressLine() { end(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void report(int percent) {
    if (inPlace) {
      std::fprintf(stderr, "\r%d%%", percent);
      open = true;
    } else {
      std::fprintf(stderr, "%d%%\n", percent);
    }
    std::fflush(stderr);
  }
  void say(const std::string& message) {
    end();
    std::fprintf(stderr, "pdf2pptx: %s\n", message.c_str());
  }
  void end() {
    if (open) std::fputc('\n', stderr);
    open = false;
  }

 private:
  bool inPlace;
  bool open = false;
};

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error) {
  options = HostOptions();
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      if (!options.input.empty()) {
        error = "more than one input file";
        return false;
      }
      options.input = arg;
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // "--name=value" is "--name value".
    std::string name = arg;
    bool inlineValue = false;
    std::string value;
    size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      inlineValue = true;
    }
    if (name == "--password") {
      error = "passwords are not taken on the command line: use --password-file FILE or the prompt";
      return false;
    }
    bool* flag = name == "-h" || name == "--help" ? &options.help
                 : name == "--version"            ? &options.version
                 : name == "--text-only"          ? &options.textOnly
                 : name == "--verbose"            ? &options.verbose
                                                  : nullptr;
    if (flag) {
      if (inlineValue) {
        error = "option " + name + " takes no value";
        return false;
      }
      *flag = true;
      continue;
    }
    if (name != "-o" && name != "--pages" && name != "--password-file") {
      error = "unknown option " + name;
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (value.empty()) {
      error = "option " + name + " needs a value";
      return false;
    }
    if (name == "-o" && value == "-") {
      error = "a package cannot be written to standard output (-o -): give a file or folder name";
      return false;
    }
    std::string& field = name == "-o" ? options.output : name == "--pages" ? options.pages : options.passwordFile;
    field = value;
  }
  if (options.help || options.version) return true;
  if (options.input.empty()) {
    error = "no input file";
    return false;
  }
  return true;
}

bool readPasswordFile(const std::string& path, std::string& owner, std::string& user, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read the password file '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::string bytes;
  char buffer[1024];
  bool ok = true;
  while (bytes.size() < kPasswordFileLimit) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the password file '" + path + "': " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) return false;
  std::vector<std::string> lines = splitAt(bytes, '\n');
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  owner = lines[0];
  user = lines.size() > 1 ? lines[1] : std::string();
  return true;
}

std::string inputProblem(const std::string& path) { return inputFileProblem(path, path); }

bool promptPassword(const std::string& prompt, std::string& password) {
  password.clear();
  if (!::isatty(STDIN_FILENO)) return false;
  struct termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  // Echo goes off before the prompt shows: what is typed once it shows is
  // neither echoed nor flushed away.
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return false;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  bool ok = true;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR && !conversionCancelFlag().load()) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0 || c == '\n') break;
    password.push_back(c);
  }
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!ok) std::fputc('\n', stderr);
  return ok;
}

std::string escapedPathLine(const std::string& path) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : path) {
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (b < 0x20 || b == 0x7f) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string destinationProblem(const std::string& destination) {
  struct stat st;
  if (::stat(destination.c_str(), &st) != 0) return "";
  const char* what = notOwnFileKind(destination);
  // /dev/stdout of a program whose output goes into a file is that file.
  static const char* const kStreams[3] = {"this program's standard input", "this program's standard output",
                                          "this program's standard error"};
  for (int fd = 0; !what && fd < 3; ++fd) {
    struct stat stream;
    if (::fstat(fd, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino) what = kStreams[fd];
  }
  if (!what) return "";
  return "cannot write the package to " + quoted(destination) + ": it is " + what +
         ", and a package is written only to a file of its own; nothing was converted";
}

std::string packageDestination(const std::string& input, const std::string& output) {
  std::string title = takeBuffer(GetTitleFromFullPath(input.c_str()));
  if (output.empty()) return title + ".pptx";
  if (output.back() == '/') return output + title + ".pptx";
  if (isFolderPath(output)) return output + "/" + title + ".pptx";
  return output;
}

std::string controlTextMessage(const std::vector<int>& pages) {
  if (pages.empty()) return "";
  return "some text of " + pageListText(pages) +
         " is missing from the slides: its font gives control characters instead of letters";
}

std::string rasterFallbackMessage(const std::vector<int>& pages) {
  if (pages.empty()) return "";
  return "some graphics of " + pageListText(pages) +
         " are too large for pictures of their own: they are shown as parts of the page's image, at a lower "
         "resolution";
}

int hostExitStatus(int outcome, const ExportStatus& status) {
  switch (outcome) {
    case exportFinished:
      return status.cancelled ? hostCancelled : hostOk;
    case exportOpenFailed:
      return status.aesEncrypted ? hostAesEncrypted : hostOpenFailed;
    case exportSourceChanged:
      return hostOpenFailed;
    case exportTextDeviceFailed:
    case exportPicturesFailed:
      return hostNoWorkFiles;
    case exportPackageFailed:
    case exportDestinationFailed:
      return hostWriteFailed;
    case exportNoTextEncoding:
      return hostNoEncoding;
    default:
      return hostWriteFailed;
  }
}

namespace {

// A standard stream that is closed when the program starts is held open on
// /dev/null for the run, so that no file the conversion opens takes its
// number (and gets the progress or the path written into it). The output's
// absence is remembered: the path that cannot be printed is then reported.
class StandardStreamsHeld {
 public:
  StandardStreamsHeld() {
    for (int fd = 0; fd < 3; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      closed[fd] = true;
      int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
  bool outputClosed() const { return closed[1]; }

 private:
  bool closed[3] = {false, false, false};
};

// Prints text on standard output; false, with the reason in why, when it
// did not get there whole.
bool printOnOutput(const std::string& text, bool outputClosed, std::string& why) {
  if (outputClosed) {
    why = "it is closed";
    return false;
  }
  // A pipe whose reader has gone fails the write (SIGPIPE is ignored for
  // the run): said as such, like any other failed write.
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0) ok = false;
  if (!ok) why = errno != 0 ? std::strerror(errno) : "the write failed";
  return ok;
}

// SIGPIPE ignored for the life of the object. A reader of the messages
// that goes away (`pdf2pptx IN.pdf 2>&1 | head -1`) must not end the
// conversion without a word and leave its work folder behind: a progress
// line or message that cannot be written is dropped, and a path that cannot
// be printed is a failed write with a status of its own.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved = ::sigaction(SIGPIPE, &ignore, &previous) == 0;
  }
  ~PipeSignalIgnored() {
    if (saved) ::sigaction(SIGPIPE, &previous, nullptr);
  }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  struct sigaction previous;
  bool saved = false;
};

// The conversion of the input the options name, with its messages;
// answers the exit status.
int convertInput(const HostOptions& options, const StandardStreamsHeld& streams) {
  std::string error;
  EngineQuiet engineMessages(options.verbose);
  // With --verbose the engine's lines come between the percentages, so
  // each percentage keeps a line of its own.
  ProgressLine progress(::isatty(STDERR_FILENO) && !options.verbose);

  std::string problem = inputProblem(options.input);
  if (!problem.empty()) {
    progress.say(problem);
    return hostOpenFailed;
  }

  EXP_WORD_PARAM param;
  param.srcPath = options.input;
  param.mode = options.textOnly ? 0 : 1;
  if (!options.passwordFile.empty() &&
      !readPasswordFile(options.passwordFile, param.ownerPassword, param.userPassword, error)) {
    progress.say(error);
    return hostUsage;
  }

  // The document is opened once here and handed to the conversion; only a
  // password typed at the prompt opens it a second time.
  std::unique_ptr<PdfDocument> doc(openExportDocument(param));
  ExportStatus status;
  status.documentError = doc->errorCode();
  status.aesEncrypted = isAesEncrypted(doc.get());
  bool locked = !doc->isOk() && status.documentError == docErrEncrypted && !status.aesEncrypted;
  if (locked && options.passwordFile.empty()) {
    std::string password;
    if (promptPassword("Password for " + quoted(options.input) + ": ", password)) {
      param.ownerPassword = password;
      param.userPassword = password;
      doc.reset(openExportDocument(param));
      status.documentError = doc->errorCode();
    } else if (conversionCancelFlag().load()) {
      progress.say("cancelled: nothing was written");
      return hostCancelled;
    }
  }
  // Stopped while a damaged file's table was rebuilt.
  if (!doc->isOk() && doc->wasStopped()) {
    progress.say("cancelled: nothing was written");
    return hostCancelled;
  }
  if (!doc->isOk()) {
    progress.say(outcomeMessage(exportOpenFailed, status, options.input, ""));
    return hostExitStatus(exportOpenFailed, status);
  }

  // A document without pages is the driver's to report; it has no page
  // list to take.
  if (!options.pages.empty() && doc->pageCount() > 0 &&
      !CheckInputSelectPages(options.pages, doc->pageCount(), param.pageList)) {
    std::string why = pageRangeProblem(options.pages, doc->pageCount());
    progress.say("--pages " + quoted(options.pages) + ": " + why + (why == "not a page list" ? " (such as 1-3,5)" : ""));
    return hostUsage;
  }

  param.dstPath = packageDestination(options.input, options.output);
  problem = destinationProblem(param.dstPath);
  if (!problem.empty()) {
    progress.say(problem);
    return hostWriteFailed;
  }
  int outcome = exportOpenedDocument(param, doc.release(), [&progress](int percent) { progress.report(percent); },
                                     &status);
  int exitStatus = hostExitStatus(outcome, status);
  if (exitStatus != hostOk) {
    progress.say(outcomeMessage(outcome, status, options.input, param.dstPath));
    return exitStatus;
  }
  progress.report(100);
  std::string lostContent = lostContentMessage(status.lostContentPages);
  if (!lostContent.empty()) progress.say(lostContent);
  std::string lostText = controlTextMessage(status.controlTextPages);
  if (!lostText.empty()) progress.say(lostText);
  std::string reduced = rasterFallbackMessage(status.rasterFallbackPages);
  if (!reduced.empty()) progress.say(reduced);
  if (status.written != param.dstPath) {
    progress.say(quoted(param.dstPath) + " exists already: the package was written as " + quoted(status.written));
  }
  progress.end();
  // The package is sound and stays: only its name did not reach the caller,
  // who learns it here instead.
  if (!printOnOutput(escapedPathLine(status.written) + "\n", streams.outputClosed(), error)) {
    progress.say("the package was written as " + quoted(status.written) +
                 ", but its path cannot be printed on standard output: " + error);
    return hostOutputFailed;
  }
  return exitStatus;
}

}  // namespace

int runHost(int argc, char** argv) {
  PipeSignalIgnored pipeSignalIgnored;
  StandardStreamsHeld streams;
  HostOptions options;
  std::string error;
  if (!parseHostOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "pdf2pptx: %s\n%s", error.c_str(), kHostUsage);
    return hostUsage;
  }
  if (options.help || options.version) {
    std::string text = options.help ? kHostUsage : std::string("pdf2pptx ") + kHostVersion + "\n";
    if (printOnOutput(text, streams.outputClosed(), error)) return hostOk;
    std::fprintf(stderr, "pdf2pptx: cannot print on standard output: %s\n", error.c_str());
    return hostOutputFailed;
  }
  conversionCancelFlag().store(false);
  CancelOnInterrupt cancelOnInterrupt;
  int status = convertInput(options, streams);
  // A stop that was obeyed is not undone by another one that comes after
  // the clean-up, just before the program ends: it ends as stopped.
  if (status == hostCancelled) blockStopSignals();
  return status;
}
