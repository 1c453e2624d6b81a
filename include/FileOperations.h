// General file operations of the writers and hosts: existence and folder
// tests, the private work folders of a conversion, whole writes, and copying
// and removing folder trees. Paths are UTF-8 byte strings with "/" as the
// separator; no shell and no locale are involved anywhere.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// True when something (of any type, a dangling link included) is at path.
bool pathExists(const std::string& path);
// True when path is a folder (following links).
bool isFolder(const std::string& path);

// What is at path (following links) when a file written whole must not
// take its name: "a folder", "a pipe", "a socket", "a device" or "no file"
// (anything else that is not a regular file). Null when nothing is there
// or a regular file is.
const char* notOwnFileKind(const std::string& path);

// True when the paths a and b (following links) name one file: the same
// device and inode, as a hard link or a link to the file does. False when
// either cannot be looked at.
bool isSameFile(const std::string& a, const std::string& b);

// The user's home folder: $HOME, else the password database's entry, else ".".
std::string homeFolder();

// The per-user base of the work folders: $XDG_CACHE_HOME (when it is an
// absolute path) or ~/.cache, followed by "/lumo2pptx", created with its
// missing parents when needed. When it cannot be made, or this user cannot
// make folders in it (it belongs to another user), the temporary directory
// ($TMPDIR, else "/tmp").
std::string getWorkDirectory();

// A fresh folder of mode 0700 under getWorkDirectory, for one conversion
// alone, named "lumo2pptx-work-" and six letters; in the temporary
// directory when none can be made in the cache folder; empty when none
// could be made in either.
//
// With lockFd, the folder also gets a "lock" file that an open descriptor
// (*lockFd, -1 when it could not be had) holds locked (flock) for as long as
// the caller keeps it open: the lock ends with the process however it ends,
// so a later run's sweep knows the folder's run is gone. The caller closes
// it after removing the folder.
std::string makePrivateWorkFolder(int* lockFd = nullptr);

// A day: a work folder untouched for longer belongs to a run that was killed.
const long kStaleWorkFolderSeconds = 24L * 60 * 60;

// Removes the work folders of this user in the program's own cache folder
// (never in the temporary directory, which other programs share) that no
// conversion has touched for more than maxAgeSeconds (a killed run cannot
// remove its own), and at once those whose "lock" file no process holds
// locked any more (their run was killed); answers how many went. Only
// folders of the program's own name are taken.
int removeStaleWorkFolders(long maxAgeSeconds = kStaleWorkFolderSeconds);

// Makes the folder at path with every missing parent (mode 0777 less the
// file-creation mask). When it cannot be made (a name too long, a file in
// the way, no permission), the folders made on the way are removed again,
// so nothing is left of the attempt. 0, or the error number that stopped
// it; 0 too when the folder is there already.
int makeFolderWhole(const std::string& path);

// Writes the n bytes at data to the open descriptor fd, again after an
// interrupted or partial write. False on a write error.
bool writeAllToDescriptor(int fd, const char* data, size_t n);

// Copies what is left to read from the open descriptor in to out; false on a
// read or write error.
bool copyDescriptor(int in, int out);

// Writes bytes to path, replacing what was there. False on any failure.
bool writeFileBytes(const std::string& path, const std::string& bytes);

// The names in folder other than "." and "..", sorted byte-wise. False when
// the folder cannot be read.
bool folderEntries(const std::string& folder, std::vector<std::string>& names);

// Copies the folder source to destination, which must not exist yet:
// folders and regular files, every file whole. Links and special files are
// left out. False on any failure.
bool copyFolderTree(const std::string& source, const std::string& destination);

// Removes path: a file, or a folder with everything in it. Links are removed
// themselves, never followed. False when something stays.
bool removeTree(const std::string& path);

// Why a write into folder failed, in words for the user: a full device (or
// quota) says "no space left on the device" with the folder, so the user
// knows what to free; other errors their usual text.
std::string writeFailureText(int error, const std::string& folder);
