// The text-encoding bundle made by scripts/gen/make_textencode_bundle.py,
// read through the engine's own readers.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "document/ByteString.h"
#include "fonts/CMyMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/TextFileSource.h"

namespace {

// The CMap folders of the bundle, by collection.
class BundleFiles : public TextFileSource {
 public:
  // Bundle directory that every CMap path is built from.
  std::string root;
  // Only CMap files are served; requests for Unicode maps and ToUnicode files get nullptr.
  FILE* openUnicodeMapFile(const ByteString*) override { return nullptr; }
  FILE* openToUnicodeFile(const ByteString*) override { return nullptr; }
  FILE* openCMapFile(const ByteString* collection, const ByteString* name) override {
    // Path is <root>/CMap/<collection>/<name>.
    return openRegularFile(
        (root + "/CMap/" + collection->cString() + "/" + name->cString()).c_str());
  }
};

class TextencodeBundle : public testing::Test {
 protected:
  // Shared by every test in the suite: made once before the first test and removed after the last.
  static std::string dir;
  static void SetUpTestSuite() {
    // mkdtemp rewrites the Xs in place, so the name must be a writable array.
    char name[] = "/tmp/textencode-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    dir = name;
    std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR +
                          "/../../scripts/gen/make_textencode_bundle.py --out " + dir;
    // A nonzero exit from the generator fails the setup, and with it the suite.
    ASSERT_EQ(0, std::system(command.c_str()));
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir + "'").c_str()); }

  // Reads <collection>.cidToUnicode from the bundle and returns whatever the reader wrote to
  // stderr, so tests can require that it loaded silently.
  static CodeToUnicodeMap* cidToUnicode(const char* collection, std::string* messages) {
    std::string file = std::string(collection) + ".cidToUnicode";
    ByteString path((dir + "/" + file).c_str());
    ByteString configured(file.c_str());
    ByteString coll(collection);
    testing::internal::CaptureStderr();
    CodeToUnicodeMap* map = CodeToUnicodeMap::readCidToUnicodeFile(&path, &configured, &coll);
    *messages = testing::internal::GetCapturedStderr();
    return map;
  }
};
std::string TextencodeBundle::dir;

TEST_F(TextencodeBundle, ConfigNamesAbsoluteFolders) {
  std::ifstream config(dir + "/charset.config");
  std::string line;
  int cMapDirs = 0;
  int cidToUnicodes = 0;
  while (std::getline(config, line)) {
    // rfind from position 0 matching at 0 tests for a prefix.
    if (line.rfind("cMapDir ", 0) == 0) {
      size_t quote = line.find('"');
      ASSERT_NE(std::string::npos, quote) << line;
      // Takes the text between the first and last quote, which must be an absolute folder that
      // opens.
      std::string folder = line.substr(quote + 1, line.rfind('"') - quote - 1);
      EXPECT_EQ('/', folder[0]) << line;
      DIR* d = opendir(folder.c_str());
      EXPECT_NE(nullptr, d) << folder;
      if (d) {
        closedir(d);
      }
      ++cMapDirs;
    } else if (line.rfind("cidToUnicode ", 0) == 0) {
      ++cidToUnicodes;
    }
  }
  // One folder line and one table line for each of the four collections.
  EXPECT_EQ(4, cMapDirs);
  EXPECT_EQ(4, cidToUnicodes);
}

