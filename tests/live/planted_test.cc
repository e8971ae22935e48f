// Whoever can write in the working directory or the download file's directory (often the
// board's own account) can plant an entry under a name that a run from cron writes: the work
// files DOWNLOAD.$$$, DLX.$$$ and DLX.SRT, the backup, and the copy made beside the download
// file when it lies on another file system. A symbolic or hard link there must not lead the run
// to write into, chmod or chown another file; a FIFO must not hang it; a planted file kept open
// must not let its planter read the new list or write into the live download file. Nor may a
// download file swapped for a link while the run works get the link's target replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "live_process.h"

namespace {

namespace fs = std::filesystem;
using namespace siftlist::live;
using namespace std::chrono_literals;

// Owner of the files that a planted link points to, when the test can give them one.
constexpr uid_t kOtherUser = 4321;
constexpr gid_t kOtherGroup = 4321;
constexpr const char* kPrevious = "a backup from the run before\r\n";
// A run of this small board takes milliseconds; one stuck on a FIFO is killed after this.
constexpr auto kRunLimit = 5s;

// A file of someone else's that no run may change.
struct Victim {
  fs::path path;
  std::string content;
};

Victim makeVictim(const fs::path& directory, const std::string& name) {
  fs::create_directories(directory);
  Victim victim{directory / name, "private data of another user: " + name + "\n"};
  writeWhole(victim.path, victim.content, 0600);
  if (::geteuid() == 0 && ::chown(victim.path.c_str(), kOtherUser, kOtherGroup) != 0)
    throw std::runtime_error("cannot give " + victim.path.string() + " away");
  return victim;
}

// What is no longer as it was made of the victim: its content, its mode 0600 and, where the
// test could set it, its owner. Empty when nothing is.
std::string changesTo(const Victim& victim) {
  struct stat status {};
  if (::lstat(victim.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return victim.path.string() + " is gone or no longer a plain file";
  std::string changes;
  std::string content = contentOf(victim.path);
  if (content != victim.content)
    changes += " content (now " + std::to_string(content.size()) + " bytes: \"" +
               content.substr(0, 40) + "...\")";
  if ((status.st_mode & 07777) != 0600) {
    char mode[16];
    (void)std::snprintf(mode, sizeof mode, "%04o", status.st_mode & 07777);
    changes += std::string(" mode (now ") + mode + ")";
  }
  if (::geteuid() == 0 && (status.st_uid != kOtherUser || status.st_gid != kOtherGroup))
    changes +=
        " owner (now " + std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + ")";
  return changes.empty() ? "" : victim.path.string() + " changed:" + changes;
}

enum class Kind { kSymbolicLink, kHardLink, kFifo, kOpenFile };

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kSymbolicLink:
      return "symbolic link";
    case Kind::kHardLink:
      return "hard link";
    case Kind::kFifo:
      return "FIFO";
    case Kind::kOpenFile:
      return "planted file kept open";
  }
  return "?";
}

// A name a run writes, in the directory where it writes it.
struct PlantedName {
  const char* label;
  const char* upper;
  const char* lower;
  bool besideDownloadFile;  // In the download file's directory, else in the working directory.
  bool otherFileSystem;     // The download file on another file system than the working one.
};

void PrintTo(const PlantedName& name, std::ostream* out) { *out << name.upper; }

// The board of one run: where the run works and where its download file lives.
struct Layout {
  fs::path work;
  fs::path downloadDirectory;
  std::string downloadName;  // As PCBOARD.DAT names it, and as messages show it.
};

class PlantedTest : public ::testing::TestWithParam<PlantedName> {
 protected:
  void SetUp() override {
    scratch_ = makeScratch(fs::temp_directory_path(), "planted");
    if (GetParam().otherFileSystem) {
      std::optional<fs::path> other = otherFileSystem();
      if (!other)
        GTEST_SKIP() << "the copy beside the download file is made only across file systems, "
                        "and /dev/shm is not a second writable file system here";
      other_ = makeScratch(*other, "planted");
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure())
      fs::remove_all(scratch_, ignored);
    if (!other_.empty())
      fs::remove_all(other_, ignored);
  }

