/*
 * Tests the path helpers from QHStringFunctions.h: splitting a path into folder, file name and
 * title, picking the first free numbered file name, creating a chain of folders, and the assertion
 * each helper stops with on a null path. Every buffer a helper returns goes through take, which
 * owns and frees it. Tests that touch the disk get a fresh temporary folder from TempFolder, which
 * removes it afterwards and can list every entry below it. Tests compare that listing before and
 * after, or against an exact expected set, to prove a helper made nothing beyond the named
 * folders. Names with shell characters, bytes outside ASCII and newlines run through every group
 * of cases.
 */
#include "QHStringFunctions.h"

#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>
#include "TestText.h"

namespace {


// Takes ownership of a buffer returned by the helpers.
std::string take(char* buffer) {
  // The unique_ptr frees the buffer with delete[] after it is copied. A null return becomes
  // "<null>", which matches no expected path, so it shows as a failed comparison instead of a
  // crash.
  std::unique_ptr<char[]> owned(buffer);
  return buffer ? std::string(buffer) : std::string("<null>");
}

// Names that a shell would interpret or that are not plain ASCII.
const char kShellName[] = "a $HOME `id` $(id); rm -rf x & 'q' \"d\" | > < * ? [a] \\ ~ #";
const char kUnicodeName[] = "Pr\xC3\xA4sentation \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x93\x84";
// A newline and a tab inside a name show these are kept as ordinary characters in every result.
const char kNewlineName[] = "line one\nline two\ttab";

// ---- splitting ----------------------------------------------------------

struct SplitCase {
  // dir plus fileName must rebuild path exactly. title is fileName without its last dot and what
  // follows, so "archive.tar.gz" gives "archive.tar" and ".hidden" gives "".
  std::string path, dir, fileName, title;
};

// gtest finds this PrintTo by argument-dependent lookup, so a failing case is named by its escaped
// path instead of a dump of the struct's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << escaped(c.path); }

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, DirFileNameAndTitle) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(take(GetDirFromFullPath(c.path.c_str())), c.dir);
  EXPECT_EQ(take(GetFileNameFromFullPath(c.path.c_str())), c.fileName);
  EXPECT_EQ(take(GetTitleFromFullPath(c.path.c_str())), c.title);
  // Directory and file name always give the path back.
  EXPECT_EQ(c.dir + c.fileName, c.path);
}

// "a//b.txt" keeps the doubled slash in dir, "/" splits into dir "/" and an empty name, and
// "name." gives the title "name".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPathTest,
    ::testing::Values(
        SplitCase{"/Users/x/doc.pdf", "/Users/x/", "doc.pdf", "doc"},
        SplitCase{"doc.pdf", "", "doc.pdf", "doc"},
        SplitCase{"/Users/x/", "/Users/x/", "", ""},
        SplitCase{"/a/b.c/report.final.pdf", "/a/b.c/", "report.final.pdf", "report.final"},
        SplitCase{"/a/b.c/README", "/a/b.c/", "README", "README"},
        SplitCase{"", "", "", ""}, SplitCase{"/", "/", "", ""},
        SplitCase{"/root.pdf", "/", "root.pdf", "root"},
        SplitCase{"a//b.txt", "a//", "b.txt", "b"},
        SplitCase{"/out/.hidden", "/out/", ".hidden", ""},
        SplitCase{"/out/name.", "/out/", "name.", "name"},
        SplitCase{"/out/archive.tar.gz", "/out/", "archive.tar.gz", "archive.tar"},
        SplitCase{std::string("/in/") + kShellName + ".pdf", "/in/", std::string(kShellName) + ".pdf",
                  kShellName},
        SplitCase{std::string("/\xE6\x96\x87/") + kUnicodeName + ".pdf", "/\xE6\x96\x87/",
                  std::string(kUnicodeName) + ".pdf", kUnicodeName},
        SplitCase{std::string("/n\nl/") + kNewlineName + ".pdf", "/n\nl/",
                  std::string(kNewlineName) + ".pdf", kNewlineName}));

