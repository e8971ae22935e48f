// Tests of whole runs on a board that a DOS emulator shows: entries written under the
// emulator's aliases in quick and slow mode and with the walk, and the download file that
// two host files answer to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "run/run_sequence.h"

namespace siftlist {
namespace {

constexpr char kDownloadPath[] = "/c/PCB/DLOAD.LST";

std::string lines(int from, int count) {
  std::string text;
  for (int line = from; line < from + count; ++line)
    text += "LINE " + std::to_string(line) + "\r\n";
  return text;
}

std::string entry(const std::string& name) { return "1,SYSOP,01-01-2024,100," + name + ",d\r\n"; }

class EmulatorNamesTest : public testing::Test {
 protected:
  EmulatorNamesTest() {
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.cwd = "/c/PCB";
    host.addFile("/c/PCB/PCBOARD.DAT", lines(1, 30) + "C:\\PCB\\CNAMES\r\n" + lines(32, 14) +
                                           "C:\\PCB\\DLOAD.LST\r\n" + lines(47, 10));
    host.addFile("/c/PCB/CNAMES", lines(1, 32) + "C:\\PCB\\DLPATH.LST\r\n");
    // The second line names the long folder as the board sees it.
    host.addFile("/c/PCB/DLPATH.LST", "C:\\FILES\\DL1\\\r\nC:\\FILES\\DL1\\LONGDI~1\\\r\n");
    host.addFile("/c/PCB/DIRS.PTH", "C:\\FILES\r\n");
    for (const char* name :
         {"Commander Keen 4.zip", "FILE.ZIP", "file.zip", "PLAIN.ZIP", "NAME.EXT.", ".hidden"})
      host.addFile(std::string("/c/FILES/DL1/") + name, "x");
    host.addFile("/c/FILES/DL1/Long Directory/inner file.zip", "x");
    host.addFile("/c/FILES/DL1/Long Directory/IN.ZIP", "x");
    host.addFile(kDownloadPath, kept + dropped);
  }

  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "SIFTLIST");
    return endStatus(host, runSiftlist(host, arguments));
  }

  FakeHost host;
  // What DOSBox lists for these names, whatever numbers it gives them.
  const std::string kept = entry("COMMAN~1.ZIP") + entry("FILE.ZIP") + entry("FILE~1.ZIP") +
                           entry("PLAIN.ZIP") + entry("NAME~1") + entry("INNERF~1.ZIP") +
                           entry("IN.ZIP") + entry("COMMAN~2.ZIP");
  // Names that fit nothing: another extension, a plain 8.3 name's alias, a lower-case
  // alias, a hidden file's, and one of no file at all.
  const std::string dropped = entry("COMMAN~1.EXE") + entry("PLAIN~1.ZIP") + entry("comman~1.zip") +
                              entry("HIDDEN~1") + entry("GONE~1.ZIP");
};

TEST_F(EmulatorNamesTest, AliasEntriesAreKeptInEveryMode) {
  const std::vector<std::vector<std::string>> modes = {
      {}, {"-s"}, {"-l", "DIRS.PTH"}, {"-s", "-l", "DIRS.PTH"}};
  for (const std::vector<std::string>& arguments : modes) {
    SCOPED_TRACE(arguments.empty() ? "quick"
                                   : arguments[0] + " " + std::to_string(arguments.size()));
    host.addFile(kDownloadPath, kept + dropped);
    host.out.clear();
    host.err.clear();
    EXPECT_EQ(run(arguments), -1);
    EXPECT_EQ(host.err, "");
    EXPECT_NE(host.out.find("Total lines processed:    13\nFiles no longer on board: 5\n"),
              std::string::npos)
        << host.out;
    EXPECT_EQ(host.fileContent(kDownloadPath), kept);
    // No work file stays: the candidates of so small a board never leave memory.
    for (const std::string& path : host.filePaths())
      EXPECT_FALSE(path.find('$') != std::string::npos) << path;
  }
}

TEST_F(EmulatorNamesTest, TwinDownloadFileStopsTheRunBeforeAnythingChanges) {
  host.addFile("/c/PCB/dload.lst", "the board's own file\r\n");
  const std::vector<std::string> setups = {"", "open /c/PCB/DLOAD.LST"};
  for (const std::string& failure : setups) {
    SCOPED_TRACE(failure);
    // The twins are found before the open, so a file that would not open changes nothing.
    host.failures.clear();
    if (!failure.empty())
      host.failures.insert(failure);
    host.out.clear();
    host.err.clear();
    host.operations.clear();
    EXPECT_EQ(run({}), 255);
    EXPECT_EQ(host.err, "\n ERROR: Two files answer to C:\\PCB\\DLOAD.LST: DLOAD.LST, dload.lst\n");
    EXPECT_TRUE(host.out.ends_with("Sorting system file list.\n")) << host.out;
    EXPECT_EQ(host.fileContent(kDownloadPath), kept + dropped);
    EXPECT_EQ(host.fileContent("/c/PCB/dload.lst"), "the board's own file\r\n");
    EXPECT_FALSE(host.hasFile("/c/PCB/DLOAD.OLD"));
    EXPECT_FALSE(host.hasFile("/c/PCB/DOWNLOAD.$$$"));
    for (const std::string& operation : host.operations)
      EXPECT_FALSE(operation.starts_with("open /c/PCB/DLOAD") || operation.starts_with("create"))
          << operation;
  }
}

}  // namespace
}  // namespace siftlist
