// Tests of the replacement of the download file: the backup kept as a link or a copy, the
// new file put in place by one rename, and every way the replacement refuses or fails
// leaving the board's files as they were.
#include "run/download_replacement.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos_files.h"
#include "fake_host.h"

namespace siftlist {
namespace {

// The download file `name`, open as `read`, as the run's open judges it: its host path, the
// file behind it (empty when there is none) and that file's directory.
BoardFile boardFile(DosFiles& files, std::string_view name, ByteSource& read) {
  BoardFile board;
  board.name = std::string(name);
  DosResult<HostPath> path = files.hostPath(name);
  board.path = path ? *path : HostPath();
  std::optional<HostPath> target = path ? files.host().realPath(*path) : std::nullopt;
  board.target = target.value_or(HostPath());
  board.directory = HostPath(hostParent(
      files.host().pathStyle(), (board.target.text().empty() ? board.path : board.target).text()));
  board.identity = read.describe();
  return board;
}

void makeWindows(FakeHost& host, const std::string& cwd) {
  host.windows = true;
  host.drives = {'C', 'D'};
  host.cwd = cwd;
}

// The board of the replacement tests: the download file, an older backup and the
// filter's output, all in the current directory.
class ReplacementTest : public testing::Test {
 protected:
  ReplacementTest() {
    mapDrives(host_, "C=/srv/bbs");
    host_.cwd = "/srv/bbs/pcb";
    host_.addFile("/srv/bbs/pcb/DOWNLOAD.$$$", "new\r\n");
    host_.addFile("/srv/bbs/pcb/dload.old", "older\r\n");
  }

  std::vector<std::string> paths() const { return host_.filePaths(); }

  // Opens the download file as the filter does and notes the output as it was written.
  void read(DosFiles& files, const char* name = "C:\\PCB\\DLOAD.LST") {
    DosResult<std::unique_ptr<ByteSource>> opened = files.openRead(name);
    ASSERT_TRUE(opened);
    source_ = std::move(*opened);
    board_ = boardFile(files, name, *source_);
    written_ = host_.entryInfo(HostPath("/srv/bbs/pcb/DOWNLOAD.$$$"));
    host_.operations.clear();
  }
  // The whole replacement as the run makes it: prepare, then commit, or discard; the
  // refusal it gives is kept in refusal_. None where it fails so that the run ends, with
  // the failure kept in failure_.
  std::optional<ReplaceStatus> replace(DosFiles& files, const char* name = "C:\\PCB\\DLOAD.LST",
                                       const char* backup = "C:\\PCB\\DLOAD.OLD",
                                       FileInfo* placed = nullptr) {
    ReadAndWritten handed{source_.get(), board_, written_};
    EXPECT_EQ(board_.name, name);
    DownloadReplacement replacement(files, backup, "DOWNLOAD.$$$", handed);
    Outcome<ReplaceStatus> status = replacement.prepare();
    if (!status || *status != ReplaceStatus::kReplaced) {
      replacement.discard();
      refusal_ = replacement.refusal();
      return ended(std::move(status));
    }
    FileInfo took;
    status = replacement.commit(took);
    refusal_ = replacement.refusal();
    if (placed != nullptr)
      *placed = took;
    return ended(std::move(status));
  }

  std::optional<ReplaceStatus> ended(Outcome<ReplaceStatus>&& status) {
    if (status)
      return *status;
    failure_ = std::move(status).error();
    return std::nullopt;
  }

