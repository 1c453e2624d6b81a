#include "app/logic/PageRanges.h"

#include <climits>
#include <set>

namespace {

// The value of a run of digits, INT_MAX + 1 for anything larger than an int.
long long digitsValue(const std::string& digits) {
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return static_cast<long long>(INT_MAX) + 1;
  }
  return value;
}

// A part or sub-part: non-empty, first digit 1 to 9.
bool startsWithPageDigit(const std::string& piece) { return !piece.empty() && piece[0] >= '1' && piece[0] <= '9'; }

}  // namespace

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

namespace {

// Parses text for a document of totalPages pages: the page list, or false
// with the reason in problem.
bool parsePageRange(const std::string& text, int totalPages, std::string& pageList, std::string& problem) {
  const std::string notAList = "not a page list";
  const std::string beyond =
      totalPages == 1 ? std::string("page 1 only") : "pages 1-" + std::to_string(totalPages) + " only";
  if (text.empty() || text[0] == '-') {
    problem = notAList;
    return false;
  }
  for (char c : text) {
    if (!(c >= '0' && c <= '9') && c != ',' && c != '-') {
      problem = notAList;
      return false;
    }
  }
  std::set<int> pages;
  for (const std::string& part : splitAt(text, ',')) {
    std::vector<std::string> bounds = splitAt(part, '-');
    for (const std::string& bound : bounds) {
      if (bound.empty()) {
        problem = notAList;
        return false;
      }
      // A leading 0 is refused: "0" is no page, "01" no way to write one.
      if (!startsWithPageDigit(bound)) {
        problem = digitsValue(bound) == 0 ? beyond : notAList;
        return false;
      }
      long long value = digitsValue(bound);
      if (value < 1 || value > totalPages) {
        problem = beyond;
        return false;
      }
    }
    // Only the first two bounds of "a-b-c" make the span; the rest are
    // checked above and otherwise ignored.
    int first = static_cast<int>(digitsValue(bounds[0]));
    int last = bounds.size() > 1 ? static_cast<int>(digitsValue(bounds[1])) : first;
    if (last < first) {
      problem = bounds[0] + "-" + bounds[1] + " runs backwards";
      return false;
    }
    for (int page = first; page <= last; ++page) {
      if (!pages.insert(page).second) {
        problem = "page " + std::to_string(page) + " twice";
        return false;
      }
    }
  }
  std::string list;
  for (int page : pages) list += std::to_string(page) + ",";
  pageList = list;
  problem.clear();
  return true;
}

}  // namespace

bool CheckInputSelectPages(const std::string& text, int totalPages, std::string& pageList) {
  std::string problem;
  return parsePageRange(text, totalPages, pageList, problem);
}

std::string pageRangeProblem(const std::string& text, int totalPages) {
  std::string pageList;
  std::string problem;
  parsePageRange(text, totalPages, pageList, problem);
  return problem;
}
