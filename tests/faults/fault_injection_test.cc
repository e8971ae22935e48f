// Runs a complete prune of a small board once for every call of every file operation that
// the run makes, with that one call failing (ENOSPC, EIO, EACCES) or the process killed
// there, in quick and slow mode, with the download file beside the work files or on another
// file system. After each run the download file holds exactly its old or its new content,
// the backup holds the old content whenever the new is in place, and a run that failed said
// so on standard error with status 255.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using siftlist::testing::ProgramRun;
using siftlist::testing::readFile;
using siftlist::testing::runProgram;
using siftlist::testing::writeFile;

const std::vector<std::string> kOperations = {"open-write", "write", "fsync", "close",
                                              "rename",     "link",  "unlink"};
const std::vector<std::string> kActions = {"ENOSPC", "EIO", "EACCES", "SIGKILL"};

// The host's own description of an injected error, as the reason line gives it.
std::string descriptionOf(const std::string& action) {
  int error = action == "ENOSPC" ? ENOSPC : action == "EIO" ? EIO : EACCES;
  return std::strerror(error);
}

// A failed run's standard error as its two parts: the message, then the reason line that
// follows it ("  " + the host path + ": " + the host's description + "\n"), empty when none.
std::pair<std::string, std::string> messageAndReason(const std::string& err) {
  std::size_t at = err.rfind("\n  ");
  if (at == std::string::npos)
    return {err, ""};
  return {err.substr(0, at + 1), err.substr(at + 1)};
}

struct Variant {
  const char* name;
  bool slow;
  bool otherFileSystem;  // The download file on /dev/shm, the work files on the disk.
  bool linked = false;   // The download file's name is a symbolic link to it.
};

// Test listings show a variant by its name, not as its bytes.
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

const std::string kEarlierBackup = "a backup from the run before\r\n";

struct Board {
  fs::path root;             // The current directory of the run.
  fs::path download;         // Where the download file lives.
  std::string downloadName;  // As PCBOARD.DAT names it.
  std::string backupName;
  fs::path backup;  // Where the backup lives.
  fs::path outputs;
};

std::string lines(int count, int at, const std::string& name, int at2 = 0,
                  const std::string& name2 = "") {
  std::string text;
  for (int line = 1; line <= count; ++line)
    text += (line == at ? name : line == at2 ? name2 : "line " + std::to_string(line)) + "\r\n";
  return text;
}

// A download file big enough that its filtered copy takes several writes.
std::string downloadFile() {
  std::string text;
  for (int i = 0; i < 24000; ++i) {
    const char* date = i % 3 == 1 ? "01-14-1993" : "06-30-1994";
    const char* name = i % 5 == 2 ? "GONE.ZIP" : i % 2 == 0 ? "FILE.ZIP" : "KEEP.ZIP";
    text += std::to_string(i) + ",A," + date + ",U," + name + ",descr\r\n";
  }
  return text;
}

class FaultInjectionTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (GetParam().otherFileSystem) {
      struct stat shm {};
      struct stat here {};
      if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &here) != 0 ||
          shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    char pattern[] = "/tmp/siftlist-faults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    if (GetParam().otherFileSystem) {
      char other[] = "/dev/shm/siftlist-faults-XXXXXX";
      ASSERT_NE(mkdtemp(other), nullptr);
      other_ = other;
    }
    old_ = downloadFile();
  }

  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty() && !HasFailure())
      fs::remove_all(scratch_, ignored);
    if (!other_.empty())
      fs::remove_all(other_, ignored);
  }

  // A fresh board: PCBOARD.DAT, the area file, one download path file, two files on the
  // board, the download file and a backup left by an earlier run.
  Board makeBoard() {
    Board board;
    board.root = scratch_ / "board";
    board.outputs = scratch_ / "outputs";
    fs::remove_all(board.root);
    fs::create_directories(board.root / "FILES");
    board.download = GetParam().otherFileSystem ? other_
                     : GetParam().linked        ? board.root / "REAL"
                                                : board.root;
    if (board.download != board.root)
      fs::remove_all(board.download);
    fs::create_directories(board.download);
    board.downloadName = GetParam().otherFileSystem ? (other_ / "DLOAD.LST").string()
                                                    : std::string("DLOAD.LST");
    board.backupName = GetParam().otherFileSystem ? (other_ / "DLOAD.OLD").string()
                                                  : std::string("DLOAD.OLD");
    writeFile(board.root / "PCBOARD.DAT", lines(46, 31, "AREA.DAT", 46, board.downloadName));
    writeFile(board.root / "AREA.DAT", lines(33, 33, "DLPATH.LST"));
    writeFile(board.root / "DLPATH.LST", "FILES\\\r\n");
    writeFile(board.root / "FILES" / "FILE.ZIP", "file");
    writeFile(board.root / "FILES" / "KEEP.ZIP", "keep");
    writeFile(board.download / "DLOAD.LST", old_);
    if (GetParam().linked)
      fs::create_symlink("REAL/DLOAD.LST", board.root / "DLOAD.LST");
    // The backup lies beside the name the board gives, not beside the file a link reaches.
    board.backup = (GetParam().linked ? board.root : board.download) / "DLOAD.OLD";
    writeFile(board.backup, kEarlierBackup);
    return board;
  }

  ProgramRun run(const Board& board, const std::vector<std::string>& fault) {
    std::vector<std::string> arguments = {SIFTLIST_BINARY, "-p01/15/93"};
    if (GetParam().slow)
      arguments.emplace_back("-s");
    std::vector<std::string> environment = {
        "TZ=UTC", "LC_ALL=C", "PATH=/usr/bin:/bin",
        std::string("LD_PRELOAD=") + SIFTLIST_FAULT_SHIM,
        "SIFTLIST_FAULT_LOG=" + (scratch_ / "calls.log").string(),
        // A sanitizer build wants its runtime first; the shim only wraps the C library.
        "ASAN_OPTIONS=verify_asan_link_order=0"};
    environment.insert(environment.end(), fault.begin(), fault.end());
    fs::remove(scratch_ / "calls.log");
    return runProgram(SIFTLIST_BINARY, board.root, arguments, environment, 60, board.outputs);
  }

  std::vector<std::vector<std::string>> callLog() {
    std::vector<std::vector<std::string>> calls;
    std::istringstream log(readFile(scratch_ / "calls.log"));
    for (std::string line; std::getline(log, line);) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '\t');)
        fields.push_back(field);
      calls.push_back(fields);
    }
    return calls;
  }

  fs::path scratch_;
  fs::path other_;
  std::string old_;
};

