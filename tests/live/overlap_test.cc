// Two runs at once on one board (cron and an operator's manual run), in one working directory
// or in two on the same download file, while a reader polls the download file as a board
// node would: the reader only ever finds a whole download file, the old one or one a run
// wrote; a run that loses the race says so and ends with 255; the download file left at the
// end is what the runs that completed make of it. And a run whose standard output is a pipe
// nobody reads any more still prunes the board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "live_process.h"

namespace {

namespace fs = std::filesystem;
using namespace siftlist::live;
using namespace std::chrono_literals;

constexpr int kBoardEntries = 200000;
constexpr int kMostTrials = 15;
constexpr int kOverlapsWanted = 6;
// The two runs prune differently, so that what each leaves shows which ran last.
const std::vector<std::string> kFirstOptions = {"-p01/15/93"};
const std::vector<std::string> kSecondOptions = {"-s", "-p06/01/94"};

// Reads the download file again and again, and keeps what it finds that is none of the
// whole files it may hold.
class Reader {
 public:
  Reader(fs::path file, std::set<std::string> whole)
      : file_(std::move(file)), whole_(std::move(whole)), thread_([this] { read(); }) {}
  ~Reader() { stop(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void stop() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  long reads() const { return reads_; }
  long broken() const { return broken_; }
  const std::string& firstBroken() const { return firstBroken_; }

 private:
  void read() {
    while (!stop_) {
      std::optional<std::string> seen = readWhole(file_);
      ++reads_;
      if (seen && whole_.count(*seen) != 0)
        continue;
      if (broken_++ == 0)
        firstBroken_ = !seen ? std::string("no download file at all")
                             : "a download file of " + std::to_string(seen->size()) +
                                   " bytes that no run wrote";
    }
  }

  fs::path file_;
  std::set<std::string> whole_;
  std::atomic<bool> stop_{false};
  long reads_ = 0;
  long broken_ = 0;
  std::string firstBroken_;
  std::thread thread_;
};

class OverlapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    board_ = new std::string(downloadFile(kBoardEntries));
    fs::path scratch = makeScratch(fs::temp_directory_path(), "overlap-reference");
    fs::path root = scratch / "board";
    makeBoard(root, "DLOAD.LST");
    auto prune = [&](const std::vector<std::string>& options) {
      Process run = runOnce(SIFTLIST_BINARY, root, options, scratch / "outputs", "reference", 30s);
      if (run.status != 0)
        throw std::runtime_error("the reference run failed: " + run.describe());
      return contentOf(root / "DLOAD.LST");
    };
    writeWhole(root / "DLOAD.LST", *board_);
    first_ = new std::string(prune(kFirstOptions));
    both_ = new std::string(prune(kSecondOptions));
    writeWhole(root / "DLOAD.LST", *board_);
    second_ = new std::string(prune(kSecondOptions));
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }
  static void TearDownTestSuite() {
    for (std::string** text : {&board_, &first_, &second_, &both_}) {
      delete *text;
      *text = nullptr;
    }
  }

  void SetUp() override { scratch_ = makeScratch(fs::temp_directory_path(), "overlap"); }
  // The boards are large: they go even after a failure, whose messages say what was wrong.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // Runs the two together, `firstDirectory` and `secondDirectory` their working directories,
  // until they have overlapped often enough, and checks each trial.
  void raceRuns(const fs::path& firstDirectory, const fs::path& secondDirectory,
                const fs::path& download, const std::string& downloadName) {
    const std::set<std::string> whole = {*board_, *first_, *second_, *both_};
    const std::set<std::string> losing = {kAlreadyRunning, fileLocked(downloadName)};
    int overlaps = 0;
    int trial = 0;
    long reads = 0;
    long lost = 0;
    while (trial < kMostTrials && overlaps < kOverlapsWanted) {
      ++trial;
      SCOPED_TRACE("trial " + std::to_string(trial));
      writeWhole(download, *board_);
      fs::remove(download.parent_path() / "DLOAD.OLD");
      Reader reader(download, whole);
      StartGate gate;
      std::vector<std::string> environment = runEnvironment();
      std::vector<std::string> firstArguments = {SIFTLIST_BINARY};
      firstArguments.insert(firstArguments.end(), kFirstOptions.begin(), kFirstOptions.end());
      std::vector<std::string> secondArguments = {SIFTLIST_BINARY};
      secondArguments.insert(secondArguments.end(), kSecondOptions.begin(), kSecondOptions.end());
      Process first = startProcess(firstDirectory, firstArguments, environment,
                                   scratch_ / "outputs", "first", {&gate});
      Process second = startProcess(secondDirectory, secondArguments, environment,
                                    scratch_ / "outputs", "second", {&gate});
      gate.open();
      waitAll({&first, &second}, 30s);
      reader.stop();
      reads += reader.reads();
      if (overlapped(first, second))
        ++overlaps;

      EXPECT_EQ(reader.broken(), 0)
          << "of " << reader.reads() << " reads, first " << reader.firstBroken();
      int completed = 0;
      for (const Process* run : {&first, &second}) {
        if (run->status == 0) {
          ++completed;
          EXPECT_EQ(run->err(), "");
        } else {
          EXPECT_EQ(run->status, 255) << run->describe();
          EXPECT_EQ(losing.count(run->err()), 1u)
              << "a run that lost the race says so: \"" << run->err() << "\"";
          ++lost;
        }
      }
      std::string result = contentOf(download);
      EXPECT_EQ(entryKind(download), 'f');
      if (completed == 2) {
        EXPECT_TRUE(result == *both_) << "two runs that completed pruned one after the other";
      } else if (first.status == 0) {
        EXPECT_TRUE(result == *first_) << "the first run alone pruned the file";
      } else if (second.status == 0) {
        EXPECT_TRUE(result == *second_) << "the second run alone pruned the file";
      } else {
        ADD_FAILURE() << "neither run completed";
      }
      std::string backup = contentOf(download.parent_path() / "DLOAD.OLD");
      EXPECT_TRUE(backup == *board_ || backup == *first_ || backup == *second_)
          << "the backup is a whole download file";
      if (HasFailure())
        break;
    }
    std::cout << trial << " trials, " << overlaps << " with the runs overlapping, " << lost
              << " runs that lost the race, " << reads << " reads of the download file\n";
    EXPECT_GE(overlaps, 1) << "the two runs never ran at the same time";
  }

