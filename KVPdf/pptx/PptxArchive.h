// Packs an assembled package folder into the .pptx archive and publishes it
// at its destination without ever replacing a file.
#pragma once

#include <string>

// Writes a ZIP archive of folder's regular files (paths relative to folder;
// top-level names that begin with "." left out; no folder entries) to a new
// file in destination's folder, then moves it onto destination, or onto
// "(1)", "(2)" ... when that name is taken (PublishPolicy::kNumberedNeverReplace). True
// with the name written in written; false with a reported error, and the
// temporary file removed, on any failure. Nothing that exists is replaced,
// a folder no more than a file.
bool writePackageArchive(const std::string& folder, const std::string& destination, std::string& written);