TEST_P(FaultInjectionTest, EveryFaultLeavesTheOldFileOrTheNewWithItsBackup) {
  // A run without faults gives the new content and the number of calls of each operation.
  Board board = makeBoard();
  ProgramRun clean = run(board, {});
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string fresh = readFile(board.download / "DLOAD.LST");
  // Whole files are compared as bytes; on a mismatch only the sizes are shown.
  ASSERT_TRUE(fresh != old_) << "the clean run changes the download file";
  ASSERT_TRUE(readFile(board.backup) == old_) << "the clean run keeps the old file as backup";
  std::map<std::string, int> counts;
  std::vector<std::vector<std::string>> calls = callLog();
  for (const auto& call : calls)
    ++counts[call[0]];

  // The new content is written out and synced before it takes the download file's name,
  // and the backup is linked (or copied) before that.
  const std::string downloadPath = (board.download / "DLOAD.LST").string();
  bool backupMade = false;
  bool renamed = false;
  std::map<std::string, std::string> lastCall;
  std::string workFile;
  for (const auto& call : calls) {
    // The old content is kept under a hidden name beside the backup before the download
    // file changes; the hidden name takes the backup's only after that.
    if ((call[0] == "link" || call[0] == "open-write") && call.back().ends_with("/.DLOAD.OLD.new"))
      backupMade = true;
    if (call[0] == "rename" && call.size() == 3 && call[2] == downloadPath) {
      EXPECT_TRUE(backupMade) << "the backup comes first";
      EXPECT_EQ(lastCall[call[1]], "close") << "the new file is complete before the rename";
      renamed = true;
    }
    // The new content reaches the download file's directory as a second name of the open
    // work file, linked through its descriptor.
    if (call[0] == "link" && call.size() == 3 &&
        (call[1].empty() || call[1].starts_with("/proc/self/fd/"))) {
      lastCall[call[2]] = lastCall[workFile];
      continue;
    }
    if (call.size() >= 2 && call[1].ends_with("/DOWNLOAD.$$$"))
      workFile = call[1];
    if (call.size() >= 2) {
      if (call[0] == "fsync" && lastCall[call[1]] == "write")
        lastCall[call[1]] = "synced";
      else if (call[0] == "close" && lastCall[call[1]] == "synced")
        lastCall[call[1]] = "close";
      else if (call[0] == "write" || call[0] == "open-write")
        lastCall[call[1]] = "write";
    }
  }
  EXPECT_TRUE(renamed) << "the new content reaches the download file by a rename";

  const std::set<std::string> failures = {
      "\n ERROR: Could not open file: DOWNLOAD.$$$\n",
      "\n ERROR: Could not write file: DOWNLOAD.$$$\n",
      "\n ERROR: Could not make backup file: " + board.backupName + "\n",
      "\n ERROR: Could not replace file: " + board.downloadName + "\n",
      // The copy beside a download file on another file system.
      "\n ERROR: Could not write file: " +
          board.downloadName.substr(0, board.downloadName.size() - 4) + ".$$$\n",
      "\n Error opening DLX.$$$.\n", "\n ERROR: Could not write file: DLX.$$$\n",
      "\n ERROR: Could not write file: DLX.SRT\n"};

  int injected = 0;
  int survived = 0;
  int failedRuns = 0;
  for (const std::string& operation : kOperations) {
    for (int at = 1; at <= counts[operation]; ++at) {
      for (const std::string& action : kActions) {
        SCOPED_TRACE(operation + " call " + std::to_string(at) + " " + action);
        board = makeBoard();
        ProgramRun faulted =
            run(board, {"SIFTLIST_FAULT_OP=" + operation, "SIFTLIST_FAULT_AT=" + std::to_string(at),
                        "SIFTLIST_FAULT_ACTION=" + action});
        bool fired = readFile(scratch_ / "calls.log").find("fault\t" + operation) !=
                     std::string::npos;
        EXPECT_TRUE(fired) << "the run makes the same calls as the clean one";
        injected += fired ? 1 : 0;
        int before =
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();

        EXPECT_FALSE(faulted.timedOut);
        ASSERT_TRUE(fs::is_regular_file(board.download / "DLOAD.LST")) << "never missing";
        std::string now = readFile(board.download / "DLOAD.LST");
        EXPECT_TRUE(now == old_ || now == fresh) << "never partial: " << now.size() << " bytes";
        if (GetParam().linked) {
          EXPECT_TRUE(fs::is_symlink(board.root / "DLOAD.LST")) << "the link stays";
        }
        // Between the last two renames, the new file is in place, the earlier backup stays,
        // and the replaced file waits under the hidden name; else the backup holds the old
        // content whenever the new is in place, and the earlier backup whenever it is not.
        const fs::path kept = board.backup.parent_path() / ".DLOAD.OLD.new";
        bool keptAside = now == fresh && readFile(board.backup) == kEarlierBackup;
        if (keptAside) {
          EXPECT_TRUE(fs::exists(kept) && readFile(kept) == old_) << "the replaced file is kept";
        } else if (now == fresh) {
          EXPECT_TRUE(readFile(board.backup) == old_) << "the backup holds the old";
        } else {
          EXPECT_EQ(readFile(board.backup), kEarlierBackup) << "the earlier backup stays";
          EXPECT_TRUE(action == "SIGKILL" || !fs::exists(kept)) << "the hidden name is removed";
        }
        if (action == "SIGKILL") {
          EXPECT_EQ(faulted.signal, SIGKILL);
        } else if (faulted.status == 0) {
          EXPECT_TRUE(now == fresh) << "a run that reports success has replaced the file";
          EXPECT_EQ(faulted.err, "");
          EXPECT_TRUE(faulted.out.ends_with(" seconds.\n\n")) << faulted.out;
        } else {
          ++failedRuns;
          EXPECT_EQ(faulted.status, 255);
          std::string err = faulted.err;
          if (keptAside) {
            // The replaced file's place follows the reason.
            std::string keptLine = "  The replaced file is kept as " + kept.string() + "\n";
            EXPECT_TRUE(err.ends_with(keptLine)) << err;
            err = err.substr(0, err.size() - std::min(err.size(), keptLine.size()));
          }
          auto [message, reason] = messageAndReason(err);
          EXPECT_EQ(failures.count(message), 1u) << "message: " << faulted.err;
          // The one injected fault is what the host refused; a full disk says so.
          EXPECT_TRUE(reason.starts_with("  /") &&
                      reason.ends_with(": " + descriptionOf(action) + "\n"))
              << "reason: " << faulted.err;
          EXPECT_TRUE(now == old_ || keptAside)
              << "a failed run leaves the download file as it was";
          if (keptAside) {
            EXPECT_EQ(message, "\n ERROR: Could not make backup file: " + board.backupName + "\n");
          }
          if (GetParam().otherFileSystem) {
            EXPECT_FALSE(fs::exists(board.download / "DLOAD.$$$")) << "the copy is removed";
          }
        }
        int after =
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        survived += fired && after == before ? 1 : 0;
      }
    }
  }
  std::printf("%s: %d faults injected, %d survived (%d runs ended with an error message)\n",
              GetParam().name, injected, survived, failedRuns);
  RecordProperty("faults_injected", injected);
  RecordProperty("faults_survived", survived);
  EXPECT_GT(injected, 0);
  EXPECT_EQ(survived, injected);
}

