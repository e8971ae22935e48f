// Tests of the board's DOS view of a Windows host: the PC's own drives beside the mapped
// ones, Windows paths, 8.3 aliases and DOS attributes in listings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "fake_host.h"

namespace siftlist {
namespace {

void makeWindows(FakeHost& host, const std::string& cwd) {
  host.windows = true;
  host.drives = {'C', 'D'};
  host.cwd = cwd;
}

struct WindowsNameCase {
  const char* mapping;  // SIFTLIST_DRIVE_C, or nullptr
  const char* cwd;
  const char* name;
  const char* path;  // nullptr: the name is on no drive, and the run ends
};

TEST(DosFilesWindowsTest, NamesReachThePcsDrivesUnlessAMappingTakesTheirPlace) {
  constexpr WindowsNameCase kCases[] = {
      {nullptr, "C:\\BBS\\PCB", "C:\\BBS\\PCB\\DLOAD.LST", "C:\\BBS\\PCB\\DLOAD.LST"},
      {nullptr, "C:\\BBS\\PCB", "c:/bbs/pcb/dload.lst", "C:\\bbs\\pcb\\dload.lst"},
      {nullptr, "C:\\BBS\\PCB", "C:DLOAD.LST", "C:\\BBS\\PCB\\DLOAD.LST"},
      {nullptr, "C:\\BBS\\PCB", "D:FILES\\A.ZIP", "D:\\FILES\\A.ZIP"},
      {nullptr, "C:\\BBS\\PCB", "\\FILES\\A.ZIP", "C:\\FILES\\A.ZIP"},
      {nullptr, "D:\\WORK", "\\FILES\\A.ZIP", "D:\\FILES\\A.ZIP"},
      {nullptr, "C:\\BBS\\PCB", "..\\DL1\\A.ZIP", "C:\\BBS\\DL1\\A.ZIP"},
      // ".." stops at the drive's root, as on DOS.
      {nullptr, "C:\\BBS\\PCB", "..\\..\\..\\X", "C:\\X"},
      {nullptr, "C:\\BBS\\PCB", "D:\\..\\FILES", "D:\\FILES"},
      {nullptr, "C:\\BBS\\PCB", "Q:\\FILES\\A.ZIP", nullptr},
      {nullptr, "C:\\BBS\\PCB", "\\\\server\\share\\A.ZIP", "\\\\server\\share\\A.ZIP"},
      // The emulator case: the board's C: is a folder of the PC, and wins over the PC's C:.
      {"D:\\EMU\\C", "D:\\EMU\\C\\PCB", "C:\\PCB\\DLOAD.LST", "D:\\EMU\\C\\PCB\\DLOAD.LST"},
      {"D:\\EMU\\C", "D:\\EMU\\C\\PCB", "C:DLOAD.LST", "D:\\EMU\\C\\PCB\\DLOAD.LST"},
      {"D:\\EMU\\C", "D:\\EMU\\C\\PCB", "\\FILES", "D:\\EMU\\C\\FILES"},
      {"D:\\EMU\\C", "D:\\EMU\\C\\PCB", "D:\\FILES", "D:\\FILES"},
      {"..\\..\\C", "D:\\EMU\\C\\PCB", "C:\\PCB", "D:\\EMU\\C\\PCB"},
  };
  for (const WindowsNameCase& c : kCases) {
    SCOPED_TRACE(std::string(c.cwd) + " " + c.name);
    FakeHost host;
    makeWindows(host, c.cwd);
    host.addDirectory(c.cwd);
    if (c.mapping != nullptr)
      host.env["SIFTLIST_DRIVE_C"] = c.mapping;
    DosFiles files(host);
    if (c.path == nullptr) {
      // Neither mapped nor a drive of the PC: a setup mistake that ends the run.
      DosResult<HostPath> path = files.hostPath(c.name);
      ASSERT_FALSE(path);
      ASSERT_TRUE(path.error().setup);
      EXPECT_EQ(path.error().setup->status, 255);
      EXPECT_EQ(failureText(*path.error().setup),
                "\n ERROR: Drive Q: is not mapped. Set SIFTLIST_DRIVE_Q to its directory.\n");
      continue;
    }
    EXPECT_EQ(files.hostPath(c.name).value_or(HostPath("(none)")).text(), c.path);
  }
}

TEST(DosFilesWindowsTest, LocateSplitsPathAtSemicolonsAndGivesAWindowsPath) {
  FakeHost host;
  makeWindows(host, "C:\\BBS");
  host.addFile("C:\\TOOLS\\PCBOARD.DAT", "tools");
  host.addFile("D:\\BOARD\\LISTS\\DIRS.PTH", "lists");
  host.env["PATH"] = "C:\\NOWHERE;LISTS;C:\\TOOLS\\.\\";
  host.cwd = "D:\\BOARD";
  DosFiles files(host);
  EXPECT_EQ(files.locate("PCBOARD.DAT").value_or(HostPath("(none)")).text(),
            "C:\\TOOLS\\PCBOARD.DAT");
  EXPECT_EQ(files.locate("C:\\ELSEWHERE\\DIRS.PTH").value_or(HostPath("(none)")).text(),
            "D:\\BOARD\\LISTS\\DIRS.PTH");
  EXPECT_FALSE(files.locate("NONE.PTH"));
}

TEST(DosFilesWindowsTest, ListsAsDosSeesTheFolderOnWindows) {
  FakeHost host;
  makeWindows(host, "C:\\FILES");
  for (const char* name : {"LONGFILENAME.ZIP", "NOALIAS.LONGNAME", "HIDDEN.ZIP", "SYS.ZIP",
                           "RO.ZIP", "ARC.ZIP", "lower.zip", ".DOT"})
    host.addFile(std::string("C:\\FILES\\DL1\\") + name, name);
  host.addDirectory("C:\\FILES\\DL1\\SUB");
  host.addDirectory("C:\\FILES\\DL1\\ARCDIR");
  host.setShortName("C:\\FILES\\DL1\\LONGFILENAME.ZIP", "LONGFI~1.ZIP");
  host.setAttributes("C:\\FILES\\DL1\\HIDDEN.ZIP", 0x22);
  host.setAttributes("C:\\FILES\\DL1\\SYS.ZIP", 0x04);
  host.setAttributes("C:\\FILES\\DL1\\RO.ZIP", 0x01);
  host.setAttributes("C:\\FILES\\DL1\\ARC.ZIP", 0x20);
  host.setAttributes("C:\\FILES\\DL1\\ARCDIR", 0x30);
  DosFiles files(host);

  std::vector<DosEntry> entries;
  ASSERT_TRUE(files.list("C:\\FILES\\DL1\\*.*", ListFilter::kWithDirectories, entries));
  std::vector<std::string> listed;
  listed.reserve(entries.size());
  for (const DosEntry& entry : entries)
    listed.push_back(entry.name + " " + std::to_string(entry.attribute));
  // A folder's archive bit means nothing to Windows: it is listed as 16, and walked.
  EXPECT_EQ(listed, (std::vector<std::string>{"ARC.ZIP 32", "ARCDIR 16", "LONGFI~1.ZIP 0",
                                              "LOWER.ZIP 0", "RO.ZIP 1", "SUB 16"}));

  ASSERT_TRUE(files.list("C:\\FILES\\DL1\\LONG*.ZIP", ListFilter::kPlainFiles, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "LONGFI~1.ZIP");

  EXPECT_TRUE(files.openRead("C:\\FILES\\DL1\\LONGFI~1.ZIP"));
  EXPECT_EQ(files.fileSize("C:\\FILES\\DL1\\LONGFI~1.ZIP").value_or(-2), 16);
  EXPECT_EQ(files.fileSize("C:\\FILES\\DL1\\HIDDEN.ZIP").value_or(-2), -1);
  EXPECT_EQ(files.fileSize("C:\\FILES\\DL1\\SYS.ZIP").value_or(-2), -1);
  EXPECT_EQ(files.fileSize("C:\\FILES\\DL1\\RO.ZIP").value_or(-2), 6);
}

// Windows marks every folder of a CD-ROM read-only, and a customised folder too; such a
// folder is listed as a folder, so the walk enters it.
TEST(DosFilesWindowsTest, AFoldersReadOnlyAndArchiveBitsAreNotListed) {
  struct Case {
    std::uint8_t attributes;  // As Windows keeps them: read-only 1 ... archive 32.
    std::uint8_t listed;
  };
  constexpr Case kCases[] = {
      {16, 16},     {16 | 1, 16}, {16 | 32 | 1, 16}, {16 | 2 | 1, 18}, {16 | 4, 20}, {16 | 64, 16},
      {1 | 32, 33}, {0, 0},       {128 | 1, 1},      {2 | 4, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.attributes));
    EXPECT_EQ(listedAttribute(c.attributes), c.listed);
  }
  FakeHost host;
  makeWindows(host, "C:\\PCB");
  host.addFile("C:\\PCB\\PCBOARD.DAT", "");
  host.addFile("D:\\CD\\TOOLS\\A.ZIP", "a");
  host.setAttributes("D:\\CD", 16 | 1);
  host.setAttributes("D:\\CD\\TOOLS", 16 | 32 | 1);
  DosFiles files(host);
  std::vector<DosEntry> entries;
  ASSERT_TRUE(files.list("D:\\*.*", ListFilter::kWithDirectories, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "CD");
  EXPECT_EQ(entries[0].attribute, kAttributeDirectory);
  ASSERT_TRUE(files.list("D:\\CD\\*.*", ListFilter::kWithDirectories, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].attribute, kAttributeDirectory);
}

}  // namespace
}  // namespace siftlist
