// Tests of the PCBOARD.DAT reader: where the file is found and which lines it takes.
#include "discovery/bbs_configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"

namespace siftlist {
namespace {

constexpr char kLocateMessage[] =
    "\n ERROR: Could not locate PCBOARD.DAT.  File must be in the current directory \n"
    " or in the DOS path.\n";

// `count` numbered filler lines, each ended by `lineEnd`.
std::string fillerLines(int from, int count, const std::string& lineEnd = "\r\n") {
  std::string text;
  for (int line = from; line < from + count; ++line)
    text += "FILLER " + std::to_string(line) + lineEnd;
  return text;
}

// A PCBOARD.DAT whose lines 31 and 46 hold the two names, with more lines after them.
std::string boardData(const std::string& areaFile, const std::string& downloadFile) {
  return fillerLines(1, 30) + areaFile + "\r\n" + fillerLines(32, 14) + downloadFile + "\r\n" +
         fillerLines(47, 20);
}

// Drive C is /c and the run starts in C:\PCB.
void mapBoard(FakeHost& host) {
  host.env["SIFTLIST_DRIVE_C"] = "/c";
  host.addDirectory("/c/PCB");
  host.cwd = "/c/PCB";
}

class BbsConfigurationTest : public testing::Test {
 protected:
  BbsConfigurationTest() { mapBoard(host); }

  // Reads the configuration; the status of the run's end, or -1 when it returned.
  int read() { return readNames(host); }

  int readNames(FakeHost& on) {
    DosFiles files(on);
    return endStatus(on, readBbsConfiguration(files, areaFileName, downloadFileName));
  }

