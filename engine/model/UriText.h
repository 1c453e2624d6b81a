// Link targets as the writers put them into their documents.
#pragma once

#include <string>

// A URI with every byte that a URI cannot hold percent-encoded (spaces,
// controls, non-ASCII bytes, '"', '<', '>', '\\', '^', '`', '{', '|', '}', and a
// '%' that does not start an escape). Already encoded text is unchanged.
std::string percentEncodeUri(const std::string& uri);