  FakeHost host_;
  std::unique_ptr<ByteSource> source_;
  BoardFile board_;
  FileInfo written_;
  std::optional<HostRefusal> refusal_;
  std::optional<Failure> failure_;
};

TEST_F(ReplacementTest, BackupIsALinkAndTheNewFileOneRename) {
  host_.addFile("/srv/bbs/pcb/dload.lst", "old\r\n");
  DosFiles files(host_);
  read(files);
  EXPECT_EQ(replace(files), ReplaceStatus::kReplaced);
  // The earlier backup gives way only once the new file is in place.
  EXPECT_EQ(host_.operations,
            (std::vector<std::string>{
                "open /srv/bbs/pcb/DOWNLOAD.$$$", "remove /srv/bbs/pcb/.dload.old.new",
                "link /srv/bbs/pcb/dload.lst /srv/bbs/pcb/.dload.old.new",
                "rename /srv/bbs/pcb/DOWNLOAD.$$$ /srv/bbs/pcb/dload.lst",
                "rename /srv/bbs/pcb/.dload.old.new /srv/bbs/pcb/dload.old"}));
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.old"), "old\r\n");
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.lst"), "new\r\n");
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"/srv/bbs/pcb/dload.lst", "/srv/bbs/pcb/dload.old"}));
}

TEST_F(ReplacementTest, BackupThatIsTheFileItselfIsRefused) {
  struct SelfCase {
    const char* file;
    const char* backup;
  };
  constexpr SelfCase kCases[] = {{"C:\\PCB\\DLOAD.OLD", "C:\\PCB\\DLOAD.OLD"},
                                 {"dload.old", "C:\\PCB\\DLOAD.OLD"},
                                 {"/srv/bbs/pcb/dload.old", "..\\PCB\\Dload.Old"}};
  for (const SelfCase& row : kCases) {
    SCOPED_TRACE(std::string(row.file) + " backed up as " + row.backup);
    DosFiles files(host_);
    read(files, row.file);
    // No host call failed: no refusal is given as the reason.
    EXPECT_EQ(replace(files, row.file, row.backup), ReplaceStatus::kNoBackup);
    EXPECT_FALSE(refusal_.has_value());
    EXPECT_EQ(host_.operations, std::vector<std::string>{"open /srv/bbs/pcb/DOWNLOAD.$$$"});
    EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.old"), "older\r\n");
  }
}

TEST_F(ReplacementTest, LinkedDownloadFileHasItsTargetReplaced) {
  host_.addFile("/data/dload.lst", "old\r\n");
  host_.addLink("/srv/bbs/pcb/dload.lst", "/data/dload.lst");
  DosFiles files(host_);
  read(files);
  EXPECT_EQ(replace(files), ReplaceStatus::kReplaced);
  EXPECT_EQ(host_.operations,
            (std::vector<std::string>{
                "open /srv/bbs/pcb/DOWNLOAD.$$$", "remove /srv/bbs/pcb/.dload.old.new",
                "link /data/dload.lst /srv/bbs/pcb/.dload.old.new",
                "rename /srv/bbs/pcb/DOWNLOAD.$$$ /data/dload.lst",
                "rename /srv/bbs/pcb/.dload.old.new /srv/bbs/pcb/dload.old"}));
  EXPECT_EQ(host_.fileContent("/data/dload.lst"), "new\r\n");
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.lst"), "new\r\n");  // Through the link.
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.old"), "old\r\n");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/data/dload.lst", "/srv/bbs/pcb/dload.lst",
                                               "/srv/bbs/pcb/dload.old"}));
}

TEST_F(ReplacementTest, FailedLinkFallsBackToACopyOfTheFileRead) {
  host_.addFile("/srv/bbs/pcb/dload.lst", "old\r\n");
  host_.setAccess("/srv/bbs/pcb/dload.lst", 0640, 12, 34);
  host_.failures.insert("link /srv/bbs/pcb/.dload.old.new");
  DosFiles files(host_);
  read(files);
  EXPECT_EQ(replace(files), ReplaceStatus::kReplaced);
  EXPECT_EQ(host_.operations,
            (std::vector<std::string>{
                "open /srv/bbs/pcb/DOWNLOAD.$$$", "remove /srv/bbs/pcb/.dload.old.new",
                "link /srv/bbs/pcb/dload.lst /srv/bbs/pcb/.dload.old.new",
                "remove /srv/bbs/pcb/.dload.old.new", "create /srv/bbs/pcb/.dload.old.new",
                "close /srv/bbs/pcb/.dload.old.new",
                "rename /srv/bbs/pcb/DOWNLOAD.$$$ /srv/bbs/pcb/dload.lst",
                "rename /srv/bbs/pcb/.dload.old.new /srv/bbs/pcb/dload.old"}));
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.old"), "old\r\n");
  FileInfo copy = host_.stat(HostPath("/srv/bbs/pcb/dload.old"));
  EXPECT_EQ(copy.mode, 0640u);
  EXPECT_EQ(copy.owner, 12u);
  EXPECT_EQ(copy.group, 34u);
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.lst"), "new\r\n");
}

