// Messages of the engine kept for a host while a capture lives.
#include <string>
#include <thread>
#include <vector>

#include "document/ErrorReport.h"
#include "gtest/gtest.h"

namespace {

// Captures nest and belong to one thread: the outer capture keeps messages reported while quiet,
// but not those taken by the nested capture or reported by another thread, and after it is
// destroyed nothing keeps a message.
TEST(ErrorCapture, KeepsTheMessagesOfItsThreadQuietOrNot) {
  std::vector<std::string> outer;
  std::vector<std::string> inner;
  {
    ErrorCapture capture;
    reportError(12, "Bad object %d in '%s'", 7, "a.pdf");
    setErrorsQuiet(true);
    // The 300-character text comes back whole in the outer list, so quiet mode neither drops nor
    // shortens captured messages.
    reportError(-1, "%s", std::string(300, 'x').c_str());
    setErrorsQuiet(false);
    {
      ErrorCapture nested;
      reportError(-1, "Inner");
      inner = nested.messages();
    }
    // Another thread's messages are its own.
    std::thread other([] { reportError(-1, "Elsewhere"); });
    other.join();
    reportError(-1, "After");
    outer = capture.messages();
    // clear empties the capture's list; outer already holds its copy from the line before.
    capture.clear();
    EXPECT_TRUE(capture.messages().empty());
  }
  reportError(-1, "Nobody keeps this");
  EXPECT_EQ(outer, (std::vector<std::string>{"Bad object 7 in 'a.pdf'", std::string(300, 'x'), "After"}));
  EXPECT_EQ(inner, std::vector<std::string>{"Inner"});
}

}  // namespace
