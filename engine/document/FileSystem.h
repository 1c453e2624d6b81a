// The engine's few file-system helpers: the home folder, joining a folder and
// a name, and reading text files line by line whatever their end-of-line
// convention. Paths are ByteStrings with "/" as the separator.
#pragma once

#include <cstdio>

class ByteString;

// The environment variable "HOME" when it is set; otherwise the home folder
// of the user database entry named by "USER", or of the process's real user
// id when "USER" is not set; "." when no entry is found. The caller deletes
// the result.
ByteString* homeFolderPath();

// Joins name onto path in place and returns path. "." leaves the path alone;
// ".." drops the last component ("/a/b" gives "/a", "/a" gives "/", a
// relative path without a "/" gives ".."); any other name is appended after a
// "/" unless the path is empty or already ends with one.
ByteString* appendPathComponent(ByteString* path, const char* name);

// Reads one line of at most size - 1 bytes into buffer and NUL-terminates it.
// LF, CR and CR LF each end a line and stay in the buffer (a CR LF that does
// not fit whole leaves its LF for the next call). Returns buffer, or nullptr
// when nothing was read (end of file, or a buffer too small to hold a byte).
char* readTextLine(char* buffer, int size, FILE* file);
