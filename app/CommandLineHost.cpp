#include "app/CommandLineHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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
#include "app/logic/PageRanges.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"

const char* const kHostUsage =
    "usage: pdf2pptx INPUT.pdf [-o OUTPUT.pptx] [--pages LIST] [--text-only] [--password-file FILE] [--verbose]\n"
    "  -o OUTPUT.pptx         where to write (default: the input's name with .pptx in the current\n"
    "                         folder); a folder takes the input's name; an existing file is never\n"
    "                         replaced: (1), (2) ... is added to the name\n"
    "  --pages LIST           pages and spans to convert, such as 1-3,5 (default: all)\n"
    "  --text-only            text and links only\n"
    "  --password-file FILE   owner password on the first line, user password on the second;\n"
    "                         without it an encrypted file's password is asked on the terminal\n"
    "  --verbose              show the PDF engine's own diagnostics too\n"
    "exit status: 0 written; 2 bad options, page list or password file; 3 not a PDF file, or it\n"
    "  does not open (missing, damaged beyond repair, no page, wrong password); 4 the work files\n"
    "  cannot be made or written (a full disk); 5 the package cannot be written; 6 the\n"
    "  text-encoding data is incomplete; 7 encrypted\n"
    "  with AES, which is not supported; 130 stopped by Ctrl-C, SIGTERM or SIGHUP\n";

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

extern "C" void requestCancel(int) { conversionCancelFlag().store(true); }

// The engine's diagnostics on or off for the life of the object.
class EngineMessages {
 public:
  explicit EngineMessages(bool shown) : wasQuiet(errorsQuiet()) { setErrorsQuiet(!shown); }
  ~EngineMessages() { setErrorsQuiet(wasQuiet); }
  EngineMessages(const EngineMessages&) = delete;
  EngineMessages& operator=(const EngineMessages&) = delete;

 private:
  bool wasQuiet;
};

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
    if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnd = true;
      } else if (arg == "-h" || arg == "--help") {
        options.help = true;
      } else if (arg == "--text-only") {
        options.textOnly = true;
      } else if (arg == "--verbose") {
        options.verbose = true;
      } else if (arg == "-o" || arg == "--pages" || arg == "--password-file") {
        if (i + 1 >= argc) {
          error = "option " + arg + " needs a value";
          return false;
        }
        std::string value = argv[++i];
        std::string& field = arg == "-o" ? options.output : arg == "--pages" ? options.pages : options.passwordFile;
        if (value.empty()) {
          error = "option " + arg + " needs a value";
          return false;
        }
        field = value;
      } else if (arg == "--password" || arg.compare(0, 11, "--password=") == 0) {
        error = "passwords are not taken on the command line: use --password-file FILE or the prompt";
        return false;
      } else {
        error = "unknown option " + arg;
        return false;
      }
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      error = "more than one input file";
      return false;
    }
  }
  if (options.help) return true;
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

std::string packageDestination(const std::string& input, const std::string& output) {
  std::string title = takeBuffer(GetTitleFromFullPath(input.c_str()));
  if (output.empty()) return title + ".pptx";
  if (output.back() == '/') return output + title + ".pptx";
  if (isFolderPath(output)) return output + "/" + title + ".pptx";
  return output;
}

const int CancelOnInterrupt::kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

CancelOnInterrupt::CancelOnInterrupt() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = requestCancel;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a prompt waiting for input sees the interruption. No
  // SA_RESETHAND either: a second signal while the conversion winds down
  // must not kill the process before it has removed its work folder.
  action.sa_flags = 0;
  for (int k = 0; k < 3; ++k) ::sigaction(kSignals[k], &action, &previous[k]);
}

CancelOnInterrupt::~CancelOnInterrupt() {
  for (int k = 0; k < 3; ++k) ::sigaction(kSignals[k], &previous[k], nullptr);
}

namespace {

// "page 3" or "pages 1-3, 5".
std::string pagesText(const std::vector<int>& pages) {
  std::string list;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    list += (list.empty() ? "" : ", ") + std::to_string(pages[i]);
    if (j > i) list += "-" + std::to_string(pages[j]);
    i = j + 1;
  }
  return std::string("page") + (pages.size() > 1 ? "s " : " ") + list;
}

}  // namespace

std::string controlTextMessage(const std::vector<int>& pages) {
  if (pages.empty()) return "";
  return "some text of " + pagesText(pages) +
         " is missing from the slides: its font gives control characters instead of letters";
}

std::string rasterFallbackMessage(const std::vector<int>& pages) {
  if (pages.empty()) return "";
  return "some graphics of " + pagesText(pages) +
         " are too large for pictures of their own: they are shown as parts of the page's image, at a lower "
         "resolution";
}

int hostExitStatus(int outcome, const ExportStatus& status) {
  switch (outcome) {
    case exportFinished:
      return status.cancelled ? hostCancelled : hostOk;
    case exportOpenFailed:
      return status.aesEncrypted ? hostAesEncrypted : hostOpenFailed;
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

int runHost(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (!parseHostOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "pdf2pptx: %s\n%s", error.c_str(), kHostUsage);
    return hostUsage;
  }
  if (options.help) {
    std::fputs(kHostUsage, stdout);
    return hostOk;
  }

  EngineMessages engineMessages(options.verbose);
  conversionCancelFlag().store(false);
  CancelOnInterrupt cancelOnInterrupt;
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
  if (!doc->isOk()) {
    progress.say(outcomeMessage(exportOpenFailed, status, options.input, ""));
    return hostExitStatus(exportOpenFailed, status);
  }

  if (!options.pages.empty() && !CheckInputSelectPages(options.pages, doc->pageCount(), param.pageList)) {
    progress.say(quoted(options.pages) + " is not a page list for a document of " +
                 std::to_string(doc->pageCount()) + " pages (such as 1-3,5)");
    return hostUsage;
  }

  param.dstPath = packageDestination(options.input, options.output);
  int outcome = exportOpenedDocument(param, doc.release(), [&progress](int percent) { progress.report(percent); },
                                     &status);
  int exitStatus = hostExitStatus(outcome, status);
  if (exitStatus != hostOk) {
    progress.say(outcomeMessage(outcome, status, options.input, param.dstPath));
    return exitStatus;
  }
  progress.report(100);
  std::string lostText = controlTextMessage(status.controlTextPages);
  if (!lostText.empty()) progress.say(lostText);
  std::string reduced = rasterFallbackMessage(status.rasterFallbackPages);
  if (!reduced.empty()) progress.say(reduced);
  if (status.written != param.dstPath) {
    progress.say(quoted(param.dstPath) + " exists already: the package was written as " + quoted(status.written));
  }
  progress.end();
  std::printf("%s\n", escapedPathLine(status.written).c_str());
  return exitStatus;
}
