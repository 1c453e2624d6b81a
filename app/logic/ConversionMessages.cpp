#include "app/logic/ConversionMessages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileOperations.h"
#include "document/PdfDocument.h"

const char* const kAesReason = "encrypted with AES, which this program does not support";

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// "'x' is TEXT", or TEXT alone when the file goes unnamed.
std::string fileIs(const std::string& shownAs, const std::string& text) {
  return shownAs.empty() ? text : quoted(shownAs) + " is " + text;
}

// "cannot open 'x': why", or "cannot be opened: why" unnamed.
std::string cannot(const char* verb, const char* passive, const std::string& shownAs, const std::string& why) {
  return (shownAs.empty() ? std::string("cannot be ") + passive : std::string("cannot ") + verb + " " + quoted(shownAs)) +
         ": " + why;
}

// What is said of a file of st's type that is no file to read a PDF from;
// "" for a regular file or a block device.
std::string typeProblem(const struct stat& st, const std::string& shownAs) {
  const char* cannotReadTwice = "which cannot be read twice as a PDF file must be: save it to a file first";
  if (S_ISDIR(st.st_mode)) return fileIs(shownAs, "a folder, not a PDF file");
  if (S_ISFIFO(st.st_mode)) return fileIs(shownAs, std::string("a pipe, ") + cannotReadTwice);
  if (S_ISSOCK(st.st_mode)) return fileIs(shownAs, std::string("a socket, ") + cannotReadTwice);
  if (S_ISCHR(st.st_mode)) return fileIs(shownAs, std::string("a device, ") + cannotReadTwice);
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return fileIs(shownAs, "not a file");
  return "";
}

}  // namespace

std::string unreadableFileProblem(const std::string& path, const std::string& shownAs) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "";
    return cannot("open", "opened", shownAs, std::strerror(errno));
  }
  return typeProblem(st, shownAs);
}

std::string inputFileProblem(const std::string& path, const std::string& shownAs) {
  std::string problem = unreadableFileProblem(path, shownAs);
  if (!problem.empty()) return problem;
  // Not waiting in the open, should the name have become a pipe since.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Gone since the look at it: the engine's own open says so.
    if (errno == ENOENT) return "";
    return cannot("open", "opened", shownAs, std::strerror(errno));
  }
  struct stat opened;
  if (::fstat(fd, &opened) == 0) {
    problem = typeProblem(opened, shownAs);
    if (!problem.empty()) {
      ::close(fd);
      return problem;
    }
  }
  // The engine reads the same bytes and counts the end of the file as 0xff.
  std::string head(PdfDocument::headerSearchLength, '\xff');
  size_t got = 0;
  int error = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd, &head[got], head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (error != 0) return cannot("read", "read", shownAs, std::strerror(error));
  if (got == 0) return fileIs(shownAs, "an empty file, not a PDF file");
  if (PdfDocument::findHeader(head.data(), static_cast<int>(head.size())) < 0)
    return fileIs(shownAs, "not a PDF file: it has no \"%PDF-\" header");
  return "";
}

bool isDiskFullError(int err) {
#ifdef EDQUOT
  if (err == EDQUOT) return true;
#endif
  return err == ENOSPC;
}

bool failureSaysDiskFull(const std::string& failure, std::string& folder) {
  folder.clear();
  // The writers say a full disk in writeFailureText's words, the folder
  // quoted last.
  std::string marker = writeFailureText(ENOSPC, "");
  marker.resize(marker.size() - 1);
  size_t at = failure.find(marker);
  if (at == std::string::npos) return false;
  size_t start = at + marker.size();
  size_t end = failure.rfind('\'');
  if (end != std::string::npos && end >= start) folder = failure.substr(start, end - start);
  return true;
}

