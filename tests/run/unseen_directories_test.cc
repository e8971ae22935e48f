// Tests of runs whose board names a download directory that cannot be seen: a disk that is
// not mounted, a share that is offline, a mistyped line. Entries are never dropped as gone
// on the word of a directory that was not looked at.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_host.h"
#include "filelist/file_name_table.h"
#include "run/run_sequence.h"

namespace siftlist {
namespace {

constexpr char kDownloadPath[] = "/c/PCB/DLOAD.LST";
constexpr char kNothingChanged[] =
    "\n ERROR: Nothing was changed. Mount the disk or correct the line, or run with "
    "--allow-missing.\n";
const std::string kDownload =
    "1,SYSOP,01-01-2024,1,A.ZIP,On the hard disk\r\n"
    "2,SYSOP,01-01-2024,2,CDTOOL.ZIP,On the CD-ROM\r\n";
const std::string kCounts =
    "\nTotal lines processed:    2\nFiles no longer on board: 1\nEntries Remaining:        1\n";

// How an unseen directory is reported: its entry, the host directory listed for it and why
// it was not seen, and the board file that named it.
struct Unavailable {
  std::string entry;
  std::string hostPath;
  std::string reason;
  std::string namedIn = "C:\\PCB\\DLPATH.LST";
};

std::string unavailable(const Unavailable& u) {
  return "\n ERROR: Download directory not available: " + u.entry + "\n  " + u.hostPath + ": " +
         u.reason + "\n  named in " + u.namedIn + "\n";
}

constexpr char kMissing[] = "No such file or directory";
constexpr char kNoEntry[] = "holds no entry (a disk not mounted, a share offline?)";
constexpr char kNoBackslash[] = "the line does not end in \\";

std::string indexFile(const std::vector<std::string>& directories) {
  std::string bytes(128, '\0');  // No records: the fields begin after the header.
  for (const std::string& directory : directories)
    bytes += (directory + std::string(64, '\0')).substr(0, 64);
  return bytes;
}

// A board with drive C and an empty drive D (a CD-ROM drive without its disc), whose
// download path file lists DL1 and then `lines`.
class Board {
 public:
  explicit Board(const std::string& lines = "") {
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.env["SIFTLIST_DRIVE_D"] = "/d";
    host.cwd = "/c/PCB";
    host.memory = kTableReserve + 13 * 100;
    host.addFile("/c/PCB/PCBOARD.DAT",
                 boardFileLines(46, 31, "C:\\PCB\\CNAMES", 46, "C:\\PCB\\DLOAD.LST"));
    host.addFile("/c/PCB/CNAMES", boardFileLines(33, 33, "C:\\PCB\\DLPATH.LST"));
    host.addFile("/c/PCB/DLPATH.LST", "C:\\FILES\\DL1\\\r\n" + lines);
    host.addFile("/c/FILES/DL1/A.ZIP", "zip");
    host.addDirectory("/d");
    host.addFile(kDownloadPath, kDownload);
  }

  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "SIFTLIST");
    host.out.clear();
    host.err.clear();
    return endStatus(host, runSiftlist(host, arguments));
  }

  // The run stopped after the counts, naming `entries`, and changed nothing on the board.
  void expectStopped(int status, const std::vector<Unavailable>& entries) {
    EXPECT_EQ(status, 255);
    std::string err;
    for (const Unavailable& entry : entries)
      err += unavailable(entry);
    EXPECT_EQ(host.err, err + kNothingChanged);
    EXPECT_TRUE(host.out.ends_with(kCounts)) << host.out;
    EXPECT_EQ(host.fileContent(kDownloadPath), kDownload);
    for (const char* left :
         {"/c/PCB/DLOAD.OLD", "/c/PCB/DOWNLOAD.$$$", "/c/PCB/DLX.$$$", "/c/PCB/DLX.SRT"})
      EXPECT_FALSE(host.hasFile(left)) << left;
  }

  // The run dropped the entry of the file not found, as on a board with every area there.
  void expectDropped(int status) {
    EXPECT_EQ(status, -1) << host.err;
    EXPECT_EQ(host.err, "");
    EXPECT_EQ(host.fileContent(kDownloadPath), "1,SYSOP,01-01-2024,1,A.ZIP,On the hard disk\r\n");
    EXPECT_EQ(host.fileContent("/c/PCB/DLOAD.OLD"), kDownload);
  }

  FakeHost host;
};

// The directory of each row, set up on the host; its line as a download path file gives it,
// and as a path list file gives it (the root, without its closing backslash); where it
// cannot be seen, the host directory listed for it and why it was not seen.
struct DirectoryCase {
  const char* what;
  std::function<void(FakeHost&)> setUp;
  const char* directoryLine;  // In a download path file.
  const char* pathListLine;   // In a path list file; null where the row has none.
  bool seen;
  const char* hostPath = "";
  const char* reason = "";
  // The directory list entry and the file that names it, where not the line and its file.
  const char* entry = nullptr;
  const char* namedIn = nullptr;
};

