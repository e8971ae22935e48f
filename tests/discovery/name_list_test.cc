// Tests of the name list: its order and its membership test.
#include "discovery/name_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "name_list_walk.h"

namespace siftlist {
namespace {

TEST(NameListTest, NewListIsEmptyToEveryOperation) {
  NameList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.size(), 0u);
  EXPECT_FALSE(list.contains(""));
  EXPECT_FALSE(list.contains("C:\\FILES\\"));
  EXPECT_TRUE(list.begin() == list.end());
}

TEST(NameListTest, GivesNamesNewestFirst) {
  NameList list;
  list.add("A");
  EXPECT_FALSE(list.empty());
  EXPECT_EQ(walk(list), std::vector<std::string>{"A"});
  list.add("B");
  list.add("C");
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(walk(list), (std::vector<std::string>{"C", "B", "A"}));
  // A second walk starts again from the front.
  EXPECT_EQ(walk(list), (std::vector<std::string>{"C", "B", "A"}));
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

TEST(NameListTest, AddDuringAWalkGoesAheadOfIt) {
  NameList list;
  list.add("A");
  list.add("B");
  std::vector<std::string> seen;
  for (const std::string& name : list) {
    seen.push_back(name);
    // Not reached by this walk; the names it has yet to give stay where they are.
    for (int i = 0; i < 100; ++i)
      list.add(name + std::to_string(i));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(list.size(), 202u);
  std::vector<std::string> names = walk(list);
  EXPECT_EQ(names.front(), "A99");
  EXPECT_EQ(names[99], "A0");
  EXPECT_EQ(names[100], "B99");
  EXPECT_EQ(names[200], "B");
  EXPECT_EQ(names.back(), "A");
}

TEST(NameListTest, ClearEmptiesTheListForGood) {
  NameList list;
  list.add("A");
  list.add("B");
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.begin() == list.end());
  EXPECT_FALSE(list.contains("A"));
  EXPECT_FALSE(list.contains("B"));

  list.add("C");
  EXPECT_TRUE(list.contains("C"));
  EXPECT_FALSE(list.contains("A"));
  EXPECT_EQ(walk(list), std::vector<std::string>{"C"});
}

// A board's worth of directories, as a large download path file gives them: each is found
// exactly, no name one byte away is, and the order is every add reversed.
TEST(NameListTest, ManyNamesKeepOrderAndMembership) {
  constexpr int kNames = 20000;
  NameList list;
  std::vector<std::string> added;
  for (int i = 0; i < kNames; ++i) {
    added.push_back("C:\\FILES\\G" + std::to_string(i / 1000) + "\\D" + std::to_string(i) + "\\");
    list.add(added.back());
  }
  list.add(added[7]);  // A duplicate goes in front like any other name.
  EXPECT_EQ(list.size(), static_cast<std::size_t>(kNames) + 1);
  int missing = 0;
  int wronglyFound = 0;
  for (const std::string& name : added) {
    missing += list.contains(name) ? 0 : 1;
    wronglyFound += list.contains(name.substr(0, name.size() - 1)) ? 1 : 0;
    std::string lower = name;
    lower[3] = 'f';
    wronglyFound += list.contains(lower) ? 1 : 0;
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(wronglyFound, 0);
  std::vector<std::string> expected(added.rbegin(), added.rend());
  expected.insert(expected.begin(), added[7]);
  EXPECT_EQ(walk(list), expected);
}

}  // namespace
}  // namespace siftlist
