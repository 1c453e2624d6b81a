// Link targets as the writers put them into their documents.
#pragma once

#include <cstddef>
#include <string>

// A URI with every byte that a URI cannot hold percent-encoded (spaces,
// controls, non-ASCII bytes, '"', '<', '>', '\\', '^', '`', '{', '|', '}', and a
// '%' that does not start an escape). Already encoded text is unchanged.
std::string percentEncodeUri(const std::string& uri);

// The longest link target a writer makes clickable; a longer one is no
// address anyone follows, only a way to make the document huge.
const size_t kMaxLinkTargetBytes = 8192;

// Whether a link target of a page may become a clickable link in a written
// document: an "http", "https", "mailto" or "ftp" address (the scheme in any
// case) and nothing else. Other schemes ("javascript:", "file:", ...),
// targets without a scheme (a path such as "/etc/passwd" or "../x", which a
// reader resolves against the written document's own folder), paths of
// other machines ("//host/share", "\\\\host\\share") and targets over
// kMaxLinkTargetBytes stay plain text: a page must not hand the reader's
// machine anything to run or open.
bool isClickableLinkTarget(const std::string& uri);
