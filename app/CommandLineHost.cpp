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
#include <set>
#include <vector>

#include "KVPdf/ExportWord.h"
#include "QHStringFunctions.h"
#include "app/logic/PageRanges.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"

const char* const kHostUsage =
    "usage: pdf2pptx INPUT.pdf [-o OUTPUT.pptx] [--pages LIST] [--text-only] [--password-file FILE]\n"
    "  -o OUTPUT.pptx         where to write (default: the input's name with .pptx in the current\n"
    "                         folder); a folder takes the input's name; an existing file is never\n"
    "                         replaced: (1), (2) ... is added to the name\n"
    "  --pages LIST           pages and spans to convert, such as 1-3,5 (default: all)\n"
    "  --text-only            text and links only\n"
    "  --password-file FILE   owner password on the first line, user password on the second;\n"
    "                         without it an encrypted file's password is asked on the terminal\n";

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

void printProgress(int percent) { std::fprintf(stderr, "%d%%\n", percent); }

// The host's look at the document before the conversion says nothing: the
// conversion reports what is wrong with the file, once.
class QuietErrors {
 public:
  QuietErrors() : wasQuiet(errorsQuiet()) { setErrorsQuiet(true); }
  ~QuietErrors() { setErrorsQuiet(wasQuiet); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  bool wasQuiet;
};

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

bool promptPassword(const std::string& prompt, std::string& password) {
  password.clear();
  if (!::isatty(STDIN_FILENO)) return false;
  struct termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return false;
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

std::string packageDestination(const std::string& input, const std::string& output) {
  std::string title = takeBuffer(GetTitleFromFullPath(input.c_str()));
  std::string path;
  if (output.empty()) {
    path = title + ".pptx";
  } else if (output.back() == '/' || isFolderPath(output)) {
    path = output + (output.back() == '/' ? "" : "/") + title + ".pptx";
  } else {
    path = output;
  }
  return takeBuffer(RenameFileNameIfExist(path.c_str()));
}

CancelOnInterrupt::CancelOnInterrupt() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = requestCancel;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a prompt waiting for input sees the interruption.
  action.sa_flags = SA_RESETHAND;
  ::sigaction(SIGINT, &action, &previous);
}

CancelOnInterrupt::~CancelOnInterrupt() { ::sigaction(SIGINT, &previous, nullptr); }

std::string outcomeMessage(int outcome, const ExportStatus& status, const std::string& input,
                           const std::string& destination) {
  switch (outcome) {
    case exportFinished:
      if (status.cancelled) return "cancelled: nothing was written";
      return "wrote '" + destination + "'";
    case exportOpenFailed:
      switch (status.documentError) {
        case docErrOpenFile:
          return "cannot open '" + input + "': no such file, or it cannot be read";
        case docErrBadCatalog:
        case docErrDamaged:
          return "'" + input + "' is damaged beyond repair";
        case docErrEncrypted:
          return "'" + input +
                 "' is encrypted and the password does not open it (or its encryption is not supported); "
                 "give the passwords with --password-file FILE, or on the terminal";
        default:
          return "cannot open '" + input + "'";
      }
    case exportTextDeviceFailed:
      return "cannot make the work files of the conversion (see the message above)";
    case exportPackageFailed:
      return "cannot write '" + destination + "' (see the message above); nothing was written";
    case exportNoTextEncoding:
      return "the program's text-encoding data has no UTF-8 map: is the data folder complete?";
    default:
      return "the conversion failed";
  }
}

std::string controlTextMessage(const std::vector<int>& pages) {
  if (pages.empty()) return "";
  std::string list;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    list += (list.empty() ? "" : ", ") + std::to_string(pages[i]);
    if (j > i) list += "-" + std::to_string(pages[j]);
    i = j + 1;
  }
  return std::string("some text of page") + (pages.size() > 1 ? "s " : " ") + list +
         " is missing from the slides: its font gives control characters instead of letters";
}

int hostExitStatus(int outcome, const ExportStatus& status) {
  switch (outcome) {
    case exportFinished:
      return status.cancelled ? hostCancelled : hostOk;
    case exportOpenFailed:
      return hostOpenFailed;
    case exportTextDeviceFailed:
      return hostNoWorkFiles;
    case exportPackageFailed:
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

  conversionCancelFlag().store(false);
  CancelOnInterrupt cancelOnInterrupt;

  EXP_WORD_PARAM param;
  param.srcPath = options.input;
  param.mode = options.textOnly ? 0 : 1;
  if (!options.passwordFile.empty()) {
    if (!readPasswordFile(options.passwordFile, param.ownerPassword, param.userPassword, error)) {
      std::fprintf(stderr, "pdf2pptx: %s\n", error.c_str());
      return hostUsage;
    }
  } else {
    bool locked;
    {
      QuietErrors quiet;
      locked = IsEncrypt(param);
    }
    std::string password;
    if (locked && promptPassword("Password for '" + options.input + "': ", password)) {
      param.ownerPassword = password;
      param.userPassword = password;
    } else if (locked && conversionCancelFlag().load()) {
      std::fprintf(stderr, "pdf2pptx: cancelled: nothing was written\n");
      return hostCancelled;
    }
  }

  if (!options.pages.empty()) {
    int pageCount;
    {
      QuietErrors quiet;
      pageCount = getNumPages(param);
    }
    // A document that does not open is reported by the conversion itself.
    if (pageCount >= 0 && !CheckInputSelectPages(options.pages, pageCount, param.pageList)) {
      std::fprintf(stderr, "pdf2pptx: '%s' is not a page list for a document of %d pages (such as 1-3,5)\n",
                   options.pages.c_str(), pageCount);
      return hostUsage;
    }
  }

  param.dstPath = packageDestination(options.input, options.output);
  ExportStatus status;
  int outcome = DllExportWord(param, printProgress, &status);
  int exitStatus = hostExitStatus(outcome, status);
  if (exitStatus == hostOk) {
    std::string lostText = controlTextMessage(status.controlTextPages);
    if (!lostText.empty()) std::fprintf(stderr, "pdf2pptx: %s\n", lostText.c_str());
    printProgress(100);
    std::printf("%s\n", param.dstPath.c_str());
  } else {
    std::fprintf(stderr, "pdf2pptx: %s\n", outcomeMessage(outcome, status, options.input, param.dstPath).c_str());
  }
  return exitStatus;
}