  static std::string* board_;
  static std::string* first_;   // The board pruned by the first run's options.
  static std::string* second_;  // By the second run's.
  static std::string* both_;    // By both, one after the other.
  fs::path scratch_;
};

std::string* OverlapTest::board_ = nullptr;
std::string* OverlapTest::first_ = nullptr;
std::string* OverlapTest::second_ = nullptr;
std::string* OverlapTest::both_ = nullptr;

TEST_F(OverlapTest, TwoRunsInOneDirectoryNeverLeaveAPartFile) {
  fs::path root = scratch_ / "board";
  makeBoard(root, "DLOAD.LST");
  raceRuns(root, root, root / "DLOAD.LST", "DLOAD.LST");
}

TEST_F(OverlapTest, TwoRunsFromTwoDirectoriesOnOneDownloadFileNeverLeaveAPartFile) {
  fs::path shared = scratch_ / "shared";
  fs::create_directories(shared);
  fs::path download = shared / "DLOAD.LST";
  makeBoard(scratch_ / "cron", download.string());
  makeBoard(scratch_ / "manual", download.string());
  raceRuns(scratch_ / "cron", scratch_ / "manual", download, download.string());
}

// One download file under two names: C:\BBS\DLOAD.LST and C:\LNK\DLOAD.LST, a link to it,
// each the download file of a board run from its own directory. Both names lead to one file,
// so both runs take one lock: one waits its turn or says the file is locked, and neither ever
// fails half-way. 30 rounds with a node appending to the file and 30 without.
TEST_F(OverlapTest, TwoNamesOfOneDownloadFileShareOneLock) {
  constexpr int kRounds = 30;
  const std::string board = downloadFile(3000);
  fs::path bbs = scratch_ / "BBS";
  fs::path lnk = scratch_ / "LNK";
  makeBoard(bbs, "DLOAD.LST");
  makeBoard(lnk, "DLOAD.LST");
  fs::create_symlink("../BBS/DLOAD.LST", lnk / "DLOAD.LST");
  fs::path download = bbs / "DLOAD.LST";
  // What the two runs make of this board when they run one after the other.
  fs::path reference = scratch_ / "reference";
  makeBoard(reference, "DLOAD.LST");
  writeWhole(reference / "DLOAD.LST", board);
  for (const std::vector<std::string>* options : {&kFirstOptions, &kSecondOptions}) {
    Process run = runOnce(SIFTLIST_BINARY, reference, *options, scratch_ / "outputs", "ref", 30s);
    ASSERT_EQ(run.status, 0) << run.describe();
  }
  const std::string both = contentOf(reference / "DLOAD.LST");
  int bothCompleted = 0;
  int oneLocked = 0;
  for (bool node : {true, false}) {
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(std::string(node ? "with" : "without") + " a node, round " +
                   std::to_string(round));
      writeWhole(download, board);
      fs::remove(bbs / "DLOAD.OLD");
      fs::remove(lnk / "DLOAD.OLD");
      fs::path report = scratch_ / ("appended" + std::to_string(round));
      std::optional<Process> appender;
      if (node)
        appender = startProcess(bbs,
                                {SIFTLIST_HELPER, download.string(), "200", "7", report.string()},
                                {}, scratch_ / "outputs", "node");
      StartGate gate;
      std::vector<std::string> firstArguments = {SIFTLIST_BINARY};
      firstArguments.insert(firstArguments.end(), kFirstOptions.begin(), kFirstOptions.end());
      std::vector<std::string> secondArguments = {SIFTLIST_BINARY};
      secondArguments.insert(secondArguments.end(), kSecondOptions.begin(), kSecondOptions.end());
      Process first =
          startProcess(bbs, firstArguments, runEnvironment(), scratch_ / "outputs", "bbs", {&gate});
      Process second = startProcess(lnk, secondArguments, runEnvironment(), scratch_ / "outputs",
                                    "lnk", {&gate});
      gate.open();
      waitAll({&first, &second}, 30s);
      long appended = 0;
      if (appender) {
        (void)::kill(appender->pid, SIGTERM);
        wait(*appender, 5s);
        ASSERT_EQ(appender->status, 0) << appender->describe();
        appended = std::strtol(contentOf(report).c_str(), nullptr, 10);
      }
      int completed = 0;
      for (const auto& [run, backup] :
           {std::pair{&first, bbs / "DLOAD.OLD"}, std::pair{&second, lnk / "DLOAD.OLD"}}) {
        if (run->status == 0) {
          ++completed;
          EXPECT_EQ(run->err(), "");
          continue;
        }
        EXPECT_EQ(run->status, 255) << run->describe();
        // The run that finds the lock held stops there. One that opened the file just before
        // the other run put its pruned file in place takes the lock once that run is done,
        // and finds at the end that the name no longer leads to the file it read: it stops
        // then, and makes no backup of its own.
        const std::set<std::string> losing = {fileLocked("DLOAD.LST"),
                                              couldNotReplace("DLOAD.LST")};
        EXPECT_TRUE(losing.count(run->err()) == 1) << run->describe();
        EXPECT_EQ(entryKind(backup), '-') << "the run that stopped made a backup";
        EXPECT_EQ(entryKind(backup.parent_path() / ".DLOAD.OLD.new"), '-')
            << "the run that stopped left the old content under the hidden name";
      }
      EXPECT_GE(completed, 1);
      bothCompleted += completed == 2 ? 1 : 0;
      oneLocked += completed == 1 ? 1 : 0;
      EXPECT_EQ(entryKind(download), 'f');
      EXPECT_EQ(entryKind(lnk / "DLOAD.LST"), 'l') << "the link stays";
      std::string result = contentOf(download);
      // Every entry the node recorded is in the download file or, where it reached the old
      // file after a run's last look, in that run's backup.
      std::string kept = result + contentOf(bbs / "DLOAD.OLD") + contentOf(lnk / "DLOAD.OLD");
      for (long number = 1; number <= appended; ++number) {
        if (kept.find(appendedEntry(number)) == std::string::npos) {
          ADD_FAILURE() << "appended entry " << number << " of " << appended << " is lost";
          break;
        }
      }
      if (!node && completed == 2) {
        EXPECT_TRUE(result == both) << "two runs that completed pruned one after the other";
      }
      if (HasFailure())
        return;
    }
  }
  std::cout << 2 * kRounds << " rounds: both runs completed in " << bothCompleted
            << ", one stopped in " << oneLocked << "\n";
}