// The rename that puts the new content in the download file's place is refused: the run
// says so, and the download file and the backup of the night before stay as they were, with
// no second name of the download file left anywhere.
TEST_P(FaultInjectionTest, RefusedFinalRenameKeepsTheEarlierBackup) {
  Board board = makeBoard();
  ProgramRun faulted = run(board, {"SIFTLIST_FAULT_OP=rename", "SIFTLIST_FAULT_PATH=/DLOAD.$$$",
                                   "SIFTLIST_FAULT_AT=1", "SIFTLIST_FAULT_ACTION=EIO"});
  ASSERT_NE(readFile(scratch_ / "calls.log").find("fault\trename"), std::string::npos);
  EXPECT_EQ(faulted.status, 255);
  EXPECT_EQ(faulted.err, "\n ERROR: Could not replace file: " + board.downloadName + "\n  " +
                             (board.download / "DLOAD.LST").string() + ": " + descriptionOf("EIO") +
                             "\n");
  EXPECT_TRUE(readFile(board.download / "DLOAD.LST") == old_) << "the download file as it was";
  EXPECT_EQ(readFile(board.backup), kEarlierBackup);
  struct stat info {};
  ASSERT_EQ(::stat((board.download / "DLOAD.LST").c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u) << "no second name of the download file";
  EXPECT_FALSE(fs::exists(board.backup.parent_path() / ".DLOAD.OLD.new"));
  EXPECT_FALSE(fs::exists(board.download / "DLOAD.$$$"));
}

// Read faults: every read of a board file, a listing or a work file fails in turn, once
// each. A run either ends exactly as the clean run did, or fails with a message on standard
// error and leaves the download file as it was: an entry is never dropped on a read that
// went wrong.
struct ReadVariant {
  const char* name;
  std::vector<std::string> arguments;
};

class ReadFaultTest : public ::testing::TestWithParam<ReadVariant> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/siftlist-readfaults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure())
      fs::remove_all(scratch_, ignored);
  }

  // PCBOARD.DAT, the area file, a download path file with an index file, a path list file,
  // files in two areas (one named in another letter case) and the download file.
  fs::path makeBoard() {
    fs::path root = scratch_ / "board";
    fs::remove_all(root);
    fs::create_directories(root / "FILES");
    fs::create_directories(root / "more");
    writeFile(root / "PCBOARD.DAT", lines(46, 31, "AREA.DAT", 46, "DLOAD.LST"));
    writeFile(root / "AREA.DAT", lines(33, 33, "DLPATH.LST"));
    writeFile(root / "DLPATH.LST", "FILES\\\r\n%MORE.IDX\r\n");
    std::string index(128, '\0');
    index += std::string("MORE\\") + std::string(59, '\0');
    writeFile(root / "MORE.IDX", index);
    writeFile(root / "DIRS.PTH", "FILES\r\nMORE\r\n");
    writeFile(root / "FILES" / "FILE.ZIP", "file");
    writeFile(root / "more" / "KEEP.ZIP", "keep");
    writeFile(root / "DLOAD.LST", downloadFile());
    return root;
  }

  ProgramRun run(const fs::path& root, const std::vector<std::string>& fault) {
    std::vector<std::string> arguments = {SIFTLIST_BINARY, "-p01/15/93"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    std::vector<std::string> environment = {
        "TZ=UTC",
        "LC_ALL=C",
        "PATH=/usr/bin:/bin",
        std::string("LD_PRELOAD=") + SIFTLIST_FAULT_SHIM,
        "SIFTLIST_DRIVE_C=" + root.string(),
        "SIFTLIST_FAULT_LOG=" + (scratch_ / "calls.log").string(),
        "ASAN_OPTIONS=verify_asan_link_order=0"};
    environment.insert(environment.end(), fault.begin(), fault.end());
    fs::remove(scratch_ / "calls.log");
    return runProgram(SIFTLIST_BINARY, root, arguments, environment, 60, scratch_ / "outputs");
  }

  fs::path scratch_;
};

