/*
 * Checks the character tables for text direction and lower-casing, first with chosen examples and
 * then against the Unicode data returned by sourceFactsOf. The direction check requires left to
 * right for class L and only for it, and right to left for R and AL and only for them. The folding
 * check requires each listed code point to fold to its listed target, and every other code point
 * below 0x10000 to stay unchanged.
 */
#include "fonts/UnicodeTables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "SourceFacts.h"

namespace {

TEST(UnicodeTables, Examples) {
  EXPECT_TRUE(isRightToLeftChar(0x05D0));
  EXPECT_FALSE(isLeftToRightChar(0x05D0));
  EXPECT_TRUE(isRightToLeftChar(0x0627));  // Arabic letters count as right to left
  EXPECT_FALSE(isLeftToRightChar(0x0030));
  EXPECT_FALSE(isRightToLeftChar(0x0030));
  EXPECT_TRUE(isLeftToRightChar(0x0041));
  EXPECT_FALSE(isLeftToRightChar(0x0020));
  // Code points from 0x10000 up report neither direction here and lower-case to themselves.
  EXPECT_FALSE(isLeftToRightChar(0x10000));
  EXPECT_FALSE(isRightToLeftChar(0x10000));
  EXPECT_FALSE(isRightToLeftChar(0x10800));
  EXPECT_FALSE(isLeftToRightChar(0xFFFFFFFF));

  EXPECT_EQ(0x61u, toLowerUnicode(0x41));
  EXPECT_EQ(0x3B1u, toLowerUnicode(0x391));
  EXPECT_EQ(0xDFu, toLowerUnicode(0xDF));
  EXPECT_EQ(0x3BCu, toLowerUnicode(0xB5));
  EXPECT_EQ(0x73u, toLowerUnicode(0x17F));
  EXPECT_EQ(0xFF41u, toLowerUnicode(0xFF21));
  EXPECT_EQ(0x4E00u, toLowerUnicode(0x4E00));
  EXPECT_EQ(0x10400u, toLowerUnicode(0x10400));
  EXPECT_EQ(0xFFFFFFFFu, toLowerUnicode(0xFFFFFFFF));
}

// Every code point that the direction file lists has our class for it.
TEST(UnicodeTables, DirectionsAgreeWithTheUnicodeData) {
  auto facts = sourceFactsOf("bidi");
  ASSERT_FALSE(facts.empty()) << "the Unicode data could not be read";
  for (const SourceFact* f : facts) {
    // Each bidi fact gives the first and last code point of a range in decimal, then the range's
    // class.
    long first = std::atol(f->fields[0].c_str());
    long last = std::atol(f->fields[1].c_str());
    const std::string& cls = f->fields[2];
    bool ltr = cls == "L";
    bool rtl = cls == "R" || cls == "AL";
    for (long c = first; c <= last; ++c) {
      ASSERT_EQ(ltr, isLeftToRightChar(static_cast<uint32_t>(c))) << std::hex << c << " " << cls;
      ASSERT_EQ(rtl, isRightToLeftChar(static_cast<uint32_t>(c))) << std::hex << c << " " << cls;
    }
  }
}

TEST(UnicodeTables, FoldingAgreesWithTheUnicodeData) {
  auto facts = sourceFactsOf("fold");
  ASSERT_FALSE(facts.empty()) << "the Unicode data could not be read";
  // One flag per code point below 0x10000, set for each listed folding.
  bool folds[0x10000] = {};
  for (const SourceFact* f : facts) {
    long c = std::atol(f->fields[0].c_str());
    folds[c] = true;
    // The target is hexadecimal, unlike the decimal source code point.
    EXPECT_EQ(std::strtoul(f->fields[1].c_str(), nullptr, 16),
              toLowerUnicode(static_cast<uint32_t>(c)))
        << std::hex << c;
  }
  // Second pass: a code point without a listed folding must map to itself.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (!folds[c] && toLowerUnicode(c) != c) {
      ADD_FAILURE() << std::hex << c << " folds without a folding";
      break;
    }
  }
}

}  // namespace