TEST_F(ReplacementTest, FailedCopyKeepsTheEarlierBackup) {
  host_.addFile("/srv/bbs/pcb/dload.lst", "old\r\n");
  for (const char* failure : {"write", "sync", "close"}) {
    SCOPED_TRACE(failure);
    host_.failures = {"link /srv/bbs/pcb/.dload.old.new",
                      std::string(failure) + " /srv/bbs/pcb/.dload.old.new"};
    host_.reasons = {{"link /srv/bbs/pcb/.dload.old.new", "Operation not permitted"},
                     {std::string(failure) + " /srv/bbs/pcb/.dload.old.new", "No space left"}};
    DosFiles files(host_);
    read(files);
    EXPECT_EQ(replace(files), ReplaceStatus::kNoBackup);
    // The link failed first, then its copy: the copy speaks, though the half copy was
    // removed after it.
    ASSERT_TRUE(refusal_);
    EXPECT_EQ(refusal_->path.text(), "/srv/bbs/pcb/.dload.old.new");
    EXPECT_EQ(refusal_->reason, "No space left");
    EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.old"), "older\r\n");
    EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.lst"), "old\r\n");
    EXPECT_FALSE(host_.exists(HostPath("/srv/bbs/pcb/.dload.old.new")));  // No half copy left.
  }
}

// A backup name that holds a link (to a file elsewhere, or a hard link to one) is replaced,
// and the file the link led to keeps its content and access.
TEST_F(ReplacementTest, BackupNameThatIsALinkIsReplacedNotWrittenThrough) {
  host_.addFile("/srv/bbs/pcb/dload.lst", "old\r\n");
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    host_.addFile("/etc/shadow", "secret");
    host_.setAccess("/etc/shadow", 0600, 0, 0);
    ASSERT_TRUE(host_.removeFile(HostPath("/srv/bbs/pcb/dload.old")));
    if (symbolic)
      host_.addLink("/srv/bbs/pcb/dload.old", "/etc/shadow");
    else
      host_.addHardLink("/srv/bbs/pcb/dload.old", "/etc/shadow");
    for (bool copied : {false, true}) {
      host_.failures.clear();
      if (copied)
        host_.failures.insert("link /srv/bbs/pcb/.dload.old.new");
      DosFiles files(host_);
      host_.addFile("/srv/bbs/pcb/DOWNLOAD.$$$", "new\r\n");
      host_.addFile("/srv/bbs/pcb/dload.lst", "old\r\n");
      read(files);
      EXPECT_EQ(replace(files), ReplaceStatus::kReplaced);
      EXPECT_EQ(host_.entryInfo(HostPath("/srv/bbs/pcb/dload.old")).kind, EntryKind::kFile);
      EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.old"), "old\r\n");
      EXPECT_EQ(host_.fileContent("/etc/shadow"), "secret");
      EXPECT_EQ(host_.stat(HostPath("/etc/shadow")).mode, 0600u);
    }
  }
}

