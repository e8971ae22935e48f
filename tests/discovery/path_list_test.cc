// Tests of the path list file and the walk of each directory tree that it names.
#include "discovery/path_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_host.h"
#include "name_list_walk.h"

namespace siftlist {
namespace {

// The fake host, also noting every directory that is listed.
class ListingHost : public FakeHost {
 public:
  IoResult<std::vector<HostEntry>> listDirectory(const HostPath& path) override {
    listed.push_back(path.text());
    return FakeHost::listDirectory(path);
  }
  std::size_t timesListed(const std::string& path) const {
    return static_cast<std::size_t>(std::count(listed.begin(), listed.end(), path));
  }
  std::vector<std::string> listed;
};

class PathListTest : public testing::Test {
 protected:
  // Drive C: is /c and the run starts in /c/PCB, so C:\FILES and ..\FILES name the same directory.
  // Drive D: stays unmapped, which UnmappedDriveEndsTheWalkThere relies on.
  PathListTest() {
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.cwd = "/c/PCB";
    host.addDirectory("/c/PCB");
    // C:\FILES holds A and B, and A holds X; the plain files and the hidden directory are
    // no subdirectories to walk. The long name is walked after the 8.3 names, by its host
    // name.
    host.addDirectory("/c/FILES/B");
    host.addDirectory("/c/FILES/A/X");
    host.addDirectory("/c/FILES/.HIDDEN/INSIDE");
    // Eleven characters without a dot, more than the eight that DOS allows before an extension.
    host.addDirectory("/c/FILES/LONGDIRNAME");
    host.addFile("/c/FILES/README.TXT", "");
    host.addFile("/c/FILES/A/FILE.ZIP", "");
    // A plain file without an extension, so its name alone does not tell it from a directory.
    host.addFile("/c/FILES/ZDIR", "");
  }

  // Reads DIRS.PTH holding `content`; the status of the run's end, or -1 when it returned.
  int collect(const std::string& content) {
    host.addFile("/c/PCB/DIRS.PTH", content);
    DosFiles files(host);
    return endStatus(host,
                     collectPathListDirectories(files, directoryList, HostPath("/c/PCB/DIRS.PTH")));
  }

