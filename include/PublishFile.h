// Publishing a file whole: its bytes go into a temporary file beside the
// destination, are flushed, and only then is the file moved onto its name,
// so that no reader ever sees part of it. What happens when the name is
// taken is the caller's named policy.
#pragma once

#include <functional>
#include <string>

enum class PublishPolicy {
  // Never replace anything: a taken name makes the file "(1)", "(2)" ...
  // (NumberedFileName), chosen by the move itself, so two writers never get
  // the same name and neither replaces a file the other wrote meanwhile.
  kNumberedNeverReplace,
  // Replace the regular file at the name; a link is written through to the
  // file it leads to. A folder, device, pipe or socket there, or a link
  // that leads nowhere, makes it fail before anything is written.
  kReplace,
};

// The ways of moving a finished file onto a name that each fail when the
// name exists: renameat2 with RENAME_NOREPLACE; a hard link and the removal
// of the old name, where the file system lacks that; a copy into a file
// created exclusively, where it has no hard links either.
enum class NoReplaceMove { rename, link, copy };

// Creates a new file of this process alone in destination's folder
// (".lumo2pptx.XXXXXXXX.part", short whatever the destination's name); its
// descriptor with the name in path, or -1 with errno set.
int createTemporaryBeside(const std::string& destination, std::string& path);

// Whether a file can be made in folder: a scratch file is made there and
// removed at once (permissions do not tell: the superuser passes them, a
// read-only or special file system does not). 0, or the error number that
// stops it.
int checkFolderTakesFile(const std::string& folder);

// Moves temporary onto destination under policy. For kNumberedNeverReplace
// first is the way tried first; the later ways take over when the file
// system lacks it. Gives the name written, or "" with error set (temporary
// is then left to the caller).
std::string publishFile(const std::string& temporary, const std::string& destination, PublishPolicy policy,
                        int& error, NoReplaceMove first = NoReplaceMove::rename);

// Takes one piece of the file's bytes and writes it; the piece is emptied.
// False when the write failed.
using FileDrain = std::function<bool(std::string&)>;

// Where writeFileWhole stopped.
enum class PublishStep { kDone, kCreate, kWrite, kMove };

// Writes a file whole: produce hands its bytes to the drain in pieces, into
// a temporary beside destination, which is flushed and published under
// policy. kDone with the name in written; otherwise the step that failed
// with error set, the temporary removed and nothing at any name.
PublishStep writeFileWhole(const std::string& destination, PublishPolicy policy,
                           const std::function<bool(const FileDrain&)>& produce, std::string& written, int& error);

// The same for a producer that writes into the open temporary itself (and
// may seek in it), such as an archive library; errno tells why it failed.
PublishStep writeFileWholeToDescriptor(const std::string& destination, PublishPolicy policy,
                                       const std::function<bool(int fd)>& produce, std::string& written, int& error);