// Only the file that was read is replaced, and only by the file that was written: a name
// that leads elsewhere by now fails the check, and nothing changes.
TEST_F(ReplacementTest, SwappedFilesAreNotReplaced) {
  enum class Swap { kDownloadFile, kDownloadLink, kOutputLink, kOutputFile };
  for (Swap swap :
       {Swap::kDownloadFile, Swap::kDownloadLink, Swap::kOutputLink, Swap::kOutputFile}) {
    SCOPED_TRACE(static_cast<int>(swap));
    host_.addFile("/srv/bbs/pcb/dload.lst", "old\r\n");
    host_.addFile("/srv/bbs/pcb/DOWNLOAD.$$$", "new\r\n");
    host_.addFile("/etc/passwd", "root");
    DosFiles files(host_);
    read(files);
    switch (swap) {
      case Swap::kDownloadFile:
        host_.addFile("/srv/bbs/pcb/dload.lst", "another\r\n");
        break;
      case Swap::kDownloadLink:
        ASSERT_TRUE(host_.removeFile(HostPath("/srv/bbs/pcb/dload.lst")));
        host_.addLink("/srv/bbs/pcb/dload.lst", "/etc/passwd");
        break;
      case Swap::kOutputLink:
        ASSERT_TRUE(host_.removeFile(HostPath("/srv/bbs/pcb/DOWNLOAD.$$$")));
        host_.addLink("/srv/bbs/pcb/DOWNLOAD.$$$", "/etc/passwd");
        break;
      case Swap::kOutputFile:
        host_.addFile("/srv/bbs/pcb/DOWNLOAD.$$$", "planted\r\n");
        break;
    }
    std::string before = host_.fileContent("/srv/bbs/pcb/dload.lst");
    EXPECT_EQ(replace(files), ReplaceStatus::kNotInPlace);
    EXPECT_FALSE(refusal_.has_value()) << "a swapped file is no refused call";
    EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.lst"), before);
    EXPECT_EQ(host_.fileContent("/etc/passwd"), "root");
    EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.old"), "older\r\n");
  }
}

// The download file on another file system: the new content is copied beside it under its
// name with the extension .$$$, created afresh, with the old file's access, and renamed.
TEST_F(ReplacementTest, OnAnotherFileSystemTheNewFileIsCopiedBeside) {
  host_.mounts["/data"] = 2;
  for (bool writeFails : {false, true}) {
    SCOPED_TRACE(writeFails ? "the copy cannot be written" : "the copy is written");
    host_.addFile("/data/dload.lst", "old\r\n");
    host_.setAccess("/data/dload.lst", 0640, 7, 8);
    host_.addFile("/etc/shadow", "secret");
    host_.addLink("/data/dload.$$$", "/etc/shadow");  // Planted under the copy's name.
    host_.failures.clear();
    if (writeFails)
      host_.failures.insert("write /data/dload.$$$");
    DosFiles files(host_);
    read(files, "/data/dload.lst");
    FileInfo placed;
    std::optional<ReplaceStatus> status =
        replace(files, "/data/dload.lst", "/data/dload.OLD", &placed);
    EXPECT_EQ(host_.fileContent("/etc/shadow"), "secret");
    if (writeFails) {
      EXPECT_EQ(status, ReplaceStatus::kCopyFailed);
      EXPECT_EQ(host_.fileContent("/data/dload.lst"), "old\r\n");
      EXPECT_FALSE(host_.exists(HostPath("/data/dload.$$$")));  // No half copy keeps the disk full.
    } else {
      EXPECT_EQ(status, ReplaceStatus::kReplaced);
      EXPECT_EQ(host_.fileContent("/data/dload.lst"), "new\r\n");
      FileInfo replaced = host_.stat(HostPath("/data/dload.lst"));
      EXPECT_EQ(replaced.mode, 0640u);
      EXPECT_EQ(replaced.owner, 7u);
      EXPECT_EQ(replaced.group, 8u);
      EXPECT_TRUE(placed.sameFile(replaced));
      EXPECT_FALSE(host_.exists(HostPath("/data/dload.$$$")));
      EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/DOWNLOAD.$$$"), "new\r\n");  // Copied.
    }
  }
}

TEST_F(ReplacementTest, FailedRenameLeavesTheDownloadFileAsItWas) {
  host_.addFile("/srv/bbs/pcb/dload.lst", "old\r\n");
  host_.failures.insert("rename /srv/bbs/pcb/DOWNLOAD.$$$");
  DosFiles files(host_);
  read(files);
  EXPECT_EQ(replace(files), ReplaceStatus::kNotReplaced);
  // The refusal names the file that was to be replaced.
  ASSERT_TRUE(refusal_);
  EXPECT_EQ(refusal_->path.text(), "/srv/bbs/pcb/dload.lst");
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.lst"), "old\r\n");
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/DOWNLOAD.$$$"), "new\r\n");
  // The earlier backup stays, and the hidden name made for the old content goes.
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.old"), "older\r\n");
  EXPECT_FALSE(host_.exists(HostPath("/srv/bbs/pcb/.dload.old.new")));
}

