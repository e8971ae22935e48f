// Tests of where a run agrees to work: the working directory, PCBOARD.DAT and the download
// file's directory decide what the run writes, so nobody but the board's own users may be
// able to change them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "fake_host.h"
#include "run/run_sequence.h"

namespace siftlist {
namespace {

constexpr char kBanner[] =
    "\n\nSiftlist - Version 1.0.\n"
    "Copyright (c) 2026 The Siftlist Authors. MIT License.\n\n";
constexpr char kAsRoot[] = "\n ERROR: Run Siftlist as the board's own user, not as root.\n";
constexpr std::uint32_t kRoot = 0;
constexpr std::uint32_t kBoardUser = 1000;
constexpr std::uint32_t kBoardGroup = 100;
constexpr std::uint32_t kOtherUser = 1001;
constexpr std::uint32_t kOtherGroup = 101;

std::string lines(int from, int count) {
  std::string text;
  for (int line = from; line < from + count; ++line)
    text += "LINE " + std::to_string(line) + "\r\n";
  return text;
}

constexpr char kOriginal[] =
    "1,DESC,01-01-2024,100,FILE.ZIP,kept\r\n2,DESC,01-01-2024,100,GONE.ZIP,gone\r\n";
constexpr char kPruned[] = "1,DESC,01-01-2024,100,FILE.ZIP,kept\r\n";

// Three places that differ: the run works in /run, finds PCBOARD.DAT along PATH in /c/PCB,
// and prunes /c/DL/DLOAD.LST.
struct Board {
  Board() {
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.env["PATH"] = "/c/PCB";
    host.cwd = "/run";
    host.addDirectory("/run");
    host.addFile("/c/PCB/PCBOARD.DAT",
                 lines(1, 30) + "C:\\PCB\\CNAMES\r\n" + lines(32, 14) + "C:\\DL\\DLOAD.LST\r\n");
    host.addFile("/c/PCB/CNAMES", lines(1, 32) + "C:\\PCB\\DLPATH.LST\r\n");
    host.addFile("/c/PCB/DLPATH.LST", "C:\\FILES\\\r\n");
    host.addFile("/c/FILES/FILE.ZIP", "zip");
    host.addFile("/c/DL/DLOAD.LST", kOriginal);
  }

  // Gives every directory and file of the board to `owner` and `group`, as a board that an
  // account keeps for itself, and runs as that account.
  void boardOf(std::uint32_t owner, std::uint32_t group) {
    host.runAs = owner;
    for (const char* path : {"/run", "/c", "/c/PCB", "/c/DL", "/c/FILES"})
      host.setAccess(path, 0755, owner, group);
    for (const char* path :
         {"/c/PCB/PCBOARD.DAT", "/c/PCB/CNAMES", "/c/PCB/DLPATH.LST", "/c/DL/DLOAD.LST"})
      host.setAccess(path, 0644, owner, group);
  }

  int run() { return endStatus(host, runSiftlist(host, {"SIFTLIST"})); }

  std::set<std::string> filesLeft() const {
    std::vector<std::string> paths = host.filePaths();
    return std::set<std::string>(paths.begin(), paths.end());
  }