// ---- helpers over a temporary folder ------------------------------------

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated copy
    // rather than the string's const c_str().
    std::string pattern = ::testing::TempDir() + "qhpathXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    root_ = buffer.data();
  }
  void TearDown() override {
    // root_ stays empty when mkdtemp failed, so nothing is walked. FTW_DEPTH visits children
    // before their folder, so remove empties each folder before deleting it. FTW_PHYS keeps links
    // from being followed.
    if (!root_.empty())
      nftw(
          root_.c_str(),
          [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
          FTW_DEPTH | FTW_PHYS);
  }

  // A relative path ending in "/" gives a result ending in "/", which mkdir accepts.
  std::string at(const std::string& relative) const { return root_ + "/" + relative; }

  void makeFile(const std::string& relative) {
    FILE* f = std::fopen(at(relative).c_str(), "wb");
    ASSERT_NE(f, nullptr) << relative;
    std::fputs("content", f);
    std::fclose(f);
  }

  static bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // Every entry below the root, as a path relative to it ("a", "a/b", ...).
  std::set<std::string> entries() const {
    std::set<std::string> found;
    walk("", found);
    return found;
  }

  std::string root_;

 private:
  // Recurses into each subfolder it finds, so the set holds entries at every depth as paths joined
  // with "/" from the root.
  void walk(const std::string& relative, std::set<std::string>& found) const {
    DIR* dir = opendir((relative.empty() ? root_ : at(relative)).c_str());
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = relative.empty() ? name : relative + "/" + name;
      found.insert(child);
      if (isFolder(at(child))) walk(child, found);
    }
    closedir(dir);
  }
};

// ---- RenameFileNameIfExist ---------------------------------------------

struct RenameCase {
  const char* label;
  std::string name;                 // relative to the temporary folder
  std::vector<std::string> taken;   // entries made first; a trailing "/" makes a folder
  std::string expected;             // relative to the temporary folder
};

void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.label; }

class RenameTest : public TempFolder, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, GivesFirstFreeName) {
  const RenameCase& c = GetParam();
  for (const std::string& t : c.taken) {
    // A trailing "/" makes a folder instead of a file, so FolderCountsAsTaken shows that a folder
    // with the name also forces a number.
    if (!t.empty() && t.back() == '/')
      ASSERT_EQ(::mkdir(at(t).c_str(), 0777), 0) << t;
    else
      makeFile(t);
  }
  // The snapshot shows RenameFileNameIfExist only computes a name and creates no file or folder.
  std::set<std::string> before = entries();
  EXPECT_EQ(take(RenameFileNameIfExist(at(c.name).c_str())), at(c.expected));
  EXPECT_EQ(entries(), before) << "the helper must create nothing";
}

// The numbered names are those RenameFileNameIfExist tries, in its order.
TEST_P(RenameTest, NumberedNamesAreTheOnesTried) {
  const RenameCase& c = GetParam();
  std::string path = at(c.name);
  // Number 0 must give the path unchanged. This is checked before any entry exists, because the
  // name is built without looking at the disk.
  EXPECT_EQ(take(NumberedFileName(path.c_str(), 0)), path);
  for (const std::string& t : c.taken) {
    if (!t.empty() && t.back() == '/')
      ASSERT_EQ(::mkdir(at(t).c_str(), 0777), 0) << t;
    else
      makeFile(t);
  }
  std::string expected = at(c.expected);
  std::string free;
  // For GapIsUsed, doc.pptx exists, so n=0 is taken and n=1 gives doc(1).pptx, which is free. The
  // loop stops there although doc(2).pptx exists. At most 10 numbers are tried.
  for (int n = 0; n < 10 && free.empty(); ++n) {
    std::string name = take(NumberedFileName(path.c_str(), n));
    if (::access(name.c_str(), F_OK) != 0) free = name;
  }
  EXPECT_EQ(free, expected);
}

std::string with(const char* base, const char* suffix) { return std::string(base) + suffix; }

