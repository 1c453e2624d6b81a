// The file operations of the presentation writer beside the general ones of
// FileOperations.h: the files of a package folder, pictures copied into it
// and their types. Paths are UTF-8 byte strings with "/" as the separator.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FileOperations.h"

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