// The operator's terminal or a pager went away, or a cron job's mailer died (`siftlist | head
// -1`): the run goes on, prunes the board and ends normally. The test runner may ignore
// SIGPIPE itself; the run starts with every signal at its default, so the program cannot rely
// on that.
TEST(ClosedOutputTest, ARunWhoseOutputPipeIsClosedStillReplacesTheFile) {
  siftlist::testing::ScratchDirectory scratch("closed-output");
  const std::string original = downloadFile(60);
  fs::path clean = scratch.path() / "clean";
  makeBoard(clean, "DLOAD.LST");
  writeWhole(clean / "DLOAD.LST", original);
  Process plain =
      runOnce(SIFTLIST_BINARY, clean, {"-p01/15/93"}, scratch.path() / "outputs", "clean", 5s);
  ASSERT_EQ(plain.status, 0) << plain.describe();

  fs::path root = scratch.path() / "board";
  makeBoard(root, "DLOAD.LST");
  writeWhole(root / "DLOAD.LST", original);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  ::close(pipeFds[0]);  // Nobody reads what the run prints.
  StartOptions options;
  options.stdoutFd = pipeFds[1];
  Process sift = startProcess(root, {SIFTLIST_BINARY, "-p01/15/93"}, runEnvironment(),
                              scratch.path() / "outputs", "run", options);
  ::close(pipeFds[1]);
  wait(sift, 5s);
  EXPECT_EQ(sift.signal, 0) << sift.describe();
  EXPECT_EQ(sift.status, 0) << sift.describe();
  EXPECT_TRUE(contentOf(root / "DLOAD.LST") != original) << "the run changed the download file";
  EXPECT_TRUE(contentOf(root / "DLOAD.LST") == contentOf(clean / "DLOAD.LST"))
      << "the download file is pruned";
  EXPECT_TRUE(contentOf(root / "DLOAD.OLD") == original) << "the backup holds the old file";
}

}  // namespace