  FakeHost host;
};

TEST(TrustTest, APlaceOthersCanChangeIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::uint32_t account;
    const char* place;
    std::uint32_t mode;
    std::uint32_t owner;
    std::uint32_t group;
    // The refusal's words: another account's place that nobody else can write is that
    // account's; one that others may write is refused as such, whoever owns it.
    const char* refusal = "Others can write to ";
  };
  constexpr const char* kOwned = "Another account owns ";
  const Case cases[] = {
      {"working directory writable by all", kRoot, "/run", 0777, kRoot, kRoot},
      {"working directory writable by all, sticky", kRoot, "/run", 01777, kRoot, kRoot},
      {"working directory writable by another group", kRoot, "/run", 0775, kRoot, kOtherGroup},
      {"working directory of another owner", kRoot, "/run", 0755, kOtherUser, kRoot, kOwned},
      {"working directory of another owner, writable by all", kRoot, "/run", 0757, kOtherUser,
       kRoot},
      {"working directory of another owner, writable by its group", kRoot, "/run", 0775, kOtherUser,
       kOtherGroup},
      {"working directory writable by all, board user", kBoardUser, "/run", 01777, kBoardUser,
       kBoardGroup},
      {"PCBOARD.DAT writable by all", kRoot, "/c/PCB/PCBOARD.DAT", 0666, kRoot, kRoot},
      {"PCBOARD.DAT writable by another group", kRoot, "/c/PCB/PCBOARD.DAT", 0664, kRoot,
       kOtherGroup},
      {"PCBOARD.DAT of another owner", kRoot, "/c/PCB/PCBOARD.DAT", 0644, kOtherUser, kRoot,
       kOwned},
      {"PCBOARD.DAT writable by all, board user", kBoardUser, "/c/PCB/PCBOARD.DAT", 0666,
       kBoardUser, kBoardGroup},
      {"download directory writable by all", kRoot, "/c/DL", 0777, kRoot, kRoot},
      {"download directory writable by all, sticky", kRoot, "/c/DL", 01777, kRoot, kRoot},
      {"download directory writable by another group", kRoot, "/c/DL", 0770, kRoot, kOtherGroup},
      {"download directory of another owner", kRoot, "/c/DL", 0755, kOtherUser, kOtherGroup,
       kOwned},
      {"download directory writable by all, board user", kBoardUser, "/c/DL", 0777, kBoardUser,
       kBoardGroup},
  };
  // How far each place lets the run get: the working directory is judged right after the
  // command line, PCBOARD.DAT once it is found, the download directory as the filter opens
  // the download file, before its lock, its output or its first line.
  const std::string afterReading = std::string(kBanner) + "Reading BBS Information.\n";
  const std::string afterSorting =
      afterReading + "Building system file list.\nSorting system file list.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board fresh;
    fresh.boardOf(c.account, c.account == kRoot ? kRoot : kBoardGroup);
    fresh.host.setAccess(c.place, c.mode, c.owner, c.group);
    const std::set<std::string> before = fresh.filesLeft();
    EXPECT_EQ(fresh.run(), 255);
    std::string place = c.place;
    EXPECT_EQ(fresh.host.err, "\n ERROR: " + std::string(c.refusal) + place + "\n" +
                                  (c.account == kRoot ? kAsRoot : ""));
    EXPECT_EQ(fresh.host.out, place == "/run"                 ? std::string(kBanner)
                              : place == "/c/PCB/PCBOARD.DAT" ? afterReading
                                                              : afterSorting);
    EXPECT_EQ(fresh.filesLeft(), before);
    EXPECT_EQ(fresh.host.fileContent("/c/DL/DLOAD.LST"), kOriginal);
    // No lock is taken in a place that is refused, nor after it.
    std::vector<std::string> expectedLocks;
    if (place != "/run")
      expectedLocks.emplace_back("/run");
    EXPECT_EQ(fresh.host.locks, expectedLocks);
  }
}

