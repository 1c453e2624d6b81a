/*
 * Tests three path helpers. appendPathComponent joins a name onto a ByteString in place and folds
 * "." and "..". readTextLine splits a file at LF, CR and CRLF into a caller's buffer of fixed
 * size. homeFolderPath takes HOME first; else the user database entry named by USER, or the
 * current user id's entry when USER is unset; and "." when USER names no entry. The parameterized
 * suites keep their cases in plain structs, and ScopedEnv puts the environment back after each
 * home-folder test.
 */
#include "document/FileSystem.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "document/ByteString.h"
#include "TestText.h"
#include "MissingTool.h"

namespace {


// ---- appendPathComponent ------------------------------------------------

struct JoinCase {
  const char* path;
  const char* name;
  const char* expected;
};

// This is the gtest hook for printing a parameter; without it, failures would show the struct as
// raw bytes.
void PrintTo(const JoinCase& c, std::ostream* os) {
  *os << escaped(c.path) << " + " << escaped(c.name);
}

class AppendPathComponentTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(AppendPathComponentTest, JoinsInPlace) {
  const JoinCase& c = GetParam();
  ByteString path(c.path);
  // The helper changes path itself and returns the same pointer, which the next line checks.
  ByteString* result = appendPathComponent(&path, c.name);
  EXPECT_EQ(result, &path);
  EXPECT_EQ(std::string(path.cString(), path.length()), c.expected);
}

// ".." removes the last component ("/a/b" gives "/a") but stops at the root ("/" stays "/"). With
// nothing left to remove it yields "..", so "a" and "" both give "..". "." leaves the path as it
// is. Names with shell characters or UTF-8 bytes are joined byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendPathComponentTest,
    ::testing::Values(
        JoinCase{"/a/b", "..", "/a"}, JoinCase{"/a", "..", "/"}, JoinCase{"a", "..", ".."},
        JoinCase{"/a/b/", "..", "/a"},  // a trailing "/" is not a component
        JoinCase{"a/b", "..", "a"}, JoinCase{"/", "..", "/"}, JoinCase{"", "..", ".."},
        JoinCase{"/a/b", ".", "/a/b"}, JoinCase{"", ".", ""},
        JoinCase{"/a/", "c", "/a/c"}, JoinCase{"/a", "c", "/a/c"}, JoinCase{"", "c", "c"},
        JoinCase{"/", "etc", "/etc"},
        JoinCase{"/usr/share/fonts", "Font Name $x`y`;'q'\"d\".pfa",
                 "/usr/share/fonts/Font Name $x`y`;'q'\"d\".pfa"},
        JoinCase{"/d\xC3\xA9j\xC3\xA0", "\xE6\x96\x87\xE4\xBB\xB6", "/d\xC3\xA9j\xC3\xA0/\xE6\x96\x87\xE4\xBB\xB6"},
        JoinCase{"/home/u", ".lumorc", "/home/u/.lumorc"}));

// ---- readTextLine -------------------------------------------------------

struct LineCase {
  const char* label;
  std::string content;
  // Buffer size handed to readTextLine, counting the terminating NUL: with 4, a call returns at
  // most 3 bytes, as "abc", "def", "gh\n" shows.
  int size;
  std::vector<std::string> pieces;  // every non-null result, in order
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.label;
}

class ReadTextLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadTextLineTest, SplitsAtEveryEndOfLine) {
  const LineCase& c = GetParam();
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite(c.content.data(), 1, c.content.size(), f);
  std::rewind(f);
  // Eight guard bytes of 'X' past size show any write beyond the size given.
  std::vector<char> buffer(c.size + 8, 'X');
  std::vector<std::string> got;
  // Each non-null result must be the caller's buffer, and a null result ends the file.
  while (char* line = readTextLine(buffer.data(), c.size, f)) {
    EXPECT_EQ(line, buffer.data());
    got.emplace_back(line);
    // The NUL lies within the buffer's size, nothing past it is touched.
    EXPECT_LT(got.back().size(), static_cast<size_t>(c.size));
    EXPECT_EQ(buffer[c.size], 'X');
    // The cap of 1000 pieces stops a loop whose calls keep returning without consuming input.
    ASSERT_LT(got.size(), 1000u) << "no progress";
  }
  EXPECT_EQ(got, c.pieces);
  // End of file stays end of file.
  EXPECT_EQ(readTextLine(buffer.data(), c.size, f), nullptr);
  std::fclose(f);
}