const std::vector<DirectoryCase>& directoryCases() {
  static const std::vector<DirectoryCase> cases = {
      {"missing", [](FakeHost&) {}, "C:\\FILES\\CDROM\\", "C:\\FILES\\CDROM", false,
       "/c/FILES/CDROM", kMissing},
      {"a file, not a directory", [](FakeHost& host) { host.addFile("/c/FILES/NOTE.TXT", "x"); },
       "C:\\FILES\\NOTE.TXT\\", "C:\\FILES\\NOTE.TXT", false, "/c/FILES/NOTE.TXT",
       "Not a directory"},
      {"a drive's own directory with no entry", [](FakeHost&) {}, "D:\\", "D:", false, "/d",
       kNoEntry},
      {"a folder on a drive with no entry",
       [](FakeHost& host) { host.addDirectory("/c/FILES/CDROM"); }, "C:\\FILES\\CDROM\\",
       "C:\\FILES\\CDROM", false, "/c/FILES/CDROM", kNoEntry},
      // The build lists the directory above, which exists and holds files: the line's own
      // text is the reason.
      {"a line without its backslash",
       [](FakeHost& host) { host.addFile("/c/FILES/DL2/B.ZIP", "x"); }, "C:\\FILES\\DL2", nullptr,
       false, "/c/FILES", kNoBackslash},
      {"a line with a blank after its backslash",
       [](FakeHost& host) { host.addFile("/c/FILES/DL2/B.ZIP", "x"); }, "C:\\FILES\\DL2\\ ",
       nullptr, false, "/c/FILES/DL2", kNoBackslash},
      {"an index file's field without its backslash",
       [](FakeHost& host) {
         host.addFile("/c/FILES/DL2/B.ZIP", "x");
         host.addFile("/c/PCB/DIRS.IDX", indexFile({"C:\\FILES\\DL2"}));
       },
       "%C:\\PCB\\DIRS.IDX", nullptr, false, "/c/FILES", "the field does not end in \\",
       "C:\\FILES\\DL2", "C:\\PCB\\DIRS.IDX"},
      // A relative line that went to another place than meant shows where it went.
      {"a line rooted at the current drive", [](FakeHost&) {}, "\\FILES\\CDROM\\", nullptr, false,
       "/c/FILES/CDROM", kMissing},
      {"a folder with only a hidden entry",
       [](FakeHost& host) { host.addFile("/c/FILES/UPLOAD/.keep", ""); }, "C:\\FILES\\UPLOAD\\",
       "C:\\FILES\\UPLOAD", true},
      {"a folder with only long names",
       [](FakeHost& host) { host.addFile("/c/FILES/LONG/a long name.text", ""); },
       "C:\\FILES\\LONG\\", "C:\\FILES\\LONG", true},
      {"a folder with only subdirectories",
       [](FakeHost& host) { host.addDirectory("/c/FILES/TREE/SUB"); }, "C:\\FILES\\TREE\\",
       "C:\\FILES\\TREE", true},
      {"an empty line, the working directory", [](FakeHost&) {}, "", nullptr, true},
  };
  return cases;
}

// The verdicts of the build, listing on the run's own thread or on three work threads.
class UnseenDirectoryListingTest : public testing::TestWithParam<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Threads, UnseenDirectoryListingTest, testing::Values(0u, 3u),
                         ThreadsTestName());

TEST_P(UnseenDirectoryListingTest, EachWayADirectoryCannotBeSeenStopsARunThatDropsEntriesAsGone) {
  const std::vector<std::vector<std::string>> modes = {
      {}, {"-s"}, {"-l", "AREAS.PTH"}, {"-s", "-l", "AREAS.PTH"}};
  for (const DirectoryCase& c : directoryCases()) {
    for (const std::vector<std::string>& mode : modes) {
      bool pathList = !mode.empty() && mode.back() == "AREAS.PTH";
      if (pathList && c.pathListLine == nullptr)
        continue;
      SCOPED_TRACE(std::string(c.what) + (mode.empty() ? "" : " with " + mode[0]) +
                   (pathList ? " and -l" : ""));
      Board board;
      board.host.threads = GetParam();
      c.setUp(board.host);
      Unavailable expected{c.entry != nullptr ? c.entry : c.directoryLine, c.hostPath, c.reason};
      if (c.namedIn != nullptr)
        expected.namedIn = c.namedIn;
      if (pathList) {
        board.host.addFile("/c/PCB/AREAS.PTH",
                           "C:\\FILES\\DL1\r\n" + std::string(c.pathListLine) + "\r\n");
        expected.entry = std::string(c.pathListLine) + "\\";
        expected.namedIn = "/c/PCB/AREAS.PTH";
      } else {
        board.host.addFile("/c/PCB/DLPATH.LST",
                           "C:\\FILES\\DL1\\\r\n" + std::string(c.directoryLine) + "\r\n");
      }
      int status = board.run(mode);
      if (c.seen)
        board.expectDropped(status);
      else
        board.expectStopped(status, {expected});
    }
  }
}

