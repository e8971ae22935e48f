// Runs by real accounts on a board that its own account keeps and shares with its group: a
// run by another member of the group must not leave a download file that the board itself
// can no longer append to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "live_process.h"

namespace {

namespace fs = std::filesystem;
using namespace siftlist::live;
using namespace std::chrono_literals;

constexpr uid_t kBoardAccount = 4701;
constexpr uid_t kMember = 4702;  // Another account of the board's group.
constexpr gid_t kBoardGroup = 4701;

class GroupMemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root, to give the board to one account and run as another";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs setpriv, to run as another account";
    scratch_ = makeScratch(fs::temp_directory_path(), "group-member");
    ASSERT_EQ(::chmod(scratch_.c_str(), 0755), 0);
    board_ = scratch_ / "board";
    makeBoard(board_, "DLOAD.LST");
    writeWhole(board_ / "DLOAD.LST", downloadFile(200));
    writeWhole(board_ / "DLOAD.OLD", "the backup of the night before\r\n");
    // The board's account keeps it, its group may add and remove names.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(board_))
      ASSERT_EQ(::lchown(entry.path().c_str(), kBoardAccount, kBoardGroup), 0) << entry.path();
    ASSERT_EQ(::chown(board_.c_str(), kBoardAccount, kBoardGroup), 0);
    ASSERT_EQ(::chmod(board_.c_str(), 0775), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty() && !HasFailure())
      fs::remove_all(scratch_, ignored);
  }

  Process runAsMember(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"--reuid=" + std::to_string(kMember),
                                          "--regid=" + std::to_string(kBoardGroup),
                                          "--clear-groups", SIFTLIST_BINARY};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return runOnce("/usr/bin/setpriv", board_, arguments, scratch_ / "outputs", "member", 30s);
  }

  fs::path scratch_;
  fs::path board_;
};

TEST_F(GroupMemberTest, ADownloadFileOnlyItsOwnerMayWriteStopsTheRunBeforeItWrites) {
  ASSERT_EQ(::chmod((board_ / "DLOAD.LST").c_str(), 0644), 0);
  const std::string download = contentOf(board_ / "DLOAD.LST");
  const std::string backup = contentOf(board_ / "DLOAD.OLD");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-p01/15/93"}, std::vector<std::string>{"--dry-run"}}) {
    SCOPED_TRACE(options[0]);
    Process run = runAsMember(options);
    EXPECT_EQ(run.status, 255) << run.describe();
    EXPECT_EQ(run.err(), "\n ERROR: Only the owner of " + (board_ / "DLOAD.LST").string() +
                             " or root can replace it; run Siftlist as that user.\n");
    EXPECT_TRUE(contentOf(board_ / "DLOAD.LST") == download);
    EXPECT_TRUE(contentOf(board_ / "DLOAD.OLD") == backup);
    EXPECT_FALSE(fs::exists(board_ / "DOWNLOAD.$$$")) << "nothing is written";
    struct stat status {};
    ASSERT_EQ(::stat((board_ / "DLOAD.LST").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kBoardAccount);
  }
}

