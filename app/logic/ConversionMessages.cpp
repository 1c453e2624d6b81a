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

}  // namespace

std::string inputFileProblem(const std::string& path, const std::string& shownAs) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "";
    return "cannot open " + quoted(shownAs) + ": " + std::strerror(errno);
  }
  const char* cannotReadTwice = "which cannot be read twice as a PDF file must be: save it to a file first";
  if (S_ISDIR(st.st_mode)) return quoted(shownAs) + " is a folder, not a PDF file";
  if (S_ISFIFO(st.st_mode)) return quoted(shownAs) + " is a pipe, " + cannotReadTwice;
  if (S_ISSOCK(st.st_mode)) return quoted(shownAs) + " is a socket, " + cannotReadTwice;
  if (S_ISCHR(st.st_mode)) return quoted(shownAs) + " is a device, " + cannotReadTwice;
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return quoted(shownAs) + " is not a file";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + quoted(shownAs) + ": " + std::strerror(errno);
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
  if (error != 0) return "cannot read " + quoted(shownAs) + ": " + std::strerror(error);
  if (got == 0) return quoted(shownAs) + " is an empty file, not a PDF file";
  if (PdfDocument::findHeader(head.data(), static_cast<int>(head.size())) < 0)
    return quoted(shownAs) + " is not a PDF file: it has no \"%PDF-\" header";
  return "";
}

bool isDiskFullError(int err) {
#ifdef EDQUOT
  if (err == EDQUOT) return true;
#endif
  return err == ENOSPC;
}

std::string outcomeMessage(int outcome, const ExportStatus& status, const std::string& input,
                           const std::string& destination) {
  // The engine's own words, when it said why.
  std::string because = status.failure.empty() ? std::string() : ": " + status.failure;
  switch (outcome) {
    case exportFinished:
      if (status.cancelled) return "cancelled: nothing was written";
      return "wrote " + quoted(status.written.empty() ? destination : status.written);
    case exportOpenFailed:
      if (status.aesEncrypted) return quoted(input) + " is " + kAesReason;
      if (status.noPages) return quoted(input) + " has no pages";
      switch (status.documentError) {
        case docErrOpenFile:
          return "cannot open " + quoted(input) + ": no such file, or it cannot be read";
        case docErrBadCatalog:
        case docErrDamaged:
          return quoted(input) + " is damaged beyond repair";
        case docErrEncrypted:
          return quoted(input) +
                 " is encrypted and the password does not open it (or its encryption is not supported); "
                 "give the passwords with --password-file FILE, or on the terminal";
        default:
          return "cannot open " + quoted(input);
      }
    case exportTextDeviceFailed:
      return "cannot make the work files of the conversion" + because;
    case exportPackageFailed:
      return "cannot write " + quoted(destination) + because + "; nothing was written";
    case exportNoTextEncoding:
      return "the program's text-encoding data has no UTF-8 map: is the data folder complete?";
    case exportDestinationFailed:
      if (status.destinationNameTooLong)
        return "cannot write " + quoted(destination) +
               ": its name is longer than the 255 bytes a file name can have; nothing was converted";
      return "cannot write into the folder " + quoted(status.destinationFolder) + ": " +
             writeFailureText(status.destinationError, status.destinationFolder) + "; nothing was converted";
    case exportPicturesFailed:
      return "cannot write the page pictures: " + writeFailureText(status.pictureError, status.pictureFolder) +
             "; the conversion stopped, nothing was written";
    case exportSourceChanged:
      return quoted(input) + " was " + status.sourceChange +
             " while it was converted; the conversion stopped, nothing was written";
    default:
      return "the conversion failed";
  }
}