// HiddenName puts the number before the only dot, giving "(1).hidden", and DotInFolderOnly ignores
// a dot that sits in a folder name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameTest,
    ::testing::Values(
        RenameCase{"Free", "doc.pptx", {}, "doc.pptx"},
        RenameCase{"FreeBesideOthers", "doc.pptx", {"doc(1).pptx"}, "doc.pptx"},
        RenameCase{"SecondNumber", "doc.pptx", {"doc.pptx", "doc(1).pptx"}, "doc(2).pptx"},
        RenameCase{"GapIsUsed", "doc.pptx", {"doc.pptx", "doc(2).pptx"}, "doc(1).pptx"},
        RenameCase{"NoExtension", "README", {"README"}, "README(1)"},
        RenameCase{"LastDotOnly", "report.final.pdf", {"report.final.pdf"}, "report.final(1).pdf"},
        RenameCase{"DotInFolderOnly", "v1.2/notes", {"v1.2/", "v1.2/notes"}, "v1.2/notes(1)"},
        RenameCase{"HiddenName", ".hidden", {".hidden"}, "(1).hidden"},
        RenameCase{"FolderCountsAsTaken", "out", {"out/"}, "out(1)"},
        RenameCase{"ShellCharacters", with(kShellName, ".pptx"), {with(kShellName, ".pptx")},
                   with(kShellName, "(1).pptx")},
        RenameCase{"Unicode", with(kUnicodeName, ".png"),
                   {with(kUnicodeName, ".png"), with(kUnicodeName, "(1).png")},
                   with(kUnicodeName, "(2).png")},
        RenameCase{"Newline", with(kNewlineName, ".ppm"), {with(kNewlineName, ".ppm")},
                   with(kNewlineName, "(1).ppm")}));

TEST(RenameFileNameIfExist, MissingFolderIsFree) {
  // Nothing exists in a missing folder, so the name comes back unnumbered.
  EXPECT_EQ(take(RenameFileNameIfExist("/no/such/folder/doc.pptx")), "/no/such/folder/doc.pptx");
}

// A numbered name longer than any fixed path buffer is built whole.
TEST_F(TempFolder, RenameBuildsLongNames) {
  std::string relative;
  // Six nested folders of 200 characters each make a path over 1200 bytes before the file name is
  // added.
  for (int i = 0; i < 6; ++i) {
    relative += std::string(200, static_cast<char>('a' + i));
    ASSERT_EQ(::mkdir(at(relative).c_str(), 0777), 0);
    relative += "/";
  }
  makeFile(relative + "doc.pptx");
  std::string result = take(RenameFileNameIfExist(at(relative + "doc.pptx").c_str()));
  EXPECT_GT(result.size(), 1200u);
  EXPECT_EQ(result, at(relative + "doc(1).pptx"));
}

// ---- makeDir ------------------------------------------------------------

struct MakeDirCase {
  const char* label;
  std::string path;                    // relative to the temporary folder
  std::set<std::string> expected;      // every entry afterwards
};

void PrintTo(const MakeDirCase& c, std::ostream* os) { *os << c.label; }

class MakeDirTest : public TempFolder, public ::testing::WithParamInterface<MakeDirCase> {};

TEST_P(MakeDirTest, CreatesExactlyTheNamedFolders) {
  const MakeDirCase& c = GetParam();
  // Success is 0. The second call returns 0 again because folders that already exist count as
  // made.
  EXPECT_EQ(makeDir(at(c.path).c_str()), 0);
  EXPECT_TRUE(isFolder(at(c.path)));
  EXPECT_EQ(entries(), c.expected);
  // Again: nothing changes once it exists.
  EXPECT_EQ(makeDir(at(c.path).c_str()), 0);
  EXPECT_EQ(entries(), c.expected);
}

// Gives every prefix of the chain, so {"a", "b", "c"} becomes {"a", "a/b", "a/b/c"}, the form
// entries() lists.
std::set<std::string> chain(const std::vector<std::string>& parts) {
  std::set<std::string> out;
  std::string path;
  for (const std::string& p : parts) {
    path += (path.empty() ? "" : "/") + p;
    out.insert(path);
  }
  return out;
}

// Repeated and trailing slashes make no empty-named folders. The shell-looking parts must come out
// as exact folder names with nothing else beside them, since entries() has to equal the chain.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeDirTest,
    ::testing::Values(
        MakeDirCase{"MissingParents", "a/b/c", chain({"a", "b", "c"})},
        MakeDirCase{"Single", "only", {"only"}},
        MakeDirCase{"TrailingSlash", "x/y/", chain({"x", "y"})},
        MakeDirCase{"RepeatedSlashes", "p//q///r", chain({"p", "q", "r"})},
        MakeDirCase{"DotInName", "v1.2/out.d", chain({"v1.2", "out.d"})},
        MakeDirCase{"ShellCharacters", std::string(kShellName) + "/semi; touch evil/`touch evil2`",
                    chain({kShellName, "semi; touch evil", "`touch evil2`"})},
        MakeDirCase{"Quotes", "it's \"quoted\"/$(touch evil)", chain({"it's \"quoted\"", "$(touch evil)"})},
        MakeDirCase{"Unicode", std::string(kUnicodeName) + "/\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9",
                    chain({kUnicodeName, "\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9"})},
        MakeDirCase{"Newline", std::string(kNewlineName) + "/\n", chain({kNewlineName, "\n"})},
        MakeDirCase{"LeadingDash", "-rf/--help", chain({"-rf", "--help"})}));