TEST_F(TextencodeBundle, JapaneseRoundTrip) {
  BundleFiles files;
  files.root = dir;
  CMyMapCache cache;
  ByteString japan1("Adobe-Japan1");
  ByteString rksj("90ms-RKSJ-H");
  ByteString uni("UniJIS-UCS2-H");
  CMyMap* rksjMap = cache.acquire(&japan1, &rksj, &files);
  CMyMap* uniMap = cache.acquire(&japan1, &uni, &files);
  ASSERT_TRUE(rksjMap && uniMap);
  int used = 0;
  const unsigned char sjis[2] = {0x81, 0x40};
  // The Shift-JIS pair 81 40 consumes both bytes, while 0x41 is a one-byte code, so the map
  // chooses the code length from the bytes.
  EXPECT_EQ(633u, rksjMap->lookupCid(sjis, 2, &used));
  EXPECT_EQ(2, used);
  const unsigned char letterA[1] = {0x41};
  EXPECT_EQ(264u, rksjMap->lookupCid(letterA, 1, &used));
  EXPECT_EQ(1, used);
  const unsigned char hiraganaA[2] = {0x30, 0x42};
  // UCS-2 codes are given as two bytes, high byte first: U+3042 is 30 42.
  EXPECT_EQ(843u, uniMap->lookupCid(hiraganaA, 2, &used));
  // The vertical map uses the horizontal one and changes a few codes.
  ByteString vertical("UniJIS-UCS2-V");
  CMyMap* verticalMap = cache.acquire(&japan1, &vertical, &files);
  ASSERT_NE(nullptr, verticalMap);
  EXPECT_EQ(1, verticalMap->writingMode());
  EXPECT_EQ(843u, verticalMap->lookupCid(hiraganaA, 2, &used));
  const unsigned char ideographicComma[2] = {0x30, 0x01};
  // The vertical map gives U+3001 CID 7887 where the horizontal map gives 634, yet U+3042 keeps
  // CID 843 in both.
  EXPECT_EQ(7887u, verticalMap->lookupCid(ideographicComma, 2, &used));
  EXPECT_EQ(634u, uniMap->lookupCid(ideographicComma, 2, &used));
  // Each map from acquire is released.
  verticalMap->release();
  rksjMap->release();
  uniMap->release();

  std::string messages;
  CodeToUnicodeMap* map = cidToUnicode("Adobe-Japan1", &messages);
  ASSERT_NE(nullptr, map);
  EXPECT_EQ("", messages);
  uint32_t u[8];
  // CID 843 maps back to U+3042, matching the forward lookup through the Unicode map.
  ASSERT_EQ(1, map->lookup(843, u, 8));
  EXPECT_EQ(0x3042u, u[0]);
  // Adobe's own table gives CID 0 (.notdef) the replacement character.
  ASSERT_EQ(1, map->lookup(0, u, 8));
  EXPECT_EQ(0xFFFDu, u[0]);
  map->release();
}

TEST_F(TextencodeBundle, EveryFileLoadsWithoutAMessage) {
  BundleFiles files;
  files.root = dir;
  for (const char* collection : {"Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Korea1"}) {
    std::string messages;
    CodeToUnicodeMap* map = cidToUnicode(collection, &messages);
    ASSERT_NE(nullptr, map) << collection;
    EXPECT_EQ("", messages) << collection;
    // Each table must hold more than 18000 entries.
    EXPECT_GT(map->length(), 18000u) << collection;
    map->release();

    std::string folder = dir + "/CMap/" + collection;
    DIR* d = opendir(folder.c_str());
    ASSERT_NE(nullptr, d) << folder;
    int count = 0;
    CMyMapCache cache;
    ByteString coll(collection);
    while (struct dirent* e = readdir(d)) {
      // Skips ".", ".." and hidden files, which are not CMaps.
      if (e->d_name[0] == '.') {
        continue;
      }
      ByteString name(e->d_name);
      // Stderr is captured per file, so any message names the file that produced it.
      testing::internal::CaptureStderr();
      CMyMap* cmap = cache.acquire(&coll, &name, &files);
      std::string out = testing::internal::GetCapturedStderr();
      EXPECT_NE(nullptr, cmap) << e->d_name;
      EXPECT_EQ("", out) << e->d_name;
      if (cmap) {
        // Far from the bound, which only a hostile file reaches.
        EXPECT_LT(cmap->nodeArrayCount(), CMyMap::kMaxNodeArrays / 2) << e->d_name;
        cmap->release();
      }
      ++count;
    }
    closedir(d);
    // Each collection must hold more than ten CMaps.
    EXPECT_GT(count, 10) << collection;
  }
}

}  // namespace