std::string withoutTime(const std::string& out) {
  std::size_t at = out.rfind("Time Elapsed:  ");
  return at == std::string::npos ? out : out.substr(0, at);
}

TEST_P(ReadFaultTest, EveryReadFaultEndsAsTheCleanRunOrFailsLeavingTheFile) {
  const std::string old = downloadFile();
  fs::path root = makeBoard();
  ProgramRun clean = run(root, {});
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string fresh = readFile(root / "DLOAD.LST");
  ASSERT_TRUE(fresh != old) << "the clean run changes the download file";
  ASSERT_NE(clean.out.find("Files no longer on board: "), std::string::npos);
  std::map<std::string, int> counts;
  std::istringstream log(readFile(scratch_ / "calls.log"));
  for (std::string line; std::getline(log, line);)
    ++counts[line.substr(0, line.find('\t'))];

  int injected = 0;
  int failedRuns = 0;
  for (const std::string operation : {"read", "pread", "readdir"}) {
    for (int at = 1; at <= counts[operation]; ++at) {
      SCOPED_TRACE(operation + " call " + std::to_string(at));
      root = makeBoard();
      ProgramRun faulted =
          run(root, {"SIFTLIST_FAULT_OP=" + operation, "SIFTLIST_FAULT_AT=" + std::to_string(at),
                     "SIFTLIST_FAULT_ACTION=EIO"});
      bool fired = readFile(scratch_ / "calls.log").find("fault\t" + operation) !=
                   std::string::npos;
      EXPECT_TRUE(fired) << "the run makes the same calls as the clean one";
      injected += fired ? 1 : 0;
      EXPECT_FALSE(faulted.timedOut);
      EXPECT_EQ(faulted.signal, 0);
      std::string now = readFile(root / "DLOAD.LST");
      if (faulted.status == 0) {
        EXPECT_EQ(withoutTime(faulted.out), withoutTime(clean.out));
        EXPECT_EQ(faulted.err, "");
        EXPECT_TRUE(now == fresh) << "a run that reports success gives the clean result";
      } else {
        ++failedRuns;
        EXPECT_NE(faulted.err, "") << "a failed run says why";
        EXPECT_TRUE(faulted.err.starts_with("\n")) << faulted.err;
        auto [message, reason] = messageAndReason(faulted.err);
        EXPECT_TRUE(reason.starts_with("  /") && reason.ends_with(": Input/output error\n"))
            << "the failed read's reason: " << faulted.err;
        // Reading what nodes appended to the old file, now the backup, after the new one took
        // its place: the new file stays, and the backup keeps the old content.
        bool carrying = message.starts_with("\n ERROR: Could not read file: ") &&
                        message.ends_with(".OLD\n");
        EXPECT_TRUE(now == (carrying ? fresh : old))
            << "a failed run leaves the download file as it was";
      }
    }
  }
  std::printf("%s: %d read faults injected, %d runs ended with an error message\n", GetParam().name,
              injected, failedRuns);
  EXPECT_GT(counts["read"], 0);
  EXPECT_GT(counts["readdir"], 0);
  EXPECT_GT(failedRuns, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadFaultTest,
                         ::testing::Values(ReadVariant{"quick", {}}, ReadVariant{"slow", {"-s"}},
                                           ReadVariant{"path_list", {"-l", "DIRS.PTH"}}),
                         [](const auto& variant) { return std::string(variant.param.name); });

// Slow mode's work array that cannot be had ends the run with slow mode's own message, not
// the general one, and leaves the download file as it was.
class SlowMemoryTest : public ReadFaultTest {};

TEST_P(SlowMemoryTest, WorkArrayThatCannotBeHadGivesSlowModesMessage) {
  const std::string old = downloadFile();
  fs::path root = makeBoard();
  ProgramRun clean = run(root, {});
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string fresh = readFile(root / "DLOAD.LST");
  std::istringstream log(readFile(scratch_ / "calls.log"));
  int calls = 0;
  for (std::string line; std::getline(log, line);)
    calls += line.starts_with("calloc\t") ? 1 : 0;
  int workArrayMessages = 0;
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE("calloc call " + std::to_string(at));
    root = makeBoard();
    ProgramRun faulted =
        run(root, {"SIFTLIST_FAULT_OP=calloc", "SIFTLIST_FAULT_AT=" + std::to_string(at),
                   "SIFTLIST_FAULT_ACTION=ENOSPC"});
    EXPECT_EQ(faulted.signal, 0);
    if (faulted.status == 0) {
      EXPECT_TRUE(readFile(root / "DLOAD.LST") == fresh);
      continue;
    }
    EXPECT_EQ(faulted.status, 254) << faulted.err;
    EXPECT_TRUE(readFile(root / "DLOAD.LST") == old) << "the download file as it was";
    const std::string prefix = "Error: Out of memory.  Core left=";
    if (faulted.err.starts_with(prefix)) {
      std::string left = faulted.err.substr(prefix.size());
      EXPECT_FALSE(left.empty());
      EXPECT_EQ(left.find_first_not_of("0123456789"), std::string::npos) << faulted.err;
      EXPECT_TRUE(faulted.out.ends_with("Sorting file list.")) << faulted.out;
      ++workArrayMessages;
    } else {
      EXPECT_EQ(faulted.err, "\n ERROR: Not enough memory.\n");
    }
  }
  EXPECT_EQ(workArrayMessages, 1);
}

