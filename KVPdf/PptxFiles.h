// The file operations of the presentation writer: private work folders,
// copying and removing folder trees, writing parts and copying pictures.
// Paths are UTF-8 byte strings with "/" as the separator; no shell and no
// locale are involved anywhere.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// True when something (of any type, a dangling link included) is at path.
bool pathExists(const std::string& path);
// True when path is a folder (following links).
bool isFolder(const std::string& path);

// The per-user base of the writer's work folders: $XDG_CACHE_HOME (when it
// is an absolute path) or ~/.cache, followed by "/lumo2pptx", created with
// its missing parents when needed. When it cannot be made, the temporary
// directory ($TMPDIR, else "/tmp").
std::string getWorkDirectory();

// A fresh folder of mode 0700 under getWorkDirectory, for one conversion
// alone; empty when none could be made.
std::string makePrivateWorkFolder();

// Writes the n bytes at data to the open descriptor fd, again after an
// interrupted or partial write. False on a write error.
bool writeAllToDescriptor(int fd, const char* data, size_t n);

// Writes bytes to path, replacing what was there. False on any failure.
bool writeFileBytes(const std::string& path, const std::string& bytes);

// Copies the folder source to destination, which must not exist yet:
// folders and regular files, every file whole. Links and special files are
// left out. False on any failure.
bool copyFolderTree(const std::string& source, const std::string& destination);

// Removes path: a file, or a folder with everything in it. Links are removed
// themselves, never followed. False when something stays.
bool removeTree(const std::string& path);

// The regular files under folder, as paths relative to it ("ppt/slides/
// slide1.xml"), sorted byte-wise; top-level names that begin with "." are
// left out. False when a folder cannot be read.
bool listPackageFiles(const std::string& folder, std::vector<std::string>& files);

// Copies the picture at source to destination. kMissing when the source
// cannot be opened, kFailed when the copy could not be written.
enum class MediaCopy { kCopied, kMissing, kFailed };
MediaCopy copyMediaFile(const std::string& destination, const std::string& source);

// The type of a picture file by its first bytes: "png", "jpeg", or empty
// when it is neither or cannot be read.
std::string pictureFileType(const std::string& path);
