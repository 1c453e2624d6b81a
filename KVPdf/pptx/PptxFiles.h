// The file operations of the presentation writer beside the general ones of
// FileOperations.h: the files of a package folder and the types of pictures. Paths are UTF-8 byte strings with "/" as the separator.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FileOperations.h"

// The regular files under folder, as paths relative to it ("ppt/slides/
// slide1.xml"), sorted byte-wise; top-level names that begin with "." are
// left out. False when a folder cannot be read.
bool listPackageFiles(const std::string& folder, std::vector<std::string>& files);

// The type of a picture by its first bytes: "png", "jpeg", or empty when it
// is neither.
std::string pictureBytesType(const std::string& bytes);