TEST_F(TempFolder, MakeDirLeavesExistingFileAlone) {
  makeFile("f");
  // An existing file at the path returns 0 here. A file sitting where a parent should be gives
  // ENOTDIR, and the file is left unchanged.
  EXPECT_EQ(makeDir(at("f").c_str()), 0);
  // A file in the way: nothing is reported, the result says why.
  EXPECT_EQ(makeDir(at("f/sub").c_str()), ENOTDIR);
  EXPECT_EQ(makeDir(at("f/sub/deeper/").c_str()), ENOTDIR);
  struct stat st;
  ASSERT_EQ(::stat(at("f").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // 7 is the length of "content", so the file's data is intact.
  EXPECT_EQ(st.st_size, 7);
  EXPECT_EQ(entries(), std::set<std::string>{"f"});
}

TEST_F(TempFolder, MakeDirKeepsExistingParents) {
  ASSERT_EQ(::mkdir(at("keep").c_str(), 0700), 0);
  makeFile("keep/file");
  makeDir(at("keep/new/deeper").c_str());
  EXPECT_EQ(entries(), (std::set<std::string>{"keep", "keep/file", "keep/new", "keep/new/deeper"}));
  struct stat st;
  ASSERT_EQ(::stat(at("keep").c_str(), &st), 0);
  // Making new children leaves the existing parent's 0700 mode as it was.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(TempFolder, MakeDirUsesDefaultPermissions) {
  // umask 027 clears group write and every bit for others, so folders end up 0750. It is restored
  // at once so later tests run with the old mask.
  mode_t old = ::umask(027);
  makeDir(at("m/n").c_str());
  ::umask(old);
  for (const char* p : {"m", "m/n"}) {
    struct stat st;
    ASSERT_EQ(::stat(at(p).c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 07777, 0750u) << p;
  }
}

TEST(MakeDir, EmptyPathDoesNothing) { EXPECT_EQ(makeDir(""), 0); }

// The first folder that cannot be made gives the reason; the folders under
// it fail only because it is missing.
TEST(MakeDir, GivesTheReasonOfTheFirstFailure) {
  // The error reported is the one from the first level that fails, not the one from the deeper
  // folders that fail only because it is missing.
  EXPECT_EQ(makeDir("/proc/no-such-folder/a/b"), ENOENT);
  struct stat st;
  EXPECT_NE(::stat("/proc/no-such-folder", &st), 0);
}

// ---- null paths ---------------------------------------------------------

using PathFunction = char* (*)(const char*);

TEST(NullPathDeathTest, StopsWithFunctionHeaderAndExpression) {
  struct Case {
    const char* function;
    PathFunction call;
    const char* expression;
  };
  const Case cases[] = {
      {"GetFileNameFromFullPath", GetFileNameFromFullPath, "szPath"},
      {"GetDirFromFullPath", GetDirFromFullPath, "szPath"},
      {"GetTitleFromFullPath", GetTitleFromFullPath, "szPath"},
      {"RenameFileNameIfExist", RenameFileNameIfExist, "szFileName"},
      {"NumberedFileName", [](const char* p) { return NumberedFileName(p, 1); }, "szFileName"},
  };
  for (const Case& c : cases) {
    // EXPECT_DEATH reads the pattern as a regex, so the parentheses and the dot in the header name
    // are escaped.
    std::string pattern = std::string("Assertion failed: \\(") + c.expression + "\\), function " +
                          c.function + ", file include/QHStringFunctions\\.h";
    const char* none = nullptr;
    // delete[] frees the buffer in case the call returns instead of stopping.
    EXPECT_DEATH(delete[] c.call(none), pattern) << c.function;
  }
  const char* none = nullptr;
  EXPECT_DEATH(makeDir(none),
               "Assertion failed: \\(des\\), function makeDir, file include/QHStringFunctions\\.h");
}

}  // namespace