// As root, every directory above each judged place is judged too, up to the root: a board
// whose parent another account controls is that account's to swap, whatever the board's own
// directories are. A sticky directory of root's (the system's temporary directory) may be
// writable by all. The message names the first directory that fails.
TEST(TrustTest, AsRootEveryDirectoryAboveAJudgedPlaceIsJudged) {
  struct Case {
    const char* what;
    std::uint32_t account;
    const char* directory;
    std::uint32_t mode;
    std::uint32_t owner;
    std::uint32_t group;
    const char* err;  // Empty: the run completes.
  };
  const Case cases[] = {
      {"the drive's directory of another account", kRoot, "/c", 0755, kOtherUser, kOtherGroup,
       "\n ERROR: Another account owns /c\n"},
      {"the drive's directory writable by all", kRoot, "/c", 0777, kRoot, kRoot,
       "\n ERROR: Others can write to /c\n"},
      {"the drive's directory writable by another group", kRoot, "/c", 0775, kRoot, kOtherGroup,
       "\n ERROR: Others can write to /c\n"},
      {"the drive's directory sticky, root's, writable by all", kRoot, "/c", 01777, kRoot, kRoot,
       ""},
      {"the drive's directory sticky, of another account", kRoot, "/c", 01777, kOtherUser, kRoot,
       "\n ERROR: Others can write to /c\n"},
      {"the root of another account", kRoot, "/", 0755, kOtherUser, kRoot,
       "\n ERROR: Another account owns /\n"},
      {"PCBOARD.DAT's own directory of another account", kRoot, "/c/PCB", 0755, kOtherUser, kRoot,
       "\n ERROR: Another account owns /c/PCB\n"},
      {"an account's board under another account's directory", kBoardUser, "/c", 0755, kOtherUser,
       kOtherGroup, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board fresh;
    fresh.boardOf(c.account, c.account == kRoot ? kRoot : kBoardGroup);
    fresh.host.setAccess(c.directory, c.mode, c.owner, c.group);
    int status = fresh.run();
    if (*c.err == '\0') {
      EXPECT_EQ(status, -1) << fresh.host.err;
      EXPECT_EQ(fresh.host.fileContent("/c/DL/DLOAD.LST"), kPruned);
      continue;
    }
    EXPECT_EQ(status, 255);
    EXPECT_EQ(fresh.host.err, c.err + std::string(kAsRoot));
    EXPECT_EQ(fresh.host.fileContent("/c/DL/DLOAD.LST"), kOriginal);
  }
}

// The working directory and the download file's directories are held open once judged.
TEST(TrustTest, JudgedDirectoriesAreHeldOpen) {
  Board board;
  board.host.addFile("/c/REAL/DLOAD.LST", kOriginal);
  (void)board.host.removeFile(HostPath("/c/DL/DLOAD.LST"));
  board.host.addLink("/c/DL/DLOAD.LST", "/c/REAL/DLOAD.LST");
  EXPECT_EQ(board.run(), -1) << board.host.err;
  EXPECT_EQ(board.host.held, (std::vector<std::string>{"/run", "/c/DL", "/c/REAL"}));
}

// The board of the fixture with both names that decide the run's writes made links: the
// download file's name into another directory, PCBOARD.DAT to a file of another name.
struct LinkedBoard : Board {
  LinkedBoard() {
    host.addFile("/c/REAL/DLOAD.LST", kOriginal);
    (void)host.removeFile(HostPath("/c/DL/DLOAD.LST"));
    host.addLink("/c/DL/DLOAD.LST", "/c/REAL/DLOAD.LST");
    host.addFile("/c/CONF/PCB.DAT", host.fileContent("/c/PCB/PCBOARD.DAT"));
    (void)host.removeFile(HostPath("/c/PCB/PCBOARD.DAT"));
    host.addLink("/c/PCB/PCBOARD.DAT", "/c/CONF/PCB.DAT");
  }
};

TEST(TrustTest, ThroughLinksTheDirectoriesAndFileBehindThemAreJudged) {
  // Both the link's directory and the target's are judged, since the backup and the
  // replacement are made in the target's; of PCBOARD.DAT the file it leads to is judged.
  struct Case {
    const char* place;
    std::uint32_t mode;
  };
  for (const Case& c :
       {Case{"/c/DL", 0777}, Case{"/c/REAL", 0777}, Case{"/c/CONF/PCB.DAT", 0666}}) {
    SCOPED_TRACE(c.place);
    LinkedBoard board;
    board.host.setAccess(c.place, c.mode, kRoot, kRoot);
    EXPECT_EQ(board.run(), 255);
    EXPECT_EQ(board.host.err,
              "\n ERROR: Others can write to " + std::string(c.place) + "\n" + kAsRoot);
    EXPECT_EQ(board.host.fileContent("/c/REAL/DLOAD.LST"), kOriginal);
  }
  LinkedBoard board;
  EXPECT_EQ(board.run(), -1) << board.host.err;
  EXPECT_EQ(board.host.fileContent("/c/REAL/DLOAD.LST"), kPruned);
}

TEST(TrustTest, TheBoardsOwnFormsAreAllowed) {
  struct Case {
    const char* what;
    std::uint32_t account;
    std::uint32_t group;
    const char* place;
    std::uint32_t mode;
  };
  const Case cases[] = {
      {"root's board, writable by root's group", kRoot, kRoot, "/c/DL", 0775},
      {"root's board, PCBOARD.DAT writable by root's group", kRoot, kRoot, "/c/PCB/PCBOARD.DAT",
       0664},
      {"root's board, a download file writable by all", kRoot, kRoot, "/c/DL/DLOAD.LST", 0666},
      {"an account's own board", kBoardUser, kBoardGroup, "/run", 0700},
      {"an account's board shared with its group", kBoardUser, kBoardGroup, "/c/DL", 02775},
      {"an account's board, a download file writable by all", kBoardUser, kBoardGroup,
       "/c/DL/DLOAD.LST", 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board fresh;
    fresh.boardOf(c.account, c.group);
    fresh.host.setAccess(c.place, c.mode, c.account, c.group);
    EXPECT_EQ(fresh.run(), -1) << fresh.host.err;
    EXPECT_EQ(fresh.host.err, "");
    EXPECT_EQ(fresh.host.fileContent("/c/DL/DLOAD.LST"), kPruned);
  }
}

// A run by an account that is neither root nor the download file's owner gives the new file
// its own owner: it goes on only where the file's group may write it and is one of the run's
// groups (the new file then keeps that group and the mode), or where all may write it, and
// otherwise stops before it writes anything, a dry run too.
TEST(TrustTest, ARunThatCannotKeepTheOwnerGoesOnOnlyWhereTheGroupMayWrite) {
  struct Case {
    const char* what;
    std::uint32_t mode;
    std::set<std::uint32_t> groups;  // The run's.
    bool goesOn;
  };
  const Case cases[] = {
      {"the file's group may write, and is the run's", 0664, {kBoardGroup}, true},
      {"the file's group may write, and is among the run's",
       0660,
       {kOtherGroup, kBoardGroup},
       true},
      {"all may write", 0666, {kOtherGroup}, true},
      {"only the owner may write", 0644, {kBoardGroup}, false},
      {"the file's group may write, but is not the run's", 0664, {kOtherGroup}, false},
  };
  const std::string message =
      "\n ERROR: Only the owner of /c/DL/DLOAD.LST or root can replace "
      "it; run Siftlist as that user.\n";
  for (const Case& c : cases) {
    for (bool dryRun : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dryRun ? ", dry run" : ""));
      Board fresh;
      fresh.boardOf(kBoardUser, kBoardGroup);
      fresh.host.runAs = kOtherUser;
      fresh.host.groups = c.groups;
      fresh.host.setAccess("/c/DL/DLOAD.LST", c.mode, kBoardUser, kBoardGroup);
      const std::set<std::string> before = fresh.filesLeft();
      int status = endStatus(
          fresh.host,
          runSiftlist(fresh.host, dryRun ? std::vector<std::string>{"SIFTLIST", "--dry-run"}
                                         : std::vector<std::string>{"SIFTLIST"}));
      if (!c.goesOn) {
        EXPECT_EQ(status, 255);
        EXPECT_EQ(fresh.host.err, message);
        EXPECT_EQ(fresh.filesLeft(), before) << "nothing is written";
        EXPECT_EQ(fresh.host.fileContent("/c/DL/DLOAD.LST"), kOriginal);
        continue;
      }
      EXPECT_EQ(status, -1) << fresh.host.err;
      if (dryRun)
        continue;
      EXPECT_EQ(fresh.host.fileContent("/c/DL/DLOAD.LST"), kPruned);
      FileInfo replaced = fresh.host.stat(HostPath("/c/DL/DLOAD.LST"));
      EXPECT_EQ(replaced.mode, c.mode);
      EXPECT_EQ(replaced.owner, kOtherUser);
      if (c.groups.count(kBoardGroup) != 0) {
        EXPECT_EQ(replaced.group, kBoardGroup);
      }
    }
  }
}

