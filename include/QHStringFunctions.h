// Path and folder helpers of the application: splitting file paths, finding a
// free file name and creating folders.
//
// Paths are NUL-terminated byte texts (UTF-8) with "/" as the separator; the
// bytes are taken as they are, whatever characters a name holds. Each
// function that returns a text returns a new buffer, sized to its content,
// that the caller releases with delete[].
//
// A null path is a programming error: it stops the process with a message
// naming the function, this header and the tested expression, in every
// build (release builds included).
#pragma once

// The bytes after the last "/" of szPath, or the whole path when it has none.
char* GetFileNameFromFullPath(const char* szPath);

// The bytes of szPath up to and including its last "/"; empty when it has none.
char* GetDirFromFullPath(const char* szPath);

// The file name of szPath (after its last "/") up to but not including the
// name's last "."; a name without "." is its own title.
char* GetTitleFromFullPath(const char* szPath);

// A path at which nothing exists yet: szFileName itself when it is free,
// otherwise folder + title + "(N)" + extension for the first free N = 1, 2, ...
// (the extension runs from the file name's last "." to its end).
char* RenameFileNameIfExist(const char* szFileName);

// The n-th numbered form of szFileName: folder + title + "(n)" + extension,
// as RenameFileNameIfExist builds it; szFileName itself for n = 0. For a
// caller that tries the names in turn with an operation that refuses a name
// that exists, so that no other writer can take the name between the test
// and the use.
char* NumberedFileName(const char* szFileName, int n);

// When nothing exists at des, creates that folder and every missing parent,
// top down, each with the default permissions (0777 less the umask), by
// direct system calls: no shell is involved, so any name is created exactly
// as given. Failures are not reported: callers test the folder afterwards;
// the result, the error number of the first folder that could not be made
// (0 when none failed), tells them why.
int makeDir(const char* des);