TEST_F(GroupMemberTest, ADownloadFileItsGroupMayWriteKeepsItsGroupAndMode) {
  ASSERT_EQ(::chmod((board_ / "DLOAD.LST").c_str(), 0664), 0);
  const std::string download = contentOf(board_ / "DLOAD.LST");
  Process run = runAsMember({"-p01/15/93"});
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_TRUE(contentOf(board_ / "DLOAD.LST") != download) << "the run pruned the file";
  EXPECT_TRUE(contentOf(board_ / "DLOAD.OLD") == download);
  struct stat status {};
  ASSERT_EQ(::stat((board_ / "DLOAD.LST").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kMember);
  EXPECT_EQ(status.st_gid, kBoardGroup) << "the board's group may still append";
  EXPECT_EQ(status.st_mode & 07777, 0664u);
  // The board's own account appends to its download file as a node does.
  Process node = runOnce("/usr/bin/setpriv", board_,
                         {"--reuid=" + std::to_string(kBoardAccount),
                          "--regid=" + std::to_string(kBoardGroup), "--clear-groups", "/bin/sh",
                          "-c", "printf 'N,U,06-30-1994,1,FILE.ZIP,a node\\r\\n' >> DLOAD.LST"},
                         scratch_ / "outputs", "node", 10s);
  EXPECT_EQ(node.status, 0) << node.describe();
}

// Root runs in a board directory of its own whose parent another account owns. That account
// swaps the board's directory, again and again, with a link to a directory only root may
// enter (a rename race): a run that started in the board's directory refuses it for the
// parent's sake before it makes anything, and nothing ever appears in root's directory.
TEST(SwappedDirectoryTest, ADirectoryAboveThatAnotherAccountOwnsIsRefusedBeforeAnythingIsMade) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, to run as root beside another account";
  if (::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs setpriv, to run the other account's swapper";
  constexpr uid_t kSwapper = 4703;
  constexpr int kRounds = 40;
  fs::path scratch = makeScratch(fs::temp_directory_path(), "swapped-directory");
  ASSERT_EQ(::chmod(scratch.c_str(), 0755), 0);
  fs::path owned = scratch / "o";
  fs::path board = owned / "PCB";
  fs::path secret = scratch / "secret";
  makeBoard(board, "DLOAD.LST");
  writeWhole(board / "DLOAD.LST", downloadFile(50));
  fs::create_directories(secret);
  ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
  fs::create_symlink(secret, owned / "decoy");
  ASSERT_EQ(::chown(owned.c_str(), kSwapper, kSwapper), 0);
  ASSERT_EQ(::lchown((owned / "decoy").c_str(), kSwapper, kSwapper), 0);
  struct stat boardStatus {};
  ASSERT_EQ(::stat(board.c_str(), &boardStatus), 0);

  Process swapper =
      startProcess(scratch,
                   {"/usr/bin/setpriv", "--reuid=" + std::to_string(kSwapper),
                    "--regid=" + std::to_string(kSwapper), "--clear-groups", SIFTLIST_HELPER,
                    "--exchange", board.string(), (owned / "decoy").string()},
                   {}, scratch / "outputs", "swapper");
  int counted = 0;
  const std::string refused = "\n ERROR: Another account owns " + owned.string() +
                              "\n\n ERROR: Run Siftlist as the board's own user, not as root.\n";
  auto deadline = std::chrono::steady_clock::now() + 20s;
  for (int round = 1; round <= kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The run goes only where its start reached the board's own directory (the swapper may
    // have put the link there at that instant): that is the place it judges.
    std::string start =
        "cd \"$1\" 2>/dev/null || exit 98; [ \"$(stat -c %i .)\" = \"$2\" ] || "
        "exit 98; shift 2; exec \"$@\"";
    Process run = runOnce("/bin/sh", scratch,
                          {"-c", start, "sh", board.string(), std::to_string(boardStatus.st_ino),
                           SIFTLIST_BINARY, "-p01/15/93"},
                          scratch / "outputs", "run", 10s);
    EXPECT_TRUE(fs::is_empty(secret)) << "the run made something in root's own directory";
    if (run.status == 98)
      continue;
    ++counted;
    EXPECT_EQ(run.status, 255) << run.describe();
    EXPECT_EQ(run.err(), refused);
    if (HasFailure())
      break;
  }
  (void)::kill(swapper.pid, SIGTERM);
  wait(swapper, 5s);
  EXPECT_EQ(swapper.status, 0) << swapper.describe();
  EXPECT_GT(counted, 0) << "no run started in the board's directory";
  std::cout << counted << " runs started in the board's directory while it was being swapped\n";
  std::error_code ignored;
  if (!HasFailure())
    fs::remove_all(scratch, ignored);
}

// The download file's directory is held open once judged: renamed away and replaced by a link
// to another directory while the run works, it still receives the backup and the new file,
// and the other directory gets nothing.
TEST(HeldDirectoryTest, ADownloadDirectoryMovedDuringTheRunStillGetsItsReplacement) {
  fs::path scratch = makeScratch(fs::temp_directory_path(), "held-directory");
  fs::path work = scratch / "board";
  fs::path download = scratch / "DL";
  fs::path other = scratch / "other";
  fs::create_directories(download);
  fs::create_directories(other);
  makeBoard(work, (download / "DLOAD.LST").string());
  const std::string original = downloadFile(200);
  writeWhole(download / "DLOAD.LST", original);
  fs::path pause = scratch / "pause";
  Process sift;
  bool held = startHeld(SIFTLIST_BINARY, SIFTLIST_PAUSE_SHIM, work, {"-p01/15/93"}, pause,
                        scratch / "outputs", "run", sift, 5s);
  if (held) {
    fs::rename(download, scratch / "DL.moved");
    fs::create_directory_symlink(other, download);
  }
  writeWhole(pause / "go", "");
  wait(sift, 10s);
  ASSERT_TRUE(held) << "the run was held once it had written its new download file; "
                    << sift.describe();
  EXPECT_EQ(sift.status, 0) << sift.describe();
  EXPECT_TRUE(fs::is_empty(other)) << "the other directory got a file";
  EXPECT_TRUE(contentOf(scratch / "DL.moved" / "DLOAD.OLD") == original);
  std::string pruned = contentOf(scratch / "DL.moved" / "DLOAD.LST");
  EXPECT_TRUE(pruned != original && pruned.size() < original.size()) << "the file was replaced";
  std::error_code ignored;
  if (!HasFailure())
    fs::remove_all(scratch, ignored);
}

}  // namespace
