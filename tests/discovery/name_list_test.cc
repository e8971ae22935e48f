// Tests of the name list: its cursor, its order and its membership test.
#include "discovery/name_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "name_list_walk.h"

namespace siftlist {
namespace {

// Holds NameList to its contract by driving small lists through its calls and checking each
// answer. Names go in with add(), a cursor is set with first() and moved with next(), and
// contains() searches apart from it. The two cursor calls report differently: first() is true for
// an empty list, while next() gives 0 on reaching an entry, 1 on stepping past the last and -1
// when the cursor stands on nothing. So current() is read only while the cursor stands on an
// entry, and walk() follows the same rule when it collects the whole order.
TEST(NameListTest, NewListIsEmptyToEveryOperation) {
  NameList list;
  EXPECT_FALSE(list.contains(""));
  EXPECT_FALSE(list.contains("C:\\FILES\\"));
  EXPECT_EQ(list.next(), -1);  // Before any first(): the cursor stands on nothing.
  EXPECT_TRUE(list.first());
  EXPECT_EQ(list.next(), -1);
  EXPECT_EQ(list.next(), -1);
}

TEST(NameListTest, CursorGivesNamesNewestFirstThenReportsTheEnd) {
  NameList list;
  list.add("A");
  list.add("B");
  list.add("C");

  // ASSERT, not EXPECT, because current() is read next and needs the cursor on an entry.
  ASSERT_FALSE(list.first());
  EXPECT_EQ(list.current(), "C");
  ASSERT_EQ(list.next(), 0);
  EXPECT_EQ(list.current(), "B");
  ASSERT_EQ(list.next(), 0);
  EXPECT_EQ(list.current(), "A");
  // The step off A gives 1 just once; later steps give -1 and do not wrap round to C.
  EXPECT_EQ(list.next(), 1);
  EXPECT_EQ(list.next(), -1);
  EXPECT_EQ(list.next(), -1);

  // A second walk starts again from the front.
  EXPECT_EQ(walk(list), (std::vector<std::string>{"C", "B", "A"}));
}

TEST(NameListTest, SingleEntryPassesItsEndAtTheFirstNext) {
  NameList list;
  list.add("ONLY");
  ASSERT_FALSE(list.first());
  EXPECT_EQ(list.current(), "ONLY");
  EXPECT_EQ(list.next(), 1);
  EXPECT_EQ(list.next(), -1);
}

TEST(NameListTest, DuplicatesAreKeptAndFound) {
  NameList list;
  list.add("X");
  list.add("Y");
  list.add("X");
  EXPECT_TRUE(list.contains("X"));
  // X, Y, X reads the same both ways, so this shows that the second X was kept, not which end it
  // went to.
  EXPECT_EQ(walk(list), (std::vector<std::string>{"X", "Y", "X"}));
}

TEST(NameListTest, ContainsComparesWholeNamesByteForByte) {
  NameList list;
  list.add("C:\\FILES\\");
  list.add("D:\\\xE9T\xC9\\");  // Bytes from 128 up stand for themselves.

  struct Case {
    const char* name;
    bool found;
  };
  // Bytes E9 and C9 differ by 0x20, just as a and A do, so case folding above 127 would show here
  // too.
  constexpr Case kCases[] = {
      {"C:\\FILES\\", true},
      {"c:\\files\\", false},
      {"C:\\Files\\", false},
      {"C:\\FILES", false},
      {"C:\\FILES\\\\", false},
      {"C:\\FILES\\ ", false},
      {" C:\\FILES\\", false},
      {"C:\\FILE", false},
      {"D:\\\xE9T\xC9\\", true},
      {"D:\\\xC9T\xC9\\", false},
      {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list.contains(c.name), c.found);
  }
}

TEST(NameListTest, LongNamesAreStoredAndComparedWhole) {
  // 127 characters is the longest a board file read gives; a walk entry may be longer.
  for (std::size_t length : {std::size_t{127}, std::size_t{128}, std::size_t{400}}) {
    SCOPED_TRACE(length);
    // The drive part takes 3 characters and the closing backslash 1, hence length - 4: 127 is 3 +
    // 123 + 1.
    std::string name = "C:\\" + std::string(length - 4, 'D') + "\\";
    ASSERT_EQ(name.size(), length);
    std::string lastDiffers = name;
    // This is the last D, index 125 of 0 to 126 for length 127, so a comparison that stops early
    // would find the names equal.
    lastDiffers[length - 2] = 'E';
    std::string shorter = name.substr(0, length - 1);

    NameList list;
    list.add(name);
    EXPECT_TRUE(list.contains(name));
    EXPECT_FALSE(list.contains(lastDiffers));
    EXPECT_FALSE(list.contains(shorter));
    EXPECT_EQ(walk(list), std::vector<std::string>{name});
  }
}

TEST(NameListTest, EmptyNameIsANameLikeAnyOther) {
  NameList list;
  list.add("C:\\A\\");
  EXPECT_FALSE(list.contains(""));
  list.add("");
  list.add("C:\\B\\");
  EXPECT_TRUE(list.contains(""));
  EXPECT_EQ(walk(list), (std::vector<std::string>{"C:\\B\\", "", "C:\\A\\"}));
}

TEST(NameListTest, AddKeepsItsOwnCopyOfTheName) {
  NameList list;
  std::string name = "C:\\DL1\\";
  list.add(name);
  // Index 3 is the D of DL1, so a list that only referred to the caller's string would now hold
  // C:\XL1\.
  name[3] = 'X';
  list.add(std::string(40, 'Q'));  // Enough adds that a moving container would show.
  for (int i = 0; i < 100; ++i)
    list.add("C:\\AREA" + std::to_string(i) + "\\");
  EXPECT_TRUE(list.contains("C:\\DL1\\"));
  EXPECT_FALSE(list.contains("C:\\XL1\\"));
  std::vector<std::string> names = walk(list);
  // The adds are 1 + 1 + 100. Newest first puts the first name at index 101 and the Qs at 100.
  ASSERT_EQ(names.size(), 102u);
  EXPECT_EQ(names.back(), "C:\\DL1\\");
  EXPECT_EQ(names[100], std::string(40, 'Q'));
}

TEST(NameListTest, AddDuringAWalkGoesAheadOfTheCursor) {
  NameList list;
  list.add("A");
  list.add("B");
  ASSERT_FALSE(list.first());
  EXPECT_EQ(list.current(), "B");
  list.add("C");  // Not reached by this walk, and the cursor stays on B.
  EXPECT_EQ(list.current(), "B");
  ASSERT_EQ(list.next(), 0);
  EXPECT_EQ(list.current(), "A");
  EXPECT_EQ(list.next(), 1);
  EXPECT_EQ(walk(list), (std::vector<std::string>{"C", "B", "A"}));
}

TEST(NameListTest, ReleaseEmptiesTheListForGood) {
  NameList list;
  list.add("A");
  list.add("B");
  list.release();
  EXPECT_TRUE(list.first());
  EXPECT_EQ(list.next(), -1);
  EXPECT_FALSE(list.contains("A"));
  EXPECT_FALSE(list.contains("B"));

  // The list stays usable after release(), and no old entry may hang behind the new one.
  list.add("C");
  EXPECT_TRUE(list.contains("C"));
  EXPECT_FALSE(list.contains("A"));
  EXPECT_EQ(walk(list), std::vector<std::string>{"C"});
}

}  // namespace
}  // namespace siftlist
