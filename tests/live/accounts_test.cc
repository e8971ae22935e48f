// Runs by real accounts on a board that its own account keeps and shares with its group: a
// run by another member of the group must not leave a download file that the board itself
// can no longer append to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
