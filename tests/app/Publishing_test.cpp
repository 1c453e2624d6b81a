// Publishing a finished package: the move onto the destination never
// replaces anything, takes the next numbered name when the name is taken,
// and gives each of several writers a name of its own; the check of the
// destination's folder before a conversion.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <thread>

#include "AppTestSupport.h"
#include "PublishFile.h"
#include "gtest/gtest.h"

namespace {

const char* wayName(NoReplaceMove way) {
  return way == NoReplaceMove::rename ? "rename" : way == NoReplaceMove::link ? "link" : "copy";
}

class PublishTest : public ::testing::TestWithParam<NoReplaceMove> {
 protected:
  // A finished file to publish, with its bytes.
  std::string finished(const std::string& bytes) {
    std::string path = folder / (".part" + std::to_string(++made));
    writeFile(path, bytes);
    return path;
  }

  TempFolder folder;
  int made = 0;
};

// Whatever stands at a name (a file, a folder, a link that leads nowhere)
// keeps it; the package takes the first name nothing stands at.
TEST_P(PublishTest, TakesTheFirstFreeNameAndReplacesNothing) {
  std::string destination = folder / "deck.pptx";
  ASSERT_EQ(::mkdir((folder / "deck(2).pptx").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "deck(3).pptx").c_str()), 0);
  struct Step {
    const char* bytes;
    const char* name;
  } steps[] = {{"first", "deck.pptx"}, {"second", "deck(1).pptx"}, {"third", "deck(4).pptx"}};
  for (const Step& step : steps) {
    std::string from = finished(step.bytes);
    int error = -1;
    EXPECT_EQ(publishFile(from, destination, PublishPolicy::kNumberedNeverReplace, error, GetParam()), folder / step.name);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fileExists(from));
  }
  for (const Step& step : steps) EXPECT_EQ(readFile(folder / step.name), step.bytes);
  EXPECT_TRUE(isFolder(folder / "deck(2).pptx"));
  EXPECT_FALSE(fileExists(folder / "nowhere"));
  EXPECT_EQ(folderNames(folder.path()),
            (std::vector<std::string>{"deck(1).pptx", "deck(2).pptx", "deck(3).pptx", "deck(4).pptx", "deck.pptx"}));
}

TEST_P(PublishTest, MissingFolderFailsAndKeepsTheFinishedFile) {
  std::string from = finished("bytes");
  int error = 0;
  EXPECT_EQ(publishFile(from, folder / "missing/deck.pptx", PublishPolicy::kNumberedNeverReplace, error, GetParam()), "");
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(readFile(from), "bytes");
}

// Writers that publish to one name at the same moment each get a name of
// their own, and every file is whole.
TEST_P(PublishTest, WritersAtTheSameMomentGetNamesOfTheirOwn) {
  const int kWriters = 8;
  std::vector<std::string> sources, results(kWriters);
  for (int k = 0; k < kWriters; ++k) sources.push_back(finished("writer " + std::to_string(k)));
  std::string destination = folder / "same.pptx";
  std::vector<std::thread> writers;
  NoReplaceMove way = GetParam();
  for (int k = 0; k < kWriters; ++k) {
    writers.emplace_back([&, k] {
      int error = 0;
      results[k] = publishFile(sources[k], destination, PublishPolicy::kNumberedNeverReplace, error, way);
    });
  }
  for (std::thread& t : writers) t.join();
  std::set<std::string> names(results.begin(), results.end());
  EXPECT_EQ(names.size(), static_cast<size_t>(kWriters));
  for (int k = 0; k < kWriters; ++k) EXPECT_EQ(readFile(results[k]), "writer " + std::to_string(k));
}

INSTANTIATE_TEST_SUITE_P(Ways, PublishTest,
                         ::testing::Values(NoReplaceMove::rename, NoReplaceMove::link, NoReplaceMove::copy),
                         [](const ::testing::TestParamInfo<NoReplaceMove>& info) { return wayName(info.param); });

// A folder that takes a package answers 0 and keeps nothing of the test; a
// path under a regular file, or in /proc (where even root makes nothing),
// answers why not.
TEST(CheckFolderTakesFile, AnswersWhetherAFileCanBePublishedThere) {
  TempFolder folder;
  writeFile(folder / "file", "mine");
  struct Case {
    std::string folder;
    int error;  // -1: any error
  } cases[] = {
      {folder.path(), 0},
      {folder / "file", ENOTDIR},
      {folder / "missing", ENOENT},
      {"/proc", -1},
  };
  for (const Case& c : cases) {
    int error = checkFolderTakesFile(c.folder);
    if (c.error < 0) {
      EXPECT_NE(error, 0) << c.folder;
    } else {
      EXPECT_EQ(error, c.error) << c.folder;
    }
  }
  EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"file"});
  EXPECT_EQ(readFile(folder / "file"), "mine");
}

}  // namespace