  // A fresh board with a small download file and a backup from an earlier run.
  Layout freshBoard() {
    Layout layout;
    layout.work = scratch_ / "board";
    fs::remove_all(layout.work);
    if (GetParam().otherFileSystem) {
      layout.downloadDirectory = other_ / "dl";
      fs::remove_all(layout.downloadDirectory);
      fs::create_directories(layout.downloadDirectory);
      layout.downloadName = (layout.downloadDirectory / "DLOAD.LST").string();
    } else {
      layout.downloadDirectory = layout.work;
      layout.downloadName = "DLOAD.LST";
    }
    makeBoard(layout.work, layout.downloadName);
    writeWhole(layout.downloadDirectory / "DLOAD.LST", downloadFile(60));
    writeWhole(layout.downloadDirectory / "DLOAD.OLD", kPrevious);
    return layout;
  }

  fs::path plantDirectory(const Layout& layout) const {
    return GetParam().besideDownloadFile ? layout.downloadDirectory : layout.work;
  }

  // Victims live on the planted name's file system, so that a hard link can reach them.
  fs::path victimDirectory() const {
    return (GetParam().besideDownloadFile && GetParam().otherFileSystem ? other_ : scratch_) /
           "victims";
  }

  Process run(const Layout& layout, const std::string& name) {
    return runOnce(SIFTLIST_BINARY, layout.work, {"-s", "-p01/15/93"}, scratch_ / "outputs", name,
                   kRunLimit);
  }