TEST(TrustOnWindowsTest, AHostWithoutOwnersAndModesChecksNothing) {
  FakeHost host;
  host.windows = true;
  host.drives = {'C'};
  host.addDirectory("C:\\BBS");
  host.setAccess("C:\\BBS", 0777, kOtherUser, kOtherGroup);
  DosFiles files(host);
  EXPECT_EQ(endStatus(host, files.requireOwnPlace(HostPath("C:\\BBS"))), -1);
  EXPECT_EQ(host.err, "");
}

// A host that judges places by their access lists, as Windows does: the verdicts are set
// by the test; the entries' modes, writable by all, are not what decides there.
class AccessListHost : public FakeHost {
 public:
  std::optional<AccessListVerdict> judgeAccessList(const HostPath& path) override {
    auto found = verdicts.find(path.text());
    if (found == verdicts.end())
      return std::nullopt;
    return found->second;
  }
  std::map<std::string, AccessListVerdict> verdicts;
};

TEST(TrustOnWindowsTest, TheAccessListDecidesAndAnElevatedRunIsToldToRunAsTheBoard) {
  struct Case {
    const char* what;
    AccessListVerdict verdict;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"others can write, elevated",
       {true, true},
       255,
       "\n ERROR: Others can write to C:\\BBS\n"
       "\n ERROR: Run Siftlist as the board's own user, not as an administrator.\n"},
      {"others can write, the board's own user",
       {true, false},
       255,
       "\n ERROR: Others can write to C:\\BBS\n"},
      {"the board's alone, elevated", {false, true}, -1, ""},
      {"the board's alone, the board's own user", {false, false}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccessListHost host;
    host.windows = true;
    host.drives = {'C'};
    host.addDirectory("C:\\BBS");
    host.setAccess("C:\\BBS", 0777, kOtherUser, kOtherGroup);
    host.runAs = kRoot;
    host.verdicts["C:\\BBS"] = c.verdict;
    DosFiles files(host);
    EXPECT_EQ(endStatus(host, files.requireOwnPlace(HostPath("C:\\BBS"))), c.status);
    EXPECT_EQ(host.err, c.err);
    EXPECT_EQ(host.out, "");
  }
}

}  // namespace
}  // namespace siftlist