// A backup named on a drive that is not mapped is a mistake of the setup: the replacement
// and the settling of an earlier run hand the drive's own failure up, having made nothing.
TEST_F(ReplacementTest, BackupOnADriveThatIsNotMappedHandsUpTheDrivesFailure) {
  constexpr const char* kUnmapped =
      "\n ERROR: Drive D: is not mapped. Set SIFTLIST_DRIVE_D to its directory.\n";
  host_.addFile("/srv/bbs/pcb/dload.lst", "old\r\n");
  DosFiles files(host_);
  read(files);
  EXPECT_EQ(replace(files, "C:\\PCB\\DLOAD.LST", "D:\\DLOAD.OLD"), std::nullopt);
  ASSERT_TRUE(failure_);
  EXPECT_EQ(failure_->status, 255);
  EXPECT_EQ(failureText(*failure_), kUnmapped);
  EXPECT_EQ(host_.operations, std::vector<std::string>{"open /srv/bbs/pcb/DOWNLOAD.$$$"});

  host_.operations.clear();
  HostPath kept("(unset)");
  DosResult<> settled = DownloadReplacement::settle(files, board_, "D:\\DLOAD.OLD", kept);
  ASSERT_FALSE(settled);
  ASSERT_TRUE(settled.error().setup);
  EXPECT_EQ(failureText(*settled.error().setup), kUnmapped);
  EXPECT_EQ(kept.text(), "");
  EXPECT_EQ(host_.operations, std::vector<std::string>{});
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"/srv/bbs/pcb/DOWNLOAD.$$$", "/srv/bbs/pcb/dload.lst",
                                      "/srv/bbs/pcb/dload.old"}));
  EXPECT_EQ(host_.fileContent("/srv/bbs/pcb/dload.lst"), "old\r\n");
}

// On Windows, where the host matches names without case itself, the backup keeps the
// host name of the backup it replaces.
TEST(ReplacementWindowsTest, ABackupTakesTheHostNameOfTheBackupItReplaces) {
  FakeHost host;
  makeWindows(host, "C:\\PCB");
  host.addFile("C:\\PCB\\DLOAD.LST", "new list");
  host.addFile("C:\\PCB\\dload.old", "old backup");
  host.addFile("C:\\PCB\\DOWNLOAD.$$$", "pruned list");
  DosFiles files(host);
  DosResult<std::unique_ptr<ByteSource>> opened = files.openRead("C:\\PCB\\DLOAD.LST");
  ASSERT_TRUE(opened);
  std::unique_ptr<ByteSource> read = std::move(*opened);
  ReadAndWritten handed{read.get(), boardFile(files, "C:\\PCB\\DLOAD.LST", *read),
                        host.entryInfo(HostPath("C:\\PCB\\DOWNLOAD.$$$"))};
  DownloadReplacement replacement(files, "C:\\PCB\\DLOAD.OLD", "DOWNLOAD.$$$", handed);
  Outcome<ReplaceStatus> prepared = replacement.prepare();
  ASSERT_TRUE(prepared);
  ASSERT_EQ(*prepared, ReplaceStatus::kReplaced);
  FileInfo placed;
  Outcome<ReplaceStatus> committed = replacement.commit(placed);
  ASSERT_TRUE(committed);
  ASSERT_EQ(*committed, ReplaceStatus::kReplaced);
  EXPECT_EQ(host.filePaths(), (std::vector<std::string>{"/C:/PCB/DLOAD.LST", "/C:/PCB/dload.old"}));
  EXPECT_EQ(host.fileContent("C:\\PCB\\dload.old"), "new list");
  EXPECT_EQ(host.fileContent("C:\\PCB\\DLOAD.LST"), "pruned list");
}

}  // namespace
}  // namespace siftlist
