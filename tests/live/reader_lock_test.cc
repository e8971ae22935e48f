// Accounts that can merely read the board: a reader's lock on the download file or on the
// board's directory never holds a run off, and the lock files that keep two runs apart are
// not theirs to open. A run by the board's own account goes on without a lock file that
// another account left, and never removes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "live_process.h"

namespace {

namespace fs = std::filesystem;
using namespace siftlist::live;
using namespace std::chrono_literals;

constexpr int kBoardEntries = 2000;
constexpr int kRunsEach = 5;
// An account that owns nothing on the board, for a reader when the tests run as root.
constexpr uid_t kReaderAccount = 65534;
constexpr uid_t kBoardAccount = 1000;

// A process of another account (where the test may switch) that holds an exclusive flock on
// each of `paths`, opened for reading only, until the test ends it. `refused` it may not even
// open: each must fail, else the process ends with a status that says so.
class LockingReader {
 public:
  LockingReader(const std::vector<fs::path>& paths, const std::vector<fs::path>& refused) {
    int ready[2];
    if (::pipe(ready) != 0)
      throw std::runtime_error("cannot make the reader's pipe");
    std::vector<std::string> held;
    held.reserve(paths.size());
    for (const fs::path& path : paths)
      held.push_back(path.string());
    std::vector<std::string> closed;
    closed.reserve(refused.size());
    for (const fs::path& path : refused)
      closed.push_back(path.string());
    pid_ = ::fork();
    if (pid_ < 0)
      throw std::runtime_error("cannot fork the reader");
    if (pid_ == 0) {
      (void)::close(ready[0]);
      if (::geteuid() == 0 && (::setgid(kReaderAccount) != 0 || ::setuid(kReaderAccount) != 0))
        ::_exit(30);
      for (const std::string& path : held) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
          ::_exit(31);
      }
      for (const std::string& path : closed) {
        if (::open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0)
          ::_exit(32);
      }
      char byte = 1;
      (void)!::write(ready[1], &byte, 1);
      for (;;)
        ::pause();
    }
    (void)::close(ready[1]);
    char byte = 0;
    ssize_t got = 0;
    do {
      got = ::read(ready[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    (void)::close(ready[0]);
    if (got != 1) {
      int status = 0;
      (void)::waitpid(pid_, &status, 0);
      pid_ = -1;
      failure_ = "the reader ended with status " + std::to_string(WEXITSTATUS(status)) +
                 " (30: no account switch, 31: no lock, 32: opened a lock file)";
    }
  }
  ~LockingReader() {
    if (pid_ > 0) {
      (void)::kill(pid_, SIGKILL);
      int status = 0;
      (void)::waitpid(pid_, &status, 0);
    }
  }
  LockingReader(const LockingReader&) = delete;
  LockingReader& operator=(const LockingReader&) = delete;

  /// Empty while the reader holds its locks; else what went wrong.
  const std::string& failure() const { return failure_; }

 private:
  pid_t pid_ = -1;
  std::string failure_;
};

class ReaderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = makeScratch(fs::temp_directory_path(), "reader-lock");
    board_ = scratch_ / "board";
    fs::create_directories(board_);
    // Others may read the board, as a board's nodes and users do, but not write it.
    fs::permissions(scratch_, fs::perms(0755));
    fs::permissions(board_, fs::perms(0755));
    makeBoard(board_, "DLOAD.LST");
    writeWhole(board_ / "DLOAD.LST", downloadFile(kBoardEntries));
  }
  void TearDown() override {
    if (!HasFailure())
      fs::remove_all(scratch_);
  }

  fs::path scratch_;
  fs::path board_;
};

TEST_F(ReaderLockTest, AReadersFlockOnTheDownloadFileOrTheDirectoryNeverHoldsARunOff) {
  // A first run leaves the lock files; a reader of another account cannot open them.
  Process first = runOnce(SIFTLIST_BINARY, board_, {"-p01/15/93"}, scratch_, "first", 60s);
  ASSERT_EQ(first.status, 0) << first.describe();
  std::vector<fs::path> lockFiles = {board_ / ".siftlist.lock", board_ / ".DLOAD.LST.lock"};
  for (const fs::path& lockFile : lockFiles) {
    struct stat status {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &status), 0) << lockFile;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << lockFile;
    EXPECT_EQ(status.st_mode & 07777, 0600u) << lockFile;
  }
  std::vector<fs::path> refused = ::geteuid() == 0 ? lockFiles : std::vector<fs::path>{};

