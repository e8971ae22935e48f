// Board nodes record downloads while a run from cron prunes the download file. A node process
// appends one numbered entry every fraction of a millisecond, from before the run until after
// it, some entries in two writes a millisecond apart; each run must leave every appended entry
// in the new download file exactly once and whole, and prune the board's other entries exactly
// as a run on the same board without the node does. A node that keeps the file open stops the
// run before anything is replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live_process.h"

namespace {

namespace fs = std::filesystem;
using namespace siftlist::live;
using namespace std::chrono_literals;

constexpr int kBoardEntries = 200000;
constexpr int kRunsPerMode = 8;
constexpr const char* kPrevious = "a backup from the run before\r\n";

struct Mode {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

// The check of one download file left by a run with the node at work.
struct Outcome {
  long lost = 0;
  // Entries whose node opened the old file only after the run had ended, kept whole in the
  // backup: no run can take what is written after it, and such an entry is not lost by it.
  long afterTheRun = 0;
  long doubled = 0;
  long torn = 0;  // Lines that are neither a board entry nor a whole appended one.
  bool othersPrunedAlike = false;
  std::string firstProblem;
};

Outcome judge(const std::string& result, const std::string& reference, long appended,
              const std::set<long>& openedAfterTheRun, const std::string& backup) {
  Outcome outcome;
  std::vector<std::string> backupLines = linesOf(backup);
  std::vector<long> seen(static_cast<std::size_t>(appended) + 1, 0);
  std::string others;
  for (const std::string& line : linesOf(result)) {
    if (line.starts_with("W")) {
      long number = std::strtol(line.c_str() + 1, nullptr, 10);
      if (number >= 1 && number <= appended && line == appendedEntry(number)) {
        ++seen[static_cast<std::size_t>(number)];
        continue;
      }
    }
    if (line.starts_with("B") && line.ends_with("\r\n")) {
      others += line;
      continue;
    }
    ++outcome.torn;
    if (outcome.firstProblem.empty())
      outcome.firstProblem = "a torn or foreign line: \"" + line + "\"";
  }
  for (long number = 1; number <= appended; ++number) {
    long count = seen[static_cast<std::size_t>(number)];
    if (count == 0 && openedAfterTheRun.contains(number) &&
        std::count(backupLines.begin(), backupLines.end(), appendedEntry(number)) == 1) {
      ++outcome.afterTheRun;
      continue;
    }
    if (count == 0)
      ++outcome.lost;
    if (count > 1)
      ++outcome.doubled;
    if (count != 1 && outcome.firstProblem.empty())
      outcome.firstProblem = "appended entry " + std::to_string(number) + " is there " +
                             std::to_string(count) + " times";
  }
  outcome.othersPrunedAlike = others == reference;
  return outcome;
}

// A scratch directory of fresh boards that share one large download file.
class BoardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { board_ = new std::string(downloadFile(kBoardEntries)); }
  static void TearDownTestSuite() {
    delete board_;
    board_ = nullptr;
  }

  void SetUp() override { scratch_ = makeScratch(fs::temp_directory_path(), "appends"); }
  // The boards are large: they go even after a failure, whose messages say what was wrong.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // A fresh board with the large download file and a backup left by an earlier run.
  fs::path freshBoard(const std::string& name) {
    fs::path root = scratch_ / name;
    makeBoard(root, "DLOAD.LST");
    writeWhole(root / "DLOAD.LST", *board_);
    writeWhole(root / "DLOAD.OLD", kPrevious);
    return root;
  }

