// Tests of runs over a download tree deeper than a host path can name in one call: every
// entry in it is reached, and a directory that the host cannot reach stops the run as one
// that cannot be read does, never passing for a missing one.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fake_host.h"
#include "run/run_sequence.h"

namespace siftlist {
namespace {

constexpr char kDownloadPath[] = "/c/PCB/DLOAD.LST";
// The longest path a Linux host takes in one call, its NUL not counted.
constexpr std::size_t kLongestPath = 4095;
constexpr int kDepth = 700;
const std::string kKept =
    "1,A,01-15-1993,U,D460.ZIP,at level 460\r\n"
    "2,A,01-15-1993,U,D500.ZIP,at level 500\r\n"
    "3,A,01-15-1993,U,D699.ZIP,at level 699\r\n"
    "4,A,01-15-1993,U,TOP.ZIP,at the top\r\n";
const std::string kDownload = kKept + "5,A,01-15-1993,U,GONE.ZIP,nowhere\r\n";

// Eight characters, as a board's directories are named: the host path passes 4,095 bytes
// at level 454.
std::string levelName(int level) {
  std::string digits = std::to_string(level);
  return "LEVEL" + std::string(3 - digits.size(), '0') + digits;
}

// A board whose path list file names C:\FILES\TREE, a chain of kDepth directories with a
// file at levels 460, 500 and 699 and one at its top.
class DeepTreeTest : public testing::TestWithParam<unsigned> {
 protected:
  DeepTreeTest() {
    host.threads = GetParam();
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.cwd = "/c/PCB";
    host.addFile("/c/PCB/PCBOARD.DAT",
                 boardFileLines(46, 31, "C:\\PCB\\CNAMES", 46, "C:\\PCB\\DLOAD.LST"));
    host.addFile("/c/PCB/CNAMES", boardFileLines(33, 33, "C:\\PCB\\DLPATH.LST"));
    host.addFile("/c/PCB/DLPATH.LST", "C:\\FILES\\TREE\\\r\n");
    host.addFile("/c/PCB/DIRS.PTH", "C:\\FILES\\TREE\r\n");
    host.addFile(kDownloadPath, kDownload);
    host.addFile("/c/FILES/TREE/TOP.ZIP", "top");
    std::string path = "/c/FILES/TREE";
    std::string entry = "C:\\FILES\\TREE\\";
    for (int level = 1; level <= kDepth; ++level) {
      path += "/" + levelName(level);
      entry += levelName(level) + "\\";
      if (level == 460 || level == 500 || level == 699)
        host.addFile(path + "/D" + std::to_string(level) + ".ZIP", "deep");
      if (path.size() > kLongestPath && firstTooLong.empty()) {
        firstTooLong = path;
        firstTooLongEntry = entry;
      }
    }
    host.addDirectory(path);
  }

  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "SIFTLIST");
    host.out.clear();
    host.err.clear();
    return endStatus(host, runSiftlist(host, arguments));
  }

  FakeHost host;
  std::string firstTooLong;  // The first directory whose host path is too long for one call.
  std::string firstTooLongEntry;
};

INSTANTIATE_TEST_SUITE_P(Threads, DeepTreeTest, testing::Values(0u, 3u), ThreadsTestName());

TEST_P(DeepTreeTest, EveryEntryBelowAPathTooLongForOneCallIsKept) {
  ASSERT_FALSE(firstTooLong.empty());
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{"-l", "DIRS.PTH"}, {"-s", "-l", "DIRS.PTH"}}) {
    SCOPED_TRACE(mode[0]);
    host.addFile(kDownloadPath, kDownload);
    EXPECT_EQ(run(mode), -1) << host.err;
    EXPECT_EQ(host.err, "");
    EXPECT_TRUE(host.out.find("Files no longer on board: 1\n") != std::string::npos) << host.out;
    EXPECT_EQ(host.fileContent(kDownloadPath), kKept);
    EXPECT_EQ(host.fileContent("/c/PCB/DLOAD.OLD"), kDownload);
  }
}

TEST_P(DeepTreeTest, ADirectoryTheHostCannotReachStopsTheRun) {
  // A host that takes a path only whole cannot list the directories past its limit: the
  // walk stops at the first, as at a directory that cannot be read, and drops nothing.
  host.longestPath = kLongestPath;
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{"-l", "DIRS.PTH"}, {"-s", "-l", "DIRS.PTH"}}) {
    SCOPED_TRACE(mode[0]);
    EXPECT_EQ(run(mode), 255);
    EXPECT_EQ(host.err, "\n ERROR: Could not read directory: " + firstTooLongEntry + "\n  " +
                            firstTooLong + ": File name too long\n");
    EXPECT_EQ(host.fileContent(kDownloadPath), kDownload);
    EXPECT_FALSE(host.hasFile("/c/PCB/DLOAD.OLD"));
  }
}

}  // namespace
}  // namespace siftlist
