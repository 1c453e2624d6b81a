// The page list of a conversion from the range text a user types.
#pragma once

#include <string>
#include <vector>

// Turns a page-range text such as "1-3,5" into a page list ("1,2,3,5,") for
// a document of totalPages pages. Parts are pages or spans "a-b" between
// commas, each from 1 to totalPages, no page twice; false for anything else.
bool CheckInputSelectPages(const std::string& text, int totalPages, std::string& pageList);

// Why CheckInputSelectPages refuses text, as the user is told: "not a page
// list", "pages 1-3 only", "3-1 runs backwards", "page 2 twice"; "" when it
// accepts it.
std::string pageRangeProblem(const std::string& text, int totalPages);

// The pieces of text between the separators, empty ones included: one
// piece more than there are separators.
std::vector<std::string> splitAt(const std::string& text, char separator);
