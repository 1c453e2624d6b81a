// The JBIG2 decoder against jbig2dec: hand-made segment data
// (tests/scripts/make_jbig2_fixtures.py) covering every region and
// dictionary kind in both codings decodes to the page that jbig2dec
// decodes, twice in a row.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/JBIG2Stream.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "JBIG2TestUtil.h"

namespace {

using namespace jbig2test;

std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  std::string dir = std::string(TEST_DATA_DIR) + "/jbig2";
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    const std::string ext = ".jb2";
    if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0 &&
        n.find(".globals.") == std::string::npos) {
      names.push_back(n.substr(0, n.size() - ext.size()));
    }
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

class JBIG2Fixture : public ::testing::TestWithParam<std::string> {};

TEST_P(JBIG2Fixture, DecodesLikeTheOracle) {
  std::string base = std::string(TEST_DATA_DIR) + "/jbig2/" + GetParam();
  std::string page = readFile(base + ".jb2");
  std::string globals = readFile(base + ".globals.jb2");
  Pbm expected = readPbm(base + ".pbm");
  ASSERT_GT(expected.width, 0);

  Decoder d(page, globals.empty() ? nullptr : &globals);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Result r = d.run();
    EXPECT_EQ(r.errors, "");
    ASSERT_EQ(r.width, expected.width);
    ASSERT_EQ(r.height, expected.height);
    EXPECT_EQ(diffPixels(r, expected), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JBIG2Fixture, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