  static std::string* board_;
  fs::path scratch_;
};

std::string* BoardTest::board_ = nullptr;

class AppendsTest : public BoardTest, public ::testing::WithParamInterface<Mode> {
 protected:
  std::vector<std::string> arguments() const { return GetParam().arguments; }
};

// Waits until the file has grown past `size`, for at most two seconds.
void awaitGrowth(const fs::path& file, std::uintmax_t size) {
  auto deadline = std::chrono::steady_clock::now() + 2s;
  std::error_code ignored;
  while (fs::file_size(file, ignored) <= size && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(200us);
}

// What a node's report tells: how many entries it wrote, and which of them it opened the old
// file for only once the run `sift` had been collected; `openedLate` counts every open that
// reached the old file after the rename.
void readNodeReport(const fs::path& report, const Process& sift, long& appended,
                    std::set<long>& openedAfterTheRun, long& openedLate) {
  std::vector<std::string> told = linesOf(contentOf(report));
  ASSERT_FALSE(told.empty()) << "the node's report";
  appended = std::strtol(told[0].c_str(), nullptr, 10);
  ASSERT_GT(appended, 0);
  openedLate += static_cast<long>(told.size()) - 1;
  auto ended =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sift.ended.time_since_epoch()).count();
  for (std::size_t i = 1; i < told.size(); ++i) {
    long number = 0;
    long long at = 0;
    ASSERT_EQ(std::sscanf(told[i].c_str(), "late %ld %lld", &number, &at), 2) << told[i];
    if (sift.finished && at > ended)
      openedAfterTheRun.insert(number);
  }
}

// Stops the node once the run `sift` has ended and judges the download file it left in
// `root`: the run completed quietly and no appended entry is lost, doubled or torn.
void stopAndJudge(Process& node, const fs::path& root, const fs::path& report, const Process& sift,
                  const std::string& reference, long& appended, long& openedLate,
                  Outcome& outcome) {
  (void)::kill(node.pid, SIGTERM);
  wait(node, 5s);
  ASSERT_EQ(node.status, 0) << "the node: " << node.describe();
  std::set<long> openedAfterTheRun;
  ASSERT_NO_FATAL_FAILURE(readNodeReport(report, sift, appended, openedAfterTheRun, openedLate));
  EXPECT_EQ(sift.status, 0) << sift.describe();
  EXPECT_EQ(sift.err(), "");
  outcome = judge(contentOf(root / "DLOAD.LST"), reference, appended, openedAfterTheRun,
                  contentOf(root / "DLOAD.OLD"));
  EXPECT_EQ(outcome.lost, 0) << "of " << appended << " appended; " << outcome.firstProblem;
  EXPECT_EQ(outcome.doubled, 0) << outcome.firstProblem;
  EXPECT_EQ(outcome.torn, 0) << outcome.firstProblem;
}

TEST_P(AppendsTest, EveryEntryAppendedDuringTheRunIsKeptOnceAndWhole) {
  fs::path plain = freshBoard("plain");
  Process alone = runOnce(SIFTLIST_BINARY, plain, arguments(), scratch_ / "outputs", "alone", 30s);
  ASSERT_EQ(alone.status, 0) << alone.describe();
  const std::string reference = contentOf(plain / "DLOAD.LST");
  ASSERT_LT(reference.size(), board_->size()) << "the run without a node prunes entries";

  long appendedInAll = 0;
  long lost = 0;
  long afterTheRun = 0;
  long openedLate = 0;  // Opens that reached the old file after the rename, while or after it ran.
  long doubled = 0;
  long torn = 0;
  for (int run = 1; run <= kRunsPerMode; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    fs::path root = freshBoard("run" + std::to_string(run));
    fs::path download = root / "DLOAD.LST";
    fs::path report = scratch_ / ("appended" + std::to_string(run));
    Process node = startProcess(root,
                                {SIFTLIST_HELPER, download.string(), "200", "7", report.string()},
                                {}, scratch_ / "outputs", "node" + std::to_string(run));
    // The node is at work before the run starts, and goes on after it has ended.
    awaitGrowth(download, board_->size() + 2000);
    Process sift = runOnce(SIFTLIST_BINARY, root, arguments(), scratch_ / "outputs",
                           "run" + std::to_string(run), 30s);
    std::uintmax_t after = fs::file_size(download);
    awaitGrowth(download, after + 2000);
    long appended = 0;
    Outcome outcome;
    ASSERT_NO_FATAL_FAILURE(
        stopAndJudge(node, root, report, sift, reference, appended, openedLate, outcome));
    EXPECT_EQ(entryKind(download), 'f');
    EXPECT_TRUE(outcome.othersPrunedAlike)
        << "the board's own entries are pruned as by the run without the node";
    appendedInAll += appended;
    lost += outcome.lost;
    afterTheRun += outcome.afterTheRun;
    doubled += outcome.doubled;
    torn += outcome.torn;
  }
  // The figures of the whole test, for the operator's record of what a run can lose.
  std::cout << GetParam().name << " mode: appended " << appendedInAll << " entries across "
            << kRunsPerMode << " runs: " << lost << " lost, " << doubled << " written twice, "
            << torn << " torn or foreign lines; " << openedLate
            << " opened the old file after the rename, " << afterTheRun
            << " of them after the run had ended (kept in the backup)\n";
}

// A node that holds the download file open, its last entry whole or only half written. The
// wait for it is the same in every mode: one run each shows it.
struct Holder {
  const char* name;
  const char* option;
  bool half;
};

void PrintTo(const Holder& holder, std::ostream* out) { *out << holder.name; }

class HeldFileTest : public BoardTest, public ::testing::WithParamInterface<Holder> {};

TEST_P(HeldFileTest, ANodeThatKeepsTheFileOpenStopsTheRunBeforeAnythingIsReplaced) {
  fs::path root = freshBoard("held");
  fs::path ready = scratch_ / "ready";
  Process node = startProcess(
      root,
      {SIFTLIST_HELPER, GetParam().option, (root / "DLOAD.LST").string(), "30", ready.string()}, {},
      scratch_ / "outputs", "node");
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  if (!fs::exists(ready))
    killGroup(node);
  ASSERT_TRUE(fs::exists(ready)) << "the node opened the download file: " << node.describe();

  // The node holds the file far longer than a run waits for it; it goes once the run has ended.
  Process sift = runOnce(SIFTLIST_BINARY, root, {"-p01/15/93"}, scratch_ / "outputs", "run", 25s);
  killGroup(node);
  EXPECT_EQ(sift.status, 255) << sift.describe();
  EXPECT_EQ(sift.err(), fileInUse("DLOAD.LST"));
  EXPECT_EQ(entryKind(root / "DLOAD.LST"), 'f');
  std::string written = appendedEntry(1);
  if (GetParam().half)
    written.resize(written.size() / 2);
  EXPECT_TRUE(contentOf(root / "DLOAD.LST") == *board_ + written)
      << "the download file holds what it held and what the node wrote";
  EXPECT_TRUE(contentOf(root / "DLOAD.OLD") == kPrevious) << "the earlier backup is kept";
}

// A run by an account that does not own the download file gets no lease: only the file's
// stillness can stand for "no writer". A node that stops in the middle of an entry for 1.5 s
// must still never have its first half taken as an entry of its own.
class NonOwnerTest : public BoardTest {
 protected:
  // The board of a fresh run belongs to the board's account; the download file stays
  // root's, writable by all, as the nodes' file may be.
  fs::path boardOfAnotherAccount(const std::string& name) {
    fs::path root = freshBoard(name);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
      EXPECT_EQ(::lchown(entry.path().c_str(), kBoardUser, kBoardUser), 0) << entry.path();
    EXPECT_EQ(::chown(root.c_str(), kBoardUser, kBoardUser), 0);
    EXPECT_EQ(::chown((root / "DLOAD.LST").c_str(), 0, 0), 0);
    EXPECT_EQ(::chmod((root / "DLOAD.LST").c_str(), 0666), 0);
    return root;
  }

