/*
 * Tests GlyphNameTable, which maps glyph names to codes and can be sized for an expected number of
 * names. A default table starts with 31 slots and grows to 63 before an add once its add count
 * reaches half the slots. Replacing a name counts as an add. A stored 0 looks the same as a
 * missing name through lookup, but find tells them apart. Names that hash to the same slot probe
 * onward, and the table copies each name it keeps.
 */
#include "fonts/GlyphNameTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GlyphNameTable, GrowsWhenHalfFull) {
  GlyphNameTable table;
  // Integer division makes the threshold 31 / 2 = 15, so the first fifteen adds leave the size
  // alone.
  EXPECT_EQ(31, table.slotCount());
  for (int i = 0; i < 15; ++i) {
    table.add(("g" + std::to_string(i)).c_str(), i + 100);
  }
  EXPECT_EQ(31, table.slotCount());
  // The 16th add finds 15 >= 31 / 2 and grows first.
  table.add("g15", 115);
  EXPECT_EQ(63, table.slotCount());
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(i + 100, table.lookup(("g" + std::to_string(i)).c_str())) << i;
  }
  // lookup gives 0 for a name that was never added.
  EXPECT_EQ(0, table.lookup("g16"));
}

TEST(GlyphNameTable, SizedTableHoldsItsNamesWithoutGrowing) {
  // The counts cover empty, both sides of the default table's 15-add threshold, and large sizes; a
  // sized table must have more than twice that many slots, so filling it never grows it.
  for (int expected : {0, 14, 15, 16, 100, 4500}) {
    GlyphNameTable table(expected);
    int slots = table.slotCount();
    EXPECT_GT(slots, 2 * expected) << expected;
    for (int i = 0; i < expected; ++i) table.add(("n" + std::to_string(i)).c_str(), i + 1);
    EXPECT_EQ(slots, table.slotCount()) << expected;
    for (int i = 0; i < expected; ++i) EXPECT_EQ(i + 1, table.lookup(("n" + std::to_string(i)).c_str()));
    int code = -1;
    // find reports a missing name by returning false and leaves the output untouched, so the -1
    // survives.
    EXPECT_FALSE(table.find("absent", &code));
    EXPECT_EQ(-1, code);
  }
}

TEST(GlyphNameTable, ReplacingCountsAsAnAdd) {
  GlyphNameTable table;
  table.add("A", 0x41);
  table.add("A", 0x61);
  EXPECT_EQ(0x61, table.lookup("A"));
  // addCount counts calls, not distinct names.
  EXPECT_EQ(2, table.addCount());
  for (int i = 0; i < 14; ++i) {
    // 2 + 14 = 16 adds, the same count that grew the table in the first test; the last value
    // written, 13, wins.
    table.add("A", i);
  }
  // Sixteen adds of one name grow the table like sixteen names would.
  EXPECT_EQ(63, table.slotCount());
  EXPECT_EQ(13, table.lookup("A"));
}

TEST(GlyphNameTable, StoredZeroLooksAbsent) {
  GlyphNameTable table;
  table.add("zero", 0);
  EXPECT_EQ(0, table.lookup("zero"));
  EXPECT_EQ(0, table.lookup("absent"));
}

// Names that share a slot probe on, and the table copies the names it keeps.
TEST(GlyphNameTable, CollidingNamesAndCopies) {
  GlyphNameTable table;
  // The names searched are "n0", "n1" and so on; the bound stops the search if fewer than three
  // share the slot of "a" in a 31-slot table.
  unsigned slot = GlyphNameTable::hashName("a") % 31;
  std::string names[3];
  int found = 0;
  for (int i = 0; found < 3 && i < 100000; ++i) {
    std::string n = "n" + std::to_string(i);
    if (GlyphNameTable::hashName(n.c_str()) % 31 == slot) {
      names[found++] = n;
    }
  }
  ASSERT_EQ(3, found);
  char buffer[32];
  for (int i = 0; i < 3; ++i) {
    // One buffer is reused, and its first byte is overwritten after each add, so the later lookups
    // of the original names pass only if add copied the text.
    snprintf(buffer, sizeof(buffer), "%s", names[i].c_str());
    table.add(buffer, i + 1);
    buffer[0] = 'X';
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i + 1, table.lookup(names[i].c_str())) << names[i];
  }
  // The hash folds bytes as h = 17 * h + byte from 0: "ab" gives 17 * 97 + 98 = 1747.
  EXPECT_EQ(17u * 'a' + 'b', GlyphNameTable::hashName("ab"));
  // Bytes above 0x7F count as unsigned values: 17 * 195 + 169 = 3484, not a negative sum.
  EXPECT_EQ(17u * 0xC3 + 0xA9, GlyphNameTable::hashName("\xC3\xA9"));
}

}  // namespace
