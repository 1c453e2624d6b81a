#include "app/logic/ConversionMessages.h"

#include <cstring>

#include "FileOperations.h"
#include "document/PdfDocument.h"

const char* const kAesReason = "encrypted with AES, which this program does not support";

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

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