  Process runAsTheBoard(const fs::path& root, const std::string& name) {
    return runOnce(
        "/usr/bin/setpriv", root,
        {"--reuid=" + std::to_string(kBoardUser), "--regid=" + std::to_string(kBoardUser),
         "--clear-groups", SIFTLIST_BINARY, "-p01/15/93"},
        scratch_ / "outputs", name, 30s);
  }

  static constexpr uid_t kBoardUser = 4321;
};

TEST_F(NonOwnerTest, ANodeThatPausesMidEntryIsNeverTornOrLostWithoutALease) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "running the program as another account needs root; not tested here";
  ASSERT_EQ(::chmod(scratch_.c_str(), 0755), 0);
  fs::path plain = boardOfAnotherAccount("plain");
  Process alone = runAsTheBoard(plain, "alone");
  ASSERT_EQ(alone.status, 0) << alone.describe();
  // The account could not give the new file to root, but it keeps the old one's mode, so the
  // nodes can go on appending to it.
  EXPECT_EQ(fs::status(plain / "DLOAD.LST").permissions(), fs::perms(0666));
  const std::string reference = contentOf(plain / "DLOAD.LST");

  constexpr int kRuns = 5;
  long appendedInAll = 0;
  long openedLate = 0;
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    fs::path root = boardOfAnotherAccount("run" + std::to_string(run));
    fs::path download = root / "DLOAD.LST";
    fs::path report = scratch_ / ("appended" + std::to_string(run));
    // An entry every 0.4 s, every second one in two halves 1.5 s apart.
    Process node = startProcess(
        root, {SIFTLIST_HELPER, download.string(), "400000", "2", report.string(), "1500000"}, {},
        scratch_ / "outputs", "node" + std::to_string(run));
    awaitGrowth(download, board_->size());
    // The runs begin at different points of the node's round.
    std::this_thread::sleep_for(std::chrono::milliseconds(run * 370 % 1900));
    Process sift = runAsTheBoard(root, "run" + std::to_string(run));
    awaitGrowth(download, fs::file_size(download));
    long appended = 0;
    Outcome outcome;
    ASSERT_NO_FATAL_FAILURE(
        stopAndJudge(node, root, report, sift, reference, appended, openedLate, outcome));
    EXPECT_TRUE(outcome.othersPrunedAlike);
    appendedInAll += appended;
  }
  std::cout << "without a lease: appended " << appendedInAll << " entries, half of them with a "
            << "1.5 s pause mid-entry, across " << kRuns << " runs\n";
}