// With size 4, "ab\r" uses all the room, so the "\n" of that CRLF comes back as a piece of its
// own. Sizes 1 and 0 leave no room for a byte and read nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextLineTest,
    ::testing::Values(
        LineCase{"Lf", "one\ntwo\n", 64, {"one\n", "two\n"}},
        LineCase{"Cr", "one\rtwo\r", 64, {"one\r", "two\r"}},
        LineCase{"CrLf", "one\r\ntwo\r\n", 64, {"one\r\n", "two\r\n"}},
        LineCase{"Mixed", "a\nb\rc\r\nd", 64, {"a\n", "b\r", "c\r\n", "d"}},
        LineCase{"LastLineWithoutEnd", "x\nlast", 64, {"x\n", "last"}},
        LineCase{"Empty", "", 64, {}},
        LineCase{"EmptyLines", "\n\r\r\n\n", 64, {"\n", "\r", "\r\n", "\n"}},
        LineCase{"CrLfSplitByRoom", std::string("ab\r\n"), 4, {"ab\r", "\n"}},
        LineCase{"CrAtEndOfFile", "ab\r", 64, {"ab\r"}},
        LineCase{"CrCr", "\r\r", 64, {"\r", "\r"}},
        LineCase{"LongLineInPieces", "abcdefgh\n", 4, {"abc", "def", "gh\n"}},
        LineCase{"SizeTwo", "ab\r\n", 2, {"a", "b", "\r", "\n"}},
        LineCase{"SizeOneReadsNothing", "ab", 1, {}},
        LineCase{"SizeZeroReadsNothing", "ab", 0, {}}));

// ---- homeFolderPath -----------------------------------------------------

// Sets or unsets an environment variable for one test and restores it after.
class ScopedEnv {
 public:
  // The old value is saved only when the variable exists, so the destructor can tell an unset
  // variable from an empty one.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The test deletes the returned ByteString after copying its bytes.
std::string homeText() {
  ByteString* home = homeFolderPath();
  std::string text(home->cString(), home->length());
  delete home;
  return text;
}

TEST(HomeFolderPath, HomeVariableWins) {
  ScopedEnv home("HOME", "/some where/with $pecial `chars`");
  // USER names an existing account, which shows HOME is still taken over it.
  ScopedEnv user("USER", "root");
  EXPECT_EQ(homeText(), "/some where/with $pecial `chars`");
}

TEST(HomeFolderPath, UserEntryWhenHomeUnset) {
  struct passwd* self = getpwuid(getuid());
  if (!self) SKIP_OR_FAIL_FOR_MISSING("no user database entry for this user id");
  // Copied at once because getpwuid returns static storage that a later lookup, such as one inside
  // homeFolderPath, may overwrite.
  std::string name = self->pw_name, dir = self->pw_dir;
  ScopedEnv home("HOME", nullptr);
  ScopedEnv user("USER", name.c_str());
  EXPECT_EQ(homeText(), dir);
}

TEST(HomeFolderPath, UserIdEntryWhenHomeAndUserUnset) {
  struct passwd* self = getpwuid(getuid());
  if (!self) SKIP_OR_FAIL_FOR_MISSING("no user database entry for this user id");
  std::string dir = self->pw_dir;
  ScopedEnv home("HOME", nullptr);
  ScopedEnv user("USER", nullptr);
  EXPECT_EQ(homeText(), dir);
}

TEST(HomeFolderPath, DotWhenUserHasNoEntry) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv user("USER", "no-such-user-\x01zz");
  EXPECT_EQ(homeText(), ".");
}

}  // namespace
