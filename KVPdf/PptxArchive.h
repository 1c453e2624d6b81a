// Packs an assembled package folder into the .pptx archive and publishes it
// at its destination without ever replacing a file.
#pragma once

#include <string>

// Writes a ZIP archive of folder's regular files (paths relative to folder;
// top-level names that begin with "." left out; no folder entries) to a new
// file in destination's folder, then moves it onto destination, or onto
// "(1)", "(2)" ... when that name is taken (publishWithoutReplacing). True
// with the name written in written; false with a reported error, and the
// temporary file removed, on any failure. Nothing that exists is replaced,
// a folder no more than a file.
bool writePackageArchive(const std::string& folder, const std::string& destination, std::string& written);

// Whether a package can be published at destination: a scratch file is made
// in its folder and removed at once. 0, or the error number that stops it.
int checkPackageFolder(const std::string& destination);

// The ways of moving a finished file onto a name that each fail when the
// name exists: renameat2 with RENAME_NOREPLACE; a hard link and the removal
// of the old name, where the file system lacks that; a copy into a file
// created exclusively, where it has no hard links either.
enum class NoReplaceMove { rename, link, copy };

// Moves temporary onto destination or, while the name tried exists, onto
// the next numbered name (NumberedFileName 1, 2, ...). The name is taken by
// the move itself, so two writers never get the same one and neither
// replaces a file another wrote meanwhile. first is the way tried first;
// the later ways take over when the file system lacks it. Gives the name
// written, or "" with error set (temporary is then left to the caller).
std::string publishWithoutReplacing(const std::string& temporary, const std::string& destination, int& error,
                                    NoReplaceMove first = NoReplaceMove::rename);