// A node that opened the old file before the rename and keeps it open past the wait after
// it: what it wrote is carried, the run completes, and it says that the node still writes
// into the backup.
TEST_F(BoardTest, ANodeLeftOnTheOldFilePastTheCarryIsToldOf) {
  fs::path plain = freshBoard("plain");
  Process alone =
      runOnce(SIFTLIST_BINARY, plain, {"-p01/15/93"}, scratch_ / "outputs", "alone", 30s);
  ASSERT_EQ(alone.status, 0) << alone.describe();
  const std::string reference = contentOf(plain / "DLOAD.LST");

  fs::path root = freshBoard("late");
  fs::path pause = scratch_ / "pause";
  Process sift;
  ASSERT_TRUE(startHeld(SIFTLIST_BINARY, SIFTLIST_PAUSE_SHIM, root, {"-p01/15/93"}, pause,
                        scratch_ / "outputs", "run", sift, 10s))
      << "the run was held before the replacement; " << sift.describe();
  // Once the run has read the file and waited for writers, the node opens it, writes an entry
  // and holds it open for longer than the run waits after the rename.
  fs::path ready = scratch_ / "ready";
  Process node = startProcess(
      root, {SIFTLIST_HELPER, "--hold", (root / "DLOAD.LST").string(), "8", ready.string()}, {},
      scratch_ / "outputs", "node");
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  writeWhole(pause / "go", "");
  wait(sift, 20s);
  killGroup(node);
  ASSERT_TRUE(fs::exists(ready)) << "the node opened the download file";
  EXPECT_EQ(sift.status, 0) << sift.describe();
  EXPECT_EQ(sift.err(),
            "\n WARNING: A process still has the old download file open; what it "
            "adds goes to DLOAD.OLD\n");
  EXPECT_TRUE(contentOf(root / "DLOAD.LST") == reference + appendedEntry(1))
      << "the node's entry was carried";
  EXPECT_TRUE(contentOf(root / "DLOAD.OLD") == *board_ + appendedEntry(1));
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldFileTest,
                         ::testing::Values(Holder{"wholeEntry", "--hold", false},
                                           Holder{"halfEntry", "--hold-half", true}),
                         [](const ::testing::TestParamInfo<Holder>& holder) {
                           return std::string(holder.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Modes, AppendsTest,
                         ::testing::Values(Mode{"quick", {"-p01/15/93"}},
                                           Mode{"slow", {"-s", "-p01/15/93"}},
                                           Mode{"scanOff", {"-n", "-p01/15/93"}}),
                         [](const ::testing::TestParamInfo<Mode>& mode) {
                           return std::string(mode.param.name);
                         });

}  // namespace
