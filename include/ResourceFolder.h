// The program's data folder (it holds textencode.bundle), found at run time.
#pragma once

#include <string>

// The environment variable that overrides the data folder (tests use it).
extern const char* const kDataFolderVariable;

// The first of: $LUMO2PPTX_DATA_DIR when set and non-empty; the folder
// "share/lumo2pptx" beside the executable's own folder (installed tree:
// bin/ and share/ side by side) when it exists; the build tree's data folder
// fixed at configure time. Never empty.
std::string applicationDataFolder();

// The folder of the running executable's own file, or "" when it cannot be
// read.
std::string executableFolder();