  ListingHost host;
  // Kept outside collect(), so a test can still see what was entered before a run ended with
  // status 255.
  NameList directoryList;
};

TEST_F(PathListTest, WalksDepthFirstInListingOrder) {
  ASSERT_EQ(collect("C:\\FILES\r\n"), -1);
  EXPECT_EQ(walk(directoryList),
            (std::vector<std::string>{"C:\\FILES\\LONGDIRNAME\\", "C:\\FILES\\B\\",
                                      "C:\\FILES\\A\\X\\", "C:\\FILES\\A\\", "C:\\FILES\\"}));
  EXPECT_EQ(host.listed, (std::vector<std::string>{"/c/FILES", "/c/FILES/A", "/c/FILES/A/X",
                                                   "/c/FILES/B", "/c/FILES/LONGDIRNAME"}));
  EXPECT_EQ(host.err, "");
  EXPECT_EQ(host.out, "");
}

TEST_F(PathListTest, LinesOfThePathListFile) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> directories;  // Newest first.
  };
  const Case cases[] = {
      {"with and without a trailing backslash, entered once",
       "C:\\FILES\\B\r\nC:\\FILES\\B\\\r\n",
       {"C:\\FILES\\B\\"}},
      {"only one trailing backslash removed", "C:\\FILES\\B\\\\\r\n", {"C:\\FILES\\B\\\\"}},
      {"blank-led lines ignored", " C:\\FILES\\B\r\n\tC:\\FILES\\B\r\n\vC:\\X\r\n\fC:\\Y\r\n", {}},
      {"empty lines ignored", "\r\n\nC:\\FILES\\B\r\n\r\n", {"C:\\FILES\\B\\"}},
      {"trailing blanks kept", "C:\\FILES\\B  \r\n", {"C:\\FILES\\B  \\"}},
      {"byte 0xA0 is no blank",
       "\xA0"
       "C:\\Q\r\n",
       {"\xA0"
        "C:\\Q\\"}},
      {"a missing directory is entered",
       "C:\\GONE\r\nC:\\FILES\\B\r\n",
       {"C:\\FILES\\B\\", "C:\\GONE\\"}},
      {"a plain file is entered and gives nothing",
       "C:\\FILES\\README.TXT\r\n",
       {"C:\\FILES\\README.TXT\\"}},
      {"case kept as written", "c:\\files\\b\r\n", {"c:\\files\\b\\"}},
      {"a relative directory", "..\\FILES\\B\r\n", {"..\\FILES\\B\\"}},
      {"the last line without a line end",
       "C:\\GONE\r\nC:\\FILES\\B",
       {"C:\\FILES\\B\\", "C:\\GONE\\"}},
      {"an empty file", "", {}},
      {"lines after a Ctrl-Z are not read",
       "C:\\GONE\r\n\x1a"
       "C:\\FILES\\B\r\n",
       {"C:\\GONE\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    directoryList.clear();
    ASSERT_EQ(collect(c.content), -1);
    EXPECT_EQ(walk(directoryList), c.directories);
  }
}

TEST_F(PathListTest, DuplicatesAreEnteredAndListedOnce) {
  ASSERT_EQ(collect("C:\\FILES\\A\r\nC:\\FILES\r\nC:\\FILES\\\r\n"), -1);
  EXPECT_EQ(walk(directoryList),
            (std::vector<std::string>{"C:\\FILES\\LONGDIRNAME\\", "C:\\FILES\\B\\", "C:\\FILES\\",
                                      "C:\\FILES\\A\\X\\", "C:\\FILES\\A\\"}));
  EXPECT_EQ(host.timesListed("/c/FILES"), 1u);
  EXPECT_EQ(host.timesListed("/c/FILES/A"), 1u);
  EXPECT_EQ(host.timesListed("/c/FILES/A/X"), 1u);
}

TEST_F(PathListTest, RootLinesWalkTheWholeDrive) {
  struct Case {
    const char* line;
    const char* root;  // The entry of the root, before each subdirectory's path.
  };
  constexpr Case kCases[] = {{"\\", "\\"}, {"C:\\", "C:\\"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    directoryList.clear();
    ASSERT_EQ(collect(std::string(c.line) + "\r\n"), -1);
    std::string r = c.root;
    EXPECT_EQ(walk(directoryList),
              (std::vector<std::string>{r + "PCB\\", r + "FILES\\LONGDIRNAME\\", r + "FILES\\B\\",
                                        r + "FILES\\A\\X\\", r + "FILES\\A\\", r + "FILES\\", r}));
  }
}

// Each directory is entered once, by the first path that reaches it: a link loop ends, and
// a second way to a directory (a link, or another line of the file) adds nothing.
TEST_F(PathListTest, EachDirectoryIsEnteredOnce) {
  host.addLink("/c/FILES/A/X/LOOP", "/c/FILES");  // Back to an ancestor.
  host.addLink("/c/FILES/ALIAS", "/c/FILES/A");   // A second way to a sibling.
  host.addLink("/c/FILES/B/TO_X", "/c/FILES/A/X");
  host.addLink("/c/FILES/DANGLING", "/c/NOWHERE");
  host.addLink("/c/OTHER", "/c/FILES/B");
  ASSERT_EQ(collect("C:\\FILES\r\nC:\\OTHER\r\nC:\\FILES\\A\r\n"), -1);
  EXPECT_EQ(walk(directoryList),
            (std::vector<std::string>{"C:\\FILES\\LONGDIRNAME\\", "C:\\FILES\\B\\",
                                      "C:\\FILES\\A\\X\\", "C:\\FILES\\A\\", "C:\\FILES\\"}));
}

TEST_F(PathListTest, FoldersOfEveryNameAreWalkedByTheirHostNames) {
  // Long names and blanks, twins by case, a name of alias shape of its own, and a folder
  // found below a folder named by its alias; nothing whose name begins with a dot.
  host.addDirectory("/c/AREA/Long Directory/Deeper Level");
  host.addDirectory("/c/AREA/dl2");
  host.addDirectory("/c/AREA/DL2");
  host.addDirectory("/c/AREA/OWN~1");
  host.addDirectory("/c/AREA/.git/objects");
  host.addDirectory("/c/AREA/Long Directory/.cache");
  ASSERT_EQ(collect("C:\\AREA\r\nC:\\AREA\\LONGDI~1\\DEEPER~1\r\n"), -1);
  EXPECT_EQ(walk(directoryList),
            (std::vector<std::string>{"C:\\AREA\\dl2\\", "C:\\AREA\\Long Directory\\Deeper Level\\",
                                      "C:\\AREA\\Long Directory\\", "C:\\AREA\\OWN~1\\",
                                      "C:\\AREA\\DL2\\", "C:\\AREA\\"}));
  // The second line reaches a folder already walked, by the names the board sees.
  EXPECT_EQ(host.timesListed("/c/AREA/Long Directory/Deeper Level"), 1u);
}

// A wide tree whose every directory has a link back to its elder sibling and one to the
// tree's top: each directory is entered and listed once, by its own name, whatever the
// number of ways to it.
TEST_F(PathListTest, EveryWayToAnEnteredDirectoryIsPassedOver) {
  constexpr int kDirectories = 2000;
  std::vector<std::string> expected;
  for (int i = 0; i < kDirectories; ++i) {
    std::string name = "D" + std::to_string(10000 + i);
    host.addDirectory("/c/WIDE/" + name);
    host.addLink("/c/WIDE/" + name + "/TOP", "/c/WIDE");
    if (i > 0)
      host.addLink("/c/WIDE/" + name + "/PREV", "/c/WIDE/D" + std::to_string(10000 + i - 1));
    expected.insert(expected.begin(), "C:\\WIDE\\" + name + "\\");
  }
  expected.push_back("C:\\WIDE\\");
  ASSERT_EQ(collect("C:\\WIDE\r\n"), -1);
  EXPECT_EQ(walk(directoryList), expected);
  EXPECT_EQ(host.listed.size(), static_cast<std::size_t>(kDirectories) + 1);
  EXPECT_EQ(host.timesListed("/c/WIDE"), 1u);
}

TEST_F(PathListTest, WalkDirectoryTreeEntersThePathWithABackslash) {
  DosFiles files(host);
  ASSERT_TRUE(walkDirectoryTree(files, "C:\\FILES\\A", directoryList));
  ASSERT_TRUE(walkDirectoryTree(files, "C:\\NONE", directoryList));
  EXPECT_EQ(walk(directoryList),
            (std::vector<std::string>{"C:\\NONE\\", "C:\\FILES\\A\\X\\", "C:\\FILES\\A\\"}));
}

TEST_F(PathListTest, LongEntriesAreNeitherCutNorSkipped) {
  std::string deep = "/c/FILES/B";
  std::string entry = "C:\\FILES\\B\\";
  std::vector<std::string> expected{entry};
  // The entry starts at 11 characters, ten levels add 11 each and the last two add 12 each: 11 +
  // 110 + 24 = 145, past the 127 checked below.
  for (int level = 0; level < 12; ++level) {
    deep += "/LEVEL" + std::to_string(level) + ".DIR";
    entry += "LEVEL" + std::to_string(level) + ".DIR\\";
    // Put in front because the deepest directory is entered last and so comes first in the list.
    expected.insert(expected.begin(), entry);
  }
  host.addDirectory(deep);
  ASSERT_GT(entry.size(), 127u);
  ASSERT_EQ(collect("C:\\FILES\\B\r\n"), -1);
  EXPECT_EQ(walk(directoryList), expected);
}

TEST_F(PathListTest, PathListFileThatCannotBeOpened) {
  DosFiles files(host);
  for (const char* name : {"/c/PCB/NONE.PTH", "/c/PCB"}) {
    SCOPED_TRACE(name);
    host.err.clear();
    EXPECT_EQ(endStatus(host, collectPathListDirectories(files, directoryList, HostPath(name))),
              255);
    std::string reason = std::string(name).ends_with(".PTH") ? "No such file or directory"
                                                             : "Is a directory";
    EXPECT_EQ(host.err, "\nError: Could not open " + std::string(name) + ".\n  " + name + ": " +
                            reason + "\n");
  }
}

TEST_F(PathListTest, ReadErrorOnThePathListFileEndsTheRun) {
  // The file is there and opens; only reading it fails, so the message differs from the one for a
  // failed open.
  host.failures = {"read /c/PCB/DIRS.PTH"};
  EXPECT_EQ(collect("C:\\FILES\r\n"), 255);
  EXPECT_EQ(host.err,
            "\n ERROR: Could not read file: /c/PCB/DIRS.PTH\n"
            "  /c/PCB/DIRS.PTH: Input/output error\n");
  EXPECT_EQ(host.out, "");
}

TEST_F(PathListTest, UnmappedDriveEndsTheWalkThere) {
  // The walk is the first use of a path list line's drive.
  EXPECT_EQ(collect("C:\\FILES\\B\r\nD:\\AREA\r\nC:\\FILES\\A\r\n"), 255);
  EXPECT_EQ(host.err, "\n ERROR: Drive D: is not mapped. Set SIFTLIST_DRIVE_D to its directory.\n");
  // The line before D: was entered and stays. Neither D:\AREA nor the line after it was.
  EXPECT_EQ(walk(directoryList), std::vector<std::string>{"C:\\FILES\\B\\"});
}

TEST_F(PathListTest, UnreadableDirectoryEndsTheRun) {
  struct Case {
    const char* failing;  // The host directory that cannot be read.
    const char* line;
    const char* entry;  // As the message names it.
  };
  constexpr Case kCases[] = {
      {"/c/FILES", "C:\\FILES", "C:\\FILES\\"},
      {"/c/FILES/A", "C:\\FILES", "C:\\FILES\\A\\"},
      {"/c/FILES/A", "c:\\files\\a\\", "c:\\files\\a\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    host.failures = {std::string("list ") + c.failing};
    host.reasons[std::string("list ") + c.failing] = "Permission denied";
    host.err.clear();
    directoryList.clear();
    EXPECT_EQ(collect(std::string(c.line) + "\r\n"), 255);
    EXPECT_EQ(host.err, "\n ERROR: Could not read directory: " + std::string(c.entry) + "\n  " +
                            c.failing + ": Permission denied\n");
    EXPECT_EQ(host.out, "");
  }
}

}  // namespace
}  // namespace siftlist
