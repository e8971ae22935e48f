// Someone who can change names in the working directory while a run from cron works there:
// swapping the new download file DOWNLOAD.$$$ with a file of their own, in one step and again
// and again, or putting a list of their own in DLX.$$$'s place in slow mode. A run either
// completes as it would without them or ends with the download file as it was; their file
// never takes the download file's place and their list never judges an entry. And a working
// directory that is a second mount of the download file's file system still gets its run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "live_process.h"

namespace {

namespace fs = std::filesystem;
using namespace siftlist::live;
using namespace std::chrono_literals;

constexpr const char* kPrevious = "a backup from the run before\r\n";
constexpr const char* kPlanted = "1,U,06-30-1994,1,PLANTED.ZIP,planted by another account\r\n";
constexpr auto kRunLimit = 10s;

class WorkFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = makeScratch(fs::temp_directory_path(), "work-files");
    original_ = downloadFile(60);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure())
      fs::remove_all(scratch_, ignored);
  }

  // A board whose download file and backup are as before any run.
  fs::path board(const std::string& name) {
    fs::path root = scratch_ / name;
    makeBoard(root, "DLOAD.LST");
    writeWhole(root / "DLOAD.LST", original_);
    writeWhole(root / "DLOAD.OLD", kPrevious);
    return root;
  }

  // What a run with `arguments` leaves as the download file when nobody is in its way.
  std::string pruned(const std::vector<std::string>& arguments) {
    fs::path root = board("clean");
    Process run =
        runOnce(SIFTLIST_BINARY, root, arguments, scratch_ / "outputs", "clean", kRunLimit);
    EXPECT_EQ(run.status, 0) << run.describe();
    std::string result = contentOf(root / "DLOAD.LST");
    fs::remove_all(root);
    return result;
  }

  // Runs `runs` times on the board in `root` with `attacker` at work from before each run
  // until after it; each run must complete as a clean one does or end with the download file
  // and its backup as they were. The number of runs that completed.
  int runAgainst(const fs::path& root, const std::vector<std::string>& attacker,
                 const std::vector<std::string>& arguments, int runs) {
    const std::string expected = pruned(arguments);
    int completed = 0;
    for (int run = 1; run <= runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      // Each name afresh: after a run the swapper may have left a second name of the new
      // download file under any of them.
      for (const char* name :
           {"DLOAD.LST", "DLOAD.OLD", "MINE", "DOWNLOAD.$$$", "DLX.$$$", "DLX.SRT"})
        fs::remove(root / name);
      writeWhole(root / "DLOAD.LST", original_);
      writeWhole(root / "DLOAD.OLD", kPrevious);
      writeWhole(root / "MINE", kPlanted);
      Process planter =
          startProcess(root, attacker, {}, scratch_ / "outputs", "planter" + std::to_string(run));
      Process sift = runOnce(SIFTLIST_BINARY, root, arguments, scratch_ / "outputs",
                             "run" + std::to_string(run), kRunLimit);
      (void)::kill(planter.pid, SIGTERM);
      wait(planter, 5s);
      // A planter that the run outpaced may be stopped before it takes SIGTERM as its cue
      // to finish; either way it must not have failed.
      EXPECT_TRUE(planter.status == 0 || planter.signal == SIGTERM)
          << "the planter: " << planter.describe();
      EXPECT_EQ(entryKind(root / "DLOAD.LST"), 'f');
      std::string now = contentOf(root / "DLOAD.LST");
      if (sift.status == 0) {
        ++completed;
        EXPECT_EQ(sift.err(), "");
        EXPECT_TRUE(now == expected)
            << "a run that completed pruned the file as a clean one: " << now.size() << " bytes, "
            << expected.size() << " wanted";
        EXPECT_TRUE(contentOf(root / "DLOAD.OLD") == original_);
      } else {
        EXPECT_EQ(sift.status, 255) << sift.describe();
        EXPECT_TRUE(now == original_) << "a run that failed kept the file: " << sift.err();
        EXPECT_TRUE(contentOf(root / "DLOAD.OLD") == kPrevious) << "the earlier backup is kept";
      }
      if (HasFailure())
        break;
    }
    return completed;
  }

  fs::path scratch_;
  std::string original_;
};