// Each directory that cannot be seen is named once, in directory list order (newest first);
// an index file's directories are named, the '%' line itself is not.
TEST_P(UnseenDirectoryListingTest, EveryUnseenDirectoryIsNamedOnceInDirectoryListOrder) {
  Board board(
      "C:\\FILES\\CDROM\\\r\n%C:\\PCB\\DIRS.IDX\r\nC:\\FILES\\DL2\r\nD:\\\r\nC:"
      "\\FILES\\CDROM\\\r\n");
  board.host.threads = GetParam();
  board.host.addFile("/c/PCB/DIRS.IDX", indexFile({"C:\\FILES\\GONE\\", "C:\\FILES\\DL1\\"}));
  board.host.addFile("/c/FILES/DL2/B.ZIP", "x");
  for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{{}, {"-s"}}) {
    SCOPED_TRACE(mode.empty() ? "quick mode" : "slow mode");
    board.expectStopped(board.run(mode),
                        {{"D:\\", "/d", kNoEntry},
                         {"C:\\FILES\\DL2", "/c/FILES", kNoBackslash},
                         {"C:\\FILES\\GONE\\", "/c/FILES/GONE", kMissing, "C:\\PCB\\DIRS.IDX"},
                         {"C:\\FILES\\CDROM\\", "/c/FILES/CDROM", kMissing}});
  }
}

TEST(UnseenDirectoryTest, RunsThatDropNothingAsGoneGoOnAsBefore) {
  // With --allow-missing the entries are dropped as the board's files say.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--allow-missing"}, {"-s", "--allow-missing"}}) {
    SCOPED_TRACE(arguments[0]);
    Board board("D:\\\r\n");
    board.expectDropped(board.run(arguments));
  }
  {
    SCOPED_TRACE("with -l and --allow-missing");
    Board board;
    board.host.addFile("/c/PCB/AREAS.PTH", "C:\\FILES\\DL1\r\nD:\r\n");
    board.expectDropped(board.run({"--allow-missing", "-l", "AREAS.PTH"}));
  }
  // An entry that no test drops: nothing is judged gone.
  {
    SCOPED_TRACE("nothing gone");
    Board board("D:\\\r\n");
    const std::string kept = "1,SYSOP,01-01-2024,1,A.ZIP,On the hard disk\r\n";
    board.host.addFile(kDownloadPath, kept);
    EXPECT_EQ(board.run({}), -1) << board.host.err;
    EXPECT_EQ(board.host.err, "");
    EXPECT_EQ(board.host.fileContent("/c/PCB/DLOAD.OLD"), kept);
  }
  // Without the scan no directory is looked at, and entries go by age alone.
  {
    SCOPED_TRACE("-n");
    Board board("D:\\\r\n");
    EXPECT_EQ(board.run({"-n", "-p01/01/2025"}), -1) << board.host.err;
    EXPECT_EQ(board.host.err, "");
    EXPECT_EQ(board.host.fileContent(kDownloadPath), "");
  }
}

// A node that keeps the download file open stops the run before the counts: that message
// is the one given.
TEST(UnseenDirectoryTest, AFileInUseIsReportedFirst) {
  Board board("D:\\\r\n");
  board.host.writerCheck = [](const std::string&) { return WriterState::kWriting; };
  EXPECT_EQ(board.run({}), 255);
  EXPECT_EQ(board.host.err, "\n ERROR: File is in use: C:\\PCB\\DLOAD.LST\n");
  EXPECT_EQ(board.host.fileContent(kDownloadPath), kDownload);
}

