// Packs an assembled package folder into the .pptx archive.
#pragma once

#include <string>

// Writes a ZIP archive of folder's regular files (paths relative to folder;
// top-level names that begin with "." left out; no folder entries) to a new
// file in destination's folder, then renames it onto destination. The
// destination is replaced whole or left as it was: on any failure the
// temporary file is removed and false is returned. A folder at destination
// is never replaced.
bool writePackageArchive(const std::string& folder, const std::string& destination);