  FakeHost host;
  std::string areaFileName = "stale";
  std::string downloadFileName = "stale";
};

TEST_F(BbsConfigurationTest, TakesLines31And46ExactlyAsWritten) {
  host.addFile("/c/PCB/PCBOARD.DAT", boardData("C:\\PCB\\Main\\CNAMES  ", " c:\\pcb\\dload.lst\t"));
  ASSERT_EQ(read(), -1);
  EXPECT_EQ(areaFileName, "C:\\PCB\\Main\\CNAMES  ");
  EXPECT_EQ(downloadFileName, " c:\\pcb\\dload.lst\t");
  EXPECT_EQ(host.out, "");
  EXPECT_EQ(host.err, "");
  EXPECT_EQ(host.operations, std::vector<std::string>{"open /c/PCB/PCBOARD.DAT"});
}

TEST_F(BbsConfigurationTest, LinesCountReadsOfAtMost126Characters) {
  struct Case {
    const char* what;
    std::size_t longLength;  // A physical line of this length stands as line 10.
    const char* area;        // What line 31 is then.
    const char* download;    // And line 46.
  };
  // A long line takes extra reads, so the names come from earlier physical lines.
  constexpr Case kCases[] = {
      {"125 characters: one read", 125, "AREA", "DLOAD"},
      {"126 characters: the limit, then an empty read", 126, "FILLER 30", "FILLER 45"},
      {"127 characters: two reads", 127, "FILLER 30", "FILLER 45"},
      {"252 characters: two full reads, then an empty one", 252, "FILLER 29", "FILLER 44"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string content = fillerLines(1, 9) + std::string(c.longLength, 'L') + "\r\n" +
                          fillerLines(11, 20) + "AREA\r\n" + fillerLines(32, 14) + "DLOAD\r\n";
    host.addFile("/c/PCB/PCBOARD.DAT", content);
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(areaFileName, c.area);
    EXPECT_EQ(downloadFileName, c.download);
  }
}

TEST_F(BbsConfigurationTest, ALongLine31GivesItsFirst126Characters) {
  std::string longName = "C:\\" + std::string(130, 'N');
  host.addFile("/c/PCB/PCBOARD.DAT",
               fillerLines(1, 30) + longName + "\r\n" + fillerLines(32, 14) + "DLOAD.LST\r\n");
  ASSERT_EQ(read(), -1);
  EXPECT_EQ(areaFileName, longName.substr(0, 126));
  // The rest of the long line was read 32, so line 46 is physical line 45.
  EXPECT_EQ(downloadFileName, "FILLER 45");
}

TEST_F(BbsConfigurationTest, ShortFilesLeaveNamesEmptyWithoutAMessage) {
  struct Case {
    const char* what;
    const char* content;
    const char* area;
    const char* download;
  };
  const std::string twenty = fillerLines(1, 20);
  const std::string thirtyOne = fillerLines(1, 30) + "AREA\r\n";
  const std::string forty = thirtyOne + fillerLines(32, 9);
  const std::string lastWithoutEnd =
      fillerLines(1, 30) + "AREA\r\n" + fillerLines(32, 14) + "C:\\PCB\\DLOAD.LST";
  const std::string lfOnly =
      fillerLines(1, 30, "\n") + "AREA\n" + fillerLines(32, 14, "\n") + "DLOAD\n";
  const std::string ctrlZ = fillerLines(1, 30) + "AREA\r\n\x1a" + fillerLines(32, 14) + "DLOAD\r\n";
  const Case cases[] = {
      {"empty file", "", "", ""},
      {"20 lines", twenty.c_str(), "", ""},
      {"31 lines", thirtyOne.c_str(), "AREA", ""},
      {"40 lines", forty.c_str(), "AREA", ""},
      {"46 lines, the last without a line end", lastWithoutEnd.c_str(), "AREA",
       "C:\\PCB\\DLOAD.LST"},
      {"LF line ends", lfOnly.c_str(), "AREA", "DLOAD"},
      {"Ctrl-Z after line 31 ends the file", ctrlZ.c_str(), "AREA", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.addFile("/c/PCB/PCBOARD.DAT", c.content);
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(areaFileName, c.area);
    EXPECT_EQ(downloadFileName, c.download);
    EXPECT_EQ(host.err, "");
  }
}

TEST_F(BbsConfigurationTest, CurrentDirectoryComesBeforePath) {
  host.env["PATH"] = "/c/CFG";
  host.addFile("/c/CFG/PCBOARD.DAT", boardData("PATH AREA", "PATH DLOAD"));
  host.addFile("/c/PCB/PCBOARD.DAT", boardData("HERE AREA", "HERE DLOAD"));
  ASSERT_EQ(read(), -1);
  EXPECT_EQ(areaFileName, "HERE AREA");
  EXPECT_EQ(downloadFileName, "HERE DLOAD");
  EXPECT_EQ(host.operations, std::vector<std::string>{"open /c/PCB/PCBOARD.DAT"});
}

TEST_F(BbsConfigurationTest, FoundInTheSecondPathDirectory) {
  // The second directory is relative, so it is taken from the current directory.
  host.env["PATH"] = "/c/EMPTY:../CFG:/c/LATER";
  host.addDirectory("/c/EMPTY");
  host.addFile("/c/CFG/pcboard.dat", boardData("CFG AREA", "CFG DLOAD"));
  host.addFile("/c/LATER/PCBOARD.DAT", boardData("LATER AREA", "LATER DLOAD"));
  ASSERT_EQ(read(), -1);
  EXPECT_EQ(areaFileName, "CFG AREA");
  EXPECT_EQ(downloadFileName, "CFG DLOAD");
  EXPECT_EQ(host.operations, std::vector<std::string>{"open /c/CFG/pcboard.dat"});
}

TEST_F(BbsConfigurationTest, NotFoundAnywhere) {
  host.env["PATH"] = "/c/EMPTY:/c/ALSO";
  host.addDirectory("/c/EMPTY");
  host.addFile("/c/ALSO/PCBOARD.BAK", "");
  EXPECT_EQ(read(), 255);
  EXPECT_EQ(host.err, kLocateMessage);
  EXPECT_EQ(host.out, "");
  EXPECT_TRUE(host.operations.empty());
}

TEST_F(BbsConfigurationTest, OpenFailureEndsWithTheFullPathAndNoLineEnd) {
  struct Case {
    const char* what;
    bool inPath;
    bool asDirectory;  // Else a dangling link: both are found but cannot be opened.
    const char* message;
  };
  // The message has no line end of its own: the host's reason comes on a line after it.
  constexpr Case kCases[] = {
      {"directory here", false, true,
       "\n Error opening PCBOARD.DAT File.\n/c/PCB/PCBOARD.DAT\n"
       "  /c/PCB/PCBOARD.DAT: Is a directory\n"},
      {"dangling link here", false, false,
       "\n Error opening PCBOARD.DAT File.\n/c/PCB/PCBOARD.DAT\n"
       "  /c/PCB/PCBOARD.DAT: No such file or directory\n"},
      {"directory along PATH", true, true,
       "\n Error opening PCBOARD.DAT File.\n/c/CFG/PCBOARD.DAT\n"
       "  /c/CFG/PCBOARD.DAT: Is a directory\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHost board;
    mapBoard(board);
    std::string where = c.inPath ? "/c/CFG/PCBOARD.DAT" : "/c/PCB/PCBOARD.DAT";
    if (c.inPath)
      board.env["PATH"] = "/c/CFG";
    if (c.asDirectory)
      board.addDirectory(where);
    else
      board.addLink(where, "/c/GONE/PCBOARD.DAT");
    EXPECT_EQ(readNames(board), 255);
    EXPECT_EQ(board.err, c.message);
    EXPECT_EQ(board.out, "");
  }
}

TEST_F(BbsConfigurationTest, ReadErrorEndsWithTheFullPath) {
  // A read error is no short file: the names it would give are not the board's.
  host.addFile("/c/PCB/PCBOARD.DAT", boardData("C:\\PCB\\CNAMES", "C:\\PCB\\DLOAD.LST"));
  host.failures = {"read /c/PCB/PCBOARD.DAT"};
  host.reasons["read /c/PCB/PCBOARD.DAT"] = "Stale file handle";
  EXPECT_EQ(read(), 255);
  EXPECT_EQ(host.err,
            "\n ERROR: Could not read file: /c/PCB/PCBOARD.DAT\n"
            "  /c/PCB/PCBOARD.DAT: Stale file handle\n");
  EXPECT_EQ(host.out, "");
}

}  // namespace
}  // namespace siftlist
