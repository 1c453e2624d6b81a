// The committed table sources must be what the generator makes from the
// installed Debian packages today.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(GeneratedTables, MatchTheGenerator) {
  std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR +
                        "/../../scripts/gen/make_text_tables.py --check --quiet";
  EXPECT_EQ(0, std::system(command.c_str()))
      << "engine/fonts/*Data.cpp differ from scripts/gen/make_text_tables.py's output";
}

}  // namespace