// A dry run stops where the real run would, with the same message and status, and leaves
// the board as it was.
TEST(UnseenDirectoryTest, ADryRunStopsWhereTheRealRunWould) {
  {
    SCOPED_TRACE("a directory that cannot be seen");
    Board board("D:\\\r\n");
    board.host.addFile("/c/PCB/DOWNLOAD.$$$", "stale");
    int status = board.run({"--dry-run", "-s"});
    EXPECT_TRUE(
        board.host.out.ends_with("gone: 2,SYSOP,01-01-2024,2,CDTOOL.ZIP,On the CD-ROM\n" + kCounts))
        << board.host.out;
    EXPECT_EQ(board.host.fileContent("/c/PCB/DOWNLOAD.$$$"), "stale");
    (void)board.host.removeFile(HostPath("/c/PCB/DOWNLOAD.$$$"));
    board.expectStopped(status, {{"D:\\", "/d", kNoEntry}});
  }
  struct Case {
    const char* what;
    std::string readOnly;  // The directory the account may not write.
    std::string out;       // What is printed after the sort.
    std::string err;
    std::string reason;  // The real run's refused call, which the dry run's check gives too.
  };
  const Case cases[] = {
      {"a working directory the account cannot write", "/c/PCB", "",
       "\n ERROR: Could not open file: DOWNLOAD.$$$\n",
       "  /c/PCB/DOWNLOAD.$$$: Permission denied\n"},
      {"a download file's directory the account cannot write", "/c/BBS",
       "Filtering: C:\\BBS\\DLOAD.LST\n" + kCounts,
       "\n ERROR: Could not make backup file: C:\\BBS\\DLOAD.OLD\n",
       "  /c/BBS/.DLOAD.OLD.new: Permission denied\n"},
  };
  for (const Case& c : cases) {
    for (bool dry : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (dry ? ", dry run" : ", real run"));
      Board board;
      std::string pcboard = board.host.fileContent("/c/PCB/PCBOARD.DAT");
      std::string line = "C:\\PCB\\DLOAD.LST";
      pcboard.replace(pcboard.find(line), line.size(), "C:\\BBS\\DLOAD.LST");
      board.host.addFile("/c/PCB/PCBOARD.DAT", pcboard);
      (void)board.host.removeFile(HostPath(kDownloadPath));
      board.host.addFile("/c/BBS/DLOAD.LST", kDownload);
      board.host.readOnlyDirectories.insert(c.readOnly);
      std::vector<std::string> arguments = {"--allow-missing"};
      if (dry)
        arguments.emplace_back("--dry-run");
      EXPECT_EQ(board.run(arguments), 255);
      EXPECT_EQ(board.host.err, c.err + c.reason);
      std::string shown = c.out;
      if (dry && !shown.empty())
        shown.insert(shown.find('\n') + 1, "gone: 2,SYSOP,01-01-2024,2,CDTOOL.ZIP,On the CD-ROM\n");
      EXPECT_TRUE(board.host.out.ends_with("Sorting system file list.\n" + shown))
          << board.host.out;
      EXPECT_EQ(board.host.fileContent("/c/BBS/DLOAD.LST"), kDownload);
      EXPECT_FALSE(board.host.hasFile("/c/BBS/DLOAD.OLD"));
      if (dry) {
        EXPECT_FALSE(board.host.hasFile("/c/PCB/DLX.$$$"));
      }
    }
  }
}

// On Windows, a CD-ROM drive without its disc is a drive of the PC whose root cannot be
// listed (not ready): it cannot be seen. With the disc in, its read-only folders are walked.
TEST(UnseenDirectoryTest, AWindowsDriveWithoutItsDiscCannotBeSeen) {
  auto board = [](bool discIn) {
    auto host = std::make_unique<FakeHost>();
    host->windows = true;
    host->drives = {'C', 'D'};
    host->cwd = "C:\\PCB";
    host->memory = kTableReserve + 13 * 100;
    host->addFile("C:\\PCB\\PCBOARD.DAT",
                  boardFileLines(46, 31, "C:\\PCB\\CNAMES", 46, "DLOAD.LST"));
    host->addFile("C:\\PCB\\AREAS.PTH", "C:\\FILES\r\nD:\\\r\n");
    host->addFile("C:\\FILES\\A.ZIP", "zip");
    host->addFile("C:\\PCB\\DLOAD.LST", kDownload);
    if (discIn) {
      host->addFile("D:\\TOOLS\\CDTOOL.ZIP", "cd");
      host->setAttributes("D:\\TOOLS", 16 | 1);  // A CD-ROM's folders are read-only.
    }
    return host;
  };
  for (bool discIn : {false, true}) {
    SCOPED_TRACE(discIn ? "disc in" : "no disc");
    std::unique_ptr<FakeHost> host = board(discIn);
    int status = endStatus(*host, runSiftlist(*host, {"SIFTLIST", "-l", "AREAS.PTH"}));
    if (!discIn) {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(host->err,
                unavailable({"D:\\", "D:\\", kMissing, "C:\\PCB\\AREAS.PTH"}) + kNothingChanged);
      EXPECT_EQ(host->fileContent("C:\\PCB\\DLOAD.LST"), kDownload);
      continue;
    }
    EXPECT_EQ(status, -1) << host->err;
    EXPECT_TRUE(host->out.find("Files no longer on board: 0\n") != std::string::npos) << host->out;
  }
}

}  // namespace
}  // namespace siftlist
