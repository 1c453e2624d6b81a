/*
 * Runs table detection on a plain ruled grid and on one whose extra rule list makes cells span,
 * printing each page's tables and free text.
 */
#include <gtest/gtest.h>
#include "TableTestKit.h"
using namespace tablekit;
TEST(Smoke, Runs) {
  RulePage p(browserGrid({100, 160, 220, 280}, {100, 120, 140}) + "t 105 105 a\nt 165 125 b\n");
  EXPECT_TRUE(p.detect());
  printf("%s\nfree=%s\n", p.tables().c_str(), p.freeTexts().c_str());
  RulePage q(browserGrid({100, 160, 220, 280}, {100, 120, 140, 160}, {"h 1 0", "v 2 1"}) + "t 105 105 a\nt 165 125 b\n");
  EXPECT_TRUE(q.detect());
  printf("%s\nfree=%s\n", q.tables().c_str(), q.freeTexts().c_str());
}