std::string pageListText(const std::vector<int>& pages) {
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

std::string lostContentMessage(const std::vector<int>& pages) {
  if (pages.empty()) return "";
  return "the content of " + pageListText(pages) + " cannot be read (the file is cut short or damaged): " +
         (pages.size() > 1 ? "they are" : "it is") + " converted blank";
}

std::string diskFullText(const std::string& folder, bool workFolder) {
  return std::string("disk holding ") + (workFolder ? "the program's work folder " : "") + quoted(folder) + " is full";
}

namespace {

// The package writer's reason without the package's name, which its
// message repeats ("Cannot write the package 'x.pptx': no space left ...").
std::string writerReason(const std::string& failure, const std::string& destination) {
  std::string named = quoted(destination) + ": ";
  size_t at = destination.empty() ? std::string::npos : failure.find(named);
  return at == std::string::npos ? failure : failure.substr(at + named.size());
}

// The last part of a path ("Board 2026" of "/home/u/Board 2026/"); the
// path itself when it has no other.
std::string lastPart(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  std::string part = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  return part.empty() ? trimmed : part;
}

// What a failed write met, as a row says it: a full disk in two words,
// without the folder that the row names apart.
std::string writeProblem(int error) { return isDiskFullError(error) ? "disk full" : std::strerror(error); }

// text with each quoted path ('/a/b/c') cut to its last part ('c'): a
// row's cell has room for what happened, not for a path.
std::string lastPartsOfPaths(const std::string& text) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t open = text.find("'/", at);
    size_t close = open == std::string::npos ? std::string::npos : text.find('\'', open + 1);
    if (close == std::string::npos) break;
    out += text.substr(at, open - at) + quoted(lastPart(text.substr(open + 1, close - open - 1)));
    at = close + 1;
  }
  return out + text.substr(at);
}

// An outcome's words, naming input and destination when named, else said
// of the file without its name, and of a folder by its last part after
// what happened.
std::string outcomeWords(int outcome, const ExportStatus& status, const std::string& input,
                         const std::string& destination, bool named) {
  // The engine's own words, when it said why.
  std::string because = status.failure.empty() ? std::string() : ": " + status.failure;
  switch (outcome) {
    case exportFinished:
      if (status.cancelled) return "cancelled: nothing was written";
      return "wrote " + quoted(status.written.empty() ? destination : status.written);
    case exportOpenFailed:
      if (status.aesEncrypted) return named ? quoted(input) + " is " + kAesReason : kAesReason;
      if (status.noPages) return named ? quoted(input) + " has no pages" : "it has no pages";
      switch (status.documentError) {
        case docErrOpenFile:
          return (named ? "cannot open " + quoted(input) + ": " : std::string()) +
                 "no such file, or it cannot be read";
        case docErrBadCatalog:
        case docErrDamaged:
          return fileIs(named ? input : "", "damaged beyond repair");
        case docErrEncrypted:
          return fileIs(named ? input : "",
                        "encrypted and the password does not open it (or its encryption is not supported)") +
                 (named ? "; give the passwords with --password-file FILE, or on the terminal" : "");
        default:
          return named ? "cannot open " + quoted(input) : "it cannot be opened";
      }
    case exportTextDeviceFailed:
      return "cannot make the work files of the conversion" + (named ? because : lastPartsOfPaths(because));
    case exportPackageFailed: {
      std::string why = writerReason(status.failure, destination);
      if (!why.empty()) why = ": " + (named ? why : lastPartsOfPaths(why));
      return named ? "cannot write " + quoted(destination) + why + "; nothing was written"
                   : "the package cannot be written" + why;
    }
    case exportNoTextEncoding:
      return "the program's text-encoding data has no UTF-8 map: is the data folder complete?";
    case exportDestinationFailed:
      if (status.destinationNameTooLong)
        return named ? "cannot write " + quoted(destination) +
                           ": its name is longer than the 255 bytes a file name can have; nothing was converted"
                     : "the name of its .pptx is longer than the 255 bytes a file name can have";
      if (!named)
        return "cannot write into its folder: " + writeProblem(status.destinationError) + " (" +
               quoted(lastPart(status.destinationFolder)) + ")";
      return "cannot write into the folder " + quoted(status.destinationFolder) + ": " +
             writeFailureText(status.destinationError, status.destinationFolder) + "; nothing was converted";
    case exportPicturesFailed:
      // The pictures go nowhere but into the program's work folder.
      if (!named)
        return "cannot write the page pictures: " + writeProblem(status.pictureError) + " (the program's work folder)";
      return "cannot write the page pictures: " + writeFailureText(status.pictureError, status.pictureFolder) +
             "; the conversion stopped, nothing was written";
    case exportSourceChanged:
      return (named ? quoted(input) : std::string("it")) + " was " + status.sourceChange + " while it was converted" +
             (named ? "; the conversion stopped, nothing was written" : "");
    default:
      return "the conversion failed";
  }
}

}  // namespace

std::string outcomeMessage(int outcome, const ExportStatus& status, const std::string& input,
                           const std::string& destination) {
  return outcomeWords(outcome, status, input, destination, true);
}

std::string outcomeReason(int outcome, const ExportStatus& status, const std::string& destination) {
  return outcomeWords(outcome, status, "", destination, false);
}