INSTANTIATE_TEST_SUITE_P(Slow, SlowMemoryTest, ::testing::Values(ReadVariant{"slow", {"-s"}}),
                         [](const auto& variant) { return std::string(variant.param.name); });

// The board's programs keep the access they had to the download file: the new file takes
// the old one's mode, and its owner and group where the run may give them.
TEST(Replacement, NewDownloadFileKeepsTheOldModeAndOwner) {
  char pattern[] = "/tmp/siftlist-mode-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path root = pattern;
  fs::create_directories(root / "FILES");
  writeFile(root / "PCBOARD.DAT", lines(46, 31, "AREA.DAT", 46, "DLOAD.LST"));
  writeFile(root / "AREA.DAT", lines(33, 33, "DLPATH.LST"));
  writeFile(root / "DLPATH.LST", "FILES\\\r\n");
  writeFile(root / "FILES" / "KEEP.ZIP", "keep");
  writeFile(root / "DLOAD.LST", "1,A,01-14-1993,U,KEEP.ZIP,d\r\n2,A,01-14-1993,U,GONE.ZIP,d\r\n");
  fs::path download = root / "DLOAD.LST";
  ASSERT_EQ(::chmod(download.c_str(), 0604), 0);
  // Root may give the file to anyone; another user keeps the owner and one of its groups.
  uid_t owner = ::geteuid() == 0 ? 1 : ::geteuid();
  gid_t group = ::getegid();
  if (::geteuid() == 0) {
    group = 1;
    ASSERT_EQ(::chown(download.c_str(), owner, group), 0);
  }
  ProgramRun ran = runProgram(SIFTLIST_BINARY, root, {SIFTLIST_BINARY},
                              {"TZ=UTC", "LC_ALL=C", "PATH=/usr/bin:/bin"}, 60, root / "outputs");
  ASSERT_EQ(ran.status, 0) << ran.err;
  ASSERT_EQ(readFile(download), "1,A,01-14-1993,U,KEEP.ZIP,d\r\n") << "the file was replaced";
  struct stat info {};
  ASSERT_EQ(::stat(download.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  std::error_code ignored;
  if (!::testing::Test::HasFailure())
    fs::remove_all(root, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FaultInjectionTest,
    ::testing::Values(Variant{"quick", false, false}, Variant{"slow", true, false},
                      Variant{"quick_other_file_system", false, true},
                      Variant{"slow_other_file_system", true, true},
                      Variant{"quick_linked_download_file", false, false, true}),
    [](const auto& variant) { return std::string(variant.param.name); });

}  // namespace
