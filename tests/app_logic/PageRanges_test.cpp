// The page list built from a typed range text.
#include "app/logic/PageRanges.h"

#include "gtest/gtest.h"

namespace {

// Every case uses a ten-page document, so "10" is accepted but "11" and "1-3-11" are refused,
// while "1-3-9" keeps only 1,2,3.
TEST(CheckInputSelectPages, RangeTextsOfATenPageDocument) {
  struct Case {
    const char* text;
    const char* list;  // null: refused
  } cases[] = {
      {"1-3,5", "1,2,3,5,"}, {"3,1", "1,3,"}, {"7-7", "7,"}, {"1-3-9", "1,2,3,"}, {"10", "10,"},
      {"1-3-11", nullptr},   {"1,1", nullptr}, {"1-3,2", nullptr}, {"2-4,3-5", nullptr}, {"0", nullptr},
      {"01", nullptr},       {"1,", nullptr},  {",1", nullptr},    {"1,,2", nullptr},    {"-1", nullptr},
      {"1-", nullptr},       {"5-3", nullptr}, {"11", nullptr},    {"1 2", nullptr},     {"1;2", nullptr},
      {"", nullptr},         {"99999999999999999999", nullptr},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty list shows that a refused text leaves it untouched and an accepted
    // one replaces it.
    std::string list = "earlier,";
    bool ok = CheckInputSelectPages(c.text, 10, list);
    EXPECT_EQ(ok, c.list != nullptr) << "'" << c.text << "'";
    EXPECT_EQ(list, c.list ? c.list : "earlier,") << "'" << c.text << "'";
  }
}

}  // namespace