  struct Held {
    const char* what;
    std::vector<fs::path> paths;
  };
  const Held helds[] = {
      {"the download file", {board_ / "DLOAD.LST"}},
      {"the directory", {board_}},
      {"both", {board_ / "DLOAD.LST", board_}},
  };
  for (const Held& held : helds) {
    SCOPED_TRACE(held.what);
    LockingReader reader(held.paths, refused);
    ASSERT_EQ(reader.failure(), "");
    for (int run = 0; run < kRunsEach; ++run) {
      // Each run prunes a little more, so that each one's replacement shows.
      std::string cutoff = "-p0" + std::to_string(1 + run) + "/15/93";
      Process process = runOnce(SIFTLIST_BINARY, board_, {cutoff}, scratch_, "run", 60s);
      ASSERT_EQ(process.status, 0) << process.describe();
      EXPECT_EQ(process.err(), "");
      EXPECT_NE(process.out().find("Time Elapsed:"), std::string::npos);
    }
  }
}

TEST_F(ReaderLockTest, ALockFileOfAnotherAccountIsNeverRemovedAndTheRunGoesOnWithoutIt) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, to give the board to one account and lock files to another";
  if (::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs setpriv, to run as the board's account";
  // The board is an account's own; root left its lock files there, readable by root alone.
  for (const fs::path& path : {scratch_, board_, board_ / "FILES"})
    ASSERT_EQ(::chown(path.c_str(), kBoardAccount, kBoardAccount), 0);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(board_))
    ASSERT_EQ(::lchown(entry.path().c_str(), kBoardAccount, kBoardAccount), 0);
  std::vector<fs::path> lockFiles = {board_ / ".siftlist.lock", board_ / ".DLOAD.LST.lock"};
  for (const fs::path& lockFile : lockFiles)
    writeWhole(lockFile, "", 0600);

  for (int run = 0; run < kRunsEach; ++run) {
    std::string cutoff = "-p0" + std::to_string(1 + run) + "/15/93";
    Process process = runOnce(
        "/usr/bin/setpriv", board_,
        {"--reuid=" + std::to_string(kBoardAccount), "--regid=" + std::to_string(kBoardAccount),
         "--clear-groups", SIFTLIST_BINARY, cutoff},
        scratch_, "run", 60s);
    ASSERT_EQ(process.status, 0) << process.describe();
    EXPECT_EQ(process.err(), "");
    for (const fs::path& lockFile : lockFiles) {
      struct stat status {};
      ASSERT_EQ(::lstat(lockFile.c_str(), &status), 0) << lockFile << " was removed";
      EXPECT_EQ(status.st_uid, 0u) << lockFile;
    }
  }
}

// A hard link to another file (root's, mode 0644) planted under a lock file's name is not
// taken for the lock file: its name is removed and a lock file of the run's own made, and the
// file it shared keeps its content, mode and owner.
TEST_F(ReaderLockTest, AHardLinkPlantedAsALockFileIsRemovedAndItsFileLeftAsItWas) {
  for (const char* name : {".siftlist.lock", ".DLOAD.LST.lock"}) {
    SCOPED_TRACE(name);
    fs::path victim = scratch_ / "victim";
    const std::string content = "a file of root's that no lock may narrow\n";
    writeWhole(victim, content, 0644);
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);  // Whatever the umask.
    fs::path lockFile = board_ / name;
    fs::remove(lockFile);
    ASSERT_EQ(::link(victim.c_str(), lockFile.c_str()), 0);
    Process process = runOnce(SIFTLIST_BINARY, board_, {"-p01/15/93"}, scratch_, "run", 60s);
    ASSERT_EQ(process.status, 0) << process.describe();
    struct stat victimStatus {};
    struct stat lockStatus {};
    ASSERT_EQ(::lstat(victim.c_str(), &victimStatus), 0);
    ASSERT_EQ(::lstat(lockFile.c_str(), &lockStatus), 0);
    EXPECT_EQ(victimStatus.st_mode & 07777, 0644u) << "the planted link's file was narrowed";
    EXPECT_EQ(victimStatus.st_nlink, 1u) << "the planted name is gone";
    EXPECT_EQ(contentOf(victim), content);
    EXPECT_NE(lockStatus.st_ino, victimStatus.st_ino) << "a lock file of the run's own";
    EXPECT_TRUE(S_ISREG(lockStatus.st_mode));
    EXPECT_EQ(lockStatus.st_nlink, 1u);
    EXPECT_EQ(lockStatus.st_mode & 07777, 0600u);
    fs::remove(victim);
  }
}

}  // namespace