  fs::path scratch_;
  fs::path other_;
};

TEST_P(PlantedTest, APlantedEntryIsReplacedNeverWrittenThrough) {
  // What the run gives on the same board with nothing planted.
  Layout clean = freshBoard();
  Process plain = run(clean, "clean");
  ASSERT_EQ(plain.status, 0) << plain.describe();
  const std::string expected = contentOf(clean.downloadDirectory / "DLOAD.LST");
  const std::string original = downloadFile(60);
  ASSERT_NE(expected, original);

  int count = 0;
  for (const char* name : {GetParam().upper, GetParam().lower}) {
    for (Kind kind : {Kind::kSymbolicLink, Kind::kHardLink, Kind::kFifo, Kind::kOpenFile}) {
      ++count;
      SCOPED_TRACE(std::string(kindName(kind)) + " planted as " + name);
      Layout layout = freshBoard();
      fs::path planted = plantDirectory(layout) / name;
      // The planted entry is the only one of its name: an earlier backup would be matched
      // before an entry that differs from it only in letter case.
      fs::remove(plantDirectory(layout) / GetParam().upper);
      fs::remove(plantDirectory(layout) / GetParam().lower);
      Victim victim = makeVictim(victimDirectory(), "victim" + std::to_string(count));
      const std::string plantedContent = "planted by another user\n";
      int planterFd = -1;
      switch (kind) {
        case Kind::kSymbolicLink:
          fs::create_symlink(victim.path, planted);
          break;
        case Kind::kHardLink:
          fs::create_hard_link(victim.path, planted);
          break;
        case Kind::kFifo:
          ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
          break;
        case Kind::kOpenFile:
          writeWhole(planted, plantedContent, 0666);
          planterFd = ::open(planted.c_str(), O_RDWR | O_CLOEXEC);
          ASSERT_GE(planterFd, 0);
          break;
      }

      Process sift = run(layout, "run" + std::to_string(count));
      EXPECT_FALSE(sift.timedOut) << "the run hung on the planted " << kindName(kind);
      EXPECT_EQ(sift.status, 0) << sift.describe();
      EXPECT_EQ(sift.err(), "");
      fs::path download = layout.downloadDirectory / "DLOAD.LST";
      EXPECT_EQ(entryKind(download), 'f') << "the download file is a plain file";
      EXPECT_TRUE(contentOf(download) == expected) << "the download file is pruned as usual";
      if (kind == Kind::kSymbolicLink || kind == Kind::kHardLink) {
        EXPECT_EQ(changesTo(victim), "");
      }
      // The backup is a plain file with the old content, under the host name of the entry it
      // replaced.
      bool plantedAtBackup = std::string(name) == "dload.old";
      fs::path backup = layout.downloadDirectory / (plantedAtBackup ? "dload.old" : "DLOAD.OLD");
      EXPECT_EQ(entryKind(backup), 'f') << "the backup is a plain file";
      EXPECT_TRUE(contentOf(backup) == original) << "the backup holds the old download file";

      if (planterFd >= 0) {
        // The planter's descriptor still reaches only the file they planted.
        std::string seen(4096, '\0');
        ssize_t got = ::pread(planterFd, seen.data(), seen.size(), 0);
        seen.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        EXPECT_EQ(seen, plantedContent) << "the planter cannot read the new list";
        const std::string forged = "FORGED,U,06-30-1994,1,FILE.ZIP,written by the planter\r\n";
        EXPECT_EQ(::pwrite(planterFd, forged.data(), forged.size(), 0),
                  static_cast<ssize_t>(forged.size()));
        ::close(planterFd);
        EXPECT_TRUE(contentOf(download) == expected)
            << "the planter cannot write into the live download file";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkFiles, PlantedTest,
    ::testing::Values(PlantedName{"NewDownloadFile", "DOWNLOAD.$$$", "download.$$$", false, false},
                      PlantedName{"FileList", "DLX.$$$", "dlx.$$$", false, false},
                      PlantedName{"SortedFileList", "DLX.SRT", "dlx.srt", false, false},
                      PlantedName{"Backup", "DLOAD.OLD", "dload.old", true, false},
                      PlantedName{"CopyBesideDownloadFile", "DLOAD.$$$", "dload.$$$", true, true}),
    [](const ::testing::TestParamInfo<PlantedName>& name) {
      return std::string(name.param.label);
    });

// The backup is put under a name that someone keeps planting a link at: whatever the run
// does, the link's target is left alone and the download file is the old or the new one.
TEST(PlantedRaceTest, ALinkPlantedAgainAndAgainAtTheBackupNameIsNeverWrittenThrough) {
  fs::path scratch = makeScratch(fs::temp_directory_path(), "replant");
  fs::path work = scratch / "board";
  makeBoard(work, "DLOAD.LST");
  const std::string original = downloadFile(60);
  writeWhole(work / "DLOAD.LST", original);
  Process plain =
      runOnce(SIFTLIST_BINARY, work, {"-p01/15/93"}, scratch / "outputs", "clean", kRunLimit);
  ASSERT_EQ(plain.status, 0) << plain.describe();
  const std::string expected = contentOf(work / "DLOAD.LST");

  int writtenThrough = 0;
  int runs = 0;
  int completed = 0;
  for (int trial = 1; trial <= 20; ++trial) {
    ++runs;
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove_all(work);
    makeBoard(work, "DLOAD.LST");
    writeWhole(work / "DLOAD.LST", original);
    Victim victim = makeVictim(scratch / "victims", "victim" + std::to_string(trial));
    Process planter =
        startProcess(work, {SIFTLIST_HELPER, "--replant", victim.path.string(), "DLOAD.OLD"}, {},
                     scratch / "outputs", "planter");
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (entryKind(work / "DLOAD.OLD") != 'l' && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100us);
    ASSERT_EQ(entryKind(work / "DLOAD.OLD"), 'l') << "the planter is at work";

    Process sift =
        runOnce(SIFTLIST_BINARY, work, {"-p01/15/93"}, scratch / "outputs", "run", kRunLimit);
    (void)::kill(planter.pid, SIGTERM);
    wait(planter, 2s);
    ASSERT_EQ(planter.status, 0) << "the planter: " << planter.describe();

    std::string changes = changesTo(victim);
    if (!changes.empty() && writtenThrough++ == 0)
      ADD_FAILURE() << "the first run that wrote through the planted link: " << changes;
    fs::path download = work / "DLOAD.LST";
    EXPECT_EQ(entryKind(download), 'f') << "the download file is a plain file";
    if (sift.status == 0) {
      ++completed;
      EXPECT_EQ(sift.err(), "");
      EXPECT_TRUE(contentOf(download) == expected) << "a run that completed pruned the file";
      EXPECT_EQ(entryKind(work / "DLOAD.OLD"), 'f') << "the backup is a plain file";
      EXPECT_TRUE(contentOf(work / "DLOAD.OLD") == original) << "the backup holds the old file";
    } else {
      EXPECT_EQ(sift.status, 255) << sift.describe();
      EXPECT_EQ(sift.err(), "\n ERROR: Could not make backup file: DLOAD.OLD\n");
      EXPECT_TRUE(contentOf(download) == original) << "a run that failed kept the file";
    }
    if (HasFailure() && writtenThrough == 0)
      break;
  }
  EXPECT_EQ(writtenThrough, 0) << "of " << runs << " runs, these wrote through the link";
  std::cout << runs << " runs against the planter: " << completed << " completed, "
            << runs - completed << " refused to make the backup, " << writtenThrough
            << " wrote through the link\n";
  std::error_code ignored;
  if (!::testing::Test::HasFailure())
    fs::remove_all(scratch, ignored);
}

// The download file is swapped for a symbolic link while the run is about to replace it: the
// link's target is not the file that was read, and must keep what it holds.
TEST(SwappedDownloadFileTest, TheTargetOfALinkSwappedInDuringTheRunKeepsItsContent) {
  fs::path scratch = makeScratch(fs::temp_directory_path(), "swapped");
  const std::string original = downloadFile(60);
  fs::path clean = scratch / "clean";
  makeBoard(clean, "DLOAD.LST");
  writeWhole(clean / "DLOAD.LST", original);
  Process plain =
      runOnce(SIFTLIST_BINARY, clean, {"-p01/15/93"}, scratch / "outputs", "clean", kRunLimit);
  ASSERT_EQ(plain.status, 0) << plain.describe();
  const std::string expected = contentOf(clean / "DLOAD.LST");

  fs::path work = scratch / "board";
  fs::path pause = scratch / "pause";
  makeBoard(work, "DLOAD.LST");
  writeWhole(work / "DLOAD.LST", original);
  writeWhole(work / "DLOAD.OLD", kPrevious);
  Victim victim = makeVictim(scratch / "victims", "victim");

  Process sift;
  bool held = startHeld(SIFTLIST_BINARY, SIFTLIST_PAUSE_SHIM, work, {"-p01/15/93"}, pause,
                        scratch / "outputs", "run", sift, 5s);
  if (held) {
    fs::rename(work / "DLOAD.LST", work / "MOVED.LST");
    fs::create_symlink(victim.path, work / "DLOAD.LST");
  }
  writeWhole(pause / "go", "");
  wait(sift, kRunLimit);
  ASSERT_TRUE(held) << "the run was held once it had written its new download file; "
                    << sift.describe();

  EXPECT_EQ(changesTo(victim), "");
  EXPECT_TRUE(contentOf(work / "MOVED.LST") == original) << "the file that was read is as it was";
  std::cout << "the run with its download file swapped ended with " << sift.describe() << "\n";
  if (sift.status == 0) {
    EXPECT_EQ(sift.err(), "");
    EXPECT_EQ(entryKind(work / "DLOAD.LST"), 'f') << "the link gave way to the new file";
    EXPECT_TRUE(contentOf(work / "DLOAD.LST") == expected) << "the new file is pruned as usual";
  } else {
    EXPECT_EQ(sift.status, 255) << sift.describe();
    EXPECT_EQ(sift.err(), couldNotReplace("DLOAD.LST"));
    EXPECT_EQ(entryKind(work / "DLOAD.LST"), 'l') << "nothing was changed";
    EXPECT_TRUE(contentOf(work / "DLOAD.OLD") == kPrevious) << "the earlier backup is kept";
  }
  std::error_code ignored;
  if (!::testing::Test::HasFailure())
    fs::remove_all(scratch, ignored);
}

}  // namespace