// The last steps work on the open DOWNLOAD.$$$: a swap of its name between any check and
// the rename cannot put the swapper's file in the download file's place.
TEST_F(WorkFilesTest, ANewDownloadFileSwappedByNameNeverGivesWayToTheSwappersFile) {
  fs::path root = board("swapped");
  constexpr int kRuns = 100;
  int completed = runAgainst(root, {SIFTLIST_HELPER, "--exchange", "DOWNLOAD.$$$", "MINE"},
                             {"-p01/15/93"}, kRuns);
  std::cout << kRuns << " runs against a swapper of DOWNLOAD.$$$: " << completed << " completed, "
            << kRuns - completed << " ended with the file as it was\n";
}

// In slow mode the list is opened again by name for the sort and for the filter: a list put
// in its place meanwhile is never read, so it never drops an entry.
TEST_F(WorkFilesTest, AListPutInPlaceOfTheSlowModeListNeverDropsAnEntry) {
  fs::path root = board("planted-list");
  constexpr int kRuns = 200;
  int completed =
      runAgainst(root, {SIFTLIST_HELPER, "--renew", "DLX.$$$"}, {"-s", "-p01/15/93"}, kRuns);
  std::cout << kRuns << " slow-mode runs against a planter of DLX.$$$: " << completed
            << " completed, " << kRuns - completed << " ended with the file as it was\n";
}

// The working directory is a bind mount of the download file's directory: one file system,
// the same device numbers, but a rename or link between the two mounts is refused as a
// crossing. The new content goes by the copy beside the download file, and the run completes.
TEST_F(WorkFilesTest, AWorkingDirectoryThatIsASecondMountCompletesWithTheCopy) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a directory twice needs root; not tested here";
  Process probe = runOnce("/usr/bin/unshare", scratch_, {"-m", "--propagation", "private", "true"},
                          scratch_ / "outputs", "probe", kRunLimit);
  if (probe.status != 0)
    GTEST_SKIP() << "this host lets no test mount (unshare -m failed: " << probe.describe()
                 << "); not tested here";
  const std::string expected = pruned({"-p01/15/93"});
  fs::path root = scratch_ / "board";
  fs::path work = scratch_ / "work";
  makeBoard(root, (root / "DLOAD.LST").string());
  writeWhole(root / "DLOAD.LST", original_);
  writeWhole(root / "DLOAD.OLD", kPrevious);
  fs::create_directories(work);
  Process sift = runOnce("/usr/bin/unshare", scratch_,
                         {"-m", "--propagation", "private", "/bin/sh", "-c",
                          "mount --bind \"$1\" \"$2\" && cd \"$2\" && exec \"$3\" -p01/15/93", "sh",
                          root.string(), work.string(), SIFTLIST_BINARY},
                         scratch_ / "outputs", "mounted", kRunLimit);
  EXPECT_EQ(sift.status, 0) << sift.describe();
  EXPECT_EQ(sift.err(), "");
  EXPECT_TRUE(contentOf(root / "DLOAD.LST") == expected) << "the file is pruned as usual";
  EXPECT_TRUE(contentOf(root / "DLOAD.OLD") == original_) << "the backup holds the old file";
  EXPECT_EQ(entryKind(root / "DLOAD.$$$"), '-') << "the copy took the download file's name";
  EXPECT_EQ(entryKind(root / "DOWNLOAD.$$$"), '-') << "the work file went after the run";
  EXPECT_TRUE(fs::is_empty(work)) << "the second mount went with the run's namespace";
}

}  // namespace
